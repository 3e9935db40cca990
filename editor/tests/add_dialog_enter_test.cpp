// Adding a symbol: the file chooser of "Add symbol" has its title and opens
// in the person's home, then in the folder of the last file chosen; Enter in
// the symbol-add dialog presses Add, its default button: the cut is added and
// the dialog stays open, in both languages, while the zoom and colour buttons
// are left alone. Keys travel the path of real keys (test driver).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>
#include <string>

#include "editor/add_dialog.h"
#include "editor/editor_dialog.h"
#include "editor/resources/ids.h"
#include "editor/resources/resources.h"
#include "editor/tests/editor_test_support.h"
#include "platform/sys/language.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/test_driver.h"

namespace editor {
namespace {

using platform::ui::kIdOk;
using platform::ui::kIdYes;
using platform::ui::testing::MessageBoxRecorder;
using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;
using test::Colour;
using test::ScratchFolder;
using test::WriteBmp;

class AddDialogEnterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SELV_REQUIRE_UI();
    RegisterEditorResources();
  }
  void TearDown() override { platform::SetCurrentLanguage(platform::Language::English); }
  ScratchFolder data_{"add_enter"};
};

TEST_F(AddDialogEnterTest, EnterAddsTheCutAndLeavesZoomAndColourAlone) {
  // 1000 x 600: the picture is shown reduced, so "+" is enabled.
  const std::string photo = data_.In("large.bmp");
  WriteBmp(photo, 1000, 600, [](int x, int y) {
    return Colour{static_cast<std::uint8_t>(x / 4), static_cast<std::uint8_t>(y / 3), 128};
  });
  auto previous = platform::ui::SetOpenFileFunction(
      [&](const platform::ui::OpenFileRequest&) { return std::optional<std::string>(photo); });
  for (platform::Language lang : {platform::Language::English, platform::Language::Japanese}) {
    platform::SetCurrentLanguage(lang);
    const std::string tag = lang == platform::Language::Japanese ? "ja" : "en";
    SCOPED_TRACE(tag);
    MessageBoxRecorder boxes;
    boxes.Answer(kIdYes);  // 514 at the close
    CSymbolEditorDlg dialog(data_.folder());
    ModalScript script;
    script.Then([&] { Probe::Active().Click(IDC_ADD_SYMBOL); });
    script.Then([&] {
      auto* add = dynamic_cast<CSymbolAddDlg*>(Probe::Active().dialog());
      ASSERT_NE(add, nullptr);
      Probe p = Probe::Active();
      const int divisor = add->divisor();
      ASSERT_GT(divisor, 1);
      EXPECT_TRUE(p.Enabled(IDC_ZOOM_IN));
      EXPECT_TRUE(p.IsDefault(kIdOk));
      p.Key(platform::ui::kVkReturn);
      EXPECT_EQ(dialog.store().GetCount(), 1);
      EXPECT_EQ(Probe::Active().dialog(), add);  // still open for the next cut
      EXPECT_EQ(add->divisor(), divisor);        // not zoomed
      EXPECT_EQ(add->GetChannels(), 3);          // not grayed
      p.Key(platform::ui::kVkReturn);
      EXPECT_EQ(dialog.store().GetCount(), 2);
      EXPECT_TRUE(p.SaveScreenshot(platform::ui::testing::ScreenshotDir() + "/editor_add_after_enter_" + tag + ".png"));
      p.Key(platform::ui::kVkEscape);  // Close
    });
    script.Then([&] {
      EXPECT_EQ(Probe::Active().dialog(), &dialog);
      EXPECT_EQ(Probe::Active().Text(IDC_COUNT_TEXT), "2");
      Probe::Active().CloseBox();
    });
    script.Run([&] { return dialog.DoModal(); });
    EXPECT_TRUE(script.finished()) << (script.problems().empty() ? "" : script.problems()[0]);
  }
  platform::ui::SetOpenFileFunction(previous);
}

TEST_F(AddDialogEnterTest, ChooserHasItsTitleAndOpensAtHomeThenInTheLastFolder) {
  const std::string home = data_.In("home");
  const std::string pictures = data_.In("pictures");
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(pictures);
  const std::string photo = pictures + "/small.bmp";
  WriteBmp(photo, 40, 30, [](int, int) { return Colour{10, 200, 30}; });
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  ::setenv("HOME", home.c_str(), 1);
  for (platform::Language lang : {platform::Language::English, platform::Language::Japanese}) {
    platform::SetCurrentLanguage(lang);
    std::vector<platform::ui::OpenFileRequest> asked;
    std::vector<std::optional<std::string>> answers = {photo, std::nullopt, std::nullopt};
    auto previous = platform::ui::SetOpenFileFunction([&](const platform::ui::OpenFileRequest& r) {
      asked.push_back(r);
      return answers[asked.size() - 1];
    });
    MessageBoxRecorder boxes;
    CSymbolEditorDlg dialog(data_.folder());
    ModalScript script;
    script.Then([&] { Probe::Active().Click(IDC_ADD_SYMBOL); });
    script.Then([&] { Probe::Active().Key(platform::ui::kVkEscape); });  // the add dialog's Close
    script.Then([&] {
      Probe::Active().Click(IDC_ADD_SYMBOL);  // cancelled
      Probe::Active().Click(IDC_ADD_SYMBOL);  // cancelled
      Probe::Active().CloseBox();
    });
    script.Run([&] { return dialog.DoModal(); });
    EXPECT_TRUE(script.finished()) << (script.problems().empty() ? "" : script.problems()[0]);
    platform::ui::SetOpenFileFunction(previous);
    ASSERT_EQ(asked.size(), 3u);
    const std::string title = lang == platform::Language::Japanese ? "開く" : "Open";
    for (const auto& r : asked) EXPECT_EQ(r.title, title);
    EXPECT_EQ(asked[0].folder, home);
    EXPECT_EQ(asked[1].folder, pictures);
    EXPECT_EQ(asked[2].folder, pictures);  // a cancelled choice keeps the folder
  }
  if (old_home) {
    ::setenv("HOME", saved_home.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

}  // namespace
}  // namespace editor
