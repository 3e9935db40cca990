/*
 * Tries the PNG reader and writer on files whose bytes the tests know. For reading, a PngLayout is
 * turned into a file by MakePng, with RawImageData supplying the image data and Chunk the framing;
 * the file goes into a scratch directory and comes back through the whole-picture reader, the row
 * reader or the header query. For writing, WriteToFile makes the file, and ChunkTypes and
 * ChunkData take it apart, so the chunks are judged without the reader; the pixels are then read
 * back and compared. Each test has its own scratch directory and shares no state with the others.
 */
#include "image/png.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <zlib.h>

#include "image/pixel_limit.h"
#include "image/row_reader.h"
#include "image/tests/codec_test_support.h"

namespace {

using namespace codec_test;

// A minimal PNG encoder of our own on zlib (no libpng): the fixtures the reader
// is tried on are made independently of it. Rows get filter type 0.
void PutBe32(Bytes& out, uint32_t v) {
  // Most significant byte first, the order of every PNG integer: 0x00012345 gives 00 01 23 45. The
  // counter has to be signed, as the loop ends when it falls to -8.
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// Appends length, type, data and checksum. The length counts the data alone while the CRC covers
// type and data, which is why the two are joined in body first. The frame costs 12 bytes, so the
// 13 bytes of an IHDR take 25.
void Chunk(Bytes& out, const char* type, const Bytes& data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  // Takes exactly four characters and no terminator; a shorter type would be read past its end.
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutBe32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// Describes one file to be made. The tests fill it by position, so the order of the fields
// matters, and a new one belongs at the end with a default value. Nothing is checked here or in
// MakePng: a depth of 7 or a width of 0 is written as given, which the refusal tests depend on.
struct PngLayout {
  uint32_t width;
  uint32_t height;
  uint8_t depth;
  uint8_t colorType;
  Bytes rows;   // packed rows without filter bytes
  Bytes plte;   // optional
  Bytes trns;   // optional
  int32_t gamma = 0;  // gAMA * 100000 when non-zero
  Bytes bkgd = {};     // optional
  bool interlaced = false;  // Adam7 (samples of 8 or 16 bits only)
  std::vector<std::pair<std::string, Bytes>> chunks = {};  // put before the image data
};

// Bytes a pixel of a layout of 8 or 16-bit samples.
size_t PixelBytes(const PngLayout& s) {
  // The remaining types, gray (0) and palette (3), have one sample a pixel. 16-bit RGBA gives 4 *
  // 16 / 8 = 8 bytes. A 1-bit layout would come out as 0, hence the limit on interlaced layouts.
  const size_t samples = s.colorType == 2 ? 3 : s.colorType == 4 ? 2 : s.colorType == 6 ? 4 : 1;
  return samples * s.depth / 8;
}

// The filtered image data: rows of the whole picture, or the seven reduced
// pictures of Adam7 one after another, each row with its filter byte 0.
Bytes RawImageData(const PngLayout& s) {
  // Derived from the data and not from width and depth, so packed rows need no rounding here: four
  // 1-bit pixels are simply the one byte supplied. Empty rows give 0, and each row is then nothing
  // but its filter byte. A height of 0 must not reach the division.
  const size_t rowBytes = s.height > 0 ? s.rows.size() / s.height : 0;
  Bytes raw;
  if (!s.interlaced) {
    for (uint32_t y = 0; y < s.height; ++y) {
      raw.push_back(0);
      raw.insert(raw.end(), s.rows.begin() + y * rowBytes, s.rows.begin() + (y + 1) * rowBytes);
    }
    return raw;
  }
  const size_t px = PixelBytes(s);
  // For each pass: first column, first row, column step, row step. The last pass, {0, 1, 1, 2},
  // takes every pixel of the odd rows.
  static const uint32_t kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  for (const auto& p : kPass) {
    // A pass without columns has no rows in the file either, so not even filter bytes may be
    // written. In a picture one pixel wide the second pass, starting at column 4, would otherwise
    // add stray bytes and shift all that follows. A pass without rows drops out by the loop below.
    if (p[0] >= s.width) continue;
    for (uint32_t y = p[1]; y < s.height; y += p[3]) {
      raw.push_back(0);
      for (uint32_t x = p[0]; x < s.width; x += p[2]) {
        const auto at = s.rows.begin() + static_cast<std::ptrdiff_t>(y * rowBytes + x * px);
        raw.insert(raw.end(), at, at + static_cast<std::ptrdiff_t>(px));
      }
    }
  }
  return raw;
}

// Builds the whole file in memory. The order of the chunks matters: gAMA has to stand before PLTE,
// tRNS and bKGD after it, and all of them before IDAT. Empty fields leave their chunk out, and
// extra chunks go in as given, directly before the image data.
Bytes MakePng(const PngLayout& s) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  PutBe32(ihdr, s.width);
  PutBe32(ihdr, s.height);
  // The two zeros are the compression and filter methods, for which PNG defines no other value;
  // the last byte is 1 for Adam7.
  ihdr.insert(ihdr.end(), {s.depth, s.colorType, 0, 0, static_cast<uint8_t>(s.interlaced ? 1 : 0)});
  Chunk(out, "IHDR", ihdr);
  if (s.gamma != 0) {
    Bytes g;
    PutBe32(g, static_cast<uint32_t>(s.gamma));
    Chunk(out, "gAMA", g);
  }
  if (!s.plte.empty()) Chunk(out, "PLTE", s.plte);
  if (!s.trns.empty()) Chunk(out, "tRNS", s.trns);
  if (!s.bkgd.empty()) Chunk(out, "bKGD", s.bkgd);
  for (const auto& [type, body] : s.chunks) Chunk(out, type.c_str(), body);
  const Bytes raw = RawImageData(s);
  // The bound is the worst case for this input. compress2 puts the real length into zsize, and the
  // buffer is cut to it so that no unused tail ends up in IDAT.
  uLongf zsize = compressBound(static_cast<uLong>(raw.size()));
  Bytes z(zsize);
  compress2(z.data(), &zsize, raw.data(), static_cast<uLong>(raw.size()), 9);
  z.resize(zsize);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  return out;
}

// Writes under one fixed name, so each call replaces the file of the call before. A test that
// needs its file again later has to write it under another name, as the alpha test does with
// with.png.
Pixels ReadFromBytes(const ScratchDir& dir, const Bytes& file, int* w, int* h, uint16_t* ch) {
  std::string path = dir.Path("in.png");
  WriteBytes(path, file);
  return Pixels(ReadPngFile(path.c_str(), w, h, ch));
}

TEST(PngRead, ExpandsEveryLayoutToRgb) {
  ScratchDir dir;
  auto gammaCorrect = [](int v) {  // file gamma 1.0 shown at exponent 2.2
    // For example 64 becomes 255 * (64 / 255)^(1 / 2.2), about 136, while 0 and 255 stay where
    // they are.
    return static_cast<uint8_t>(std::lround(255.0 * std::pow(v / 255.0, 1.0 / 2.2)));
  };
  // The packed cases by hand: 0xA0 starts with the bits 1010, hence white, black, white, black;
  // 0x1B is 00 01 10 11, and each 2-bit level counts 85, hence 0, 85, 170, 255. In the 16-bit case
  // 0x12FF must give 0x12, not the nearer 0x13, since the low byte is cut off and not rounded.
  struct Case {
    const char* what;
    PngLayout layout;
    Bytes expected;  // 3 bytes per pixel
    // Non-zero only where gamma is really corrected: the library's rounding may differ by one step
    // from the formula above.
    int tolerance;
  } cases[] = {
      {"1-bit gray", {4, 1, 1, 0, {0xA0}, {}, {}, 0}, {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0}, 0},
      {"2-bit gray", {4, 1, 2, 0, {0x1B}, {}, {}, 0}, {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}, 0},
      {"palette with transparency, alpha dropped",
       {3, 1, 8, 3, {2, 0, 1}, {10, 20, 30, 40, 50, 60, 70, 80, 90}, {0, 128}, 0},
       {70, 80, 90, 10, 20, 30, 40, 50, 60},
       0},
      {"16-bit RGB without gAMA: high bytes",
       {2, 1, 16, 2, {0x12, 0xFF, 0x34, 0x01, 0x56, 0x80, 0xFF, 0xFF, 0x00, 0x7F, 0x80, 0x00}, {}, {}, 0},
       {0x12, 0x34, 0x56, 0xFF, 0x00, 0x80},
       0},
      {"gray with alpha", {2, 1, 8, 4, {77, 0, 200, 255}, {}, {}, 0}, {77, 77, 77, 200, 200, 200}, 0},
      {"RGBA, no compositing", {2, 1, 8, 6, {1, 2, 3, 0, 4, 5, 6, 255}, {}, {}, 0}, {1, 2, 3, 4, 5, 6}, 0},
      {"gAMA 1/2.2 shown at 2.2: unchanged",
       {3, 1, 8, 2, {0, 64, 128, 192, 255, 17, 33, 99, 250}, {}, {}, 45455},
       {0, 64, 128, 192, 255, 17, 33, 99, 250},
       0},
      {"gAMA 1.0 shown at 2.2: corrected",
       {2, 1, 8, 2, {0, 64, 128, 192, 255, 30}, {}, {}, 100000},
       {0, gammaCorrect(64), gammaCorrect(128), gammaCorrect(192), 255, gammaCorrect(30)},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int w = 0, h = 0;
    uint16_t ch = 0;
    Pixels px = ReadFromBytes(dir, MakePng(c.layout), &w, &h, &ch);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, static_cast<int>(c.layout.width));
    EXPECT_EQ(h, static_cast<int>(c.layout.height));
    EXPECT_EQ(ch, 3);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_NEAR(px.get()[i], c.expected[i], c.tolerance) << "byte " << i;
    }
  }
}

// Alpha is dropped without touching a colour: a file with an alpha channel,
// or with a transparent colour, reads as its twin without one, in every
// layout that has alpha, with and without gamma correction, and interlaced;
// the row reader hands out the same rows.
TEST(PngRead, AlphaIsDroppedWithoutChangingAColour) {
  ScratchDir dir;
  uint32_t seed = 88172645u;
  // A xorshift generator with a fixed seed, so a failing case fails again with the same bytes. The
  // seed must not be 0, a state the shifts could never leave.
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return static_cast<uint8_t>(seed >> 7);
  };
  struct Case {
    const char* what;
    uint8_t colorType;  // of the twin with alpha (4 or 6), or with tRNS (0, 2, 3)
    uint8_t depth;
    int32_t gamma;
    bool interlaced;
  } cases[] = {
      {"RGBA", 6, 8, 0, false},           {"RGBA, gAMA 0.8", 6, 8, 80000, false},
      {"RGBA, interlaced", 6, 8, 0, true}, {"16-bit RGBA, gAMA 1/2.2", 6, 16, 45455, false},
      {"16-bit RGBA, interlaced, gAMA 1.0", 6, 16, 100000, true},
      {"gray with alpha", 4, 8, 0, false}, {"16-bit gray with alpha, gAMA 0.8", 4, 16, 80000, true},
      {"gray with tRNS", 0, 8, 100000, false}, {"16-bit RGB with tRNS", 2, 16, 0, false},
      {"palette with tRNS, gAMA 0.8", 3, 8, 80000, false}, {"palette with tRNS, interlaced", 3, 8, 0, true},
  };
  // Neither side is a multiple of 8, so the Adam7 passes end in incomplete steps: the first pass
  // has 3 columns (0, 8, 16) and 3 rows.
  const uint32_t w = 23, h = 17;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PngLayout with{w, h, c.depth, c.colorType, {}, {}, {}, c.gamma};
    with.interlaced = c.interlaced;
    // Copied before any pixel is added, so the twins share size, depth, gamma and interlacing and
    // differ only in what is put into one of them below.
    PngLayout without = with;
    const bool alphaChannel = c.colorType == 4 || c.colorType == 6;
    // The alpha channel is the bit of value 4 in the colour type: 6 becomes 2 (RGB) and 4 becomes
    // 0 (gray).
    if (alphaChannel) without.colorType = static_cast<uint8_t>(c.colorType - 4);
    const size_t sample = c.depth / 8;
    // Bytes of a pixel without its alpha: 6 for 16-bit RGB, 1 for a palette index.
    const size_t colour = (without.colorType == 2 ? 3 : 1) * sample;
    for (size_t i = 0; i < size_t{w} * h; ++i) {
      for (size_t k = 0; k < colour; ++k) {
        // An index must stay inside the 16-entry palette made below.
        const uint8_t v = c.colorType == 3 ? static_cast<uint8_t>(next() % 16) : next();
        with.rows.push_back(v);
        without.rows.push_back(v);
      }
      // Alpha goes into one twin only; the colour bytes of both are the same draws.
      for (size_t k = 0; alphaChannel && k < sample; ++k) with.rows.push_back(next());
    }
    if (c.colorType == 3) {
      for (int i = 0; i < 16 * 3; ++i) with.plte.push_back(next());
      without.plte = with.plte;
      // One alpha value for each palette entry, and only in the file with transparency; the
      // palette itself is shared.
      for (int i = 0; i < 16; ++i) with.trns.push_back(next());
    } else if (!alphaChannel) {
      // The transparent colour is the first pixel's, so that it occurs.
      for (size_t k = 0; k < colour; ++k) with.trns.push_back(with.rows[k]);
      // The value 0x5A has to be stored as 00 5A. One zero in front is enough because gray is the
      // only 8-bit case that gets here; 8-bit RGB would need one before each of its three samples.
      if (c.depth == 8) with.trns.insert(with.trns.begin(), 0);  // 16-bit fields
    }
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    uint16_t ch1 = 0, ch2 = 0;
    const std::string withPath = dir.Path("with.png");
    WriteBytes(withPath, MakePng(with));
    Pixels a(ReadPngFile(withPath.c_str(), &w1, &h1, &ch1));
    Pixels b = ReadFromBytes(dir, MakePng(without), &w2, &h2, &ch2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(ch1, 3);
    ASSERT_EQ(w1, w2);
    ASSERT_EQ(h1, h2);
    const size_t n = size_t{w} * h * 3;
    EXPECT_EQ(0, memcmp(a.get(), b.get(), n));
    if (c.interlaced) {
      PngLayout plain = without;  // and the interlaced twin reads as the plain one
      plain.interlaced = false;
      Pixels p = ReadFromBytes(dir, MakePng(plain), &w2, &h2, &ch2);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(0, memcmp(p.get(), b.get(), n));
    } else {
      AllRowsSink sink;
      // Needs with.png still in place, which is why that file was not written through
      // ReadFromBytes. The row reader is compared only for files that are not interlaced.
      ASSERT_EQ(ReadImageRows(withPath.c_str(), &sink, nullptr), IMAGE_ROWS_DONE);
      ASSERT_EQ(sink.rows.size(), n);
      EXPECT_EQ(0, memcmp(sink.rows.data(), a.get(), n));
    }
  }
}

