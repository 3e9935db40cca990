// File-to-file conversion reads outside pictures of every type and writes one
// of every type: this target converts arbitrary bytes with ConvertImageFile,
// the options (output type, turn, size, fit, crop, rows, colour mode, bits,
// dither, quality, size cap, effect, key colour) taken from the input's last
// eight bytes, so that a saved picture keeps its meaning and the fuzzer still
// varies the options. Source and target are memory files; a small pixel cap
// and small output sizes keep every input quick. Inputs of up to 1 MB
// (input_cap.h) leave room for the bombs of the readers.
//
// The output size is what the caller asks for, and a few bytes can ask for
// tens of millions of pixels (a 1 x 65,535 GIF made 24 pixels wide), which
// measures the request, not the library. The target asks for at most as many
// pixels as it lets a picture read hold: the sizes are ConvertImageFile's own
// (ComputeConvertSizes), from the source's size as its reader delivers it.
#include <cstddef>
#include <cstdint>

#include <tiffio.h>

#include "fuzz/input_cap.h"
#include "fuzz/memory_file.h"
#include "image/convert_writers.h"
#include "image/image_file.h"
#include "image/pixel_limit.h"

namespace {

constexpr int64_t kPixelCap = int64_t{1} << 20;

// False when the conversion would make more than kPixelCap pixels.
bool WithinOutputBudget(const char* source, int percent, int width, int height, int fit, int crop, int rows,
                        int maxPercent, int keyOn) {
  int w = 0, h = 0, xr = 1, yr = 1;
  uint16_t layout1 = 0, samples = 0, layout3 = 0;
  // A file without a size fails to read: nothing to bound.
  if (GetImageFileInfo(source, &w, &h, &xr, &yr, &layout1, &samples, &layout3) != 0) return true;
  int64_t readHeight = h;
  // A stretch the reader refuses leaves nothing to bound either.
  if (ImageFileType(source) == IMG_TIFF && !TiffStretchAllowed(w, h, xr, yr, samples, &readHeight)) return true;
  ConvertSizes sizes;
  if (!ComputeConvertSizes(w, static_cast<int>(readHeight), percent, width, height, fit, crop, maxPercent, rows,
                           &sizes)) {
    return true;
  }
  // The keyed resize makes every row of the height.
  return int64_t{sizes.width} * (keyOn != 0 ? sizes.height : sizes.rows) <= kPixelCap;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  return fuzz::AllowInputsUpTo(argc, argv, fuzz::kBombInputCap);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchFile source("convert_source");
  static const fuzz::ScratchFile target("convert_target");
  static const bool quiet =
      (SetImagePixelLimit(kPixelCap), TIFFSetWarningHandler(nullptr), TIFFSetErrorHandler(nullptr), true);
  (void)quiet;
  if (!source.Fill(data, size) || !target.Fill(nullptr, 0)) return 0;
  uint8_t o[8] = {};
  const size_t from = size >= 8 ? size - 8 : 0;
  for (size_t i = 0; i < 8 && from + i < size; ++i) o[i] = data[from + i];
  static constexpr ImageType kTypes[] = {IMG_JPEG, IMG_GIF, IMG_BMP, IMG_TIFF, IMG_PNG};
  static constexpr int kBits[] = {1, 2, 3, 4, 7, 8, 24, 256};
  const ImageType type = kTypes[o[0] % 5];
  const int orientation = o[0] / 5 % 4;
  const int percent = o[1] % 4 == 0 ? o[1] : 0;  // 0 or a multiple of 4 up to 252
  const int width = o[2] % 3 == 0 ? 0 : 1 + o[2];
  const int height = o[3] % 3 == 0 ? 0 : 1 + o[3];
  const int fit = o[1] & 1;
  const int crop = (o[1] >> 1) & 1;
  const int rows = o[3] % 5 == 1 ? o[2] % 16 : 0;
  const ColorMode colorMode = o[4] % 5;
  const int bits = kBits[(o[4] / 5) % 8];
  const DitherMode dither = o[5] % 3;
  const int quality = 1 + o[5] / 3 % 100;
  const int maxPercent = o[6] % 4 == 0 ? o[6] : 0;
  const int effect = o[6] % 12;
  const int effectParameter = o[7] % 16;
  const int keyOn = o[7] >> 7;
  if (!WithinOutputBudget(source.path().c_str(), percent, width, height, fit, crop, rows, maxPercent, keyOn)) {
    return 0;
  }
  ConvertImageFile(source.path().c_str(), target.path().c_str(), type, orientation, percent, width,
                   height, fit, crop, rows, colorMode, bits, dither, quality, maxPercent, effect,
                   effectParameter, keyOn, o[2], o[3], o[4], 0);
  return 0;
}
