// Reading a rectangle of a picture row by row (ReadImageRows) and the reasons
// a read fails (ReadImageFileEx): the rows are the whole reader's rows byte
// for byte, for JPEG layouts whose chroma is upsampled across the edges of
// the rectangle; files without a row reader are declined; the reasons tell a
// damaged file from a kind the readers do not take.
#include "image/row_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "image/image_raii.h"
#include "image/pixel_limit.h"
#include "image/read_failure.h"
#include "image/tests/codec_test_support.h"
#include "image/tests/jpeg_maker.h"

namespace {

using codec_test::Bytes;
using codec_test::DataFile;
using codec_test::Pixels;
using codec_test::ReadBytes;
using codec_test::ScratchDir;
using codec_test::WriteBytes;

// Keeps the rows of the rectangle it asks for; declines when asked to.
class CollectingSink : public ImageRowSink {
 public:
  explicit CollectingSink(ImageRegion want, bool decline = false) : want_(want), decline_(decline) {}
  bool Begin(int width, int height, uint16_t channels, ImageRegion* region) override {
    width_ = width;
    height_ = height;
    channels_ = channels;
    *region = want_;
    return !decline_;
  }
  void Row(const uint8_t* row) override {
    rows_.insert(rows_.end(), row, row + static_cast<size_t>(want_.width) * channels_);
    ++count_;
  }
  ImageRegion want_;
  bool decline_;
  int width_ = 0, height_ = 0, channels_ = 0, count_ = 0;
  Bytes rows_;
};

// The rectangle cut from the whole reader's picture.
Bytes WholeRegion(const std::string& path, const ImageRegion& r, int* channels) {
  int w = 0, h = 0;
  uint16_t ch = 0;
  Pixels p(ReadImageFile(path.c_str(), &w, &h, &ch));
  *channels = ch;
  Bytes out;
  if (!p) return out;
  for (int y = r.y; y < r.y + r.height; ++y) {
    const uint8_t* row = p.get() + (static_cast<size_t>(y) * w + r.x) * ch;
    out.insert(out.end(), row, row + static_cast<size_t>(r.width) * ch);
  }
  return out;
}

struct JpegCase {
  const char* name;
  int width, height;
  jpeg_maker::Layout layout;
  ImageRegion region;
  int keepPercent = 100;  // the file cut to this share of its bytes
};

class JpegRowsTest : public ::testing::TestWithParam<JpegCase> {};

TEST_P(JpegRowsTest, RowsOfTheRectangleAreTheWholeDecodesRows) {
  const JpegCase& c = GetParam();
  ScratchDir dir;
  const std::string path = dir.Path("p.jpg");
  const auto pixels = jpeg_maker::Photo(c.width, c.height, c.layout.components);
  ASSERT_TRUE(jpeg_maker::Write(path, pixels.data(), c.width, c.height, c.layout));
  if (c.keepPercent < 100) {
    std::filesystem::resize_file(path, std::filesystem::file_size(path) * c.keepPercent / 100);
  }
  int channels = 0;
  const Bytes expected = WholeRegion(path, c.region, &channels);
  ASSERT_FALSE(expected.empty());
  CollectingSink sink(c.region);
  ImageReadFailure why = -1;
  ASSERT_EQ(ReadImageRows(path.c_str(), &sink, &why), IMAGE_ROWS_DONE);
  EXPECT_EQ(why, IMAGE_READ_OK);
  EXPECT_EQ(sink.width_, c.width);
  EXPECT_EQ(sink.height_, c.height);
  EXPECT_EQ(sink.channels_, channels);
  EXPECT_EQ(sink.count_, c.region.height);
  ASSERT_EQ(sink.rows_.size(), expected.size());
  // The first differing byte, as a position, when there is one.
  size_t at = 0;
  while (at < expected.size() && sink.rows_[at] == expected[at]) ++at;
  EXPECT_EQ(at, expected.size()) << "row " << at / (static_cast<size_t>(c.region.width) * channels)
                                 << " column " << at % (static_cast<size_t>(c.region.width) * channels) / channels;
}

jpeg_maker::Layout L(int comps, int h, int v, bool progressive = false) {
  jpeg_maker::Layout l;
  l.components = comps;
  l.h_samp = h;
  l.v_samp = v;
  l.progressive = progressive;
  return l;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, JpegRowsTest,
    ::testing::Values(
        // Rectangles that start and end inside an iMCU, at odd places.
        JpegCase{"h2v2_inside", 301, 203, L(3, 2, 2), {37, 29, 151, 117}},
        JpegCase{"h2v2_centred_square", 517, 389, L(3, 2, 2), {64, 0, 389, 389}},
        JpegCase{"h2v1_odd_offsets", 333, 250, L(3, 2, 1), {41, 13, 250, 201}},
        JpegCase{"h1v1", 300, 200, L(3, 1, 1), {50, 7, 200, 180}},
        JpegCase{"h1v2_portrait", 200, 330, L(3, 1, 2), {0, 65, 200, 200}},
        JpegCase{"h4v1", 410, 300, L(3, 4, 1), {55, 0, 300, 300}},
        JpegCase{"gray", 275, 411, L(1, 1, 1), {0, 68, 275, 275}},
        JpegCase{"progressive_h2v2", 430, 317, L(3, 2, 2, true), {56, 0, 317, 317}},
        // A cut progressive file: its unsent coefficients are estimated from
        // blocks two away, here across a crop edge on an iMCU boundary.
        JpegCase{"progressive_h2v2_cut", 700, 400, L(3, 2, 2, true), {160, 96, 300, 250}, 30},
        // Margins cut short by the picture's edges: the rectangle touches them.
        JpegCase{"h2v2_near_edges", 260, 240, L(3, 2, 2), {5, 3, 250, 235}},
        JpegCase{"h2v2_whole", 99, 77, L(3, 2, 2), {0, 0, 99, 77}},
        JpegCase{"h2v2_last_row_only", 120, 90, L(3, 2, 2), {17, 89, 60, 1}}),
    [](const ::testing::TestParamInfo<JpegCase>& i) { return std::string(i.param.name); });

// The sink learns the channel count before anything is decoded: a CMYK
// progressive file it declines costs no coefficient buffer (here 128 MB, for
// a file of a few hundred bytes).
TEST(JpegRowsBoundTest, ADeclinedProgressiveFileIsNotDecoded) {
  ScratchDir dir;
  const std::string path = dir.Path("cmyk.jpg");
  WriteBytes(path, jpeg_maker::Forged(4, true, 4000, 4000));
  class FourChannelsDeclined : public ImageRowSink {
   public:
    bool Begin(int, int, uint16_t channels, ImageRegion* region) override {
      *region = ImageRegion{0, 0, 16, 16};
      return channels != 4;
    }
    void Row(const uint8_t*) override {}
  } sink;
  int result = IMAGE_ROWS_DONE;
  testing::internal::CaptureStderr();
  const int64_t grew = codec_test::PeakMemoryGrowth([&] { result = ReadImageRows(path.c_str(), &sink, nullptr); });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, IMAGE_ROWS_DECLINED);
  EXPECT_GE(grew, 0);
  EXPECT_LT(grew, 16 << 20);
}

