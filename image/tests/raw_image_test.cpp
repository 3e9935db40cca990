#include "image/raw_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

TEST(ImageBufferSize, ProductsThatFit) {
  size_t n = 7;
  EXPECT_TRUE(ImageBufferSize(48, 48, 3, &n));
  EXPECT_EQ(n, 6912u);
  EXPECT_TRUE(ImageBufferSize(0, 5, 3, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(ImageBufferSize(INT32_MAX, INT32_MAX, 1, &n));
  EXPECT_EQ(n, size_t{INT32_MAX} * INT32_MAX);
  EXPECT_FALSE(ImageBufferSize(INT32_MAX, INT32_MAX, 3, &n));  // past PTRDIFF_MAX
}

TEST(ImageBufferSize, RefusesNegativeAndOverflow) {
  size_t n = 7;
  EXPECT_FALSE(ImageBufferSize(-1, 5, 3, &n));
  EXPECT_FALSE(ImageBufferSize(5, -1, 3, &n));
  EXPECT_FALSE(ImageBufferSize(5, 5, -3, &n));
  EXPECT_FALSE(ImageBufferSize(INT64_MAX, 2, 1, &n));
  EXPECT_FALSE(ImageBufferSize(int64_t{1} << 32, int64_t{1} << 32, 1, &n));
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(MallocImage(int64_t{1} << 40, int64_t{1} << 40, 3), nullptr);
}

}  // namespace
