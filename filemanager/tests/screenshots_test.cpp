// Screenshots of the file manager's windows, English and Japanese, written to
// <build>/screenshots for a person to look at: the main dialog showing a
// folder with encrypted files, the main dialog during an encryption (progress
// and stop), and the replace and delete questions. The checks are only that
// each picture was taken and shows what it is meant to show.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "filemanager/app.h"
#include "filemanager/main_dialog.h"
#include "filemanager/resources/dialog_ids.h"
#include "filemanager/tests/main_dialog_support.h"
#include "keyglyph/icon.h"
#include "platform/sys/directory.h"
#include "platform/ui/app.h"
#include "platform/ui/test_driver.h"

#include <wx/timer.h>

namespace filemanager {
namespace {

using namespace filemanager::testing;
using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;

struct LanguageCase {
  platform::Language language;
  const char* suffix;
};

class ScreenshotsTest : public ::testing::TestWithParam<LanguageCase> {
 protected:
  ScreenshotsTest() : language(GetParam().language), dialog(&keyglyph) {
    RegisterSelvaneResources();
    data = dir.MakeDir("data");
    temp = data + "/temp";
    platform::MakePrivateFolder(temp);
    shown = dir.MakeDir("Documents");
    for (const char* folder : {"Contracts", "Photos 2025", "Taxes"}) dir.MakeDir(std::string("Documents/") + folder);
    const char* files[] = {"minutes-0412.txt", "budget.xlsx", "floor plan.pdf", "passport.png",
                           "letter.docx",      "notes.md",    "archive.zip",    "song.ogg"};
    for (const char* f : files) MakeEncryptedFile(shown + "/" + f + ".tvo", f, std::string("content of ") + f);
    dialog.SetBaseFolder(dir.path());
    dialog.SetDataFolder(data);
    dialog.SetTempFolder(temp);
    dialog.SetCurrentFolder(shown);
    dialog.SetSettingsDrive("/");
    dialog.SetFileKey(TestKey());
  }

  std::string Shot(const std::string& name) const {
    return platform::ui::testing::ScreenshotDir() + "/selvane_" + name + "_" + GetParam().suffix + ".png";
  }

