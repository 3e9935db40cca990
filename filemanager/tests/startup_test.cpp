// Start-up of the file manager: the program's folders (beside the program
// and on the stick), the start folder from "selv.ini", one instance per data
// folder, the data and temporary folders, and what each KeyGlyph result
// leads to, with the FileKey the main dialog receives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "filemanager/app.h"
#include "filemanager/data_folder_id.h"
#include "filemanager/edit_watch.h"
#include "filemanager/main_dialog.h"
#include "filemanager/tests/main_dialog_support.h"
#include "platform/sys/attributes.h"
#include "platform/sys/desktop.h"
#include "platform/sys/process.h"
#include "platform/sys/single_instance.h"
#include "platform/tests/as_person.h"
#include "platform/ui/test_driver.h"
#include "filemanager/resources/dialog_ids.h"
#include "filemanager/resources/main_dialog_resources.h"
#include "filemanager/resources/string_ids.h"
#include "platform/ui/string_table.h"
#include "filemanager/text_util.h"

namespace filemanager {
namespace {

using namespace filemanager::testing;
namespace fs = std::filesystem;

constexpr char kMsgEnvBroken[] = "Program cannot start because the runtime environment for the Selvane is broken.";
constexpr char kMsgAlreadyRunning[] =
    "This application for the same folder is already running. It is not possible to run more than once.";
constexpr char kMsgTempFailed[] = "Unable to create the temporary folder.";

// A program at <dir>/prog/Selvane with its data folder beside it, on a
// machine whose only drive is "/" and which has no stick.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest() {
    prog = dir.MakeDir("prog");
    data = dir.MakeDir("prog/selv");
    SetUpMachineWithoutStick(dir, prog + "/Selvane", keyglyph, env);
    env.runDialog = [this](CSelvaneDlg& d) {
      ran = true;
      fileKey.assign(d.FileKeyBuffer(), d.FileKeyBuffer() + 32);
      startFolder = d.currentFolder();
      return 1;
    };
    for (int i = 0; i < 32; ++i) keyglyph.released[i] = static_cast<unsigned char>(0xA0 + i);
  }

  StartupOutcome Start() {
    CSelvaneApp app;
    const StartupOutcome outcome = app.InitInstance(env);
    dumpableAfterStart = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    // Start-up made the test program not dumpable; the other tests run as before.
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    return outcome;
  }
  int dumpableAfterStart = -1;

  TempDir dir;
  std::string prog, data;
  FakeKeyGlyph keyglyph;
  MessageRecorder messages;
  StartupEnvironment env;
  bool ran = false;
  std::vector<unsigned char> fileKey;
  std::string startFolder;
};

enum class KeyIs { kNone, kReleased, kEnrolled };

struct ResultCase {
  const char* what;
  KgResult verify;
  KgResult enroll;
  StartupOutcome outcome;
  std::vector<std::string> calls;
  KeyIs key;
  std::vector<std::string> messages;
  bool recordRemains;
};

constexpr char kMsgLockedOut[] =
    "Too many wrong KeyGlyph entries: the registration has been deleted.\n\nFiles encrypted under it can no longer "
    "be opened. Selvane ends now; at the next start you register anew.";

