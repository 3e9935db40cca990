/*
 * Exercises writing pictures through WriteImageFile, which encodes pixels as they are, and
 * FitImageAndWrite, which first resizes, crops or turns them and can hold the result under a byte
 * limit. Pixels come from generated pictures with repeatable content, and results are judged by
 * return code, raw file bytes, the header values reported by GetImageFileInfo or the pixels
 * ReadImageFile gives back. Where a rule is hard to state as numbers, a second file is written
 * with the expected settings and the two are compared byte for byte. Each test works in its own
 * scratch folder, often overwriting one path from case to case.
 */
#include "image/image_write.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "image/bmp.h"
#include "image/gif_write.h"
#include "image/image_file.h"
#include "image/jpeg.h"
#include "image/tiff.h"
#include "image/palette.h"
#include "image/tests/codec_test_support.h"

namespace {

using codec_test::Bytes;
using codec_test::Pixels;
using codec_test::ReadBytes;
using codec_test::ScratchDir;
using codec_test::WriteBytes;

// A small picture with a handful of colours (a drawing).
Bytes Drawing(int w, int h) {
  // Blocks of 4 x 3 pixels alternate between two red-green pairs, and blue changes once at half
  // the width, so there are at most four colours. That is few enough for a palette to hold them
  // exactly, which the lossless palette cases need.
  Bytes p(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * w + x) * 3];
      bool a = (x / 4 + y / 3) % 2 == 0;
      q[0] = a ? 250 : 10;
      q[1] = a ? 240 : 20;
      q[2] = x < w / 2 ? 30 : 200;
    }
  }
  return p;
}

// A picture with smooth colour everywhere and every gray level (photo-like).
Bytes Photo(int w, int h) {
  // The seed is fixed and uint32_t arithmetic wraps in a defined way, so each run gets the same
  // picture. Tests that write the same pixels twice and compare files can build on that.
  Bytes p(static_cast<size_t>(w) * h * 3);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      // Noise of 0 to 15 on top of the gradients makes the picture hard to compress, which the
      // size limit tests rely on to get files of some weight.
      int n = static_cast<int>((seed >> 16) & 15);
      uint8_t* q = &p[(static_cast<size_t>(y) * w + x) * 3];
      // The clamp is needed near the far edge: at w = 400 and x = 399 the gradient gives 254, and
      // noise of 15 would make 269, which wraps to 13 in a byte.
      q[0] = static_cast<uint8_t>(std::min(255, x * 255 / w + n));
      q[1] = static_cast<uint8_t>(std::min(255, y * 255 / h + n));
      q[2] = static_cast<uint8_t>(std::min(255, (x + y) * 255 / (w + h) + n));
    }
  }
  return p;
}

// What GetImageFileInfo reports about a file. The result starts at -1, the failure value, so that
// an Info never filled in can't pass for a success.
struct Info {
  int result = -1;
  int width = 0, height = 0, xres = 0, yres = 0;
  uint16_t l1 = 0, l2 = 0, l3 = 0;
};

Info InfoOf(const std::string& path) {
  Info i;
  i.result = GetImageFileInfo(path.c_str(), &i.width, &i.height, &i.xres, &i.yres, &i.l1, &i.l2, &i.l3);
  return i;
}

// A row of 48 x 3 = 144 bytes is already a multiple of 4, so the rows carry no padding and the
// offsets below can be computed from the width alone. Another width would need the padded row
// length.
TEST(WriteImageFile, ScreenStripIsThe24BitBmpLayout) {
  ScratchDir dir;
  const int w = 48, h = 160;
  Bytes strip = codec_test::Gradient(w, h, 3);
  std::string path = dir.Path("screen.bmp");
  ASSERT_EQ(WriteImageFile(path.c_str(), strip.data(), w, h, 3, IMG_BMP, COLOR_MODE_AS_IS, 24,
                           DITHER_OFF, 0),
            0);
  Bytes file = ReadBytes(path);
  // An ASSERT, because the fixed offsets read below would run past the end of a shorter file.
  ASSERT_EQ(file.size(), 23094u);  // 54 + 48 * 3 * 160
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(file[10], 54);  // pixel data right after the headers
  EXPECT_EQ(file[28], 24);
  // Rows bottom-up, blue, green, red.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* src = &strip[(static_cast<size_t>(y) * w + x) * 3];
      // Picture row y is stored as row h - 1 - y: the top row, y = 0, sits at 54 + 159 * 144 =
      // 22950, the last 144 bytes of the file.
      const uint8_t* dst = &file[54 + (static_cast<size_t>(h - 1 - y) * w + x) * 3];
      ASSERT_EQ(dst[0], src[2]);
      ASSERT_EQ(dst[1], src[1]);
      ASSERT_EQ(dst[2], src[0]);
    }
  }
}