TEST(PngRowsTest, RowsOfTheRectangleAreTheWholeReadersRows) {
  // Plain RGB, a palette with transparency (expanded to RGBA, alpha dropped),
  // 16-bit RGB (cut to 8) and 1-bit gray (expanded to RGB).
  for (const char* name : {"plain_16x12.png", "palette_trns_16x12.png", "rgb16_16x12.png", "gray1_16x12.png"}) {
    SCOPED_TRACE(name);
    const ImageRegion r{3, 2, 11, 9};
    int channels = 0;
    const Bytes expected = WholeRegion(DataFile(name), r, &channels);
    ASSERT_EQ(channels, 3);
    CollectingSink sink(r);
    ASSERT_EQ(ReadImageRows(DataFile(name).c_str(), &sink, nullptr), IMAGE_ROWS_DONE);
    EXPECT_EQ(sink.rows_, expected);
  }
}

TEST(TiffRowsTest, RowsOfTheRectangleAreTheWholeReadersRows) {
  // RGB in LZW strips, 4-bit gray, and a bilevel fax page (Group 3) whose
  // header rows the reader blanks.
  for (const char* name : {"rgb_lzw_16x12.tif", "gray4_16x12.tif", "fax_g3_64x48.tif"}) {
    SCOPED_TRACE(name);
    const ImageRegion r{2, 1, 10, 10};
    int channels = 0;
    const Bytes expected = WholeRegion(DataFile(name), r, &channels);
    ASSERT_FALSE(expected.empty());
    CollectingSink sink(r);
    ASSERT_EQ(ReadImageRows(DataFile(name).c_str(), &sink, nullptr), IMAGE_ROWS_DONE);
    EXPECT_EQ(sink.channels_, channels);
    EXPECT_EQ(sink.rows_, expected);
  }
}

