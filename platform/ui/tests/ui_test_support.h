// Shared pieces of the window layer's tests: a dialog template with every
// control kind (English and Japanese) and a dialog that records what reaches it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/message_box.h"

namespace platform::ui::test {

// Dialog ids, control ids and one result share this list. kEndButton is used in both dialogs, and
// each gives it its own result. kEndCode is no control but what DoModal returns after "End".
enum : int {
  kDlgAll = 9001,
  kDlgSmall = 9002,
  kStaticLabel = 1007,
  kEditRo = 1004,
  kCheck = 1001,
  kList = 1002,
  kCombo = 1003,
  kProgressBar = 1005,
  kPaint = 1006,
  kListViewCtl = 1008,
  kSliderCtl = 1009,
  kScrollCtl = 1010,
  kHiddenButton = 1011,
  kDisabledButton = 1012,
  kNestedButton = 1013,
  kEndButton = 1000,
  kBoxButton = 1014,
  kHelpButton = 57670,  // above the toolkit's id range
  kEndCode = 4242,
};

// Each row gives id, kind, text, x, y, width, height and flags, in dialog units. The row at y =
// 150 holds buttons only: the test of the pressed look compares the full width of the dialog at
// that height and expects nothing but "End" to change, so keep carets and other changing controls
// out of it.
inline constexpr ControlTemplate kAllEn[] = {
    {kStaticLabel, ControlKind::Static, "Label text", 7, 7, 100, 8},
    {kEditRo, ControlKind::Edit, "read only", 7, 18, 100, 12, kCtlReadOnly},
    {kCheck, ControlKind::CheckBox, "Tick", 7, 34, 60, 10},
    {kList, ControlKind::ListBox, "", 7, 48, 60, 40},
    {kCombo, ControlKind::ComboList, "", 74, 48, 60, 60},
    {kProgressBar, ControlKind::Progress, "", 7, 92, 100, 8},
    {kPaint, ControlKind::PaintArea, "", 150, 7, 48, 48},
    {kListViewCtl, ControlKind::ListView, "", 7, 104, 120, 40, kCtlReport | kCtlAcceptFiles | kCtlMultiSelect},
    {kSliderCtl, ControlKind::Slider, "", 140, 104, 60, 12},
    {kScrollCtl, ControlKind::ScrollBarH, "", 140, 120, 60, 10},
    {kIdStatic, ControlKind::GroupBox, "Group", 140, 60, 70, 36},
    {kHiddenButton, ControlKind::PushButton, "Hidden", 145, 70, 40, 14, kCtlHidden},
    {kDisabledButton, ControlKind::PushButton, "Disabled", 145, 150, 40, 14, kCtlDisabled},
    {kNestedButton, ControlKind::PushButton, "Nested", 7, 150, 40, 14},
    {kEndButton, ControlKind::PushButton, "End", 50, 150, 40, 14},
    {kBoxButton, ControlKind::PushButton, "Box", 204, 7, 32, 14},
    {kHelpButton, ControlKind::PushButton, "Help(&H)", 204, 24, 32, 14},
    {kIdOk, ControlKind::PushButton, "OK", 95, 150, 40, 14, kCtlDefault},
    {kIdCancel, ControlKind::PushButton, "Cancel", 190, 150, 40, 14},
};
// The same controls as kAllEn in the same order, with equal ids, kinds, places and flags; only the
// texts differ. Change both tables together, or a test would meet different dialogs in the two
// languages.
inline constexpr ControlTemplate kAllJa[] = {
    {kStaticLabel, ControlKind::Static, "ラベルの文字", 7, 7, 100, 8},
    {kEditRo, ControlKind::Edit, "読み取り専用", 7, 18, 100, 12, kCtlReadOnly},
    {kCheck, ControlKind::CheckBox, "チェック", 7, 34, 60, 10},
    {kList, ControlKind::ListBox, "", 7, 48, 60, 40},
    {kCombo, ControlKind::ComboList, "", 74, 48, 60, 60},
    {kProgressBar, ControlKind::Progress, "", 7, 92, 100, 8},
    {kPaint, ControlKind::PaintArea, "", 150, 7, 48, 48},
    {kListViewCtl, ControlKind::ListView, "", 7, 104, 120, 40, kCtlReport | kCtlAcceptFiles | kCtlMultiSelect},
    {kSliderCtl, ControlKind::Slider, "", 140, 104, 60, 12},
    {kScrollCtl, ControlKind::ScrollBarH, "", 140, 120, 60, 10},
    {kIdStatic, ControlKind::GroupBox, "グループ", 140, 60, 70, 36},
    {kHiddenButton, ControlKind::PushButton, "隠れ", 145, 70, 40, 14, kCtlHidden},
    {kDisabledButton, ControlKind::PushButton, "無効", 145, 150, 40, 14, kCtlDisabled},
    {kNestedButton, ControlKind::PushButton, "入れ子", 7, 150, 40, 14},
    {kEndButton, ControlKind::PushButton, "終了", 50, 150, 40, 14},
    {kBoxButton, ControlKind::PushButton, "箱", 204, 7, 32, 14},
    {kHelpButton, ControlKind::PushButton, "ヘルプ(&H)", 204, 24, 32, 14},
    {kIdOk, ControlKind::PushButton, "OK", 95, 150, 40, 14, kCtlDefault},
    {kIdCancel, ControlKind::PushButton, "キャンセル", 190, 150, 40, 14},
};
// The controls reach to 236 across and 164 down, so they fit in 240 x 170. Dialog units follow the
// font, so the two languages can differ in pixels; tests ask ItemRect instead of counting on fixed
// positions.
inline constexpr DialogTemplate kAllDlgEn{240, 170, "Tahoma", 8, "All controls", kAllEn};
inline constexpr DialogTemplate kAllDlgJa{240, 170, "ＭＳ Ｐゴシック", 9, "すべてのコントロール", kAllJa};

// A small dialog for nesting: one button that ends it with 77.
inline constexpr ControlTemplate kSmallControls[] = {
    {kEndButton, ControlKind::PushButton, "Close me", 10, 10, 50, 14},
};
inline constexpr DialogTemplate kSmallDlg{80, 40, "Tahoma", 8, "Small", kSmallControls};

// SmallDialog and RecordingDialog name their templates only by id, so call this before using them.
// The table is static and its pointers stay valid after the return. The small dialog has no
// Japanese template.
inline void RegisterTestDialogs() {
  static constexpr DialogResource kDialogs[] = {
      {kDlgAll, &kAllDlgEn, &kAllDlgJa},
      {kDlgSmall, &kSmallDlg, nullptr},
  };
  RegisterDialogs(kDialogs);
}

// A 48 x 48 RGB symbol whose pixel (x, y) is (4x + 1, 4y + 2, x + y).
inline std::vector<std::uint8_t> GradientSymbol() {
  // Rows from the top, three bytes a pixel, 48 * 48 * 3 = 6912 in all. The largest values are 189,
  // 190 and 94, so nothing wraps in a byte, and no two pixels are alike: a misplaced one shows.
  // Pixel (20, 38) is (81, 154, 58). SymbolAt in the paint tests repeats the formula and must
  // change with it.
  std::vector<std::uint8_t> s;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      s.push_back(static_cast<std::uint8_t>(4 * x + 1));
      s.push_back(static_cast<std::uint8_t>(4 * y + 2));
      s.push_back(static_cast<std::uint8_t>(x + y));
    }
  }
  return s;
}

