/*
 * Reads, writes and dates the BMP files that hold strips of symbols, and checks titles and symbol
 * counts. For reading, ParseScreenFile validates the headers through a bounds-checked cursor and
 * points a ScreenImage into the caller's bytes, from which CopyScreenSymbol cuts single symbols.
 * For writing, symbols are laid into a strip, the strip becomes a file image, and WriteScreenFile
 * stores it and evens its time. Pixels are top-down RGB in memory but bottom-up BGR in the file,
 * so both directions flip rows and swap channels.
 */
#include "keyglyph/screen_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/sys/attributes.h"

namespace {

using namespace screen_format;

// Reads little-endian integers from a byte range; every read fails instead of
// going past the end, and a failed cursor stays failed.
class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }

  // A failed read returns 0, which is also a valid value, so callers must test ok() before
  // trusting what they read.
  std::uint8_t U8() {
    if (!Need(1)) return 0;
    return data_[pos_++];
  }
  std::uint16_t U16() {
    if (!Need(2)) return 0;
    std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::uint32_t U32() {
    if (!Need(4)) return 0;
    std::uint32_t v = 0;
    // Starts with the highest byte, so the first byte ends up lowest: 36 00 00 00 (hex) gives 54.
    for (int i = 3; i >= 0; --i) v = (v << 8) | data_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 4;
    return v;
  }
  std::int32_t I32() {
    // For 0xffffffff, ~u is 0 and the result is -1; for 0x80000000 it is -0x7fffffff - 1, the
    // smallest value, reached without overflow.
    std::uint32_t u = U32();
    // Two's complement without relying on implementation-defined conversion.
    return u <= 0x7fffffffu ? static_cast<std::int32_t>(u)
                            : -static_cast<std::int32_t>(~u) - 1;
  }

 private:
  bool Need(std::size_t n) {
    // pos_ moves only after a successful check and so never exceeds size_; the subtraction cannot
    // wrap, whereas pos_ + n could for a large n.
    if (!ok_ || size_ - pos_ < n) {
      ok_ = false;
      return false;
    }
    return true;
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

void PutU16(std::vector<std::uint8_t>* out, std::uint16_t v) {
  out->push_back(static_cast<std::uint8_t>(v & 0xff));
  out->push_back(static_cast<std::uint8_t>(v >> 8));
}

// Lowest byte first, whatever the byte order of the machine: 54 is written as 36 00 00 00 (hex).
void PutU32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xff));
}

// a * b, failing instead of wrapping.
bool CheckedMul(std::uint64_t a, std::uint64_t b, std::uint64_t* out) {
  // Dividing first detects the overflow before it happens; the test for zero avoids a division by
  // zero. On failure *out is not written.
  if (a != 0 && b > UINT64_MAX / a) return false;
  *out = a * b;
  return true;
}

}  // namespace

const char* ScreenFileStatusName(ScreenFileStatus status) {
  switch (status) {
    case ScreenFileStatus::kOk: return "ok";
    case ScreenFileStatus::kTooShort: return "shorter than the headers";
    case ScreenFileStatus::kBadType: return "not a BMP file";
    case ScreenFileStatus::kFileSizeTooSmall: return "file size field below the headers";
    case ScreenFileStatus::kFileSizeBeyondData: return "file size field beyond the file";
    case ScreenFileStatus::kBadPixelOffset: return "pixel rows not after the headers";
    case ScreenFileStatus::kBadInfoHeaderSize: return "info header size not 40";
    case ScreenFileStatus::kBadWidth: return "width not 48";
    case ScreenFileStatus::kNegativeHeight: return "rows stored top-down";
    case ScreenFileStatus::kTooTall: return "more rows than allowed";
    case ScreenFileStatus::kBadPlanes: return "planes not 1";
    case ScreenFileStatus::kBadBitCount: return "not 24 bits per pixel";
    case ScreenFileStatus::kCompressed: return "compressed";
    case ScreenFileStatus::kRowsBeyondSize: return "pixel rows beyond the file size";
  }
  return "unknown";
}

