/*
 * Pure arithmetic on whole numbers that links three scales: picture pixels, zoomed pixels (picture
 * pixels divided by d) and control pixels (zoomed pixels less the zoomed scroll position). A
 * divisor sets the zoomed size, ClampView picks the part shown, and CropOfFrame and FrameOfCrop
 * convert the square between control and picture. Nothing is kept between calls.
 */
#include "editor/crop_logic.h"

#include <algorithm>

namespace editor {

int InitialDivisor(int w, int h, int cw, int ch) {
  if (cw < 1 || ch < 1 || w < 1 || h < 1) return 1;
  const double rx = static_cast<double>(w) / cw;
  const double ry = static_cast<double>(h) / ch;
  int d = 1;
  if (rx > ry) {
    // Any remainder rounds the quotient up: 1000 pixels in a control of 300 give 3 + 1 = 4, and
    // 1000 / 4 = 250 fits.
    d = static_cast<int>(rx) + (w % cw != 0 ? 1 : 0);
  } else {
    d = static_cast<int>(ry) + (h % ch != 0 ? 1 : 0);
  }
  return std::max(d, 1);
}

int ZoomIn(int d) { return std::max(d / 2, 1); }

// The cap need not be a power of two: from an initial 5, zooming in gives 2, 1 and zooming out 2,
// 4, 5.
int ZoomOut(int d, int initial) { return std::min(d * 2, std::max(initial, 1)); }

int ZoomedSide(int side, int d) { return std::max(side / std::max(d, 1), 1); }

Square CentredSquare(int w, int h) {
  if (w > h) return Square{(w - h) / 2, 0, h};
  return Square{0, (h - w) / 2, w};
}

View ClampView(int zw, int zh, int cw, int ch, int scroll_x, int scroll_y, int d) {
  d = std::max(d, 1);
  View v;
  v.sx = scroll_x / d;
  v.width = cw;
  // This goes negative when the picture is narrower than the control, so the next two lines must
  // follow: zw 250 in cw 300 gives -50, then 0 and a width of 250.
  if (zw < v.sx + v.width) v.sx = zw - v.width;
  if (v.sx < 0) v.sx = 0;
  if (zw - v.sx < v.width) v.width = zw - v.sx;
  v.sy = scroll_y / d;
  v.height = ch;
  if (zh < v.sy + v.height) v.sy = zh - v.height;
  if (v.sy < 0) v.sy = 0;
  if (zh - v.sy < v.height) v.height = zh - v.sy;
  return v;
}

std::optional<int> ScrollTo(ScrollStep step, int pos, int min, int max, int page, int given) {
  switch (step) {
    case ScrollStep::LineUp: return std::max(pos - 1, min);
    case ScrollStep::LineDown: return std::min(pos + 1, max);
    case ScrollStep::PageUp: return std::max(pos - page, min);
    case ScrollStep::PageDown: return std::min(pos + page, max);
    case ScrollStep::ThumbPosition:
    case ScrollStep::ThumbTrack: return given;
    case ScrollStep::Other: break;
  }
  return std::nullopt;
}

namespace {

void ClampInto(Ltrb& r, const Ltrb& a) {
  r.left = std::max(r.left, a.left);
  r.right = std::min(r.right, a.right);
  r.top = std::max(r.top, a.top);
  r.bottom = std::min(r.bottom, a.bottom);
}

}  // namespace

void AdjustSquareRect(int hit, Ltrb& r, const Ltrb& a) {
  if (hit == 8) {
    const int w = r.Width();
    const int h = r.Height();
    if (r.left < a.left) { r.left = a.left; r.right = r.left + w; }
    if (r.right > a.right) { r.right = a.right; r.left = r.right - w; }
    if (r.top < a.top) { r.top = a.top; r.bottom = r.top + h; }
    if (r.bottom > a.bottom) { r.bottom = a.bottom; r.top = r.bottom - h; }
    return;
  }
  ClampInto(r, a);
  const int w = r.Width();
  const int h = r.Height();
  // At a corner the longer side leads and the opposite corner stays put; at an edge handle the
  // dragged side leads.
  const bool wider = w > h;
  switch (hit) {
    case 0: if (wider) r.top = r.bottom - w; else r.left = r.right - h; break;
    case 1: if (wider) r.top = r.bottom - w; else r.right = r.left + h; break;
    case 3: if (wider) r.bottom = r.top + w; else r.left = r.right - h; break;
    case 4: r.left = r.right - h; break;
    case 5: r.bottom = r.top + w; break;
    case 6: r.right = r.left + h; break;
    case 7: r.top = r.bottom - w; break;
    default:  // -1 (a new rubber band) and 2 (bottom-right)
      if (wider) r.bottom = r.top + w; else r.right = r.left + h;
      break;
  }
  // The side that followed may have left the area again. With hit 2, area 0, 0, 100, 80 and frame
  // 10, 10, 120, 50, the bottom becomes 100, is cut to 80, and the width then shrinks to 70.
  ClampInto(r, a);
  if (r.Width() >= r.Height()) {
    r.right = r.left + r.Height();
  } else {
    r.bottom = r.top + r.Width();
  }
}

Square CropOfFrame(const Ltrb& frame, int d, int scroll_x, int scroll_y) {
  Square s;
  s.x = frame.left * d + scroll_x;
  s.y = frame.top * d + scroll_y;
  s.side = frame.Width() * d;
  if (s.side < 1) s.side = 1;
  return s;
}

// Division drops the remainder: a crop side of 103 at d 4 gives a frame of 25, which converts back
// to 100.
Ltrb FrameOfCrop(const Square& crop, int d, int sx, int sy) {
  d = std::max(d, 1);
  Ltrb r;
  r.left = crop.x / d - sx;
  r.top = crop.y / d - sy;
  r.right = r.left + crop.side / d;
  r.bottom = r.top + crop.side / d;
  return r;
}

}  // namespace editor
