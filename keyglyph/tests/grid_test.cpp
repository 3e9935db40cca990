// The grid arithmetic of the symbol input dialog, without windows: metrics at
// the three display scales, the cell under a point at the grid's edges, the
// key labels, the run-time random generator and the shuffle, entry limits and
// the star display. Expected values are worked by hand or computed with Python.
#include "keyglyph/grid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "keyglyph/messages.h"

namespace {

struct MetricsCase {
  int gridSize, scale;
  int pitchX, pitchY, width, height, originX, originY, symbolSize;
};

// Scale 1/1 is the dialog's own table; 1/2 and 1/4 divide pitch and size
// (truncating) and keep the lower right corner in place.
const MetricsCase kMetrics[] = {
    {0, 0, 64, 52, 240, 204, 26, 62, 48},  {0, 1, 32, 26, 120, 102, 146, 164, 24},
    {0, 2, 16, 13, 60, 51, 206, 215, 12},  {1, 0, 58, 50, 338, 298, 26, 62, 48},
    {1, 1, 29, 25, 169, 149, 195, 211, 24}, {1, 2, 14, 12, 84, 74, 280, 286, 12},
    {2, 0, 58, 50, 454, 398, 26, 62, 48},  {2, 1, 29, 25, 227, 199, 253, 261, 24},
    {2, 2, 14, 12, 113, 99, 367, 361, 12},
};

TEST(GridMetrics, MatchTheTableAtEveryScale) {
  for (const MetricsCase& c : kMetrics) {
    SCOPED_TRACE(testing::Message() << "grid " << c.gridSize << " scale " << c.scale);
    const GridMetrics m = GridMetricsFor(c.gridSize, c.scale);
    EXPECT_EQ(m.cells, 4 + 2 * c.gridSize);
    EXPECT_EQ(m.pitchX, c.pitchX);
    EXPECT_EQ(m.pitchY, c.pitchY);
    EXPECT_EQ(m.width, c.width);
    EXPECT_EQ(m.height, c.height);
    EXPECT_EQ(m.originX, c.originX);
    EXPECT_EQ(m.originY, c.originY);
    EXPECT_EQ(m.symbolSize, c.symbolSize);
  }
}

TEST(GridMetrics, DialogSizesAndButtonRow) {
  EXPECT_EQ(SymbolDialogSize(0).width, 300);
  EXPECT_EQ(SymbolDialogSize(0).height, 356);
  EXPECT_EQ(SymbolDialogSize(1).width, 400);
  EXPECT_EQ(SymbolDialogSize(1).height, 456);
  EXPECT_EQ(SymbolDialogSize(2).width, 510);
  EXPECT_EQ(SymbolDialogSize(2).height, 556);
  EXPECT_EQ(ButtonRowLeft(0), 16);
  EXPECT_EQ(ButtonRowLeft(1), 66);
  EXPECT_EQ(ButtonRowLeft(2), 116);
  EXPECT_EQ(ReturnButtonLeft(0), 230);
  EXPECT_EQ(ReturnButtonLeft(1), 280);
  EXPECT_EQ(ReturnButtonLeft(2), 340);
}

struct PointCase {
  int gridSize, scale, x, y, cell;
};

const PointCase kPoints[] = {
    // 4 x 4 at 1/1: origin (26, 62), pitch 64 x 52.
    {0, 0, 27, 63, 0},
    {0, 0, 90, 114, 5},
    {0, 0, 265, 265, 15},
    {0, 0, 26, 100, -1},   // on the left edge: not strictly inside
    {0, 0, 266, 100, -1},  // on the right edge
    // 6 x 6 at 1/4: origin (280, 286), 6 rows of 12 in a height of 74.
    {1, 2, 281, 357, 30},  // last pixel row of row 5
    {1, 2, 281, 358, -1},  // the last two pixel rows belong to no cell
    {1, 2, 281, 359, -1},
    {1, 2, 363, 287, 5},
    // 8 x 8 at 1/4: origin (367, 361), 8 columns of 14 in a width of 113 and
    // 8 rows of 12 in a height of 99.
    {2, 2, 478, 362, 7},
    {2, 2, 479, 362, -1},  // column 8 would be the next row's first cell
    {2, 2, 479, 373, -1},
    {2, 2, 368, 456, 56},
    {2, 2, 368, 457, -1},
    {2, 2, 368, 459, -1},
};

TEST(GridCells, PointsAtTheEdgesAddNothing) {
  for (const PointCase& c : kPoints) {
    SCOPED_TRACE(testing::Message() << "grid " << c.gridSize << " scale " << c.scale << " at " << c.x
                                    << "," << c.y);
    EXPECT_EQ(CellAt(GridMetricsFor(c.gridSize, c.scale), c.x, c.y), c.cell);
  }
}

TEST(GridCells, SymbolShownInACell) {
  std::array<std::uint16_t, kPositionCount> positions{};
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<std::uint16_t>(i);
  positions[0] = 3;
  positions[3] = 0;
  EXPECT_EQ(SymbolAtCell(positions, 4, 0), 3);
  EXPECT_EQ(SymbolAtCell(positions, 4, 3), 0);
  EXPECT_EQ(SymbolAtCell(positions, 4, 15), 15);
  EXPECT_EQ(SymbolAtCell(positions, 4, 16), -1);  // beyond the 4 x 4 grid
  EXPECT_EQ(SymbolAtCell(positions, 4, -1), -1);
}

TEST(KeyLabels, DistinctTwoLetterLabelsInTheirCells) {
  std::set<std::string> seen;
  for (const char* label : KeyLabels) {
    ASSERT_EQ(std::string(label).size(), 2u);
    seen.insert(label);
  }
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_EQ(CellOfLabel("qt", 4), 0);
  EXPECT_EQ(CellOfLabel("wg", 4), 15);
  EXPECT_EQ(CellOfLabel("sb", 4), -1);  // cell 16: not on a 4 x 4 grid
  EXPECT_EQ(CellOfLabel("sb", 6), 16);
  EXPECT_EQ(CellOfLabel("wm", 8), 63);
  EXPECT_EQ(CellOfLabel("zz", 8), -1);
  EXPECT_EQ(CellOfLabel("q", 8), -1);
}

TEST(CrtRandom, KnownSequenceOfSeedOne) {
  CrtRandom rng(1);
  for (int expected : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(rng.Next(), expected);
}

TEST(Shuffle, FixedAndRandomPositions) {
  std::array<std::uint16_t, kPositionCount> positions{};
  CrtRandom rng(12345);
  ShufflePositions(&positions, false, 16, rng);
  for (std::size_t i = 0; i < positions.size(); ++i) EXPECT_EQ(positions[i], i);

  // Python: the same generator, rand() % 16 drawn until unused.
  ShufflePositions(&positions, true, 16, rng);
  const std::vector<int> expected = {0, 12, 3, 13, 4, 5, 15, 11, 14, 8, 10, 9, 2, 6, 1, 7};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(positions[i], expected[i]) << i;
  for (std::size_t i = expected.size(); i < positions.size(); ++i) EXPECT_EQ(positions[i], i);

  rng.Seed(1);
  ShufflePositions(&positions, true, 36, rng);
  const std::vector<int> expected36 = {5,  35, 34, 4,  17, 28, 30, 18, 20, 29, 25, 15,
                                       23, 7,  26, 3,  0,  27, 24, 14, 9,  33, 32, 11,
                                       19, 2,  21, 10, 22, 6,  31, 16, 13, 12, 8,  1};
  for (std::size_t i = 0; i < expected36.size(); ++i) EXPECT_EQ(positions[i], expected36[i]) << i;
}

TEST(Entry, ClicksUpToTheLimits) {
  std::u16string entry;
  EXPECT_EQ(AddSymbolToEntry(&entry, KG_MODE_REGISTER, 5), 0);
  EXPECT_EQ(AddSymbolToEntry(&entry, KG_MODE_REGISTER, 12), 0);
  EXPECT_EQ(entry, u"005012");
  for (int i = 2; i < 100; ++i) ASSERT_EQ(AddSymbolToEntry(&entry, KG_MODE_VERIFY, 63), 0);
  EXPECT_EQ(EntrySymbolCount(entry), 100);
  EXPECT_EQ(AddSymbolToEntry(&entry, KG_MODE_VERIFY, 1), IDS_KG_AT_MOST_100);
  EXPECT_EQ(EntrySymbolCount(entry), 100);

  std::u16string emergency;
  EXPECT_EQ(AddSymbolToEntry(&emergency, KG_MODE_EMERGENCY, 7), 0);
  EXPECT_EQ(AddSymbolToEntry(&emergency, KG_MODE_EMERGENCY, 8), IDS_KG_EMERGENCY_ALREADY_CHOSEN);
  EXPECT_EQ(emergency, u"007");

  RemoveLastSymbol(&emergency);
  EXPECT_EQ(emergency, u"");
  RemoveLastSymbol(&emergency);
  EXPECT_EQ(emergency, u"");

  EXPECT_EQ(MaxEntrySymbols(0), 8);
  EXPECT_EQ(MaxEntrySymbols(1), 18);
  EXPECT_EQ(MaxEntrySymbols(2), 32);
  EXPECT_EQ(TooManySymbolsMessage(1), IDS_KG_CHOOSE_UP_TO_18);
}

TEST(Entry, Stars) {
  EXPECT_EQ(EntryStars(0, false), "");
  EXPECT_EQ(EntryStars(0, true), "_");
  EXPECT_EQ(EntryStars(4, false), "****");
  EXPECT_EQ(EntryStars(5, false), "***** ");
  EXPECT_EQ(EntryStars(7, true), "***** **_");
  EXPECT_EQ(EntryStars(10, false), "***** ***** ");
}

}  // namespace