// The first mismatch decides the status, and *out is written only on success.
ScreenFileStatus ParseScreenFile(const std::uint8_t* data, std::size_t size, ScreenImage* out,
                                 int maxHeight) {
  if (data == nullptr || size < kHeaderSize) return ScreenFileStatus::kTooShort;
  Cursor c(data, size);
  const std::uint8_t type0 = c.U8();
  const std::uint8_t type1 = c.U8();
  const std::uint32_t fileSize = c.U32();
  c.U16();  // reserved
  c.U16();  // reserved
  const std::uint32_t pixelOffset = c.U32();
  const std::uint32_t infoSize = c.U32();
  const std::int32_t width = c.I32();
  const std::int32_t height = c.I32();
  const std::uint16_t planes = c.U16();
  const std::uint16_t bitCount = c.U16();
  const std::uint32_t compression = c.U32();
  // Image size, resolutions and colour counts carry nothing a 24-bit screen needs.
  if (!c.ok()) return ScreenFileStatus::kTooShort;

  if (type0 != kType0 || type1 != kType1) return ScreenFileStatus::kBadType;
  // Must come before the row check, which subtracts kHeaderSize from fileSize and would wrap for a
  // smaller value.
  if (fileSize < kHeaderSize) return ScreenFileStatus::kFileSizeTooSmall;
  // A size field below the real size is accepted; bytes after it are ignored.
  if (fileSize > size) return ScreenFileStatus::kFileSizeBeyondData;
  if (pixelOffset != kHeaderSize) return ScreenFileStatus::kBadPixelOffset;
  if (infoSize != kInfoHeaderSize) return ScreenFileStatus::kBadInfoHeaderSize;
  if (width != kWidth) return ScreenFileStatus::kBadWidth;
  // In a BMP a negative height means top-down rows. It has to be refused before the height is cast
  // to unsigned below.
  if (height < 0) return ScreenFileStatus::kNegativeHeight;
  if (height > maxHeight) return ScreenFileStatus::kTooTall;
  if (planes != kPlanes) return ScreenFileStatus::kBadPlanes;
  if (bitCount != kBitCount) return ScreenFileStatus::kBadBitCount;
  if (compression != kCompressionNone) return ScreenFileStatus::kCompressed;

  std::uint64_t rowBytes = 0;
  if (!CheckedMul(kRowBytes, static_cast<std::uint64_t>(height), &rowBytes) ||
      rowBytes > fileSize - kHeaderSize) {
    return ScreenFileStatus::kRowsBeyondSize;
  }

  out->height = height;
  // Rounds down, so rows short of a full band count as no symbol. A height of 0 passes and gives
  // no symbols.
  out->symbolCount = height / kBandRows;
  // Points into the caller's buffer without copying, so data must outlive the ScreenImage.
  out->rows = data + kHeaderSize;
  return ScreenFileStatus::kOk;
}

bool CopyScreenSymbol(const ScreenImage& image, int k, std::uint8_t* out) {
  // out needs room for kSymbolSide rows of kRowBytes each; the size cannot be checked here.
  if (image.rows == nullptr || k < 0 || k >= image.symbolCount || out == nullptr) return false;
  const int bottom = SymbolBottomStoredRow(k, image.symbolCount);
  for (int y = 0; y < kSymbolSide; ++y) {
    // Output row y (top-down) is the stored row 47 - y above the symbol's bottom row.
    const std::uint8_t* src =
        image.rows + static_cast<std::size_t>(bottom + kSymbolSide - 1 - y) * kRowBytes;
    std::uint8_t* dst = out + static_cast<std::size_t>(y) * kRowBytes;
    for (int x = 0; x < kWidth; ++x) {
      // Swaps the outer two channels, turning the file's blue, green, red into red, green, blue.
      dst[3 * x + 0] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x + 0];
    }
  }
  return true;
}

// Takes count bands of top-down RGB rows. The result is empty for a null strip or a count outside
// 1 to kMaxSymbols, which WriteScreenFile uses as its error sign.
std::vector<std::uint8_t> BuildScreenFile(const std::uint8_t* strip, int count) {
  std::vector<std::uint8_t> out;
  if (strip == nullptr || count < 1 || count > kMaxSymbols) return out;
  const int height = count * kBandRows;
  const std::size_t total = FileSizeFor(count);
  out.reserve(total);
  out.push_back(kType0);
  out.push_back(kType1);
  PutU32(&out, static_cast<std::uint32_t>(total));
  PutU16(&out, 0);
  PutU16(&out, 0);
  PutU32(&out, static_cast<std::uint32_t>(kHeaderSize));
  PutU32(&out, static_cast<std::uint32_t>(kInfoHeaderSize));
  PutU32(&out, static_cast<std::uint32_t>(kWidth));
  PutU32(&out, static_cast<std::uint32_t>(height));
  PutU16(&out, kPlanes);
  PutU16(&out, kBitCount);
  PutU32(&out, kCompressionNone);
  for (int i = 0; i < 5; ++i) PutU32(&out, 0);  // image size, resolutions, colour counts
  for (int j = 0; j < height; ++j) {
    // Stored row 0 is the strip's last row. Rows need no padding, since 48 pixels of 3 bytes make
    // 144, already a multiple of four.
    const std::uint8_t* src = strip + static_cast<std::size_t>(height - 1 - j) * kRowBytes;
    for (int x = 0; x < kWidth; ++x) {
      out.push_back(src[3 * x + 2]);
      out.push_back(src[3 * x + 1]);
      out.push_back(src[3 * x + 0]);
    }
  }
  return out;
}

