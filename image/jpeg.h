// JPEG reading and writing, thin drivers of libjpeg through its stdio source
// and destination. Each call owns one codec object and its error manager; a
// library error returns to the call, which fails. Any thread.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image/image_types.h"

// Reads the file into a new buffer of channels * width * height bytes (1 gray,
// 3 red-green-blue, 4 for CMYK and YCCK files as the library delivers them), or
// null. width and height are set once the header is read, channels once
// decompression has started. No resolution. The caller frees the buffer.
// Refused with null (and a message on the standard error stream): a file that
// is not a regular file, any library error, and from the headers, before the
// library allocates for the picture: other than 1, 3 or 4 components, a
// picture over the pixel limit counting its bytes per pixel
// (image/pixel_limit.h), a progressive file whose coefficients would pass
// their bound or whose scans would pass over the blocks too often or send
// again what was sent (image/jpeg_decompress.h). Also more than 500 scans.
// Library warnings (a file cut inside its data) are printed and the
// completed picture is returned.
uint8_t* ReadJpegFile(const char* path, int* width, int* height, uint16_t* channels);

// Writes a 1-channel (gray) or 3-channel image (any other count: -1, nothing
// written) as a baseline JPEG at quality
// (0..100) from the stream's current position; the stream stays open. noCopy
// non-zero puts the comment copy="NO" (kNoCopyComment, image_write.h) right
// after the JFIF header. Returns 0, or -1 when the library raised an error (its
// message is on the standard error stream; what reached the stream stays).
int WriteJpegFile(FILE* stream, const uint8_t* pixels, int width, int height, uint16_t channels,
                   int quality, int noCopy = 0);
