#include "image/convert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "image/convert_writers.h"
#include "image/image_file.h"
#include "image/image_write.h"
#include "image/tests/image_test_support.h"

namespace fs = std::filesystem;

namespace {

using image_test::Buffer;
using image_test::ReadText;
using image_test::WriteText;

using Rgb = std::array<uint8_t, 3>;
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

const char kComment[] = "kept comment";

// A JPEG of width x height in four quadrants (red, green / blue, white),
// encoded by libturbojpeg with 4:2:0 subsampling, with a comment marker put
// right after the start of image.
std::string QuadrantJpeg(int width, int height) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb& c = y < height / 2 ? (x < width / 2 ? kRed : kGreen)
                                    : (x < width / 2 ? kBlue : kWhite);
      std::copy(c.begin(), c.end(), &px[(static_cast<size_t>(y) * width + x) * 3]);
    }
  tjhandle h = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(h, px.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0),
            0);
  std::string bytes(reinterpret_cast<char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(h);
  const uint16_t length = static_cast<uint16_t>(sizeof kComment - 1 + 2);
  std::string com = {'\xFF', '\xFE', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
  com += std::string(kComment, sizeof kComment - 1);
  bytes.insert(2, com);
  return bytes;
}

struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Decoded by libturbojpeg itself.
Decoded Decode(const std::string& bytes) {
  Decoded d;
  tjhandle h = tjInitDecompress();
  int sub = 0, space = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (tjDecompressHeader3(h, data, bytes.size(), &d.width, &d.height, &sub, &space) == 0) {
    d.rgb.resize(static_cast<size_t>(d.width) * d.height * 3);
    if (tjDecompress2(h, data, bytes.size(), d.rgb.data(), d.width, 0, d.height, TJPF_RGB, 0) != 0)
      d.rgb.clear();
  }
  tjDestroy(h);
  return d;
}

// Nearest of the four quadrant colours.
Rgb Nearest(Rgb c) {
  Rgb best = kRed;
  int bestDistance = 1 << 30;
  for (const Rgb& q : {kRed, kGreen, kBlue, kWhite}) {
    int d = 0;
    for (int k = 0; k < 3; ++k) d += (c[k] - q[k]) * (c[k] - q[k]);
    if (d < bestDistance) {
      bestDistance = d;
      best = q;
    }
  }
  return best;
}

class ConvertTest : public image_test::TempDirTest {};

TEST_F(ConvertTest, LosslessCodesTurnFlipAndTrim) {
  // 401 x 300 at 4:2:0: blocks of 16 x 16, so a partial block column of 1
  // pixel and a partial block row of 12 pixels. An edge whose partial blocks
  // would have to move to the top or left is trimmed.
  const std::string src = Path("src.jpg");
  WriteText(src, QuadrantJpeg(401, 300));
  struct Case {
    int code;
    int width, height;
    Rgb topLeft, topRight, bottomLeft, bottomRight;
  };
  const Case cases[] = {
      {JPEG_TRANSFORM_ROT_180, 400, 288, kWhite, kBlue, kGreen, kRed},
      {JPEG_TRANSFORM_ROT_90, 288, 401, kBlue, kRed, kWhite, kGreen},
      {JPEG_TRANSFORM_ROT_270, 300, 400, kGreen, kWhite, kRed, kBlue},
      {JPEG_TRANSFORM_FLIP_V, 401, 288, kBlue, kWhite, kRed, kGreen},
      {JPEG_TRANSFORM_FLIP_H, 400, 300, kGreen, kRed, kWhite, kBlue},
      {JPEG_TRANSFORM_TRANSPOSE, 300, 401, kRed, kBlue, kGreen, kWhite},
      {JPEG_TRANSFORM_TRANSVERSE, 288, 400, kWhite, kGreen, kBlue, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string out = Path("out.jpg");
    ASSERT_EQ(TransformJpegLossless(src.c_str(), out.c_str(), c.code), 0);
    const std::string bytes = ReadText(out);
    const Decoded d = Decode(bytes);
    ASSERT_FALSE(d.rgb.empty());
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    const int x1 = d.width / 4, x2 = d.width * 3 / 4, y1 = d.height / 4, y2 = d.height * 3 / 4;
    EXPECT_EQ(Nearest(d.at(x1, y1)), c.topLeft);
    EXPECT_EQ(Nearest(d.at(x2, y1)), c.topRight);
    EXPECT_EQ(Nearest(d.at(x1, y2)), c.bottomLeft);
    EXPECT_EQ(Nearest(d.at(x2, y2)), c.bottomRight);
    EXPECT_NE(bytes.find(kComment), std::string::npos);  // markers copied
  }
}

TEST_F(ConvertTest, LosslessFailures) {
  const std::string src = Path("src.jpg");
  WriteText(src, QuadrantJpeg(32, 16));
  const std::string out = Path("out.jpg");
  for (int code : {0, 8, -1}) EXPECT_EQ(TransformJpegLossless(src.c_str(), out.c_str(), code), -4);
  EXPECT_EQ(TransformJpegLossless(Path("none.jpg").c_str(), out.c_str(), 1), -1);
  EXPECT_EQ(TransformJpegLossless(src.c_str(), Path("no/such/folder.jpg").c_str(), 1), -2);

  // Onto itself: refused, the file unchanged.
  const std::string original = ReadText(src);
  EXPECT_EQ(TransformJpegLossless(src.c_str(), src.c_str(), 1), -2);
  EXPECT_EQ(ReadText(src), original);

  // A damaged source leaves an existing target whole and nothing else behind.
  WriteText(out, "keep me");
  const std::string broken = Path("broken.jpg");
  WriteText(broken, original.substr(0, original.size() / 2));
  EXPECT_EQ(TransformJpegLossless(broken.c_str(), out.c_str(), 1), -4);
  WriteText(broken, "\xFF\xD8\xFF not a jpeg at all");
  EXPECT_EQ(TransformJpegLossless(broken.c_str(), out.c_str(), 2), -4);
  EXPECT_EQ(ReadText(out), "keep me");
  EXPECT_EQ(Files(), (std::vector<std::string>{"broken.jpg", "out.jpg", "src.jpg"}));
}

// A pipe as the source is refused at once (-1), never waited on for a writer
// that does not come. The call runs in a child process with an alarm, so that
// a transform that blocks ends as a failed test, not a hung run.
TEST_F(ConvertTest, PipeAsTheSourceIsRefusedWithoutWaiting) {
  const std::string fifo = Path("f.jpg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string out = Path("out.jpg");
  EXPECT_EXIT(
      {
        alarm(20);
        _exit(TransformJpegLossless(fifo.c_str(), out.c_str(), 1) == -1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        alarm(20);
        _exit(ConvertJpegToJpeg(fifo.c_str(), out.c_str(), 0, 0, 0, 0, 0, 75) == -1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(Files(), std::vector<std::string>{"f.jpg"});
}

// Every path that replaces a target through a temporary file takes a name as
// long as the folder allows (250 bytes here), as the plain writer does: the
// temporary's own name stays short whatever the target's length.
TEST_F(ConvertTest, LongTargetNamesAreReplacedLikeShortOnes) {
  const std::string src = Path("src.jpg");
  WriteText(src, QuadrantJpeg(32, 16));
  const std::string target = Path(std::string(246, 'n') + ".jpg");
  std::vector<uint8_t> px(8 * 8 * 3, 128);
  ASSERT_EQ(WriteImageFile(target.c_str(), px.data(), 8, 8, 3, IMG_JPEG, COLOR_MODE_AS_IS, 24,
                           DITHER_OFF, 75),
            0);
  struct Case {
    const char* what;
    int (*write)(const char* source, const char* target);
    int width, height;
  };
  const Case cases[] = {
      {"lossless transform", [](const char* s, const char* t) { return TransformJpegLossless(s, t, 2); },
       16, 32},
      {"copy of a JPEG that keeps its size",
       [](const char* s, const char* t) { return ConvertJpegToJpeg(s, t, 0, 0, 0, 0, 0, 75); }, 32,
       16},
      {"conversion",
       [](const char* s, const char* t) {
         return ConvertImageFile(s, t, IMG_JPEG, 0, 50, 0, 0, 0, COLOR_MODE_AS_IS, 24, DITHER_OFF,
                                 75);
       },
       16, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.write(src.c_str(), target.c_str()), 0);
    int w = 0, h = 0;
    ASSERT_EQ(GetJpegInfo(target.c_str(), &w, &h, nullptr), 0);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(Files().size(), 2u);  // the source and the target, no temporary
  }
}

TEST_F(ConvertTest, JpegToJpegCopiesOrTransformsWhenTheSizeStays) {
  const std::string src = Path("src.jpg");
  WriteText(src, QuadrantJpeg(400, 300));
  const std::string original = ReadText(src);
  const std::string out = Path("out.jpg");
  // No size change, orientation 0: a byte-for-byte copy (also at percent 100
  // and with all rows asked for).
  ASSERT_EQ(ConvertJpegToJpeg(src.c_str(), out.c_str(), 0, 0, 0, 0, 0, 75), 0);
  EXPECT_EQ(ReadText(out), original);
  WriteText(out, "old");
  ASSERT_EQ(ConvertJpegToJpeg(src.c_str(), out.c_str(), 0, 100, 0, 0, 300, 75), 0);
  EXPECT_EQ(ReadText(out), original);
  // Orientation 2: a quarter turn clockwise without re-encoding, markers kept.
  ASSERT_EQ(ConvertJpegToJpeg(src.c_str(), out.c_str(), 2, 0, 400, 300, 0, 75), 0);
  const Decoded turned = Decode(ReadText(out));
  EXPECT_EQ(turned.width, 288);
  EXPECT_EQ(turned.height, 400);
  EXPECT_NE(ReadText(out).find(kComment), std::string::npos);
  // An orientation that is no lossless code: -4, also on the resizing path.
  EXPECT_EQ(ConvertJpegToJpeg(src.c_str(), out.c_str(), 9, 0, 0, 0, 0, 75), -4);
  EXPECT_EQ(ConvertJpegToJpeg(src.c_str(), out.c_str(), 5, 50, 0, 0, 0, 75), -4);
  // Width 100 alone: converted through the decoder to 100 x 75.
  ASSERT_EQ(ConvertJpegToJpeg(src.c_str(), out.c_str(), 0, 0, 100, 0, 0, 75), 0);
  int w = 0, h = 0;
  ASSERT_EQ(GetJpegInfo(out.c_str(), &w, &h, nullptr), 0);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 75);
  // Onto itself: refused on every path.
  EXPECT_EQ(ConvertJpegToJpeg(src.c_str(), src.c_str(), 0, 0, 0, 0, 0, 75), -2);
  EXPECT_EQ(ConvertJpegToJpeg(src.c_str(), src.c_str(), 1, 0, 0, 0, 0, 75), -2);
  EXPECT_EQ(ConvertJpegToJpeg(src.c_str(), src.c_str(), 0, 50, 0, 0, 0, 75), -2);
  EXPECT_EQ(ReadText(src), original);
  EXPECT_EQ(ConvertJpegToJpeg(Path("none.jpg").c_str(), out.c_str(), 0, 0, 0, 0, 0, 75), -1);
}

TEST_F(ConvertTest, ByTypeDispatch) {
  std::vector<uint8_t> px(48 * 32 * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7);
  const std::string png = Path("src.png");
  ASSERT_EQ(WriteImageFile(png.c_str(), px.data(), 48, 32, 3, IMG_PNG, 0, 24, 0, 0), 0);
  const std::string out = Path("out");
  EXPECT_EQ(ConvertImageFileByType(png.c_str(), out.c_str(), IMG_TIFF, 0, 0, 0, 0, 0, 0, 8, 0, 75),
            -1);
  EXPECT_EQ(ConvertImageFileByType(png.c_str(), out.c_str(), 7, 0, 0, 0, 0, 0, 0, 8, 0, 75), -1);
  const std::string junk = Path("junk");
  WriteText(junk, "no image signature here");
  EXPECT_EQ(ConvertImageFileByType(junk.c_str(), out.c_str(), IMG_PNG, 0, 0, 0, 0, 0, 0, 8, 0, 0),
            -1);
  // To BMP: black and white, 1 bit per pixel, whatever was asked for.
  ASSERT_EQ(ConvertImageFileByType(png.c_str(), out.c_str(), IMG_BMP, 0, 0, 0, 0, 0,
                                   COLOR_MODE_AS_IS, 24, DITHER_OFF, 0),
            0);
  const std::string bmp = ReadText(out);
  ASSERT_GT(bmp.size(), 30u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<uint8_t>(bmp[28]), 1);  // bits per pixel
  for (ImageType t : {IMG_JPEG, IMG_GIF, IMG_PNG}) {
    ASSERT_EQ(ConvertImageFileByType(png.c_str(), out.c_str(), t, 0, 50, 0, 0, 0, 0, 8, 0, 80), 0)
        << t;
    EXPECT_EQ(ImageFileType(out.c_str()), t);
    int w = 0, h = 0, xr = 0, yr = 0;
    uint16_t a = 0, b = 0, c = 0;
    ASSERT_EQ(GetImageFileInfo(out.c_str(), &w, &h, &xr, &yr, &a, &b, &c), 0);
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 16);
  }
}

TEST_F(ConvertTest, GifByModeGrayLevels) {
  // Colour mode 3: a GIF of 8 gray levels (bits 3) without dithering.
  std::vector<uint8_t> px(64 * 8 * 3);
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 8; ++y)
      for (int k = 0; k < 3; ++k) px[(y * 64 + x) * 3 + k] = static_cast<uint8_t>(x * 4 + k * 20);
  const std::string png = Path("src.png");
  ASSERT_EQ(WriteImageFile(png.c_str(), px.data(), 64, 8, 3, IMG_PNG, 0, 24, 0, 0), 0);
  const std::string gif = Path("out.gif");
  ASSERT_EQ(ConvertPngToGifByMode(png.c_str(), gif.c_str(), 0, 0, 0, 0, 0, COLOR_MODE_GRAY_LEVELS, 0),
            0);
  int w = 0, h = 0;
  uint16_t channels = 0;
  Buffer read(ReadImageFile(gif.c_str(), &w, &h, &channels));
  ASSERT_TRUE(read);
  std::set<int> levels;
  for (int i = 0; i < w * h; ++i) {
    const uint8_t* p = read.get() + i * channels;
    levels.insert(p[0]);
    if (channels == 3) {
      EXPECT_EQ(p[0], p[1]);
      EXPECT_EQ(p[1], p[2]);
    }
  }
  EXPECT_EQ(levels.size(), 8u);
  // Without dithering every row is the same.
  for (int y = 1; y < h; ++y)
    EXPECT_EQ(std::vector<uint8_t>(read.get(), read.get() + w * channels),
              std::vector<uint8_t>(read.get() + y * w * channels, read.get() + (y + 1) * w * channels));
}

}  // namespace