// Two failures have codes of their own: -5 for a type number outside the known ones and -2 for a
// path that can't be opened. Both differ from the -1 of a failed encode.
TEST(WriteImageFile, TypeAndOpenFailures) {
  ScratchDir dir;
  Bytes img = Drawing(8, 8);
  for (int type : {-1, 5, 100}) {
    std::string path = dir.Path("t" + std::to_string(type));
    EXPECT_EQ(WriteImageFile(path.c_str(), img.data(), 8, 8, 3, type, 0, 24, 0, 75), -5);
    EXPECT_EQ(FitImageAndWrite(path.c_str(), img.data(), 8, 8, 0, 0, 0, 0, 3, type, 0, 24, 0, 75), -5);
    // The type has to be refused before the path is opened, or an empty file would be left behind.
    EXPECT_FALSE(std::ifstream(path).good());
  }
  // Walking the types this way, here and in later tests, counts on their values being consecutive
  // from IMG_JPEG to IMG_PNG.
  for (int type = IMG_JPEG; type <= IMG_PNG; ++type) {
    SCOPED_TRACE(type);
    std::string path = dir.Path("missing/folder.img");
    testing::internal::CaptureStderr();
    EXPECT_EQ(WriteImageFile(path.c_str(), img.data(), 8, 8, 3, type, 0, 24, 0, 75), -2);
    testing::internal::GetCapturedStderr();
  }
}

// Encoder and stream failures are -1, never success.
TEST(WriteImageFile, WriteFailuresAreReported) {
  // The raw pixels are 64 * 64 * 3 = 12,288 bytes, and the noise keeps the encoded forms well
  // above the 1,000-byte cap used below.
  Bytes img = Photo(64, 64);  // several kilobytes in every format
  ScratchDir dir;
  for (int type = IMG_JPEG; type <= IMG_PNG; ++type) {
    SCOPED_TRACE(type);
    // On /dev/full the open succeeds and the writes fail, so the expected code is -1 and not -2.
    // With buffered output such an error may first appear at a flush or at closing, so a writer
    // has to check those results too.
    testing::internal::CaptureStderr();
    // A full device, and a file size limit of 1,000 bytes (writes past it fail).
    int full = type == IMG_TIFF ? -1  // libtiff cannot open a device for writing
                                : WriteImageFile("/dev/full", img.data(), 64, 64, 3, type,
                                                 COLOR_MODE_AS_IS, type == IMG_GIF ? 8 : 24,
                                                 DITHER_OFF, 75);
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // Just the soft limit is lowered. The hard limit stays as it was, because an unprivileged
    // process could not raise it again afterwards.
    small.rlim_cur = 1000;
    // By default SIGXFSZ ends the process when a write passes the limit. Ignoring it makes the
    // write fail with an error instead, so this must come before the limit is lowered.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    int capped = WriteImageFile(dir.Path("capped").c_str(), img.data(), 64, 64, 3, type,
                                COLOR_MODE_AS_IS, type == IMG_GIF ? 8 : 24, DITHER_OFF, 100);
    // The limit covers the whole process, so it is lifted before anything else is written, and the
    // results are checked after that. The signal handler goes back last, once no write can hit the
    // small limit.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(full, -1);
    EXPECT_EQ(capped, -1);
  }
  Bytes four(8 * 8 * 4, 1);
  testing::internal::CaptureStderr();
  // Here the path could be opened, so -1 can only come from the channel count being refused.
  EXPECT_EQ(WriteImageFile(dir.Path("four.jpg").c_str(), four.data(), 8, 8, 4, IMG_JPEG, 0, 24, 0, 75), -1);
  EXPECT_EQ(WriteImageFile(dir.Path("four.png").c_str(), four.data(), 8, 8, 4, IMG_PNG, 0, 24, 0, 0), -1);
  testing::internal::GetCapturedStderr();
}