TEST_F(StartupTest, WhatEachKeyGlyphResultLeadsTo) {
  const std::vector<std::string> verifyOnly{"SetBaseFolder", "Init", "Verify"};
  const std::vector<std::string> verifyEnroll{"SetBaseFolder", "Init", "Verify", "Init", "Enroll"};
  const ResultCase cases[] = {
      {"verified", KG_OK, 0, StartupOutcome::kDialogRan, verifyOnly, KeyIs::kReleased, {}, true},
      {"emergency KeyGlyph: the decoy bytes", KG_EMERGENCY, 0, StartupOutcome::kDialogRan, verifyOnly,
       KeyIs::kReleased, {}, true},
      {"no record: enrolled", KG_NO_RECORD, KG_REGISTERED, StartupOutcome::kDialogRan, verifyEnroll,
       KeyIs::kEnrolled, {}, true},
      {"no record: enrolment closed", KG_NO_RECORD, KG_CLOSED, StartupOutcome::kNotVerified, verifyEnroll,
       KeyIs::kNone, {}, true},
      {"no record: no screen", KG_NO_RECORD, KG_NO_SCREEN, StartupOutcome::kNotVerified, verifyEnroll,
       KeyIs::kNone, {}, true},
      {"record cannot be opened: never enrolled over", KG_OPEN_FAILED, 0, StartupOutcome::kEnvironmentBroken,
       verifyOnly, KeyIs::kNone, {kMsgEnvBroken}, true},
      {"locked out: record deleted, and the user is told", KG_LOCKED_OUT, 0, StartupOutcome::kLockedOut, verifyOnly,
       KeyIs::kNone, {kMsgLockedOut}, false},
      {"closed", KG_CLOSED, 0, StartupOutcome::kNotVerified, verifyOnly, KeyIs::kNone, {}, true},
      {"returned", KG_RETURN, 0, StartupOutcome::kNotVerified, verifyOnly, KeyIs::kNone, {}, true},
      {"screen altered", KG_SCREEN_ALTERED, 0, StartupOutcome::kNotVerified, verifyOnly, KeyIs::kNone, {}, true},
      {"bad data", KG_BAD_DATA, 0, StartupOutcome::kNotVerified, verifyOnly, KeyIs::kNone, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The user record as the engine leaves it: read-only, hidden and system.
    const std::string record = data + "/selv";
    WriteBytes(record, std::string(496, 'r'));
    ASSERT_TRUE(platform::SetFileAttributes(record, platform::kAttrReadOnly | platform::kAttrHidden |
                                                        platform::kAttrSystem));
    keyglyph.calls.clear();
    keyglyph.verifyResult = c.verify;
    keyglyph.enrollResult = c.enroll;
    messages.texts.clear();
    ran = false;
    fileKey.clear();

    EXPECT_EQ(Start(), c.outcome);
    EXPECT_EQ(keyglyph.calls, c.calls);
    EXPECT_EQ(messages.texts, c.messages);
    EXPECT_EQ(Exists(record), c.recordRemains);
    EXPECT_EQ(ran, c.key != KeyIs::kNone);
    if (c.key == KeyIs::kReleased) {
      // The bytes the engine released (a0 a1 ... bf), written out here.
      const std::vector<unsigned char> released = {
          0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf,
          0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xbb, 0xbc, 0xbd, 0xbe, 0xbf};
      EXPECT_EQ(fileKey, released);
    }
    if (c.key == KeyIs::kEnrolled) {
      // A random secret of the program's own, not the bytes verification left.
      ASSERT_EQ(keyglyph.enrollSecret.size(), 32u);
      EXPECT_EQ(fileKey, keyglyph.enrollSecret);
      EXPECT_NE(fileKey, std::vector<unsigned char>(keyglyph.released, keyglyph.released + 32));
      EXPECT_NE(fileKey, std::vector<unsigned char>(32, 0));
    }
    EXPECT_EQ(keyglyph.verifyBase, prog);
    WriteBytes(record, "");
  }
}

// The engine cannot open the record while another program holds the data
// folder's lock: the person hears that the folder is in use, not that the
// environment is broken, and the record stays.
TEST_F(StartupTest, ARecordLockedByAnotherProgramSaysTheDataFolderIsInUse) {
  WriteBytes(data + "/selv", std::string(496, 'r'));
  keyglyph.verifyResult = KG_OPEN_FAILED;
  const int other = ::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(Start(), StartupOutcome::kEnvironmentBroken);
  ::close(other);
  EXPECT_EQ(messages.texts,
            (std::vector<std::string>{"Program cannot start because the data folder of the Selvane is in use by "
                                      "another program.\n\nClose that program and start the Selvane again."}));
  {
    // Start-up takes the system's language; the Japanese table holds the same message.
    LanguageScope language(platform::Language::Japanese);
    EXPECT_EQ(platform::ui::LoadString(IDS_DATA_FOLDER_IN_USE),
              "Selvane のデータフォルダが別のプログラムで使用中のため、プログラムを起動できません。\n\n"
              "そのプログラムを終了してから、もう一度 Selvane を起動してください。");
  }
  EXPECT_EQ(ReadBytes(data + "/selv"), std::string(496, 'r'));
  // Without the other program it is the broken environment it always was.
  messages.texts.clear();
  EXPECT_EQ(Start(), StartupOutcome::kEnvironmentBroken);
  EXPECT_EQ(messages.texts, (std::vector<std::string>{kMsgEnvBroken}));
}

TEST_F(StartupTest, TwoEnrolmentsDrawDifferentSecrets) {
  keyglyph.verifyResult = KG_NO_RECORD;
  ASSERT_EQ(Start(), StartupOutcome::kDialogRan);
  const std::vector<unsigned char> first = keyglyph.enrollSecret;
  ASSERT_EQ(Start(), StartupOutcome::kDialogRan);
  EXPECT_NE(first, keyglyph.enrollSecret);
}

// Another Selvane on the same data folder, started in another environment
// (another runtime folder, none, another home): the data folder's own lock
// turns this start away before anything in the folder is touched.
TEST_F(StartupTest, SecondInstanceForTheSameDataFolderEndsWhateverTheEnvironment) {
  const std::string temp = data + "/temp";
  // The first Selvane: another process, with its own runtime folder.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t first = ::fork();
  if (first == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    ::setenv("XDG_RUNTIME_DIR", dir.MakeDir("run-first").c_str(), 1);
    platform::SingleInstanceLock lock;
    const char held = lock.Acquire(data, platform::SingleInstanceLock::kFileManagerKind) ? 'y' : 'n';
    (void)!::write(ready[1], &held, 1);
    char c;
    (void)!::read(done[0], &c, 1);  // until the test closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');

  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  const struct {
    const char* what;
    const char* runtime;  // null: unset
  } cases[] = {{"another runtime folder", "run-second"}, {"no runtime folder", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.runtime) {
      ::setenv("XDG_RUNTIME_DIR", dir.MakeDir(c.runtime).c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    messages.texts.clear();
    keyglyph.calls.clear();
    EXPECT_EQ(Start(), StartupOutcome::kAlreadyRunning);
    EXPECT_EQ(messages.texts, (std::vector<std::string>{kMsgAlreadyRunning}));
    EXPECT_EQ(std::count(keyglyph.calls.begin(), keyglyph.calls.end(), "Verify"), 0);
    EXPECT_FALSE(Exists(temp));  // nothing in the data folder was touched
  }
  if (old) {
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  ::close(done[1]);
  ::close(ready[0]);
  ::waitpid(first, nullptr, 0);
  EXPECT_EQ(Start(), StartupOutcome::kDialogRan);
}

// Where no lock can be had on the data folder (its lock file's name taken by
// a link, a pipe or a folder; a file system without locks fails the same
// way), this start cannot know whether another Selvane works there: it says
// so and ends, touching nothing in the folder.
TEST_F(StartupTest, WithoutTheLockSelvaneSaysSoAndEnds) {
  const std::string lock = data + "/" + platform::SingleInstanceLock::LockFileName();
  const std::string victim = dir.Sub("victim");
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a link", [&] { ASSERT_EQ(::symlink(victim.c_str(), lock.c_str()), 0); }},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
      {"a folder", [&] { ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0); }},
  };
  const std::string temp = dir.MakeDir("prog/selv/temp");
  ::chmod(temp.c_str(), 0700);
  const std::string left = dir.MakeDir("prog/selv/temp/open-abc123");
  WriteBytes(left + "/notes.txt", "an earlier run's plaintext");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(lock);
    WriteBytes(victim, "keep");
    c.make();
    messages.texts.clear();
    keyglyph.calls.clear();
    EXPECT_EQ(Start(), StartupOutcome::kNoInstanceLock);
    EXPECT_EQ(messages.texts,
              (std::vector<std::string>{
                  "Selvane cannot start: it cannot lock its data folder, so it cannot make sure "
                  "that no other Selvane is using it.\n\nThe file system of the data folder may not support locks. "
                  "Nothing has been changed."}));
    EXPECT_EQ(std::count(keyglyph.calls.begin(), keyglyph.calls.end(), "Verify"), 0);
    EXPECT_EQ(Names(temp), std::vector<std::string>{"open-abc123"});
    EXPECT_EQ(ReadBytes(left + "/notes.txt"), "an earlier run's plaintext");
    EXPECT_EQ(ReadBytes(victim), "keep");
  }
  LanguageScope language(platform::Language::Japanese);
  EXPECT_EQ(platform::ui::LoadString(IDS_NO_INSTANCE_LOCK),
            "Selvane がデータフォルダをロックできないため、ほかの Selvane がこのフォルダを使用していないことを確認"
            "できません。プログラムを起動できません。\n\nデータフォルダのファイルシステムがロックに対応していない"
            "可能性があります。何も変更していません。");
}

TEST_F(StartupTest, MissingDataFolderEndsWithMessage2002) {
  fs::remove_all(data);
  EXPECT_EQ(Start(), StartupOutcome::kNoDataFolder);
  EXPECT_EQ(messages.texts, (std::vector<std::string>{kMsgEnvBroken}));
  EXPECT_FALSE(Exists(data));  // never created
  // A file of that name is no data folder either.
  WriteBytes(data, "x");
  EXPECT_EQ(Start(), StartupOutcome::kNoDataFolder);
}

// Start-up makes the process not dumpable before anything else: no core file
// holds the FileKey or a plaintext.
TEST_F(StartupTest, ProcessIsNotDumpable) {
  ASSERT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
  fs::remove_all(data);
  EXPECT_EQ(Start(), StartupOutcome::kNoDataFolder);
  EXPECT_EQ(dumpableAfterStart, 0);
}

// Where the file system of the temporary folder ignores private modes (FAT
// reports success and keeps 0755), plaintexts go to a private folder in the
// person's state folder, which outlives a reboot, named by the data folder's
// own identity (written into it once, with the runs of its sessions): the
// stick mounted elsewhere finds what an earlier run kept. Without a state
// folder, message 2034. Where modes hold, nothing is written.
TEST_F(StartupTest, PlaintextsStayPrivateAndLastWhereTheFileSystemIgnoresModes) {
  // The data folder on a stick's FAT unit, mounted at <dir>/prog.
  const std::string byUuid = dir.MakeDir("devices/dev/disk/by-uuid");
  ASSERT_EQ(::symlink("../../sdb1", (byUuid + "/1234-ABCD").c_str()), 0);
  WriteBytes(env.mountinfo, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 8:17 / " + prog +
                                " rw - vfat /dev/sdb1 rw\n");
  const std::string state = dir.Sub("home/.local/state");  // not there yet
  env.stateFolder = state;
  env.privateModesHold = [&](const std::string& folder) {
    return folder.rfind(dir.Sub("home"), 0) == 0 && HoldsPrivateModes(folder);
  };
  std::string plaintexts;
  env.runDialog = [&](CSelvaneDlg& d) {
    plaintexts = d.TempFolder();
    return 1;
  };
  const auto idFile = [](const std::string& selv) {
    const std::string text = ReadBytes(selv + "/.selvane-id");
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(text.substr(at, end - at));
    }
    return lines;
  };
  EXPECT_EQ(Start(), StartupOutcome::kDialogRan);
  std::vector<std::string> lines = idFile(data);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[0].size(), 3u + 32u);
  EXPECT_EQ(lines[0].substr(0, 3), "id=");
  EXPECT_EQ(lines[1].substr(0, 4), "run=");
  EXPECT_EQ(plaintexts, state + "/selvane/id-" + lines[0].substr(3));
  struct stat idStat;
  ASSERT_EQ(::lstat((data + "/.selvane-id").c_str(), &idStat), 0);
  EXPECT_EQ(idStat.st_mode & 0777, 0600u);
  for (const std::string& folder : {dir.Sub("home/.local"), state, state + "/selvane", plaintexts}) {
    struct stat st;
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  WriteBytes(plaintexts + "/left.txt", "plaintext");

  // After a reboot the stick comes back as sdc at another mount point.
  const std::string other = dir.MakeDir("media/STICK");
  fs::copy(prog, other, fs::copy_options::recursive);
  fs::remove(byUuid + "/1234-ABCD");
  ASSERT_EQ(::symlink("../../sdc1", (byUuid + "/1234-ABCD").c_str()), 0);
  WriteBytes(env.mountinfo, "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n41 22 8:33 / " + other +
                                " rw - vfat /dev/sdc1 rw\n");
  env.programPath = other + "/Selvane";
  const std::string first = plaintexts;
  EXPECT_EQ(Start(), StartupOutcome::kDialogRan);
  EXPECT_EQ(plaintexts, first);
  EXPECT_EQ(Names(plaintexts), std::vector<std::string>{"left.txt"});
  // The same identity; one more run.
  const std::vector<std::string> moved = idFile(other + "/selv");
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved[0], lines[0]);
  EXPECT_EQ(moved[1], lines[1]);
  // Nothing went to the temporary folder on the stick.
  EXPECT_TRUE(Names(other + "/selv/temp").empty());

  // No state folder (no home), or one that is a file: message 2034 and the end.
  WriteBytes(dir.Sub("not-a-folder"), "x");
  for (const std::string& none : {std::string(), dir.Sub("not-a-folder") + "/state"}) {
    env.stateFolder = none;
    messages.texts.clear();
    EXPECT_EQ(Start(), StartupOutcome::kTempFolderFailed);
    EXPECT_EQ(messages.texts, (std::vector<std::string>{kMsgTempFailed}));
  }
  // A file system that keeps modes uses the temporary folder as before, and
  // writes nothing.
  env.stateFolder = state;
  lines = idFile(other + "/selv");
  env.privateModesHold = nullptr;
  EXPECT_EQ(Start(), StartupOutcome::kDialogRan);
  EXPECT_EQ(plaintexts, other + "/selv/temp");
  EXPECT_TRUE(HoldsPrivateModes(other + "/selv/temp"));
  EXPECT_EQ(idFile(other + "/selv"), lines);
}

