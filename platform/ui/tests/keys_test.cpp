// Keys: the mapping to virtual keys, the keyboard filters of the user-interface
// thread (in dialogs, in recorded and in real message boxes), and the boxes.
#include "platform/ui/key_filter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <wx/defs.h>
#include <wx/dialog.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include "platform/sys/language.h"
#include "platform/ui/app.h"
#include "platform/ui/message_box.h"
#include "platform/ui/test_driver.h"
#include "platform/ui/tests/ui_test_support.h"

namespace platform::ui {
namespace {

using test::RecordingDialog;
using testing::MessageBoxRecorder;
using testing::ModalScript;
using testing::Probe;

// Checks how toolkit key codes become virtual keys, then how the chain of key filters decides who
// gets a key: a filter answering true consumes it, one answering false lets it go on to the next
// filter and then to the window. Dialogs and boxes run their own loops here, so each test queues
// steps in a ModalScript and the steps act through a Probe on the window that is active by then.
// Filters, the current language and the message box function are shared beyond one test, which is
// why scoped objects or explicit resets put them back.
TEST(VirtualKeys, ToolkitCodesMapToTheClassicNumbering) {
  struct Case {
    int toolkit;
    int vk;
  } cases[] = {
      {'a', 0x41},        {'Q', 0x51},          {'z', 0x5A},           {'0', 0x30},
      {'9', 0x39},        {WXK_LEFT, 0x25},     {WXK_UP, 0x26},        {WXK_RIGHT, 0x27},
      {WXK_DOWN, 0x28},   {WXK_RETURN, 0x0D},   {WXK_NUMPAD_ENTER, 0x0D}, {WXK_ESCAPE, 0x1B},
      {WXK_BACK, 0x08},   {WXK_TAB, 0x09},      {WXK_SPACE, 0x20},     {WXK_DELETE, 0x2E},
      {WXK_SHIFT, 0x10},  {WXK_CONTROL, 0x11},  {WXK_F1, 0x70},        {WXK_F12, 0x7B},
      {WXK_NUMPAD3, 0x63}, {',', kVkOther},
  };
  for (const auto& c : cases) EXPECT_EQ(VirtualKeyFromToolkit(c.toolkit), c.vk) << c.toolkit;
  // The round trip starts from the virtual key because the other direction is not one to one: 'a'
  // and 'A' share 0x41, and WXK_RETURN and WXK_NUMPAD_ENTER both give 0x0D. Whichever toolkit code
  // is picked on the way out, it has to map back to the same number.
  for (int vk : {0x41, 0x5A, 0x30, 0x25, 0x28, 0x0D, 0x1B, 0x08, 0x2E, 0x10, 0x70, 0x63}) {
    EXPECT_EQ(VirtualKeyFromToolkit(ToolkitKeyFromVirtual(vk)), vk) << vk;
  }
}

TEST(KeyFilters, NewestFilterIsAskedFirstAndMayRemoveItself) {
  std::vector<std::string> seen;
  // Answers false to every key, so it records what the newer filter lets through and never ends
  // the chain itself.
  ScopedKeyFilter older([&](const KeyInfo& k) {
    seen.push_back("older " + std::to_string(k.vk));
    return false;
  });
  // Declared before the installation because the lambda captures the variable by reference: the
  // handle is stored only once InstallKeyFilter has returned, and the lambda reads it later, when
  // a key arrives.
  int newest = 0;
  newest = InstallKeyFilter([&](const KeyInfo& k) {
    seen.push_back("newest " + std::to_string(k.vk));
    // The removal must not cut short the call in progress. The lambda still returns its answer,
    // false for 'B', and the same key goes on to the older filter, giving "newest 66" and then
    // "older 66".
    if (k.vk == 'B') RemoveKeyFilter(newest);  // as a hook removed inside its own call
    return k.vk == kVkA;
  });
  // The first A (65) stops at the newest filter, so "older 65" is missing at the front of the
  // list. The second A finds only the older filter, which answers false.
  EXPECT_TRUE(RunKeyFilters(KeyInfo{kVkA}));
  EXPECT_FALSE(RunKeyFilters(KeyInfo{'B'}));
  EXPECT_FALSE(RunKeyFilters(KeyInfo{kVkA}));  // the newest is gone
  const std::vector<std::string> expected = {"newest 65", "newest 66", "older 66", "older 65"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(KeyFilterCount(), 1);
  RemoveKeyFilter(12345678);  // unknown handles are ignored
  EXPECT_EQ(KeyFilterCount(), 1);
}

class KeyFilterDialogTest : public ::testing::Test {
 protected:
  // Texts such as "Error" and "&Yes" are compared below, so each test starts in English whatever
  // language ran before it.
  void SetUp() override {
    SELV_REQUIRE_UI();
    test::RegisterTestDialogs();
    SetCurrentLanguage(Language::English);
  }
};

// A filter like the symbol grid's hook: Tab, Enter and Space go on, every
// other key is consumed.
struct HookLikeFilter {
  // Must stay declared before the filter. Members are destroyed in reverse order, so the filter is
  // uninstalled while the vector it writes to still exists.
  std::vector<KeyInfo> seen;
  // The lambda holds this, so the object has to stay at its address while the filter is installed;
  // a copy or a move would leave the filter writing to the old object.
  ScopedKeyFilter filter{[this](const KeyInfo& k) {
    // Recorded before the verdict, so consumed keys and releases are in the list as well.
    seen.push_back(k);
    return k.vk != kVkTab && k.vk != kVkReturn && k.vk != kVkSpace;
  }};
  // Leaves out the releases, so that one key stroke counts as one entry in the expected lists.
  std::vector<int> DownKeys() const {
    std::vector<int> v;
    for (const auto& k : seen) {
      if (k.down) v.push_back(k.vk);
    }
    return v;
  }
};

TEST_F(KeyFilterDialogTest, FilterSeesKeysBeforeTheDialogAndConsumesThem) {
  HookLikeFilter hook;
  RecordingDialog dialog;
  ModalScript script;
  script
      .Then([&] {
        Probe p = Probe::Active();
        p.Key(kVkEscape);  // consumed: the dialog stays open
        p.Type("qt");
        p.Key(kVkA, /*shift=*/true);
        p.Key(kVkLeft);
      })
      .Then([&] {
        EXPECT_TRUE(dialog.IsOpen());
        EXPECT_TRUE(dialog.keys.empty());  // nothing consumed reached the dialog
        Probe::Active().Key(kVkReturn);    // goes on: the default button ends the dialog
      });
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), kIdOk);
  EXPECT_TRUE(script.finished());
  // Typed letters arrive as virtual keys, so "qt" is seen as 'Q' and 'T' with no Shift. Shift+A is
  // a single entry too: Shift is a flag on the key here, not a stroke of its own.
  EXPECT_EQ(hook.DownKeys(), (std::vector<int>{kVkEscape, 'Q', 'T', 'A', kVkLeft, kVkReturn}));
  // Releases are seen too, marked as such; Shift travels with the key.
  ASSERT_GE(hook.seen.size(), 4u);
  EXPECT_TRUE(hook.seen[0].down);
  EXPECT_FALSE(hook.seen[1].down);
  EXPECT_EQ(hook.seen[1].vk, kVkEscape);
  for (const auto& k : hook.seen) EXPECT_EQ(k.shift, k.vk == 'A') << k.vk;
  // Enter was not consumed, so the dialog saw it after the filter.
  ASSERT_FALSE(dialog.keys.empty());
  EXPECT_EQ(dialog.keys.front().vk, kVkReturn);
}

TEST_F(KeyFilterDialogTest, FilterSeesKeysWhileARecordedBoxIsOpen) {
  HookLikeFilter hook;
  MessageBoxRecorder recorder;
  // The callback runs while the recorded box counts as open, so the keys it sends are aimed at the
  // box; the box then answers OK.
  recorder.Answer(kIdOk, [] {
    Probe p = Probe::Active();
    p.Type("zb");
    p.Key(kVkTab);  // not consumed: it goes to the box, not to the dialog below
  });
  RecordingDialog dialog;
  dialog.box.text = "Choose up to 8 symbols.";
  dialog.box.icon = MbIcon::Warning;
  ModalScript script;
  // Filled in by the first step, since the window exists only while the dialog is open. It is
  // compared with the recorded owner after the run.
  wxWindow* dialog_window = nullptr;
  script
      .Then([&] {
        dialog_window = Probe::Active().window();
        Probe::Active().Click(test::kBoxButton);
      })
      .Then([] { Probe::Active().End(kIdCancel); });
  // The dialog ends with Cancel while the box answered OK, so the two results cannot be mistaken
  // for each other.
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), kIdCancel);
  EXPECT_EQ(hook.DownKeys(), (std::vector<int>{'Z', 'B', kVkTab}));
  EXPECT_TRUE(dialog.keys.empty());
  ASSERT_EQ(recorder.boxes().size(), 1u);
  EXPECT_EQ(recorder.boxes()[0].owner, dialog_window);
  EXPECT_EQ(recorder.texts(), (std::vector<std::string>{"Choose up to 8 symbols."}));
  EXPECT_EQ(dialog.box_result, kIdOk);
}

