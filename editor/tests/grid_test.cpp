// The grid's hit test, frames and picture, and where a drag ends.
#include "editor/grid.h"

#include <gtest/gtest.h>

#include <vector>

#include "editor/symbol_screen.h"

namespace editor {
namespace {

TEST(Grid, HitTable) {
  struct Case {
    int size_index, x, y, cell;
  } cases[] = {
      {3, 9, 9, 0},    {3, 8, 9, -1},  {3, 9, 8, -1},   {3, 62, 9, 1},  // 9 + 53
      {3, 61, 9, 0},   {3, 432, 432, 63}, {3, 433, 9, -1},               // 9 + 8 x 53 = 433
      {0, 115, 115, 0}, {0, 114, 115, -1}, {0, 326, 326, 15}, {0, 327, 326, -1},
      {1, 88, 88, 0},  {1, 87, 88, -1},  // 5 x 5: x0 = (429 - 270) / 2 + 9 = 88
       {1, 88 + 53 * 4, 88 + 53, 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GeometryOf(c.size_index).HitTest(c.x, c.y), c.cell) << c.size_index << " (" << c.x << ", " << c.y << ")";
  }
}

TEST(Grid, SizesAndPlacement) {
  EXPECT_EQ(GeometryOf(3).Width(), 429);
  EXPECT_EQ(GeometryOf(3).OffsetX(), 0);
  EXPECT_EQ(GeometryOf(0).Width(), 217);
  EXPECT_EQ(GeometryOf(0).OffsetY(), 106);
  // Cell 9 of 8 x 8: column 1, row 1.
  EXPECT_EQ(GeometryOf(3).CellX(9), 58);
  EXPECT_EQ(GeometryOf(3).CellY(9), 58);
}

TEST(Grid, FrameLiesOnTheSymbolsOutermostPixels) {
  const auto lines = CellFrame(GeometryOf(3), 0);
  ASSERT_EQ(lines.size(), 16u);
  // Top edge from (x + 6, y) to (x + 42, y), x = y = 5.
  EXPECT_EQ(lines[0].x0, 11);
  EXPECT_EQ(lines[0].y0, 5);
  EXPECT_EQ(lines[0].x1, 47);
  EXPECT_EQ(lines[3].x0, 52);  // right edge at x + 47
}

TEST(Grid, PictureShowsTheWorkingCopyOnlyInTheCurrentCellWithASymbol) {
  CSymbolScreen s;
  std::vector<std::uint8_t> a(kSymbolBytes, 10), copy(kSymbolBytes, 200);
  ASSERT_EQ(s.InsertSymbol(a.data(), 48, 48, 3, 99), 0);
  const GridGeometry g = GeometryOf(0);
  auto at = [&](const std::vector<std::uint8_t>& pic, int x, int y) { return pic[(y * g.Width() + x) * 3]; };
  auto pic = BuildGridPicture(g, s, 1, 0, copy.data());
  ASSERT_EQ(pic.size(), 217u * 217u * 3u);
  EXPECT_EQ(at(pic, 5, 5), 200);
  EXPECT_EQ(at(pic, 4, 5), 255);  // margin
  pic = BuildGridPicture(g, s, 1, 1, copy.data());
  EXPECT_EQ(at(pic, 5, 5), 10);
  // Cell 1 is empty: the placeholder (white corner, black outline at 7, 7), not the copy.
  EXPECT_EQ(at(pic, 58, 5), 255);
  EXPECT_EQ(at(pic, 58 + 7, 5 + 7), 0);
}

TEST(Grid, DropTable) {
  struct Case {
    int current, target, count;
    int move_to;
    bool take_target;
    int new_current;
  } cases[] = {
      {2, 20, 5, 4, false, 4},   // past the last symbol: onto the last
      {2, 2, 5, -1, false, 2},   // same cell: a selection
      {0, 3, 5, 3, false, 3},
      {10, 1, 5, -1, true, 1},   // from an empty cell onto a symbol
      {10, 12, 5, -1, false, 12},  // empty to empty: the selection moves
      {0, 7, 1, -1, false, 0},   // the only symbol stays
  };
  for (const Case& c : cases) {
    const DropOutcome o = ResolveDrop(c.current, c.target, c.count);
    EXPECT_EQ(o.move_to, c.move_to) << c.current << "->" << c.target;
    EXPECT_EQ(o.take_target, c.take_target) << c.current << "->" << c.target;
    EXPECT_EQ(o.new_current, c.new_current) << c.current << "->" << c.target;
  }
}

}  // namespace
}  // namespace editor
