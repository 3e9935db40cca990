// The screen file: one symbol screen (1 to 64 symbols of 48 x 48 pixels) stored
// as a single uncompressed 24-bit BMP, 48 pixels wide and 80 rows per symbol.
// The editor writes these files and the KeyGlyph engine reads them; both go
// through the constants and functions here, so the bytes are produced and
// checked in one place.
//
// Layout (all integers little-endian):
//   0  "BM"                      2  file size 54 + 144 x H     6  reserved 0
//   8  reserved 0               10  pixel offset 54           14  info size 40
//  18  width 48                 22  height H (bottom-up)      26  planes 1
//  28  bits 24                  30  compression 0             34  image size 0
//  38  x resolution 0           42  y resolution 0            46  colours used 0
//  50  important colours 0      54  H rows of 144 bytes, blue-green-red,
//                                   the bottom image row first.
// Seen top-down, the image is count bands of 80 rows: rows 0 to 31 of band k are
// filler, rows 32 to 79 are symbol k. Symbol k's bottom row is stored row
// 80 x (count - 1 - k) and its 48 rows run upwards from there.
//
// Time stamp rule: after a screen is written (and when the engine registers
// one) its last-write time becomes the previous time in local time with the
// fraction dropped and bit 0 of the seconds cleared (07 -> 06, 59 -> 58).
//
// Plain functions without state; any thread. Screen files are outside input:
// the parser checks every header field against the format and the bytes present
// before it hands out a pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/file.h"

namespace screen_format {

// File header: type, file size, two reserved words, pixel offset.
constexpr std::size_t kFileHeaderSize = 2 + 4 + 2 + 2 + 4;  // 14
// Info header: size, width, height, planes, bits, compression, image size,
// two resolutions, colours used, important colours.
constexpr std::size_t kInfoHeaderSize = 4 + 4 + 4 + 2 + 2 + 4 + 4 + 4 + 4 + 4 + 4;  // 40
constexpr std::size_t kHeaderSize = kFileHeaderSize + kInfoHeaderSize;              // 54

// Field offsets from the start of the file.
constexpr std::size_t kTypeOffset = 0;
constexpr std::size_t kFileSizeOffset = 2;
constexpr std::size_t kReserved1Offset = 6;
constexpr std::size_t kReserved2Offset = 8;
constexpr std::size_t kPixelOffsetOffset = 10;
constexpr std::size_t kInfoSizeOffset = kFileHeaderSize;  // 14
constexpr std::size_t kWidthOffset = 18;
constexpr std::size_t kHeightOffset = 22;
constexpr std::size_t kPlanesOffset = 26;
constexpr std::size_t kBitCountOffset = 28;
constexpr std::size_t kCompressionOffset = 30;
constexpr std::size_t kImageSizeOffset = 34;
constexpr std::size_t kXResolutionOffset = 38;
constexpr std::size_t kYResolutionOffset = 42;
constexpr std::size_t kColorsUsedOffset = 46;
constexpr std::size_t kColorsImportantOffset = 50;

constexpr std::uint8_t kType0 = 'B';
constexpr std::uint8_t kType1 = 'M';
constexpr std::uint16_t kPlanes = 1;
constexpr std::uint16_t kBitCount = 24;
constexpr std::uint32_t kCompressionNone = 0;

constexpr int kSymbolSide = 48;                                  // a symbol is 48 x 48
constexpr int kWidth = kSymbolSide;                              // pixels per row
constexpr int kBytesPerPixel = 3;                                // blue, green, red
constexpr std::size_t kRowBytes = kWidth * kBytesPerPixel;       // 144, a multiple of 4
constexpr int kFillerRows = 32;                                  // rows of a band above its symbol
constexpr int kBandRows = kFillerRows + kSymbolSide;             // 80
constexpr std::size_t kSymbolBytes = kRowBytes * kSymbolSide;    // 6,912 (RGB)
constexpr std::size_t kBandBytes = kRowBytes * kBandRows;        // 11,520
constexpr int kMaxSymbols = 64;
constexpr int kMaxHeight = kMaxSymbols * kBandRows;              // 5,120

// Bytes of the file of a screen with count symbols (1 to 64): 11,574 for one,
// 737,334 for 64.
constexpr std::size_t FileSizeFor(int count) {
  return kHeaderSize + kBandBytes * static_cast<std::size_t>(count);
}

// The stored row (counted from the first pixel row of the file) that holds the
// bottom row of symbol k in a screen of count symbols.
constexpr int SymbolBottomStoredRow(int k, int count) { return kBandRows * (count - 1 - k); }

}  // namespace screen_format

