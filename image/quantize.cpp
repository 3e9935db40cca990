// Colour reduction for the palette writers: exact map, median cut, mapping onto
// a given map and the uniform colour cube, with error diffusion.
#include "image/quantize.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "image/palette.h"
#include "image/reduce_common.h"

namespace {

using reduce::ColorChoice;
using reduce::GrayChoice;
using reduce::PixelCount;

// The channel a median-cut sort orders by first, and its two followers.
thread_local int sortChannels[3] = {0, 1, 2};

// Lets a unique_ptr own memory from malloc, so that the early returns below release the work
// tables as well.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

int AbsByte(int v) { return v < 0 ? -v : v; }

// The nearest-entry rule over colours in 0..255: smaller squared distance,
// then smaller weighted distance, then the lower index.
int Nearest(int r, int g, int b, const GifColorType* entries, int count) {
  // Stays 0 when count is 0, so a caller with an empty map still gets an index and has to rule
  // that case out itself.
  int best = 0;
  // A negative bestSq means no entry has been looked at yet, so the first entry is taken whatever
  // its distance.
  int bestSq = -1, bestW = 0;
  for (int i = 0; i < count; ++i) {
    const int dr = r - entries[i].Red, dg = g - entries[i].Green, db = b - entries[i].Blue;
    const int sq = dr * dr + dg * dg + db * db;
    // Past this line the squared distance is smaller or equal, so the weighted comparison below
    // decides only ties. Entries 10 away in green alone and 10 away in blue alone both give 100;
    // the weights give 1500 and 290, and the blue one wins.
    if (bestSq >= 0 && sq > bestSq) continue;
    const int w = 77 * AbsByte(dr) + 150 * AbsByte(dg) + 29 * AbsByte(db);
    if (bestSq < 0 || sq < bestSq || w < bestW) {
      best = i;
      bestSq = sq;
      bestW = w;
    }
  }
  return best;
}

// Common gate of the quantising functions. The limit of 256 colours is what lets every index fit
// in a byte. Null buffers are accepted only when there are no pixels to touch.
bool ArgumentsOk(int width, int height, const int* colorCount, const uint8_t* pixels,
                 uint16_t channels, const uint8_t* indices, const GifColorType* entries,
                 std::size_t* count) {
  if (!colorCount || *colorCount < 1 || *colorCount > 256) return false;
  if (channels != 1 && channels != 3) return false;
  if (!PixelCount(width, height, channels, count)) return false;
  return *count == 0 || (pixels && indices && entries);
}

// Packs a pixel as 0xRRGGBB. A gray level is repeated in all three bytes (0x80 becomes 0x808080),
// so gray and RGB images share the same table and the same unpacking into an entry. Keys never
// exceed 0xFFFFFF.
uint32_t PixelKey(const uint8_t* p, int channels) {
  if (channels == 3) return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  return uint32_t(p[0]) * 0x010101u;
}

// The image's own colours in order of first appearance, when there are at most
// maxColors of them. False (and the entries of no use) when there are more.
bool ExactMap(std::size_t count, const uint8_t* pixels, int channels, int maxColors,
              uint8_t* indices, GifColorType* entries, int* used) {
  // Open addressing over 1024 slots for at most 256 colours; 0 marks a free slot.
  constexpr uint32_t kSlots = 1024;
  // Slots hold key + 1, since black has key 0 and would otherwise look like a free slot.
  uint32_t keys[kSlots] = {};
  // Left uninitialised: a slot's index is read only after its key has been stored.
  uint8_t slotIndex[kSlots];
  int n = 0;
  // No 24-bit key can equal this value, so the first pixel always goes through the table.
  uint32_t lastKey = 0xFFFFFFFFu;
  uint8_t lastIndex = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const uint32_t key = PixelKey(pixels + i * channels, channels);
    if (key != lastKey) {
      // Multiplicative hash: the shift keeps the top 10 bits of the 32-bit product, a slot in
      // 0..1023. Key 1 lands in slot 632. Linear probing always ends, because at most 256 of the
      // 1024 slots are ever filled.
      uint32_t slot = (key * 2654435761u) >> 22;
      while (keys[slot] && keys[slot] != key + 1) slot = (slot + 1) & (kSlots - 1);
      if (!keys[slot]) {
        // Tested before anything is stored, so n never passes maxColors and the largest index is
        // 255. The indices and entries written so far are simply overwritten by the median cut
        // that follows.
        if (n == maxColors) return false;
        keys[slot] = key + 1;
        slotIndex[slot] = static_cast<uint8_t>(n);
        entries[n].Red = static_cast<uint8_t>(key >> 16);
        entries[n].Green = static_cast<uint8_t>(key >> 8);
        entries[n].Blue = static_cast<uint8_t>(key);
        ++n;
      }
      // Remembering the last colour lets runs of equal pixels skip the table.
      lastKey = key;
      lastIndex = slotIndex[slot];
    }
    indices[i] = lastIndex;
  }
  *used = n;
  return true;
}

