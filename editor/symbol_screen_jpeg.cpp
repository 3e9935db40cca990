// CSymbolScreen::SaveJpeg: the working strip's screen image as a JPEG.
#include "editor/symbol_screen.h"
#include "image/image_write.h"

namespace editor {

int CSymbolScreen::SaveJpeg(const std::string& path, int quality) {
  if (!working_) return -1;
  if (count_ < 1) return 0;
  const int r = WriteImageFile(path.c_str(), working_.get(), SYMBOL_SIZE, count_ * SYMBOL_SLOT_ROWS, 3,
                               IMG_JPEG, COLOR_MODE_AS_IS, 24, DITHER_OFF, quality);
  NormalizeFileTime(path);
  modified_ = 0;
  return r;
}

}  // namespace editor
