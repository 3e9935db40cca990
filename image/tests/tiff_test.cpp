#include "image/tiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "image/image_file.h"
#include "image/pixel_limit.h"
#include "image/read_failure.h"
#include "image/row_reader.h"
#include "image/tests/codec_test_support.h"
#include "image/tests/tiff_maker.h"
#include "image/tiff_input.h"

namespace {

using namespace codec_test;

// The library's own RGBA decoding of a file, top row first: the reference for
// our scan-line reader (gray files give R = G = B).
Bytes DecodeRgba(const std::string& path, uint32_t* w, uint32_t* h) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return {};
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, h);
  std::vector<uint32_t> raster(static_cast<size_t>(*w) * *h);
  Bytes rgb;
  if (TIFFReadRGBAImageOriented(tif, *w, *h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    for (uint32_t px : raster) {
      rgb.push_back(static_cast<uint8_t>(TIFFGetR(px)));
      rgb.push_back(static_cast<uint8_t>(TIFFGetG(px)));
      rgb.push_back(static_cast<uint8_t>(TIFFGetB(px)));
    }
  }
  TIFFClose(tif);
  return rgb;
}

TEST(TiffRead, FilesFromAnotherProgram) {
  struct Case {
    const char* file;
    uint16_t channels;
    int blankRows;  // fax header rows, white whatever the data
  } cases[] = {
      {"rgb_lzw_16x12.tif", 3, 0},
      {"msb_16x12.tif", 3, 0},
      {"gray4_16x12.tif", 1, 0},
      {"fax_g3_64x48.tif", 1, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    uint32_t rw = 0, rh = 0;
    Bytes ref = DecodeRgba(DataFile(c.file), &rw, &rh);
    ASSERT_FALSE(ref.empty());
    int w = 0, h = 0, xr = 0, yr = 0;
    uint16_t ch = 0;
    Pixels px(ReadTiffFile(DataFile(c.file).c_str(), &w, &h, &xr, &yr, &ch));
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(w, static_cast<int>(rw));
    ASSERT_EQ(h, static_cast<int>(rh));
    EXPECT_EQ(ch, c.channels);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int k = 0; k < c.channels; ++k) {
          uint8_t got = px.get()[(static_cast<size_t>(y) * w + x) * c.channels + k];
          uint8_t want = y < c.blankRows ? 255 : ref[(static_cast<size_t>(y) * w + x) * 3 + k];
          ASSERT_EQ(got, want) << "x " << x << " y " << y << " k " << k;
        }
      }
    }
  }
}

// Writes a strip TIFF with libtiff directly: rows of packed samples.
struct TiffSpec {
  uint32_t width;
  uint32_t height;
  uint16_t samples;
  uint16_t bits;
  int photometric;  // -1: no tag
  float xres = 0;   // 0: no tag
  float yres = 0;
};

void MakeTiff(const std::string& path, const TiffSpec& s, const Bytes& rows) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
  if (s.photometric >= 0) TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.height);
  if (s.xres != 0) TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(s.xres));
  if (s.yres != 0) TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(s.yres));
  TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(rows.data()), static_cast<tmsize_t>(rows.size()));
  TIFFClose(tif);
}

// A set bit means black only for bilevel WhiteIsZero images; BlackIsZero and
// 1-bit RGB keep the sample's meaning. Rows 0..39 of a 1-sample 1-bit image
// are the fax header, so the data row looked at is row 45.
TEST(TiffRead, OneBitSamplesFollowTheirPhotometric) {
  ScratchDir dir;
  struct Case {
    const char* what;
    uint16_t samples;
    int photometric;
    uint8_t set;
    uint8_t clear;
  } cases[] = {
      {"bilevel WhiteIsZero", 1, PHOTOMETRIC_MINISWHITE, 0, 255},
      {"bilevel without photometric (WhiteIsZero)", 1, -1, 0, 255},
      {"bilevel BlackIsZero", 1, PHOTOMETRIC_MINISBLACK, 255, 0},
      {"1-bit RGB", 3, PHOTOMETRIC_RGB, 255, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t w = 8, h = 48;
    const size_t rowBytes = (w * c.samples + 7) / 8;
    Bytes rows(rowBytes * h, 0);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = (i % rowBytes == 0) ? 0xF0 : 0x00;
    std::string path = dir.Path("one.tif");
    MakeTiff(path, {w, h, c.samples, 1, c.photometric}, rows);
    int rw = 0, rh = 0, xr = 0, yr = 0;
    uint16_t ch = 0;
    Pixels px(ReadTiffFile(path.c_str(), &rw, &rh, &xr, &yr, &ch));
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(ch, c.samples);
    const uint8_t* row45 = px.get() + 45 * w * c.samples;
    EXPECT_EQ(row45[0], c.set);
    EXPECT_EQ(row45[3], c.set);
    EXPECT_EQ(row45[4], c.clear);
    EXPECT_EQ(row45[w * c.samples - 1], c.clear);
    if (c.samples == 1) {
      EXPECT_EQ(px.get()[0], 255);  // header row
    }
  }
}

TEST(TiffRead, ResolutionRules) {
  ScratchDir dir;
  struct Case {
    float xres;
    float yres;
    int wantX;
    int wantY;
  } cases[] = {
      {0, 0, 1, 1},          {0.5f, 300, 1, 1},        {300, 0.5f, 1, 1}, {72.9f, 72.2f, 72, 72},
      {204, 98, 204, 98},    {1e9f, 200, 100000, 200}, {-5, 200, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.xres << " x " << c.yres);
    std::string path = dir.Path("res.tif");
    MakeTiff(path, {4, 2, 1, 8, PHOTOMETRIC_MINISBLACK, c.xres, c.yres}, Bytes(8, 7));
    int w = 0, h = 0, xr = 0, yr = 0;
    uint16_t ch = 0;
    Pixels px(ReadTiffFile(path.c_str(), &w, &h, &xr, &yr, &ch));
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(xr, c.wantX);
    EXPECT_EQ(yr, c.wantY);
    int iw = 0, ih = 0, ixr = 0, iyr = 0;
    uint16_t bits = 0, spp = 0, photo = 0;
    ASSERT_EQ(GetTiffInfo(path.c_str(), &iw, &ih, &ixr, &iyr, &bits, &spp, &photo), 0);
    EXPECT_EQ(ixr, c.wantX);
    EXPECT_EQ(iyr, c.wantY);
    EXPECT_EQ(iw, 4);
    EXPECT_EQ(ih, 2);
  }
}

TEST(TiffRead, RefusedFiles) {
  ScratchDir dir;
  Bytes lzw = ReadBytes(DataFile("rgb_lzw_16x12.tif"));
  // Damage the LZW strip: its offset is the StripOffsets value.
  uint32_t stripOffset = 0;
  {
    TIFF* tif = TIFFOpen(DataFile("rgb_lzw_16x12.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    stripOffset = static_cast<uint32_t>(TIFFGetStrileOffset(tif, 0));
    TIFFClose(tif);
  }
  Bytes damaged = lzw;
  for (size_t i = stripOffset; i < stripOffset + 40 && i < damaged.size(); ++i) damaged[i] = 0xFF;
  Bytes wide = ReadBytes(DataFile("gray4_16x12.tif"));

  struct Case {
    const char* what;
    std::string path;
    const char* message;
    int channels;  // -1: not looked at
  };
  std::string damagedPath = dir.Path("damaged.tif");
  WriteBytes(damagedPath, damaged);
  std::string shortPath = dir.Path("short.tif");
  WriteBytes(shortPath, Bytes(lzw.begin(), lzw.begin() + 6));
  std::string textPath = dir.Path("text.tif");
  WriteBytes(textPath, Bytes{'I', 'I', '*', 0, 'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'});
  // A G3 fax strip cut within its rows: its byte count takes half the bytes
  // the coder wrote.
  std::string faxPath = dir.Path("fax_cut.tif");
  {
    const std::string whole = dir.Path("fax_whole.tif");
    const uint32_t fw = 64, fh = 48;
    TIFF* tif = TIFFOpen(whole.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, fw);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, fh);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, fh);
    Bytes rows(fw / 8 * fh);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 37 % 251);
    TIFFWriteEncodedStrip(tif, 0, rows.data(), static_cast<tmsize_t>(rows.size()));
    TIFFClose(tif);
    tif = TIFFOpen(whole.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    Bytes raw(static_cast<size_t>(TIFFGetStrileByteCount(tif, 0)));
    ASSERT_EQ(TIFFReadRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size())),
              static_cast<tmsize_t>(raw.size()));
    TIFFClose(tif);
    tif = TIFFOpen(faxPath.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, fw);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, fh);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, fh);
    TIFFWriteRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size() / 2));
    TIFFClose(tif);
  }
  std::string hugePath = dir.Path("huge.tif");
  MakeTiff(hugePath, {60000, 60000, 1, 1, PHOTOMETRIC_MINISWHITE}, Bytes(64, 0));
  std::vector<Case> cases = {
      {"16-bit samples", DataFile("rgb16_16x12.tif"), "can only handle bitmap image", 3},
      {"separate planes", DataFile("planar_16x12.tif"), "can only handle single image plane", 3},
      {"palette", DataFile("palette_16x12.tif"), "PhotometricInterpretation error (3)", 1},
      {"tiled", DataFile("tiled_32x32.tif"), "strips", 3},
      {"damaged strip", damagedPath, "bad data read on line", 3},
      {"fax strip cut within its rows", faxPath, "bad data read on line", 1},
      {"cut after the header", shortPath, "", -1},
      {"no directory", textPath, "", -1},
      {"over the pixel limit", hugePath, "limit", 1},
      {"missing", dir.Path("missing.tif"), "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    int w = -1, h = -1, xr = -1, yr = -1;
    uint16_t ch = 0;
    Pixels px(ReadTiffFile(c.path.c_str(), &w, &h, &xr, &yr, &ch));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(px, nullptr);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    if (c.channels >= 0) {
      EXPECT_EQ(ch, c.channels);  // set from the tags even on refusal
    }
  }
  (void)wide;
}

