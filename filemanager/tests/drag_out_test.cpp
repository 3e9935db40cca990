// Dragging decrypted copies out of the folder list: which files a selection
// offers and under which names, their decryption into a private folder of the
// drag, and the drag itself in a dialog built from the main template, with a
// drag loop that plays the drop target (a real drag between X clients cannot
// be played under Xvfb).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include <wx/timer.h>
#include <wx/toplevel.h>

#include "filemanager/drag_out.h"
#include "filemanager/folder_list_ctrl.h"
#include "filemanager/operation_status.h"
#include "filemanager/operation_worker.h"
#include "filemanager/resources/dialog_ids.h"
#include "filemanager/tests/test_support.h"
#include "platform/tests/fat_volumes.h"
#include "platform/ui/drag_source.h"
#include "platform/ui/test_driver.h"

namespace filemanager {
namespace {

using namespace filemanager::testing;
using platform::ui::DragOutcome;
using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;

void PutLe(std::string* out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// An encrypted file laid out by hand under key: header, UTF-16LE name of an
// ASCII stored name with its NUL, content.
void WriteEncrypted(const std::string& path, const std::string& storedName, const std::string& content,
                    const unsigned char* key = TestKey()) {
  std::string name16;
  for (char c : storedName) name16 += std::string{c, '\0'};
  name16 += std::string(2, '\0');
  std::string s("TV\0", 3);
  PutLe(&s, content.size(), 8);
  PutLe(&s, 1500000000, 8);
  s.push_back(static_cast<char>(0x20));
  PutLe(&s, name16.size(), 4);
  s += name16 + content;
  platform::File f;
  ASSERT_TRUE(f.Open(path, platform::File::kWrite | platform::File::kCreate));
  CEncryptWriter w;
  w.Init();
  w.SetFile(&f);
  w.SetKey(key, 32);
  ASSERT_EQ(w.Write(s.data(), static_cast<int>(s.size())), 0);
  ASSERT_EQ(w.Finish(), 0);
}

const unsigned char* OtherKey() {
  static const unsigned char key[32] = {1, 2, 3};
  return key;
}

// shown/ with two files, a folder Reports with a sub-folder, a hidden-style
// sub-folder, a plain file, a file of another key and a link; an empty folder.
class DragItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shown = dir.MakeDir("shown");
    dir.MakeDir("shown/Reports/Sub");
    dir.MakeDir("shown/Reports/.cache");
    dir.MakeDir("shown/Empty");
    WriteEncrypted(shown + "/a.txt.tvo", "a.txt", "alpha");
    WriteEncrypted(shown + "/my notes.txt.tvo", "stored-name.txt", "beta");
    WriteEncrypted(shown + "/Reports/x.pdf.tvo", "x.pdf", "pdf bytes");
    WriteEncrypted(shown + "/Reports/Sub/y.txt.tvo", "y.txt", "why");
    WriteEncrypted(shown + "/Reports/.cache/c.tvo", "c", "cached");
    WriteEncrypted(shown + "/Reports/other.tvo", "other", "other key", OtherKey());
    WriteBytes(shown + "/Reports/plain.txt", "not encrypted");
    ::symlink((shown + "/a.txt.tvo").c_str(), (shown + "/Reports/link.tvo").c_str());
  }
  FolderRow File(const std::string& name) { return {ROW_ENCRYPTED_FILE, shown + "/" + name, name}; }
  FolderRow Folder(const std::string& name) { return {ROW_FOLDER, shown + "/" + name, name}; }

  TempDir dir;
  std::string shown;
};

TEST_F(DragItemsTest, SelectionsOfferTheirEncryptedFilesUnderTheNamesTheUserSees) {
  struct Case {
    const char* what;
    std::vector<FolderRow> rows;
    std::vector<std::string> names;  // offered names, in order
  };
  const FolderRow parent{ROW_FOLDER, shown + "/..", ".."};
  const Case cases[] = {
      {"two files", {File("a.txt.tvo"), File("my notes.txt.tvo")}, {"a.txt", "my notes.txt"}},
      {"a folder: encrypted files of this key, depth first, by name, links not followed",
       {Folder("Reports")},
       {"Reports/.cache/c", "Reports/Sub/y.txt", "Reports/x.pdf"}},
      {"the parent row offers nothing", {parent, File("a.txt.tvo")}, {"a.txt"}},
      {"an empty folder offers nothing", {Folder("Empty")}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const DragItem& item : CollectDragItems(c.rows, shown, TestKey())) names.push_back(item.offeredName);
    EXPECT_EQ(names, c.names) << c.what;
  }
  const std::vector<DragItem> items = CollectDragItems({Folder("Reports")}, shown, TestKey());
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].encryptedPath, shown + "/Reports/Sub/y.txt.tvo");
}

