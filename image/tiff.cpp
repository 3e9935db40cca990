#include "image/tiff.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "image/codec_util.h"
#include "image/image_file.h"
#include "image/image_raii.h"
#include "image/jpeg_decompress.h"
#include "image/pixel_limit.h"
#include "image/raw_image.h"
#include "image/read_note.h"
#include "image/row_reader.h"
#include "image/tiff_input.h"

namespace {

using raii::UniqueBuffer;
using raii::UniqueTiff;

// Outside files are opened for reading through the one helper that never
// blocks on a pipe or a device.
UniqueTiff OpenTiffForReading(const char* path) { return codec::OpenTiffInput(path); }

// Resolutions are whole dots per unit. A missing, zero, negative or fractional
// resolution (at most 1) makes both 1; absurdly large ones are clamped so that
// the aspect correction of the reading dispatcher stays within reason.
constexpr float kTiffMaxResolution = 100000.0f;

void NormaliseResolutions(float* x, float* y) {
  if (!(*x > 1.0f) || !(*y > 1.0f)) {  // also NaN
    *x = 1.0f;
    *y = 1.0f;
  }
  if (*x > kTiffMaxResolution) *x = kTiffMaxResolution;
  if (*y > kTiffMaxResolution) *y = kTiffMaxResolution;
}

// Output byte of every n-bit sample value: 0 black to 255 white. WhiteIsZero
// stores the inverse. An n-bit value spreads evenly over 0..255.
void BuildSampleTable(int bits, uint16_t photometric, uint8_t table[256]) {
  const int maxValue = (1 << bits) - 1;
  for (int v = 0; v <= maxValue; ++v) {
    int level = (v * 255 + maxValue / 2) / maxValue;
    table[v] = static_cast<uint8_t>(photometric == PHOTOMETRIC_MINISWHITE ? 255 - level : level);
  }
}

// Unpacks one row of samples (most significant bits first, rows starting on
// a byte boundary) through the table. src holds at least ceil(count * bits / 8)
// bytes. The last sample is done first, so that dst may be src itself (or
// lie after it): sample i is read from at most byte i of src before byte i of
// dst is written, and no sample before it is read from there.
void ConvertRow(const uint8_t* src, size_t count, int bits, const uint8_t table[256], uint8_t* dst) {
  if (bits == 8) {
    for (size_t i = count; i-- > 0;) dst[i] = table[src[i]];
    return;
  }
  const unsigned mask = (1u << bits) - 1;
  for (size_t i = count; i-- > 0;) {
    const uint64_t bitPos = static_cast<uint64_t>(i) * static_cast<unsigned>(bits);
    size_t byte = bitPos >> 3;
    unsigned shift = static_cast<unsigned>(bitPos & 7);
    // A sample of up to 8 bits lies within two bytes; take both when needed.
    unsigned window = static_cast<unsigned>(src[byte]) << 8;
    if (shift + bits > 8) window |= src[byte + 1];
    dst[i] = table[(window >> (16 - shift - bits)) & mask];
  }
}

}  // namespace

namespace {

// Rows of large LZW strips are read one at a time only when they are at
// least this long (about the longest string of the coder's table).
constexpr tmsize_t kLzwLongRow = 4096;

// What the reader needs of a first image that it takes.
struct TiffLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 1;
  uint16_t samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  float xResolution = 0.0f;
  float yResolution = 0.0f;
  uint32_t headerRows = 0;  // rows blanked at the top of a fax page
  size_t rowSamples = 0;
  tmsize_t scanline = 0;
};

// Reads the tags and checks that the reader takes the image, with the
// reader's messages. *channels is set as soon as the tags are read.
bool ReadTiffLayout(TIFF* tif, TiffLayout* l, uint16_t* channels) {
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &l->bits);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &l->samples);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l->photometric);
  TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
  *channels = l->samples;

  if (planar != PLANARCONFIG_CONTIG) {
    fprintf(stderr, "can only handle single image plane");
    return false;
  }
  if (l->bits > 8 || l->bits == 0) {
    fprintf(stderr, "can only handle bitmap image");
    return false;
  }
  if (l->photometric != PHOTOMETRIC_MINISWHITE && l->photometric != PHOTOMETRIC_MINISBLACK &&
      l->photometric != PHOTOMETRIC_RGB) {
    fprintf(stderr, "PhotometricInterpretation error (%d)", l->photometric);
    return false;
  }
  // Rows are read one scan line at a time, which tiles do not have.
  if (TIFFIsTiled(tif)) {
    fprintf(stderr, "can only handle images stored in strips\n");
    return false;
  }

  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l->width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l->height);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &l->xResolution);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &l->yResolution);
  size_t total = 0;
  // At most four bytes per pixel of the pixel limit, whatever the sample count.
  if (!ImageSizeAllowed(l->width, l->height) || l->samples == 0 ||
      !ImageBufferSize(l->width, l->height, l->samples, &total) ||
      total / 4 > static_cast<size_t>(ImagePixelLimit())) {
    fprintf(stderr, "TIFF image of %u x %u pixels, %u samples, is over the size limit\n", l->width, l->height,
            l->samples);
    return false;
  }
  NormaliseResolutions(&l->xResolution, &l->yResolution);
  const bool bilevel = l->bits == 1 && l->samples == 1;
  l->headerRows = bilevel ? (l->yResolution * 1.5 < l->xResolution ? TIFF_FAX_HEADER_ROWS / 2 : TIFF_FAX_HEADER_ROWS)
                          : 0;
  l->rowSamples = static_cast<size_t>(l->width) * l->samples;
  // A long fax page may warn about many of its rows and still be worth
  // reading; one whose every row warns is taken as damaged.
  codec::AllowTiffMessages(tif, l->height / 8);
  l->scanline = TIFFScanlineSize(tif);
  if (l->scanline <= 0 || static_cast<uint64_t>(l->scanline) < (uint64_t{l->rowSamples} * l->bits + 7) / 8) {
    fprintf(stderr, "can't allocate memory for scanline buffer\n");
    return false;
  }
  return true;
}

