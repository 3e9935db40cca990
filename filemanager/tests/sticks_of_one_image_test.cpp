// Two sticks made from one image, as a product's sticks are made: two FAT
// file systems of one volume id, mounted through FUSE, each with Selvane's
// data folder and a folder of encrypted files, and one person's state folder
// for both. A Selvane on each, through the real start-up and the real main
// dialog with a fake KeyGlyph engine (each stick has its own registration):
// nothing that one of them decrypted is deleted, offered, sent back or
// written anywhere by the other, whether the first still runs or was killed.
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "filemanager/app.h"
#include "filemanager/edit_watch.h"
#include "filemanager/main_dialog.h"
#include "filemanager/plaintext_settlement.h"
#include "filemanager/reencrypt.h"
#include "filemanager/resources/dialog_ids.h"
#include "filemanager/tests/main_dialog_support.h"
#include "platform/sys/desktop.h"
#include "platform/sys/folder_identity.h"
#include "platform/sys/process.h"
#include "platform/tests/fat_volumes.h"
#include "platform/ui/test_driver.h"

namespace filemanager {
namespace {

using namespace filemanager::testing;
using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;

// The desktop: every file opens in a stand-in editor (a copy of sleep under
// a name of its own) that reads the file once and holds nothing open, as
// vim does.
class EditorLauncher : public platform::DesktopLauncher {
 public:
  explicit EditorLauncher(std::string editor) : m_editor(std::move(editor)) {}
  ~EditorLauncher() override {
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
    for (pid_t pid : pids) {
      for (int i = 0; i < 200 && platform::PollProcess(pid) == platform::ProcessState::kRunning; ++i) ::usleep(10000);
    }
  }
  platform::LaunchResult OpenFile(const std::string& path) override {
    opened.push_back(path);
    platform::LaunchResult r;
    pid_t pid = -1;
    if (platform::SpawnProcess({m_editor, "1000"}, &pid)) {
      r.status = platform::LaunchStatus::kStarted;
      r.pid = pid;
      pids.push_back(pid);
    }
    return r;
  }
  platform::LaunchResult OpenFolder(const std::string&) override { return {}; }
  platform::LaunchResult OpenInBrowser(const std::string&) override { return {}; }
  std::string DefaultApplicationPath(const std::string&) override { return {}; }

  std::vector<std::string> opened;
  std::vector<pid_t> pids;

