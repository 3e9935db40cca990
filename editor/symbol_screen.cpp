/*
 * Edits the screen by moving whole slots inside the two strips and shifting the four value arrays
 * the same way, so that one index means the same symbol in all of them. A new picture first goes
 * through ToSymbol into a local buffer, so a refused picture changes neither strip. InsertSymbol
 * and RemoveSymbol run the strip-level step once per strip while count_ still has its old value,
 * and change count_ afterwards. Serialize and Deserialize must agree on one field order, since the
 * block carries no tags or lengths.
 */
#include "editor/symbol_screen.h"

#include <algorithm>

#include <cstring>
#include <vector>

#include "image/resize.h"

namespace editor {
namespace {

// Slot 2 starts at byte 2 x 11,520 = 23,040 and its symbol at 23,040 + 4,608 = 27,648. Neither
// helper checks k; callers keep it in range.
std::uint8_t* SlotAt(std::uint8_t* strip, int k) { return strip + kSlotBytes * static_cast<std::size_t>(k); }
std::uint8_t* SymbolAt(std::uint8_t* strip, int k) { return SlotAt(strip, k) + kFillerBytes; }

void PutPixel(std::uint8_t* symbol, int x, int y, std::uint8_t v) {
  std::uint8_t* p = symbol + kRowBytes * static_cast<std::size_t>(y) + 3 * static_cast<std::size_t>(x);
  p[0] = p[1] = p[2] = v;
}

// The mark of an empty slot: white, the black outline of the 33 x 33 square
// from (7, 7) to (39, 39) and its diagonal.
void DrawPlaceholderInto(std::uint8_t* symbol) {
  // Clears the symbol's own 6,912 bytes; the slot's filler rows lie before them and keep what they
  // hold.
  std::memset(symbol, 255, kSymbolBytes);
  for (int i = 7; i <= 39; ++i) {
    PutPixel(symbol, i, 7, 0);
    PutPixel(symbol, i, 39, 0);
    PutPixel(symbol, 7, i, 0);
    PutPixel(symbol, 39, i, 0);
    PutPixel(symbol, i, i, 0);
  }
}

}  // namespace

// Shifting the unsigned value fixes the byte order whatever the machine's own: -2 goes out as FE
// FF FF FF.
bool WriteInt32(ByteSink& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                             static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
  return out.Write(b, 4);
}

// *v is set only once all four bytes have arrived, so a short read leaves the caller's value
// alone.
bool ReadInt32(ByteSource& in, std::int32_t* v) {
  std::uint8_t b[4];
  if (!in.Read(b, 4)) return false;
  const std::uint32_t u = b[0] | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
                          (std::uint32_t{b[3]} << 24);
  *v = static_cast<std::int32_t>(u);
  return true;
}

// Reset marks the screen modified, so the flag is cleared again here. The values are cleared once
// more because Reset returns before doing so when a strip cannot be allocated.
CSymbolScreen::CSymbolScreen() {
  Reset();
  count_ = 0;
  modified_ = 0;
  ClearValues();
}

CSymbolScreen::~CSymbolScreen() = default;

// Allocates just the strip that is missing, so existing pictures survive and a failed allocation
// is tried again by the next operation. New memory is not initialised; the caller has to fill it.
bool CSymbolScreen::AllocateStrips() {
  if (!working_) working_.reset(static_cast<std::uint8_t*>(std::malloc(kStripBytes)));
  if (!base_) base_.reset(static_cast<std::uint8_t*>(std::malloc(kStripBytes)));
  return working_ && base_;
}

void CSymbolScreen::ClearValues() {
  for (int k = 0; k < MAX_SYMBOLS; ++k) brightness_[k] = grayscale_[k] = sepia_[k] = soften_[k] = 0;
}

// Stores the numbers as given, for slots past the count too; the slider ranges are applied in
// Deserialize, not here.
void CSymbolScreen::SetValues(int k, int brightness, int grayscale, int sepia, int soften) {
  if (k < 0 || k >= MAX_SYMBOLS) return;
  brightness_[k] = brightness;
  grayscale_[k] = grayscale;
  sepia_[k] = sepia;
  soften_[k] = soften;
}

// Filler and symbols are set in the working strip first and then copied whole, so both strips
// start out identical.
int CSymbolScreen::Reset() {
  count_ = 0;
  if (!AllocateStrips()) return -1;
  std::memset(working_.get(), 255, kStripBytes);
  for (int k = 0; k < MAX_SYMBOLS; ++k) DrawPlaceholderInto(SymbolAt(working_.get(), k));
  ClearValues();
  std::memcpy(base_.get(), working_.get(), kStripBytes);
  modified_ = 1;
  return 0;
}

int CSymbolScreen::LoadPicture(const std::uint8_t* pixels, int width, int height,
                               std::uint16_t channels) {
  if (!AllocateStrips()) return -1;
  if (pixels != nullptr && width == SYMBOL_SIZE && height >= 0 && height <= SCREEN_STRIP_ROWS &&
      channels == 3) {
    // Copies the rows the picture has, then counts whole slots. A height of 200 gives 200 / 80 = 2
    // symbols; of the 40 rows left over, 32 are filler of slot 2 and the other 8 are painted over
    // by its placeholder.
    std::memcpy(working_.get(), pixels, kRowBytes * static_cast<std::size_t>(height));
    count_ = height / SYMBOL_SLOT_ROWS;
    for (int k = count_; k < MAX_SYMBOLS; ++k) DrawPlaceholderInto(SymbolAt(working_.get(), k));
  } else {
    Reset();
  }
  ClearValues();
  std::memcpy(base_.get(), working_.get(), kStripBytes);
  // Must come after the Reset branch, which sets the flag to 1: a screen just loaded has nothing
  // to save.
  modified_ = 0;
  return 0;
}

int CSymbolScreen::DrawPlaceholder(int index, int selector) {
  if (!AllocateStrips()) return -1;
  if (index < 0 || index >= MAX_SYMBOLS) return 0;
  DrawPlaceholderInto(SymbolAt(StripOf(selector), index));
  return 0;
}

// The width is 48 in both cases, so callers tell a symbol from the whole strip by the height, 48
// or 5120. The pointer leads into the store itself; writing through it does not set modified_.
std::uint8_t* CSymbolScreen::GetSymbol(int index, int* width, int* height, int selector) {
  std::uint8_t* strip = StripOf(selector);
  if (width) *width = SYMBOL_SIZE;
  if (index >= 0 && index < MAX_SYMBOLS) {
    if (height) *height = SYMBOL_SIZE;
    return strip ? SymbolAt(strip, index) : nullptr;
  }
  if (height) *height = SCREEN_STRIP_ROWS;
  return strip;
}

// The unnamed sizes are not checked: pixels must already be 48 x 48. The count must still be the
// old one, since it says how many slots to shift. With 3 symbols and index 1, slots 1 and 2 move
// to 2 and 3; a full strip is left alone because slot 63 would move past its end.
int CSymbolScreen::InsertIntoStrip(const std::uint8_t* pixels, int /*width*/, int /*height*/,
                                   std::uint16_t channels, int index, int selector) {
  std::uint8_t* strip = StripOf(selector);
  if (strip == nullptr || pixels == nullptr || count_ >= MAX_SYMBOLS) return 0;
  if (index < 0) index = 0;
  if (index > count_) index = count_;
  if (index < count_) {
    // Slots index .. count - 1 move one slot down, the last one first.
    std::memmove(SlotAt(strip, index + 1), SlotAt(strip, index),
                 kSlotBytes * static_cast<std::size_t>(count_ - index));
  }
  std::uint8_t* dst = SymbolAt(strip, index);
  if (channels == 3) {
    std::memcpy(dst, pixels, kSymbolBytes);
  } else {
    // One gray byte per pixel, 2,304 in all, is written to red, green and blue alike.
    for (std::size_t i = 0; i < kSymbolBytes / 3; ++i) dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = pixels[i];
  }
  return 0;
}

// Only 1 or 3 channels are let through, which also keeps the resized picture within the 6,912
// bytes of the local buffer. On false, out is untouched.
bool CSymbolScreen::ToSymbol(const std::uint8_t* pixels, int width, int height,
                             std::uint16_t channels, std::uint8_t* out) {
  if (pixels == nullptr || width < 1 || height < 1 || (channels != 1 && channels != 3)) return false;
  std::uint8_t resized[kSymbolBytes];
  const std::uint8_t* src = pixels;
  if (width != SYMBOL_SIZE || height != SYMBOL_SIZE) {
    ResizeImage(pixels, width, height, resized, SYMBOL_SIZE, SYMBOL_SIZE, 0, 0, channels);
    src = resized;
  }
  if (channels == 3) {
    std::memcpy(out, src, kSymbolBytes);
  } else {
    for (std::size_t i = 0; i < kSymbolBytes / 3; ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = src[i];
  }
  return true;
}

int CSymbolScreen::InsertSymbol(const std::uint8_t* pixels, int width, int height,
                                std::uint16_t channels, int index) {
  if (!AllocateStrips()) return -1;
  // Checked here because InsertIntoStrip answers 0 for a full strip, and the values and the count
  // would then go out of step with the pictures.
  if (count_ >= MAX_SYMBOLS) return -1;
  // The local copy lets pixels point into a strip, whose slots are about to move.
  std::uint8_t symbol[kSymbolBytes];
  if (!ToSymbol(pixels, width, height, channels, symbol)) return -1;
  if (index < 0) index = 0;
  if (index > count_) index = count_;
  InsertIntoStrip(symbol, SYMBOL_SIZE, SYMBOL_SIZE, 3, index, kWorkingStrip);
  InsertIntoStrip(symbol, SYMBOL_SIZE, SYMBOL_SIZE, 3, index, kBaseStrip);
  for (int* a : {brightness_, grayscale_, sepia_, soften_}) {
    // Runs from the last value down, so that none is overwritten before it is copied. The new
    // symbol starts at 0, as its two pictures are still equal.
    for (int s = count_ - 1; s >= index; --s) a[s + 1] = a[s];
    a[index] = 0;
  }
  ++count_;
  modified_ = 1;
  return 0;
}

int CSymbolScreen::RemoveFromStrip(int index, int selector) {
  std::uint8_t* strip = StripOf(selector);
  if (strip == nullptr || index < 0 || index >= count_) return 0;
  // Closes the gap: with 5 symbols and index 1, slots 2 to 4 move to 1 to 3 and slot 4 becomes a
  // placeholder. For the last symbol the length is 0 and only the placeholder is drawn.
  std::memmove(SlotAt(strip, index), SlotAt(strip, index + 1),
               kSlotBytes * static_cast<std::size_t>(count_ - 1 - index));
  DrawPlaceholderInto(SymbolAt(strip, count_ - 1));
  return 0;
}

int CSymbolScreen::RemoveSymbol(int index) {
  if (!AllocateStrips()) return -1;
  if (index < 0 || index >= count_) return 0;
  // Both calls need the old count to find the last used slot, so count_ drops only after them.
  RemoveFromStrip(index, kWorkingStrip);
  RemoveFromStrip(index, kBaseStrip);
  const int old = count_;
  --count_;
  for (int* a : {brightness_, grayscale_, sepia_, soften_}) {
    for (int s = index + 1; s < old; ++s) a[s - 1] = a[s];
    a[count_] = 0;
  }
  modified_ = 1;
  return 0;
}

// Changes the working strip alone. The base strip and the four values stay, so the unadjusted
// picture remains available.
int CSymbolScreen::ReplaceSymbol(const std::uint8_t* pixels, int width, int height,
                                 std::uint16_t channels, int index) {
  if (!working_) working_.reset(static_cast<std::uint8_t*>(std::malloc(kStripBytes)));
  if (!working_) return -1;
  if (index < 0 || index >= count_) return -1;
  std::uint8_t symbol[kSymbolBytes];
  if (!ToSymbol(pixels, width, height, channels, symbol)) return -1;
  std::memcpy(SymbolAt(working_.get(), index), symbol, kSymbolBytes);
  modified_ = 1;
  return 0;
}

int CSymbolScreen::MoveSymbol(int from, int to) {
  if (!working_ || !base_) return -1;
  if (from < 0 || from >= count_) return 0;
  int target = to;
  // from was in range, so count_ is at least 1 and the clamped target is a real slot.
  if (target >= count_) target = count_ - 1;
  if (target < 0) target = 0;
  if (target == from) return 0;
  for (int selector : {kWorkingStrip, kBaseStrip}) {
    // The whole slot moves, its filler rows with it.
    std::uint8_t* strip = StripOf(selector);
    std::uint8_t slot[kSlotBytes];
    std::memcpy(slot, SlotAt(strip, from), kSlotBytes);
    // Slots between the two places shift by one towards the gap. Moving 1 to 3 brings slots 2 and
    // 3 to 1 and 2, and the saved slot lands in 3; target is thus the final position.
    if (from < target) {
      std::memmove(SlotAt(strip, from), SlotAt(strip, from + 1), kSlotBytes * static_cast<std::size_t>(target - from));
    } else {
      std::memmove(SlotAt(strip, target + 1), SlotAt(strip, target), kSlotBytes * static_cast<std::size_t>(from - target));
    }
    std::memcpy(SlotAt(strip, target), slot, kSlotBytes);
  }
  for (int* a : {brightness_, grayscale_, sepia_, soften_}) {
    const int v = a[from];
    if (from < target) {
      for (int s = from; s < target; ++s) a[s] = a[s + 1];
    } else {
      for (int s = from; s > target; --s) a[s] = a[s - 1];
    }
    a[target] = v;
  }
  return 0;
}

// A failed write stops at once, so the sink may be left with part of a block.
int CSymbolScreen::Serialize(ByteSink& out) const {
  if (!working_ || !base_) return -1;
  if (!out.Write(working_.get(), kStripBytes) || !out.Write(base_.get(), kStripBytes)) return -1;
  if (!WriteInt32(out, count_) || !WriteInt32(out, modified_)) return -1;
  for (const int* a : {brightness_, grayscale_, sepia_, soften_}) {
    for (int k = 0; k < MAX_SYMBOLS; ++k) {
      if (!WriteInt32(out, a[k])) return -1;
    }
  }
  return 0;
}

int CSymbolScreen::Deserialize(ByteSource& in) {
  if (!AllocateStrips()) return -1;
  // By the time a read fails the strips may be half overwritten, so the whole store is emptied.
  auto fail = [this] {
    Reset();
    return -1;
  };
  if (!in.Read(working_.get(), kStripBytes) || !in.Read(base_.get(), kStripBytes)) return fail();
  std::int32_t count = 0;
  std::int32_t modified = 0;
  // The count is checked before it reaches count_, since the slot arithmetic relies on 0 to 64.
  if (!ReadInt32(in, &count) || count < 0 || count > MAX_SYMBOLS) return fail();
  if (!ReadInt32(in, &modified)) return fail();
  count_ = count;
  // The pictures and the count are whole: a stray flag or value is brought
  // into range rather than costing the pictures. Any flag but 0 counts as
  // modified, so that closing still asks before the work is given up.
  modified_ = modified != 0 ? 1 : 0;
  struct Range {
    int* values;
    int low;
    int high;
  };
  const Range ranges[] = {{brightness_, -128, 127}, {grayscale_, 0, 255}, {sepia_, 0, 255}, {soften_, 0, 255}};
  for (const Range& r : ranges) {
    for (int k = 0; k < MAX_SYMBOLS; ++k) {
      std::int32_t v = 0;
      if (!ReadInt32(in, &v)) return fail();
      // A slot past the count holds no symbol and so no adjustment.
      r.values[k] = k >= count ? 0 : std::clamp<std::int32_t>(v, r.low, r.high);
    }
  }
  return 0;
}

}  // namespace editor