// ---- Strips ----
//
// The reader takes the strips' bytes itself rather than through the library's
// strip reads: unmapped, the library copies a strip's whole byte count before
// decoding it (cutting it only past 1 MiB), so a file whose strips all point
// at one stretch of padding just under 1 MiB costs a megabyte copied per row.
// Uncompressed rows are read from the file straight into their place;
// compressed strips are read into a few kept stretches of the file, each read
// once while it is kept, and decoded from there by the library's decoders.
// Every byte read, and every byte handed to a decoder, is counted against
// one budget (image/tiff_input.h), so that a stretch that every strip points
// at costs what decoding it costs each time, not only what reading it once
// costs. A strip is handed only the part of its bytes that its decoder can
// need (see TiffStrips::Strip), and a strip that points at the bytes of one
// just before it takes that one's decoded rows, its decoder handed nothing.
// A file whose strips make the reader go past the budget is taken as
// damaged.

// Decoded strips up to this size are decoded whole by the row path; larger
// ones a row at a time by the library, when no two of them share bytes.
constexpr tmsize_t kRowPathStripBytes = tmsize_t{4} << 20;
// Uncompressed rows read per call by the row path.
constexpr size_t kUncompressedBandBytes = size_t{1} << 20;
// Room in the budget for the directory and the strip tables.
constexpr uint64_t kBudgetSlack = uint64_t{16} << 20;
// A strip of a coder that may be handed a first part of its bytes is handed
// at first at most twice its decoded size and this much: more than any
// sensible stream of its rows takes, however it compresses.
constexpr uint64_t kFirstHandOverSlack = 64;
// Budget room per strip beside twice the picture's rows, for those first
// hand-overs.
constexpr uint64_t kBudgetPerStrip = 2 * kFirstHandOverSlack;
// Stretches of raw strip bytes kept, and the most they may hold together
// (one stretch is always kept, however large).
constexpr int kRawSlots = 4;
constexpr size_t kRawKeepBytes = size_t{8} << 20;
// Decoded strips kept for the strips just after them that point at the same
// bytes, and the largest decoded strip kept (so at most 16 MB together).
constexpr int kKeptStrips = 8;
constexpr tmsize_t kKeptStripBytes = tmsize_t{2} << 20;
// Bytes handed to the decoders again may reach this many times the file,
// and, in a picture whose strips are too large to be kept decoded, this
// share of its rows as well.
constexpr uint64_t kRepeatFileTimes = 2;
constexpr uint64_t kRepeatRowsShare = 32;

// The codecs whose decoders the reader hands bytes of its own; others are
// left to the library's strip reads, within the same budget: the old-style
// JPEG reads the file by itself, and the fax decoders report damage (data
// that ends within a row, a bad code) by a result that the library's decode
// from the caller's bytes takes for success, where its own strip read fails.
bool DecodedFromOwnBytes(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_JPEG:
    case COMPRESSION_ZSTD:
    case COMPRESSION_LZMA:
    case COMPRESSION_WEBP:
      return true;
    default:
      return false;
  }
}

// Coders whose decoders fail when the bytes they are handed end before the
// strip's rows do, and whose success on a first part of a strip's bytes
// gives exactly the rows that all of them give: a strip of these is handed
// a first part and more only when that fails. (A Deflate strip cut short
// is decoded by zlib, which stops where its bytes end, not by the library's
// faster decoder of whole streams.)
bool DecodedFromFirstPart(uint16_t compression) {
  return compression == COMPRESSION_LZW || compression == COMPRESSION_PACKBITS ||
         compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
}