TEST_F(DragItemsTest, FilesAreDecryptedIntoTheDragFolderAndTopEntriesOffered) {
  const std::string drag = dir.MakeDir("drag");
  FakeHost host;
  CDecryptReader reader;
  MessageRecorder messages;
  DecryptInto decrypt = [&](const std::string& encrypted, const std::string& folder) {
    DecryptContext context{&reader, TestKey(), folder, &host};
    return DecryptFileTo(context, encrypted);
  };
  // "n.tvo" and "n.TVO" both stand for "n": the second keeps its ending.
  WriteEncrypted(shown + "/n.tvo", "n", "first n");
  WriteEncrypted(shown + "/n.TVO", "n", "second n");
  const std::vector<DragItem> items = CollectDragItems(
      {File("a.txt.tvo"), Folder("Reports"), File("my notes.txt.tvo"), File("n.tvo"), File("n.TVO")}, shown,
      TestKey());
  const std::vector<std::string> offered = DecryptDragItems(items, drag, decrypt, [] { return false; });

  const std::string files = drag + "/files";
  EXPECT_EQ(offered, (std::vector<std::string>{files + "/a.txt", files + "/Reports", files + "/my notes.txt",
                                               files + "/n", files + "/n.TVO"}));
  EXPECT_EQ(ReadBytes(files + "/a.txt"), "alpha");
  EXPECT_EQ(ReadBytes(files + "/my notes.txt"), "beta");
  EXPECT_EQ(ReadBytes(files + "/Reports/x.pdf"), "pdf bytes");
  EXPECT_EQ(ReadBytes(files + "/Reports/Sub/y.txt"), "why");
  EXPECT_EQ(ReadBytes(files + "/Reports/.cache/c"), "cached");
  EXPECT_EQ(ReadBytes(files + "/n"), "first n");
  EXPECT_EQ(ReadBytes(files + "/n.TVO"), "second n");
  EXPECT_EQ(Names(files + "/Reports"), (std::vector<std::string>{".cache", "Sub", "x.pdf"}));
  // Only the handed-over tree remains: the scratch folders are gone.
  EXPECT_EQ(Names(drag), std::vector<std::string>{"files"});

  // A stop ends the decryption; what was done is still offered.
  const std::string drag2 = dir.MakeDir("drag2");
  int asked = 0;
  EXPECT_EQ(DecryptDragItems(items, drag2, decrypt, [&] { return ++asked > 1; }),
            std::vector<std::string>{drag2 + "/files/a.txt"});
}

// The pieces of the main dialog that a drag-out uses.
class DragDialog : public platform::ui::Dialog, public DragOutHost {
 public:
  explicit DragDialog(const std::string& tempFolder)
      : Dialog(IDD_SELVANE_DIALOG), status(this), temp(tempFolder), ledger(tempFolder) {
    list.SetOwner(&status);
    list.SetKey(TestKey());
    list.SetTempFolder(temp);
  }
  OperationHost& Operations() override { return status; }
  std::string TempFolder() override { return temp; }
  PlaintextLedger& Ledger() override { return ledger; }
  wxWindow* DialogWindow() override { return Window(); }
  wxWindow* DragSourceWindow() override { return Item(IDC_FOLDER_LIST); }
  void PostRefreshList() override { ++posted; }
  void OnCommand(int id, platform::ui::Notify code) override { status.HandleCommand(id, code); }

  COperationStatus status;
  CFolderListCtrl list;
  std::string temp;
  PlaintextLedger ledger;
  int posted = 0;

 protected:
  bool OnInitDialog() override {
    status.Worker().Set(WORKER_IDLE);
    status.UpdateStatus();
    return true;
  }
};

bool KeptAbove(wxWindow* window) { return (window->GetWindowStyleFlag() & wxSTAY_ON_TOP) != 0; }

// Replaces the drag loop for the life of the object.
class DragLoopScope {
 public:
  explicit DragLoopScope(platform::ui::DragLoop loop)
      : previous_(platform::ui::SetDragLoopForTesting(std::move(loop))) {}
  ~DragLoopScope() { platform::ui::SetDragLoopForTesting(previous_); }

 private:
  platform::ui::DragLoop previous_;
};