int WriteToFile(const std::string& path, const Bytes& img, int w, int h, uint16_t ch, int bits) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  int rc = WriteTiffFile(tif, img.data(), w, h, ch, bits);
  TIFFClose(tif);
  return rc;
}

TEST(TiffWrite, RgbAndGrayRoundTripExactlyInLzwStrips) {
  ScratchDir dir;
  struct Case {
    uint16_t channels;
    int bits;
    uint16_t photometric;
  } cases[] = {{3, 24, PHOTOMETRIC_RGB}, {3, 1, PHOTOMETRIC_RGB}, {1, 8, PHOTOMETRIC_MINISBLACK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, bits " << c.bits);
    // Tall enough for several default strips, with a short last one.
    const int w = 301, h = 157;
    Bytes img = codec_test::Gradient(w, h, c.channels);
    Bytes before = img;
    std::string path = dir.Path("rt.tif");
    ASSERT_EQ(WriteToFile(path, img, w, h, c.channels, c.bits), 0);
    EXPECT_EQ(img, before);

    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t compression = 0, photo = 0, bps = 0, spp = 0, fill = 0, orientation = 0;
    uint32_t rps = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rps);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
    bool hasFill = TIFFGetField(tif, TIFFTAG_FILLORDER, &fill) != 0;
    float xres = 0;
    bool hasRes = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) != 0;
    uint32_t strips = TIFFNumberOfStrips(tif);
    TIFFClose(tif);
    EXPECT_EQ(compression, COMPRESSION_LZW);
    EXPECT_EQ(photo, c.photometric);
    EXPECT_EQ(bps, 8);
    EXPECT_EQ(spp, c.channels);
    EXPECT_EQ(orientation, ORIENTATION_TOPLEFT);
    EXPECT_EQ(hasFill, c.channels == 1);
    EXPECT_FALSE(hasRes);
    ASSERT_GT(rps, 0u);
    ASSERT_LT(rps, static_cast<uint32_t>(h));
    EXPECT_EQ(strips, (h + rps - 1) / rps);

    int rw = 0, rh = 0, xr = 0, yr = 0;
    uint16_t ch = 0;
    Pixels back(ReadTiffFile(path.c_str(), &rw, &rh, &xr, &yr, &ch));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(ch, c.channels);
    EXPECT_EQ(0, memcmp(back.get(), img.data(), img.size()));
  }
}

TEST(TiffWrite, BilevelFaxPage) {
  ScratchDir dir;
  const int w = 100, h = 60;
  // Packed rows as PackBilevel leaves them, set bit black, inside a buffer of
  // w x h bytes.
  const int rowBytes = (w + 7) / 8;
  Bytes img(static_cast<size_t>(w) * h, 0xEE);
  for (int y = 0; y < h; ++y) {
    for (int b = 0; b < rowBytes; ++b) img[y * rowBytes + b] = static_cast<uint8_t>((y * 31 + b * 7) & 0xFF);
    img[y * rowBytes + rowBytes - 1] &= 0xF0;  // 100 = 12 * 8 + 4 bits
  }
  Bytes before = img;
  std::string path = dir.Path("fax.tif");
  ASSERT_EQ(WriteToFile(path, img, w, h, 1, 1), 0);
  EXPECT_EQ(img, before);

  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint16_t compression = 0, photo = 0, bps = 0, fill = 0, unit = 0, page = 9, pages = 9;
  uint32_t rps = 0, subfile = 0, g3 = 0;
  float xres = 0, yres = 0;
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetField(tif, TIFFTAG_FILLORDER, &fill);
  TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  TIFFGetField(tif, TIFFTAG_PAGENUMBER, &page, &pages);
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rps);
  TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfile);
  TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &g3);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
  uint32_t strips = TIFFNumberOfStrips(tif);
  TIFFClose(tif);
  EXPECT_EQ(compression, COMPRESSION_CCITTFAX3);
  EXPECT_EQ(photo, PHOTOMETRIC_MINISWHITE);
  EXPECT_EQ(bps, 1);
  EXPECT_EQ(fill, FILLORDER_LSB2MSB);
  EXPECT_EQ(unit, RESUNIT_INCH);
  EXPECT_EQ(page, 1);
  EXPECT_EQ(pages, 0);
  EXPECT_EQ(rps, static_cast<uint32_t>(h));
  EXPECT_EQ(strips, 1u);
  EXPECT_EQ(subfile, static_cast<uint32_t>(FILETYPE_PAGE));
  EXPECT_EQ(g3, static_cast<uint32_t>(GROUP3OPT_FILLBITS));
  EXPECT_FLOAT_EQ(xres, 202.0f);
  EXPECT_FLOAT_EQ(yres, 202.0f);
  EXPECT_EQ(IsTiffMultiPage(path.c_str()), 1);

  // Read back: the header rows are white, the rest is the page.
  int rw = 0, rh = 0, xr = 0, yr = 0;
  uint16_t ch = 0;
  Pixels back(ReadTiffFile(path.c_str(), &rw, &rh, &xr, &yr, &ch));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  EXPECT_EQ(xr, 202);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bool black = (img[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
      uint8_t want = (y < TIFF_FAX_HEADER_ROWS || !black) ? 255 : 0;
      ASSERT_EQ(back.get()[y * w + x], want) << x << "," << y;
    }
  }
}

