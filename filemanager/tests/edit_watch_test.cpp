// Opening encrypted files and the edit watch, in a dialog built from the main
// template under Xvfb: the desktop's launcher is replaced by one that starts
// stand-in editor processes (copies of sleep) and the test plays the user
// who edits the plaintext and closes the editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "filemanager/edit_watch.h"
#include "filemanager/editor_process.h"
#include "filemanager/folder_list_ctrl.h"
#include "filemanager/operation_status.h"
#include "filemanager/resources/dialog_ids.h"
#include "filemanager/tests/test_support.h"
#include "platform/sys/desktop.h"
#include "platform/sys/folder_identity.h"
#include "platform/sys/process.h"
#include "platform/tests/fake_block_devices.h"
#include "platform/tests/fat_volumes.h"
#include "platform/ui/test_driver.h"

namespace filemanager {
namespace {

using namespace filemanager::testing;
using platform::ui::testing::MessageBoxRecorder;
using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;
using std::chrono::milliseconds;

void PutLe(std::string* out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// An encrypted file laid out by hand: header, UTF-16LE name of an ASCII
// stored name with its NUL, content.
void WriteEncrypted(const std::string& path, const std::string& storedName, const std::string& content,
                    std::int64_t time = 1500000000) {
  std::string name16;
  for (char c : storedName) name16 += std::string{c, '\0'};
  name16 += std::string(2, '\0');
  std::string s("TV\0", 3);
  PutLe(&s, content.size(), 8);
  PutLe(&s, static_cast<std::uint64_t>(time), 8);
  s.push_back(static_cast<char>(0x20));
  PutLe(&s, name16.size(), 4);
  s += name16 + content;
  platform::File f;
  ASSERT_TRUE(f.Open(path, platform::File::kWrite | platform::File::kCreate));
  CEncryptWriter w;
  w.Init();
  w.SetFile(&f);
  w.SetKey(TestKey(), 32);
  ASSERT_EQ(w.Write(s.data(), static_cast<int>(s.size())), 0);
  ASSERT_EQ(w.Finish(), 0);
}

// Starts a stand-in editor for each opened file and remembers it.
class FakeLauncher : public platform::DesktopLauncher {
 public:
  platform::LaunchResult OpenFile(const std::string& path) override {
    opened.push_back(path);
    platform::LaunchResult r;
    if (platform::IsProgramOrLauncher(path)) {
      r.status = platform::LaunchStatus::kRefusedProgram;
      return r;
    }
    pid_t pid = -1;
    std::vector<std::string> argv = editor;
    if (passPath) argv.push_back(path);
    if (!platform::SpawnProcess(argv, &pid)) return r;
    r.status = platform::LaunchStatus::kStarted;
    r.pid = pid;
    pids.push_back(pid);
    return r;
  }
  platform::LaunchResult OpenFolder(const std::string& path) override {
    folders.push_back(path);
    return {};
  }
  platform::LaunchResult OpenInBrowser(const std::string&) override { return {}; }
  std::string DefaultApplicationPath(const std::string&) override { return application; }

  std::vector<std::string> editor;  // argv of the stand-in editor
  bool passPath = false;            // the opened file's path is added to editor's argv
  std::string application;          // what DefaultApplicationPath reports
  std::vector<std::string> opened;
  std::vector<std::string> folders;
  std::vector<pid_t> pids;
};

// The pieces of the main dialog that opening uses, wired as the main dialog
// wires them.
class OpenDialog : public platform::ui::Dialog, public EditWatchHost {
 public:
  explicit OpenDialog(const std::string& tempFolder)
      : Dialog(IDD_SELVANE_DIALOG), status(this), temp(tempFolder), ledger(tempFolder) {
    list.SetOwner(&status);
    list.SetKey(TestKey());
    list.SetTempFolder(temp);
    status.SetRefreshListHandler([this] { ++reloads; });
    watch = std::make_unique<CEditWatch>(this);
    watch->SetIntervalsForTesting(milliseconds(100), milliseconds(60000));
  }
  ~OpenDialog() override { watch.reset(); }

  OperationHost& Operations() override { return status; }
  CFolderListCtrl* FolderList() override { return &list; }
  std::string TempFolder() override { return temp; }
  wxWindow* OwnerWindow() override { return Window(); }
  PlaintextLedger& Ledger() override { return ledger; }

  COperationStatus status;
  CFolderListCtrl list;
  std::string temp;
  PlaintextLedger ledger;
  int reloads = 0;
  std::unique_ptr<CEditWatch> watch;

 protected:
  bool OnInitDialog() override {
    status.Worker().Set(WORKER_IDLE);
    status.UpdateStatus();
    return true;
  }
  void OnCommand(int id, platform::ui::Notify code) override {
    if (status.HandleCommand(id, code)) return;
    Dialog::OnCommand(id, code);
  }
};

// A copy of sleep under a name of its own, so that its processes are ours
// to find by their executable.
std::string StandInEditor(const TempDir& dir) {
  const std::string path = dir.Sub("fake-editor");
  std::filesystem::copy_file("/bin/sleep", path);
  ::chmod(path.c_str(), 0755);
  return path;
}

std::string Decrypted(const std::string& path) {
  FakeHost host;
  CDecryptReader reader;
  TempDir out;
  DecryptContext context{&reader, TestKey(), out.path(), &host};
  const std::string plain = DecryptFileTo(context, path);
  return plain.empty() ? std::string("<failed>") : ReadBytes(plain);
}

// The file's name in the listing of its folder's parent: "temp/open-XXXXXX/a.txt" -> "open-XXXXXX".
std::string PrivateFolderName(const std::string& plaintext) {
  return std::filesystem::path(plaintext).parent_path().filename().string();
}

void EndProcess(pid_t pid) { ::kill(pid, SIGTERM); }

// Reaps a child the edit watch does not know of.
void Reap(pid_t pid) {
  for (int i = 0; i < 200 && platform::PollProcess(pid) == platform::ProcessState::kRunning; ++i) ::usleep(10000);
}

class EditWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SELV_REQUIRE_UI();
    RegisterFileManagerResources();
    shown = dir.MakeDir("shown");
    temp = dir.MakeDir("temp");
    ::chmod(temp.c_str(), 0700);
    editor = StandInEditor(dir);
    launcher = std::make_shared<FakeLauncher>();
    launcher->editor = {editor, "1000"};
    previous = platform::SetDesktopLauncher(launcher);
    dialog = std::make_unique<OpenDialog>(temp);
    dialog->list.SetShownFolder(shown);
  }
  void TearDown() override {
    if (launcher) {
      for (pid_t pid : launcher->pids) EndProcess(pid);
      for (pid_t pid : launcher->pids) Reap(pid);
    }
    dialog.reset();
    if (previous) platform::SetDesktopLauncher(previous);
  }
  FolderRow Row(const std::string& label) { return {ROW_ENCRYPTED_FILE, shown + "/" + label, label}; }
  bool WatchIdle() { return !dialog->watch->IsRunning(); }
  // Opens notes.txt.tvo, whose copy an earlier run kept: Yes opens that
  // copy, its program ends, Yes replaces the encrypted file. The boxes shown.
  std::vector<std::string> OpenKeptCopyAndSendItBack() {
    MessageBoxRecorder boxes;  // answers Yes
    ModalScript script;
    script.Then([&] { dialog->watch->OpenEncryptedFile(Row("notes.txt.tvo")); })
        .Then([&] {
          ASSERT_EQ(launcher->opened.size(), 1u);
          EndProcess(launcher->pids[0]);
        })
        .ThenWaitFor([&] { return Probe::Active().window() != dialog->Window(); })
        .Then([&] { Probe::Active().Click(IDC_OVERWRITE_YES); })
        .ThenWaitFor([&] { return WatchIdle(); })
        .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
    script.Run([&] { return dialog->DoModal(); });
    EXPECT_TRUE(script.finished());
    return boxes.texts();
  }

