/*
 * Checks operations on raw, interleaved 8-bit images against fixed expected bytes: buffer sizes,
 * luma, sepia, YUV, brightness, equalizing and softening. Functions that build a new image return
 * malloc memory, which the tests hold in Buffer or release with free, and read through Bytes. The
 * Apply functions and EqualizeHistogram work in place instead, so tests that need the input
 * afterwards keep a copy. Some expected values are linked: the YUV round trip of red, (221, 17,
 * 0), returns in the brightness and auto-level tests, so one change of rounding can fail several
 * of them.
 */
#include "image/raw_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The default deleter of unique_ptr would call delete on malloc memory, which is undefined
// behaviour. A null result needs no special case, because unique_ptr then skips the deleter.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

// Copies n bytes into a vector so that a mismatch prints whole contents. The caller has to know
// that p holds n bytes; nothing here can check it.
std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return {p, p + n}; }

TEST(ImageBufferSize, ProductsThatFit) {
  size_t n = 7;
  EXPECT_TRUE(ImageBufferSize(48, 48, 3, &n));
  EXPECT_EQ(n, 6912u);
  EXPECT_TRUE(ImageBufferSize(0, 5, 3, &n));
  EXPECT_EQ(n, 0u);
  // INT32_MAX squared is about 4.6e18, still below PTRDIFF_MAX (about 9.2e18), so this is
  // accepted. With 3 channels it is about 1.4e19, which would fit size_t but is refused in the
  // next test: the signed limit is the one that counts.
  EXPECT_TRUE(ImageBufferSize(INT32_MAX, INT32_MAX, 1, &n));
  EXPECT_EQ(n, size_t{INT32_MAX} * INT32_MAX);
}

TEST(ImageBufferSize, RefusesNegativeAndOverflow) {
  size_t n = 7;
  EXPECT_FALSE(ImageBufferSize(-1, 5, 3, &n));
  EXPECT_FALSE(ImageBufferSize(5, -1, 3, &n));
  EXPECT_FALSE(ImageBufferSize(5, 5, -3, &n));
  EXPECT_FALSE(ImageBufferSize(INT32_MAX, INT32_MAX, 3, &n));  // past PTRDIFF_MAX
  EXPECT_FALSE(ImageBufferSize(INT64_MAX, 2, 1, &n));
  // The true product is 2^64, which wraps to 0 in 64 bits; a check made after multiplying would
  // take it for an empty image.
  EXPECT_FALSE(ImageBufferSize(int64_t{1} << 32, int64_t{1} << 32, 1, &n));
  // Still the starting value: a refused size leaves the output argument untouched.
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(MallocImage(int64_t{1} << 40, int64_t{1} << 40, 3), nullptr);
}

TEST(Luma, FormulasAndSepiaTable) {
  // Pure green separates the two lumas, since its weighted value 0.587 x 255 = 149.7 becomes 150
  // in one and 149 in the other. White gives 255 in both, so it could not reveal a mix-up.
  EXPECT_EQ(Y10(0, 255, 0), 150);
  EXPECT_EQ(Y8(0, 255, 0), 149);
  EXPECT_EQ(Y10(255, 255, 255), 255);
  EXPECT_EQ(Y8(255, 255, 255), 255);
  const SepiaColor e0 = SepiaTable[0], e128 = SepiaTable[128], e255 = SepiaTable[255];
  EXPECT_EQ(std::vector<int>({e0.red, e0.green, e0.blue}), std::vector<int>({20, 0, 0}));
  EXPECT_EQ(std::vector<int>({e128.red, e128.green, e128.blue}), std::vector<int>({148, 125, 86}));
  EXPECT_EQ(std::vector<int>({e255.red, e255.green, e255.blue}), std::vector<int>({255, 252, 213}));
}

TEST(Yuv, PureRedAndRefusals) {
  const uint8_t red[3] = {255, 0, 0};
  uint8_t *y = nullptr, *u = nullptr, *v = nullptr;
  ASSERT_EQ(RgbToYuv(red, 1, 1, 3, &y, &u, &v), 0);
  // The numbers agree with the classic analog YUV weights: V would be 128 + 0.615 x 255 = 284.8
  // and is held at 255. That loses part of the red, which comes back as 76 + 1.14 x 127 = 221.
  EXPECT_EQ(y[0], 76);
  EXPECT_EQ(u[0], 90);
  EXPECT_EQ(v[0], 255);
  uint8_t* back = nullptr;
  ASSERT_EQ(YuvToRgb(y, u, v, 1, 1, &back), 0);
  EXPECT_EQ(Bytes(back, 3), std::vector<uint8_t>({221, 17, 0}));
  std::free(back);
  std::free(y);
  std::free(u);
  std::free(v);

  // The old addresses were just freed; starting from null lets the next check show that a refused
  // call stores no plane.
  y = u = v = nullptr;
  EXPECT_EQ(RgbToYuv(red, 0, 1, 3, &y, &u, &v), -1);
  EXPECT_EQ(y, nullptr);
  EXPECT_EQ(RgbToYuv(red, 1, 1, 1, &y, &u, &v), -1);
  EXPECT_EQ(RgbToYuv(nullptr, 1, 1, 3, &y, &u, &v), -1);
  EXPECT_EQ(YuvToRgb(red, red, red, 1, 0, &back), -1);
}

