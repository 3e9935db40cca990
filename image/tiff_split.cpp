// Splitting a multi-page TIFF through libtiff: every directory's tags and its
// still-compressed strips or tiles are copied into a file of its own. A file
// whose first directory is no page becomes one bilevel fax page instead.
#include "image/tiff_split.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "image/codec_util.h"
#include "image/tiff_input.h"
#include "image/convert_writers.h"
#include "image/image_file.h"
#include "image/image_raii.h"
#include "image/output_file.h"

namespace {

constexpr int kSplitCannotOpen = 0;
constexpr int kSplitCopyFailed = -1;
constexpr int kSplitCannotCreate = -2;
// libtiff's messages about a document allowed for each page beside the
// handle's first bound.
constexpr uint64_t kMessagesPerPage = 16;

using TiffHandle = raii::UniqueTiff;

template <typename T>
void CopyField(TIFF* in, TIFF* out, ttag_t tag) {
  T value{};
  if (TIFFGetField(in, tag, &value)) TIFFSetField(out, tag, value);
}

void CopyPair(TIFF* in, TIFF* out, ttag_t tag) {
  uint16_t a = 0, b = 0;
  if (TIFFGetField(in, tag, &a, &b)) TIFFSetField(out, tag, a, b);
}

// The size of the file behind a libtiff handle; a byte count beyond it is
// forged and is never allocated.
uint64_t FileSizeOf(TIFF* tif) {
  struct stat st {};
  if (fstat(TIFFFileno(tif), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// The text tags a page copy carries, in the order they are copied.
constexpr ttag_t kTextTags[] = {TIFFTAG_ARTIST,       TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,
                                TIFFTAG_MODEL,        TIFFTAG_SOFTWARE,         TIFFTAG_DATETIME,
                                TIFFTAG_HOSTCOMPUTER, TIFFTAG_PAGENAME,         TIFFTAG_DOCUMENTNAME};

// A TIFF entry's value of up to four bytes is stored in the entry itself;
// a longer one takes bytes of its own in the file. Page files are classic
// TIFF: their values of more than four bytes are what a page copies.
constexpr uint64_t kInlineValueBytes = 4;

// The bytes a longer value takes in the document: where it starts and how
// many there are.
struct Stretch {
  uint64_t at = 0;
  uint64_t size = 0;
  bool operator<(const Stretch& o) const { return at != o.at ? at < o.at : size < o.size; }
};

// An entry of the current directory whose value lies apart from it.
struct StoredValue {
  uint16_t tag = 0;
  Stretch where;
};

// The most entries a directory may have: the TIFF library reads no
// directory of more.
constexpr uint64_t kMostDirectoryEntries = 4096;

uint64_t FromBytes(const uint8_t* b, int n, bool bigEndian) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint64_t{b[bigEndian ? n - 1 - i : i]} << (8 * i);
  return v;
}

// The values of the directory libtiff has just read that lie apart from
// their entries, read from the directory's own bytes (either byte order,
// classic or BigTIFF): the library hands out a value, not where the document
// keeps it. Empty when the directory cannot be read again.
std::vector<StoredValue> StoredValues(TIFF* in) {
  std::vector<StoredValue> values;
  const int fd = TIFFFileno(in);
  const bool big = TIFFIsBigTIFF(in) != 0;
  const bool bigEndian = TIFFIsBigEndian(in) != 0;
  const int countSize = big ? 8 : 2;
  const int offsetSize = big ? 8 : 4;
  const size_t entrySize = 4 + 2 * static_cast<size_t>(offsetSize);
  const uint64_t at = TIFFCurrentDirOffset(in);
  uint8_t head[8];
  if (fd < 0 || pread(fd, head, countSize, static_cast<off_t>(at)) != countSize) return values;
  const uint64_t entries = FromBytes(head, countSize, bigEndian);
  if (entries > kMostDirectoryEntries) return values;
  std::vector<uint8_t> bytes(static_cast<size_t>(entries) * entrySize);
  if (pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(at + countSize)) !=
      static_cast<ssize_t>(bytes.size())) {
    return values;
  }
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* e = bytes.data() + i * entrySize;
    const uint64_t width = static_cast<uint64_t>(TIFFDataWidth(static_cast<TIFFDataType>(FromBytes(e + 2, 2, bigEndian))));
    const uint64_t count = FromBytes(e + 4, offsetSize, bigEndian);
    if (width == 0 || count > UINT64_MAX / width || count * width <= static_cast<uint64_t>(offsetSize)) continue;
    values.push_back({static_cast<uint16_t>(FromBytes(e, 2, bigEndian)),
                      {FromBytes(e + 4 + offsetSize, offsetSize, bigEndian), count * width}});
  }
  return values;
}

// What one page would copy beyond its entries, split in two: bytes that
// count against what the document holds (its strips or tiles, each time,
// and the first copy of each stored value), and copies of values that an
// earlier page, or another tag of this one, copied already.
struct PageCopy {
  uint64_t first = 0;
  uint64_t again = 0;
};

void AddSaturating(uint64_t* total, uint64_t n) { *total = n > UINT64_MAX - *total ? UINT64_MAX : *total + n; }

// Sorts out the values of the current directory that a copy writes apart
// from its entries: its strip (or tile) tables, colour map, longer texts,
// extra samples and resolutions. A value stored where a value already copied
// was stored is copied again; the first copy of a stored value counts
// against the document up to the bytes it takes there (a page file may hold
// it wider than the document does), the rest with the copies again. `seen`
// gains the stretches of this page's values.
class ValueCharges {
 public:
  ValueCharges(TIFF* in, std::set<Stretch>* seen, PageCopy* copy)
      : stored_(StoredValues(in)), seen_(seen), copy_(copy) {}

