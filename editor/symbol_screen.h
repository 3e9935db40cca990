// The screen store: the one symbol screen the editor works on. Up to 64
// symbols of 48 x 48 pixels, kept twice: the working strip (as shown and saved)
// and the base strip (as added or loaded, before adjustments), each 48 x 5120
// pixels, red-green-blue, rows top first. Slot k is rows 80k to 80k + 79: 32
// filler rows that move with the slot, then the 48 rows of symbol k. Slots from
// the count on show a placeholder. With the four adjustment values of every
// symbol and a modified flag.
//
// No windows and no messages: every operation returns an int code (0, or -1 and
// the documented reason). User-interface thread only; no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "keyglyph/screen_file.h"

namespace editor {

inline constexpr int SYMBOL_SIZE = 48;
inline constexpr int SYMBOL_SLOT_ROWS = 80;
inline constexpr int MAX_SYMBOLS = 64;
inline constexpr int SCREEN_STRIP_ROWS = MAX_SYMBOLS * SYMBOL_SLOT_ROWS;  // 5120

inline constexpr std::size_t kRowBytes = SYMBOL_SIZE * 3;                           // 144
inline constexpr std::size_t kSlotBytes = kRowBytes * SYMBOL_SLOT_ROWS;               // 11,520
inline constexpr std::size_t kFillerBytes = kRowBytes * (SYMBOL_SLOT_ROWS - SYMBOL_SIZE);  // 4,608
inline constexpr std::size_t kSymbolBytes = kRowBytes * SYMBOL_SIZE;                 // 6,912
inline constexpr std::size_t kStripBytes = kSlotBytes * MAX_SYMBOLS;                 // 737,280
// The serialised store: two strips, count, flag, four arrays of 64 ints.
inline constexpr std::size_t kSerializedBytes = kStripBytes + kStripBytes + 4 + 4 + 4 * 64 * 4;  // 1,475,592

static_assert(kSlotBytes == screen_format::kBandBytes, "a slot is a band of the screen file");
static_assert(kSymbolBytes == screen_format::kSymbolBytes);

// Strip selector of the strip-level operations.
inline constexpr int kWorkingStrip = 0;
inline constexpr int kBaseStrip = 1;

class ByteSink;
class ByteSource;

class CSymbolScreen {
 public:
  CSymbolScreen();
  virtual ~CSymbolScreen();
  CSymbolScreen(const CSymbolScreen&) = delete;
  CSymbolScreen& operator=(const CSymbolScreen&) = delete;

  // Empty screen (placeholders everywhere, filler rows 255, values 0),
  // modified. 0, or -1 when a strip cannot be allocated (count 0 either way).
  int Reset();
  // Replaces the screen with the picture file at path (any picture type, by
  // content). 0 when the store holds the file's screen or, for a file that is
  // no screen, an empty one (not modified); -1 when the file does not exist or
  // a strip cannot be allocated (store unchanged).
  int Load(const std::string& path);
  // Steps 3 to 6 of Load on a decoded picture (null: no picture): the screen
  // when the picture is 48 wide, at most 5120 high and 3-channel, else empty.
  // The caller keeps the picture. 0, or -1 when a strip cannot be allocated.
  int LoadPicture(const std::uint8_t* pixels, int width, int height, std::uint16_t channels);
  // Writes the screen file (count >= 1) through a temporary name renamed over
  // path, then applies the time rule. 0 when written or nothing to write
  // (count 0: no file is touched); -1 when the working strip is missing; -2
  // when the file cannot be written; -4 when the time rule fails. The modified
  // flag is cleared only when the whole save succeeded.
  int SaveBmp(const std::string& path);
  // The same image as a JPEG of the given quality (not used by the editor).
  int SaveJpeg(const std::string& path, int quality);
  // The time rule on an existing file: 0, or -1 when the file's time cannot be
  // read or set.
  int NormalizeFileTime(const std::string& path);

  int MoveSymbol(int from, int to);
  int InsertIntoStrip(const std::uint8_t* pixels, int width, int height, std::uint16_t channels,
                      int index, int selector);
  int InsertSymbol(const std::uint8_t* pixels, int width, int height, std::uint16_t channels,
                   int index);
  int RemoveFromStrip(int index, int selector);
  int RemoveSymbol(int index);
  int ReplaceSymbol(const std::uint8_t* pixels, int width, int height, std::uint16_t channels,
                    int index);

  std::uint8_t* GetStrip() { return working_.get(); }
  // Index 0 to 63: the symbol rows of that slot (48 x 48); any other index:
  // the start of the strip (48 x 5120). Null when the strip is missing.
  std::uint8_t* GetSymbol(int index, int* width, int* height, int selector);
  int GetCount() const { return count_; }
  int IsModified() const { return modified_; }
  void SetModified(int modified) { modified_ = modified; }
  int DrawPlaceholder(int index, int selector);

  // The four adjustment values of symbol k (0 for k outside 0 to 63).
  int Brightness(int k) const { return Value(brightness_, k); }
  int Grayscale(int k) const { return Value(grayscale_, k); }
  int Sepia(int k) const { return Value(sepia_, k); }
  int Soften(int k) const { return Value(soften_, k); }
  void SetValues(int k, int brightness, int grayscale, int sepia, int soften);

  // The store block of the recovery file (kSerializedBytes). 0, or -1 at the
  // first item not moved whole (and, reading, for a count outside 0 to 64); a
  // failed read leaves an empty screen. Reading keeps the pictures of a block
  // whose other fields are out of range: a modified flag other than 0 reads
  // as 1, a value outside its slider's range is clamped into it, and a value
  // of an unused slot reads as 0.
  int Serialize(ByteSink& out) const;
  int Deserialize(ByteSource& in);

 private:
  struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  using Strip = std::unique_ptr<std::uint8_t, FreeDeleter>;

  static int Value(const int (&a)[MAX_SYMBOLS], int k) { return k >= 0 && k < MAX_SYMBOLS ? a[k] : 0; }
  bool AllocateStrips();
  std::uint8_t* StripOf(int selector) { return selector == kBaseStrip ? base_.get() : working_.get(); }
  void ClearValues();
  // A 48 x 48 picture in 3 channels (resized, gray spread) into out (6,912 bytes).
  static bool ToSymbol(const std::uint8_t* pixels, int width, int height, std::uint16_t channels,
                       std::uint8_t* out);

  Strip working_;
  Strip base_;
  int count_ = 0;
  int modified_ = 0;
  int brightness_[MAX_SYMBOLS] = {};
  int grayscale_[MAX_SYMBOLS] = {};
  int sepia_[MAX_SYMBOLS] = {};
  int soften_[MAX_SYMBOLS] = {};
};

// Where serialised bytes go and come from (a file, or memory in tests).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // True when all n bytes were written.
  virtual bool Write(const void* data, std::size_t n) = 0;
};
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // True when all n bytes were read.
  virtual bool Read(void* data, std::size_t n) = 0;
};

// Little-endian 32-bit ints, byte by byte.
bool WriteInt32(ByteSink& out, std::int32_t v);
bool ReadInt32(ByteSource& in, std::int32_t* v);

}  // namespace editor
