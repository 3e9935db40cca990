// The editor's string table, English and Japanese side by side.
#include "editor/resources/ids.h"
#include "editor/resources/resources.h"
#include "platform/ui/string_table.h"

namespace editor {
namespace {

using platform::ui::StringEntry;

// TRANSLATORS: 531 holds "%s", replaced by the screen's name. 551 and 553
// hold a file name, then a reason (555 to 557, 560); 552 holds the list of lines
// 553 (each starting on a new line), 554 a number. 201 is a filter
// list: pairs of a shown name and its patterns, separated by "|"; translate
// the names only.
const StringEntry kStrings[] = {
    {IDS_ABOUTBOX, "sigil_crafter version infomation(&A)...", "sigil_crafter のバージョン情報(&A)..."},
    {IDS_OPEN_FILTER,
     "All Picture Files|*.jpg;*.jpeg;*.bmp;*.png;*.gif;*.tif;*.tiff|Bitmap Files(*.bmp)|*.bmp|"
     "JPEG Files(*.jpg,*.jpeg)|*.jpg;*.jpeg|PNG Files(*.png)|*.png|GIF Files(*.gif)|*.gif|"
     "TIFF Files(*.tif,*.tiff)|*.tif;*.tiff|All Files(*.*)|*.*||",
     "すべての画像ファイル|*.jpg;*.jpeg;*.bmp;*.png;*.gif;*.tif;*.tiff|ビットマップ ファイル(*.bmp)|*.bmp|"
     "JPEG ファイル(*.jpg,*.jpeg)|*.jpg;*.jpeg|PNG ファイル(*.png)|*.png|GIF ファイル(*.gif)|*.gif|"
     "TIFF ファイル(*.tif,*.tiff)|*.tif;*.tiff|すべてのファイル(*.*)|*.*||"},
    // TRANSLATORS: 202 is the title of the open-file dialog of "Add symbol".
    {IDS_OPEN_TITLE, "Open", "開く"},
    {IDS_CAPTION, "Warning!", "警告"},
    {IDS_LACK_OF_MEMORY, "Lack of memory.", "メモリが不足しています。"},
    {IDS_MEMORY_ERROR, "Memory allocation error.", "メモリを確保できませんでした。"},
    {IDS_RECOVER, "Suspended data exist.\nTry to recover?", "中断された編集データがあります。\n復元しますか？"},
    {IDS_CANCEL_EDIT, "Are you sure to cancel the edit operations?", "編集内容を破棄してもよろしいですか？"},
    {IDS_SYMBOL_UPDATE_ERROR, "Symbol update error.", "シンボルを追加できませんでした。"},
    {IDS_TYPE_NAME, "Type correct screen name.", "正しいシンボル画面名を入力してください。"},
    {IDS_CANT_EDIT, "Can't edit this screen.", "このシンボル画面は編集できません。"},
    {IDS_OVERWRITE, "Are you sure to overwrite the screen?", "シンボル画面を上書きしてもよろしいですか？"},
    {IDS_SAVE_ERROR, "Screen data update error.", "シンボル画面を保存できませんでした。"},
    {IDS_DELETE_SYMBOL, "Are you sure to delete the selected symbol?", "選択したシンボルを削除してもよろしいですか？"},
    {IDS_TOO_MANY_SYMBOLS, "Can't excess the maximum number of symbols.", "シンボル数の上限を超えて追加することはできません。"},
    {IDS_NO_FILE_NAME, "File name is not specified.", "ファイル名が指定されていません。"},
    {IDS_UNACCEPTABLE_FILE, "Unacceptable file.", "このファイルは使用できません。"},
    {IDS_DELETE_ALL, "Are you sure to delete all symbols?", "すべてのシンボルを削除してもよろしいですか？"},
    {IDS_TYPE_NAME_TO_DELETE, "Type correct screen name to delete.", "削除するシンボル画面名を正しく入力してください。"},
    {IDS_MEMORY_SUSPENDED, "Memory allocation error.\nThe process suspended.", "メモリを確保できませんでした。\n処理を中断しました。"},
    {IDS_NOT_PERMITTED, "This screen is not permitted to edit.", "このシンボル画面の編集は許可されていません。"},
    {IDS_DELETE_SCREEN, "Screen name %s, are you sure to delete?", "シンボル画面 %s を削除してもよろしいですか？"},
    {IDS_DELETE_FAILED, "The screen could not be deleted.", "シンボル画面を削除できませんでした。"},
    {IDS_WARN_TITLE, "The screen was saved, but Selvane will not offer it: its name is longer than 25 characters.",
     "シンボル画面を保存しましたが、名前が 25 文字を超えているため Selvane には表示されません。"},
    {IDS_WARN_SCREENS, "The screen was saved, but Selvane offers only 100 screens of this folder.",
     "シンボル画面を保存しましたが、Selvane がこのフォルダから表示するのは 100 画面までです。"},
    {IDS_WARN_SYMBOLS, "The screen was saved, but Selvane needs at least 16 symbols in a screen.",
     "シンボル画面を保存しましたが、Selvane で使うには 16 個以上のシンボルが必要です。"},
    {IDS_LOAD_FAILED, "The screen could not be read.", "シンボル画面を読み込めませんでした。"},
    {IDS_PICTURE_NOT_ADDED, "%s\nThis picture could not be added: %s.", "%s\nこの画像は追加できませんでした: %s。"},
    {IDS_PICTURES_SKIPPED, "These pictures were not added:%s", "次の画像は追加されませんでした:%s"},
    {IDS_SKIPPED_LINE, "• %s: %s", "• %s: %s"},
    {IDS_SKIPPED_MORE, "and %s more", "ほか %s 件"},
    {IDS_REASON_UNREADABLE, "the file is damaged or cannot be read", "ファイルが壊れているか、読み込めません"},
    {IDS_REASON_UNSUPPORTED,
     "the editor cannot use this kind of picture (e.g. 16-bit, CMYK or too large)",
     "この種類の画像は使用できません (16 ビット、CMYK、大きすぎる画像など)"},
    {IDS_REASON_NO_MEMORY, "there is not enough memory to read it", "読み込むためのメモリが不足しています"},
    {IDS_REASON_NOT_A_PICTURE, "its content is not a JPEG, PNG, BMP, GIF or TIFF picture",
     "中身が JPEG、PNG、BMP、GIF、TIFF のいずれの画像でもありません"},
    {IDS_ALREADY_RUNNING,
     "The editor is already running on this data folder.\nOnly one editor at a time can work on a data folder.",
     "このデータフォルダではすでにエディタが動作しています。\n1 つのデータフォルダで同時に動作できるエディタは 1 つだけです。"},
    {IDS_NO_INSTANCE_LOCK,
     "The editor cannot make sure that it is the only one on this data folder.\nIt works without a recovery file: "
     "unsaved changes are lost if it stops unexpectedly.",
     "このデータフォルダで動作しているエディタが 1 つだけであることを確認できません。\n"
     "回復ファイルを使わずに動作します。予期せず終了すると、保存していない変更は失われます。"},
    {IDS_RECOVERY_NOT_WRITTEN,
     "The recovery file cannot be written in the data folder.\nUnsaved changes are lost if the editor stops "
     "unexpectedly: save the screen to keep them.",
     "データフォルダに回復ファイルを書き込めません。\n予期せず終了すると、保存していない変更は失われます。"
     "変更を残すには画面を保存してください。"},
};

}  // namespace

// Hands over the table, whose entries hold the id, the English text and the Japanese text in this
// order. The array is a namespace constant and lives as long as the program. A new string needs
// its constant in ids.h and an entry here. Where a text holds more than one "%s", as 551 and 553
// do, the values are put in by position, so a translation must keep the file name before the
// reason and cannot swap them; one that drops a "%s" loses the value without an error.
void RegisterEditorStrings() { platform::ui::RegisterStrings(kStrings); }

}  // namespace editor