// A picture with alpha costs one picture of three bytes a pixel, interlaced
// or not: the alpha is dropped as the library makes the rows, not by a copy
// of the picture made beside a picture with alpha (seven bytes a pixel).
TEST(PngRead, APictureWithAlphaCostsOnePicture) {
  ScratchDir dir;
  // The result takes 4000 * 4000 * 3 = 48,000,000 bytes. The bound below adds 8 MiB, about 56.4
  // million in all, so even a picture kept with its alpha (64 million) would fail.
  const uint32_t side = 4000;
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
    PngLayout layout{side, side, 8, 6, {}, {}, {}, 0};
    layout.interlaced = interlaced;
    layout.rows.resize(size_t{side} * side * 4);
    for (size_t i = 0; i < layout.rows.size(); i += 4) {
      layout.rows[i] = 200;
      layout.rows[i + 1] = 100;
      layout.rows[i + 2] = 50;
      layout.rows[i + 3] = 128;
    }
    const std::string path = dir.Path("flat.png");
    WriteBytes(path, MakePng(layout));
    // Gives back the 64 million bytes of the fixture before the measurement; clear() would keep
    // the allocation.
    layout.rows = Bytes();
    int w = 0, h = 0;
    uint16_t ch = 0;
    Pixels px;
    const int64_t grew = PeakMemoryGrowth([&] { px.reset(ReadPngFile(path.c_str(), &w, &h, &ch)); });
    ASSERT_NE(px, nullptr);
    const int64_t picture = int64_t{side} * side * 3;
    // The last byte is the blue of the last pixel: the picture is filled to its end, and the alpha
    // of 128 has not been blended into the colour.
    EXPECT_EQ(px.get()[picture - 1], 50);
    // A negative figure would otherwise pass the upper bound unnoticed.
    EXPECT_GE(grew, 0);
    EXPECT_LT(grew, picture + (8 << 20));
  }
}

