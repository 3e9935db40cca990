// The KeyGlyph engine's string table: messages of its dialogs, record and screen
// handling, and the entries of its dialogs' lists, in English and Japanese.
// The English texts are kept as the program has always shown them, odd spacing
// included. TRANSLATORS: "KeyGlyph" is the product's word for a secret symbol
// choice and stays untranslated; "%d" is a number of symbols.
#include <iterator>
#include <mutex>

#include "keyglyph/messages.h"
#include "platform/ui/string_table.h"

namespace {

constexpr platform::ui::StringEntry kKeyGlyphStrings[] = {
    {5032, "Failed to get the data.  Try it again.",
     "データを取得できませんでした。もう一度お試しください。"},
    {5039, "Illegitimate access.", "不正なアクセスです。"},
    {5040, "Choose no fewer than 2 symbols.", "シンボルは2個以上選んでください。"},
    {5041, "Choose up to 8 symbols.", "シンボルは8個以内で選んでください。"},
    {5042, "Choose up to 18 symbols.", "シンボルは18個以内で選んでください。"},
    {5043, "Choose up to 32 symbols.", "シンボルは32個以内で選んでください。"},
    {5045, "Symbols chosen do not match the ones registered. Try it again.",
     "選んだシンボルが登録されたものと一致しません。もう一度お試しください。"},
    {5046,
     "Symbols chosen during the second round are \nnot identical as the ones chosen during the "
     "first round.  \nPlease try it again from the first round.",
     "2回目に選んだシンボルが\n1回目に選んだシンボルと一致しません。\n1回目からやり直してください。"},
    {5047, "Choose one symbol.", "シンボルを1つ選んでください。"},
    {5048, "Choose a symbol other than the KeyGlyphs.",
     "KeyGlyphに使ったシンボル以外のシンボルを選んでください。"},
    {5049, "The Emergency KeyGlyph is already chosen. \nPress Input or Reset button.",
     "緊急用KeyGlyphはすでに選ばれています。\n[入力]または[リセット]ボタンを押してください。"},
    {5050,
     "No more than 100 frames of symbol collections can be chosen. \nPress Input or Reset button.",
     "シンボルは100個までしか選べません。\n[入力]または[リセット]ボタンを押してください。"},
    {5051, "There is no frame of symbol collections.  \nRegister the collection of symbols.",
     "シンボル集の画面がありません。\nシンボル集を登録してください。"},
    {5052,
     "With the screen of symbol collections not found, \nthe verification screen cannot come up.",
     "シンボル集の画面が見つからないため、\n認証画面を表示できません。"},
    {5053,
     "With the screen name of the symbol collections altered or not found, \nthe verification "
     "screen cannot come up.",
     "シンボル集の画面の名前が変更されたか見つからないため、\n認証画面を表示できません。"},
    {5054, "With the screen of symbol collections altered, \nthe verification screen cannot come up.",
     "シンボル集の画面が変更されたため、\n認証画面を表示できません。"},
    {5056, "Failed to Load the bitmap data.", "ビットマップデータを読み込めませんでした。"},
    {5060, "Failed to save data. Please redo once again.",
     "データを保存できませんでした。もう一度やり直してください。"},
    {5062, "Failed to get a symbol. Please redo once again.",
     "シンボルを取得できませんでした。もう一度やり直してください。"},
    {5063, "The unknown error occurred.", "原因不明のエラーが発生しました。"},
    {5065,
     "Failed to get the data. Please confirm the environment of empty capacity etc. of the disk, "
     "and redo once again.",
     "データを取得できませんでした。ディスクの空き容量などの環境を確認してから、もう一度やり直してください。"},
    {5066,
     "The application environment cannot be prepared or the environment is broken. \nIn be a "
     "correct environment, try to execute the application. ",
     "アプリケーションの環境を準備できないか、環境が壊れています。\n正しい環境でアプリケーションを実行してください。"},
    {5079, "Failed to hook.", "キーボード入力を取得できませんでした。"},
    {5084, "Input", "入力"},
    {5085, "Re. Input", "再入力"},
    {5086, "Press KeyGlyphs to be registered followed by the Input button.",
     "登録するKeyGlyphを押してから、[入力]ボタンを押してください。"},
    {5087,
     "Registration of verification symbols was completed. Next, register an Emergency report "
     "symbol.",
     "認証用シンボルの登録が完了しました。次に、緊急通報用のシンボルを登録してください。"},
    {5088, "Verification KeyGlyph Input", "認証KeyGlyph入力"},
    {5089, "KeyGlyph Registration", "KeyGlyph登録"},
    {5090, "Emergency KeyGlyph Registration", "緊急用KeyGlyph登録"},
    {5091, "4x4", "4x4"},
    {5092, "6x6", "6x6"},
    {5093, "8x8", "8x8"},
    {5094, "Fixed", "固定"},
    {5095, "Random", "ランダム"},
    {5096, "1 time", "1回"},
    {5097, "2 times", "2回"},
    {5098, "3 times", "3回"},
    {5099, "4 times", "4回"},
    {5100, "5 times", "5回"},
    {5101, "6 times", "6回"},
    {5102, "7 times", "7回"},
    {5103, "8 times", "8回"},
    {5104, "9 times", "9回"},
    {5105, "10 times", "10回"},
    {5106, "20 times", "20回"},
    {5107, "Yes", "はい"},
    {5108, "No", "いいえ"},
    {5109,
     "The numbers of the symbols chosen are %d, fewer than the selected display number, it "
     "cannot be registered.",
     "選んだシンボル集のシンボル数は%d個で、選んだ表示数より少ないため登録できません。"},
    // TRANSLATORS: shown on the line after 5109. The three %d are the cells
    // per side (twice) and the fewest symbols that grid needs, in this order.
    {5125,
     "A grid of %d × %d needs a screen of at least %d symbols: add symbols to the screen in the editor "
     "sigil_crafter3, or choose a smaller grid.",
     "%d×%d の表示には %d 個以上のシンボルがあるシンボル集が必要です。シンボル登録 (sigil_crafter3) で"
     "シンボルを追加するか、小さい表示数を選んでください。"},
    // TRANSLATORS: %s is the folder that holds the KeyGlyph record, on a line
    // of its own. Shown when a needed save of the record fails because the disk
    // is full or cannot be written; the program then does not start.
    {5126,
     "The KeyGlyph record cannot be saved in the folder\n%s\nbecause the disk is full or "
     "write-protected.\nFree some space on it or remove the write protection, then start again.",
     "ディスクがいっぱいか書き込み禁止になっているため、次のフォルダーにKeyGlyphの記録を保存できません。\n%s\n"
     "ディスクの空き容量を増やすか書き込み禁止を解除してから、もう一度起動してください。"},
    // TRANSLATORS: shown after 5045 when the failed attempt cannot be written
    // into the record; %s is the record's folder, on a line of its own.
    {5127,
     "This attempt cannot be recorded in the folder\n%s\nbecause the disk is full or write-protected.",
     "ディスクがいっぱいか書き込み禁止になっているため、この試行を次のフォルダーに記録できません。\n%s"},
    // TRANSLATORS: the help page beside the program, per language.
    {5110, "selvane.html", "selvane_ja.html"},
    // TRANSLATORS: the help topic the registration dialog opens.
    {5111, "Registration Procedures ", "登録手順"},
};

}  // namespace

void RegisterKeyGlyphStrings() {
  static std::once_flag once;
  std::call_once(once, [] { platform::ui::RegisterStrings(kKeyGlyphStrings); });
}
