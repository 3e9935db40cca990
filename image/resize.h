// Scaling of raw images, optionally turned a half or quarter turn on the way
// and optionally limited to the first rows. When both dimensions grow the
// picture is interpolated bilinearly; otherwise it is averaged over blocks of
// source pixels.
//
// Plain functions without state; any thread. Only CreateResizedImage
// allocates (malloc, the caller frees) and only it can fail (null). The caller
// guarantees the sizes of the buffers it passes; a source width or height of 0
// counts as 1.
#pragma once

#include <cstdint>

#include "image/image_types.h"

// Orientation: the turn applied while scaling.
inline constexpr int ORIENT_NONE = 0;       // dw wide, dh high
inline constexpr int ORIENT_HALF_TURN = 1;  // upside down and mirrored
inline constexpr int ORIENT_CLOCKWISE = 2;  // dh wide, dw high
inline constexpr int ORIENT_COUNTER = 3;    // dh wide, dw high

// Scales (pixels, sw, sh, channels) to dw x dh into dst. Only the first rows
// positions along dh are made: maxRows when it lies in 1..dh, else dh. dst holds
// dw * rows * channels bytes: rows rows of dw pixels for orientations 0 and 1,
// dw rows of rows pixels for 2 and 3.
void ResizeImage(const uint8_t* pixels, int sw, int sh, uint8_t* dst, int dw, int dh,
                 int orientation, int maxRows, uint16_t channels);

// The most bytes ResizeImage works in besides its source and destination: its
// tables of source positions, one entry per destination column and row, and
// a row of sums. For holding a resize to a memory bound before it starts.
uint64_t ResizeWorkBytes(int sw, int dw, int dh, uint16_t channels);

// As ResizeImage into a new malloc'd buffer; null when it cannot be allocated.
uint8_t* CreateResizedImage(const uint8_t* pixels, int sw, int sh, int dw, int dh,
                            int orientation, int maxRows, uint16_t channels);

// The two methods, called by ResizeImage: block averaging, and bilinear
// interpolation in double precision (which hands 1-channel, orientation 0,
// all-rows work to the exact integer form UpscaleGrayBilinear).
void DownscaleArea(const uint8_t* pixels, int sw, int sh, uint8_t* dst, int dw, int dh,
                   int orientation, int maxRows, uint16_t channels);
void UpscaleBilinear(const uint8_t* pixels, int sw, int sh, uint8_t* dst, int dw, int dh,
                     int orientation, int maxRows, uint16_t channels);
void UpscaleGrayBilinear(const uint8_t* pixels, int sw, int sh, uint8_t* dst, int dw, int dh,
                         int orientation, int maxRows, uint16_t channels);
