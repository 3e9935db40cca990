#include "image/effects.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return {p, p + n}; }

// A 1-channel picture whose value at column x (or row y) is step * x (step * y).
std::vector<uint8_t> Ramp(int width, int height, int step, bool alongRows) {
  std::vector<uint8_t> v(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) v[y * width + x] = static_cast<uint8_t>(step * (alongRows ? x : y));
  return v;
}

// Source positions of the lens modes, worked out separately (Python's math
// with the same angle constants), read back through a ramp of 5 per column:
// linear sampling of the ramp gives trunc(5 * position + 0.5).
struct LensCase {
  int mode;
  int size;
  std::vector<int> positions;  // output columns
  std::vector<int> expected;   // ramp values there
};

TEST(CreateLensImage, SourcePositionsAlongBothAxes) {
  const std::vector<LensCase> cases = {
      // 48 wide: positions 0, 4.43, 24, 41.72, 43.57
      {1, 48, {0, 1, 24, 46, 47}, {0, 22, 120, 209, 218}},
      // 0, 0.52, 24.14, 46.48, 47
      {3, 48, {0, 1, 24, 46, 47}, {0, 3, 121, 232, 235}},
      // 2.97, 4.32, 24, 42.45, 43.68
      {5, 48, {0, 1, 24, 46, 47}, {15, 22, 120, 212, 218}},
      // an odd size: 7 positions at a ramp step of 5
      {1, 7, {0, 1, 2, 3, 4, 5, 6}, {0, 9, 13, 16, 19, 22, 26}},
      {3, 7, {0, 1, 2, 3, 4, 5, 6}, {0, 4, 9, 15, 21, 26, 30}},
      {5, 7, {0, 1, 2, 3, 4, 5, 6}, {2, 8, 12, 16, 19, 23, 27}},
      // any mode outside 1..7 acts as mode 1
      {9, 48, {0, 1, 24, 46, 47}, {0, 22, 120, 209, 218}},
      {0, 48, {0, 1, 24, 46, 47}, {0, 22, 120, 209, 218}},
  };
  for (const LensCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " size " << c.size);
    // Columns: a picture 3 rows high, ramp along the row.
    std::vector<uint8_t> rows = Ramp(c.size, 3, 5, true);
    Buffer byColumn(CreateLensImage(rows.data(), c.size, 3, 1, c.mode));
    ASSERT_TRUE(byColumn);
    // Rows: the same picture turned, through the row mode (mode + 1).
    const int rowMode = (c.mode >= 1 && c.mode <= 6) ? c.mode + 1 : 2;
    std::vector<uint8_t> columns = Ramp(3, c.size, 5, false);
    Buffer byRow(CreateLensImage(columns.data(), 3, c.size, 1, rowMode));
    ASSERT_TRUE(byRow);
    for (size_t i = 0; i < c.positions.size(); ++i) {
      const int p = c.positions[i];
      for (int line = 0; line < 3; ++line) {
        EXPECT_EQ(byColumn.get()[line * c.size + p], c.expected[i]) << "column " << p;
        EXPECT_EQ(byRow.get()[p * 3 + line], c.expected[i]) << "row " << p;
      }
    }
  }
}

TEST(CreateLensImage, ThreeChannelsSampleEachChannel) {
  // Columns of (5x, 255 - 5x, 7): every channel follows its own values.
  const int w = 48;
  std::vector<uint8_t> src(w * 2 * 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < w; ++x) {
      src[(y * w + x) * 3 + 0] = static_cast<uint8_t>(5 * x);
      src[(y * w + x) * 3 + 1] = static_cast<uint8_t>(255 - 5 * x);
      src[(y * w + x) * 3 + 2] = 7;
    }
  Buffer out(CreateLensImage(src.data(), w, 2, 3, 1));
  ASSERT_TRUE(out);
  // Column 1 lies at 4.4261: red 22.13 -> 22, green 232.87 -> 233.
  EXPECT_EQ(out.get()[3 + 0], 22);
  EXPECT_EQ(out.get()[3 + 1], 233);
  EXPECT_EQ(out.get()[3 + 2], 7);
  // Even width: column width / 2 is source column width / 2.
  EXPECT_EQ(out.get()[24 * 3 + 0], 120);
}

