// File-to-file operations: each reads one or two image files, transforms the
// pictures in memory and writes the result with FitImageAndWrite.
// ConvertImageFile converts with scaling, cropping to an aspect ratio, a size
// cap, an optional keyed resize, an optional effect and all writing options;
// FrameImageAndWrite puts a picture behind a frame whose key colour marks the
// window; ComposeFilesAndWrite composes a base (or a plain colour) and an
// overlay; WriteFaxPage lays a picture out on a bilevel CCITT fax page.
//
// Paths are zero-terminated 8-bit texts. Every intermediate image is released
// before returning. Results: CONVERT_ERR_* below, otherwise the result of
// FitImageAndWrite (or of PasteImage when the frame cannot be pasted). The
// output is written under a temporary name beside it and replaces an existing
// file only when the writer succeeded; an output that is one of the inputs
// (same file, by device and inode) is refused with IMG_ERR_OPEN (-2) and
// nothing is written. Computed sizes are at least one pixel. Plain functions;
// any thread.
#pragma once

#include <cstdint>

#include "image/image_types.h"

inline constexpr int CONVERT_ERR_FIRST_INPUT = -1;   // the first (or only) input cannot be read
inline constexpr int CONVERT_ERR_SECOND_INPUT = -2;  // the second input cannot be read
inline constexpr int CONVERT_ERR_WORK_IMAGE = -3;    // allocation, resize or composition failed
inline constexpr int CONVERT_ERR_FRAME = -4;         // frame canvas or keyed resize failed

inline constexpr int FAX_PAGE_WIDTH = 1728;
inline constexpr int FAX_PAGE_HEIGHT = 2287;

// The sizes ConvertImageFile works with, for a source of sourceWidth x
// sourceHeight pixels (as ReadImageFile delivers it) and the size arguments
// of ConvertImageFile: the part of the source that is resized (all of it
// unless cropping), the size it is resized to, and the rows of that size that
// are made and written. The keyed resize makes every row of the height.
struct ConvertSizes {
  int cutX = 0;
  int cutY = 0;
  int cutWidth = 0;
  int cutHeight = 0;
  int width = 0;
  int height = 0;
  int rows = 0;
};
// False when the source is empty or a computed side does not fit an int
// (ConvertImageFile then gives CONVERT_ERR_WORK_IMAGE).
bool ComputeConvertSizes(int sourceWidth, int sourceHeight, int percent, int width, int height, int fit,
                         int crop, int maxPercent, int rows, ConvertSizes* sizes);

// ConvertImageFile. type, colorMode, bits, dither and noCopy mean what they
// mean for WriteImageFile; orientation, rows and quality (a size limit from 500
// or 1,000 bytes on) what they mean for FitImageAndWrite; effect and
// effectParameter are those of ApplyEffect; the key colour (keyOn, keyRed,
// keyGreen, keyBlue) that of ResizeImageKeyed. The shorter forms pass 0 for
// what they lack. A size the writer of type refuses whatever the picture
// holds (WriterTakesSize, after the turn) gives IMG_ERR_WRITE before anything
// is resized, as the writer would refuse it after.
int ConvertImageFile(const char* source, const char* target, ImageType type, int orientation,
                     int percent, int width, int height, int fit, int crop, int rows,
                     ColorMode colorMode, int bits, DitherMode dither, int quality,
                     int maxPercent, int effect, int effectParameter, int keyOn, int keyRed,
                     int keyGreen, int keyBlue, int noCopy);
// Form 1.
int ConvertImageFile(const char* source, const char* target, ImageType type, int orientation,
                     int percent, int width, int height, int rows, ColorMode colorMode, int bits,
                     DitherMode dither, int quality);
// Form 2: with fit.
int ConvertImageFile(const char* source, const char* target, ImageType type, int orientation,
                     int percent, int width, int height, int fit, int rows, ColorMode colorMode,
                     int bits, DitherMode dither, int quality);
// Form 3: with fit and maxPercent.
int ConvertImageFile(const char* source, const char* target, ImageType type, int orientation,
                     int percent, int width, int height, int fit, int rows, ColorMode colorMode,
                     int bits, DitherMode dither, int quality, int maxPercent);
// Form 4: form 3 with effect and key colour.
int ConvertImageFile(const char* source, const char* target, ImageType type, int orientation,
                     int percent, int width, int height, int fit, int rows, ColorMode colorMode,
                     int bits, DitherMode dither, int quality, int maxPercent, int effect,
                     int effectParameter, int keyOn, int keyRed, int keyGreen, int keyBlue);
// Form 5: form 4 with a crop flag after fit, which it does not pass on (it
// never crops).
int ConvertImageFile(const char* source, const char* target, ImageType type, int orientation,
                     int percent, int width, int height, int fit, int crop, int rows,
                     ColorMode colorMode, int bits, DitherMode dither, int quality,
                     int maxPercent, int effect, int effectParameter, int keyOn, int keyRed,
                     int keyGreen, int keyBlue);
// Form 1 with noCopy. Its own name: with the same argument types as form 2 it
// cannot be an overload.
int ConvertImageFileNoCopy(const char* source, const char* target, ImageType type,
                           int orientation, int percent, int width, int height, int rows,
                           ColorMode colorMode, int bits, DitherMode dither, int quality,
                           int noCopy);

// Puts the picture behind the frame, whose key colour marks the window, and
// writes the result at width x height.
int FrameImageAndWrite(const char* picturePath, const char* framePath, int keyRed, int keyGreen,
                       int keyBlue, const char* outputPath, int width, int height, ImageType type,
                       ColorMode colorMode, int bits, DitherMode dither, int quality);
// As FrameImageAndWrite with the file type taken from the output name; -1 when
// the output path is shorter than 5 characters.
int FrameImageAndWriteByName(const char* picturePath, const char* framePath, int keyRed,
                             int keyGreen, int keyBlue, const char* outputPath);

// Composes the base (basePath may be null: a plain canvas) and the overlay on a
// canvas (ComposeImages) and writes it. canvasWidth and canvasHeight must be
// at least 1 (else CONVERT_ERR_WORK_IMAGE): they are the size written.
int ComposeFilesAndWrite(const char* basePath, int baseWidth, int baseHeight, int baseX,
                         int baseY, const char* overlayPath, int overlayWidth, int overlayHeight,
                         int overlayX, int overlayY, int keyRed, int keyGreen, int keyBlue,
                         const char* outputPath, int canvasWidth, int canvasHeight, uint8_t fill1,
                         uint8_t fill2, uint8_t fill3, ImageType type, ColorMode colorMode,
                         int bits, DitherMode dither, int quality);

// Lays the picture out on a fax page (pageWidth 0 or less: 1728, pageHeight 0
// or less: 2287; scale below 1: 1) and writes it as a bilevel CCITT TIFF. unused has no
// effect.
int WriteFaxPage(const char* source, const char* outputPath, int pageWidth, int pageHeight,
                 int unused, int scale);