bool FaxCoded(uint16_t compression) {
  return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
         compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

// The byte count of a strip as the library's own strip read takes it: a
// count over 1 MiB and over ten times the decoded strip plus 4 KB is cut to
// that. fullStrip is the decoded size of a whole strip.
uint64_t StripReadCount(TIFF* tif, uint32_t strip, tmsize_t fullStrip) {
  uint64_t count = TIFFGetStrileByteCount(tif, strip);
  if (count > (uint64_t{1} << 20) && fullStrip > 0 && (count - 4096) / 10 > static_cast<uint64_t>(fullStrip)) {
    count = static_cast<uint64_t>(fullStrip) * 10 + 4096;
  }
  return count;
}

// Raw bytes of compressed strips, kept by stretches of the file: a strip
// whose bytes lie within a kept stretch is decoded from it, not read again
// (a blank page may point every strip at one stretch). Bytes stored in the
// other fill order are turned once, as they are read.
class RawStrips {
 public:
  RawStrips(TIFF* tif, bool reverse) : tif_(tif), reverse_(reverse), fullStrip_(TIFFStripSize(tif)) {}

  // The bytes of the strip as the library would hand them to its decoder,
  // or null (said why).
  const uint8_t* Get(uint32_t strip, tmsize_t* size) {
    const uint64_t at = TIFFGetStrileOffset(tif_, strip);
    const uint64_t count = StripReadCount(tif_, strip, fullStrip_);
    const uint64_t fileSize = codec::TiffInputSize(tif_);
    if (count == 0 || at > fileSize || count > fileSize - at) {
      fprintf(stderr, "TIFF strip %u of %llu bytes at %llu: no bytes, or past the end of the file\n", strip,
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(at));
      return nullptr;
    }
    *size = static_cast<tmsize_t>(count);
    ++clock_;
    for (Slot& s : slots_) {
      if (s.bytes && s.at <= at && at + count <= s.end) {
        s.used = clock_;
        return s.bytes.get() + (at - s.at);
      }
    }
    Slot* take = &slots_[0];
    for (Slot& s : slots_) {
      if (s.used < take->used) take = &s;
    }
    if (take->room < count) {
      take->bytes.reset();
      take->room = 0;
      take->bytes.reset(static_cast<uint8_t*>(malloc(static_cast<size_t>(count))));
      if (!take->bytes) {
        NoteImageReadOutOfMemory();
        take->used = 0;
        return nullptr;
      }
      take->room = static_cast<size_t>(count);
    }
    take->at = take->end = 0;
    if (!codec::TiffInputReadAt(tif_, at, take->bytes.get(), static_cast<size_t>(count))) return nullptr;
    if (reverse_) TIFFReverseBits(take->bytes.get(), static_cast<tmsize_t>(count));
    take->at = at;
    take->end = at + count;
    take->used = clock_;
    // The other stretches stay only while all fit together, the least
    // recently used going first.
    for (;;) {
      size_t kept = 0;
      Slot* oldest = nullptr;
      for (Slot& s : slots_) {
        kept += s.room;
        if (&s != take && s.bytes && (oldest == nullptr || s.used < oldest->used)) oldest = &s;
      }
      if (kept <= kRawKeepBytes || oldest == nullptr) break;
      *oldest = Slot{};
    }
    return take->bytes.get();
  }

 private:
  struct Slot {
    uint64_t at = 0, end = 0;  // the stretch of the file held
    UniqueBuffer bytes;
    size_t room = 0;
    uint64_t used = 0;  // when last used; 0: never
  };
  TIFF* tif_;
  bool reverse_;
  tmsize_t fullStrip_;
  Slot slots_[kRawSlots];
  uint64_t clock_ = 0;
};

// Stretches of the file, merged where they meet or overlap.
class FileSpans {
 public:
  // Adds [from, to) and returns how many of its bytes were not in yet.
  uint64_t Add(uint64_t from, uint64_t to) {
    if (from >= to) return 0;
    uint64_t fresh = to - from;
    auto it = spans_.upper_bound(from);
    if (it != spans_.begin() && std::prev(it)->second >= from) --it;
    uint64_t low = from, high = to;
    while (it != spans_.end() && it->first <= to) {
      const uint64_t a = std::max(it->first, from), b = std::min(it->second, to);
      if (b > a) fresh -= b - a;
      low = std::min(low, it->first);
      high = std::max(high, it->second);
      it = spans_.erase(it);
    }
    spans_[low] = high;
    return fresh;
  }

 private:
  std::map<uint64_t, uint64_t> spans_;  // start, end
};

// Decodes strips, or reads rows of uncompressed strips, of a picture whose
// layout has been read.
class TiffStrips {
 public:
  TiffStrips(TIFF* tif, const TiffLayout& l)
      : tif_(tif), scanline_(static_cast<size_t>(l.scanline)), fullStrip_(TIFFStripSize(tif)) {
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression_);
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    // The JPEG decoder takes its bytes as stored whatever the fill order
    // says, as the library's own strip reads hand them to it.
    reverse_ = fillOrder == FILLORDER_LSB2MSB && compression_ != COMPRESSION_JPEG;
    if (DecodedFromOwnBytes(compression_)) raw_.emplace(tif, reverse_);
    deflate_ = compression_ == COMPRESSION_ADOBE_DEFLATE || compression_ == COMPRESSION_DEFLATE;
    if (deflate_) TIFFGetField(tif, TIFFTAG_DEFLATE_SUBCODEC, &subcodec_);
    subcodecSet_ = subcodec_;
    if (compression_ == COMPRESSION_JPEG) {
      uint32_t size = 0;
      void* tables = nullptr;
      if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &size, &tables) && tables != nullptr && size > 0) {
        jpegTables_ = static_cast<const uint8_t*>(tables);
        jpegTablesSize_ = size;
      }
    }
  }

  bool Uncompressed() const { return compression_ == COMPRESSION_NONE; }

  // Rows from .. from + rows - 1 of an uncompressed strip into out, packed
  // (the scan line size a row): read from the file where the strip starts,
  // whatever its byte count says, as the library reads a whole strip.
  bool UncompressedRows(uint32_t strip, uint32_t from, uint32_t rows, uint8_t* out) {
    const uint64_t at = TIFFGetStrileOffset(tif_, strip);
    const uint64_t skip = uint64_t{from} * scanline_;
    const size_t size = static_cast<size_t>(rows) * scanline_;
    if (at > UINT64_MAX - skip || !codec::TiffInputReadAt(tif_, at + skip, out, size)) return false;
    if (reverse_) TIFFReverseBits(out, static_cast<tmsize_t>(size));
    return true;
  }

  // Whether those rows lie within the file, without reading them.
  bool UncompressedRowsThere(uint32_t strip, uint32_t from, uint32_t rows) const {
    const uint64_t at = TIFFGetStrileOffset(tif_, strip);
    const uint64_t end = uint64_t{from} * scanline_ + uint64_t{rows} * scanline_;
    const uint64_t fileSize = codec::TiffInputSize(tif_);
    if (at <= fileSize && end <= fileSize - at) return true;
    fprintf(stderr, "TIFF strip %u at %llu lies past the end of the file\n", strip, static_cast<unsigned long long>(at));
    return false;
  }

  // The first `rows` rows of a strip (all of them but in the last strip),
  // decoded into out, packed.
  bool Strip(uint32_t strip, uint32_t rows, uint8_t* out) {
    const tmsize_t size = static_cast<tmsize_t>(static_cast<size_t>(rows) * scanline_);
    if (Uncompressed()) return UncompressedRows(strip, 0, rows, out);
    // The fax decoders end a strip whose data runs out after its first row
    // without an error and without writing its other rows, and the library's
    // decoder of whole Deflate strips may stop short of the strip's end when
    // the stream holds more than the strip (a stream it takes): the bytes
    // left are zeros, whatever buffer the strip is decoded into (Deflate
    // strips are zeroed in Decode, before each hand-over).
    if (!raw_) {
      if (FaxCoded(compression_)) memset(out, 0, static_cast<size_t>(size));
      return TIFFReadEncodedStrip(tif_, strip, out, size) == size;
    }
    if (reverse_ && !orderTold_) {
      // The kept bytes are turned already; the decoders take them as stored
      // most significant bit first.
      TIFFSetField(tif_, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
      orderTold_ = true;
    }
    const uint64_t at = TIFFGetStrileOffset(tif_, strip);
    KeptStrip* kept = KeptAt(at, size);
    if (kept != nullptr && Reuses(*kept, strip, at)) {
      memcpy(out, kept->rows.get(), static_cast<size_t>(size));
      kept->used = ++clock_;
      return true;
    }
    tmsize_t n = 0;
    const uint8_t* in = raw_->Get(strip, &n);
    if (in == nullptr) return false;
    const uint64_t count = static_cast<uint64_t>(n);
    if (compression_ == COMPRESSION_JPEG) {
      const uint64_t stream = JpegStreamToHand(in, count);
      if (stream == 0 || !Decode(strip, in, stream, out, size)) return false;
      Keep(kept, strip, at, count, stream, 0, out, size);
      return true;
    }
    if (!DecodedFromFirstPart(compression_)) {
      if (!TakeHandOver(at, count) || !Decode(strip, in, count, out, size)) return false;
      Keep(kept, strip, at, count, count, 0, out, size);
      return true;
    }
    if (kept != nullptr && count > kept->fails) return Narrow(kept, strip, in, count, out, size);
    uint64_t gave = 0, failed = 0;
    if (!DecodeFirstPart(strip, in, count, out, size, &gave, &failed)) return false;
    Keep(kept, strip, at, count, gave, failed, out, size);
    return true;
  }

  // What the library will decode of a large JPEG strip that it reads row by
  // row for itself passes the checks of a strip decoded here.
  bool CheckBeforeLibrary(uint32_t strip) {
    if (compression_ != COMPRESSION_JPEG || !raw_) return true;
    tmsize_t n = 0;
    const uint8_t* in = raw_->Get(strip, &n);
    return in != nullptr && JpegStreamToHand(in, static_cast<uint64_t>(n)) > 0;
  }

 private:
  // The rows of a strip decoded from a stretch of the file, kept while
  // strips just after it point at the same bytes: what a decoder makes of
  // the same bytes is the same each time, so those strips take these rows
  // and their decoders are handed nothing. A strip of a coder that may be
  // handed a first part of its bytes takes them when its own bytes take in
  // the `least` that gave them (its decoder would stop where that one did);
  // a first part of `fails` bytes is known to give no rows. A JPEG strip
  // takes them when its bytes take in the stream up to the end marker that
  // gave them (the walk to its end marker would stop there too). Other
  // strips take them only for the very same bytes.
  struct KeptStrip {
    uint64_t at = 0, count = 0;
    uint64_t least = 0, fails = 0;
    bool exact = true;
    tmsize_t size = 0;
    UniqueBuffer rows;
    uint64_t used = 0;  // when last used; 0: empty
  };

  KeptStrip* KeptAt(uint64_t at, tmsize_t size) {
    for (KeptStrip& k : kept_) {
      if (k.used != 0 && k.at == at && k.size == size) return &k;
    }
    return nullptr;
  }

  // Whether the strip takes the kept rows: its bytes lie within the file
  // (as a decode of its own would require) and hold what gave them.
  bool Reuses(const KeptStrip& k, uint32_t strip, uint64_t at) const {
    const uint64_t count = StripReadCount(tif_, strip, fullStrip_);
    const uint64_t fileSize = codec::TiffInputSize(tif_);
    if (count == 0 || at > fileSize || count > fileSize - at) return false;
    return k.exact ? count == k.count : count >= k.least;
  }

  // Whether one of the next few strips points where this one does.
  bool PointedAtAhead(uint32_t strip, uint64_t at) const {
    const uint32_t strips = TIFFNumberOfStrips(tif_);
    for (uint32_t s = strip + 1; s < strips && s <= strip + kKeptStrips; ++s) {
      if (TIFFGetStrileOffset(tif_, s) == at) return true;
    }
    return false;
  }

  // Keeps the rows just decoded from a strip's bytes (into `kept` when its
  // stretch is kept already, else in place of the least recently used) when
  // a strip just after it points at them. Out of memory, nothing is kept.
  void Keep(KeptStrip* kept, uint32_t strip, uint64_t at, uint64_t count, uint64_t least, uint64_t fails,
            const uint8_t* rows, tmsize_t size) {
    if (size > kKeptStripBytes || !PointedAtAhead(strip, at)) return;
    KeptStrip* k = kept;
    if (k == nullptr) {
      k = &kept_[0];
      for (KeptStrip& e : kept_) {
        if (e.used < k->used) k = &e;
      }
    }
    if (k->size != size || !k->rows) {
      *k = KeptStrip{};
      k->rows.reset(static_cast<uint8_t*>(malloc(static_cast<size_t>(size))));
      if (!k->rows) return;
    }
    memcpy(k->rows.get(), rows, static_cast<size_t>(size));
    k->at = at;
    k->count = count;
    k->least = least;
    k->fails = fails;
    k->exact = !DecodedFromFirstPart(compression_) && compression_ != COMPRESSION_JPEG;
    k->size = size;
    k->used = ++clock_;
  }

  // A strip at a kept stretch whose bytes end before the least part known
  // to give the kept rows (strips of ever fewer bytes at one place): it is
  // decoded whole, and then the least part that gives its rows is found to
  // the byte, by halves, so that no later strip there needs its decoder
  // again: it either holds that part or fails as this would.
  bool Narrow(KeptStrip* k, uint32_t strip, const uint8_t* in, uint64_t count, uint8_t* out, tmsize_t size) {
    if (!TakeHandOver(k->at, count) || !DecodeHandOver(strip, in, count, out, size, false)) return false;
    k->least = count;
    while (k->least - k->fails > 1) {
      const uint64_t half = k->fails + (k->least - k->fails) / 2;
      if (!TakeHandOver(k->at, half)) return false;
      (DecodeHandOver(strip, in, half, out, size, true) ? k->least : k->fails) = half;
    }
    memcpy(out, k->rows.get(), static_cast<size_t>(size));
    k->used = ++clock_;
    return true;
  }

  // Decodes the first `count` of a strip's raw bytes into out. A Deflate
  // strip cut short of its bytes is decoded by zlib; the bytes a decoder
  // leaves unwritten are zeros (see Strip).
  bool Decode(uint32_t strip, const uint8_t* in, uint64_t count, uint8_t* out, tmsize_t size, bool cut = false) {
    if (deflate_) {
      memset(out, 0, static_cast<size_t>(size));
      const uint16_t subcodec = cut ? DEFLATE_SUBCODEC_ZLIB : subcodec_;
      if (subcodec != subcodecSet_) {
        TIFFSetField(tif_, TIFFTAG_DEFLATE_SUBCODEC, subcodec);
        subcodecSet_ = subcodec;
      }
    }
    return TIFFReadFromUserBuffer(tif_, strip, const_cast<uint8_t*>(in), static_cast<tmsize_t>(count), out, size) != 0;
  }

  // Takes the hand-over of n bytes of the file from `at` on from the budget:
  // the bytes handed for the first time in this read count against what the
  // file holds, those handed before against the bound of bytes handed again
  // (image/tiff_input.h).
  bool TakeHandOver(uint64_t at, uint64_t n) {
    const uint64_t fresh = handed_.Add(at, at + n);
    return codec::TakeTiffDecoderBytes(tif_, fresh) && codec::TakeTiffRepeatedDecoderBytes(tif_, n - fresh);
  }

  // Decode of the first `hand` of a strip's raw bytes; the failure of a cut
  // one is not printed.
  bool DecodeHandOver(uint32_t strip, const uint8_t* in, uint64_t hand, uint8_t* out, tmsize_t size, bool cut) {
    codec::SetTiffInputQuiet(tif_, cut);
    const bool ok = Decode(strip, in, hand, out, size, cut);
    codec::SetTiffInputQuiet(tif_, false);
    return ok;
  }

  // A strip of a coder that stops where its rows end is handed the first
  // part of its bytes that its rows can take (or, when the strip points at
  // the same bytes as the last one, what that one took), and four times as
  // much each time the decoder finds too little, up to all of them: a strip
  // whose count takes in padding that no decoder reads costs what its rows
  // take, and a stretch that every strip must walk through to its rows
  // costs its size for each strip. Each hand-over is taken from the budget
  // before it is decoded; the failures of the cut ones are not printed.
  //
  // The second strip in a row that points at a stretch is handed, by
  // halves, about the least part of it that gives its rows, and the strips
  // after it that much: a stretch shared by every strip is handed to them
  // again, and what its decoder leaves of it (padding after the rows) should
  // not count for each strip.
  //
  // *gave is set to the part that gave the rows, *failed to a part known to
  // give none (0 when none was tried).
  bool DecodeFirstPart(uint32_t strip, const uint8_t* in, uint64_t count, uint8_t* out, tmsize_t size,
                       uint64_t* gave, uint64_t* failed) {
    const uint64_t at = TIFFGetStrileOffset(tif_, strip);
    const bool same = at == lastAt_ && count == lastCount_;
    *failed = 0;
    if (same && !leastFound_) {
      uint64_t fails = 0, gives = lastHanded_;
      while (gives - fails > 1 && gives - fails > gives / 16) {
        const uint64_t half = fails + (gives - fails) / 2;
        if (!TakeHandOver(at, half)) return false;
        (DecodeHandOver(strip, in, half, out, size, true) ? gives : fails) = half;
      }
      lastHanded_ = gives;
      leastFound_ = true;
      *failed = fails;
    }
    uint64_t hand = same ? lastHanded_ : 2 * static_cast<uint64_t>(size) + kFirstHandOverSlack;
    for (;;) {
      if (hand > count) hand = count;
      if (!TakeHandOver(at, hand)) return false;
      const bool cut = hand < count;
      if (DecodeHandOver(strip, in, hand, out, size, cut)) {
        if (!same) leastFound_ = false;
        lastAt_ = at;
        lastCount_ = count;
        lastHanded_ = hand;
        *gave = hand;
        return true;
      }
      if (!cut) return false;
      *failed = hand;
      hand = hand > count / 4 ? count : hand * 4;
    }
  }

  // The bytes of a JPEG strip up to its end marker (what follows is no
  // decoder's), taken from the budget, once its scans have passed the checks
  // of a JPEG file (with the file's shared tables). The walk to the end
  // marker goes no further than the budget allows. 0 (said why) when
  // refused.
  uint64_t JpegStreamToHand(const uint8_t* in, uint64_t count) {
    const uint64_t room = codec::TiffInputBudgetLeft(tif_);
    const uint64_t walk = count < room ? count : room;
    const codec::JpegStreamExtent extent = codec::MeasureJpegStream(in, static_cast<unsigned long>(walk));
    const uint64_t hand = extent.ended ? extent.size : count;
    if (!codec::TakeTiffDecoderBytes(tif_, hand)) return 0;
    if (extent.scans > 1) {
      if (!codec::TakeTiffDecoderBytes(tif_, jpegTablesSize_)) return 0;
      if (!codec::AcceptJpegStream(jpegTables_, jpegTablesSize_, in, static_cast<unsigned long>(hand))) return 0;
    }
    return hand;
  }

  TIFF* tif_;
  size_t scanline_;
  tmsize_t fullStrip_;  // the decoded size of a whole strip
  uint16_t compression_ = COMPRESSION_NONE;
  bool reverse_ = false;
  bool orderTold_ = false;
  std::optional<RawStrips> raw_;
  bool deflate_ = false;
  uint16_t subcodec_ = DEFLATE_SUBCODEC_ZLIB;  // the library's choice
  uint16_t subcodecSet_ = DEFLATE_SUBCODEC_ZLIB;
  const uint8_t* jpegTables_ = nullptr;  // the library's, while the handle lives
  uint32_t jpegTablesSize_ = 0;
  uint64_t lastAt_ = 0, lastCount_ = 0, lastHanded_ = 0;  // the last strip decoded from a first part
  bool leastFound_ = false;  // lastHanded_ is about the least its stretch may be handed
  FileSpans handed_;         // the bytes of the file handed to decoders so far
  KeptStrip kept_[kKeptStrips];
  uint64_t clock_ = 0;  // counts the uses of kept strips
};

