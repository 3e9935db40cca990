// Templates of the KeyGlyph engine's dialogs, English and Japanese, in dialog
// units: 161 "Initial Registration" and 105 "Input Authentication KeyGlyph".
// Dialog 105 is resized to its grid when it opens (SizeSymbolDialog), which
// also places its button row and check box; the template gives their texts
// and heights and the places of the instruction and the entry field.
#include <mutex>

#include "keyglyph/glyph_dialogs.h"
#include "platform/ui/dialog_template.h"

namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogResource;
using platform::ui::DialogTemplate;
using platform::ui::kCtlReadOnly;
using platform::ui::kDlgSysMenu;
using platform::ui::kDlgTopmost;
using platform::ui::kIdStatic;

constexpr const char kFontEn[] = "Tahoma";
constexpr int kPointsEn = 8;
constexpr const char kFontJa[] = "MS UI Gothic";
constexpr int kPointsJa = 9;
// Shared by all four templates, so a change here reaches both dialogs in both languages.
constexpr std::uint32_t kStyle = kDlgSysMenu | kDlgTopmost;

// ---- 161 Initial Registration (135 x 255) --------------------------------
// A list of screens, then eight settings, each a label with its list to the
// right, then the three buttons.

constexpr int kRow0 = 82;
// Distance from one setting to the next. The eight rows start at 82 and end with row 7 at 82 + 7 *
// 16 = 194, which leaves room above the registration button at 216. A ninth row would start at 210
// and run into it.
constexpr int kRowPitch = 16;
constexpr int RowY(int row) { return kRow0 + row * kRowPitch; }
// Labels span 7 to 73 and the lists 75 to 128. The right edge matches that of the screen list and
// the wide button, 7 + 121 = 128, so these widths should change together.
constexpr int kLabelX = 7, kLabelW = 66, kComboX = 75, kComboW = 53;