// A data folder whose identity file cannot be read cannot tell which kept
// copies are its own: the start ends with message 2092, naming the file,
// and changes nothing. Where plaintexts stay on the stick, the file is not
// even read.
TEST_F(StartupTest, AnIdentityFileThatCannotBeReadEndsTheStartAndChangesNothing) {
  const std::string state = dir.Sub("state");
  env.stateFolder = state;
  env.privateModesHold = [&](const std::string& folder) { return folder.rfind(state, 0) == 0; };
  ASSERT_EQ(::mkdir((data + "/.selvane-id").c_str(), 0700), 0);
  EXPECT_EQ(Start(), StartupOutcome::kTempFolderFailed);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], "Selvane cannot start: the identity file of its data folder cannot be read:\n" + data +
                                   "/.selvane-id\n\nIt tells which of the decrypted copies kept in\n" + state +
                                   "/selvane\nbelong to this data folder. Nothing has been changed. If you move the "
                                   "file away, Selvane starts with a new identity, and the copies kept under the old "
                                   "one stay where they are.");
  EXPECT_FALSE(ran);
  EXPECT_FALSE(Exists(state + "/selvane"));
  EXPECT_TRUE(Names(data + "/.selvane-id").empty());
  env.privateModesHold = nullptr;
  messages.texts.clear();
  EXPECT_EQ(Start(), StartupOutcome::kDialogRan);
  EXPECT_TRUE(messages.texts.empty());
}

// Before the KeyGlyphs are entered nothing is created or deleted in the
// folder of plaintexts, not even the probe of its modes: in an emergency
// session above all, only the plaintext ledger acts there.
TEST_F(StartupTest, StartUpMakesAndDeletesNothingInTheTemporaryFolder) {
  const std::string temp = dir.MakeDir("prog/selv/temp");
  ::chmod(temp.c_str(), 0700);
  dir.MakeDir("prog/selv/temp/open-abc123");
  WriteBytes(temp + "/open-abc123/notes.txt", "an earlier run's plaintext");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, temp.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO), 0);
  keyglyph.verifyResult = KG_EMERGENCY;
  env.runDialog = [](CSelvaneDlg&) { return 1; };
  EXPECT_EQ(Start(), StartupOutcome::kDialogRan);
  alignas(struct inotify_event) char events[4096];
  const ssize_t n = ::read(watch, events, sizeof events);
  std::vector<std::string> seen;
  for (ssize_t at = 0; at < n;) {
    const auto* e = reinterpret_cast<const struct inotify_event*>(events + at);
    seen.push_back(std::string(e->len ? e->name : "") + ((e->mask & IN_CREATE) ? " made" : " gone"));
    at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
  }
  ::close(watch);
  EXPECT_TRUE(seen.empty()) << seen.front();
  EXPECT_EQ(Names(temp), std::vector<std::string>{"open-abc123"});
}

// What an earlier version kept in the runtime folder is not lost without a
// word: the start names that folder and where plaintexts are kept now, and
// leaves it as it is. An empty one is not mentioned.
TEST_F(StartupTest, TheRuntimeFolderOfEarlierVersionsIsNamed) {
  const std::string runtime = dir.MakeDir("run");
  // The earlier name: FNV-1a 64 (with the earlier offset) of the data folder's path.
  std::uint64_t digest = 1469598103934665603ull;
  for (unsigned char c : data) {
    digest ^= c;
    digest *= 1099511628211ull;
  }
  char name[40];
  std::snprintf(name, sizeof name, "/selvane-%016llx", static_cast<unsigned long long>(digest));
  const std::string earlier = runtime + name;
  ASSERT_EQ(::mkdir(earlier.c_str(), 0700), 0);
  EXPECT_EQ(Start(), StartupOutcome::kDialogRan);
  EXPECT_TRUE(messages.texts.empty());
  dir.MakeDir(std::string("run") + name + "/open-abc123");
  WriteBytes(earlier + "/open-abc123/notes.txt", "changed before the crash");
  EXPECT_EQ(Start(), StartupOutcome::kDialogRan);
  EXPECT_EQ(messages.texts,
            (std::vector<std::string>{"An earlier version of Selvane kept decrypted copies of files of this data "
                                      "folder in\n" +
                                      earlier +
                                      "\n\nThe system empties that folder when you log out or restart, and "
                                      "Selvane no longer looks after it: copy what you still need from it yourself. "
                                      "Decrypted copies are now kept in\n" +
                                      data + "/temp"}));
  EXPECT_EQ(ReadBytes(earlier + "/open-abc123/notes.txt"), "changed before the crash");
  LanguageScope language(platform::Language::Japanese);
  EXPECT_EQ(platform::ui::LoadString(IDS_EARLIER_PLAINTEXT_FOLDER),
            "以前のバージョンの Selvane は、このデータフォルダのファイルの復号したコピーを次のフォルダに保存して"
            "いました。\n%s\n\nこのフォルダはログアウトや再起動のときにシステムによって空にされます。Selvane は"
            "今後このフォルダを管理しません。必要なものはご自身でコピーしてください。復号したコピーは現在、次の"
            "フォルダに保存されます。\n%s");
}