// Whether two strips of the file share bytes (the counts as the library's
// strip read takes them). For files of few strips only: it sorts them all.
bool StripsShareBytes(TIFF* tif) {
  const uint32_t n = TIFFNumberOfStrips(tif);
  const tmsize_t full = TIFFStripSize(tif);
  std::vector<std::pair<uint64_t, uint64_t>> spans(n);
  for (uint32_t s = 0; s < n; ++s) spans[s] = {TIFFGetStrileOffset(tif, s), StripReadCount(tif, s, full)};
  std::sort(spans.begin(), spans.end());
  for (uint32_t s = 1; s < n; ++s) {
    if (spans[s].first - spans[s - 1].first < spans[s - 1].second) return true;
  }
  return false;
}

// The budget of bytes read from the file and handed to its decoders for a
// picture of this layout. An honest file is read about once and each of its
// strips handed to a decoder once: twice the file, and room for the
// directory.
//
// The bytes of the file handed to the reader's own decoders count apart from
// those handed to them again (a stretch that several strips point at, or
// the first part of a strip handed again whole). Those handed for the first
// time are at most what the file holds. Those handed again have a bound of
// twice the file, whatever the picture's size: a strip pointing at the
// bytes of one just before it takes that one's decoded rows without a
// decoder (see TiffStrips::KeptStrip), and a stretch handed again otherwise
// is handed about what its rows take of it (see
// TiffStrips::DecodeFirstPart). Some codes cost their decoder far more a
// byte than rows do (empty Deflate blocks, each with its own code tables),
// so what a file may have decoded again is tied to what it holds, not to
// its rows. Only strips too large to be kept decoded have room for a
// thirty-second of the rows besides, for a page whose large strips all
// point at one stored strip.
// Uncompressed rows are read into place, and the library's own strip reads
// (fax) read a shared strip again for each strip: those have room for twice
// the rows.
//
// A JPEG strip is never handed a first part: it is handed its stream up to
// its end marker, which an honest file holds once. Its budget has no room
// for rows: the markers of a stretch that every strip walks through to its
// rows cost the decoder more than an honest strip's rows do, and room for
// twice the rows would let such a file work several times as long as the
// picture stored honestly. It has room instead for reading a large strip
// twice (the library reads it again to decode it row by row) and for the
// shared tables handed with each strip of several scans.
void BudgetWork(TIFF* tif, const TiffLayout& l) {
  const uint64_t file = codec::TiffInputSize(tif);
  const uint64_t strips = TIFFNumberOfStrips(tif);
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_JPEG) {
    uint32_t tablesSize = 0;
    void* tables = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tablesSize, &tables) || tables == nullptr) tablesSize = 0;
    codec::SetTiffInputBudget(tif, 3 * file + (kBudgetPerStrip + tablesSize) * strips + kBudgetSlack);
    return;
  }
  const uint64_t rows = static_cast<uint64_t>(l.scanline) * l.height;
  if (DecodedFromOwnBytes(compression)) {
    codec::SetTiffInputBudget(tif, 2 * file + kBudgetPerStrip * strips + kBudgetSlack);
    const uint64_t uncached = TIFFStripSize(tif) > kKeptStripBytes ? rows / kRepeatRowsShare : 0;
    codec::SetTiffRepeatBudget(tif, kRepeatFileTimes * file + uncached);
    return;
  }
  codec::SetTiffInputBudget(tif, 2 * file + 2 * rows + kBudgetPerStrip * strips + kBudgetSlack);
}

