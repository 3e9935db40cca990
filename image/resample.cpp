#include "image/resample.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace resample {

bool BlockSpans(int s, int d, int n, bool mirrored, std::vector<Span>* out) {
  try {
    out->resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    return false;
  }
  int64_t acc = d - 1;
  int64_t pos = 0;
  for (int j = 0; j < n; ++j) {
    int64_t count = 0;
    while (acc < s) {
      acc += d;
      ++count;
    }
    acc -= s;
    Span sp{static_cast<int>(pos), static_cast<int>(count > 0 ? count : 1)};
    // A block never reaches past the source (only possible on a caller's
    // inconsistent sizes).
    if (sp.start >= s) sp.start = s - 1;
    if (sp.start + sp.count > s) sp.count = s - sp.start;
    if (mirrored) sp.start = s - sp.start - sp.count;
    (*out)[static_cast<size_t>(j)] = sp;
    pos += count;
  }
  return true;
}

bool SamplePositions(int s, int d, std::vector<Position>* out) {
  try {
    out->resize(static_cast<size_t>(d));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int k = 0; k < d; ++k) {
    // A destination of one position samples the first source index.
    const double p = d > 1 ? static_cast<double>(static_cast<int64_t>(s - 1) * k) /
                                 static_cast<double>(d - 1)
                           : 0.0;
    int ip = static_cast<int>(p);
    if (ip > s - 1) ip = s - 1;
    const double f = p - ip;
    (*out)[static_cast<size_t>(k)] = {ip, ip + 1 < s ? ip + 1 : s - 1, f};
  }
  return true;
}

}  // namespace resample
