// The file manager's string table, English and Japanese side by side.
#include <iterator>

#include "filemanager/resources/resources.h"
#include "filemanager/resources/string_ids.h"
#include "platform/ui/string_table.h"

namespace filemanager {
namespace {

using platform::ui::StringEntry;

// TRANSLATORS: the question pieces 2005 to 2012, 2018 and 2035 to 2038 are
// joined with a file name between them (see questions.cpp). The English order
// is "'" + name + piece; the Japanese table's 2011 and 2012 begin with the
// apostrophe that closes the name and end with the question, and 2010 ends
// with a blank. Keep the apostrophes and blanks where they are.
const StringEntry kStrings[] = {
    {IDS_ABOUTBOX, "Version Information Selv(&A)...", "バージョン情報 Selv(&A)..."},
    {IDS_ENV_BROKEN, "Program cannot start because the runtime environment for the Selvane is broken.",
     "Selvane の実行環境が壊れているため、プログラムを起動できません。"},
    {IDS_ALREADY_RUNNING,
     "This application for the same folder is already running. It is not possible to run more than once.",
     "同じフォルダに対してこのアプリケーションは既に起動しています。複数起動することはできません。"},
    {IDS_FILE_QUOTE, "file '", "ファイル '"},
    {IDS_FOLDER_QUOTE, "folder '", "フォルダ '"},
    {IDS_READONLY_REMOVE, "' is read-only file. Would you like to remove it?",
     "' は読み取り専用ファイルです。削除しますか？"},
    {IDS_NOT_ACCESSIBLE, "' is not accessible.", "' にアクセスできません。"},
    {IDS_FOLDER_NOT_EXIST, "' folder doesn't exist. Would you like to create the folder?",
     "' フォルダは存在しません。フォルダを作成しますか？"},
    {IDS_READONLY_FILE, "Read-only file", "読み取り専用ファイル "},
    {IDS_REPLACE_READONLY, "The folder already contains a read-only file named ' ",
     "' がこのフォルダに既にあります。\n\n既存のファイルを置き換えますか？"},
    {IDS_REPLACE_FILE, "The folder already contains a file '",
     "' という名前のファイルがこのフォルダに既にあります。\n\n既存のファイルを置き換えますか？"},
    {IDS_SAME_FOLDER, "Cannot move: The destination folder is the same as the source folder.",
     "移動できません: 移動先のフォルダが移動元のフォルダと同じです。"},
    {IDS_LINK_NOT_FOUND, "It is not found linked file of the short cut.",
     "ショートカットのリンク先ファイルが見つかりません。"},
    // TRANSLATORS: the last sentence tells what the next start does with the
    // plaintexts left behind.
    {IDS_PLAINTEXT_IN_USE,
     "Program cannot delete the plaintext because another program is editing the file. \n\nWould you like to "
     "exit?\n\nThe plaintext stays in\n%s\nWhen this program starts next time and no program holds it any more, "
     "it offers to encrypt a changed plaintext back and deletes an unchanged one; files saved beside it are kept "
     "and named to you.",
     "別のプログラムがファイルを編集中のため、平文ファイルを削除できません。\n\n終了しますか？\n\n平文ファイルは次の"
     "フォルダに残ります。\n%s\n次回このプログラムを起動したとき、どのプログラムもそのファイルを開いて"
     "いなければ、変更された平文ファイルは暗号化して戻すかどうかを確認し、変更されていないものは削除します。その横に保存"
     "されたファイルは残し、お知らせします。"},
    {IDS_CAPTION, "Selvane", "Selvane"},
    {IDS_FOLDER_NOT_ACCESSIBLE, "It is not accessible.", "アクセスできません。"},
    {IDS_CANNOT_CREATE, "...' cannot be created.", "...' を作成できません。"},
    {IDS_STATE_ENCRYPTING, "Encrypting", "暗号化中"},
    {IDS_STATE_DECRYPTING, "Decrypting", "復号中"},
    {IDS_DECRYPT_FAILED, "Failed to decrypt the file '", "' のファイルを復号できませんでした。"},
    {IDS_BEING_EDITED, "' is being edited now. Cannot decrypt it.", "' は現在編集中です。復号できません。"},
    {IDS_WRITE_FAILED, "Failed to write the file", "ファイルの書き込みに失敗しました"},
    {IDS_READ_FAILED, "Failed to read the file", "ファイルの読み込みに失敗しました"},
    // TRANSLATORS: the help page beside the program, opened in the browser.
    {IDS_HELP_FILE, "selvane.html", "selvane_ja.html"},
    {IDS_SAVE_FOLDER_FAILED,
     "Failed to save the current work folder. \n\nWhen being start next time,the current work folder is not "
     "reflected.",
     "現在の作業フォルダを保存できませんでした。\n\n次回起動時には、現在の作業フォルダは反映されません。"},
    {IDS_TEMP_FOLDER_FAILED, "Unable to create the temporary folder.", "一時フォルダを作成できません。"},
    // TRANSLATORS: 2035, 2037 and 2038 belong to the English word order only;
    // the Japanese messages are composed from other pieces.
    {IDS_REPLACE_QUESTION, "\n\nWould you like to replace the existing file?",
     "\n\n既存のファイルを置き換えますか？"},
    {IDS_FILE_CANNOT_CREATE, "...' file cannot be created.", "...' ファイルを作成できません。"},
    {IDS_FOLDER_CANNOT_CREATE, "...' folder cannot be created.", "...' フォルダを作成できません。"},
    // TRANSLATORS: shown as "'" + file name + text.
    {IDS_NOT_REPLACED_OTHER_KEY,
     "' was not replaced: it cannot be read with your KeyGlyphs (it was encrypted under another "
     "registration, it is damaged, or it is not an encrypted file). It is left as it is.",
     "' は置き換えませんでした。現在の KeyGlyph では読めないファイルです（別の登録で暗号化されたファイル、"
     "壊れたファイル、または暗号化ファイルではありません）。ファイルはそのまま残してあります。"},
    // TRANSLATORS: shown as "'" + the encrypted file's name + text.
    {IDS_PLAINTEXT_IS_PROGRAM,
     "' holds a program, a script or a launcher. Selvane does not open it, so that nothing is started "
     "from an encrypted file.",
     "' の中身はプログラム、スクリプトまたはランチャーです。暗号化ファイルから何かが起動されることのないよう、"
     "Selvane はこれを開きません。"},
    {IDS_LOCKED_OUT,
     "Too many wrong KeyGlyph entries: the registration has been deleted.\n\nFiles encrypted under it can no "
     "longer be opened. Selvane ends now; at the next start you register anew.",
     "KeyGlyph の入力の誤りが多すぎたため、登録を削除しました。\n\nこの登録で暗号化したファイルは、もう開くことが"
     "できません。Selvane を終了します。次回の起動時に新しく登録してください。"},
    // TRANSLATORS: %s is the path of the help page.
    {IDS_HELP_NOT_SHOWN, "The help cannot be shown: no web browser could be started for the page\n%s",
     "ヘルプを表示できません。次のページを開くウェブブラウザを起動できませんでした:\n%s"},
    // TRANSLATORS: %s is the file name of the help page.
    {IDS_HELP_MISSING, "The help cannot be shown: the help page %s is missing beside the program.",
     "ヘルプを表示できません。ヘルプページ %s がプログラムと同じフォルダにありません。"},
    // TRANSLATORS: the first %s is the encrypted file's name, the second the
    // folder that holds its plaintext.
    {IDS_NO_PROGRAM_FOR_FILE,
     "No program could be started for '%s', and no folder window could show it.\n\nThe plaintext stays in\n%s\n"
     "until Selvane ends; open it from there yourself.",
     "'%s' を開くプログラムを起動できず、フォルダウィンドウで表示することもできませんでした。\n\n平文ファイルは"
     "Selvane を終了するまで次のフォルダにあります。そこから開いてください:\n%s"},
    // TRANSLATORS: the first %s is the encrypted file's name, the second its folder.
    {IDS_RECOVER_QUESTION,
     "Selvane ended before the changes to '%s' were encrypted back.\n\nEncrypt the changed file back into\n%s\n"
     "now? No deletes the changed copy, and the changes are lost.",
     "'%s' の変更を暗号化して戻す前に Selvane が終了していました。\n\n変更されたファイルを次のフォルダに暗号化して"
     "戻しますか？\n%s\n「いいえ」を選ぶと、変更されたコピーは削除され、変更は失われます。"},
    {IDS_DATA_FOLDER_IN_USE,
     "Program cannot start because the data folder of the Selvane is in use by another program.\n\nClose that "
     "program and start the Selvane again.",
     "Selvane のデータフォルダが別のプログラムで使用中のため、プログラムを起動できません。\n\nそのプログラムを"
     "終了してから、もう一度 Selvane を起動してください。"},
    // TRANSLATORS: shown as "'" + the name of a dropped folder + text.
    {IDS_DEST_IS_LINK,
     "' is a link, not a folder: Selvane does not encrypt into the place it leads to. Nothing of the dropped "
     "folder was encrypted there.",
     "' はフォルダではなくリンクです。Selvane はリンク先には暗号化しません。ドロップされたフォルダの中身は"
     "そこには暗号化されていません。"},
    // TRANSLATORS: the first %s is the encrypted file that was left alone, the second the new file.
    {IDS_SAVED_BESIDE_NEWER,
     "'%s' has changed since the copy you edited was opened (a newer version was saved into it), so it was not "
     "replaced.\n\nYour changes were encrypted into a new file beside it:\n'%s'",
     "'%s' は、編集したコピーを開いた後に変更されていました（新しい版が保存されています）。そのため置き換えません"
     "でした。\n\n変更は、同じフォルダの新しいファイルに暗号化しました:\n'%s'"},
    {IDS_SAVED_BESIDE_OTHER_KEY,
     "'%s' cannot be read with your KeyGlyphs (it was encrypted under another registration, or it is damaged), so "
     "it was not replaced.\n\nYour changes were encrypted with your current KeyGlyphs into a new file beside it:\n"
     "'%s'",
     "'%s' は現在の KeyGlyph では読めないため（別の登録で暗号化されたファイルか、壊れています）、置き換えません"
     "でした。\n\n変更は、現在の KeyGlyph で同じフォルダの新しいファイルに暗号化しました:\n'%s'"},
    // TRANSLATORS: part of a file name, "plan (changes of 2026-12-17 10.42).txt.tvo"; no ":", "/" or "\\".
    {IDS_CHANGES_OF, "changes of %s", "%s の変更"},
    // TRANSLATORS: the first %s is the encrypted file's name, the second its folder.
    {IDS_CHANGES_QUESTION,
     "The changes to '%s' in\n%s\nhave not been encrypted back into it.\n\nYes: encrypt them back now; the "
     "changed version replaces the encrypted file.\nNo: keep the changed copy as it is; Selvane asks again at the "
     "next start.",
     "次のフォルダにある '%s' の変更は、まだ暗号化して戻していません:\n%s\n\nはい: 今すぐ暗号化して戻します。"
     "変更した版で暗号化ファイルを置き換えます。\nいいえ: 変更したコピーをそのまま残します。次回の起動時に"
     "もう一度確認します。"},
    {IDS_CHANGES_QUESTION_BESIDE,
     "The changes to '%s' in\n%s\nhave not been encrypted back into it. That file has changed since the copy was "
     "opened, or it cannot be read with your KeyGlyphs, so it will not be replaced.\n\nYes: encrypt the changes "
     "now into a new file beside it.\nNo: keep the changed copy as it is; Selvane asks again at the next start.",
     "次のフォルダにある '%s' の変更は、まだ暗号化して戻していません:\n%s\nこのファイルはコピーを開いた後に変更"
     "されたか、現在の KeyGlyph では読めないため、置き換えません。\n\nはい: 今すぐ変更を同じフォルダの新しい"
     "ファイルに暗号化します。\nいいえ: 変更したコピーをそのまま残します。次回の起動時にもう一度確認します。"},
    // TRANSLATORS: added to the lock-out message; %s is the temporary folder.
    {IDS_LOCKED_OUT_KEPT,
     "\n\nChanged copies of files that were not encrypted back are kept in\n%s\nOnce you have registered anew, "
     "Selvane offers to encrypt them with your new KeyGlyphs into new files beside the old ones.",
     "\n\n暗号化して戻していない変更済みのコピーは、次のフォルダに残してあります:\n%s\n新しく登録した後、"
     "Selvane はそれらを新しい KeyGlyph で、元のファイルの隣の新しいファイルに暗号化するか確認します。"},
    // TRANSLATORS: the first %s is the encrypted file's name, the second the kept copy's folder, the third
    // the next message or nothing.
    {IDS_KEPT_COPY_QUESTION,
     "A copy of '%s' that was opened earlier is still kept in\n%s\n%s\nYes: open that copy.\nNo: decrypt the "
     "encrypted file again into a second copy.",
     "以前に開いた '%s' のコピーが、次のフォルダにまだ残っています:\n%s\n%s\nはい: そのコピーを開きます。\n"
     "いいえ: 暗号化ファイルをもう一度復号して、別のコピーを作ります。"},
    {IDS_KEPT_COPY_CHANGED, "It holds changes that have not been encrypted back.\n",
     "このコピーには、まだ暗号化して戻していない変更があります。\n"},
    // TRANSLATORS: put in front of the replace question (2010 to 2012) when a
    // change goes back into the file it was opened from; %s is that file's
    // folder (a path, which may name a USB stick).
    {IDS_REPLACE_IN_FOLDER, "Folder: %s\n", "フォルダー: %s\n"},
    // TRANSLATORS: below the folder's line of the replace question; the file
    // there is still exactly the version that was opened.
    {IDS_REPLACE_ATTACHED_AGAIN,
     "The stick or share of this folder was attached again since the file was opened.\n",
     "このフォルダーのスティックまたは共有は、ファイルを開いた後に接続し直されています。\n"},
    // TRANSLATORS: shown as "'" + the encrypted file's name + text.
    {IDS_DECRYPT_DAMAGED,
     "' cannot be decrypted: the file is damaged, or it was not encrypted under this registration of your "
     "KeyGlyphs. It is left as it is.",
     "' を復号できません。ファイルが壊れているか、現在の KeyGlyph の登録で暗号化されたファイルではありません。"
     "ファイルはそのまま残してあります。"},
    // TRANSLATORS: the first %s is the encrypted file's name, the second its
    // folder, the third the reason (a sentence naming the file, then the
    // system's reason), the fourth the path of the changed plaintext.
    {IDS_ENCRYPT_BACK_FAILED,
     "The changes to '%s' could not be encrypted back into\n%s\n\n%s\n\nThe changed file is kept as\n%s\n\n"
     "Selvane tries again quietly while it runs. If the changes are still not back when it ends, the file is "
     "named to you again.",
     "'%s' の変更を次のフォルダに暗号化して戻せませんでした。\n%s\n\n%s\n\n変更されたファイルは次の場所に残して"
     "あります。\n%s\n\nSelvane は動いている間、表示せずにもう一度試します。終了するときにまだ戻せていなければ、"
     "このファイルをもう一度お知らせします。"},
    {IDS_NO_INSTANCE_LOCK,
     "Selvane cannot start: it cannot lock its data folder, so it cannot make sure that no other "
     "Selvane is using it.\n\nThe file system of the data folder may not support locks. Nothing has been changed.",
     "Selvane がデータフォルダをロックできないため、ほかの Selvane がこのフォルダを使用していないことを確認"
     "できません。プログラムを起動できません。\n\nデータフォルダのファイルシステムがロックに対応していない"
     "可能性があります。何も変更していません。"},
    {IDS_EARLIER_PLAINTEXT_FOLDER,
     "An earlier version of Selvane kept decrypted copies of files of this data folder in\n%s\n\nThe "
     "system empties that folder when you log out or restart, and Selvane no longer looks after it: copy "
     "what you still need from it yourself. Decrypted copies are now kept in\n%s",
     "以前のバージョンの Selvane は、このデータフォルダのファイルの復号したコピーを次のフォルダに保存して"
     "いました。\n%s\n\nこのフォルダはログアウトや再起動のときにシステムによって空にされます。Selvane は"
     "今後このフォルダを管理しません。必要なものはご自身でコピーしてください。復号したコピーは現在、次の"
     "フォルダに保存されます。\n%s"},
    // TRANSLATORS: the first %s is the identity file in the data folder, the
    // second the folder in the person's home that holds one folder of
    // decrypted copies per data folder.
    {IDS_DATA_FOLDER_ID_UNREADABLE,
     "Selvane cannot start: the identity file of its data folder cannot be read:\n%s\n\nIt tells which of the "
     "decrypted copies kept in\n%s\nbelong to this data folder. Nothing has been changed. If you move the file "
     "away, Selvane starts with a new identity, and the copies kept under the old one stay where they are.",
     "データフォルダの識別ファイルを読み取れないため、Selvane を起動できません。\n%s\n\nこのファイルは、次の"
     "フォルダに保存されている復号したコピーのうち、どれがこのデータフォルダのものかを示します。\n%s\n\n何も"
     "変更していません。このファイルを別の場所に移すと、Selvane は新しい識別情報で起動し、以前の識別情報で"
     "保存されたコピーはそのまま残ります。"},
    // TRANSLATORS: the first %s is the folder an earlier version shared
    // between sticks made from one image, the second the folder now used.
    {IDS_LEGACY_PLAINTEXT_FOLDER,
     "An earlier version of Selvane kept decrypted copies of files of this data folder, and of any stick made "
     "from the same image, together in\n%s\n\nSelvane has moved the copies it could tell are this data "
     "folder's to\n%s\n\nThe others stay where they are: they may belong to another stick, or their encrypted "
     "file has changed since. Copy what you still need from them yourself.",
     "以前のバージョンの Selvane は、このデータフォルダのファイルと、同じイメージから作られたほかのスティックの"
     "ファイルの復号したコピーを、次のフォルダにまとめて保存していました。\n%s\n\nSelvane は、このデータ"
     "フォルダのものと確かめられたコピーを次のフォルダに移しました。\n%s\n\nそれ以外のコピーは、ほかのスティックの"
     "ものであるか、その後に暗号化ファイルが変更された可能性があるため、そのままにしてあります。必要なものは"
     "ご自身でコピーしてください。"},
    {IDS_KEPT_FOR_OTHER_DATA_FOLDER,
     "Decrypted copies of another data folder (a copy of this one) are kept in\n%s\n\nSelvane leaves them "
     "as they are: the Selvane of that data folder looks after them.",
     "ほかのデータフォルダ（このデータフォルダのコピー）の復号したコピーが次のフォルダに保存されています。"
     "\n%s\n\nSelvane はこれらをそのままにしておきます。これらはそのデータフォルダの Selvane が管理します。"},
    // TRANSLATORS: the first %s is the identity file in the data folder that
    // cannot be written, the second the folder of this session's own.
    {IDS_SESSION_OWN_PLACE,
     "Selvane cannot write the identity file of its data folder:\n%s\n(the stick may be full or "
     "write-protected). Without it, no later start can tell which decrypted copies belong to this data folder, "
     "so this session keeps its decrypted copies in a folder of its own:\n%s\n\nWhat stays there when "
     "Selvane exits (a file still open in a program, changes not encrypted back) or after a crash is not offered "
     "again at a later start: Selvane names it when it exits, later starts name the folder, and you copy what you "
     "need from there yourself. Once the identity file can be written (free some space on the stick, or remove "
     "its write protection), decrypted copies are kept where later starts find them.",
     "データフォルダの識別ファイルを書き込めません。\n%s\n（スティックがいっぱいか、書き込み禁止になっている"
     "可能性があります。）識別ファイルがないと、後で起動したときにどの復号したコピーがこのデータフォルダのものか"
     "判断できないため、今回の実行では復号したコピーを専用のフォルダに保存します。\n%s\n\nSelvane の終了時に"
     "そこに残ったもの（プログラムでまだ開かれているファイル、暗号化して戻されていない変更）やクラッシュの後に"
     "残ったものは、次回以降の起動では確認されません。終了時に Selvane がお知らせし、以降の起動ではフォルダを"
     "お知らせしますので、必要なものはご自身でコピーしてください。識別ファイルを書き込めるようになれば（スティックの"
     "空き容量を増やすか、書き込み禁止を解除してください）、復号したコピーは次回以降の起動で見つかる場所に保存"
     "されます。"},
    {IDS_PLAINTEXT_IN_USE_SESSION,
     "Program cannot delete the plaintext because another program is editing the file. \n\nWould you like to "
     "exit?\n\nThe plaintext stays in this session's own folder\n%s\nwhich no later start looks after: "
     "changes saved there after Selvane has ended are not encrypted back. Copy what you need from there yourself, "
     "then delete it.",
     "別のプログラムがファイルを編集中のため、平文ファイルを削除できません。\n\n終了しますか？\n\n平文ファイルは"
     "今回の実行専用の次のフォルダに残ります。\n%s\n次回以降の起動ではこのフォルダは管理されないため、Selvane の"
     "終了後にそこへ保存された変更は暗号化して戻されません。必要なものはご自身でコピーしてから削除してください。"},
    {IDS_UNSAVED_TAIL_SESSION,
     "They are in this session's own folder\n%s\nNo later start of Selvane offers them again, since the identity "
     "file of the data folder could not be written: copy what you need, then delete them yourself.",
     "これらは今回の実行専用のフォルダ\n%s\nにあります。データフォルダの識別ファイルを書き込めなかったため、"
     "次回以降の起動では確認されません。必要なものをコピーしてから、ご自身で削除してください。"},
    // TRANSLATORS: %s is one folder a line.
    {IDS_SESSION_FOLDERS_LEFT,
     "Decrypted copies that Selvane kept in a session that could not write the identity file of its data "
     "folder are still in\n%s\n\nSelvane cannot tell which data folder they belong to and does not look after "
     "them: copy what you still need from there, then delete the folder yourself.",
     "データフォルダの識別ファイルを書き込めなかった実行で Selvane が保存した復号したコピーが、まだ次の場所に"
     "あります。\n%s\n\nSelvane はこれらがどのデータフォルダのものか判断できないため、管理しません。必要な"
     "ものはご自身でコピーしてから、フォルダを削除してください。"},
    // TRANSLATORS: the first %s is the file's name, the second the folder
    // the private folder was to be made in, the third the reason (2101-2107).
    {IDS_OPEN_FOLDER_FAILED,
     "'%s' was not opened: Selvane could not make and lock a private folder for its decrypted copy in\n%s\n\n%s",
     "'%s' を開けませんでした。復号したコピーのための専用フォルダを次の場所に作成してロックできませんでした。"
     "\n%s\n\n%s"},
    {IDS_REASON_DISK_FULL, "The disk is full.", "ディスクがいっぱいです。"},
    {IDS_REASON_READ_ONLY, "The file system is read-only.", "ファイルシステムが読み取り専用です。"},
    {IDS_REASON_NO_PERMISSION, "Permission denied.", "アクセスが拒否されました。"},
    {IDS_REASON_NO_MEMORY, "The system is out of memory for it.", "システムのメモリが不足しています。"},
    {IDS_REASON_NO_FOLDER, "The folder does not exist any more.", "フォルダがもう存在しません。"},
    {IDS_REASON_TOO_MANY_FILES, "Too many files are open.", "開いているファイルが多すぎます。"},
    {IDS_REASON_OTHER, "System error %s (%s).", "システムエラー %s（%s）。"},
    // TRANSLATORS: %s is the encrypted file's path; shown as the reason why
    // changes could not be encrypted back.
    {IDS_REASON_NOT_ITS_DISK,
     "The file \"%s\" was not written: the disk or stick that is there now is not the one the file was opened "
     "from (it was unplugged or mounted again, another one is in its place, or the computer was restarted). "
     "Nothing is written to a disk that may be another one, so your changes stay in the copy.",
     "ファイル \"%s\" には書き込みませんでした。今そこにあるディスクまたは USB メモリーは、ファイルを開いたときのもの"
     "ではありません（取り外されたか、マウントし直されたか、別のものに差し替えられたか、コンピューターが再起動され"
     "ました）。別のものかもしれないディスクには書き込まないため、変更はコピーに残してあります。"},
    // TRANSLATORS: the first %s is a folder on the way to where decrypted
    // copies are kept, the second why another user can change it (2113 to 2116).
    {IDS_REASON_UNSAFE_PLACE,
     "Another user can change the folder\n%s\n(%s), so a copy made below it would not stay private.",
     "ほかのユーザーが次のフォルダを変更できます。\n%s\n（%s）\nそのため、その下に作成したコピーは保護されません。"},
    // TRANSLATORS: the first %s is the folder where decrypted copies are
    // kept, the second the folder on the way to it that another user can
    // change, the third why (2113 to 2116).
    {IDS_STATE_PLACE_UNSAFE,
     "Selvane cannot start: its decrypted copies would be kept in\n%s\nbut another user can change the "
     "folder\n%s\n(%s) and could read them there. Nothing has been changed. Make that folder yours and writable "
     "only by you (or by a group that is yours alone), or set XDG_STATE_HOME to a folder of your own, then start "
     "Selvane again.",
     "Selvane を起動できません。復号したコピーは次のフォルダに保存されます。\n%s\nしかし、ほかのユーザーが次の"
     "フォルダを変更できるため、そこでコピーを読まれるおそれがあります。\n%s\n（%s）\n何も変更していません。"
     "このフォルダをご自身のものにしてご自身だけ（またはご自身だけのグループ）が書き込めるようにするか、"
     "XDG_STATE_HOME をご自身のフォルダに設定してから、Selvane をもう一度起動してください。"},
    // TRANSLATORS: why another user can change a folder on the way to where
    // decrypted copies are kept; shown in brackets after the folder.
    {IDS_UNSAFE_OWNER, "it belongs to another user", "ほかのユーザーのフォルダです"},
    {IDS_UNSAFE_WRITABLE, "users other than you may write in it",
     "あなた以外のユーザーがこのフォルダに書き込めます"},
    {IDS_UNSAFE_LINK, "it is a link that belongs to another user", "ほかのユーザーが所有するリンクです"},
    {IDS_UNSAFE_ANY, "it belongs to someone else, others may write in it, or it is someone else's link",
     "ほかのユーザーのものである、ほかのユーザーが書き込める、またはほかのユーザーのリンクである"},
    // TRANSLATORS: %s is a folder (often a network share or a stick) whose
    // file system has stopped answering; the list keeps showing what it showed.
    {IDS_FOLDER_NOT_ANSWERING,
     "The folder\n%s\ndoes not answer: the disk or network share that holds it does not respond. "
     "Try again once it answers.",
     "フォルダ\n%s\nが応答しません。このフォルダがあるディスクまたはネットワーク共有が応答していません。"
     "応答するようになってからもう一度お試しください。"},
    // TRANSLATORS: the state text while a big folder, or one on a slow share,
    // is being read; the list shows it once it is read.
    {IDS_READING_FOLDER, "Reading the folder\u2026", "フォルダを読み込んでいます\u2026"},
};

}  // namespace

void RegisterFileManagerStrings() {
  platform::ui::RegisterStrings(std::span<const StringEntry>(kStrings, std::size(kStrings)));
}

}  // namespace filemanager
