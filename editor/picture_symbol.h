// A picture file made into a symbol, as a drop of several files makes it: the
// centred square of the picture averaged down to 48 x 48 pixels (or, for a
// square under 48 pixels, enlarged). The drop handler, its tests and the
// symbol benchmark all call this one function.
//
// For JPEG, PNG and TIFF files the square is read row by row and its rows are
// added into the 48 x 48 block sums as they arrive, so the decoded picture is
// never held: for a baseline JPEG, a PNG or a TIFF file memory is one row of
// the square plus the library's band (under 1 MB for a 96-megapixel JPEG;
// a TIFF of short rows in large LZW strips is read whole instead). A
// progressive JPEG (or one with a scan per component) is different: the JPEG
// library holds the coefficients of the whole picture until its last row,
// 2 bytes per sample (3 bytes per pixel for 4:2:0 colour, 6 for 4:4:4: 275
// and 550 MiB for a 96-megapixel picture), bounded by the image library's
// coefficient limit (image/jpeg_decompress.h: at most 6 bytes per pixel of
// the pixel limit, which refuses the file before anything is decoded). That
// is still less than the whole-picture path, which holds the same
// coefficients and the decoded picture. The symbol is byte for byte the one
// of reading the whole picture, cutting the square and resizing it with the
// block average; other files go that way, which holds the decoded picture
// alone (the square is cut within its buffer). The rows below the square are
// read too (not kept), so that a file damaged there is refused here as Add
// symbol refuses it.
//
// No windows. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "editor/symbol_screen.h"
#include "image/read_failure.h"

namespace editor {

// The symbol of a picture file: SYMBOL_SIZE x SYMBOL_SIZE pixels of
// `channels` (1 gray or 3 red-green-blue) samples at the start of `pixels`.
struct PictureSymbol {
  std::uint8_t pixels[kSymbolBytes];
  std::uint16_t channels = 0;
};

// Reads the file at path into *out. IMAGE_READ_OK, or why there is no symbol:
// IMAGE_READ_UNREADABLE, IMAGE_READ_UNSUPPORTED (also for a picture of other
// than 1 or 3 channels, such as a CMYK JPEG) or IMAGE_READ_NO_MEMORY.
ImageReadFailure MakePictureSymbol(const std::string& path, PictureSymbol* out);

// The same through the whole picture (read, cut, resize): what the drop did
// before the row-by-row path, and still does for files without a row reader.
ImageReadFailure MakePictureSymbolWhole(const std::string& path, PictureSymbol* out);

}  // namespace editor
