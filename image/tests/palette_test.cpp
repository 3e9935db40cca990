// Gray ramps, gray-level reduction, the histogram pickers, the colour cube and
// the photo test. Expected values are worked by hand; the minimum-error
// thresholds come from a few lines of Python (math.log) over the same
// histograms.
#include "image/palette.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct MapDeleter {
  void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};
using MapPtr = std::unique_ptr<ColorMapObject, MapDeleter>;

std::vector<int> Greens(const ColorMapObject* map) {
  std::vector<int> v;
  for (int i = 0; i < map->ColorCount; ++i) v.push_back(map->Colors[i].Green);
  return v;
}

std::vector<GifColorType> Ramp(int levels) {
  MapPtr map(BuildPalette(COLOR_MODE_GRAY_LEVELS, levels, nullptr, 0, 0, 1));
  return std::vector<GifColorType>(map->Colors, map->Colors + map->ColorCount);
}

TEST(BitSize, SmallestPowerOfTwoAtLeastTwo) {
  const int cases[][2] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {16, 4}, {17, 5}, {100, 7},
                          {256, 8}};
  for (const auto& c : cases) EXPECT_EQ(BitSize(c[0]), c[1]) << c[0];
}

TEST(BuildPalette, GrayRampsWithBlackPadding) {
  struct Case {
    int colors;
    std::vector<int> greens;
  } cases[] = {
      {2, {0, 255}},
      {4, {0, 85, 170, 255}},
      {8, {0, 36, 72, 108, 144, 180, 216, 252}},  // the top level is 252
      {3, {0, 127, 254, 0}},                      // room for 4, the last one black
      {1, {0, 0}},                                // one level: black, no division by zero
  };
  for (const Case& c : cases) {
    MapPtr map(BuildPalette(COLOR_MODE_GRAY_LEVELS, c.colors, nullptr, 0, 0, 1));
    ASSERT_NE(map, nullptr) << c.colors;
    EXPECT_EQ(Greens(map.get()), c.greens) << c.colors;
    for (int i = 0; i < map->ColorCount; ++i) {
      EXPECT_EQ(map->Colors[i].Red, map->Colors[i].Green);
      EXPECT_EQ(map->Colors[i].Blue, map->Colors[i].Green);
    }
  }
  MapPtr ramp16(BuildPalette(COLOR_MODE_GRAY_LEVELS, 16, nullptr, 0, 0, 1));
  EXPECT_EQ(ramp16->Colors[1].Green, 17);
  EXPECT_EQ(ramp16->Colors[15].Green, 255);
  MapPtr ramp256(BuildPalette(COLOR_MODE_GRAY_LEVELS, 256, nullptr, 0, 0, 1));
  EXPECT_EQ(ramp256->ColorCount, 256);
  EXPECT_EQ(ramp256->Colors[200].Green, 200);
}

TEST(BuildPalette, NullForOtherModesAndImpossibleCounts) {
  for (ColorMode m : {COLOR_MODE_AS_IS, COLOR_MODE_GRAY, COLOR_MODE_BILEVEL})
    EXPECT_EQ(BuildPalette(m, 16, nullptr, 0, 0, 1), nullptr) << m;
  EXPECT_EQ(BuildPalette(COLOR_MODE_GRAY_LEVELS, 0, nullptr, 0, 0, 1), nullptr);
  EXPECT_EQ(BuildPalette(COLOR_MODE_GRAY_LEVELS, 257, nullptr, 0, 0, 1), nullptr);
}

