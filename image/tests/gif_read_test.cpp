#include "image/gif_read.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/pixel_limit.h"
#include "image/tests/bmpgif_test_support.h"

namespace {

using namespace bmpgif_test;

ReadResult ReadFile(const std::string& path) {
  ReadResult r;
  r.pixels.reset(ReadGifFile(path.c_str(), &r.width, &r.height, &r.xres, &r.yres, &r.channels));
  return r;
}

// Colour table entry i of the hand-made files.
Rgb Entry(int i) { return {uint8_t(i * 10), uint8_t(i * 20 + 1), uint8_t(i * 30 + 2)}; }

// Packs LZW codes least significant bit first, widening the codes the way the
// GIF format does: after each code that adds a string (every code but the first
// after a clear), and while the table has room, the width grows once the next
// free code no longer fits. The test writes the code values by hand; only their
// bit widths come from here.
Bytes PackCodes(int minCodeSize, const std::vector<int>& codes) {
  const int clear = 1 << minCodeSize;
  int width = minCodeSize + 1, nextFree = clear + 2;
  bool first = true, start = true;
  Bytes out;
  uint32_t buffer = 0;
  int held = 0;
  for (int code : codes) {
    buffer |= static_cast<uint32_t>(code) << held;
    held += width;
    while (held >= 8) {
      out.push_back(static_cast<uint8_t>(buffer));
      buffer >>= 8;
      held -= 8;
    }
    // The first code of a stream counts as a clear code, whatever it is.
    if (code == clear || start) {
      start = false;
      width = minCodeSize + 1;
      nextFree = clear + 2;
      first = true;
      continue;
    }
    if (first) {
      first = false;
      continue;
    }
    if (nextFree < 4096) {
      ++nextFree;
      if (nextFree > (1 << width) - 1 && width < 12) ++width;
    }
  }
  if (held > 0) out.push_back(static_cast<uint8_t>(buffer));
  return out;
}

struct GifLayout {
  const char* signature = "GIF89a";
  int width = 4;
  int height = 1;
  int globalEntries = 4;  // a power of two from 2 to 256, or 0 for none
  bool interlaced = false;
  int minCodeSize = 2;
  std::vector<int> codes;
  bool terminator = true;  // zero-length block after the data
  bool trailer = true;
  int screenWidth = 0;     // 0: the image's size
  int screenHeight = 0;
  Bytes extensions;        // blocks before the image descriptor
  int left = 0, top = 0;
  int localEntries = 0;    // local table of entries 40, 41, ... of the test colours
};

Bytes BuildGif(const GifLayout& s) {
  Bytes b(s.signature, s.signature + 6);
  Put16(b, static_cast<uint32_t>(s.screenWidth ? s.screenWidth : s.width));
  Put16(b, static_cast<uint32_t>(s.screenHeight ? s.screenHeight : s.height));
  auto sizeBits = [](int entries) {
    int bits = 0;
    while (entries > (2 << bits)) ++bits;
    return bits;
  };
  b.push_back(static_cast<uint8_t>(s.globalEntries ? 0x80 | sizeBits(s.globalEntries) : 0));
  b.push_back(0);
  b.push_back(0);
  for (int i = 0; i < s.globalEntries; ++i) {
    const Rgb c = Entry(i);
    b.insert(b.end(), {c.r, c.g, c.b});
  }
  b.insert(b.end(), s.extensions.begin(), s.extensions.end());
  b.push_back(0x2C);
  Put16(b, static_cast<uint32_t>(s.left));
  Put16(b, static_cast<uint32_t>(s.top));
  Put16(b, static_cast<uint32_t>(s.width));
  Put16(b, static_cast<uint32_t>(s.height));
  b.push_back(static_cast<uint8_t>((s.interlaced ? 0x40 : 0) |
                                   (s.localEntries ? 0x80 | sizeBits(s.localEntries) : 0)));
  for (int i = 0; i < s.localEntries; ++i) {
    const Rgb c = Entry(40 + i);
    b.insert(b.end(), {c.r, c.g, c.b});
  }
  b.push_back(static_cast<uint8_t>(s.minCodeSize));
  const Bytes data = PackCodes(s.minCodeSize, s.codes);
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    b.push_back(static_cast<uint8_t>(n));
    b.insert(b.end(), data.begin() + at, data.begin() + at + n);
  }
  if (s.terminator) b.push_back(0);
  if (s.trailer) b.push_back(0x3B);
  return b;
}