  TempDir dir;
  std::string shown, temp, editor;
  std::shared_ptr<FakeLauncher> launcher;
  std::shared_ptr<platform::DesktopLauncher> previous;
  std::unique_ptr<OpenDialog> dialog;
};

TEST_F(EditWatchTest, SavedEditGoesBackIntoItsFileAfterYesAndThePlaintextIsGone) {
  WriteEncrypted(shown + "/notes.txt.tvo", "notes.txt", "old text");
  std::string plaintext, before, question;
  ModalScript script;
  script.Then([&] { dialog->watch->OpenEncryptedFile(Row("notes.txt.tvo")); })
      .Then([&] {
        ASSERT_EQ(launcher->opened.size(), 1u);
        plaintext = launcher->opened[0];
        before = ReadBytes(plaintext);
        WriteBytes(plaintext, "new text, saved by the editor");
        EndProcess(launcher->pids[0]);
      })
      .ThenWaitFor([&] { return Probe::Active().window() != dialog->Window(); })
      .Then([&] {
        question = Probe::Active().Text(IDC_OVERWRITE_MESSAGE);
        Probe::Active().Click(IDC_OVERWRITE_YES);
      })
      .ThenWaitFor([&] { return WatchIdle(); })
      .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
  script.Run([&] { return dialog->DoModal(); });
  EXPECT_TRUE(script.finished());

  EXPECT_EQ(std::filesystem::path(plaintext).filename(), "notes.txt");
  EXPECT_EQ(std::filesystem::path(plaintext).parent_path().parent_path(), temp);
  EXPECT_EQ(before, "old text");
  // A change going back names the folder of its file.
  EXPECT_EQ(question, "Folder: " + shown +
                          "\nThe folder already contains a file 'notes.txt.tvo'\n\nWould you like to replace the "
                          "existing file?");
  EXPECT_EQ(Names(shown), std::vector<std::string>{"notes.txt.tvo"});
  EXPECT_EQ(Decrypted(shown + "/notes.txt.tvo"), "new text, saved by the editor");
  EXPECT_TRUE(Names(temp).empty());
  EXPECT_EQ(dialog->status.Worker().Get(), WORKER_IDLE);
}

// An earlier run kept a changed plaintext of the file. Opening the file says
// so; Yes opens that copy (no second one is decrypted), and when its program
// ends the kept changes go back into the file, still the version they came
// from.
TEST_F(EditWatchTest, OpeningAFileWhoseChangedCopyIsKeptOpensThatCopy) {
  WriteEncrypted(shown + "/notes.txt.tvo", "notes.txt", "old text");
  EncryptedVersion origin;
  ASSERT_TRUE(TakeEncryptedVersion(shown + "/notes.txt.tvo", &origin));
  auto earlier = std::make_unique<PlaintextLedger>(temp);
  const std::string folder = earlier->CreateFolder(FolderKind::kOpened);
  const std::string kept = folder + "/notes.txt";
  WriteBytes(kept, "old text");
  ASSERT_TRUE(earlier->RecordOpened(folder, kept, shown + "/notes.txt.tvo", "notes.txt.tvo", origin));
  WriteBytes(kept, "text changed in an earlier run");
  earlier.reset();  // that run ended
  const std::vector<std::string> boxes = OpenKeptCopyAndSendItBack();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "A copy of 'notes.txt.tvo' that was opened earlier is still kept in\n" + folder +
                                  "\nIt holds changes that have not been encrypted back.\n\nYes: open that copy.\n"
                                  "No: decrypt the encrypted file again into a second copy.");
  ASSERT_EQ(launcher->opened.size(), 1u);
  EXPECT_EQ(launcher->opened[0], kept);
  EXPECT_EQ(Decrypted(shown + "/notes.txt.tvo"), "text changed in an earlier run");
  EXPECT_TRUE(Names(temp).empty());
}

// The same, with the copy kept by a run that saw the stick mounted at
// another place: the copy is found by where its file is on the stick, and
// its changes go back into the file where the stick is now.
TEST_F(EditWatchTest, KeptCopyOfAStickMountedElsewhereSinceIsFound) {
  WriteEncrypted(shown + "/notes.txt.tvo", "notes.txt", "old text");
  EncryptedVersion origin;
  ASSERT_TRUE(TakeEncryptedVersion(shown + "/notes.txt.tvo", &origin));
  FakeMounts mounts(dir.MakeDir("machine"));
  const std::string old = dir.Sub("media/old");
  auto earlier = std::make_unique<PlaintextLedger>(temp);
  earlier->SetMountTable(mounts.Table("then", {mounts.Stick("1234-ABCD", "sdb1", "8:17", old)}), mounts.deviceRoot());
  const std::string folder = earlier->CreateFolder(FolderKind::kOpened);
  const std::string kept = folder + "/notes.txt";
  WriteBytes(kept, "old text");
  ASSERT_TRUE(earlier->RecordOpened(folder, kept, old + "/notes.txt.tvo", "notes.txt.tvo", origin));
  WriteBytes(kept, "text changed in an earlier run");
  earlier.reset();  // that run ended
  dialog->ledger.SetMountTable(mounts.Table("now", {mounts.Stick("1234-ABCD", "sdc1", "8:33", shown)}),
                               mounts.deviceRoot());
  const std::vector<std::string> boxes = OpenKeptCopyAndSendItBack();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("is still kept in\n" + folder), std::string::npos) << boxes[0];
  ASSERT_EQ(launcher->opened.size(), 1u);
  EXPECT_EQ(launcher->opened[0], kept);
  EXPECT_EQ(Decrypted(shown + "/notes.txt.tvo"), "text changed in an earlier run");
  EXPECT_FALSE(Exists(old + "/notes.txt.tvo"));
  EXPECT_TRUE(Names(temp).empty());
}

