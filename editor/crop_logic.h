// The arithmetic of the symbol-add dialog: the divisor that fits a picture
// into the view, zoom steps, the centred square, the visible part and scroll
// positions, the square crop frame's rules while it is dragged, and the crop
// it gives. No windows; the dialog shows what these compute.
#pragma once

#include <optional>

namespace editor {

// Left, top, right, bottom (right and bottom exclusive).
struct Ltrb {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(const Ltrb&, const Ltrb&) = default;
};

// The smallest whole divisor with which a w x h picture fits a control of
// cw x ch pixels (1 for a picture smaller than the control); never below 1.
int InitialDivisor(int w, int h, int cw, int ch);
// "+" halves the divisor (not below 1); "-" doubles it (not above the initial one).
int ZoomIn(int d);
int ZoomOut(int d, int initial);
// A side of the picture reduced by d: side / d, and at least 1, so that a long
// thin picture never gives an empty view.
int ZoomedSide(int side, int d);

// The centred square of a w x h picture.
struct Square {
  int x = 0;
  int y = 0;
  int side = 0;
};
Square CentredSquare(int w, int h);

// The part of the zoomed picture (zw x zh) shown in a control (cw x ch) from
// the scroll position (in picture pixels, a multiple of d when it came from the
// bars): the zoomed scroll position clamped to the picture and the view size.
struct View {
  int sx = 0;  // zoomed pixels
  int sy = 0;
  int width = 0;
  int height = 0;
};
View ClampView(int zw, int zh, int cw, int ch, int scroll_x, int scroll_y, int d);

// Scroll-bar codes as the dialog gets them.
enum class ScrollStep { LineUp, LineDown, PageUp, PageDown, ThumbPosition, ThumbTrack, Other };
// The bar position after a step, or none for a code that changes nothing.
std::optional<int> ScrollTo(ScrollStep step, int pos, int min, int max, int page, int given);

// Hit codes of the frame: -1 nothing (a new rubber band), 0 top-left, 1
// top-right, 2 bottom-right, 3 bottom-left, 4 top, 5 right, 6 bottom, 7 left,
// 8 middle (moving).
// The square tracker's rule on a proposed frame (control coordinates), with the
// picture's area in control coordinates: moving keeps the size inside the area;
// a handle makes the other side follow, keeps the frame inside the area and
// square. The frame must be normalised (left <= right, top <= bottom).
void AdjustSquareRect(int hit, Ltrb& r, const Ltrb& area);

// The crop square of a frame in control coordinates at divisor d and scroll
// position (picture pixels): at least 1 x 1.
Square CropOfFrame(const Ltrb& frame, int d, int scroll_x, int scroll_y);
// The frame of a crop square at divisor d and zoomed scroll position.
Ltrb FrameOfCrop(const Square& crop, int d, int sx, int sy);

}  // namespace editor
