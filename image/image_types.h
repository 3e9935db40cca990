// Types and codes shared by every part of the image library: the file type
// codes, the colour and dither modes of the writers, the writers' result codes
// and the key colour convention.
//
// A raw image is never a record: it is always handed over as four values,
// pixels (uint8_t*), width (int), height (int) and channels (uint16_t), in that
// order. Rows run top-down with no gap between them; sample k of pixel (x, y) is
// byte (y * width + x) * channels + k. Channels 3 is red, green, blue; 1 is a
// gray level, 0 black to 255 white (the JPEG reader can also deliver 4).
// Buffers handed out come from malloc and are released by the caller with free.
//
// Everything here is a constant; safe on any thread.
#pragma once

#include <cstdint>

// ImageType: what ImageFileType detects and what the writers are asked for.
using ImageType = int;
inline constexpr ImageType IMG_NONE = -1;  // unknown, unreadable or too short
inline constexpr ImageType IMG_JPEG = 0;
inline constexpr ImageType IMG_GIF = 1;
inline constexpr ImageType IMG_BMP = 2;
inline constexpr ImageType IMG_TIFF = 3;  // little-endian TIFF only
inline constexpr ImageType IMG_PNG = 4;

// ColorMode: how the writers prepare the pixels. Any other value is handled as
// COLOR_MODE_AS_IS.
using ColorMode = int;
inline constexpr ColorMode COLOR_MODE_AS_IS = 0;            // palettes by median cut
inline constexpr ColorMode COLOR_MODE_GRAY = 1;             // 1-channel gray copy
inline constexpr ColorMode COLOR_MODE_BILEVEL = 2;          // gray, sharpened, thresholded
inline constexpr ColorMode COLOR_MODE_GRAY_LEVELS = 3;      // gray ramp of 2^bits levels
inline constexpr ColorMode COLOR_MODE_UNIFORM_PALETTE = 4;  // fixed 8 x 8 x 4 colour cube

// DitherMode: error diffusion in the palette reducers and in thresholding.
// DITHER_AUTO is replaced by IsPhotoLike's answer (1 photo-like, else 0)
// before anything else happens.
using DitherMode = int;
inline constexpr DitherMode DITHER_OFF = 0;
inline constexpr DitherMode DITHER_ON = 1;
inline constexpr DitherMode DITHER_AUTO = 2;

// Results of the writers (WriteImageFile, FitImageAndWrite and the file
// writers built on them). Information functions return 0 or -1; functions that
// make a new image return it or a null pointer.
inline constexpr int IMG_OK = 0;
inline constexpr int IMG_ERR_WRITE = -1;   // stream or encoder failure
inline constexpr int IMG_ERR_OPEN = -2;    // the file cannot be opened or created
inline constexpr int IMG_ERR_MEMORY = -3;  // a working buffer cannot be allocated
inline constexpr int IMG_ERR_TYPE = -5;    // type outside IMG_JPEG .. IMG_PNG

// The channel counts a file can be written from: 1 (gray) and 3 (red, green,
// blue). Every writer refuses any other count (a 4-channel CMYK JPEG or RGBA
// TIFF as read, for instance) with IMG_ERR_WRITE before it creates anything:
// no format here stores four samples as they are, and writing one of them as
// gray or as RGB would report a wrong picture as written.
inline constexpr bool WritableChannelCount(int channels) {
  return channels == 1 || channels == 3;
}

// Key colour: three ints red, green, blue; red IMG_KEY_OFF switches it off.
// For 1-channel images the functions that say so compare the gray value with
// one of the three (see each function).
inline constexpr int IMG_KEY_OFF = -1;