// Start-up touches nothing that an earlier run left in the temporary folder,
// whatever the KeyGlyph result: the dialog settles it once it shows (the
// plaintext ledger's gate), with the real key asking, after a new
// registration keeping changed plaintexts, and in an emergency session not
// at all.
TEST_F(StartupTest, WhatEarlierRunsLeftWaitsForTheDialog) {
  const std::string temp = dir.MakeDir("prog/selv/temp");
  ::chmod(temp.c_str(), 0700);
  const std::string opened = dir.MakeDir("prog/selv/temp/open-abc123");
  WriteBytes(opened + "/notes.txt", "edited after the record");
  ASSERT_TRUE(
      WritePlaintextRecord(opened, {prog + "/notes.txt.tvo", "notes.txt.tvo", "notes.txt", 5, 1700000000, 0, "", {}}));
  const std::string stray = dir.MakeDir("prog/selv/temp/open-norecord");
  WriteBytes(stray + "/x.txt", "no record");
  WriteBytes(temp + "/loose.txt", "loose");
  const std::vector<std::string> before = Names(temp);
  for (const KgResult result : {KG_EMERGENCY, KG_OK, KG_NO_RECORD, KG_LOCKED_OUT}) {
    SCOPED_TRACE(result);
    keyglyph.verifyResult = result;
    keyglyph.enrollResult = KG_REGISTERED;
    Start();
    EXPECT_EQ(Names(temp), before);
    EXPECT_EQ(ReadBytes(opened + "/notes.txt"), "edited after the record");
    EXPECT_EQ(ReadBytes(stray + "/x.txt"), "no record");
    // The lock-out deleted the record; the next start registers anew.
    if (result == KG_LOCKED_OUT) WriteBytes(data + "/selv", "");
  }
}

TEST_F(StartupTest, TemporaryFolderMustBeAPrivateFolderOfOurs) {
  // A file called temp.
  WriteBytes(data + "/temp", "not a folder");
  EXPECT_EQ(Start(), StartupOutcome::kTempFolderFailed);
  EXPECT_EQ(messages.texts, (std::vector<std::string>{kMsgTempFailed}));
  EXPECT_EQ(ReadBytes(data + "/temp"), "not a folder");
  // A link to a folder elsewhere: refused, and nothing there is touched.
  ::unlink((data + "/temp").c_str());
  const std::string elsewhere = dir.MakeDir("elsewhere");
  WriteBytes(elsewhere + "/precious", "keep");
  ASSERT_EQ(::symlink(elsewhere.c_str(), (data + "/temp").c_str()), 0);
  messages.texts.clear();
  EXPECT_EQ(Start(), StartupOutcome::kTempFolderFailed);
  EXPECT_EQ(ReadBytes(elsewhere + "/precious"), "keep");
}

TEST_F(StartupTest, TheTemporaryFolderIsMadePrivateAndNothingInItIsDeleted) {
  const std::string temp = dir.MakeDir("prog/selv/temp");
  ::chmod(temp.c_str(), 0755);
  dir.MakeDir("prog/selv/temp/.cache/deeper");
  WriteBytes(temp + "/old.txt", "plaintext");
  ::chmod((temp + "/old.txt").c_str(), 0444);
  EXPECT_EQ(Start(), StartupOutcome::kDialogRan);
  EXPECT_EQ(Names(temp), (std::vector<std::string>{".cache", "old.txt"}));
  // The data folder's identity is written only where plaintexts cannot stay in it.
  EXPECT_FALSE(Exists(data + "/.selvane-id"));
  struct stat st;
  ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Created when missing.
  fs::remove_all(temp);
  EXPECT_EQ(Start(), StartupOutcome::kDialogRan);
  ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(StartupTest, StartFolderComesFromTheSettings) {
  WriteBytes(data + "/selv.ini", "[FOLDER]\nDEFAULT=" + dir.path() + "\\docs\\\n");
  dir.MakeDir("docs");
  EXPECT_EQ(Start(), StartupOutcome::kDialogRan);
  EXPECT_EQ(startFolder, dir.Sub("docs"));
  // Without settings: the program drive.
  ::unlink((data + "/selv.ini").c_str());
  EXPECT_EQ(Start(), StartupOutcome::kDialogRan);
  EXPECT_EQ(startFolder, "/");
}

// The file-size limit of the process stands in for a full disk: a drop that
// cannot be written is named to the person in the program's own error box
// (answered here as a person would), the program goes on, and neither a
// partial encrypted file nor its temporary stays behind.
TEST_F(StartupTest, AWriteThatFailsIsToldInABoxAndLeavesNothing) {
  SELV_REQUIRE_UI();
  using platform::ui::testing::ModalScript;
  using platform::ui::testing::Probe;
  const std::string shown = dir.MakeDir("shown");
  const std::string source = dir.Sub("big.bin");
  WriteBytes(source, Pattern(300000));
  // The real boxes, not the fixture's recorder.
  const platform::ui::MessageBoxFunction recorder = platform::ui::SetMessageBoxFunction({});
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  std::string boxText, boxTitle;
  bool boxHasOk = false;
  env.runDialog = [&](CSelvaneDlg& d) {
    d.SetCurrentFolder(shown);
    ModalScript script;
    script
        .Then([&] {
          struct rlimit small = saved;
          small.rlim_cur = 64 * 1024;
          ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
          Probe::Active().DropFiles(IDC_FOLDER_LIST, {source});
        })
        .Then([&] {
          ::setrlimit(RLIMIT_FSIZE, &saved);
          boxText = Probe::Active().Text(platform::ui::kIdMessageBoxText);
          boxTitle = Probe::Active().Title();
          boxHasOk = Probe::Active().Click(platform::ui::kIdOk);
        })
        .Then([&] { Probe::Active().End(platform::ui::kIdCancel); });
    const int result = script.Run([&] { return d.DoModal(); });
    EXPECT_TRUE(script.finished());
    return result;
  };
  EXPECT_EQ(Start(), StartupOutcome::kDialogRan);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  platform::ui::SetMessageBoxFunction(recorder);
  EXPECT_TRUE(boxHasOk);
  EXPECT_EQ(boxTitle, "Selvane");
  EXPECT_NE(boxText.find(shown + "/big.bin.tvo"), std::string::npos) << boxText;
  EXPECT_NE(boxText.find(std::strerror(EFBIG)), std::string::npos) << boxText;
  EXPECT_TRUE(Names(shown).empty());
}

// What killed replaces left goes at the next start: in the data folder (the
// user record, the screen copy) and in each folder the list shows. A
// temporary whose writer may still be alive, and every name not of that form,
// stay.
TEST_F(StartupTest, TemporariesOfKilledReplacesGoAtTheNextStart) {
  SELV_REQUIRE_UI();
  using platform::ui::testing::ModalScript;
  using platform::ui::testing::Probe;
  std::string boot;
  {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    in >> id;
    for (char c : id) {
      if (c != '-' && boot.size() < 8) boot.push_back(c);
    }
  }
  if (boot.size() != 8) GTEST_SKIP() << "no boot id on this system";
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child) + "-" + boot;
  const std::string live = std::to_string(::getppid()) + "-" + boot;
  const std::string shown = dir.MakeDir("shown");
  const std::string inner = dir.MakeDir("shown/inner");
  for (const std::string& folder : {data, shown, inner}) {
    WriteBytes(folder + "/.x.tvo." + dead + ".0123456789ab.tmp", "partial");
    WriteBytes(folder + "/.y.tvo." + live + ".0123456789ab.tmp", "someone's");
    WriteBytes(folder + "/.z.tvo.0123456789ab.tmp", "no owner");
  }
  const auto left = [&](const std::string& folder) { return Names(folder); };
  const std::vector<std::string> kept{".y.tvo." + live + ".0123456789ab.tmp", ".z.tvo.0123456789ab.tmp"};
  env.runDialog = [&](CSelvaneDlg& d) {
    d.SetCurrentFolder(shown);
    ModalScript script;
    script
        .Then([&] {
          // The data folder before the dialog: its temporary folder, the
          // program's lock file and the two kept.
          EXPECT_EQ(left(data).size(), 4u);
          std::vector<std::string> shownLeft = left(shown);
          shownLeft.erase(std::remove(shownLeft.begin(), shownLeft.end(), "inner"), shownLeft.end());
          EXPECT_EQ(shownLeft, kept);
          // Not entered yet: untouched.
          EXPECT_EQ(left(inner).size(), 3u);
          d.ChangeFolder(inner);
          EXPECT_EQ(left(inner), kept);
          Probe::Active().End(platform::ui::kIdCancel);
        });
    const int result = script.Run([&] { return d.DoModal(); });
    EXPECT_TRUE(script.finished());
    return result;
  };
  EXPECT_EQ(Start(), StartupOutcome::kDialogRan);
  std::vector<std::string> dataLeft = left(data);
  dataLeft.erase(std::remove(dataLeft.begin(), dataLeft.end(), "temp"), dataLeft.end());
  dataLeft.erase(std::remove(dataLeft.begin(), dataLeft.end(), platform::SingleInstanceLock::LockFileName()),
                 dataLeft.end());
  EXPECT_EQ(dataLeft, kept);
}