uint32_t RowsPerStrip(TIFF* tif, const TiffLayout& l) {
  uint32_t perStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &perStrip);
  return perStrip == 0 || perStrip > l.height ? l.height : perStrip;
}

// Reads every row in order; rows first .. end - 1 are converted to one byte
// per sample and handed to take(row index, row). False when a row cannot be
// read or memory runs out: a row below `end` that cannot be read fails the
// read too. Strips of up to kRowPathStripBytes are decoded whole into a
// strip buffer, uncompressed rows are read a band at a time, larger
// compressed strips a row at a time by the library (the caller has made sure
// that they share no bytes).
template <typename Take>
bool ReadTiffRowsInOrder(TIFF* tif, const TiffLayout& l, uint32_t first, uint32_t end, uint8_t* into,
                         size_t intoStep, Take take) {
  const size_t scanline = static_cast<size_t>(l.scanline);
  const uint32_t perStrip = RowsPerStrip(tif, l);
  TiffStrips strips(tif, l);
  const bool byLibrary = !strips.Uncompressed() && TIFFStripSize(tif) > kRowPathStripBytes;
  uint32_t band = perStrip;
  if (strips.Uncompressed()) {
    const size_t fit = kUncompressedBandBytes / scanline;
    band = fit < 1 ? 1 : (fit < perStrip ? static_cast<uint32_t>(fit) : perStrip);
  }
  if (byLibrary) band = 1;
  UniqueBuffer buffer(static_cast<uint8_t*>(calloc(static_cast<size_t>(band) * scanline, 1)));
  if (!buffer) {
    NoteImageReadOutOfMemory();
    fprintf(stderr, "can't allocate memory for scanline buffer\n");
    return false;
  }
  uint8_t table[256];
  BuildSampleTable(l.bits, l.photometric, table);
  // 8-bit BlackIsZero and RGB rows are handed out as decoded when they need
  // not land anywhere (step 0).
  const bool asStored = intoStep == 0 && l.bits == 8 && l.photometric != PHOTOMETRIC_MINISWHITE &&
                        scanline == l.rowSamples;
  for (uint32_t top = 0, strip = 0; top < l.height; top += perStrip, ++strip) {
    const uint32_t rows = l.height - top < perStrip ? l.height - top : perStrip;
    for (uint32_t from = 0; from < rows; from += band) {
      const uint32_t n = rows - from < band ? rows - from : band;
      const bool wanted = top + from < end && top + from + n > first;
      // A row that cannot be read makes the whole read fail: a picture with
      // invented rows is not handed out as if it were the file's. Uncompressed
      // rows outside the rectangle are only checked to lie within the file,
      // which is all that reading them would check.
      const bool ok = byLibrary                  ? (from > 0 || strips.CheckBeforeLibrary(strip)) &&
                                                       TIFFReadScanline(tif, buffer.get(), top + from, 0) >= 0
                      : !strips.Uncompressed()   ? strips.Strip(strip, rows, buffer.get())
                      : wanted                   ? strips.UncompressedRows(strip, from, n, buffer.get())
                                                 : strips.UncompressedRowsThere(strip, from, n);
      if (!ok) {
        fprintf(stderr, "bad data read on line %u", top + from);
        return false;
      }
      for (uint32_t i = 0; wanted && i < n; ++i) {
        const uint32_t row = top + from + i;
        if (row < first || row >= end) continue;
        uint8_t* src = buffer.get() + static_cast<size_t>(i) * scanline;
        uint8_t* dst = into + static_cast<size_t>(row - first) * intoStep;
        if (row < l.headerRows) {
          memset(dst, 255, l.rowSamples);
        } else if (asStored) {
          dst = src;
        } else {
          ConvertRow(src, l.rowSamples, l.bits, table, dst);
        }
        take(row, dst);
      }
    }
  }
  return true;
}

