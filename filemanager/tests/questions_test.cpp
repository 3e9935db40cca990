// Composed texts of the item questions: word order by language, the cut of
// the name (20 or 24 characters), the kind of name and the read-only flag.
#include <gtest/gtest.h>

#include <string>

#include "filemanager/questions.h"
#include "filemanager/resources/resources.h"
#include "filemanager/text_util.h"
#include "platform/sys/language.h"
#include "filemanager/tests/test_support.h"

namespace filemanager {
namespace {

using platform::Language;

const std::string k20 = "ABCDEFGHIJKLMNOPQRST";  // 20 characters
const std::string k24 = k20 + "UVWX";             // 24
const std::string k25 = k24 + "Y";                // 25
// 25 characters of three bytes each: cuts count characters, not bytes.
const std::string kJa25 = [] {
  std::string s;
  for (int i = 0; i < 25; ++i) s += "語";
  return s;
}();
const std::string kJa24 = kJa25.substr(0, 24 * 3);
const std::string kJa20 = kJa25.substr(0, 20 * 3);

enum class Q { LongName, Inaccessible, CreateDir, DeleteFile, Replace };

struct Row {
  Q question;
  Language lang;
  std::string name;
  int arg;  // name kind (LongName) or read-only flag (Replace)
  std::string expected;
  std::string folder = {};  // the folder the replace question names
  bool attachedAgain = false;  // and says its stick or share was attached again
};

std::string Compose(const Row& r) {
  switch (r.question) {
    case Q::LongName: {
      LongNameQuestion q;
      q.SetName(r.name, r.arg);
      return q.Message();
    }
    case Q::Inaccessible: {
      InaccessibleQuestion q;
      q.SetName(r.name);
      return q.Message();
    }
    case Q::CreateDir: {
      CreateDirQuestion q;
      q.SetName(r.name);
      return q.Message();
    }
    case Q::DeleteFile: {
      DeleteFileQuestion q;
      q.SetName(r.name);
      return q.Message();
    }
    case Q::Replace: {
      ReplaceQuestion q;
      q.BuildReplaceQuestion(r.name, static_cast<unsigned char>(r.arg), r.folder, r.attachedAgain);
      return q.Message();
    }
  }
  return {};
}

TEST(QuestionsTest, ComposedTextsByLanguageLengthKindAndFlag) {
  RegisterFileManagerResources();
  const Language en = Language::English, ja = Language::Japanese;
  const std::string replaceEn = "\n\nWould you like to replace the existing file?";
  const std::string replaceJa = "\n\n既存のファイルを置き換えますか？";
  const Row rows[] = {
      // Over-long name: 24 characters kept, "..." after the name whether cut or not.
      {Q::LongName, en, k20, 1, "'" + k20 + "...' file cannot be created."},
      {Q::LongName, en, k24, 1, "'" + k24 + "...' file cannot be created."},
      {Q::LongName, en, k25, 1, "'" + k24 + "...' file cannot be created."},
      {Q::LongName, en, k25, 2, "'" + k24 + "...' folder cannot be created."},
      {Q::LongName, en, k20, 3, "'" + k20 + "...' folder cannot be created."},
      {Q::LongName, en, kJa25, 1, "'" + kJa24 + "...' file cannot be created."},
      {Q::LongName, ja, k25, 1, "ファイル '" + k24 + "...' を作成できません。"},
      {Q::LongName, ja, k24, 2, "フォルダ '" + k24 + "...' を作成できません。"},
      {Q::LongName, ja, kJa25, 3, "フォルダ '" + kJa24 + "...' を作成できません。"},
      // Unreadable folder: 24 characters, same order in both languages.
      {Q::Inaccessible, en, k24, 0, "'" + k24 + "' is not accessible."},
      {Q::Inaccessible, en, k25, 0, "'" + k24 + "' is not accessible."},
      {Q::Inaccessible, ja, k25, 0, "'" + k24 + "' にアクセスできません。"},
      // Missing folder: 20 characters.
      {Q::CreateDir, en, k20, 0, "'" + k20 + "' folder doesn't exist. Would you like to create the folder?"},
      {Q::CreateDir, en, k24, 0, "'" + k20 + "' folder doesn't exist. Would you like to create the folder?"},
      {Q::CreateDir, en, "Reports", 0, "'Reports' folder doesn't exist. Would you like to create the folder?"},
      {Q::CreateDir, ja, kJa25, 0, "'" + kJa20 + "' フォルダは存在しません。フォルダを作成しますか？"},
      // Read-only file to delete: 20 characters; Japanese puts "file '" first.
      {Q::DeleteFile, en, k25, 0, "'" + k20 + "' is read-only file. Would you like to remove it?"},
      {Q::DeleteFile, ja, k24, 0, "ファイル '" + k20 + "' は読み取り専用ファイルです。削除しますか？"},
      // Replace: 24 characters; the read-only form only for flag 1.
      {Q::Replace, en, "budget.xls.tvo", 0, "The folder already contains a file 'budget.xls.tvo'" + replaceEn},
      {Q::Replace, en, k25, 1, "The folder already contains a read-only file named ' " + k24 + "'" + replaceEn},
      {Q::Replace, en, k20, 2, "The folder already contains a file '" + k20 + "'" + replaceEn},
      {Q::Replace, ja, k25, 1, "読み取り専用ファイル " + k24 + "' がこのフォルダに既にあります。" + replaceJa},
      {Q::Replace, ja, k24, 0, "'" + k24 + "' という名前のファイルがこのフォルダに既にあります。" + replaceJa},
      // A change going back names its file's folder on a line above; a long
      // folder keeps its first 47 and last 48 characters.
      {Q::Replace, en, "budget.xls.tvo", 0,
       "Folder: /media/me/STICK/docs\nThe folder already contains a file 'budget.xls.tvo'" + replaceEn,
       "/media/me/STICK/docs"},
      {Q::Replace, en, k20, 1,
       "Folder: /m/" + std::string(44, 'a') + "\u2026" + std::string(44, 'a') +
           "/end\nThe folder already contains a read-only file named ' " + k20 + "'" + replaceEn,
       "/m/" + std::string(100, 'a') + "/end"},
      {Q::Replace, ja, k24, 1,
       "フォルダー: /m/" + kJa25.substr(0, 22 * 3) + kJa25.substr(0, 22 * 3) + "\u2026" + kJa25.substr(0, 24 * 3) +
           kJa24 + "\n読み取り専用ファイル " + k24 + "' がこのフォルダに既にあります。" + replaceJa,
       "/m/" + kJa25 + kJa25 + kJa25 + kJa25},
      {Q::Replace, ja, k24, 0, "フォルダー: /メディア\n'" + k24 + "' という名前のファイルがこのフォルダに既にあります。" + replaceJa,
       "/メディア"},
      // The folder's stick or share was attached again since the file was
      // opened: a line says so below the folder's; without a folder, none.
      {Q::Replace, en, "budget.xls.tvo", 0,
       "Folder: /media/me/STICK/docs\nThe stick or share of this folder was attached again since the file was "
       "opened.\nThe folder already contains a file 'budget.xls.tvo'" + replaceEn,
       "/media/me/STICK/docs", true},
      {Q::Replace, ja, k24, 0,
       "フォルダー: /メディア\nこのフォルダーのスティックまたは共有は、ファイルを開いた後に接続し直されています。\n'" + k24 +
           "' という名前のファイルがこのフォルダに既にあります。" + replaceJa,
       "/メディア", true},
      {Q::Replace, en, "budget.xls.tvo", 0, "The folder already contains a file 'budget.xls.tvo'" + replaceEn, "", true},
  };
  for (const Row& r : rows) {
    testing::LanguageScope scope(r.lang);
    EXPECT_EQ(Compose(r), r.expected) << "question " << static_cast<int>(r.question) << " name " << r.name
                                      << " arg " << r.arg << " lang " << static_cast<int>(r.lang);
  }
}

TEST(QuestionsTest, LanguageAtCompositionDecidesWordOrder) {
  RegisterFileManagerResources();
  LongNameQuestion q;
  q.SetName("notes", kNameKindFile);
  EXPECT_EQ(q.Message(), "'notes...' file cannot be created.");
  {
    testing::LanguageScope scope(Language::Japanese);
    EXPECT_FALSE(IsNotJapanese());
    EXPECT_EQ(q.Message(), "ファイル 'notes...' を作成できません。");
  }
  EXPECT_TRUE(IsNotJapanese());
  // The replace question keeps the text composed when it was built.
  ReplaceQuestion r;
  r.BuildReplaceQuestion("a.tvo", 0);
  testing::LanguageScope scope(Language::Japanese);
  EXPECT_EQ(r.Message(), "The folder already contains a file 'a.tvo'\n\nWould you like to replace the existing file?");
}

TEST(TextUtilTest, CutsNeverSplitACharacterAndMalformedBytesAreShownReplaced) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string expected;
  } cases[] = {
      {"abc", 5, "abc"},
      {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t"},        // "été" -> "ét"
      // Cuts count UTF-16 units: a character beyond the basic plane is two,
      // and is never split.
      {"\xF0\x9F\x98\x80x", 1, ""},
      {"\xF0\x9F\x98\x80x", 2, "\xF0\x9F\x98\x80"},
      {"a\xF0\x9F\x98\x80x", 2, "a"},
      {"a\xF0\x9F\x98\x80x", 4, "a\xF0\x9F\x98\x80x"},
      {"a\xFF" "b", 2, "a\xFF"},                     // a stray byte counts as one
  };
  for (const auto& c : cases) EXPECT_EQ(FirstChars(c.text, c.n), c.expected) << c.text;
  EXPECT_EQ(DisplayText("a\xFF" "b"), "a\xEF\xBF\xBD" "b");

  std::u16string u16;
  EXPECT_TRUE(Utf8ToUtf16("\xF0\x9F\x98\x80", &u16));
  EXPECT_EQ(u16, (std::u16string{0xD83D, 0xDE00}));
  EXPECT_FALSE(Utf8ToUtf16("\xC0\xAF", &u16));        // overlong "/"
  EXPECT_FALSE(Utf8ToUtf16("\xED\xA0\x80", &u16));    // a surrogate
  std::string u8;
  EXPECT_FALSE(Utf16ToUtf8(std::u16string{0xD800, u'a'}, &u8));
  EXPECT_TRUE(Utf16ToUtf8(std::u16string{0xD83D, 0xDE00}, &u8));
  EXPECT_EQ(u8, "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace filemanager
