// Filters, thresholds and bit packing. Expected values are worked by hand;
// the last tests compare the row-wise smoothing with the per-pixel rule built
// from the region functions.
#include "image/filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Every sample of every channel gets v.
Bytes Flat(int w, int h, uint8_t v, int channels = 1) {
  return Bytes(static_cast<std::size_t>(w) * h * channels, v);
}

// Row-major 1-channel image from rows of values.
Bytes Rows(std::initializer_list<std::initializer_list<int>> rows) {
  Bytes b;
  for (const auto& r : rows)
    for (int v : r) b.push_back(static_cast<uint8_t>(v));
  return b;
}

TEST(IntAbs, AllIntsHaveAResult) {
  EXPECT_EQ(IntAbs(-5), 5);
  EXPECT_EQ(IntAbs(7), 7);
  EXPECT_EQ(IntAbs(0), 0);
  // INT_MIN has no positive counterpart in an int, so the result stops at INT_MAX, one short of
  // the true size.
  EXPECT_EQ(IntAbs(INT_MIN), INT_MAX);
}

// The numbers fit a centre weight of 13, less 2 for each side neighbour and 1 for each diagonal
// one. Inside, 13 - 12 leaves the level alone. At a corner only two sides and one diagonal exist,
// so 20 becomes 260 - 100 = 160. At level 100 the border sums, 500 and 800, are clamped to 255.
TEST(SharpenImage, FlatImagesBrightenAtTheBorder) {
  auto px = Flat(4, 4, 20);
  SharpenImage(px.data(), 4, 4, 1);
  EXPECT_EQ(px, Rows({{160, 100, 100, 160},
                      {100, 20, 20, 100},
                      {100, 20, 20, 100},
                      {160, 100, 100, 160}}));
  auto bright = Flat(4, 4, 100);
  SharpenImage(bright.data(), 4, 4, 1);
  EXPECT_EQ(bright, Rows({{255, 255, 255, 255},
                          {255, 100, 100, 255},
                          {255, 100, 100, 255},
                          {255, 255, 255, 255}}));
}

TEST(SharpenImage, GreenDecidesAndAllSamplesTakeTheResult) {
  // 3 x 3, green 20 everywhere, red and blue differ: the result is gray.
  Bytes px;
  for (int i = 0; i < 9; ++i) px.insert(px.end(), {200, 20, 0});
  SharpenImage(px.data(), 3, 3, 3);
  // Centre: 13 * 20 - 12 * 20 = 20; edge: 260 - 8 * 20 = 100; corner 160.
  EXPECT_EQ(px[4 * 3], 20);
  EXPECT_EQ(px[4 * 3 + 2], 20);
  EXPECT_EQ(px[1 * 3 + 0], 100);
  EXPECT_EQ(px[0], 160);
  EXPECT_EQ(px[2], 160);
}

// The centre weighs 10 and each neighbour takes away 1, so halving the remaining 2 keeps a flat
// interior. Along the border fewer neighbours subtract, and the level rises.
TEST(SharpenImageMild, HalvesTheSum) {
  auto px = Flat(3, 3, 10);
  SharpenImageMild(px.data(), 3, 3, 1);
  // Corner (100 - 30) / 2, edge (100 - 50) / 2, centre (100 - 80) / 2.
  EXPECT_EQ(px, Rows({{35, 25, 35}, {25, 10, 25}, {35, 25, 35}}));
}