// Two sticks of one identity (FUSE FAT sticks share their source): a copy
// kept of stick b's notes.txt.tvo is not offered when the data folder's own
// stick's file of that path is opened (a byte copy of b's, as a backup keeps
// it): that file is decrypted anew, and b's copy stays for b.
TEST_F(EditWatchTest, KeptCopyOfAnotherStickOfTheSameIdentityIsNotOffered) {
  const std::string b = dir.MakeDir("media-b");
  if (!platform::UniqueMountIdAt(b)) GTEST_SKIP() << "this kernel gives mounts no unique ids";
  WriteEncrypted(b + "/notes.txt.tvo", "notes.txt", "old text");
  std::filesystem::copy_file(b + "/notes.txt.tvo", shown + "/notes.txt.tvo");
  struct stat st;
  ASSERT_EQ(::stat((b + "/notes.txt.tvo").c_str(), &st), 0);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (shown + "/notes.txt.tvo").c_str(), times, 0), 0);
  FakeMounts mounts(dir.MakeDir("machine"));
  const std::string table = mounts.Table("sticks", {"40 22 0:50 / " + shown + " rw - fuse.fusefat fusefat rw",
                                                    "41 22 0:51 / " + b + " rw - fuse.fusefat fusefat rw"});
  EncryptedVersion origin;
  ASSERT_TRUE(TakeEncryptedVersion(b + "/notes.txt.tvo", &origin));
  auto earlier = std::make_unique<PlaintextLedger>(temp);
  earlier->SetMountTable(table, mounts.deviceRoot());
  earlier->SetDataFolder(shown + "/selv");
  const std::string folder = earlier->CreateFolder(FolderKind::kOpened);
  const std::string kept = folder + "/notes.txt";
  WriteBytes(kept, "old text");
  ASSERT_TRUE(earlier->RecordOpened(folder, kept, b + "/notes.txt.tvo", "notes.txt.tvo", origin));
  WriteBytes(kept, "b's text, changed in an earlier run");
  earlier.reset();  // that run was killed
  dialog->ledger.SetMountTable(table, mounts.deviceRoot());
  dialog->ledger.SetDataFolder(shown + "/selv");

  MessageBoxRecorder boxes;  // answers Yes
  ModalScript script;
  script.Then([&] { dialog->watch->OpenEncryptedFile(Row("notes.txt.tvo")); })
      .Then([&] {
        ASSERT_EQ(launcher->opened.size(), 1u);
        EndProcess(launcher->pids[0]);
      })
      .ThenWaitFor([&] { return WatchIdle(); })
      .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
  script.Run([&] { return dialog->DoModal(); });
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(boxes.texts().empty()) << boxes.texts().front();
  ASSERT_EQ(launcher->opened.size(), 1u);
  EXPECT_NE(launcher->opened[0], kept);
  EXPECT_EQ(ReadBytes(kept), "b's text, changed in an earlier run");
  EXPECT_EQ(Decrypted(shown + "/notes.txt.tvo"), "old text");
  EXPECT_EQ(Decrypted(b + "/notes.txt.tvo"), "old text");
}

// A row whose name has no ".tvo" ending, or holds a line break: the edit
// goes back into that very file, never into a file of another name beside
// it, and nothing is told but the replace question.
TEST_F(EditWatchTest, SavedEditGoesBackIntoTheOpenedFileWhateverItsName) {
  const struct {
    const char* label;
    const char* stored;
  } rows[] = {{"budget", "budget.ods"}, {"two\nlines\r.txt.tvo", "two\nlines\r.txt"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    WriteEncrypted(shown + "/" + row.label, row.stored, "old sums");
    MessageBoxRecorder boxes;
    ModalScript script;
    script.Then([&] { dialog->watch->OpenEncryptedFile(Row(row.label)); })
        .Then([&] {
          ASSERT_FALSE(launcher->opened.empty());
          WriteBytes(launcher->opened.back(), "new sums");
          EndProcess(launcher->pids.back());
        })
        .ThenWaitFor([&] { return Probe::Active().window() != dialog->Window() || WatchIdle(); })
        .Then([&] {
          if (Probe::Active().window() != dialog->Window()) Probe::Active().Click(IDC_OVERWRITE_YES);
        })
        .ThenWaitFor([&] { return WatchIdle(); })
        .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
    script.Run([&] { return dialog->DoModal(); });
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(Names(shown), std::vector<std::string>{row.label});
    EXPECT_EQ(Decrypted(shown + "/" + row.label), "new sums");
    EXPECT_TRUE(boxes.texts().empty());
    EXPECT_TRUE(Names(temp).empty());
    std::filesystem::remove(shown + "/" + row.label);
  }
}

TEST_F(EditWatchTest, UnchangedPlaintextIsDeletedWithoutAQuestion) {
  WriteEncrypted(shown + "/photo.jpg.tvo", "photo.jpg", "jpeg bytes");
  const std::string encrypted = ReadBytes(shown + "/photo.jpg.tvo");
  MessageBoxRecorder boxes;
  bool seenWhileOpen = false;
  ModalScript script;
  script.Then([&] { dialog->watch->OpenEncryptedFile(Row("photo.jpg.tvo")); })
      .Then([&] {
        ASSERT_EQ(launcher->pids.size(), 1u);
        seenWhileOpen = Exists(launcher->opened[0]) && dialog->watch->IsRunning();
        EndProcess(launcher->pids[0]);
      })
      .ThenWaitFor([&] { return WatchIdle(); })
      .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
  script.Run([&] { return dialog->DoModal(); });
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(seenWhileOpen);
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_TRUE(Names(temp).empty());
  EXPECT_EQ(ReadBytes(shown + "/photo.jpg.tvo"), encrypted);
}

// Answering No (or Cancel) to the replace question after an edit keeps the
// edited plaintext: it is named at shut-down and spared by the clean-up.
TEST_F(EditWatchTest, DeclinedSaveBackKeepsTheEditedPlaintext) {
  const struct {
    const char* what;
    int button;
  } cases[] = {{"No", IDC_OVERWRITE_NO}, {"Cancel", IDC_OVERWRITE_CANCEL}};
  // The second open finds the first copy kept and asks; No decrypts anew.
  MessageBoxRecorder boxes;
  boxes.Answer(platform::ui::kIdNo);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteEncrypted(shown + "/plan.txt.tvo", "plan.txt", "first plan");
    ModalScript script;
    script.Then([&] { dialog->watch->OpenEncryptedFile(Row("plan.txt.tvo")); })
        .Then([&] {
          WriteBytes(launcher->opened.back(), std::string("second plan ") + c.what);
          EndProcess(launcher->pids.back());
        })
        .ThenWaitFor([&] { return Probe::Active().window() != dialog->Window(); })
        .Then([&] { Probe::Active().Click(c.button); })
        .ThenWaitFor([&] { return WatchIdle(); })
        .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
    script.Run([&] { return dialog->DoModal(); });
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(Decrypted(shown + "/plan.txt.tvo"), "first plan");
    EXPECT_EQ(ReadBytes(launcher->opened.back()), std::string("second plan ") + c.what);
  }
  ASSERT_EQ(boxes.texts().size(), 1u);
  EXPECT_NE(boxes.texts()[0].find("A copy of 'plan.txt.tvo' that was opened earlier is still kept in"),
            std::string::npos);
  EXPECT_NE(boxes.texts()[0].find("It holds changes that have not been encrypted back."), std::string::npos);
  const std::vector<UnsavedFile> unsaved = dialog->watch->UnsavedFiles();
  ASSERT_EQ(unsaved.size(), 2u);
  std::vector<std::string> named{unsaved[0].plaintextPath, unsaved[1].plaintextPath};
  std::sort(named.begin(), named.end());
  std::vector<std::string> opened = launcher->opened;
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(named, opened);
  EXPECT_EQ(unsaved[0].displayName, "plan.txt.tvo");
  EXPECT_EQ(dialog->watch->CleanUpTemporaryFolder().size(), 2u);
  EXPECT_EQ(ReadBytes(launcher->opened[0]), "second plan No");
  EXPECT_EQ(ReadBytes(launcher->opened[1]), "second plan Cancel");
}