// No recorder is installed, so the click opens a real box. The second and third steps run while
// that box is open, and the last one ends the dialog after Enter has closed the box.
TEST_F(KeyFilterDialogTest, FilterSeesKeysOfTheRealBoxWhichStaysCentredOnItsOwner) {
  HookLikeFilter hook;
  RecordingDialog dialog;
  dialog.box.text = "The Emergency KeyGlyph is already chosen.";
  dialog.box.icon = MbIcon::Warning;
  dialog.box.buttons = MbButtons::YesNo;
  ModalScript script;
  wxWindow* box_window = nullptr;
  script
      .Then([] { Probe::Active().Click(test::kBoxButton); })
      .Then([&] {
        Probe box = Probe::Active();
        box_window = box.window();
        ASSERT_NE(box_window, dialog.Window());
        EXPECT_EQ(box.dialog(), nullptr);
        EXPECT_EQ(box.Title(), "Error");  // no caption given
        EXPECT_EQ(box.Text(kIdMessageBoxText), "The Emergency KeyGlyph is already chosen.");
        EXPECT_EQ(box.Text(kIdYes), "&Yes");
        EXPECT_EQ(box_window->GetParent(), dialog.Window());
        const wxRect owner = Probe(dialog.Window()).ScreenRect();
        const wxRect r = box.ScreenRect();
        // Integer halving drops half a pixel for odd sizes, so the centres are compared with a
        // tolerance of 2 pixels instead of exactly.
        EXPECT_NEAR(r.x + r.width / 2, owner.x + owner.width / 2, 2);
        EXPECT_NEAR(r.y + r.height / 2, owner.y + owner.height / 2, 2);
        box.Key(kVkEscape);  // consumed by the filter before the box
        box.Key('N');
      })
      .Then([&] {
        EXPECT_EQ(Probe::Active().window(), box_window);  // still open
        Probe::Active().Key(kVkReturn);  // passes the filter: the focused first button
      })
      .Then([] { Probe::Active().End(kIdOk); });
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }), kIdOk);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(dialog.box_result, kIdYes);
  EXPECT_EQ(hook.DownKeys(), (std::vector<int>{kVkEscape, 'N', kVkReturn}));
}