TEST_F(DragItemsTest, DragOfTwoFilesAndAFolderHandsOverDecryptedCopiesWhenTheTargetAsks) {
  SELV_REQUIRE_UI();
  RegisterFileManagerResources();
  const std::string temp = dir.MakeDir("temp");
  DragDialog dialog(temp);
  dialog.list.SetShownFolder(shown);

  struct During {
    WorkerState state = WORKER_IDLE;
    bool busy = false, above = true, refusedDrop = false;
    std::vector<std::string> beforeAsking;
    std::string uriList, again;
    std::vector<std::string> paths;
  } during;
  bool askTarget = false;
  DragLoopScope loop([&](wxWindow* source, wxDataObject& data, bool allowMove) {
    EXPECT_EQ(source, dialog.Item(IDC_FOLDER_LIST));
    EXPECT_TRUE(allowMove);
    during.state = dialog.status.Worker().Get();
    during.busy = dialog.list.IsBusy();
    during.above = KeptAbove(dialog.Window());
    during.refusedDrop = !dialog.list.OnDropFiles({shown + "/a.txt.tvo"});
    during.beforeAsking = Names(temp);
    if (!askTarget) return DragOutcome::kNone;
    during.uriList = platform::ui::RequestUriList(data);
    during.again = platform::ui::RequestUriList(data);
    during.paths = platform::ui::RequestDroppedFiles(data);
    return DragOutcome::kMoved;
  });

  bool aboveBefore = false, aboveAfter = false;
  std::vector<std::string> tempAfterUnasked;
  ModalScript script;
  script
      .Then([&] {
        aboveBefore = KeptAbove(dialog.Window());
        // A drag that no target asks for decrypts nothing.
        StartDragOut(dialog.list, {File("a.txt.tvo")}, dialog);
        tempAfterUnasked = Names(temp);
        askTarget = true;
        StartDragOut(dialog.list, {File("a.txt.tvo"), File("my notes.txt.tvo"), Folder("Reports")}, dialog);
        aboveAfter = KeptAbove(dialog.Window());
      })
      .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
  script.Run([&] { return dialog.DoModal(); });
  EXPECT_TRUE(script.finished());

  EXPECT_TRUE(tempAfterUnasked.empty());
  EXPECT_EQ(during.state, WORKER_DECRYPTING);
  EXPECT_TRUE(during.busy);
  EXPECT_TRUE(during.refusedDrop);
  EXPECT_FALSE(during.above);
  EXPECT_TRUE(aboveBefore);
  EXPECT_TRUE(aboveAfter);
  EXPECT_TRUE(during.beforeAsking.empty());

  const std::vector<std::string> dragFolders = Names(temp);
  ASSERT_EQ(dragFolders.size(), 1u);
  EXPECT_EQ(dragFolders[0].rfind("drag-", 0), 0u);
  const std::string files = temp + "/" + dragFolders[0] + "/files";
  EXPECT_EQ(during.uriList, "file://" + files + "/a.txt\r\n" + "file://" + files + "/my%20notes.txt\r\n" +
                                "file://" + files + "/Reports\r\n");
  EXPECT_EQ(during.again, during.uriList);
  EXPECT_EQ(during.paths, (std::vector<std::string>{files + "/a.txt", files + "/my notes.txt", files + "/Reports"}));
  EXPECT_EQ(ReadBytes(files + "/my notes.txt"), "beta");
  EXPECT_EQ(ReadBytes(files + "/Reports/Sub/y.txt"), "why");

  // The encrypted files stay, even after a reported move; nothing was encrypted into the list.
  EXPECT_EQ(ReadBytes(shown + "/Reports/plain.txt"), "not encrypted");
  EXPECT_TRUE(Exists(shown + "/a.txt.tvo"));
  EXPECT_TRUE(Exists(shown + "/Reports/x.pdf.tvo"));
  EXPECT_FALSE(Exists(shown + "/a.txt.tvo.tvo"));
  EXPECT_EQ(dialog.status.Worker().Get(), WORKER_IDLE);
  EXPECT_FALSE(dialog.list.IsBusy());
  EXPECT_EQ(dialog.posted, 2);

  // What earlier drags left behind goes once it is old enough.
  RemoveOldDragFolders(dialog.ledger);
  EXPECT_FALSE(Names(temp).empty());
  RemoveOldDragFolders(dialog.ledger, std::chrono::seconds(0));
  EXPECT_TRUE(Names(temp).empty());
}