// Rebuilds a box from an array of cell pointers and chains the cells in array order. The last cell
// gets a null next, which is what separates the two lists when a box is split. An empty array
// gives a zeroed box with a null list.
void SetBoxBounds(MedianCutBox* box, MedianCutCell* const* cells, std::size_t n) {
  uint8_t lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
  uint64_t pixels = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], cells[i]->value[c]);
      hi[c] = std::max(hi[c], cells[i]->value[c]);
    }
    pixels += cells[i]->count;
    cells[i]->next = i + 1 < n ? cells[i + 1] : nullptr;
  }
  for (int c = 0; c < 3; ++c) {
    box->minValue[c] = n ? lo[c] : 0;
    // Largest minus smallest: values from 3 to 17 give 14, and a box of one cell gives 0 in every
    // channel.
    box->extent[c] = n ? static_cast<uint8_t>(hi[c] - lo[c]) : 0;
  }
  box->cellCount = static_cast<int>(n);
  box->pixelCount = pixels;
  box->cells = n ? cells[0] : nullptr;
}

// Index of every median-cut cell, found on first use and kept.
class CellIndexes {
 public:
  // Only the pointer to the entries is kept, so they must be final before the first lookup; a
  // later change would not reach indices already remembered.
  CellIndexes(const GifColorType* entries, int count) : entries_(entries), count_(count) {
    std::fill(std::begin(memo_), std::end(memo_), int16_t{-1});
  }
  int Of(int cell) {
    int16_t& m = memo_[cell];
    if (m < 0) {
      // A cell is looked up by its low corner: the cell of (200, 100, 50) holds 25, 12, 6 and is
      // searched as (200, 96, 48). All colours of a cell therefore get the same index.
      m = static_cast<int16_t>(Nearest((cell >> 10) * 8, ((cell >> 5) & 31) * 8, (cell & 31) * 8,
                                       entries_, count_));
    }
    return m;
  }

 private:
  const GifColorType* entries_;
  int count_;
  // 16 bits per cell, so that -1 for "not searched yet" fits beside the indices 0..255.
  int16_t memo_[MEDIAN_CUT_CELLS];
};

// Needs channels in 0..255, which keeps the result below MEDIAN_CUT_CELLS. Example: (200, 100, 50)
// gives 25 << 10 | 12 << 5 | 6 = 25990.
int CellOf(int r, int g, int b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }

// The nearest of a map's entries for any colour, kept in a direct-mapped cache
// so that repeated colours are searched once.
class NearestCache {
 public:
  NearestCache(const GifColorType* entries, int count) : entries_(entries), count_(count) {
    std::fill(std::begin(keys_), std::end(keys_), 0u);
  }
  int Of(int r, int g, int b) {
    // The added 1 keeps black apart from the zero that marks an empty slot.
    const uint32_t key = (uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b)) + 1;
    const uint32_t slot = (key * 2654435761u) >> (32 - kBits);
    // The full colour is compared, so two colours sharing a slot only push each other out and cost
    // a new search; they never get each other's index.
    if (keys_[slot] != key) {
      keys_[slot] = key;
      index_[slot] = static_cast<uint8_t>(Nearest(r, g, b, entries_, count_));
    }
    return index_[slot];
  }

 private:
  // 2^14 = 16384 slots. The two arrays take 80 KB, so the object is better kept on the heap, as
  // MapToColorMap does.
  static constexpr int kBits = 14;
  const GifColorType* entries_;
  int count_;
  uint32_t keys_[1u << kBits];
  uint8_t index_[1u << kBits];
};

}  // namespace

int ColorDistanceSquared(int r1, int g1, int b1, int r2, int g2, int b2) {
  const int64_t dr = int64_t(r1) - r2, dg = int64_t(g1) - g2, db = int64_t(b1) - b2;
  const int64_t d = dr * dr + dg * dg + db * db;
  // The cap keeps the result an int for arguments far outside 0..255. Between byte colours the
  // largest distance is 3 * 255 * 255 = 195075, well below it.
  return d > INT32_MAX ? INT32_MAX : static_cast<int>(d);
}

int ColorDistanceWeighted(int r1, int g1, int b1, int r2, int g2, int b2) {
  const auto abs64 = [](int64_t v) { return v < 0 ? -v : v; };
  // The weights add up to 256, so black against white gives 256 * 255 = 65280.
  const int64_t d = 77 * abs64(int64_t(r1) - r2) + 150 * abs64(int64_t(g1) - g2) +
                    29 * abs64(int64_t(b1) - b2);
  return d > INT32_MAX ? INT32_MAX : static_cast<int>(d);
}

// Same rule as Nearest, but built on the capped distances, so the wanted colour may lie outside
// 0..255. Strict comparisons leave full ties with the lower index, and a count of 0 returns 0.
int NearestMapEntry(int red, int green, int blue, const GifColorType* entries, int count) {
  int best = 0;
  int bestSq = 0, bestW = 0;
  for (int i = 0; i < count; ++i) {
    const GifColorType& e = entries[i];
    const int sq = ColorDistanceSquared(red, green, blue, e.Red, e.Green, e.Blue);
    const int w = ColorDistanceWeighted(red, green, blue, e.Red, e.Green, e.Blue);
    if (i == 0 || sq < bestSq || (sq == bestSq && w < bestW)) {
      best = i;
      bestSq = sq;
      bestW = w;
    }
  }
  return best;
}

// The array elements are pointers to cells, hence the double indirection. The order depends on
// sortChannels of the calling thread, which MedianCutSubdivide sets before each sort.
int CompareBoxColors(const void* a, const void* b) {
  const MedianCutCell* x = *static_cast<const MedianCutCell* const*>(a);
  const MedianCutCell* y = *static_cast<const MedianCutCell* const*>(b);
  for (int c : sortChannels) {
    if (x->value[c] != y->value[c]) return x->value[c] < y->value[c] ? -1 : 1;
  }
  return 0;
}

int CompareColorCount(const void* a, const void* b) {
  const ColorCellCount* x = static_cast<const ColorCellCount*>(a);
  const ColorCellCount* y = static_cast<const ColorCellCount*>(b);
  // Compared rather than subtracted, because a difference of 64-bit counts need not fit in the int
  // result.
  if (x->count != y->count) return x->count > y->count ? -1 : 1;
  // Equal use: the lower cell first, so that the order is the same everywhere.
  return x->cell < y->cell ? -1 : (x->cell > y->cell ? 1 : 0);
}

