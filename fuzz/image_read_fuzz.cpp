// Picture files come from anywhere: the editor reads whatever the user picks
// or drops. This target writes arbitrary bytes to a memory file and reads it
// with ReadImageFile, which chooses the reader by the first bytes (JPEG, GIF,
// BMP, TIFF, PNG), so every reader and the TIFF aspect correction are reached.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <tiffio.h>

#include "fuzz/input_cap.h"
#include "fuzz/memory_file.h"
#include "image/image_file.h"
#include "image/pixel_limit.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  return fuzz::AllowInputsUpTo(argc, argv, fuzz::kJpegMaxLen);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::ScratchFile file("image_read_fuzz");
  // A small cap keeps every decode quick; the checks are the same.
  static const bool quiet = (SetImagePixelLimit(4 * 1000 * 1000), TIFFSetWarningHandler(nullptr), true);
  (void)quiet;
  if (!file.Fill(data, size)) return 0;
  const std::string& path = file.path();
  int width = 0, height = 0;
  std::uint16_t channels = 0;
  std::uint8_t* pixels = ReadImageFile(path.c_str(), &width, &height, &channels);
  if (pixels != nullptr) {
    // Touch the last byte the reader claims to have delivered.
    volatile std::uint8_t last = pixels[static_cast<std::size_t>(width) * height * channels - 1];
    (void)last;
    free(pixels);
  }
  return 0;
}