// A picture of 2 or 4 samples per pixel (a CMYK JPEG or an RGBA TIFF as read)
// has no faithful form in these writers: each refuses it with -1 before a file
// exists, instead of writing its first channel as gray, four samples labelled
// RGB, or reporting "no memory".
TEST(WriteImageFile, ChannelCountsOtherThanOneAndThreeAreRefusedBeforeAnyFile) {
  // The same path serves each combination, so a file left behind by one of them would also show up
  // in the checks of those that follow.
  ScratchDir dir;
  for (uint16_t channels : {uint16_t{2}, uint16_t{4}}) {
    Bytes img(static_cast<size_t>(8) * 8 * channels, 100);
    for (int type = IMG_JPEG; type <= IMG_PNG; ++type) {
      for (int mode : {COLOR_MODE_AS_IS, COLOR_MODE_GRAY, COLOR_MODE_BILEVEL,
                       COLOR_MODE_GRAY_LEVELS, COLOR_MODE_UNIFORM_PALETTE}) {
        SCOPED_TRACE(testing::Message() << channels << " channels, type " << type << " mode "
                                        << mode);
        const std::string path = dir.Path("four");
        const int bits = mode == COLOR_MODE_BILEVEL ? 1 : 24;
        testing::internal::CaptureStderr();
        EXPECT_EQ(WriteImageFile(path.c_str(), img.data(), 8, 8, channels, type, mode, bits,
                                 DITHER_OFF, 75),
                  -1);
        EXPECT_FALSE(std::ifstream(path).good());
        // Plain, and holding the file under a size limit.
        for (int limit : {75, 5000}) {
          // The last argument has two meanings: 75 is a plain quality, while 5,000 is a limit in
          // bytes. Both routes must refuse the picture, although the resize to 4 x 4 would come
          // before the encoding.
          EXPECT_EQ(FitImageAndWrite(path.c_str(), img.data(), 8, 8, 4, 4, 0, 0, channels, type,
                                     mode, bits, DITHER_OFF, limit),
                    -1);
          EXPECT_FALSE(std::ifstream(path).good());
        }
        testing::internal::GetCapturedStderr();
      }
    }
  }
}

// The format writers on a stream or handle the caller opened refuse the same
// counts before they write a byte.
TEST(WriteImageFile, FormatWritersRefuseOtherChannelCountsBeforeWriting) {
  ScratchDir dir;
  Bytes four(8 * 8 * 4, 100);
  for (int bits : {1, 8, 16, 24}) {
    SCOPED_TRACE(bits);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(WriteBmpFile(f, four.data(), 8, 8, 4, bits, COLOR_MODE_AS_IS, 0), -1);
    // A position of 0 shows that not even a header went out before the refusal.
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
  }
  {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(WriteJpegFile(f, four.data(), 8, 8, 4, 75), -1);
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
  }
  {
    int error = 0;
    GifFileType* gif = OpenGifForWriting(dir.Path("four.gif").c_str(), &error);
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(WriteGifFile(gif, four.data(), 8, 8, 4, 8, COLOR_MODE_AS_IS, 0), -1);
    // A refused write leaves the handle with the caller, who still has to close it. The same holds
    // for the streams above and the TIFF below.
    EGifCloseFile(gif, &error);
  }
  {
    TIFF* tif = TIFFOpen(dir.Path("four.tif").c_str(), "w");
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(WriteTiffFile(tif, four.data(), 8, 8, 4, 8), -1);
    uint16_t samples = 0;
    // TIFFGetField returns 0 for a tag that was never set, whereas TIFFGetFieldDefaulted would
    // fill in a default and hide the difference.
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples), 0);  // no tag set
    TIFFClose(tif);
  }
}