// The image as colour-table indexes of the hand-made files, top row first.
std::string Indexes(const ReadResult& r) {
  std::string out;
  for (int y = 0; y < r.height; ++y) {
    if (y) out += '/';
    for (int x = 0; x < r.width; ++x) {
      const Rgb c = r.At(x, y);
      int i = 0;
      while (i < 256 && !(Entry(i) == c)) ++i;
      out += c == Rgb{0, 0, 0} ? '#' : static_cast<char>('0' + i);  // '#': black
    }
  }
  return out;
}

TEST(GifRead, FilesFromAnotherProgram) {
  for (const char* file : {"four.gif", "four_il.gif", "multi.gif"}) {
    SCOPED_TRACE(file);
    ReadResult r = ReadFile(DataPath(file));
    ASSERT_NE(r.pixels, nullptr);
    EXPECT_EQ(r.width, kPatternWidth);
    EXPECT_EQ(r.height, kPatternHeight);
    EXPECT_EQ(r.channels, 3);
    EXPECT_EQ(r.xres, 1);
    EXPECT_EQ(r.yres, 1);
    for (int y = 0; y < kPatternHeight; ++y)
      for (int x = 0; x < kPatternWidth; ++x) ASSERT_EQ(r.At(x, y), FourColorPixel(x, y)) << x << "," << y;
  }
}

