// The editor's dialog templates, English and Japanese: the about box (100),
// the main dialog (102) and the symbol-add dialog (131). Positions in dialog
// units; the main dialog's picture control is placed at run time.
#include "editor/resources/ids.h"
#include "editor/resources/resources.h"
#include "platform/ui/dialog_template.h"

namespace editor {
namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogResource;
using platform::ui::DialogTemplate;
using platform::ui::kCtlDefault;
using platform::ui::kCtlDisabled;
using platform::ui::kCtlHidden;
using platform::ui::kCtlNoBorder;
using platform::ui::kCtlReadOnly;
using platform::ui::kDlgAcceptFiles;
using platform::ui::kDlgSysMenu;
using platform::ui::kIdCancel;
using platform::ui::kIdOk;
using platform::ui::kIdStatic;

// ---- About box ----
constexpr ControlTemplate kAboutEn[] = {
    {IDC_ABOUT_ICON, ControlKind::Icon, "", 11, 17, 20, 20},
    {kIdStatic, ControlKind::Static, "sigil_crafter Version 3.2", 40, 20, 119, 8},
    {kIdOk, ControlKind::PushButton, "OK", 178, 7, 50, 14, kCtlDefault},
};
// Same controls, texts and positions as the English list; the two languages differ in the font and
// caption of their templates.
constexpr ControlTemplate kAboutJa[] = {
    {IDC_ABOUT_ICON, ControlKind::Icon, "", 11, 17, 20, 20},
    {kIdStatic, ControlKind::Static, "sigil_crafter Version 3.2", 40, 20, 119, 8},
    {kIdOk, ControlKind::PushButton, "OK", 178, 7, 50, 14, kCtlDefault},
};
// Width and height come first, then font, font size, caption and controls. The OK button ends at x
// 178 + 50 = 228, which leaves a margin of 7 to the width of 235.
constexpr DialogTemplate kAboutDlgEn{235, 55, "MS UI Gothic", 9, "sigil_crafter version infomation", kAboutEn};
constexpr DialogTemplate kAboutDlgJa{235, 55, "ＭＳ Ｐゴシック", 9, "sigil_crafterのﾊﾞｰｼﾞｮﾝ情報", kAboutJa};

// ---- Main dialog ----
// The right-hand column starts at x 262; the grid (1001) takes the left part.
#define EDITOR_MAIN_CONTROLS(T)                                                                               \
  {kIdStatic, ControlKind::Static, T.list_label, 262, 7, 102, 8},                                             \
  {IDC_SCREEN_LIST, ControlKind::ListBox, "", 262, 17, 102, 62},                                              \
  {kIdStatic, ControlKind::Static, T.name_label, 262, 83, 102, 8},                                            \
  {IDC_SCREEN_NAME, ControlKind::Edit, "", 262, 93, 102, 12},                                                 \
  {IDC_DELETE_SCREEN, ControlKind::PushButton, T.del, 262, 109, 49, 14},                                      \
  {IDC_SAVE_SCREEN, ControlKind::PushButton, T.add, 315, 109, 49, 14, kCtlDefault},                           \
  {kIdStatic, ControlKind::Static, T.size_label, 262, 129, 52, 18},                                           \
  {IDC_SCREEN_SIZE, ControlKind::ComboList, "", 315, 130, 49, 60},                                            \
  {IDC_AUTO_LEVEL, ControlKind::PushButton, T.auto_level, 262, 150, 102, 14, kCtlHidden | kCtlDisabled},      \
  {IDC_ADD_SYMBOL, ControlKind::PushButton, T.add_symbol, 262, 152, 102, 14},                                 \
  {IDC_DELETE_SYMBOL, ControlKind::PushButton, T.del_symbol, 262, 169, 102, 14},                              \
  {IDC_DELETE_ALL, ControlKind::PushButton, T.del_all, 262, 186, 102, 14},                                    \
  {kIdStatic, ControlKind::Static, T.count_label, 262, 206, 70, 8},                                           \
  {IDC_COUNT_TEXT, ControlKind::Edit, "", 334, 205, 30, 10, kCtlReadOnly | kCtlNoBorder},                     \
  {IDC_GRID, ControlKind::PaintArea, "", 4, 4, 240, 240},                                                     \
  {kIdStatic, ControlKind::Static, T.brightness, 262, T.sliders + 2, 38, 8},                                  \
  {IDC_BRIGHTNESS, ControlKind::Slider, "", 300, T.sliders, 48, 12},                                          \
  {IDC_BRIGHTNESS_TEXT, ControlKind::Static, "0", 350, T.sliders + 2, 16, 8},                                 \
  {kIdStatic, ControlKind::Static, T.grayscale, 262, T.sliders + 16, 38, 8},                                  \
  {IDC_GRAYSCALE, ControlKind::Slider, "", 300, T.sliders + 14, 48, 12},                                      \
  {IDC_GRAYSCALE_TEXT, ControlKind::Static, "0", 350, T.sliders + 16, 16, 8},                                 \
  {kIdStatic, ControlKind::Static, T.sepia, 262, T.sliders + 30, 38, 8},                                      \
  {IDC_SEPIA, ControlKind::Slider, "", 300, T.sliders + 28, 48, 12},                                          \
  {IDC_SEPIA_TEXT, ControlKind::Static, "0", 350, T.sliders + 30, 16, 8},                                     \
  {kIdStatic, ControlKind::Static, T.soften, 262, T.sliders + 44, 38, 8},                                     \
  {IDC_SOFTEN, ControlKind::Slider, "", 300, T.sliders + 42, 48, 12},                                         \
  {IDC_SOFTEN_TEXT, ControlKind::Static, "0", 350, T.sliders + 44, 16, 8},

// What differs between the two languages in the main dialog. EDITOR_MAIN_CONTROLS takes it as T,
// so ids, order and columns are written once and a layout change reaches both. The initializers
// below go by position, and as the labels share one type, two swapped texts would still compile:
// add a field at the same place in the struct and in both initializers.
struct MainTexts {
  const char* list_label;
  const char* name_label;
  const char* del;
  const char* add;
  const char* size_label;
  // Label of a button that is created hidden and disabled. Its area, y 150 to 164, overlaps that
  // of the add-symbol button, y 152 to 166, so the two cannot be shown together at these
  // positions.
  const char* auto_level;
  const char* add_symbol;
  const char* del_symbol;
  const char* del_all;
  const char* count_label;
  const char* brightness;
  const char* grayscale;
  const char* sepia;
  const char* soften;
  // The four slider rows follow from this value at steps of 14, with labels and numbers 2 lower
  // than their slider. The last slider starts at sliders + 42 and is 12 high, so the block takes
  // 54 units; the dialog's height must leave room for it.
  int sliders;  // y of the first slider
};
// The size label has two lines, for which its control is 18 units high instead of the usual 8. The
// sliders start at 220 and end at 274, exactly the height of the English template.
constexpr MainTexts kMainEnTexts{"Screen List", "Screen Name", "Del.", "Add", "Screen Size\n(Cols x Rows)", "xxx",
                                 "Add symbol", "Del. selected symbol", "Del. all symbols", "Number of symbols:",
                                 "Brightness", "Grayscale", "Sepia tone", "Soften", 220};
// The sliders start 8 units lower than in English and end at 228 + 54 = 282, within the Japanese
// template's height of 294.
constexpr MainTexts kMainJaTexts{"シンボル画面選択：", "シンボル画面名：", "削除", "登録", "表示サイズ：", "輝度調整",
                                 "シンボル追加...", "選択シンボル削除", "シンボル画面消去", "シンボル数：",
                                 "輝度", "白黒", "セピア", "ぼかし", 228};
// The macro is expanded here once per language and undefined right after, so a further language
// needs its array before the #undef. The array's length follows from the macro's list.
constexpr ControlTemplate kMainEn[] = {EDITOR_MAIN_CONTROLS(kMainEnTexts)};
constexpr ControlTemplate kMainJa[] = {EDITOR_MAIN_CONTROLS(kMainJaTexts)};
#undef EDITOR_MAIN_CONTROLS
// The right-hand column ends at 262 + 102 = 364, 7 units before the width of 371. kDlgAcceptFiles
// makes this the dialog that files can be dropped on; the symbol-add dialog passes no flags.
constexpr DialogTemplate kMainDlgEn{371, 274, "Tahoma", 9, "Kessvane Symbol/Screen Editor", kMainEn,
                                    kDlgSysMenu | kDlgAcceptFiles};
constexpr DialogTemplate kMainDlgJa{371, 294, "ＭＳ Ｐゴシック", 10, "シンボル登録", kMainJa,
                                    kDlgSysMenu | kDlgAcceptFiles};

// ---- Symbol-add dialog ----
struct AddTexts {
  // Labels the button with the id kIdOk, so adding arrives at the dialog's code as the OK command.
  const char* add;
  // Labels the button with the id kIdCancel, so closing arrives as the Cancel command.
  const char* close;
  const char* plus;
  const char* minus;
  const char* gray;
  const char* sepia;
  const char* zoom;
  const char* aging;
  const char* preview;
  // The scroll bars are placed from these sizes, 1 unit off the picture and 10 thick. With pic_w =
  // 226 the vertical bar runs from x 234 to 244, which leaves 10 units to the column at rx = 254;
  // widening the picture means moving rx as well.
  int pic_w, pic_h;  // the picture control
  // The buttons and group boxes of this column are 66 wide, so rx + 66 must stay below the
  // template's width: 254 + 66 = 320 of 334 in English, 214 + 66 = 280 of 286 in Japanese.
  int rx;            // the right-hand column
  // Has to equal the height given again in the template, since Add and Close are placed upwards
  // from it. With 263, Add starts at y 222 and Close runs from 241 to 255, 8 units above the edge.
  int bottom;        // the dialog's height
};
// Add and Close come first in tab order: the focus starts on Add, the
// default button, so Enter adds.
#define EDITOR_ADD_CONTROLS(T)                                                                \
  {kIdOk, ControlKind::PushButton, T.add, T.rx, T.bottom - 41, 66, 14, kCtlDefault},          \
  {kIdCancel, ControlKind::PushButton, T.close, T.rx, T.bottom - 22, 66, 14},                 \
  {IDC_PICTURE, ControlKind::PaintArea, "", 7, 7, T.pic_w, T.pic_h},                          \
  {IDC_VSCROLL, ControlKind::ScrollBarV, "", 8 + T.pic_w, 7, 10, T.pic_h},                    \
  {IDC_HSCROLL, ControlKind::ScrollBarH, "", 7, 8 + T.pic_h, T.pic_w, 10},                    \
  {kIdStatic, ControlKind::Static, T.preview, T.rx, 7, 66, 8},                                \
  {IDC_PREVIEW, ControlKind::PaintArea, "", T.rx, 17, 40, 40},                                \
  {kIdStatic, ControlKind::GroupBox, T.zoom, T.rx, 64, 66, 34},                               \
  {IDC_ZOOM_IN, ControlKind::PushButton, T.plus, T.rx + 6, 77, 26, 14},                       \
  {IDC_ZOOM_OUT, ControlKind::PushButton, T.minus, T.rx + 34, 77, 26, 14},                    \
  {kIdStatic, ControlKind::GroupBox, T.aging, T.rx, 104, 66, 52},                             \
  {IDC_TO_GRAY, ControlKind::PushButton, T.gray, T.rx + 6, 117, 54, 14},                      \
  {IDC_TO_SEPIA, ControlKind::PushButton, T.sepia, T.rx + 6, 135, 54, 14},
// The four numbers at the end are pic_w, pic_h, rx and bottom.
constexpr AddTexts kAddEnTexts{"Add", "Close", "+", "-", "Grayscale", "Sepia tone", "Zoom", "Quasi-aging", "Preview", 226, 196, 254, 263};
// The picture is 40 units narrower and 14 lower than in English; rx and bottom shrink by the same
// amounts, so the gaps between the parts stay equal.
constexpr AddTexts kAddJaTexts{"登録", "閉じる", "＋", "－", "グレースケール", "セピア", "ズーム", "色調変換", "プレビュー", 186, 182, 214, 249};
constexpr ControlTemplate kAddEn[] = {EDITOR_ADD_CONTROLS(kAddEnTexts)};
constexpr ControlTemplate kAddJa[] = {EDITOR_ADD_CONTROLS(kAddJaTexts)};
#undef EDITOR_ADD_CONTROLS
// Caption and modal frame, no close box.
constexpr DialogTemplate kAddDlgEn{334, 263, "Tahoma", 8, "Kessvane Symbol Editor", kAddEn, 0};
// The height 249 repeats kAddJaTexts.bottom and must change with it. The final 0 stands in the
// place of the flags that the main dialog sets.
constexpr DialogTemplate kAddDlgJa{286, 249, "ＭＳ Ｐゴシック", 9, "シンボル追加", kAddJa, 0};

// Pairs a dialog's id with its two templates, English before Japanese; both pointers have the same
// type, so a swap would compile and show the wrong language. The templates are namespace
// constants, so the pointers stay valid for the whole run.
constexpr DialogResource kDialogs[] = {
    {IDD_ABOUTBOX, &kAboutDlgEn, &kAboutDlgJa},
    {IDD_SYMBOL_EDITOR, &kMainDlgEn, &kMainDlgJa},
    {IDD_SYMBOL_ADD, &kAddDlgEn, &kAddDlgJa},
};

}  // namespace

void RegisterEditorDialogs() { platform::ui::RegisterDialogs(kDialogs); }

// One call for both tables. The dialogs' labels are written in the templates and not fetched from
// the string table, so a term used in both, such as the word for a screen, has to be changed in
// both places.
void RegisterEditorResources() {
  RegisterEditorStrings();
  RegisterEditorDialogs();
}

}  // namespace editor
