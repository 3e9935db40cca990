/*
 * Runs the picture functions that go from file to file (converting, framing, composing, fax pages)
 * and checks the files they write. Sources are mostly drawn pixel by pixel from a formula and
 * saved as PNG, which loses nothing, so an expected output value can be worked out by hand. The
 * written file is then read back through the library's own reader, or through its raw bytes or
 * libtiff where the storage format itself matters. Failure cases compare the exact result code and
 * look at what is left in the test's folder. Tests share no pictures: a test makes its sources and
 * targets under its own fixture's paths.
 */
#include "image/convert_writers.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "image/effects.h"
#include "image/image_file.h"
#include "image/image_write.h"
#include "image/resize.h"
#include "image/tests/codec_test_support.h"
#include "image/tests/image_test_support.h"

namespace fs = std::filesystem;

namespace {

using image_test::Buffer;
using image_test::ReadText;

// A picture read back from disk, its pixels owned by the Buffer. After a failed read the pixels
// are null, so tests assert on them before calling at(), which checks neither null nor bounds.
struct Image {
  Buffer pixels;
  int width = 0;
  int height = 0;
  uint16_t channels = 0;
  uint8_t at(int x, int y, int k = 0) const {
    // The step between pixels is the channel count the reader reported, not a fixed 3. With 100
    // columns and 3 channels, at(50, 25, 2) reads byte (25 * 100 + 50) * 3 + 2 = 7652. On a
    // one-channel picture only k = 0 stays within the pixel.
    return pixels.get()[(static_cast<size_t>(y) * width + x) * channels + k];
  }
};

// Reports a failed read only through null pixels. It returns a value, and gtest's ASSERT macros
// work only in functions returning void, so the check is left to the caller.
Image Load(const std::string& path) {
  Image im;
  im.pixels.reset(ReadImageFile(path.c_str(), &im.width, &im.height, &im.channels));
  return im;
}

class ConvertWritersTest : public image_test::TempDirTest {
 protected:
  // Writes a 3-channel true-colour PNG whose pixel (x, y) is colour(x, y).
  template <typename F>
  std::string Png(const std::string& name, int w, int h, F colour) {
    // The cast comes first so that the whole product is computed as size_t rather than int.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The colour function runs once per pixel, row by row, and may return anything that can be
        // indexed from 0 to 2.
        const auto c = colour(x, y);
        for (int k = 0; k < 3; ++k) px[(static_cast<size_t>(y) * w + x) * 3 + k] = c[k];
      }
    const std::string path = Path(name);
    // EXPECT rather than ASSERT, because this function returns a string. A failed write marks the
    // test as failed, but the path is still returned and the test goes on.
    EXPECT_EQ(WriteImageFile(path.c_str(), px.data(), w, h, 3, IMG_PNG, COLOR_MODE_AS_IS, 24,
                             DITHER_OFF, 0),
              0);
    return path;
  }
};

using Rgb = std::array<uint8_t, 3>;