TEST(TiffWrite, RefusesImpossibleImages) {
  ScratchDir dir;
  Bytes img(16, 1);
  EXPECT_EQ(WriteToFile(dir.Path("a.tif"), img, 0, 4, 1, 8), -1);
  EXPECT_EQ(WriteToFile(dir.Path("b.tif"), img, 4, -1, 1, 8), -1);
  EXPECT_EQ(WriteTiffFile(nullptr, img.data(), 4, 4, 1, 8), -1);
}

// The strip reader against the scan-line reader: the whole picture, decoded a
// strip per library call and widened in place, holds the rows the row reader
// (a library call per row, widened into a row buffer) hands out, for every
// codec, sample size, sample count, photometric, strip height and a picture
// one pixel wide. A strip that cannot be decoded fails the read.
TEST(TiffRead, StripsHoldTheRowsOfTheScanLineReader) {
  ScratchDir dir;
  struct Layout {
    uint16_t compression;
    uint16_t bits, samples, photometric;
    uint16_t predictor;
  };
  const std::vector<Layout> layouts = {
      {COMPRESSION_NONE, 8, 3, PHOTOMETRIC_RGB, 1},           {COMPRESSION_NONE, 1, 1, PHOTOMETRIC_MINISWHITE, 1},
      {COMPRESSION_NONE, 4, 1, PHOTOMETRIC_MINISBLACK, 1},     {COMPRESSION_LZW, 8, 1, PHOTOMETRIC_MINISWHITE, 1},
      {COMPRESSION_LZW, 8, 3, PHOTOMETRIC_RGB, 2},            {COMPRESSION_LZW, 2, 3, PHOTOMETRIC_RGB, 1},
      {COMPRESSION_ADOBE_DEFLATE, 8, 1, PHOTOMETRIC_MINISBLACK, 2}, {COMPRESSION_ADOBE_DEFLATE, 2, 1, PHOTOMETRIC_MINISWHITE, 1},
      {COMPRESSION_PACKBITS, 4, 3, PHOTOMETRIC_RGB, 1},        {COMPRESSION_PACKBITS, 1, 3, PHOTOMETRIC_MINISBLACK, 1},
      {COMPRESSION_CCITTFAX3, 1, 1, PHOTOMETRIC_MINISWHITE, 1}, {COMPRESSION_CCITTFAX4, 1, 1, PHOTOMETRIC_MINISBLACK, 1},
  };
  uint32_t seed = 2463534242u;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  for (const Layout& l : layouts) {
    for (uint32_t width : {1u, 13u, 67u}) {
      for (uint32_t perStrip : {1u, 7u, 0u}) {  // 0: one strip
        SCOPED_TRACE(testing::Message() << "compression " << l.compression << ", " << l.bits << " bits x "
                                        << l.samples << ", photometric " << l.photometric << ", " << width
                                        << " wide, " << perStrip << " rows a strip");
        const uint32_t height = 60;
        const std::string path = dir.Path("strips.tif");
        {
          TIFF* tif = TIFFOpen(path.c_str(), "w");
          ASSERT_NE(tif, nullptr);
          TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
          TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
          TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
          TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
          TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
          TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
          TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
          if (l.predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, l.predictor);
          TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, perStrip != 0 ? perStrip : height);
          Bytes row(static_cast<size_t>(TIFFScanlineSize(tif)));
          for (uint32_t y = 0; y < height; ++y) {
            for (uint8_t& b : row) b = next() % 3 != 0 ? static_cast<uint8_t>(next()) : 0;
            ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
          }
          TIFFClose(tif);
        }
        AllRowsSink sink;
        ASSERT_EQ(ReadImageRows(path.c_str(), &sink, nullptr), IMAGE_ROWS_DONE);
        int w = 0, h = 0, xr = 0, yr = 0;
        uint16_t ch = 0;
        testing::internal::CaptureStderr();
        Pixels px(ReadTiffFile(path.c_str(), &w, &h, &xr, &yr, &ch));
        testing::internal::GetCapturedStderr();
        ASSERT_NE(px, nullptr);
        ASSERT_EQ(sink.rows.size(), static_cast<size_t>(w) * h * ch);
        size_t at = 0;
        while (at < sink.rows.size() && px.get()[at] == sink.rows[at]) ++at;
        EXPECT_EQ(at, sink.rows.size()) << "first difference in row " << at / (static_cast<size_t>(w) * ch);
      }
    }
  }
}

// A picture one pixel wide and millions high, in one compressed strip, reads
// whole with every pixel as stored, as does a square picture of as many
// pixels. What the narrow one costs beside the square one (a strip decoded
// per call, not a row per call, which costs tens of times more for rows this
// short) is measured by bench/hostile_read_bench, whose tiff_narrow_* files
// sit beside tiff_square_* ones: a time depends on the machine's load, so no
// test holds one.
TEST(TiffRead, ANarrowPictureInOneStripReadsWhole) {
  ScratchDir dir;
  struct Shape {
    const char* name;
    uint32_t width, height;
  };
  const Shape square{"square.tif", 3000, 3000}, narrow{"narrow.tif", 1, 9000000};
  for (const Shape& s : {square, narrow}) {
    SCOPED_TRACE(s.name);
    const std::string path = dir.Path(s.name);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.height);
    Bytes flat(static_cast<size_t>(s.width) * s.height, 90);
    ASSERT_GE(TIFFWriteEncodedStrip(tif, 0, flat.data(), static_cast<tmsize_t>(flat.size())), 0);
    TIFFClose(tif);
    int w = 0, h = 0, xr = 0, yr = 0;
    uint16_t ch = 0;
    Pixels px(ReadTiffFile(path.c_str(), &w, &h, &xr, &yr, &ch));
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(static_cast<uint32_t>(w), s.width);
    ASSERT_EQ(static_cast<uint32_t>(h), s.height);
    ASSERT_EQ(ch, 1);
    EXPECT_TRUE(std::all_of(px.get(), px.get() + flat.size(), [](uint8_t v) { return v == 90; }));
  }
}

// A file stored least significant bit first reads as the same file stored
// most significant bit first, whichever coder wrote its strips: the library
// turns the bytes of some coders as it writes them (and so must the reader as
// it reads them), and hands the JPEG and fax coders theirs as they are.
TEST(TiffRead, FillOrderGivesTheSamePicture) {
  ScratchDir dir;
  struct Case {
    uint16_t compression;
    uint16_t bits;
  } cases[] = {{COMPRESSION_NONE, 8},  {COMPRESSION_LZW, 8},       {COMPRESSION_ADOBE_DEFLATE, 8},
               {COMPRESSION_PACKBITS, 8}, {COMPRESSION_JPEG, 8},   {COMPRESSION_CCITTFAX3, 1},
               {COMPRESSION_CCITTFAX4, 1}};
  const uint32_t w = 64, h = 48;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "compression " << c.compression);
    Pixels read[2];
    for (int lsb = 0; lsb < 2; ++lsb) {
      const std::string path = dir.Path(lsb ? "lsb.tif" : "msb.tif");
      TIFF* tif = TIFFOpen(path.c_str(), "w");
      ASSERT_NE(tif, nullptr);
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
      TIFFSetField(tif, TIFFTAG_FILLORDER, lsb ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
      Bytes rows(static_cast<size_t>(TIFFScanlineSize(tif)) * h);
      for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>((i / 8 + i / 200) * 29);
      for (uint32_t s = 0; s < h / 16; ++s) {
        const size_t strip = rows.size() / (h / 16);
        ASSERT_GE(TIFFWriteEncodedStrip(tif, s, rows.data() + s * strip, static_cast<tmsize_t>(strip)), 0);
      }
      TIFFClose(tif);
      int rw = 0, rh = 0, xr = 0, yr = 0;
      uint16_t ch = 0;
      read[lsb].reset(ReadTiffFile(path.c_str(), &rw, &rh, &xr, &yr, &ch));
      ASSERT_NE(read[lsb], nullptr);
    }
    EXPECT_EQ(memcmp(read[0].get(), read[1].get(), size_t{w} * h), 0);
  }
}

