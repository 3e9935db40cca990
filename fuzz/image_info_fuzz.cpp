// File information is read for every file of the editor's data folder, so its
// readers see outside bytes too. This target writes arbitrary bytes to a
// memory file and asks GetImageFileInfo (type detection, then the JPEG, GIF,
// BMP, TIFF or PNG header reader) and IsTiffMultiPage about it.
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
    int fd = memfd_create("image_info_fuzz", MFD_CLOEXEC);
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
  int width = 0, height = 0, xres = 0, yres = 0;
  std::uint16_t l1 = 0, l2 = 0, l3 = 0;
  GetImageFileInfo(path.c_str(), &width, &height, &xres, &yres, &l1, &l2, &l3);
  if (ImageFileType(path.c_str()) == IMG_TIFF) IsTiffMultiPage(path.c_str());
  return 0;
}