 private:
  std::string m_editor;
};

int RowOf(const std::string& label) {
  const auto items = Probe::Active().Items(IDC_FOLDER_LIST);
  const auto it = std::find(items.begin(), items.end(), label);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// Every file of a folder tree with its bytes, by path within the tree.
std::map<std::string, std::string> FilesUnder(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) files[fs::relative(it->path(), folder).string()] = ReadBytes(it->path().string());
  }
  return files;
}

// One stick: the program at <stick>/Selvane, its data folder "selv" with
// settings that start in "docs", and one encrypted file there under the
// stick's own key.
struct Stick {
  std::string root, docs, encrypted;
  const unsigned char* key = nullptr;
  FakeKeyGlyph keyglyph;
  StartupEnvironment env;
};

class SticksOfOneImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SELV_REQUIRE_UI();
    SELV_REQUIRE_FAT_VOLUMES(fat, 2);
    RegisterSelvaneResources();
    const std::string editor = dir.Sub("stand-in-editor");
    fs::copy_file("/bin/sleep", editor);
    ::chmod(editor.c_str(), 0755);
    launcher = std::make_shared<EditorLauncher>(editor);
    previousLauncher = platform::SetDesktopLauncher(launcher);
    MakeStick(a, fat.at(0), "alpha.txt", "alpha's words", TestKey());
    MakeStick(b, fat.at(1), "beta.txt", "beta's words", OtherKey());
  }
  void TearDown() override {
    if (previousLauncher) platform::SetDesktopLauncher(previousLauncher);
    launcher.reset();  // its editors end before the sticks go
  }

  void MakeStick(Stick& stick, const std::string& root, const std::string& name, const std::string& content,
                 const unsigned char* key) {
    stick.root = root;
    stick.key = key;
    ASSERT_TRUE(fs::create_directory(root + "/selv"));
    WriteBytes(root + "/selv/selv.ini", "[FOLDER]\nDEFAULT=\\docs\n");
    stick.docs = root + "/docs";
    ASSERT_TRUE(fs::create_directory(stick.docs));
    stick.encrypted = stick.docs + "/" + name + ".tvo";
    MakeEncryptedFile(stick.encrypted, name, content, key);
    std::copy(key, key + 32, stick.keyglyph.released);
    // The real mount table and device tree; the person's state and runtime
    // folders are the test's, one for both sticks.
    stick.env.programPath = root + "/Selvane";
    stick.env.keyglyph = &stick.keyglyph;
    stick.env.stateFolder = dir.Sub("state");
    stick.env.runtimeFolder = dir.MakeDir("run");
  }

  // Starts the Selvane of a stick; script drives its main dialog.
  StartupOutcome Start(Stick& stick, std::function<void(ModalScript&, CSelvaneDlg&)> script) {
    stick.env.runDialog = [script](CSelvaneDlg& d) {
      ModalScript s;
      script(s, d);
      const int ended = s.Run([&] { return d.DoModal(); }, std::chrono::seconds(60));
      EXPECT_TRUE(s.finished()) << ::testing::PrintToString(s.problems());
      return ended;
    };
    CSelvaneApp app;
    const StartupOutcome outcome = app.InitInstance(stick.env);
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);  // start-up made the test program not dumpable
    return outcome;
  }

  // A session that settles what it finds at its start (every question and
  // replace answered Yes), lets the list settle, then ends with Exit.
  static void SettleAndExit(ModalScript& script, CSelvaneDlg& d) {
    auto shownAt = std::make_shared<std::chrono::steady_clock::time_point>();
    script.Then([shownAt] { *shownAt = std::chrono::steady_clock::now(); })
        .ThenWaitFor([&d, shownAt] {
          if (Probe::Active().window() != d.Window()) Probe::Active().Click(IDC_OVERWRITE_YES);
          return std::chrono::steady_clock::now() - *shownAt > std::chrono::milliseconds(1500) &&
                 Probe::Active().window() == d.Window();
        })
        .Then([] { Probe::Active().Click(IDC_EXIT); });
  }

  // The texts of the boxes shown from box number `from` on (up to box
  // number `to`, or all) that name text.
  std::vector<std::string> NamedSince(std::size_t from, const std::string& text, std::size_t to = SIZE_MAX) const {
    std::vector<std::string> named;
    const std::vector<std::string> texts = boxes.texts();
    for (std::size_t i = from; i < std::min(to, texts.size()); ++i) {
      if (texts[i].find(text) != std::string::npos) named.push_back(texts[i]);
    }
    return named;
  }

  selv_testing::FatVolumes fat;  // unmounted last
  TempDir dir;
  platform::ui::testing::MessageBoxRecorder boxes;  // answers Yes
  std::shared_ptr<EditorLauncher> launcher;
  std::shared_ptr<platform::DesktopLauncher> previousLauncher;
  Stick a, b;
};