TEST_F(ConvertWritersTest, TargetSizes) {
  // 640 x 480, every channel x / 4.
  const std::string src = Png("src.png", 640, 480, [](int x, int) {
    // Runs from 0 to 159, so it fits a byte. Each value fills four neighbouring columns, which
    // lets a reduction by four that starts on a multiple of 4 give exact values.
    const uint8_t v = static_cast<uint8_t>(x / 4);
    return Rgb{v, v, v};
  });
  struct Case {
    const char* what;
    int percent, width, height, fit, crop, maxPercent;
    int expectW, expectH;
  };
  // The sides follow from 640 x 480. Fitting into 100 x 100 is limited by the width, 640 / 100 =
  // 6.4, and 480 / 6.4 = 75. One percent gives 6.4 x 4.8, cut down to 6 x 4, not rounded. The cap
  // of 50 percent turns the 1000 columns asked for into 320. Without fit or crop, a box with both
  // sides given is taken as it is, even if that distorts the picture.
  const Case cases[] = {
      {"percent 50", 50, 0, 0, 0, 0, 0, 320, 240},
      {"width only", 0, 100, 0, 0, 0, 0, 100, 75},
      {"height only", 0, 0, 75, 0, 0, 0, 100, 75},
      {"box fitted", 0, 100, 100, 1, 0, 0, 100, 75},
      {"box not fitted", 0, 100, 100, 0, 0, 0, 100, 100},
      {"cropped", 0, 100, 100, 0, 1, 0, 100, 100},
      {"square crop from the width", 0, 100, 0, 0, 1, 0, 100, 100},
      {"capped", 0, 1000, 0, 0, 0, 50, 320, 240},
      {"one percent", 1, 0, 0, 0, 0, 0, 6, 4},
      {"a target side of 0 is one pixel", 0, 1, 0, 0, 1, 0, 1, 1},
      {"crop larger than the source", 0, 1000, 500, 0, 1, 0, 1000, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = Path("out.png");
    ASSERT_EQ(ConvertImageFile(src.c_str(), out.c_str(), IMG_PNG, 0, c.percent, c.width, c.height,
                               c.fit, c.crop, 0, COLOR_MODE_AS_IS, 24, DITHER_OFF, 0,
                               c.maxPercent, 0, 0, 0, 0, 0, 0, 0),
              0);
    Image im = Load(out);
    ASSERT_TRUE(im.pixels);
    EXPECT_EQ(im.width, c.expectW);
    EXPECT_EQ(im.height, c.expectH);
  }
  // The crop band: rx = 6, ry = 4, so 400 columns from column 120, scaled by
  // blocks of 4: output column j averages source columns 120 + 4j .. 123 + 4j,
  // whose values are 30 + j.
  const std::string out = Path("crop.png");
  ASSERT_EQ(ConvertImageFile(src.c_str(), out.c_str(), IMG_PNG, 0, 0, 100, 100, 0, 1, 0,
                             COLOR_MODE_AS_IS, 24, DITHER_OFF, 0, 0, 0, 0, 0, 0, 0, 0, 0),
            0);
  Image im = Load(out);
  ASSERT_TRUE(im.pixels);
  // Columns 0 and 99 are the ends of the band: the band starts at (640 - 400) / 2 = 120, and
  // column 99 averages source columns 516 to 519, all 129 = 30 + 99. A band shifted by one block
  // of 4 would change every value by 1.
  for (int j : {0, 1, 50, 99}) EXPECT_EQ(im.at(j, 50), 30 + j) << j;
}

TEST_F(ConvertWritersTest, RowsTurnsAndEffects) {
  const std::string src = Png("src.png", 40, 30, [](int x, int y) {
    return Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 200};
  });
  // Ten rows of the full size, turned a quarter clockwise: 10 wide, 40 high.
  const std::string out = Path("out.png");
  // This shorter form of the call has no fit and crop flags, so the 10 after the two sides is the
  // number of rows.
  ASSERT_EQ(ConvertImageFile(src.c_str(), out.c_str(), IMG_PNG, 2, 0, 0, 0, 10,
                             COLOR_MODE_AS_IS, 24, DITHER_OFF, 0),
            0);
  Image turned = Load(out);
  ASSERT_TRUE(turned.pixels);
  EXPECT_EQ(turned.width, 10);
  EXPECT_EQ(turned.height, 40);
  // Negative on the rows made: 5 rows of 40.
  ASSERT_EQ(ConvertImageFile(src.c_str(), out.c_str(), IMG_PNG, 0, 0, 0, 0, 0, 5,
                             COLOR_MODE_AS_IS, 24, DITHER_OFF, 0, 0, EFFECT_NEGATIVE, 0, 0, 0, 0,
                             0),
            0);
  Image negative = Load(out);
  ASSERT_TRUE(negative.pixels);
  EXPECT_EQ(negative.height, 5);
  // Red holds x and green holds y, so a mix-up of axes or channels shows: 7 becomes 248 and 3
  // becomes 252, while the constant blue of 200 becomes 55.
  EXPECT_EQ(negative.at(7, 3, 0), 255 - 7);
  EXPECT_EQ(negative.at(7, 3, 1), 255 - 3);
  EXPECT_EQ(negative.at(7, 3, 2), 55);
  // Lens effects on a picture scaled to one pixel wide do not fail.
  for (int mode : {3, 4, 7}) {
    // Only the result code is checked here; the pixels a lens makes of a single column are left
    // open.
    EXPECT_EQ(ConvertImageFile(src.c_str(), out.c_str(), IMG_PNG, 0, 0, 1, 30, 0, 0, 0,
                               COLOR_MODE_AS_IS, 24, DITHER_OFF, 0, 0, EFFECT_LENS, mode, 0, 0, 0,
                               0),
              0);
  }
  // An orientation outside the four turns is refused.
  EXPECT_EQ(ConvertImageFile(src.c_str(), out.c_str(), IMG_PNG, 5, 0, 0, 0, 0, COLOR_MODE_AS_IS,
                             24, DITHER_OFF, 0),
            CONVERT_ERR_WORK_IMAGE);
}

