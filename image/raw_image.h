// Raw images and the colour adjustments on them: YUV conversion, brightness,
// auto level, grayscale and sepia (in place with a strength, or as a new
// image), channel-count conversion and softening.
//
// See image_types.h for the raw image convention. Every function here is a
// plain function without state and may run on any thread. Failure: a function
// that makes a new image returns a malloc'd buffer of exactly width * height *
// channels bytes of the result (the caller frees it) or null when memory runs
// out; an in-place function leaves the image unchanged when a work buffer
// cannot be allocated. Only the YUV pair checks its arguments. Nothing here
// prints or shows anything. The functions are made for 1- and 3-channel
// images: other channel counts (4 from CMYK JPEG files) are refused, with null
// from the new-image functions and no change from the in-place ones, except
// SoftenImage, which softens every channel of any count on its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "image/image_types.h"

// Checked size arithmetic for pixel buffers: every width * height * channels
// product (and any other size made of such factors) goes through these, so an
// impossible size fails instead of wrapping into a short buffer.
//
// ImageBufferSize: true with *out = width * height * channels when none of the
// three is negative and the product fits in a size_t (and stays below
// PTRDIFF_MAX, so the result can be indexed); false otherwise, *out untouched.
bool ImageBufferSize(int64_t width, int64_t height, int64_t channels, size_t* out);
// CheckedMulSize / CheckedAddSize: the same check for one product or sum of
// sizes; false on overflow, *out untouched.
bool CheckedMulSize(size_t a, size_t b, size_t* out);
bool CheckedAddSize(size_t a, size_t b, size_t* out);
// MallocImage: malloc of ImageBufferSize(width, height, channels) bytes (at
// least one byte), or null when the size is impossible or memory runs out.
uint8_t* MallocImage(int64_t width, int64_t height, int64_t channels);

// The two luma formulas of the library. Each function uses the one its
// documentation names; for pure green Y10 gives 150 and Y8 gives 149.
inline constexpr int Y10(int r, int g, int b) { return (306 * r + 601 * g + 117 * b + 512) >> 10; }
inline constexpr int Y8(int r, int g, int b) { return (77 * r + 150 * g + 29 * b) >> 8; }

// Sepia tone of a gray level i: (min(255, i + 20), max(0, i - 3), max(0, i - 42)).
struct SepiaColor {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};
inline constexpr std::array<SepiaColor, 256> SepiaTable = [] {
  std::array<SepiaColor, 256> t{};
  for (int i = 0; i < 256; ++i) {
    t[i].red = static_cast<uint8_t>(i + 20 > 255 ? 255 : i + 20);
    t[i].green = static_cast<uint8_t>(i - 3 < 0 ? 0 : i - 3);
    t[i].blue = static_cast<uint8_t>(i - 42 < 0 ? 0 : i - 42);
  }
  return t;
}();

// YUV status codes.
inline constexpr int YUV_OK = 0;
inline constexpr int YUV_BAD_ARGUMENT = -1;
inline constexpr int YUV_NO_MEMORY = -2;

// Splits a 3-channel image into three malloc'd planes Y, U, V of width * height
// bytes each (U and V offset by 128). Returns 0, -1 for a null pointer, a size
// below 1 or channels other than 3, -2 when memory runs out (nothing is left
// allocated). The caller frees the three planes.
int RgbToYuv(const uint8_t* pixels, int width, int height, uint16_t channels,
             uint8_t** y, uint8_t** u, uint8_t** v);

// Joins three planes into a new 3-channel image stored through *pixels.
// Returns 0, -1 for a null pointer or a size below 1, -2 when memory runs out.
int YuvToRgb(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
             uint8_t** pixels);

// New image with the brightness (Y) moved by delta; any int delta is accepted.
uint8_t* AdjustBrightness(const uint8_t* pixels, int width, int height, uint16_t channels,
                          int delta);

// New image with the histogram equalised (on Y for 3-channel images).
uint8_t* AutoLevelImage(const uint8_t* pixels, int width, int height, uint16_t channels);

// Flattens the histogram in place when the picture already uses nearly every
// level; leaves any other picture unchanged.
void EqualizeHistogram(uint8_t* pixels, int width, int height, uint16_t channels);

// Blend toward gray (Y10) in place; strength 0.0 .. 1.0. 1-channel images stay.
void ApplyGrayscale(uint8_t* pixels, int width, int height, uint16_t channels, float strength);
void ApplyGrayscaleFull(uint8_t* pixels, int width, int height, uint16_t channels);

// Blend toward the sepia tone of Y10 in place; strength 0.0 .. 1.0.
void ApplySepia(uint8_t* pixels, int width, int height, uint16_t channels, float strength);
void ApplySepiaFull(uint8_t* pixels, int width, int height, uint16_t channels);

// New 1-channel gray image (Y10). *outChannels is set to 1 even on failure.
uint8_t* ConvertToGray(const uint8_t* pixels, int width, int height, uint16_t channels,
                       int* outChannels);

// New 3-channel sepia image (SepiaTable of Y8). *outChannels is set to 3 even
// on failure.
uint8_t* ConvertToSepia(const uint8_t* pixels, int width, int height, uint16_t channels,
                        int* outChannels);

// New image with targetChannels (1 or 3) channels; gray by Y10.
uint8_t* ConvertChannels(const uint8_t* pixels, int width, int height, uint16_t channels,
                         int targetChannels);

// New image blended toward the 3 x 3 mean; amount 0 (copy) .. 255 (the mean).
uint8_t* SoftenImage(const uint8_t* pixels, int width, int height, uint16_t channels, int amount);