// A divisor of 0 leaves the picture unchanged here, whereas ConvolveGray3x3 counts it as 1.
TEST(Convolve3x3, DivisorsAndLargeWeights) {
  const int identity[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
  const int negative[9] = {0, 0, 0, 0, -1, 0, 0, 0, 0};
  const int huge[9] = {0, 0, 0, 0, INT_MAX, 0, 0, 0, INT_MIN};
  struct Case {
    const char* name;
    const int* kernel;
    int divisor;
    Bytes expected;
  } cases[] = {
      {"divide by 4 truncates", identity, 4, {0, 1, 1, 63}},
      {"divide by 3", identity, 3, {0, 2, 2, 85}},
      {"divide by -1 gives negatives: 0", identity, -1, {0, 0, 0, 0}},
      {"negative over negative", negative, -2, {0, 3, 3, 127}},
      {"divisor 0 leaves the image", identity, 0, {0, 7, 7, 255}},
      // The bottom-right weight only reaches pixel (0, 0), whose neighbour
      // (1, 1) is 255: INT_MAX * 0 + INT_MIN * 255 is negative.
      {"sums beyond 32 bits", huge, 1, {0, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    // The filter works in place, so each case needs a fresh picture.
    Bytes px = {0, 7, 7, 255};
    Convolve3x3(px.data(), 2, 2, 1, c.kernel, c.divisor);
    EXPECT_EQ(px, c.expected) << c.name;
  }
}

// A noisy test image.
Bytes Noise(int w, int h, uint32_t seed) {
  // The generator's low bits repeat after short periods, so the byte is taken from bit 16 upwards.
  // A fixed seed gives the same picture in every run.
  Bytes px(static_cast<std::size_t>(w) * h);
  for (auto& v : px) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<uint8_t>(seed >> 16);
  }
  return px;
}

// The 3 x 3 rules pixel by pixel: sum (or sorted values) over the neighbours
// inside the image, outside ones 0.
Bytes ConvolveByRule(const Bytes& src, int w, int h, const int k[9], int d) {
  // The reference result goes to a separate picture, so each sum reads unfiltered neighbours. The
  // weights run row by row: j = 5 is the neighbour to the right, row 5 / 3 - 1 = 0 and column 5 %
  // 3 - 1 = 1. The divisor must not be 0.
  Bytes out(src.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Nine products of a 32-bit weight and a level up to 255 do not fit in 32 bits.
      int64_t sum = 0;
      for (int j = 0; j < 9; ++j) {
        const int yy = y + j / 3 - 1, xx = x + j % 3 - 1;
        if (yy >= 0 && yy < h && xx >= 0 && xx < w) sum += int64_t(k[j]) * src[yy * w + xx];
      }
      const int64_t q = sum / d;
      out[y * w + x] = static_cast<uint8_t>(q < 0 ? 0 : q > 255 ? 255 : q);
    }
  return out;
}

TEST(Convolve3x3, WholeImagesFollowTheRule) {
  const int w = 19, h = 13;
  const Bytes px = Noise(w, h, 3);
  const int small[9] = {-1, -2, -1, -2, 13, -2, -1, -2, -1};
  const int blur[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  const int wide[9] = {300, -7, 0, 5, 1000, -999, 0, 77, -300};
  const int huge[9] = {INT_MAX, 1, -1, INT_MIN, 3, 0, 0, 0, INT_MAX};
  // The first two kernels are symmetric and could not tell row order from column order; the other
  // two can. The divisors mix powers of two with other values and negative ones, since these may
  // be computed in different ways but must round alike.
  for (const int* k : {small, blur, wide, huge}) {
    for (int d : {1, 2, 3, 4, 16, -3, 7, 1 << 20, INT_MIN}) {
      Bytes got = px;
      Convolve3x3(got.data(), w, h, 1, k, d);
      EXPECT_EQ(got, ConvolveByRule(px, w, h, k, d)) << k[0] << " / " << d;
    }
  }
}

TEST(MedianFilter3x3, WholeImageFollowsTheRule) {
  const int w = 17, h = 11;
  const Bytes px = Noise(w, h, 5);
  Bytes expected(px.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::vector<int> v;
      for (int j = 0; j < 9; ++j) {
        const int yy = y + j / 3 - 1, xx = x + j % 3 - 1;
        // Outside neighbours are entered as 0 and not left out, so there are nine values each time
        // and index 4 of the sorted list is the middle one.
        v.push_back(yy >= 0 && yy < h && xx >= 0 && xx < w ? px[yy * w + xx] : 0);
      }
      std::sort(v.begin(), v.end());
      expected[y * w + x] = static_cast<uint8_t>(v[4]);
    }
  Bytes got = px;
  MedianFilter3x3(got.data(), w, h, 1);
  EXPECT_EQ(got, expected);
}

TEST(MedianFilter3x3, RemovesSpecksAndDarkensCorners) {
  auto speck = Flat(5, 5, 0);
  // Any 3 x 3 window holds the speck at most once among eight zeros, so it cannot become the
  // middle value.
  speck[12] = 255;
  MedianFilter3x3(speck.data(), 5, 5, 1);
  EXPECT_EQ(speck, Flat(5, 5, 0));

  auto white = Flat(4, 3, 255);
  MedianFilter3x3(white.data(), 4, 3, 1);
  // Corners see five outside zeros; edges only three.
  EXPECT_EQ(white, Rows({{0, 255, 255, 0}, {255, 255, 255, 255}, {0, 255, 255, 0}}));

  // Nine different values: the fifth largest.
  auto ramp = Rows({{9, 1, 8}, {2, 7, 3}, {6, 4, 5}});
  MedianFilter3x3(ramp.data(), 3, 3, 1);
  EXPECT_EQ(ramp[4], 5);
}

// For an even count the larger of the two middle values is taken: 4 and 9 give 9. An empty list
// gives 0.
TEST(SelectMedian, TheMiddleLargestValue) {
  struct Case {
    std::vector<int> values;
    int expected;
  } cases[] = {
      {{3, 1, 2}, 2},
      {{5, 5, 1, 1}, 5},  // two rounds, both find a 5
      {{4, 9}, 9},
      {{7}, 7},
      {{0, 0, 0, 0, 0, 9, 9, 9, 9}, 0},
      {{}, 0},  // no values
  };
  for (Case& c : cases) {
    EXPECT_EQ(SelectMedian(c.values.data(), static_cast<int>(c.values.size())), c.expected);
  }
}

TEST(EdgeRegions, MembersMeansMediansAndRanges) {
  int members[9] = {};
  for (int r = 0; r < 9; ++r)
    for (const auto& row : EdgeRegionTable[r].mask)
      for (uint8_t m : row) members[r] += m;
  for (int r = 0; r < 8; ++r) EXPECT_EQ(members[r], 7) << r;
  // row and column give the region's upper-left corner relative to the centre pixel, so negating
  // them finds the centre inside the mask. A block starting two rows up and two columns left has
  // it at mask[2][2].
  EXPECT_EQ(members[8], 9);
  // Every region holds the centre pixel.
  for (const EdgeRegion& e : EdgeRegionTable) EXPECT_EQ(e.mask[-e.row][-e.column], 1);

  int window[25];
  // Each value is its own position, row * 5 + column, with 12 at the centre, so the expected
  // numbers can be read off the member lists. Region 3 sums to 93, and 93 / 7 is cut to a mean of
  // 13; its range is 19 - 8 = 11.
  for (int i = 0; i < 25; ++i) window[i] = i;
  struct Case {
    int region, range, mean, median;
  } cases[] = {
      // rows 0..2, cols 0..2 without (0, 2) and (2, 0): 0 1 5 6 7 11 12.
      {0, 12, 6, 6},
      // rows 1..3, cols 2..4 without (1, 2) and (3, 2): 8 9 12 13 14 18 19.
      {3, 11, 13, 13},
      // rows 1..3, cols 1..3: 6 7 8 11 12 13 16 17 18.
      {8, 12, 12, 12},
  };
  for (const Case& c : cases) {
    int mean = -1, median = -1;
    EXPECT_EQ(RegionMeanAndRange(window, c.region, &mean), c.range) << c.region;
    EXPECT_EQ(mean, c.mean) << c.region;
    EXPECT_EQ(RegionMedianAndRange(window, c.region, &median), c.range) << c.region;
    EXPECT_EQ(median, c.median) << c.region;
  }
}

// Every region holds the centre pixel, so in the flat picture one that takes in outside zeros has
// range 77 and loses to one lying inside with range 0. At the edge, a region wholly on the pixel's
// own side wins in the same way, so the two levels do not mix.
TEST(SmoothEdgePreserving, FlatStaysFlatAndEdgesStaySharp) {
  for (auto smooth : {SmoothEdgePreservingMean, SmoothEdgePreservingMedian}) {
    auto flat = Flat(3, 3, 77);
    smooth(flat.data(), 3, 3, 1);
    EXPECT_EQ(flat, Flat(3, 3, 77));

    // Left half 0, right half 255, 8 x 7.
    Bytes edge;
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 8; ++x) edge.push_back(x < 4 ? 0 : 255);
    smooth(edge.data(), 8, 7, 1);
    // Only in these rows does the 5 x 5 window stay inside the 7 rows, so the border's zeros play
    // no part.
    for (int y = 2; y <= 4; ++y) {
      EXPECT_EQ(edge[y * 8 + 3], 0) << y;
      EXPECT_EQ(edge[y * 8 + 4], 255) << y;
    }
  }
}

// The rule pixel by pixel, built from the region functions.
Bytes SmoothByRule(const Bytes& src, int w, int h, bool median) {
  Bytes out(src.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int window[25];
      for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
          const int yy = y + i - 2, xx = x + j - 2;
          window[i * 5 + j] = (yy >= 0 && yy < h && xx >= 0 && xx < w) ? src[yy * w + xx] : 0;
        }
      int bestRange = INT_MAX, best = 0;
      for (int r = 0; r < 9; ++r) {
        int v = 0;
        const int range = median ? RegionMedianAndRange(window, r, &v)
                                 : RegionMeanAndRange(window, r, &v);
        // A strict comparison: among regions of equal range the first in the table wins. The
        // row-wise versions must settle ties the same way, or whole-image comparisons fail.
        if (range < bestRange) {
          bestRange = range;
          best = v;
        }
      }
      out[y * w + x] = static_cast<uint8_t>(best);
    }
  }
  return out;
}