TEST(TiffRowsTest, PixelsTheDispatcherStretchesAreReadWhole) {
  ScratchDir dir;
  const std::string path = dir.Path("tall_pixels.tif");
  {
    raii::UniqueTiff t(TIFFOpen(path.c_str(), "w"));
    ASSERT_TRUE(t);
    TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, 20u);
    TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, 10u);
    TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t.get(), TIFFTAG_XRESOLUTION, 200.0);
    TIFFSetField(t.get(), TIFFTAG_YRESOLUTION, 100.0);
    TIFFSetField(t.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, 10u);
    uint8_t row[20];
    for (uint32_t y = 0; y < 10; ++y) {
      for (int x = 0; x < 20; ++x) row[x] = static_cast<uint8_t>(x * 10 + y);
      ASSERT_EQ(TIFFWriteScanline(t.get(), row, y, 0), 1);
    }
  }
  CollectingSink sink(ImageRegion{0, 0, 4, 4});
  EXPECT_EQ(ReadImageRows(path.c_str(), &sink, nullptr), IMAGE_ROWS_DECLINED);
  EXPECT_EQ(sink.count_, 0);
}

TEST(RowReaderTest, FilesWithoutARowReaderAndDeclinedReadsAreDeclined) {
  for (const char* name : {"interlaced_16x12.png", "bmpgif/four_24.bmp", "bmpgif/four.gif"}) {
    SCOPED_TRACE(name);
    CollectingSink sink(ImageRegion{0, 0, 4, 4});
    ImageReadFailure why = -1;
    EXPECT_EQ(ReadImageRows(DataFile(name).c_str(), &sink, &why), IMAGE_ROWS_DECLINED);
    EXPECT_EQ(why, IMAGE_READ_OK);
    EXPECT_EQ(sink.count_, 0);
  }
  for (const char* name : {"rgb_16x12.jpg", "plain_16x12.png"}) {
    SCOPED_TRACE(name);
    CollectingSink declines(ImageRegion{0, 0, 4, 4}, true);
    EXPECT_EQ(ReadImageRows(DataFile(name).c_str(), &declines, nullptr), IMAGE_ROWS_DECLINED);
    EXPECT_EQ(declines.width_, 16);
    EXPECT_EQ(declines.count_, 0);
    // A rectangle reaching outside the picture is not read either.
    CollectingSink outside(ImageRegion{10, 0, 7, 4});
    EXPECT_EQ(ReadImageRows(DataFile(name).c_str(), &outside, nullptr), IMAGE_ROWS_DECLINED);
    EXPECT_EQ(outside.count_, 0);
  }
}

// ---- reasons ----

// A copy of a sample file with some bytes changed or cut.
std::string Damaged(const ScratchDir& dir, const std::string& name, const std::string& sample,
                    void (*change)(Bytes&)) {
  Bytes b = ReadBytes(DataFile(sample));
  change(b);
  const std::string path = dir.Path(name);
  WriteBytes(path, b);
  return path;
}

// A forged progressive JPEG (jpeg_maker::Forged) in the folder.
std::string Forged(const ScratchDir& dir, const std::string& name, int components, uint16_t width,
                   uint16_t height) {
  const std::string path = dir.Path(name);
  WriteBytes(path, jpeg_maker::Forged(components, true, width, height));
  return path;
}

// A gray progressive JPEG of 64 x 64 pixels with the scans of the script,
// carrying end-of-band runs (jpeg_maker::HandMadeProgressive), in the folder.
std::string HandMade(const ScratchDir& dir, const std::string& name, const std::vector<jpeg_maker::Scan>& script) {
  const std::string path = dir.Path(name);
  WriteBytes(path, jpeg_maker::HandMadeProgressive(1, 64, 64, script, jpeg_maker::ScanData::kEndOfBand));
  return path;
}

// The index of the first JPEG SOF0 marker's precision byte.
size_t PrecisionByte(const Bytes& b) {
  for (size_t i = 0; i + 4 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xC0) return i + 4;
  }
  return 0;
}

// The index of a PNG chunk's type bytes.
size_t ChunkAt(const Bytes& b, const char* type) {
  for (size_t i = 0; i + 4 <= b.size(); ++i) {
    if (std::memcmp(b.data() + i, type, 4) == 0) return i;
  }
  return 0;
}

