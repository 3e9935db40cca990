// Writing raw images as image files: WriteImageFile prepares the pixels for a
// colour mode and hands them to the writer of the file type; FitImageAndWrite
// scales first and, for GIF, PNG, JPEG and BMP, can hold the file under a size
// limit by lowering colours, quality or size step by step.
//
// Results: IMG_OK (0); IMG_ERR_WRITE (-1) a writer, the stream or the closing
// of the file failed (a partial file may be left); IMG_ERR_OPEN (-2) the file
// cannot be created; IMG_ERR_MEMORY (-3) a working buffer cannot be allocated;
// IMG_ERR_TYPE (-5) the type is outside 0 to 4 (no file is touched). Null
// pixels, a size below 1 x 1 or a channel count other than 1 and 3 give -1
// before any file is created. The
// caller's pixels are only read. Plain functions; any thread, one file at a
// time per path.
#pragma once

#include <cstdint>

#include "image/image_types.h"

// The JPEG and GIF writers' no-copy comment: the nine bytes copy="NO".
inline constexpr char kNoCopyComment[] = "copy=\"NO\"";
inline constexpr int kNoCopyCommentLength = sizeof(kNoCopyComment) - 1;  // 9

// Writes (pixels, width, height, channels) as a file of type.
//  colorMode: ColorMode; bits: depth asked of the writer (BMP 1..8 palette, 16,
//  else 24; GIF 1..8 = 2^bits colours, above 8 the colour count; PNG 24 true
//  colour, else a palette as GIF, a 1-channel image gray; TIFF 1 bilevel, else 8
//  bits per sample; JPEG ignores it); dither: DitherMode; quality: JPEG 0..100.
//  keyOn non-zero gives the key colour (keyRed, keyGreen, keyBlue) to the GIF
//  writer as transparent colour; noCopy non-zero adds kNoCopyComment to JPEG and
//  GIF files. Missing trailing arguments are 0.
int WriteImageFile(const char* path, const uint8_t* pixels, int width, int height,
                   uint16_t channels, ImageType type, ColorMode colorMode, int bits,
                   DitherMode dither, int quality, int keyOn = 0, int keyRed = 0,
                   int keyGreen = 0, int keyBlue = 0, int noCopy = 0);

// False when the writer of type refuses a picture of width x height pixels
// whatever it holds: GIF sides over 65,535 (the format's 16-bit fields), JPEG
// sides over the JPEG library's 65,500, PNG sides over the PNG library's
// 1,000,000. Every other size and type is left to the writer.
bool WriterTakesSize(ImageType type, int64_t width, int64_t height);

// Scales the image to targetWidth x targetHeight (0: derived from the other and
// the aspect ratio; both 0: the image's own size), producing rows target rows
// (0 or above the target height: all) turned by orientation (as ResizeImage:
// 2 and 3 give a file rows wide and targetWidth high), and writes it with
// WriteImageFile. sizeLimit: for GIF, PNG and JPEG 1,000 or more, for BMP 500 or
// more, the largest file size in bytes; any smaller value, and any value for
// TIFF, is the JPEG quality. Missing trailing arguments are 0. The size walk
// always ends: the picture never shrinks below 1 x 1, and one of 1 x 1 that is
// still over the limit is kept (the JPEG walk stops at quality 10).
int FitImageAndWrite(const char* path, const uint8_t* pixels, int width, int height,
                     int targetWidth, int targetHeight, int rows, int orientation,
                     uint16_t channels, ImageType type, ColorMode colorMode, int bits,
                     DitherMode dither, int sizeLimit, int keyOn = 0, int keyRed = 0,
                     int keyGreen = 0, int keyBlue = 0, int noCopy = 0);