// Selvane A has opened alpha.txt.tvo; its editor holds nothing open. Selvane
// B starts on the other stick and ends with Exit meanwhile: A's plaintext is
// still there for the editor's next save, and B never named it.
TEST_F(SticksOfOneImageTest, AStartOnTheOtherStickLeavesTheRunningSelvanesPlaintext) {
  std::string plaintext;
  std::size_t firstOfB = 0, afterB = 0;
  StartupOutcome outcomeB = StartupOutcome::kNotVerified;
  bool bEnded = false;
  ASSERT_EQ(Start(a,
                  [&](ModalScript& script, CSelvaneDlg&) {
                    script.Then([] { Probe::Active().ActivateRow(IDC_FOLDER_LIST, RowOf("alpha.txt.tvo")); })
                        .Then([&] {
                          ASSERT_EQ(launcher->opened.size(), 1u);
                          plaintext = launcher->opened[0];
                          ASSERT_EQ(ReadBytes(plaintext), "alpha's words");
                          // B's whole session runs while A's dialog is open.
                          firstOfB = boxes.texts().size();
                          outcomeB = Start(b, SettleAndExit);
                          afterB = boxes.texts().size();
                          bEnded = true;
                        })
                        // A's script waits while B's dialog runs.
                        .ThenWaitFor([&] { return bEnded; })
                        .Then([&] {
                          EXPECT_EQ(outcomeB, StartupOutcome::kDialogRan);
                          EXPECT_EQ(ReadBytes(plaintext), "alpha's words");
                          // The editor saves: the folder is still there to take it.
                          WriteBytes(plaintext, "alpha's words, and more");
                          EXPECT_EQ(ReadBytes(plaintext), "alpha's words, and more");
                          Probe::Active().End(platform::ui::kIdCancel);
                        });
                  }),
            StartupOutcome::kDialogRan);
  ASSERT_FALSE(plaintext.empty());
  EXPECT_TRUE(NamedSince(firstOfB, "alpha", afterB).empty()) << NamedSince(firstOfB, "alpha", afterB).front();
  // A's editor still runs: A keeps its changed plaintext.
  EXPECT_EQ(ReadBytes(plaintext), "alpha's words, and more");
}

// Selvane A is killed while its editor has a changed plaintext (the editor
// saved and ended after it). Selvane B starts on the other stick and answers
// Yes to everything: nothing of A's is offered to it, and nothing is written
// onto either stick. A's next start offers the change and sends it back into
// A's file.
TEST_F(SticksOfOneImageTest, WhatAKilledSelvaneLeftIsOfferedOnlyToItsOwnNextStart) {
  // What a kill leaves: A's plaintext folder as A's session made it when it
  // opened the file, with the editor's change in it, and no session running.
  std::string plaintext;
  const std::string left = dir.Sub("left");
  ASSERT_EQ(Start(a,
                  [&](ModalScript& script, CSelvaneDlg&) {
                    script.Then([] { Probe::Active().ActivateRow(IDC_FOLDER_LIST, RowOf("alpha.txt.tvo")); })
                        .Then([&] {
                          ASSERT_EQ(launcher->opened.size(), 1u);
                          plaintext = launcher->opened[0];
                          fs::copy(fs::path(plaintext).parent_path(), left, fs::copy_options::recursive);
                          Probe::Active().End(platform::ui::kIdCancel);
                        });
                  }),
            StartupOutcome::kDialogRan);
  ASSERT_FALSE(plaintext.empty());
  // The editor ends (the launcher stays set: its own end would not end it).
  for (pid_t pid : launcher->pids) {
    ::kill(pid, SIGKILL);
    for (int i = 0; i < 200 && platform::PollProcess(pid) == platform::ProcessState::kRunning; ++i) ::usleep(10000);
  }
  const std::string folder = fs::path(plaintext).parent_path().string();
  fs::remove_all(folder);
  fs::copy(left, folder, fs::copy_options::recursive);
  ASSERT_EQ(ReadBytes(plaintext), "alpha's words");
  WriteBytes(plaintext, "alpha's words, and more");
  const struct timespec later[2] = {{1800000000, 0}, {1800000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, plaintext.c_str(), later, 0), 0);

  // B, with every question answered Yes.
  const std::map<std::string, std::string> stickA = FilesUnder(a.docs), stickB = FilesUnder(b.docs);
  const std::size_t firstOfB = boxes.texts().size();
  EXPECT_EQ(Start(b, SettleAndExit), StartupOutcome::kDialogRan);
  EXPECT_TRUE(NamedSince(firstOfB, "alpha").empty()) << NamedSince(firstOfB, "alpha").front();
  EXPECT_EQ(FilesUnder(a.docs), stickA);
  EXPECT_EQ(FilesUnder(b.docs), stickB);
  EXPECT_EQ(ReadBytes(plaintext), "alpha's words, and more");

  // A again: asked, and Yes sends the change back into A's file.
  const std::size_t firstOfA = boxes.texts().size();
  EXPECT_EQ(Start(a, SettleAndExit), StartupOutcome::kDialogRan);
  EXPECT_FALSE(NamedSince(firstOfA, "alpha.txt").empty());
  EXPECT_EQ(DecryptedUnder(a.encrypted, TestKey()), "alpha's words, and more");
  EXPECT_EQ(FilesUnder(a.docs).size(), 1u);
  EXPECT_EQ(FilesUnder(b.docs), stickB);
  EXPECT_FALSE(Exists(plaintext));
}