TEST(WriteImageFile, NeverChangesTheCallersPixels) {
  ScratchDir dir;
  // Three channels and uneven values give the gray, palette and dither steps something to alter,
  // should one of them work in the caller's buffer.
  Bytes img = Photo(40, 30);
  const Bytes original = img;
  for (int type = IMG_JPEG; type <= IMG_PNG; ++type) {
    for (int mode = COLOR_MODE_AS_IS; mode <= COLOR_MODE_UNIFORM_PALETTE; ++mode) {
      for (int dither : {DITHER_OFF, DITHER_ON, DITHER_AUTO}) {
        SCOPED_TRACE(testing::Message() << "type " << type << " mode " << mode << " dither " << dither);
        int bits = mode == COLOR_MODE_BILEVEL ? 1 : 4;
        EXPECT_EQ(WriteImageFile(dir.Path("p").c_str(), img.data(), 40, 30, 3, type, mode, bits,
                                 dither, 80, 1, 10, 20, 30, 1),
                  0);
        // This stops at the first change, since later combinations would start from pixels that
        // are already altered and blame the wrong one.
        ASSERT_EQ(img, original);
      }
    }
  }
}

// Lossless formats give back exactly what was written.
TEST(WriteImageFile, LosslessRoundTrips) {
  // JPEG is left out because it is lossy. The width of 37 matters for BMP: 111 bytes a row are
  // padded to 112, so a padding mistake would shift the rows. The palette cases use the drawing,
  // whose few colours fit in 8 bits without loss.
  ScratchDir dir;
  Bytes colour = codec_test::Gradient(37, 21, 3);
  Bytes gray = codec_test::Gradient(37, 21, 1);
  Bytes few = Drawing(37, 21);
  struct Case {
    const char* what;
    const Bytes* img;
    uint16_t channels;
    int type;
    int bits;
    uint16_t readChannels;
  } cases[] = {
      {"BMP 24 bits", &colour, 3, IMG_BMP, 24, 3},
      {"PNG true colour", &colour, 3, IMG_PNG, 24, 3},
      {"PNG gray", &gray, 1, IMG_PNG, 8, 3},
      {"TIFF RGB", &colour, 3, IMG_TIFF, 24, 3},
      {"TIFF gray", &gray, 1, IMG_TIFF, 8, 1},
      {"GIF of few colours", &few, 3, IMG_GIF, 8, 3},
      {"PNG palette of few colours", &few, 3, IMG_PNG, 8, 3},
      {"BMP palette of few colours", &few, 3, IMG_BMP, 8, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.Path("rt");
    ASSERT_EQ(WriteImageFile(path.c_str(), c.img->data(), 37, 21, c.channels, c.type,
                             COLOR_MODE_AS_IS, c.bits, DITHER_OFF, 0),
              0);
    // The path has no extension, so the type is recognised from the content alone.
    ASSERT_EQ(ImageFileType(path.c_str()), c.type);
    int w = 0, h = 0;
    uint16_t ch = 0;
    Pixels back(ReadImageFile(path.c_str(), &w, &h, &ch));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(w, 37);
    ASSERT_EQ(h, 21);
    ASSERT_EQ(ch, c.readChannels);
    for (size_t i = 0; i < size_t{37} * 21; ++i) {
      for (int k = 0; k < ch; ++k) {
        // Gray written as PNG comes back with three channels, gray TIFF with one. A one-channel
        // source is therefore compared by its single sample against each channel read back.
        ASSERT_EQ(back.get()[i * ch + k], (*c.img)[i * c.channels + (c.channels == 1 ? 0 : k)]) << i;
      }
    }
  }
}

TEST(WriteImageFile, GrayAndBilevelModes) {
  ScratchDir dir;
  Bytes img = Photo(20, 10);
  std::string path = dir.Path("gray.bmp");
  ASSERT_EQ(WriteImageFile(path.c_str(), img.data(), 20, 10, 3, IMG_BMP, COLOR_MODE_GRAY, 24, 0, 0), 0);
  int w = 0, h = 0;
  uint16_t ch = 0;
  Pixels back(ReadImageFile(path.c_str(), &w, &h, &ch));
  ASSERT_NE(back, nullptr);
  for (size_t i = 0; i < size_t{20} * 10; ++i) {
    const uint8_t* p = &img[i * 3];
    // The weights add up to 1024, so a gray pixel keeps its value: for 100 in all three channels,
    // (102400 + 512) >> 10 = 100. The 512 rounds to the nearest level instead of down.
    int y10 = (306 * p[0] + 601 * p[1] + 117 * p[2] + 512) >> 10;  // the library's luma
    ASSERT_EQ(back.get()[i * 3], y10);
    ASSERT_EQ(back.get()[i * 3 + 1], y10);
    ASSERT_EQ(back.get()[i * 3 + 2], y10);
  }
  // Bilevel is a 1-bit BMP with two palette entries, whatever bits are asked.
  for (int bits : {1, 8, 24}) {
    SCOPED_TRACE(bits);
    std::string bl = dir.Path("bl.bmp");
    ASSERT_EQ(WriteImageFile(bl.c_str(), img.data(), 20, 10, 3, IMG_BMP, COLOR_MODE_BILEVEL, bits, 0, 0), 0);
    Bytes f = ReadBytes(bl);
    // Guards the header bytes read next and shows that pixel data follows the 62 bytes of headers
    // and palette.
    ASSERT_GT(f.size(), 62u);
    EXPECT_EQ(f[28], 1);
    EXPECT_EQ(f[10], 62);  // 54 + 2 entries of 4 bytes
    Pixels px(ReadImageFile(bl.c_str(), &w, &h, &ch));
    ASSERT_NE(px, nullptr);
    for (size_t i = 0; i < size_t{20} * 10 * 3; ++i) ASSERT_TRUE(px.get()[i] == 0 || px.get()[i] == 255);
  }
  // A bilevel TIFF is a fax page.
  std::string tif = dir.Path("bl.tif");
  ASSERT_EQ(WriteImageFile(tif.c_str(), img.data(), 20, 10, 3, IMG_TIFF, COLOR_MODE_BILEVEL, 1, 0, 0), 0);
  // The three layout values come out as 1, 1, 0 here, where an 8-bit RGB TIFF gives 8, 3, 2.
  Info i = InfoOf(tif);
  EXPECT_EQ(i.result, 0);
  EXPECT_EQ(i.l1, 1);
  EXPECT_EQ(i.l2, 1);
  EXPECT_EQ(i.l3, 0);
  EXPECT_EQ(i.xres, 202);
  EXPECT_EQ(IsTiffMultiPage(tif.c_str()), 1);
}

TEST(WriteImageFile, AutoDitherFollowsThePicture) {
  ScratchDir dir;
  Bytes flat = Drawing(48, 48);
  Bytes photo = Photo(48, 48);
  // The automatic choice is expected to agree with IsPhotoLike, so the test first makes sure that
  // the two pictures fall on opposite sides of it.
  ASSERT_EQ(IsPhotoLike(48, 48, flat.data(), 3), 0);
  ASSERT_EQ(IsPhotoLike(48, 48, photo.data(), 3), 1);
  struct Case {
    const Bytes* img;
    int sameAs;
  } cases[] = {{&flat, DITHER_OFF}, {&photo, DITHER_ON}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sameAs);
    std::string autoPath = dir.Path("auto.gif"), refPath = dir.Path("ref.gif");
    // The type argument decides the format, not the name, so both files are BMPs in spite of their
    // .gif paths. Equal bytes mean that the automatic mode took the same path as the explicit one.
    ASSERT_EQ(WriteImageFile(autoPath.c_str(), c.img->data(), 48, 48, 3, IMG_BMP, 0, 2, DITHER_AUTO, 0), 0);
    ASSERT_EQ(WriteImageFile(refPath.c_str(), c.img->data(), 48, 48, 3, IMG_BMP, 0, 2, c.sameAs, 0), 0);
    EXPECT_EQ(ReadBytes(autoPath), ReadBytes(refPath));
  }
}