// One row of pixels, the brightness change, and the bytes expected back. The width is not stored:
// it follows from the size of the input and the channel count.
struct BrightnessCase {
  std::vector<uint8_t> in;
  uint16_t channels;
  int delta;
  std::vector<uint8_t> out;
};

TEST(AdjustBrightness, Table) {
  const BrightnessCase cases[] = {
      {{255, 0, 0, 90, 90, 90}, 3, 0, {221, 17, 0, 90, 90, 90}},  // delta 0 is no identity on colour
      {{200, 200, 200}, 3, 127, {255, 255, 255}},
      {{100, 100, 100}, 3, -128, {0, 0, 0}},
      {{0, 7, 255}, 1, 0, {0, 7, 255}},
      {{0, 7, 250}, 1, 10, {10, 17, 255}},
      {{0, 7, 250}, 1, INT_MAX, {255, 255, 255}},  // no int overflow
      {{0, 7, 250}, 1, INT_MIN, {0, 0, 0}},
      {{100, 100, 100}, 3, INT_MAX, {255, 255, 255}},
  };
  for (const auto& c : cases) {
    const int w = static_cast<int>(c.in.size() / c.channels);
    Buffer out(AdjustBrightness(c.in.data(), w, 1, c.channels, c.delta));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Bytes(out.get(), c.out.size()), c.out) << "delta " << c.delta;
  }
}

// The buffer is 2 x 2 x 4 = 16 equal bytes. The gray and sepia converters set the output channel
// count even when they return null, so callers must test the pointer and not the count.
TEST(RawImage, OtherChannelCountsAreRefused) {
  std::vector<uint8_t> cmyk(4 * 4, 9);
  int outCh = 0;
  EXPECT_EQ(AdjustBrightness(cmyk.data(), 2, 2, 4, 5), nullptr);
  EXPECT_EQ(AutoLevelImage(cmyk.data(), 2, 2, 4), nullptr);
  EXPECT_EQ(ConvertToGray(cmyk.data(), 2, 2, 4, &outCh), nullptr);
  EXPECT_EQ(outCh, 1);
  EXPECT_EQ(ConvertToSepia(cmyk.data(), 2, 2, 4, &outCh), nullptr);
  EXPECT_EQ(outCh, 3);
  EXPECT_EQ(ConvertChannels(cmyk.data(), 2, 2, 4, 3), nullptr);
  EXPECT_EQ(ConvertChannels(cmyk.data(), 2, 2, 3, 4), nullptr);
  // Returns no result to test, so the refusal shows only in the unchanged bytes.
  EqualizeHistogram(cmyk.data(), 2, 2, 4);
  EXPECT_EQ(cmyk, std::vector<uint8_t>(16, 9));
  // Softening works per channel, so any count keeps its size.
  Buffer soft(SoftenImage(cmyk.data(), 2, 2, 4, 255));
  ASSERT_NE(soft, nullptr);
  EXPECT_EQ(Bytes(soft.get(), 16), std::vector<uint8_t>(16, 9));
}

// One pixel blended towards its gray or sepia colour; strength 0 keeps the pixel and 1 replaces
// it.
struct BlendCase {
  const char* name;
  bool sepia;
  float strength;
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
};

