// Neighbourhood filters and two-level conversion: 3 x 3 convolution and
// sharpening, 3 x 3 median, edge-preserving smoothing over a 5 x 5 window,
// thresholding at a fixed level or at the histogram mean with optional error
// diffusion, and packing of a two-level image into one bit per pixel.
//
// Every filter works on one value per pixel: the gray sample of a 1-channel
// image or the green sample of a 3-channel image, and an in-place filter writes
// its result into every sample of the pixel (a 3-channel image comes out gray).
// Plain functions without state; any thread. Failures: a work buffer that
// cannot be allocated, a channel count other than 1 and 3, a size whose buffer
// cannot exist: in-place filters then leave the image unchanged,
// CreateBinarizedImage returns null. Nothing is printed.
#pragma once

#include <cstdint>

#include "image/image_types.h"

// One of the nine sub-regions of the 5 x 5 window that the edge-preserving
// smoothing compares: a 3 x 3 block whose top-left cell lies at (row, column)
// relative to the centre pixel, with a membership mask (1 = member) over its
// cells, rows top to bottom.
struct EdgeRegion {
  int row;
  int column;
  uint8_t mask[3][3];
};
inline constexpr EdgeRegion EdgeRegionTable[9] = {
    {-2, -2, {{1, 1, 0}, {1, 1, 1}, {0, 1, 1}}},  // 0: up-left
    {-2, -1, {{1, 1, 1}, {1, 1, 1}, {0, 1, 0}}},  // 1: up
    {-2, 0, {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}}},   // 2: up-right
    {-1, 0, {{0, 1, 1}, {1, 1, 1}, {0, 1, 1}}},   // 3: right
    {0, 0, {{1, 1, 0}, {1, 1, 1}, {0, 1, 1}}},    // 4: down-right
    {0, -1, {{0, 1, 0}, {1, 1, 1}, {1, 1, 1}}},   // 5: down
    {0, -2, {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}}},   // 6: down-left
    {-1, -2, {{1, 1, 0}, {1, 1, 1}, {1, 1, 0}}},  // 7: left
    {-1, -1, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},  // 8: the full 3 x 3 square
};

// 3 x 3 convolution in place. kernel: 9 weights row by row (above, own row,
// below; left to right). Neighbours outside the image add nothing; the sum
// (64-bit where 32 bits could overflow) is divided by divisor (truncating) and
// clamped to 0..255. A divisor of 0 leaves the image unchanged.
void Convolve3x3(uint8_t* pixels, int width, int height, uint16_t channels, const int kernel[9],
                 int divisor);

// Convolve3x3 with -1 -2 -1 / -2 13 -2 / -1 -2 -1, divisor 1.
void SharpenImage(uint8_t* pixels, int width, int height, uint16_t channels);
// Convolve3x3 with -1 -1 -1 / -1 10 -1 / -1 -1 -1, divisor 2.
void SharpenImageMild(uint8_t* pixels, int width, int height, uint16_t channels);

// 3 x 3 median in place; neighbours outside the image count as 0.
void MedianFilter3x3(uint8_t* pixels, int width, int height, uint16_t channels);

// The ((n + 1) / 2)-th largest of the n (at most 9) values. The values are used
// up: the largest ones found are overwritten with -1. 0 when n < 1.
int SelectMedian(int* values, int n);

// Edge-preserving smoothing in place: each pixel takes the mean (or median) of
// the region of EdgeRegionTable with the smallest range; cells outside the
// image count as 0.
void SmoothEdgePreservingMean(uint8_t* pixels, int width, int height, uint16_t channels);
void SmoothEdgePreservingMedian(uint8_t* pixels, int width, int height, uint16_t channels);

// Over the members of region (0..8) of the 25 window values (row by row):
// returns the range (largest - smallest) and stores the truncated mean, or the
// SelectMedian of the members, through the out-parameter.
int RegionMeanAndRange(const int window[25], int region, int* mean);
int RegionMedianAndRange(const int window[25], int region, int* median);

// Two-level conversion in place at the HistogramMean of the pixels' values.
// diffuse 0 thresholds each pixel on its own, any other value diffuses the
// error.
void BinarizeImage(uint8_t* pixels, int width, int height, uint16_t channels, int diffuse);

// Two-level conversion in place at threshold: below it 0, else 255. The
// diffusion's accumulators are 64-bit, so any int threshold is safe.
void ThresholdImage(uint8_t* pixels, int width, int height, uint16_t channels, int diffuse,
                    int threshold);

// As BinarizeImage into a new image with targetChannels (1 or 3) channels; the
// source is not changed. Null when memory runs out or targetChannels is not 1
// or 3.
uint8_t* CreateBinarizedImage(const uint8_t* pixels, int width, int height, uint16_t channels,
                              int diffuse, int targetChannels);

// Packs a 1-channel two-level image in place into rows of ceil(width / 8)
// bytes, leftmost pixel in the most significant bit, 1 for a dark pixel
// (sample below 128), fill bits 0, rows with no gap from the start of the
// buffer. The bytes after the packed rows keep their old contents.
void PackBilevel(uint8_t* pixels, int width, int height);

// |value|; INT_MAX for INT_MIN, whose absolute value is no int.
int IntAbs(int value);
