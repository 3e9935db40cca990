// A picture file made into a symbol by the drop's one function: byte for byte
// the symbol of the whole-picture path (read everything, cut the centred
// square, resize it), which is kept here as the reference, on a table of JPEG
// layouts and sizes made by libjpeg, and on PNG, BMP and small pictures; and
// the reasons when a file gives no symbol.
#include "editor/picture_symbol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <png.h>
#include <tiffio.h>

#include "editor/crop_logic.h"
#include "editor/tests/editor_test_support.h"
#include "image/compose.h"
#include "image/image_file.h"
#include "image/image_write.h"
#include "image/png.h"
#include "image/read_failure.h"
#include "image/resize.h"
#include "image/tests/codec_test_support.h"
#include "image/tests/jpeg_maker.h"

namespace editor {
namespace {

using test::ScratchFolder;

struct Free {
  void operator()(std::uint8_t* p) const { std::free(p); }
};

// The drop's symbol as it was made before the row-by-row path: the whole
// picture, the centred square cut from it, the square resized to 48 x 48.
// Empty when the file cannot be read.
std::vector<std::uint8_t> ReferenceSymbol(const std::string& path, int* channels) {
  int w = 0, h = 0;
  std::uint16_t ch = 0;
  std::unique_ptr<std::uint8_t, Free> picture(ReadImageFile(path.c_str(), &w, &h, &ch));
  if (!picture) return {};
  const Square sq = CentredSquare(w, h);
  std::unique_ptr<std::uint8_t, Free> cut(
      CropImage(picture.get(), w, h, ch, sq.x, sq.y, sq.side, sq.side, 255, 255, 255));
  if (!cut) return {};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(SYMBOL_SIZE) * SYMBOL_SIZE * ch);
  ResizeImage(cut.get(), sq.side, sq.side, out.data(), SYMBOL_SIZE, SYMBOL_SIZE, 0, 0, ch);
  *channels = ch;
  return out;
}

void ExpectSameAsReference(const std::string& path) {
  int channels = 0;
  const std::vector<std::uint8_t> expected = ReferenceSymbol(path, &channels);
  ASSERT_FALSE(expected.empty());
  PictureSymbol got;
  ASSERT_EQ(MakePictureSymbol(path, &got), IMAGE_READ_OK);
  ASSERT_EQ(got.channels, channels);
  std::size_t at = 0;
  while (at < expected.size() && got.pixels[at] == expected[at]) ++at;
  EXPECT_EQ(at, expected.size()) << "first difference at symbol row " << at / (SYMBOL_SIZE * channels)
                                 << ", pixel " << at % (SYMBOL_SIZE * channels) / channels;
}

struct JpegCase {
  const char* name;
  int width, height;
  int components, h_samp, v_samp;
  bool progressive;
  int keepPercent = 100;  // the file cut to this share of its bytes
};

// Writes the picture of the case, cut to keepPercent of its bytes.
void WriteCase(const JpegCase& c, const std::string& path) {
  const auto pixels = jpeg_maker::Photo(c.width, c.height, c.components);
  jpeg_maker::Layout layout;
  layout.components = c.components;
  layout.h_samp = c.h_samp;
  layout.v_samp = c.v_samp;
  layout.progressive = c.progressive;
  ASSERT_TRUE(jpeg_maker::Write(path, pixels.data(), c.width, c.height, layout));
  if (c.keepPercent < 100) {
    std::filesystem::resize_file(path, std::filesystem::file_size(path) * c.keepPercent / 100);
  }
}

class PictureSymbolJpegTest : public ::testing::TestWithParam<JpegCase> {};

TEST_P(PictureSymbolJpegTest, EqualsTheWholePicturePath) {
  const JpegCase& c = GetParam();
  ScratchFolder dir("picture_symbol");
  const std::string path = dir.In("photo.jpg");
  WriteCase(c, path);
  ExpectSameAsReference(path);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PictureSymbolJpegTest,
    ::testing::Values(JpegCase{"s420_1000x750", 1000, 750, 3, 2, 2, false},
                      JpegCase{"s420_2000x1500", 2000, 1500, 3, 2, 2, false},
                      JpegCase{"s420_4000x3000", 4000, 3000, 3, 2, 2, false},
                      JpegCase{"s420_8000x6000", 8000, 6000, 3, 2, 2, false},
                      JpegCase{"s422_2000x1500", 2000, 1500, 3, 2, 1, false},
                      JpegCase{"s444_1000x750", 1000, 750, 3, 1, 1, false},
                      JpegCase{"s411_1517x1203", 1517, 1203, 3, 4, 1, false},
                      JpegCase{"gray_1203x997", 1203, 997, 1, 1, 1, false},
                      JpegCase{"progressive420_2000x1500", 2000, 1500, 3, 2, 2, true},
                      JpegCase{"progressive444_1001x751", 1001, 751, 3, 1, 1, true},
                      JpegCase{"portrait420_750x1000", 750, 1000, 3, 2, 2, false},
                      JpegCase{"portrait422_1125x2001", 1125, 2001, 3, 2, 1, false},
                      // Widths and offsets that are not multiples of the iMCU.
                      JpegCase{"odd420_1001x751", 1001, 751, 3, 2, 2, false},
                      JpegCase{"odd420_1037x1000", 1037, 1000, 3, 2, 2, false},
                      // The square starts within the margin of the left edge.
                      JpegCase{"near_edge420_1010x1000", 1010, 1000, 3, 2, 2, false},
                      // A square under 48 pixels is enlarged by the whole-picture path.
                      JpegCase{"small420_90x40", 90, 40, 3, 2, 2, false},
                      JpegCase{"exact48_48x70", 48, 70, 3, 2, 2, false},
                      // A partial download of a progressive landscape picture:
                      // the unsent coefficients are estimated from blocks two
                      // away, across the left edge of the square's columns.
                      JpegCase{"progressive420_900x500_cut", 900, 500, 3, 2, 2, true, 30},
                      // The same with the square on an iMCU boundary (x 256).
                      JpegCase{"progressive420_1012x500_cut", 1012, 500, 3, 2, 2, true, 30}),
    [](const ::testing::TestParamInfo<JpegCase>& i) { return std::string(i.param.name); });

// Every cut of incomplete progressive pictures, landscape (the square's
// columns cropped) and portrait (its rows skipped to), gives the symbol of the
// whole-picture path, or no symbol on either path.
TEST(PictureSymbolTest, EveryCutOfAProgressivePictureEqualsTheWholePicturePath) {
  ScratchFolder dir("picture_symbol_cuts");
  const JpegCase pictures[] = {
      {"landscape420", 900, 500, 3, 2, 2, true},
      {"landscape420_aligned", 1012, 500, 3, 2, 2, true},
      {"landscape444", 900, 500, 3, 1, 1, true},
      {"landscape422_aligned", 1012, 500, 3, 2, 1, true},
      {"landscape_gray", 900, 500, 1, 1, 1, true},
      {"portrait420", 500, 900, 3, 2, 2, true},
  };
  constexpr int kCuts = 36;
  int compared = 0;
  for (const JpegCase& picture : pictures) {
    const std::string whole = dir.In(std::string(picture.name) + ".jpg");
    WriteCase(picture, whole);
    const auto size = std::filesystem::file_size(whole);
    for (int k = 1; k < kCuts; ++k) {
      SCOPED_TRACE(std::string(picture.name) + " cut " + std::to_string(k) + "/" + std::to_string(kCuts));
      const std::string path = dir.In("cut.jpg");
      std::filesystem::copy_file(whole, path, std::filesystem::copy_options::overwrite_existing);
      std::filesystem::resize_file(path, size * k / kCuts);
      PictureSymbol rows, reference;
      const ImageReadFailure a = MakePictureSymbol(path, &rows);
      const ImageReadFailure b = MakePictureSymbolWhole(path, &reference);
      ASSERT_EQ(a, b);
      if (a != IMAGE_READ_OK) continue;
      ASSERT_EQ(rows.channels, reference.channels);
      const std::size_t n = static_cast<std::size_t>(SYMBOL_SIZE) * SYMBOL_SIZE * rows.channels;
      std::size_t at = 0;
      while (at < n && rows.pixels[at] == reference.pixels[at]) ++at;
      EXPECT_EQ(at, n) << "first difference at symbol row " << at / (SYMBOL_SIZE * rows.channels) << ", pixel "
                       << at % (SYMBOL_SIZE * rows.channels) / rows.channels << ": "
                       << int{rows.pixels[at]} << " against " << int{reference.pixels[at]};
      ++compared;
    }
  }
  EXPECT_GT(compared, 6 * (kCuts - 1) / 2);
}

TEST(PictureSymbolTest, PngBmpAndTiffPicturesEqualTheWholePicturePath) {
  ScratchFolder dir("picture_symbol_other");
  const int w = 333, h = 200;
  const auto rgb = jpeg_maker::Photo(w, h, 3);
  const auto gray = jpeg_maker::Photo(w, h, 1);
  struct File {
    std::string name;
    ImageType type;
    const std::vector<std::uint8_t>* pixels;
    std::uint16_t channels;
    int bits;
  };
  // PNG and TIFF through the row reader (RGB, gray, palette); BMP whole.
  const std::vector<File> files = {{"rgb.png", IMG_PNG, &rgb, 3, 24},  {"gray.png", IMG_PNG, &gray, 1, 8},
                                   {"pal.png", IMG_PNG, &rgb, 3, 8},   {"rgb.bmp", IMG_BMP, &rgb, 3, 24},
                                   {"rgb.tif", IMG_TIFF, &rgb, 3, 24}, {"gray.tif", IMG_TIFF, &gray, 1, 8}};
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.In(f.name);
    ASSERT_EQ(WriteImageFile(path.c_str(), f.pixels->data(), w, h, f.channels, f.type, COLOR_MODE_AS_IS, f.bits,
                             DITHER_OFF, 90),
              0);
    ExpectSameAsReference(path);
  }
}