TEST_F(ConvertWritersTest, JpegToTrueColourPng) {
  std::vector<uint8_t> px(64 * 48 * 3, 90);
  const std::string jpg = Path("src.jpg");
  ASSERT_EQ(WriteImageFile(jpg.c_str(), px.data(), 64, 48, 3, IMG_JPEG, 0, 24, 0, 90), 0);
  const std::string png = Path("out.png");
  ASSERT_EQ(ConvertImageFile(jpg.c_str(), png.c_str(), IMG_PNG, 0, 0, 0, 0, 0, COLOR_MODE_AS_IS,
                             24, DITHER_OFF, 0),
            0);
  EXPECT_EQ(ImageFileType(png.c_str()), IMG_PNG);
  const std::string bytes = ReadText(png);
  ASSERT_GT(bytes.size(), 26u);
  // Byte 25 follows the 8-byte signature, the chunk's length and type (4 + 4), width and height (4
  // + 4) and the bit depth (1). The source is one flat gray, so this also shows that equal
  // channels are not reduced to a gray PNG.
  EXPECT_EQ(static_cast<uint8_t>(bytes[25]), 2);  // IHDR colour type: true colour
  Image im = Load(png);
  EXPECT_EQ(im.width, 64);
  EXPECT_EQ(im.height, 48);
}

TEST_F(ConvertWritersTest, SelfConversionRefusedAndTargetsKeptOnFailure) {
  const std::string src = Png("src.png", 8, 8, [](int, int) { return Rgb{1, 2, 3}; });
  const std::string before = ReadText(src);
  EXPECT_EQ(ConvertImageFile(src.c_str(), src.c_str(), IMG_PNG, 0, 50, 0, 0, 0, 0, 24, 0, 0),
            IMG_ERR_OPEN);
  EXPECT_EQ(ReadText(src), before);
  // The same file under another name (a hard link) is refused too.
  const std::string link = Path("link.png");
  // The leading :: is needed: the string named link hides the system call of the same name in this
  // scope.
  ASSERT_EQ(::link(src.c_str(), link.c_str()), 0);
  // The two paths differ as text, so comparing names would not find the match. Writing here would
  // overwrite the source's own data.
  EXPECT_EQ(ConvertImageFile(src.c_str(), link.c_str(), IMG_JPEG, 0, 0, 0, 0, 0, 0, 24, 0, 75),
            IMG_ERR_OPEN);
  EXPECT_EQ(ReadText(src), before);

  // A conversion that fails leaves an existing target as it was, and no
  // temporary file behind.
  const std::string target = Path("target.gif");
  { std::ofstream(target) << "keep me"; }
  EXPECT_EQ(ConvertImageFile(Path("missing.png").c_str(), target.c_str(), IMG_GIF, 0, 0, 0, 0, 0,
                             0, 8, 0, 0),
            CONVERT_ERR_FIRST_INPUT);
  // The source is readable this time, so the unknown type 9 alone causes the refusal.
  EXPECT_EQ(ConvertImageFile(src.c_str(), target.c_str(), 9, 0, 0, 0, 0, 0, 0, 8, 0, 0),
            IMG_ERR_TYPE);
  // Read after both failed calls, so it covers the missing source as well as the unknown type.
  EXPECT_EQ(ReadText(target), "keep me");
  EXPECT_EQ(Files(), (std::vector<std::string>{"link.png", "src.png", "target.gif"}));
  // A good conversion replaces it.
  EXPECT_EQ(ConvertImageFile(src.c_str(), target.c_str(), IMG_GIF, 0, 0, 0, 0, 0, 0, 8, 0, 0), 0);
  EXPECT_EQ(ImageFileType(target.c_str()), IMG_GIF);
}

