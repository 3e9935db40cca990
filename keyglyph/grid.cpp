/*
 * Turns a grid size and display scale into pixel geometry, maps mouse points and typed labels to
 * cells and cells to symbols, and edits the text of an entry. One layout table supplies the sizes,
 * so painting and hit testing agree as long as both use the same metrics. A chosen cell goes
 * through SymbolAtCell to a symbol, which AddSymbolToEntry stores as three digits.
 * ComputeGridMetrics and ShuffleSymbolPositions work on the engine's global state; the other
 * functions use only what they are passed.
 */
#include "keyglyph/grid.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "keyglyph/messages.h"
#include "platform/sys/random.h"

namespace {

// Per grid size at 1/1: cell pitch, grid size in pixels, and the grid's lower
// right corner, which stays where it is when the grid shrinks.
struct GridLayout {
  int cells;
  int pitchX, pitchY;
  // Equals (cells - 1) * pitch + 48, since no gap follows the last symbol: 3 * 64 + 48 = 240 for
  // the 4 x 4 grid. Change pitch and size together.
  int width, height;
  int cornerX, cornerY;
  PixelSize window;
  int buttonRowLeft;
  int returnLeft;
};

constexpr GridLayout kLayouts[] = {
    {4, 64, 52, 240, 204, 266, 266, {300, 356}, 16, 230},
    {6, 58, 50, 338, 298, 364, 360, {400, 456}, 66, 280},
    {8, 58, 50, 454, 398, 480, 460, {510, 556}, 116, 340},
};

// Any value other than 0 or 1 gets the 8 x 8 layout, so the lookup cannot fail.
const GridLayout& LayoutOf(int gridSize) {
  if (gridSize == 0) return kLayouts[0];
  if (gridSize == 1) return kLayouts[1];
  return kLayouts[2];
}

int DivisorOf(int displayScale) {
  if (displayScale == 1) return 2;
  if (displayScale == 2) return 4;
  return 1;
}

}  // namespace

int GridCells(int gridSize) { return LayoutOf(gridSize).cells; }

// Sizes are divided with truncation, then the origin is measured back from the fixed corner. The 8
// x 8 grid at 1/4 has pitch 14 x 12, size 113 x 99 and origin (480 - 113, 460 - 99) = (367, 361).
GridMetrics GridMetricsFor(int gridSize, int displayScale) {
  const GridLayout& l = LayoutOf(gridSize);
  GridMetrics m;
  m.cells = l.cells;
  m.divisor = DivisorOf(displayScale);
  m.pitchX = l.pitchX / m.divisor;
  m.pitchY = l.pitchY / m.divisor;
  m.width = l.width / m.divisor;
  m.height = l.height / m.divisor;
  m.originX = l.cornerX - m.width;
  m.originY = l.cornerY - m.height;
  m.symbolSize = 48 / m.divisor;
  m.fullPitchX = l.pitchX;
  m.fullPitchY = l.pitchY;
  return m;
}

void ComputeGridMetrics(GridMetrics* metrics) {
  if (metrics == nullptr) return;
  const KeyGlyphState& s = KgState();
  *metrics = GridMetricsFor(s.settings.gridSize, s.displayScale);
}

PixelSize SymbolDialogSize(int gridSize) { return LayoutOf(gridSize).window; }
int ButtonRowLeft(int gridSize) { return LayoutOf(gridSize).buttonRowLeft; }
int ReturnButtonLeft(int gridSize) { return LayoutOf(gridSize).returnLeft; }

// In the 4 x 4 grid at 1/1 the origin is (26, 62), so point (100, 120) gives column 74 / 64 = 1,
// row 58 / 52 = 1 and cell 5. The gap to the right of or below a symbol counts as that symbol's
// cell.
int CellAt(const GridMetrics& m, int x, int y) {
  if (x <= m.originX || y <= m.originY || x >= m.originX + m.width || y >= m.originY + m.height)
    return -1;
  if (m.pitchX <= 0 || m.pitchY <= 0) return -1;
  const int column = (x - m.originX) / m.pitchX;
  const int row = (y - m.originY) / m.pitchY;
  // The grid's rectangle is a few pixels larger than K pitches at 1/4: that
  // strip belongs to no cell (a column past the last would be the next row).
  if (column >= m.cells || row >= m.cells) return -1;
  return row * m.cells + column;
}

// Inverts positions, which is indexed by symbol and holds cells. The first match is the only one
// while the first n entries are a permutation.
int SymbolAtCell(const std::array<std::uint16_t, kPositionCount>& positions, int cells, int cell) {
  if (cell < 0) return -1;
  const int n = cells * cells;
  for (int i = 0; i < n && i < static_cast<int>(kPositionCount); ++i) {
    if (positions[static_cast<std::size_t>(i)] == cell) return i;
  }
  return -1;
}

const std::array<const char*, 64> KeyLabels = {
    "qt", "ag", "zb", "wy", "sh", "xn", "eu", "dj", "cm", "ri", "fk", "vo", "ql", "ap", "zt", "wg",
    "sb", "xy", "eh", "dn", "cu", "rj", "fm", "vi", "qk", "ao", "zl", "wp", "st", "xg", "eb", "dy",
    "ch", "rn", "fu", "vj", "qm", "ai", "zk", "wo", "sl", "xp", "et", "dg", "cb", "ry", "fh", "vn",
    "qu", "aj", "zm", "wi", "sk", "xo", "ep", "dt", "cg", "rb", "fy", "vh", "qn", "au", "zj", "wm",
};