TEST(SmoothEdgePreserving, WholeImageFollowsTheRegionRule) {
  const int w = 23, h = 17;
  Bytes px(w * h);
  uint32_t s = 7;
  for (auto& v : px) {
    s = s * 1103515245u + 12345u;
    // About one pixel in five takes any level, the others lie between 96 and 159. The mix of calm
    // areas and outliers gives the regions different ranges to choose from.
    v = static_cast<uint8_t>((s >> 16) % 5 == 0 ? (s >> 8) & 255 : ((s >> 20) & 63) + 96);
  }
  for (bool median : {false, true}) {
    Bytes got = px;
    if (median) {
      SmoothEdgePreservingMedian(got.data(), w, h, 1);
    } else {
      SmoothEdgePreservingMean(got.data(), w, h, 1);
    }
    EXPECT_EQ(got, SmoothByRule(px, w, h, median)) << median;
  }
}

// A level equal to the threshold turns white. With three channels only green counts: the first
// pixel has 255 in red and blue but green 127, and turns black.
TEST(ThresholdImage, FixedLevelAndGreenSample) {
  Bytes px = {127, 128, 0, 255};
  ThresholdImage(px.data(), 4, 1, 1, 0, 128);
  EXPECT_EQ(px, (Bytes{0, 255, 0, 255}));
  Bytes rgb = {255, 127, 255, 0, 128, 0};
  ThresholdImage(rgb.data(), 2, 1, 3, 0, 128);
  EXPECT_EQ(rgb, (Bytes{0, 0, 0, 255, 255, 255}));
}