// Sessions of one data folder as ledgers, as the program's: the opening,
// the start's settlement and the way back are the program's own.
struct LedgerSessions {
  std::string temp, dataFolder;

  std::unique_ptr<PlaintextLedger> Session() const {
    auto ledger = std::make_unique<PlaintextLedger>(temp, std::make_shared<FakeProbe>());
    ledger->SetDataFolder(dataFolder);
    return ledger;
  }
  // Opens a file in a session that is then killed, and changes its plaintext.
  std::string OpenAndKill(const std::string& encrypted, const std::string& change) const {
    auto ledger = Session();
    FakeHost host;
    CDecryptReader reader;
    DecryptContext context{&reader, TestKey(), {}, &host};
    const std::string plaintext = DecryptForOpening(*ledger, context, encrypted, fs::path(encrypted).filename());
    EXPECT_FALSE(plaintext.empty());
    WriteBytes(plaintext, change);
    return plaintext;
  }
  // A start: what it sends back (the start's question answered Yes, each
  // sent back as the start does, a replace question that is still asked
  // answered with replaceAnswer), and what it names. asked (if given) gets
  // the replace questions that were asked.
  void Start(std::vector<std::string>* sentInto, std::vector<UnsavedFile>* named, int replaceAnswer = CONFIRM_NO,
             std::vector<ScriptedQuestions::Asked>* asked = nullptr) const {
    auto ledger = Session();
    const StartSettled settled = SettleStartedSession(*ledger, StartSettle::kAsk, [](const LedgerEntry&) { return true; });
    *named = settled.named;
    for (const LedgerEntry& e : settled.toEncryptBack) {
      FakeHost host;
      ScriptedQuestions questions;
      questions.replace.push_back(replaceAnswer);
      const std::string plaintext = e.path + "/" + e.record.plaintextName;
      const EncryptBackResult r =
          EncryptBack(plaintext, e.record.encryptedPath, &host, &questions, TestKey(), fs::path(plaintext).parent_path(),
                      true, ledger->mountinfo(), ledger->deviceRoot(), ledger->dataFolder());
      if (asked) asked->insert(asked->end(), questions.asked.begin(), questions.asked.end());
      EXPECT_EQ(r.outcome, questions.asked.empty() || replaceAnswer == CONFIRM_YES ? ReencryptOutcome::kSaved
                                                                                   : ReencryptOutcome::kDeclined)
          << e.record.encryptedPath;
      if (r.outcome == ReencryptOutcome::kSaved) sentInto->push_back(r.savedInto);
      SettleEncryptBack(*ledger, plaintext, r, false);
    }
  }
};

// The one replace question a start asked: about name, naming folder and
// saying its stick was attached again.
void ExpectAskedAttachedAgain(const std::vector<ScriptedQuestions::Asked>& asked, const std::string& name,
                              const std::string& folder) {
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, 'R');
  EXPECT_EQ(asked[0].name, name);
  EXPECT_EQ(asked[0].folder, folder);
  EXPECT_TRUE(asked[0].attachedAgain);
}

