// The symbol grid of the KeyGlyph input dialog without any window: where the
// grid lies and how large its cells are at each display scale, which cell a
// point falls in, the two-letter key labels of the cells, the shuffled
// positions of the symbols, and the rules for adding symbols to an entry.
// The dialog (glyph_dialogs.h) paints and reacts; everything it computes comes
// from here. Plain functions; the few that read or write the engine's state
// say so, and run on the engine thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "keyglyph/state.h"

// Where and how large the grid is drawn: K cells per side, cells pitchX x
// pitchY apart, symbols symbolSize pixels square, the grid's rectangle from
// (originX, originY) over width x height pixels of the dialog's client area.
struct GridMetrics {
  int cells = 4;       // K: 4, 6 or 8
  int divisor = 1;     // s: 1, 2 or 4 for the display scales 1/1, 1/2, 1/4
  int pitchX = 0;
  int pitchY = 0;
  int width = 0;
  int height = 0;
  int originX = 0;
  int originY = 0;
  int symbolSize = 48;
  int fullPitchX = 0;  // the pitch at 1/1, for the key labels
  int fullPitchY = 0;
};

// Cells per side for gridSize 0, 1, 2 (any other value: 8).
int GridCells(int gridSize);
// The metrics of a grid size and display scale (0, 1, 2 for 1/1, 1/2, 1/4;
// any other value is taken as 1/1).
GridMetrics GridMetricsFor(int gridSize, int displayScale);
// The metrics of the state's grid size and display scale.
void ComputeGridMetrics(GridMetrics* metrics);

// The outer size of the input dialog for a grid size: 300 x 356, 400 x 456 or
// 510 x 556 pixels.
struct PixelSize {
  int width = 0;
  int height = 0;
};
PixelSize SymbolDialogSize(int gridSize);
// The left edge of the button row: 16, 66 or 116.
int ButtonRowLeft(int gridSize);
// The left edge of the Return button: 230, 280 or 340.
int ReturnButtonLeft(int gridSize);

// The cell (row-major, 0 to K*K - 1) under a point of the client area, or -1:
// only points strictly inside the grid's rectangle count, and a point in the
// strip beyond the last full column or row (the grid's right and bottom edges
// at the small scales) falls in no cell, never in the next row.
int CellAt(const GridMetrics& metrics, int x, int y);
// The symbol shown in a cell: the i < K*K whose position is cell; -1 when none.
int SymbolAtCell(const std::array<std::uint16_t, kPositionCount>& positions, int cells, int cell);

// The two-letter label of each of the 64 cells, cell 0 first.
extern const std::array<const char*, 64> KeyLabels;
// The cell (below cells * cells) whose label is the two lower-case letters,
// or -1.
int CellOfLabel(std::string_view letters, int cells);

// The C run-time's random numbers: state x 214013 + 2531011, bits 16 to 30
// of the new state (0 to 32767). For the grid shuffle only.
class CrtRandom {
 public:
  explicit CrtRandom(std::uint32_t seed = 1) : state_(seed) {}
  void Seed(std::uint32_t seed) { state_ = seed; }
  int Next();

 private:
  std::uint32_t state_;
};

// positions = identity for all 144 entries; with random on, entries 0 to n - 1
// become a permutation of 0 to n - 1: for each i in turn rand() % n is drawn
// until it is a value not yet used.
void ShufflePositions(std::array<std::uint16_t, kPositionCount>* positions, bool random, int n,
                      CrtRandom& rng);
// The state's positions for its grid, random (seeded from the current time)
// when the settings ask for random positions.
void ShuffleSymbolPositions();

// ---- Entries ----

// Symbols in an entry (three characters each).
int EntrySymbolCount(std::u16string_view entry);
// The most symbols one registration or verification entry may hold: 8, 18 or
// 32 for grid sizes 0, 1, 2; and the message (5041 to 5043) that says so.
int MaxEntrySymbols(int gridSize);
int TooManySymbolsMessage(int gridSize);
// The most symbols a verification entry may hold: MaxEntrySymbols, and one more
// when an emergency symbol is registered (emergencySymbol not "XXX" or empty),
// so that the largest registration can still be entered with it.
int MaxVerificationSymbols(int gridSize, std::u16string_view emergencySymbol);
// The most symbols the entry field takes from clicks and keys.
constexpr int kMaxClickedSymbols = 100;

// Adds a chosen symbol to the entry as a click does: in the emergency mode the
// entry becomes the symbol's group unless it holds one already; otherwise the
// group is appended unless the entry holds 100 symbols. Returns 0 when the
// symbol was added, else the message to show (5049 or 5050).
int AddSymbolToEntry(std::u16string* entry, int mode, int symbol);
// Removes the last group of the entry (nothing when it is empty); the removed
// characters are overwritten.
void RemoveLastSymbol(std::u16string* entry);
// Overwrites an entry's characters and empties it (entries are secrets).
void WipeEntryText(std::u16string* text);

// The entry as the dialog shows it: one "*" per symbol and a blank after every
// fifth, followed by "_" when one key letter is pending.
std::string EntryStars(int symbols, bool oneLetterPending);