TEST(ThresholdImage, DiffusionOfFlatMidGray) {
  // First pixel 255 (error -127); the second 128 + (-381 / 8) = 81 gives 0;
  // worked on by hand over two rows.
  auto px = Flat(3, 2, 128);
  // The third pixel gets 81 * 3 / 8 = 30 back from the second, reaches 158 and turns white again.
  ThresholdImage(px.data(), 3, 2, 1, 1, 128);
  EXPECT_EQ(px, Rows({{255, 0, 255}, {0, 255, 0}}));
}

TEST(ThresholdImage, ThresholdsOutsideTheLevelsStayDefined) {
  // The error is never paid back; the accumulators must not overflow.
  auto px = Flat(64, 64, 200);
  // No level reaches INT_MAX, so each pixel turns black and hands its whole level on as error;
  // with INT_MIN below, each turns white and the error keeps growing the other way.
  ThresholdImage(px.data(), 64, 64, 1, 1, INT_MAX);
  EXPECT_EQ(px, Flat(64, 64, 0));
  auto low = Flat(64, 64, 10);
  ThresholdImage(low.data(), 64, 64, 1, 1, INT_MIN);
  EXPECT_EQ(low, Flat(64, 64, 255));
}

// Each level counts once, however many pixels have it. The second picture shows the difference:
// its levels average 520 / 4 = 130, its pixels 1020 / 6 = 170, which would turn 131 black.
TEST(BinarizeImage, ThresholdIsTheMeanOfTheUsedLevels) {
  Bytes twoLevels = {10, 10, 10, 250};
  BinarizeImage(twoLevels.data(), 4, 1, 1, 0);
  EXPECT_EQ(twoLevels, (Bytes{0, 0, 0, 255}));
  // Levels 10, 129, 131, 250: mean 130.
  Bytes four = {129, 131, 10, 250, 250, 250};
  BinarizeImage(four.data(), 6, 1, 1, 0);
  EXPECT_EQ(four, (Bytes{0, 255, 0, 255, 255, 255}));
}