// The whole-picture path cuts the centred square within the picture's own
// buffer: for every shape (a square one column or row short of the
// picture's side, far narrower, wider, taller, one pixel across, under the
// symbol size) the symbol is the reference's, for gray and colour.
TEST(PictureSymbolTest, TheWholePicturePathCutsEverySquareAsTheReferenceDoes) {
  ScratchFolder dir("picture_symbol_shapes");
  struct Shape {
    int width, height;
  };
  const Shape shapes[] = {{49, 48}, {48, 49}, {50, 48}, {87, 86}, {333, 200}, {200, 333},
                          {300, 1}, {1, 300},  {30, 20},  {20, 30}, {48, 48}};
  for (const Shape& s : shapes) {
    for (std::uint16_t channels : {1, 3}) {
      SCOPED_TRACE(testing::Message() << s.width << " x " << s.height << " x " << channels);
      const auto pixels = jpeg_maker::Photo(s.width, s.height, channels);
      const std::string path = dir.In("shape.tif");  // a TIFF keeps one gray channel
      ASSERT_EQ(WriteImageFile(path.c_str(), pixels.data(), s.width, s.height, channels, IMG_TIFF, COLOR_MODE_AS_IS,
                               channels == 1 ? 8 : 24, DITHER_OFF, 90),
                0);
      int refChannels = 0;
      const std::vector<std::uint8_t> expected = ReferenceSymbol(path, &refChannels);
      ASSERT_FALSE(expected.empty());
      PictureSymbol got;
      ASSERT_EQ(MakePictureSymbolWhole(path, &got), IMAGE_READ_OK);
      ASSERT_EQ(got.channels, channels);
      ASSERT_EQ(refChannels, channels);
      EXPECT_EQ(0, std::memcmp(got.pixels, expected.data(), expected.size()));
    }
  }
}

