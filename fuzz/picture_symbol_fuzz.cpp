// A dropped picture becomes a symbol through the drop's one function, which
// reads JPEG and PNG files row by row (only the centred square's rows and
// columns) and explains a failed read from the file's header. This target
// feeds it arbitrary bytes and checks that it gives the answer of the
// whole-picture path (read, cut, resize), which a drop of one file and Add
// symbol give: a symbol from both or from neither, and then the same symbol.
// The two must never differ, damaged files included. (The reasons of two
// refusals may: a CMYK file is refused as a kind not handled before its
// scans are read, and the whole-picture path may call it damaged first.)
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tiffio.h>

#include "editor/picture_symbol.h"
#include "fuzz/input_cap.h"
#include "fuzz/memory_file.h"
#include "image/pixel_limit.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  return fuzz::AllowInputsUpTo(argc, argv, fuzz::kJpegMaxLen);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::ScratchFile file("picture_symbol_fuzz");
  // A small cap keeps every decode quick; the checks are the same.
  static const bool quiet = (SetImagePixelLimit(4 * 1000 * 1000), TIFFSetWarningHandler(nullptr), true);
  (void)quiet;
  if (!file.Fill(data, size)) return 0;
  editor::PictureSymbol rows, whole;
  const ImageReadFailure a = editor::MakePictureSymbol(file.path(), &rows);
  const ImageReadFailure b = editor::MakePictureSymbolWhole(file.path(), &whole);
  if ((a == IMAGE_READ_OK) != (b == IMAGE_READ_OK)) __builtin_trap();
  if (a == IMAGE_READ_OK) {
    const std::size_t n = static_cast<std::size_t>(editor::SYMBOL_SIZE) * editor::SYMBOL_SIZE * rows.channels;
    if (rows.channels != whole.channels || std::memcmp(rows.pixels, whole.pixels, n) != 0) __builtin_trap();
  }
  return 0;
}