TEST(GrayscaleAndSepia, StrengthTable) {
  // Expected values worked out with Python's struct module for the float roundings.
  const BlendCase cases[] = {
      {"gray 0 changes nothing", false, 0.0f, {200, 100, 50}, {200, 100, 50}},
      {"gray full is Y10", false, 1.0f, {0, 255, 0}, {150, 150, 150}},
      {"gray 64/255 keeps gray", false, 64.0f / 255.0f, {100, 100, 100}, {100, 100, 100}},
      {"gray 65/255 darkens gray", false, 65.0f / 255.0f, {100, 100, 100}, {99, 99, 99}},
      {"gray 128/255", false, 128.0f / 255.0f, {200, 100, 50}, {161, 112, 87}},
      {"sepia full of 128", true, 1.0f, {128, 128, 128}, {148, 125, 86}},
      {"sepia 0 changes nothing", true, 0.0f, {200, 100, 50}, {200, 100, 50}},
      {"sepia 128/255", true, 128.0f / 255.0f, {200, 100, 50}, {171, 110, 66}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> px = c.in;
    if (c.sepia)
      ApplySepia(px.data(), 1, 1, 3, c.strength);
    else
      ApplyGrayscale(px.data(), 1, 1, 3, c.strength);
    EXPECT_EQ(px, c.out) << c.name;
  }
  std::vector<uint8_t> g = {10, 200, 30};
  ApplyGrayscaleFull(g.data(), 3, 1, 1);
  ApplySepiaFull(g.data(), 3, 1, 1);
  EXPECT_EQ(g, std::vector<uint8_t>({10, 200, 30}));  // 1-channel images stay
}

// Gray stores the Y10 value, 150, while sepia looks up its table with the Y8 value, 149. Sharing
// one luma between them would change one of the two results.
TEST(ConvertToGrayAndSepia, UseDifferentLumas) {
  const uint8_t green[3] = {0, 255, 0};
  int ch = 0;
  Buffer gray(ConvertToGray(green, 1, 1, 3, &ch));
  ASSERT_NE(gray, nullptr);
  EXPECT_EQ(ch, 1);
  EXPECT_EQ(gray.get()[0], 150);
  Buffer sepia(ConvertToSepia(green, 1, 1, 3, &ch));
  ASSERT_NE(sepia, nullptr);
  EXPECT_EQ(ch, 3);
  EXPECT_EQ(Bytes(sepia.get(), 3), std::vector<uint8_t>({169, 146, 107}));  // entry 149
  const uint8_t black[2] = {0, 0};
  // One-channel input is used as the table index directly, and the output has three channels, so
  // two bytes become six.
  Buffer toned(ConvertToSepia(black, 2, 1, 1, &ch));
  ASSERT_NE(toned, nullptr);
  EXPECT_EQ(Bytes(toned.get(), 6), std::vector<uint8_t>({20, 0, 0, 20, 0, 0}));
}

// Going from 3 to 3 channels is not a copy: each pixel becomes its gray value, repeated three
// times. Only the 1 to 1 case returns the input bytes.
TEST(ConvertChannels, Table) {
  const uint8_t rgb[6] = {0, 255, 0, 10, 10, 10};
  const uint8_t gray[2] = {7, 200};
  Buffer a(ConvertChannels(rgb, 2, 1, 3, 1));
  Buffer b(ConvertChannels(rgb, 2, 1, 3, 3));
  Buffer c(ConvertChannels(gray, 2, 1, 1, 3));
  Buffer d(ConvertChannels(gray, 2, 1, 1, 1));
  EXPECT_EQ(Bytes(a.get(), 2), std::vector<uint8_t>({150, 10}));
  EXPECT_EQ(Bytes(b.get(), 6), std::vector<uint8_t>({150, 150, 150, 10, 10, 10}));
  EXPECT_EQ(Bytes(c.get(), 6), std::vector<uint8_t>({7, 7, 7, 200, 200, 200}));
  EXPECT_EQ(Bytes(d.get(), 2), std::vector<uint8_t>({7, 200}));
}

// Levels 0..255 in one row, levels 0..127 once each, 128..255 three times each.
std::vector<uint8_t> AllLevels() {
  // Makes 128 + 3 x 128 = 512 pixels. The uneven counts matter, since a flat histogram would leave
  // equalizing little to move. L is an int because a uint8_t would wrap after 255 and the loop
  // would not end.
  std::vector<uint8_t> v;
  for (int L = 0; L < 256; ++L)
    for (int k = 0; k < (L < 128 ? 1 : 3); ++k) v.push_back(static_cast<uint8_t>(L));
  return v;
}

// Takes its own copy of the pixels and removes each occurrence of the given levels, so their
// histogram counts become zero.
std::vector<uint8_t> Without(std::vector<uint8_t> v, const std::vector<int>& levels) {
  for (int L : levels) std::erase(v, static_cast<uint8_t>(L));
  return v;
}

// The cases fix when an image is changed: at least 231 of the 256 levels occur, and no two
// neighbouring levels are empty between occupied ones. Runs at either end do not count as gaps;
// removing 0 to 24 still leaves 231 levels. The 230 case adds only level 0 to the gaps, so the
// count alone decides it.
TEST(EqualizeHistogram, FlattensOnlyNearlyFullHistograms) {
  std::vector<int> every10th, plusOne, lead;
  for (int L = 5; L < 255; L += 10) every10th.push_back(L);  // 25 single gaps
  plusOne = every10th;
  plusOne.push_back(0);  // 230 levels left
  for (int L = 0; L < 25; ++L) lead.push_back(L);
  struct Case {
    const char* name;
    std::vector<uint8_t> px;
    bool changes;
  } cases[] = {
      {"all levels", AllLevels(), true},
      {"231 levels with single gaps", Without(AllLevels(), every10th), true},
      {"230 levels", Without(AllLevels(), plusOne), false},
      {"two adjacent empty levels", Without(AllLevels(), {100, 101}), false},
      {"one empty level", Without(AllLevels(), {100}), true},
      {"empty run at the low end", Without(AllLevels(), lead), true},
      {"empty run at the high end", Without(AllLevels(), {250, 251, 252, 253, 254, 255}), true},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> px = c.px;
    EqualizeHistogram(px.data(), static_cast<int>(px.size()), 1, 1);
    EXPECT_EQ(px != c.px, c.changes) << c.name;
  }
  // Exact mapping for the full histogram (worked out in Python).
  std::vector<uint8_t> px = AllLevels();
  EqualizeHistogram(px.data(), static_cast<int>(px.size()), 1, 1);
  const std::vector<uint8_t> in = AllLevels();
  // The values agree with 255 x (pixels up to the level, less the 1 of level 0) / 511, cut to an
  // integer. Level 128 has 131 pixels up to it: 255 x 130 / 511 = 64.9, so 64.
  const std::pair<int, int> expected[] = {{0, 0},    {1, 0},    {2, 0},    {127, 63},
                                          {128, 64}, {129, 66}, {254, 253}, {255, 255}};
  for (auto [level, mapped] : expected) {
    // Equalizing keeps the pixel order, so the index of a level in the input finds its mapped
    // value in the output.
    const auto at = std::find(in.begin(), in.end(), level) - in.begin();
    EXPECT_EQ(px[static_cast<size_t>(at)], mapped) << "level " << level;
  }
  // 3 channels: counted on green, all three samples take the table of green.
  std::vector<uint8_t> rgb;
  for (uint8_t g : AllLevels()) rgb.insert(rgb.end(), {9, g, 200});
  EqualizeHistogram(rgb.data(), 512, 1, 3);
  // Pixel 131 follows the 128 single levels and the three pixels of level 128.
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin() + 3 * 131, rgb.begin() + 3 * 132),
            std::vector<uint8_t>({66, 66, 66}));  // the first pixel of level 129
}