// One Selvane on stick a, which holds the data folder, opens files of stick
// b, made from the same image (a FAT file system of the same volume id,
// mounted through FUSE: the same identity). Stick a holds a byte copy of
// b's file, times kept, as a backup does. After a kill, b's change goes
// back to b and nowhere else unasked: while b is unmounted, a's copy (the
// very version the change began from) is offered only in a question that
// names a's folder and says it was attached again, and a No writes nothing;
// once b is mounted again the question names b's folder, and a Yes sends
// the change there. A file opened from that mount goes back unasked. The
// ledger, the opening, the start's settlement and the way back are the
// program's own; the sessions are ledgers, as the program's.
TEST(SticksOfOneImageLedgerTest, AChangeGoesBackOnlyToTheStickItWasOpenedFrom) {
  selv_testing::FatVolumes fat;
  SELV_REQUIRE_FAT_VOLUMES(fat, 2);
  MessageRecorder messages;
  TempDir dir;
  const std::string a = fat.at(0), b = fat.at(1);
  const std::string temp = dir.MakeDir("temp");
  ::chmod(temp.c_str(), 0700);
  for (const std::string& folder : {a + "/selv", a + "/docs", b + "/docs"}) ASSERT_TRUE(fs::create_directory(folder));
  const std::string xOnA = a + "/docs/x.txt.tvo", xOnB = b + "/docs/x.txt.tvo", yOnB = b + "/docs/y.txt.tvo";
  MakeEncryptedFile(xOnB, "x.txt", "b's x");
  MakeEncryptedFile(yOnB, "y.txt", "b's y");
  WriteBytes(xOnA, ReadBytes(xOnB));
  struct stat st;
  ASSERT_EQ(::stat(xOnB.c_str(), &st), 0);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, xOnA.c_str(), times, 0), 0);
  const std::string bytesOfA = ReadBytes(xOnA);
  ASSERT_EQ(bytesOfA, ReadBytes(xOnB));

  const LedgerSessions sessions{temp, a + "/selv"};
  // Killed with x of b changed; b unmounted at the next start: a's copy is
  // offered, and declined.
  const std::string x = sessions.OpenAndKill(xOnB, "b's x, edited");
  ASSERT_TRUE(fat.Unmount(1));
  std::vector<std::string> sent;
  std::vector<UnsavedFile> named;
  std::vector<ScriptedQuestions::Asked> asked;
  sessions.Start(&sent, &named, CONFIRM_NO, &asked);
  ExpectAskedAttachedAgain(asked, "x.txt.tvo", a + "/docs");
  EXPECT_TRUE(sent.empty()) << sent.front();
  EXPECT_EQ(ReadBytes(x), "b's x, edited");
  EXPECT_EQ(ReadBytes(xOnA), bytesOfA);

  // b mounted again: the question names b's folder (the mount point the
  // file was reached through comes first), and Yes sends the change there.
  ASSERT_TRUE(fat.Remount(1));
  asked.clear();
  sessions.Start(&sent, &named, CONFIRM_YES, &asked);
  ExpectAskedAttachedAgain(asked, "x.txt.tvo", b + "/docs");
  EXPECT_EQ(sent, std::vector<std::string>{xOnB});
  EXPECT_EQ(DecryptedUnder(xOnB), "b's x, edited");
  EXPECT_EQ(ReadBytes(xOnA), bytesOfA);
  EXPECT_FALSE(Exists(x));
  EXPECT_TRUE(named.empty());

  // Opened from this mount of b, killed, and b still mounted: the change
  // goes into b's file unasked.
  const std::string y = sessions.OpenAndKill(yOnB, "b's y, edited");
  PlaintextRecord record;
  ASSERT_TRUE(ReadPlaintextRecord(fs::path(y).parent_path(), &record));
  EXPECT_EQ(sessions.Session()->Locate(record).path, yOnB);
  EXPECT_EQ(sessions.Session()->Locate(record).where, EncryptedWhere::kAsRecorded);
  sent.clear();
  asked.clear();
  sessions.Start(&sent, &named, CONFIRM_NO, &asked);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(sent, std::vector<std::string>{yOnB});
  EXPECT_EQ(DecryptedUnder(yOnB), "b's y, edited");
  EXPECT_FALSE(Exists(y));
  EXPECT_EQ(ReadBytes(xOnA), bytesOfA);
  EXPECT_EQ(FilesUnder(a + "/docs").size(), 1u);
  EXPECT_EQ(FilesUnder(b + "/docs").size(), 2u);

  // The same with the copy of a: x opened from a goes back into a's file.
  const std::string xa = sessions.OpenAndKill(xOnA, "a's x, edited");
  sent.clear();
  sessions.Start(&sent, &named);
  EXPECT_EQ(sent, std::vector<std::string>{xOnA});
  EXPECT_EQ(DecryptedUnder(xOnA), "a's x, edited");
  EXPECT_EQ(DecryptedUnder(xOnB), "b's x, edited");
}

