// A rectangle the user moves and resizes with the mouse inside an
// owner-painted area: a dotted frame with eight square handles inside it, a
// hit test that names the handle under a point, the cursor of each handle, and
// tracking driven by the dialog's mouse events (press, moves, release or a
// lost capture). While tracking, every proposed rectangle passes through the
// AdjustRect hook, where a derived tracker keeps its own rules (a square, a
// bounding area). Coordinates are the area's pixels. User-interface thread;
// no window is touched (the dialog captures the mouse and repaints).
#pragma once

#include "platform/ui/canvas.h"
#include "platform/ui/dialog.h"

namespace platform::ui {

// Left, top, right, bottom; right and bottom exclusive.
struct TrackerRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  TrackerRect Normalized() const;
  friend bool operator==(const TrackerRect&, const TrackerRect&) = default;
};

// Hit codes.
inline constexpr int kHitNothing = -1;
inline constexpr int kHitTopLeft = 0;
inline constexpr int kHitTopRight = 1;
inline constexpr int kHitBottomRight = 2;
inline constexpr int kHitBottomLeft = 3;
inline constexpr int kHitTop = 4;
inline constexpr int kHitRight = 5;
inline constexpr int kHitBottom = 6;
inline constexpr int kHitLeft = 7;
inline constexpr int kHitMiddle = 8;

class RectTracker {
 public:
  static constexpr int kHandleSize = 6;

  RectTracker() = default;
  virtual ~RectTracker() = default;

  TrackerRect rect;

  // The handle or part under a point: 0 to 7 a handle, 8 inside, -1 outside.
  int HitTest(int x, int y) const;
  static CursorKind CursorFor(int hit);
  // The rectangle made positive and widened by 1 on every side (the frame line).
  TrackerRect TrueRect() const;
  // The dotted frame on the rectangle's outermost pixels and the handles inside.
  void Draw(Canvas& canvas) const;

  // Tracking. Begin with the hit code of the press (-1: a new rubber band
  // from the point); each move proposes a rectangle (made positive, so a band
  // dragged up or left works as one dragged down or right) and hands it to
  // AdjustRect; End keeps the last rectangle; Cancel restores the one before.
  void BeginTrack(int hit, int x, int y);
  void TrackTo(int x, int y);
  void EndTrack();
  void CancelTrack();
  bool tracking() const { return tracking_; }
  int track_hit() const { return hit_; }

 protected:
  // Rules of a derived tracker on a proposed rectangle (positive), in place.
  virtual void AdjustRect(int /*hit*/, TrackerRect& /*r*/) {}

 private:
  bool tracking_ = false;
  int hit_ = kHitNothing;
  int start_x_ = 0;
  int start_y_ = 0;
  TrackerRect start_;
};

}  // namespace platform::ui
