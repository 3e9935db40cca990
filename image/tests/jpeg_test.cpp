#include "image/jpeg.h"

#include <gtest/gtest.h>

#include <ctime>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <turbojpeg.h>

#include "image/convert.h"
#include "image/image_file.h"
#include "image/jpeg_decompress.h"
#include "image/pixel_limit.h"
#include "image/read_failure.h"
#include "image/row_reader.h"
#include "image/tests/codec_test_support.h"
#include "image/tests/jpeg_maker.h"

namespace {

using namespace codec_test;

// The same file decoded by the library's other interface (TurboJPEG), with
// the same defaults the 6b interface uses: the reference for our reader.
struct Reference {
  int width = 0;
  int height = 0;
  int channels = 0;
  Bytes pixels;
};

Reference DecodeWithTurboJpeg(const Bytes& file) {
  Reference r;
  tjhandle h = tjInitDecompress();
  int subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(h, file.data(), file.size(), &r.width, &r.height, &subsamp,
                          &colorspace) == 0) {
    int format = TJPF_RGB;
    r.channels = 3;
    if (colorspace == TJCS_GRAY) {
      format = TJPF_GRAY;
      r.channels = 1;
    } else if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) {
      format = TJPF_CMYK;
      r.channels = 4;
    }
    r.pixels.resize(static_cast<size_t>(r.width) * r.height * r.channels);
    if (tjDecompress2(h, file.data(), file.size(), r.pixels.data(), r.width, 0, r.height, format,
                      0) != 0) {
      r.pixels.clear();
    }
  }
  tjDestroy(h);
  return r;
}

