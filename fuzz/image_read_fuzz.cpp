// Picture files come from anywhere: the editor reads whatever the user picks
// or drops. This target writes arbitrary bytes to a private file and reads it
// with ReadImageFile, which chooses the reader by the first bytes (JPEG, GIF,
// BMP, TIFF, PNG), so every reader and the TIFF aspect correction are reached.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <tiffio.h>

#include "image/image_file.h"
#include "image/pixel_limit.h"

namespace {

char g_scratch[] = "/tmp/image_read_fuzz_XXXXXX";

void RemoveScratch() { unlink(g_scratch); }

// One scratch file per process, rewritten for every input.
const std::string& ScratchPath() {
  static const std::string path = [] {
    int fd = mkstemp(g_scratch);
    if (fd >= 0) close(fd);
    atexit(RemoveScratch);
    // A small cap keeps every decode quick; the checks are the same.
    SetImagePixelLimit(4 * 1000 * 1000);
    TIFFSetWarningHandler(nullptr);
    return std::string(g_scratch);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = ScratchPath();
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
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
