// Screen names: the built-in screens, names that could leave the data folder,
// and what the file manager would refuse.
#include "editor/screen_names.h"

#include <gtest/gtest.h>

#include <string>

namespace editor {
namespace {

// A space before or after the name, or only part of a built-in name, makes another name that is
// not protected: "花" is, "花 " is not.
TEST(ScreenNames, ProtectedNamesAreComparedExactly) {
  for (const char* n : {"動物", "家紋", "物語", "花", "鍵", "魚の名前"}) EXPECT_TRUE(IsProtectedScreenName(n)) << n;
  for (const char* n : {"花 ", " 花", "魚の", "flower", ""}) EXPECT_FALSE(IsProtectedScreenName(n)) << n;
}

TEST(ScreenNames, ValidNameTable) {
  // The name is a std::string, not a const char*, so that the entry with a NUL inside keeps all
  // five of its bytes. The length limit counts bytes with the suffix: 251 plus the 4 of ".bmp"
  // makes 255 and passes, 252 makes 256 and fails.
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"Birds", true},      {"花 ", true},        {"Birds..2024", true}, {".hidden", true},
      {"", false},          {".", false},          {"..", false},         {"a/b", false},
      {"../x", false},      {"a\\b", false},       {"tab\there", false},  {std::string("nul\0x", 5), false},
      {"del\x7f", false},   {std::string(251, 'a'), true}, {std::string(252, 'a'), false},
      {"日本語の名前", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidScreenName(c.name), c.ok) << c.name.size() << " " << c.name;
}

TEST(ScreenNames, PathsBesideTheProgram) {
  EXPECT_EQ(DataFolderFor("/opt/stick/sigil_crafter3"), "/opt/stick/selv/");
  EXPECT_EQ(DataFolderFor("sigil_crafter3"), "/selv/");
  EXPECT_EQ(ScreenFilePath("/d/selv/", "花"), "/d/selv/花.bmp");
}

TEST(ScreenNames, WarningsFollowTheFileManagersRules) {
  // The numbers are the symbols in the screen, then the screens in the folder. 16 symbols are just
  // enough and 15 too few; 101 screens are too many.
  ScreenWarnings w = CheckScreenForFileManager("Birds", 16, 1);
  EXPECT_FALSE(w.title_too_long || w.too_many_screens || w.too_few_symbols);
  w = CheckScreenForFileManager(std::string(26, 'a'), 15, 101);
  EXPECT_TRUE(w.title_too_long);
  EXPECT_TRUE(w.too_many_screens);
  EXPECT_TRUE(w.too_few_symbols);
  // 25 UTF-16 units of Japanese text (75 bytes) are still a title.
  std::string jp;
  for (int i = 0; i < 25; ++i) jp += "花";
  EXPECT_FALSE(CheckScreenForFileManager(jp, 64, 100).title_too_long);
  // One more unit, though a single byte, makes 26 and passes the title's limit.
  EXPECT_TRUE(CheckScreenForFileManager(jp + "x", 64, 100).title_too_long);
}

}  // namespace
}  // namespace editor