// Deflate strips whose streams hold more than their rows (which the library
// takes, as writers leave such strips) read the same whole and by rows: the
// decoder of whole strips may stop short of the strip's end when the stream
// goes on, and the bytes it leaves are zeros on both paths, not what the
// buffer held before (the rows of an earlier strip, or whatever memory the
// picture was given).
TEST(TiffRead, DeflateStripsHoldingMoreThanTheirRowsReadTheSameByRows) {
  ScratchDir dir;
  const std::string path = dir.Path("long_streams.tif");
  const uint32_t w = 64, h = 50, perStrip = 16;
  {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, perStrip);
    for (uint32_t top = 0, strip = 0; top < h; top += perStrip, ++strip) {
      const uint32_t rows = h - top < perStrip ? h - top : perStrip;
      Bytes raw(size_t{w} * rows, static_cast<uint8_t>(90 + strip));
      raw.insert(raw.end(), 300, static_cast<uint8_t>(90 + strip));  // more than the strip's rows
      uLongf size = compressBound(static_cast<uLong>(raw.size()));
      Bytes z(size);
      ASSERT_EQ(compress2(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
      ASSERT_GE(TIFFWriteRawStrip(tif, strip, z.data(), static_cast<tmsize_t>(size)), 0);
    }
    TIFFClose(tif);
  }
  // A picture buffer that held other bytes before.
  free(malloc(size_t{w} * h));
  int rw = 0, rh = 0, xr = 0, yr = 0;
  uint16_t ch = 0;
  Pixels px(ReadTiffFile(path.c_str(), &rw, &rh, &xr, &yr, &ch));
  ASSERT_NE(px, nullptr);
  AllRowsSink sink;
  ASSERT_EQ(ReadImageRows(path.c_str(), &sink, nullptr), IMAGE_ROWS_DONE);
  ASSERT_EQ(sink.rows.size(), size_t{w} * h);
  EXPECT_EQ(memcmp(px.get(), sink.rows.data(), sink.rows.size()), 0);
}

// Strips that all point at one stretch of the file (as blank fax pages do)
// are read once, not once a strip: a read, whole or by rows, asks the file
// for about what it holds, counted by the reader's own read procedures,
// also when each strip's count takes in padding that no decoder reads (a
// one-row stream, then zeros: the library's own strip reads copied the whole
// count for every row). Strips that cycle through more stretches than the
// reader keeps are refused as damaged once the reads pass what the file
// holds twice over plus what its rows need, not read to the end. Large
// strips that share bytes are not decoded row by row by the library (which
// would read them again for each strip): the row reader declines them.
TEST(TiffRead, StripsThatShareTheirBytesAreReadOnce) {
  ScratchDir dir;
  class AllRows : public ImageRowSink {
   public:
    bool Begin(int width, int height, uint16_t channels, ImageRegion* region) override {
      *region = ImageRegion{0, 0, width, height};
      rowBytes = static_cast<size_t>(width) * channels;
      return true;
    }
    void Row(const uint8_t* row) override {
      for (size_t i = 0; i < rowBytes; ++i) other += row[i] != 90;
      ++rows;
    }
    size_t rowBytes = 0, other = 0, rows = 0;
  };
  struct Case {
    const char* name;
    tiff_maker::SharedStrips shape;
    bool read;       // false: refused as damaged
    int rowsResult;  // of the row reader
  };
  auto shape = [](uint32_t w, uint32_t h, uint16_t compression, size_t region, uint32_t copies = 1,
                  uint16_t order = FILLORDER_MSB2LSB, uint32_t perStrip = 1) {
    tiff_maker::SharedStrips s;
    s.width = w;
    s.height = h;
    s.compression = compression;
    s.region = region;
    s.copies = copies;
    s.fillOrder = order;
    s.rowsPerStrip = perStrip;
    return s;
  };
  const Case cases[] = {
      {"deflate 1000 x 2000, 64 KB padding", shape(1000, 2000, COMPRESSION_ADOBE_DEFLATE, 65536), true, IMAGE_ROWS_DONE},
      {"packbits 1000 x 2000, 64 KB padding", shape(1000, 2000, COMPRESSION_PACKBITS, 65536), true, IMAGE_ROWS_DONE},
      {"deflate 100 x 10000, 32 KB padding", shape(100, 10000, COMPRESSION_ADOBE_DEFLATE, 32768), true,
       IMAGE_ROWS_DONE},
      {"deflate stored least significant bit first",
       shape(1000, 2000, COMPRESSION_ADOBE_DEFLATE, 65536, 1, FILLORDER_LSB2MSB), true, IMAGE_ROWS_DONE},
      {"deflate, strips alternating between two stretches",
       shape(1000, 2000, COMPRESSION_ADOBE_DEFLATE, 65536, 2), true, IMAGE_ROWS_DONE},
      {"uncompressed, every strip the same row", shape(1000, 2000, COMPRESSION_NONE, 0), true, IMAGE_ROWS_DONE},
      {"deflate, strips cycling through six stretches",
       shape(1000, 2000, COMPRESSION_ADOBE_DEFLATE, 65536, 6), true, IMAGE_ROWS_DONE},
      {"deflate, strips cycling through nine stretches",
       shape(1000, 2000, COMPRESSION_ADOBE_DEFLATE, 65536, 9), false, IMAGE_ROWS_FAILED},
      {"deflate, two strips of 5 MB sharing their bytes",
       shape(5000, 2000, COMPRESSION_ADOBE_DEFLATE, 0, 1, FILLORDER_MSB2LSB, 1000), true, IMAGE_ROWS_DECLINED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path("shared.tif");
    const Bytes file = tiff_maker::SharedStripTiff(c.shape);
    WriteBytes(path, file);
    const uint64_t picture = uint64_t{c.shape.width} * c.shape.height;
    // What the file holds, and the rows of an uncompressed picture (every
    // strip's rows are its pixels, read into place).
    const uint64_t bound = file.size() + (c.shape.compression == COMPRESSION_NONE ? picture : 0) + 4096;

    int w = 0, h = 0, xr = 0, yr = 0;
    uint16_t ch = 0;
    uint64_t before = codec::TiffBytesReadOnThisThread();
    testing::internal::CaptureStderr();
    Pixels px(ReadTiffFile(path.c_str(), &w, &h, &xr, &yr, &ch));
    const ImageReadFailure why = px ? IMAGE_READ_OK : ExplainImageReadFailure(path.c_str());
    testing::internal::GetCapturedStderr();
    const uint64_t whole = codec::TiffBytesReadOnThisThread() - before;
    if (c.read) {
      ASSERT_NE(px, nullptr);
      EXPECT_EQ(std::count(px.get(), px.get() + picture, 90), static_cast<std::ptrdiff_t>(picture));
      EXPECT_LE(whole, bound) << "file of " << file.size() << " bytes";
    } else {
      EXPECT_EQ(px, nullptr);
      EXPECT_EQ(why, IMAGE_READ_UNREADABLE);
      // Within the work budget (image/tiff.cpp: what the file holds twice,
      // twice its rows, a little per strip and room for the directory) and one
      // strip's count more (the read that found it spent).
      EXPECT_LE(whole, 2 * file.size() + 2 * picture + 128 * c.shape.height + (16 << 20) + c.shape.region + 4096);
    }

    AllRows sink;
    before = codec::TiffBytesReadOnThisThread();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadImageRows(path.c_str(), &sink, nullptr), c.rowsResult);
    testing::internal::GetCapturedStderr();
    const uint64_t rows = codec::TiffBytesReadOnThisThread() - before;
    if (c.rowsResult == IMAGE_ROWS_DONE) {
      EXPECT_EQ(sink.rows, c.shape.height);
      EXPECT_EQ(sink.other, 0u);
      EXPECT_LE(rows, bound) << "file of " << file.size() << " bytes";
    }
    if (c.rowsResult == IMAGE_ROWS_DECLINED) {
      EXPECT_LE(rows, 4096u);
    }
  }
}

namespace {

// What reading a file, whole or by rows, cost: bytes read from the file and
// bytes handed to its decoders, with its result and its messages.
struct Cost {
  bool read = false;
  Bytes pixels;  // of the whole read
  ImageReadFailure why = IMAGE_READ_OK;
  int rows = IMAGE_ROWS_FAILED;
  Bytes rowPixels;
  uint64_t wholeRead = 0, wholeDecoded = 0, rowsRead = 0, rowsDecoded = 0;
  std::string messages;
};

Cost ReadAndCount(const std::string& path) {
  Cost c;
  int w = 0, h = 0, xr = 0, yr = 0;
  uint16_t ch = 0;
  uint64_t read = codec::TiffBytesReadOnThisThread(), decoded = codec::TiffDecoderBytesOnThisThread();
  testing::internal::CaptureStderr();
  Pixels px(ReadTiffFile(path.c_str(), &w, &h, &xr, &yr, &ch));
  c.wholeRead = codec::TiffBytesReadOnThisThread() - read;
  c.wholeDecoded = codec::TiffDecoderBytesOnThisThread() - decoded;
  c.why = px ? IMAGE_READ_OK : ExplainImageReadFailure(path.c_str());
  c.messages = testing::internal::GetCapturedStderr();
  c.read = px != nullptr;
  if (px) c.pixels.assign(px.get(), px.get() + static_cast<size_t>(w) * h * ch);

  AllRowsSink sink;
  read = codec::TiffBytesReadOnThisThread();
  decoded = codec::TiffDecoderBytesOnThisThread();
  testing::internal::CaptureStderr();
  c.rows = ReadImageRows(path.c_str(), &sink, nullptr);
  c.messages += testing::internal::GetCapturedStderr();
  c.rowsRead = codec::TiffBytesReadOnThisThread() - read;
  c.rowsDecoded = codec::TiffDecoderBytesOnThisThread() - decoded;
  c.rowPixels = std::move(sink.rows);
  return c;
}

// The work budget of a compressed gray picture of strips of at most 2 MB:
// what the file holds twice, 128 bytes a strip and 16 MB for the directory,
// and for bytes handed to the decoders again twice the file (JPEG
// strips get room for the file three times over, which this bounds too).
uint64_t WorkBudget(size_t fileSize, uint32_t perStrip, uint32_t height) {
  const uint64_t strips = (height + perStrip - 1) / perStrip;
  return 4 * uint64_t{fileSize} + 128 * strips + (uint64_t{16} << 20);
}

// Every sample within `tolerance` of `value` (JPEG's rounding).
bool AllNear(const Bytes& px, uint8_t value, int tolerance) {
  return std::all_of(px.begin(), px.end(), [&](uint8_t v) { return std::abs(int{v} - value) <= tolerance; });
}

tiff_maker::SharedStrips Gray(uint32_t w, uint32_t h, uint16_t compression, uint32_t perStrip) {
  tiff_maker::SharedStrips s;
  s.width = w;
  s.height = h;
  s.compression = compression;
  s.rowsPerStrip = perStrip;
  return s;
}

}  // namespace

// Strips that point in turn at nine stretches (more than the reader keeps
// decoded) whose first part the decoder must work through before the
// strip's rows (PackBits no-op bytes, empty stored Deflate blocks, LZW Clear
// codes, empty JPEG comment segments) cost that stretch for every strip:
// what the decoders are handed counts against the work budget, and such a
// file is refused as damaged once past it, with the reason said, having
// handed its decoders no more than the budget. The same
// rows stored honestly, each strip its own stream, are handed once; and a
// stretch of padding after the rows (which no decoder reads) costs what the
// rows take, not the stretch, and still reads.
TEST(TiffRead, AStretchDecodedAgainForEachStripCountsEachTime) {
  ScratchDir dir;
  enum Kind { kHonest, kPadded, kLeadIn };
  struct Coder {
    const char* name;
    uint16_t compression;
    uint32_t height, perStrip;
    size_t stretch;  // the lead-in or the padding
    int tolerance;
  } coders[] = {{"packbits", COMPRESSION_PACKBITS, 2000, 1, 16384, 0},
                {"deflate", COMPRESSION_ADOBE_DEFLATE, 2000, 1, 16384, 0},
                {"lzw", COMPRESSION_LZW, 2000, 1, 16384, 0},
                {"jpeg", COMPRESSION_JPEG, 8000, 8, 32768, 2}};
  const uint32_t width = 64;
  for (const Coder& coder : coders) {
    for (Kind kind : {kHonest, kPadded, kLeadIn}) {
      SCOPED_TRACE(testing::Message() << coder.name << (kind == kHonest ? ", honest" : kind == kPadded ? ", padded" : ", lead-in"));
      tiff_maker::SharedStrips shape = Gray(width, coder.height, coder.compression, coder.perStrip);
      const uint32_t strips = coder.height / coder.perStrip;
      if (kind == kHonest) shape.copies = strips;
      if (kind == kPadded) shape.region = coder.stretch;
      if (kind == kLeadIn) {
        shape.leadIn = coder.stretch;
        shape.copies = 9;
      }
      const Bytes file = tiff_maker::SharedStripTiff(shape);
      const std::string path = dir.Path("stretch.tif");
      WriteBytes(path, file);
      const Cost c = ReadAndCount(path);
      const uint64_t budget = WorkBudget(file.size(), coder.perStrip, coder.height);
      if (kind == kLeadIn) {
        EXPECT_FALSE(c.read);
        EXPECT_EQ(c.why, IMAGE_READ_UNREADABLE);
        EXPECT_EQ(c.rows, IMAGE_ROWS_FAILED);
        EXPECT_NE(c.messages.find("taken as damaged"), std::string::npos) << c.messages;
        EXPECT_LE(c.wholeRead + c.wholeDecoded, budget + file.size());
        EXPECT_LE(c.rowsRead + c.rowsDecoded, budget + file.size());
        continue;
      }
      ASSERT_TRUE(c.read) << c.messages;
      ASSERT_EQ(c.rows, IMAGE_ROWS_DONE) << c.messages;
      EXPECT_TRUE(AllNear(c.pixels, 90, coder.tolerance));
      EXPECT_EQ(c.pixels, c.rowPixels);
      // Honest strips are handed once; padded ones what their rows take.
      const uint64_t handed = kind == kHonest ? file.size() : uint64_t{strips} * (2 * width * coder.perStrip + 64);
      EXPECT_LE(c.wholeDecoded, handed);
      EXPECT_LE(c.rowsDecoded, handed);
    }
  }
}

// Strips that point in turn at nine Deflate streams (more than the reader
// keeps decoded) whose rows come after empty blocks (of the fixed codes, ten
// bits each, or stored), few enough to fit in what a strip is first handed:
// each strip would decode, but the decoders would walk the blocks once for
// each strip, far past what the file holds.
// Such a file is refused as damaged, whole and by rows, having handed its
// decoders no more than the budget. The same rows padded to the same size
// (padding no decoder reads) read, each strip handed about what its rows
// take of the stretch, not the stretch.
TEST(TiffRead, DeflateBlocksEveryStripWalksBeforeItsRowsAreBoundedByTheFile) {
  ScratchDir dir;
  const uint32_t width = 3000, perStrip = 8, strips = 1000;
  const size_t stretch = 40000;  // under twice the 24,000 bytes of a strip's rows
  struct Case {
    const char* name;
    bool fixedBlocks;
    bool padded;
  } cases[] = {{"fixed blocks", true, false}, {"stored blocks", false, false}, {"padding", false, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    tiff_maker::SharedStrips shape = Gray(width, strips * perStrip, COMPRESSION_ADOBE_DEFLATE, perStrip);
    if (k.padded) {
      shape.region = stretch;
    } else {
      shape.leadIn = stretch;
      shape.fixedBlocks = k.fixedBlocks;
      shape.copies = 9;
    }
    const Bytes file = tiff_maker::SharedStripTiff(shape);
    const std::string path = dir.Path("blocks.tif");
    WriteBytes(path, file);
    const Cost c = ReadAndCount(path);
    if (k.padded) {
      ASSERT_TRUE(c.read) << c.messages;
      ASSERT_EQ(c.rows, IMAGE_ROWS_DONE) << c.messages;
      EXPECT_TRUE(AllNear(c.pixels, 90, 0));
      EXPECT_EQ(c.pixels, c.rowPixels);
      const uint64_t rowsStream = tiff_maker::CompressedRows(width, perStrip, COMPRESSION_ADOBE_DEFLATE, 90).size();
      EXPECT_LE(c.wholeDecoded, file.size() + uint64_t{strips} * 2 * rowsStream);
      EXPECT_LE(c.rowsDecoded, file.size() + uint64_t{strips} * 2 * rowsStream);
      continue;
    }
    EXPECT_FALSE(c.read);
    EXPECT_EQ(c.why, IMAGE_READ_UNREADABLE);
    EXPECT_EQ(c.rows, IMAGE_ROWS_FAILED);
    EXPECT_NE(c.messages.find("decoders"), std::string::npos) << c.messages;
    const uint64_t budget = WorkBudget(file.size(), perStrip, shape.height) + file.size();
    EXPECT_LE(c.wholeRead + c.wholeDecoded, budget);
    EXPECT_LE(c.rowsRead + c.rowsDecoded, budget);
  }
}

// Strips that point at stretches beginning with codes that are slow to
// decode (empty Deflate blocks of dynamic codes, each with its own code
// tables; PackBits no-ops, LZW Clear codes, JPEG comments), then the rows,
// then padding: all at one stretch, alternating between two or three
// stretches of different rows, at one stretch with ever fewer bytes, or with
// predicted rows. Each stretch is decoded about once and its rows reused for
// the strips that point at it again: what the decoders are handed stays
// within a few times the file, however many strips there are, and every row
// is the one its stretch holds, whole and by rows.
TEST(TiffRead, StripsAtTheSameBytesAreDecodedOnce) {
  ScratchDir dir;
  struct Case {
    const char* name;
    uint16_t compression;
    uint32_t perStrip;
    uint32_t copies;
    uint32_t countDrop;
    uint16_t predictor;
    size_t leadIn = 12000, region = 16000;
    uint32_t strips = 3000;
  } cases[] = {
      {"deflate, one stretch", COMPRESSION_ADOBE_DEFLATE, 1, 1, 0, 1},
      {"deflate, two stretches", COMPRESSION_ADOBE_DEFLATE, 1, 2, 0, 1},
      {"deflate, three stretches", COMPRESSION_ADOBE_DEFLATE, 1, 3, 0, 1},
      {"deflate, ever fewer bytes", COMPRESSION_ADOBE_DEFLATE, 1, 1, 1, 1},
      // The first strip is handed all its bytes; those after it fewer, down
      // to the stream.
      {"deflate, ever fewer bytes than the first part handed", COMPRESSION_ADOBE_DEFLATE, 1, 1, 1, 1, 9000, 10000,
       8000},
      {"deflate, predicted rows", COMPRESSION_ADOBE_DEFLATE, 1, 1, 0, 2},
      {"deflate, predicted rows, three stretches", COMPRESSION_ADOBE_DEFLATE, 4, 3, 0, 2},
      {"lzw, three stretches", COMPRESSION_LZW, 1, 3, 0, 1},
      {"lzw, ever fewer bytes", COMPRESSION_LZW, 1, 1, 1, 1},
      {"packbits, two stretches", COMPRESSION_PACKBITS, 1, 2, 0, 1},
      {"jpeg, three stretches", COMPRESSION_JPEG, 8, 3, 0, 1},
      {"jpeg, ever fewer bytes", COMPRESSION_JPEG, 8, 1, 1, 1},
  };
  const uint32_t width = 64;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    tiff_maker::SharedStrips shape = Gray(width, k.strips * k.perStrip, k.compression, k.perStrip);
    shape.leadIn = k.leadIn;
    shape.dynamicBlocks = true;
    shape.region = k.region;
    shape.copies = k.copies;
    shape.copyStep = 40;
    shape.countDrop = k.countDrop;
    shape.predictor = k.predictor;
    const Bytes file = tiff_maker::SharedStripTiff(shape);
    const std::string path = dir.Path("once.tif");
    WriteBytes(path, file);
    const Cost c = ReadAndCount(path);
    ASSERT_TRUE(c.read) << c.messages;
    ASSERT_EQ(c.rows, IMAGE_ROWS_DONE) << c.messages;
    ASSERT_EQ(c.pixels.size(), size_t{width} * shape.height);
    const int tolerance = k.compression == COMPRESSION_JPEG ? 2 : 0;
    for (uint32_t row = 0; row < shape.height; ++row) {
      const uint8_t value = static_cast<uint8_t>(shape.value + row / k.perStrip % k.copies * shape.copyStep);
      const Bytes got(c.pixels.begin() + size_t{row} * width, c.pixels.begin() + size_t{row + 1} * width);
      ASSERT_TRUE(AllNear(got, value, tolerance)) << "row " << row;
    }
    EXPECT_EQ(c.pixels, c.rowPixels);
    // Each stretch is handed about once (in growing parts until its rows
    // come, and by halves once for ever fewer bytes), not once a strip.
    const uint64_t bound = 8 * uint64_t{file.size()};
    EXPECT_LE(c.wholeDecoded, bound) << "file of " << file.size() << " bytes";
    EXPECT_LE(c.rowsDecoded, bound) << "file of " << file.size() << " bytes";
  }
}

// A JPEG strip is handed its stream to its end marker and never a first
// part, so the work a stretch of markers before every strip's rows may cost
// does not grow with the rows: the same stretches (nine, which strips point
// at in turn, more than the reader keeps decoded) in front of strips of a
// picture 8000 pixels wide cost what they cost in front of strips 16 pixels
// wide, and both files are refused as damaged, whole and by rows.
TEST(TiffRead, JpegStripsWalkingAStretchCostNoMoreForWiderRows) {
  ScratchDir dir;
  const uint32_t strips = 1000, perStrip = 8;
  Cost costs[2];
  size_t sizes[2] = {};
  const uint32_t widths[2] = {16, 8000};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(testing::Message() << widths[i] << " pixels wide");
    tiff_maker::SharedStrips shape = Gray(widths[i], strips * perStrip, COMPRESSION_JPEG, perStrip);
    shape.leadIn = 65536;
    shape.copies = 9;
    const Bytes file = tiff_maker::SharedStripTiff(shape);
    sizes[i] = file.size();
    const std::string path = dir.Path("markers.tif");
    WriteBytes(path, file);
    costs[i] = ReadAndCount(path);
    EXPECT_FALSE(costs[i].read);
    EXPECT_EQ(costs[i].why, IMAGE_READ_UNREADABLE);
    EXPECT_EQ(costs[i].rows, IMAGE_ROWS_FAILED);
    EXPECT_NE(costs[i].messages.find("taken as damaged"), std::string::npos) << costs[i].messages;
  }
  // The wider file is larger by its longer rows' stream, read and handed a
  // few times over.
  const uint64_t more = 4 * sizes[1];
  EXPECT_LE(costs[1].wholeRead + costs[1].wholeDecoded, costs[0].wholeRead + costs[0].wholeDecoded + more);
  EXPECT_LE(costs[1].rowsRead + costs[1].rowsDecoded, costs[0].rowsRead + costs[0].rowsDecoded + more);
}