TEST(ColorCube, CellBoundariesOfEachChannel) {
  // Red and green: 0-18, 19-54, 55-91, 92-127, 128-163, 164-200, 201-236, 237-255.
  const int redGreenFirst[] = {0, 19, 55, 92, 128, 164, 201, 237, 256};
  for (int level = 0; level < 8; ++level) {
    for (int v : {redGreenFirst[level], redGreenFirst[level + 1] - 1}) {
      EXPECT_EQ(ColorCubeCell(v, 0, 0), level * 32) << v;
      EXPECT_EQ(ColorCubeCell(0, v, 0), level * 4) << v;
    }
  }
  const int blueFirst[] = {0, 43, 128, 213, 256};
  for (int level = 0; level < 4; ++level) {
    EXPECT_EQ(ColorCubeCell(0, 0, blueFirst[level]), level);
    EXPECT_EQ(ColorCubeCell(0, 0, blueFirst[level + 1] - 1), level);
  }
  const GifColorType c = ColorCubeColor(5 * 32 + 2 * 4 + 3);
  EXPECT_EQ(c.Red, 182);
  EXPECT_EQ(c.Green, 73);
  EXPECT_EQ(c.Blue, 255);
  EXPECT_EQ(ColorCubeCell(c.Red, c.Green, c.Blue), 5 * 32 + 2 * 4 + 3);
}

TEST(ReduceGrayLevels, FixedStepsWithoutDiffusion) {
  std::vector<uint8_t> px = {0, 63, 64, 127, 128, 191, 192, 255};
  std::vector<uint8_t> idx(px.size(), 99);
  const auto ramp = Ramp(4);
  ASSERT_EQ(ReduceGrayLevels(8, 1, 4, px.data(), 1, 0, idx.data(), ramp.data()), 1);
  EXPECT_EQ(idx, (std::vector<uint8_t>{0, 0, 1, 1, 2, 2, 3, 3}));

  // The green byte decides in a 3-channel image.
  std::vector<uint8_t> rgb = {255, 10, 255, 0, 200, 0};
  ASSERT_EQ(ReduceGrayLevels(2, 1, 4, rgb.data(), 3, 0, idx.data(), ramp.data()), 1);
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[1], 3);
}

TEST(ReduceGrayLevels, TopValuesStayOnTheRampAndBadCountsAreRefused) {
  // Three levels: step 85, so 255 would give 3, one past the ramp.
  std::vector<uint8_t> px = {84, 85, 170, 255};
  std::vector<uint8_t> idx(4, 99);
  const auto ramp = Ramp(3);
  ASSERT_EQ(ReduceGrayLevels(4, 1, 3, px.data(), 1, 0, idx.data(), ramp.data()), 1);
  EXPECT_EQ(idx, (std::vector<uint8_t>{0, 1, 2, 2}));

  std::vector<uint8_t> untouched(4, 99);
  for (int levels : {0, -1, 257}) {
    EXPECT_EQ(ReduceGrayLevels(4, 1, levels, px.data(), 1, 0, untouched.data(), ramp.data()), 0);
  }
  EXPECT_EQ(ReduceGrayLevels(4, 1, 3, px.data(), 4, 0, untouched.data(), ramp.data()), 0);
  EXPECT_EQ(ReduceGrayLevels(-4, 1, 3, px.data(), 1, 0, untouched.data(), ramp.data()), 0);
  EXPECT_EQ(untouched, std::vector<uint8_t>(4, 99));
}

TEST(ReduceGrayLevels, DiffusionOfMidGrayAlternates) {
  // Worked by hand: the first pixel 128 takes 255 (error -127); the second sees
  // 128 + (-381 / 8) = 81 and takes 0; and so on.
  std::vector<uint8_t> px(6, 128);
  std::vector<uint8_t> idx(6, 99);
  const auto ramp = Ramp(2);
  ASSERT_EQ(ReduceGrayLevels(3, 2, 2, px.data(), 1, 1, idx.data(), ramp.data()), 1);
  EXPECT_EQ(idx, (std::vector<uint8_t>{1, 0, 1, 0, 1, 0}));
  ASSERT_EQ(ReduceGrayLevels(3, 2, 2, px.data(), 1, 0, idx.data(), ramp.data()), 1);
  EXPECT_EQ(idx, std::vector<uint8_t>(6, 1));
  EXPECT_EQ(px, std::vector<uint8_t>(6, 128));
}

