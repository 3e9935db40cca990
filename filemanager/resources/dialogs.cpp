// Dialog templates of the file manager, English and Japanese: the main
// dialog and the five question dialogs. Sizes in dialog units.
#include <iterator>

#include "filemanager/resources/dialog_ids.h"
#include "filemanager/resources/main_dialog_resources.h"
#include "filemanager/resources/resources.h"
#include "platform/ui/dialog_template.h"

namespace filemanager {
namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;
using platform::ui::DialogResource;
using platform::ui::DialogTemplate;
using platform::ui::kCtlAcceptFiles;
using platform::ui::kCtlDefault;
using platform::ui::kCtlDisabled;
using platform::ui::kCtlHidden;
using platform::ui::kCtlMultiSelect;
using platform::ui::kCtlReadOnly;
using platform::ui::kDlgMinimizeBox;
using platform::ui::kDlgSysMenu;
using platform::ui::kDlgTopmost;
using platform::ui::kIdStatic;

// Holds the question dialogs as constant tables and hands them to the window layer; nothing here
// opens a dialog or reads an answer. A dialog is built up in three stages: an array of controls
// for each language, a template that adds size, font and title, and a row in kDialogs that ties
// both templates to the dialog's id. RegisterFileManagerDialogs passes those rows on, and
// RegisterFileManagerResources calls it between the string table and the main dialog's resources.
// The message controls are empty in the templates, so whoever opens a dialog has to supply that
// text.
constexpr const char kFontEn[] = "MS Shell Dlg";
constexpr int kPointsEn = 8;
constexpr const char kFontJa[] = "MS UI Gothic";
// Dialog units follow the font, so a change of face or size here rescales the Japanese boxes and
// buttons as well as their text. That lets both languages use the same coordinates although one is
// set at 9 points and the other at 8.
constexpr int kPointsJa = 9;


// ---- Over-long name (175) and unreadable folder (133) -------------------
// Continue, Continue All, Cancel; the message above a fixed question.

constexpr ControlTemplate kLongNameEn[] = {
    {IDC_QUESTION_ICON, ControlKind::Icon, "", 7, 7, 21, 20},
    {IDC_CONTINUE_MESSAGE, ControlKind::Static, "", 34, 8, 255, 16},
    {IDC_CONTINUE_TEXT, ControlKind::Static, "Is processing continued?", 34, 28, 255, 10},
    {IDC_CONTINUE, ControlKind::PushButton, "Continue", 61, 47, 55, 14, kCtlDefault},
    {IDC_CONTINUE_ALL, ControlKind::PushButton, "Continue All", 120, 47, 55, 14},
    {IDC_CONTINUE_CANCEL, ControlKind::PushButton, "Cancel", 179, 47, 55, 14},
};
// Ids, positions and sizes repeat the English array row for row, and only the captions differ.
// Code that works by control id then needs no case for the language, so a control added or moved
// in one array has to change in the other too.
constexpr ControlTemplate kLongNameJa[] = {
    {IDC_QUESTION_ICON, ControlKind::Icon, "", 7, 7, 21, 20},
    {IDC_CONTINUE_MESSAGE, ControlKind::Static, "", 34, 8, 255, 16},
    {IDC_CONTINUE_TEXT, ControlKind::Static, "処理を続行しますか？", 34, 28, 255, 10},
    {IDC_CONTINUE, ControlKind::PushButton, "続行", 61, 47, 55, 14, kCtlDefault},
    {IDC_CONTINUE_ALL, ControlKind::PushButton, "すべて続行", 120, 47, 55, 14},
    {IDC_CONTINUE_CANCEL, ControlKind::PushButton, "キャンセル", 179, 47, 55, 14},
};
// The size follows from the controls: the message ends at 34 + 255 = 289 and the buttons at 47 +
// 14 = 61, which leaves 7 units to the right and below. The buttons run from 61 to 234 with gaps
// of 4, about centred in 296. No style is given, so the template type's default applies.
constexpr DialogTemplate kLongNameDlgEn{296, 68, kFontEn, kPointsEn, "Confirm Continue Process", kLongNameEn};
constexpr DialogTemplate kLongNameDlgJa{296, 68, kFontJa, kPointsJa, "処理続行の確認", kLongNameJa};

// Shares its control ids with the over-long name dialog, and differs from it only in the fixed
// text. Renumbering one of these ids therefore affects both dialogs.
constexpr ControlTemplate kInaccessibleEn[] = {
    {IDC_QUESTION_ICON, ControlKind::Icon, "", 7, 7, 21, 20},
    {IDC_CONTINUE_MESSAGE, ControlKind::Static, "", 34, 8, 255, 16},
    {IDC_CONTINUE_TEXT, ControlKind::Static, "The file included in the folder is not processed. Is it OK?", 34, 28,
     255, 10},
    {IDC_CONTINUE, ControlKind::PushButton, "Continue", 61, 47, 55, 14, kCtlDefault},
    {IDC_CONTINUE_ALL, ControlKind::PushButton, "Continue All", 120, 47, 55, 14},
    {IDC_CONTINUE_CANCEL, ControlKind::PushButton, "Cancel", 179, 47, 55, 14},
};
constexpr ControlTemplate kInaccessibleJa[] = {
    {IDC_QUESTION_ICON, ControlKind::Icon, "", 7, 7, 21, 20},
    {IDC_CONTINUE_MESSAGE, ControlKind::Static, "", 34, 8, 255, 16},
    {IDC_CONTINUE_TEXT, ControlKind::Static, "このフォルダ内のファイルは処理されません。よろしいですか？", 34, 28, 255,
     10},
    {IDC_CONTINUE, ControlKind::PushButton, "続行", 61, 47, 55, 14, kCtlDefault},
    {IDC_CONTINUE_ALL, ControlKind::PushButton, "すべて続行", 120, 47, 55, 14},
    {IDC_CONTINUE_CANCEL, ControlKind::PushButton, "キャンセル", 179, 47, 55, 14},
};
constexpr DialogTemplate kInaccessibleDlgEn{296, 68, kFontEn, kPointsEn, "Confirm Continue Process", kInaccessibleEn};
constexpr DialogTemplate kInaccessibleDlgJa{296, 68, kFontJa, kPointsJa, "処理続行の確認", kInaccessibleJa};

// ---- Missing folder (134): Yes, Create All, No, Cancel ------------------

constexpr ControlTemplate kCreateDirEn[] = {
    {IDC_QUESTION_ICON, ControlKind::Icon, "", 7, 7, 21, 20},
    {IDC_CREATE_MESSAGE, ControlKind::Static, "", 34, 8, 298, 20},
    {IDC_CREATE_YES, ControlKind::PushButton, "Yes", 43, 37, 60, 14, kCtlDefault},
    {IDC_CREATE_ALL, ControlKind::PushButton, "Create All", 107, 37, 60, 14},
    {IDC_CREATE_NO, ControlKind::PushButton, "No", 171, 37, 60, 14},
    {IDC_CREATE_CANCEL, ControlKind::PushButton, "Cancel", 235, 37, 60, 14},
};
constexpr ControlTemplate kCreateDirJa[] = {
    {IDC_QUESTION_ICON, ControlKind::Icon, "", 7, 7, 21, 20},
    {IDC_CREATE_MESSAGE, ControlKind::Static, "", 34, 8, 298, 20},
    {IDC_CREATE_YES, ControlKind::PushButton, "はい", 43, 37, 60, 14, kCtlDefault},
    {IDC_CREATE_ALL, ControlKind::PushButton, "すべて作成", 107, 37, 60, 14},
    {IDC_CREATE_NO, ControlKind::PushButton, "いいえ", 171, 37, 60, 14},
    {IDC_CREATE_CANCEL, ControlKind::PushButton, "キャンセル", 235, 37, 60, 14},
};
// The widest of the question dialogs, because its message is 298 units: 34 + 298 + 7 = 339. Four
// buttons of 60 with gaps of 4 fill 43 to 295.
constexpr DialogTemplate kCreateDirDlgEn{339, 58, kFontEn, kPointsEn, "Confirm Folder Create", kCreateDirEn};
constexpr DialogTemplate kCreateDirDlgJa{339, 58, kFontJa, kPointsJa, "フォルダ作成の確認", kCreateDirJa};

// ---- Read-only file to delete (138): Yes, Delete All, No, Cancel --------

constexpr ControlTemplate kDeleteEn[] = {
    {IDC_QUESTION_ICON, ControlKind::Icon, "", 7, 7, 21, 20},
    {IDC_DELETE_MESSAGE, ControlKind::Static, "", 34, 8, 255, 30},
    {IDC_DELETE_YES, ControlKind::PushButton, "Yes", 32, 48, 55, 14, kCtlDefault},
    {IDC_DELETE_ALL, ControlKind::PushButton, "Delete All", 91, 48, 55, 14},
    {IDC_DELETE_NO, ControlKind::PushButton, "No", 150, 48, 55, 14},
    {IDC_DELETE_CANCEL, ControlKind::PushButton, "Cancel", 209, 48, 55, 14},
};
constexpr ControlTemplate kDeleteJa[] = {
    {IDC_QUESTION_ICON, ControlKind::Icon, "", 7, 7, 21, 20},
    {IDC_DELETE_MESSAGE, ControlKind::Static, "", 34, 8, 255, 30},
    {IDC_DELETE_YES, ControlKind::PushButton, "はい", 32, 48, 55, 14, kCtlDefault},
    {IDC_DELETE_ALL, ControlKind::PushButton, "すべて削除", 91, 48, 55, 14},
    {IDC_DELETE_NO, ControlKind::PushButton, "いいえ", 150, 48, 55, 14},
    {IDC_DELETE_CANCEL, ControlKind::PushButton, "キャンセル", 209, 48, 55, 14},
};
// The message is 30 high here against 16 in the continue dialogs, so it ends at 38 and the buttons
// move down to 48; with their height of 14 and a margin of 7 that gives 69.
constexpr DialogTemplate kDeleteDlgEn{296, 69, kFontEn, kPointsEn, "Confirm File Delete ", kDeleteEn};
constexpr DialogTemplate kDeleteDlgJa{296, 69, kFontJa, kPointsJa, "ファイル削除の確認", kDeleteJa};

// ---- File to replace (135): Yes, Yes to All, No, Cancel -----------------

constexpr ControlTemplate kOverwriteEn[] = {
    {IDC_QUESTION_ICON, ControlKind::Icon, "", 7, 7, 21, 20},
    {IDC_OVERWRITE_MESSAGE, ControlKind::Static, "", 34, 7, 246, 32},
    {IDC_OVERWRITE_YES, ControlKind::PushButton, "Yes", 27, 45, 55, 14, kCtlDefault},
    {IDC_OVERWRITE_ALL, ControlKind::PushButton, "Yes to All", 86, 45, 55, 14},
    {IDC_OVERWRITE_NO, ControlKind::PushButton, "No", 145, 45, 55, 14},
    {IDC_OVERWRITE_CANCEL, ControlKind::PushButton, "Cancel", 204, 45, 55, 14},
};
// IDC_OVERWRITE_MESSAGE has the value 1506, which is also IDC_CREATE_CANCEL in the missing-folder
// dialog. Control ids are distinct only within one dialog, so a handler must know which dialog it
// serves before it interprets an id.
constexpr ControlTemplate kOverwriteJa[] = {
    {IDC_QUESTION_ICON, ControlKind::Icon, "", 7, 7, 21, 20},
    {IDC_OVERWRITE_MESSAGE, ControlKind::Static, "", 34, 7, 246, 32},
    {IDC_OVERWRITE_YES, ControlKind::PushButton, "はい", 27, 45, 55, 14, kCtlDefault},
    {IDC_OVERWRITE_ALL, ControlKind::PushButton, "すべて置き換え", 86, 45, 55, 14},
    {IDC_OVERWRITE_NO, ControlKind::PushButton, "いいえ", 145, 45, 55, 14},
    {IDC_OVERWRITE_CANCEL, ControlKind::PushButton, "キャンセル", 204, 45, 55, 14},
};
constexpr DialogTemplate kOverwriteDlgEn{287, 66, kFontEn, kPointsEn, "Confirm File Replace", kOverwriteEn};
constexpr DialogTemplate kOverwriteDlgJa{287, 66, kFontJa, kPointsJa, "ファイル置き換えの確認", kOverwriteJa};

// The English template comes first, then the Japanese one. Both pointers have the same type, so a
// swapped pair would still compile and show the wrong language. A new dialog needs a row here, or
// it is never registered.
constexpr DialogResource kDialogs[] = {
    {IDD_LONG_NAME, &kLongNameDlgEn, &kLongNameDlgJa},
    {IDD_INACCESSIBLE, &kInaccessibleDlgEn, &kInaccessibleDlgJa},
    {IDD_CREATE_DIR, &kCreateDirDlgEn, &kCreateDirDlgJa},
    {IDD_DELETE_FILE, &kDeleteDlgEn, &kDeleteDlgJa},
    {IDD_OVERWRITE, &kOverwriteDlgEn, &kOverwriteDlgJa},
};

}  // namespace

// The span points straight at the static array, which lives as long as the program, and its length
// comes from the array, so added rows are picked up without a count to maintain. The main dialog
// and the about box are not among these rows.
void RegisterFileManagerDialogs() {
  platform::ui::RegisterDialogs(std::span<const DialogResource>(kDialogs, std::size(kDialogs)));
}

// Registers the main dialog and the about box too, so this one call covers all the sets. Their ids
// must stay apart: the dialogs here use 133 to 175, the others 100 and 102, and the main dialog's
// strings start at 2060, above the shared string table.
void RegisterFileManagerResources() {
  RegisterFileManagerStrings();
  RegisterFileManagerDialogs();
  RegisterMainDialogResources();
}

}  // namespace filemanager