namespace {

// A hand-made progressive gray stream with its quantisation and Huffman
// tables moved into an abbreviated stream of tables, as the JPEGTABLES field
// of a TIFF holds them.
void MoveTablesOut(Bytes* stream, Bytes* tables) {
  Bytes rest = {0xFF, 0xD8};
  *tables = {0xFF, 0xD8};
  size_t at = 2;
  while (at + 4 <= stream->size() && (*stream)[at] == 0xFF && (*stream)[at + 1] != 0xDA) {
    const size_t end = at + 2 + (size_t{(*stream)[at + 2]} << 8 | (*stream)[at + 3]);
    Bytes& to = (*stream)[at + 1] == 0xDB || (*stream)[at + 1] == 0xC4 ? *tables : rest;
    to.insert(to.end(), stream->begin() + static_cast<long>(at), stream->begin() + static_cast<long>(end));
    at = end;
  }
  rest.insert(rest.end(), stream->begin() + static_cast<long>(at), stream->end());
  tables->insert(tables->end(), {0xFF, 0xD9});
  *stream = std::move(rest);
}

}  // namespace

// JPEG strips pass the checks of a JPEG file before they are decoded: a
// stream whose scans pass over its blocks more often than a JPEG file may,
// or send again what earlier scans sent, is refused with the JPEG reader's
// reason, whether its tables are its own or the file's shared ones, whether
// several strips point at it, and also in a strip too large for the row
// path to decode whole (which the library decodes row by row); a
// progression of a few scans reads.
TEST(TiffRead, JpegStripsPassTheChecksOfAJpegFile) {
  ScratchDir dir;
  using jpeg_maker::FineBandScript;
  using jpeg_maker::HandMadeProgressive;
  using jpeg_maker::ScanData;
  struct Case {
    const char* name;
    uint32_t width, height, perStrip;
    std::vector<jpeg_maker::Scan> script;
    bool sharedTables;
    const char* refusal;  // null: reads
  } cases[] = {
      {"99 scans, three strips", 64, 48, 16, FineBandScript(1, 99), false, "pass over its blocks"},
      {"99 scans, shared tables", 64, 48, 16, FineBandScript(1, 99), true, "pass over its blocks"},
      {"scans sent again", 64, 48, 16, jpeg_maker::RepeatedBandScript(1, 5), false, "send again"},
      {"99 scans, one strip of 8.6 MB", 2048, 4200, 4200, FineBandScript(1, 99), false, "pass over its blocks"},
      {"10 scans", 64, 48, 16, FineBandScript(1, 10), false, nullptr},
      {"10 scans, shared tables", 64, 48, 16, FineBandScript(1, 10), true, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    tiff_maker::SharedStrips shape = Gray(k.width, k.height, COMPRESSION_JPEG, k.perStrip);
    shape.stream = HandMadeProgressive(1, static_cast<uint16_t>(k.width), static_cast<uint16_t>(k.perStrip), k.script,
                                       ScanData::kEndOfBand);
    if (k.sharedTables) MoveTablesOut(&shape.stream, &shape.jpegTables);
    const std::string path = dir.Path("progressive.tif");
    WriteBytes(path, tiff_maker::SharedStripTiff(shape));
    const Cost c = ReadAndCount(path);
    if (k.refusal == nullptr) {
      ASSERT_TRUE(c.read) << c.messages;
      EXPECT_EQ(c.rows, IMAGE_ROWS_DONE) << c.messages;
      // Every coefficient zero: mid-gray.
      EXPECT_TRUE(AllNear(c.pixels, 128, 1));
      EXPECT_EQ(c.pixels, c.rowPixels);
      continue;
    }
    EXPECT_FALSE(c.read);
    EXPECT_EQ(c.rows, IMAGE_ROWS_FAILED);
    EXPECT_NE(c.messages.find(k.refusal), std::string::npos) << c.messages;
  }
}

// Random files of strips pointing at a few stretches, of every coder the
// reader decodes from its own bytes, with and without padding, lead-ins
// (Deflate's of stored, fixed or dynamic blocks), predicted rows and byte
// counts that shrink from strip to strip:
// what a read, whole or by rows, reads and hands to decoders together stays
// within the work budget (and what was read before it was set, at most the
// file); a file without a lead-in whose counts do not shrink always reads;
// what reads is the rows that were stored, the same whole and by rows.
TEST(TiffRead, WorkStaysWithinTheBudgetOfRandomSharedStrips) {
  ScratchDir dir;
  std::mt19937 random(20261218);
  const uint16_t compressions[] = {COMPRESSION_PACKBITS, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_LZW,
                                   COMPRESSION_JPEG};
  auto pick = [&](uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(random); };
  for (int round = 0; round < 40; ++round) {
    // Whole strips only: the library's decoder of whole Deflate streams may
    // leave the end of a shorter last strip unwritten when its stream holds
    // the rows of a whole one.
    const uint32_t perStrip = pick(1, 16), strips = pick(1, 3000 / perStrip);
    tiff_maker::SharedStrips shape = Gray(pick(1, 300), strips * perStrip, compressions[pick(0, 3)], perStrip);
    const uint32_t copies[] = {1, 2, 5, strips};
    shape.copies = copies[pick(0, 3)];
    if (pick(0, 1)) shape.region = pick(0, 16384);
    if (pick(0, 1)) shape.leadIn = pick(1, 24576);
    // Deflate lead-ins are of empty stored, fixed or dynamic blocks.
    shape.fixedBlocks = shape.leadIn % 3 == 1;
    shape.dynamicBlocks = shape.leadIn % 3 == 2;
    if (shape.compression == COMPRESSION_ADOBE_DEFLATE || shape.compression == COMPRESSION_LZW) {
      shape.predictor = static_cast<uint16_t>(pick(1, 2));
    }
    shape.countDrop = pick(0, 2);
    shape.value = static_cast<uint8_t>(pick(0, 255));
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << shape.width << " x " << shape.height << ", "
                                    << shape.rowsPerStrip << " rows a strip, compression " << shape.compression
                                    << ", predictor " << shape.predictor << ", copies " << shape.copies
                                    << ", padded to " << shape.region << " less " << shape.countDrop
                                    << " a strip, lead-in " << shape.leadIn
                                    << (shape.fixedBlocks ? " (fixed)" : shape.dynamicBlocks ? " (dynamic)" : ""));
    const Bytes file = tiff_maker::SharedStripTiff(shape);
    const std::string path = dir.Path("random.tif");
    WriteBytes(path, file);
    const Cost c = ReadAndCount(path);
    const uint64_t bound = WorkBudget(file.size(), shape.rowsPerStrip, shape.height) + file.size();
    EXPECT_LE(c.wholeRead + c.wholeDecoded, bound);
    EXPECT_LE(c.rowsRead + c.rowsDecoded, bound);
    EXPECT_EQ(c.read, c.rows == IMAGE_ROWS_DONE) << c.messages;
    // Counts that shrink below the part of a shared stretch that gave its
    // rows make the reader find the least part that does, by halves, which
    // a stretch that is most of a small file may have no room for.
    if (shape.leadIn == 0 && shape.countDrop == 0) {
      EXPECT_TRUE(c.read) << c.messages;
    }
    if (c.read) {
      ASSERT_EQ(c.pixels.size(), size_t{shape.width} * shape.height);
      EXPECT_TRUE(AllNear(c.pixels, shape.value, shape.compression == COMPRESSION_JPEG ? 2 : 0));
      EXPECT_EQ(c.pixels, c.rowPixels);
    }
  }
}

