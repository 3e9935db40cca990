// The colour quantiser: distances and the nearest-entry rule, the exact map,
// median cut (with key colour and diffusion), the uniform cube and mapping onto
// a given map. Small cases are worked by hand; the whole-image hashes come
// from tests/data/quantize_reference.py (standard library only).
#include "image/quantize.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

GifColorType C(int r, int g, int b) {
  return GifColorType{static_cast<GifByteType>(r), static_cast<GifByteType>(g),
                      static_cast<GifByteType>(b)};
}

// The reference script's image: gradients with some noise from an LCG.
std::vector<uint8_t> TestImage(int w, int h) {
  std::vector<uint8_t> px;
  uint32_t s = 1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Unsigned arithmetic wraps at 32 bits, as the generator needs. From s = 1 the first state
      // is 0x41C67EA6, whose bits give noise of 6, 12 and 1, so the first pixel is (6, 12, 1). The
      // digests below depend on every one of these bytes.
      s = s * 1103515245u + 12345u;
      px.push_back(static_cast<uint8_t>((x * 5 + ((s >> 16) & 15)) & 255));
      px.push_back(static_cast<uint8_t>((y * 5 + ((s >> 20) & 15)) & 255));
      px.push_back(static_cast<uint8_t>(((x + y) * 3 + ((s >> 24) & 31)) & 255));
    }
  }
  return px;
}

// 32-bit FNV-1a over the count, the used map entries and all indices. Entries past count are left
// out, so leftovers there do not matter. The count goes in as one byte, 256 as 0, but the loop
// still covers all 256 entries.
uint32_t Digest(int count, const std::vector<GifColorType>& entries,
                const std::vector<uint8_t>& indices) {
  uint32_t h = 2166136261u;
  const auto add = [&](uint8_t b) { h = (h ^ b) * 16777619u; };
  add(static_cast<uint8_t>(count));
  for (int i = 0; i < count; ++i) {
    add(entries[i].Red);
    add(entries[i].Green);
    add(entries[i].Blue);
  }
  for (uint8_t v : indices) add(v);
  return h;
}

TEST(ColorDistance, TieOfSquaresGoesToTheSmallerWeightedDistance) {
  EXPECT_EQ(ColorDistanceSquared(8, 0, 0, 12, 0, 0), 16);
  EXPECT_EQ(ColorDistanceSquared(8, 0, 0, 8, 4, 0), 16);
  // A step of 4 in red weighs 4 * 77 = 308, in green 4 * 150 = 600, though both squares are 16.
  // The weights add up to 256, hence 256 * 255 from black to white.
  EXPECT_EQ(ColorDistanceWeighted(8, 0, 0, 12, 0, 0), 308);
  EXPECT_EQ(ColorDistanceWeighted(8, 0, 0, 8, 4, 0), 600);
  EXPECT_EQ(ColorDistanceWeighted(0, 0, 0, 255, 255, 255), 256 * 255);
  // The same two entries in both orders: the winner has to follow the weighted distance and not
  // the position in the map.
  const GifColorType a[] = {C(12, 0, 0), C(8, 4, 0)};
  const GifColorType b[] = {C(8, 4, 0), C(12, 0, 0)};
  EXPECT_EQ(NearestMapEntry(8, 0, 0, a, 2), 0);
  EXPECT_EQ(NearestMapEntry(8, 0, 0, b, 2), 1);
  // Equal on both: the lower index stays.
  const GifColorType twins[] = {C(0, 10, 0), C(0, 0, 0), C(0, 10, 0), C(0, 20, 0)};
  // Green 5 is equally far from 0 and 10, so entries 0, 1 and 2 tie; green 15 ties entries 0, 2
  // and 3. Entry 0 wins both times.
  EXPECT_EQ(NearestMapEntry(0, 5, 0, twins, 4), 0);
  EXPECT_EQ(NearestMapEntry(0, 15, 0, twins, 4), 0);
}