// A file its program saved beside a plaintext ("Save As") keeps the whole
// private folder: it is named at shut-down and survives the clean-up.
TEST_F(EditWatchTest, FileSavedBesideThePlaintextIsKept) {
  const struct {
    const char* what;
    bool edited;
  } cases[] = {{"plaintext unchanged", false}, {"plaintext edited and saved back", true}};
  MessageBoxRecorder boxes;
  boxes.Answer(platform::ui::kIdNo);  // the first copy is still kept: decrypt anew
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteEncrypted(shown + "/memo.txt.tvo", "memo.txt", "memo");
    ModalScript script;
    script.Then([&] { dialog->watch->OpenEncryptedFile(Row("memo.txt.tvo")); })
        .Then([&] {
          const std::filesystem::path plain(launcher->opened.back());
          WriteBytes((plain.parent_path() / "memo copy.txt").string(), c.what);
          if (c.edited) WriteBytes(plain.string(), "memo, edited");
          EndProcess(launcher->pids.back());
        })
        .ThenWaitFor([&] { return Probe::Active().window() != dialog->Window() || WatchIdle(); })
        .Then([&] {
          if (Probe::Active().window() != dialog->Window()) Probe::Active().Click(IDC_OVERWRITE_YES);
        })
        .ThenWaitFor([&] { return WatchIdle(); })
        .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
    script.Run([&] { return dialog->DoModal(); });
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(Exists(launcher->opened.back()));
  }
  EXPECT_EQ(Decrypted(shown + "/memo.txt.tvo"), "memo, edited");
  // The edited plaintext went back; each kept folder is named whole: the
  // copy, and the plaintext that stays with it (unchanged since it went back).
  std::vector<UnsavedFile> unsaved = dialog->watch->UnsavedFiles();
  ASSERT_EQ(unsaved.size(), 4u);
  EXPECT_EQ(dialog->watch->CleanUpTemporaryFolder().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string copy = (std::filesystem::path(launcher->opened[i]).parent_path() / "memo copy.txt").string();
    const auto it = std::find_if(unsaved.begin(), unsaved.end(),
                                 [&](const UnsavedFile& f) { return f.plaintextPath == copy; });
    ASSERT_NE(it, unsaved.end());
    EXPECT_EQ(it->displayName, "memo copy.txt");
    EXPECT_EQ(it->reason, KeptReason::kSavedBeside);
    EXPECT_EQ(ReadBytes(copy), cases[i].what);
    const auto plain = std::find_if(unsaved.begin(), unsaved.end(),
                                    [&](const UnsavedFile& f) { return f.plaintextPath == launcher->opened[i]; });
    ASSERT_NE(plain, unsaved.end());
    EXPECT_EQ(plain->displayName, "memo.txt.tvo");
    EXPECT_EQ(plain->reason, KeptReason::kPlaintextUnchanged);
  }
}

// An ordinary edit in an editor that leaves a backup of the file as it was
// ("memo.txt~", the version stored encrypted): once the edit went back, the
// backup holds nothing new, and the private folder goes with it, unnamed.
TEST_F(EditWatchTest, BackupOfTheStoredVersionGoesWithItsFolder) {
  WriteEncrypted(shown + "/memo.txt.tvo", "memo.txt", "memo");
  ModalScript script;
  script.Then([&] { dialog->watch->OpenEncryptedFile(Row("memo.txt.tvo")); })
      .Then([&] {
        const std::string plain = launcher->opened.back();
        WriteBytes(plain + "~", "memo");
        WriteBytes(plain, "memo, edited");
        EndProcess(launcher->pids.back());
      })
      .ThenWaitFor([&] { return Probe::Active().window() != dialog->Window() || WatchIdle(); })
      .Then([&] {
        if (Probe::Active().window() != dialog->Window()) Probe::Active().Click(IDC_OVERWRITE_YES);
      })
      .ThenWaitFor([&] { return WatchIdle(); })
      .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
  script.Run([&] { return dialog->DoModal(); });
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(Decrypted(shown + "/memo.txt.tvo"), "memo, edited");
  EXPECT_FALSE(Exists(std::filesystem::path(launcher->opened.back()).parent_path().string()));
  EXPECT_TRUE(dialog->watch->UnsavedFiles().empty());
}

// Stop never leaves the watch thread running on its own: called from inside
// the thread's own request (a close while its replace question is open) it
// returns at once without giving the thread up, and the next Stop joins it.
TEST_F(EditWatchTest, StopNeverLeavesTheThreadRunningOnItsOwn) {
  WriteEncrypted(shown + "/log.txt.tvo", "log.txt", "one");
  bool insideStop = true;
  ModalScript script;
  script.Then([&] { dialog->watch->OpenEncryptedFile(Row("log.txt.tvo")); })
      .Then([&] {
        WriteBytes(launcher->opened[0], "two");
        EndProcess(launcher->pids[0]);
      })
      .ThenWaitFor([&] { return Probe::Active().window() != dialog->Window(); })
      .Then([&] {
        ::testing::internal::CaptureStderr();
        insideStop = dialog->watch->Stop();
        const std::string diagnostics = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(diagnostics.find("did not end"), std::string::npos) << diagnostics;
        Probe::Active().Click(IDC_OVERWRITE_YES);
      })
      .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
  script.Run([&] { return dialog->DoModal(); });
  EXPECT_TRUE(script.finished());
  EXPECT_FALSE(insideStop);
  EXPECT_TRUE(dialog->watch->Stop());
  EXPECT_FALSE(dialog->watch->IsRunning());
  EXPECT_EQ(Decrypted(shown + "/log.txt.tvo"), "two");
}

// Two encrypted files storing the same name are opened at once: each gets a
// plaintext of its own, named as its row is labelled, and each goes back
// into its own file. Opening a label that is being edited is refused.
TEST_F(EditWatchTest, FilesStoringTheSameNameNeverShareAPlaintext) {
  const std::string other = dir.MakeDir("other");
  WriteEncrypted(shown + "/a.txt.tvo", "same.txt", "content of a");
  WriteEncrypted(other + "/b.txt.tvo", "same.txt", "content of b");
  MessageBoxRecorder boxes;
  std::vector<std::string> contents;
  ModalScript script;
  script
      .Then([&] {
        dialog->watch->OpenEncryptedFile(Row("a.txt.tvo"));
        dialog->watch->OpenEncryptedFile({ROW_ENCRYPTED_FILE, other + "/b.txt.tvo", "b.txt.tvo"});
        dialog->watch->OpenEncryptedFile(Row("a.txt.tvo"));  // refused: 2026
      })
      .Then([&] {
        ASSERT_EQ(launcher->opened.size(), 2u);
        for (const std::string& p : launcher->opened) contents.push_back(ReadBytes(p));
        WriteBytes(launcher->opened[0], "a edited");
        WriteBytes(launcher->opened[1], "b edited");
        EndProcess(launcher->pids[0]);
        EndProcess(launcher->pids[1]);
      })
      .ThenWaitFor([&] { return Probe::Active().window() != dialog->Window(); })
      .Then([&] { Probe::Active().Click(IDC_OVERWRITE_YES); })
      .ThenWaitFor([&] { return Probe::Active().window() != dialog->Window(); })
      .Then([&] { Probe::Active().Click(IDC_OVERWRITE_YES); })
      .ThenWaitFor([&] { return WatchIdle(); })
      .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
  script.Run([&] { return dialog->DoModal(); });
  EXPECT_TRUE(script.finished());

  ASSERT_EQ(launcher->opened.size(), 2u);
  EXPECT_EQ(std::filesystem::path(launcher->opened[0]).filename(), "a.txt");
  EXPECT_EQ(std::filesystem::path(launcher->opened[1]).filename(), "b.txt");
  EXPECT_NE(PrivateFolderName(launcher->opened[0]), PrivateFolderName(launcher->opened[1]));
  EXPECT_EQ(contents, (std::vector<std::string>{"content of a", "content of b"}));
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"'a.txt.tvo' is being edited now. Cannot decrypt it."});
  EXPECT_EQ(Decrypted(shown + "/a.txt.tvo"), "a edited");
  EXPECT_EQ(Decrypted(other + "/b.txt.tvo"), "b edited");
  EXPECT_EQ(Names(shown), std::vector<std::string>{"a.txt.tvo"});
  EXPECT_TRUE(Names(temp).empty());
}