TEST(FitImageAndWrite, TargetSizes) {
  // A side given as 0 follows from the other by the aspect ratio: 100 wide gives 300 * 100 / 400 =
  // 75 high. A width of 1 would give 0.75 rows, and the result is still 1. The row count cuts the
  // height before the turn, so 60 x 40 with 25 rows and orientation 3 ends as 25 x 60; a count of
  // 99 exceeds the 40 rows and changes nothing.
  ScratchDir dir;
  Bytes img = Photo(400, 300);
  struct Case {
    int tw, th, rows, orientation;
    int wantW, wantH;
  } cases[] = {
      {0, 0, 0, 0, 400, 300},   {100, 0, 0, 0, 100, 75},  {0, 150, 0, 0, 200, 150},
      {60, 40, 10, 0, 60, 10},  {60, 40, 0, 2, 40, 60},   {60, 40, 25, 3, 25, 60},
      {1, 0, 0, 0, 1, 1},       {60, 40, 99, 0, 60, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tw << "x" << c.th << " rows " << c.rows << " orient " << c.orientation);
    std::string path = dir.Path("fit.bmp");
    ASSERT_EQ(FitImageAndWrite(path.c_str(), img.data(), 400, 300, c.tw, c.th, c.rows, c.orientation, 3,
                               IMG_BMP, 0, 24, 0, 0),
              0);
    Info i = InfoOf(path);
    EXPECT_EQ(i.width, c.wantW);
    EXPECT_EQ(i.height, c.wantH);
  }
}