TEST(QuantizeColorBuffer, FewColoursKeepTheirOrderOfFirstAppearance) {
  // 16 distinct colours, each twice, first seen in a scrambled order.
  std::vector<uint8_t> px;
  std::vector<int> order;
  for (int i = 0; i < 32; ++i) {
    // 7 and 16 have no common factor, so the first 16 steps meet each colour once (0, 7, 14, 5,
    // ...) and the next 16 repeat them in the same order.
    const int c = (i * 7) % 16;
    order.push_back(c);
    px.insert(px.end(), {uint8_t(c * 16), uint8_t(255 - c), uint8_t(c)});
  }
  std::vector<uint8_t> idx(32);
  std::vector<GifColorType> map(16);
  // Goes in as the room in the map and comes back as the number of entries used, so it has to be
  // set again before each call.
  int count = 16;
  // Sixteen colours just fit, so the result must be exact even though diffusion is asked for.
  ASSERT_EQ(QuantizeColorBuffer(32, 1, &count, px.data(), 3, 1, idx.data(), map.data()), 1);
  EXPECT_EQ(count, 16);
  for (int i = 0; i < 32; ++i) {
    const GifColorType& e = map[idx[i]];
    EXPECT_EQ(e.Red, order[i] * 16);
    EXPECT_EQ(e.Green, 255 - order[i]);
    EXPECT_EQ(e.Blue, order[i]);
    if (i < 16) {
      EXPECT_EQ(idx[i], i);  // order[0..15] are all different
    }
  }

  // One more colour: the median cut takes over and stays within 16 entries.
  px.insert(px.end(), {1, 2, 3});
  // The added (1, 2, 3) is new for certain: every red so far is a multiple of 16.
  idx.resize(33);
  count = 16;
  ASSERT_EQ(QuantizeColorBuffer(33, 1, &count, px.data(), 3, 0, idx.data(), map.data()), 1);
  EXPECT_LE(count, 16);
  for (uint8_t v : idx) EXPECT_LT(v, count);
}