TEST(SplitGrayLevels, ThresholdsFollowTheHistogram) {
  // Only 10 and 200: t1 = 105, t0 = 10, t2 = 200.
  std::vector<uint8_t> px = {10, 200, 200, 10, 10, 10};
  std::vector<uint8_t> idx(6, 99);
  const auto ramp = Ramp(4);
  ASSERT_EQ(SplitGrayLevels(6, 1, 4, px.data(), 1, 0, idx.data(), ramp.data()), 1);
  EXPECT_EQ(idx, (std::vector<uint8_t>{1, 3, 3, 1, 1, 1}));

  // Eight levels over the values 0, 100, 200: t3 = 100, t1 = 0 (only bin 0
  // below), t5 = 200, t0 = mean of [0, 0) = 0, t2 = mean of [1, 100) = 50,
  // t4 = mean of [101, 200) = 150, t6 = mean of [201, 256) = 228.
  std::vector<uint8_t> px8 = {0, 100, 200};
  std::vector<uint8_t> idx8(3, 99);
  const auto ramp8 = Ramp(8);
  ASSERT_EQ(SplitGrayLevels(3, 1, 8, px8.data(), 1, 0, idx8.data(), ramp8.data()), 1);
  EXPECT_EQ(idx8[0], 2);  // 0 >= t0 and >= t1, below t2
  EXPECT_EQ(idx8[1], 4);  // 100 >= t3, below t4
  EXPECT_EQ(idx8[2], 6);  // 200 >= t5, below t6
}

TEST(SplitGrayLevels, OtherLevelCountsWriteNothing) {
  std::vector<uint8_t> px = {10, 200};
  std::vector<uint8_t> idx(2, 99);
  const auto ramp = Ramp(16);
  for (int levels : {2, 16, 256}) {
    EXPECT_EQ(SplitGrayLevels(2, 1, levels, px.data(), 1, 0, idx.data(), ramp.data()), 0);
  }
  EXPECT_EQ(idx, std::vector<uint8_t>(2, 99));
}

TEST(HistogramMean, UnweightedMeanOfUsedBins) {
  int32_t h[256] = {};
  EXPECT_EQ(HistogramMean(h, 0, 256), 128);
  EXPECT_EQ(HistogramMean(h, 10, 21), 15);
  h[10] = 1000;
  h[20] = 1;
  EXPECT_EQ(HistogramMean(h, 0, 256), 15);
  EXPECT_EQ(HistogramMean(h, 11, 20), 15);  // empty range: its middle
  EXPECT_EQ(HistogramMean(h, 12, 12), 12);
  EXPECT_EQ(HistogramMean(h, -50, 300), 15);  // bounds outside the bins read nothing more
}

TEST(HistogramPercentile, RunningSumReachesTheTarget) {
  int32_t h[256] = {};
  h[5] = 10;
  h[6] = 10;
  h[9] = 80;
  const struct {
    unsigned percent;
    int expected;
  } cases[] = {{0, 0}, {10, 5}, {11, 6}, {20, 6}, {21, 9}, {100, 9}, {101, 255}};
  for (const auto& c : cases) EXPECT_EQ(HistogramPercentile(h, 0, 256, c.percent), c.expected);
  EXPECT_EQ(HistogramPercentile(h, 10, 20, 50), 10);  // empty range: target 0 at once
}

TEST(HistogramPercentile, LargeCountsDoNotWrap) {
  // total 2^32 - 2: total * 50 / 100 = 2^31 - 1, reached in bin 0.
  int32_t h[256] = {};
  h[0] = INT32_MAX;
  h[255] = INT32_MAX;
  EXPECT_EQ(HistogramPercentile(h, 0, 256, 50), 0);
  EXPECT_EQ(HistogramPercentile(h, 0, 256, 51), 255);
}