TEST(CreateLensImage, OnePixelPicturesStayWhole) {
  // Modes 3 and 4 divide by (size - 1); one-pixel axes must not.
  const uint8_t one[3] = {10, 20, 30};
  for (int mode = 1; mode <= 7; ++mode) {
    SCOPED_TRACE(mode);
    Buffer a(CreateLensImage(one, 1, 1, 3, mode));
    ASSERT_TRUE(a);
    EXPECT_EQ(Bytes(a.get(), 3), Bytes(one, 3));
  }
  std::vector<uint8_t> column = Ramp(1, 5, 40, false);  // 1 wide, 5 high
  Buffer b(CreateLensImage(column.data(), 1, 5, 1, 3));
  ASSERT_TRUE(b);
  EXPECT_EQ(Bytes(b.get(), 5), column);
  std::vector<uint8_t> row = Ramp(5, 1, 40, true);  // 5 wide, 1 high
  Buffer c(CreateLensImage(row.data(), 5, 1, 1, 4));
  ASSERT_TRUE(c);
  EXPECT_EQ(Bytes(c.get(), 5), row);
}

TEST(CreateSphereImage, FadesOutTowardTheEdges) {
  // Top row: neither mapping acts (the row mapping's angle is 0 there, the
  // column mapping has weight 0). Middle row of a square picture: the column
  // mapping at full strength, the row position exactly the middle row.
  const int n = 48;
  std::vector<uint8_t> src = Ramp(n, n, 5, true);
  Buffer out(CreateSphereImage(src.data(), n, n, 1));
  ASSERT_TRUE(out);
  EXPECT_EQ(Bytes(out.get(), n), Bytes(src.data(), n));
  const uint8_t* middle = out.get() + 24 * n;
  EXPECT_EQ(middle[1], 22);
  EXPECT_EQ(middle[46], 209);
  // Other proportions work too.
  std::vector<uint8_t> wide = Ramp(30, 7, 5, true);
  Buffer w(CreateSphereImage(wide.data(), 30, 7, 1));
  ASSERT_TRUE(w);
  EXPECT_EQ(Bytes(w.get(), 30), Bytes(wide.data(), 30));
}

TEST(ChordRatio, Values) {
  EXPECT_EQ(ChordRatio(1.0, 0.0, 2.0), 0.0);
  EXPECT_DOUBLE_EQ(ChordRatio(0.0, 3.0, 5.0), 0.6);
  EXPECT_DOUBLE_EQ(ChordRatio(3.0, -2.0, 5.0), -0.5);  // 2 / sqrt(16), negated
}

TEST(CreateFisheyeImage, CornersAndCentreStay) {
  // 9 x 7, distinct values per pixel and channel.
  const int w = 9, h = 7;
  std::vector<uint8_t> src(w * h * 3);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 37 % 251);
  Buffer out(CreateFisheyeImage(src.data(), w, h, 3));
  ASSERT_TRUE(out);
  for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {4, 3}}) {
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(out.get()[(y * w + x) * 3 + k], src[(y * w + x) * 3 + k]) << x << "," << y;
  }
  // The inscribed ellipse reaches the middle of each edge: the middle of the
  // top row samples (4, 0) itself.
  EXPECT_EQ(out.get()[4 * 3], src[4 * 3]);
}

TEST(CreateFisheyeImage, OnePixelWideOrHighIsCopied) {
  std::vector<uint8_t> column = Ramp(1, 6, 30, false);
  Buffer a(CreateFisheyeImage(column.data(), 1, 6, 1));
  ASSERT_TRUE(a);
  EXPECT_EQ(Bytes(a.get(), 6), column);
  std::vector<uint8_t> row = Ramp(6, 1, 30, true);
  Buffer b(CreateFisheyeImage(row.data(), 6, 1, 1));
  ASSERT_TRUE(b);
  EXPECT_EQ(Bytes(b.get(), 6), row);
}

