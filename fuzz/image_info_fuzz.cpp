// File information is read for every file of the editor's data folder, so its
// readers see outside bytes too. This target writes arbitrary bytes to a
// private file and asks GetImageFileInfo (type detection, then the JPEG, GIF,
// BMP, TIFF or PNG header reader) and IsTiffMultiPage about it.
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

char g_scratch[] = "/tmp/image_info_fuzz_XXXXXX";

void RemoveScratch() { unlink(g_scratch); }

const std::string& ScratchPath() {
  static const std::string path = [] {
    int fd = mkstemp(g_scratch);
    if (fd >= 0) close(fd);
    atexit(RemoveScratch);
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
  int width = 0, height = 0, xres = 0, yres = 0;
  std::uint16_t l1 = 0, l2 = 0, l3 = 0;
  GetImageFileInfo(path.c_str(), &width, &height, &xres, &yres, &l1, &l2, &l3);
  if (ImageFileType(path.c_str()) == IMG_TIFF) IsTiffMultiPage(path.c_str());
  return 0;
}
