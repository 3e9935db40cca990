// Gray-level palettes and histogram thresholds for the palette writers: the
// gray-ramp colour map, mapping gray values onto a ramp by fixed steps or by
// histogram thresholds (with optional error diffusion), the histogram index
// functions, the 8 x 8 x 4 colour cube and the photo test that decides
// DITHER_AUTO.
//
// Plain functions without state; any thread on different buffers. Colour maps
// are giflib ColorMapObjects: whoever receives one frees it with
// GifFreeMapObject. Index buffers (one byte per pixel, rows top-down) and
// palette entries belong to the caller. The gray value of a pixel is the byte
// of a 1-channel image or the green byte of a 3-channel image; the reductions
// refuse other channel counts. The caller's pixels are only read: when the
// diffusion's error rows cannot be allocated the values are mapped without
// diffusion. Pixel counts and histogram sums are 64-bit.
#pragma once

#include <cstdint>

#include <gif_lib.h>

#include "image/image_types.h"

// The smallest k >= 1 with 2^k >= colors (the bits a map of colors entries
// needs): 2 -> 1, 3 -> 2, 16 -> 4, 100 -> 7, 256 -> 8.
int BitSize(int colors);

// The colour cube: red and green on 8 levels, blue on 4; cell r * 32 + g * 4 + b.
inline constexpr uint8_t ColorCubeRedGreenLevels[8] = {0, 36, 73, 109, 146, 182, 219, 255};
inline constexpr uint8_t ColorCubeBlueLevels[4] = {0, 85, 170, 255};

// The cube cell (0..255) of a colour: each channel to its nearest level.
int ColorCubeCell(int red, int green, int blue);

// The colour of cube cell (0..255).
GifColorType ColorCubeColor(int cell);

// For COLOR_MODE_GRAY_LEVELS a new map of 2^BitSize(colors) entries whose first
// colors entries are the gray ramp (entry i = i * (255 / (colors - 1))) and the
// rest black; a ramp of one level is black alone. The pixels are not looked
// at. Null for every other mode (the writers then use the colour quantiser),
// for colors outside 1..256 and when the map cannot be allocated.
ColorMapObject* BuildPalette(ColorMode mode, int colors, const uint8_t* pixels, int width,
                             int height, uint16_t channels);

// Indices by fixed steps of 256 / levels over the gray value, held at the last
// level (levels - 1) where a level count that is no power of two would reach
// past the ramp; dither non-zero diffuses the error against the green byte of
// the entries (only the first `levels` entries are read). Returns 1; 0 with
// nothing written for levels outside 1..256, channels other than 1 and 3 or a
// negative size.
int ReduceGrayLevels(int width, int height, int levels, const uint8_t* pixels, uint16_t channels,
                     int dither, uint8_t* indices, const GifColorType* entries);

// Indices by HistogramMean thresholds, for 4 or 8 levels only: 1 when every
// index was written, 0 for any other level count, channels other than 1 and 3
// or a negative size (nothing written).
int SplitGrayLevels(int width, int height, int levels, const uint8_t* pixels, uint16_t channels,
                    int dither, uint8_t* indices, const GifColorType* entries);

// Histogram functions over the bins [lo, hi) of a 256-bin histogram; bounds
// outside 0..256 read no bin beyond the histogram. Sums are 64-bit (wider for
// MeanPreservingThreshold's products), so large images do not wrap.
// Unweighted mean of the non-empty bin indexes; (lo + hi) / 2 when none.
int HistogramMean(const int32_t histogram[256], int lo, int hi);
// First index where the running count reaches percentage % of the total; hi - 1
// when the range ends first.
int HistogramPercentile(const int32_t histogram[256], int lo, int hi, unsigned percentage);
// First index where low/high values split keeps the mean; hi when none.
int MeanPreservingThreshold(const int32_t histogram[256], int lo, int hi, unsigned lowValue,
                            unsigned highValue);
// Minimum-error threshold; 0 when none qualifies.
int MinimumErrorThreshold(const int32_t histogram[256], int lo, int hi);

// 1 when the image looks like a photograph (at least 26 cube cells used and no
// gap of 15 or more empty gray values between used ones), else 0.
int IsPhotoLike(int width, int height, const uint8_t* pixels, uint16_t channels);
