/*
 * Turns a size index into cell geometry, and from that finds the cell under the mouse, a cell's
 * frame lines, the grid picture's pixels and the outcome of a drop. No state is kept between
 * calls, so picture, frame and hit test line up only while callers use the same size index.
 */
#include "editor/grid.h"

#include <cstring>

#include "editor/symbol_screen.h"

namespace editor {

GridGeometry GeometryOf(int size_index) {
  if (size_index < 0 || size_index >= kScreenSizeCount) size_index = kDefaultScreenSize;
  return GridGeometry{kScreenSizes[size_index].columns, kScreenSizes[size_index].rows};
}

int GridGeometry::HitTest(int x, int y) const {
  // The hit area of a cell starts 3 pixels left of and above its symbol.
  const int x0 = OffsetX() + kGridControlX + 2;
  const int y0 = OffsetY() + kGridControlY + 2;
  // Points outside are refused before dividing: division truncates towards zero, so a point one
  // pixel left of the grid would otherwise count as column 0.
  if (x < x0 || y < y0 || x >= x0 + columns * kGridPitch || y >= y0 + rows * kGridPitch) return -1;
  return ((y - y0) / kGridPitch) * columns + (x - x0) / kGridPitch;
}

std::vector<GridLine> CellFrame(const GridGeometry& g, int k) {
  const int x = g.CellX(k);
  const int y = g.CellY(k);
  // As end points are not drawn, the top edge covers x + 6 to x + 41 and its corner pieces stop at
  // x + 5 and x + 42.
  return {
      {x + 6, y, x + 42, y},           {x, y + 6, x, y + 42},
      {x + 6, y + 47, x + 42, y + 47}, {x + 47, y + 6, x + 47, y + 42},
      // Corners, each a polyline of three pieces.
      {x + 1, y + 5, x + 1, y + 4},    {x + 1, y + 4, x + 4, y + 1},   {x + 4, y + 1, x + 6, y + 1},
      {x + 46, y + 5, x + 46, y + 4},  {x + 46, y + 4, x + 43, y + 1}, {x + 43, y + 1, x + 41, y + 1},
      {x + 1, y + 42, x + 1, y + 43},  {x + 1, y + 43, x + 4, y + 46}, {x + 4, y + 46, x + 6, y + 46},
      {x + 46, y + 42, x + 46, y + 43}, {x + 46, y + 43, x + 43, y + 46}, {x + 43, y + 46, x + 41, y + 46},
  };
}

std::vector<std::uint8_t> BuildGridPicture(const GridGeometry& g, CSymbolScreen& store, int count,
                                           int current, const std::uint8_t* working_copy) {
  const std::size_t stride = static_cast<std::size_t>(g.Width()) * 3;
  std::vector<std::uint8_t> rgb(stride * static_cast<std::size_t>(g.Height()), 255);
  for (int i = 0; i < g.Cells() && i < MAX_SYMBOLS; ++i) {
    const std::uint8_t* src = nullptr;
    if (i == current && i < count && working_copy != nullptr) {
      src = working_copy;
    } else {
      src = store.GetSymbol(i, nullptr, nullptr, kWorkingStrip);
    }
    // A slot without pixels leaves its cell white.
    if (src == nullptr) continue;
    const int left = (i % g.columns) * kGridPitch + kGridMargin;
    const int top = (i / g.columns) * kGridPitch + kGridMargin;
    for (int row = 0; row < SYMBOL_SIZE; ++row) {
      std::memcpy(rgb.data() + stride * static_cast<std::size_t>(top + row) + 3 * static_cast<std::size_t>(left),
                  src + kRowBytes * static_cast<std::size_t>(row), kRowBytes);
    }
  }
  return rgb;
}

DropOutcome ResolveDrop(int current, int target, int count) {
  DropOutcome out;
  // A symbol dropped past the last one goes to the last place: with count 5, current 1 and target
  // 9, both move_to and new_current become 4. From an empty cell nothing moves.
  if (current < count) {
    if (target >= count) target = count - 1 < 0 ? 0 : count - 1;
    if (target != current) out.move_to = target;
  } else if (target < count) {
    out.take_target = true;
  }
  out.new_current = target;
  return out;
}

}  // namespace editor
