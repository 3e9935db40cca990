// Dialogs from templates: dialog units, controls by id, commands, the keys of
// the dialog manager, nesting, timers, language selection.
#include "platform/ui/dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include "platform/sys/language.h"
#include "platform/ui/app.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/tests/ui_test_support.h"

namespace platform::ui {
namespace {

using test::RecordingDialog;
using testing::ModalScript;
using testing::Probe;

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SELV_REQUIRE_UI();
    test::RegisterTestDialogs();
    saved_ = CurrentLanguage();
    SetCurrentLanguage(Language::English);
  }
  void TearDown() override { SetCurrentLanguage(saved_); }
  Language saved_ = Language::English;
};

// Base units measured here, from the font the template names, as the desktop
// defines them: average of the 52 letters' widths and the character height.
BaseUnits Measure(const char* face, int points) {
  wxBitmap scratch(4, 4);
  wxMemoryDC dc(scratch);
  dc.SetFont(ResolveFont(face, points));
  wxCoord w = 0, h = 0;
  dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &w, &h);
  return BaseUnits{(w / 26 + 1) / 2, dc.GetCharHeight()};
}

int Px(int du, int base, int div) { return (du * base + div / 2) / div; }

TEST_F(DialogTest, DialogUnitsFollowTheTemplateFont) {
  // The same layout at two font sizes: every pixel rectangle follows its font.
  static constexpr ControlTemplate kControls[] = {
      {5, ControlKind::PaintArea, "", 7, 9, 101, 37},
      {6, ControlKind::Static, "x", 150, 60, 33, 11},
  };
  static constexpr DialogTemplate kSmallFont{200, 100, "Tahoma", 8, "t", kControls};
  static constexpr DialogTemplate kLargeFont{200, 100, "Tahoma", 16, "t", kControls};
  for (const DialogTemplate* t : {&kSmallFont, &kLargeFont}) {
    const BaseUnits b = Measure(t->font_face, t->font_points);
    ASSERT_GT(b.x, 3);
    ASSERT_GT(b.y, 8);
    Dialog dialog(t);
    ModalScript script;
    script.Then([&] {
      EXPECT_EQ(dialog.base_units().x, b.x);
      EXPECT_EQ(dialog.base_units().y, b.y);
      EXPECT_EQ(dialog.ClientSize(), wxSize(Px(200, b.x, 4), Px(100, b.y, 8)));
      EXPECT_EQ(dialog.ItemRect(5), (Rect{Px(7, b.x, 4), Px(9, b.y, 8), Px(101, b.x, 4), Px(37, b.y, 8)}));
      EXPECT_EQ(dialog.ItemRect(6), (Rect{Px(150, b.x, 4), Px(60, b.y, 8), Px(33, b.x, 4), Px(11, b.y, 8)}));
      Probe::Active().End(kIdOk);
    });
    EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), kIdOk);
    EXPECT_TRUE(script.finished());
  }
  // Twice the points give clearly larger dialogs.
  EXPECT_GT(Measure("Tahoma", 16).x, Measure("Tahoma", 8).x * 3 / 2);
}