TEST(GifRead, HandMadeStreams) {
  const int clear = 4, end = 5;  // minimum code size 2
  struct Case {
    const char* name;
    GifLayout layout;
    const char* want;  // nullptr: refused
  };
  auto lzw = [](int w, int h, std::vector<int> codes) {
    GifLayout s;
    s.width = w;
    s.height = h;
    s.codes = std::move(codes);
    return s;
  };
  auto with = [](GifLayout s, auto change) {
    change(s);
    return s;
  };
  const Case cases[] = {
      {"literals", lzw(4, 1, {clear, 0, 1, 2, 3, end}), "0123"},
      {"strings from the table", lzw(6, 1, {clear, 1, 2, 6, 7, end}), "121221"},
      {"code equal to the next free code", lzw(3, 1, {clear, 0, 6, end}), "000"},
      {"a first code that is no clear code is consumed as one",
       lzw(4, 1, {1, 0, 1, 2, 3, end}),
       "0123"},
      {"values beyond the last row are dropped", lzw(2, 1, {clear, 0, 1, 2, 3, end}), "01"},
      {"pixels never reached keep index 0", lzw(3, 1, {clear, 1, end}), "100"},
      {"clear codes midway", lzw(4, 1, {clear, 3, clear, 2, 1, clear, 0, end}), "3210"},
      {"code beyond the table", lzw(4, 1, {clear, 0, 7, end}), nullptr},
      {"string code right after a clear", lzw(4, 1, {clear, 6, end}), nullptr},
      {"no end code before the terminator", lzw(2, 1, {clear, 0, 1}), nullptr},
      {"end code, then nothing", with(lzw(2, 1, {clear, 0, 1, end}), [](GifLayout& s) {
         s.terminator = false;
         s.trailer = false;
       }),
       "01"},
      {"minimum code size 12", with(lzw(2, 1, {}), [](GifLayout& s) { s.minCodeSize = 12; }),
       nullptr},
      {"index beyond the colour table is black",
       with(lzw(2, 1, {clear, 1, 3, end}), [](GifLayout& s) { s.globalEntries = 2; }),
       "1#"},
      {"no colour table at all", with(lzw(2, 1, {clear, 1, 3, end}), [](GifLayout& s) {
         s.globalEntries = 0;
       }),
       "##"},
      {"values above 255 are not stored",
       with(lzw(3, 1, {512, 300, 1, 2, 513}), [](GifLayout& s) { s.minCodeSize = 9; }),
       "120"},
      // 514 is the string 300 1: its 300 is refused like the literal's.
      {"values above 255 inside strings are not stored either",
       with(lzw(3, 1, {512, 300, 1, 514, 513}), [](GifLayout& s) { s.minCodeSize = 9; }),
       "110"},
      // 514 is the next free code: 300 300, both refused.
      {"a string of values above 255 alone stores nothing",
       with(lzw(2, 1, {512, 300, 514, 2, 513}), [](GifLayout& s) { s.minCodeSize = 9; }),
       "20"},
      {"lower-case signature", with(lzw(2, 1, {clear, 0, 1, end}), [](GifLayout& s) {
         s.signature = "gif89a";
       }),
       nullptr},
      {"other version", with(lzw(2, 1, {clear, 0, 1, end}), [](GifLayout& s) {
         s.signature = "GIF88a";
       }),
       nullptr},
      {"GIF87a", with(lzw(2, 1, {clear, 0, 1, end}), [](GifLayout& s) { s.signature = "GIF87a"; }),
       "01"},
      {"width 0", lzw(0, 1, {clear, 0, end}), nullptr},
      {"interlaced, height 2: passes 0 and 3",
       with(lzw(1, 2, {clear, 1, 2, end}), [](GifLayout& s) { s.interlaced = true; }),
       "1/2"},
      {"interlaced, height 5",
       with(lzw(1, 5, {clear, 0, 1, 2, 3, 0, end}), [](GifLayout& s) { s.interlaced = true; }),
       "0/3/2/0/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r = ReadFile(WriteBytes("hand.gif", BuildGif(c.layout)));
    if (c.want == nullptr) {
      EXPECT_EQ(r.pixels, nullptr);
      continue;
    }
    ASSERT_NE(r.pixels, nullptr);
    EXPECT_EQ(Indexes(r), c.want);
  }
}

TEST(GifRead, FileCutShortInsideThePixelData) {
  GifLayout s;
  s.width = 40;
  s.height = 1;
  s.codes = {4};
  for (int i = 0; i < 40; ++i) s.codes.push_back(i % 4);
  s.codes.push_back(5);
  Bytes b = BuildGif(s);
  ASSERT_NE(ReadFile(WriteBytes("whole.gif", b)).pixels, nullptr);
  b.resize(b.size() - 6);  // trailer, terminator and the last data bytes
  EXPECT_EQ(ReadFile(WriteBytes("cut.gif", b)).pixels, nullptr);
}

TEST(GifRead, FullTableKeepsTwelveBitCodesUntilTheNextClear) {
  // 5,000 literals without a clear: the table fills after 3,838 of them and
  // the rest arrive as 12-bit codes that add no string.
  GifLayout s;
  s.width = 5000;
  s.height = 1;
  s.globalEntries = 256;
  s.minCodeSize = 8;
  s.codes = {256};
  for (int i = 0; i < 5000; ++i) s.codes.push_back(i % 25);
  s.codes.push_back(257);
  ReadResult r = ReadFile(WriteBytes("full.gif", BuildGif(s)));
  ASSERT_NE(r.pixels, nullptr);
  for (int x = 0; x < 5000; ++x) ASSERT_EQ(r.At(x, 0), Entry(x % 25)) << x;
}

// Image data that builds the longest string the table holds (code 4095, made
// of codes that each extend the one before: 4,091 zeros at minimum code size
// 2, or copies of `literal` at another) and then repeats that code `repeats`
// times before `tail` (the end code, or damage).
std::vector<int> LongestStringRepeated(int repeats, std::vector<int> tail, int minCodeSize = 2,
                                       int literal = 0) {
  const int clear = 1 << minCodeSize;
  std::vector<int> codes = {clear, literal};
  for (int code = clear + 2; code <= 4095; ++code) codes.push_back(code);
  codes.insert(codes.end(), static_cast<size_t>(repeats), 4095);
  codes.insert(codes.end(), tail.begin(), tail.end());
  return codes;
}

TEST(GifRead, DataAfterAFullPictureIsFollowedToTheEndCodeWithoutExpanding) {
  // Each repeat of code 4095 stands for 4,091 values; once the picture is
  // full none of them can be stored, and expanding them anyway made the
  // reader's work grow with 4,091 times the data. The decoder's count of the
  // values it expanded shows the work: at most the picture plus one string.
  constexpr int kRepeats = 3000;
  struct Case {
    const char* name;
    int width, height;
    bool interlaced;
    std::vector<int> tail;
    bool decodes;
  };
  const Case cases[] = {
      {"1 x 1", 1, 1, false, {5}, true},
      {"7 x 5 interlaced", 7, 5, true, {5}, true},
      {"a code beyond the table after the picture", 1, 1, false, {4095, 4, 0, 7, 5}, false},
      {"no end code after the picture", 1, 1, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifLayout s;
    s.width = c.width;
    s.height = c.height;
    s.interlaced = c.interlaced;
    s.codes = LongestStringRepeated(kRepeats, c.tail);
    const std::string path = WriteBytes("long.gif", BuildGif(s));

    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    GifReadContext ctx;
    ctx.stream = f;
    ASSERT_EQ(ReadGifHeader(&ctx), 1);
    std::vector<uint8_t> indices(static_cast<size_t>(c.width) * c.height, 9);
    ctx.indices = indices.data();
    ctx.pass = c.interlaced ? 0 : 3;
    ctx.rowStep = c.interlaced ? 8 : 1;
    const int result = DecodeGifLzw(&ctx);
    std::fclose(f);
    EXPECT_EQ(result, c.decodes ? GIF_DECODE_OK : GIF_DECODE_DAMAGED);
    EXPECT_LE(ctx.valuesExpanded, static_cast<uint64_t>(c.width) * c.height + 4096);
    // All values are zeros: every pixel was reached.
    EXPECT_EQ(indices, std::vector<uint8_t>(indices.size(), 0));

    ReadResult r = ReadFile(path);
    if (!c.decodes) {
      EXPECT_EQ(r.pixels, nullptr);
      continue;
    }
    ASSERT_NE(r.pixels, nullptr);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) EXPECT_EQ(r.At(x, y), Entry(0)) << x << "," << y;
  }
}

TEST(GifRead, StringsOfValuesAbove255CostNothingWhileThePictureWaits) {
  // Minimum code size 9: the longest string is 3,583 copies of 300, which the
  // picture refuses, so it never fills and every repeat would be expanded
  // value by value for nothing. The work stays within the picture plus one
  // string, and the picture keeps what the sink had.
  GifLayout s;
  s.width = 2;
  s.height = 1;
  s.minCodeSize = 9;
  s.codes = LongestStringRepeated(3000, {513}, 9, 300);
  const std::string path = WriteBytes("refused.gif", BuildGif(s));

  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  GifReadContext ctx;
  ctx.stream = f;
  ASSERT_EQ(ReadGifHeader(&ctx), 1);
  std::vector<uint8_t> indices(2, 9);
  ctx.indices = indices.data();
  const int result = DecodeGifLzw(&ctx);
  std::fclose(f);
  EXPECT_EQ(result, GIF_DECODE_OK);
  EXPECT_LE(ctx.valuesExpanded, 2u + 4096u);
  EXPECT_EQ(indices, (std::vector<uint8_t>{9, 9}));
}

// Files written with giflib's own encoder.
struct GifWriter {
  GifFileType* gif = nullptr;
  explicit GifWriter(const std::string& path) {
    int error = 0;
    gif = EGifOpenFileName(path.c_str(), false, &error);
    EGifSetGifVersion(gif, true);
  }
  ~GifWriter() {
    int error = 0;
    if (gif) EGifCloseFile(gif, &error);
  }
};

ColorMapObject* Map(int count, int first) {
  ColorMapObject* map = GifMakeMapObject(count, nullptr);
  for (int i = 0; i < count; ++i) {
    const Rgb c = Entry(first + i);
    map->Colors[i] = {c.r, c.g, c.b};
  }
  return map;
}

TEST(GifRead, InterlacedImagesOfEveryShortHeight) {
  for (int h = 1; h <= 17; ++h) {
    SCOPED_TRACE(h);
    const std::string path = ScratchPath("interlaced.gif");
    {
      GifWriter w(path);
      ColorMapObject* map = Map(32, 0);
      ASSERT_EQ(EGifPutScreenDesc(w.gif, 3, h, 5, 0, map), GIF_OK);
      GifFreeMapObject(map);
      ASSERT_EQ(EGifPutImageDesc(w.gif, 0, 0, 3, h, true, nullptr), GIF_OK);
      // Rows in the order of the four passes; row r holds index r.
      const int passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
      for (const auto& p : passes)
        for (int row = p[0]; row < h; row += p[1]) {
          GifPixelType line[3] = {GifPixelType(row), GifPixelType(row), GifPixelType(row)};
          ASSERT_EQ(EGifPutLine(w.gif, line, 3), GIF_OK);
        }
    }
    ReadResult r = ReadFile(path);
    ASSERT_NE(r.pixels, nullptr);
    for (int y = 0; y < h; ++y) EXPECT_EQ(r.At(2, y), Entry(y)) << y;
  }
}

TEST(GifRead, LocalTableOverGlobalSmallImageTransparentIndex) {
  GifLayout s;
  s.globalEntries = 256;
  s.localEntries = 4;
  s.screenWidth = 20;
  s.screenHeight = 20;
  s.left = 5;
  s.top = 6;
  s.width = 8;
  s.height = 1;
  s.minCodeSize = 3;
  s.codes = {8, 0, 1, 2, 3, 4, 5, 6, 7, 9};
  // A graphic control extension naming index 2 transparent, a comment and an
  // application extension.
  s.extensions = {0x21, 0xF9, 4, 1, 0, 0, 2, 0, 0x21, 0xFE, 3, 'a', 'b', 'c', 0,
                  0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                  3, 1, 0, 0, 0};
  ReadResult r = ReadFile(WriteBytes("local.gif", BuildGif(s)));
  ASSERT_NE(r.pixels, nullptr);
  EXPECT_EQ(r.width, 8);
  EXPECT_EQ(r.height, 1);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(r.At(x, 0), Entry(40 + x)) << x;
  for (int x = 4; x < 8; ++x) EXPECT_EQ(r.At(x, 0), Entry(x)) << x;
}

TEST(GifRead, HeaderStopsAtTheCodeSize) {
  GifLayout s;
  s.codes = {4, 0, 1, 2, 3, 5};
  const std::string path = WriteBytes("header.gif", BuildGif(s));
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  GifReadContext ctx;
  ctx.stream = f;
  EXPECT_EQ(ReadGifHeader(&ctx), 1);
  EXPECT_EQ(ctx.width, 4);
  EXPECT_EQ(ctx.height, 1);
  EXPECT_EQ(ctx.interlaced, 0);
  EXPECT_EQ(std::getc(f), 2);
  std::fclose(f);
}

TEST(GifRead, PixelCountLimit) {
  GifLayout s;
  s.width = 4;
  s.height = 2;
  s.codes = {4, 0, 1, 2, 3, 0, 1, 2, 3, 5};
  const std::string path = WriteBytes("limit.gif", BuildGif(s));
  const int64_t before = SetImagePixelLimit(7);
  EXPECT_EQ(ReadFile(path).pixels, nullptr);
  SetImagePixelLimit(8);
  EXPECT_NE(ReadFile(path).pixels, nullptr);
  SetImagePixelLimit(before);

  // 65,535 x 65,535 pixels announced by a file of a few bytes.
  s.width = 65535;
  s.height = 65535;
  EXPECT_EQ(ReadFile(WriteBytes("huge.gif", BuildGif(s))).pixels, nullptr);
}

}  // namespace
