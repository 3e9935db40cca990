// The symbol grid of the main dialog: its geometry in the 429 x 429 picture
// control, the hit test of mouse points, the bevelled frame of a cell, the
// grid picture built from the store, and where a drag ends. No windows; the
// dialog draws what these compute. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

namespace editor {

class CSymbolScreen;

struct ScreenSizeEntry {
  const char* label;
  int columns;
  int rows;
};
// The size choice, in its order; the recovery file stores the index.
inline constexpr ScreenSizeEntry kScreenSizes[] = {{"4x4", 4, 4}, {"5x5", 5, 5}, {"6x6", 6, 6}, {"8x8", 8, 8}};
inline constexpr int kScreenSizeCount = 4;
inline constexpr int kDefaultScreenSize = 3;  // "8x8"

inline constexpr int kGridControl = 429;  // side of the picture control, pixels
inline constexpr int kGridControlX = 7;   // its place in the dialog's client area
inline constexpr int kGridControlY = 7;
inline constexpr int kGridPitch = 53;     // a 48-pixel symbol and a 5-pixel gap
inline constexpr int kGridMargin = 5;

struct GridGeometry {
  int columns = 8;
  int rows = 8;
  int Width() const { return columns * kGridPitch + kGridMargin; }
  int Height() const { return rows * kGridPitch + kGridMargin; }
  int Cells() const { return columns * rows; }
  // Top-left of the grid picture in the picture control.
  int OffsetX() const { return (kGridControl - Width()) / 2; }
  int OffsetY() const { return (kGridControl - Height()) / 2; }
  // The cell under a point of the dialog's client area, or -1 outside the grid.
  int HitTest(int x, int y) const;
  // Top-left pixel of cell k's symbol in the picture control.
  int CellX(int k) const { return (k % columns) * kGridPitch + kGridMargin + OffsetX(); }
  int CellY(int k) const { return (k / columns) * kGridPitch + kGridMargin + OffsetY(); }
};
GridGeometry GeometryOf(int size_index);

// A line from (x0, y0) towards (x1, y1), the end point not drawn.
struct GridLine {
  int x0, y0, x1, y1;
};
// The bevelled one-pixel frame over the outermost pixels of cell k's symbol,
// in picture-control coordinates.
std::vector<GridLine> CellFrame(const GridGeometry& g, int k);

// The grid picture, Width() x Height() pixels, red-green-blue, rows top first:
// white, with slot i of the working strip in cell i; the current cell shows
// the working copy instead when it holds a symbol (current < count).
std::vector<std::uint8_t> BuildGridPicture(const GridGeometry& g, CSymbolScreen& store, int count,
                                           int current, const std::uint8_t* working_copy);

// What a button release inside the grid does (the press was on current).
struct DropOutcome {
  int move_to = -1;          // >= 0: move the current symbol there
  bool take_target = false;  // the current cell was empty: the target's symbol becomes current
  int new_current = 0;
};
DropOutcome ResolveDrop(int current, int target, int count);

}  // namespace editor