// A symbol costs at most the picture, whatever way it is made: an
// interlaced picture with alpha (read whole: no picture with alpha beside
// the colour one), a TIFF one pixel wide and twenty million high (read whole
// as read: no same-size resize and its tables of a row each), and a wide
// picture read whole (its square, three quarters of it, cut in place, not
// copied).
TEST(PictureSymbolTest, ASymbolCostsAtMostThePicture) {
  ScratchFolder dir("picture_symbol_memory");
  const std::string png = dir.In("interlaced_alpha.png");
  const int side = 3000;
  {
    FILE* f = std::fopen(png.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp w = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(w);
    png_init_io(w, f);
    png_set_IHDR(w, info, side, side, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w, info);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(side) * 4);
    for (std::size_t i = 0; i < row.size(); i += 4) {
      row[i] = 200;
      row[i + 1] = 100;
      row[i + 2] = 50;
      row[i + 3] = 128;
    }
    std::vector<png_bytep> rows(side, row.data());  // flat: every row the same
    png_write_image(w, rows.data());
    png_write_end(w, nullptr);
    png_destroy_write_struct(&w, &info);
    std::fclose(f);
  }
  const std::string tif = dir.In("narrow.tif");
  const std::uint32_t tall = 20000000;
  {
    TIFF* t = TIFFOpen(tif.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1u);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, tall);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, tall);
    std::vector<std::uint8_t> flat(tall, 90);
    ASSERT_GE(TIFFWriteEncodedStrip(t, 0, flat.data(), static_cast<tmsize_t>(flat.size())), 0);
    TIFFClose(t);
  }
  const std::string bmp = dir.In("wide.bmp");
  const int wide = 4000, high = 3000;
  {
    const std::vector<std::uint8_t> flat(static_cast<std::size_t>(wide) * high * 3, 77);
    ASSERT_EQ(WriteImageFile(bmp.c_str(), flat.data(), wide, high, 3, IMG_BMP, COLOR_MODE_AS_IS, 24, DITHER_OFF, 90),
              0);
  }
  struct Case {
    std::string path;
    std::int64_t picture;  // bytes of the picture as read
    std::uint8_t value;    // of every symbol sample
  } cases[] = {
      {png, std::int64_t{side} * side * 3, 200},
      {tif, std::int64_t{tall}, 90},
      {bmp, std::int64_t{wide} * high * 3, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PictureSymbol s;
    ImageReadFailure why = IMAGE_READ_UNREADABLE;
    const std::int64_t grew = codec_test::PeakMemoryGrowth([&] { why = MakePictureSymbol(c.path, &s); });
    ASSERT_EQ(why, IMAGE_READ_OK);
    EXPECT_EQ(s.pixels[0], c.value);
    EXPECT_GE(grew, 0);
    // An eighth more for what a sanitizer build keeps beside a buffer.
    EXPECT_LT(grew, c.picture + c.picture / 8 + (4 << 20));
  }
}

