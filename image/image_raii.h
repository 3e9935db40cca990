// Owners for the C resources the image library passes around: stdio streams,
// malloc'd buffers, giflib colour maps and libtiff handles. Internal to the
// image library. Any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <gif_lib.h>
#include <tiffio.h>

namespace raii {

// Closes without looking at fclose's result: for streams that are read, or
// written streams whose failure is already decided when they are dropped.
struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// For anything from malloc/calloc/realloc, including the library's own images.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using UniqueBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

struct ColorMapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using UniqueColorMap = std::unique_ptr<ColorMapObject, ColorMapDeleter>;

struct TiffCloser {
  void operator()(TIFF* t) const {
    if (t != nullptr) TIFFClose(t);
  }
};
using UniqueTiff = std::unique_ptr<TIFF, TiffCloser>;

}  // namespace raii
