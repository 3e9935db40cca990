// The split-file names and the raw TIFF splitter: it reads the TIFF structure
// itself, with plain descriptor reads at explicit positions, and writes every
// page into a new file of one fixed little-endian layout (header, one directory
// of nineteen entries, the page's texts and resolutions, its single strip).
//
// Everything read from the source is checked against the file before it is
// used: text values must fit their buffers, the strip must lie inside the
// file, and a directory chain that comes back to a directory already seen
// ends. Output names come only from the prefix and the file counter.
//
// The work is bounded by what the file holds: a directory of more entries
// than the TIFF library accepts ends the split, every directory is read in
// one read and each of its texts and resolutions once, and the directories
// read (and the strips and texts copied) may add up to the file's size, no
// more, as they do in any file whose directories and values do not overlap;
// copies of a text that several pages point at have a bound of their own.
#include "image/tiff_split.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "image/codec_util.h"
#include "image/output_file.h"

SplitNameState SplitNamePrefix;
RawPageTagSet RawPageTags;

namespace {

constexpr const char kDefaultPrefix[] = "x";
constexpr char kLastDefaultLetter = 'z';

// Tags with extra data or with values that are checked.
constexpr uint16_t kTagImageWidth = 256;
constexpr uint16_t kTagImageLength = 257;
constexpr uint16_t kTagCompression = 259;
constexpr uint16_t kTagPhotometric = 262;
constexpr uint16_t kTagDocumentName = 269;
constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagStripByteCounts = 279;
constexpr uint16_t kTagXResolution = 282;
constexpr uint16_t kTagYResolution = 283;
constexpr uint16_t kTagDateTime = 306;

constexpr uint32_t kCompressionOldJpeg = 6;
constexpr uint32_t kCompressionJpeg = 7;
constexpr uint32_t kPhotometricPalette = 3;

// Layout of a page file.
constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kEntrySize = 12;
constexpr uint32_t kDirectorySize = 2 + RAW_PAGE_TAG_COUNT * kEntrySize + 4;  // 234
constexpr uint32_t kPageDataStart = kHeaderSize + kDirectorySize;             // 242
constexpr uint32_t kRationalSize = 8;

// The most entries a directory may claim: the TIFF library's own sanity
// check refuses a directory of more, as no real one has them.
constexpr int32_t kMaxDirectoryEntries = 4096;

// Results of the raw split besides the count of names.
constexpr int kRawSplitCannotWrite = -2;

int TagIndex(uint16_t tag) {
  for (int i = 0; i < RAW_PAGE_TAG_COUNT; ++i) {
    if (RawPageTagNumbers[i] == tag) return i;
  }
  return -1;
}

const RawIfdEntry& Entry(uint16_t tag) { return RawPageTags.entries[TagIndex(tag)]; }

bool Present(uint16_t tag) { return Entry(tag).tag == tag; }

// A SHORT value sits in the first two bytes of the value field (the other two
// are padding), a LONG in all four.
constexpr uint16_t kTypeShort = 3;
uint32_t ValueOf(uint16_t tag) {
  const RawIfdEntry& e = Entry(tag);
  return e.type == kTypeShort ? (e.value & 0xFFFF) : e.value;
}

bool ReadExactAt(int fd, int64_t position, void* buffer, size_t size) {
  if (position < 0) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t n = pread(fd, out, size, static_cast<off_t>(position));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
    position += n;
  }
  return true;
}