TEST_F(DialogTest, ControlsAreReachedByIdWithTheirTemplateState) {
  RecordingDialog dialog;
  ModalScript script;
  script.Then([&] {
    Probe p = Probe::Active();
    ASSERT_EQ(p.dialog(), &dialog);
    EXPECT_EQ(p.Title(), "All controls");
    // The first control that takes the focus, in template order.
    EXPECT_EQ(p.Focus(), dialog.Item(test::kEditRo));
    EXPECT_EQ(p.Text(test::kStaticLabel), "Label text");
    EXPECT_EQ(p.Text(test::kEditRo), "read only");
    EXPECT_EQ(p.Text(test::kEndButton), "End");
    EXPECT_FALSE(p.Visible(test::kHiddenButton));
    EXPECT_TRUE(p.Visible(test::kEndButton));
    EXPECT_FALSE(p.Enabled(test::kDisabledButton));
    EXPECT_TRUE(p.Enabled(test::kEndButton));
    EXPECT_TRUE(p.IsDefault(kIdOk));
    EXPECT_FALSE(p.Exists(4711));
    EXPECT_FALSE(p.Click(test::kDisabledButton));
    EXPECT_FALSE(p.Click(test::kHiddenButton));

    // Changing state through the dialog is what the probe reads back.
    dialog.SetItemText(test::kStaticLabel, "Changed");
    dialog.SetItemText(test::kEditRo, "***** *");
    dialog.EnableItem(test::kDisabledButton, true);
    dialog.ShowItem(test::kHiddenButton, true);
    for (const char* s : {"1/1", "1/2", "1/4"}) dialog.AddString(test::kCombo, s);
    dialog.SetCurSel(test::kCombo, 1);
    dialog.AddString(test::kList, "alpha");
    dialog.AddString(test::kList, "Beta");
    dialog.SetRange(test::kProgressBar, 0, 100);
    dialog.SetPos(test::kProgressBar, 33);
    dialog.SetButtonPressed(kIdOk, true);
    EXPECT_EQ(p.Text(test::kStaticLabel), "Changed");
    EXPECT_EQ(p.Text(test::kEditRo), "***** *");
    EXPECT_TRUE(p.Enabled(test::kDisabledButton));
    EXPECT_TRUE(p.Visible(test::kHiddenButton));
    EXPECT_EQ(p.Items(test::kCombo), (std::vector<std::string>{"1/1", "1/2", "1/4"}));
    EXPECT_EQ(p.Selection(test::kCombo), 1);
    EXPECT_EQ(dialog.FindStringPrefix(test::kList, "be"), 1);
    EXPECT_EQ(dialog.FindStringPrefix(test::kList, "gamma"), -1);
    EXPECT_EQ(p.Pos(test::kProgressBar), 33);
    EXPECT_TRUE(p.Pressed(kIdOk));
    dialog.SetButtonPressed(kIdOk, false);
    EXPECT_FALSE(p.Pressed(kIdOk));
    dialog.SetScrollInfo(test::kScrollCtl, 0, 300, 100, 150);
    EXPECT_EQ(p.Pos(test::kScrollCtl), 150);
    dialog.SetScrollInfo(test::kScrollCtl, 0, 300, 100, 290);  // clamped to max - page + 1
    EXPECT_EQ(p.Pos(test::kScrollCtl), 201);

    // User actions raise the controls' notifications.
    EXPECT_TRUE(p.SelectIndex(test::kCombo, 2));
    EXPECT_TRUE(p.SelectIndex(test::kList, 0));
    EXPECT_TRUE(p.SetCheck(test::kCheck, true));
    EXPECT_TRUE(p.Checked(test::kCheck));
    EXPECT_TRUE(p.Click(test::kCheck));
    EXPECT_FALSE(p.Checked(test::kCheck));
    EXPECT_EQ(p.Text(test::kHelpButton), "Help(&H)");
    EXPECT_TRUE(p.Click(test::kHelpButton));
    EXPECT_TRUE(p.Click(test::kEndButton));
  });
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), test::kEndCode);
  EXPECT_TRUE(script.finished());
  const std::vector<std::pair<int, Notify>> expected = {
      {test::kCombo, Notify::SelChange}, {test::kList, Notify::SelChange}, {test::kCheck, Notify::Clicked},
      {test::kCheck, Notify::Clicked},   {test::kHelpButton, Notify::Clicked},
      {test::kEndButton, Notify::Clicked},
  };
  EXPECT_EQ(dialog.commands, expected);
  EXPECT_FALSE(dialog.IsOpen());
  EXPECT_EQ(dialog.Item(test::kEndButton), nullptr);  // controls live with the window
}