  void Add(uint16_t tag, uint64_t bytes) {
    if (bytes <= kInlineValueBytes) return;
    const StoredValue* stored = nullptr;
    for (const StoredValue& v : stored_) {
      if (v.tag == tag) {
        stored = &v;
        break;
      }
    }
    if (stored == nullptr) {
      // Not stored apart in the document: a value the library made up (byte
      // counts of a directory without them) or held in a BigTIFF entry.
      AddSaturating(&copy_->again, bytes);
      return;
    }
    if (!seen_->insert(stored->where).second) {
      AddSaturating(&copy_->again, bytes);
      return;
    }
    const uint64_t held = bytes < stored->where.size ? bytes : stored->where.size;
    AddSaturating(&copy_->first, held);
    AddSaturating(&copy_->again, bytes - held);
  }

 private:
  std::vector<StoredValue> stored_;
  std::set<Stretch>* seen_;
  PageCopy* copy_;
};

// The rational tags a page copy carries (eight bytes each, apart).
constexpr ttag_t kRationalTags[] = {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION, TIFFTAG_XPOSITION,
                                    TIFFTAG_YPOSITION};

// The tags a page copy carries that the library writes once per sample, two
// bytes each.
constexpr ttag_t kPerSampleTags[] = {TIFFTAG_BITSPERSAMPLE, TIFFTAG_MINSAMPLEVALUE, TIFFTAG_MAXSAMPLEVALUE};

// What a copy of the current directory writes beyond its entries: its
// strips' or tiles' raw bytes, its strip or tile tables and the other tag
// values stored apart from the entries. A document holds these for every
// page it has, so what all pages copy adds up to at most its size, except
// values that several pages point at (a document's one colour map): those
// are held once and copied for each page. Saturates rather than overflows.
PageCopy PageCopyOf(TIFF* in, std::set<Stretch>* seen) {
  PageCopy copy;
  ValueCharges values(in, seen, &copy);
  const bool tiled = TIFFIsTiled(in) != 0;
  const uint64_t chunks = tiled ? TIFFNumberOfTiles(in) : TIFFNumberOfStrips(in);
  // The page file's tables: an offset and a byte count of four bytes each
  // per strip or tile.
  const uint64_t table = chunks * 4;
  values.Add(tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, table);
  values.Add(tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, table);
  uint64_t* counts = nullptr;
  if (TIFFGetField(in, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) && counts != nullptr) {
    for (uint64_t i = 0; i < chunks; ++i) AddSaturating(&copy.first, counts[i]);
  }
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue)) {
    uint16_t bits = 1;
    TIFFGetField(in, TIFFTAG_BITSPERSAMPLE, &bits);
    values.Add(TIFFTAG_COLORMAP, bits < 32 ? (uint64_t{3} * sizeof(uint16_t)) << bits : UINT64_MAX);
  }
  for (ttag_t tag : kTextTags) {
    const char* text = nullptr;
    if (TIFFGetField(in, tag, &text) && text != nullptr) values.Add(static_cast<uint16_t>(tag), std::strlen(text) + 1);
  }
  for (ttag_t tag : kRationalTags) {
    float value = 0;
    if (TIFFGetField(in, tag, &value)) values.Add(static_cast<uint16_t>(tag), 8);
  }
  // A page file holds these once per sample, though a document may hold
  // each as one value in its entry: a page claiming tens of thousands of
  // samples writes hundreds of KB of them.
  uint16_t samplesPerPixel = 1;
  TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  for (ttag_t tag : kPerSampleTags) {
    uint16_t value = 0;
    if (TIFFGetField(in, tag, &value)) values.Add(static_cast<uint16_t>(tag), uint64_t{samplesPerPixel} * sizeof(uint16_t));
  }
  uint16_t extra = 0;
  uint16_t* samples = nullptr;
  if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extra, &samples)) {
    values.Add(TIFFTAG_EXTRASAMPLES, uint64_t{extra} * sizeof(uint16_t));
  }
  return copy;
}