// Text and colour profile chunks of a few kilobytes each that inflate to
// megabytes: a small picture with many of them is read (whole and row by
// row) within a few megabytes, not the sum of what they inflate to.
TEST(PngRead, CompressedTextIsNotInflatedAndKept) {
  ScratchDir dir;
  // 4 MiB of one letter, compressed once and put into 24 chunks. Inflated and kept, they would
  // take 96 MiB, far above the 8 MiB allowed below.
  const Bytes packed = [] {
    const Bytes text(4 << 20, 'a');
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    Bytes z(size);
    compress2(z.data(), &size, text.data(), static_cast<uLong>(text.size()), 9);
    z.resize(size);
    return z;
  }();
  struct Row {
    const char* type;
    // For zTXt: keyword, its terminator, compression method 0. For iTXt: keyword, terminator, the
    // flag 1 for compressed, method 0, then an empty language tag and an empty translated keyword,
    // each just a terminator.
    Bytes head;  // before the compressed text
  };
  const Row rows[] = {
      {"zTXt", {'k', 0, 0}},
      {"iTXt", {'k', 0, 1, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    PngLayout layout{64, 64, 8, 0, Bytes(64 * 64, 90), {}, {}, 0};
    for (int i = 0; i < 24; ++i) {
      Bytes body = row.head;
      // Gives each chunk a keyword of its own, 'a' to 'x'.
      body[0] = static_cast<uint8_t>('a' + i);
      body.insert(body.end(), packed.begin(), packed.end());
      layout.chunks.emplace_back(row.type, body);
    }
    const std::string path = dir.Path("text.png");
    WriteBytes(path, MakePng(layout));
    int w = 0, h = 0;
    uint16_t ch = 0;
    Pixels px;
    const int64_t whole = PeakMemoryGrowth([&] { px.reset(ReadPngFile(path.c_str(), &w, &h, &ch)); });
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px.get()[0], 90);
    ImageReadFailure why = IMAGE_READ_OK;
    // Asks for the whole picture but keeps no row, so the memory measured is the reader's and not
    // the sink's. A new one is made for each chunk type, which starts the count at 0 again.
    struct Count : ImageRowSink {
      bool Begin(int width, int height, uint16_t, ImageRegion* want) override {
        *want = ImageRegion{0, 0, width, height};
        return true;
      }
      void Row(const uint8_t*) override { ++rows; }
      int rows = 0;
    } sink;
    const int64_t byRows = PeakMemoryGrowth([&] { EXPECT_EQ(ReadImageRows(path.c_str(), &sink, &why), IMAGE_ROWS_DONE); });
    EXPECT_EQ(sink.rows, 64);
    EXPECT_GE(whole, 0);
    EXPECT_LT(whole, 8 << 20);
    EXPECT_LT(byRows, 8 << 20);
  }
}

// Reads stored files instead of ones made by MakePng, so that a misreading of the format shared by
// MakePng and the reader would show.
TEST(PngRead, FilesFromAnotherProgram) {
  int w = 0, h = 0;
  uint16_t ch = 0;
  Pixels plain(ReadPngFile(DataFile("plain_16x12.png").c_str(), &w, &h, &ch));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 12);
  // The interlaced copy of the same picture reads the same.
  Pixels interlaced(ReadPngFile(DataFile("interlaced_16x12.png").c_str(), &w, &h, &ch));
  ASSERT_NE(interlaced, nullptr);
  EXPECT_EQ(0, memcmp(plain.get(), interlaced.get(), 16 * 12 * 3));
  for (const char* name : {"rgb16_16x12.png", "palette_trns_16x12.png", "gray1_16x12.png"}) {
    SCOPED_TRACE(name);
    Pixels px(ReadPngFile(DataFile(name).c_str(), &w, &h, &ch));
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(ch, 3);
    int iw = 0, ih = 0;
    uint16_t ich = 0;
    // Reports 3 channels for each of these files, matching what ReadPngFile hands out rather than
    // how the file stores its pixels.
    EXPECT_EQ(GetPngInfo(DataFile(name).c_str(), &iw, &ih, &ich), 0);
    EXPECT_EQ(iw, 16);
    EXPECT_EQ(ih, 12);
    EXPECT_EQ(ich, 3);
  }
  // Each of the outputs may be left out with a null pointer.
  EXPECT_EQ(GetPngInfo(DataFile("plain_16x12.png").c_str(), nullptr, nullptr, nullptr), 0);
}