// A flat gray picture in one LZW strip.
void WriteFlatLzwTiff(const std::string& path, std::uint32_t width, std::uint32_t height) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
  std::vector<std::uint8_t> flat(std::size_t{width} * height, 90);
  ASSERT_GE(TIFFWriteEncodedStrip(t, 0, flat.data(), static_cast<tmsize_t>(flat.size())), 0);
  TIFFClose(t);
}

// The least CPU time of this thread over a few symbols of the file.
double LeastSymbolCpu(const std::string& path) {
  double least = 1e9;
  for (int i = 0; i < 3; ++i) {
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    PictureSymbol s;
    EXPECT_EQ(MakePictureSymbol(path, &s), IMAGE_READ_OK);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    EXPECT_EQ(s.pixels[0], 90);
    least = std::min(least, static_cast<double>(end.tv_sec - start.tv_sec) +
                                static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9);
  }
  return least;
}

// The symbol of a narrow picture of flat colour in one LZW strip costs about
// what a square one of as many pixels costs, measured in the same run: its
// short rows are not taken one at a time from the middle of the coder's long
// strings.
TEST(PictureSymbolTest, ANarrowLzwPictureCostsWhatASquareOneCosts) {
  ScratchFolder dir("picture_symbol_lzw");
  const std::string square = dir.In("square.tif"), narrow = dir.In("narrow.tif");
  WriteFlatLzwTiff(square, 4400, 4400);
  WriteFlatLzwTiff(narrow, 48, 400000);
  const double squareCpu = LeastSymbolCpu(square);
  const double narrowCpu = LeastSymbolCpu(narrow);
  EXPECT_LT(narrowCpu, 3 * squareCpu) << "narrow " << narrowCpu << " s, square " << squareCpu << " s";
}