// The small dialog: its button ends it with 77.
class SmallDialog : public Dialog {
 public:
  SmallDialog() : Dialog(kDlgSmall) {}

 protected:
  void OnCommand(int id, Notify code) override {
    // The code is not looked at: any notification from the button ends the dialog.
    if (id == kEndButton) EndDialog(77);
    else Dialog::OnCommand(id, code);
  }
};

// Records what reaches it. "End" ends with kEndCode, "Nested" runs the small
// dialog modally and keeps its result.
class RecordingDialog : public Dialog {
 public:
  explicit RecordingDialog(int id = kDlgAll) : Dialog(id) {}

  // In order of arrival, including the click that closes the dialog.
  std::vector<std::pair<int, Notify>> commands;
  // Positions are in the dialog's client coordinates, also for events over the owner-painted area.
  std::vector<MouseEvent> mouse;
  std::vector<KeyInfo> keys;
  std::vector<std::pair<int, std::vector<std::string>>> drops;
  int nested_result = 0;
  int init_calls = 0;
  // Set it before DoModal. Zero means "do not end", so it cannot be tried as a result here.
  int end_in_init = 0;  // non-zero: EndDialog with it during OnInitDialog
  int timer_fired = 0;
  struct ScrollSeen {
    int id;
    ScrollCode code;
    int pos;
  };
  std::vector<ScrollSeen> scrolls;
  int capture_lost = 0;
  MessageBoxRequest box;  // shown by "Box"; its owner is the dialog
  int box_result = 0;

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, Notify code) override;
  void OnMouse(const MouseEvent& e) override { mouse.push_back(e); }
  void OnScroll(int id, ScrollCode code, int pos) override { scrolls.push_back({id, code, pos}); }
  void OnCaptureLost() override { ++capture_lost; }
  // Only watches: false leaves the key unclaimed.
  bool OnPreTranslateKey(const KeyInfo& k) override {
    keys.push_back(k);
    return false;
  }
  // Stops the timer before ending, so that it fires once. The result tells which timer it was:
  // timer 3 ends the dialog with 503.
  void OnTimer(int timer_id) override {
    ++timer_fired;
    KillTimer(timer_id);
    EndDialog(500 + timer_id);
  }
  void OnDropFiles(int id, const std::vector<std::string>& paths) override { drops.emplace_back(id, paths); }
  // The owner-painted area shows the gradient symbol stretched over it.
  bool OnPaintItem(int id, Canvas& area) override {
    // Any other item is reported as not painted here.
    if (id != kPaint) return false;
    const std::vector<std::uint8_t> symbol = GradientSymbol();
    // Takes the size from the canvas, so the symbol fills the area whatever the font made of its
    // dialog units. DrawRgb refuses an empty rectangle, and that answer is passed on.
    return area.DrawRgb(symbol, 48, 48, Rect{0, 0, area.width(), area.height()});
  }
};

inline bool RecordingDialog::OnInitDialog() {
  ++init_calls;
  if (end_in_init != 0) EndDialog(end_in_init);
  return true;
}

inline void RecordingDialog::OnCommand(int id, Notify code) {
  // Recorded before anything is acted on, so a command is in the list even if it ends the dialog
  // or opens another.
  commands.emplace_back(id, code);
  if (id == kEndButton && code == Notify::Clicked) {
    EndDialog(kEndCode);
  } else if (id == kBoxButton && code == Notify::Clicked) {
    // Works on a copy, so that the request a test has set keeps its own owner field. The owner is
    // filled in only now, when the dialog's window is there.
    MessageBoxRequest r = box;
    r.owner = Window();
    box_result = ShowMessageBox(r);
  } else if (id == kNestedButton && code == Notify::Clicked) {
    SmallDialog small;
    // Runs a second modal loop inside this handler: the line is finished only when the small
    // dialog ends, with 77 if by its button. This dialog stays open meanwhile.
    nested_result = small.DoModal();
  } else {
    // Everything not handled above, including other notifications from the three buttons, gets the
    // base class's usual treatment.
    Dialog::OnCommand(id, code);
  }
}

}  // namespace platform::ui::test
