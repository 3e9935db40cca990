// Cutting a multi-page TIFF document into one TIFF file per page, named
// prefix + two letters + ".tif" (aa to zz). Two splitters: SplitTiffPages
// copies each directory's tags and still-compressed strips or tiles through
// libtiff (a file that is not marked as a page becomes one bilevel fax page);
// SplitTiffRaw reads the TIFF structure itself and writes each page in a fixed
// little-endian layout of nineteen directory entries.
//
// The name prefix and the raw splitter's tag record are process-wide: one
// split at a time. Diagnostics go to the standard error stream (libtiff path)
// and the standard output stream (read errors of the raw path).
#pragma once

#include <cstdint>

#include <tiffio.h>

#include "image/image_types.h"

inline constexpr int SPLIT_NAME_PREFIX_SIZE = 1024;
inline constexpr int SPLIT_NAMES_PER_PREFIX = 676;  // aa .. zz

// The output name state. An empty prefix becomes "x" and counts as the default
// prefix, whose first character steps x, y, z every 676 files; a caller's
// prefix gives 676 names at most.
struct SplitNameState {
  char prefix[SPLIT_NAME_PREFIX_SIZE];
  int isDefault;     // 1 for the default prefix
  char letters[3];   // the two letters of the current file, zero-terminated
};
extern SplitNameState SplitNamePrefix;

// The nineteen directory entries the raw splitter handles, in file order.
inline constexpr int RAW_PAGE_TAG_COUNT = 19;
inline constexpr uint16_t RawPageTagNumbers[RAW_PAGE_TAG_COUNT] = {
    254, 256, 257, 258, 259, 262, 266, 269, 273, 274,
    277, 278, 279, 282, 283, 292, 296, 297, 306};
inline constexpr int RAW_TEXT_SIZE = 1024;
inline constexpr char kRawPageDateTime[] = "1998.01.01 00:00:00";

struct RawIfdEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;
};

// The raw splitter's record of the current page, held as read.
struct RawPageTagSet {
  RawIfdEntry entries[RAW_PAGE_TAG_COUNT];  // in RawPageTagNumbers order
  char documentName[RAW_TEXT_SIZE];
  char dateTime[RAW_TEXT_SIZE];
  uint32_t xResolution[2];  // numerator, denominator as stored
  uint32_t yResolution[2];
};
extern RawPageTagSet RawPageTags;

// Number of files written; 0 when the source cannot be opened (a pipe or a
// device is never opened); -1 when a directory cannot be copied (a
// JPEG-compressed page among them; no partial page appears); -2 when an
// output file cannot be created, no further name can be made, or the next
// page file would be the source itself. A source whose first directory is not
// a page is converted into one bilevel fax page (1 on success; 0 unreadable,
// -2 not writable, -1 any other failure).
//
// What the pages copy beyond their directory entries (strips or tiles, their
// tables and the longer tag values) adds up to at most the source file's
// size, as it does for any document whose pages have data of their own. A
// value that several pages point at (a document's one colour map) counts
// there once; its further copies count against a bound of their own, twice
// the file's size and 1 MB. A page that would pass either (strips that all
// point at one stretch, pages sharing one pair of strip tables) is refused
// before it is written, with -1 and a reason on stderr; the pages before it
// stay. Page files are written through a buffer, not a write per strip.
//
// Page files, of both splitters, are written under a temporary name and
// renamed over their own: whatever stands at a page's name (a link to a file
// elsewhere included) is replaced as a directory entry, never written
// through, and a page that fails leaves the name as it was.
int SplitTiffPages(const char* source, const char* prefix);
// The libtiff split of every directory (results as above).
int SplitTiffDirectories(const char* source, const char* prefix);

// 1 copied, 0 failed. The strips or tiles copied in one call add up to at
// most the input file's size.
int CopyTiffDirectory(TIFF* in, TIFF* out);
int CopyTiffStrips(TIFF* in, TIFF* out);
int CopyTiffTiles(TIFF* in, TIFF* out);

// Number of page names made; 0 when the source cannot be opened (a pipe or a
// device is never opened); -2 when a page file cannot be created or written
// or would be the source itself: the split stops there and the pages already
// written stay. A page the fixed layout cannot carry (no size or strip,
// several strips, a strip beyond the file, JPEG compression, a colour map, a
// text longer than its buffer) is refused: its name is counted but no file
// is written.
//
// Bounded by the file: a directory that claims more than 4096 entries ends
// the split (the TIFF library refuses such a directory too), and so does one
// that would make the directories read add up to more than the file's size
// (they overlap); a page whose strip would make the strips copied add up to
// more than the file's size is refused, and so is one whose strip and
// longer values (texts, resolutions) would make what the pages copy add up
// to more than the file's size; a value that several pages point at counts
// there once and its further copies against twice the file's size and 1 MB.
// Each directory is read in one read after its entry count, and each of its
// texts and resolutions once.
int SplitTiffRaw(const char* source, const char* prefix);

// Raw file access on file descriptors. Positions and counters are byte
// offsets, advanced by what was read or written.
// Reads the 12-byte entry at *position (in one read) and advances it by 12; an entry of the
// nineteen is stored in RawPageTags with its extra data (a text of up to four
// bytes from the entry itself). 1, or 0 on a read error or a text longer than
// RAW_TEXT_SIZE.
int ReadRawIfdEntry(int fd, int64_t* position);
// Writes one page file from RawPageTags, copying the strip from source.
// 1, or 0 on a read or write error.
int WriteRawTiffPage(int sourceFd, int outFd, int64_t* written);
// The little-endian value at *position, which advances by 2 or 4; -1 on error.
int32_t ReadRawShort(int fd, int64_t* position);
int64_t ReadRawLong(int fd, int64_t* position);
// Writes the value's little-endian bytes at the current position and adds 2
// or 4 to *written; 0, or -1 when they cannot be written.
int WriteRawShort(int fd, uint16_t value, int64_t* written);
int WriteRawLong(int fd, uint32_t value, int64_t* written);

// Sets the letters for file number n (stepping the default prefix every 676
// files). 0, or -1 when no further name can be made.
int NextSplitName(int n);
// Writes prefix + letters + ".tif" into out (at least
// SPLIT_NAME_PREFIX_SIZE + 8 bytes).
void FormatSplitName(char* out);
// Copies prefix into SplitNamePrefix (null or empty: the default "x") and
// restarts the letters; false (with a message on stderr) when the prefix does
// not fit the buffer. Every split starts with it.
bool SetSplitPrefix(const char* prefix);