// Each entry gives id, kind, text, x, y, width and height. Labels share kIdStatic and cannot be
// told apart by id, while every other control has its own. Labels sit two units below the top of
// their row to line up with the text of the list beside them. The heights 60 and 100 of the combo
// lists are far more than the row pitch of 16, so they are not the space a row takes up.
constexpr ControlTemplate kRegistrationEn[] = {
    {kIdStatic, ControlKind::Static, "Choice of Name of Symbol Collection", 7, 6, 121, 9},
    {IDC_KG_SCREEN_LIST, ControlKind::ListBox, "", 7, 17, 121, 58},
    {kIdStatic, ControlKind::Static, "Numbers of symbols", kLabelX, RowY(0) + 2, kLabelW, 9},
    {IDC_KG_GRID_SIZE, ControlKind::ComboList, "", kComboX, RowY(0), kComboW, 60},
    {kIdStatic, ControlKind::Static, "Position", kLabelX, RowY(1) + 2, kLabelW, 9},
    {IDC_KG_POSITION, ControlKind::ComboList, "", kComboX, RowY(1), kComboW, 60},
    {kIdStatic, ControlKind::Static, "Single or Double", kLabelX, RowY(2) + 2, kLabelW, 9},
    {IDC_KG_ENTRY_TIMES, ControlKind::ComboList, "", kComboX, RowY(2), kComboW, 60},
    {kIdStatic, ControlKind::Static, "Tolerance", kLabelX, RowY(3) + 2, kLabelW, 9},
    {IDC_KG_TOLERANCE, ControlKind::ComboList, "", kComboX, RowY(3), kComboW, 100},
    {kIdStatic, ControlKind::Static, "Emergency KeyGlyph", kLabelX, RowY(4) + 2, kLabelW, 9},
    {IDC_KG_EMERGENCY, ControlKind::ComboList, "", kComboX, RowY(4), kComboW, 60},
    {kIdStatic, ControlKind::Static, "In Order", kLabelX, RowY(5) + 2, kLabelW, 9},
    {IDC_KG_IN_ORDER, ControlKind::ComboList, "", kComboX, RowY(5), kComboW, 60},
    {kIdStatic, ControlKind::Static, "With Child Lock", kLabelX, RowY(6) + 2, kLabelW, 9},
    {IDC_KG_CHILD_LOCK, ControlKind::ComboList, "", kComboX, RowY(6), kComboW, 60},
    {kIdStatic, ControlKind::Static, "Over All Tolerance", kLabelX, RowY(7) + 2, kLabelW, 9},
    {IDC_KG_OVERALL_TOLERANCE, ControlKind::ComboList, "", kComboX, RowY(7), kComboW, 60},
    {IDC_KG_REGISTER, ControlKind::PushButton, "KeyGlyph Registration", 7, 216, 121, 15},
    {IDC_KG_RETURN, ControlKind::PushButton, "Return", 7, 235, 58, 15},
    {IDC_KG_HELP, ControlKind::PushButton, "Help", 70, 235, 58, 15},
};
// Same ids, order and rectangles as the English table; only the texts differ. A control added or
// moved in one table needs the same change in the other, or the dialog will behave differently by
// language.
constexpr ControlTemplate kRegistrationJa[] = {
    {kIdStatic, ControlKind::Static, "シンボル集の名前の選択", 7, 6, 121, 9},
    {IDC_KG_SCREEN_LIST, ControlKind::ListBox, "", 7, 17, 121, 58},
    {kIdStatic, ControlKind::Static, "シンボル数", kLabelX, RowY(0) + 2, kLabelW, 9},
    {IDC_KG_GRID_SIZE, ControlKind::ComboList, "", kComboX, RowY(0), kComboW, 60},
    {kIdStatic, ControlKind::Static, "配置", kLabelX, RowY(1) + 2, kLabelW, 9},
    {IDC_KG_POSITION, ControlKind::ComboList, "", kComboX, RowY(1), kComboW, 60},
    {kIdStatic, ControlKind::Static, "入力回数", kLabelX, RowY(2) + 2, kLabelW, 9},
    {IDC_KG_ENTRY_TIMES, ControlKind::ComboList, "", kComboX, RowY(2), kComboW, 60},
    {kIdStatic, ControlKind::Static, "許容回数", kLabelX, RowY(3) + 2, kLabelW, 9},
    {IDC_KG_TOLERANCE, ControlKind::ComboList, "", kComboX, RowY(3), kComboW, 100},
    {kIdStatic, ControlKind::Static, "緊急用KeyGlyph", kLabelX, RowY(4) + 2, kLabelW, 9},
    {IDC_KG_EMERGENCY, ControlKind::ComboList, "", kComboX, RowY(4), kComboW, 60},
    {kIdStatic, ControlKind::Static, "選んだ順序で照合", kLabelX, RowY(5) + 2, kLabelW, 9},
    {IDC_KG_IN_ORDER, ControlKind::ComboList, "", kComboX, RowY(5), kComboW, 60},
    {kIdStatic, ControlKind::Static, "チャイルドロック", kLabelX, RowY(6) + 2, kLabelW, 9},
    {IDC_KG_CHILD_LOCK, ControlKind::ComboList, "", kComboX, RowY(6), kComboW, 60},
    {kIdStatic, ControlKind::Static, "全体の許容回数", kLabelX, RowY(7) + 2, kLabelW, 9},
    {IDC_KG_OVERALL_TOLERANCE, ControlKind::ComboList, "", kComboX, RowY(7), kComboW, 60},
    {IDC_KG_REGISTER, ControlKind::PushButton, "KeyGlyph登録", 7, 216, 121, 15},
    {IDC_KG_RETURN, ControlKind::PushButton, "戻る", 7, 235, 58, 15},
    {IDC_KG_HELP, ControlKind::PushButton, "ヘルプ", 70, 235, 58, 15},
};
// The width leaves 7 units to the right of the controls, as on the left (128 + 7 = 135). The
// bottom buttons end at 235 + 15 = 250, five units above the lower edge.
constexpr DialogTemplate kRegistrationDlgEn{135, 255, kFontEn, kPointsEn, "Initial Registration",
                                            kRegistrationEn, kStyle};
