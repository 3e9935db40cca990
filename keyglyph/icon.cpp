/*
 * Paints a padlock pixel by pixel on a canvas and converts it to a bitmap. Every measure derives
 * from the side length, and later shapes cover earlier ones, so the order of drawing matters.
 */
#include "keyglyph/icon.h"

#include <cmath>

#include "platform/ui/canvas.h"

namespace keyglyph_ui {

wxBitmap WindowIcon(int side) {
  using platform::ui::Canvas;
  using platform::ui::Rect;
  using platform::ui::Rgb;
  if (side < 16) side = 16;
  const Rgb tile{28, 52, 96};
  const Rgb gold{232, 184, 56};
  const Rgb shade{170, 120, 30};
  // Same colour as the tile, so the keyhole looks cut through the body.
  const Rgb hole{28, 52, 96};
  Canvas c(side, side, tile);
  c.FrameRect(Rect{0, 0, side, side}, Rgb{12, 24, 48});
  // The body: the lower half, a little inset.
  const int bodyX = side * 3 / 16;
  // For side 32 the body starts at (6, 14) and measures 20 x 14.
  const int bodyY = side * 7 / 16;
  const int bodyW = side - 2 * bodyX;
  const int bodyH = side * 7 / 16;
  // The shackle: a half ring above the body.
  const double cx = (side - 1) / 2.0;
  const double cy = bodyY;
  const double outer = bodyW * 0.40;
  // The band is at least 2 pixels thick, so it stays visible at small sizes; side 32 gives radii 8
  // and 4.8.
  const double inner = outer - std::max(2.0, side / 10.0);
  for (int y = 0; y < bodyY + 1; ++y) {
    for (int x = 0; x < side; ++x) {
      const double dx = x - cx;
      const double dy = y - cy;
      const double r = std::sqrt(dx * dx + dy * dy);
      // Only the upper half is drawn, with the outer half of the band in the darker shade.
      if (r <= outer && r >= inner && dy <= 0) c.SetPixel(x, y, r > (outer + inner) / 2 ? shade : gold);
    }
  }
  // Drawn after the ring to cover its lowest row, which overlaps the body's top.
  c.Fill(Rect{bodyX, bodyY, bodyW, bodyH}, gold);
  c.FrameRect(Rect{bodyX, bodyY, bodyW, bodyH}, shade);
  // The keyhole: a round top and a slot below it.
  const int holeR = std::max(1, side / 14);
  const int holeCx = side / 2;
  const int holeCy = bodyY + bodyH * 2 / 5;
  for (int y = holeCy - holeR; y <= holeCy + holeR; ++y) {
    for (int x = holeCx - holeR; x <= holeCx + holeR; ++x) {
      if ((x - holeCx) * (x - holeCx) + (y - holeCy) * (y - holeCy) <= holeR * holeR) c.SetPixel(x, y, hole);
    }
  }
  // The slot starts at the circle's centre, so the two shapes join without a gap.
  c.Fill(Rect{holeCx - std::max(1, holeR / 2), holeCy, std::max(2, holeR), bodyH * 2 / 5}, hole);
  return wxBitmap(c.ToImage(), 24);
}

}  // namespace keyglyph_ui