// The desktop as opening sees it: every file opens in a program that keeps
// running (a sleep), as an editor does while the person works.
class RunningProgramLauncher : public platform::DesktopLauncher {
 public:
  ~RunningProgramLauncher() override { EndPrograms(); }
  platform::LaunchResult OpenFile(const std::string& path) override {
    opened.push_back(path);
    platform::LaunchResult r;
    pid_t pid = -1;
    if (platform::SpawnProcess({"/bin/sleep", "60"}, &pid)) {
      pids.push_back(pid);
      r.status = platform::LaunchStatus::kStarted;
      r.pid = pid;
    }
    return r;
  }
  platform::LaunchResult OpenFolder(const std::string&) override { return {}; }
  platform::LaunchResult OpenInBrowser(const std::string&) override { return {}; }
  std::string DefaultApplicationPath(const std::string&) override { return {}; }
  void EndPrograms() {
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
    for (pid_t pid : pids) {
      for (int i = 0; i < 200 && platform::PollProcess(pid) == platform::ProcessState::kRunning; ++i) ::usleep(10000);
    }
    pids.clear();
  }
  std::vector<std::string> opened;
  std::vector<pid_t> pids;
};

// A session that opens "notes.txt.tvo" of shown into a program that keeps
// running, then ends with Exit (its question answered OK by the recorder).
void OpenThenExit(CSelvaneDlg& d, const std::string& shown) {
  using platform::ui::testing::ModalScript;
  using platform::ui::testing::Probe;
  d.SetCurrentFolder(shown);
  ModalScript script;
  script
      .Then([] {
        const auto items = Probe::Active().Items(IDC_FOLDER_LIST);
        const auto at = std::find(items.begin(), items.end(), "notes.txt.tvo");
        ASSERT_NE(at, items.end());
        Probe::Active().ActivateRow(IDC_FOLDER_LIST, static_cast<int>(at - items.begin()));
      })
      .Then([] { Probe::Active().Click(IDC_EXIT); });
  script.Run([&] { return d.DoModal(); });
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

// A data folder of the earlier version, without an identity file, on a
// stick that takes no writes (full or write-protected; here the file-size
// limit of the process, which holds for root too, while the start runs):
// Selvane starts anyway, reaches the KeyGlyphs and the main dialog, and opens
// files into a folder of this session's own in the person's state folder,
// saying once what that costs. At Exit it names what stays there, a copy
// still open in a program too, since no later start offers it again; a later
// start that can write the identity keeps its copies elsewhere and names
// that folder while it holds something.
TEST_F(StartupTest, ADataFolderThatTakesNoWritesStartsWithoutAnIdentity) {
  SELV_REQUIRE_UI();
  RegisterSelvaneResources();
  const std::string state = dir.Sub("state");
  env.stateFolder = state;
  // The data folder's file system keeps no modes (FAT); the home's does.
  env.privateModesHold = [&](const std::string& folder) { return folder.rfind(state, 0) == 0; };
  const std::string shown = dir.MakeDir("shown");
  MakeEncryptedFile(shown + "/notes.txt.tvo", "notes.txt", "the notes", keyglyph.released);
  WriteBytes(data + "/selv.ini", "[FOLDER]\n");
  auto launcher = std::make_shared<RunningProgramLauncher>();
  const auto previous = platform::SetDesktopLauncher(launcher);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  std::size_t boxesBeforeDialog = 0;
  std::string place;
  env.runDialog = [&](CSelvaneDlg& d) {
    ::setrlimit(RLIMIT_FSIZE, &saved);  // the plaintexts' place takes writes
    boxesBeforeDialog = messages.texts.size();
    place = d.TempFolder();
    OpenThenExit(d, shown);
    return 1;
  };
  const StartupOutcome outcome = Start();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_EQ(outcome, StartupOutcome::kDialogRan) << ::testing::PrintToString(messages.texts);
  EXPECT_EQ(keyglyph.calls, (std::vector<std::string>{"SetBaseFolder", "Init", "Verify"}));
  EXPECT_FALSE(Exists(data + "/.selvane-id"));
  ASSERT_EQ(place.rfind(state + "/selvane/session-", 0), 0u) << place;
  ASSERT_EQ(launcher->opened.size(), 1u);
  const std::string plaintext = launcher->opened[0];
  EXPECT_EQ(plaintext.rfind(place + "/open-", 0), 0u) << plaintext;
  EXPECT_EQ(ReadBytes(plaintext), "the notes");
  const std::string told = FormatText(platform::ui::LoadString(IDS_SESSION_OWN_PLACE), {data + "/.selvane-id", place});
  EXPECT_NE(told.find("a later start"), std::string::npos);
  // Once, before the dialog; then the Exit question and what stays, each
  // naming this session's folder and that no later start offers it.
  ASSERT_EQ(messages.texts.size(), 3u) << ::testing::PrintToString(messages.texts);
  EXPECT_EQ(boxesBeforeDialog, 1u);
  EXPECT_EQ(messages.texts[0], told);
  EXPECT_EQ(messages.texts[1], FormatText(platform::ui::LoadString(IDS_PLAINTEXT_IN_USE_SESSION), {place}));
  EXPECT_EQ(messages.texts[2], platform::ui::LoadString(IDS_UNSAVED_HEAD) + "\n\n  notes.txt.tvo   (" + shown +
                                   ")\n      " + platform::ui::LoadString(IDS_KEPT_HELD_OPEN) + "\n\n" +
                                   FormatText(platform::ui::LoadString(IDS_UNSAVED_TAIL_SESSION), {place}));
  EXPECT_EQ(ReadBytes(plaintext), "the notes");
  launcher->EndPrograms();

  // The stick takes writes again: the identity is written, the copies go to
  // its own place, and the session's folder, which still holds the copy, is
  // named and left as it is.
  messages.texts.clear();
  std::string lasting;
  env.runDialog = [&](CSelvaneDlg& d) {
    lasting = d.TempFolder();
    return 1;
  };
  EXPECT_EQ(Start(), StartupOutcome::kDialogRan);
  EXPECT_TRUE(Exists(data + "/.selvane-id"));
  EXPECT_EQ(lasting.rfind(state + "/selvane/id-", 0), 0u) << lasting;
  EXPECT_EQ(messages.texts, (std::vector<std::string>{
                                FormatText(platform::ui::LoadString(IDS_SESSION_FOLDERS_LEFT), {place})}));
  EXPECT_EQ(ReadBytes(plaintext), "the notes");
  platform::SetDesktopLauncher(previous);
}

// A session without an identity that kept nothing leaves no folder behind.
TEST_F(StartupTest, ASessionWithoutAnIdentityThatKeptNothingLeavesNoFolder) {
  const std::string state = dir.Sub("state");
  env.stateFolder = state;
  env.privateModesHold = [&](const std::string& folder) { return folder.rfind(state, 0) == 0; };
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  std::string place;
  env.runDialog = [&](CSelvaneDlg& d) {
    place = d.TempFolder();
    EXPECT_TRUE(Exists(place));
    return 1;
  };
  const StartupOutcome outcome = Start();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(outcome, StartupOutcome::kDialogRan);
  ASSERT_EQ(place.rfind(state + "/selvane/session-", 0), 0u) << place;
  EXPECT_FALSE(Exists(place));
  EXPECT_EQ(Names(state + "/selvane"), std::vector<std::string>{});
}

// The run of a session is added to the data folder's identity when the
// session begins (the KeyGlyphs verified, or a registration made), and the
// session's records carry it; a start that ends at the KeyGlyph window, a
// cancelled registration or a lock-out adds none, and writes no identity
// where there was none.
TEST_F(StartupTest, OnlyASessionThatBeginsAddsItsRun) {
  const std::string state = dir.Sub("state");
  env.stateFolder = state;
  env.privateModesHold = [&](const std::string& folder) { return folder.rfind(state, 0) == 0; };
  const std::string before = "id=" + std::string(32, '1') + "\nrun=" + std::string(32, '2') + "\n";
  std::string recordRun;
  env.runDialog = [&](CSelvaneDlg& d) {
    // What the session's ledger writes carries the session's run.
    const std::string folder = d.ledger().CreateFolder(FolderKind::kOpened);
    WriteBytes(folder + "/a.txt", "a");
    PlaintextRecord record;
    EXPECT_TRUE(d.ledger().RecordOpened(folder, folder + "/a.txt", data + "/a.txt.tvo", "a.txt.tvo"));
    EXPECT_TRUE(ReadPlaintextRecord(folder, &record));
    recordRun = record.run;
    d.ledger().Release(folder);
    return 1;
  };
  const struct {
    const char* what;
    KgResult verify, enroll;
    bool identityBefore;
    bool runAdded;
  } cases[] = {
      {"the KeyGlyph window closed", KG_CLOSED, 0, true, false},
      {"closed, no identity yet", KG_CLOSED, 0, false, false},
      {"a lock-out", KG_LOCKED_OUT, 0, true, false},
      {"a registration cancelled", KG_NO_RECORD, KG_CLOSED, false, false},
      {"verified", KG_OK, 0, true, true},
      {"the emergency KeyGlyph", KG_EMERGENCY, 0, true, true},
      {"registered", KG_NO_RECORD, KG_REGISTERED, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink((data + "/.selvane-id").c_str());
    if (c.identityBefore) WriteBytes(data + "/.selvane-id", before);
    WriteBytes(data + "/selv", "");
    keyglyph.verifyResult = c.verify;
    keyglyph.enrollResult = c.enroll;
    recordRun.clear();
    Start();
    if (!c.runAdded) {
      if (c.identityBefore) {
        EXPECT_EQ(ReadBytes(data + "/.selvane-id"), before);
      } else {
        EXPECT_FALSE(Exists(data + "/.selvane-id"));
      }
      EXPECT_TRUE(recordRun.empty());
      continue;
    }
    DataFolderId id;
    ASSERT_EQ(ReadDataFolderId(data, &id), IdFile::kRead);
    ASSERT_EQ(id.runs.size(), c.identityBefore ? 2u : 1u);
    if (c.identityBefore) {
      EXPECT_EQ(id.runs[0], std::string(32, '2'));
    }
    EXPECT_EQ(recordRun, id.runs.back());
  }
}

// Exit while a program still holds a plaintext says where the plaintext
// stays by its path: the data folder's temporary folder, or, where the data
// folder's file system keeps no modes (FAT), the folder in the person's home
// named by the data folder's identity.
TEST_F(StartupTest, TheExitQuestionNamesWhereThePlaintextStays) {
  SELV_REQUIRE_UI();
  RegisterSelvaneResources();
  const std::string state = dir.Sub("state");
  env.stateFolder = state;
  const std::string shown = dir.MakeDir("shown");
  MakeEncryptedFile(shown + "/notes.txt.tvo", "notes.txt", "the notes", keyglyph.released);
  WriteBytes(data + "/selv.ini", "[FOLDER]\n");
  for (const bool fat : {false, true}) {
    SCOPED_TRACE(fat ? "FAT" : "modes hold");
    env.privateModesHold = fat ? std::function<bool(const std::string&)>(
                                     [&](const std::string& folder) { return folder.rfind(state, 0) == 0; })
                               : nullptr;
    auto launcher = std::make_shared<RunningProgramLauncher>();
    const auto previous = platform::SetDesktopLauncher(launcher);
    std::string place;
    env.runDialog = [&](CSelvaneDlg& d) {
      place = d.TempFolder();
      OpenThenExit(d, shown);
      return 1;
    };
    messages.texts.clear();
    EXPECT_EQ(Start(), StartupOutcome::kDialogRan);
    platform::SetDesktopLauncher(previous);
    launcher->EndPrograms();
    if (fat) {
      DataFolderId id;
      ASSERT_EQ(ReadDataFolderId(data, &id), IdFile::kRead);
      EXPECT_EQ(place, state + "/selvane/id-" + id.id);
    } else {
      EXPECT_EQ(place, data + "/temp");
    }
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_EQ(messages.texts[0],
              "Program cannot delete the plaintext because another program is editing the file. \n\nWould you like "
              "to exit?\n\nThe plaintext stays in\n" +
                  place +
                  "\nWhen this program starts next time and no program holds it any more, it offers to encrypt a "
                  "changed plaintext back and deletes an unchanged one; files saved beside it are kept and named to "
                  "you.");
  }
}

// Plaintexts go to the state folder only along a way no other user can
// change: a folder on it that another user owns or may write in, or another
// user's link, ends the start with a message that names it and why, and
// nothing is made there; a folder writable by the person's private group, a
// link of the person's and a state folder spelled through root's link (a
// home under "/home -> /var/home") start. The starts run as an ordinary
// user, not as root. Once the session runs, each open checks the way again.
TEST_F(StartupTest, AStateFolderThatAnotherUserCanChangeIsRefusedAndNamed) {
  const selv_testing::Person person = selv_testing::TestPerson();
  const std::string shared = dir.MakeDir("shared");
  const std::string state = shared + "/state";
  // The temporary folder's file system keeps no modes: plaintexts go to the state folder.
  env.privateModesHold = [&](const std::string& folder) { return folder.find("/prog/") == std::string::npos; };
  const auto person_s = [&](const std::string& path) {
    ASSERT_EQ(::lchown(path.c_str(), person.uid, person.gid), 0) << path;
  };
  struct Row {
    const char* what;
    std::function<void()> arrange;
    std::string unsafe;  // "": Selvane starts
    int because;         // the reason named, with unsafe
    bool needsRoot;
    std::string stateFolder = {};  // "": shared/state
    std::string home = {};         // "": the test's own
    std::function<void(selv_testing::FakeUsers&)> users = nullptr;
  };
  const Row rows[] = {
      {"a folder others may write in", [&] { ASSERT_EQ(::chmod(shared.c_str(), 0777), 0); }, shared,
       IDS_UNSAFE_WRITABLE, false},
      {"another user's folder", [&] { ASSERT_EQ(::chown(shared.c_str(), 12345, -1), 0); }, shared, IDS_UNSAFE_OWNER,
       true},
      {"a sticky folder with another user's state folder in it",
       [&] {
         ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
         ASSERT_EQ(::mkdir(state.c_str(), 0755), 0);
         ASSERT_EQ(::chown(state.c_str(), 12345, -1), 0);
       },
       state, IDS_UNSAFE_OWNER, true},
      {"a state folder that is another user's link",
       [&] {
         ASSERT_EQ(::symlink(dir.MakeDir("elsewhere").c_str(), state.c_str()), 0);
         ASSERT_EQ(::lchown(state.c_str(), 12345, -1), 0);
       },
       state, IDS_UNSAFE_LINK, true},
      {"a folder writable by a group with another member", [&] { ASSERT_EQ(::chmod(shared.c_str(), 0775), 0); },
       shared, IDS_UNSAFE_WRITABLE, false, {}, {},
       [](selv_testing::FakeUsers& u) { u.groups[u.mine].members = {"them"}; }},
      {"a folder writable by the person's private group", [&] { ASSERT_EQ(::chmod(shared.c_str(), 0775), 0); }, "",
       0, false},
      {"a state folder that is a link of the person's to a folder of theirs",
       [&] {
         const std::string elsewhere = dir.MakeDir("elsewhere");
         person_s(elsewhere);
         ASSERT_EQ(::symlink(elsewhere.c_str(), state.c_str()), 0);
         person_s(state);
       },
       "", 0, false},
      {"a state folder spelled through root's link, the home by its real path",
       [&] {
         const std::string home = dir.MakeDir("var/home/me");
         person_s(home);
         ASSERT_EQ(::symlink(dir.Sub("var/home").c_str(), dir.Sub("home").c_str()), 0);
       },
       "", 0, false, dir.Sub("home/me/.local/state"), dir.Sub("var/home/me")},
  };
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.needsRoot && !person.child) continue;
    std::error_code ec;
    for (const char* rel : {"shared/state", "elsewhere", "var", "home"}) fs::remove_all(dir.Sub(rel), ec);
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) person_s(e.path().string());
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
    row.arrange();
    const std::string stateFolder = row.stateFolder.empty() ? state : row.stateFolder;
    env.stateFolder = stateFolder;
    selv_testing::FakeUsers users(person.uid, person.gid);
    if (row.users) row.users(users);
    const selv_testing::UserDatabaseScope scope(users.Database());
    const std::optional<std::string> said = selv_testing::RunAsPerson(person, [&] {
      const char* testHome = std::getenv("HOME");
      const std::string keptHome = testHome ? testHome : "";
      if (!row.home.empty()) ::setenv("HOME", row.home.c_str(), 1);
      messages.texts.clear();
      ran = false;
      const StartupOutcome outcome = Start();
      std::string out = std::to_string(static_cast<int>(outcome)) + (ran ? " ran" : " ended");
      if (!row.home.empty()) ::setenv("HOME", keptHome.c_str(), 1);
      for (const std::string& text : messages.texts) out += "\n--\n" + text;
      return out;
    });
    ASSERT_TRUE(said.has_value());
    if (row.unsafe.empty()) {
      EXPECT_EQ(*said, std::to_string(static_cast<int>(StartupOutcome::kDialogRan)) + " ran");
      EXPECT_TRUE(fs::is_directory(stateFolder + "/selvane"));
    } else {
      EXPECT_EQ(*said, std::to_string(static_cast<int>(StartupOutcome::kTempFolderFailed)) + " ended\n--\n" +
                           FormatText(platform::ui::LoadString(IDS_STATE_PLACE_UNSAFE),
                                      {state + "/selvane", row.unsafe, platform::ui::LoadString(row.because)}));
      EXPECT_FALSE(Exists(state + "/selvane"));
      EXPECT_FALSE(Exists(dir.Sub("elsewhere/selvane")));
    }
  }

  // A sticky folder with the person's own state folder in it is fine; a way
  // that another user can change by the time of an open refuses that open.
  std::error_code ec;
  fs::remove_all(state, ec);
  env.stateFolder = state;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    ASSERT_EQ(::lchown(e.path().c_str(), ::geteuid(), ::getegid()), 0);
  }
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  FolderFailure why;
  std::string made = "not tried";
  env.runDialog = [&](CSelvaneDlg& d) {
    ran = true;
    EXPECT_EQ(::chmod(state.c_str(), 0777), 0);
    made = d.ledger().CreateFolder(FolderKind::kOpened, &why);
    EXPECT_EQ(::chmod(state.c_str(), 0700), 0);
    return 1;
  };
  messages.texts.clear();
  EXPECT_EQ(Start(), StartupOutcome::kDialogRan);
  EXPECT_TRUE(ran);
  EXPECT_EQ(made, "");
  EXPECT_EQ(why.unsafe, state);
}

