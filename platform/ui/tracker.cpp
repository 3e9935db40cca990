/*
 * Turns mouse positions into hit codes and drags into rectangle changes, and paints the frame with
 * its handles. Hit testing and drawing share one handle layout and size threshold, so what is
 * painted is what can be grabbed. A drag begins by storing the press point, the hit code and a
 * normalized copy of the rectangle; each move then rebuilds the rectangle from that copy. Ending
 * keeps the result, while cancelling puts the copy back.
 */
#include "platform/ui/tracker.h"

#include <algorithm>
#include <utility>

namespace platform::ui {

TrackerRect TrackerRect::Normalized() const {
  TrackerRect r = *this;
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

namespace {

// The handle squares inside the rectangle, in hit-code order 0 to 7.
Rect HandleRect(const TrackerRect& r, int hit) {
  const int s = RectTracker::kHandleSize;
  // Integer division drops an odd leftover pixel: at width 21 the offset is (21 - 6) / 2 = 7,
  // leaving 8 pixels on the right.
  const int cx = r.left + (r.Width() - s) / 2;
  const int cy = r.top + (r.Height() - s) / 2;
  switch (hit) {
    case kHitTopLeft: return {r.left, r.top, s, s};
    case kHitTopRight: return {r.right - s, r.top, s, s};
    case kHitBottomRight: return {r.right - s, r.bottom - s, s, s};
    case kHitBottomLeft: return {r.left, r.bottom - s, s, s};
    case kHitTop: return {cx, r.top, s, s};
    case kHitRight: return {r.right - s, cy, s, s};
    case kHitBottom: return {cx, r.bottom - s, s, s};
    default: return {r.left, cy, s, s};
  }
}

}  // namespace

int RectTracker::HitTest(int x, int y) const {
  const TrackerRect r = rect.Normalized();
  if (r.Width() <= 0 || r.Height() <= 0) return kHitNothing;
  if (x < r.left || y < r.top || x >= r.right || y >= r.bottom) return kHitNothing;
  // Handles only when the frame is large enough to tell them apart.
  if (r.Width() >= 3 * kHandleSize && r.Height() >= 3 * kHandleSize) {
    // At the minimum side of 18 the three handles along an edge cover offsets 0-5, 6-11 and 12-17,
    // so they touch without overlapping and the test order cannot matter.
    for (int hit = 0; hit < 8; ++hit) {
      if (HandleRect(r, hit).Contains(x, y)) return hit;
    }
  }
  return kHitMiddle;
}

CursorKind RectTracker::CursorFor(int hit) {
  switch (hit) {
    case kHitTopLeft:
    case kHitBottomRight: return CursorKind::SizeNWSE;
    case kHitTopRight:
    case kHitBottomLeft: return CursorKind::SizeNESW;
    case kHitTop:
    case kHitBottom: return CursorKind::SizeNS;
    case kHitRight:
    case kHitLeft: return CursorKind::SizeWE;
    case kHitMiddle: return CursorKind::SizeAll;
    default: return CursorKind::Arrow;
  }
}

TrackerRect RectTracker::TrueRect() const {
  TrackerRect r = rect.Normalized();
  return {r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
}

void RectTracker::Draw(Canvas& canvas) const {
  const TrackerRect r = rect.Normalized();
  if (r.Width() <= 0 || r.Height() <= 0) return;
  // Dotted: every other pixel along the outline, black on white for contrast.
  int n = 0;
  // The count runs on across all four sides, so the pattern continues round the corners: n = 0 and
  // 1 give black, 2 and 3 white.
  auto dot = [&](int x, int y) { canvas.SetPixel(x, y, (n++ / 2) % 2 == 0 ? kBlack : kWhite); };
  for (int x = r.left; x < r.right; ++x) dot(x, r.top);
  for (int y = r.top; y < r.bottom; ++y) dot(r.right - 1, y);
  for (int x = r.right - 1; x >= r.left; --x) dot(x, r.bottom - 1);
  for (int y = r.bottom - 1; y >= r.top; --y) dot(r.left, y);
  if (r.Width() >= 3 * kHandleSize && r.Height() >= 3 * kHandleSize) {
    for (int hit = 0; hit < 8; ++hit) canvas.Fill(HandleRect(r, hit), kBlack);
  }
}

void RectTracker::BeginTrack(int hit, int x, int y) {
  tracking_ = true;
  hit_ = hit;
  start_x_ = x;
  start_y_ = y;
  // Saved before a new band overwrites rect, so that CancelTrack can bring the old rectangle back.
  start_ = rect.Normalized();
  if (hit == kHitNothing) rect = {x, y, x, y};
}

void RectTracker::TrackTo(int x, int y) {
  if (!tracking_) return;
  const int dx = x - start_x_;
  const int dy = y - start_y_;
  // Starting from the saved copy keeps offsets and AdjustRect corrections from piling up between
  // moves.
  TrackerRect r = start_;
  switch (hit_) {
    case kHitNothing: r = {start_x_, start_y_, x, y}; break;
    case kHitMiddle: r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; break;
    case kHitTopLeft: r.left += dx; r.top += dy; break;
    case kHitTopRight: r.right += dx; r.top += dy; break;
    case kHitBottomRight: r.right += dx; r.bottom += dy; break;
    case kHitBottomLeft: r.left += dx; r.bottom += dy; break;
    case kHitTop: r.top += dy; break;
    case kHitRight: r.right += dx; break;
    case kHitBottom: r.bottom += dy; break;
    case kHitLeft: r.left += dx; break;
    default: break;
  }
  // An edge dragged past its opposite swaps with it: left 10, right 30 and dx 25 give 35 and 30,
  // stored as 30 to 35. AdjustRect still receives the hit code of the press.
  r = r.Normalized();
  AdjustRect(hit_, r);
  rect = r;
}

void RectTracker::EndTrack() { tracking_ = false; }

void RectTracker::CancelTrack() {
  // Without a drag in progress rect stays as it is, so a cancel after EndTrack undoes nothing.
  if (tracking_) rect = start_;
  tracking_ = false;
}

}  // namespace platform::ui