// What the file manager accepts of the screens in its screens folder. Plain
// rules, no state and no window, so that the editor can tell its user the same.
namespace screen_rules {

// The most screens a listing keeps.
constexpr int kMaxListedScreens = 100;
// The longest title (file name without its extension) a registration keeps, in
// UTF-16 units: the record holds it in 25 units and a terminator.
constexpr std::size_t kMaxTitleUnits = 25;

// UTF-16 units of a UTF-8 text (a malformed byte counts as one unit).
std::size_t Utf16Units(std::string_view utf8);

// True when a file name is well-formed UTF-8 (no stray continuation byte,
// no overlong form, no surrogate, nothing above U+10FFFF). Screen files whose
// names are not are listed by neither program: the editor could not show
// them and a registration could not keep them.
bool NameListable(std::string_view name);

// True when a title (UTF-8, the file name without its last extension) can be
// registered: well-formed UTF-8 (NameListable), not empty, at most 25 UTF-16
// units, not the whole name "." or "..", and no "/" or zero byte in it (dots
// elsewhere are fine: "Birds..2024").
bool TitleAccepted(std::string_view title);

// The fewest symbols a screen needs for a grid: 16, 36 or 64 for grid sizes 0
// (4 x 4), 1 (6 x 6) and 2 (8 x 8); 64 for any other value.
int MinimumSymbols(int gridSize);

}  // namespace screen_rules

// Why a file was refused as a screen file; one reason per header field.
enum class ScreenFileStatus {
  kOk,
  kTooShort,             // fewer bytes than the two headers
  kBadType,              // does not start with "BM"
  kFileSizeTooSmall,     // size field below 54
  kFileSizeBeyondData,   // size field larger than the bytes present
  kBadPixelOffset,       // pixel rows not right after the headers
  kBadInfoHeaderSize,    // info header size other than 40
  kBadWidth,             // width other than 48
  kNegativeHeight,       // top-down rows, which screen files never have
  kTooTall,              // more rows than the limit (64 bands by default)
  kBadPlanes,            // planes other than 1
  kBadBitCount,          // other than 24 bits per pixel
  kCompressed,           // compression other than none
  kRowsBeyondSize,       // the pixel rows do not fit in the size the file gives
};

// A short English name of a status, for logs and test messages.
const char* ScreenFileStatusName(ScreenFileStatus status);

// A parsed screen file. rows points into the caller's bytes (it is valid as long
// as they are): height rows of 144 bytes, bottom row first.
struct ScreenImage {
  int height = 0;
  int symbolCount = 0;  // height / 80, whole division (79 rows give 0)
  const std::uint8_t* rows = nullptr;
};

// Checks the headers of a screen file held in memory and, on kOk, fills *out.
// Heights above maxHeight are refused (kTooTall). *out is untouched on failure.
ScreenFileStatus ParseScreenFile(const std::uint8_t* data, std::size_t size, ScreenImage* out,
                                 int maxHeight = screen_format::kMaxHeight);

// Copies symbol k (0 to symbolCount - 1) of a parsed screen as 48 x 48 pixels,
// red-green-blue, top row first, into out (6,912 bytes). False for another k.
bool CopyScreenSymbol(const ScreenImage& image, int k, std::uint8_t* out);

// The bytes of a screen file from a strip: 48 x (80 x count) pixels,
// red-green-blue, top row first, nothing between rows (the editor's working
// strip). Empty when strip is null or count is outside 1 to 64.
std::vector<std::uint8_t> BuildScreenFile(const std::uint8_t* strip, int count);

// The same from count symbols of 6,912 bytes each (48 x 48, red-green-blue, top
// row first, one after the other); the filler rows are white.
std::vector<std::uint8_t> BuildScreenFileFromSymbols(const std::uint8_t* symbols, int count);

// Writes a screen file for a strip: the bytes go to a temporary file in the
// same folder that is renamed over path, so a failed write leaves an existing
// file whole; then the time stamp rule is applied. Returns false (error filled
// when given) when nothing was written, or when the time stamp rule could not
// be applied (the new bytes are then in place with the time of the write).
bool WriteScreenFile(const std::string& path, const std::uint8_t* strip, int count,
                     platform::FileError* error = nullptr);

// The time stamp rule on a time in seconds since 1970 (UTC): the same instant
// with bit 0 of its local-time seconds cleared.
std::int64_t EvenSecondTime(std::int64_t seconds);

// Applies the time stamp rule to a file's last-write time (fraction dropped,
// seconds made even) and returns, in *setSeconds, the time it set. False when
// the file's time cannot be read or written (*setSeconds untouched).
bool NormalizeScreenFileTime(const std::string& path, std::int64_t* setSeconds = nullptr);

// A time as the engine stores it: local time, "%04d%02d%02d%02d%02d%02d"
// (14 digits). Empty when the time cannot be converted.
std::string ScreenTimeText(std::int64_t seconds);