// Each round takes the box with the widest channel, sorts its cells along that channel and cuts
// the list near half of its pixels. The lower part stays in place and the upper part becomes a new
// box at the end, so the caller's array needs room for target boxes. Starting with no boxes
// returns 1 at once.
int MedianCutSubdivide(MedianCutBox* boxes, int target, int* boxCount) {
  if (target > MEDIAN_CUT_MAX_BOXES) target = MEDIAN_CUT_MAX_BOXES;
  while (*boxCount < target) {
    int chosen = -1, channel = 0, widest = -1;
    for (int b = 0; b < *boxCount; ++b) {
      // A single cell cannot be divided. Boxes with two or more cells always have an extent of at
      // least 1, as their cells are distinct.
      if (boxes[b].cellCount <= 1) continue;
      for (int c = 0; c < 3; ++c) {
        // Strictly greater, so ties go to the earlier box and, within a box, to red before green
        // before blue. This keeps the result repeatable.
        if (boxes[b].extent[c] > widest) {
          widest = boxes[b].extent[c];
          chosen = b;
          channel = c;
        }
      }
    }
    // Every box is down to one cell: fewer boxes than asked for is still success.
    if (chosen < 0) return 1;
    MedianCutBox& box = boxes[chosen];
    const std::size_t n = static_cast<std::size_t>(box.cellCount);
    std::unique_ptr<MedianCutCell*[], FreeDeleter> sorted(
        static_cast<MedianCutCell**>(std::malloc(n * sizeof(MedianCutCell*))));
    if (!sorted) return 0;
    std::size_t k = 0;
    for (MedianCutCell* c = box.cells; c && k < n; c = c->next) sorted[k++] = c;
    // Row per widest channel: that channel first, then the other two as tie breakers.
    static constexpr int kFollowers[3][3] = {{0, 1, 2}, {1, 0, 2}, {2, 1, 0}};
    for (int i = 0; i < 3; ++i) sortChannels[i] = kFollowers[channel][i];
    // The order is total (cells are distinct colours), so sorting by one key
    // made of the three channels gives exactly CompareBoxColors' order.
    const int c0 = sortChannels[0], c1 = sortChannels[1], c2 = sortChannels[2];
    const auto key = [=](const MedianCutCell* c) {
      // Each value has 5 bits, so the three fields never overlap. With green widest, the cell (3,
      // 17, 9) gets 17 << 10 | 3 << 5 | 9 = 17513.
      return c->value[c0] << 10 | c->value[c1] << 5 | c->value[c2];
    };
    std::sort(sorted.get(), sorted.get() + k,
              [&](const MedianCutCell* a, const MedianCutCell* b) { return key(a) < key(b); });
    const uint64_t half = box.pixelCount / 2;
    // The lower part starts with one cell and the loop leaves at least one for the upper part, so
    // neither box can be empty. Pixel counts 10, 20, 30, 40 have half 50: 10 + 20 fits, adding 30
    // would not, and the split falls after two cells (30 and 70 pixels).
    uint64_t running = sorted[0]->count;
    std::size_t split = 1;
    while (split + 1 < k && running + sorted[split]->count <= half) {
      running += sorted[split]->count;
      ++split;
    }
    SetBoxBounds(&boxes[*boxCount], sorted.get() + split, k - split);
    SetBoxBounds(&box, sorted.get(), split);
    ++*boxCount;
  }
  return 1;
}