// The dialog manager's keys and the close box, each ending a fresh dialog.
TEST_F(DialogTest, EnterEscapeAndCloseBoxEndAsTheDialogManagerDoes) {
  struct Case {
    const char* what;
    std::function<void(Probe&)> act;
    int expected;
  };
  const Case cases[] = {
      {"Escape sends Cancel", [](Probe& p) { p.Key(kVkEscape); }, kIdCancel},
      {"Enter presses the default button", [](Probe& p) { p.Key(kVkReturn); }, kIdOk},
      {"close box sends Cancel", [](Probe& p) { p.window()->Close(); }, kIdCancel},
      {"Enter on a focused push button presses it",
       [](Probe& p) {
         p.dialog()->SetFocusItem(test::kEndButton);
         p.Key(kVkReturn);
       },
       test::kEndCode},
      {"Enter with a disabled default button does nothing",
       [](Probe& p) {
         p.dialog()->EnableItem(kIdOk, false);
         p.Key(kVkReturn);
         if (p.dialog()->IsOpen()) p.End(99);
       },
       99},
  };
  for (const Case& c : cases) {
    RecordingDialog dialog;
    ModalScript script;
    script.Then([&] {
      Probe p = Probe::Active();
      c.act(p);
    });
    EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), c.expected) << c.what;
    EXPECT_TRUE(script.finished()) << c.what;
  }
}

// A dialog whose first control in tab order is an ordinary push button (as a
// zoom button before Add): "Zoom" ends it with kEndCode, "Gray" with 13.
constexpr ControlTemplate kZoomFirstControls[] = {
    {test::kEndButton, ControlKind::PushButton, "Zoom", 7, 7, 40, 14},
    {test::kNestedButton, ControlKind::PushButton, "Gray", 7, 25, 40, 14},
    {kIdOk, ControlKind::PushButton, "Add", 60, 7, 40, 14, kCtlDefault},
    {kIdCancel, ControlKind::PushButton, "Close", 60, 25, 40, 14},
};
constexpr DialogTemplate kZoomFirstTemplate{110, 46, "Tahoma", 8, "Default button", kZoomFirstControls};

class ZoomFirstDialog : public Dialog {
 public:
  ZoomFirstDialog() : Dialog(&kZoomFirstTemplate) {}

 protected:
  void OnCommand(int id, Notify code) override {
    if (id == test::kEndButton) {
      EndDialog(test::kEndCode);
    } else if (id == test::kNestedButton) {
      EndDialog(13);
    } else {
      Dialog::OnCommand(id, code);
    }
  }
};

// Enter at opening presses the default button, not the button the focus
// happened to reach first; once the person moves to another button, Enter
// presses that one.
TEST_F(DialogTest, EnterAtOpeningPressesTheDefaultButtonNotTheFirstButton) {
  struct Case {
    const char* what;
    std::function<void(Probe&)> act;
    int expected;
  };
  const Case cases[] = {
      {"Enter at opening", [](Probe& p) { p.Key(kVkReturn); }, kIdOk},
      {"Enter after the person's move to Zoom",
       [](Probe& p) {
         p.dialog()->SetFocusItem(test::kEndButton);
         p.Key(kVkReturn);
       },
       test::kEndCode},
  };
  for (const Case& c : cases) {
    ZoomFirstDialog dialog;
    ModalScript script;
    script.Then([&] {
      Probe p = Probe::Active();
      EXPECT_TRUE(p.IsDefault(kIdOk)) << c.what;
      c.act(p);
    });
    EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), c.expected) << c.what;
    EXPECT_TRUE(script.finished()) << c.what;
  }
}

// The same with a real Return typed through the X server (XTest); runs alone
// in platform_ui_real_input_tests, which has the keyboard focus to itself.
TEST(RealInputEnter, RealReturnAtOpeningPressesTheDefaultButton) {
  if (!std::getenv("SELV_REAL_INPUT")) GTEST_SKIP() << "runs in platform_ui_real_input_tests";
  SELV_REQUIRE_UI();
  ZoomFirstDialog dialog;
  ModalScript script;
  script.Then([] {
    wxWindow* w = Probe::Active().window();
    const wxRect r = w->GetScreenRect();
    wxUIActionSimulator sim;
    sim.MouseMove(r.x + r.width / 2, r.y + 4);
    w->Raise();
    sim.Char(WXK_RETURN);
  });
  script.ThenWaitFor([] { return false; });  // the key ends the dialog
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }, std::chrono::seconds(10)), kIdOk);
}