// Reads the whole picture into out (rowSamples bytes a row) a strip at a
// time: each strip is decoded (or, uncompressed, read) into the picture's
// own rows for it, packed (a scan line of at most one byte per sample), then
// widened in place from its last row to its first. A picture of narrow rows
// thus costs one decoder call per strip, not one per row, and no more memory
// than the picture and the raw bytes of a strip. False when a strip cannot
// be read.
bool ReadTiffStrips(TIFF* tif, const TiffLayout& l, uint8_t* out) {
  const size_t packed = static_cast<size_t>(l.scanline);
  if (packed > l.rowSamples) {  // not packed within the row: row by row
    return ReadTiffRowsInOrder(tif, l, 0, l.height, out, l.rowSamples, [](uint32_t, uint8_t*) {});
  }
  const uint32_t perStrip = RowsPerStrip(tif, l);
  uint8_t table[256];
  BuildSampleTable(l.bits, l.photometric, table);
  const bool asStored = l.bits == 8 && l.photometric != PHOTOMETRIC_MINISWHITE;
  TiffStrips strips(tif, l);
  for (uint32_t first = 0, strip = 0; first < l.height; first += perStrip, ++strip) {
    const uint32_t rows = l.height - first < perStrip ? l.height - first : perStrip;
    uint8_t* at = out + static_cast<size_t>(first) * l.rowSamples;
    if (!strips.Strip(strip, rows, at)) {
      fprintf(stderr, "bad data read on line %u", first);
      return false;
    }
    // 8-bit samples of BlackIsZero and RGB pictures are already in place
    // (and such pictures have no fax header rows).
    if (asStored) continue;
    for (uint32_t r = rows; r-- > 0;) {
      uint8_t* dst = at + static_cast<size_t>(r) * l.rowSamples;
      if (first + r < l.headerRows) {
        memset(dst, 255, l.rowSamples);
      } else {
        ConvertRow(at + static_cast<size_t>(r) * packed, l.rowSamples, l.bits, table, dst);
      }
    }
  }
  return true;
}

}  // namespace

