/*
 * Checks the resizer against independent answers: a closed form for block averages, turned copies
 * for the orientations, and worked fractions for bilinear values. The Resize helper sizes the
 * output, runs ResizeImage and returns the bytes to compare. The sizes decide which answer
 * applies: a target larger on both sides is interpolated, other targets average or repeat blocks
 * of source pixels. Interpolation has an integer and a double form that can differ by one, so the
 * channel count and row limit of a case matter as well.
 */
#include "image/resize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;
using Image = std::vector<uint8_t>;

// The fixed seed gives the same image on each run, so a failure can be repeated. The cast keeps
// the low 8 bits of each random number.
Image Random(int w, int h, int ch, unsigned seed) {
  std::mt19937 rng(seed);
  Image img(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(ch));
  for (auto& v : img) v = static_cast<uint8_t>(rng());
  return img;
}

Image Resize(const Image& src, int sw, int sh, int dw, int dh, int orientation, int maxRows,
             int ch) {
  // A row limit counts only from 1 to dh; 0 or a larger value means the full height. This has to
  // agree with ResizeImage, or the buffer would be the wrong size.
  const int rows = (maxRows >= 1 && maxRows <= dh) ? maxRows : dh;
  // The 0xEE filling makes bytes that ResizeImage fails to write stand out in a comparison.
  Image out(static_cast<size_t>(dw) * static_cast<size_t>(rows) * static_cast<size_t>(ch), 0xEE);
  ResizeImage(src.data(), sw, sh, out.data(), dw, dh, orientation, maxRows,
              static_cast<uint16_t>(ch));
  return out;
}

// Block averaging from the closed form of the blocks: position j covers
// floor(j s / d) .. floor((j + 1) s / d) - 1, or the single index floor(j s / d).
Image ClosedFormBlocks(const Image& src, int sw, int sh, int dw, int dh, int ch) {
  auto block = [](int s, int d, int j) {
    // The products are taken in 64 bits and the divisions round down. For 100 to 48, j = 11 gives
    // 1100 / 48 = 22 and 1200 / 48 = 25, so rows 22 to 24. When the side grows, both ends can
    // meet: for 30 to 48, j = 0 gives 0 and 0, and the block is widened to the single row 0.
    const int64_t a = int64_t{j} * s / d, b = int64_t{j + 1} * s / d;
    return std::pair<int, int>(static_cast<int>(a), static_cast<int>(b > a ? b : a + 1));
  };
  Image out;
  for (int j = 0; j < dh; ++j)
    for (int k = 0; k < dw; ++k) {
      auto [y0, y1] = block(sh, dh, j);
      auto [x0, x1] = block(sw, dw, k);
      for (int c = 0; c < ch; ++c) {
        int sum = 0;
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) sum += src[static_cast<size_t>((y * sw + x) * ch + c)];
        // The average is cut, not rounded, and blocks of different sizes each divide by their own
        // area.
        out.push_back(static_cast<uint8_t>(sum / ((y1 - y0) * (x1 - x0))));
      }
    }
  return out;
}

// Simple whole-image turns, for the orientation identities.
Image Flip(const Image& img, int w, int h, int ch, bool vertical, bool horizontal) {
  // The size stays w x h; setting both flags gives a half turn.
  Image out(img.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c)
        out[static_cast<size_t>(((vertical ? h - 1 - y : y) * w + (horizontal ? w - 1 - x : x)) * ch + c)] =
            img[static_cast<size_t>((y * w + x) * ch + c)];
  return out;
}
Image Transpose(const Image& img, int w, int h, int ch) {
  // The result is h wide and w tall, so the index multiplies by h. Callers pass the size before
  // the turn.
  Image out(img.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < ch; ++c)
        out[static_cast<size_t>((x * h + y) * ch + c)] = img[static_cast<size_t>((y * w + x) * ch + c)];
  return out;
}

// No case grows on both sides, since that would select interpolation, which the block formula does
// not describe. Mixed cases such as 7 x 300 to 20 x 11 repeat columns while averaging rows.
TEST(Resize, BlocksMatchTheClosedForm) {
  struct Case {
    int sw, sh, dw, dh, ch;
  } cases[] = {
      {100, 100, 48, 48, 1}, {100, 100, 48, 48, 3}, {48, 30, 48, 48, 3}, {97, 13, 48, 48, 3},
      {7, 300, 20, 11, 1},   {5, 5, 5, 5, 3},       {400, 3, 17, 9, 3},  {33, 61, 33, 2, 4},
  };
  for (const auto& c : cases) {
    const Image src = Random(c.sw, c.sh, c.ch, static_cast<unsigned>(c.sw * 131 + c.dh));
    EXPECT_EQ(Resize(src, c.sw, c.sh, c.dw, c.dh, 0, 0, c.ch),
              ClosedFormBlocks(src, c.sw, c.sh, c.dw, c.dh, c.ch))
        << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " ch " << c.ch;
  }
}