TEST_F(DialogTest, EndDialogDuringInitialisationNeverShowsTheWindow) {
  RecordingDialog dialog;
  dialog.end_in_init = 10014;
  ModalScript script;  // no steps: nothing may be left open
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), 10014);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(dialog.init_calls, 1);
  // The same object opens again, with a fresh window.
  dialog.end_in_init = 0;
  ModalScript again;
  again.Then([] { Probe::Active().Click(test::kEndButton); });
  EXPECT_EQ(again.Run([&] { return dialog.DoModal(); }), test::kEndCode);
  EXPECT_EQ(dialog.init_calls, 2);
}

TEST_F(DialogTest, NestedModalDialogReturnsToItsParent) {
  RecordingDialog dialog;
  ModalScript script;
  wxWindow* outer = nullptr;
  script
      .Then([&] {
        outer = Probe::Active().window();
        Probe::Active().Click(test::kNestedButton);  // returns when the nested dialog has ended
        EXPECT_EQ(dialog.nested_result, 77);
        EXPECT_EQ(Probe::Active().window(), outer);
      })
      .Then([&] {
        // Runs inside the nested dialog's loop, while the step above waits.
        Probe nested = Probe::Active();
        EXPECT_NE(nested.window(), outer);
        EXPECT_EQ(nested.Title(), "Small");
        EXPECT_EQ(nested.window()->GetParent(), outer);  // owned by the open dialog
        EXPECT_EQ(ModalDepth(), 2);
        nested.Click(test::kEndButton);
      })
      .Then([&] {
        EXPECT_EQ(ModalDepth(), 1);
        Probe::Active().Key(kVkEscape);
      });
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), kIdCancel);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(ModalDepth(), 0);
}

TEST_F(DialogTest, ScriptThatLeavesADialogOpenIsReported) {
  RecordingDialog dialog;
  ModalScript script;
  script.Then([] {});
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), testing::kScriptAborted);
  EXPECT_FALSE(script.finished());
  ASSERT_EQ(script.problems().size(), 1u);
}

TEST_F(DialogTest, TimerReachesTheDialog) {
  class TimerDialog : public RecordingDialog {
   protected:
    bool OnInitDialog() override {
      SetTimer(7, 10);
      return true;
    }
  } dialog;
  // The timer ends the dialog; the script only waits for it, so a slow machine
  // cannot run out of steps before the timer's first tick.
  ModalScript script;
  script.ThenWaitFor([&] { return dialog.timer_fired > 0; });
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), 507);
  EXPECT_EQ(dialog.timer_fired, 1);
}

TEST_F(DialogTest, TemplateFollowsTheCurrentLanguage) {
  struct Case {
    Language lang;
    const char* title;
    const char* label;
    const char* shot;
  } cases[] = {
      {Language::English, "All controls", "Label text", "/all_controls_en.png"},
      {Language::Japanese, "すべてのコントロール", "ラベルの文字", "/all_controls_ja.png"},
  };
  for (const Case& c : cases) {
    SetCurrentLanguage(c.lang);
    RecordingDialog dialog;
    ModalScript script;
    script.Then([&] {
      Probe p = Probe::Active();
      EXPECT_EQ(p.Title(), c.title);
      EXPECT_EQ(p.Text(test::kStaticLabel), c.label);
      p.dialog()->AddString(test::kList, c.lang == Language::English ? "one" : "いち");
      p.dialog()->List(test::kListViewCtl).AddRow(c.lang == Language::English ? "file.txt" : "ファイル.txt");
    });
    script.Then([&] {
      // A step after the change, so that the controls have laid out their rows.
      Probe p = Probe::Active();
      EXPECT_TRUE(p.SaveScreenshot(testing::ScreenshotDir() + c.shot));
      p.End(kIdOk);
    });
    EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), kIdOk);
  }
  EXPECT_EQ(FindDialogTemplate(test::kDlgSmall, Language::Japanese), &test::kSmallDlg);  // English stands in
  EXPECT_EQ(FindDialogTemplate(12345, Language::English), nullptr);
  Dialog unknown(12345);
  EXPECT_EQ(unknown.DoModal(), -1);
}

}  // namespace
}  // namespace platform::ui
