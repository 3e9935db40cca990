// The screen store: a new store, loading pictures of every shape, insertion,
// removal and moves with their values following, and the serialised block.
#include "editor/symbol_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace editor {
namespace {

// A 48 x 48 red-green-blue symbol of one colour.
std::vector<std::uint8_t> Solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> s(kSymbolBytes);
  for (std::size_t i = 0; i < s.size(); i += 3) {
    s[i] = r;
    s[i + 1] = g;
    s[i + 2] = b;
  }
  return s;
}

// The red value of symbol k's first pixel in a strip: identifies A, B, C, ...
int Tag(CSymbolScreen& s, int k, int selector = kWorkingStrip) {
  // GetSymbol points past the slot's filler to the symbol's pixels, stored red first, so byte 0 is
  // the red value that Solid was given.
  return s.GetSymbol(k, nullptr, nullptr, selector)[0];
}

bool IsPlaceholder(const std::uint8_t* symbol) {
  // Hand-drawn: white, the outline of (7, 7)-(39, 39) and its diagonal black.
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      const bool on_square = x >= 7 && x <= 39 && y >= 7 && y <= 39 && (x == 7 || x == 39 || y == 7 || y == 39);
      const bool black = on_square || (x == y && x >= 7 && x <= 39);
      // A row is 48 pixels of 3 bytes, 144 in all. Pixel (7, 7), the square's corner, is thus at
      // 144 * 7 + 21 = 1029.
      const std::uint8_t* p = symbol + 144 * y + 3 * x;
      const std::uint8_t want = black ? 0 : 255;
      if (p[0] != want || p[1] != want || p[2] != want) return false;
    }
  }
  return true;
}

// A store holding symbols tagged 10, 20, 30, ... with values k + 1 etc.
void Fill(CSymbolScreen& s, int n) {
  for (int k = 0; k < n; ++k) {
    // The cast wraps from the 26th symbol on: 260 becomes 4. Tests that compare tags with 10, 20,
    // 30 and so on must stay below that.
    auto sym = Solid(static_cast<std::uint8_t>(10 * (k + 1)), 0, 0);
    // Position 99 lies past the end, so each symbol is appended after the ones before it.
    // ASSERT_EQ needs a function returning void, which is why Fill gives nothing back.
    ASSERT_EQ(s.InsertSymbol(sym.data(), 48, 48, 3, 99), 0);
    // The four values are brightness, grayscale, sepia and soften. They differ within a symbol and
    // from one symbol to the next, so a mixed-up column or slot shows: symbol 2 gets 3, 4, 5, 6.
    s.SetValues(k, k + 1, k + 2, k + 3, k + 4);
  }
}

TEST(SymbolScreen, NewStoreIsEmptyUnmodifiedWithPlaceholdersAndWhiteFiller) {
  CSymbolScreen s;
  EXPECT_EQ(s.GetCount(), 0);
  EXPECT_EQ(s.IsModified(), 0);
  for (int sel : {kWorkingStrip, kBaseStrip}) {
    for (int k = 0; k < 64; ++k) {
      EXPECT_TRUE(IsPlaceholder(s.GetSymbol(k, nullptr, nullptr, sel))) << k;
      // Index -1 gives the start of the strip that sel names. Each slot begins with its filler, so
      // slot k's filler starts kSlotBytes * k bytes in.
      const std::uint8_t* filler = s.GetSymbol(-1, nullptr, nullptr, sel) + kSlotBytes * k;
      for (std::size_t i = 0; i < kFillerBytes; ++i) ASSERT_EQ(filler[i], 255);
    }
  }
}