TEST(ApplyEffect, NegativeSepiaAndUnknownCodes) {
  const uint8_t px[3] = {0, 128, 255};
  int channels = 99;
  Buffer neg(ApplyEffect(px, 1, 1, 3, EFFECT_NEGATIVE, &channels, 0));
  ASSERT_TRUE(neg);
  EXPECT_EQ(Bytes(neg.get(), 3), (std::vector<uint8_t>{255, 127, 0}));
  EXPECT_EQ(channels, 3);
  EXPECT_EQ(Bytes(px, 3), (std::vector<uint8_t>{0, 128, 255}));  // source untouched

  const uint8_t gray[2] = {100, 200};
  channels = 99;
  Buffer sepia(ApplyEffect(gray, 2, 1, 1, EFFECT_SEPIA, &channels, 0));
  ASSERT_TRUE(sepia);
  EXPECT_EQ(channels, 3);

  for (int code : {0, 12, -1}) {
    channels = 99;
    EXPECT_EQ(ApplyEffect(px, 1, 1, 3, code, &channels, 0), nullptr) << code;
    EXPECT_EQ(channels, 99);
  }
}

TEST(ApplyEffect, Tint) {
  const uint8_t px[4] = {0, 50, 200, 255};
  struct Case {
    int percent;
    std::vector<uint8_t> expected;
  };
  const std::vector<Case> cases = {
      {100, {0, 50, 200, 255}},    // exact copy
      {0, {255, 255, 255, 255}},   // white
      {50, {128, 153, 228, 255}},  // v / 2 + 127.5, rounded
      // Outside 0..100 the result is clamped, never wrapped.
      {200, {0, 0, 145, 255}},
      {-100, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    int channels = 0;
    Buffer out(ApplyEffect(px, 4, 1, 1, EFFECT_TINT, &channels, c.percent));
    ASSERT_TRUE(out);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(Bytes(out.get(), 4), c.expected) << c.percent;
  }
  // A 3-channel image takes each channel's colour part.
  const uint8_t rgb[3] = {0, 0, 0};
  Buffer t(CreateTintedImage(rgb, 1, 1, 3, 50, 200, 100, 0));
  ASSERT_TRUE(t);
  EXPECT_EQ(Bytes(t.get(), 3), (std::vector<uint8_t>{100, 50, 0}));
}

TEST(ConvolveGray3x3, WeightsRunColumnByColumn) {
  // 3 x 3 picture 1..9 row by row; one weight at a time, read at the centre.
  const uint8_t px[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    int index;
    int expected;  // the neighbour that weight picks up
  };
  const std::vector<Case> cases = {{0, 1}, {1, 4}, {2, 7}, {3, 2}, {4, 5},
                                   {5, 8}, {6, 3}, {7, 6}, {8, 9}};
  for (const Case& c : cases) {
    int k[9] = {};
    k[c.index] = 10;
    Buffer out(ConvolveGray3x3(px, 3, 3, k, 2, 1));  // 10 v / 2 + 1
    ASSERT_TRUE(out);
    EXPECT_EQ(out.get()[4], 5 * c.expected + 1) << c.index;
  }
  // Divisor 0 counts as 1; the sum is clamped to 0..255.
  const int big[9] = {0, 0, 0, 0, 100, 0, 0, 0, 0};
  Buffer clamped(ConvolveGray3x3(px, 3, 3, big, 0, -300));
  ASSERT_TRUE(clamped);
  EXPECT_EQ(clamped.get()[4], 200);
  EXPECT_EQ(clamped.get()[0], 0);
}

TEST(ApplyEffect, EmbossAndLineDrawingOfAFlatPicture) {
  // A flat 6 x 5 picture of level 100, 3 channels.
  const int w = 6, h = 5;
  std::vector<uint8_t> flat(w * h * 3, 100);
  int channels = 0;
  Buffer emboss(ApplyEffect(flat.data(), w, h, 3, EFFECT_EMBOSS, &channels, 0));
  ASSERT_TRUE(emboss);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(emboss.get()[2 * w + 2], 128);          // inside: 128 + v - v
  EXPECT_EQ(emboss.get()[0], 28);                   // no upper-left: 128 - v
  EXPECT_EQ(emboss.get()[w * h - 1], 228);          // no lower-right: 128 + v

  // Mode 1: white inside, black along the border, where the missing
  // neighbours make a gradient.
  channels = 0;
  Buffer gradient(ApplyEffect(flat.data(), w, h, 3, EFFECT_SKETCH, &channels, 1));
  ASSERT_TRUE(gradient);
  EXPECT_EQ(channels, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      EXPECT_EQ(gradient.get()[y * w + x], border ? 0 : 255) << x << "," << y;
    }
  // Mode 0: white everywhere.
  Buffer lines(ApplyEffect(flat.data(), w, h, 3, EFFECT_SKETCH, &channels, 0));
  ASSERT_TRUE(lines);
  EXPECT_EQ(Bytes(lines.get(), w * h), std::vector<uint8_t>(w * h, 255));
}

TEST(ApplyEffect, MosaicCellsRepeatBlockMeans) {
  // A 10-pixel row, cell size 0 (means 3): the small row of 4 pixels averages
  // source columns 0-1, 2-4, 5-6 and 7-9, repeated over 3, 2, 3 and 2 columns.
  const uint8_t row[10] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  int channels = 0;
  Buffer out(ApplyEffect(row, 10, 1, 1, EFFECT_MOSAIC, &channels, 0));
  ASSERT_TRUE(out);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(Bytes(out.get(), 10), (std::vector<uint8_t>{5, 5, 5, 30, 30, 55, 55, 55, 80, 80}));
}

TEST(ApplyEffect, StretchKeepsTheMiddleRows) {
  // 100 rows, parameter 0 (means 10 %): stretched to 110 rows, of which rows
  // 5 to 104 are kept; stretched row j repeats source row j * 100 / 110.
  const int w = 2, h = 100;
  std::vector<uint8_t> src = Ramp(w, h, 1, false);
  int channels = 0;
  Buffer out(ApplyEffect(src.data(), w, h, 1, EFFECT_STRETCH, &channels, 0));
  ASSERT_TRUE(out);
  for (int r = 0; r < h; ++r) {
    EXPECT_EQ(out.get()[r * w], (r + 5) * 100 / 110) << r;
    EXPECT_EQ(out.get()[r * w + 1], (r + 5) * 100 / 110) << r;
  }
  // A percent whose stretched height cannot exist gives null, not an overflow.
  EXPECT_EQ(CreateStretchedImage(src.data(), w, h, 1, INT_MAX), nullptr);
}

TEST(ApplyEffect, LineDrawingTwoLevelModes) {
  // 5 x 5 at level 200 with a dot of 190 in the middle: the line drawing makes
  // the dot 12 * 190 - 12 * 200 + 255 = 135 and leaves the rest white; mode 2
  // thresholds at 190, so the dot turns black.
  std::vector<uint8_t> px(25, 200);
  px[12] = 190;
  int channels = 0;
  Buffer lines(ApplyEffect(px.data(), 5, 5, 1, EFFECT_SKETCH, &channels, 0));
  Buffer ink(ApplyEffect(px.data(), 5, 5, 1, EFFECT_SKETCH, &channels, 2));
  ASSERT_TRUE(lines);
  ASSERT_TRUE(ink);
  std::vector<uint8_t> expected(25, 255);
  expected[12] = 135;
  EXPECT_EQ(Bytes(lines.get(), 25), expected);
  expected[12] = 0;
  EXPECT_EQ(Bytes(ink.get(), 25), expected);
  // Mode 3 is mode 1 made two-level: the flat picture's border stays black.
  std::vector<uint8_t> flat(25, 100);
  Buffer gradient(ApplyEffect(flat.data(), 5, 5, 1, EFFECT_SKETCH, &channels, 1));
  Buffer twoLevel(ApplyEffect(flat.data(), 5, 5, 1, EFFECT_SKETCH, &channels, 3));
  ASSERT_TRUE(gradient);
  ASSERT_TRUE(twoLevel);
  EXPECT_EQ(Bytes(twoLevel.get(), 25), Bytes(gradient.get(), 25));
}

}  // namespace