// What the pages of one split may still copy. Pages of a real document,
// fax or not, have strips and tables of their own and fit what the document
// holds; pages whose strips all point at one stretch, or at one pair of
// tables, would write it again for every strip or page, and are refused
// before any of their bytes are written. Values that real documents share
// between their pages (a colour map, a text) are copied into every page
// file: their copies after the first have a bound of their own, twice the
// document and 1 MB, so that a document sharing a large map splits whole
// while a small one cannot make the split write hundreds of times its size.
class SplitBudget {
 public:
  explicit SplitBudget(uint64_t documentSize)
      : left_(documentSize), againLeft_(documentSize > (UINT64_MAX - kAgainSlack) / 2
                                            ? UINT64_MAX
                                            : 2 * documentSize + kAgainSlack) {}

  // Takes the current page's copy from the budget; false, with the reason
  // on stderr naming the page file, when it does not fit.
  bool Take(TIFF* in, const char* name) {
    const PageCopy copy = PageCopyOf(in, &seen_);
    if (copy.first > left_) {
      std::fprintf(stderr,
                   "%s: not written: the page would copy %llu bytes, more than the %llu bytes the document "
                   "holds for it\n",
                   name, static_cast<unsigned long long>(copy.first), static_cast<unsigned long long>(left_));
      return false;
    }
    if (copy.again > againLeft_) {
      std::fprintf(stderr,
                   "%s: not written: the page would copy again %llu bytes that earlier pages copied, more than "
                   "the %llu bytes left for such copies\n",
                   name, static_cast<unsigned long long>(copy.again), static_cast<unsigned long long>(againLeft_));
      return false;
    }
    left_ -= copy.first;
    againLeft_ -= copy.again;
    return true;
  }

 private:
  static constexpr uint64_t kAgainSlack = uint64_t{1} << 20;
  uint64_t left_;
  uint64_t againLeft_;
  std::set<Stretch> seen_;
};

// The strips or tiles of the input, read through one window of the file:
// the chunks of a real file lie one after another, so most of them are
// copied out of a window read before, not read one by one.
class ChunkWindow {
 public:
  ChunkWindow(TIFF* in, uint64_t fileSize) : fd_(TIFFFileno(in)), fileSize_(fileSize) {}

  // The count bytes at offset; null when they lie beyond the file or cannot
  // be read.
  const uint8_t* Bytes(uint64_t offset, uint64_t count) {
    if (offset > fileSize_ || count > fileSize_ - offset) return nullptr;
    if (offset >= at_ && offset - at_ <= held_ && count <= held_ - (offset - at_)) {
      return window_.data() + (offset - at_);
    }
    // A chunk elsewhere: the window starts at it, and takes in what follows
    // it up to the window's size.
    const uint64_t want = std::max<uint64_t>(count, std::min<uint64_t>(kWindow, fileSize_ - offset));
    if (window_.size() < want) window_.resize(static_cast<size_t>(want));
    held_ = 0;
    at_ = offset;
    while (held_ < want) {
      const ssize_t n = pread(fd_, window_.data() + held_, static_cast<size_t>(want - held_),
                              static_cast<off_t>(offset + held_));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      held_ += static_cast<uint64_t>(n);
    }
    return held_ >= count ? window_.data() : nullptr;
  }