// The data folder on the local disk; a file opened from a FAT stick b (a
// file system unrelated to the data folder's), changed, and the session
// killed. b is unplugged and its byte copy (one volume id, one label, the
// same files) plugged in at b's path: nothing is written to it but after a
// question that names its folder and says it was attached again (here
// answered No, at a start and on a running session's way back). A copy
// whose file is another version gets no question: the change is kept and
// named. b itself plugged in again: the question, and a Yes sends the change
// there. A file opened from that mount goes back to it unasked.
TEST(SticksOfOneImageLedgerTest, AChangeOfAStickGoesBackOnlyThroughItsOwnMountWhereTheDataFolderIsLocal) {
  selv_testing::FatVolumes fat;
  SELV_REQUIRE_FAT_VOLUMES(fat, 1);
  MessageRecorder messages;
  TempDir dir;
  const std::string b = fat.at(0);
  const std::string temp = dir.MakeDir("temp");
  ::chmod(temp.c_str(), 0700);
  const LedgerSessions sessions{temp, dir.MakeDir("selv")};
  ASSERT_TRUE(fs::create_directory(b + "/docs"));
  const std::string xOnB = b + "/docs/x.txt.tvo", yOnB = b + "/docs/y.txt.tvo";
  MakeEncryptedFile(xOnB, "x.txt", "b's x");
  MakeEncryptedFile(yOnB, "y.txt", "b's y");
  const std::map<std::string, std::string> stickB = FilesUnder(b);

  const std::string x = sessions.OpenAndKill(xOnB, "b's x, edited");
  PlaintextRecord record;
  ASSERT_TRUE(ReadPlaintextRecord(fs::path(x).parent_path(), &record));
  ASSERT_TRUE(record.reachedThrough);
  EXPECT_FALSE(record.reachedThrough->dataFolderMount);
  EXPECT_EQ(record.reachedThrough->mountPoint, b);
  EXPECT_EQ(sessions.Session()->Locate(record).where, EncryptedWhere::kAsRecorded);

  ASSERT_TRUE(fat.Unmount(0));
  ASSERT_TRUE(fat.RemountCopy(0));
  ASSERT_EQ(FilesUnder(b), stickB);  // the copy, at b's path
  std::vector<std::string> sent;
  std::vector<UnsavedFile> named;
  std::vector<ScriptedQuestions::Asked> asked;
  sessions.Start(&sent, &named, CONFIRM_NO, &asked);
  ExpectAskedAttachedAgain(asked, "x.txt.tvo", b + "/docs");
  EXPECT_TRUE(sent.empty()) << sent.front();
  // The way back of a running session (the edit watch's) asks too, even
  // where the start's question was answered already.
  {
    FakeHost host;
    ScriptedQuestions questions;
    questions.replace.push_back(CONFIRM_NO);
    auto ledger = sessions.Session();
    const EncryptBackResult r = EncryptBack(x, xOnB, &host, &questions, TestKey(), b + "/docs", true,
                                            ledger->mountinfo(), ledger->deviceRoot(), ledger->dataFolder());
    EXPECT_EQ(r.outcome, ReencryptOutcome::kDeclined);
    ExpectAskedAttachedAgain(questions.asked, "x.txt.tvo", b + "/docs");
  }
  // Nor does a way back under a key the file there does not read with (a
  // new registration since): no new file beside it lands on the copy.
  {
    FakeHost host;
    ScriptedQuestions questions;
    auto ledger = sessions.Session();
    const EncryptBackResult r = EncryptBack(x, xOnB, &host, &questions, OtherKey(), b + "/docs", true,
                                            ledger->mountinfo(), ledger->deviceRoot(), ledger->dataFolder());
    EXPECT_EQ(r.outcome, ReencryptOutcome::kFailed);
    EXPECT_TRUE(r.notItsDisk);
    EXPECT_TRUE(questions.asked.empty());
  }
  EXPECT_EQ(FilesUnder(b), stickB);
  EXPECT_EQ(ReadBytes(x), "b's x, edited");

  // On the copy, x is another version: kept and named, nothing asked.
  MakeEncryptedFile(xOnB, "x.txt", "another version of b's x");
  const std::map<std::string, std::string> copyB = FilesUnder(b);
  asked.clear();
  sessions.Start(&sent, &named, CONFIRM_YES, &asked);
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(sent.empty()) << sent.front();
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].plaintextPath, x);
  EXPECT_EQ(named[0].encryptedPath, xOnB);
  EXPECT_EQ(named[0].reason, KeptReason::kChanged);
  EXPECT_EQ(FilesUnder(b), copyB);

  // b itself again: a new mount of it, with the version the change began
  // from. Asked, and Yes sends it there.
  ASSERT_TRUE(fat.Unmount(0));
  ASSERT_TRUE(fat.Remount(0));
  ASSERT_EQ(FilesUnder(b), stickB);
  asked.clear();
  sessions.Start(&sent, &named, CONFIRM_YES, &asked);
  ExpectAskedAttachedAgain(asked, "x.txt.tvo", b + "/docs");
  EXPECT_EQ(sent, std::vector<std::string>{xOnB});
  EXPECT_EQ(DecryptedUnder(xOnB), "b's x, edited");
  EXPECT_FALSE(Exists(x));

  // Opened from this mount of b: back into b's file, unasked.
  const std::string y = sessions.OpenAndKill(yOnB, "b's y, edited");
  sent.clear();
  asked.clear();
  sessions.Start(&sent, &named, CONFIRM_NO, &asked);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(sent, std::vector<std::string>{yOnB});
  EXPECT_EQ(DecryptedUnder(yOnB), "b's y, edited");
  EXPECT_FALSE(Exists(y));
  EXPECT_TRUE(named.empty());
}


