// The four adjustment sliders of the main dialog on one symbol: the shown
// symbol is always recomputed from the symbol as added, in the fixed order
// brightness, soften, sepia, grayscale, so the result never depends on the
// order in which the sliders were moved. No windows.
#pragma once

#include <cstdint>

namespace editor {

struct Adjustments {
  int brightness = 0;  // -128 .. 127
  int grayscale = 0;   // 0 .. 255
  int sepia = 0;       // 0 .. 255
  int soften = 0;      // 0 .. 255
};

// base and out: 48 x 48, red-green-blue (6,912 bytes; they may not overlap).
// A step whose new picture cannot be allocated is left out (out keeps the
// previous steps).
void ApplyAdjustments(const std::uint8_t* base, const Adjustments& a, std::uint8_t* out);

}  // namespace editor
