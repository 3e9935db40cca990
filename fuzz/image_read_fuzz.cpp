// Picture files come from anywhere: the editor reads whatever the user picks
// or drops. This target writes arbitrary bytes to a memory file and reads it
// with ReadImageFile, which chooses the reader by the first bytes (JPEG, GIF,
// BMP, TIFF, PNG), so every reader and the TIFF aspect correction are reached.
#include <sys/mman.h>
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

// One memory file per process, refilled for every input and read through its
// /proc path like any file: nothing is left behind in a folder.
const std::string& ScratchPath() {
  static const std::string path = [] {
    int fd = memfd_create("image_read_fuzz", MFD_CLOEXEC);
    // A small cap keeps every decode quick; the checks are the same.
    SetImagePixelLimit(4 * 1000 * 1000);
    TIFFSetWarningHandler(nullptr);
    return fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = ScratchPath();
  if (path.empty()) return 0;
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, f);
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