// A size that the writer refuses whatever the picture holds (GIF sides over
// 65,535, JPEG over 65,500, PNG over 1,000,000, counted after the turn) is
// refused before the picture is resized: the memory does not grow by the
// resized picture (each asked for here is about 60 MB), and no target is
// written. Sizes the writer takes, the rows and the turn counted, are written.
TEST_F(ConvertWritersTest, SizesTheWriterRefusesAreRefusedBeforeTheResize) {
  const std::string src = Png("src.png", 64, 64, [](int x, int y) {
    return Rgb{static_cast<uint8_t>(4 * x), static_cast<uint8_t>(4 * y), 90};
  });
  struct Case {
    const char* what;
    ImageType type;
    int orientation, width, height, rows;
    int written;  // 0, or the result
    int outWidth, outHeight;
  };
  // The refused sizes need about 59 to 63 million bytes at 3 bytes per pixel, such as 70,000 x 300
  // x 3 = 63,000,000. The accepted ones sit on the limits or come under them: 70,000 rows are fine
  // when only 100 are written, and 4 x 65,535 becomes exactly 65,535 wide after the turn.
  const Case cases[] = {
      {"GIF 70,000 wide", IMG_GIF, 0, 70000, 300, 0, IMG_ERR_WRITE, 0, 0},
      {"GIF 70,000 high after a quarter turn", IMG_GIF, ORIENT_CLOCKWISE, 300, 70000, 0, IMG_ERR_WRITE, 0, 0},
      {"JPEG 65,501 wide", IMG_JPEG, 0, 65501, 300, 0, IMG_ERR_WRITE, 0, 0},
      {"PNG 1,000,001 high", IMG_PNG, 0, 20, 1000001, 0, IMG_ERR_WRITE, 0, 0},
      {"GIF asked 70,000 high, 100 rows of it", IMG_GIF, 0, 10, 70000, 100, 0, 10, 100},
      {"GIF 65,535 wide", IMG_GIF, ORIENT_COUNTER, 4, 65535, 0, 0, 65535, 4},
      {"PNG 1,000,000 high", IMG_PNG, 0, 1, 1000000, 0, 0, 1, 1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = Path("out");
    // Starts at a value no case expects, so a conversion that never ran cannot pass as a success
    // or a refusal.
    int result = 1;
    testing::internal::CaptureStderr();
    const int64_t grew = codec_test::PeakMemoryGrowth([&] {
      result = ConvertImageFile(src.c_str(), out.c_str(), c.type, c.orientation, 0, c.width, c.height, 0, 0,
                                c.rows, COLOR_MODE_AS_IS, c.type == IMG_GIF ? 8 : 24, DITHER_OFF, 90, 0, 0, 0, 0,
                                0, 0, 0, 0);
    });
    // Ends the capture begun above and drops the text. gtest allows one stderr capture at a time,
    // so this must happen before the next case starts its own.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.written);
    if (c.written != 0) {
      // Without this lower bound, a negative figure would pass the limit below.
      EXPECT_GE(grew, 0);
      // 16 << 20 is 16,777,216 bytes, well under the roughly 60 million of the resized picture, so
      // making that picture first would go over the limit.
      EXPECT_LT(grew, 16 << 20);
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    Image im = Load(out);
    ASSERT_TRUE(im.pixels);
    EXPECT_EQ(im.width, c.outWidth);
    EXPECT_EQ(im.height, c.outHeight);
    // The cases share one target path, and a refused case expects no file there, so a written one
    // must be cleared away.
    fs::remove(out);
  }
}

// A CMYK JPEG reads as 4 channels; no conversion writes it as something else
// and calls that success: every output type and colour mode gives -1 (the
// writers' refusal, not "no memory") and no target appears.
TEST_F(ConvertWritersTest, FourChannelPicturesAreRefusedWithoutATarget) {
  // Taken from the source tree because the Png helper makes only 3-channel pictures. As the file
  // lies outside the test's folder, that folder can be expected to be completely empty after each
  // refusal.
  const std::string cmyk = std::string(SELV_SOURCE_DIR) + "/image/tests/data/cmyk_16x12.jpg";
  for (int type = IMG_JPEG; type <= IMG_PNG; ++type) {
    for (int mode : {COLOR_MODE_AS_IS, COLOR_MODE_GRAY, COLOR_MODE_BILEVEL}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " mode " << mode);
      const std::string target = Path("out");
      testing::internal::CaptureStderr();
      EXPECT_EQ(ConvertImageFile(cmyk.c_str(), target.c_str(), type, 0, 0, 0, 0, 0, mode,
                                 mode == COLOR_MODE_BILEVEL ? 1 : 24, DITHER_OFF, 75),
                IMG_ERR_WRITE);
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(Files(), std::vector<std::string>{});
    }
  }
}

TEST_F(ConvertWritersTest, FrameShowsThePictureThroughItsWindow) {
  // 200 x 100 red picture; 100 x 100 blue frame with a green (key) window of
  // 50 x 50 in the middle.
  const std::string picture = Png("picture.png", 200, 100, [](int, int) { return Rgb{255, 0, 0}; });
  const std::string frame = Png("frame.png", 100, 100, [](int x, int y) {
    // Half-open bounds: columns and rows 25 to 74 are the window, 50 each way.
    const bool window = x >= 25 && x < 75 && y >= 25 && y < 75;
    return window ? Rgb{0, 255, 0} : Rgb{0, 0, 255};
  });
  const std::string out = Path("out.png");
  ASSERT_EQ(FrameImageAndWrite(picture.c_str(), frame.c_str(), 0, 255, 0, out.c_str(), 0, 0,
                               IMG_PNG, COLOR_MODE_AS_IS, 24, DITHER_OFF, 0),
            0);
  Image im = Load(out);
  ASSERT_TRUE(im.pixels);
  ASSERT_EQ(im.width, 100);
  ASSERT_EQ(im.height, 100);
  // The picture (100 x 50, rows 25 to 74 of the white canvas) fills the window.
  for (auto [x, y] : {std::pair{25, 25}, {50, 50}, {74, 74}}) {
    // Red and blue together tell the four possible colours apart: picture 255/0, frame 0/255,
    // leftover green key 0/0, white canvas 255/255. The points include the window's first and last
    // corner, and below also column 24, just outside it.
    EXPECT_EQ(im.at(x, y, 0), 255) << x << "," << y;
    EXPECT_EQ(im.at(x, y, 2), 0) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{0, 0}, {24, 50}, {50, 80}}) {
    EXPECT_EQ(im.at(x, y, 0), 0) << x << "," << y;
    EXPECT_EQ(im.at(x, y, 2), 255) << x << "," << y;
  }
  EXPECT_EQ(FrameImageAndWrite(Path("none.png").c_str(), frame.c_str(), 0, 255, 0, out.c_str(),
                               0, 0, IMG_PNG, 0, 24, 0, 0),
            CONVERT_ERR_FIRST_INPUT);
  // Each input has its own error code, so a caller can tell a missing frame from a missing
  // picture.
  EXPECT_EQ(FrameImageAndWrite(picture.c_str(), Path("none.png").c_str(), 0, 255, 0,
                               out.c_str(), 0, 0, IMG_PNG, 0, 24, 0, 0),
            CONVERT_ERR_SECOND_INPUT);
}