TEST(FitImageAndWrite, JpegQualityWalk) {
  ScratchDir dir;
  Bytes img = Photo(300, 200);
  std::string path = dir.Path("fit.jpg"), ref = dir.Path("ref.jpg");
  // Below 1,000 the value is the quality itself.
  ASSERT_EQ(FitImageAndWrite(path.c_str(), img.data(), 300, 200, 0, 0, 0, 0, 3, IMG_JPEG, 0, 24, 0, 75), 0);
  ASSERT_EQ(WriteImageFile(ref.c_str(), img.data(), 300, 200, 3, IMG_JPEG, 0, 24, 0, 75), 0);
  EXPECT_EQ(ReadBytes(path), ReadBytes(ref));
  // A limit: the first of 100, 97, 94 ... whose file fits; 10 when none does.
  std::vector<size_t> sizes;
  // Records the size at each quality the walk may try. Index k stands for quality 100 - 3k, so
  // index 5 is 85 and index 30 is 10.
  for (int q = 100; q >= 10; q -= 3) {
    ASSERT_EQ(WriteImageFile(ref.c_str(), img.data(), 300, 200, 3, IMG_JPEG, 0, 24, 0, q), 0);
    sizes.push_back(ReadBytes(ref).size());
  }
  ASSERT_EQ(sizes.size(), 31u);
  // Keeps sizes[30] - 1 above 1,000. A smaller value would be taken as a quality and not as a
  // limit.
  ASSERT_GT(sizes[30], 1001u);
  // The limits cover an exact fit, one byte too few for that quality, one byte below the size at
  // quality 10, and 1,000, the smallest value that counts as a limit.
  for (int64_t limit : {int64_t(sizes[5]), int64_t(sizes[5] - 1), int64_t(sizes[30] - 1), int64_t(1000)}) {
    SCOPED_TRACE(limit);
    size_t want = sizes[30];
    int wantQ = 10;
    // Looks for the first size that fits, in the order of the walk, without assuming that sizes
    // fall at each step. If none fits, the values for quality 10 set above remain.
    for (size_t k = 0; k < sizes.size(); ++k) {
      if (static_cast<int64_t>(sizes[k]) <= limit) {
        want = sizes[k];
        wantQ = 100 - 3 * static_cast<int>(k);
        break;
      }
    }
    ASSERT_EQ(FitImageAndWrite(path.c_str(), img.data(), 300, 200, 0, 0, 0, 0, 3, IMG_JPEG, 0, 24, 0,
                               static_cast<int>(limit)),
              0);
    ASSERT_EQ(WriteImageFile(ref.c_str(), img.data(), 300, 200, 3, IMG_JPEG, 0, 24, 0, wantQ), 0);
    EXPECT_EQ(ReadBytes(path).size(), want);
    EXPECT_EQ(ReadBytes(path), ReadBytes(ref));
  }
}