 private:
  static constexpr uint64_t kWindow = 32 * 1024;
  int fd_;
  uint64_t fileSize_;
  std::vector<uint8_t> window_;
  uint64_t at_ = 0;
  uint64_t held_ = 0;
};

// Copies every strip (or tile) raw: count chunks, their offsets and byte
// counts and the libtiff write call for the kind.
template <typename WriteRaw>
int CopyRawChunks(TIFF* in, TIFF* out, uint32_t count, ttag_t offsetsTag, ttag_t countsTag, WriteRaw writeRaw) {
  uint64_t* offsets = nullptr;
  uint64_t* byteCounts = nullptr;
  if (!TIFFGetField(in, offsetsTag, &offsets) || offsets == nullptr) return 0;
  if (!TIFFGetField(in, countsTag, &byteCounts) || byteCounts == nullptr) return 0;
  const uint64_t fileSize = FileSizeOf(in);
  // The decoded size of a strip is what its tags claim (gigabytes, in a file
  // of a few bytes); its raw bytes never exceed the file, so neither does the
  // window they are copied through.
  ChunkWindow window(in, fileSize);
  // Chunks of a real file lie side by side, so together they hold at most
  // the file; chunks that all point at one stretch would copy it again for
  // each of them.
  uint64_t copied = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t bytes = byteCounts[i];
    if (bytes > fileSize - copied) {
      std::fprintf(stderr, "TIFF chunk %u of %llu bytes would copy more than the file holds\n", i,
                   static_cast<unsigned long long>(bytes));
      return 0;
    }
    copied += bytes;
    // A chunk of no bytes has nothing to copy: the TIFF library refuses to
    // read one too.
    const uint8_t* data = bytes > 0 ? window.Bytes(offsets[i], bytes) : nullptr;
    if (data == nullptr) {
      std::fprintf(stderr, "TIFF chunk %u of %llu bytes at %llu cannot be read\n", i,
                   static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(offsets[i]));
      return 0;
    }
    if (writeRaw(out, i, const_cast<uint8_t*>(data), static_cast<tmsize_t>(bytes)) < 0) return 0;
  }
  return 1;
}

// A page file written through a buffer: libtiff appends every strip with a
// seek and a write of its own, which for pages of many small strips costs
// more than the bytes. The buffer holds one run of bytes written one after
// another and goes to the file when a write lands elsewhere, when it is full
// and when the page is closed. A write that fails marks the page failed.
class PageOutput {
 public:
  explicit PageOutput(int fd) : fd_(fd) {}
  ~PageOutput() {
    if (fd_ >= 0) close(fd_);
  }
  PageOutput(const PageOutput&) = delete;
  PageOutput& operator=(const PageOutput&) = delete;

  // A libtiff handle writing the page, its messages counted as every
  // handle's; null when libtiff cannot start it (the descriptor is then
  // closed with this object).
  TIFF* Open(const char* name) {
    if (fd_ < 0) return nullptr;
    return codec::OpenTiffOutputThrough(name, this, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc).release();
  }
  bool failed() const { return failed_; }

 private:
  static constexpr size_t kBuffer = 64 * 1024;

  static PageOutput* Of(thandle_t h) { return static_cast<PageOutput*>(h); }

  bool Flush() {
    if (!buffer_.empty() && !WriteAt(bufferAt_, buffer_.data(), buffer_.size())) failed_ = true;
    buffer_.clear();
    return !failed_;
  }