TEST(Resize, HundredToFortyEightRowBlocks) {
  // Row y holds 2 y: a block's average tells which rows it covered.
  Image src(100 * 100);
  // The largest value is 2 x 99 = 198, so it fits a byte. Rows 22 to 24 hold 44, 46 and 48, whose
  // average is the 46 expected below.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) src[static_cast<size_t>(y * 100 + x)] = static_cast<uint8_t>(2 * y);
  const Image out = Resize(src, 100, 100, 48, 48, 0, 0, 1);
  EXPECT_EQ(out[0 * 48], 1);     // rows 0, 1
  EXPECT_EQ(out[10 * 48], 41);   // rows 20, 21
  EXPECT_EQ(out[11 * 48], 46);   // rows 22, 23, 24
  EXPECT_EQ(out[12 * 48], 51);   // rows 25, 26
  EXPECT_EQ(out[47 * 48], 196);  // rows 97, 98, 99
}

TEST(Resize, GrowingOneSideRepeatsRows) {
  Image src(48 * 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 48; ++x) src[static_cast<size_t>(y * 48 + x)] = static_cast<uint8_t>(y);
  const Image out = Resize(src, 48, 30, 48, 48, 0, 0, 1);
  // Output row j repeats source row floor(30 j / 48): j = 4 gives 2.5, so row 2, and j = 5 gives
  // 3.1, so row 3. The width stays at 48, which keeps this out of the bilinear path.
  const int expected[] = {0, 0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 6};
  for (int j = 0; j < 12; ++j) EXPECT_EQ(out[static_cast<size_t>(j * 48 + 5)], expected[j]) << j;
  EXPECT_EQ(out[47 * 48], 29);
}

TEST(Resize, EqualSizesCopyOrTurn) {
  const Image src = Random(4, 2, 3, 7);
  EXPECT_EQ(Resize(src, 4, 2, 4, 2, 0, 0, 3), src);
  // Orientation 2: row k is source column k read from the bottom up.
  const Image turned = Resize(src, 4, 2, 4, 2, 2, 0, 3);
  // The turned picture is 2 wide and 4 tall, hence the index k * 2 + j, and 1 - j reads the two
  // source rows from the bottom.
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 2; ++j)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(turned[static_cast<size_t>((k * 2 + j) * 3 + c)],
                  src[static_cast<size_t>(((1 - j) * 4 + k) * 3 + c)]);
}

TEST(Resize, OrientationsAreTurnsOfTheSource) {
  struct Case {
    int sw, sh, dw, dh, ch;
  } cases[] = {{37, 23, 10, 9, 3}, {10, 30, 25, 7, 1}, {5, 4, 12, 9, 3}, {3, 3, 8, 8, 1}};
  for (const auto& c : cases) {
    const Image src = Random(c.sw, c.sh, c.ch, static_cast<unsigned>(c.sw + c.dw));
    // Both sides must grow strictly; an equal side selects blocks.
    const bool bilinear = c.sw < c.dw && c.sh < c.dh;
    // Blocks: the turns are those of the source; bilinear: of the result.
    const Image plain = Resize(src, c.sw, c.sh, c.dw, c.dh, 0, 0, c.ch);
    // Block borders are not symmetric, so turning before and after resizing differ. Going from 23
    // rows to 9, the first block has rows 0 and 1 but the last has 20 to 22. Flipping the source
    // first reproduces the blocks that ResizeImage uses when it turns.
    auto srcFlip = [&](bool v, bool h) {
      return Resize(Flip(src, c.sw, c.sh, c.ch, v, h), c.sw, c.sh, c.dw, c.dh, 0, 0, c.ch);
    };
    const Image half = bilinear ? Flip(plain, c.dw, c.dh, c.ch, true, true) : srcFlip(true, true);
    // A vertical flip followed by a transpose is a clockwise quarter turn: the first row of the
    // result is the first column read from the bottom up. Flipping horizontally first gives the
    // counter-clockwise turn.
    const Image cw = Transpose(bilinear ? Flip(plain, c.dw, c.dh, c.ch, true, false) : srcFlip(true, false),
                               c.dw, c.dh, c.ch);
    const Image ccw = Transpose(bilinear ? Flip(plain, c.dw, c.dh, c.ch, false, true) : srcFlip(false, true),
                                c.dw, c.dh, c.ch);
    if (!bilinear || c.ch == 3) {  // the 1-channel unturned bilinear uses the integer form
      EXPECT_EQ(Resize(src, c.sw, c.sh, c.dw, c.dh, 1, 0, c.ch), half) << c.sw << " " << c.dw;
      EXPECT_EQ(Resize(src, c.sw, c.sh, c.dw, c.dh, 2, 0, c.ch), cw) << c.sw << " " << c.dw;
      EXPECT_EQ(Resize(src, c.sw, c.sh, c.dw, c.dh, 3, 0, c.ch), ccw) << c.sw << " " << c.dw;
    }
  }
}