// Files of one name in two folders are two files: both open at once. The
// file being edited is refused, by its own path and through a linked folder.
TEST_F(EditWatchTest, FileOfTheSameNameInAnotherFolderIsAnotherFile) {
  const std::string other = dir.MakeDir("other");
  const std::string linked = dir.Sub("linked");
  ASSERT_EQ(::symlink(shown.c_str(), linked.c_str()), 0);
  WriteEncrypted(shown + "/notes.txt.tvo", "notes.txt", "shown notes");
  WriteEncrypted(other + "/notes.txt.tvo", "notes.txt", "other notes");
  MessageBoxRecorder boxes;
  std::vector<std::string> contents;
  ModalScript script;
  script
      .Then([&] {
        dialog->watch->OpenEncryptedFile(Row("notes.txt.tvo"));
        dialog->watch->OpenEncryptedFile({ROW_ENCRYPTED_FILE, other + "/notes.txt.tvo", "notes.txt.tvo"});
        dialog->watch->OpenEncryptedFile(Row("notes.txt.tvo"));
        dialog->watch->OpenEncryptedFile({ROW_ENCRYPTED_FILE, linked + "/notes.txt.tvo", "notes.txt.tvo"});
      })
      .Then([&] {
        for (const std::string& p : launcher->opened) contents.push_back(ReadBytes(p));
        for (pid_t pid : launcher->pids) EndProcess(pid);
      })
      .ThenWaitFor([&] { return WatchIdle(); })
      .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
  script.Run([&] { return dialog->DoModal(); });
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(contents, (std::vector<std::string>{"shown notes", "other notes"}));
  EXPECT_EQ(boxes.texts(), std::vector<std::string>(2, "'notes.txt.tvo' is being edited now. Cannot decrypt it."));
  EXPECT_TRUE(Names(temp).empty());
}

// A re-encryption refused because the list is busy keeps its plaintext and
// is tried again; one whose write fails is kept too, listed as not saved
// back and spared by the clean-up of the temporary folder.
TEST_F(EditWatchTest, RefusedReencryptionKeepsItsPlaintext) {
  const std::string gone = dir.MakeDir("gone");
  WriteEncrypted(shown + "/kept.txt.tvo", "kept.txt", "v1");
  WriteEncrypted(gone + "/lost.txt.tvo", "lost.txt", "w1");
  MessageBoxRecorder boxes;
  std::unique_ptr<CFolderListCtrl::BusyScope> busy;
  bool keptWhileBusy = false;
  std::chrono::steady_clock::time_point since;
  ModalScript script;
  script
      .Then([&] {
        dialog->watch->OpenEncryptedFile(Row("kept.txt.tvo"));
        dialog->watch->OpenEncryptedFile({ROW_ENCRYPTED_FILE, gone + "/lost.txt.tvo", "lost.txt.tvo"});
      })
      .Then([&] {
        ASSERT_EQ(launcher->opened.size(), 2u);
        WriteBytes(launcher->opened[0], "v2");
        WriteBytes(launcher->opened[1], "w2");
        // The folder of the second file is replaced by a plain file: its write must fail.
        std::filesystem::remove_all(gone);
        WriteBytes(gone, "not a folder");
        busy = std::make_unique<CFolderListCtrl::BusyScope>(dialog->list);
        EndProcess(launcher->pids[0]);
        EndProcess(launcher->pids[1]);
      })
      .ThenWaitFor([&] { return dialog->watch->ReencryptQueue().size() == 2 && dialog->watch->EditQueue().empty(); })
      .Then([&] { since = std::chrono::steady_clock::now(); })
      // A few passes find the list busy.
      .ThenWaitFor([&] { return std::chrono::steady_clock::now() - since > milliseconds(600); })
      .Then([&] {
        keptWhileBusy = Exists(launcher->opened[0]) && Exists(launcher->opened[1]) && Names(shown).size() == 1 &&
                        Decrypted(shown + "/kept.txt.tvo") == "v1";
        busy.reset();
      })
      .ThenWaitFor([&] { return Probe::Active().window() != dialog->Window(); })
      .Then([&] { Probe::Active().Click(IDC_OVERWRITE_YES); })
      .ThenWaitFor([&] { return dialog->watch->ReencryptQueue().size() == 1 && !boxes.boxes().empty(); })
      .Then([&] {
        EXPECT_TRUE(dialog->watch->Stop());
        Probe::Active().End(platform::ui::kIdOk);
      });
  script.Run([&] { return dialog->DoModal(); });
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(keptWhileBusy);

  EXPECT_EQ(Decrypted(shown + "/kept.txt.tvo"), "v2");
  EXPECT_FALSE(Exists(launcher->opened[0]));
  // Tried once, failed once: the message names the file and the reason.
  ASSERT_EQ(boxes.texts().size(), 1u);
  EXPECT_NE(boxes.texts()[0].find("'lost.txt.tvo'"), std::string::npos) << boxes.texts()[0];
  EXPECT_NE(boxes.texts()[0].find(std::strerror(ENOTDIR)), std::string::npos) << boxes.texts()[0];
  const std::vector<UnsavedFile> unsaved = dialog->watch->UnsavedFiles();
  ASSERT_EQ(unsaved.size(), 1u);
  EXPECT_EQ(unsaved[0].displayName, "lost.txt.tvo");
  EXPECT_EQ(unsaved[0].plaintextPath, launcher->opened[1]);
  EXPECT_EQ(ReadBytes(launcher->opened[1]), "w2");

  // The clean-up at shut-down spares the unsaved plaintext, and a file of
  // unknown origin.
  WriteBytes(temp + "/leftover", "x");
  EXPECT_EQ(dialog->watch->CleanUpTemporaryFolder().size(), 2u);
  EXPECT_EQ(Names(temp), (std::vector<std::string>{"leftover", PrivateFolderName(launcher->opened[1])}));
  EXPECT_EQ(ReadBytes(launcher->opened[1]), "w2");
}

// The folder of an opened file is gone when its edit comes back: the person
// is told once, with the file, the folder, the reason and where the changed
// plaintext is kept; the watch goes on trying without a word (at Exit too),
// the plaintext stays and is named, and once the folder is back the changes
// go back quietly.
TEST_F(EditWatchTest, WriteIntoAVanishedFolderIsToldOnceAndRetriedQuietly) {
  dialog->watch->SetIntervalsForTesting(milliseconds(50), milliseconds(150));
  const std::string gone = dir.MakeDir("Reports 2025");
  WriteEncrypted(gone + "/minutes.txt.tvo", "minutes.txt", "draft");
  MessageBoxRecorder boxes;
  std::string plaintext;
  std::vector<std::string> toldBeforeExit;
  std::vector<UnsavedFile> unsaved;
  std::chrono::steady_clock::time_point since;
  ModalScript script;
  script.Then([&] { dialog->watch->OpenEncryptedFile({ROW_ENCRYPTED_FILE, gone + "/minutes.txt.tvo", "minutes.txt.tvo"}); })
      .Then([&] {
        ASSERT_EQ(launcher->opened.size(), 1u);
        plaintext = launcher->opened[0];
        WriteBytes(plaintext, "final minutes");
        std::filesystem::remove_all(gone);
        EndProcess(launcher->pids[0]);
      })
      .ThenWaitFor([&] { return !boxes.boxes().empty(); })
      .Then([&] { since = std::chrono::steady_clock::now(); })
      // Several retries (one each 150 ms) fail meanwhile.
      .ThenWaitFor([&] { return std::chrono::steady_clock::now() - since > milliseconds(1000); })
      .Then([&] {
        // Exit tries once more, quietly; what stays is named.
        dialog->watch->SaveBackBeforeClosing();
        toldBeforeExit = boxes.texts();
        unsaved = dialog->watch->UnsavedFiles();
        // The user goes back to work and the folder comes back.
        dialog->watch->Resume();
        std::filesystem::create_directory(gone);
      })
      .ThenWaitFor([&] { return WatchIdle(); })
      .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
  script.Run([&] { return dialog->DoModal(); });
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());

  ASSERT_EQ(toldBeforeExit.size(), 1u) << ::testing::PrintToString(toldBeforeExit);
  const std::string& told = toldBeforeExit[0];
  EXPECT_EQ(told, "The changes to 'minutes.txt.tvo' could not be encrypted back into\n" + gone + "\n\nThe file \"" +
                      gone + "/minutes.txt.tvo\" could not be opened.\n" + std::strerror(ENOENT) +
                      "\n\nThe changed file is kept as\n" + plaintext +
                      "\n\nSelvane tries again quietly while it runs. If the changes are still not back when it "
                      "ends, the file is named to you again.");
  ASSERT_EQ(unsaved.size(), 1u);
  EXPECT_EQ(unsaved[0].displayName, "minutes.txt.tvo");
  EXPECT_EQ(unsaved[0].plaintextPath, plaintext);
  // Back once the folder was: no further word.
  EXPECT_EQ(boxes.texts().size(), 1u);
  EXPECT_EQ(Decrypted(gone + "/minutes.txt.tvo"), "final minutes");
  EXPECT_FALSE(Exists(plaintext));
}