uint8_t* ReadTiffFile(const char* path, int* width, int* height, int* xResolution,
                      int* yResolution, uint16_t* channels) {
  UniqueTiff tif = OpenTiffForReading(path);
  if (!tif) return nullptr;
  TiffLayout l;
  if (!ReadTiffLayout(tif.get(), &l, channels)) return nullptr;
  BudgetWork(tif.get(), l);
  *width = static_cast<int>(l.width);
  *height = static_cast<int>(l.height);
  *xResolution = static_cast<int>(l.xResolution);
  *yResolution = static_cast<int>(l.yResolution);

  UniqueBuffer out(static_cast<uint8_t*>(codec::MallocPicture(l.rowSamples * l.height)));
  if (!out) {
    fprintf(stderr, "can't allocate memory for pgm file buffer\n");
    return nullptr;
  }
  // A read past the handle's bound of libtiff's messages is refused even
  // when its last strip decoded.
  if (!ReadTiffStrips(tif.get(), l, out.get()) || codec::TiffInputDamaged(tif.get())) return nullptr;
  return out.release();
}

int ReadTiffRows(const char* path, ImageRowSink* sink) {
  UniqueTiff tif = OpenTiffForReading(path);
  if (!tif) return IMAGE_ROWS_FAILED;
  TiffLayout l;
  uint16_t channels = 0;
  if (!ReadTiffLayout(tif.get(), &l, &channels)) return IMAGE_ROWS_FAILED;
  BudgetWork(tif.get(), l);
  // Pixels that are not square are stretched by the reading dispatcher: such
  // pictures are read whole.
  const int xr = static_cast<int>(l.xResolution), yr = static_cast<int>(l.yResolution);
  if (int64_t{l.height} * xr / yr != l.height) return IMAGE_ROWS_DECLINED;
  // Compressed strips too large to decode whole here are decoded a row at a
  // time by the library, which reads each strip's bytes for itself: when two
  // strips share bytes they would be read again for each, so such pictures
  // are read whole, where shared bytes are read once. And LZW hands out a
  // row that ends inside one of its strings by walking that string from its
  // end, and a strip of flat colour makes strings of up to 4 KB: rows far
  // shorter than that cost such a walk each, tens of times what decoding the
  // strip at once costs (a picture 48 pixels wide and two million high in
  // one strip). Such pictures are read whole too, one call per strip, within
  // the memory of the picture.
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
  if (compression != COMPRESSION_NONE && TIFFStripSize(tif.get()) > kRowPathStripBytes) {
    if (compression == COMPRESSION_LZW && l.scanline < kLzwLongRow) return IMAGE_ROWS_DECLINED;
    if (StripsShareBytes(tif.get())) return IMAGE_ROWS_DECLINED;
  }
  ImageRegion want;
  const int w = static_cast<int>(l.width), h = static_cast<int>(l.height);
  if (!sink->Begin(w, h, channels, &want) || want.width < 1 || want.height < 1 || want.x < 0 || want.y < 0 ||
      want.x > w - want.width || want.y > h - want.height) {
    return IMAGE_ROWS_DECLINED;
  }
  UniqueBuffer row(static_cast<uint8_t*>(malloc(l.rowSamples > 0 ? l.rowSamples : 1)));
  if (!row) {
    NoteImageReadOutOfMemory();
    return IMAGE_ROWS_FAILED;
  }
  const size_t skip = static_cast<size_t>(want.x) * channels;
  // Every row lands in the one row buffer (step 0).
  const bool ok = ReadTiffRowsInOrder(tif.get(), l, static_cast<uint32_t>(want.y),
                                      static_cast<uint32_t>(want.y + want.height), row.get(), 0,
                                      [&](uint32_t, uint8_t* r) { sink->Row(r + skip); });
  return ok && !codec::TiffInputDamaged(tif.get()) ? IMAGE_ROWS_DONE : IMAGE_ROWS_FAILED;
}