TEST(MeanPreservingThreshold, FirstSplitBelowTheSum) {
  int32_t h[256] = {};
  EXPECT_EQ(MeanPreservingThreshold(h, 0, 256, 0, 255), 128);
  // s = 50, n = 4. At 0: 3 * 10 + 1 * 40 = 70, not below; at 50: 4 * 10 = 40.
  h[0] = 3;
  h[50] = 1;
  EXPECT_EQ(MeanPreservingThreshold(h, 0, 256, 10, 40), 50);
  // All in bin 0: s = 0, never above a split: the walk ends at hi.
  int32_t zero[256] = {};
  zero[0] = 5;
  EXPECT_EQ(MeanPreservingThreshold(zero, 0, 256, 0, 255), 256);
  // Counts that overflow 32-bit products: s = 2 * (2^31 - 1) * 200.
  int32_t big[256] = {};
  big[100] = INT32_MAX;
  big[200] = INT32_MAX;
  // In units of 2^31 - 1: s = 300; the split at 100 is 100 + 255 = 355, at 200
  // it is 2 * 100 = 200.
  EXPECT_EQ(MeanPreservingThreshold(big, 0, 256, 100, 255), 200);
}

TEST(MinimumErrorThreshold, MatchesReferenceValues) {
  int32_t h[256] = {};
  for (int i = 0; i < 256; ++i) {
    const int a = 400 - (i - 60) * (i - 60);
    const int b = 900 - (i - 180) * (i - 180);
    h[i] = (a > 0 ? a : 0) + (b > 0 ? b : 0) / 2;
  }
  EXPECT_EQ(MinimumErrorThreshold(h, 0, 256), 79);
  EXPECT_EQ(MinimumErrorThreshold(h, 50, 250), 79);
  EXPECT_EQ(MinimumErrorThreshold(h, 0, 3), 0);  // fewer than three bins of room
  EXPECT_EQ(MinimumErrorThreshold(h, 41, 44), 0);

  int32_t small[256] = {};
  small[10] = 5;
  small[11] = 3;
  small[12] = 4;
  small[200] = 1;
  small[201] = 7;
  small[202] = 2;
  EXPECT_EQ(MinimumErrorThreshold(small, 0, 256), 201);
}

// A colourful 3-channel image: 32 dark colours in distinct cube cells (gray at
// most 82), then one gray pixel for every value in [0, 256) except the gap
// [150, 150 + gap) and except the values above `top`.
std::vector<uint8_t> PhotoFixture(int gap, int top, int* width) {
  std::vector<uint8_t> px;
  for (int r : {0, 36, 73, 109})
    for (int g : {0, 36})
      for (int b : {0, 85, 170, 255}) px.insert(px.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
  for (int v = 0; v <= top; ++v) {
    if (v >= 150 && v < 150 + gap) continue;
    px.insert(px.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
  }
  *width = static_cast<int>(px.size() / 3);
  return px;
}

TEST(IsPhotoLike, ColourCellsAndGrayGaps) {
  int w = 0;
  auto gap14 = PhotoFixture(14, 255, &w);
  EXPECT_EQ(IsPhotoLike(w, 1, gap14.data(), 3), 1);
  auto gap15 = PhotoFixture(15, 255, &w);
  EXPECT_EQ(IsPhotoLike(w, 1, gap15.data(), 3), 0);
  // Empty values above the brightest gray do not count as a gap.
  auto dark = PhotoFixture(0, 180, &w);
  EXPECT_EQ(IsPhotoLike(w, 1, dark.data(), 3), 1);
}

TEST(IsPhotoLike, GrayImagesNeverLookLikePhotos) {
  std::vector<uint8_t> ramp(256);
  for (int v = 0; v < 256; ++v) ramp[v] = static_cast<uint8_t>(v);
  EXPECT_EQ(IsPhotoLike(256, 1, ramp.data(), 1), 0);
  std::vector<uint8_t> rgb;
  for (int v = 0; v < 256; ++v) rgb.insert(rgb.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
  EXPECT_EQ(IsPhotoLike(256, 1, rgb.data(), 3), 0);
  EXPECT_EQ(IsPhotoLike(0, 0, nullptr, 3), 0);
}

}  // namespace