// On a kernel that gives mounts no unique ids, the stick of an opened file
// is unplugged and plugged in again while its program runs (the same device
// number, a new attachment) with another version of the file on it: the
// change is not written to it, and the
// person is told in words that the disk there is not the one the file was
// opened from, and where the change is kept.
TEST_F(EditWatchTest, AChangeForAStickPluggedInAgainIsKeptAndToldWhy) {
  KernelWithoutUniqueMountIds oldKernel;
  FakeMounts mounts(dir.MakeDir("machine"));
  platform::testing::FakeBlockDevices devices(mounts.deviceRoot());
  const auto plugIn = [&](std::uint64_t sequence) {
    devices.Disk(platform::testing::kUsbBus, "sdd", "8:48", sequence, true);
    devices.Partition("sdd", "sdd1", "8:49");
  };
  plugIn(12);
  dialog->ledger.SetMountTable(mounts.Table("now", {"40 22 8:49 / " + shown + " rw - vfat /dev/sdd1 rw"}),
                               mounts.deviceRoot());
  dialog->ledger.SetDataFolder(dir.MakeDir("selv"));
  WriteEncrypted(shown + "/minutes.txt.tvo", "minutes.txt", "draft");
  MessageBoxRecorder boxes;
  std::string plaintext;
  ModalScript script;
  script.Then([&] { dialog->watch->OpenEncryptedFile(Row("minutes.txt.tvo")); })
      .Then([&] {
        ASSERT_EQ(launcher->opened.size(), 1u);
        plaintext = launcher->opened[0];
        WriteBytes(plaintext, "final minutes");
        // Plugged in again, holding another version of the file: nothing
        // tells that the change may replace it.
        plugIn(13);
        WriteEncrypted(shown + "/minutes.txt.tvo", "minutes.txt", "another draft");
        EndProcess(launcher->pids[0]);
      })
      .ThenWaitFor([&] { return !boxes.boxes().empty(); })
      .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
  script.Run([&] { return dialog->DoModal(); });
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
  ASSERT_EQ(boxes.texts().size(), 1u);
  EXPECT_EQ(boxes.texts()[0],
            "The changes to 'minutes.txt.tvo' could not be encrypted back into\n" + shown + "\n\nThe file \"" + shown +
                "/minutes.txt.tvo\" was not written: the disk or stick that is there now is not the one the file was "
                "opened from (it was unplugged or mounted again, another one is in its place, or the computer was "
                "restarted). Nothing is written to a disk that may be another one, so your changes stay in the "
                "copy.\n\nThe changed file is kept as\n" +
                plaintext +
                "\n\nSelvane tries again quietly while it runs. If the changes are still not back when it ends, the "
                "file is named to you again.");
  EXPECT_EQ(Decrypted(shown + "/minutes.txt.tvo"), "another draft");
  EXPECT_EQ(ReadBytes(plaintext), "final minutes");
}