bool WriteAll(int fd, const void* buffer, size_t size) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t n = write(fd, in, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    in += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads the value of a text entry into buffer: values of up to four bytes sit
// in the entry's value field itself, longer ones at the offset it holds.
// Values longer than the buffer are refused.
bool ReadText(int fd, const RawIfdEntry& entry, char* buffer) {
  if (entry.count > RAW_TEXT_SIZE) {
    std::printf("*** text tag %u of %u bytes is longer than %d: page refused\n",
                static_cast<unsigned>(entry.tag), static_cast<unsigned>(entry.count),
                RAW_TEXT_SIZE);
    return false;
  }
  if (entry.count <= 4) {
    for (uint32_t i = 0; i < entry.count; ++i) {
      buffer[i] = static_cast<char>((entry.value >> (8 * i)) & 0xFF);
    }
    return true;
  }
  if (!ReadExactAt(fd, entry.value, buffer, entry.count)) {
    std::printf("*** text tag %u at %u cannot be read: page refused\n",
                static_cast<unsigned>(entry.tag), static_cast<unsigned>(entry.value));
    return false;
  }
  return true;
}

bool ReadRational(int fd, const RawIfdEntry& entry, uint32_t out[2]) {
  int64_t position = entry.value;
  const int64_t numerator = ReadRawLong(fd, &position);
  if (numerator < 0) return false;
  const int64_t denominator = ReadRawLong(fd, &position);
  if (denominator < 0) return false;
  out[0] = static_cast<uint32_t>(numerator);
  out[1] = static_cast<uint32_t>(denominator);
  return true;
}

// Whether the current record describes a page this splitter can write: the
// size, one strip that lies within the source, no JPEG tables or colour map
// that the fixed layout would leave behind.
bool PageIsWritable(uint64_t fileSize, uint64_t stripBudget) {
  for (uint16_t tag : {kTagImageWidth, kTagImageLength, kTagStripOffsets, kTagStripByteCounts}) {
    if (!Present(tag)) {
      std::printf("*** tag %u missing: page refused\n", static_cast<unsigned>(tag));
      return false;
    }
  }
  if (Entry(kTagStripOffsets).count != 1 || Entry(kTagStripByteCounts).count != 1) {
    std::printf("*** page of more than one strip refused\n");
    return false;
  }
  if (Present(kTagCompression) &&
      (ValueOf(kTagCompression) == kCompressionOldJpeg ||
       ValueOf(kTagCompression) == kCompressionJpeg)) {
    std::printf("*** JPEG-compressed page refused\n");
    return false;
  }
  if (Present(kTagPhotometric) && ValueOf(kTagPhotometric) == kPhotometricPalette) {
    std::printf("*** palette page refused\n");
    return false;
  }
  const uint64_t offset = ValueOf(kTagStripOffsets);
  const uint64_t count = ValueOf(kTagStripByteCounts);
  if (offset > fileSize || count > fileSize - offset) {
    std::printf("*** strip of %llu bytes at %llu lies beyond the file: page refused\n",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(offset));
    return false;
  }
  // Pages of a real document have strips of their own; pages that share one
  // strip over and over would copy more than the file holds.
  if (count > stripBudget) {
    std::printf("*** strip of %llu bytes would copy more than the file holds: page refused\n",
                static_cast<unsigned long long>(count));
    return false;
  }
  return true;
}

// What the pages of one raw split may still copy: their strips and the
// first copy of each longer value (a text or resolution stored apart from
// its entry) up to the file's size, as in any file whose pages have values
// of their own; copies of a value that an earlier page copied already (a
// document name every page points at) up to twice the file's size and 1 MB.
struct RawCopyBudget {
  uint64_t left = 0;
  uint64_t againLeft = 0;
  std::set<std::pair<uint64_t, uint64_t>> seen;  // (offset, bytes) of values copied

  explicit RawCopyBudget(uint64_t fileSize)
      : left(fileSize), againLeft(fileSize > (UINT64_MAX >> 2) ? UINT64_MAX : 2 * fileSize + (uint64_t{1} << 20)) {}
};

// Takes the current page's strip and longer values from the budget; false
// (with the reason) when the page would pass it.
bool TakePageCopy(RawCopyBudget* budget) {
  uint64_t first = ValueOf(kTagStripByteCounts);
  uint64_t again = 0;
  std::vector<std::pair<uint64_t, uint64_t>> fresh;
  for (uint16_t tag : {kTagDocumentName, kTagXResolution, kTagYResolution, kTagDateTime}) {
    if (!Present(tag)) continue;
    const RawIfdEntry& e = Entry(tag);
    const uint64_t bytes = tag == kTagXResolution || tag == kTagYResolution ? kRationalSize : e.count;
    if (bytes <= 4) continue;  // held in the entry itself
    const std::pair<uint64_t, uint64_t> where{e.value, bytes};
    if (budget->seen.count(where) != 0 || std::find(fresh.begin(), fresh.end(), where) != fresh.end()) {
      again += bytes;
    } else {
      fresh.push_back(where);
      first += bytes;
    }
  }
  if (first > budget->left || again > budget->againLeft) {
    std::printf("*** page would copy %llu bytes (%llu of them again), more than the file holds for it: "
                "page refused\n",
                static_cast<unsigned long long>(first + again), static_cast<unsigned long long>(again));
    return false;
  }
  budget->left -= first;
  budget->againLeft -= again;
  budget->seen.insert(fresh.begin(), fresh.end());
  return true;
}

uint16_t Le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
uint32_t Le32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Stores the 12-byte entry at bytes when its tag is one of the nineteen
// (without its extra data); false for any other tag.
bool StoreEntry(const uint8_t* bytes) {
  const uint16_t tag = Le16(bytes);
  const int index = TagIndex(tag);
  if (index < 0) return false;
  RawIfdEntry& entry = RawPageTags.entries[index];
  entry.tag = tag;
  entry.type = Le16(bytes + 2);
  entry.count = Le32(bytes + 4);
  entry.value = Le32(bytes + 8);
  return true;
}

// Reads the extra data of a stored entry (its text or its rational); true
// for a tag without any.
bool ReadExtraData(int fd, uint16_t tag) {
  const RawIfdEntry& entry = Entry(tag);
  switch (tag) {
    case kTagDocumentName: return ReadText(fd, entry, RawPageTags.documentName);
    case kTagDateTime: return ReadText(fd, entry, RawPageTags.dateTime);
    case kTagXResolution: return ReadRational(fd, entry, RawPageTags.xResolution);
    case kTagYResolution: return ReadRational(fd, entry, RawPageTags.yResolution);
    default: return true;
  }
}

// What reading one directory found.
struct RawDirectory {
  bool refused = false;  // not a directory to name: the split ends
  bool usable = false;   // every entry and its extra data could be read
  int64_t next = -1;     // offset of the next directory; -1 when unreadable
};

// Reads the directory at `at` into RawPageTags: its entry count, then its
// entries and the next offset in one read, then the extra data of the tags
// it holds, once each (of repeated entries the last counts). *budget is what
// may still be read of directories; it shrinks by this one's size.
RawDirectory ReadDirectory(int fd, int64_t at, uint64_t* budget) {
  RawDirectory d;
  int64_t p = at;
  const int32_t entries = ReadRawShort(fd, &p);
  if (entries < 0) return d;  // named, unusable, and the chain ends
  if (entries > kMaxDirectoryEntries) {
    std::printf("*** directory at %lld claims %d entries, more than %d: split ends\n",
                static_cast<long long>(at), static_cast<int>(entries), kMaxDirectoryEntries);
    d.refused = true;
    return d;
  }
  const size_t size = 2 + static_cast<size_t>(entries) * kEntrySize + 4;
  if (size > *budget) {
    std::printf("*** directory at %lld would read more than the file holds: split ends\n",
                static_cast<long long>(at));
    d.refused = true;
    return d;
  }
  *budget -= size;
  std::vector<uint8_t> body(size - 2);
  if (!ReadExactAt(fd, at + 2, body.data(), body.size())) {
    std::printf("*** directory at %lld runs past the end of the file\n", static_cast<long long>(at));
    return d;
  }
  bool stored[RAW_PAGE_TAG_COUNT] = {};
  for (int32_t i = 0; i < entries; ++i) {
    const uint8_t* e = body.data() + static_cast<size_t>(i) * kEntrySize;
    if (StoreEntry(e)) stored[TagIndex(Le16(e))] = true;
  }
  d.usable = true;
  for (int i = 0; d.usable && i < RAW_PAGE_TAG_COUNT; ++i) {
    if (stored[i]) d.usable = ReadExtraData(fd, RawPageTagNumbers[i]);
  }
  d.next = Le32(body.data() + body.size() - 4);
  return d;
}

// A text of up to four bytes lives in the entry's value field itself (readers
// take it from there, not from an offset): its bytes as a little-endian value.
uint32_t InlineText(const char* text, uint32_t count) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < count; ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
  }
  return value;
}

}  // namespace

