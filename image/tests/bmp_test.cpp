/*
 * Checks the BMP reader and writer from both ends. For reading, BuildBmp turns a BmpLayout into
 * file bytes, ReadBuilt stores and decodes them, and the tests compare pixels or expect null
 * pixels for a refusal. For writing, MemFile supplies the output stream; once it is closed, the
 * tests look at header fields and stored rows by offset, and several decode the file again through
 * ReadFile. Stored rows run bottom first with blue before red, while ReadResult::At counts rows
 * from the top, so expected values are often mirrored against the bytes. The pixel limit and
 * Bmp16Masks are state outside the tests, and the limit is put back after use.
 */
#include "image/bmp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/pixel_limit.h"
#include "image/tests/bmpgif_test_support.h"
#include "keyglyph/screen_file.h"

namespace {

using namespace bmpgif_test;

// A hand-made BMP: the two headers laid out field by field, masks inside the
// header (52 bytes and more) or after a 40-byte one, the palette, an optional
// gap and the stored rows as given.
struct BmpLayout {
  // The size picks the layout: 12 gives the core form with 16-bit dimensions, no compression field
  // and 3-byte palette entries; from 52 on, the masks fit inside the header.
  uint32_t headerSize = 40;
  int32_t width = 1;
  // Signed, so that a test can ask for top-down rows with a negative height.
  int32_t height = 1;
  uint16_t bits = 24;
  uint32_t compression = 0;
  // Written as given, not taken from palette.size(), so a test can declare four entries and supply
  // one.
  uint32_t colorsUsed = 0;
  std::vector<uint32_t> masks;  // red, green, blue
  std::vector<Rgb> palette;
  size_t gap = 0;               // bytes between the palette and the rows
  Bytes rows;                   // as stored, bottom row first
};

// Nothing is checked for consistency here: contradictory layouts are built as asked, which the
// refusal tests depend on. The data offset is the sum of the parts, for example 14 + 40 + 12 = 66
// for a 16-bit file with a 40-byte header, three masks and no palette.
Bytes BuildBmp(const BmpLayout& s) {
  const bool core = s.headerSize == 12;
  // The 12 bytes added to the offset for trailing masks assume exactly three of them; another
  // count would make the offset disagree with where the rows really start.
  const bool masksAfter = !s.masks.empty() && s.headerSize < 52;
  const size_t entry = core ? 3 : 4;
  const size_t offset = 14 + s.headerSize + (masksAfter ? 12 : 0) + entry * s.palette.size() + s.gap;
  Bytes b = {'B', 'M'};
  Put32(b, static_cast<uint32_t>(offset + s.rows.size()));
  Put32(b, 0);
  Put32(b, static_cast<uint32_t>(offset));
  Put32(b, s.headerSize);
  if (core) {
    Put16(b, static_cast<uint32_t>(s.width));
    Put16(b, static_cast<uint32_t>(s.height));
    Put16(b, 1);
    Put16(b, s.bits);
  } else {
    Put32(b, static_cast<uint32_t>(s.width));
    Put32(b, static_cast<uint32_t>(s.height));
    Put16(b, 1);
    Put16(b, s.bits);
    Put32(b, s.compression);
    Put32(b, 0);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, s.colorsUsed);
    Put32(b, 0);
    // At this point 54 bytes are written, so masks inside the header land at byte 54. The zero
    // fill then completes larger headers: with 56 bytes the masks end at 66 and four zeros bring
    // the file to 70. A 40-byte header is already full, so its masks follow it, also at byte 54.
    if (s.headerSize >= 52 && !s.masks.empty())
      for (uint32_t m : s.masks) Put32(b, m);
    while (b.size() < 14 + s.headerSize) b.push_back(0);
    if (masksAfter)
      for (uint32_t m : s.masks) Put32(b, m);
  }
  // Entries are stored blue, green, red; the fourth byte exists only outside the core form.
  for (const Rgb& c : s.palette) {
    b.push_back(c.b);
    b.push_back(c.g);
    b.push_back(c.r);
    if (!core) b.push_back(0);
  }
  b.insert(b.end(), s.gap, 0xEE);  // junk that must never be read as pixels
  b.insert(b.end(), s.rows.begin(), s.rows.end());
  return b;
}

// The returned buffer passes to r.pixels, which frees it. Null pixels mean that the reader refused
// the file, so callers check them before using At.
ReadResult ReadFile(const std::string& path) {
  ReadResult r;
  r.pixels.reset(ReadBmpFile(path.c_str(), &r.width, &r.height, &r.xres, &r.yres, &r.channels));
  return r;
}

// Each call reuses one file name. That works because the pixels are in memory before the next
// call; a test that needs two files side by side writes them under two names itself.
ReadResult ReadBuilt(const Bytes& bytes) { return ReadFile(WriteBytes("built.bmp", bytes)); }

// ------------------------------------------------------------ reading

