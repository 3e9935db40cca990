/*
 * Checks ResizeImageKeyed, a resize that treats one colour as a hole in the picture. Pictures are
 * built from short gray tables, passed through Keyed, which turns the returned buffer into a
 * vector, and compared byte for byte with hand-worked results. Where the key is off or absent,
 * ResizeImage supplies the expected bytes instead.
 */
#include "image/keyed_resize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "image/resize.h"

namespace {

// The result is released with std::free, so unique_ptr's default delete would be undefined
// behaviour here.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Image = std::vector<uint8_t>;

Image Keyed(const Image& src, int w, int h, int tw, int th, int ch, int kr, int kg, int kb,
            int orientation = 0) {
  std::unique_ptr<uint8_t, FreeDeleter> out(ResizeImageKeyed(
      src.data(), w, h, tw, th, orientation, static_cast<uint16_t>(ch), kr, kg, kb));
  // A null result becomes an empty vector, so a refused call fails any comparison with a non-empty
  // expected picture.
  if (!out) return {};
  // Widening each factor first keeps the byte count out of int arithmetic.
  return Image(out.get(), out.get() + static_cast<size_t>(tw) * static_cast<size_t>(th) * static_cast<size_t>(ch));
}

Image Rgb(const std::vector<int>& grays) {  // gray levels as RGB pixels
  Image out;
  for (int v : grays) out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
  return out;
}

constexpr int M = -1;  // the key colour magenta in the tables below

// M is outside 0 to 255, so it can't clash with a gray level. The bytes written for it must match
// the 255, 0, 255 that callers pass as the key.
Image WithKey(const std::vector<int>& grays) {
  Image out;
  for (int v : grays) {
    if (v == M)
      out.insert(out.end(), {255, 0, 255});
    else
      out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
  }
  return out;
}

TEST(KeyedResize, KeyOffIsPlainResize) {
  std::mt19937 rng(4);
  Image src(17 * 11 * 3);
  for (auto& v : src) v = static_cast<uint8_t>(rng());
  // One size shrinks both sides, one enlarges both, and 30 x 6 widens while it lowers.
  for (auto [tw, th] : {std::pair{8, 5}, std::pair{40, 30}, std::pair{30, 6}}) {
    Image plain(static_cast<size_t>(tw * th * 3));
    ResizeImage(src.data(), 17, 11, plain.data(), tw, th, 0, 0, 3);
    EXPECT_EQ(Keyed(src, 17, 11, tw, th, 3, IMG_KEY_OFF, 0, 0), plain) << tw << "x" << th;
  }
}

TEST(KeyedResize, KeyAbsentFromThePictureIsPlainResizeInEveryOrientation) {
  std::mt19937 rng(9);
  Image src(13 * 9 * 3);
  for (auto& v : src) v = static_cast<uint8_t>(rng() & 0xFE);  // even: never the key (1, 3, 5)
  for (auto [tw, th] : {std::pair{6, 4}, std::pair{30, 20}, std::pair{13, 9}})
    for (int orientation = 0; orientation < 4; ++orientation) {
      Image plain(static_cast<size_t>(tw * th * 3));
      ResizeImage(src.data(), 13, 9, plain.data(), tw, th, orientation, 0, 3);
      EXPECT_EQ(Keyed(src, 13, 9, tw, th, 3, 1, 3, 5, orientation), plain)
          << tw << "x" << th << " orientation " << orientation;
    }
}

TEST(KeyedResize, BlockAverageLeavesKeyedPixelsOut) {
  // 4 x 4, left half the key: the left column stays the key, the right is the average.
  const Image src = WithKey({M, M, 10, 20, M, M, 30, 40, M, M, 50, 60, M, M, 70, 81});
  EXPECT_EQ(Keyed(src, 4, 4, 2, 2, 3, 255, 0, 255), WithKey({M, 25, M, 65}));
  struct Case {
    std::vector<int> block;
    std::vector<int> expected;
  } cases[] = {
      {{M, 10, 20, 31}, {20}},  // 1 keyed, 3 usable: their average
      {{M, M, 20, 31}, {25}},   // 2 keyed: 2 / 2 = 1 < 2 usable
      {{M, M, M, 31}, {M}},     // 3 keyed: the key colour
  };
  for (const auto& c : cases)
    EXPECT_EQ(Keyed(WithKey(c.block), 2, 2, 1, 1, 3, 255, 0, 255), WithKey(c.expected));
  // 1 channel: the key is the green value, written for keyed output.
  const Image gray = {7, 7, 7, 100, 7, 7, 50, 60};
  // The left block is all key and stays 7. The right one drops its single 7: (100 + 50 + 60) / 3 =
  // 70.
  EXPECT_EQ(Keyed(gray, 4, 2, 2, 1, 1, 0, 7, 0), Image({7, 70}));
}

TEST(KeyedResize, GrowingOneSideLeavesNoKeyStripes) {
  const Image src = Rgb({10, 20, 30, 40, 50, 60, 70, 80});  // 4 x 2
  const Image out = Keyed(src, 4, 2, 2, 4, 3, 255, 0, 255);
  // Columns are averaged in pairs, (10 + 20) / 2 = 15, and each source row is repeated twice.
  EXPECT_EQ(out, Rgb({15, 35, 15, 35, 55, 75, 55, 75}));
  const Image tall = Keyed(src, 2, 4, 5, 2, 3, 255, 0, 255);
  // Here rows are averaged, (10 + 30) / 2 = 20, and columns repeat without blending, three times
  // and then twice.
  EXPECT_EQ(tall, Rgb({20, 20, 20, 30, 30, 60, 60, 60, 70, 70}));
}

TEST(KeyedResize, EnlargingInterpolatesUsableNeighboursOnly) {
  // Worked by hand: positions 0, 0.5, 1 each way.
  const Image src = WithKey({10, 20, 30, M});
  // The centre fits blending along rows first: 15 above, 30 below beside the key, and their mean
  // 22.5 rounds to 23. A plain mean of the three usable pixels would be 20.
  EXPECT_EQ(Keyed(src, 2, 2, 3, 3, 3, 255, 0, 255), WithKey({10, 15, 20, 20, 23, 20, 30, 30, M}));
  // An interpolated value equal to the key is moved one level off it.
  const Image gray = {90, 110, 90, 110};
  EXPECT_EQ(Keyed(gray, 2, 2, 3, 3, 1, 0, 100, 0), Image({90, 101, 110, 90, 101, 110, 90, 101, 110}));
  const Image high = {190, 210, 190, 210};
  // The midpoint 200 moves down to 199, whereas 100 above moved up to 101.
  EXPECT_EQ(Keyed(high, 2, 2, 3, 3, 1, 0, 200, 0),
            Image({190, 199, 210, 190, 199, 210, 190, 199, 210}));
}

TEST(KeyedResize, RefusesOtherChannelCounts) {
  // Sixteen bytes cover 2 x 2 pixels even at 4 channels.
  const Image src(16, 1);
  EXPECT_TRUE(Keyed(src, 2, 2, 1, 1, 4, 255, 0, 255).empty());
  EXPECT_TRUE(Keyed(src, 2, 2, 0, 1, 3, 255, 0, 255).empty());
}

}  // namespace