int32_t ReadRawShort(int fd, int64_t* position) {
  const off_t reached = lseek(fd, static_cast<off_t>(*position), SEEK_SET);
  if (reached != *position) {
    std::printf("*** sint( in, Addr ) RetAddr Error ... Addr=%ld, RetAddr=%ld Stop!!\n",
                static_cast<long>(*position), static_cast<long>(reached));
    return -1;
  }
  uint8_t b[2];
  if (!ReadExactAt(fd, *position, b, sizeof b)) {
    std::printf("*** sint( in, Addr ) RetSize Error... Stop!!\n");
    return -1;
  }
  *position += 2;
  return b[0] | (b[1] << 8);
}

int64_t ReadRawLong(int fd, int64_t* position) {
  const off_t reached = lseek(fd, static_cast<off_t>(*position), SEEK_SET);
  if (reached != *position) {
    std::printf("*** lint( in, Addr ) RetAddr Error ... Addr=%ld, RetAddr=%ld Stop!!\n",
                static_cast<long>(*position), static_cast<long>(reached));
    return -1;
  }
  uint8_t b[4];
  if (!ReadExactAt(fd, *position, b, sizeof b)) {
    std::printf("*** lint( in, Addr ) RetSize Error... Stop!!\n");
    return -1;
  }
  *position += 4;
  return static_cast<int64_t>(b[0]) | (static_cast<int64_t>(b[1]) << 8) |
         (static_cast<int64_t>(b[2]) << 16) | (static_cast<int64_t>(b[3]) << 24);
}