// Uses the full Japanese point size, unlike the symbol input dialog, which takes one point off.
constexpr DialogTemplate kRegistrationDlgJa{135, 255, kFontJa, kPointsJa, "初期登録", kRegistrationJa, kStyle};

// ---- 105 Input Authentication KeyGlyph (239 x 337) -----------------------

constexpr ControlTemplate kSymbolInputEn[] = {
    {IDC_KG_INSTRUCTION, ControlKind::Static, "", 5, 3, 229, 17},
    {IDC_KG_ENTRY, ControlKind::Edit, "", 5, 21, 229, 12, kCtlReadOnly},
    {IDC_KG_INPUT, ControlKind::PushButton, "Input", 10, 290, 40, 15},
    {IDC_KG_RESET, ControlKind::PushButton, "Reset", 57, 290, 40, 15},
    {IDC_KG_SCALE, ControlKind::ComboList, "", 106, 290, 44, 50},
    {IDC_KG_RETURN, ControlKind::PushButton, "Return", 153, 290, 40, 15},
    {IDC_KG_KEYBOARD, ControlKind::CheckBox, "Please check, when you use a keyboard.", 13, 312, 200, 10},
};
// Only the top two rectangles differ from the English table: the instruction starts at 1 instead
// of 3, and the entry field covers 19 to 29 instead of 21 to 33. That frees four units above the
// grid. The ids and the remaining rectangles are the same in both.
constexpr ControlTemplate kSymbolInputJa[] = {
    {IDC_KG_INSTRUCTION, ControlKind::Static, "", 5, 1, 229, 17},
    {IDC_KG_ENTRY, ControlKind::Edit, "", 5, 19, 229, 10, kCtlReadOnly},
    {IDC_KG_INPUT, ControlKind::PushButton, "入力", 10, 290, 40, 15},
    {IDC_KG_RESET, ControlKind::PushButton, "リセット", 57, 290, 40, 15},
    {IDC_KG_SCALE, ControlKind::ComboList, "", 106, 290, 44, 50},
    {IDC_KG_RETURN, ControlKind::PushButton, "戻る", 153, 290, 40, 15},
    {IDC_KG_KEYBOARD, ControlKind::CheckBox, "キーボードで入力するときはチェック", 13, 312, 200, 10},
};
// The width is the 229 units of the instruction and entry field plus a margin of 5 on each side.
constexpr DialogTemplate kSymbolInputDlgEn{239, 337, kFontEn, kPointsEn, "Input Authentication KeyGlyph",
                                           kSymbolInputEn, kStyle};
// Two lines of Japanese instruction and the entry field fit above the grid at 8 points.
constexpr DialogTemplate kSymbolInputDlgJa{239, 337, kFontJa, kPointsJa - 1, "認証KeyGlyph入力", kSymbolInputJa,
                                           kStyle};

// Each entry ties a dialog id to its English template first and its Japanese one second. Both have
// the same type, so the compiler would not notice a swap. The templates are constants at namespace
// scope, so the pointers stay valid for the whole run.
constexpr DialogResource kKeyGlyphDialogs[] = {
    {IDD_KG_SYMBOL_INPUT, &kSymbolInputDlgEn, &kSymbolInputDlgJa},
    {IDD_KG_REGISTRATION, &kRegistrationDlgEn, &kRegistrationDlgJa},
};

}  // namespace

// Hands both dialogs to the UI layer. Nothing in the code here calls it on its own, so it has to
// run before either dialog is looked up by id.
void RegisterKeyGlyphDialogs() {
  static std::once_flag once;
  // call_once makes repeated calls harmless, and a thread that arrives during the first call waits
  // until registration is complete. Should RegisterDialogs throw, the flag stays unset and the
  // next call tries again.
  std::call_once(once, [] { platform::ui::RegisterDialogs(kKeyGlyphDialogs); });
}