// A FAT stick through FUSE (the data folder elsewhere): a file of it is
// opened, and while its editor runs the stick stays mounted, is unmounted
// and mounted again at its place, or is swapped for its byte copy (one
// volume id, the same files). When the editor ends, the change goes back
// through the real replace question: over the mount that stayed without
// more words, also on a kernel that gives mounts no unique ids; where the
// mount went, only after the question names the folder and says it was
// attached again (Yes writes, No leaves the copy as it was and keeps the
// change).
TEST_F(EditWatchTest, AChangeOfAStickGoesBackThroughTheMountThatStayedOrAfterItsQuestion) {
  enum Event { kStays, kStaysOnAKernelWithoutIds, kMountedAgain, kCopyInItsPlace };
  struct Case {
    const char* what;
    Event event;
    int button;
    bool goesBack;
  };
  const Case cases[] = {
      {"the stick stays mounted", kStays, IDC_OVERWRITE_YES, true},
      {"the stick stays mounted, no unique mount ids", kStaysOnAKernelWithoutIds, IDC_OVERWRITE_YES, true},
      {"the stick unmounted and mounted again, Yes", kMountedAgain, IDC_OVERWRITE_YES, true},
      {"its byte copy in its place, No", kCopyInItsPlace, IDC_OVERWRITE_NO, false},
  };
  dialog->ledger.SetDataFolder(dir.MakeDir("selv"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    selv_testing::FatVolumes fat;
    SELV_REQUIRE_FAT_VOLUMES(fat, 1);
    std::optional<KernelWithoutUniqueMountIds> oldKernel;
    if (c.event == kStaysOnAKernelWithoutIds) oldKernel.emplace();
    shown = fat.at(0) + "/docs";
    ASSERT_TRUE(std::filesystem::create_directory(shown));
    dialog->list.SetShownFolder(shown);
    WriteEncrypted(shown + "/minutes.txt.tvo", "minutes.txt", "draft");
    const std::string before = ReadBytes(shown + "/minutes.txt.tvo");
    const std::size_t opened = launcher->opened.size();
    std::string plaintext, question;
    ModalScript script;
    script.Then([&] { dialog->watch->OpenEncryptedFile(Row("minutes.txt.tvo")); })
        .Then([&] {
          ASSERT_EQ(launcher->opened.size(), opened + 1);
          plaintext = launcher->opened.back();
          WriteBytes(plaintext, "final minutes");
          if (c.event == kMountedAgain || c.event == kCopyInItsPlace) {
            ASSERT_TRUE(fat.Unmount(0));
            ASSERT_TRUE(c.event == kMountedAgain ? fat.Remount(0) : fat.RemountCopy(0));
          }
          EndProcess(launcher->pids.back());
        })
        .ThenWaitFor([&] { return Probe::Active().window() != dialog->Window(); })
        .Then([&] {
          question = Probe::Active().Text(IDC_OVERWRITE_MESSAGE);
          Probe::Active().Click(c.button);
        })
        .ThenWaitFor([&] { return WatchIdle(); })
        .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
    script.Run([&] { return dialog->DoModal(); });
    EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
    const std::string attachedAgain =
        "The stick or share of this folder was attached again since the file was opened.\n";
    const bool stayed = c.event == kStays || c.event == kStaysOnAKernelWithoutIds;
    EXPECT_EQ(question, "Folder: " + shown + "\n" + (stayed ? std::string() : attachedAgain) +
                            "The folder already contains a file 'minutes.txt.tvo'\n\nWould you like to replace the "
                            "existing file?");
    if (c.goesBack) {
      EXPECT_EQ(Decrypted(shown + "/minutes.txt.tvo"), "final minutes");
    } else {
      EXPECT_EQ(ReadBytes(shown + "/minutes.txt.tvo"), before);
      EXPECT_EQ(ReadBytes(plaintext), "final minutes");
    }
    for (pid_t pid : launcher->pids) Reap(pid);
  }
}

// Linux editors often hand the file to a running instance and return at
// once. The plaintext stays while a process of the launch's session, or of
// the desktop's program for the file, still runs, or while any process holds
// it open.
TEST_F(EditWatchTest, PlaintextStaysWhileTheProgramItWentToRuns) {
  enum Kind { kSessionChild, kRunningInstance, kHeldOpen };
  struct Case {
    const char* what;
    Kind kind;
  };
  const Case cases[] = {{"a launcher that leaves the editor in its session", kSessionChild},
                        {"a file handed to an instance that was running already", kRunningInstance},
                        {"a process outside the session that holds the file open", kHeldOpen}};
  const std::string editorPath = std::filesystem::canonical(editor).string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteEncrypted(shown + "/doc.txt.tvo", "doc.txt", "text");
    pid_t instance = -1;
    launcher->application.clear();
    launcher->editor = {"/bin/true"};
    if (c.kind == kSessionChild) {
      launcher->editor = {"/bin/sh", "-c", "\"$0\" 1000 & exit 0", editor};
    } else if (c.kind == kRunningInstance) {
      ASSERT_TRUE(platform::SpawnProcess({editor, "1000"}, &instance));
      launcher->application = editorPath;
    }
    bool keptWhileRunning = false;
    std::chrono::steady_clock::time_point since;
    ModalScript script;
    script
        .Then([&] {
          dialog->watch->OpenEncryptedFile(Row("doc.txt.tvo"));
          ASSERT_EQ(launcher->opened.size(), static_cast<std::size_t>(&c - cases + 1));
          if (c.kind == kHeldOpen) {
            ASSERT_TRUE(platform::SpawnProcess(
                {"/bin/sh", "-c", "exec 3<\"$0\"; exec \"$1\" 1000", launcher->opened.back(), editor}, &instance));
          }
        })
        // The launched process has ended (the watch reaps it) ...
        .ThenWaitFor([&] { return dialog->watch->EditQueue().empty() || dialog->watch->EditQueue()[0].process == 0; })
        .Then([&] { since = std::chrono::steady_clock::now(); })
        // ... and several passes later the plaintext is still there.
        .ThenWaitFor([&] { return std::chrono::steady_clock::now() - since > milliseconds(500); })
        .Then([&] {
          keptWhileRunning = Exists(launcher->opened.back()) && dialog->watch->IsRunning();
          for (pid_t pid : platform::FindProcessesByExecutable(editorPath)) EndProcess(pid);
        })
        .ThenWaitFor([&] {
          if (instance > 0) platform::PollProcess(instance);  // reap our own stand-in
          return WatchIdle();
        })
        .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
    script.Run([&] { return dialog->DoModal(); });
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(keptWhileRunning);
    EXPECT_TRUE(Names(temp).empty());
    if (instance > 0) Reap(instance);
  }
}

// How many times the record of a private folder was written (renamed into
// place, or written over) among the events waiting on an inotify watch of it.
std::uint64_t RecordWrites(int watch) {
  std::uint64_t writes = 0;
  alignas(struct inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    if (n <= 0) return writes;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      if (event->len > 0 && std::strcmp(event->name, kPlaintextRecordName) == 0) ++writes;
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
}

// An editor that runs a short helper at every moment (a shell loop's sleep)
// changes the processes of its session at almost every look: the record of
// its copy is still rewritten only a bounded number of times over the looks,
// and names the editor that lasts.
TEST_F(EditWatchTest, AnEditorsShortHelpersDoNotRewriteItsRecordAtEveryLook) {
  dialog->watch->SetIntervalsForTesting(milliseconds(200), milliseconds(60000));
  launcher->editor = {"/bin/sh", "-c", "while :; do sleep 0.05; done"};
  WriteEncrypted(shown + "/doc.txt.tvo", "doc.txt", "text");
  constexpr std::uint64_t kLooks = 30;
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  std::uint64_t firstLook = 0, writes = 0;
  std::string folder;
  EditorProcess shell;
  bool identified = false, recordRead = false;
  PlaintextRecord record;
  ModalScript script;
  script
      .Then([&] {
        dialog->watch->OpenEncryptedFile(Row("doc.txt.tvo"));
        ASSERT_EQ(launcher->opened.size(), 1u);
        folder = std::filesystem::path(launcher->opened[0]).parent_path().string();
        ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
        identified = IdentifyProcess(launcher->pids[0], &shell);
        firstLook = dialog->watch->Looks();
      })
      .ThenWaitFor([&] {
        writes += RecordWrites(watch);
        return dialog->watch->Looks() >= firstLook + kLooks;
      })
      .Then([&] {
        writes += RecordWrites(watch);
        recordRead = ReadPlaintextRecord(folder, &record);
        EndProcess(launcher->pids[0]);
      })
      .ThenWaitFor([&] { return WatchIdle(); })
      .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
  script.Run([&] { return dialog->DoModal(); }, milliseconds(120000));
  ::close(watch);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
  // Once a few looks after each other (and the look that ends the count).
  EXPECT_LE(writes, kLooks / CEditWatch::kRecordEveryLooks + 2);
  ASSERT_TRUE(identified);
  ASSERT_TRUE(recordRead);
  EXPECT_NE(std::find(record.editors.begin(), record.editors.end(), shell), record.editors.end());
}

// A launcher that starts the real program in its session and ends: from the
// first look that finds the launcher gone, the copy's record names the
// program that goes on, not only the launcher. A session killed then (the
// record is all a later start has) still keeps the copy while it runs.
TEST_F(EditWatchTest, TheRecordNamesTheProgramALauncherLeftAtTheFirstLookAfterIt) {
  // Looks far enough apart that the launcher has ended before the first one.
  dialog->watch->SetIntervalsForTesting(milliseconds(500), milliseconds(60000));
  launcher->editor = {"/bin/sh", "-c", "\"$0\" 1000 & exit 0", editor};
  WriteEncrypted(shown + "/doc.txt.tvo", "doc.txt", "text");
  pid_t launched = 0;
  std::vector<EditorProcess> left;  // what the launcher left running in its session
  std::uint64_t looksThen = 0;
  bool recordRead = false;
  PlaintextRecord record;
  ModalScript script;
  script
      .Then([&] {
        dialog->watch->OpenEncryptedFile(Row("doc.txt.tvo"));
        ASSERT_EQ(launcher->pids.size(), 1u);
        launched = launcher->pids[0];
      })
      .ThenWaitFor([&] {
        left = SessionProcesses(launched, 0);
        const bool launcherGone = std::none_of(left.begin(), left.end(), [&](const EditorProcess& e) {
          return e.pid == launched;
        });
        looksThen = dialog->watch->Looks();
        return launcherGone && left.size() == 1;
      })
      // One whole look after the launcher had ended (the one under way may
      // have begun before).
      .ThenWaitFor([&] { return dialog->watch->Looks() >= looksThen + 2; })
      .Then([&] {
        recordRead = ReadPlaintextRecord(std::filesystem::path(launcher->opened[0]).parent_path().string(), &record);
        for (const EditorProcess& e : left) EndProcess(e.pid);
      })
      .ThenWaitFor([&] { return WatchIdle(); })
      .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
  script.Run([&] { return dialog->DoModal(); }, milliseconds(120000));
  for (const EditorProcess& e : left) EndProcess(e.pid);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(recordRead);
  EXPECT_NE(std::find(record.editors.begin(), record.editors.end(), left[0]), record.editors.end());
}

// A launcher that hands the file to a program the watch cannot follow (a
// sandboxed package, a wrapper, an instance of another name) ends at once.
// Its plaintext is not given up as unchanged a second later: it stays
// watched until shut-down, a save made meanwhile goes back when it is
// written, and shut-down compares it once more. The program may save before
// the watch has seen the launcher end, or after: the plaintext stays either
// way, and a later save is not lost.
TEST_F(EditWatchTest, FileTakenOverFromALauncherStaysWatchedUntilShutDown) {
  dialog->watch->SetIntervalsForTesting(milliseconds(100), milliseconds(60000), milliseconds(60000));
  const struct {
    const char* what;
    bool savedByLauncher;
  } cases[] = {{"saved after the watch saw the launcher end", false},
               {"saved before the watch saw the launcher end", true}};
  const std::string firstSave = "a,b\n1,2";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.savedByLauncher) {
      // Saves the plaintext, then ends: the save comes before any look of
      // the watch. The save carries a time of its own, so that it shows
      // however soon after the decryption it comes.
      launcher->editor = {"/bin/sh", "-c", "printf '%s' \"$1\" > \"$2\" && touch -d @1600000000 \"$2\"",
                          "launcher", firstSave};
      launcher->passPath = true;
    } else {
      launcher->editor = {"/bin/true"};
      launcher->passPath = false;
    }
    WriteEncrypted(shown + "/sheet.csv.tvo", "sheet.csv", "a,b");
    std::string plaintext;
    bool keptAfterLauncher = false, keptAfterSave = false;
    ModalScript script;
    script.Then([&] { dialog->watch->OpenEncryptedFile(Row("sheet.csv.tvo")); })
        // The watch has seen the launcher end.
        .ThenWaitFor([&] { return dialog->watch->EditQueue().empty(); })
        .Then([&] {
          ASSERT_EQ(launcher->opened.size(), static_cast<std::size_t>(&c - cases + 1));
          plaintext = launcher->opened.back();
          // Kept, with the record a start after a crash would read.
          PlaintextRecord record;
          keptAfterLauncher =
              Exists(plaintext) &&
              ReadPlaintextRecord(std::filesystem::path(plaintext).parent_path().string(), &record) &&
              record.encryptedPath == shown + "/sheet.csv.tvo" && record.plaintextName == "sheet.csv";
          // The program it went to saves now.
          if (!c.savedByLauncher) WriteBytes(plaintext, firstSave);
        })
        .ThenWaitFor([&] { return Probe::Active().window() != dialog->Window(); })
        .Then([&] { Probe::Active().Click(IDC_OVERWRITE_YES); })
        .ThenWaitFor([&] { return dialog->watch->ReencryptQueue().empty(); })
        .Then([&] {
          keptAfterSave = Exists(plaintext) && Decrypted(shown + "/sheet.csv.tvo") == firstSave;
          // A second save, then shut-down: compared once more and sent back.
          WriteBytes(plaintext, "a,b\n1,2\n3,4");
          dialog->watch->SaveBackBeforeClosing();
        })
        .Then([&] { Probe::Active().Click(IDC_OVERWRITE_YES); })
        .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
    script.Run([&] { return dialog->DoModal(); });
    EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
    EXPECT_TRUE(keptAfterLauncher);
    EXPECT_TRUE(keptAfterSave);
    EXPECT_EQ(Decrypted(shown + "/sheet.csv.tvo"), "a,b\n1,2\n3,4");
    EXPECT_TRUE(Names(temp).empty());
  }
}

