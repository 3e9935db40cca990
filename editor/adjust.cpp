/*
 * Builds one adjusted symbol in out: brightness writes the first picture there, and each later
 * step with a value other than 0 works on what out then holds.
 */
#include "editor/adjust.h"

#include <cstdlib>
#include <cstring>

#include "editor/symbol_screen.h"
#include "image/raw_image.h"

namespace editor {

void ApplyAdjustments(const std::uint8_t* base, const Adjustments& a, std::uint8_t* out) {
  if (a.brightness != 0) {
    if (std::uint8_t* p = AdjustBrightness(base, SYMBOL_SIZE, SYMBOL_SIZE, 3, a.brightness)) {
      std::memcpy(out, p, kSymbolBytes);
      std::free(p);
    }
  } else {
    std::memcpy(out, base, kSymbolBytes);
  }
  if (a.soften != 0) {
    if (std::uint8_t* p = SoftenImage(out, SYMBOL_SIZE, SYMBOL_SIZE, 3, a.soften)) {
      std::memcpy(out, p, kSymbolBytes);
      std::free(p);
    }
  }
  // The stored value becomes a strength from 0 to 1: 51 gives 0.2.
  if (a.sepia != 0) ApplySepia(out, SYMBOL_SIZE, SYMBOL_SIZE, 3, static_cast<float>(a.sepia) / 255.0f);
  if (a.grayscale != 0) ApplyGrayscale(out, SYMBOL_SIZE, SYMBOL_SIZE, 3, static_cast<float>(a.grayscale) / 255.0f);
}

}  // namespace editor