// Files made by another program: the channel count follows the file's colour
// space and the pixels are the library's own decoding.
TEST(JpegRead, FilesFromAnotherProgram) {
  struct Case {
    const char* file;
    uint16_t channels;
  } cases[] = {
      {"rgb_16x12.jpg", 3},
      {"gray_16x12.jpg", 1},
      {"cmyk_16x12.jpg", 4},
      {"progressive_16x12.jpg", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Reference ref = DecodeWithTurboJpeg(ReadBytes(DataFile(c.file)));
    ASSERT_FALSE(ref.pixels.empty());
    int w = 0, h = 0;
    uint16_t ch = 0;
    Pixels px(ReadJpegFile(DataFile(c.file).c_str(), &w, &h, &ch));
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(ch, c.channels);
    EXPECT_EQ(ch, ref.channels);
    EXPECT_EQ(0, memcmp(px.get(), ref.pixels.data(), ref.pixels.size()));

    int iw = 0, ih = 0;
    uint16_t ich = 0;
    EXPECT_EQ(GetJpegInfo(DataFile(c.file).c_str(), &iw, &ih, &ich), 0);
    EXPECT_EQ(iw, 16);
    EXPECT_EQ(ih, 12);
    EXPECT_EQ(ich, c.channels);
  }
}

std::string WriteToFile(const ScratchDir& dir, const char* name, const Bytes& pixels, int w, int h,
                        uint16_t channels, int quality, int noCopy, int* result) {
  std::string path = dir.Path(name);
  FILE* f = fopen(path.c_str(), "wb");
  *result = WriteJpegFile(f, pixels.data(), w, h, channels, quality, noCopy);
  fclose(f);
  return path;
}

TEST(JpegWrite, NoCopyCommentStandsRightAfterTheJfifHeader) {
  ScratchDir dir;
  Bytes img = codec_test::Gradient(20, 10, 3);
  int rc = 1;
  Bytes with = ReadBytes(WriteToFile(dir, "with.jpg", img, 20, 10, 3, 80, 1, &rc));
  EXPECT_EQ(rc, 0);
  const uint8_t marker[] = {0xFF, 0xFE, 0x00, 0x0B, 'c', 'o', 'p', 'y', '=', '"', 'N', 'O', '"'};
  ASSERT_GT(with.size(), 20u + sizeof(marker));
  // SOI, then APP0 "JFIF" of 16 bytes after its marker.
  EXPECT_EQ(with[2], 0xFF);
  EXPECT_EQ(with[3], 0xE0);
  EXPECT_EQ(0, memcmp(&with[6], "JFIF", 4));
  EXPECT_EQ(0, memcmp(&with[20], marker, sizeof(marker)));

  Bytes without = ReadBytes(WriteToFile(dir, "without.jpg", img, 20, 10, 3, 80, 0, &rc));
  EXPECT_EQ(rc, 0);
  for (size_t i = 0; i + 1 < without.size(); ++i) {
    ASSERT_FALSE(without[i] == 0xFF && without[i + 1] == 0xFE) << "COM marker at " << i;
  }
  EXPECT_EQ(with.size(), without.size() + sizeof(marker));
}

TEST(JpegWrite, GrayAndColourComponents) {
  ScratchDir dir;
  struct Case {
    uint16_t channels;
    int colorspace;
  } cases[] = {{1, TJCS_GRAY}, {3, TJCS_YCbCr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    Bytes img(33 * 17 * c.channels);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(40 + (i / c.channels) % 33 * 5);
    Bytes before = img;
    int rc = 1;
    Bytes file = ReadBytes(WriteToFile(dir, "c.jpg", img, 33, 17, c.channels, 95, 0, &rc));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(img, before);
    tjhandle h = tjInitDecompress();
    int w = 0, hh = 0, sub = 0, cs = -1;
    ASSERT_EQ(tjDecompressHeader3(h, file.data(), file.size(), &w, &hh, &sub, &cs), 0);
    tjDestroy(h);
    EXPECT_EQ(w, 33);
    EXPECT_EQ(hh, 17);
    EXPECT_EQ(cs, c.colorspace);
    // At quality 95 the library's own decoding stays close to the picture.
    Reference ref = DecodeWithTurboJpeg(file);
    ASSERT_EQ(ref.pixels.size(), img.size());
    long total = 0;
    for (size_t i = 0; i < img.size(); ++i) total += std::abs(ref.pixels[i] - img[i]);
    EXPECT_LE(total / static_cast<long>(img.size()), 3);
  }
}

TEST(JpegWrite, StreamStaysOpenAfterTheData) {
  ScratchDir dir;
  Bytes img = codec_test::Gradient(8, 8, 3);
  std::string path = dir.Path("open.jpg");
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_EQ(fputs("lead", f), 1);
  EXPECT_EQ(WriteJpegFile(f, img.data(), 8, 8, 3, 75), 0);
  long end = ftell(f);
  EXPECT_EQ(fputs("tail", f), 1);
  fclose(f);
  Bytes file = ReadBytes(path);
  ASSERT_EQ(static_cast<long>(file.size()), end + 4);
  EXPECT_EQ(file[4], 0xFF);
  EXPECT_EQ(file[5], 0xD8);
  EXPECT_EQ(file[end - 2], 0xFF);
  EXPECT_EQ(file[end - 1], 0xD9);
}

TEST(JpegWrite, LibraryErrorsComeBackAsFailure) {
  ScratchDir dir;
  Bytes img = codec_test::Gradient(8, 8, 4);
  struct Case {
    const char* what;
    int width;
    int height;
    uint16_t channels;
  } cases[] = {
      {"four channels", 8, 8, 4},
      {"two channels", 8, 8, 2},
      {"zero width", 0, 8, 3},
      {"over the format's size", 70000, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    int rc = 0;
    WriteToFile(dir, "bad.jpg", img, c.width, c.height, c.channels, 75, 0, &rc);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    EXPECT_FALSE(err.empty());
  }
}

Bytes ValidJpeg() { return ReadBytes(DataFile("rgb_16x12.jpg")); }

// Offset of the first byte after marker FF xx (the marker's length field).
size_t MarkerOffset(const Bytes& f, uint8_t code) {
  for (size_t i = 2; i + 1 < f.size(); ++i) {
    if (f[i] == 0xFF && f[i + 1] == code) return i + 2;
  }
  return 0;
}

TEST(JpegRead, DamagedFilesAreRefused) {
  ScratchDir dir;
  Bytes good = ValidJpeg();
  size_t sof = MarkerOffset(good, 0xC0);
  size_t sos = MarkerOffset(good, 0xDA);
  ASSERT_GT(sof, 0u);
  ASSERT_GT(sos, 0u);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty file", {}});
  cases.push_back({"only the start marker", {0xFF, 0xD8, 0xFF}});
  cases.push_back({"cut inside the header", Bytes(good.begin(), good.begin() + sof + 4)});
  Bytes zeroWidth = good;
  zeroWidth[sof + 5] = 0;  // width high byte
  zeroWidth[sof + 6] = 0;
  cases.push_back({"zero width", zeroWidth});
  Bytes badPrecision = good;
  badPrecision[sof + 2] = 3;
  cases.push_back({"sample precision 3", badPrecision});
  Bytes badComponents = good;
  badComponents[sof + 7] = 0;
  cases.push_back({"no components", badComponents});
  Bytes noTables = good;
  for (size_t i = 2; i + 1 < noTables.size(); ++i) {
    if (noTables[i] == 0xFF && noTables[i + 1] == 0xC4) noTables[i + 1] = 0xC8;  // DHT -> JPG
  }
  cases.push_back({"Huffman tables unusable", noTables});
  Bytes garbage(200, 0x5A);
  garbage[0] = 0xFF;
  garbage[1] = 0xD8;
  cases.push_back({"noise after the start marker", garbage});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.Path("bad.jpg");
    WriteBytes(path, c.bytes);
    testing::internal::CaptureStderr();
    int w = -7, h = -7;
    uint16_t ch = 0;
    Pixels px(ReadJpegFile(path.c_str(), &w, &h, &ch));
    int info = GetJpegInfo(path.c_str(), &w, &h, &ch);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(info, -1);
    EXPECT_FALSE(err.empty());
  }
}

TEST(JpegRead, MissingFileAndFolderGiveNull) {
  ScratchDir dir;
  int w = 0, h = 0;
  uint16_t ch = 0;
  EXPECT_EQ(ReadJpegFile(dir.Path("missing.jpg").c_str(), &w, &h, &ch), nullptr);
  EXPECT_EQ(ReadJpegFile(dir.Path("").c_str(), &w, &h, &ch), nullptr);
  EXPECT_EQ(GetJpegInfo(dir.Path("missing.jpg").c_str(), &w, &h, &ch), -1);
}

TEST(JpegRead, ImageOverThePixelLimitIsRefusedBeforeDecoding) {
  ScratchDir dir;
  Bytes f = ValidJpeg();
  size_t sof = MarkerOffset(f, 0xC0);
  // 60000 x 60000 in the frame header of a 400-byte file.
  f[sof + 3] = 0xEA;
  f[sof + 4] = 0x60;
  f[sof + 5] = 0xEA;
  f[sof + 6] = 0x60;
  std::string path = dir.Path("huge.jpg");
  WriteBytes(path, f);
  testing::internal::CaptureStderr();
  int w = 0, h = 0;
  uint16_t ch = 0;
  Pixels px(ReadJpegFile(path.c_str(), &w, &h, &ch));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(w, 60000);  // reported from the header before the refusal
  EXPECT_NE(err.find("limit"), std::string::npos);

  // A lowered limit refuses an ordinary file the same way.
  int64_t old = SetImagePixelLimit(100);
  Pixels small(ReadJpegFile(DataFile("rgb_16x12.jpg").c_str(), &w, &h, &ch));
  SetImagePixelLimit(old);
  EXPECT_EQ(small, nullptr);
}

TEST(JpegRead, FileCutInsideTheImageDataIsCompletedWithAWarning) {
  ScratchDir dir;
  Bytes f = ValidJpeg();
  size_t sos = MarkerOffset(f, 0xDA);
  f.resize(sos + 20);
  std::string path = dir.Path("cut.jpg");
  WriteBytes(path, f);
  testing::internal::CaptureStderr();
  int w = 0, h = 0;
  uint16_t ch = 0;
  Pixels px(ReadJpegFile(path.c_str(), &w, &h, &ch));
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 12);
  EXPECT_EQ(ch, 3);
  EXPECT_NE(err.find("Premature end"), std::string::npos) << err;
}

// A valid progressive gray file of 1 + 63 x 11 scans: every AC coefficient in
// its own band, sent in eleven bit-planes. Made with the library directly.
Bytes ManyScanJpeg() {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = 16;
  cinfo.image_height = 16;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  std::vector<jpeg_scan_info> scans;
  scans.push_back({1, {0}, 0, 0, 0, 0});
  for (int k = 1; k < 64; ++k) {
    scans.push_back({1, {0}, k, k, 0, 10});
    for (int al = 9; al >= 0; --al) scans.push_back({1, {0}, k, k, al + 1, al});
  }
  cinfo.scan_info = scans.data();
  cinfo.num_scans = static_cast<int>(scans.size());
  jpeg_start_compress(&cinfo, TRUE);
  Bytes img = codec_test::Gradient(16, 16, 1);
  for (int y = 0; y < 16; ++y) {
    JSAMPROW row = img.data() + y * 16;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes file(out, out + outSize);
  free(out);
  return file;
}

// Reading it is refused; describing it takes the headers alone, as for a
// picture over the pixel limit: its size and channel count are reported
// without a scan being decoded (a progressive file at the pixel limit would
// otherwise make the information cost some 600 MB and a second).
TEST(JpegRead, FileWithTooManyScansIsRefusedButDescribed) {
  ScratchDir dir;
  std::string path = dir.Path("scans.jpg");
  WriteBytes(path, ManyScanJpeg());
  ASSERT_FALSE(DecodeWithTurboJpeg(ReadBytes(path)).pixels.empty());  // a valid file
  testing::internal::CaptureStderr();
  int w = 0, h = 0;
  uint16_t ch = 0;
  Pixels px(ReadJpegFile(path.c_str(), &w, &h, &ch));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(px, nullptr);
  EXPECT_NE(err.find("scans"), std::string::npos) << err;

  int iw = 0, ih = 0;
  uint16_t ich = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetJpegInfo(path.c_str(), &iw, &ih, &ich), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(iw, 16);
  EXPECT_EQ(ih, 16);
  EXPECT_EQ(ich, 1);
}

// ---- decompression bombs ----

// Keeps no row and declines pictures of other than 1 or 3 channels, as the
// editor's drop does.
class DropLikeSink : public ImageRowSink {
 public:
  bool Begin(int width, int height, uint16_t channels, ImageRegion* region) override {
    if (channels != 1 && channels != 3) return false;
    const int side = width < height ? width : height;
    *region = ImageRegion{(width - side) / 2, (height - side) / 2, side, side};
    return true;
  }
  void Row(const uint8_t*) override {}
};

// A few hundred bytes claiming 100 megapixels (the default pixel limit) of a
// layout the library could be made to decode: the whole reader allocated up
// to 3 GB for them (all coefficients, and a picture of 10 bytes per pixel it
// then returned as 10 channels), the row reader up to 800 MB before it
// declined them. Every entry point, the lossless transform included, refuses
// them from the headers; the information reader refuses the component counts
// no reader takes and describes the rest without decoding.
TEST(JpegBomb, ForgedHugePicturesAreRefusedBeforeTheLibraryAllocates) {
  ASSERT_EQ(ImagePixelLimit(), kDefaultImagePixelLimit);
  struct Case {
    const char* what;
    Bytes file;
    int info;  // GetJpegInfo's result
    uint16_t infoChannels;
  } cases[] = {
      {"baseline, 10 components", jpeg_maker::Forged(10, false, 10000, 10000), -1, 0},
      {"progressive, 10 components", jpeg_maker::Forged(10, true, 10000, 10000), -1, 0},
      {"baseline, 2 components", jpeg_maker::Forged(2, false, 10000, 10000), -1, 0},
      // Four components within the pixel limit, but 800 MB of coefficients.
      {"progressive CMYK", jpeg_maker::Forged(4, true, 10000, 10000), 0, 4},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.file.empty());
    ASSERT_LT(c.file.size(), 1000u);
    const std::string path = dir.Path("bomb.jpg");
    WriteBytes(path, c.file);
    testing::internal::CaptureStderr();
    int w = 0, h = 0;
    uint16_t ch = 0;
    uint8_t* px = nullptr;
    const int64_t whole = PeakMemoryGrowth([&] { px = ReadJpegFile(path.c_str(), &w, &h, &ch); });
    Pixels owned(px);
    int info = 1;
    uint16_t infoChannels = 0;
    const int64_t described = PeakMemoryGrowth([&] { info = GetJpegInfo(path.c_str(), &w, &h, &infoChannels); });
    DropLikeSink sink;
    int rows = IMAGE_ROWS_DONE;
    const int64_t rowRead = PeakMemoryGrowth([&] { rows = ReadImageRows(path.c_str(), &sink, nullptr); });
    int turned = 0;
    const int64_t transformed = PeakMemoryGrowth(
        [&] { turned = TransformJpegLossless(path.c_str(), dir.Path("turned.jpg").c_str(), JPEG_TRANSFORM_ROT_90); });
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(owned, nullptr) << ch << " channels";
    EXPECT_EQ(info, c.info);
    if (c.info == 0) {
      EXPECT_EQ(infoChannels, c.infoChannels);
    }
    EXPECT_NE(rows, IMAGE_ROWS_DONE);
    EXPECT_NE(turned, 0);
    constexpr int64_t kHeaderWork = 32 << 20;  // the headers, the library's tables, a few rows
    EXPECT_LT(whole, kHeaderWork);
    EXPECT_LT(described, kHeaderWork);
    EXPECT_LT(rowRead, kHeaderWork);
    EXPECT_LT(transformed, kHeaderWork);
  }
}

// ---- scans ----

// Progressions that encoders write, made by libjpeg: its own, scripts with
// spectral selection only and with successive approximation (as a person
// writes them for the library's encoder), a deep one of 20 scans, each in
// Huffman and arithmetic coding, with and without restarts. Each is read,
// whole and by rows, as the library's other interface decodes it.
TEST(JpegScans, ProgressionsThatEncodersWriteAreRead) {
  using S = jpeg_scan_info;
  const std::vector<S> spectral = {{3, {0, 1, 2}, 0, 0, 0, 0}, {1, {0}, 1, 2, 0, 0},   {1, {0}, 3, 5, 0, 0},
                                   {1, {1}, 1, 63, 0, 0},      {1, {2}, 1, 63, 0, 0},  {1, {0}, 6, 9, 0, 0},
                                   {1, {0}, 10, 63, 0, 0}};
  const std::vector<S> approximation = {{3, {0, 1, 2}, 0, 0, 0, 1}, {1, {0}, 1, 5, 0, 2},  {1, {2}, 1, 63, 0, 1},
                                        {1, {1}, 1, 63, 0, 1},      {1, {0}, 6, 63, 0, 2}, {1, {0}, 1, 63, 2, 1},
                                        {3, {0, 1, 2}, 0, 0, 1, 0}, {1, {2}, 1, 63, 1, 0}, {1, {1}, 1, 63, 1, 0},
                                        {1, {0}, 1, 63, 1, 0}};
  std::vector<S> deep = {{3, {0, 1, 2}, 0, 0, 0, 3}, {3, {0, 1, 2}, 0, 0, 3, 2}, {3, {0, 1, 2}, 0, 0, 2, 1},
                         {3, {0, 1, 2}, 0, 0, 1, 0}, {1, {0}, 1, 2, 0, 5},       {1, {0}, 3, 8, 0, 5},
                         {1, {0}, 9, 63, 0, 5},      {1, {1}, 1, 63, 0, 3},      {1, {2}, 1, 63, 0, 3},
                         {1, {0}, 1, 63, 5, 4},      {1, {0}, 1, 63, 4, 3}};
  for (int al = 3; al >= 1; --al) {
    for (int c = 0; c < 3; ++c) deep.push_back({1, {c}, 1, 63, al, al - 1});
  }
  const std::vector<S> grayApproximation = {{1, {0}, 0, 0, 0, 1}, {1, {0}, 1, 5, 0, 2}, {1, {0}, 6, 63, 0, 2},
                                            {1, {0}, 1, 63, 2, 1}, {1, {0}, 0, 0, 1, 0}, {1, {0}, 1, 63, 1, 0}};
  struct Case {
    const char* what;
    int components, hSamp, vSamp;
    const std::vector<S>* scans;  // null: libjpeg's own progression
  } cases[] = {
      {"libjpeg's, gray", 1, 1, 1, nullptr},
      {"libjpeg's, 4:2:0", 3, 2, 2, nullptr},
      {"libjpeg's, 4:4:4", 3, 1, 1, nullptr},
      {"libjpeg's, CMYK", 4, 1, 1, nullptr},
      {"spectral selection, 4:2:0", 3, 2, 2, &spectral},
      {"successive approximation, 4:2:0", 3, 2, 2, &approximation},
      {"successive approximation, 4:4:4", 3, 1, 1, &approximation},
      {"successive approximation, gray", 1, 1, 1, &grayApproximation},
      {"20 scans, 4:2:0", 3, 2, 2, &deep},
      {"20 scans, 4:4:4", 3, 1, 1, &deep},
  };
  ScratchDir dir;
  const std::string path = dir.Path("progressive.jpg");
  for (const Case& c : cases) {
    for (const bool arithmetic : {false, true}) {
      for (const int restartRows : {0, 1}) {
        SCOPED_TRACE(testing::Message() << c.what << (arithmetic ? ", arithmetic" : "")
                                        << (restartRows != 0 ? ", restarts" : ""));
        jpeg_maker::Layout layout;
        layout.components = c.components;
        layout.h_samp = c.hSamp;
        layout.v_samp = c.vSamp;
        layout.progressive = c.scans == nullptr;
        layout.scans = c.scans;
        layout.arithmetic = arithmetic;
        layout.restartRows = restartRows;
        const auto pixels = jpeg_maker::Photo(203, 131, c.components);
        ASSERT_TRUE(jpeg_maker::Write(path, pixels.data(), 203, 131, layout));
        const Reference ref = DecodeWithTurboJpeg(ReadBytes(path));
        ASSERT_FALSE(ref.pixels.empty());
        int w = 0, h = 0;
        uint16_t ch = 0;
        Pixels px(ReadJpegFile(path.c_str(), &w, &h, &ch));
        ASSERT_NE(px, nullptr);
        ASSERT_EQ(ch, ref.channels);
        EXPECT_EQ(std::memcmp(px.get(), ref.pixels.data(), ref.pixels.size()), 0);
        DropLikeSink sink;
        EXPECT_EQ(ReadImageRows(path.c_str(), &sink, nullptr), c.components == 4 ? IMAGE_ROWS_DECLINED : IMAGE_ROWS_DONE);
      }
    }
  }
}

using image_test::ThreadCpuSeconds;

// The CPU time of reading the file whole and of the drop's rows, and the
// reasons of failure (IMAGE_READ_OK when read).
struct ReadCost {
  double whole = 0;
  double rows = 0;
  ImageReadFailure wholeWhy = -1;
  ImageReadFailure rowsWhy = -1;
};

ReadCost CostOfReading(const std::string& path) {
  ReadCost cost;
  int w = 0, h = 0;
  uint16_t ch = 0;
  testing::internal::CaptureStderr();
  double start = ThreadCpuSeconds();
  Pixels px(ReadImageFileEx(path.c_str(), &w, &h, &ch, &cost.wholeWhy));
  cost.whole = ThreadCpuSeconds() - start;
  px.reset();
  DropLikeSink sink;
  start = ThreadCpuSeconds();
  const int rows = ReadImageRows(path.c_str(), &sink, &cost.rowsWhy);
  cost.rows = ThreadCpuSeconds() - start;
  testing::internal::GetCapturedStderr();
  if (rows != IMAGE_ROWS_DONE && cost.rowsWhy == IMAGE_READ_OK) cost.rowsWhy = -1;
  return cost;
}

// A few kilobytes of scans that carry nothing, or only end-of-band runs, make
// the library pass over every block of the picture once per scan: a file
// claiming a large picture cost several times what a real picture of that
// size costs. Scans that send again what was sent are refused as damage,
// scans that pass over the blocks more often than encoders do as a kind not
// handled, both before anything is decoded; at the bound, a file costs less
// than a real picture. The CPU time of each, whole and by the drop's rows,
// is held to 1.5 times that of a real progressive picture of the same size
// read in the same run.
TEST(JpegScans, ScansThatCarryNothingCostNoMoreThanARealPicture) {
  constexpr int kSide = 3000;
  using jpeg_maker::ScanData;
  struct Case {
    const char* what;
    int components;
    std::vector<jpeg_maker::Scan> script;
    ScanData data;
    ImageReadFailure why;
  } cases[] = {
      {"gray, 499 scans, the AC band again and again, empty", 1, jpeg_maker::RepeatedBandScript(1, 499),
       ScanData::kNone, IMAGE_READ_UNREADABLE},
      {"colour, 499 scans, the AC band again and again, empty", 3, jpeg_maker::RepeatedBandScript(3, 499),
       ScanData::kNone, IMAGE_READ_UNREADABLE},
      {"gray, 499 scans, the AC band again and again, end-of-band runs", 1, jpeg_maker::RepeatedBandScript(1, 499),
       ScanData::kEndOfBand, IMAGE_READ_UNREADABLE},
      {"colour, 499 scans, the AC band again and again, end-of-band runs", 3,
       jpeg_maker::RepeatedBandScript(3, 499), ScanData::kEndOfBand, IMAGE_READ_UNREADABLE},
      {"gray, 499 scans of one coefficient, one bit each, end-of-band runs", 1, jpeg_maker::FineBandScript(1, 499),
       ScanData::kEndOfBand, IMAGE_READ_UNSUPPORTED},
      {"colour, 499 scans of one coefficient, one bit each, end-of-band runs", 3,
       jpeg_maker::FineBandScript(3, 499), ScanData::kEndOfBand, IMAGE_READ_UNSUPPORTED},
      {"gray, at the bound", 1, jpeg_maker::FineBandScript(1, codec::kJpegPassesPerBlock), ScanData::kEndOfBand,
       IMAGE_READ_OK},
      {"colour, at the bound", 3, jpeg_maker::FineBandScript(3, 3 * codec::kJpegPassesPerBlock - 2),
       ScanData::kEndOfBand, IMAGE_READ_OK},
  };
  ScratchDir dir;
  ReadCost real[5];
  for (const int components : {1, 3}) {
    const std::string path = dir.Path("real.jpg");
    const auto pixels = jpeg_maker::Photo(kSide, kSide, components);
    jpeg_maker::Layout layout;
    layout.components = components;
    layout.h_samp = 1;
    layout.v_samp = 1;
    layout.progressive = true;
    ASSERT_TRUE(jpeg_maker::Write(path, pixels.data(), kSide, kSide, layout));
    real[components] = CostOfReading(path);
    ASSERT_EQ(real[components].wholeWhy, IMAGE_READ_OK);
    ASSERT_EQ(real[components].rowsWhy, IMAGE_READ_OK);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Path("scans.jpg");
    WriteBytes(path, jpeg_maker::HandMadeProgressive(c.components, kSide, kSide, c.script, c.data));
    const ReadCost cost = CostOfReading(path);
    EXPECT_EQ(cost.wholeWhy, c.why);
    EXPECT_EQ(cost.rowsWhy, c.why);
    const ReadCost& ref = real[c.components];
    EXPECT_LE(cost.whole, 1.5 * ref.whole) << cost.whole << " s against " << ref.whole << " s";
    EXPECT_LE(cost.rows, 1.5 * ref.rows) << cost.rows << " s against " << ref.rows << " s";
  }
}

// The files of a few kilobytes that claim 10000 x 10000 pixels are refused
// from their scan headers: the library never gets to allocate or fill the
// coefficient buffer (200 MB gray, 600 MB colour).
TEST(JpegScans, EmptyScansAreRefusedBeforeDecoding) {
  ScratchDir dir;
  for (const int components : {1, 3}) {
    SCOPED_TRACE(components);
    const Bytes file = jpeg_maker::HandMadeProgressive(components, 10000, 10000,
                                                       jpeg_maker::RepeatedBandScript(components, 499),
                                                       jpeg_maker::ScanData::kNone);
    ASSERT_LT(file.size(), 6000u);
    const std::string path = dir.Path("empty_scans.jpg");
    WriteBytes(path, file);
    testing::internal::CaptureStderr();
    int w = 0, h = 0;
    uint16_t ch = 0;
    uint8_t* px = nullptr;
    const int64_t whole = PeakMemoryGrowth([&] { px = ReadJpegFile(path.c_str(), &w, &h, &ch); });
    Pixels owned(px);
    DropLikeSink sink;
    int rows = IMAGE_ROWS_DONE;
    const int64_t rowRead = PeakMemoryGrowth([&] { rows = ReadImageRows(path.c_str(), &sink, nullptr); });
    int turned = 0;
    const int64_t transformed = PeakMemoryGrowth(
        [&] { turned = TransformJpegLossless(path.c_str(), dir.Path("turned.jpg").c_str(), JPEG_TRANSFORM_ROT_90); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(rows, IMAGE_ROWS_FAILED);
    EXPECT_NE(turned, 0);
    EXPECT_NE(err.find("send again"), std::string::npos) << err;
    constexpr int64_t kHeaderWork = 32 << 20;
    EXPECT_LT(whole, kHeaderWork);
    EXPECT_LT(rowRead, kHeaderWork);
    EXPECT_LT(transformed, kHeaderWork);
  }
}

// Where a stream in memory ends, as the TIFF reader hands it to the decoder:
// at its end marker, whatever follows (padding); an FF D9 within a segment's
// body or stuffed in the entropy-coded data is no end; a stream without an
// end marker, or with a second start marker, or not starting with one, has
// no end of its own and is taken whole. Its scan headers are counted.
TEST(JpegScans, StreamInMemoryEndsAtItsEndMarker) {
  using jpeg_maker::FineBandScript;
  using jpeg_maker::HandMadeProgressive;
  using jpeg_maker::ScanData;
  const Bytes ten = HandMadeProgressive(1, 64, 64, FineBandScript(1, 10), ScanData::kEndOfBand);
  const Bytes one = HandMadeProgressive(1, 64, 64, FineBandScript(1, 1), ScanData::kEndOfBand);
  auto with = [](Bytes b, const Bytes& tail) {
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  // A comment whose body holds FF D9 and FF D8, right after the start marker.
  Bytes commented = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x06, 0xFF, 0xD9, 0xFF, 0xD8};
  commented.insert(commented.end(), ten.begin() + 2, ten.end());
  // Entropy-coded data holding a stuffed FF (FF 00) and a restart marker.
  Bytes stuffed(one.begin(), one.end() - 2);
  stuffed.insert(stuffed.end(), {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD9});
  struct Case {
    const char* name;
    Bytes stream;
    bool ended;
    size_t size;
    int scans;
  } cases[] = {
      {"ten scans", ten, true, ten.size(), 10},
      {"ten scans, padded", with(ten, Bytes(100, 0)), true, ten.size(), 10},
      {"padded with bytes that look like markers", with(one, {0xFF, 0xD9, 0xFF, 0xDA, 0, 0}), true, one.size(), 1},
      {"FF D9 in a comment's body", commented, true, commented.size(), 10},
      {"FF in the entropy-coded data", stuffed, true, stuffed.size(), 1},
      {"no end marker", Bytes(ten.begin(), ten.end() - 2), false, ten.size() - 2, 10},
      {"a second start marker", with(Bytes(one.begin(), one.end() - 2), {0xFF, 0xD8, 0xFF, 0xD9}), false,
       one.size() + 2, 1},
      {"no start marker", Bytes(ten.begin() + 2, ten.end()), false, ten.size() - 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const codec::JpegStreamExtent e = codec::MeasureJpegStream(c.stream.data(), c.stream.size());
    EXPECT_EQ(e.ended, c.ended);
    EXPECT_EQ(e.size, c.size);
    EXPECT_EQ(e.scans, c.scans);
  }
}

}  // namespace