// The default box without filters: what each key and button answers.
TEST_F(KeyFilterDialogTest, DefaultBoxAnswers) {
  struct Case {
    const char* what;
    MbButtons buttons;
    std::function<void(Probe&)> act;
    int expected;
  };
  const Case cases[] = {
      {"OK box, Escape", MbButtons::Ok, [](Probe& p) { p.Key(kVkEscape); }, kIdOk},
      {"OK/Cancel box, Escape", MbButtons::OkCancel, [](Probe& p) { p.Key(kVkEscape); }, kIdCancel},
      {"OK/Cancel box, Enter", MbButtons::OkCancel, [](Probe& p) { p.Key(kVkReturn); }, kIdOk},
      {"OK/Cancel box, close box", MbButtons::OkCancel, [](Probe& p) { p.window()->Close(); }, kIdCancel},
      {"Yes/No box, No clicked", MbButtons::YesNo, [](Probe& p) { p.Click(kIdNo); }, kIdNo},
      {"Yes/No box ignores Escape", MbButtons::YesNo,
       [](Probe& p) {
         p.Key(kVkEscape);
         // The click happens only if the box is still the active window. Had Escape closed it, the
         // box's own answer would be returned and would not match kIdYes.
         if (Probe::Active().window() == p.window()) p.Click(kIdYes);
       },
       kIdYes},
  };
  for (const Case& c : cases) {
    MessageBoxRequest r;
    r.text = c.what;
    r.caption = "Selvane";
    r.buttons = c.buttons;
    r.topmost = true;
    ModalScript script;
    script.Then([&] {
      Probe p = Probe::Active();
      EXPECT_EQ(p.Title(), "Selvane");
      c.act(p);
    });
    EXPECT_EQ(script.Run([&] { return ShowMessageBox(r); }), c.expected) << c.what;
    EXPECT_TRUE(script.finished()) << c.what;
  }
}

TEST_F(KeyFilterDialogTest, DefaultBoxSpeaksJapanese) {
  SetCurrentLanguage(Language::Japanese);
  MessageBoxRequest r;
  r.text = "シンボルを２個以上選んでください。";
  r.icon = MbIcon::Error;
  r.buttons = MbButtons::YesNo;
  ModalScript script;
  script.Then([] {
    Probe p = Probe::Active();
    // The request has no caption, so the title is the default word in the current language, shown
    // as "Error" in the English test above.
    EXPECT_EQ(p.Title(), "エラー");
    EXPECT_EQ(p.Text(kIdYes), "はい(&Y)");
    EXPECT_EQ(p.Text(kIdNo), "いいえ(&N)");
    EXPECT_TRUE(p.SaveScreenshot(testing::ScreenshotDir() + "/message_box_ja.png"));
    p.Click(kIdNo);
  });
  EXPECT_EQ(script.Run([&] { return ShowMessageBox(r); }), kIdNo);
  // The fixture sets the language only in SetUp, so without this line Japanese would stay on for
  // tests that do not use the fixture.
  SetCurrentLanguage(Language::English);
}