// The question about a stick attached again waits for the person; meanwhile
// the file there may become another version (the stick swapped for an older
// copy, or written by another machine). A Yes given for the version the edit
// began from does not reach the one there now: the change is kept and named
// as not its disk, and the file there, and nothing beside it, stays.
TEST(SticksOfOneImageLedgerTest, AYesToAStickAttachedAgainReachesOnlyTheVersionItWasAskedAbout) {
  selv_testing::FatVolumes fat;
  SELV_REQUIRE_FAT_VOLUMES(fat, 1);
  MessageRecorder messages;
  TempDir dir;
  const std::string b = fat.at(0);
  const std::string temp = dir.MakeDir("temp");
  ::chmod(temp.c_str(), 0700);
  const LedgerSessions sessions{temp, dir.MakeDir("selv")};
  ASSERT_TRUE(fs::create_directory(b + "/docs"));
  const std::string xOnB = b + "/docs/x.txt.tvo";
  MakeEncryptedFile(xOnB, "x.txt", "b's x");
  const std::string x = sessions.OpenAndKill(xOnB, "b's x, edited");
  ASSERT_TRUE(fat.Unmount(0));
  ASSERT_TRUE(fat.Remount(0));

  // Answers Yes, after the file there became another version.
  struct ChangedWhileAsked : ScriptedQuestions {
    std::string path;
    int AskReplace(const std::string& name, const std::string& folder, unsigned char readOnly,
                   bool attachedAgain) override {
      MakeEncryptedFile(path, "x.txt", "another version, written while asked");
      return ScriptedQuestions::AskReplace(name, folder, readOnly, attachedAgain);
    }
  } questions;
  questions.path = xOnB;
  questions.replace.push_back(CONFIRM_YES);
  FakeHost host;
  auto ledger = sessions.Session();
  const EncryptBackResult r = EncryptBack(x, xOnB, &host, &questions, TestKey(), b + "/docs", false,
                                          ledger->mountinfo(), ledger->deviceRoot(), ledger->dataFolder());
  ExpectAskedAttachedAgain(questions.asked, "x.txt.tvo", b + "/docs");
  EXPECT_EQ(r.outcome, ReencryptOutcome::kFailed);
  EXPECT_TRUE(r.notItsDisk);
  EXPECT_EQ(DecryptedUnder(xOnB), "another version, written while asked");
  EXPECT_EQ(FilesUnder(b + "/docs").size(), 1u);
  EXPECT_EQ(ReadBytes(x), "b's x, edited");
}

}  // namespace
}  // namespace filemanager