// When no program can be started for a plaintext and no folder window can
// show it, the user is told which file and where its plaintext is.
TEST_F(EditWatchTest, NoProgramAndNoFolderWindowIsToldToTheUser) {
  launcher->editor = {dir.Sub("no-such-program")};
  WriteEncrypted(shown + "/scan.xyz.tvo", "scan.xyz", "scan");
  MessageBoxRecorder boxes;
  ModalScript script;
  script.Then([&] {
    dialog->watch->OpenEncryptedFile(Row("scan.xyz.tvo"));
    Probe::Active().End(platform::ui::kIdOk);
  });
  script.Run([&] { return dialog->DoModal(); });
  ASSERT_EQ(launcher->opened.size(), 1u);
  const std::string folder = std::filesystem::path(launcher->opened[0]).parent_path().string();
  EXPECT_EQ(launcher->folders, std::vector<std::string>{folder});
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"No program could be started for 'scan.xyz.tvo', and no folder "
                                                    "window could show it.\n\nThe plaintext stays in\n" + folder +
                                                    "\nuntil Selvane ends; open it from there yourself."});
  EXPECT_EQ(ReadBytes(launcher->opened[0]), "scan");
}

TEST_F(EditWatchTest, PlaintextThatIsAProgramIsNeverStarted) {
  WriteEncrypted(shown + "/picture.png.tvo", "picture.png", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\0'));
  MessageBoxRecorder boxes;
  ModalScript script;
  script.Then([&] {
    dialog->watch->OpenEncryptedFile(Row("picture.png.tvo"));
    Probe::Active().End(platform::ui::kIdOk);
  });
  script.Run([&] { return dialog->DoModal(); });
  EXPECT_TRUE(launcher->pids.empty());
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"'picture.png.tvo' holds a program, a script or a launcher. "
                                                     "Selvane does not open it, so that nothing is started from an "
                                                     "encrypted file."});
  EXPECT_TRUE(Names(temp).empty());
  EXPECT_FALSE(dialog->watch->IsRunning());
}

TEST(EditWatchTextTest, LastWriteTimeTextAndTheShownName) {
  TempDir dir;
  const std::string path = dir.Sub("f");
  WriteBytes(path, "x");
  // 2021-03-04 05:06:07.089 UTC (timegm of Python), shown in the machine's
  // own time zone (the zone is not changed: other threads of the toolkit
  // read the environment).
  struct timespec times[2] = {{0, UTIME_OMIT}, {1614834367, 89000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const std::time_t seconds = 1614834367;
  struct tm local;
  ASSERT_NE(::localtime_r(&seconds, &local), nullptr);
  char expected[64];
  std::snprintf(expected, sizeof expected, "%04d/%02d/%02d %02d:%02d:%02d.89", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  EXPECT_EQ(CEditWatch::LastWriteTimeText(path), expected);
  if (local.tm_gmtoff == 0) {
    EXPECT_EQ(CEditWatch::LastWriteTimeText(path), "2021/03/04 05:06:07.89");
  }
  EXPECT_EQ(CEditWatch::LastWriteTimeText(dir.Sub("missing")), "");

  const struct {
    const char* in;
    const char* out;
  } names[] = {{"a.txt.tvo", "a.txt"}, {"A.TXT.TVO", "A.TXT"}, {"a.tvox", "a.tvox"},
               {".tvo", ".tvo"},       {"tvo", "tvo"},         {"a.txt", "a.txt"}};
  for (const auto& n : names) EXPECT_EQ(StripTvoEnding(n.in), n.out) << n.in;
}

}  // namespace
}  // namespace filemanager