// A drag's copies may still be copied by its target after the drag ended:
// the next drag-out hands only drag folders older than a minute to the
// ledger's gate, which lets a folder go only when it holds nothing but the
// copies it recorded, unchanged.
TEST(DragFoldersTest, OnlyOldDragFoldersOfUnchangedCopiesAreRemoved) {
  TempDir dir;
  PlaintextLedger ledger(dir.path());
  const auto dragWith = [&](const std::string& content) {
    const std::string folder = ledger.CreateFolder(FolderKind::kDrag);
    ::mkdir((folder + "/files").c_str(), 0700);
    WriteBytes(folder + "/files/a.txt", content);
    EXPECT_TRUE(ledger.RecordDrag(folder, {"files/a.txt"}));
    return folder;
  };
  const auto age = [](const std::string& folder) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
  };
  const std::string old = dragWith("taken long ago");
  const std::string recent = dragWith("maybe being copied");
  const std::string edited = dragWith("opened in place");
  const std::string beside = dragWith("with a file beside");
  const std::string unrecorded = dir.MakeDir("drag-norecord");
  WriteBytes(unrecorded + "/x.txt", "a drag cut short");
  const std::string opened = dir.MakeDir("open-abc");
  WriteBytes(opened + "/c.txt", "an opened plaintext");
  WriteBytes(edited + "/files/a.txt", "opened in place, and changed");
  WriteBytes(beside + "/files/b.txt", "saved by the target");
  for (const std::string& f : {old, edited, beside, unrecorded, opened}) age(f);
  RemoveOldDragFolders(ledger);
  std::vector<std::string> expected;
  for (const std::string& f : {recent, edited, beside, unrecorded, opened}) expected.push_back(f.substr(dir.path().size() + 1));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir.path()), expected);
  EXPECT_EQ(ReadBytes(recent + "/files/a.txt"), "maybe being copied");
  EXPECT_EQ(ReadBytes(edited + "/files/a.txt"), "opened in place, and changed");
  EXPECT_EQ(ReadBytes(beside + "/files/b.txt"), "saved by the target");
}

// A selected folder holds, below it, the mount point of a stick whose driver
// no longer answers (stopped). The walk below the folder waits on the stick
// on its worker while the window goes on (a timer of the window's own event
// loop clicks Stop): the drag-out ends before any drag starts, and none
// starts once the stick answers again.
TEST_F(DragItemsTest, StopEndsADragOutWhoseFolderHoldsAStoppedStick) {
  SELV_REQUIRE_UI();
  selv_testing::FatVolumes fat{120};
  SELV_REQUIRE_FAT_VOLUMES(fat, 1);
  RegisterFileManagerResources();
  const std::filesystem::path point(fat.at(0));
  const std::string holder = point.parent_path().string();
  WriteEncrypted(fat.at(0) + "/on-the-stick.txt.tvo", "on-the-stick.txt", "on the stick");
  fat.Stop(0);
  std::atomic<bool> over{false};
  // A drag-out that holds the window's thread in the stick never lets the
  // timer run: the stick is let go after a while, so that the test fails
  // instead of hanging.
  std::thread watchdog([&] {
    for (int i = 0; i < 3000 && !over.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fat.Continue(0);
  });
  // Past the time for which the kernel answers from what it last heard.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  const std::string temp = dir.MakeDir("temp");
  DragDialog dialog(temp);
  dialog.list.SetShownFolder(point.parent_path().parent_path().string());
  int drags = 0;
  DragLoopScope loop([&](wxWindow*, wxDataObject&, bool) {
    ++drags;
    return DragOutcome::kNone;
  });
  bool stopClicked = false;
  wxTimer poll;
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (stopClicked || dialog.status.Worker().Get() != WORKER_DECRYPTING) return;
    stopClicked = true;
    EXPECT_TRUE(Probe(dialog.Window()).Click(IDC_STOP));
  });
  ModalScript script;
  script
      .Then([&] {
        poll.Start(20);
        StartDragOut(dialog.list, {{ROW_FOLDER, holder, point.parent_path().filename().string()}}, dialog);
        poll.Stop();
        EXPECT_TRUE(stopClicked) << "the window's thread did not run while the walk waited on the stick";
        EXPECT_FALSE(dialog.list.IsBusy());
        EXPECT_EQ(dialog.status.Worker().Get(), WORKER_IDLE);
        EXPECT_EQ(drags, 0);
        over = true;
        fat.Continue(0);
        // The worker left behind comes back from the stick and ends.
        for (int i = 0; i < 3000 && WorkersLeftBehind() > 0; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(WorkersLeftBehind(), 0);
        EXPECT_EQ(drags, 0);
      })
      .Then([&] { Probe::Active().End(platform::ui::kIdOk); });
  script.Run([&] { return dialog.DoModal(); });
  over = true;
  watchdog.join();
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

}  // namespace
}  // namespace filemanager
