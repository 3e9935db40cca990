// The add dialog's arithmetic: divisor, zoom, view, scrolling and the square frame.
#include "editor/crop_logic.h"

#include <gtest/gtest.h>

namespace editor {
namespace {

// The expected divisor is the larger of the two side ratios, rounded up and at least 1. An exact
// ratio is not raised: 792 / 396 stays 2.
TEST(CropLogic, DivisorTable) {
  struct Case {
    int w, h, cw, ch, d;
  } cases[] = {
      {1000, 600, 396, 314, 3},  // rx 2.52, ry 1.91
      {40, 30, 396, 314, 1},
      {396, 314, 396, 314, 1},   // fits exactly
      {792, 100, 396, 314, 2},
      {2, 10000, 396, 314, 32},  // 31.8 -> 32
      {1, 1, 396, 314, 1},
      {4000, 3000, 396, 314, 11},  // 10.1 -> 11
  };
  for (const Case& c : cases) EXPECT_EQ(InitialDivisor(c.w, c.h, c.cw, c.ch), c.d) << c.w << "x" << c.h;
}

// Zooming in from 3 goes straight to 1, while zooming out climbs one step at a time up to the
// limit passed in. Both ends stay put.
TEST(CropLogic, ZoomSequenceFromThree) {
  int d = 3;
  d = ZoomIn(d);
  EXPECT_EQ(d, 1);
  d = ZoomOut(d, 3);
  EXPECT_EQ(d, 2);
  d = ZoomOut(d, 3);
  EXPECT_EQ(d, 3);
  EXPECT_EQ(ZoomIn(1), 1);
  EXPECT_EQ(ZoomOut(3, 3), 3);
}

// Plain division would make the short side 2 / 32 = 0; the expected 1 keeps the view from
// vanishing.
TEST(CropLogic, LongThinPictureNeverGivesAnEmptyView) {
  const int d = InitialDivisor(2, 10000, 396, 314);
  EXPECT_EQ(ZoomedSide(2, d), 1);
  EXPECT_EQ(ZoomedSide(10000, d), 312);
}

// The square starts at (1000 - 600) / 2 = 200. Divided by 3 that is 66, and the side becomes 200,
// hence the right edge at 266.
TEST(CropLogic, ViewOfTheWorkedExample) {
  const int d = 3;
  const View v = ClampView(1000 / d, 600 / d, 396, 314, 0, 0, d);
  EXPECT_EQ(v.width, 333);
  EXPECT_EQ(v.height, 200);
  const Square sq = CentredSquare(1000, 600);
  EXPECT_EQ(sq.x, 200);
  EXPECT_EQ(sq.y, 0);
  EXPECT_EQ(sq.side, 600);
  EXPECT_EQ(FrameOfCrop(sq, d, v.sx, v.sy), (Ltrb{66, 0, 266, 200}));
  EXPECT_EQ(CentredSquare(40, 30).x, 5);
  EXPECT_EQ(CentredSquare(30, 40).y, 5);
}

TEST(CropLogic, ScrollPositionIsClampedToThePicture) {
  // Zoomed 1000 x 600 at d = 1 in 396 x 314, scrolled far right and down.
  const View v = ClampView(1000, 600, 396, 314, 5000, 5000, 1);
  EXPECT_EQ(v.sx, 1000 - 396);
  EXPECT_EQ(v.sy, 600 - 314);
  EXPECT_EQ(v.width, 396);
}

// The range is 0 to 100, a page 40 and the thumb at 42. A page up from 30 would give -10 and stops
// at 0; a step that is no scroll gives no position.
TEST(CropLogic, ScrollStepTable) {
  struct Case {
    ScrollStep step;
    int pos;
    std::optional<int> to;
  } cases[] = {
      {ScrollStep::LineUp, 0, 0},      {ScrollStep::LineDown, 100, 100}, {ScrollStep::LineDown, 5, 6},
      {ScrollStep::PageUp, 30, 0},     {ScrollStep::PageDown, 90, 100},  {ScrollStep::ThumbTrack, 5, 42},
      {ScrollStep::Other, 5, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ScrollTo(c.step, c.pos, 0, 100, 40, 42), c.to);
}

// The side or corner opposite the dragged one stays fixed. In the last case the frame is 100 wide
// and 50 high, so its top rises from 50 to 0 while the bottom stays at 100.
TEST(CropLogic, AdjustRectTable) {
  const Ltrb area{0, 0, 300, 200};
  struct Case {
    const char* what;
    int hit;
    Ltrb in, out;
  } cases[] = {
      {"bottom-right wider: height follows", 2, {10, 10, 160, 130}, {10, 10, 160, 160}},
      {"bottom-right past the bottom: cut, square", 2, {10, 10, 260, 190}, {10, 10, 200, 200}},
      {"top edge up 20 moves the left edge too", 4, {50, 30, 150, 150}, {30, 30, 150, 150}},
      {"right edge decides", 5, {50, 50, 170, 150}, {50, 50, 170, 170}},
      {"top-left taller", 0, {40, 20, 100, 120}, {0, 20, 100, 120}},
      {"move past the right edge stops flush", 8, {250, 10, 350, 110}, {200, 10, 300, 110}},
      {"move past the top-left", 8, {-20, -5, 80, 95}, {0, 0, 100, 100}},
      {"rubber band", -1, {10, 10, 50, 30}, {10, 10, 50, 50}},
      {"left edge", 7, {50, 50, 150, 100}, {50, 0, 150, 100}},
  };
  for (const Case& c : cases) {
    Ltrb r = c.in;
    AdjustSquareRect(c.hit, r, area);
    EXPECT_EQ(r, c.out) << c.what << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    // A move shifts the frame without resizing it, so squareness is asked only of the other hits.
    if (c.hit != 8) {
      EXPECT_EQ(r.Width(), r.Height()) << c.what;
    }
  }
}

// The frame sticks out 20 to the left of -40, so it shifts right by 20 and keeps its side of 80.
TEST(CropLogic, AreaFollowsTheScrollPosition) {
  // Scrolled by (40, 10) zoomed pixels: the area is (-40, -10) to (zw - 40, zh - 10).
  Ltrb r{-60, 0, 20, 80};
  AdjustSquareRect(8, r, Ltrb{-40, -10, 260, 190});
  EXPECT_EQ(r, (Ltrb{-40, 0, 40, 80}));
}

// 66 x 3 gives 198, not the 200 the frame came from: the division's remainder is lost. An empty
// frame still yields a side of 1, and the scroll offset is added after scaling: 5 x 3 + 30 = 45.
TEST(CropLogic, CropOfAFrame) {
  const Square s = CropOfFrame(Ltrb{66, 0, 266, 200}, 3, 0, 0);
  EXPECT_EQ(s.x, 198);
  EXPECT_EQ(s.side, 600);
  const Square one = CropOfFrame(Ltrb{5, 5, 5, 5}, 3, 30, 0);
  EXPECT_EQ(one.side, 1);
  EXPECT_EQ(one.x, 45);
}

}  // namespace
}  // namespace editor
