#include "image/tiff.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/codec_util.h"
#include "image/image_file.h"
#include "image/image_raii.h"
#include "image/pixel_limit.h"
#include "image/raw_image.h"
#include "image/read_note.h"
#include "image/row_reader.h"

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

// Rows of LZW strips are read one at a time only when they are at least this
// long (about the longest string of the coder's table) or their strips hold
// at most this much (which bounds the strings to a couple of hundred bytes).
constexpr tmsize_t kLzwLongRow = 4096;
constexpr tmsize_t kLzwShortStrip = 16384;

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
  l->scanline = TIFFScanlineSize(tif);
  if (l->scanline <= 0 || static_cast<uint64_t>(l->scanline) < (uint64_t{l->rowSamples} * l->bits + 7) / 8) {
    fprintf(stderr, "can't allocate memory for scanline buffer\n");
    return false;
  }
  return true;
}

// Reads every row in order (compressed strips are read in order); rows
// first .. end - 1 are converted to one byte per sample and handed to
// take(row index, row). False when a row cannot be read or memory runs out:
// a row below `end` that cannot be read fails the read too.
template <typename Take>
bool ReadTiffRowsInOrder(TIFF* tif, const TiffLayout& l, uint32_t first, uint32_t end, uint8_t* into,
                         size_t intoStep, Take take) {
  UniqueBuffer line(static_cast<uint8_t*>(calloc(static_cast<size_t>(l.scanline), 1)));
  if (!line) {
    fprintf(stderr, "can't allocate memory for scanline buffer\n");
    return false;
  }
  uint8_t table[256];
  BuildSampleTable(l.bits, l.photometric, table);
  for (uint32_t row = 0; row < l.height; ++row) {
    // A row that cannot be read makes the whole read fail: a picture with
    // invented rows is not handed out as if it were the file's.
    if (TIFFReadScanline(tif, line.get(), row, 0) < 0) {
      fprintf(stderr, "bad data read on line %u", row);
      return false;
    }
    if (row < first || row >= end) continue;
    uint8_t* dst = into + static_cast<size_t>(row - first) * intoStep;
    if (row < l.headerRows) {
      memset(dst, 255, l.rowSamples);
    } else {
      ConvertRow(line.get(), l.rowSamples, l.bits, table, dst);
    }
    take(row, dst);
  }
  return true;
}

// Reads the whole picture into out (rowSamples bytes a row) a strip at a
// time: each strip is decoded by one call of the library into the picture's
// own rows for it, packed (a scan line of at most one byte per sample), then
// widened in place from its last row to its first. A picture of narrow rows
// thus costs the library one call per strip, not one per row, and no more
// memory than the picture. False when a strip cannot be read.
bool ReadTiffStrips(TIFF* tif, const TiffLayout& l, uint8_t* out) {
  const size_t packed = static_cast<size_t>(l.scanline);
  if (packed > l.rowSamples) {  // not packed within the row: row by row
    return ReadTiffRowsInOrder(tif, l, 0, l.height, out, l.rowSamples, [](uint32_t, uint8_t*) {});
  }
  uint32_t perStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &perStrip);
  if (perStrip == 0 || perStrip > l.height) perStrip = l.height;
  uint8_t table[256];
  BuildSampleTable(l.bits, l.photometric, table);
  const bool asStored = l.bits == 8 && l.photometric != PHOTOMETRIC_MINISWHITE;
  for (uint32_t first = 0, strip = 0; first < l.height; first += perStrip, ++strip) {
    const uint32_t rows = l.height - first < perStrip ? l.height - first : perStrip;
    uint8_t* at = out + static_cast<size_t>(first) * l.rowSamples;
    const tmsize_t want = static_cast<tmsize_t>(packed * rows);
    if (TIFFReadEncodedStrip(tif, strip, at, want) != want) {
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
  *width = static_cast<int>(l.width);
  *height = static_cast<int>(l.height);
  *xResolution = static_cast<int>(l.xResolution);
  *yResolution = static_cast<int>(l.yResolution);

  UniqueBuffer out(static_cast<uint8_t*>(codec::MallocPicture(l.rowSamples * l.height)));
  if (!out) {
    fprintf(stderr, "can't allocate memory for pgm file buffer\n");
    return nullptr;
  }
  if (!ReadTiffStrips(tif.get(), l, out.get())) return nullptr;
  return out.release();
}

int ReadTiffRows(const char* path, ImageRowSink* sink) {
  UniqueTiff tif = OpenTiffForReading(path);
  if (!tif) return IMAGE_ROWS_FAILED;
  TiffLayout l;
  uint16_t channels = 0;
  if (!ReadTiffLayout(tif.get(), &l, &channels)) return IMAGE_ROWS_FAILED;
  // Pixels that are not square are stretched by the reading dispatcher: such
  // pictures are read whole.
  const int xr = static_cast<int>(l.xResolution), yr = static_cast<int>(l.yResolution);
  if (int64_t{l.height} * xr / yr != l.height) return IMAGE_ROWS_DECLINED;
  // LZW hands out a row that ends inside one of its strings by walking that
  // string from its end, and a strip of flat colour makes strings of up to
  // 4 KB: rows far shorter than that cost such a walk each, tens of times
  // what decoding the strip at once costs (a picture 48 pixels wide and two
  // million high in one strip). Such pictures are read whole, one call per
  // strip, within the memory of the picture.
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_LZW && l.scanline < kLzwLongRow && TIFFStripSize(tif.get()) > kLzwShortStrip) {
    return IMAGE_ROWS_DECLINED;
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
  return ok ? IMAGE_ROWS_DONE : IMAGE_ROWS_FAILED;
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