// Every message of a start, an Exit or an open that names folders exists in
// both languages, with as many places for names in each.
TEST(StartupStringsTest, TheNewMessagesHaveBothLanguagesAndTheirPlaces) {
  RegisterSelvaneResources();
  const auto marks = [](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + 2)) ++n;
    return n;
  };
  const struct {
    int id;
    std::size_t places;
  } texts[] = {
      {IDS_PLAINTEXT_IN_USE, 1},     {IDS_SESSION_OWN_PLACE, 2},   {IDS_PLAINTEXT_IN_USE_SESSION, 1},
      {IDS_UNSAVED_TAIL_SESSION, 1}, {IDS_SESSION_FOLDERS_LEFT, 1}, {IDS_OPEN_FOLDER_FAILED, 3},
      {IDS_REASON_DISK_FULL, 0},     {IDS_REASON_READ_ONLY, 0},     {IDS_REASON_NO_PERMISSION, 0},
      {IDS_REASON_NO_MEMORY, 0},     {IDS_REASON_NO_FOLDER, 0},     {IDS_REASON_TOO_MANY_FILES, 0},
      {IDS_REASON_OTHER, 2},         {IDS_REASON_UNSAFE_PLACE, 2},  {IDS_STATE_PLACE_UNSAFE, 3},
      {IDS_UNSAFE_OWNER, 0},         {IDS_UNSAFE_WRITABLE, 0},      {IDS_UNSAFE_LINK, 0},
      {IDS_UNSAFE_ANY, 0},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.id);
    std::string english, japanese;
    {
      LanguageScope language(platform::Language::English);
      english = platform::ui::LoadString(t.id);
    }
    {
      LanguageScope language(platform::Language::Japanese);
      japanese = platform::ui::LoadString(t.id);
    }
    EXPECT_FALSE(english.empty());
    EXPECT_NE(japanese, english);
    EXPECT_EQ(marks(english), t.places);
    EXPECT_EQ(marks(japanese), t.places);
  }
}

