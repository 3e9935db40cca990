// Pictures of the KeyGlyph dialogs as a user sees them, in English and
// Japanese: dialog 161, and dialog 105 on 4 x 4 and 8 x 8 grids with keyboard
// mode on and a few symbols chosen, and for the emergency symbol; and the whole
// screen while dialog 161's grid runs. They are written as PNG files to the
// build folder's "screenshots" folder for people to look at; the test checks
// only that they were written.
#include <wx/display.h>
#include <wx/image.h>
#include <wx/window.h>

#include <filesystem>
#include <string>

#include "keyglyph/tests/glyph_test_support.h"
#include "platform/sys/language.h"
#include "platform/ui/gtk_access.h"

namespace {

using platform::Language;
using platform::ui::testing::ModalScript;
using platform::ui::testing::Probe;

class ScreenshotTest : public kgtest::GlyphDialogTest {
 protected:
  void SetUp() override {
    GlyphDialogTest::SetUp();
    if (IsSkipped()) return;
    previousLanguage_ = platform::CurrentLanguage();
    for (const char* title : {"Garden", "Harbour lights", "Shapes and colours"})
      kgtest::WriteTestScreen(ScreensFolderPath(), title, 64);
  }
  void TearDown() override {
    platform::SetCurrentLanguage(previousLanguage_);
    GlyphDialogTest::TearDown();
  }
  static const char* Suffix(Language lang) { return lang == Language::Japanese ? "ja" : "en"; }

  // Every drop-down list of the open dialog shows its text whole: it is at least
  // as tall as its font needs, and lists above one another do not overlap.
  static void ExpectListsShowTheirTextWhole(const Probe& p, const std::vector<int>& ids) {
    std::vector<wxRect> rects;
    for (int id : ids) {
      SCOPED_TRACE(id);
      wxWindow* list = p.window()->FindWindow(id);
      ASSERT_NE(list, nullptr);
      EXPECT_GE(list->GetSize().y, list->GetBestSize().y);
      EXPECT_GE(list->GetSize().y, list->GetCharHeight() + 4);
      rects.push_back(list->GetRect());
    }
    for (std::size_t i = 1; i < rects.size(); ++i) {
      if (rects[i].x == rects[i - 1].x) {
        EXPECT_LT(rects[i - 1].GetBottom(), rects[i].GetTop()) << ids[i];
      }
    }
  }

  Language previousLanguage_ = Language::English;
};

TEST_F(ScreenshotTest, SymbolInputDialogs) {
  struct Shot {
    int gridSize;
    int mode;
    const char* name;
  };
  const Shot shots[] = {
      {0, KG_MODE_REGISTER, "4x4_keyboard"},
      {2, KG_MODE_REGISTER, "8x8_keyboard"},
      {0, KG_MODE_EMERGENCY, "4x4_emergency"},  // the longest instruction on the narrowest grid
  };
  for (const Language lang : {Language::English, Language::Japanese}) {
    for (const Shot& shot : shots) {
      platform::SetCurrentLanguage(lang);
      KeyGlyphState& s = KgState();
      s.mode = shot.mode;
      s.registeredSymbols = u"002009";
      s.settings.gridSize = shot.gridSize;
      s.settings.screenName = u"Shapes and colours";
      ASSERT_EQ(FileTimeStamp(ScreensFolderPath() + "/Shapes and colours.bmp", &s.settings.screenTime), 1);
      const std::string file =
          platform::ui::testing::ScreenshotDir() + "/keyglyph_105_" + shot.name + "_" + Suffix(lang) + ".png";
      std::filesystem::remove(file);
      ModalScript script;
      script.Then([&] {
        Probe p = Probe::Active();
        if (shot.mode == KG_MODE_EMERGENCY) {
          kgtest::ClickSymbols(p, {7});
        } else {
          p.Click(IDC_KG_KEYBOARD);
          kgtest::ClickSymbols(p, {2, 9, 14});
        }
      });
      script.Then([&] {
        Probe p = Probe::Active();
        EXPECT_TRUE(p.SaveScreenshot(file));
        EXPECT_TRUE(p.HasIcon());  // the program's window icon
        ExpectListsShowTheirTextWhole(p, {IDC_KG_SCALE});
        p.Click(IDC_KG_RETURN);
      });
      EXPECT_EQ(script.Run([] { return RunKeyGlyphDialog(nullptr, IDD_KG_SYMBOL_INPUT); }), KG_RETURN);
      EXPECT_TRUE(std::filesystem::exists(file)) << file;
    }
  }
}

TEST_F(ScreenshotTest, RegistrationDialogs) {
  for (const Language lang : {Language::English, Language::Japanese}) {
    platform::SetCurrentLanguage(lang);
    const std::string file = platform::ui::testing::ScreenshotDir() + "/keyglyph_161_" + Suffix(lang) + ".png";
    const std::string gridFile =
        platform::ui::testing::ScreenshotDir() + "/keyglyph_161_under_grid_" + Suffix(lang) + ".png";
    std::filesystem::remove(file);
    std::filesystem::remove(gridFile);
    wxWindow* registration = nullptr;
    ModalScript script;
    script.Then([&] {
      Probe p = Probe::Active();
      EXPECT_TRUE(p.SaveScreenshot(file));
      EXPECT_TRUE(p.HasIcon());  // the program's window icon
      ExpectListsShowTheirTextWhole(p, {IDC_KG_GRID_SIZE, IDC_KG_POSITION, IDC_KG_ENTRY_TIMES, IDC_KG_TOLERANCE,
                                        IDC_KG_EMERGENCY, IDC_KG_IN_ORDER, IDC_KG_CHILD_LOCK,
                                        IDC_KG_OVERALL_TOLERANCE});
      registration = p.window();
      p.Click(IDC_KG_REGISTER);
    });
    // The whole screen while the grid runs: the registration window is
    // hidden, not left behind the grid.
    script.Then([&] {
      const wxRect screen = wxDisplay(0u).GetGeometry();
      wxImage image;
      EXPECT_TRUE(platform::ui::gtk::ReadScreen(screen.x, screen.y, screen.width, screen.height, &image) &&
                  image.SaveFile(wxString::FromUTF8(gridFile), wxBITMAP_TYPE_PNG));
      EXPECT_FALSE(registration->IsShown());
      Probe::Active().Click(IDC_KG_RETURN);
    });
    script.Then([&] { Probe::Active().Click(IDC_KG_RETURN); });
    EXPECT_EQ(script.Run([] { return RunKeyGlyphDialog(nullptr, IDD_KG_REGISTRATION); }), KG_RETURN);
    EXPECT_TRUE(script.finished()) << ::testing::PrintToString(script.problems());
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_TRUE(std::filesystem::exists(gridFile)) << gridFile;
  }
}

}  // namespace
