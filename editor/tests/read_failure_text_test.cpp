// The words for pictures that could not be added: each named by its file
// name with its reason, a long list cut with a count, and a file name that
// holds "%s" shown as it is.
#include "editor/read_failure_text.h"

#include <gtest/gtest.h>

#include "editor/resources/resources.h"
#include "platform/sys/language.h"

namespace editor {
namespace {

// Checks the user-facing text built from a picture's path and a read failure code, comparing whole
// strings so that wording, line breaks and bullets are all fixed. The fixture registers the text
// resources before a test asks for any, and sets English each time because the current language
// outlives a single test. Single pictures, long lists and the choice of which file names count as
// pictures are tried in turn.
class ReadFailureTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEditorResources();
    platform::SetCurrentLanguage(platform::Language::English);
  }
};

TEST_F(ReadFailureTextTest, OnePictureIsNamedByItsFileNameWithTheReason) {
  EXPECT_EQ(PictureNotReadText("/home/a/Photos/IMG_1.jpg", IMAGE_READ_NO_MEMORY),
            "IMG_1.jpg\nThis picture could not be added: there is not enough memory to read it.");
  // The name must go in as plain data: if it became part of a format string, its "%s" would take
  // an argument.
  EXPECT_EQ(PictureNotReadText("/tmp/100%s.png", IMAGE_READ_UNREADABLE),
            "100%s.png\nThis picture could not be added: the file is damaged or cannot be read.");
  platform::SetCurrentLanguage(platform::Language::Japanese);
  EXPECT_EQ(PictureNotReadText("/x/a.tif", IMAGE_READ_UNSUPPORTED),
            "a.tif\nこの画像は追加できませんでした: この種類の画像は使用できません (16 ビット、CMYK、大きすぎる画像など)。");
  platform::SetCurrentLanguage(platform::Language::English);
}

TEST_F(ReadFailureTextTest, ALongListNamesFifteenAndCountsTheRest) {
  std::vector<SkippedPicture> skipped;
  // Two more than the list names: p1 to p15 get a line, and 17 - 15 = 2 gives the closing count.
  for (int i = 1; i <= 17; ++i) skipped.push_back(SkippedPicture{"/d/p" + std::to_string(i) + ".jpg", IMAGE_READ_UNREADABLE});
  std::string expected = "These pictures were not added:";
  for (int i = 1; i <= 15; ++i) expected += "\n• p" + std::to_string(i) + ".jpg: the file is damaged or cannot be read";
  expected += "\nand 2 more";
  EXPECT_EQ(SkippedPicturesText(skipped), expected);
}

// Only the last extension of the last path component counts, in either case, and something must
// stand before its dot: "a.jpg.txt", ".jpg" and "pics.jpg/notes" are all refused.
TEST_F(ReadFailureTextTest, OnlyAFileNamedAsAPictureIsNamedWhenItIsNone) {
  struct Case {
    const char* path;
    bool picture_name;
  } cases[] = {
      {"/d/a.jpg", true},       {"/d/a.JPEG", true},    {"/d/a.Png", true},         {"/d/scan.tiff", true},
      {"/d/phone.HEIC", true},  {"/d/a.webp", true},    {"/d/a.txt", false},        {"/d/a.jpg.txt", false},
      {"/d/jpg", false},        {"/d/.jpg", false},     {"/d/pics.jpg/notes", false}, {"/d/a.", false},
      {"/d/a.jpgx", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NameSaysPicture(c.path), c.picture_name) << c.path;
  EXPECT_EQ(PictureNotReadText("/d/noise.jpg", kReadNotAPicture),
            "noise.jpg\nThis picture could not be added: its content is not a JPEG, PNG, BMP, GIF or TIFF picture.");
}

}  // namespace
}  // namespace editor