TEST(SymbolScreen, GetSymbolOutsideTheSlotsGivesTheWholeStrip) {
  CSymbolScreen s;
  // 64 is the first index past the last slot, -1 the last one before the first. Both give the full
  // height of 64 slots of 80 rows, 5120.
  for (int index : {64, -1}) {
    int w = 0, h = 0;
    EXPECT_EQ(s.GetSymbol(index, &w, &h, kWorkingStrip), s.GetStrip());
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 5120);
  }
  int w = 0, h = 0;
  // A slot is 80 rows of 144 bytes, 11520; its first 32 rows, 4608 bytes, are filler. Symbol 3
  // therefore starts at byte 39168.
  EXPECT_EQ(s.GetSymbol(3, &w, &h, kWorkingStrip), s.GetStrip() + 3 * 11520 + 4608);
  EXPECT_EQ(h, 48);
}

TEST(SymbolScreen, LoadPictureTable) {
  // The count is the height divided by 80, rounded down: 100 rows give 1, 79 give 0, 5120 give 64.
  // Another width, a height over 5120 or a single channel gives an empty screen, and LoadPicture
  // still returns 0.
  struct Case {
    int width, height;
    std::uint16_t channels;
    int count;
  } cases[] = {
      {48, 100, 3, 1}, {48, 79, 3, 0}, {48, 5120, 3, 64}, {47, 80, 3, 0}, {48, 5121, 3, 0}, {48, 160, 1, 0},
  };
  for (const Case& c : cases) {
    CSymbolScreen s;
    // The store starts with three symbols, values and a set flag, so the checks below show that a
    // load clears them, also when the picture holds no symbol.
    Fill(s, 3);
    std::vector<std::uint8_t> pic(static_cast<std::size_t>(c.width) * c.height * c.channels, 7);
    EXPECT_EQ(s.LoadPicture(pic.data(), c.width, c.height, c.channels), 0);
    EXPECT_EQ(s.GetCount(), c.count) << c.width << "x" << c.height;
    EXPECT_EQ(s.IsModified(), 0);
    EXPECT_EQ(s.Brightness(0), 0);
    if (c.count > 0) {
      EXPECT_EQ(Tag(s, 0, kBaseStrip), 7);
    }
    // With 64 symbols no slot is left for a placeholder, and index 64 would give the whole strip
    // instead of a symbol.
    if (c.count < 64) {
      EXPECT_TRUE(IsPlaceholder(s.GetSymbol(c.count, nullptr, nullptr, kWorkingStrip)));
    }
  }
}

TEST(SymbolScreen, GrayPictureIsStoredAsGrayRgbInBothStrips) {
  CSymbolScreen s;
  // One byte a pixel goes in, 2304 in all; each must come out three times, filling the 6912 bytes
  // of the symbol.
  std::vector<std::uint8_t> gray(48 * 48, 77);
  ASSERT_EQ(s.InsertSymbol(gray.data(), 48, 48, 1, 0), 0);
  for (int sel : {kWorkingStrip, kBaseStrip}) {
    const std::uint8_t* p = s.GetSymbol(0, nullptr, nullptr, sel);
    for (std::size_t i = 0; i < kSymbolBytes; ++i) ASSERT_EQ(p[i], 77);
  }
}

TEST(SymbolScreen, InsertAtFrontValuesFollowTheirSymbols) {
  CSymbolScreen s;
  Fill(s, 3);  // A B C
  auto n = Solid(99, 0, 0);
  ASSERT_EQ(s.InsertSymbol(n.data(), 48, 48, 3, 0), 0);
  const int tags[] = {99, 10, 20, 30};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(Tag(s, k), tags[k]);
    EXPECT_EQ(Tag(s, k, kBaseStrip), tags[k]);
  }
  EXPECT_EQ(s.Brightness(0), 0);
  EXPECT_EQ(s.Brightness(1), 1);
  // Slot 3 now holds C, which was symbol 2 in Fill and got soften 2 + 4 = 6.
  EXPECT_EQ(s.Soften(3), 3 + 3);
  EXPECT_EQ(s.IsModified(), 1);
}

TEST(SymbolScreen, FullScreenRefusesAnInsertAndChangesNothing) {
  CSymbolScreen s;
  Fill(s, 64);
  auto n = Solid(1, 2, 3);
  EXPECT_EQ(s.InsertSymbol(n.data(), 48, 48, 3, 0), -1);
  EXPECT_EQ(s.GetCount(), 64);
  // An insert at the front would have put red 1 here; 10 shows that the first symbol did not move.
  EXPECT_EQ(Tag(s, 0), 10);
}