  LanguageScope language;
  TempDir dir;
  MessageRecorder messages;
  FakeKeyGlyph keyglyph;
  CSelvaneDlg dialog;
  std::string data, temp, shown;
};

TEST_P(ScreenshotsTest, MainDialogWithEncryptedFiles) {
  SELV_REQUIRE_UI();
  ModalScript script;
  script.Then([&] {
    Probe::Active().SelectRow(IDC_FOLDER_LIST, 5);
    EXPECT_EQ(Probe::Active().Items(IDC_FOLDER_LIST).size(), 12u);
    EXPECT_TRUE(Probe::Active().SaveScreenshot(Shot("main")));
    // The window icon, which the test display draws no title bar for: saved
    // on its own, as large as the desktop shows it in a task list.
    EXPECT_TRUE(Probe::Active().HasIcon());
    EXPECT_TRUE(keyglyph_ui::WindowIcon(64).ConvertToImage().SaveFile(Shot("icon"), wxBITMAP_TYPE_PNG));
    Probe::Active().End(platform::ui::kIdCancel);
  });
  script.Run([&] { return dialog.DoModal(); });
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

// A folder with more files than fit, some with long names: the rows come
// sorted by name (folders first), the list scrolls, and a long name is cut
// with "…" keeping its ending visible.
TEST_P(ScreenshotsTest, CrowdedFolderWithLongNames) {
  SELV_REQUIRE_UI();
  const std::string crowded = dir.MakeDir("Crowded");
  dir.MakeDir("Crowded/zeta");
  dir.MakeDir("Crowded/Alpha");
  for (int i = 40; i > 0; --i) {
    char name[64];
    std::snprintf(name, sizeof name, "scan %02d.pdf", i);
    MakeEncryptedFile(crowded + "/" + name + ".tvo", name, "scan");
  }
  MakeEncryptedFile(crowded + "/annual-report-of-the-housing-association-2025-final-v3.pdf.tvo",
                    "annual-report-of-the-housing-association-2025-final-v3.pdf", "report");
  dialog.SetCurrentFolder(crowded);
  ModalScript script;
  script.Then([&] {
    const std::vector<std::string> items = Probe::Active().Items(IDC_FOLDER_LIST);
    ASSERT_EQ(items.size(), 44u);
    EXPECT_EQ(items[0], "..");
    EXPECT_EQ(items[1], "Alpha");
    EXPECT_EQ(items[2], "zeta");
    EXPECT_EQ(items[3], "annual-repo\u2026final-v3.pdf.tvo");
    EXPECT_EQ(items[4], "scan 01.pdf.tvo");
    EXPECT_EQ(items[43], "scan 40.pdf.tvo");
    EXPECT_TRUE(Probe::Active().SaveScreenshot(Shot("crowded")));
    Probe::Active().End(platform::ui::kIdCancel);
  });
  script.Run([&] { return dialog.DoModal(); });
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
}

TEST_P(ScreenshotsTest, DuringAnEncryptionWithProgressAndStop) {
  SELV_REQUIRE_UI();
  // Large enough to be caught half-way through.
  const std::string big = dir.Sub("holiday-video.mp4");
  WriteBytes(big, Pattern(24 * 1024 * 1024));
  bool taken = false;
  bool stopVisible = false;
  int progress = -1;
  std::string state;
  // Fires between the chunks of the drop (each chunk lets one event
  // through): waits for the bar to be well on its way, takes the picture,
  // then presses Stop.
  wxTimer watch;
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    Probe main(dialog.Window());
    if (taken || main.Pos(IDC_PROGRESS) < 40) return;
    watch.Stop();
    taken = main.SaveScreenshot(Shot("encrypting"));
    progress = main.Pos(IDC_PROGRESS);
    stopVisible = main.Visible(IDC_STOP) && main.Enabled(IDC_STOP);
    state = main.Text(IDC_STATE_TEXT);
    main.Click(IDC_STOP);
  });
  ModalScript script;
  script.Then([&] {
    watch.Start(20);
    Probe::Active().DropFiles(IDC_FOLDER_LIST, {big});
  })
      .ThenWaitFor([&] { return taken && !dialog.list().IsBusy(); })
      .Then([&] {
        // Stopped: no partial file is left, the idle look is back.
        EXPECT_FALSE(Probe::Active().Visible(IDC_PROGRESS));
        Probe::Active().End(platform::ui::kIdCancel);
      });
  script.Run([&] { return dialog.DoModal(); }, std::chrono::milliseconds(60000));
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
  EXPECT_TRUE(taken);
  EXPECT_GE(progress, 40);
  EXPECT_TRUE(stopVisible);
  EXPECT_FALSE(state.empty());
  EXPECT_FALSE(Exists(shown + "/holiday-video.mp4.tvo"));
}

TEST_P(ScreenshotsTest, ReplaceAndDeleteQuestions) {
  SELV_REQUIRE_UI();
  const std::string again = dir.Sub("budget.xlsx");
  WriteBytes(again, "new budget");
  ASSERT_EQ(::chmod((shown + "/letter.docx.tvo").c_str(), 0444), 0);
  bool replaceShot = false, deleteShot = false;
  ModalScript script;
  script.Then([&] { Probe::Active().DropFiles(IDC_FOLDER_LIST, {again}); })
      .Then([&] {
        replaceShot = Probe::Active().SaveScreenshot(Shot("question_replace"));
        Probe::Active().Click(IDC_OVERWRITE_NO);
      })
      .Then([&] {
        const auto items = Probe::Active().Items(IDC_FOLDER_LIST);
        for (size_t i = 0; i < items.size(); ++i) {
          if (items[i] == "letter.docx.tvo") Probe::Active().SelectRow(IDC_FOLDER_LIST, static_cast<int>(i));
        }
        Probe::Active().Key(platform::ui::kVkDelete);
      })
      .Then([&] {
        deleteShot = Probe::Active().SaveScreenshot(Shot("question_delete"));
        Probe::Active().Click(IDC_DELETE_NO);
      })
      .Then([&] { Probe::Active().End(platform::ui::kIdCancel); });
  script.Run([&] { return dialog.DoModal(); });
  EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
  EXPECT_TRUE(replaceShot);
  EXPECT_TRUE(deleteShot);
  EXPECT_TRUE(Exists(shown + "/letter.docx.tvo"));
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenshotsTest,
                         ::testing::Values(LanguageCase{platform::Language::English, "en"},
                                           LanguageCase{platform::Language::Japanese, "ja"}),
                         [](const auto& info) { return std::string(info.param.suffix); });

}  // namespace
}  // namespace filemanager