size_t Lines(const std::string& said) { return static_cast<size_t>(std::count(said.begin(), said.end(), '\n')); }

// A G3 picture whose every row is only an end-of-line code makes the fax
// decoder warn once a row. Those warnings, and those that libtiff hands its
// library-wide handlers with only the handle's client data, are the
// handle's own: counted for it, whichever threads read files beside it, and
// only the first few printed.
TEST(TiffInput, MessagesAboutAHandleAreCountedForItNotPrintedEach) {
  ScratchDir dir;
  const std::string path = dir.Path("eol.tif");
  const uint32_t rows = 3000;  // fewer warnings than the first bound
  ASSERT_TRUE(tiff_maker::WriteFaxRows(path, 8, rows, 0, true));
  constexpr int kThreads = 4;
  constexpr uint64_t kLibraryWide = 50;
  std::vector<uint64_t> counts(kThreads, 0);
  testing::internal::CaptureStderr();
  std::vector<std::thread> readers;
  for (int t = 0; t < kThreads; ++t) {
    readers.emplace_back([&, t] {
      raii::UniqueTiff tif = codec::OpenTiffInput(path.c_str());
      if (!tif) return;
      Bytes strip(static_cast<size_t>(TIFFStripSize(tif.get())));
      TIFFReadEncodedStrip(tif.get(), 0, strip.data(), static_cast<tmsize_t>(strip.size()));
      for (uint64_t i = 0; i < kLibraryWide; ++i) {
        TIFFWarningExt(TIFFClientdata(tif.get()), "test", "odd value %d", static_cast<int>(i));
      }
      counts[t] = codec::TiffMessageCount(tif.get());
    });
  }
  for (std::thread& r : readers) r.join();
  const std::string said = testing::internal::GetCapturedStderr();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_GE(counts[t], rows - 1 + kLibraryWide);
    EXPECT_LE(counts[t], rows + 1 + kLibraryWide);
  }
  EXPECT_LE(Lines(said), size_t{kThreads} * 3) << said.substr(0, 2000);
  EXPECT_NE(said.find("Premature EOL"), std::string::npos) << said.substr(0, 2000);
}