int WriteTiffFile(TIFF* tif, const uint8_t* pixels, int width, int height, uint16_t channels,
                  int bits) {
  if (tif == nullptr || pixels == nullptr || width < 1 || height < 1 ||
      !WritableChannelCount(channels))
    return -1;
  const bool rgb = channels != 1;
  const bool bilevel = !rgb && bits == 1;

  size_t rowSize = 0;
  size_t total = 0;
  if (bilevel) {
    rowSize = (static_cast<size_t>(width) + 7) / 8;
  } else if (!ImageBufferSize(width, 1, channels, &rowSize)) {
    return -1;
  }
  // The strips are encoded from a copy: libtiff may change the data it is
  // handed, and the caller's pixels stay as they are.
  uint8_t* scratch = nullptr;
  if (CheckedMulSize(rowSize, static_cast<size_t>(height), &total) &&
      total <= static_cast<size_t>(INT64_MAX)) {
    scratch = static_cast<uint8_t*>(_TIFFmalloc(static_cast<tmsize_t>(total)));
  }
  if (scratch == nullptr) {
    fprintf(stderr, "not enough memory for image\n");
    return -1;
  }
  for (int y = 0; y < height; ++y) {
    _TIFFmemcpy(scratch + static_cast<size_t>(y) * rowSize, pixels + static_cast<size_t>(y) * rowSize,
                static_cast<tmsize_t>(rowSize));
  }

  // Field types as libtiff 4 takes them: 32-bit sizes, 16-bit codes (passed as
  // int), rational resolutions as double.
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width)) &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height)) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (ok && !rgb) ok = TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  if (ok && bilevel) {
    ok = TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
         TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<double>(TIFF_FAX_RESOLUTION)) &&
         TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<double>(TIFF_FAX_RESOLUTION)) &&
         TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
         TIFFSetField(tif, TIFFTAG_SUBFILETYPE, static_cast<uint32_t>(FILETYPE_PAGE)) &&
         TIFFSetField(tif, TIFFTAG_PAGENUMBER, 1, 0);
  }
  if (ok) {
    ok = TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, rgb ? static_cast<int>(channels) : 1) &&
         TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8) &&
         TIFFSetField(tif, TIFFTAG_COMPRESSION, bilevel ? COMPRESSION_CCITTFAX3 : COMPRESSION_LZW);
  }
  if (ok && bilevel) {
    ok = TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, static_cast<uint32_t>(GROUP3OPT_FILLBITS)) &&
         TIFFSetField(tif, TIFFTAG_FAXMODE, FAXMODE_NORTC);
  }
  uint32_t rowsPerStrip = 0;
  if (ok) {
    rowsPerStrip = bilevel ? static_cast<uint32_t>(height) : TIFFDefaultStripSize(tif, 0);
    if (rowsPerStrip < 1) rowsPerStrip = 1;
    ok = TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) &&
         TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  }
  if (ok) {
    const uint32_t rows = static_cast<uint32_t>(height);
    for (uint32_t first = 0, strip = 0; ok && first < rows; first += rowsPerStrip, ++strip) {
      uint32_t count = rows - first < rowsPerStrip ? rows - first : rowsPerStrip;
      ok = TIFFWriteEncodedStrip(tif, strip, scratch + static_cast<size_t>(first) * rowSize,
                                 static_cast<tmsize_t>(static_cast<size_t>(count) * rowSize)) >= 0;
    }
  }
  _TIFFfree(scratch);
  return ok ? 0 : -1;
}

int GetTiffInfo(const char* path, int* width, int* height, int* xResolution, int* yResolution,
                uint16_t* bitsPerSample, uint16_t* samplesPerPixel, uint16_t* photometric) {
  UniqueTiff tif = OpenTiffForReading(path);
  if (!tif) return -1;
  float xr = 1.0f, yr = 1.0f;
  uint16_t bits = 1, samples = 1, photo = PHOTOMETRIC_MINISBLACK;
  uint32_t w = 0, h = 0;
  TIFFGetField(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photo);
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xr);
  TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yr);
  NormaliseResolutions(&xr, &yr);
  *width = w > INT32_MAX ? INT32_MAX : static_cast<int>(w);
  *height = h > INT32_MAX ? INT32_MAX : static_cast<int>(h);
  *xResolution = static_cast<int>(xr);
  *yResolution = static_cast<int>(yr);
  *bitsPerSample = bits;
  *samplesPerPixel = samples;
  *photometric = photo;
  return 0;
}

int IsTiffMultiPage(const char* path) {
  UniqueTiff tif = OpenTiffForReading(path);
  if (!tif) return -1;
  uint32_t subfileType = 0;
  TIFFGetField(tif.get(), TIFFTAG_SUBFILETYPE, &subfileType);
  return (subfileType & FILETYPE_PAGE) != 0 ? 1 : 0;
}