int WriteRawShort(int fd, uint16_t value, int64_t* written) {
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  if (!WriteAll(fd, b, sizeof b)) return -1;
  *written += 2;
  return 0;
}

int WriteRawLong(int fd, uint32_t value, int64_t* written) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  if (!WriteAll(fd, b, sizeof b)) return -1;
  *written += 4;
  return 0;
}

int ReadRawIfdEntry(int fd, int64_t* position) {
  uint8_t bytes[kEntrySize];
  const bool read = ReadExactAt(fd, *position, bytes, sizeof bytes);
  *position += kEntrySize;
  if (!read) return 0;
  if (!StoreEntry(bytes)) return 1;  // a tag the page layout does not carry
  return ReadExtraData(fd, Le16(bytes)) ? 1 : 0;
}

int WriteRawTiffPage(int sourceFd, int outFd, int64_t* written) {
  const uint32_t d = Present(kTagDocumentName) ? Entry(kTagDocumentName).count : 0;
  const uint32_t t = Present(kTagDateTime) ? Entry(kTagDateTime).count : 0;
  if (d > RAW_TEXT_SIZE || t > RAW_TEXT_SIZE) return 0;
  const uint32_t documentAt = kPageDataStart;
  const uint32_t xResolutionAt = documentAt + d;
  const uint32_t yResolutionAt = xResolutionAt + kRationalSize;
  const uint32_t dateTimeAt = yResolutionAt + kRationalSize;
  const uint32_t stripAt = dateTimeAt + t + 4;
  const uint32_t stripOffset = ValueOf(kTagStripOffsets);
  const uint32_t stripSize = ValueOf(kTagStripByteCounts);

  bool ok = lseek(outFd, 0, SEEK_SET) == 0;
  // Header: little-endian, version 42, directory at 8.
  ok = ok && WriteRawShort(outFd, 0x4949, written) == 0 &&
       WriteRawShort(outFd, 42, written) == 0 && WriteRawLong(outFd, kHeaderSize, written) == 0;
  ok = ok && WriteRawShort(outFd, RAW_PAGE_TAG_COUNT, written) == 0;
  for (int i = 0; ok && i < RAW_PAGE_TAG_COUNT; ++i) {
    const RawIfdEntry& e = RawPageTags.entries[i];
    uint32_t value = e.value;
    switch (RawPageTagNumbers[i]) {
      case kTagDocumentName:
        value = d <= 4 ? InlineText(RawPageTags.documentName, d) : documentAt;
        break;
      case kTagXResolution: value = xResolutionAt; break;
      case kTagYResolution: value = yResolutionAt; break;
      case kTagDateTime:
        value = t <= 4 ? InlineText(kRawPageDateTime, t) : dateTimeAt;
        break;
      case kTagStripOffsets: value = stripAt; break;
      default: break;
    }
    // An entry the source page lacks still carries its tag number, so the
    // directory stays in tag order.
    ok = WriteRawShort(outFd, RawPageTagNumbers[i], written) == 0 &&
         WriteRawShort(outFd, e.type, written) == 0 &&
         WriteRawLong(outFd, e.count, written) == 0 && WriteRawLong(outFd, value, written) == 0;
  }
  ok = ok && WriteRawLong(outFd, 0, written) == 0;  // no further directory
  ok = ok && WriteAll(outFd, RawPageTags.documentName, d);
  if (ok) *written += d;
  ok = ok && WriteRawLong(outFd, RawPageTags.xResolution[0], written) == 0 &&
       WriteRawLong(outFd, RawPageTags.xResolution[1], written) == 0 &&
       WriteRawLong(outFd, RawPageTags.yResolution[0], written) == 0 &&
       WriteRawLong(outFd, RawPageTags.yResolution[1], written) == 0;
  if (ok) {
    // The fixed date text, with the entry's count of bytes (zeros past it).
    std::memset(RawPageTags.dateTime, 0, sizeof RawPageTags.dateTime);
    std::memcpy(RawPageTags.dateTime, kRawPageDateTime, sizeof kRawPageDateTime);
    ok = WriteAll(outFd, RawPageTags.dateTime, t);
    if (ok) *written += t;
  }
  ok = ok && WriteRawLong(outFd, 0, written) == 0;
  // The strip, copied unchanged from the source.
  uint8_t chunk[65536];
  uint32_t done = 0;
  while (ok && done < stripSize) {
    const uint32_t n = std::min<uint32_t>(sizeof chunk, stripSize - done);
    ok = ReadExactAt(sourceFd, static_cast<int64_t>(stripOffset) + done, chunk, n) &&
         WriteAll(outFd, chunk, n);
    if (ok) *written += n;
    done += n;
  }
  ok = ok && WriteRawLong(outFd, 0, written) == 0;
  return ok ? 1 : 0;
}