// Corners of source and target coincide, so 2 to 3 pixels steps by 1/2. The middle samples are
// 127.5, which rounds up to 128.
TEST(Resize, BilinearCornersAndMidpoints) {
  const Image rgb = {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0};
  const Image gray = {0, 255, 255, 0};
  const Image expectGray = {0, 128, 255, 128, 128, 128, 255, 128, 0};
  Image expectRgb;
  for (uint8_t v : expectGray) expectRgb.insert(expectRgb.end(), {v, v, v});
  EXPECT_EQ(Resize(rgb, 2, 2, 3, 3, 0, 0, 3), expectRgb);
  EXPECT_EQ(Resize(gray, 2, 2, 3, 3, 0, 0, 1), expectGray);

  const Image src = Random(24, 24, 3, 3);
  // With 24 to 48, target index 47 falls exactly on source index 23, so the four corners must be
  // copied without any blending.
  const Image out = Resize(src, 24, 24, 48, 48, 0, 0, 3);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(out[static_cast<size_t>(c)], src[static_cast<size_t>(c)]);
    EXPECT_EQ(out[static_cast<size_t>(47 * 3 + c)], src[static_cast<size_t>(23 * 3 + c)]);
    EXPECT_EQ(out[static_cast<size_t>((47 * 48) * 3 + c)], src[static_cast<size_t>((23 * 24) * 3 + c)]);
    EXPECT_EQ(out[static_cast<size_t>((48 * 48 - 1) * 3 + c)], src[static_cast<size_t>((24 * 24 - 1) * 3 + c)]);
  }
}

TEST(Resize, IntegerAndDoubleFormsOfTheGrayPath) {
  // 4 x 3 to 9 x 7: the exact bilinear values rounded half up (Python's
  // fractions), which the double form also gives here.
  const Image src = {12, 200, 37, 90, 255, 0, 128, 64, 3, 77, 190, 250};
  const Image expected = {12,  83,  153, 180, 119, 57,  50,  70,  90,  93,  108, 123, 125,
                          100, 76,  71,  76,  81,  174, 134, 94,  71,  82,  94,  91,  82,
                          73,  255, 159, 64,  16,  64,  112, 112, 88,  64,  171, 117, 62,
                          41,  87,  133, 143, 135, 126, 87,  74,  60,  66,  110, 155, 174,
                          181, 188, 3,   31,  59,  91,  134, 176, 205, 228, 250};
  EXPECT_EQ(Resize(src, 4, 3, 9, 7, 0, 0, 1), expected);
  // A limit of 6 of the 7 rows switches one-channel images to the double form; 54 is 6 rows of 9
  // pixels.
  EXPECT_EQ(Resize(src, 4, 3, 9, 7, 0, 6, 1), Image(expected.begin(), expected.begin() + 54));
  // 2 x 2 to 3 x 7 at row 5, column 2: the exact value is 42.5 + 1/12 -> 43,
  // the double form lands on 42 (Python floats).
  const Image cross = {0, 255, 255, 0};
  // Column 2 is the right edge and row 5 lies 5/6 of the way down, so the value is 255 / 6 = 42.5.
  // On such a tie the smallest float error decides between 42 and 43.
  EXPECT_EQ(Resize(cross, 2, 2, 3, 7, 0, 0, 1)[5 * 3 + 2], 43);
  EXPECT_EQ(Resize(cross, 2, 2, 3, 7, 0, 6, 1)[5 * 3 + 2], 42);
  Image cross3;
  for (uint8_t v : cross) cross3.insert(cross3.end(), {v, v, v});
  // Three channels use the double form even without a row limit.
  EXPECT_EQ(Resize(cross3, 2, 2, 3, 7, 0, 0, 3)[(5 * 3 + 2) * 3], 42);
}