TEST(SymbolScreen, PicturesOfOtherChannelCountsAreRefused) {
  CSymbolScreen s;
  // The buffer has its full four bytes a pixel, so only the channel count can be the reason for
  // the refusal.
  std::vector<std::uint8_t> cmyk(48 * 48 * 4, 1);
  EXPECT_EQ(s.InsertSymbol(cmyk.data(), 48, 48, 4, 0), -1);
  EXPECT_EQ(s.GetCount(), 0);
}

TEST(SymbolScreen, RemoveMovesTheRestUpAndLeavesAPlaceholder) {
  CSymbolScreen s;
  Fill(s, 3);
  // Fill's inserts set the flag. It is cleared here so that the 1 found below can only come from
  // the removal.
  s.SetModified(0);
  ASSERT_EQ(s.RemoveSymbol(1), 0);
  EXPECT_EQ(s.GetCount(), 2);
  EXPECT_EQ(Tag(s, 0), 10);
  EXPECT_EQ(Tag(s, 1), 30);
  // C was symbol 2 with brightness 3, and its value moved up to slot 1 with it.
  EXPECT_EQ(s.Brightness(1), 3);
  EXPECT_TRUE(IsPlaceholder(s.GetSymbol(2, nullptr, nullptr, kWorkingStrip)));
  EXPECT_TRUE(IsPlaceholder(s.GetSymbol(2, nullptr, nullptr, kBaseStrip)));
  EXPECT_EQ(s.Brightness(2), 0);
  EXPECT_EQ(s.Grayscale(2), 0);
  EXPECT_EQ(s.IsModified(), 1);
  EXPECT_EQ(s.RemoveSymbol(5), 0);  // outside: nothing
  EXPECT_EQ(s.GetCount(), 2);
}

TEST(SymbolScreen, MoveTable) {
  // The target is the place the symbol has after the move: 0 to 2 takes A out, leaving B C D, and
  // puts it back as B C A D. A target out of range is brought to the nearest end, so 10 means 3
  // and -5 means 0; a source out of range moves nothing.
  struct Case {
    int from, to;
    std::vector<int> tags;  // after, in tens
  } cases[] = {
      {0, 2, {2, 3, 1, 4}}, {3, 0, {4, 1, 2, 3}}, {1, 10, {1, 3, 4, 2}},
      {2, 2, {1, 2, 3, 4}}, {3, 7, {1, 2, 3, 4}}, {9, 0, {1, 2, 3, 4}}, {1, -5, {2, 1, 3, 4}},
  };
  for (const Case& c : cases) {
    CSymbolScreen s;
    Fill(s, 4);
    s.SetModified(0);
    // Mark each slot's filler so that it can be seen to travel with its slot.
    for (int k = 0; k < 4; ++k) {
      s.GetStrip()[kSlotBytes * k] = static_cast<std::uint8_t>(k + 1);
      // GetStrip gives the working strip, so the base strip is reached through index -1.
      s.GetSymbol(-1, nullptr, nullptr, kBaseStrip)[kSlotBytes * k] = static_cast<std::uint8_t>(k + 1);
    }
    EXPECT_EQ(s.MoveSymbol(c.from, c.to), 0);
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(testing::Message() << c.from << "->" << c.to << " slot " << k);
      EXPECT_EQ(Tag(s, k), 10 * c.tags[k]);
      EXPECT_EQ(Tag(s, k, kBaseStrip), 10 * c.tags[k]);
      EXPECT_EQ(s.Brightness(k), c.tags[k]);
      EXPECT_EQ(s.Soften(k), c.tags[k] + 3);
      EXPECT_EQ(s.GetStrip()[kSlotBytes * k], c.tags[k]);
    }
    // A move leaves the flag as it was, even when the order changed, unlike an insert or a
    // removal.
    EXPECT_EQ(s.IsModified(), 0);
  }
}