int NextSplitName(int n) {
  if (n < 0) return -1;
  const int round = n / SPLIT_NAMES_PER_PREFIX;
  if (round > 0) {
    if (!SplitNamePrefix.isDefault || kDefaultPrefix[0] + round > kLastDefaultLetter) {
      std::fprintf(stderr, "%s: too many files.\n", SplitNamePrefix.prefix);
      return -1;
    }
    SplitNamePrefix.prefix[0] = static_cast<char>(kDefaultPrefix[0] + round);
  }
  const int inRound = n % SPLIT_NAMES_PER_PREFIX;
  SplitNamePrefix.letters[0] = static_cast<char>('a' + inRound / 26);
  SplitNamePrefix.letters[1] = static_cast<char>('a' + inRound % 26);
  SplitNamePrefix.letters[2] = '\0';
  return 0;
}

void FormatSplitName(char* out) {
  std::snprintf(out, SPLIT_NAME_PREFIX_SIZE + 8, "%s%s.tif", SplitNamePrefix.prefix,
                SplitNamePrefix.letters);
}

// Copies the caller's prefix into the name state ("x", the default, when it is
// empty or null) and restarts the letters. False when it does not fit.
bool SetSplitPrefix(const char* prefix) {
  if (prefix == nullptr || prefix[0] == '\0') prefix = kDefaultPrefix;
  const size_t length = std::strlen(prefix);
  if (length >= sizeof SplitNamePrefix.prefix) {
    std::fprintf(stderr, "split file prefix of %zu bytes is too long.\n", length);
    return false;
  }
  std::memcpy(SplitNamePrefix.prefix, prefix, length + 1);
  SplitNamePrefix.isDefault = prefix == kDefaultPrefix ? 1 : 0;
  SplitNamePrefix.letters[0] = '\0';
  return true;
}

int SplitTiffRaw(const char* source, const char* prefix) {
  if (!SetSplitPrefix(prefix)) return 0;
  // A pipe or a device as the source is refused, never waited on.
  const int in = codec::OpenInputDescriptor(source);
  if (in < 0) return 0;
  struct stat st {};
  const uint64_t fileSize = fstat(in, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  uint64_t directoryBudget = fileSize;
  RawCopyBudget budget(fileSize);
  int64_t position = 4;
  int64_t directory = ReadRawLong(in, &position);
  std::set<int64_t> seen;
  int names = 0;
  char name[SPLIT_NAME_PREFIX_SIZE + 8];
  while (true) {
    seen.insert(directory);
    RawPageTags = RawPageTagSet{};  // every page starts from an empty record
    const RawDirectory read = ReadDirectory(in, directory, &directoryBudget);
    if (read.refused) break;
    if (NextSplitName(names) != 0) break;
    ++names;
    if (read.usable && PageIsWritable(fileSize, budget.left) && TakePageCopy(&budget)) {
      FormatSplitName(name);
      // A page that cannot be written ends the split: the pages written so
      // far stay, and the result says that not all of them could be.
      if (IsSameFile(source, name)) {
        std::printf("*** %s is the document being split: page not written, split ends\n", name);
        names = kRawSplitCannotWrite;
        break;
      }
      // Written under a temporary name that then replaces the page's own
      // directory entry: a link planted at the name is never written through.
      ReplacementFile page;
      const int out = page.OpenOwnName(name) ? page.OpenTemporaryForWriting() : -1;
      int64_t written = 0;
      const bool ok = out >= 0 && WriteRawTiffPage(in, out, &written) == 1;
      if (out < 0 || close(out) != 0 || !ok || !page.Commit()) {
        std::fprintf(stderr, "%s: cannot be written; split ends.\n", name);
        names = kRawSplitCannotWrite;
        break;
      }
    }
    if (read.next < 1) break;
    if (seen.count(read.next) != 0) {
      std::printf("*** directory at %ld seen before: split ends\n", static_cast<long>(read.next));
      break;
    }
    directory = read.next;
  }
  close(in);
  return names;
}