  bool WriteAt(uint64_t at, const uint8_t* data, size_t size) {
    while (size > 0) {
      const ssize_t n = pwrite(fd_, data, size, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      at += static_cast<uint64_t>(n);
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  static tmsize_t WriteProc(thandle_t h, void* data, tmsize_t size) {
    PageOutput* o = Of(h);
    if (size < 0 || o->failed_) return -1;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const auto n = static_cast<size_t>(size);
    if (o->position_ != o->bufferAt_ + o->buffer_.size() || o->buffer_.size() + n > kBuffer) {
      if (!o->Flush()) return -1;
    }
    if (n >= kBuffer) {
      if (!o->WriteAt(o->position_, bytes, n)) {
        o->failed_ = true;
        return -1;
      }
    } else {
      if (o->buffer_.empty()) o->bufferAt_ = o->position_;
      o->buffer_.insert(o->buffer_.end(), bytes, bytes + n);
    }
    o->position_ += n;
    o->size_ = std::max(o->size_, o->position_);
    return size;
  }

  static tmsize_t ReadProc(thandle_t h, void* data, tmsize_t size) {
    PageOutput* o = Of(h);
    if (size < 0 || !o->Flush()) return -1;
    const ssize_t n = pread(o->fd_, data, static_cast<size_t>(size), static_cast<off_t>(o->position_));
    if (n > 0) o->position_ += static_cast<uint64_t>(n);
    return n;
  }

  static toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
    PageOutput* o = Of(h);
    const uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? o->position_ : o->size_;
    if (offset > static_cast<toff_t>(INT64_MAX) - base) return static_cast<toff_t>(-1);
    o->position_ = base + offset;
    return o->position_;
  }

  static int CloseProc(thandle_t h) {
    PageOutput* o = Of(h);
    o->Flush();
    const int r = o->fd_ >= 0 ? close(o->fd_) : 0;
    o->fd_ = -1;
    if (r != 0) o->failed_ = true;
    return o->failed_ ? -1 : 0;
  }

  static toff_t SizeProc(thandle_t h) { return Of(h)->size_; }
  int fd_;
  bool failed_ = false;
  uint64_t position_ = 0;
  uint64_t size_ = 0;
  uint64_t bufferAt_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace

int CopyTiffStrips(TIFF* in, TIFF* out) {
  return CopyRawChunks(in, out, TIFFNumberOfStrips(in), TIFFTAG_STRIPOFFSETS, TIFFTAG_STRIPBYTECOUNTS,
                       TIFFWriteRawStrip);
}

int CopyTiffTiles(TIFF* in, TIFF* out) {
  return CopyRawChunks(in, out, TIFFNumberOfTiles(in), TIFFTAG_TILEOFFSETS, TIFFTAG_TILEBYTECOUNTS,
                       TIFFWriteRawTile);
}

int CopyTiffDirectory(TIFF* in, TIFF* out) {
  // JPEG data needs its tables and the old-style JPEG fields, which a copy of
  // the listed tags leaves behind: such a page would come out unreadable.
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetField(in, TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG) {
    std::fprintf(stderr, "JPEG-compressed TIFF page cannot be copied\n");
    return 0;
  }
  CopyField<uint32_t>(in, out, TIFFTAG_SUBFILETYPE);
  CopyField<uint32_t>(in, out, TIFFTAG_TILEWIDTH);
  CopyField<uint32_t>(in, out, TIFFTAG_TILELENGTH);
  CopyField<uint32_t>(in, out, TIFFTAG_IMAGEWIDTH);
  CopyField<uint32_t>(in, out, TIFFTAG_IMAGELENGTH);
  CopyField<uint16_t>(in, out, TIFFTAG_BITSPERSAMPLE);
  CopyField<uint16_t>(in, out, TIFFTAG_COMPRESSION);
  CopyField<uint16_t>(in, out, TIFFTAG_PREDICTOR);
  CopyField<uint16_t>(in, out, TIFFTAG_PHOTOMETRIC);
  CopyField<uint16_t>(in, out, TIFFTAG_THRESHHOLDING);
  CopyField<uint16_t>(in, out, TIFFTAG_FILLORDER);
  CopyField<uint16_t>(in, out, TIFFTAG_ORIENTATION);
  CopyField<uint16_t>(in, out, TIFFTAG_SAMPLESPERPIXEL);
  CopyField<uint16_t>(in, out, TIFFTAG_MINSAMPLEVALUE);
  CopyField<uint16_t>(in, out, TIFFTAG_MAXSAMPLEVALUE);
  CopyField<float>(in, out, TIFFTAG_XRESOLUTION);
  CopyField<float>(in, out, TIFFTAG_YRESOLUTION);
  CopyField<uint32_t>(in, out, TIFFTAG_GROUP3OPTIONS);
  CopyField<uint32_t>(in, out, TIFFTAG_GROUP4OPTIONS);
  CopyField<uint16_t>(in, out, TIFFTAG_RESOLUTIONUNIT);
  CopyField<uint16_t>(in, out, TIFFTAG_PLANARCONFIG);
  CopyField<uint32_t>(in, out, TIFFTAG_ROWSPERSTRIP);
  CopyField<float>(in, out, TIFFTAG_XPOSITION);
  CopyField<float>(in, out, TIFFTAG_YPOSITION);
  CopyField<uint32_t>(in, out, TIFFTAG_IMAGEDEPTH);
  CopyField<uint32_t>(in, out, TIFFTAG_TILEDEPTH);
  {
    uint16_t count = 0;
    uint16_t* samples = nullptr;
    if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &count, &samples)) {
      TIFFSetField(out, TIFFTAG_EXTRASAMPLES, count, samples);
    }
  }
  {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue)) {
      TIFFSetField(out, TIFFTAG_COLORMAP, red, green, blue);
    }
  }
  CopyPair(in, out, TIFFTAG_PAGENUMBER);
  for (ttag_t tag : kTextTags) CopyField<const char*>(in, out, tag);
  return TIFFIsTiled(in) ? CopyTiffTiles(in, out) : CopyTiffStrips(in, out);
}

