#include "platform/ui/font.h"

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

// MulDivRound against hand-worked values (rounding half away from zero).
TEST(MulDivRound, RoundsHalfAwayFromZero) {
  struct Case {
    int a, b, c, expected;
  } cases[] = {
      {10, 7, 4, 18},   // 17.5 -> 18
      {9, 7, 4, 16},    // 15.75 -> 16
      {5, 13, 8, 8},    // 8.125 -> 8
      {3, 13, 8, 5},    // 4.875 -> 5
      {-10, 7, 4, -18}, // -17.5 -> -18
      {0, 7, 4, 0},
      {7, 3, 0, 0},     // no division by zero
  };
  for (const auto& c : cases) EXPECT_EQ(MulDivRound(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

}  // namespace
}  // namespace platform::ui