TEST(FitImageAndWrite, BmpEstimateShrinksToFit) {
  ScratchDir dir;
  Bytes img = Photo(100, 100);
  std::string path = dir.Path("fit.bmp");
  // 30,054 estimated > 10,054: 57 x 57 (58 x 58 would need 10,262 with padded rows).
  ASSERT_EQ(FitImageAndWrite(path.c_str(), img.data(), 100, 100, 100, 100, 0, 0, 3, IMG_BMP, 0, 24, 0,
                             10054),
            0);
  // At 57 x 57 a row takes 171 bytes, padded to 172, which makes 54 + 172 * 57 = 9,858 bytes and
  // fits in 10,054.
  Info i = InfoOf(path);
  EXPECT_EQ(i.width, 57);
  EXPECT_EQ(i.height, 57);
  EXPECT_LE(ReadBytes(path).size(), 10054u);
  // Rows of 3 x 101 bytes are padded to 304: the estimate counts the padding.
  ASSERT_EQ(FitImageAndWrite(path.c_str(), img.data(), 100, 100, 101, 10, 0, 0, 3, IMG_BMP, 0, 24, 0,
                             54 + 304 * 10 - 1),
            0);
  // Unpadded rows would give an estimate of 54 + 303 * 10 = 3,084, within the limit of 3,093, and
  // the picture would be written at full size with 3,094 bytes, one too many.
  EXPECT_LE(ReadBytes(path).size(), size_t{54 + 304 * 10 - 1});
}

// Every limit ends, with a file of at least 1 x 1 that fits or cannot shrink.
TEST(FitImageAndWrite, SizeLimitWalkEndsForEveryLimit) {
  ScratchDir dir;
  // The cases pair palette, gray-level, bilevel and true-colour output with limits from roomy to
  // hardly reachable, as the walk may need many steps for some of them and few for others.
  Bytes img = Photo(160, 120);
  struct Case {
    int type;
    int mode;
    int bits;
    int limit;
  } cases[] = {
      {IMG_GIF, COLOR_MODE_AS_IS, 8, 20000},    {IMG_GIF, COLOR_MODE_AS_IS, 8, 4000},
      {IMG_GIF, COLOR_MODE_AS_IS, 8, 1000},     {IMG_GIF, COLOR_MODE_BILEVEL, 1, 1000},
      {IMG_GIF, COLOR_MODE_GRAY_LEVELS, 3, 1500}, {IMG_PNG, COLOR_MODE_AS_IS, 8, 6000},
      {IMG_PNG, COLOR_MODE_AS_IS, 8, 1000},     {IMG_PNG, COLOR_MODE_GRAY_LEVELS, 3, 1000},
      {IMG_PNG, COLOR_MODE_UNIFORM_PALETTE, 8, 3000},
      {IMG_BMP, COLOR_MODE_AS_IS, 8, 500},      {IMG_BMP, COLOR_MODE_AS_IS, 24, 500},
      {IMG_BMP, COLOR_MODE_AS_IS, 1, 700},      {IMG_BMP, COLOR_MODE_AS_IS, 16, 5000},
      {IMG_JPEG, COLOR_MODE_AS_IS, 24, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.mode << " limit " << c.limit);
    std::string path = dir.Path("walk");
    ASSERT_EQ(FitImageAndWrite(path.c_str(), img.data(), 160, 120, 0, 0, 0, 0, 3, c.type, c.mode,
                               c.bits, DITHER_ON, c.limit),
              0);
    Info i = InfoOf(path);
    // The header must be readable before its size means anything; on a failure the width and
    // height would stay 0.
    ASSERT_EQ(i.result, 0);
    EXPECT_GE(i.width, 1);
    EXPECT_GE(i.height, 1);
    size_t size = ReadBytes(path).size();
    // Two results may exceed the limit. A JPEG walk lowers the quality and stops at 10 even if the
    // file is still too big, and a 1 x 1 picture can't shrink further: an 8-bit BMP with a full
    // palette of 256 entries would need 54 + 1,024 bytes before its first pixel, more than a limit
    // of 500.
    if (c.type != IMG_JPEG && !(i.width == 1 && i.height == 1)) {
      EXPECT_LE(size, static_cast<size_t>(c.limit));
    }
  }
}

}  // namespace