// Red has a single level, far too few for equalizing, yet it still passes through YUV and changes.
// The one-channel picture skips that conversion and keeps its bytes.
TEST(AutoLevelImage, ColourPictureLeftAloneStillRoundTrips) {
  const uint8_t red[3] = {255, 0, 0};
  Buffer out(AutoLevelImage(red, 1, 1, 3));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Bytes(out.get(), 3), std::vector<uint8_t>({221, 17, 0}));
  const uint8_t gray[2] = {3, 4};
  Buffer g(AutoLevelImage(gray, 2, 1, 1));
  EXPECT_EQ(Bytes(g.get(), 2), std::vector<uint8_t>({3, 4}));
}

// Amount 255 gives the plain window average and smaller amounts move part of the way, both cut to
// integers. The first corner averages (10 + 20 + 40 + 50) / 4 = 30; at amount 100 it is 10 + 20 x
// 100 / 255 = 17.8, so 17.
TEST(SoftenImage, WindowsAndAmounts) {
  const std::vector<uint8_t> img = {10, 20, 30, 40, 50, 60, 70, 80, 95};
  struct Case {
    int amount;
    std::vector<uint8_t> out;
  } cases[] = {
      {0, img},
      // Worked out in Python: corners over 4 pixels, edges over 6, the centre over 9.
      {100, {17, 25, 33, 41, 50, 58, 66, 74, 85}},
      {255, {30, 35, 40, 45, 50, 55, 60, 65, 71}},
  };
  for (const auto& c : cases) {
    Buffer out(SoftenImage(img.data(), 3, 3, 1, c.amount));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Bytes(out.get(), 9), c.out) << "amount " << c.amount;
  }
  const uint8_t one[3] = {1, 2, 3};
  Buffer single(SoftenImage(one, 1, 1, 3, 255));
  EXPECT_EQ(Bytes(single.get(), 3), std::vector<uint8_t>({1, 2, 3}));
  // 3 channels are softened separately.
  std::vector<uint8_t> rgb;
  // The constant 0 and 255 beside each sample would shift at once if a window mixed channels.
  for (uint8_t v : img) rgb.insert(rgb.end(), {v, 0, 255});
  Buffer srgb(SoftenImage(rgb.data(), 3, 3, 3, 255));
  EXPECT_EQ(srgb.get()[0], 30);
  EXPECT_EQ(srgb.get()[1], 0);
  EXPECT_EQ(srgb.get()[2], 255);
}

}  // namespace