// The caller frees the result. Other target channel counts, such as 2, and a 4-channel source give
// null.
TEST(CreateBinarizedImage, NewImageOfTheTargetChannelsSourceKept) {
  const Bytes src = {129, 131, 10, 250};
  uint8_t* gray = CreateBinarizedImage(src.data(), 2, 2, 1, 0, 1);
  ASSERT_NE(gray, nullptr);
  EXPECT_EQ(Bytes(gray, gray + 4), (Bytes{0, 255, 0, 255}));
  free(gray);
  uint8_t* rgb = CreateBinarizedImage(src.data(), 2, 2, 1, 0, 3);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(Bytes(rgb, rgb + 12), (Bytes{0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255}));
  free(rgb);
  // Diffused like ThresholdImage, from a 3-channel source.
  Bytes mid;
  // Green 128 is the only level used, so the threshold is 128 and the pattern equals the one of
  // the diffusion test above.
  for (int i = 0; i < 6; ++i) mid.insert(mid.end(), {0, 128, 0});
  uint8_t* dithered = CreateBinarizedImage(mid.data(), 3, 2, 3, 1, 1);
  ASSERT_NE(dithered, nullptr);
  EXPECT_EQ(Bytes(dithered, dithered + 6), Rows({{255, 0, 255}, {0, 255, 0}}));
  free(dithered);
  EXPECT_EQ(mid[1], 128);
  EXPECT_EQ(CreateBinarizedImage(src.data(), 2, 2, 1, 0, 2), nullptr);
  EXPECT_EQ(CreateBinarizedImage(src.data(), 1, 1, 4, 0, 1), nullptr);
}

TEST(PackBilevel, DarkPixelsAreOneBitsFromTheLeft) {
  Bytes row = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  PackBilevel(row.data(), 10, 1);
  // Ten alternating pixels give 10101010, then 10 padded with six zero bits: 0xAA and 0x80. Each
  // row starts on a new byte.
  EXPECT_EQ(row[0], 0xAA);
  EXPECT_EQ(row[1], 0x80);
  EXPECT_EQ(row[2], 0);  // bytes after the packed rows keep their contents

  // Two rows of 8 pixels: one byte each, no gap; 127 is dark, 128 light.
  Bytes two = {127, 128, 128, 128, 128, 128, 128, 0, 255, 255, 255, 255, 255, 255, 255, 255};
  PackBilevel(two.data(), 8, 2);
  EXPECT_EQ(two[0], 0x81);
  EXPECT_EQ(two[1], 0x00);
  EXPECT_EQ(two[2], 128);
}

// Level 100 makes a change visible: sharpening would brighten the border, the median would blacken
// the corners, and binarizing leaves only 0 and 255.
TEST(Filters, OtherChannelCountsAreLeftAlone) {
  Bytes px = Flat(3, 3, 100, 4);
  const Bytes before = px;
  SharpenImage(px.data(), 3, 3, 4);
  MedianFilter3x3(px.data(), 3, 3, 4);
  SmoothEdgePreservingMean(px.data(), 3, 3, 4);
  BinarizeImage(px.data(), 3, 3, 4, 1);
  EXPECT_EQ(px, before);
}

}  // namespace