TEST(SymbolScreen, ReplaceChangesTheWorkingStripOnly) {
  CSymbolScreen s;
  Fill(s, 2);
  auto n = Solid(5, 6, 7);
  EXPECT_EQ(s.ReplaceSymbol(n.data(), 48, 48, 3, 1), 0);
  EXPECT_EQ(Tag(s, 1), 5);
  // The base strip still holds the picture as inserted, red 20, while the working strip shows the
  // new one.
  EXPECT_EQ(Tag(s, 1, kBaseStrip), 20);
  // Index 2 equals the count: a replace needs an existing symbol and does not append.
  EXPECT_EQ(s.ReplaceSymbol(n.data(), 48, 48, 3, 2), -1);
  EXPECT_EQ(s.ReplaceSymbol(n.data(), 48, 48, 3, -1), -1);
}

// Collects what Serialize writes. A write that would pass the limit fails whole and adds nothing,
// which stands in for a full disk.
class MemorySink : public ByteSink {
 public:
  explicit MemorySink(std::size_t limit = SIZE_MAX) : limit_(limit) {}
  bool Write(const void* data, std::size_t n) override {
    if (bytes.size() + n > limit_) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
    return true;
  }
  std::vector<std::uint8_t> bytes;

 private:
  std::size_t limit_;
};

// Feeds bytes to Deserialize. A read past the end fails whole, copying nothing and leaving the
// position where it was.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(const std::vector<std::uint8_t>& b) : bytes_(b) {}
  bool Read(void* data, std::size_t n) override {
    if (pos_ + n > bytes_.size()) return false;
    std::memcpy(data, bytes_.data() + pos_, n);
    pos_ += n;
    return true;
  }

 private:
  // Held by reference, so the vector must outlive the source and keep its size while being read.
  const std::vector<std::uint8_t>& bytes_;
  std::size_t pos_ = 0;
};

TEST(SymbolScreen, SerialisedBlockRoundTrips) {
  CSymbolScreen s;
  Fill(s, 5);
  MemorySink out;
  ASSERT_EQ(s.Serialize(out), 0);
  // Two strips of 737280 bytes, working then base, 4 bytes each for count and flag, and four
  // tables of 64 four-byte values: 1474560 + 8 + 1024.
  ASSERT_EQ(out.bytes.size(), 1475592u);
  // count at 1,474,560, little-endian; brightness of symbol 1 at 1,474,568 + 4.
  EXPECT_EQ(out.bytes[1474560], 5);
  EXPECT_EQ(out.bytes[1474564], 1);  // modified
  EXPECT_EQ(out.bytes[1474568 + 4], 2);
  CSymbolScreen t;
  MemorySource in(out.bytes);
  ASSERT_EQ(t.Deserialize(in), 0);
  EXPECT_EQ(t.GetCount(), 5);
  EXPECT_EQ(t.IsModified(), 1);
  EXPECT_EQ(std::memcmp(t.GetStrip(), s.GetStrip(), kStripBytes), 0);
  EXPECT_EQ(Tag(t, 4, kBaseStrip), 50);
  EXPECT_EQ(t.Sepia(4), 4 + 3);
}

TEST(SymbolScreen, SerializeStopsAtAShortWrite) {
  CSymbolScreen s;
  // 1000 bytes hold not even one slot, so the block cannot fit however it is divided into writes.
  MemorySink out(1000);
  EXPECT_EQ(s.Serialize(out), -1);
}

