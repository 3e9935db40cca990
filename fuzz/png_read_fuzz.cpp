// PNG files are outside input: the editor reads whatever picture it is given.
// This target hands arbitrary bytes to the PNG reader and its header reader
// as a file kept in memory, with a small pixel cap so that every input runs
// fast. Inputs of up to 1 MB (input_cap.h) leave room for decompression
// bombs: image data that inflates far beyond what the picture needs, or that
// never ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/input_cap.h"
#include "fuzz/memory_file.h"
#include "image/pixel_limit.h"
#include "image/png.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  return fuzz::AllowInputsUpTo(argc, argv, fuzz::kBombInputCap);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::ScratchFile file("png_read_fuzz");
  static const bool capped = (SetImagePixelLimit(1 << 20), true);
  (void)capped;
  if (!file.Fill(data, size)) return 0;
  int w = 0, h = 0;
  uint16_t channels = 0;
  GetPngInfo(file.path().c_str(), &w, &h, &channels);
  uint8_t* pixels = ReadPngFile(file.path().c_str(), &w, &h, &channels);
  if (pixels != nullptr) {
    // Touch the last byte the reader claims to have delivered.
    volatile uint8_t last = pixels[static_cast<size_t>(w) * h * channels - 1];
    (void)last;
    std::free(pixels);
  }
  return 0;
}