std::vector<std::uint8_t> BuildScreenFileFromSymbols(const std::uint8_t* symbols, int count) {
  if (symbols == nullptr || count < 1 || count > kMaxSymbols) return {};
  // Everything starts as 0xff, so the filler rows above each symbol stay white when only the
  // symbol rows are copied in.
  std::vector<std::uint8_t> strip(kBandBytes * static_cast<std::size_t>(count), 0xff);
  for (int k = 0; k < count; ++k) {
    std::memcpy(strip.data() + kBandBytes * static_cast<std::size_t>(k) + kRowBytes * kFillerRows,
                symbols + kSymbolBytes * static_cast<std::size_t>(k), kSymbolBytes);
  }
  return BuildScreenFile(strip.data(), count);
}

bool WriteScreenFile(const std::string& path, const std::uint8_t* strip, int count,
                     platform::FileError* error) {
  std::vector<std::uint8_t> bytes = BuildScreenFile(strip, count);
  if (bytes.empty()) {
    if (error) *error = platform::FileError{platform::FileError::Op::Write, path, EINVAL};
    return false;
  }
  // The contents must be in place before the time is evened, because writing sets a new
  // modification time.
  if (!platform::ReplaceFileContents(path, bytes.data(), bytes.size(), 0644, error)) return false;
  // A screen whose time does not follow the rule is refused by the file
  // manager once registered, so a failed time is a failed write.
  if (!NormalizeScreenFileTime(path)) {
    if (error) *error = platform::FileError{platform::FileError::Op::Write, path, errno != 0 ? errno : EIO};
    return false;
  }
  return true;
}

// Rounds down to an even second of local time: 12:30:07 becomes 12:30:06, and 12:30:06 stays. A
// time that cannot be converted comes back unchanged.
std::int64_t EvenSecondTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return seconds;
  // Going back one second only changes the seconds field: offset changes of the
  // local time fall on whole minutes, where the seconds are even.
  return seconds - (local.tm_sec & 1);
}

bool NormalizeScreenFileTime(const std::string& path, std::int64_t* setSeconds) {
  std::int64_t seconds = 0;
  if (!platform::GetModificationTime(path, &seconds)) return false;
  const std::int64_t even = EvenSecondTime(seconds);
  // Written even when the second was already even, because this also clears the nanoseconds.
  if (!platform::SetModificationTime(path, even, 0)) return false;
  if (setSeconds) *setSeconds = even;
  return true;
}

std::string ScreenTimeText(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return {};
  char text[32];
  // Gives local time as year to second, such as 20240305090702. A year of 10000 would make 15
  // characters and is refused below.
  int n = std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (n != 14) return {};  // years outside 0 to 9999 do not fit the stored form
  return text;
}

namespace screen_rules {

// Counts without validating: a byte that cannot lead a sequence counts as one unit. A two-byte
// letter is 1 unit, a four-byte character 2.
std::size_t Utf16Units(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    units += length == 4 ? 2 : 1;  // beyond the basic plane: a surrogate pair
    // A sequence cut off at the end must not push i past the size.
    i += std::min(length, utf8.size() - i);
  }
  return units;
}

// Accepts only well-formed UTF-8. An empty name passes here and is refused in TitleAccepted.
bool NameListable(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    std::size_t length;
    std::uint32_t code;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      code = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      code = b & 0x07;
    } else {
      return false;  // a continuation byte, C0/C1 or F5..FF as a lead byte
    }
    if (name.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(name[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      code = (code << 6) | (c & 0x3F);
    }
    // Refuses overlong forms, surrogates and codes past the Unicode range. E0 80 80 decodes to 0,
    // below 0x800; ED A0 80 gives 0xD800; F4 90 80 80 gives 0x110000.
    const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

bool TitleAccepted(std::string_view title) {
  // The UTF-8 check comes first, so the units are counted on well-formed text only. A slash or a
  // dot name would address another place in the file system.
  return NameListable(title) && !title.empty() && title != "." && title != ".." &&
         title.find('/') == std::string_view::npos && title.find('\0') == std::string_view::npos &&
         Utf16Units(title) <= kMaxTitleUnits;
}

// The fewest symbols that fill the grid: 4 × 4, 6 × 6 or 8 × 8. An index other than 0 or 1 gets
// the strictest value, 64.
int MinimumSymbols(int gridSize) {
  switch (gridSize) {
    case 0: return 16;
    case 1: return 36;
    default: return 64;
  }
}

}  // namespace screen_rules