TEST(SymbolScreen, DeserialiseDamageLeavesAnEmptyScreen) {
  CSymbolScreen src;
  Fill(src, 3);
  MemorySink out;
  ASSERT_EQ(src.Serialize(out), 0);
  // The first cut leaves the working strip whole and only 100 bytes of the base strip; the last
  // leaves both strips, count and flag, but only 25 of the brightness values. 65 and -1 lie just
  // outside the valid counts 0 to 64.
  struct Case {
    const char* what;
    std::size_t offset;  // where to forge a little-endian int, or the length to cut to
    std::int32_t value;
    bool cut;
  } cases[] = {
      {"ends inside the base strip", 737280 + 100, 0, true},
      {"count 65", 1474560, 65, false},
      {"count -1", 1474560, -1, false},
      {"ends inside the values", 1474568 + 100, 0, true},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = out.bytes;
    if (c.cut) {
      bytes.resize(c.offset);
    } else {
      // Going through unsigned keeps the bit pattern, so -1 is written as four bytes of 255.
      const auto u = static_cast<std::uint32_t>(c.value);
      for (int i = 0; i < 4; ++i) bytes[c.offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
    }
    CSymbolScreen t;
    // The target already holds two symbols, so a count of 0 afterwards shows that the failed read
    // emptied it.
    Fill(t, 2);
    MemorySource in(bytes);
    EXPECT_EQ(t.Deserialize(in), -1) << c.what;
    EXPECT_EQ(t.GetCount(), 0) << c.what;
    EXPECT_TRUE(IsPlaceholder(t.GetSymbol(0, nullptr, nullptr, kBaseStrip))) << c.what;
  }
}

// A block whose pictures and count read whole keeps them; a stray flag or
// value is brought into range (the three symbols carry the values k + 1 to
// k + 4, Fill above).
TEST(SymbolScreen, DeserialiseBringsStrayValuesIntoRangeAndKeepsThePictures) {
  CSymbolScreen src;
  Fill(src, 3);
  MemorySink out;
  ASSERT_EQ(src.Serialize(out), 0);
  // Each table is 64 values of 4 bytes, 256 in all; symbol k's value is 4 * k bytes into its
  // table.
  constexpr std::size_t kFlag = 1474564, kBrightness = 1474568, kGrayscale = kBrightness + 256,
                        kSepia = kGrayscale + 256, kSoften = kSepia + 256;
  // Each case forges one int and reads the same field back through its getter. A flag other than 0
  // becomes 1, brightness is held to -128 to 127, the others to 0 to 255. Slot 10 lies past the
  // count of 3, so its soften is reset to 0 although 1 is in range.
  struct Case {
    const char* what;
    std::size_t offset;
    std::int32_t value;
    std::function<int(const CSymbolScreen&)> read;
    int expected;
  } cases[] = {
      {"flag 2", kFlag, 2, [](const CSymbolScreen& t) { return t.IsModified(); }, 1},
      {"flag -7", kFlag, -7, [](const CSymbolScreen& t) { return t.IsModified(); }, 1},
      {"flag 0", kFlag, 0, [](const CSymbolScreen& t) { return t.IsModified(); }, 0},
      {"brightness 128", kBrightness, 128, [](const CSymbolScreen& t) { return t.Brightness(0); }, 127},
      {"brightness -500", kBrightness + 4, -500, [](const CSymbolScreen& t) { return t.Brightness(1); }, -128},
      {"grayscale -1", kGrayscale, -1, [](const CSymbolScreen& t) { return t.Grayscale(0); }, 0},
      {"sepia 300", kSepia + 8, 300, [](const CSymbolScreen& t) { return t.Sepia(2); }, 255},
      {"soften of an unused slot", kSoften + 4 * 10, 1, [](const CSymbolScreen& t) { return t.Soften(10); }, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = out.bytes;
    const auto u = static_cast<std::uint32_t>(c.value);
    for (int i = 0; i < 4; ++i) bytes[c.offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
    CSymbolScreen t;
    MemorySource in(bytes);
    ASSERT_EQ(t.Deserialize(in), 0) << c.what;
    EXPECT_EQ(c.read(t), c.expected) << c.what;
    EXPECT_EQ(t.GetCount(), 3) << c.what;
    EXPECT_EQ(std::memcmp(t.GetStrip(), src.GetStrip(), kStripBytes), 0) << c.what;
    EXPECT_EQ(Tag(t, 2, kBaseStrip), 30) << c.what;
    EXPECT_EQ(t.Sepia(1), 1 + 3) << c.what;  // the values around it as they were
  }
}

}  // namespace
}  // namespace editor