struct SettingsCase {
  const char* what;
  const char* text;  // null: no settings file
  std::string expected;
};

TEST(StartupSettingsTest, DefaultThenLastThenTheFallback) {
  TempDir dir;
  dir.MakeDir("Docs");
  dir.MakeDir("Work");
  WriteBytes(dir.Sub("a-file"), "x");
  // Values are written without the drive; here the drive is the scratch folder.
  const std::string drive = dir.path();
  const SettingsCase cases[] = {
      {"DEFAULT with a trailing backslash", "[FOLDER]\nDEFAULT=\\Docs\\\nLAST=\\Work\n", drive + "/Docs"},
      {"DEFAULT with slashes", "[folder]\ndefault=/Docs\n", drive + "/Docs"},
      {"empty DEFAULT, LAST used", "[FOLDER]\nDEFAULT=\nLAST=\\Work\n", drive + "/Work"},
      {"missing DEFAULT folder, LAST used", "[FOLDER]\nDEFAULT=\\Gone\nLAST=\\Work\n", drive + "/Work"},
      {"both missing", "[FOLDER]\nDEFAULT=\\Gone\nLAST=\\Also gone\n", "/fallback"},
      {"a file is no start folder", "[FOLDER]\nDEFAULT=\\a-file\n", "/fallback"},
      {"LAST empty: the drive itself is no value", "[FOLDER]\nLAST=\n", "/fallback"},
      {"other section", "[OTHER]\nDEFAULT=\\Docs\n", "/fallback"},
      {"no settings file", nullptr, "/fallback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string ini = dir.Sub("selv.ini");
    ::unlink(ini.c_str());
    if (c.text) WriteBytes(ini, c.text);
    EXPECT_EQ(StartFolderFromSettings(ini, drive, "/fallback"), c.expected);
  }
}

TEST(StartupSettingsTest, LastIsTheShownFolderWithoutTheDrive) {
  const struct {
    const char* shown;
    const char* drive;
    bool ok;
    const char* value;
  } cases[] = {
      {"/media/stick/Docs/Work", "/media/stick", true, "/Docs/Work"},
      {"/media/stick", "/media/stick", true, ""},
      {"/home/user", "/", true, "/home/user"},
      {"/elsewhere", "/media/stick", false, ""},
  };
  for (const auto& c : cases) {
    std::string value = "unchanged";
    EXPECT_EQ(LastFolderValue(c.shown, c.drive, &value), c.ok) << c.shown;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.shown;
    }
  }
}

