// The main dialog's template (102) and the about box's (100), English and
// Japanese, with the texts they add to the string table. Sizes in dialog units.
#include <iterator>

#include "filemanager/resources/dialog_ids.h"
#include "filemanager/resources/main_dialog_resources.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/string_table.h"

namespace filemanager {
namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogResource;
using platform::ui::DialogTemplate;
using platform::ui::kCtlAcceptFiles;
using platform::ui::kCtlCenter;
using platform::ui::kCtlDefault;
using platform::ui::kCtlDisabled;
using platform::ui::kCtlHidden;
using platform::ui::kCtlMultiSelect;
using platform::ui::kCtlReadOnly;
using platform::ui::kDlgMinimizeBox;
using platform::ui::kDlgSysMenu;
using platform::ui::kDlgTopmost;
using platform::ui::kIdOk;
using platform::ui::StringEntry;

// Supplies the main window and the about box as constant templates in English and Japanese, with
// the texts for the lists of kept files. One macro lays out the main window's controls for both
// languages, while the about box spells out an array for each. RegisterMainDialogResources then
// hands the templates and strings to the window layer's tables. The font constants and the name
// kDialogs also occur in dialogs.cpp; unnamed namespaces keep them from clashing, but a font
// change has to be made in both places to keep the dialogs alike.
constexpr const char kFontEn[] = "MS Shell Dlg";
constexpr int kPointsEn = 8;
constexpr const char kFontJa[] = "MS UI Gothic";
constexpr int kPointsJa = 9;

// Path and folder-up along the top, the list below it, the buttons in a
// column on the right, the status line with progress and stop at the bottom.
#define SELV_MAIN_CONTROLS(UP, HELP, REGISTRATION, STOP, EXIT)                                        \
  {IDC_PATH_EDIT, ControlKind::Edit, "", 7, 8, 262, 13, kCtlReadOnly},                                \
  {IDC_FOLDER_UP, ControlKind::PushButton, UP, 273, 7, 24, 15},                                        \
  {IDC_HELP, ControlKind::PushButton, HELP, 303, 7, 54, 15},                                           \
  {IDC_FOLDER_LIST, ControlKind::ListView, "", 7, 27, 290, 196, kCtlAcceptFiles | kCtlMultiSelect},    \
  {IDC_REGISTRATION, ControlKind::PushButton, REGISTRATION, 303, 27, 54, 15},                          \
  {IDC_STATE_TEXT, ControlKind::Static, "", 7, 228, 60, 10},                                           \
  {IDC_FILE_NAME_TEXT, ControlKind::Static, "", 70, 228, 170, 10, kCtlHidden},                         \
  {IDC_PROGRESS, ControlKind::Progress, "", 7, 240, 233, 10, kCtlHidden},                              \
  {IDC_STOP, ControlKind::PushButton, STOP, 246, 237, 51, 15, kCtlHidden | kCtlDisabled},              \
  {IDC_EXIT, ControlKind::PushButton, EXIT, 303, 237, 54, 15}

// The arguments are bare captions in the order up, help, registration, stop, exit; two exchanged
// captions would still compile and end up on the wrong buttons. The file name, progress bar and
// stop button start hidden, and stop is disabled as well, so it has to be both shown and enabled
// before it can be used.
constexpr ControlTemplate kMainEn[] = {SELV_MAIN_CONTROLS("Up", "Help(&H)", "Registration", "Stop", "Exit")};
// The ampersand marks H as the access key. Because the Japanese caption has no such letter, it is
// added in brackets, and the English caption keeps the same form.
constexpr ControlTemplate kMainJa[] = {SELV_MAIN_CONTROLS("上へ", "ヘルプ(&H)", "登録", "停止", "終了")};
#undef SELV_MAIN_CONTROLS

// Given explicitly because the question dialogs leave the style out and take the default, whereas
// this window is to have a system menu and a minimize box and stay on top.
constexpr std::uint32_t kMainStyle = kDlgSysMenu | kDlgMinimizeBox | kDlgTopmost;
// The right column ends at 303 + 54 = 357 and the bottom buttons at 237 + 15 = 252, so 364 by 259
// leaves 7 units on both sides. The list, the folder-up button and the stop button share the right
// edge 297; a resized list should keep it.
constexpr DialogTemplate kMainDlgEn{364, 259, kFontEn, kPointsEn, "Selvane", kMainEn, kMainStyle};
constexpr DialogTemplate kMainDlgJa{364, 259, kFontJa, kPointsJa, "Selvane", kMainJa, kMainStyle};

// The version number is a literal in this array and again in the Japanese one, so a new version
// means editing both. The OK button takes the window layer's shared id instead of one from this
// module.
constexpr ControlTemplate kAboutEn[] = {
    {IDC_ABOUT_ICON, ControlKind::Icon, "", 11, 11, 21, 20},
    {IDC_ABOUT_VERSION, ControlKind::Static, "Selvane Version 1.2.1", 40, 12, 150, 10},
    {IDC_ABOUT_LINE, ControlKind::Static, "Encrypted files, opened with your KeyGlyphs.", 40, 26, 150, 10},
    {kIdOk, ControlKind::PushButton, "OK", 143, 44, 50, 14, kCtlDefault},
};
constexpr ControlTemplate kAboutJa[] = {
    {IDC_ABOUT_ICON, ControlKind::Icon, "", 11, 11, 21, 20},
    {IDC_ABOUT_VERSION, ControlKind::Static, "Selvane バージョン 1.2.1", 40, 12, 150, 10},
    {IDC_ABOUT_LINE, ControlKind::Static, "KeyGlyph で開く暗号化ファイル", 40, 26, 150, 10},
    {kIdOk, ControlKind::PushButton, "OK", 143, 44, 50, 14, kCtlDefault},
};
// The two captions are also stored as the string IDS_ABOUT_CAPTION, so a new wording has to go
// into both places.
constexpr DialogTemplate kAboutDlgEn{200, 65, kFontEn, kPointsEn, "Version Information", kAboutEn, kDlgSysMenu};
constexpr DialogTemplate kAboutDlgJa{200, 65, kFontJa, kPointsJa, "バージョン情報", kAboutJa, kDlgSysMenu};

// Each row pairs an id with its English and then its Japanese template, the same order as in the
// question dialogs' table.
constexpr DialogResource kDialogs[] = {
    {IDD_SELVANE_DIALOG, &kMainDlgEn, &kMainDlgJa},
    {IDD_ABOUTBOX, &kAboutDlgEn, &kAboutDlgJa},
};

// TRANSLATORS: 2060 and 2063 are followed by one line per file ("name" in "folder"),
// each followed by why it is kept (2080-2089); 2061 and 2064 follow the list and
// name the temporary folder with %s.
const StringEntry kStrings[] = {
    {IDS_UNSAVED_HEAD, "These files were not encrypted back and are kept:",
     "次のファイルは暗号化して戻されず、残してあります:"},
    {IDS_UNSAVED_TAIL,
     "They are in the temporary folder\n%s\nAt the next start Selvane offers to encrypt changed plaintexts back. "
     "Nothing there that holds something of yours is deleted: copy what you need, then delete it yourself.",
     "これらは一時フォルダ\n%s\nにあります。次に Selvane を起動すると、変更された平文ファイルを暗号化して戻すか確認"
     "します。あなたのデータを含むものはそこから削除されません。必要なものをコピーしてから、ご自身で削除してください。"},
    {IDS_KEPT_AT_START_HEAD, "Selvane kept these files that an earlier run left:",
     "以前の実行で残された次のファイルを残してあります:"},
    {IDS_KEPT_AT_START_TAIL,
     "They are in the temporary folder\n%s\nNothing there that holds something of yours is deleted: copy what "
     "you need, then delete it yourself.",
     "これらは一時フォルダ\n%s\nにあります。あなたのデータを含むものはそこから削除されません。必要なものをコピーしてから、"
     "ご自身で削除してください。"},
    {IDS_ABOUT_CAPTION, "Version Information", "バージョン情報"},
    {IDS_KEPT_CHANGED, "The decrypted file, changed and not encrypted back.",
     "復号したファイルです。変更されていて、暗号化して戻されていません。"},
    {IDS_KEPT_PLAINTEXT_UNCHANGED, "The decrypted file, unchanged: kept with the files beside it.",
     "復号したファイルです(変更なし)。横にあるファイルと一緒に残してあります。"},
    {IDS_KEPT_HELD_OPEN, "The decrypted file, still open in a program.",
     "復号したファイルです。まだプログラムで開かれています。"},
    {IDS_KEPT_SAVED_BESIDE, "Saved beside the decrypted file by a program: not encrypted.",
     "プログラムが復号したファイルの横に保存したファイルです。暗号化されていません。"},
    {IDS_KEPT_STORED_COPY, "A copy of a version already encrypted: kept with the files beside it.",
     "暗号化済みの版と同じ内容のコピーです。横にあるファイルと一緒に残してあります。"},
    {IDS_KEPT_DRAG_CHANGED, "A decrypted copy made for a drag-out, changed since.",
     "ドラッグで取り出すために復号したコピーです。その後変更されています。"},
    {IDS_KEPT_DRAG_COPY, "A decrypted copy made for a drag-out: kept with the files beside it.",
     "ドラッグで取り出すために復号したコピーです。横にあるファイルと一緒に残してあります。"},
    {IDS_KEPT_DRAG_CUT_OFF, "A decrypted copy made for a drag-out that was cut off: it may be incomplete.",
     "中断されたドラッグの取り出しのために復号したコピーです。不完全な場合があります。"},
    {IDS_KEPT_NO_RECORD, "There is no record of where it came from.", "どこから来たものかの記録がありません。"},
    {IDS_KEPT_MADE_BY_PROGRAM, "A folder or link a program made there.",
     "プログラムがそこに作ったフォルダまたはリンクです。"},
    {IDS_KEPT_WATCHED_EDITOR,
     "The decrypted file, still being edited by a program. When that program ends, Selvane offers to encrypt the "
     "changes back, or deletes the file if it has none.",
     "復号したファイルです。まだプログラムで編集中です。そのプログラムが終了すると、Selvane が変更を暗号化して"
     "戻すか確認します(変更がなければ削除します)。"},
};

}  // namespace

// Strings go in with their own ids, so the order of the rows in kStrings carries no meaning. The
// reasons run from 2080 to 2089 and then jump to 2108, which means a reason's id cannot be worked
// out by adding an offset to 2080. The two closing texts, 2061 and 2064, hold one %s in each
// language for the folder, and a reworded text must keep exactly that one.
void RegisterMainDialogResources() {
  platform::ui::RegisterDialogs(std::span<const DialogResource>(kDialogs, std::size(kDialogs)));
  platform::ui::RegisterStrings(std::span<const StringEntry>(kStrings, std::size(kStrings)));
}

}  // namespace filemanager
