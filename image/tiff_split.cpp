// Splitting a multi-page TIFF through libtiff: every directory's tags and its
// still-compressed strips or tiles are copied into a file of its own. A file
// whose first directory is no page becomes one bilevel fax page instead.
#include "image/tiff_split.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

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

struct TiffBuffer {
  void* data = nullptr;
  tmsize_t size = 0;
  ~TiffBuffer() { _TIFFfree(data); }
  bool Reserve(tmsize_t wanted) {
    if (wanted <= size) return true;
    void* grown = _TIFFrealloc(data, wanted);
    if (grown == nullptr) return false;
    data = grown;
    size = wanted;
    return true;
  }
};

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
// a longer one takes bytes of its own in the file.
constexpr uint64_t kInlineValueBytes = 4;

// The bytes a copy of the current directory writes beyond its entries: its
// strips' or tiles' raw bytes and the tag values stored apart from the
// entries (colour map, longer texts and extra samples). A document holds
// these for every page it has, so what all pages copy adds up to at most its
// size. Saturates rather than overflows.
uint64_t PageDataBytes(TIFF* in) {
  uint64_t total = 0;
  const auto add = [&total](uint64_t n) { total = n > UINT64_MAX - total ? UINT64_MAX : total + n; };
  const auto addApart = [&add](uint64_t n) { add(n > kInlineValueBytes ? n : 0); };
  const bool tiled = TIFFIsTiled(in) != 0;
  uint64_t* counts = nullptr;
  const ttag_t countsTag = tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS;
  if (TIFFGetField(in, countsTag, &counts) && counts != nullptr) {
    const uint32_t n = tiled ? TIFFNumberOfTiles(in) : TIFFNumberOfStrips(in);
    for (uint32_t i = 0; i < n; ++i) add(counts[i]);
  }
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue)) {
    uint16_t bits = 1;
    TIFFGetField(in, TIFFTAG_BITSPERSAMPLE, &bits);
    add(bits < 32 ? (uint64_t{3} * sizeof(uint16_t)) << bits : UINT64_MAX);
  }
  for (ttag_t tag : kTextTags) {
    const char* text = nullptr;
    if (TIFFGetField(in, tag, &text) && text != nullptr) addApart(std::strlen(text) + 1);
  }
  uint16_t extra = 0;
  uint16_t* samples = nullptr;
  if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extra, &samples)) addApart(uint64_t{extra} * sizeof(uint16_t));
  return total;
}

// Copies every strip (or tile) raw: count chunks, their byte counts and the
// libtiff read and write calls for the kind.
template <typename ReadRaw, typename WriteRaw>
int CopyRawChunks(TIFF* in, TIFF* out, tmsize_t initialSize, uint32_t count, ttag_t countsTag,
                  ReadRaw readRaw, WriteRaw writeRaw) {
  uint64_t* byteCounts = nullptr;
  if (!TIFFGetField(in, countsTag, &byteCounts) || byteCounts == nullptr) return 0;
  const uint64_t fileSize = FileSizeOf(in);
  // The decoded size of a strip is what its tags claim (gigabytes, in a file
  // of a few bytes); its raw bytes never exceed the file, so neither does the
  // buffer they are copied through.
  TiffBuffer buffer;
  const tmsize_t first = static_cast<uint64_t>(initialSize) > fileSize ? static_cast<tmsize_t>(fileSize) : initialSize;
  if (initialSize <= 0 || !buffer.Reserve(first > 0 ? first : 1)) return 0;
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
    if (!buffer.Reserve(static_cast<tmsize_t>(bytes))) return 0;
    const tmsize_t got = readRaw(in, i, buffer.data, static_cast<tmsize_t>(bytes));
    if (got < 0) return 0;
    if (writeRaw(out, i, buffer.data, got) < 0) return 0;
  }
  return 1;
}

}  // namespace

int CopyTiffStrips(TIFF* in, TIFF* out) {
  return CopyRawChunks(in, out, TIFFStripSize(in), TIFFNumberOfStrips(in),
                       TIFFTAG_STRIPBYTECOUNTS, TIFFReadRawStrip, TIFFWriteRawStrip);
}

int CopyTiffTiles(TIFF* in, TIFF* out) {
  return CopyRawChunks(in, out, TIFFTileSize(in), TIFFNumberOfTiles(in), TIFFTAG_TILEBYTECOUNTS,
                       TIFFReadRawTile, TIFFWriteRawTile);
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
  // What the pages may still copy: pages of a real document, fax or not,
  // have strips of their own and fit; pages whose strips all point at one
  // stretch would write it once for every strip, and are refused before any
  // of their bytes are written.
  uint64_t left = codec::TiffInputSize(in.get());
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
    const uint64_t data = PageDataBytes(in.get());
    if (data > left) {
      std::fprintf(stderr,
                   "%s: not written: the page would copy %llu bytes, more than the %llu bytes the document "
                   "holds for it\n",
                   name, static_cast<unsigned long long>(data), static_cast<unsigned long long>(left));
      return kSplitCopyFailed;
    }
    left -= data;
    std::fprintf(stderr, "writing page %s\n", name);
    // The page is written under a temporary name and renamed over its own:
    // a link or anything else planted at the name is replaced, never written
    // through, and a half-copied page never appears.
    ReplacementFile page;
    if (!page.OpenOwnName(name)) return kSplitCannotCreate;
    const int fd = page.OpenTemporaryForWriting();
    TiffHandle out(fd >= 0 ? codec::OpenTiffOutputOnDescriptor(fd, name) : nullptr);
    if (!out) {
      if (fd >= 0) close(fd);  // libtiff keeps the descriptor only when it opens
      return kSplitCannotCreate;
    }
    const bool copied = CopyTiffDirectory(in.get(), out.get()) == 1;
    out.reset();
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