// Smaller grids use the first labels of the table: "sb" is cell 16 in the 6 x 6 and 8 x 8 grids
// but gives -1 in the 4 x 4 grid. The comparison is case-sensitive.
int CellOfLabel(std::string_view letters, int cells) {
  if (letters.size() != 2) return -1;
  const int n = cells * cells;
  for (int cell = 0; cell < n && cell < static_cast<int>(KeyLabels.size()); ++cell) {
    if (letters == KeyLabels[static_cast<std::size_t>(cell)]) return cell;
  }
  return -1;
}

// Unsigned arithmetic wraps modulo 2^32, which the generator relies on. Seed 1 gives state 2745024
// and returns 41.
int CrtRandom::Next() {
  state_ = state_ * 214013u + 2531011u;
  return static_cast<int>((state_ >> 16) & 0x7fffu);
}

void ShufflePositions(std::array<std::uint16_t, kPositionCount>* positions, bool random, int n,
                      CrtRandom& rng) {
  // The identity comes first, so entries from n on, and the whole array when no shuffle is made,
  // still hold valid positions.
  for (std::size_t i = 0; i < positions->size(); ++i) (*positions)[i] = static_cast<std::uint16_t>(i);
  if (!random || n <= 0 || n > static_cast<int>(kPositionCount)) return;
  std::array<bool, kPositionCount> used{};
  for (int i = 0; i < n; ++i) {
    // The generator's full period reaches every residue, so this ends.
    int value;
    // A value already taken is drawn again, which keeps the result free of duplicates. With n = 16
    // a first draw of 41 puts symbol 0 in cell 9.
    do {
      value = rng.Next() % n;
    } while (used[static_cast<std::size_t>(value)]);
    used[static_cast<std::size_t>(value)] = true;
    (*positions)[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(value);
  }
}

void ShuffleSymbolPositions() {
  KeyGlyphState& s = KgState();
  const int cells = GridCells(s.settings.gridSize);
  CrtRandom rng(static_cast<std::uint32_t>(std::time(nullptr)));
  ShufflePositions(&s.positions, s.settings.randomPositions == 1, cells * cells, rng);
}

int EntrySymbolCount(std::u16string_view entry) { return static_cast<int>(entry.size() / 3); }

// The limit is half the grid's cells: 8 of 16, 18 of 36, 32 of 64. TooManySymbolsMessage must keep
// the same cases.
int MaxEntrySymbols(int gridSize) {
  if (gridSize == 0) return 8;
  if (gridSize == 1) return 18;
  return 32;
}

int MaxVerificationSymbols(int gridSize, std::u16string_view emergencySymbol) {
  const bool emergency = !emergencySymbol.empty() && emergencySymbol != u"XXX";
  return MaxEntrySymbols(gridSize) + (emergency ? 1 : 0);
}

int TooManySymbolsMessage(int gridSize) {
  if (gridSize == 0) return IDS_KG_CHOOSE_UP_TO_8;
  if (gridSize == 1) return IDS_KG_CHOOSE_UP_TO_18;
  return IDS_KG_CHOOSE_UP_TO_32;
}

int AddSymbolToEntry(std::u16string* entry, int mode, int symbol) {
  // Keeps each group at exactly three digits, as the counting and removal by threes require;
  // symbol 7 becomes "007". A number out of range leaves the entry unchanged and also returns 0.
  if (symbol < 0 || symbol > 999) return 0;
  char group[4];
  std::snprintf(group, sizeof group, "%03d", symbol);
  const std::u16string text(group, group + 3);
  if (mode == KG_MODE_EMERGENCY) {
    if (EntrySymbolCount(*entry) >= 1) return IDS_KG_EMERGENCY_ALREADY_CHOSEN;
    *entry = text;
    return 0;
  }
  if (EntrySymbolCount(*entry) >= kMaxClickedSymbols) return IDS_KG_AT_MOST_100;
  *entry += text;
  return 0;
}

void RemoveLastSymbol(std::u16string* entry) {
  // Six characters keep three; fewer than three keep none. The tail is overwritten before resize,
  // which by itself only shortens the string.
  const std::size_t keep = (entry->size() / 3 == 0) ? 0 : (entry->size() / 3 - 1) * 3;
  std::fill(entry->begin() + static_cast<std::ptrdiff_t>(keep), entry->end(), u'\0');
  entry->resize(keep);
}

void WipeEntryText(std::u16string* text) {
  // Must come before clear, after which size() would be 0 and nothing would be overwritten.
  platform::WipeSecret(text->data(), text->size() * sizeof(char16_t));
  text->clear();
}

// Seven symbols with a letter pending give "***** **_"; exactly five end in a blank.
std::string EntryStars(int symbols, bool oneLetterPending) {
  std::string text;
  for (int i = 1; i <= symbols; ++i) {
    text += '*';
    if (i % 5 == 0) text += ' ';
  }
  if (oneLetterPending) text += '_';
  return text;
}