int QuantizeColorBufferKeyed(int width, int height, int* colorCount, const uint8_t* pixels,
                             uint16_t channels, int dither, uint8_t* indices,
                             GifColorType* entries, int keyRed, int keyGreen, int keyBlue) {
  std::size_t count = 0;
  if (!ArgumentsOk(width, height, colorCount, pixels, channels, indices, entries, &count))
    return 0;
  // Read now, because the caller's count is replaced by the number used.
  const int maxColors = *colorCount;
  int used = 0;
  // Tried before the key is considered: in an exact map the key colour, if present, has an entry
  // like any other colour.
  if (ExactMap(count, pixels, channels, maxColors, indices, entries, &used)) {
    *colorCount = used;
    return 1;
  }

  // A single entry leaves no room for a key entry beside a box colour: the key
  // colour is then an ordinary colour.
  const bool keyed = keyRed != IMG_KEY_OFF && maxColors >= 2;
  // The diffusion branches below map every pixel through the box colours and would never hand out
  // the key index.
  if (keyed) dither = 0;
  const auto isKey = [&](const uint8_t* p) {
    if (!keyed) return false;
    if (channels == 3) return p[0] == keyRed && p[1] == keyGreen && p[2] == keyBlue;
    return p[0] == keyRed;
  };

  // malloc leaves the cells unset, so the loop below fills every field, taking the 5-bit channel
  // values from the cell number itself.
  std::unique_ptr<MedianCutCell[], FreeDeleter> cells(
      static_cast<MedianCutCell*>(std::malloc(MEDIAN_CUT_CELLS * sizeof(MedianCutCell))));
  if (!cells) return 0;
  for (int c = 0; c < MEDIAN_CUT_CELLS; ++c) {
    cells[c].value[0] = static_cast<uint8_t>(c >> 10);
    cells[c].value[1] = static_cast<uint8_t>((c >> 5) & 31);
    cells[c].value[2] = static_cast<uint8_t>(c & 31);
    cells[c].count = 0;
    cells[c].index = 0;
    cells[c].next = nullptr;
  }
  uint64_t total = 0;
  if (channels == 3) {
    for (std::size_t i = 0; i < count; ++i) {
      const uint8_t* p = pixels + i * 3;
      // Key pixels stay out of the histogram, so they neither claim a box nor pull a box's average
      // toward the key colour.
      if (isKey(p)) continue;
      ++cells[CellOf(p[0], p[1], p[2])].count;
      ++total;
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      if (isKey(pixels + i)) continue;
      ++cells[CellOf(pixels[i], pixels[i], pixels[i])].count;
      ++total;
    }
  }

  MedianCutBox boxes[MEDIAN_CUT_MAX_BOXES];
  int boxCount = 0;
  {
    // Needed only to build the first box from the occupied cells. Once they are chained through
    // next the array can go, before the subdivision allocates its own.
    std::unique_ptr<MedianCutCell*[], FreeDeleter> first(
        static_cast<MedianCutCell**>(std::malloc(MEDIAN_CUT_CELLS * sizeof(MedianCutCell*))));
    if (!first) return 0;
    std::size_t n = 0;
    for (int c = 0; c < MEDIAN_CUT_CELLS; ++c)
      if (cells[c].count > 0) first[n++] = &cells[c];
    if (n > 0) {
      SetBoxBounds(&boxes[0], first.get(), n);
      boxCount = 1;
    }
  }
  // One entry is held back for the key; maxColors is at least 2 then, so at least one box remains.
  const int target = keyed ? maxColors - 1 : maxColors;
  if (!MedianCutSubdivide(boxes, target, &boxCount)) return 0;

  // The median cut may stop short of maxColors; the entries left over become black instead of
  // keeping what ExactMap wrote.
  for (int i = boxCount; i < maxColors; ++i) entries[i].Red = entries[i].Green = entries[i].Blue = 0;
  for (int b = 0; b < boxCount; ++b) {
    uint64_t sum[3] = {0, 0, 0};
    // Weighted by pixel count, so the entry is the mean over pixels and not over cells.
    for (const MedianCutCell* c = boxes[b].cells; c; c = c->next)
      for (int k = 0; k < 3; ++k) sum[k] += uint64_t(c->value[k]) * c->count;
    uint8_t colour[3];
    for (int k = 0; k < 3; ++k) {
      // The mean of the 5-bit values times 8, keeping part of the fraction, lies in 0..248. Adding
      // its top bits stretches it to 0..255: a mean of 31 gives 248 + 7 = 255, a mean of 12.5
      // gives 100 + 3 = 103. Every box holds counted pixels, so the divisor is not zero.
      const uint64_t v = sum[k] * 8 / boxes[b].pixelCount;
      colour[k] = static_cast<uint8_t>(v + (v >> 5));
    }
    entries[b].Red = colour[0];
    entries[b].Green = colour[1];
    entries[b].Blue = colour[2];
  }
  // The entry just after the box colours; target left room for it.
  const int keyIndex = boxCount;
  if (keyed) {
    entries[keyIndex].Red = static_cast<uint8_t>(keyRed);
    entries[keyIndex].Green = static_cast<uint8_t>(keyGreen);
    entries[keyIndex].Blue = static_cast<uint8_t>(keyBlue);
  }

  // Given only the box colours, not the key entry behind them, so an ordinary pixel close to the
  // key colour can never be mapped to the key.
  std::unique_ptr<CellIndexes> memo(new (std::nothrow) CellIndexes(entries, boxCount));
  if (!memo) return 0;
  // Stays false when diffusion is off or reports failure; the plain loop then writes every index
  // anew.
  bool done = false;
  if (dither && boxCount > 0) {
    if (channels == 3) {
      done = reduce::DiffuseColor(
          pixels, width, height, indices,
          [&](int r, int g, int b) {
            const int k = memo->Of(CellOf(r, g, b));
            // Returns the entry's colour with the index, so the error passed on is measured
            // against what will be displayed, not against the cell.
            return ColorChoice{k, entries[k].Red, entries[k].Green, entries[k].Blue};
          },
          reduce::kSpread3122);
    } else {
      done = reduce::DiffuseGray(pixels, width, height, 1, indices, [&](int v) {
        const int k = memo->Of(CellOf(v, v, v));
        // Green can stand for the gray level: with a 1-channel image all three channels of a box
        // colour are equal.
        return GrayChoice{k, entries[k].Green};
      });
    }
  }
  if (!done) {
    for (std::size_t i = 0; i < count; ++i) {
      const uint8_t* p = pixels + i * channels;
      if (isKey(p)) {
        indices[i] = static_cast<uint8_t>(keyIndex);
      } else {
        const int cell = channels == 3 ? CellOf(p[0], p[1], p[2]) : CellOf(p[0], p[0], p[0]);
        indices[i] = static_cast<uint8_t>(memo->Of(cell));
      }
    }
  }
  *colorCount = boxCount + (keyed ? 1 : 0);
  return 1;
}

