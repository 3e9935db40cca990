// The main dialog through the window layer's test driver: what it lists,
// navigation with "..", the up button and the top folder, Enter and Escape,
// Delete with the read-only question, the folder watch, Exit with and without
// "selv.ini", the Registration button and the emergency KeyGlyph.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "filemanager/app.h"
#include "filemanager/decrypt_file.h"
#include "filemanager/main_dialog.h"
#include "filemanager/operation_worker.h"
#include "platform/ui/list_view.h"
#include "filemanager/resources/dialog_ids.h"
#include "filemanager/resources/main_dialog_resources.h"
#include "filemanager/resources/string_ids.h"
#include "filemanager/tests/main_dialog_support.h"
#include "platform/sys/desktop.h"
#include "platform/sys/directory.h"
#include "platform/sys/paths.h"
#include "platform/sys/process.h"
#include "platform/sys/profile.h"
#include "platform/tests/fat_volumes.h"
#include "platform/ui/app.h"
#include "platform/ui/gtk_access.h"
#include "platform/ui/placement.h"
#include "platform/ui/string_table.h"
#include "platform/ui/test_driver.h"

#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/timer.h>
#include <wx/window.h>

namespace filemanager {
namespace {

using namespace filemanager::testing;
using platform::ui::kVkDelete;
using platform::ui::kVkEscape;
using platform::ui::kVkReturn;
using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;

constexpr char kMsgSaveFolderFailed[] =
    "Failed to save the current work folder. \n\nWhen being start next time,the current work folder is not "
    "reflected.";

std::vector<std::string> ListItems() { return Probe::Active().Items(IDC_FOLDER_LIST); }

int RowOf(const std::string& label) {
  const auto items = ListItems();
  const auto it = std::find(items.begin(), items.end(), label);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// The content of an encrypted file of the test key, or "<failed>".
std::string Decrypt(const std::string& path) {
  FakeHost host;
  CDecryptReader reader;
  TempDir out;
  DecryptContext context{&reader, TestKey(), out.path(), &host};
  const std::string plain = DecryptFileTo(context, path);
  return plain.empty() ? std::string("<failed>") : ReadBytes(plain);
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class MainDialogTest : public ::testing::Test {
 protected:
  MainDialogTest() : dialog(&keyglyph) {
    RegisterSelvaneResources();
    data = dir.MakeDir("data");
    temp = data + "/temp";
    platform::MakePrivateFolder(temp);
    shown = dir.MakeDir("shown");
    dialog.SetBaseFolder(dir.path());
    dialog.SetDataFolder(data);
    dialog.SetTempFolder(temp);
    dialog.SetCurrentFolder(shown);
    dialog.SetSettingsDrive("/");
    dialog.SetFileKey(TestKey());
  }

  int Run(ModalScript& script) { return script.Run([this] { return dialog.DoModal(); }); }

  TempDir dir;
  MessageRecorder messages;
  FakeKeyGlyph keyglyph;
  CSelvaneDlg dialog;
  std::string data, temp, shown;
};

TEST_F(MainDialogTest, ListsFoldersAndTheFilesOfThisKeyAndMovesBetweenFolders) {
  SELV_REQUIRE_UI();
  dir.MakeDir("shown/a");
  dir.MakeDir("shown/b");
  MakeEncryptedFile(shown + "/x.doc.tvo", "x.doc", "mine");
  MakeEncryptedFile(shown + "/y.doc.tvo", "y.doc", "not mine", OtherKey());
  WriteBytes(shown + "/z.txt", std::string(100, 'z'));
  ASSERT_EQ(::mkfifo((shown + "/pipe.tvo").c_str(), 0600), 0);
  MakeEncryptedFile(shown + "/a/inner.txt.tvo", "inner.txt", "inner");

  ModalScript script;
  script
      .Then([&] {
        const auto items = ListItems();
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[0], "..");
        EXPECT_EQ(Sorted({items[1], items[2]}), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(items[3], "x.doc.tvo");
        EXPECT_EQ(Probe::Active().Text(IDC_PATH_EDIT), shown);
        EXPECT_TRUE(Probe::Active().Enabled(IDC_FOLDER_UP));
        // Into a by double-click.
        EXPECT_TRUE(Probe::Active().ActivateRow(IDC_FOLDER_LIST, RowOf("a")));
      })
      .Then([&] {
        EXPECT_EQ(dialog.currentFolder(), shown + "/a");
        EXPECT_EQ(Probe::Active().Text(IDC_PATH_EDIT), shown + "/a");
        EXPECT_EQ(ListItems(), (std::vector<std::string>{"..", "inner.txt.tvo"}));
        // ".." back up.
        EXPECT_TRUE(Probe::Active().ActivateRow(IDC_FOLDER_LIST, RowOf("..")));
      })
      .Then([&] {
        EXPECT_EQ(dialog.currentFolder(), shown);
        EXPECT_TRUE(Probe::Active().Click(IDC_FOLDER_UP));
      })
      .Then([&] {
        EXPECT_EQ(dialog.currentFolder(), dir.path());
        // Up until the top folder: no ".." row there, and the button is off.
        for (int i = 0; i < 64 && dialog.currentFolder() != "/"; ++i) Probe::Active().Click(IDC_FOLDER_UP);
        EXPECT_EQ(dialog.currentFolder(), "/");
        EXPECT_FALSE(Probe::Active().Enabled(IDC_FOLDER_UP));
        EXPECT_EQ(RowOf(".."), -1);
        Probe::Active().Click(IDC_EXIT);
      });
  Run(script);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

TEST_F(MainDialogTest, FolderThatCannotBeListedShowsMessage2017AndStays) {
  SELV_REQUIRE_UI();
  dir.MakeDir("shown/gone");
  ModalScript script;
  script
      .Then([&] {
        const int row = RowOf("gone");
        ASSERT_GE(row, 0);
        ::rmdir((shown + "/gone").c_str());
        Probe::Active().ActivateRow(IDC_FOLDER_LIST, row);
      })
      .Then([&] {
        EXPECT_EQ(messages.texts, (std::vector<std::string>{"It is not accessible."}));
        EXPECT_EQ(dialog.currentFolder(), shown);
        EXPECT_EQ(ListItems(), (std::vector<std::string>{"..", "gone"}));
        Probe::Active().End(platform::ui::kIdCancel);
      });
  Run(script);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

// The main dialog beside a FUSE stick whose driver is stopped (a mount that
// no longer answers). A dialog that waits for the stick fails the test when
// the sticks' watchdog takes the stick away.
class StoppedStickDialogTest : public MainDialogTest {
 protected:
  void SetUp() override {
    SELV_REQUIRE_UI();
    SELV_REQUIRE_FAT_VOLUMES(fat, 1);
    holder = std::filesystem::path(fat.at(0)).parent_path().string();
    name = std::filesystem::path(fat.at(0)).filename().string();
  }
  void TearDown() override {
    if (stopped) fat.Continue(0);
  }
  void StopStick() {
    fat.Stop(0);
    stopped = true;
    // Past the time for which the kernel answers from what it last heard.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  selv_testing::FatVolumes fat{120};
  std::string holder, name;  // the folder holding the mount point, and its name there
  bool stopped = false;
};

// The folder shown holds the stopped stick's mount point. The window comes
// with every row; opening that row says the folder does not answer and
// leaves the list as it was, as often as it is asked; ".." and Exit work.
TEST_F(StoppedStickDialogTest, AMountThatNoLongerAnswersNeverHoldsTheWindow) {
  MakeEncryptedFile(holder + "/x.doc.tvo", "x.doc", "mine");
  StopStick();
  dialog.SetCurrentFolder(holder);
  const std::vector<std::string> rows{"..", name, "x.doc.tvo"};
  const auto notAnswering = [&] {
    return std::count_if(messages.texts.begin(), messages.texts.end(), [&](const std::string& text) {
      return text.find("does not answer") != std::string::npos && text.find(fat.at(0)) != std::string::npos;
    });
  };
  ModalScript script;
  script
      .Then([&] {
        EXPECT_EQ(ListItems(), rows);
        Probe::Active().ActivateRow(IDC_FOLDER_LIST, RowOf(name));
      })
      .Then([&] {
        EXPECT_EQ(notAnswering(), 1);
        EXPECT_EQ(dialog.currentFolder(), holder);
        EXPECT_EQ(ListItems(), rows);
        Probe::Active().ActivateRow(IDC_FOLDER_LIST, RowOf(name));
      })
      .Then([&] {
        EXPECT_EQ(notAnswering(), 2);
        EXPECT_EQ(messages.texts.size(), 2u);
        Probe::Active().ActivateRow(IDC_FOLDER_LIST, RowOf(".."));
      })
      .Then([&] {
        EXPECT_EQ(dialog.currentFolder(), std::filesystem::path(holder).parent_path().string());
        Probe::Active().Click(IDC_EXIT);
      });
  Run(script);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

// The start folder is the stopped stick's mount point itself (the last
// folder shown): the settings take it from the mount table without asking
// it, and the window comes with its path, a word that it does not answer,
// and the ".." row that leads back.
TEST_F(StoppedStickDialogTest, AStartFolderThatDoesNotAnswerLeavesTheWayBack) {
  const std::string ini = dir.Sub("selv.ini");
  WriteBytes(ini, "[FOLDER]\nLAST=" + fat.at(0) + "\n");
  StopStick();
  auto start = std::async(std::launch::async, [&] { return StartFolderFromSettings(ini, "/", "/fallback"); });
  ASSERT_EQ(start.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the start asks the stopped mount";
  ASSERT_EQ(start.get(), fat.at(0));
  dialog.SetCurrentFolder(fat.at(0));
  ModalScript script;
  script
      .Then([&] {
        EXPECT_EQ(Probe::Active().Text(IDC_PATH_EDIT), fat.at(0));
        EXPECT_EQ(ListItems(), (std::vector<std::string>{".."}));
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_NE(messages.texts[0].find(fat.at(0)), std::string::npos) << messages.texts[0];
        Probe::Active().ActivateRow(IDC_FOLDER_LIST, RowOf(".."));
      })
      .Then([&] {
        EXPECT_EQ(dialog.currentFolder(), holder);
        EXPECT_NE(RowOf(name), -1);
        Probe::Active().Click(IDC_EXIT);
      });
  Run(script);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

// Lets a stopped stick go on when the test has not said Done within a
// bound: a dialog that waits for the stick then comes free, and the test
// fails on what Done returns instead of hanging until the sticks' watchdog.
class LetGoUnlessDone {
 public:
  LetGoUnlessDone(selv_testing::FatVolumes& fat, int stick, std::chrono::seconds bound)
      : m_thread([this, &fat, stick, bound] {
          std::unique_lock<std::mutex> hold(m_mutex);
          if (!m_changed.wait_for(hold, bound, [this] { return m_done; })) {
            m_letGo = true;
            fat.Continue(stick);
          }
        }) {}
  ~LetGoUnlessDone() { Done(); }
  // True when the stick had to be let go.
  bool Done() {
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      m_done = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
    return m_letGo;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_done = false;
  bool m_letGo = false;
  std::thread m_thread;
};

// The last folder shown lies inside the stopped stick. The start asks it off
// its own thread and passes it over once it does not answer, as it passes
// over a missing one: it starts in a folder of the settings that answers,
// else in the folder above the stick, and names the folder that does not
// answer; the window shows that and Exit ends it.
TEST_F(StoppedStickDialogTest, AStartFolderInsideItStartsAboveItAndSaysSo) {
  const std::string inside = fat.at(0) + "/docs";
  ASSERT_EQ(::mkdir(inside.c_str(), 0700), 0);
  MakeEncryptedFile(holder + "/x.doc.tvo", "x.doc", "mine");
  StopStick();
  const std::string ini = dir.Sub("selv.ini");
  const struct {
    std::string settings;
    std::string start;
    std::string notAnswering;
  } cases[] = {
      {"LAST=" + inside, holder, inside},
      {"DEFAULT=" + inside + "\nLAST=" + shown, shown, inside},
      {"DEFAULT=" + dir.Sub("gone") + "\nLAST=" + inside, holder, inside},
      {"DEFAULT=" + inside + "/deeper\nLAST=" + inside, holder, inside + "/deeper"},
      {"DEFAULT=" + shown + "\nLAST=" + inside, shown, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    WriteBytes(ini, "[FOLDER]\n" + c.settings + "\n");
    std::string notAnswering = "(not cleared)";
    auto start = std::async(std::launch::async, [&] {
      return StartFolderFromSettings(ini, "/", "/fallback", &notAnswering, std::chrono::milliseconds(300));
    });
    if (start.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      fat.Continue(0);
      stopped = false;
      FAIL() << "the start waits for the stopped stick";
    }
    EXPECT_EQ(start.get(), c.start);
    EXPECT_EQ(notAnswering, c.notAnswering);
  }

  // The first row's start, with the real wait.
  std::string notAnswering;
  WriteBytes(ini, "[FOLDER]\nLAST=" + inside + "\n");
  auto start = std::async(std::launch::async, [&] { return StartFolderFromSettings(ini, "/", "/fallback", &notAnswering); });
  if (start.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    fat.Continue(0);
    stopped = false;
    FAIL() << "the start waits for the stopped stick";
  }
  dialog.SetCurrentFolder(start.get());
  dialog.SetStartFolderNotAnswering(notAnswering);
  LetGoUnlessDone guard(fat, 0, std::chrono::seconds(60));
  ModalScript script;
  script.ThenWaitFor([&] { return !messages.texts.empty(); }).Then([&] {
    EXPECT_EQ(Probe::Active().Text(IDC_PATH_EDIT), holder);
    EXPECT_EQ(ListItems(), (std::vector<std::string>{"..", name, "x.doc.tvo"}));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("does not answer"), std::string::npos) << messages.texts[0];
    EXPECT_NE(messages.texts[0].find(inside), std::string::npos) << messages.texts[0];
    Probe::Active().Click(IDC_EXIT);
  });
  Run(script);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
  EXPECT_FALSE(guard.Done()) << "the window waited for the stopped stick";
}

// The folder shown is one inside the stopped stick (it stopped answering
// after it was chosen). Setting up its folder watch waits in the kernel for
// as long as the stick hangs; neither the window nor Exit waits for that.
TEST_F(StoppedStickDialogTest, AFolderWatchThatCannotBeSetUpHoldsNeitherTheWindowNorExit) {
  const std::string inside = fat.at(0) + "/docs";
  ASSERT_EQ(::mkdir(inside.c_str(), 0700), 0);
  StopStick();
  dialog.SetCurrentFolder(inside);
  LetGoUnlessDone guard(fat, 0, std::chrono::seconds(60));
  ModalScript script;
  script.Then([&] {
    EXPECT_EQ(Probe::Active().Text(IDC_PATH_EDIT), inside);
    EXPECT_EQ(ListItems(), (std::vector<std::string>{".."}));
    Probe::Active().Click(IDC_EXIT);
  });
  Run(script);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
  EXPECT_FALSE(guard.Done()) << "Exit waited for the folder watch on the stopped stick";
}

// A folder dropped on the list holds the stopped stick's mount point below
// it. After "Create All" the walk goes down into the stick and waits there on
// its worker while the window goes on (a timer of the window's own event loop
// clicks Stop): the drop ends with what came before the stick encrypted, and
// once the stick answers again nothing of it is encrypted; Exit then works.
TEST_F(StoppedStickDialogTest, StopEndsADropThatWaitsOnTheStickBelowIt) {
  WriteBytes(holder + "/a-before.txt", "before the stick");
  WriteBytes(fat.at(0) + "/on-the-stick.txt", "on the stick");
  // A folder on the stick too: a walk that went on would make its copy.
  ASSERT_TRUE(std::filesystem::create_directory(fat.at(0) + "/inner"));
  WriteBytes(fat.at(0) + "/inner/deep.txt", "deep on the stick");
  StopStick();
  const std::string copy = shown + "/" + std::filesystem::path(holder).filename().string();
  const std::string stickCopy = copy + "/" + name;
  bool stopClicked = false;
  wxTimer poll;
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (stopClicked || !Exists(stickCopy)) return;
    stopClicked = true;
    EXPECT_TRUE(dialog.status().Worker().Get() == WORKER_ENCRYPTING);
    EXPECT_TRUE(Probe::Active().Click(IDC_STOP));
  });
  // A drop that holds the window's thread in the stick never lets the timer
  // run: the stick is let go after a while, so that the test fails instead
  // of hanging.
  std::atomic<bool> dropped{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 3000 && !dropped.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!dropped.load()) fat.Continue(0);
  });
  // The drop is handed to the dialog after this step; the next steps run
  // only while nothing waits in the dialog's loop: the create question, then
  // the end of the drop.
  ModalScript script;
  script
      .Then([&] {
        poll.Start(20);
        EXPECT_TRUE(Probe::Active().DropFiles(IDC_FOLDER_LIST, {holder}));
      })
      .Then([&] { EXPECT_TRUE(Probe::Active().Click(IDC_CREATE_ALL)); })
      .Then([&] {
        dropped = true;
        poll.Stop();
        EXPECT_TRUE(stopClicked) << "the window's thread did not run while the drop waited on the stick";
        EXPECT_FALSE(dialog.list().IsBusy());
        EXPECT_EQ(dialog.status().Worker().Get(), WORKER_IDLE);
        EXPECT_FALSE(Probe::Active().Visible(IDC_STOP));
        EXPECT_EQ(Decrypt(copy + "/a-before.txt.tvo"), "before the stick");
        if (stopped) fat.Continue(0);
        stopped = false;
        // The worker left behind comes back from the stick and ends.
        for (int i = 0; i < 3000 && WorkersLeftBehind() > 0; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(WorkersLeftBehind(), 0);
        EXPECT_TRUE(Names(stickCopy).empty());
        EXPECT_EQ(Names(copy), (std::vector<std::string>{"a-before.txt.tvo", name}));
        Probe::Active().Click(IDC_EXIT);
      });
  Run(script);
  dropped = true;
  watchdog.join();
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

// Exit while the drop waits on the stick below the dropped folder: the
// dialog ends (the settings saved, as after any Exit), and the worker left
// behind does nothing more once the stick answers.
TEST_F(StoppedStickDialogTest, ExitEndsTheDialogWhileADropWaitsOnTheStick) {
  WriteBytes(fat.at(0) + "/on-the-stick.txt", "on the stick");
  StopStick();
  const std::string stickCopy = shown + "/" + std::filesystem::path(holder).filename().string() + "/" + name;
  bool exitClicked = false;
  wxTimer poll;
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (exitClicked || !Exists(stickCopy)) return;
    exitClicked = true;
    EXPECT_TRUE(Probe::Active().Click(IDC_EXIT));
  });
  std::atomic<bool> over{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 3000 && !over.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fat.Continue(0);
  });
  ModalScript script;
  script
      .Then([&] {
        poll.Start(20);
        EXPECT_TRUE(Probe::Active().DropFiles(IDC_FOLDER_LIST, {holder}));
      })
      .Then([&] { EXPECT_TRUE(Probe::Active().Click(IDC_CREATE_ALL)); });
  Run(script);
  over = true;
  poll.Stop();
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
  EXPECT_TRUE(exitClicked) << "the window's thread did not run while the drop waited on the stick";
  EXPECT_EQ(dialog.status().Worker().Get(), WORKER_CLOSE_REQUESTED);
  watchdog.join();
  stopped = false;
  for (int i = 0; i < 3000 && WorkersLeftBehind() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(WorkersLeftBehind(), 0);
  EXPECT_TRUE(Names(stickCopy).empty());
}

TEST_F(MainDialogTest, AFolderOfThreeHundredThousandFilesAnswersKeysWithoutBuildingRows) {
  SELV_REQUIRE_UI();
  // The folder's rows come from a lister of the test: a folder of scanned
  // pages, without writing 300,000 files.
  constexpr std::size_t kFiles = 300000;
  dialog.SetFolderLister([](const std::string& folder, const unsigned char*, const std::function<void()>& progress) {
    std::vector<FolderRow> rows{FolderRow{ROW_FOLDER, folder + "/..", ".."}};
    rows.reserve(kFiles + 1);
    char name[64];
    for (std::size_t i = 0; i < kFiles; ++i) {
      std::snprintf(name, sizeof name, "SCAN_20261218_%06zu.pdf.tvo", i);
      rows.push_back(FolderRow{ROW_ENCRYPTED_FILE, folder + "/" + name, name});
      if (i % 4096 == 0) progress();
    }
    return rows;
  });
  ModalScript script;
  platform::ui::ListWork before;
  script
      .Then([&] {
        const platform::ui::ListView list = dialog.List(IDC_FOLDER_LIST);
        ASSERT_EQ(dialog.rows().size(), kFiles + 1);
        EXPECT_EQ(list.Count(), static_cast<int>(kFiles + 1));
        EXPECT_EQ(list.Text(2), "SCAN_20261218_000001.pdf.tvo");
        EXPECT_EQ(dialog.RowAt(kFiles)->text, "SCAN_20261218_299999.pdf.tvo");
        before = list.Work();
        dialog.SetFocusItem(IDC_FOLDER_LIST);
        Probe::Active().SelectRow(IDC_FOLDER_LIST, 5);
        Probe::Active().Key(platform::ui::kVkDown);
        // The key reached the list's own handling: the next row is selected.
        EXPECT_EQ(list.SelectedRows(), (std::vector<int>{6}));
        Probe::Active().Key(platform::ui::kVkEnd);
      })
      .Then([&] {
        const platform::ui::ListView list = dialog.List(IDC_FOLDER_LIST);
        const platform::ui::ListWork after = list.Work();
        // No row was built one by one, and the keys drew a screenful at most.
        EXPECT_EQ(after.rowsAdded, 0);
        EXPECT_LT(after.textsAsked - before.textsAsked, 2000);
        EXPECT_EQ(list.Count(), static_cast<int>(kFiles + 1));
        EXPECT_EQ(list.SelectedRows(), (std::vector<int>{static_cast<int>(kFiles)}));
        EXPECT_EQ(dialog.rows().size(), kFiles + 1);
        Probe::Active().End(platform::ui::kIdCancel);
      });
  EXPECT_EQ(Run(script), platform::ui::kIdCancel);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

// A folder that takes long to read says so in the state text while it is
// read, and the mark goes once the rows are shown.
TEST_F(MainDialogTest, AFolderThatTakesLongToReadIsMarkedUntilItIsShown) {
  SELV_REQUIRE_UI();
  dir.MakeDir("shown/slow");
  const std::string slow = shown + "/slow";
  const std::string reading = platform::ui::LoadString(IDS_READING_FOLDER);
  ASSERT_FALSE(reading.empty());
  // The fake read goes on marking progress until the test has seen the mark
  // (or a minute has passed).
  std::atomic<bool> seen{false};
  dialog.SetFolderLister([&](const std::string& folder, const unsigned char*, const std::function<void()>& progress) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    if (folder == slow) {
      while (!seen && std::chrono::steady_clock::now() < giveUp) {
        progress();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return std::vector<FolderRow>{FolderRow{ROW_FOLDER, folder + "/..", ".."},
                                  FolderRow{ROW_ENCRYPTED_FILE, folder + "/page.pdf.tvo", "page.pdf.tvo"}};
  });
  std::string stateBefore;
  dialog.status().SetPassHookForTesting([&] {
    if (!seen && Probe(dialog.Window()).Text(IDC_STATE_TEXT) == reading) seen = true;
  });
  ModalScript script;
  script
      .Then([&] {
        stateBefore = Probe::Active().Text(IDC_STATE_TEXT);
        dialog.ChangeFolder(slow);
      })
      .Then([&] {
        EXPECT_TRUE(seen);
        EXPECT_EQ(dialog.RowAt(1) ? dialog.RowAt(1)->text : "", "page.pdf.tvo");
        EXPECT_EQ(Probe::Active().Text(IDC_STATE_TEXT), stateBefore);
        EXPECT_NE(stateBefore, reading);
        Probe::Active().End(platform::ui::kIdCancel);
      });
  EXPECT_EQ(Run(script), platform::ui::kIdCancel);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

TEST_F(MainDialogTest, EnterEntersTheSelectedFolderEscapeNeverCloses) {
  SELV_REQUIRE_UI();
  dir.MakeDir("shown/sub");
  ModalScript script;
  script
      .Then([&] {
        Probe::Active().Key(kVkEscape);
        Probe::Active().SelectRow(IDC_FOLDER_LIST, RowOf("sub"));
        // Enter in the path edit does nothing.
        dialog.SetFocusItem(IDC_PATH_EDIT);
        Probe::Active().Key(kVkReturn);
        EXPECT_EQ(dialog.currentFolder(), shown);
        dialog.SetFocusItem(IDC_FOLDER_LIST);
        Probe::Active().Key(kVkReturn);
      })
      .Then([&] {
        EXPECT_TRUE(Probe::Active().ok());
        EXPECT_EQ(dialog.currentFolder(), shown + "/sub");
        Probe::Active().End(platform::ui::kIdCancel);
      });
  EXPECT_EQ(Run(script), platform::ui::kIdCancel);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

struct DeleteAnswer {
  const char* what;
  int button;
  bool keepsReadOnly;
  bool keepsFilesBeforeIt;  // in list order: Cancel ends the deletion there
};

TEST_F(MainDialogTest, DeleteAsksAboutTheReadOnlyFile) {
  SELV_REQUIRE_UI();
  const DeleteAnswer answers[] = {
      {"No", IDC_DELETE_NO, true, false},
      {"Delete All", IDC_DELETE_ALL, false, false},
      {"Cancel", IDC_DELETE_CANCEL, true, true},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.what);
    for (const char* n : {"1.tvo", "2.tvo", "3.tvo"}) MakeEncryptedFile(shown + "/" + n, n, n);
    ASSERT_EQ(::chmod((shown + "/2.tvo").c_str(), 0444), 0);
    std::string question;
    std::vector<std::string> expected;  // files left, from the list order
    ModalScript script;
    script
        .Then([&] {
          // Files are deleted from the last row to the first.
          bool beforeReadOnly = true;
          for (const auto& label : ListItems()) {
            if (label == "2.tvo") {
              beforeReadOnly = false;
              if (a.keepsReadOnly) expected.push_back(label);
            } else if (label != ".." && beforeReadOnly && a.keepsFilesBeforeIt) {
              expected.push_back(label);
            }
          }
          for (const char* n : {"1.tvo", "2.tvo", "3.tvo"}) Probe::Active().SelectRow(IDC_FOLDER_LIST, RowOf(n));
          Probe::Active().Key(kVkDelete);
        })
        .Then([&] {
          question = Probe::Active().Text(IDC_DELETE_MESSAGE);
          Probe::Active().Click(a.button);
        })
        .Then([&] {
          std::vector<std::string> rows = expected;
          rows.push_back("..");
          EXPECT_EQ(Sorted(ListItems()), Sorted(rows));
          Probe::Active().End(platform::ui::kIdCancel);
        });
    Run(script);
    EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
    EXPECT_NE(question.find("2.tvo"), std::string::npos) << question;
    EXPECT_EQ(Names(shown), Sorted(expected));
    for (const auto& n : Names(shown)) {
      ::chmod((shown + "/" + n).c_str(), 0644);
      ::unlink((shown + "/" + n).c_str());
    }
  }
}

TEST_F(MainDialogTest, FolderWatchShowsAFileAddedFromOutside) {
  SELV_REQUIRE_UI();
  const std::string other = dir.MakeDir("other");
  using Clock = std::chrono::steady_clock;
  Clock::time_point wrote;
  ModalScript script;
  script
      .Then([&] {
        // The watch is armed on its thread; give it a moment, then write
        // elsewhere: no reload.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        MakeEncryptedFile(other + "/elsewhere.tvo", "elsewhere", "x");
        wrote = Clock::now();
      })
      .ThenWaitFor([&] { return Clock::now() - wrote > std::chrono::milliseconds(2500); })
      .Then([&] {
        EXPECT_EQ(dialog.folderWatchRefreshes(), 0);
        MakeEncryptedFile(shown + "/new.txt.tvo", "new.txt", "from outside");
      })
      .ThenWaitFor([&] { return RowOf("new.txt.tvo") >= 0; })
      .Then([&] {
        EXPECT_GE(dialog.folderWatchRefreshes(), 1);
        Probe::Active().End(platform::ui::kIdCancel);
      });
  Run(script);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

TEST_F(MainDialogTest, ExitWritesLastOnlyIntoAnExistingSettingsFile) {
  SELV_REQUIRE_UI();
  const std::string ini = data + "/selv.ini";
  // Without the file: message 2033, the dialog still closes, no file made.
  {
    ModalScript script;
    script.Then([&] { Probe::Active().Click(IDC_EXIT); });
    EXPECT_EQ(Run(script), platform::ui::kIdOk);
    EXPECT_EQ(messages.texts, (std::vector<std::string>{kMsgSaveFolderFailed}));
    EXPECT_FALSE(Exists(ini));
  }
  // With it: "LAST" is the shown folder without its drive ("/" here).
  WriteBytes(ini, "; settings\n[FOLDER]\nDEFAULT=\n");
  messages.texts.clear();
  {
    ModalScript script;
    script.Then([&] { Probe::Active().Click(IDC_EXIT); });
    EXPECT_EQ(Run(script), platform::ui::kIdOk);
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(platform::GetProfileString(ini, "FOLDER", "LAST", "none"), shown);
    EXPECT_EQ(ReadBytes(ini).rfind("; settings\n", 0), 0u);
  }
  // The close box writes nothing.
  WriteBytes(ini, "[FOLDER]\n");
  {
    ModalScript script;
    script.Then([&] { Probe::Active().window()->Close(); });
    EXPECT_EQ(Run(script), platform::ui::kIdCancel);
    EXPECT_EQ(ReadBytes(ini), "[FOLDER]\n");
  }
}

TEST_F(MainDialogTest, RegistrationEnrolsWithTheCurrentFileKey) {
  SELV_REQUIRE_UI();
  ModalScript script;
  script.Then([&] { Probe::Active().Click(IDC_REGISTRATION); }).Then([&] {
    Probe::Active().End(platform::ui::kIdCancel);
  });
  Run(script);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
  EXPECT_EQ(keyglyph.calls, (std::vector<std::string>{"Init", "Enroll"}));
  EXPECT_EQ(keyglyph.enrollSecret, std::vector<unsigned char>(TestKey(), TestKey() + 32));
  EXPECT_EQ(keyglyph.enrollBase, dir.path());
}

TEST_F(MainDialogTest, RegistrationWithoutTheDataFolderEndsTheDialog) {
  SELV_REQUIRE_UI();
  ::rmdir((temp).c_str());
  ::rmdir(data.c_str());
  ModalScript script;
  script.Then([&] { Probe::Active().Click(IDC_REGISTRATION); });
  EXPECT_EQ(Run(script), platform::ui::kIdOk);
  EXPECT_TRUE(keyglyph.calls.empty());
  EXPECT_EQ(messages.texts,
            (std::vector<std::string>{
                "Program cannot start because the runtime environment for the Selvane is broken."}));
}

TEST_F(MainDialogTest, CloseDuringAnEncryptionStopsItThenCloses) {
  SELV_REQUIRE_UI();
  const std::string big = dir.Sub("big.bin");
  WriteBytes(big, Pattern(16 * 1024 * 1024));
  bool closed = false;
  // Between two chunks of the drop, once it is under way.
  dialog.status().SetPassHookForTesting([&] {
    if (closed || Probe(dialog.Window()).Pos(IDC_PROGRESS) < 10) return;
    closed = true;
    dialog.Window()->Close();
  });
  ModalScript script;
  script.Then([&] { Probe::Active().DropFiles(IDC_FOLDER_LIST, {big}); })
      // The close is tried again until the drop has stopped; then it closes.
      .ThenWaitFor([&] { return false; });
  EXPECT_EQ(script.Run([this] { return dialog.DoModal(); }, std::chrono::milliseconds(60000)),
            platform::ui::kIdCancel);
  EXPECT_TRUE(closed);
  EXPECT_EQ(dialog.status().Worker().Get(), WORKER_CLOSE_REQUESTED);
  EXPECT_FALSE(Exists(shown + "/big.bin.tvo"));
  EXPECT_TRUE(Names(temp).empty());
}

// While a drop runs, navigation (double-click on a folder, Enter, the up
// button) is refused: every dropped file lands in the folder shown when the
// drop started.
TEST_F(MainDialogTest, NavigationDuringADropIsRefused) {
  SELV_REQUIRE_UI();
  dir.MakeDir("shown/inner");
  // big takes several chunks: the navigation comes while it is half done,
  // with small still to come.
  const std::string big = dir.Sub("big.bin");
  const std::string small = dir.Sub("small.txt");
  WriteBytes(big, Pattern(3 * tvo::kChunkSize + 1));
  WriteBytes(small, "small");
  bool tried = false;
  // At the first pass between two chunks, where the drop lets a waiting
  // event through, every way to another folder is tried.
  dialog.status().SetPassHookForTesting([&] {
    if (tried || !dialog.list().IsBusy()) return;
    tried = true;
    Probe probe(dialog.Window());
    const int inner = RowOf("inner");
    probe.ActivateRow(IDC_FOLDER_LIST, inner);
    probe.SelectRow(IDC_FOLDER_LIST, inner);
    probe.Key(kVkReturn);
    probe.Click(IDC_FOLDER_UP);
  });
  std::string shownAfter;
  ModalScript script;
  script.Then([&] { Probe::Active().DropFiles(IDC_FOLDER_LIST, {big, small}); })
      .ThenWaitFor([&] { return !dialog.list().IsBusy(); })
      .Then([&] {
        shownAfter = dialog.currentFolder();
        Probe::Active().End(platform::ui::kIdCancel);
      });
  EXPECT_EQ(script.Run([this] { return dialog.DoModal(); }, std::chrono::milliseconds(60000)), platform::ui::kIdCancel);
  EXPECT_TRUE(tried);
  EXPECT_EQ(shownAfter, shown);
  EXPECT_EQ(Names(shown), (std::vector<std::string>{"big.bin.tvo", "inner", "small.txt.tvo"}));
  EXPECT_TRUE(Names(shown + "/inner").empty());
}

// The desktop as opening sees it: a stand-in program per file (a process
// that ends at once), or none at all.
class ShortLivedLauncher : public platform::DesktopLauncher {
 public:
  platform::LaunchResult OpenFile(const std::string& path) override {
    opened.push_back(path);
    platform::LaunchResult r;
    pid_t pid = -1;
    if (startsPrograms && platform::SpawnProcess(program, &pid)) {
      pids.push_back(pid);
      r.status = platform::LaunchStatus::kStarted;
      r.pid = pid;
    }
    return r;
  }
  platform::LaunchResult OpenFolder(const std::string& path) override {
    folders.push_back(path);
    platform::LaunchResult r;
    r.status = platform::LaunchStatus::kStarted;  // a folder window shows it
    return r;
  }
  platform::LaunchResult OpenInBrowser(const std::string&) override { return {}; }
  std::string DefaultApplicationPath(const std::string&) override { return {}; }
  bool startsPrograms = true;
  std::vector<std::string> program{"/bin/true"};
  std::vector<std::string> opened, folders;
  std::vector<pid_t> pids;
};

// At Exit, changes of plaintexts whose program has ended, and of plaintexts
// shown in their folder because no program could open them, are encrypted
// back before the dialog ends; nothing is left behind unseen.
TEST_F(MainDialogTest, ExitSavesBackWhatProgramsNoLongerHold) {
  SELV_REQUIRE_UI();
  const struct {
    const char* what;
    bool startsPrograms;
  } cases[] = {{"its program has ended", true}, {"no program could open it", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto launcher = std::make_shared<ShortLivedLauncher>();
    launcher->startsPrograms = c.startsPrograms;
    auto previous = platform::SetDesktopLauncher(launcher);
    MakeEncryptedFile(shown + "/report.txt.tvo", "report.txt", "draft");
    WriteBytes(data + "/selv.ini", "[FOLDER]\n");
    CSelvaneDlg exiting(&keyglyph);
    exiting.SetBaseFolder(dir.path());
    exiting.SetDataFolder(data);
    exiting.SetTempFolder(temp);
    exiting.SetCurrentFolder(shown);
    exiting.SetSettingsDrive("/");
    exiting.SetFileKey(TestKey());
    // Exit, not the watch, sends the change back: the watch's first look
    // comes long after it.
    exiting.editWatch().SetIntervalsForTesting(std::chrono::milliseconds(600000), std::chrono::milliseconds(600000),
                                               CEditWatch::kLauncherGrace);
    std::string question;
    messages.texts.clear();
    ModalScript script;
    script.Then([&] { Probe::Active().ActivateRow(IDC_FOLDER_LIST, RowOf("report.txt.tvo")); })
        .Then([&] {
          ASSERT_EQ(launcher->opened.size(), 1u);
          WriteBytes(launcher->opened[0], "final");
        })
        // The stand-in program has ended (left unreaped for the watch).
        .ThenWaitFor([&] {
          if (launcher->pids.empty()) return true;
          siginfo_t info{};
          return ::waitid(P_PID, static_cast<id_t>(launcher->pids[0]), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                 info.si_pid == launcher->pids[0];
        })
        .Then([&] { Probe::Active().Click(IDC_EXIT); })
        .Then([&] {
          question = Probe::Active().Text(IDC_OVERWRITE_MESSAGE);
          Probe::Active().Click(IDC_OVERWRITE_YES);
        });
    EXPECT_EQ(script.Run([&] { return exiting.DoModal(); }), platform::ui::kIdOk);
    EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
    platform::SetDesktopLauncher(previous);
    EXPECT_EQ(question,
              "Folder: " + shown + "\nThe folder already contains a file 'report.txt.tvo'\n\nWould you like to replace "
            "the existing file?");
    EXPECT_EQ(Decrypt(shown + "/report.txt.tvo"), "final");
    EXPECT_TRUE(Names(temp).empty());
    EXPECT_TRUE(messages.texts.empty()) << ::testing::PrintToString(messages.texts);
  }
}

// Exit while a program still holds a plaintext asks 2015, which says what the
// next start does with it.
TEST_F(MainDialogTest, ExitWhileAProgramRunsSaysWhatTheNextStartDoes) {
  SELV_REQUIRE_UI();
  auto launcher = std::make_shared<ShortLivedLauncher>();
  launcher->program = {"/bin/sleep", "30"};
  auto previous = platform::SetDesktopLauncher(launcher);
  MakeEncryptedFile(shown + "/long.txt.tvo", "long.txt", "still open");
  WriteBytes(data + "/selv.ini", "[FOLDER]\n");
  ModalScript script;
  script.Then([&] { Probe::Active().ActivateRow(IDC_FOLDER_LIST, RowOf("long.txt.tvo")); })
      .Then([&] { Probe::Active().Click(IDC_EXIT); });
  EXPECT_EQ(Run(script), platform::ui::kIdOk);
  platform::SetDesktopLauncher(previous);
  // As the message says, the plaintext stays while its program runs.
  const std::vector<std::string> left = Names(temp);
  for (pid_t pid : launcher->pids) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200 && platform::PollProcess(pid) == platform::ProcessState::kRunning; ++i) ::usleep(10000);
  }
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(ReadBytes(temp + "/" + left[0] + "/long.txt"), "still open");
  ASSERT_FALSE(messages.texts.empty());
  EXPECT_EQ(messages.texts[0],
            "Program cannot delete the plaintext because another program is editing the file. \n\nWould you like to "
            "exit?\n\nThe plaintext stays in\n" +
                temp +
                "\nWhen this program starts next time and no program holds it any more, it offers to encrypt a "
                "changed plaintext back and deletes an unchanged one; files saved beside it are kept and named to "
                "you.");
}

// An open whose private folder cannot be made says why, naming the folder,
// instead of calling the file one that fails to decrypt.
TEST_F(MainDialogTest, AnOpenWhosePrivateFolderCannotBeMadeSaysWhy) {
  SELV_REQUIRE_UI();
  auto launcher = std::make_shared<ShortLivedLauncher>();
  auto previous = platform::SetDesktopLauncher(launcher);
  MakeEncryptedFile(shown + "/notes.txt.tvo", "notes.txt", "the notes");
  ModalScript script;
  script
      .Then([&] {
        std::filesystem::remove_all(temp);
        Probe::Active().ActivateRow(IDC_FOLDER_LIST, RowOf("notes.txt.tvo"));
      })
      .Then([&] { Probe::Active().End(platform::ui::kIdCancel); });
  Run(script);
  platform::SetDesktopLauncher(previous);
  EXPECT_TRUE(launcher->opened.empty());
  EXPECT_EQ(messages.texts, std::vector<std::string>{"'notes.txt.tvo' was not opened: Selvane could not make and "
                                                     "lock a private folder for its decrypted copy in\n" +
                                                     temp + "\n\nThe folder does not exist any more."});
}

// Exit while the program that edits a plaintext runs, holding nothing open
// between saves (as most editors do), then a start while it still runs: the
// start keeps the copy, names it as still open in a program, and watches its
// editor; what the person saves in it after the start goes back when the
// editor ends, with the replace question. The record names the editor from
// the moment it was started, so a session killed meanwhile leaves the same.
TEST_F(MainDialogTest, ACopyStillEditedAfterExitIsKeptAtTheNextStartAndGoesBackWhenItsEditorEnds) {
  SELV_REQUIRE_UI();
  auto launcher = std::make_shared<ShortLivedLauncher>();
  launcher->program = {"/bin/sleep", "60"};
  auto previous = platform::SetDesktopLauncher(launcher);
  MakeEncryptedFile(shown + "/long.txt.tvo", "long.txt", "first draft");
  WriteBytes(data + "/selv.ini", "[FOLDER]\n");
  PlaintextRecord atOpen;
  {
    CSelvaneDlg first(&keyglyph);
    first.SetBaseFolder(dir.path());
    first.SetDataFolder(data);
    first.SetTempFolder(temp);
    first.SetCurrentFolder(shown);
    first.SetSettingsDrive("/");
    first.SetFileKey(TestKey());
    ModalScript script;
    script.Then([&] { Probe::Active().ActivateRow(IDC_FOLDER_LIST, RowOf("long.txt.tvo")); })
        .Then([&] {
          ASSERT_EQ(launcher->opened.size(), 1u);
          const std::string& opened = launcher->opened[0];
          EXPECT_TRUE(ReadPlaintextRecord(opened.substr(0, opened.rfind('/')), &atOpen));
        })
        .Then([&] { Probe::Active().Click(IDC_EXIT); });
    EXPECT_EQ(script.Run([&] { return first.DoModal(); }), platform::ui::kIdOk);
    EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
  }
  ASSERT_EQ(launcher->pids.size(), 1u);
  ASSERT_EQ(launcher->opened.size(), 1u);
  const pid_t editor = launcher->pids[0];
  const std::string plaintext = launcher->opened[0];
  ASSERT_EQ(atOpen.editors.size(), 1u);
  EXPECT_EQ(atOpen.editors[0].pid, editor);

  // The next start, while the editor still runs.
  messages.texts.clear();
  dialog.SetStartSettle(CSelvaneDlg::StartSettle::kAsk);
  dialog.editWatch().SetIntervalsForTesting(std::chrono::milliseconds(100), std::chrono::milliseconds(60000));
  bool keptAtStart = false;
  std::string question;
  ModalScript script;
  script.ThenWaitFor([&] { return !messages.texts.empty(); })
      .Then([&] {
        keptAtStart = Exists(plaintext) && dialog.editWatch().IsRunning();
        if (!keptAtStart) return;
        // The person types on in the editor, saves and closes it.
        WriteBytes(plaintext, "typed after the restart");
        ::kill(editor, SIGTERM);
      })
      .ThenWaitFor([&] { return !keptAtStart || Probe::Active().window() != dialog.Window(); })
      .Then([&] {
        if (!keptAtStart) return;
        question = Probe::Active().Text(IDC_OVERWRITE_MESSAGE);
        Probe::Active().Click(IDC_OVERWRITE_YES);
      })
      .ThenWaitFor([&] { return !dialog.editWatch().IsRunning(); })
      .Then([&] { Probe::Active().End(platform::ui::kIdCancel); });
  Run(script);
  platform::SetDesktopLauncher(previous);
  ::kill(editor, SIGKILL);
  ::waitpid(editor, nullptr, 0);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
  ASSERT_TRUE(keptAtStart) << "the start deleted the copy its editor was still editing";
  ASSERT_FALSE(messages.texts.empty());
  EXPECT_NE(messages.texts[0].find("long.txt.tvo   (" + shown +
                                   ")\n      The decrypted file, still being edited by a program. When that "
                                   "program ends"),
            std::string::npos)
      << messages.texts[0];
  EXPECT_EQ(question,
            "Folder: " + shown + "\nThe folder already contains a file 'long.txt.tvo'\n\nWould you like to replace "
            "the existing file?");
  EXPECT_EQ(Decrypt(shown + "/long.txt.tvo"), "typed after the restart");
  EXPECT_TRUE(Names(temp).empty());
}

// Help that no browser can show says so, naming the page.
TEST_F(MainDialogTest, HelpWithoutABrowserTellsTheUser) {
  SELV_REQUIRE_UI();
  auto launcher = std::make_shared<ShortLivedLauncher>();  // starts no browser
  auto previous = platform::SetDesktopLauncher(launcher);
  ModalScript script;
  script.Then([&] { Probe::Active().Click(IDC_HELP); }).Then([&] { Probe::Active().End(platform::ui::kIdCancel); });
  Run(script);
  platform::SetDesktopLauncher(previous);
  const std::string page = platform::ProgramFolder() + "/selvane.html";
  ASSERT_TRUE(Exists(page));
  EXPECT_EQ(messages.texts,
            std::vector<std::string>{"The help cannot be shown: no web browser could be started for the page\n" + page});
}

// More files than fit: the list scrolls its columns with the mouse wheel.
TEST_F(MainDialogTest, MouseWheelScrollsACrowdedList) {
  SELV_REQUIRE_UI();
  for (int i = 0; i < 60; ++i) MakeEncryptedFile(shown + "/f" + std::to_string(100 + i) + ".txt.tvo", "f", "x");
  int before = -1, after = -1;
  ModalScript script;
  script.Then([&] {
    auto* list = dynamic_cast<wxListCtrl*>(Probe::Active().window()->FindWindow(IDC_FOLDER_LIST));
    ASSERT_NE(list, nullptr);
    before = list->GetScrollPos(wxHORIZONTAL);
    wxWindow* target = list->GetChildren().empty() ? list : list->GetChildren().front();
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.SetEventObject(target);
    wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    target->GetEventHandler()->ProcessEvent(wheel);
    after = list->GetScrollPos(wxHORIZONTAL);
    Probe::Active().End(platform::ui::kIdCancel);
  });
  Run(script);
  EXPECT_EQ(before, 0);
  EXPECT_GT(after, before);
}

// A change of the shown folder while an open runs is not lost: the list is
// reloaded when the open ends.
TEST_F(MainDialogTest, ChangeSeenDuringAnOpenIsShownAfterIt) {
  SELV_REQUIRE_UI();
  auto launcher = std::make_shared<ShortLivedLauncher>();
  launcher->startsPrograms = false;  // shown in a folder window
  auto previous = platform::SetDesktopLauncher(launcher);
  MakeEncryptedFile(shown + "/big.bin.tvo", "big.bin", Pattern(24 * 1024 * 1024));
  bool made = false;
  // Between two chunks of the open's decryption.
  dialog.status().SetPassHookForTesting([&] {
    if (made || !dialog.list().IsBusy()) return;
    made = true;
    MakeEncryptedFile(shown + "/arrived.txt.tvo", "arrived.txt", "new");
  });
  ModalScript script;
  script.Then([&] { Probe::Active().ActivateRow(IDC_FOLDER_LIST, RowOf("big.bin.tvo")); })
      .ThenWaitFor([&] { return RowOf("arrived.txt.tvo") >= 0; })
      .Then([&] { Probe::Active().End(platform::ui::kIdCancel); });
  script.Run([this] { return dialog.DoModal(); }, std::chrono::milliseconds(8000));
  platform::SetDesktopLauncher(previous);
  EXPECT_TRUE(made);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

// A plaintext changed before a crash is offered once the dialog shows, in one
// question whose answers say what they do: Yes takes it back into its
// encrypted file (still the version it was decrypted from) with no replace
// question after it, and its private folder goes; an unchanged one is
// deleted without a question.
TEST_F(MainDialogTest, ChangedPlaintextOfACrashIsOfferedInOneQuestionAndGoesBack) {
  SELV_REQUIRE_UI();
  MakeEncryptedFile(shown + "/diary.txt.tvo", "diary.txt", "monday");
  EncryptedVersion origin;
  ASSERT_TRUE(TakeEncryptedVersion(shown + "/diary.txt.tvo", &origin));
  // The session that crashed (its locks died with it).
  auto ledger = std::make_unique<PlaintextLedger>(temp);
  const std::string changed = ledger->CreateFolder(FolderKind::kOpened);
  const std::string unchanged = ledger->CreateFolder(FolderKind::kOpened);
  WriteBytes(changed + "/diary.txt", "monday");
  ASSERT_TRUE(
      ledger->RecordOpened(changed, changed + "/diary.txt", shown + "/diary.txt.tvo", "diary.txt.tvo", origin));
  WriteBytes(changed + "/diary.txt", "monday, tuesday");
  WriteBytes(unchanged + "/old.txt", "old");
  ASSERT_TRUE(ledger->RecordOpened(unchanged, unchanged + "/old.txt", shown + "/old.txt.tvo", "old.txt.tvo"));
  ledger.reset();
  dialog.SetStartSettle(CSelvaneDlg::StartSettle::kAsk);
  platform::ui::testing::MessageBoxRecorder boxes;  // answers Yes
  bool secondQuestion = false;
  ModalScript script;
  script
      .ThenWaitFor([&] {
        secondQuestion = secondQuestion || Probe::Active().window() != dialog.Window();
        return (!boxes.texts().empty() && !dialog.editWatch().IsRunning()) || secondQuestion;
      })
      .Then([&] { Probe::Active().End(platform::ui::kIdCancel); });
  Run(script);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
  EXPECT_FALSE(secondQuestion) << "a replace question followed the start-up question";
  ASSERT_EQ(boxes.texts().size(), 1u);
  EXPECT_EQ(boxes.texts()[0], "The changes to 'diary.txt.tvo' in\n" + shown + "\nhave not been encrypted back into "
                              "it.\n\nYes: encrypt them back now; the changed version replaces the encrypted file.\n"
                              "No: keep the changed copy as it is; Selvane asks again at the next start.");
  EXPECT_EQ(Decrypt(shown + "/diary.txt.tvo"), "monday, tuesday");
  EXPECT_TRUE(Names(temp).empty());
}

// Real boxes at start-up. The notice of what was kept belongs to the main
// window (which stays above all others) and is kept above it, so it can be
// seen and answered. A changed plaintext sent back meanwhile into a folder
// that is gone waits until the notice is closed: its failure comes after it,
// once, naming the file and the reason; the retries that follow say nothing,
// and the shut-down names the plaintext.
TEST_F(MainDialogTest, StartUpNoticesComeOneAfterTheOtherAboveTheMainWindow) {
  SELV_REQUIRE_UI();
  const std::string gone = dir.Sub("Archive");  // the encrypted file's folder, removed since
  auto ledger = std::make_unique<PlaintextLedger>(temp);  // an earlier session, ended since
  const std::string changed = ledger->CreateFolder(FolderKind::kOpened);
  WriteBytes(changed + "/diary.txt", "monday");
  ASSERT_TRUE(ledger->RecordOpened(changed, changed + "/diary.txt", gone + "/diary.txt.tvo", "diary.txt.tvo"));
  WriteBytes(changed + "/diary.txt", "monday, tuesday");
  ledger.reset();
  WriteBytes(temp + "/left.txt", "a file of unknown origin");
  dialog.SetStartSettle(CSelvaneDlg::StartSettle::kAsk);
  dialog.editWatch().SetIntervalsForTesting(std::chrono::milliseconds(50), std::chrono::milliseconds(150));
  const platform::ui::MessageBoxFunction recorder = platform::ui::SetMessageBoxFunction({});  // real boxes

  std::string notice, failure;
  wxWindow* noticeOwner = nullptr;
  wxWindow* noticeTransient = nullptr;
  bool noticeOnTop = false;
  bool secondBoxOverNotice = false;
  bool boxAfterFailure = false;
  std::chrono::steady_clock::time_point since;
  const auto waited = [&](int ms) { return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(ms); };
  ModalScript script;
  script.ThenWaitFor([&] { return Probe::Active().window() != dialog.Window(); })
      .Then([&] { Probe::Active().Click(platform::ui::kIdYes); })  // encrypt it back
      .ThenWaitFor([&] { return Probe::Active().window() != dialog.Window(); })
      .Then([&] {
        wxWindow* box = Probe::Active().window();
        notice = Probe::Active().Text(platform::ui::kIdMessageBoxText);
        noticeOwner = box->GetParent();
        noticeTransient = platform::ui::gtk::TransientParent(box);
        noticeOnTop = platform::ui::IsTopmost(box);
        since = std::chrono::steady_clock::now();
      })
      // Many passes of the watch while the notice is open.
      .ThenWaitFor([&] {
        if (platform::ui::ModalDepth() > 2) secondBoxOverNotice = true;
        return waited(800);
      })
      .Then([&] { Probe::Active().End(platform::ui::kIdOk); })
      .ThenWaitFor([&] { return Probe::Active().window() != dialog.Window(); })
      .Then([&] {
        failure = Probe::Active().Text(platform::ui::kIdMessageBoxText);
        Probe::Active().End(platform::ui::kIdOk);
        since = std::chrono::steady_clock::now();
      })
      // Retries, each 150 ms, fail quietly.
      .ThenWaitFor([&] {
        if (Probe::Active().window() != dialog.Window()) {
          boxAfterFailure = true;
          Probe::Active().End(platform::ui::kIdOk);
        }
        return waited(800);
      })
      .Then([&] {
        platform::ui::SetMessageBoxFunction(recorder);
        Probe::Active().CloseBox();
      });
  Run(script);
  platform::ui::SetMessageBoxFunction(recorder);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());

  EXPECT_NE(notice.find("left.txt"), std::string::npos) << notice;
  EXPECT_NE(noticeOwner, nullptr);
  EXPECT_EQ(noticeTransient, noticeOwner);
  EXPECT_TRUE(noticeOnTop);
  EXPECT_FALSE(secondBoxOverNotice);
  EXPECT_FALSE(boxAfterFailure);
  EXPECT_NE(failure.find("'diary.txt.tvo'"), std::string::npos) << failure;
  EXPECT_NE(failure.find(gone + "/diary.txt.tvo"), std::string::npos) << failure;
  EXPECT_NE(failure.find(std::strerror(ENOENT)), std::string::npos) << failure;
  EXPECT_NE(failure.find(changed + "/diary.txt"), std::string::npos) << failure;
  // The close tried once more, quietly; the shut-down names what stays.
  ASSERT_EQ(messages.texts.size(), 1u) << ::testing::PrintToString(messages.texts);
  EXPECT_NE(messages.texts[0].find("diary.txt.tvo"), std::string::npos) << messages.texts[0];
  EXPECT_EQ(ReadBytes(changed + "/diary.txt"), "monday, tuesday");
}

// Destruction hands the temporary folder to the ledger: an unchanged
// plaintext goes; a file of unknown origin stays and is named.
TEST_F(MainDialogTest, DestructionDeletesOnlyWhatTheGateLetsGo) {
  SELV_REQUIRE_UI();
  auto ledger = std::make_unique<PlaintextLedger>(temp);  // an earlier session, ended since
  const std::string opened = ledger->CreateFolder(FolderKind::kOpened);
  WriteBytes(opened + "/old.txt", "old");
  ASSERT_TRUE(ledger->RecordOpened(opened, opened + "/old.txt", shown + "/old.txt.tvo", "old.txt.tvo"));
  ledger.reset();
  WriteBytes(temp + "/left.txt", "plaintext");
  ModalScript script;
  script.Then([&] { Probe::Active().End(platform::ui::kIdCancel); });
  Run(script);
  EXPECT_EQ(Names(temp), std::vector<std::string>{"left.txt"});
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_NE(messages.texts[0].find("left.txt"), std::string::npos);
}

// The emergency KeyGlyph releases bytes that are not the FileKey: start-up
// goes on, the folder shows none of the encrypted files, and Registration is
// disabled (it would register the decoy and lose every real file).
TEST(MainDialogStartupTest, EmergencyKeyGlyphShowsAnEmptyFolder) {
  SELV_REQUIRE_UI();
  TempDir dir;
  MessageRecorder messages;
  RegisterSelvaneResources();
  const std::string prog = dir.MakeDir("prog");
  dir.MakeDir("prog/selv");
  MakeEncryptedFile(prog + "/secret.txt.tvo", "secret.txt", "the real thing");
  WriteBytes(prog + "/selv/selv.ini", "[FOLDER]\nDEFAULT=" + prog + "\n");
  WriteBytes(dir.Sub("mountinfo"), "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n");

  for (const KgResult result : {KG_OK, KG_EMERGENCY}) {
    FakeKeyGlyph keyglyph;
    keyglyph.verifyResult = result;
    // Verified: the record's secret (the key the file was written under);
    // emergency: other bytes.
    const unsigned char* released = result == KG_OK ? TestKey() : OtherKey();
    std::copy(released, released + 32, keyglyph.released);
    StartupEnvironment env;
    env.programPath = prog + "/Selvane";
    env.deviceRoot = dir.path();
    env.mountinfo = dir.Sub("mountinfo");
    env.stateFolder = dir.Sub("state");
    env.runtimeFolder = dir.Sub("run");
    env.keyglyph = &keyglyph;
    std::vector<std::string> items;
    bool registrationEnabled = false;
    env.runDialog = [&](CSelvaneDlg& d) {
      ModalScript script;
      script.Then([&] {
        items = ListItems();
        registrationEnabled = Probe::Active().Enabled(IDC_REGISTRATION);
        Probe::Active().Click(IDC_REGISTRATION);
      }).Then([&] {
        Probe::Active().End(platform::ui::kIdCancel);
      });
      return script.Run([&] { return d.DoModal(); });
    };
    CSelvaneApp app;
    EXPECT_EQ(app.InitInstance(env), StartupOutcome::kDialogRan);
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);  // start-up made the test program not dumpable
    const bool enrolled = std::find(keyglyph.calls.begin(), keyglyph.calls.end(), "Enroll") != keyglyph.calls.end();
    EXPECT_EQ(registrationEnabled, result == KG_OK);
    EXPECT_EQ(enrolled, result == KG_OK);
    if (result == KG_OK) {
      EXPECT_NE(std::find(items.begin(), items.end(), "secret.txt.tvo"), items.end());
    } else {
      EXPECT_EQ(std::find(items.begin(), items.end(), "secret.txt.tvo"), items.end());
      EXPECT_NE(std::find(items.begin(), items.end(), "selv"), items.end());
    }
  }
}

}  // namespace
}  // namespace filemanager

namespace filemanager {
namespace {

using namespace filemanager::testing;
using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;

wxListCtrl* FolderListControl() {
  return dynamic_cast<wxListCtrl*>(Probe::Active().window()->FindWindow(IDC_FOLDER_LIST));
}

// The label of the list's current (keyboard) row, or "" when there is none.
std::string CurrentRowLabel() {
  wxListCtrl* list = FolderListControl();
  const long row = list ? list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED) : -1;
  return row < 0 ? std::string() : list->GetItemText(row).ToStdString(wxConvUTF8);
}

std::vector<std::string> SelectedLabels() {
  std::vector<std::string> labels;
  const auto items = Probe::Active().Items(IDC_FOLDER_LIST);
  wxListCtrl* list = FolderListControl();
  for (long row = -1; list && (row = list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) >= 0;) {
    labels.push_back(items[static_cast<std::size_t>(row)]);
  }
  return labels;
}

int ViewStartX() {
  int x = 0, y = 0;
  FolderListControl()->GetViewStart(&x, &y);
  return x;
}

// After a reload (a change of the folder, a drop, a save-back) and after an
// open whose program leaves the focus alone, the list keeps its selection, its
// current row and its scroll position, and letters typed go on finding rows.
TEST_F(MainDialogTest, ListKeepsTheKeyboardAndItsPlaceAcrossReloads) {
  SELV_REQUIRE_UI();
  auto launcher = std::make_shared<ShortLivedLauncher>();
  launcher->startsPrograms = false;  // shown in a folder window, which takes no focus here
  auto previous = platform::SetDesktopLauncher(launcher);
  for (int i = 0; i < 80; ++i) MakeEncryptedFile(shown + "/f" + std::to_string(100 + i) + ".txt.tvo", "f", "x");
  MakeEncryptedFile(shown + "/apple.txt.tvo", "apple.txt", "a");
  MakeEncryptedFile(shown + "/zeta.txt.tvo", "zeta.txt", "z");
  int scrolled = -1;
  ModalScript script;
  script
      .Then([&] {
        dialog.SetFocusItem(IDC_FOLDER_LIST);
        wxListCtrl* list = FolderListControl();
        const int row = RowOf("f175.txt.tvo");
        ASSERT_GE(row, 0);
        Probe::Active().SelectRow(IDC_FOLDER_LIST, row);
        list->SetItemState(row, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
        list->EnsureVisible(row);
        scrolled = ViewStartX();
        // A reload of the same folder, as after a change or a drop.
        dialog.OnRefreshList();
        EXPECT_EQ(SelectedLabels(), std::vector<std::string>{"f175.txt.tvo"});
        EXPECT_EQ(CurrentRowLabel(), "f175.txt.tvo");
        EXPECT_EQ(ViewStartX(), scrolled);
        Probe::Active().Type("z");
        EXPECT_EQ(SelectedLabels(), std::vector<std::string>{"zeta.txt.tvo"});
        // An open; the program (here a folder window) does not take the focus.
        Probe::Active().ActivateRow(IDC_FOLDER_LIST, RowOf("apple.txt.tvo"));
      })
      .ThenWaitFor([&] { return !launcher->opened.empty() || !launcher->folders.empty(); })
      .Then([&] {
        Probe::Active().Type("z");
        EXPECT_EQ(SelectedLabels(), std::vector<std::string>{"zeta.txt.tvo"});
        Probe::Active().End(platform::ui::kIdCancel);
      });
  Run(script);
  platform::SetDesktopLauncher(previous);
  EXPECT_GT(scrolled, 0);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

// The label of the ".." row as the list paints it.
wxImage ParentRowLabel() {
  wxListCtrl* list = FolderListControl();
  wxRect label;
  if (!list || !list->GetItemRect(0, label, wxLIST_RECT_LABEL)) return {};
  const wxPoint at = list->GetScreenPosition() + label.GetPosition() - Probe::Active().ScreenRect().GetPosition();
  label.Inflate(4);
  return Probe::Active().Screenshot().GetSubImage(wxRect(at - wxPoint(4, 4), label.GetSize()));
}

bool SamePixels(const wxImage& a, const wxImage& b) {
  return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
         std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
}

// A shown folder with nothing selected has no current row: the list with
// the focus draws no focus box on the ".." row's label, which looks as it
// does without the focus. The first key pressed in the list gives it its
// current row, so that arrows and letters work as before.
TEST_F(MainDialogTest, ListWithNothingSelectedDrawsNoFocusBoxUntilAKeyIsPressed) {
  SELV_REQUIRE_UI();
  MakeEncryptedFile(shown + "/apple.txt.tvo", "apple.txt", "a");
  MakeEncryptedFile(shown + "/zeta.txt.tvo", "zeta.txt", "z");
  wxImage unfocused, focused;
  std::string currentWithFocus = "?";
  ModalScript script;
  script.Then([&] { dialog.SetFocusItem(IDC_PATH_EDIT); })
      .Then([&] {
        ASSERT_EQ(ListItems().at(0), "..");
        unfocused = ParentRowLabel();
        dialog.SetFocusItem(IDC_FOLDER_LIST);
      })
      .Then([&] {
        wxWindow* focus = platform::ui::gtk::FocusedChild(dialog.Window());
        ASSERT_TRUE(focus && (focus == FolderListControl() || focus->GetParent() == FolderListControl()));
        focused = ParentRowLabel();
        currentWithFocus = CurrentRowLabel();
        Probe::Active().Type("z");
        EXPECT_EQ(SelectedLabels(), std::vector<std::string>{"zeta.txt.tvo"});
        Probe::Active().End(platform::ui::kIdCancel);
      });
  Run(script);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
  EXPECT_EQ(currentWithFocus, "");
  EXPECT_TRUE(SamePixels(unfocused, focused));
}

// A change seen while a drop ran is shown by the drop's own reload; the next
// open does not reload the list once more.
TEST_F(MainDialogTest, AChangeShownByADropIsNotReloadedAgainAtTheNextOpen) {
  SELV_REQUIRE_UI();
  auto launcher = std::make_shared<ShortLivedLauncher>();
  launcher->startsPrograms = false;
  auto previous = platform::SetDesktopLauncher(launcher);
  MakeEncryptedFile(shown + "/apple.txt.tvo", "apple.txt", "a");
  const std::string big = dir.Sub("big.bin");
  WriteBytes(big, Pattern(32 * 1024 * 1024));
  std::chrono::steady_clock::time_point dropEnded;
  ModalScript script;
  script
      .Then([&] {
        // The drop writes into the shown folder: the watch sees it while the drop runs.
        Probe::Active().DropFiles(IDC_FOLDER_LIST, {big});
        dropEnded = std::chrono::steady_clock::now();
      })
      // Whatever the watch still asks for has come and gone.
      .ThenWaitFor([&] { return std::chrono::steady_clock::now() - dropEnded > std::chrono::milliseconds(2500); })
      .Then([&] {
        EXPECT_GE(RowOf("big.bin.tvo"), 0);
        // A mark on a row that only a reload takes away.
        FolderListControl()->SetItemText(RowOf("apple.txt.tvo"), "marked");
        Probe::Active().ActivateRow(IDC_FOLDER_LIST, RowOf("marked"));
      })
      .ThenWaitFor([&] { return !launcher->opened.empty() || !launcher->folders.empty(); })
      .Then([&] {
        EXPECT_GE(RowOf("marked"), 0) << "the list was reloaded again";
        Probe::Active().End(platform::ui::kIdCancel);
      });
  script.Run([this] { return dialog.DoModal(); }, std::chrono::milliseconds(15000));
  platform::SetDesktopLauncher(previous);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

// A change the watch reports while a drop's closing reload is listing the
// folder is not taken for shown: a refresh of its own follows the drop, and
// an open after a busy reload reloads the list. The change is delivered
// through the listing hook, so no real write races the listing; what is
// dropped (a pipe) and opened writes nothing into the shown folder.
TEST_F(MainDialogTest, AChangeSeenWhileAReloadListsIsShownAfterwards) {
  SELV_REQUIRE_UI();
  auto launcher = std::make_shared<ShortLivedLauncher>();
  launcher->startsPrograms = false;
  auto previous = platform::SetDesktopLauncher(launcher);
  MakeEncryptedFile(shown + "/apple.txt.tvo", "apple.txt", "a");
  const std::string pipe = dir.Sub("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  int changesDelivered = 0;
  // Once, and only during a listing that runs while the list is busy.
  dialog.SetListingHook([&] {
    if (changesDelivered == 0 && dialog.list().IsBusy()) {
      ++changesDelivered;
      dialog.NoteChangeWhileBusy();
    }
  });
  int refreshesBefore = 0;
  ModalScript script;
  script
      .Then([&] {
        refreshesBefore = dialog.folderWatchRefreshes();
        ASSERT_TRUE(Probe::Active().DropFiles(IDC_FOLDER_LIST, {pipe}));
      })
      // The drop has reloaded the list while busy and ended.
      .ThenWaitFor([&] { return changesDelivered == 1 && !dialog.list().IsBusy(); })
      // A refresh of its own follows (the script's limit ends the wait when none comes).
      .ThenWaitFor([&] { return dialog.folderWatchRefreshes() > refreshesBefore; })
      .Then([&] {
        // The same while a reload runs busy by other work, seen at the next open.
        changesDelivered = 0;
        {
          CFolderListCtrl::BusyScope busy(dialog.list());
          ASSERT_TRUE(busy.held());
          dialog.OnRefreshList();
        }
        ASSERT_EQ(changesDelivered, 1);
        FolderListControl()->SetItemText(RowOf("apple.txt.tvo"), "marked");
        Probe::Active().ActivateRow(IDC_FOLDER_LIST, RowOf("marked"));
      })
      .ThenWaitFor([&] { return !launcher->opened.empty() || !launcher->folders.empty(); })
      .Then([&] {
        EXPECT_LT(RowOf("marked"), 0) << "the change seen during the listing was lost";
        Probe::Active().End(platform::ui::kIdCancel);
      });
  Run(script);
  dialog.SetListingHook(nullptr);
  platform::SetDesktopLauncher(previous);
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

// A file that cannot decrypt at all is named as damaged or not of this
// registration, in both languages; the file stays as it is.
TEST_F(MainDialogTest, AFileThatCannotDecryptIsCalledDamaged) {
  SELV_REQUIRE_UI();
  MakeEncryptedFile(shown + "/cut.txt.tvo", "cut.txt", Pattern(100));
  const std::string whole = ReadBytes(shown + "/cut.txt.tvo");
  WriteBytes(shown + "/cut.txt.tvo", whole.substr(0, whole.size() - 16));
  MakeEncryptedFile(shown + "/long.txt.tvo", "long.txt", Pattern(100));
  WriteBytes(shown + "/long.txt.tvo", ReadBytes(shown + "/long.txt.tvo") + std::string(16, 'x'));
  MakeEncryptedFile(shown + "/name.txt.tvo", "a/b", "a name that is no file name");
  const std::string english =
      "' cannot be decrypted: the file is damaged, or it was not encrypted under this registration of your "
      "KeyGlyphs. It is left as it is.";
  const std::string japanese =
      "' を復号できません。ファイルが壊れているか、現在の KeyGlyph の登録で暗号化されたファイルではありません。"
      "ファイルはそのまま残してあります。";
  for (const bool inJapanese : {false, true}) {
    LanguageScope language(inJapanese ? platform::Language::Japanese : platform::Language::English);
    messages.texts.clear();
    ModalScript script;
    script.Then([&] {
      for (const char* name : {"cut.txt.tvo", "long.txt.tvo", "name.txt.tvo"}) {
        Probe::Active().ActivateRow(IDC_FOLDER_LIST, RowOf(name));
      }
      Probe::Active().End(platform::ui::kIdCancel);
    });
    Run(script);
    const std::string& text = inJapanese ? japanese : english;
    EXPECT_EQ(messages.texts, (std::vector<std::string>{"'cut.txt.tvo" + text, "'long.txt.tvo" + text,
                                                         "'name.txt.tvo" + text}));
  }
  EXPECT_EQ(ReadBytes(shown + "/cut.txt.tvo"), whole.substr(0, whole.size() - 16));
}

}  // namespace
}  // namespace filemanager