TEST(Resize, IntegerFormHoldsAboveFourteenHundredPixels) {
  // 2 x 2 to 1501 x 1501: the weight products pass 2^31; the exact values are
  // the corners, 127.5 -> 128 in the middle of each edge and at the centre.
  const Image cross = {0, 255, 255, 0};
  const Image out = Resize(cross, 2, 2, 1501, 1501, 0, 0, 1);
  // Takes the column first, then the row. The last index is 1500, so 750 is exactly half way and
  // 375 a quarter, where the value is 255 / 4 = 63.75.
  auto at = [&](int x, int y) { return out[static_cast<size_t>(y) * 1501 + static_cast<size_t>(x)]; };
  EXPECT_EQ(at(0, 0), 0);
  EXPECT_EQ(at(1500, 0), 255);
  EXPECT_EQ(at(0, 1500), 255);
  EXPECT_EQ(at(1500, 1500), 0);
  EXPECT_EQ(at(750, 750), 128);
  EXPECT_EQ(at(750, 0), 128);
  EXPECT_EQ(at(1500, 750), 128);
  EXPECT_EQ(at(375, 0), 64);  // 63.75 rounded
}

TEST(Resize, SmallSourcesAndRowLimits) {
  const Image one = {9, 8, 7};
  Image expect;
  for (int i = 0; i < 48 * 48; ++i) expect.insert(expect.end(), {9, 8, 7});
  EXPECT_EQ(Resize(one, 1, 1, 48, 48, 0, 0, 3), expect);
  EXPECT_EQ(Resize(one, 0, 1, 48, 48, 0, 0, 3), expect);  // width 0 counts as 1
  EXPECT_EQ(Resize(one, 1, 0, 5, 1, 0, 0, 3), Image(expect.begin(), expect.begin() + 15));

  for (int ch : {1, 3}) {
    const Image src = Random(20, 20, ch, 11);
    const Image full = Resize(src, 20, 20, 48, 48, 0, 0, ch);
    // Limited output must be the start of the full output. For one channel the limit also changes
    // the arithmetic, so both forms have to agree on these ten rows.
    const Image ten = Resize(src, 20, 20, 48, 48, 0, 10, ch);
    EXPECT_EQ(ten, Image(full.begin(), full.begin() + 48 * 10 * ch));
    // The limit 49 exceeds the 48 rows and is ignored.
    EXPECT_EQ(Resize(src, 20, 20, 48, 48, 0, 49, ch), full);
    const Image big = Random(90, 70, ch, 12);
    const Image shrunk = Resize(big, 90, 70, 48, 48, 0, 0, ch);
    EXPECT_EQ(Resize(big, 90, 70, 48, 48, 0, 10, ch), Image(shrunk.begin(), shrunk.begin() + 480 * ch));
  }
  // Bilinear to a width of 1 (a direct call) samples the first column.
  const Image col = {10, 20, 30, 40};
  Image out(3, 0);
  // Called directly because ResizeImage would use blocks for a width of 1. The rows fall at 0, 1/2
  // and 1 between 10 and 30, so the 20 expected is their midpoint and not the source pixel 20.
  UpscaleBilinear(col.data(), 2, 2, out.data(), 1, 3, 0, 0, 1);
  EXPECT_EQ(out, Image({10, 20, 30}));
}

TEST(Resize, CreateResizedImage) {
  const Image src = Random(30, 20, 3, 5);
  // The orientation is 3 and the row limit 5. The returned buffer has to hold at least the 12 x 5
  // x 3 = 180 bytes compared below, and Buffer frees it.
  Buffer made(CreateResizedImage(src.data(), 30, 20, 12, 8, 3, 5, 3));
  ASSERT_NE(made, nullptr);
  const Image direct = Resize(src, 30, 20, 12, 8, 3, 5, 3);
  EXPECT_EQ(Image(made.get(), made.get() + direct.size()), direct);
  EXPECT_EQ(CreateResizedImage(src.data(), 30, 20, 0, 8, 0, 0, 3), nullptr);
}

}  // namespace