int SplitTiffDirectories(const char* source, const char* prefix) {
  if (!SetSplitPrefix(prefix)) return kSplitCannotCreate;
  // A pipe or a device as the source is refused, never waited on.
  TiffHandle in(codec::OpenTiffInput(source));
  if (!in) return kSplitCannotOpen;
  char name[SPLIT_NAME_PREFIX_SIZE + 8];
  int written = 0;
  SplitBudget budget(codec::TiffInputSize(in.get()));
  do {
    // libtiff's messages about the document (its directories' odd tags,
    // say) are allowed a few more for every page.
    codec::AllowTiffMessages(in.get(), kMessagesPerPage);
    if (NextSplitName(written) != 0) return kSplitCannotCreate;
    FormatSplitName(name);
    // A page file must never be the document being split.
    if (IsSameFile(source, name)) {
      std::fprintf(stderr, "%s: page file would replace the document being split\n", name);
      return kSplitCannotCreate;
    }
    if (!budget.Take(in.get(), name)) return kSplitCopyFailed;
    std::fprintf(stderr, "writing page %s\n", name);
    // The page is written under a temporary name and renamed over its own:
    // a link or anything else planted at the name is replaced, never written
    // through, and a half-copied page never appears.
    ReplacementFile page;
    if (!page.OpenOwnName(name)) return kSplitCannotCreate;
    PageOutput output(page.OpenTemporaryForWriting());
    TiffHandle out(output.Open(name));
    if (!out) return kSplitCannotCreate;
    const bool copied = CopyTiffDirectory(in.get(), out.get()) == 1;
    out.reset();
    if (output.failed()) {
      std::fprintf(stderr, "%s: cannot be written\n", name);
      return kSplitCopyFailed;
    }
    if (!copied) return kSplitCopyFailed;
    if (!page.Commit()) return kSplitCannotCreate;
    ++written;
  } while (TIFFReadDirectory(in.get()));
  // A document that made libtiff say too much is damaged, though what it
  // said may only have ended the directories early.
  if (codec::TiffInputDamaged(in.get())) return kSplitCopyFailed;
  return written;
}

int SplitTiffPages(const char* source, const char* prefix) {
  if (IsTiffMultiPage(source) != 0) return SplitTiffDirectories(source, prefix);
  // Not marked as a page: the whole picture becomes one bilevel fax page.
  if (!SetSplitPrefix(prefix) || NextSplitName(0) != 0) return kSplitCannotCreate;
  char name[SPLIT_NAME_PREFIX_SIZE + 8];
  FormatSplitName(name);
  // The name is ours, not the caller's: the page goes to a temporary that
  // replaces the directory entry, whatever stands there.
  if (IsSameFile(source, name)) {
    std::fprintf(stderr, "%s: page file would replace the document being split\n", name);
    return kSplitCannotCreate;
  }
  ReplacementFile page;
  if (!page.OpenOwnName(name)) return kSplitCannotCreate;
  const int result = ConvertImageFile(source, page.path(), IMG_TIFF, 0, 0, 0, 0, 0,
                                      COLOR_MODE_BILEVEL, 1, DITHER_ON, 0);
  if (result == 0) return page.Commit() ? 1 : kSplitCannotCreate;
  if (result == CONVERT_ERR_FIRST_INPUT) return kSplitCannotOpen;
  if (result == IMG_ERR_OPEN) return kSplitCannotCreate;
  return kSplitCopyFailed;
}