int QuantizeColorBuffer(int width, int height, int* colorCount, const uint8_t* pixels,
                        uint16_t channels, int dither, uint8_t* indices, GifColorType* entries) {
  return QuantizeColorBufferKeyed(width, height, colorCount, pixels, channels, dither, indices,
                                  entries, IMG_KEY_OFF, 0, 0);
}

// Unlike the median cut, which looks colours up by 5-bit cell, this searches with the full 8-bit
// colour, so two shades of the same cell may get different entries.
int MapToColorMap(int width, int height, const int* colorCount, const uint8_t* pixels,
                  uint16_t channels, int dither, uint8_t* indices, const GifColorType* entries) {
  std::size_t count = 0;
  if (!ArgumentsOk(width, height, colorCount, pixels, channels, indices, entries, &count))
    return 0;
  const int n = *colorCount;
  std::unique_ptr<NearestCache> cache(new (std::nothrow) NearestCache(entries, n));
  if (!cache) return 0;
  if (dither) {
    bool done;
    if (channels == 3) {
      done = reduce::DiffuseColor(
          pixels, width, height, indices,
          [&](int r, int g, int b) {
            const int k = cache->Of(r, g, b);
            return ColorChoice{k, entries[k].Red, entries[k].Green, entries[k].Blue};
          },
          reduce::kSpread3122);
    } else {
      done = reduce::DiffuseGray(pixels, width, height, 1, indices, [&](int v) {
        const int k = cache->Of(v, v, v);
        // The map may hold real colours here; the green channel alone is then taken as the level
        // from which the error is computed.
        return GrayChoice{k, entries[k].Green};
      });
    }
    // A failed diffusion falls through to the plain mapping instead of failing the call.
    if (done) return 1;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* p = pixels + i * channels;
    indices[i] = static_cast<uint8_t>(channels == 3 ? cache->Of(p[0], p[1], p[2])
                                                    : cache->Of(p[0], p[0], p[0]));
  }
  return 1;
}