TEST_F(ConvertWritersTest, FrameByNameTakesTheTypeFromTheEnding) {
  const std::string picture = Png("picture.png", 20, 10, [](int, int) { return Rgb{255, 0, 0}; });
  const std::string frame = Png("frame.png", 10, 10, [](int, int) { return Rgb{0, 0, 255}; });
  struct Case {
    const char* name;
    ImageType type;
  };
  // Upper and mixed case count like lower case, and the unknown ending xyz falls back to JPEG.
  for (const Case& c : {Case{"OUT.PNG", IMG_PNG}, {"out.Gif", IMG_GIF}, {"out.tif", IMG_TIFF},
                        {"out.bmp", IMG_BMP}, {"out.jpeg", IMG_JPEG}, {"out.xyz", IMG_JPEG}}) {
    const std::string out = Path(c.name);
    ASSERT_EQ(FrameImageAndWriteByName(picture.c_str(), frame.c_str(), 0, 255, 0, out.c_str()), 0)
        << c.name;
    // The type is recognised from the file's content, not its name, which is why out.xyz can be
    // identified as a JPEG.
    EXPECT_EQ(ImageFileType(out.c_str()), c.type) << c.name;
  }
  EXPECT_EQ(FrameImageAndWriteByName(picture.c_str(), frame.c_str(), 0, 255, 0, "a.b"), -1);
}