TEST(PictureSymbolTest, FilesWithoutASymbolSayWhy) {
  ScratchFolder dir("picture_symbol_fail");
  const std::string cmyk = dir.In("cmyk.jpg");
  {
    const auto pixels = jpeg_maker::Photo(120, 80, 4);
    jpeg_maker::Layout layout;
    layout.components = 4;
    ASSERT_TRUE(jpeg_maker::Write(cmyk, pixels.data(), 120, 80, layout));
  }
  const std::string cut = dir.In("cut.jpg");
  {
    const auto pixels = jpeg_maker::Photo(400, 300, 3);
    ASSERT_TRUE(jpeg_maker::Write(cut, pixels.data(), 400, 300, jpeg_maker::Layout{}));
    std::filesystem::resize_file(cut, 300);  // inside the tables: no frame to decode
  }
  // 5 KB claiming 10000 x 10000 gray pixels in 499 scans that carry
  // nothing: the same AC band again and again (damage), or one coefficient a
  // bit at a time (a valid file that would visit every block 499 times).
  const std::string again = dir.In("again.jpg");
  const std::string fine = dir.In("fine.jpg");
  for (const auto& [path, script] : {std::pair{again, jpeg_maker::RepeatedBandScript(1, 499)},
                                     std::pair{fine, jpeg_maker::FineBandScript(1, 499)}}) {
    const auto bytes = jpeg_maker::HandMadeProgressive(1, 10000, 10000, script, jpeg_maker::ScanData::kNone);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
  }
  struct Case {
    std::string path;
    ImageReadFailure why;
  };
  const std::vector<Case> cases = {
      {cmyk, IMAGE_READ_UNSUPPORTED},
      {again, IMAGE_READ_UNREADABLE},
      {fine, IMAGE_READ_UNSUPPORTED},
      {std::string(SELV_SOURCE_DIR) + "/image/tests/data/rgb16_16x12.tif", IMAGE_READ_UNSUPPORTED},
      {cut, IMAGE_READ_UNREADABLE},
      {dir.In("missing.png"), IMAGE_READ_UNREADABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PictureSymbol s;
    EXPECT_EQ(MakePictureSymbol(c.path, &s), c.why);
  }
}

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The offset of the first byte of entropy-coded data: after the first SOS
// segment.
std::size_t JpegScanData(const Bytes& b) {
  for (std::size_t i = 2; i + 4 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xDA) return i + 2 + (std::size_t{b[i + 2]} << 8 | b[i + 3]);
  }
  return 0;
}

// A marker no JPEG may hold (reserved code 02) written into the scan data at
// `share` of the way from its start to the end-of-image marker.
void PutBadJpegMarker(Bytes& b, double share) {
  const std::size_t from = JpegScanData(b), to = b.size() - 2;
  std::size_t at = from + static_cast<std::size_t>(static_cast<double>(to - from) * share);
  if (b[at - 1] == 0xFF) ++at;  // not the second byte of a stuffed FF 00
  b[at] = 0xFF;
  b[at + 1] = 0x02;
}

// A PNG chunk's stored CRC, of the last chunk of that type, made wrong.
void SpoilLastPngCrc(Bytes& b, const char* type) {
  std::size_t last = 0;
  for (std::size_t at = 8; at + 12 <= b.size();) {
    const std::size_t length = std::size_t{b[at]} << 24 | std::size_t{b[at + 1]} << 16 |
                               std::size_t{b[at + 2]} << 8 | b[at + 3];
    if (std::memcmp(b.data() + at + 4, type, 4) == 0) last = at + 8 + length;
    at += 12 + length;
  }
  ASSERT_NE(last, 0u) << type;
  b[last] ^= 0x5A;
}

// An 8-bit gray TIFF in uncompressed strips of 8 rows, written byte by byte:
// the directory first, the strips after it, so that cutting the file leaves
// the last strips' offsets past its end.
Bytes StripTiff(int width, int height, const Bytes& gray) {
  constexpr std::uint32_t kRowsPerStrip = 8;
  const std::uint32_t strips = (static_cast<std::uint32_t>(height) + kRowsPerStrip - 1) / kRowsPerStrip;
  const std::uint16_t entries = 9;
  const std::uint32_t ifd = 8, ifdSize = 2 + 12u * entries + 4;
  const std::uint32_t offsets = ifd + ifdSize, counts = offsets + 4 * strips, data = counts + 4 * strips;
  Bytes b = {'I', 'I', 42, 0};
  test::PutLe(b, ifd, 4);
  test::PutLe(b, entries, 2);
  auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    test::PutLe(b, tag, 2);
    test::PutLe(b, type, 2);
    test::PutLe(b, count, 4);
    test::PutLe(b, value, 4);
  };
  entry(256, 4, 1, static_cast<std::uint32_t>(width));
  entry(257, 4, 1, static_cast<std::uint32_t>(height));
  entry(258, 3, 1, 8);
  entry(259, 3, 1, 1);  // no compression
  entry(262, 3, 1, 1);  // black is zero
  entry(273, 4, strips, offsets);
  entry(277, 3, 1, 1);
  entry(278, 4, 1, kRowsPerStrip);
  entry(279, 4, strips, counts);
  test::PutLe(b, 0, 4);
  const std::uint32_t stripBytes = kRowsPerStrip * static_cast<std::uint32_t>(width);
  for (std::uint32_t s = 0; s < strips; ++s) test::PutLe(b, data + s * stripBytes, 4);
  for (std::uint32_t s = 0; s < strips; ++s) {
    const std::uint32_t rows = std::min<std::uint32_t>(kRowsPerStrip, static_cast<std::uint32_t>(height) - s * kRowsPerStrip);
    test::PutLe(b, rows * static_cast<std::uint32_t>(width), 4);
  }
  b.insert(b.end(), gray.begin(), gray.end());
  return b;
}

