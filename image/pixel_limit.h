// The readers' cap on image size: every reader of outside files refuses an
// image of more pixels (width x height) than this, right after its header,
// before it allocates anything. The default is generous (100 megapixels);
// programs and tests may lower or raise it. A picture of more bytes per pixel
// than three counts for more: its bytes may not exceed four per pixel of the
// cap, so that the cap bounds memory and not only the pixel count.
//
// One process-wide value, read and written atomically: safe on any thread.
#pragma once

#include <cstdint>

inline constexpr int64_t kDefaultImagePixelLimit = int64_t{100} * 1000 * 1000;

// The current cap, in pixels.
int64_t ImagePixelLimit();

// Sets the cap; values below 1 restore the default. Returns the previous cap.
int64_t SetImagePixelLimit(int64_t pixels);

// The most bytes per pixel a picture at the cap may have (CMYK).
inline constexpr int64_t kImageLimitBytesPerPixel = 4;

// True when width and height are both at least 1 and width x height is within
// the cap.
bool ImageSizeAllowed(int64_t width, int64_t height);

// ImageSizeAllowed, and width x height x bytesPerPixel (at least 1) within
// kImageLimitBytesPerPixel bytes per pixel of the cap.
bool ImageBytesAllowed(int64_t width, int64_t height, int64_t bytesPerPixel);