TEST_F(ConvertWritersTest, ComposeOnAPlainBackground) {
  const std::string overlay = Png("overlay.png", 10, 10, [](int, int) { return Rgb{255, 0, 0}; });
  const std::string out = Path("out.png");
  // A null first path means there is no background picture, and the canvas is filled with the
  // colour 10, 20, 30. The 10 x 10 overlay placed at (5, 5) covers columns and rows 5 to 14.
  ASSERT_EQ(ComposeFilesAndWrite(nullptr, 30, 20, 0, 0, overlay.c_str(), 10, 10, 5, 5, -1, 0, 0,
                                 out.c_str(), 30, 20, 10, 20, 30, IMG_PNG, COLOR_MODE_AS_IS, 24,
                                 DITHER_OFF, 0),
            0);
  Image im = Load(out);
  ASSERT_TRUE(im.pixels);
  EXPECT_EQ(im.width, 30);
  EXPECT_EQ(im.height, 20);
  // The extra parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_EQ((Rgb{im.at(0, 0, 0), im.at(0, 0, 1), im.at(0, 0, 2)}), (Rgb{10, 20, 30}));
  EXPECT_EQ((Rgb{im.at(9, 9, 0), im.at(9, 9, 1), im.at(9, 9, 2)}), (Rgb{255, 0, 0}));
  // The canvas size must be given: it is the size written.
  EXPECT_EQ(ComposeFilesAndWrite(nullptr, 30, 20, 0, 0, overlay.c_str(), 10, 10, 5, 5, -1, 0, 0,
                                 out.c_str(), 0, 20, 10, 20, 30, IMG_PNG, 0, 24, 0, 0),
            CONVERT_ERR_WORK_IMAGE);
  // Unlike a null path, a background path that is given but cannot be read is an error, not a
  // plain background.
  EXPECT_EQ(ComposeFilesAndWrite(Path("none.png").c_str(), 30, 20, 0, 0, overlay.c_str(), 10, 10,
                                 5, 5, -1, 0, 0, out.c_str(), 30, 20, 0, 0, 0, IMG_PNG, 0, 24, 0,
                                 0),
            CONVERT_ERR_FIRST_INPUT);
  EXPECT_EQ(ComposeFilesAndWrite(nullptr, 30, 20, 0, 0, Path("none.png").c_str(), 10, 10, 5, 5,
                                 -1, 0, 0, out.c_str(), 30, 20, 0, 0, 0, IMG_PNG, 0, 24, 0, 0),
            CONVERT_ERR_SECOND_INPUT);
}

TEST_F(ConvertWritersTest, FaxPageLayouts) {
  struct Case {
    int w, h;
    uint32_t pageHeight;
    int imageLeft, imageRight;  // black columns of the laid-out picture
  };
  // The margins are half of what is left of the 1728 columns. For 1400 that is (1728 - 1400) / 2 =
  // 164, with the last column at 164 + 1399 = 1563. For 1524 it is 102, with the last at 102 +
  // 1523 = 1625. The 1524 comes from 2000 * 2287 / 3000 = 1524.67, cut down.
  const Case cases[] = {
      // Portrait 1000 x 1400: 1400 <= 1728, turned; 1400 x 1000 centred.
      {1000, 1400, 1000, 164, 1563},
      // Landscape 3000 x 2000: turned, sized 2287 x 1524, so 1524 wide
      // and 2287 high on the page, centred from column 102.
      {3000, 2000, 2287, 102, 1625},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    // All black, so any white in the middle row must be page margin.
    const std::string src = Png("src.png", c.w, c.h, [](int, int) { return Rgb{0, 0, 0}; });
    const std::string out = Path("fax.tif");
    ASSERT_EQ(WriteFaxPage(src.c_str(), out.c_str(), 0, 0, 123, 0), 0);
    TIFF* tif = TIFFOpen(out.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // TIFFGetField is variadic and writes through untyped pointers, so these widths must match the
    // tags: 32 bits for the sides, 16 for compression and bits per sample.
    uint32_t width = 0, height = 0;
    uint16_t compression = 0, bits = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFClose(tif);
    EXPECT_EQ(width, 1728u);
    EXPECT_EQ(height, c.pageHeight);
    EXPECT_EQ(compression, COMPRESSION_CCITTFAX3);
    EXPECT_EQ(bits, 1);
    Image page = Load(out);
    ASSERT_TRUE(page.pixels);
    const int y = page.height / 2;
    // White is checked right next to the picture, but black only two columns inside each edge,
    // which leaves a little room for how the scaled edge turns out.
    EXPECT_EQ(page.at(c.imageLeft - 1, y), 255);
    EXPECT_EQ(page.at(c.imageLeft + 2, y), 0);
    EXPECT_EQ(page.at(c.imageRight - 2, y), 0);
    EXPECT_EQ(page.at(c.imageRight + 1, y), 255);
  }
  EXPECT_EQ(WriteFaxPage(Path("none.png").c_str(), Path("fax.tif").c_str(), 0, 0, 0, 1),
            CONVERT_ERR_FIRST_INPUT);
}

}  // namespace