TEST(QuantizeColorBuffer, BlackAndWhiteStartsWithTheFirstPixel) {
  const uint8_t px[] = {255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255};
  uint8_t idx[4];
  std::vector<GifColorType> map(2);
  int count = 2;
  ASSERT_EQ(QuantizeColorBuffer(2, 2, &count, px, 3, 0, idx, map.data()), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(map[0].Red, 255);
  EXPECT_EQ(map[1].Red, 0);
  // White was seen first and is entry 0, although black is the darker colour.
  EXPECT_EQ(std::vector<uint8_t>(idx, idx + 4), (std::vector<uint8_t>{0, 1, 1, 0}));
}

TEST(QuantizeColorBuffer, MedianCutOnTheGrayDiagonalWorkedByHand) {
  // Cells 0, 1, 2, 3 with 1, 1, 1, 5 pixels; half = 4, so the first box takes
  // cells 0..2 (3 pixels; the last cell never joins). Colours 3 * 8 / 3 = 8 and
  // 15 * 8 / 5 = 24. Cell 2 (16) lies as far from 8 as from 24 on both
  // distances: the lower entry wins.
  const uint8_t px[] = {0, 8, 16, 24, 24, 24, 24, 24};
  uint8_t idx[8];
  std::vector<GifColorType> map(2);
  int count = 2;
  // Four gray levels do not fit in two entries, so the exact map is ruled out and the boxes are
  // really used.
  ASSERT_EQ(QuantizeColorBuffer(8, 1, &count, px, 1, 0, idx, map.data()), 1);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(map[0].Red, 8);
  EXPECT_EQ(map[0].Green, 8);
  EXPECT_EQ(map[0].Blue, 8);
  EXPECT_EQ(map[1].Green, 24);
  EXPECT_EQ(std::vector<uint8_t>(idx, idx + 8), (std::vector<uint8_t>{0, 0, 0, 1, 1, 1, 1, 1}));
}

TEST(QuantizeColorBuffer, BoxColoursOfTheTopAndMiddleCells) {
  struct Case {
    uint8_t a, b;
    int expected;
  } cases[] = {{255, 248, 255}, {128, 135, 132}, {0, 7, 0}};
  for (const Case& c : cases) {
    // Two colours for one entry force a single box. Each pair falls into one cell 8 levels wide:
    // 31, 16 and 0. The expected values fit cell * 8 + cell / 4 in whole numbers: 248 + 7 = 255,
    // 128 + 4 = 132, and 0.
    const uint8_t px[] = {c.a, c.a, c.a, c.b, c.b, c.b};
    uint8_t idx[2];
    std::vector<GifColorType> map(1);
    int count = 1;
    ASSERT_EQ(QuantizeColorBuffer(2, 1, &count, px, 3, 0, idx, map.data()), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(map[0].Red, c.expected) << int(c.a);
    EXPECT_EQ(map[0].Blue, c.expected) << int(c.a);
  }
}

TEST(QuantizeColorBuffer, KeyColourTakesTheEntryAfterTheBoxes) {
  const int w = 64, h = 48;
  auto px = TestImage(w, h);
  // The colour of the sixth pixel, so the key is sure to occur in the image.
  const uint8_t* key = &px[5 * 3];
  std::vector<uint8_t> idx(w * h), plain(w * h);
  std::vector<GifColorType> map(16);
  int count = 16;
  // Diffusion asked for, but a key colour switches it off.
  ASSERT_EQ(QuantizeColorBufferKeyed(w, h, &count, px.data(), 3, 1, idx.data(), map.data(),
                                     key[0], key[1], key[2]),
            1);
  EXPECT_EQ(count, 16);  // 15 boxes and the key
  EXPECT_EQ(map[15].Red, key[0]);
  EXPECT_EQ(map[15].Green, key[1]);
  EXPECT_EQ(map[15].Blue, key[2]);
  for (int i = 0; i < w * h; ++i) {
    const bool isKey = px[3 * i] == key[0] && px[3 * i + 1] == key[1] && px[3 * i + 2] == key[2];
    // Checked in both directions: each pixel of the key colour gets entry 15, and no other pixel
    // does, however near its colour is.
    EXPECT_EQ(idx[i] == 15, isKey) << i;
  }
  EXPECT_EQ(Digest(count, map, idx), 0x98fd3af7u);
}

TEST(QuantizeColorBuffer, KeyColourInTheExactMapIsAnOrdinaryColour) {
  const uint8_t px[] = {1, 2, 3, 9, 9, 9, 1, 2, 3};
  uint8_t idx[3];
  std::vector<GifColorType> map(4);
  int count = 4;
  // Two colours fit in four entries, so the exact map is used. The key gets entry 1 because it is
  // seen second, not an entry of its own at the end.
  ASSERT_EQ(QuantizeColorBufferKeyed(3, 1, &count, px, 3, 0, idx, map.data(), 9, 9, 9), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(map[1].Red, 9);
  EXPECT_EQ(std::vector<uint8_t>(idx, idx + 3), (std::vector<uint8_t>{0, 1, 0}));
}

TEST(QuantizeColorBuffer, OneEntryWithAKeyStaysInsideTheMap) {
  // Room for one entry only: no key entry can follow a box colour, so the key
  // is an ordinary colour and nothing is written past the map.
  const uint8_t px[] = {0, 0, 0, 200, 200, 200, 8, 8, 8};
  uint8_t idx[3];
  std::vector<GifColorType> map(1);
  int count = 1;
  // Three colours cannot be held exactly in one entry, so this goes past the exact map with a key
  // and no room for it.
  ASSERT_EQ(QuantizeColorBufferKeyed(3, 1, &count, px, 3, 0, idx, map.data(), 200, 200, 200), 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(std::vector<uint8_t>(idx, idx + 3), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(QuantizeColorBuffer, RefusesWhatItCannotHold) {
  const uint8_t px[16] = {};
  // Filled with 7 so that the last check can show that no refused call wrote an index.
  uint8_t idx[4] = {7, 7, 7, 7};
  std::vector<GifColorType> map(256);
  int count = 16;
  EXPECT_EQ(QuantizeColorBuffer(2, 2, &count, px, 4, 0, idx, map.data()), 0);
  // An index is one byte, so 256 entries are the most it can address and 257 is the first count
  // too large.
  for (int bad : {0, -3, 257}) {
    count = bad;
    EXPECT_EQ(QuantizeColorBuffer(2, 2, &count, px, 3, 0, idx, map.data()), 0) << bad;
    EXPECT_EQ(QuantizeToUniformMap(2, 2, &count, px, 3, 0, idx, map.data()), 0) << bad;
    EXPECT_EQ(MapToColorMap(2, 2, &count, px, 3, 0, idx, map.data()), 0) << bad;
  }
  count = 16;
  EXPECT_EQ(QuantizeColorBuffer(-2, 2, &count, px, 3, 0, idx, map.data()), 0);
  EXPECT_EQ(std::vector<uint8_t>(idx, idx + 4), std::vector<uint8_t>(4, 7));
}

TEST(Quantize, WholeImagesMatchTheReference) {
  const int w = 64, h = 48;
  const auto px = TestImage(w, h);
  std::vector<uint8_t> gray(w * h);
  // The gray image is the green channel of the colour image, so both come from one generator run.
  for (int i = 0; i < w * h; ++i) gray[i] = px[3 * i + 1];
  std::vector<GifColorType> ramp(16);
  // Red rises and green falls in steps of 17, from 0 to 255 and back; blue wraps, so entry 7 gets
  // 280 - 256 = 24.
  for (int i = 0; i < 16; ++i) ramp[i] = C(i * 17, 255 - i * 17, (i * 40) & 255);

  enum Kind { kMedianCut, kUniform, kMapTo };
  struct Case {
    const char* name;
    Kind kind;
    bool grayImage;
    int colors;
    int dither;
    uint32_t digest;
  } cases[] = {
      {"median cut 16, plain", kMedianCut, false, 16, 0, 0xc2d96358u},
      {"median cut 16, dither", kMedianCut, false, 16, 1, 0xbccddf52u},
      {"median cut 256, dither", kMedianCut, false, 256, 1, 0xd1b7b52fu},
      {"gray median cut 8, dither", kMedianCut, true, 8, 1, 0xfa8998b5u},
      {"uniform 32, dither", kUniform, false, 32, 1, 0xd8023afau},
      {"uniform 256, plain", kUniform, false, 256, 0, 0xfc9a3d93u},
      {"gray uniform 16, dither", kUniform, true, 16, 1, 0xb211ac4bu},
      {"map 16, dither", kMapTo, false, 16, 1, 0x2523e8eau},
      {"map 16, plain", kMapTo, false, 16, 0, 0x272d6dfbu},
      {"gray map 16, dither", kMapTo, true, 16, 1, 0x21d4b5fbu},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> idx(w * h);
    std::vector<GifColorType> map(256);
    int count = c.colors;
    const uint8_t* pixels = c.grayImage ? gray.data() : px.data();
    const uint16_t channels = c.grayImage ? 1 : 3;
    int result = 0;
    switch (c.kind) {
      case kMedianCut:
        result = QuantizeColorBuffer(w, h, &count, pixels, channels, c.dither, idx.data(),
                                     map.data());
        break;
      case kUniform:
        result = QuantizeToUniformMap(w, h, &count, pixels, channels, c.dither, idx.data(),
                                      map.data());
        break;
      case kMapTo:
        // Here the map is input: the image is mapped onto these 16 entries, and the count of 16
        // says how many there are.
        map = ramp;
        result = MapToColorMap(w, h, &count, pixels, channels, c.dither, idx.data(), map.data());
        break;
    }
    ASSERT_EQ(result, 1) << c.name;
    // Count, map and indices are in one digest, so a change in the mere order of the entries fails
    // as well.
    EXPECT_EQ(Digest(count, map, idx), c.digest) << c.name;
    // A gray image must get a gray map; checked apart from the digest, which could not say which
    // entry is coloured.
    if (c.grayImage && c.kind == kMedianCut) {
      for (int i = 0; i < count; ++i) {
        EXPECT_EQ(map[i].Red, map[i].Green) << c.name;
        EXPECT_EQ(map[i].Blue, map[i].Green) << c.name;
      }
    }
  }
}

TEST(QuantizeToUniformMap, KeepsTheUsedCellsMostUsedFirst) {
  // Ten gray levels, one in each of the ten cube cells grays can reach; level k appears k + 1 times.
  const uint8_t levels[10] = {0, 30, 50, 60, 100, 170, 205, 220, 240, 130};
  std::vector<uint8_t> px;
  // Makes 1 + 2 + ... + 10 = 55 pixels. The counts all differ, so the order by use has no ties.
  for (int k = 0; k < 10; ++k) px.insert(px.end(), k + 1, levels[k]);
  const int n = static_cast<int>(px.size());
  std::vector<uint8_t> idx(n);
  std::vector<GifColorType> map(16);
  int count = 16;
  ASSERT_EQ(QuantizeToUniformMap(n, 1, &count, px.data(), 1, 0, idx.data(), map.data()), 1);
  EXPECT_EQ(count, 10);
  // 130 (cell 4, 4, 2) is the most used: (146, 146, 170) first.
  EXPECT_EQ(map[0].Red, 146);
  // Cell 4 of 0..7 stands for 4 * 255 / 7, rounded to 146, and cell 2 of 0..3 for 2 * 255 / 3 =
  // 170; a gray pixel can therefore get an entry that is not quite gray.
  EXPECT_EQ(map[0].Blue, 170);
  EXPECT_EQ(idx[n - 1], 0);
  // 0 is used once: the last entry.
  EXPECT_EQ(map[9].Red, 0);
  EXPECT_EQ(idx[0], 9);
}

}  // namespace
