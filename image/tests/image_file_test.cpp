#include "image/image_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <tiffio.h>

#include "image/bmp.h"
#include "image/gif_read.h"
#include "image/jpeg.h"
#include "image/pixel_limit.h"
#include "image/png.h"
#include "image/read_failure.h"
#include "image/resize.h"
#include "image/tiff.h"
#include "image/tests/codec_test_support.h"
#include "image/tests/tiff_maker.h"

namespace {

using namespace codec_test;

TEST(ImageFileType, DecidedByTheFirstBytesOnly) {
  ScratchDir dir;
  struct Case {
    const char* name;
    Bytes bytes;
    ImageType type;
  } cases[] = {
      {"empty", {}, IMG_NONE},
      {"three", {'G', 'I', 'F'}, IMG_NONE},
      {"gif_any.txt", {'G', 'I', 'F', 0}, IMG_GIF},
      {"jpeg", {0xFF, 0xD8, 0xFF, 0x00}, IMG_JPEG},
      {"jpeg_no", {0xFF, 0xD8, 0xFE, 0xE0}, IMG_NONE},
      {"tiff_le", {0x49, 0x49, 0x2A, 0x77}, IMG_TIFF},
      {"tiff_be", {0x4D, 0x4D, 0x00, 0x2A}, IMG_NONE},
      {"png.jpg", {0x89, 'P', 'N', 'G', 0x0D, 0x0A}, IMG_PNG},
      {"png_short", {0x89, 'P', 'N', 'g'}, IMG_NONE},
      {"bmp", {'B', 'M', 0xFF, 0xFF}, IMG_BMP},
      {"bm_short", {'B', 'M', 0}, IMG_NONE},
      {"text", {'h', 'e', 'l', 'l', 'o'}, IMG_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.Path(c.name);
    WriteBytes(path, c.bytes);
    EXPECT_EQ(ImageFileType(path.c_str()), c.type);
  }
  EXPECT_EQ(ImageFileType(dir.Path("missing").c_str()), IMG_NONE);
  EXPECT_EQ(ImageFileType(dir.Path("").c_str()), IMG_NONE);  // the folder
  // A pipe is never opened in a way that waits for a writer.
  std::string fifo = dir.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ImageFileType(fifo.c_str()), IMG_NONE);
  int w = 0, h = 0;
  uint16_t ch = 0;
  EXPECT_EQ(ReadImageFile(fifo.c_str(), &w, &h, &ch), nullptr);
  // Nor by the format readers called directly.
  int xr = 0, yr = 0;
  EXPECT_EQ(ReadBmpFile(fifo.c_str(), &w, &h, &xr, &yr, &ch), nullptr);
  EXPECT_EQ(ReadGifFile(fifo.c_str(), &w, &h, &xr, &yr, &ch), nullptr);
}

// A 24-bit BMP laid out by hand: 54-byte header, rows bottom-up padded to 4.
Bytes HandMadeBmp24(int w, int h) {
  const int row = (w * 3 + 3) / 4 * 4;
  const uint32_t size = 54 + static_cast<uint32_t>(row) * h;
  Bytes b(size, 0);
  auto le32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  le32(2, size);
  le32(10, 54);
  le32(14, 40);
  le32(18, static_cast<uint32_t>(w));
  le32(22, static_cast<uint32_t>(h));
  b[26] = 1;
  b[28] = 24;
  for (size_t i = 54; i < size; ++i) b[i] = static_cast<uint8_t>(i * 13);
  return b;
}

TEST(GetImageFileInfo, LayoutValuesByType) {
  ScratchDir dir;
  std::string bmp = dir.Path("screen.bmp");
  WriteBytes(bmp, HandMadeBmp24(48, 160));
  ASSERT_EQ(ReadBytes(bmp).size(), 23094u);
  struct Case {
    std::string path;
    int width, height, xres, yres;
    uint16_t l1, l2, l3;
  } cases[] = {
      {bmp, 48, 160, 1, 1, 3, 1, 2},
      {DataFile("rgb_lzw_16x12.tif"), 16, 12, 72, 72, 8, 3, 2},
      {DataFile("gray_16x12.jpg"), 16, 12, 1, 1, 1, 1, 2},
      {DataFile("cmyk_16x12.jpg"), 16, 12, 1, 1, 4, 1, 2},
      {DataFile("rgb_16x12.jpg"), 16, 12, 1, 1, 3, 1, 2},
      {DataFile("plain_16x12.png"), 16, 12, 1, 1, 3, 1, 2},
      {DataFile("bmpgif/four.gif"), 13, 7, 1, 1, 3, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int w = 0, h = 0, xr = 0, yr = 0;
    uint16_t l1 = 0, l2 = 0, l3 = 0;
    ASSERT_EQ(GetImageFileInfo(c.path.c_str(), &w, &h, &xr, &yr, &l1, &l2, &l3), 0);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    if (c.l1 != 8) {  // TIFF resolution is the file's own
      EXPECT_EQ(xr, c.xres);
      EXPECT_EQ(yr, c.yres);
    }
    EXPECT_EQ(l1, c.l1);
    EXPECT_EQ(l2, c.l2);
    EXPECT_EQ(l3, c.l3);
  }
}

// The pixel limit refuses reading, not describing: a JPEG whose frame header
// says 65500 x 65500 reports that size and its channel count, as a GIF, TIFF
// or BMP of that size does.
TEST(GetImageFileInfo, JpegOverThePixelLimitReportsItsSize) {
  ScratchDir dir;
  struct Case {
    const char* file;
    uint16_t channels;
  } cases[] = {
      {"gray_16x12.jpg", 1},
      {"rgb_16x12.jpg", 3},
      {"cmyk_16x12.jpg", 4},
      {"progressive_16x12.jpg", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Bytes f = ReadBytes(DataFile(c.file));
    // The frame header (baseline or progressive): length, precision, height, width.
    size_t sof = 0;
    for (size_t i = 2; i + 1 < f.size() && sof == 0; ++i)
      if (f[i] == 0xFF && (f[i + 1] == 0xC0 || f[i + 1] == 0xC2)) sof = i + 2;
    ASSERT_GT(sof, 0u);
    for (size_t at : {sof + 3, sof + 5}) {  // 65500 = 0xFFDC
      f[at] = 0xFF;
      f[at + 1] = 0xDC;
    }
    const std::string path = dir.Path("huge.jpg");
    WriteBytes(path, f);
    int w = 0, h = 0, xr = 0, yr = 0;
    uint16_t l1 = 0, l2 = 0, l3 = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetImageFileInfo(path.c_str(), &w, &h, &xr, &yr, &l1, &l2, &l3), 0);
    int rw = 0, rh = 0;
    uint16_t rc = 0;
    Pixels px(ReadImageFile(path.c_str(), &rw, &rh, &rc));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(w, 65500);
    EXPECT_EQ(h, 65500);
    EXPECT_EQ(l1, c.channels);
    EXPECT_EQ(l2, 1);
    EXPECT_EQ(l3, 2);
    EXPECT_EQ(px, nullptr);  // reading it stays refused
  }
}

TEST(GetImageFileInfo, FailuresKeepSizeButSetTheFixedValues) {
  ScratchDir dir;
  std::string bad = dir.Path("bad.jpg");
  WriteBytes(bad, {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F'});
  int w = -7, h = -7, xr = 0, yr = 0;
  uint16_t l1 = 99, l2 = 0, l3 = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetImageFileInfo(bad.c_str(), &w, &h, &xr, &yr, &l1, &l2, &l3), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(w, -7);
  EXPECT_EQ(h, -7);
  EXPECT_EQ(l1, 99);
  EXPECT_EQ(l2, 1);
  EXPECT_EQ(l3, 2);
  EXPECT_EQ(xr, 1);
  EXPECT_EQ(yr, 1);
  for (const char* name : {"bad.gif", "bad.bmp", "bad.png", "none.txt"}) {
    SCOPED_TRACE(name);
    std::string path = dir.Path(name);
    Bytes bytes = name[4] == 'g' && name[5] == 'i' ? Bytes{'G', 'I', 'F', '8', '9'}
                  : name[4] == 'b'                  ? Bytes{'B', 'M', 1, 2, 3, 4}
                  : name[4] == 'p'                  ? Bytes{0x89, 'P', 'N', 'G', 0x0D}
                                                    : Bytes{'x', 'y', 'z', 'w'};
    WriteBytes(path, bytes);
    EXPECT_EQ(GetImageFileInfo(path.c_str(), &w, &h, &xr, &yr, &l1, &l2, &l3), -1);
  }
  EXPECT_EQ(GetGifInfo(dir.Path("missing").c_str(), nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(GetBmpInfo(dir.Path("missing").c_str(), nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(GetBmpInfo(DataFile("bmpgif/four_24.bmp").c_str(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(GetGifInfo(DataFile("bmpgif/four.gif").c_str(), nullptr, nullptr, nullptr), 0);
}

// ReadImageFile hands every type to its reader unchanged.
TEST(ReadImageFile, DispatchesByType) {
  struct Case {
    const char* file;
    int type;
  } cases[] = {
      {"rgb_16x12.jpg", IMG_JPEG},        {"gray_16x12.jpg", IMG_JPEG},
      {"plain_16x12.png", IMG_PNG},       {"bmpgif/four_24.bmp", IMG_BMP},
      {"bmpgif/four.gif", IMG_GIF},       {"rgb_lzw_16x12.tif", IMG_TIFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = DataFile(c.file);
    ASSERT_EQ(ImageFileType(path.c_str()), c.type);
    int w = 0, h = 0, rw = 0, rh = 0, xr = 0, yr = 0;
    uint16_t ch = 0, rch = 0;
    Pixels px(ReadImageFile(path.c_str(), &w, &h, &ch));
    ASSERT_NE(px, nullptr);
    Pixels ref;
    switch (c.type) {
      case IMG_JPEG: ref.reset(ReadJpegFile(path.c_str(), &rw, &rh, &rch)); break;
      case IMG_PNG: ref.reset(ReadPngFile(path.c_str(), &rw, &rh, &rch)); break;
      case IMG_BMP: ref.reset(ReadBmpFile(path.c_str(), &rw, &rh, &xr, &yr, &rch)); break;
      case IMG_GIF: ref.reset(ReadGifFile(path.c_str(), &rw, &rh, &xr, &yr, &rch)); break;
      case IMG_TIFF: ref.reset(ReadTiffFile(path.c_str(), &rw, &rh, &xr, &yr, &rch)); break;
    }
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(w, rw);
    ASSERT_EQ(h, rh);
    ASSERT_EQ(ch, rch);
    // Square pixels (72 x 72): the TIFF keeps its size and its pixels.
    EXPECT_EQ(0, memcmp(px.get(), ref.get(), static_cast<size_t>(w) * h * ch));
  }
}

// A TIFF in one LZW strip (or of another compression), gray or RGB with
// three samples: flat (every sample 128) or every sample its own value.
void MakeTiff(const std::string& path, uint32_t w, uint32_t h, double xres, double yres, uint16_t samples = 1,
                  bool flat = true, uint16_t compression = COMPRESSION_LZW) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, xres);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, yres);
  Bytes rows(static_cast<size_t>(w) * h * samples, 128);
  for (size_t i = 0; !flat && i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 37 + i / 7);
  TIFFWriteEncodedStrip(tif, 0, rows.data(), static_cast<tmsize_t>(rows.size()));
  TIFFClose(tif);
}

TEST(ReadImageFile, TiffPixelsAreMadeSquare) {
  ScratchDir dir;
  struct Case {
    double xres, yres;
    uint32_t height;
    int wantHeight;  // 0: refused
  } cases[] = {
      {204, 98, 1100, 2289},  // 1100 x 204 / 98 = 2289.79
      {200, 200, 1100, 1100},
      {98, 204, 1100, 528},   // 1100 x 98 / 204 = 528.4
      {0.5, 300, 1100, 1100}, // resolutions at most 1: both 1
      {100000, 2, 1100, 0},   // stretched past the pixel limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.xres << " x " << c.yres);
    std::string path = dir.Path("fax.tif");
    MakeTiff(path, 1728, c.height, c.xres, c.yres);
    int w = 0, h = 0;
    uint16_t ch = 0;
    testing::internal::CaptureStderr();
    Pixels px(ReadImageFile(path.c_str(), &w, &h, &ch));
    testing::internal::GetCapturedStderr();
    if (c.wantHeight == 0) {
      EXPECT_EQ(px, nullptr);
      continue;
    }
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 1728);
    EXPECT_EQ(h, c.wantHeight);
    EXPECT_EQ(ch, 1);
    EXPECT_EQ(px.get()[static_cast<size_t>(w) * h - 1], 128);
  }
}

// A narrow picture with absurd resolutions: 1 x 200 at 100000 x 2 dots per
// inch would become 1 x 10,000,000, inside a pixel limit of ten million, but
// the resizer's tables of some bytes a row would cost several times the
// memory the readers take for the largest picture (40 MB here). Refused as a
// kind of picture not taken; the same narrow picture at a fax's resolutions
// is stretched as usual. An RGB picture of 3000 x 2000 at 300 x 200 dots per
// inch becomes 3000 x 3000, 9 million pixels: 27 MB, which with the tables
// alone would fit, but the 18 MB picture as read is held beside them.
TEST(ReadImageFile, AStretchIsHeldToTheReadersMemory) {
  ScratchDir dir;
  const int64_t previous = SetImagePixelLimit(10 * 1000 * 1000);
  struct Case {
    uint32_t width, height;
    uint16_t samples;
    double xres, yres;
    int wantHeight;  // 0: refused
  } cases[] = {
      {1, 200, 1, 100000, 2, 0},
      {1, 200, 1, 204, 98, 416},  // 200 x 204 / 98 = 416.3
      {3000, 2000, 3, 300, 200, 0},
      {3000, 2000, 3, 240, 200, 2400},  // 18 + 21.6 MB and the tables
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.samples << " at " << c.xres
                                    << " x " << c.yres);
    const std::string path = dir.Path("narrow.tif");
    MakeTiff(path, c.width, c.height, c.xres, c.yres, c.samples);
    int w = 0, h = 0;
    uint16_t ch = 0;
    ImageReadFailure why = -1;
    testing::internal::CaptureStderr();
    Pixels px(ReadImageFileEx(path.c_str(), &w, &h, &ch, &why));
    testing::internal::GetCapturedStderr();
    if (c.wantHeight == 0) {
      EXPECT_EQ(px, nullptr);
      EXPECT_EQ(why, IMAGE_READ_UNSUPPORTED);
      continue;
    }
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, static_cast<int>(c.width));
    EXPECT_EQ(h, c.wantHeight);
  }
  SetImagePixelLimit(previous);
}

// TIFF pictures whose height the aspect correction keeps are handed out as
// the TIFF reader read them, and a resize to the same size would not have
// changed them either: square pixels, no resolutions, resolutions of at most
// 1 (both taken as 1), and resolutions that differ by less than a row's
// worth (10 rows at 101 x 100 stay 10 rows).
TEST(ReadImageFile, TiffsWhoseHeightStaysAreHandedOutAsRead) {
  ScratchDir dir;
  std::vector<std::string> files = {DataFile("rgb_lzw_16x12.tif"),
                                    DataFile("gray4_16x12.tif"), DataFile("fax_g3_64x48.tif")};
  struct Made {
    uint32_t width, height;
    uint16_t samples;
    double xres, yres;
  };
  const Made made[] = {{37, 29, 3, 72, 72}, {1, 500, 1, 300, 300}, {41, 10, 1, 101, 100}, {20, 33, 3, 0.5, 300}};
  for (const Made& m : made) {
    files.push_back(dir.Path("made_" + std::to_string(files.size()) + ".tif"));
    // Not flat, so that a resize would show.
    MakeTiff(files.back(), m.width, m.height, m.xres, m.yres, m.samples, false);
  }
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    int w = 0, h = 0, rw = 0, rh = 0, xr = 0, yr = 0;
    uint16_t ch = 0, rch = 0;
    Pixels read(ReadTiffFile(path.c_str(), &rw, &rh, &xr, &yr, &rch));
    ASSERT_NE(read, nullptr);
    Pixels px(ReadImageFile(path.c_str(), &w, &h, &ch));
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(w, rw);
    ASSERT_EQ(h, rh);
    ASSERT_EQ(ch, rch);
    const size_t n = static_cast<size_t>(w) * h * ch;
    EXPECT_EQ(0, memcmp(px.get(), read.get(), n));
    Bytes resized(n);
    ResizeImage(read.get(), w, h, resized.data(), w, h, ORIENT_NONE, 0, ch);
    EXPECT_EQ(0, memcmp(resized.data(), read.get(), n));
  }
}

// A TIFF of square pixels costs its picture and no more: neither a second
// picture nor the resizer's tables of a row each (a picture one pixel wide
// and twenty million high would cost half a gigabyte of them), nor the
// pages of an uncompressed file beside the picture read from them.
TEST(ReadImageFile, ATiffOfSquarePixelsCostsOnePicture) {
  ScratchDir dir;
  struct Case {
    uint32_t width, height;
    uint16_t samples;
    uint16_t compression;
  } cases[] = {{1, 20000000, 1, COMPRESSION_LZW}, {3000, 3000, 3, COMPRESSION_LZW}, {3000, 3000, 3, COMPRESSION_NONE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.samples << " compression "
                                    << c.compression);
    const std::string path = dir.Path("square_pixels.tif");
    MakeTiff(path, c.width, c.height, 200, 200, c.samples, true, c.compression);
    const int64_t picture = int64_t{c.width} * c.height * c.samples;
    int w = 0, h = 0;
    uint16_t ch = 0;
    Pixels px;
    const int64_t grew = PeakMemoryGrowth([&] { px.reset(ReadImageFile(path.c_str(), &w, &h, &ch)); });
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(h, static_cast<int>(c.height));
    EXPECT_EQ(px.get()[picture - 1], 128);
    EXPECT_GE(grew, 0);
    EXPECT_LT(grew, picture + (8 << 20));
  }
}

TEST(ReadImageFile, RefusedFilesGiveNull) {
  ScratchDir dir;
  int w = 0, h = 0;
  uint16_t ch = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadImageFile(DataFile("rgb16_16x12.tif").c_str(), &w, &h, &ch), nullptr);
  EXPECT_EQ(ReadImageFile(DataFile("tiled_32x32.tif").c_str(), &w, &h, &ch), nullptr);
  testing::internal::GetCapturedStderr();
  std::string text = dir.Path("text.png");
  WriteBytes(text, {'t', 'e', 'x', 't'});
  EXPECT_EQ(ReadImageFile(text.c_str(), &w, &h, &ch), nullptr);
}


// libtiff reads TIFF files of either byte order, classic or BigTIFF; the
// library reads little-endian classic TIFF only. The other three kinds are
// no picture type of the library's (IMG_NONE), and a read of one fails as a
// kind of picture not handled, with the kind on stderr, not as damage: a
// person is told the file is a picture the program cannot use, not a broken
// file.
TEST(ReadImageFile, OnlyLittleEndianClassicTiffIsRead) {
  ScratchDir dir;
  struct Case {
    const char* name;
    const char* mode;       // libtiff's: b big-endian, l little-endian, 8 BigTIFF
    const uint8_t head[4];  // as libtiff writes it
    const char* kind;       // null: read
  } const cases[] = {
      {"II42.tif", "wl", {'I', 'I', 42, 0}, nullptr},
      {"II43.tif", "wl8", {'I', 'I', 43, 0}, "BigTIFF"},
      {"MM42.tif", "wb", {'M', 'M', 0, 42}, "big-endian TIFF"},
      {"MM43.tif", "wb8", {'M', 'M', 0, 43}, "big-endian BigTIFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path(c.name);
    TIFF* out = TIFFOpen(path.c_str(), c.mode);
    ASSERT_NE(out, nullptr);
    tiff_maker::SetGrayTags(out, 8, 4, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
    Bytes row(8);
    for (uint32_t y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) row[x] = static_cast<uint8_t>(30 * y + x);
      ASSERT_EQ(TIFFWriteScanline(out, row.data(), y, 0), 1);
    }
    TIFFClose(out);
    const Bytes bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    ASSERT_TRUE(std::equal(c.head, c.head + 4, bytes.begin()));

    EXPECT_EQ(ImageFileType(path.c_str()), c.kind == nullptr ? IMG_TIFF : IMG_NONE);
    EXPECT_STREQ(TiffKindNotRead(path.c_str()), c.kind);
    int w = 0, h = 0;
    uint16_t ch = 0;
    ImageReadFailure why = -1;
    testing::internal::CaptureStderr();
    Pixels px(ReadImageFileEx(path.c_str(), &w, &h, &ch, &why));
    const std::string said = testing::internal::GetCapturedStderr();
    if (c.kind == nullptr) {
      ASSERT_NE(px, nullptr);
      EXPECT_EQ(why, IMAGE_READ_OK);
      EXPECT_EQ(px.get()[3 * 8 + 7], 97);
      EXPECT_EQ(said, "");
    } else {
      EXPECT_EQ(px, nullptr);
      EXPECT_EQ(why, IMAGE_READ_UNSUPPORTED);
      EXPECT_EQ(said, std::string(c.kind) + " file is not read: only little-endian TIFF files of the classic "
                                            "format are\n");
    }
  }
  // Neither a header cut short nor another version is taken for one.
  for (const Bytes& head : {Bytes{'M', 'M', 0}, Bytes{'M', 'M', 0, 44}, Bytes{'I', 'I', 43, 1},
                            Bytes{'M', 'M', 1, 42}}) {
    const std::string path = dir.Path("head.tif");
    WriteBytes(path, head);
    EXPECT_EQ(TiffKindNotRead(path.c_str()), nullptr);
    EXPECT_EQ(ExplainImageReadFailure(path.c_str()), IMAGE_READ_UNREADABLE);
  }
}

}  // namespace