// A drop of several files makes its symbols by the row path, which reads the
// square; a drop of one file and Add symbol read the whole picture. Damage
// below the square, or after the last row, must give both the same answer:
// the file is named as damaged either way.
TEST(PictureSymbolTest, DamageBelowTheSquareGivesTheDropTheAnswerOfTheWholeRead) {
  ScratchFolder dir("picture_symbol_damage");
  const int w = 240, h = 480;  // portrait: the square is rows 120 to 359
  const Bytes rgbPortrait = jpeg_maker::Photo(w, h, 3);
  const Bytes rgbLandscape = jpeg_maker::Photo(h, w, 3);
  const Bytes gray = jpeg_maker::Photo(w, h, 1);

  const std::string jpegPortrait = dir.In("portrait.jpg"), jpegLandscape = dir.In("landscape.jpg");
  ASSERT_TRUE(jpeg_maker::Write(jpegPortrait, rgbPortrait.data(), w, h, jpeg_maker::Layout{}));
  ASSERT_TRUE(jpeg_maker::Write(jpegLandscape, rgbLandscape.data(), h, w, jpeg_maker::Layout{}));
  const std::string pngPortrait = dir.In("portrait.png"), pngLandscape = dir.In("landscape.png");
  ASSERT_EQ(WriteImageFile(pngPortrait.c_str(), rgbPortrait.data(), w, h, 3, IMG_PNG, COLOR_MODE_AS_IS, 24,
                           DITHER_OFF, 0),
            0);
  ASSERT_EQ(WriteImageFile(pngLandscape.c_str(), rgbLandscape.data(), h, w, 3, IMG_PNG, COLOR_MODE_AS_IS, 24,
                           DITHER_OFF, 0),
            0);
  const Bytes tiff = StripTiff(w, h, gray);

  struct Case {
    std::string name;
    Bytes file;
    bool damaged;
  };
  auto changed = [](const std::string& path, const std::function<void(Bytes&)>& change) {
    Bytes b = ReadFile(path);
    change(b);
    return b;
  };
  std::vector<Case> cases = {
      {"intact portrait JPEG", ReadFile(jpegPortrait), false},
      {"intact landscape JPEG", ReadFile(jpegLandscape), false},
      {"JPEG, a bad marker in the rows below the square",
       changed(jpegPortrait, [](Bytes& b) { PutBadJpegMarker(b, 0.9); }), true},
      {"JPEG, a bad marker after the last row",
       changed(jpegLandscape, [](Bytes& b) { b.insert(b.end() - 2, {0xFF, 0x02}); }), true},
      {"intact portrait PNG", ReadFile(pngPortrait), false},
      {"intact landscape PNG", ReadFile(pngLandscape), false},
      {"PNG, the end chunk fails its check", changed(pngLandscape, [](Bytes& b) { SpoilLastPngCrc(b, "IEND"); }),
       true},
      {"PNG, the last image data chunk fails its check",
       changed(pngPortrait, [](Bytes& b) { SpoilLastPngCrc(b, "IDAT"); }), true},
      {"intact TIFF", tiff, false},
      {"TIFF, strips past the end of the file",
       Bytes(tiff.begin(), tiff.end() - static_cast<std::ptrdiff_t>(w) * 40), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.In("picture");
    WriteFile(path, c.file);
    ::testing::internal::CaptureStderr();
    PictureSymbol dropped;
    const ImageReadFailure drop = MakePictureSymbol(path, &dropped);
    int pw = 0, ph = 0;
    std::uint16_t channels = 0;
    ImageReadFailure add = -1;
    std::unique_ptr<std::uint8_t, Free> whole(ReadImageFileEx(path.c_str(), &pw, &ph, &channels, &add));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(add, c.damaged ? IMAGE_READ_UNREADABLE : IMAGE_READ_OK);
    EXPECT_EQ(drop, add);
  }
}

}  // namespace
}  // namespace editor