TEST(MessageBoxRecorderTest, AnswersAsScriptedAndRestoresThePreviousFunction) {
  MessageBoxRecorder outer;
  {
    MessageBoxRecorder recorder;
    // Answers are used up in the order given, one for each box; the third box below finds none
    // left.
    recorder.Answer(kIdNo).Answer(kIdCancel);
    MessageBoxRequest r;
    r.text = "first";
    r.caption = "Warning!";
    r.buttons = MbButtons::YesNo;
    r.icon = MbIcon::Warning;
    EXPECT_EQ(ShowMessageBox(r), kIdNo);
    r.text = "second";
    r.buttons = MbButtons::OkCancel;
    EXPECT_EQ(ShowMessageBox(r), kIdCancel);
    r.text = "third";
    r.buttons = MbButtons::YesNo;
    EXPECT_EQ(ShowMessageBox(r), kIdYes);  // unscripted: the first button
    EXPECT_EQ(recorder.unscripted(), 1);
    EXPECT_EQ(recorder.texts(), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(recorder.boxes()[0].caption, std::optional<std::string>("Warning!"));
    EXPECT_EQ(recorder.boxes()[1].buttons, MbButtons::OkCancel);
    EXPECT_EQ(recorder.boxes()[0].icon, MbIcon::Warning);
  }
  // The inner recorder is gone, so this box goes to the outer one. Its list holds just "outer",
  // which shows that the three boxes before it never reached it.
  MessageBoxRequest r;
  r.text = "outer";
  EXPECT_EQ(ShowMessageBox(r), kIdOk);
  EXPECT_EQ(outer.texts(), (std::vector<std::string>{"outer"}));
}

// Real keys typed through the X server (XTest). These need the keyboard focus
// of the display for themselves and run alone (platform_ui_real_input_tests).
class RealInput : public KeyFilterDialogTest {
 protected:
  void SetUp() override {
    // Skipping returns from SetUp at once, so neither the dialogs nor the language are touched in
    // an ordinary run.
    if (!std::getenv("SELV_REAL_INPUT")) GTEST_SKIP() << "runs in platform_ui_real_input_tests";
    KeyFilterDialogTest::SetUp();
  }
  // Typed keys go to whichever window has the keyboard focus, so this has to come before the first
  // Char for a newly active window.
  static void PointAt(wxWindow* w) {
    const wxRect r = w->GetScreenRect();
    wxUIActionSimulator sim;
    sim.MouseMove(r.x + r.width / 2, r.y + 8);
    w->Raise();
    w->SetFocus();
  }
};

TEST_F(RealInput, RealKeysReachTheFilterFirstInDialogsAndBoxes) {
  HookLikeFilter hook;
  RecordingDialog dialog;
  dialog.box.text = "real box";
  dialog.box.buttons = MbButtons::OkCancel;
  // Looks for the release, not the press, so a script that waits on it goes on only after the
  // whole stroke has passed the filter.
  auto saw = [&](int vk) {
    for (const auto& k : hook.seen) {
      if (k.vk == vk && !k.down) return true;
    }
    return false;
  };
  ModalScript script;
  script
      .Then([] {
        PointAt(Probe::Active().window());
        wxUIActionSimulator().Char('q');
      })
      .ThenWaitFor([&] { return saw('Q'); })
      .Then([] { Probe::Active().Click(test::kBoxButton); })  // the real box
      .Then([] {
        PointAt(Probe::Active().window());
        wxUIActionSimulator().Char(WXK_ESCAPE);  // consumed: the box stays
      })
      .ThenWaitFor([&] { return saw(kVkEscape); })
      .Then([] { wxUIActionSimulator().Char(WXK_RETURN); })  // passes: OK
      .ThenWaitFor([&] { return dialog.box_result != 0; })
      .Then([] {
        PointAt(Probe::Active().window());
        // An Escape release is already in the list from the box, so waiting with saw(kVkEscape)
        // would succeed at once. The next step therefore waits for the fourth key press: Q,
        // Escape, Return, Escape.
        wxUIActionSimulator().Char(WXK_ESCAPE);  // consumed in the dialog too
      })
      .ThenWaitFor([&] { return hook.DownKeys().size() >= 4; })
      .Then([] { Probe::Active().End(kIdOk); });
  EXPECT_EQ(script.Run([&] { return dialog.DoModal(); }, std::chrono::seconds(20)), kIdOk);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(dialog.box_result, kIdOk);
  EXPECT_EQ(hook.DownKeys(), (std::vector<int>{'Q', kVkEscape, kVkReturn, kVkEscape}));
  EXPECT_TRUE(dialog.keys.empty());  // consumed keys never reached the dialog
}

}  // namespace
}  // namespace platform::ui