// Works in two passes: every pixel first gets one of the 256 cube cells, written to indices, then
// the cells are counted and, if fewer than 256 are kept, the indices are rewritten to the
// compacted map.
int QuantizeToUniformMap(int width, int height, int* colorCount, const uint8_t* pixels,
                         uint16_t channels, int dither, uint8_t* indices, GifColorType* entries) {
  std::size_t count = 0;
  if (!ArgumentsOk(width, height, colorCount, pixels, channels, indices, entries, &count))
    return 0;
  std::unique_ptr<GifColorType[], FreeDeleter> cube(
      static_cast<GifColorType*>(std::malloc(256 * sizeof(GifColorType))));
  if (!cube) return 0;
  // The cube colours are tabulated once, for the diffusion callbacks and for filling the map.
  for (int k = 0; k < 256; ++k) cube[k] = ColorCubeColor(k);

  bool done = false;
  if (dither) {
    if (channels == 3) {
      done = reduce::DiffuseColor(
          pixels, width, height, indices,
          [&](int r, int g, int b) {
            const int k = ColorCubeCell(r, g, b);
            return ColorChoice{k, cube[k].Red, cube[k].Green, cube[k].Blue};
          },
          reduce::kSpread3221);
    } else {
      done = reduce::DiffuseGray(pixels, width, height, 1, indices, [&](int v) {
        const int k = ColorCubeCell(v, v, v);
        return GrayChoice{k, cube[k].Green};
      });
    }
  }
  if (!done) {
    // A gray image has at most 256 different inputs, so the cell is computed once per level.
    uint8_t grayCell[256];
    for (int v = 0; v < 256; ++v) grayCell[v] = static_cast<uint8_t>(ColorCubeCell(v, v, v));
    for (std::size_t i = 0; i < count; ++i) {
      const uint8_t* p = pixels + i * channels;
      indices[i] = channels == 3 ? static_cast<uint8_t>(ColorCubeCell(p[0], p[1], p[2]))
                                 : grayCell[p[0]];
    }
  }

  ColorCellCount use[256];
  // The cell number travels with its count, since sorting moves the records away from their
  // positions.
  for (int k = 0; k < 256; ++k) use[k] = {k, 0};
  for (std::size_t i = 0; i < count; ++i) ++use[indices[i]].count;
  int usedCells = 0;
  for (int k = 0; k < 256; ++k) usedCells += use[k].count > 0 ? 1 : 0;
  // Only lowered: asking for 64 colours when 20 cells are in use returns 20. An image without
  // pixels ends with 0.
  if (usedCells < *colorCount) *colorCount = usedCells;
  const int kept = *colorCount;

  // With all 256 cells in use and allowed, the cube is copied unchanged and the indices are
  // already right.
  if (kept < 256) {
    std::sort(use, use + 256, [](const ColorCellCount& a, const ColorCellCount& b) {
      return CompareColorCount(&a, &b) < 0;
    });
    uint8_t mapping[256];
    bool isKept[256] = {};
    for (int i = 0; i < kept; ++i) {
      entries[i] = cube[use[i].cell];
      mapping[use[i].cell] = static_cast<uint8_t>(i);
      isKept[use[i].cell] = true;
    }
    // Cells that lost their place go to the nearest kept colour. With 40 cells used and 16 kept,
    // the pixels of 24 cells are redirected here. The entries must be complete first, hence the
    // separate loop.
    for (int k = 0; k < 256; ++k)
      if (!isKept[k]) mapping[k] = static_cast<uint8_t>(kept ? Nearest(cube[k].Red, cube[k].Green,
                                                                       cube[k].Blue, entries, kept)
                                                             : 0);
    for (std::size_t i = 0; i < count; ++i) indices[i] = mapping[indices[i]];
  } else {
    for (int k = 0; k < 256; ++k) entries[k] = cube[k];
  }
  return 1;
}
