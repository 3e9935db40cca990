// GIF writing through giflib's encoder: reduces the image to a map of at most
// 256 colours by the colour mode and writes one image with an optional no-copy
// comment and an optional transparent key colour.
//
// The caller opens the file (OpenGifForWriting, or EGifOpenFileName) and
// closes it (EGifCloseFile, which writes the trailer). Results: 0 written; -1 index buffer or map not
// allocated, reduction failed or bits out of range; -2 the library refused the
// screen descriptor, comment or image descriptor; -3 a row was refused.
#pragma once

#include <cstdint>

#include <gif_lib.h>

#include "image/image_types.h"

// The largest width and height the format stores (16-bit fields).
inline constexpr int GIF_MAX_SIDE = 65535;

inline constexpr int GIF_WRITE_OK = 0;
inline constexpr int GIF_WRITE_NO_MEMORY = -1;
inline constexpr int GIF_WRITE_REFUSED = -2;
inline constexpr int GIF_WRITE_ROW_REFUSED = -3;

// Opens path for writing like EGifOpenFileName(path, false, error): an
// existing file is replaced. Unlike it, a new file gets the usual permissions
// (0666 less the umask, not owner-only). Null when the file cannot be created
// (*error, when given, holds giflib's code). Close with EGifCloseFile.
GifFileType* OpenGifForWriting(const char* path, int* error);

// bits 1..8: 2^bits colours and a map of that size; 9..256: the colour count,
// with a map of 2^BitSize(bits) entries. Key colour: keyRed -1 for none.
// channels 1 or 3; dither non-zero diffuses. A width or height above 65,535
// (which the format cannot store), or another channel count, is refused with -1
// before anything is written.
int WriteGifFile(GifFileType* gif, const uint8_t* pixels, int width, int height,
                 uint16_t channels, int bits, ColorMode mode, int dither, int keyRed = -1,
                 int keyGreen = 0, int keyBlue = 0, int noCopy = 0);

// Screen descriptor with map (padded with black to 2^colorResolution entries),
// the optional comment, a graphic control extension when the key colour is in
// the map, the image descriptor and the rows of indices. 0, -2 or -3.
int WriteGifImage(GifFileType* gif, const uint8_t* indices, const ColorMapObject* map,
                  int colorResolution, int width, int height, int keyRed, int keyGreen,
                  int keyBlue, int noCopy);