// The machine of the stick: its CD-ROM unit sr0 mounted at /media/u/KX-ROM,
// its disk unit's partition sdb1 at /media/u/KX-RAM, the system on sda1.
class FakeStick {
 public:
  explicit FakeStick(const std::string& root) : root_(root) {
    const std::string serial = "0123456789AB";
    AddUnit("6:0:0:0", "KX-ROM", "sr0", "11:0", "");
    AddUnit("6:0:0:1", "KX-RAM", "sdb", "8:16", "sdb1:8:17");
    Link("dev/disk/by-id/usb-KORVELTA_KX-ROM_" + serial + "-0:0", "../../sr0");
    Link("dev/disk/by-id/usb-KORVELTA_KX-RAM_" + serial + "-0:1", "../../sdb");
    Link("dev/disk/by-id/usb-KORVELTA_KX-RAM_" + serial + "-0:1-part1", "../../sdb1");
    for (const char* d : {"sr0", "sdb", "sdb1"}) Write(std::string("dev/") + d, "");
    Write("proc/self/mountinfo",
          "22 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw\n"
          "40 22 11:0 / /media/u/KX-ROM ro shared:7 - iso9660 /dev/sr0 ro\n"
          "41 22 8:17 / /media/u/KX-RAM rw shared:8 - vfat /dev/sdb1 rw\n");
  }
  std::string mountinfo() const { return root_ + "/proc/self/mountinfo"; }

 private:
  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories(fs::path(root_ + "/" + rel).parent_path());
    std::ofstream(root_ + "/" + rel) << text;
  }
  void Link(const std::string& rel, const std::string& target) {
    fs::create_directories(fs::path(root_ + "/" + rel).parent_path());
    fs::create_symlink(target, root_ + "/" + rel);
  }
  void AddUnit(const std::string& address, const std::string& model, const std::string& disk,
               const std::string& dev, const std::string& partition) {
    const std::string unit =
        "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/" + address;
    Write("sys/" + unit + "/vendor", "KORVELTA\n");
    Write("sys/" + unit + "/model", model + "          \n");
    const std::string block = unit + "/block/" + disk;
    Write("sys/" + block + "/dev", dev + "\n");
    Link("sys/" + block + "/device", "../../../" + address);
    Link("sys/class/block/" + disk, "../../" + block);
    Link("sys/dev/block/" + dev, "../../" + block);
    if (!partition.empty()) {
      const std::string name = partition.substr(0, partition.find(':'));
      const std::string pdev = partition.substr(partition.find(':') + 1);
      Write("sys/" + block + "/" + name + "/dev", pdev + "\n");
      Write("sys/" + block + "/" + name + "/partition", "1\n");
      Link("sys/class/block/" + name, "../../" + block + "/" + name);
      Link("sys/dev/block/" + pdev, "../../" + block + "/" + name);
    }
  }
  std::string root_;
};

// The way to the state folder is checked from the home when the state
// folder lies in it, else from the root: never from a folder that merely
// begins with the home's name.
TEST(StartupFoldersTest, TheWayToTheStateFolderIsCheckedFromTheHomeOrTheRoot) {
  const struct {
    const char* state;
    const char* home;
    const char* base;
  } rows[] = {
      {"/home/me/.local/state", "/home/me", "/home/me"},
      {"/home/me/.local/state/", "/home/me/", "/home/me"},
      {"/home/me", "/home/me", "/home/me"},
      {"/home/me2/state", "/home/me", "/"},
      {"/home/me/../other/state", "/home/me", "/"},
      {"/tmp/shared/state", "/home/me", "/"},
      {"/home/me/.local/state", "", "/"},
      {"/root/state", "/", "/"},
      // A home under "/home -> /var/home" named by its real path: from the
      // root, following root's link.
      {"/home/me/.local/state", "/var/home/me", "/"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(StatePlaceBase(row.state, row.home), row.base) << row.state << " with the home " << row.home;
  }
}

TEST(StartupFoldersTest, BesideTheProgramAndOnTheStick) {
  TempDir dir;
  FakeStick stick(dir.path());
  const ProgramFolders plain = FindProgramFolders("/opt/tools/box/Selvane", dir.path(), stick.mountinfo());
  EXPECT_FALSE(plain.onStick);
  EXPECT_EQ(plain.programDrive, "/");
  EXPECT_EQ(plain.baseFolder, "/opt/tools/box");
  EXPECT_EQ(plain.dataFolder, "/opt/tools/box/selv");
  EXPECT_EQ(plain.tempFolder, "/opt/tools/box/selv/temp");
  EXPECT_EQ(plain.settingsFile, "/opt/tools/box/selv/selv.ini");
  EXPECT_EQ(plain.startFolder, "/");
  EXPECT_EQ(plain.settingsDrive, "/");

  const ProgramFolders onStick = FindProgramFolders("/media/u/KX-ROM/bin/Selvane", dir.path(), stick.mountinfo());
  EXPECT_TRUE(onStick.onStick);
  EXPECT_EQ(onStick.programDrive, "/media/u/KX-ROM");
  EXPECT_EQ(onStick.baseFolder, "/media/u/KX-RAM");
  EXPECT_EQ(onStick.dataFolder, "/media/u/KX-RAM/selv");
  EXPECT_EQ(onStick.startFolder, "/media/u/KX-RAM");
  // "DEFAULT" and "LAST" belong to the drive of the data, not the CD-ROM unit.
  EXPECT_EQ(onStick.settingsDrive, "/media/u/KX-RAM");
}

}  // namespace
}  // namespace filemanager