// Sorts damage into two kinds. When the header is broken, both the reader and GetPngInfo must
// fail; when only the image data is broken, GetPngInfo must still succeed while the reader gives
// no picture.
TEST(PngRead, DamagedFilesAreRefused) {
  ScratchDir dir;
  PngLayout layout{8, 8, 8, 2, Bytes(8 * 8 * 3, 100), {}, {}, 0};
  Bytes good = MakePng(layout);
  // 8 + 25 = 33, where 25 is the 13 bytes of IHDR plus 12 of framing. This holds because the
  // layout has no gamma, palette or other optional chunk, so IDAT comes second.
  const size_t idat = 8 + 25;  // signature, IHDR chunk
  struct Case {
    const char* what;
    Bytes bytes;
    bool headerReadable;
  };
  std::vector<Case> cases;
  cases.push_back({"five bytes", Bytes(good.begin(), good.begin() + 5), false});
  cases.push_back({"a GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, false});
  cases.push_back({"only the signature", Bytes(good.begin(), good.begin() + 8), false});
  Bytes badCrc = good;
  // Offset 29, the first byte of the IHDR checksum: signature 8, length and type 8, data 13.
  // Inverting all its bits is sure to change it.
  badCrc[8 + 8 + 13] ^= 0xFF;
  cases.push_back({"IHDR checksum wrong", badCrc, false});
  Bytes zeroWidth = MakePng({0, 8, 8, 2, {}, {}, {}, 0});
  cases.push_back({"zero width", zeroWidth, false});
  cases.push_back({"bit depth 7", MakePng({8, 8, 7, 2, Bytes(8 * 8 * 3, 1), {}, {}, 0}), false});
  // Leaves the length, the type and the first four bytes of the compressed data, so the chunk
  // promises more than the file holds.
  cases.push_back({"cut inside the image data", Bytes(good.begin(), good.begin() + idat + 12), true});
  Bytes badZlib = good;
  // The low four bits name the compression method; 15 is not deflate (8), so inflating fails at
  // the very first byte.
  badZlib[idat + 8] = 0xFF;  // zlib header of IDAT
  // fix the chunk's checksum so that only the data is wrong
  {
    uint32_t len = (badZlib[idat] << 24) | (badZlib[idat + 1] << 16) | (badZlib[idat + 2] << 8) |
                   badZlib[idat + 3];
    // Covers the type and the data, len + 4 bytes from the type on. The result belongs right after
    // the data, at idat + 8 + len.
    uint32_t crc = static_cast<uint32_t>(crc32(0, &badZlib[idat + 4], len + 4));
    for (int i = 0; i < 4; ++i) badZlib[idat + 8 + len + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  }
  cases.push_back({"image data not zlib", badZlib, true});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.Path("bad.png");
    WriteBytes(path, c.bytes);
    // Keeps the expected error messages out of the test's output. Googletest allows one capture at
    // a time, so each round has to end its own before the next begins.
    testing::internal::CaptureStderr();
    int w = 0, h = 0;
    uint16_t ch = 0;
    Pixels px(ReadPngFile(path.c_str(), &w, &h, &ch));
    int info = GetPngInfo(path.c_str(), &w, &h, &ch);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(info, c.headerReadable ? 0 : -1);
  }
  int w = 0, h = 0;
  uint16_t ch = 0;
  EXPECT_EQ(ReadPngFile(dir.Path("missing.png").c_str(), &w, &h, &ch), nullptr);
  EXPECT_EQ(GetPngInfo(dir.Path("missing.png").c_str(), &w, &h, &ch), -1);
}

TEST(PngRead, ImageOverThePixelLimitIsRefused) {
  ScratchDir dir;
  // 50000 x 50000 declared in a file of a few hundred bytes.
  PngLayout layout{50000, 50000, 1, 0, {}, {}, {}, 0};
  // No pixel data is supplied: the image data is just 50000 filter bytes. The declared
  // 2,500,000,000 pixels are more than a 32-bit int can count.
  Bytes f = MakePng(layout);
  testing::internal::CaptureStderr();
  int w = 0, h = 0;
  uint16_t ch = 0;
  Pixels px = ReadFromBytes(dir, f, &w, &h, &ch);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(px, nullptr);
  // The short image data would make a read fail as well; the word in the message shows that the
  // size was the reason.
  EXPECT_NE(err.find("limit"), std::string::npos);
}

// Chunk types of a PNG file in order, and the data of one of them.
std::vector<std::string> ChunkTypes(const Bytes& f) {
  std::vector<std::string> types;
  // Starts behind the 8-byte signature and steps by 12 plus the data length: an IHDR at 8 with 13
  // bytes leads to 33. Fewer than 12 bytes left cannot be a chunk, and the walk ends.
  for (size_t p = 8; p + 12 <= f.size();) {
    uint32_t len = (f[p] << 24) | (f[p + 1] << 16) | (f[p + 2] << 8) | f[p + 3];
    types.emplace_back(reinterpret_cast<const char*>(&f[p + 4]), 4);
    p += 12 + len;
  }
  return types;
}

// Returns the data of the first chunk of that type. The result is empty both when there is no such
// chunk and when it has no data, so a caller has to check the size before indexing.
Bytes ChunkData(const Bytes& f, const char* type) {
  for (size_t p = 8; p + 12 <= f.size();) {
    uint32_t len = (f[p] << 24) | (f[p + 1] << 16) | (f[p + 2] << 8) | f[p + 3];
    if (memcmp(&f[p + 4], type, 4) == 0) return Bytes(f.begin() + p + 8, f.begin() + p + 8 + len);
    p += 12 + len;
  }
  return {};
}

// Opening with "wb" empties the file even if the writer then refuses, which the refusal test uses
// to see that nothing was written. The stream is closed here, so buffered bytes are on disk before
// a caller reads the file back.
int WriteToFile(const std::string& path, const Bytes& img, int w, int h, uint16_t ch, int bits,
                int dither = 0) {
  FILE* f = fopen(path.c_str(), "wb");
  int rc = WritePngFile(f, img.data(), w, h, ch, bits, dither);
  fclose(f);
  return rc;
}

TEST(PngWrite, GrayAndRgbRoundTripsExactly) {
  ScratchDir dir;
  struct Case {
    uint16_t channels;
    // Gray is tried with 4 as well as 24: both must give 8-bit gray without a palette.
    int bits;
    uint8_t colorType;
  } cases[] = {{1, 24, 0}, {1, 4, 0}, {3, 24, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, bits " << c.bits);
    Bytes img = codec_test::Gradient(37, 23, c.channels);
    Bytes before = img;
    std::string path = dir.Path("rt.png");
    const time_t start = time(nullptr);
    ASSERT_EQ(WriteToFile(path, img, 37, 23, c.channels, c.bits), 0);
    const time_t end = time(nullptr);
    EXPECT_EQ(img, before);
    Bytes file = ReadBytes(path);
    std::vector<std::string> expectedChunks = {"IHDR", "tIME", "IDAT", "IEND"};
    EXPECT_EQ(ChunkTypes(file), expectedChunks);
    Bytes ihdr = ChunkData(file, "IHDR");
    ASSERT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(ihdr[8], 8);  // bit depth
    EXPECT_EQ(ihdr[9], c.colorType);
    EXPECT_EQ(ihdr[12], 0);  // not interlaced
    // tIME is the writing moment in UTC: within the second the write began
    // and the one it ended in, whichever day (or year) that was.
    Bytes t = ChunkData(file, "tIME");
    ASSERT_EQ(t.size(), 7u);
    struct tm utc {};
    // The year is two bytes, high byte first: 07 E8 is 2024, stored as 124. The month counts from
    // 1 in the file and from 0 in struct tm.
    utc.tm_year = ((t[0] << 8) | t[1]) - 1900;
    utc.tm_mon = t[2] - 1;
    utc.tm_mday = t[3];
    utc.tm_hour = t[4];
    utc.tm_min = t[5];
    utc.tm_sec = t[6];
    // timegm takes the fields as UTC; mktime would take them as local time and miss the range
    // wherever the two differ.
    const time_t stamped = timegm(&utc);
    EXPECT_GE(stamped, start);
    EXPECT_LE(stamped, end);

    int w = 0, h = 0;
    uint16_t ch = 0;
    Pixels back(ReadPngFile(path.c_str(), &w, &h, &ch));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(w, 37);
    ASSERT_EQ(h, 23);
    for (size_t i = 0; i < size_t{37} * 23; ++i) {
      for (int k = 0; k < 3; ++k) {
        // Gray comes back as three equal bytes, so all three are compared with the one sample
        // written.
        ASSERT_EQ(back.get()[i * 3 + k], img[i * c.channels + (c.channels == 1 ? 0 : k)]) << i;
      }
    }
  }
}

TEST(PngWrite, RefusesWhatItCannotWrite) {
  ScratchDir dir;
  // Large enough for the four-channel cases, the widest ones tried.
  Bytes img(8 * 8 * 4, 9);
  struct Case {
    const char* what;
    uint16_t channels;
    int bits;
  } cases[] = {
      {"four channels", 4, 24},
      {"two channels", 2, 24},
      {"four channels, palette", 4, 8},
      {"palette of 300 colours", 3, 300},
      {"palette of no colours", 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.Path("no.png");
    EXPECT_EQ(WriteToFile(path, img, 8, 8, c.channels, c.bits), -1);
    EXPECT_TRUE(ReadBytes(path).empty());
  }
}

TEST(PngWrite, PaletteFormKeepsOneByteIndexesAndAtMostTheAskedColours) {
  ScratchDir dir;
  Bytes img = codec_test::Gradient(40, 30, 3);
  struct Case {
    int bits;
    // Up to 8, bits is a depth and allows 2^bits colours, so 4 gives 16; the last case, 50, is
    // itself the number of colours.
    int maxColours;
  } cases[] = {{8, 256}, {4, 16}, {1, 2}, {50, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    std::string path = dir.Path("pal.png");
    Bytes before = img;
    ASSERT_EQ(WriteToFile(path, img, 40, 30, 3, c.bits, 1), 0);
    EXPECT_EQ(img, before);
    Bytes file = ReadBytes(path);
    std::vector<std::string> expectedChunks = {"IHDR", "PLTE", "tIME", "IDAT", "IEND"};
    EXPECT_EQ(ChunkTypes(file), expectedChunks);
    Bytes ihdr = ChunkData(file, "IHDR");
    // The depth stays 8 even for a palette of two colours; indexes are not packed.
    EXPECT_EQ(ihdr[8], 8);
    EXPECT_EQ(ihdr[9], 3);
    Bytes plte = ChunkData(file, "PLTE");
    ASSERT_EQ(plte.size() % 3, 0u);
    EXPECT_GE(plte.size() / 3, 1u);
    EXPECT_LE(plte.size() / 3, static_cast<size_t>(c.maxColours));
    // Every pixel read back is one of the palette's colours.
    int w = 0, h = 0;
    uint16_t ch = 0;
    Pixels back(ReadPngFile(path.c_str(), &w, &h, &ch));
    ASSERT_NE(back, nullptr);
    for (size_t i = 0; i < size_t{40} * 30; ++i) {
      bool found = false;
      for (size_t e = 0; e + 2 < plte.size() && !found; e += 3) {
        found = memcmp(&plte[e], back.get() + i * 3, 3) == 0;
      }
      ASSERT_TRUE(found) << i;
    }
  }
}

TEST(PngRead, BackgroundColourScaledToEightBits) {
  ScratchDir dir;
  struct Case {
    const char* what;
    PngLayout layout;
    // 0 when the file has a background colour, 1 when it has none; the colours are compared only
    // for 0.
    int result;
    // Gray levels are stretched to the full range: 2 of 3 gives 170, and 3 of 15 gives 51. In the
    // file each sample is a 16-bit field whatever the depth, so an 8-bit 10 is stored as 0, 10.
    uint8_t red, green, blue;
  } cases[] = {
      {"no bKGD", {1, 1, 8, 2, {1, 2, 3}, {}, {}, 0, {}}, 1, 0, 0, 0},
      {"8-bit RGB", {1, 1, 8, 2, {1, 2, 3}, {}, {}, 0, {0, 10, 0, 20, 0, 30}}, 0, 10, 20, 30},
      {"16-bit RGB: high bytes", {1, 1, 16, 2, {0, 0, 0, 0, 0, 0}, {}, {}, 0, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x01}},
       0, 0x12, 0xAB, 0xFF},
      {"1-bit gray", {8, 1, 1, 0, {0}, {}, {}, 0, {0, 1}}, 0, 255, 255, 255},
      {"2-bit gray", {4, 1, 2, 0, {0}, {}, {}, 0, {0, 2}}, 0, 170, 170, 170},
      {"4-bit gray", {2, 1, 4, 0, {0}, {}, {}, 0, {0, 3}}, 0, 51, 51, 51},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.Path("bg.png");
    WriteBytes(path, MakePng(c.layout));
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    PngReadState state;
    ASSERT_EQ(PngReaderInit(f, &state), PNG_STEP_OK);
    uint8_t r = 0, g = 0, b = 0;
    EXPECT_EQ(PngReaderGetBackground(&state, &r, &g, &b), c.result);
    if (c.result == 0) {
      EXPECT_EQ(r, c.red);
      EXPECT_EQ(g, c.green);
      EXPECT_EQ(b, c.blue);
    }
    // The read stops after the header, so the test itself frees the structs that PngReaderInit
    // left in the state, then closes the stream it opened.
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    fclose(f);
  }
}

// A stream that refuses every write: the library's error comes back at each
// stage (set-up with a palette, rows) and nothing allocated is kept.
TEST(PngWrite, LibraryErrorsAreFailures) {
  ScratchDir dir;
  std::string path = dir.Path("ro.png");
  // The file has to exist already, since "rb" does not create one; a stream opened that way
  // refuses writes.
  WriteBytes(path, {});
  Bytes img = codec_test::Gradient(16, 16, 3);
  for (int bits : {24, 8}) {
    SCOPED_TRACE(bits);
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(WritePngFile(f, img.data(), 16, 16, 3, bits, 0), -1);
    std::string err = testing::internal::GetCapturedStderr();
    fclose(f);
    // An early refusal returns -1 too; the message shows that the failure came through the
    // library's error handler.
    EXPECT_NE(err.find("writepng libpng error"), std::string::npos) << err;
  }
}

}  // namespace
