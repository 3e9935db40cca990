/*
 * Paints the icon on an in-memory canvas sized by the caller, then converts it to a bitmap.
 */
#include "editor/icon.h"

#include "platform/ui/canvas.h"

namespace editor {

wxBitmap EditorIcon(int side) {
  using platform::ui::Canvas;
  using platform::ui::Rect;
  using platform::ui::Rgb;
  Canvas c(side, side, Rgb{255, 255, 255});
  c.FrameRect(Rect{0, 0, side, side}, Rgb{40, 40, 40});
  // The 6 covers two margins and the middle gap, 2 pixels each: side 32 gives 13-pixel cells at 2
  // and 17.
  const int cell = (side - 6) / 2;
  const Rgb colours[] = {{200, 60, 40}, {60, 140, 60}, {50, 90, 190}, {220, 180, 40}};
  for (int i = 0; i < 4; ++i) {
    const int x = 2 + (i % 2) * (cell + 2);
    const int y = 2 + (i / 2) * (cell + 2);
    c.Fill(Rect{x, y, cell, cell}, colours[i]);
  }
  c.FrameRect(Rect{2, 2, cell, cell}, Rgb{0, 0, 255});
  return wxBitmap(c.ToImage(), 24);
}

}  // namespace editor
