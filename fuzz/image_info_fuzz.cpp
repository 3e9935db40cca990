// File information is read for every file of the editor's data folder, so its
// readers see outside bytes too. This target writes arbitrary bytes to a
// memory file and asks GetImageFileInfo (type detection, then the JPEG, GIF,
// BMP, TIFF or PNG header reader) and IsTiffMultiPage about it.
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
  static const fuzz::ScratchFile file("image_info_fuzz");
  // A small cap keeps every decode quick; the checks are the same.
  static const bool quiet = (SetImagePixelLimit(4 * 1000 * 1000), TIFFSetWarningHandler(nullptr), true);
  (void)quiet;
  if (!file.Fill(data, size)) return 0;
  const std::string& path = file.path();
  int width = 0, height = 0, xres = 0, yres = 0;
  std::uint16_t l1 = 0, l2 = 0, l3 = 0;
  GetImageFileInfo(path.c_str(), &width, &height, &xres, &yres, &l1, &l2, &l3);
  if (ImageFileType(path.c_str()) == IMG_TIFF) IsTiffMultiPage(path.c_str());
  return 0;
}
