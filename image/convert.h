// File-to-file conversion front end: one function per input type (JPEG, GIF,
// BMP, TIFF, PNG) and output form, each fixing the writing arguments suited to
// its output and calling ConvertImageFile; a dispatcher by the detected input
// type; and lossless JPEG turning and flipping without re-encoding.
//
// Common arguments: source and target paths (the target is created or
// overwritten); orientation as ResizeImage (0 none, 1 half turn, 2 quarter
// clockwise, 3 quarter counter-clockwise; JPEG to JPEG also takes the lossless
// codes 4 to 7); percent of the source size (0: width and height decide);
// width, height (0 follows from the other and the aspect); rows to write (0
// all). Every function returns 0 on success, a negative value on failure.
// There is no TIFF output here. Plain functions; any thread.
#pragma once

#include "image/image_types.h"

// Lossless transformation codes of the JPEG-to-JPEG path.
inline constexpr int JPEG_TRANSFORM_NONE = 0;        // byte-for-byte copy
inline constexpr int JPEG_TRANSFORM_ROT_180 = 1;
inline constexpr int JPEG_TRANSFORM_ROT_90 = 2;      // clockwise
inline constexpr int JPEG_TRANSFORM_ROT_270 = 3;     // clockwise
inline constexpr int JPEG_TRANSFORM_FLIP_V = 4;      // top to bottom
inline constexpr int JPEG_TRANSFORM_FLIP_H = 5;      // left to right
inline constexpr int JPEG_TRANSFORM_TRANSPOSE = 6;   // across the top-left diagonal
inline constexpr int JPEG_TRANSFORM_TRANSVERSE = 7;  // across the top-right diagonal

// Converts to JPEG at quality (a JPEG quality, or from 1,000 on a file size
// limit). JPEG to JPEG decodes nothing when the picture keeps its size: the
// file is copied (orientation 0; -1 when the copy fails, -2 onto itself) or
// turned losslessly (1 to 7; others -4). Every function of this layer gives -4
// for an orientation outside 0..3 when it has to convert.
int ConvertJpegToJpeg(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, int quality);
int ConvertGifToJpeg(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, int quality);
int ConvertBmpToJpeg(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, int quality);
int ConvertTiffToJpeg(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, int quality);
int ConvertPngToJpeg(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, int quality);

// Converts to JPEG at quality 100.
int ConvertJpegToJpegDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows);
int ConvertGifToJpegDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows);
int ConvertBmpToJpegDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows);
int ConvertTiffToJpegDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows);
int ConvertPngToJpegDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows);

// Converts to GIF with the colour mode, bits and dither given.
int ConvertJpegToGif(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, ColorMode colorMode, int bits, DitherMode dither);
int ConvertGifToGif(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, ColorMode colorMode, int bits, DitherMode dither);
int ConvertBmpToGif(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, ColorMode colorMode, int bits, DitherMode dither);
int ConvertTiffToGif(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, ColorMode colorMode, int bits, DitherMode dither);
int ConvertPngToGif(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, ColorMode colorMode, int bits, DitherMode dither);

// Converts to GIF, 8 bits, no dither.
int ConvertJpegToGifDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, ColorMode colorMode);
int ConvertGifToGifDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, ColorMode colorMode);
int ConvertBmpToGifDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, ColorMode colorMode);
int ConvertTiffToGifDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, ColorMode colorMode);
int ConvertPngToGifDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, ColorMode colorMode);

// Converts to GIF with bits and dither by the colour mode (bilevel: 1 bit,
// automatic dither; gray levels: 3 bits, no dither; others: 7 bits, dither on).
int ConvertJpegToGifByMode(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, ColorMode colorMode, int quality);
int ConvertGifToGifByMode(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, ColorMode colorMode, int quality);
int ConvertBmpToGifByMode(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, ColorMode colorMode, int quality);
int ConvertTiffToGifByMode(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, ColorMode colorMode, int quality);
int ConvertPngToGifByMode(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, ColorMode colorMode, int quality);

// Converts to a black-and-white 1-bit BMP.
int ConvertJpegToBmp(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, DitherMode dither);
int ConvertGifToBmp(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, DitherMode dither);
int ConvertBmpToBmp(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, DitherMode dither);
int ConvertTiffToBmp(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, DitherMode dither);
int ConvertPngToBmp(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, DitherMode dither);

// Converts to a black-and-white 1-bit BMP with automatic dither.
int ConvertJpegToBmpDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows);
int ConvertGifToBmpDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows);
int ConvertBmpToBmpDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows);
int ConvertTiffToBmpDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows);
int ConvertPngToBmpDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows);

// Converts to PNG with bits and dither given.
int ConvertJpegToPng(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, int bits, DitherMode dither);
int ConvertGifToPng(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, int bits, DitherMode dither);
int ConvertBmpToPng(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, int bits, DitherMode dither);
int ConvertTiffToPng(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, int bits, DitherMode dither);
int ConvertPngToPng(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, int bits, DitherMode dither);

// Converts to PNG, 8 bits, no dither.
int ConvertJpegToPngDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows);
int ConvertGifToPngDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows);
int ConvertBmpToPngDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows);
int ConvertTiffToPngDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows);
int ConvertPngToPngDefault(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows);

// Converts to PNG, 8 bits, dither on, with quality (from 1,000 on a file size limit).
int ConvertJpegToPngWithQuality(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, int quality);
int ConvertGifToPngWithQuality(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, int quality);
int ConvertBmpToPngWithQuality(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, int quality);
int ConvertTiffToPngWithQuality(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, int quality);
int ConvertPngToPngWithQuality(const char* source, const char* target, int orientation, int percent,
    int width, int height, int rows, int quality);

// Detects the source's type and calls the member for outputType: IMG_JPEG the
// form to JPEG (quality), IMG_GIF the form to GIF (colorMode, bits, dither),
// IMG_BMP the default form to BMP, IMG_PNG the form to PNG (bits, dither). -1
// for an undetectable source or any other output type (IMG_TIFF among them).
int ConvertImageFileByType(const char* source, const char* target, ImageType outputType,
                           int orientation, int percent, int width, int height, int rows,
                           ColorMode colorMode, int bits, DitherMode dither, int quality);

// Applies a lossless code 1 to 7 to a JPEG file without decoding its pixels
// (libturbojpeg's transform; partial edge blocks that cannot stay in place are
// trimmed; comments and application markers are copied).
// 0; -1 the source cannot be opened or read (a pipe or a device is refused,
// never waited on); -2 the target cannot be written or is the source itself;
// -4 a code outside 1 to 7, a picture over the pixel limit, a warning or a
// fatal error of the JPEG library. The result replaces
// the target only when the transform was clean: on any failure an existing
// target is left as it was.
int TransformJpegLossless(const char* source, const char* target, int code);