TEST(BmpRead, FilesFromAnotherProgram) {
  struct Case {
    const char* file;
    bool four;   // the four-colour pattern, else the black-and-white one
    uint8_t full[3];  // what a 255 sample reads as (16-bit files lose low bits)
  };
  const Case cases[] = {
      {"four_24.bmp", true, {255, 255, 255}},   {"four_pal.bmp", true, {255, 255, 255}},
      {"four_rle.bmp", true, {255, 255, 255}},  {"four_core.bmp", true, {255, 255, 255}},
      {"two_1.bmp", false, {255, 255, 255}},    {"four_565.bmp", true, {248, 252, 248}},
      {"four_555.bmp", true, {248, 248, 248}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ReadResult r = ReadFile(DataPath(c.file));
    ASSERT_NE(r.pixels, nullptr);
    EXPECT_EQ(r.width, kPatternWidth);
    EXPECT_EQ(r.height, kPatternHeight);
    EXPECT_EQ(r.channels, 3);
    EXPECT_EQ(r.xres, 1);
    EXPECT_EQ(r.yres, 1);
    for (int y = 0; y < kPatternHeight; ++y)
      for (int x = 0; x < kPatternWidth; ++x) {
        Rgb want = c.four ? FourColorPixel(x, y) : TwoColorPixel(x, y);
        // A nonzero component of the pattern becomes the largest value the file's depth can give:
        // five bits yield 31 x 8 = 248 and six bits 63 x 4 = 252. White in the 5-6-5 file is
        // therefore expected as 248, 252, 248.
        want = {want.r ? c.full[0] : uint8_t{0}, want.g ? c.full[1] : uint8_t{0},
                want.b ? c.full[2] : uint8_t{0}};
        ASSERT_EQ(r.At(x, y), want) << x << "," << y;
      }
  }
}

// 16-bit rows of two pixels: pure red, green, blue and white in 5-6-5.
Bytes Rows565() {
  Bytes rows;
  for (uint32_t v : {0xF800u, 0x07E0u, 0x001Fu, 0xFFFFu}) Put16(rows, v);
  return rows;  // two rows of 4 bytes: bottom (red, green), top (blue, white)
}

TEST(BmpRead, BitFieldMasksComeFromWhereTheHeaderKeepsThem) {
  // The masks sit at byte 54 in all four files, but only for size 40 do they lie behind the
  // header. The rows then start at 66, against 70 for size 56, so a wrong idea of where the header
  // ends would show up in the masks or the pixels.
  for (uint32_t headerSize : {40u, 56u, 108u, 124u}) {
    SCOPED_TRACE(headerSize);
    BmpLayout s;
    s.headerSize = headerSize;
    s.width = 2;
    s.height = 2;
    s.bits = 16;
    s.compression = BMP_BITFIELDS;
    s.masks = {0xF800, 0x07E0, 0x001F};
    s.rows = Rows565();
    ReadResult r = ReadBuilt(BuildBmp(s));
    ASSERT_NE(r.pixels, nullptr);
    // Stored row 0 is the bottom of the picture, hence y = 1 for red and green.
    EXPECT_EQ(r.At(0, 1), (Rgb{248, 0, 0}));
    EXPECT_EQ(r.At(1, 1), (Rgb{0, 252, 0}));
    EXPECT_EQ(r.At(0, 0), (Rgb{0, 0, 248}));
    EXPECT_EQ(r.At(1, 0), (Rgb{248, 252, 248}));
  }
}

TEST(BmpRead, SixteenBitMaskEdgeCases) {
  struct Case {
    const char* name;
    std::vector<uint32_t> masks;  // empty: compression 0
    uint32_t pixel;
    Rgb want;
  };
  // Components are scaled to 8 bits by shifting, without filling the low bits. In the wide-mask
  // case the pixel is 0x0F00: red is 3 in a 6-bit mask, giving 3 x 4 = 12, and green is 768 in a
  // 10-bit mask, giving 768 / 4 = 192. A mask of zero, or one wholly above bit 15, selects nothing
  // from a 16-bit pixel and reads as 0, unless all three are zero, which means 5-5-5.
  const Case cases[] = {
      {"no masks: 5-5-5", {}, 0x7FFF, {248, 248, 248}},
      {"5-5-5 bit 15 ignored", {}, 0x8000 | (1 << 10), {8, 0, 0}},
      {"all zero: 5-5-5", {0, 0, 0}, 0x7C00, {248, 0, 0}},
      {"one zero mask gives 0", {0, 0x03E0, 0x001F}, 0xFFFF, {0, 248, 248}},
      {"wide mask keeps its top 8 bits", {0xFC00, 0x03FF, 0}, 0x0300 | 0x0C00, {12, 192, 0}},
      {"mask above 16 bits gives 0", {0xF8000000, 0x07E0, 0x001F}, 0xFFFF, {0, 252, 248}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpLayout s;
    s.width = 1;
    s.height = 1;
    s.bits = 16;
    s.compression = c.masks.empty() ? BMP_RGB : BMP_BITFIELDS;
    s.masks = c.masks;
    Put16(s.rows, c.pixel);
    // Two fill bytes bring the one-pixel row to the required multiple of four.
    Put16(s.rows, 0);
    ReadResult r = ReadBuilt(BuildBmp(s));
    ASSERT_NE(r.pixels, nullptr);
    EXPECT_EQ(r.At(0, 0), c.want);
  }
}

TEST(BmpRead, RowsStartAtTheDataOffset) {
  // 24 bits, a gap after the header.
  BmpLayout direct;
  direct.width = 2;
  direct.height = 1;
  // The rows start at byte 60 instead of 54. A reader that ignored the offset field would take the
  // 0xEE junk for the first pixel.
  direct.gap = 6;
  direct.rows = {1, 2, 3, 4, 5, 6, 0, 0};
  ReadResult r = ReadBuilt(BuildBmp(direct));
  ASSERT_NE(r.pixels, nullptr);
  EXPECT_EQ(r.At(0, 0), (Rgb{3, 2, 1}));
  EXPECT_EQ(r.At(1, 0), (Rgb{6, 5, 4}));

  // 8 bits with 16 colours used: 16 entries, then a gap, then the rows.
  BmpLayout paletted;
  paletted.width = 3;
  paletted.height = 2;
  paletted.bits = 8;
  // Sixteen entries end at 54 + 64 = 118 and the gap moves the rows to 128. A reader that assumed
  // the full 256 entries for 8 bits would run past the rows.
  paletted.colorsUsed = 16;
  for (int i = 0; i < 16; ++i)
    paletted.palette.push_back({uint8_t(i * 10), uint8_t(i * 10 + 1), uint8_t(i * 10 + 2)});
  paletted.gap = 10;
  paletted.rows = {15, 0, 7, 0, /* top row: */ 1, 2, 3, 0};
  r = ReadBuilt(BuildBmp(paletted));
  ASSERT_NE(r.pixels, nullptr);
  EXPECT_EQ(r.At(0, 0), (Rgb{10, 11, 12}));
  EXPECT_EQ(r.At(2, 0), (Rgb{30, 31, 32}));
  EXPECT_EQ(r.At(0, 1), (Rgb{150, 151, 152}));
  EXPECT_EQ(r.At(2, 1), (Rgb{70, 71, 72}));
}

TEST(BmpRead, PaletteIndexesBeyondTheColourCountAreBlack) {
  BmpLayout s;
  s.width = 4;
  s.height = 1;
  s.bits = 8;
  s.colorsUsed = 2;
  s.palette = {{10, 20, 30}, {40, 50, 60}};
  // With two entries the valid indexes are 0 and 1. Index 2 is the first one outside and 255 the
  // largest a byte can hold; both must give a defined colour, not whatever lies behind the table.
  s.rows = {0, 1, 2, 255};
  ReadResult r = ReadBuilt(BuildBmp(s));
  ASSERT_NE(r.pixels, nullptr);
  EXPECT_EQ(r.At(0, 0), (Rgb{10, 20, 30}));
  EXPECT_EQ(r.At(1, 0), (Rgb{40, 50, 60}));
  EXPECT_EQ(r.At(2, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(r.At(3, 0), (Rgb{0, 0, 0}));
}

TEST(BmpRead, LastRowWithoutFillBytesIsWhole) {
  BmpLayout s;
  s.width = 1;
  s.height = 2;
  // A 1-pixel row takes 3 bytes and one fill byte, 8 for both rows, yet only 7 are present. The
  // reader must accept this because no pixel data is lacking.
  s.rows = {1, 2, 3, 0, 4, 5, 6};  // the top row lacks its fill byte
  ReadResult r = ReadBuilt(BuildBmp(s));
  ASSERT_NE(r.pixels, nullptr);
  EXPECT_EQ(r.At(0, 0), (Rgb{6, 5, 4}));
  EXPECT_EQ(r.At(0, 1), (Rgb{3, 2, 1}));
}

// RLE on a 4 x 3 image whose palette entry i is (i, 10 i, 100 + i).
BmpLayout RleLayout(int bits, Bytes stream) {
  BmpLayout s;
  s.width = 4;
  s.height = 3;
  s.bits = static_cast<uint16_t>(bits);
  s.compression = bits == 8 ? BMP_RLE8 : BMP_RLE4;
  s.colorsUsed = 16;
  // Red equals the index, which lets Indexes recover the index from a decoded pixel. Green and
  // blue differ from it, so swapped channels are noticed as well.
  for (int i = 0; i < 16; ++i) s.palette.push_back({uint8_t(i), uint8_t(10 * i), uint8_t(100 + i)});
  s.rows = std::move(stream);
  return s;
}

// The image as palette indexes, top row first ('.' = a pixel never reached,
// which reads as entry 0).
std::string Indexes(const ReadResult& r) {
  // One character per pixel works for entries 0 to 9; entry 10 would print as ':' since the
  // characters simply continue after '9'.
  std::string out;
  for (int y = 0; y < r.height; ++y) {
    if (y) out += '/';
    for (int x = 0; x < r.width; ++x) out += static_cast<char>('0' + r.At(x, y).r);
  }
  return out;
}

TEST(BmpRead, RunLengthStreams) {
  struct Case {
    const char* name;
    int bits;
    Bytes stream;
    const char* want;  // nullptr: refused
  };
  // A pair (n, v) with n above 0 is a run; (0, 0) ends the line, (0, 1) ends the bitmap, (0, 2,
  // dx, dy) moves, and (0, n) from 3 on starts n literal pixels padded to an even byte count. In
  // the second case 2,5 fills the bottom row's start, 0,3,7,8,9,0 gives 789 plus a pad, and 1,1
  // begins the top row. An explicit end may leave pixels unwritten, whereas a stream that just
  // stops is accepted only once the top row is full.
  const Case cases[] = {
      {"end of bitmap only", 8, {0, 1}, "0000/0000/0000"},
      {"runs, end of line, absolute run with pad",
       8,
       {2, 5, 0, 0, 0, 3, 7, 8, 9, 0, 0, 0, 1, 1, 0, 1},
       "1000/7890/5500"},
      {"run past the row end is clipped", 8, {9, 3, 0, 0, 2, 4, 0, 1}, "0000/4400/3333"},
      {"delta moves right and up", 8, {0, 2, 1, 1, 1, 6, 0, 1}, "0000/0600/0000"},
      {"delta past the top ends decoding", 8, {1, 2, 0, 2, 0, 9, 1, 3}, "0000/0000/2000"},
      {"RLE4 runs alternate nibbles", 4, {3, 0x12, 0, 0, 0, 3, 0x45, 0x60, 0, 1}, "0000/4560/1210"},
      {"RLE4 absolute run of odd bytes skips a pad byte",
       4,
       {0, 5, 0x12, 0x34, 0x50, 0xFF, 0, 1},
       "0000/0000/1234"},
      {"stream ends before the last row", 8, {4, 1, 0, 0}, nullptr},
      {"stream ends inside an absolute run", 8, {0, 4, 1, 2}, nullptr},
      {"stream ends after the top row is full", 8, {4, 1, 0, 0, 4, 2, 0, 0, 4, 3}, "3333/2222/1111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r = ReadBuilt(BuildBmp(RleLayout(c.bits, c.stream)));
    if (c.want == nullptr) {
      EXPECT_EQ(r.pixels, nullptr);
      continue;
    }
    ASSERT_NE(r.pixels, nullptr);
    EXPECT_EQ(Indexes(r), c.want);
    // Indexes looks at red alone, so this compares one pixel with its whole palette entry.
    EXPECT_EQ(r.At(0, 0), (Rgb{uint8_t(r.At(0, 0).r), uint8_t(10 * r.At(0, 0).r),
                               uint8_t(100 + r.At(0, 0).r)}));
  }
}

// A run of up to 255 pixels takes two bytes; past the end of its row it
// writes nothing: a file of runs that all fall past the end of a one-pixel
// row reads as its first pixel, and a file of the same size whose every run
// makes a pixel (one per row of a 1-pixel-wide picture) reads whole. That
// the first costs no more than the second (nothing per pixel past the row)
// is measured by bench/hostile_read_bench, which makes the same two files:
// a time depends on the machine's load, so no test holds one.
TEST(BmpRead, RunsPastTheRowEndWriteNothing) {
  constexpr int kRows = 500000;
  struct Case {
    const char* name;
    int bits;
    uint8_t value;
  } const cases[] = {{"RLE8", 8, 5}, {"RLE4", 4, 0x55}};
  // 0x55 holds index 5 in both nibbles, so the RLE4 runs have the same colour as the RLE8 ones
  // whichever nibble a pixel takes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpLayout past = RleLayout(c.bits, {});
    past.width = 1;
    past.height = 1;
    BmpLayout real = past;
    real.height = kRows;
    // Each turn adds four bytes to both streams: two runs of 255 pixels for the one-pixel picture,
    // and a run of one pixel plus an end of line for the tall one. Both streams thus have
    // 2,000,000 bytes before the end marker.
    for (int i = 0; i < kRows; ++i) {
      for (uint8_t b : {uint8_t{255}, c.value, uint8_t{255}, c.value}) past.rows.push_back(b);
      for (uint8_t b : {uint8_t{1}, c.value, uint8_t{0}, uint8_t{0}}) real.rows.push_back(b);
    }
    // Both streams close with the end-of-bitmap code. In the tall picture it comes after the top
    // row's end of line, when the position is already above the picture, and that must still be
    // accepted.
    for (BmpLayout* s : {&past, &real}) {
      s->rows.push_back(0);
      s->rows.push_back(1);
    }
    const std::string pastPath = WriteBytes("runs_past.bmp", BuildBmp(past));
    const std::string realPath = WriteBytes("runs_real.bmp", BuildBmp(real));
    ReadResult r = ReadFile(pastPath);
    ASSERT_NE(r.pixels, nullptr);
    EXPECT_EQ(r.At(0, 0), (Rgb{5, 50, 105}));
    ReadResult whole = ReadFile(realPath);
    ASSERT_NE(whole.pixels, nullptr);
    ASSERT_EQ(whole.height, kRows);
    for (int y = 0; y < kRows; ++y) ASSERT_EQ(whole.At(0, y), (Rgb{5, 50, 105})) << y;
  }
}

// A valid 4 x 2 24-bit file, damaged field by field.
TEST(BmpRead, DamagedFilesAreRefused) {
  BmpLayout good;
  good.width = 4;
  good.height = 2;
  good.rows.assign(24, 0x80);
  // The undamaged file has to read first; otherwise the refusals below could come from a mistake
  // in the base layout and prove nothing.
  ASSERT_NE(ReadBuilt(BuildBmp(good)).pixels, nullptr);

  struct Case {
    const char* name;
    // forge alters the layout before the file is built, so offsets and sizes follow the change;
    // bytes alters the finished file and leaves the other fields as they were.
    std::function<void(BmpLayout&)> forge;
    std::function<void(Bytes&)> bytes;
  };
  // Do-nothing functions stand in for the unused half of a case, because calling an empty
  // std::function throws.
  auto none = [](BmpLayout&) {};
  auto same = [](Bytes&) {};
  // Byte 14 is the low byte of the header size, so 8 there falls below the core size; 0x10 in byte
  // 16 makes it 0x100028, far more than the 78 bytes of the file. The 32-bit case supplies its
  // full 4 x 2 x 4 = 32 row bytes, leaving the combination of depth and compression as the reason
  // for refusal. The short palette ends at byte 58 where four entries need 70.
  const Case cases[] = {
      {"empty file", none, [](Bytes& b) { b.clear(); }},
      {"no BM", none, [](Bytes& b) { b[1] = 'A'; }},
      {"ends inside the header", none, [](Bytes& b) { b.resize(30); }},
      {"ends inside the rows", none, [](Bytes& b) { b.resize(b.size() - 4); }},
      {"header size below 12", none, [](Bytes& b) { b[14] = 8; }},
      {"header larger than the file", none, [](Bytes& b) { b[16] = 0x10; }},
      {"top-down rows", [](BmpLayout& s) { s.height = -2; }, same},
      {"width 0", [](BmpLayout& s) { s.width = 0; }, same},
      {"24 bits with RLE8", [](BmpLayout& s) { s.compression = BMP_RLE8; }, same},
      {"32 bits with bit fields",
       [](BmpLayout& s) {
         s.bits = 32;
         s.compression = BMP_BITFIELDS;
         s.masks = {0xFF0000, 0xFF00, 0xFF};
         s.rows.assign(32, 0);
       },
       same},
      {"8 bits with RLE4",
       [](BmpLayout& s) {
         s.bits = 8;
         s.compression = BMP_RLE4;
         s.palette = {{1, 2, 3}};
         s.colorsUsed = 1;
       },
       same},
      {"2 bits", [](BmpLayout& s) { s.bits = 2; }, same},
      {"palette cut short",
       [](BmpLayout& s) {
         s.bits = 8;
         s.colorsUsed = 4;
         s.palette = {{1, 2, 3}};
         s.rows.clear();
       },
       same},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case keeps one damage from carrying over into the next.
    BmpLayout s = good;
    c.forge(s);
    Bytes b = BuildBmp(s);
    c.bytes(b);
    EXPECT_EQ(ReadBuilt(b).pixels, nullptr);
  }
}

TEST(BmpRead, PixelCountLimitRefusesBeforeAllocating) {
  BmpLayout s;
  s.width = 4;
  s.height = 2;
  s.rows.assign(24, 0);
  const Bytes bytes = BuildBmp(s);
  // The picture has 4 x 2 = 8 pixels, so limits of 7 and 8 test both sides of an inclusive bound.
  // The previous limit is kept and put back below; the checks in between are EXPECT because an
  // ASSERT would return early and leave the small limit in force for later tests.
  const int64_t before = SetImagePixelLimit(7);
  EXPECT_EQ(ReadBuilt(bytes).pixels, nullptr);
  SetImagePixelLimit(8);
  EXPECT_NE(ReadBuilt(bytes).pixels, nullptr);
  SetImagePixelLimit(before);

  // An RLE file of a few bytes may still describe a huge image.
  BmpLayout huge = RleLayout(8, {0, 1});
  // Ten thousand million pixels from a two-byte stream: the file's length says nothing about the
  // memory needed, and the product does not fit 32 bits either.
  huge.width = 100000;
  huge.height = 100000;
  EXPECT_EQ(ReadBuilt(BuildBmp(huge)).pixels, nullptr);
}

TEST(BmpRead, HeaderAloneGivesSizeAndLayout) {
  const std::string path = DataPath("four_core.bmp");
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // None of the expected values is -1, so an output that the function leaves untouched fails its
  // check.
  int w = -1, h = -1, bits = -1, colors = -1, compression = -1, core = -1;
  EXPECT_EQ(ReadBmpHeader(f, &w, &h, &bits, &colors, &compression, &core), 1);
  // The stream must be left just behind the headers, where the palette of this core file begins.
  EXPECT_EQ(std::ftell(f), 14 + 12);
  std::fclose(f);
  EXPECT_EQ(w, 13);
  EXPECT_EQ(h, 7);
  EXPECT_EQ(bits, 4);
  // The core header has no field for the colour count, so 16 follows from the depth: 2 to the
  // power 4.
  EXPECT_EQ(colors, 16);
  EXPECT_EQ(compression, 0);
  EXPECT_EQ(core, 1);

  // The 5-6-5 file's masks reach the 16-bit decoder through Bmp16Masks.
  const std::string path565 = DataPath("four_565.bmp");
  f = std::fopen(path565.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Null is allowed for outputs the caller does not want. bits and compression still hold 4 and 0
  // from the first file, so the checks below also show that they were rewritten.
  EXPECT_EQ(ReadBmpHeader(f, nullptr, nullptr, &bits, nullptr, &compression, nullptr), 1);
  std::fclose(f);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(compression, BMP_BITFIELDS);
  EXPECT_EQ(Bmp16Masks.red, 0xF800u);
  EXPECT_EQ(Bmp16Masks.green, 0x07E0u);
  EXPECT_EQ(Bmp16Masks.blue, 0x001Fu);
}

TEST(BmpRead, RowDecodersRefuseWhatTheirDepthDoesNotTake) {
  // Eight bytes that would decode as 2 x 1 pixels at any depth.
  const std::string path = WriteBytes("rows.bin", {1, 2, 3, 4, 5, 6, 7, 8});
  using Decoder = int (*)(FILE*, uint8_t*, int, int, int, int, int);
  struct Case {
    const char* name;
    Decoder decode;
    int colors, compression, want;
  };
  // The result is 1 for accepted and 0 for refused. Depths of 8 bits and less need at least one
  // colour, and RLE is accepted only by the depth it belongs to. The decoded pixels are not
  // examined here.
  const Case cases[] = {
      {"24 bits plain", ReadBmpRows24, 0, BMP_RGB, 1},
      {"24 bits RLE8", ReadBmpRows24, 0, BMP_RLE8, 0},
      {"32 bits bit fields", ReadBmpRows32, 0, BMP_BITFIELDS, 0},
      {"16 bits bit fields", ReadBmpRows16, 0, BMP_BITFIELDS, 1},
      {"8 bits RLE4", ReadBmpRows8, 1, BMP_RLE4, 0},
      {"8 bits without colours", ReadBmpRows8, 0, BMP_RGB, 0},
      {"4 bits RLE8", ReadBmpRows4, 1, BMP_RLE8, 0},
      {"1 bit RLE8", ReadBmpRows1, 1, BMP_RLE8, 0},
      {"1 bit, one colour", ReadBmpRows1, 1, BMP_RGB, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reopened for each case so that the decoder starts at byte 0 whatever the one before
    // consumed.
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t out[6] = {};
    EXPECT_EQ(c.decode(f, out, 2, 1, c.colors, c.compression, 0), c.want);
    std::fclose(f);
  }
}

TEST(BmpHelpers, RoundUpTo) {
  EXPECT_EQ(RoundUpTo(8, 4), 8);
  EXPECT_EQ(RoundUpTo(9, 4), 12);
  EXPECT_EQ(RoundUpTo(0, 8), 0);
  // Negative values are rounded away from zero, to -8 and not -4; multiples, including 0, stay as
  // they are.
  EXPECT_EQ(RoundUpTo(-5, 4), -8);
  EXPECT_EQ(RoundUpTo(39, 8), 40);
}

// ------------------------------------------------------------ direct writing

struct MemFile {
  // path must stay declared before f: members are initialised in declaration order, and opening f
  // uses path.
  std::string path;
  FILE* f = nullptr;
  explicit MemFile(const std::string& name) : path(ScratchPath(name)), f(std::fopen(path.c_str(), "wb")) {}
  // Closing comes first because stdio may still hold written bytes in its buffer. Call it once at
  // most: f is null afterwards, which keeps the destructor from closing the stream again.
  Bytes Close() {
    std::fclose(f);
    f = nullptr;
    return ReadBytes(path);
  }
  // Covers tests that leave early through a failed ASSERT before Close.
  ~MemFile() {
    if (f) std::fclose(f);
  }
};

// A fixed seed gives the same picture on each run, as the output of mt19937 is laid down by the
// C++ standard, so a failure can be repeated.
std::vector<uint8_t> RandomImage(int w, int h, int channels, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * channels);
  for (auto& v : p) v = static_cast<uint8_t>(gen());
  return p;
}

TEST(BmpWrite, ScreenFileIsTheBytesTheEngineParses) {
  // Two symbol bands of 48 x 80: the editor's screen strip.
  const int w = 48, h = 160;
  const std::vector<uint8_t> strip = RandomImage(w, h, 3, 7);
  MemFile out("screen.bmp");
  ASSERT_EQ(WriteBmpFile(out.f, strip.data(), w, h, 3, 24, COLOR_MODE_AS_IS, 0), 0);
  const Bytes bytes = out.Close();

  ASSERT_EQ(bytes.size(), 23094u);  // 54 + 144 x 160
  // The file size 23094 is 0x5A36, stored low byte first. The next two checks are the data offset
  // 54 and the depth 24.
  EXPECT_EQ(Bytes(bytes.begin() + 2, bytes.begin() + 6), (Bytes{0x36, 0x5A, 0x00, 0x00}));
  EXPECT_EQ(Bytes(bytes.begin() + 10, bytes.begin() + 14), (Bytes{0x36, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(bytes.begin() + 28, bytes.begin() + 30), (Bytes{0x18, 0x00}));
  // The first stored pixel is the left one of the last picture row, with its channels reversed.
  const uint8_t* bottomLeft = strip.data() + static_cast<size_t>(h - 1) * w * 3;
  EXPECT_EQ(bytes[54], bottomLeft[2]);
  EXPECT_EQ(bytes[55], bottomLeft[1]);
  EXPECT_EQ(bytes[56], bottomLeft[0]);

  ScreenImage parsed;
  EXPECT_EQ(ParseScreenFile(bytes.data(), bytes.size(), &parsed), ScreenFileStatus::kOk);
  EXPECT_EQ(parsed.symbolCount, 2);
  // The general BMP writer and the screen file builder must agree byte for byte, so a change to
  // the header fields of either one shows here.
  EXPECT_EQ(bytes, BuildScreenFile(strip.data(), 2));
}

TEST(BmpWrite, RowsArePaddedToFourBytes) {
  const std::vector<uint8_t> image = RandomImage(5, 2, 3, 1);
  MemFile out("pad.bmp");
  ASSERT_EQ(WriteBmpDirectRows(out.f, image.data(), 5, 2, 3, 24), 0);
  const Bytes bytes = out.Close();
  // Five pixels take 15 bytes and one fill byte, so the file has 54 + 2 x 16 = 86 bytes and the
  // fill bytes sit at 15 and 31 of the pixel data.
  ASSERT_EQ(bytes.size(), 86u);
  EXPECT_EQ(Get32(bytes, 2), 86u);
  EXPECT_EQ(bytes[54 + 15], 0);
  EXPECT_EQ(bytes[54 + 31], 0);
  EXPECT_EQ(bytes[54 + 16], image[2]);  // the top row is stored second: its first blue
}

TEST(BmpWrite, SixteenBitPixels) {
  struct Case {
    Rgb color;
    uint8_t low, high;
  };
  // Each channel keeps its top five bits, packed as red, green, blue from bit 14 down. For 8, 16,
  // 24 these are 1, 2 and 3: 1024 + 64 + 3 = 0x0443, stored as 0x43, 0x04.
  const Case cases[] = {{{255, 0, 0}, 0x00, 0x7C},
                        {{0, 255, 0}, 0xE0, 0x03},
                        {{0, 0, 255}, 0x1F, 0x00},
                        {{255, 255, 255}, 0xFF, 0x7F},
                        {{8, 16, 24}, 0x43, 0x04}};
  for (const Case& c : cases) {
    const uint8_t px[3] = {c.color.r, c.color.g, c.color.b};
    MemFile out("sixteen.bmp");
    ASSERT_EQ(WriteBmpDirectRows(out.f, px, 1, 1, 3, 16), 0);
    const Bytes bytes = out.Close();
    ASSERT_EQ(bytes.size(), 58u);
    EXPECT_EQ(bytes[28], 16);
    EXPECT_EQ(bytes[30], 0);  // compression 0
    EXPECT_EQ(bytes[54], c.low);
    EXPECT_EQ(bytes[55], c.high);
  }
}

TEST(BmpWrite, RoundTrips) {
  struct Case {
    int bits;
    uint16_t channels;
  };
  for (const Case& c : {Case{24, 3}, Case{24, 1}, Case{16, 3}, Case{16, 1}, Case{32, 3}}) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.channels << " channels");
    // Seven pixels make rows that need filling: 21 + 3 bytes at 24 bits and 14 + 2 at 16 bits. A
    // wrong row length on either side would shift the rows after the first.
    const int w = 7, h = 5;
    const std::vector<uint8_t> image = RandomImage(w, h, c.channels, c.bits + c.channels);
    MemFile out("round.bmp");
    ASSERT_EQ(WriteBmpDirectRows(out.f, image.data(), w, h, c.channels, c.bits), 0);
    // The bytes are not needed here, but the file has to be closed before ReadFile opens it, or
    // buffered rows could be absent.
    out.Close();
    ReadResult r = ReadFile(out.path);
    ASSERT_NE(r.pixels, nullptr);
    ASSERT_EQ(r.width, w);
    ASSERT_EQ(r.height, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = image.data() + (static_cast<size_t>(y) * w + x) * c.channels;
        // One-channel input comes back as three equal components, because the reader delivers 3
        // channels.
        Rgb want = c.channels == 3 ? Rgb{p[0], p[1], p[2]} : Rgb{p[0], p[0], p[0]};
        if (c.bits == 16)  // five bits per channel, times 8
          want = {uint8_t(want.r & 0xF8), uint8_t(want.g & 0xF8), uint8_t(want.b & 0xF8)};
        ASSERT_EQ(r.At(x, y), want) << x << "," << y;
      }
  }
}

TEST(BmpWrite, FailuresAreReported) {
  const uint8_t px[3] = {1, 2, 3};
  EXPECT_EQ(WriteBmpDirectRows(nullptr, px, 1, 1, 3, 24), -1);
  EXPECT_EQ(PutLE16(nullptr, 1), -1);
  EXPECT_EQ(PutLE32(nullptr, 1), -1);
  {
    MemFile out("bad.bmp");
    EXPECT_EQ(WriteBmpHeader(out.f, 0, 1, 24, 0), -1);
    EXPECT_EQ(WriteBmpHeader(out.f, 1, 0, 24, 0), -1);
    // 256 is the most colours an 8-bit index can address, so 257 is the first count to refuse.
    EXPECT_EQ(WriteBmpHeader(out.f, 1, 1, 24, 257), -1);
    // 24-bit rows of 65,536 x 65,536 pixels do not fit the size field.
    EXPECT_EQ(WriteBmpHeader(out.f, 65536, 65536, 24, 0), -1);
  }
  // A stream that cannot be written: every write fails.
  const std::string path = WriteBytes("readonly.bmp", {});
  // Opening an existing empty file for reading gives a valid stream on which writes fail, unlike
  // the null streams above.
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(WriteBmpDirectRows(f, px, 1, 1, 3, 24), -1);
  EXPECT_EQ(WriteBmpHeader(f, 1, 1, 24, 0), -1);  // the stream is now in error
  std::fclose(f);

  // A full disk: the writes land in the stream's buffer, the flush fails.
  FILE* full = std::fopen("/dev/full", "wb");
  // The skip ends the test at this point, after the checks above have already run.
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(WriteBmpFile(full, px, 1, 1, 3, 24, COLOR_MODE_AS_IS, 0), -1);
  std::fclose(full);
  full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  // The same failure through the palette path: 24 bits wrote direct rows, 8 bits writes a palette
  // and indexes. Both have to report a failed flush, since a small file fits in the buffer and the
  // individual writes succeed.
  EXPECT_EQ(WriteBmpFile(full, px, 1, 1, 3, 8, COLOR_MODE_AS_IS, 0), -1);
  std::fclose(full);
}

// ------------------------------------------------------------ palette writing

struct Written {
  Bytes bytes;
  ReadResult image;
};

Written WritePalette(const std::vector<uint8_t>& pixels, int w, int h, uint16_t channels, int bits,
                     ColorMode mode) {
  MemFile out("palette.bmp");
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
  // void. Callers check image.pixels themselves.
  EXPECT_EQ(WriteBmpFile(out.f, pixels.data(), w, h, channels, bits, mode, 0), 0);
  Written result;
  result.bytes = out.Close();
  result.image = ReadFile(out.path);
  return result;
}

TEST(BmpWrite, PaletteFilesByBits) {
  const Rgb a{200, 10, 10}, b{10, 200, 10}, c{10, 10, 200};
  struct Case {
    int bits;
    std::vector<Rgb> colors;  // one row
    int fileBits;
    Bytes row;  // the stored row, fill bytes included
  };
  // Palette entries are numbered in order of first appearance. At 4 bits c, b, a, a, b becomes 0,
  // 1, 2, 2, 1, packed high nibble first as 0x01, 0x22, 0x10 and one fill byte. A request for 2
  // bits is stored with 4 bits per pixel.
  const Case cases[] = {
      // The first pixel's colour is entry 0: indexes 0101010101, bits from the top.
      {1, {a, b, a, b, a, b, a, b, a, b}, 1, {0x55, 0x40, 0, 0}},
      {2, {a, b, c}, 4, {0x01, 0x20, 0, 0}},
      {4, {c, b, a, a, b}, 4, {0x01, 0x22, 0x10, 0}},
      {8, {a, b, c, c, b, a}, 8, {0, 1, 2, 2, 1, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bits);
    const int w = static_cast<int>(k.colors.size());
    Written out = WritePalette(ImageOf(k.colors), w, 1, 3, k.bits, COLOR_MODE_AS_IS);
    const Bytes& bytes = out.bytes;
    // The palette holds the colours in use and not the full table for the depth, so with three
    // colours the rows start at 54 + 12 = 66, even in the 8-bit file.
    const size_t colorCount = k.bits == 1 ? 2 : 3;  // the image's own colours only
    ASSERT_EQ(bytes.size(), 54 + 4 * colorCount + k.row.size());
    EXPECT_EQ(Get32(bytes, 2), bytes.size());
    EXPECT_EQ(Get32(bytes, 10), 54 + 4 * colorCount);
    EXPECT_EQ(bytes[28], k.fileBits);
    EXPECT_EQ(Get32(bytes, 46), colorCount);
    // Entry 0 is the first pixel's colour as blue, green, red, 0.
    EXPECT_EQ(Bytes(bytes.begin() + 54, bytes.begin() + 58),
              (Bytes{k.colors[0].b, k.colors[0].g, k.colors[0].r, 0}));
    EXPECT_EQ(Bytes(bytes.end() - static_cast<long>(k.row.size()), bytes.end()), k.row);
    ASSERT_NE(out.image.pixels, nullptr);
    for (int x = 0; x < w; ++x) EXPECT_EQ(out.image.At(x, 0), k.colors[x]) << x;
  }
}

TEST(BmpWrite, PaletteModes) {
  // A gray wedge in 1 channel: 4 gray levels give the ramp 0, 85, 170, 255.
  std::vector<uint8_t> wedge;
  for (int x = 0; x < 256; ++x) wedge.push_back(static_cast<uint8_t>(x));
  // Two bits allow four levels, spaced 255 / 3 = 85 apart. The checks leave open where the wedge
  // switches from one level to the next but fix both ends.
  Written gray = WritePalette(wedge, 256, 1, 1, 2, COLOR_MODE_GRAY_LEVELS);
  ASSERT_NE(gray.image.pixels, nullptr);
  EXPECT_EQ(Get32(gray.bytes, 46), 4u);
  for (int x = 0; x < 256; ++x) {
    const Rgb got = gray.image.At(x, 0);
    EXPECT_TRUE(got.r == got.g && got.g == got.b);
    EXPECT_TRUE(got.r == 0 || got.r == 85 || got.r == 170 || got.r == 255) << int(got.r);
  }
  EXPECT_EQ(gray.image.At(0, 0).r, 0);
  EXPECT_EQ(gray.image.At(255, 0).r, 255);

  // Colours of the cube are kept exactly by the uniform palette.
  const std::vector<Rgb> cube = {{0, 0, 0}, {255, 36, 85}, {73, 219, 170}, {255, 255, 255}};
  // Red and green here are multiples of 255 / 7 rounded (36, 73, 219) and blue ones of 255 / 3
  // (85, 170), so these colours lie on the grid of the palette and need no rounding. Only the four
  // used entries reach the file.
  Written uniform = WritePalette(ImageOf(cube), 4, 1, 3, 8, COLOR_MODE_UNIFORM_PALETTE);
  ASSERT_NE(uniform.image.pixels, nullptr);
  EXPECT_EQ(Get32(uniform.bytes, 46), 4u);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(uniform.image.At(x, 0), cube[x]) << x;

  // Many colours into 16 entries: a 4-bit file whose colours are all entries.
  const std::vector<uint8_t> noise = RandomImage(40, 30, 3, 5);
  // 1200 random pixels have far more than 16 colours, which forces a reduction; the exact pixels
  // are therefore not compared, only the depth and the entry count.
  Written reduced = WritePalette(noise, 40, 30, 3, 4, COLOR_MODE_AS_IS);
  ASSERT_NE(reduced.image.pixels, nullptr);
  EXPECT_EQ(reduced.bytes[28], 4);
  EXPECT_EQ(Get32(reduced.bytes, 46), 16u);
}

TEST(BmpWrite, BitsOutsideOneToEightWriteDirectly) {
  const std::vector<uint8_t> image = RandomImage(3, 2, 3, 9);
  // 0 and 9 are the nearest values outside the palette range. Only 16 keeps its own depth; the
  // others, 32 included, come out as 24-bit files.
  for (int bits : {0, 9, 16, 24, 32}) {
    MemFile out("direct.bmp");
    ASSERT_EQ(WriteBmpFile(out.f, image.data(), 3, 2, 3, bits, COLOR_MODE_AS_IS, 0), 0);
    const Bytes bytes = out.Close();
    EXPECT_EQ(bytes[28], bits == 16 ? 16 : 24) << bits;
  }
}

}  // namespace
