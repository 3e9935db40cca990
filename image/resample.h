// The source positions shared by the resizers (plain and with a key colour):
// the blocks of source indices one output position averages when shrinking,
// and the two neighbours and fraction one output position samples when
// enlarging. Internal to the image library. Any thread.
#pragma once

#include <vector>

namespace resample {

// A run of source indices covered by one output position.
struct Span {
  int start;
  int count;  // at least 1
};

// Blocks along one dimension of source length s and destination length d,
// found with the incremental walk (no division): the first n positions. When
// mirrored, each block holds the indices s - 1 - t of the unmirrored one.
// False when the vector cannot be had.
bool BlockSpans(int s, int d, int n, bool mirrored, std::vector<Span>* out);

// The bilinear sample positions of one dimension: integer part and fraction.
struct Position {
  int i0;  // the neighbour before
  int i1;  // the neighbour after, never past the source
  double f;
};

// The d sample positions over a source of length s (ends on ends). False when
// the vector cannot be had.
bool SamplePositions(int s, int d, std::vector<Position>* out);

}  // namespace resample
