// Resizing of raw images that carry a key colour marking transparent areas:
// key pixels are never blended into their neighbours and transparent areas
// stay exactly the key colour.
//
// Key colour: keyRed -1 means no key (plain ResizeImage). A 3-channel pixel is
// keyed when it equals (keyRed, keyGreen, keyBlue); a 1-channel pixel when it
// equals keyGreen, which is also the value written for it. The keyed paths are
// made for orientation 0 (every caller passes 0). Plain functions; any thread.
#pragma once

#include <cstdint>

#include "image/image_types.h"

// New malloc'd buffer of channels * targetWidth * targetHeight bytes (the
// caller frees it), or null when it cannot be allocated. channels 1 or 3.
uint8_t* ResizeImageKeyed(const uint8_t* pixels, int width, int height, int targetWidth,
                          int targetHeight, int orientation, uint16_t channels, int keyRed,
                          int keyGreen, int keyBlue);

// Keyed bilinear enlargement into dst: fills its first rows rows (0 or above
// targetHeight: all).
void UpscaleImageKeyed(const uint8_t* pixels, int width, int height, uint8_t* dst,
                       int targetWidth, int targetHeight, int orientation, int rows,
                       uint16_t channels, int keyRed, int keyGreen, int keyBlue);