// A fax picture whose rows all warn is refused as damaged once its warnings
// pass the handle's bound, whole and on the row path, saying so in a few
// lines; in strips, those after that point are not even read. One whose
// few rows warn reads, as a read that warned always did.
TEST(TiffRead, FaxRowsThatAllWarnAreRefusedPastABound) {
  ScratchDir dir;
  struct Case {
    const char* what;
    uint32_t rows;
    uint32_t perStrip;  // 0: one strip
    bool reads;
  } cases[] = {
      {"every row warns, in strips of 64 rows", 20000, 64, false},
      {"every row warns, in one strip", 20000, 0, false},
      {"a few rows warn", 40, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Path("eol.tif");
    ASSERT_TRUE(tiff_maker::WriteFaxRows(path, 8, c.rows, c.perStrip, true));
    const uint64_t fileSize = ReadBytes(path).size();
    const Cost cost = ReadAndCount(path);
    EXPECT_EQ(cost.read, c.reads);
    EXPECT_EQ(cost.rows, c.reads ? IMAGE_ROWS_DONE : IMAGE_ROWS_FAILED);
    EXPECT_LE(Lines(cost.messages), 10u) << cost.messages.substr(0, 2000);
    if (!c.reads) {
      EXPECT_NE(cost.messages.find("damaged"), std::string::npos) << cost.messages.substr(0, 2000);
    } else {
      EXPECT_EQ(cost.pixels.size(), size_t{8} * c.rows);
      EXPECT_EQ(cost.rowPixels, cost.pixels);
    }
    if (!c.reads && c.perStrip > 0) {
      EXPECT_LT(cost.wholeRead, fileSize / 2);
      EXPECT_LT(cost.rowsRead, fileSize / 2);
    }
  }
}

TEST(TiffInfo, LayoutValuesAndPages) {
  ScratchDir dir;
  int w = 0, h = 0, xr = 0, yr = 0;
  uint16_t bits = 0, spp = 0, photo = 0;
  ASSERT_EQ(GetTiffInfo(DataFile("rgb_lzw_16x12.tif").c_str(), &w, &h, &xr, &yr, &bits, &spp, &photo), 0);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 12);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(spp, 3);
  EXPECT_EQ(photo, PHOTOMETRIC_RGB);
  // A bilevel page without a PhotometricInterpretation tag: 1, 1, 1.
  std::string bare = dir.Path("bare.tif");
  MakeTiff(bare, {8, 8, 1, 1, -1}, Bytes(8, 0));
  ASSERT_EQ(GetTiffInfo(bare.c_str(), &w, &h, &xr, &yr, &bits, &spp, &photo), 0);
  EXPECT_EQ(bits, 1);
  EXPECT_EQ(spp, 1);
  EXPECT_EQ(photo, 1);
  EXPECT_EQ(IsTiffMultiPage(bare.c_str()), 0);
  std::string text = dir.Path("text.tif");
  WriteBytes(text, Bytes{'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'});
  testing::internal::CaptureStderr();
  EXPECT_EQ(IsTiffMultiPage(text.c_str()), -1);
  EXPECT_EQ(GetTiffInfo(text.c_str(), &w, &h, &xr, &yr, &bits, &spp, &photo), -1);
  testing::internal::GetCapturedStderr();
}

}  // namespace