TEST(ReadFailureTest, ReasonsTellDamageFromKindsTheReadersDoNotTake) {
  ScratchDir dir;
  struct Case {
    std::string name;
    std::string path;
    ImageReadFailure why;
  };
  const std::vector<Case> cases = {
      {"missing file", dir.Path("none.jpg"), IMAGE_READ_UNREADABLE},
      {"16-bit TIFF", DataFile("rgb16_16x12.tif"), IMAGE_READ_UNSUPPORTED},
      {"tiled TIFF", DataFile("tiled_32x32.tif"), IMAGE_READ_UNSUPPORTED},
      {"TIFF of separate planes", DataFile("planar_16x12.tif"), IMAGE_READ_UNSUPPORTED},
      {"JPEG cut inside its header",
       Damaged(dir, "cut.jpg", "rgb_16x12.jpg", [](Bytes& b) { b.resize(40); }), IMAGE_READ_UNREADABLE},
      {"12-bit JPEG",
       Damaged(dir, "p12.jpg", "rgb_16x12.jpg", [](Bytes& b) { b[PrecisionByte(b)] = 12; }),
       IMAGE_READ_UNSUPPORTED},
      {"lossless JPEG",
       Damaged(dir, "lossless.jpg", "rgb_16x12.jpg", [](Bytes& b) { b[PrecisionByte(b) - 3] = 0xC3; }),
       IMAGE_READ_UNSUPPORTED},
      {"JPEG whose scans send the same band again", HandMade(dir, "again.jpg", jpeg_maker::RepeatedBandScript(1, 3)),
       IMAGE_READ_UNREADABLE},
      {"JPEG whose scans pass over the blocks 40 times", HandMade(dir, "fine.jpg", jpeg_maker::FineBandScript(1, 40)),
       IMAGE_READ_UNSUPPORTED},
      {"top-down BMP",
       Damaged(dir, "top_down.bmp", "bmpgif/four_24.bmp",
               [](Bytes& b) {
                 const int32_t height = -static_cast<int32_t>(b[22] | b[23] << 8 | b[24] << 16 | b[25] << 24);
                 for (int i = 0; i < 4; ++i) b[22 + i] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (8 * i));
               }),
       IMAGE_READ_UNSUPPORTED},
      {"JPEG with a broken frame header",
       Damaged(dir, "sof.jpg", "rgb_16x12.jpg", [](Bytes& b) { b[PrecisionByte(b) + 5] = 0; }),
       IMAGE_READ_UNREADABLE},
      {"PNG cut inside its image data",
       Damaged(dir, "cut.png", "plain_16x12.png", [](Bytes& b) { b.resize(ChunkAt(b, "IDAT") + 12); }),
       IMAGE_READ_UNREADABLE},
      {"JPEG of ten components", Forged(dir, "ten.jpg", 10, 640, 480), IMAGE_READ_UNSUPPORTED},
      {"progressive CMYK JPEG over the coefficient bound", Forged(dir, "cmyk.jpg", 4, 10000, 10000),
       IMAGE_READ_UNSUPPORTED},
      {"good JPEG", DataFile("rgb_16x12.jpg"), IMAGE_READ_OK},
      {"CMYK JPEG (read, 4 channels)", DataFile("cmyk_16x12.jpg"), IMAGE_READ_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int w = 0, h = 0;
    uint16_t ch = 0;
    ImageReadFailure why = -1;
    Pixels p(ReadImageFileEx(c.path.c_str(), &w, &h, &ch, &why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(p != nullptr, c.why == IMAGE_READ_OK);
  }
}

TEST(ReadFailureTest, APictureOverThePixelLimitIsAKindNotTaken) {
  const int64_t previous = SetImagePixelLimit(50);  // the samples have 192 and 91 pixels
  for (const char* name : {"plain_16x12.png", "rgb_16x12.jpg", "rgb_lzw_16x12.tif", "bmpgif/four_24.bmp"}) {
    SCOPED_TRACE(name);
    int w = 0, h = 0;
    uint16_t ch = 0;
    ImageReadFailure why = -1;
    Pixels p(ReadImageFileEx(DataFile(name).c_str(), &w, &h, &ch, &why));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(why, IMAGE_READ_UNSUPPORTED);
  }
  // The row reader says the same.
  CollectingSink sink(ImageRegion{0, 0, 4, 4});
  ImageReadFailure why = -1;
  EXPECT_EQ(ReadImageRows(DataFile("rgb_16x12.jpg").c_str(), &sink, &why), IMAGE_ROWS_FAILED);
  EXPECT_EQ(why, IMAGE_READ_UNSUPPORTED);
  SetImagePixelLimit(previous);
}

TEST(ReadFailureTest, ADamagedJpegFailsTheRowReaderAsUnreadable) {
  ScratchDir dir;
  const std::string path = Damaged(dir, "cut.jpg", "rgb_16x12.jpg", [](Bytes& b) { b.resize(40); });
  CollectingSink sink(ImageRegion{0, 0, 4, 4});
  ImageReadFailure why = -1;
  EXPECT_EQ(ReadImageRows(path.c_str(), &sink, &why), IMAGE_ROWS_FAILED);
  EXPECT_EQ(why, IMAGE_READ_UNREADABLE);
}

}  // namespace
