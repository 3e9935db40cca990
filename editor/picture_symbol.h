// A picture file made into a symbol, as a drop of several files makes it: the
// centred square of the picture averaged down to 48 x 48 pixels (or, for a
// square under 48 pixels, enlarged). The drop handler, its tests and the
// symbol benchmark all call this one function.
//
// For JPEG and PNG files the square is read row by row and its rows are added
// into the 48 x 48 block sums as they arrive, so the whole picture is never
// held: memory is one row of the square plus the library's band. The symbol
// is byte for byte the one of reading the whole picture, cutting the square
// and resizing it with the block average; other files go that way.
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
