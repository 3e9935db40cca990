// CSymbolScreen::Load: reads a picture file of any type (by content) and takes
// it as a screen when it has a screen's shape.
#include <cstdlib>

#include "editor/screen_names.h"
#include "editor/symbol_screen.h"
#include "image/image_file.h"

namespace editor {

int CSymbolScreen::Load(const std::string& path) {
  if (!AllocateStrips()) return -1;
  if (!RegularFileExists(path)) return -1;
  int width = 0;
  int height = 0;
  std::uint16_t channels = 0;
  std::uint8_t* pixels = ReadImageFile(path.c_str(), &width, &height, &channels);
  const int r = LoadPicture(pixels, width, height, channels);
  std::free(pixels);
  return r;
}

}  // namespace editor
