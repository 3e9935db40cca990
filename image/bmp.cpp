// BMP reading at every depth (core and info headers, RLE8, RLE4, 16-bit
// channel masks) and the direct and palette row writers. See bmp.h.
//
// Reading trusts nothing in the file: the masks come from where the header
// keeps them, the pixel rows from the file's data offset, every size is checked
// against the pixel-count cap and against the bytes present before a buffer is
// allocated, and no palette index, run or delta reaches outside the palette or
// the image.
#include "image/bmp.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "image/codec_util.h"
#include "image/image_raii.h"
#include "image/pixel_limit.h"
#include "image/raw_image.h"

thread_local Bmp16MaskSet Bmp16Masks;

namespace {

using raii::UniqueBuffer;
using raii::UniqueFile;

// Masks inside the info header start right after its first 40 bytes; headers
// of 52 bytes and more (the V2 to V5 forms) keep them there.
constexpr int kMasksInHeaderMinSize = BMP_INFO_HEADER_SIZE + 12;
constexpr int kMaxPaletteEntries = 256;

// Everything the reader learns from the two headers.
struct BmpHeaderInfo {
  int width = 0;
  int height = 0;
  int bits = 0;
  int colorCount = 0;  // palette entries to read (depths below 16 only)
  int compression = 0;
  int core = 0;
  uint32_t dataOffset = 0;    // the file header's offset of the pixel rows
  long headerEnd = 0;         // stream position after the header (and masks)
  Bmp16MaskSet masks;
};

// Where and how to decode the pixels.
struct BmpLayout {
  int width = 0;
  int height = 0;
  int bits = 0;
  int colorCount = 0;
  int compression = 0;
  int core = 0;
  long pixelStart = -1;  // absolute stream position, or -1: right after the palette
  Bmp16MaskSet masks;
};

bool ReadExact(FILE* stream, void* out, size_t n) { return std::fread(out, 1, n, stream) == n; }

uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Size of a regular file, or -1 when the stream is no regular file.
int64_t StreamFileSize(FILE* stream) {
  struct stat st;
  if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

bool ReadHeaderInfo(FILE* stream, BmpHeaderInfo* info) {
  if (stream == nullptr || std::feof(stream) || std::ferror(stream)) return false;
  const long base = std::ftell(stream);
  if (base < 0) return false;
  uint8_t fileHeader[BMP_FILE_HEADER_SIZE];
  if (!ReadExact(stream, fileHeader, sizeof fileHeader)) return false;
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return false;
  info->dataOffset = LE32(fileHeader + 10);

  uint8_t sizeField[4];
  if (!ReadExact(stream, sizeField, 4)) return false;
  const uint32_t headerSize = LE32(sizeField);
  // A header cannot be smaller than its own size field; the core header is the
  // smallest there is.
  if (headerSize < BMP_CORE_HEADER_SIZE) return false;
  const int64_t fileSize = StreamFileSize(stream);
  if (fileSize >= 0 && BMP_FILE_HEADER_SIZE + int64_t{headerSize} > fileSize - base) return false;

  uint8_t h[BMP_INFO_HEADER_SIZE + 12] = {};
  if (headerSize == BMP_CORE_HEADER_SIZE) {
    if (!ReadExact(stream, h + 4, BMP_CORE_HEADER_SIZE - 4)) return false;
    info->core = 1;
    info->width = LE16(h + 4);
    info->height = LE16(h + 6);
    info->bits = LE16(h + 10);
    info->compression = 0;
  } else {
    // Any other size is read with the 40-byte layout; the fields after those 40
    // bytes of a larger header are skipped (the masks are fetched below).
    if (!ReadExact(stream, h + 4, BMP_INFO_HEADER_SIZE - 4)) return false;
    info->core = 0;
    info->width = static_cast<int32_t>(LE32(h + 4));
    info->height = static_cast<int32_t>(LE32(h + 8));
    info->bits = LE16(h + 14);
    info->compression = static_cast<int>(LE32(h + 16));
    if (info->compression < 0) info->compression = -1;  // not one we know
    const uint32_t used = LE32(h + 32);
    info->colorCount = used > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(used);
  }
  if (std::fseek(stream, base + BMP_FILE_HEADER_SIZE + static_cast<long>(headerSize), SEEK_SET) != 0)
    return false;

  if (info->width < 1 || info->height < 1) return false;  // top-down files included

  if (info->bits == 16) {
    info->masks = Bmp16MaskSet{};
    if (info->compression == BMP_BITFIELDS) {
      uint8_t m[12];
      if (headerSize >= kMasksInHeaderMinSize) {
        // Inside the header, right after its first 40 bytes.
        if (std::fseek(stream, base + BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE, SEEK_SET) != 0 ||
            !ReadExact(stream, m, sizeof m) ||
            std::fseek(stream, base + BMP_FILE_HEADER_SIZE + static_cast<long>(headerSize),
                       SEEK_SET) != 0)
          return false;
      } else if (!ReadExact(stream, m, sizeof m)) {
        return false;
      }
      Bmp16MaskSet read{LE32(m), LE32(m + 4), LE32(m + 8)};
      if (read.red != 0 || read.green != 0 || read.blue != 0) info->masks = read;
    }
    info->colorCount = 0;
  } else if (info->bits > 16) {
    info->colorCount = 0;
  } else {
    // Entries beyond 2^bits cannot be indexed; the rows start at the data
    // offset, so they need not be read either.
    const int most = info->bits <= 8 ? 1 << info->bits : 1 << 15;
    if (info->colorCount == 0 || info->colorCount > most) info->colorCount = most;
  }
  info->headerEnd = std::ftell(stream);
  return info->headerEnd >= 0;
}

// Compressions each depth accepts.
bool CompressionAccepted(int bits, int compression) {
  switch (bits) {
    case 32:
    case 24:
    case 1:
      return compression == BMP_RGB;
    case 16:
      return compression == BMP_RGB || compression == BMP_BITFIELDS;
    case 8:
      return compression == BMP_RGB || compression == BMP_RLE8;
    case 4:
      return compression == BMP_RGB || compression == BMP_RLE4;
    default:
      return false;
  }
}

// Bytes of one stored row and the bytes of it that hold pixels.
bool RowSizes(int width, int bits, size_t* rowBytes, size_t* dataBytes) {
  const uint64_t rowBits = static_cast<uint64_t>(width) * static_cast<uint64_t>(bits);
  const uint64_t data = (rowBits + 7) / 8;
  const uint64_t row = (data + 3) / 4 * 4;
  if (row > 0x7FFFFFFF) return false;
  *rowBytes = static_cast<size_t>(row);
  *dataBytes = static_cast<size_t>(data);
  return true;
}

// A 16-bit channel mask as shift, width and the scaling to 8 bits. A mask
// wider than 8 bits keeps its top 8; a zero mask gives 0.
struct MaskChannel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t valueMask = 0;
  int up = 0;    // left shift for narrow channels
  int down = 0;  // right shift for wide ones

  explicit MaskChannel(uint32_t m) : mask(m & 0xFFFF) {
    if (mask == 0) return;
    while (((mask >> shift) & 1) == 0) ++shift;
    int size = 0;
    while (shift + size < 16 && ((mask >> (shift + size)) & 1) != 0) ++size;
    valueMask = (1u << size) - 1;
    if (size > 8) down = size - 8;
    else up = 8 - size;
  }
  uint8_t Get(uint32_t pixel) const {
    uint32_t v = ((pixel & mask) >> shift) & valueMask;
    return static_cast<uint8_t>(((v >> down) << up) & 0xFF);
  }
};

void DecodeRow(const uint8_t* src, uint8_t* dst, int width, int bits, const uint8_t* palette,
               const MaskChannel* channels) {
  switch (bits) {
    case 32:
      for (int x = 0; x < width; ++x, src += 4, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
      break;
    case 24:
      for (int x = 0; x < width; ++x, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
      break;
    case 16:
      for (int x = 0; x < width; ++x, src += 2, dst += 3) {
        const uint32_t v = LE16(src);
        dst[0] = channels[0].Get(v);
        dst[1] = channels[1].Get(v);
        dst[2] = channels[2].Get(v);
      }
      break;
    case 8:
      for (int x = 0; x < width; ++x, dst += 3) std::memcpy(dst, palette + 3 * src[x], 3);
      break;
    case 4:
      for (int x = 0; x < width; ++x, dst += 3) {
        const uint8_t byte = src[x >> 1];
        const int index = (x & 1) == 0 ? byte >> 4 : byte & 0x0F;
        std::memcpy(dst, palette + 3 * index, 3);
      }
      break;
    case 1:
      for (int x = 0; x < width; ++x, dst += 3) {
        const int index = (src[x >> 3] >> (7 - (x & 7))) & 1;
        std::memcpy(dst, palette + 3 * index, 3);
      }
      break;
  }
}

bool DecodeUncompressed(FILE* stream, uint8_t* out, int width, int height, int bits,
                        const uint8_t* palette, const Bmp16MaskSet& masks) {
  size_t rowBytes = 0, dataBytes = 0;
  if (!RowSizes(width, bits, &rowBytes, &dataBytes)) return false;
  const MaskChannel channels[3] = {MaskChannel(masks.red), MaskChannel(masks.green),
                                   MaskChannel(masks.blue)};
  std::vector<uint8_t> row(rowBytes);
  const size_t outRow = static_cast<size_t>(width) * 3;
  // Stored rows run bottom-up; they are read in file order.
  for (int stored = 0; stored < height; ++stored) {
    // The last row may lack its fill bytes.
    const size_t want = stored == height - 1 ? dataBytes : rowBytes;
    if (!ReadExact(stream, row.data(), want)) return false;  // a short file is refused
    DecodeRow(row.data(), out + static_cast<size_t>(height - 1 - stored) * outRow, width, bits,
              palette, channels);
  }
  return true;
}

// RLE8 and RLE4. Runs are clipped at the row's end, a delta that leaves the
// image ends decoding, and nothing is written outside the image. A stream that
// ends before its end-of-bitmap code is refused unless every row was reached.
bool DecodeRle(FILE* stream, uint8_t* out, int width, int height, int bits,
               const uint8_t* palette) {
  const size_t outRow = static_cast<size_t>(width) * 3;
  for (size_t i = 0, n = outRow * static_cast<size_t>(height); i < n; i += 3)
    std::memcpy(out + i, palette, 3);
  int row = height - 1;
  int64_t column = 0;
  auto put = [&](int index) {
    if (column < width)
      std::memcpy(out + static_cast<size_t>(row) * outRow + static_cast<size_t>(column) * 3,
                  palette + 3 * index, 3);
    ++column;
  };
  auto finishedAtEnd = [&] { return row < 0 || (row == 0 && column >= width); };

  while (row >= 0) {
    int count = std::getc(stream);
    int value = std::getc(stream);
    if (count == EOF || value == EOF) return finishedAtEnd();
    if (count > 0) {
      // The part of the run past the row's end writes nothing and is passed
      // over at once, so that two bytes never cost 255 steps.
      const int inside = column < width ? static_cast<int>(std::min<int64_t>(count, width - column)) : 0;
      for (int i = 0; i < inside; ++i) {
        if (bits == 8) put(value);
        else put((i & 1) == 0 ? value >> 4 : value & 0x0F);
      }
      column += count - inside;
      continue;
    }
    switch (value) {
      case 0:  // end of line
        --row;
        column = 0;
        break;
      case 1:  // end of bitmap
        return true;
      case 2: {  // delta
        int dx = std::getc(stream);
        int dy = std::getc(stream);
        if (dx == EOF || dy == EOF) return finishedAtEnd();
        column += dx;
        column %= width;  // a delta wraps within the row
        row -= dy;
        break;
      }
      default: {  // absolute run of value pixels
        const int bytes = bits == 8 ? value : (value + 1) / 2;
        uint8_t data[256];
        // Runs are padded to a whole 16-bit word.
        const int padded = bytes + (bytes & 1);
        if (!ReadExact(stream, data, static_cast<size_t>(padded))) return finishedAtEnd();
        for (int i = 0; i < value; ++i) {
          if (bits == 8) put(data[i]);
          else put((i & 1) == 0 ? data[i >> 1] >> 4 : data[i >> 1] & 0x0F);
        }
        break;
      }
    }
  }
  return true;
}

// Reads count entries (3 or 4 bytes each) as red, green, blue; the first
// kMaxPaletteEntries go to entries, the rest are skipped.
bool ReadPaletteEntries(FILE* stream, int count, uint8_t* entries, int core) {
  const int size = core ? 3 : 4;
  uint8_t e[4];
  for (int i = 0; i < count; ++i) {
    if (!ReadExact(stream, e, static_cast<size_t>(size))) return false;
    if (entries != nullptr && i < kMaxPaletteEntries) {
      entries[3 * i] = e[2];
      entries[3 * i + 1] = e[1];
      entries[3 * i + 2] = e[0];
    }
  }
  return true;
}

int DecodePixels(FILE* stream, uint8_t* out, const BmpLayout& layout) {
  if (stream == nullptr || out == nullptr || layout.width < 1 || layout.height < 1) return 0;
  if (!CompressionAccepted(layout.bits, layout.compression)) return 0;
  // Every index reaches a palette entry: those the file does not give are black.
  std::vector<uint8_t> palette;
  if (layout.bits <= 8) {
    if (layout.colorCount < 1) return 0;
    palette.assign(3 * kMaxPaletteEntries, 0);
    if (!ReadPaletteEntries(stream, layout.colorCount, palette.data(), layout.core)) return 0;
  }
  if (layout.pixelStart >= 0 && std::fseek(stream, layout.pixelStart, SEEK_SET) != 0) return 0;
  if (layout.compression == BMP_RLE8 || layout.compression == BMP_RLE4)
    return DecodeRle(stream, out, layout.width, layout.height, layout.bits, palette.data()) ? 1 : 0;
  return DecodeUncompressed(stream, out, layout.width, layout.height, layout.bits, palette.data(),
                            layout.masks)
             ? 1
             : 0;
}

int PublicRows(FILE* stream, uint8_t* out, int width, int height, int bits, int colorCount,
               int compression, int core) {
  BmpLayout layout;
  layout.width = width;
  layout.height = height;
  layout.bits = bits;
  layout.colorCount = colorCount;
  layout.compression = compression;
  layout.core = core;
  layout.masks = Bmp16Masks;
  return DecodePixels(stream, out, layout);
}

// Bytes of one written row at a depth the writers use.
uint64_t WrittenRowBytes(int width, int bitsPerPixel) {
  const uint64_t w = static_cast<uint64_t>(width);
  switch (bitsPerPixel) {
    case 1:
      return (w + 31) / 32 * 4;
    case 4:
      return (w + 7) / 8 * 4;
    case 8:
      return (w + 3) / 4 * 4;
    case 16:
      return (w + 1) / 2 * 4;
    default:
      return (3 * w + 3) / 4 * 4;
  }
}

bool StreamOk(FILE* stream) { return stream != nullptr && !std::ferror(stream); }

// The rows still in the stream's buffer are written now, so that a full disk
// is reported here and not only when the caller closes the file.
int FlushRows(FILE* stream) { return std::fflush(stream) == 0 && !std::ferror(stream) ? 0 : -1; }

}  // namespace

// ---------------------------------------------------------------- helpers

int PutLE16(FILE* stream, uint16_t value) {
  if (!StreamOk(stream)) return -1;
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return std::fwrite(b, 1, 2, stream) == 2 ? 0 : -1;
}

int PutLE32(FILE* stream, uint32_t value) {
  if (!StreamOk(stream)) return -1;
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return std::fwrite(b, 1, 4, stream) == 4 ? 0 : -1;
}

uint16_t GetLE16(FILE* stream) {
  uint8_t b[2] = {};
  if (!ReadExact(stream, b, 2)) return 0;
  return LE16(b);
}

uint32_t GetLE32(FILE* stream) {
  uint8_t b[4] = {};
  if (!ReadExact(stream, b, 4)) return 0;
  return LE32(b);
}

int RoundUpTo(int value, int step) {
  if (step == 0) return value;
  const int rest = value % step;
  if (rest == 0) return value;
  const int magnitude = step < 0 ? -step : step;
  return value > 0 ? value - rest + magnitude : value - rest - magnitude;
}

// ---------------------------------------------------------------- writing

int WriteBmpHeader(FILE* stream, int width, int height, int bitsPerPixel, int colorCount) {
  if (width < 1 || height < 1 || !StreamOk(stream)) return -1;
  if (colorCount < 0 || colorCount > kMaxPaletteEntries) return -1;
  const uint64_t offset = BMP_HEADERS_SIZE + 4 * static_cast<uint64_t>(colorCount);
  const uint64_t fileSize = offset + WrittenRowBytes(width, bitsPerPixel) * static_cast<uint64_t>(height);
  if (fileSize > 0xFFFFFFFFu) return -1;  // the size field cannot hold it

  uint8_t h[BMP_HEADERS_SIZE] = {};
  auto put16 = [&h](int at, uint32_t v) {
    h[at] = static_cast<uint8_t>(v);
    h[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&put16](int at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  h[0] = 'B';
  h[1] = 'M';
  put32(2, static_cast<uint32_t>(fileSize));
  put32(10, static_cast<uint32_t>(offset));
  put32(14, BMP_INFO_HEADER_SIZE);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, static_cast<uint32_t>(bitsPerPixel));
  put32(46, static_cast<uint32_t>(colorCount));
  if (std::fwrite(h, 1, BMP_FILE_HEADER_SIZE, stream) != BMP_FILE_HEADER_SIZE || std::ferror(stream))
    return -1;
  if (std::fwrite(h + BMP_FILE_HEADER_SIZE, 1, BMP_INFO_HEADER_SIZE, stream) !=
          BMP_INFO_HEADER_SIZE ||
      std::ferror(stream))
    return -1;
  return 0;
}

int WriteBmpPalette(FILE* stream, int count, const GifColorType* entries) {
  if (!StreamOk(stream) || count < 0 || (count > 0 && entries == nullptr)) return -1;
  for (int i = 0; i < count; ++i) {
    const uint8_t e[4] = {entries[i].Blue, entries[i].Green, entries[i].Red, 0};
    if (std::fwrite(e, 1, 4, stream) != 4) return -1;
  }
  return std::ferror(stream) ? -1 : 0;
}

int WriteBmpDirectRows(FILE* stream, const uint8_t* pixels, int width, int height,
                       uint16_t channels, int bits) {
  const int fileBits = bits == 16 ? 16 : 24;
  if (pixels == nullptr || !WritableChannelCount(channels)) return -1;
  if (WriteBmpHeader(stream, width, height, fileBits, 0) != 0) return -1;
  const size_t rowBytes = static_cast<size_t>(WrittenRowBytes(width, fileBits));
  std::vector<uint8_t> row(rowBytes, 0);  // the fill bytes stay zero
  const size_t stride = static_cast<size_t>(width) * channels;
  for (int y = height - 1; y >= 0; --y) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * stride;
    uint8_t* dst = row.data();
    for (int x = 0; x < width; ++x, src += channels) {
      const uint8_t r = src[0];
      const uint8_t g = channels == 3 ? src[1] : src[0];
      const uint8_t b = channels == 3 ? src[2] : src[0];
      if (fileBits == 16) {
        *dst++ = static_cast<uint8_t>((b >> 3) | ((g << 2) & 0xE0));
        *dst++ = static_cast<uint8_t>(((r >> 1) & 0x7C) | (g >> 6));
      } else {
        *dst++ = b;
        *dst++ = g;
        *dst++ = r;
      }
    }
    if (std::fwrite(row.data(), 1, rowBytes, stream) != rowBytes || std::ferror(stream)) return -1;
  }
  return FlushRows(stream);
}

int WriteBmpPaletteRows(FILE* stream, const uint8_t* indices, const ColorMapObject* map, int bits,
                        int width, int height) {
  if (indices == nullptr || map == nullptr || bits < 1 || bits > 8) return -1;
  const int fileBits = bits == 1 ? 1 : bits <= 4 ? 4 : 8;
  if (map->ColorCount < 0 || map->ColorCount > (1 << fileBits)) return -1;
  if (WriteBmpHeader(stream, width, height, fileBits, map->ColorCount) != 0) return -1;
  if (WriteBmpPalette(stream, map->ColorCount, map->Colors) != 0) return -1;
  const size_t rowBytes = static_cast<size_t>(WrittenRowBytes(width, fileBits));
  std::vector<uint8_t> row(rowBytes);
  const int perByte = 8 / fileBits;
  const int mask = (1 << fileBits) - 1;
  for (int y = height - 1; y >= 0; --y) {
    const uint8_t* src = indices + static_cast<size_t>(y) * static_cast<size_t>(width);
    std::fill(row.begin(), row.end(), 0);
    if (fileBits == 8) {
      std::memcpy(row.data(), src, static_cast<size_t>(width));
    } else {
      for (int x = 0; x < width; ++x) {
        const int shift = 8 - fileBits * (x % perByte + 1);
        row[static_cast<size_t>(x / perByte)] |= static_cast<uint8_t>((src[x] & mask) << shift);
      }
    }
    if (std::fwrite(row.data(), 1, rowBytes, stream) != rowBytes || std::ferror(stream)) return -1;
  }
  return FlushRows(stream);
}

// ---------------------------------------------------------------- reading

int ReadBmpHeader(FILE* stream, int* width, int* height, int* bitsPerPixel, int* colorCount,
                  int* compression, int* core) {
  for (int* p : {width, height, bitsPerPixel, colorCount, compression, core})
    if (p != nullptr) *p = 0;
  BmpHeaderInfo info;
  const bool ok = ReadHeaderInfo(stream, &info);
  if (info.bits == 16) Bmp16Masks = info.masks;
  if (width) *width = info.width;
  if (height) *height = info.height;
  if (bitsPerPixel) *bitsPerPixel = info.bits;
  if (compression) *compression = info.compression;
  if (core) *core = info.core;
  if (!ok) return 0;
  if (colorCount) *colorCount = info.colorCount;
  return 1;
}

int ReadBmpPalette(FILE* stream, int count, uint8_t* entries, int core) {
  if (stream == nullptr || count < 0) return 0;
  const int size = core ? 3 : 4;
  uint8_t e[4];
  for (int i = 0; i < count; ++i) {
    if (!ReadExact(stream, e, static_cast<size_t>(size))) return 0;
    if (entries != nullptr) {
      entries[3 * i] = e[2];
      entries[3 * i + 1] = e[1];
      entries[3 * i + 2] = e[0];
    }
  }
  return 1;
}

int ReadBmpRows32(FILE* stream, uint8_t* out, int width, int height, int colorCount,
                  int compression, int core) {
  return PublicRows(stream, out, width, height, 32, colorCount, compression, core);
}
int ReadBmpRows24(FILE* stream, uint8_t* out, int width, int height, int colorCount,
                  int compression, int core) {
  return PublicRows(stream, out, width, height, 24, colorCount, compression, core);
}
int ReadBmpRows16(FILE* stream, uint8_t* out, int width, int height, int colorCount,
                  int compression, int core) {
  return PublicRows(stream, out, width, height, 16, colorCount, compression, core);
}
int ReadBmpRows8(FILE* stream, uint8_t* out, int width, int height, int colorCount,
                 int compression, int core) {
  return PublicRows(stream, out, width, height, 8, colorCount, compression, core);
}
int ReadBmpRows4(FILE* stream, uint8_t* out, int width, int height, int colorCount,
                 int compression, int core) {
  return PublicRows(stream, out, width, height, 4, colorCount, compression, core);
}
int ReadBmpRows1(FILE* stream, uint8_t* out, int width, int height, int colorCount,
                 int compression, int core) {
  return PublicRows(stream, out, width, height, 1, colorCount, compression, core);
}

uint8_t* ReadBmpFile(const char* path, int* width, int* height, int* xResolution,
                     int* yResolution, uint16_t* channels) {
  if (path == nullptr) return nullptr;
  // Outside files: a pipe or a device is never opened (it could block forever).
  UniqueFile file = codec::OpenInputFile(path);
  if (!file) return nullptr;
  BmpHeaderInfo info;
  if (!ReadHeaderInfo(file.get(), &info)) return nullptr;
  if (info.bits == 16) Bmp16Masks = info.masks;
  if (width) *width = info.width;
  if (height) *height = info.height;
  if (channels) *channels = 3;
  if (xResolution) *xResolution = 1;
  if (yResolution) *yResolution = 1;

  if (!CompressionAccepted(info.bits, info.compression)) return nullptr;
  if (!ImageSizeAllowed(info.width, info.height)) return nullptr;

  BmpLayout layout;
  layout.width = info.width;
  layout.height = info.height;
  layout.bits = info.bits;
  layout.colorCount = info.colorCount;
  layout.compression = info.compression;
  layout.core = info.core;
  layout.masks = info.masks;
  const int entrySize = info.core ? 3 : 4;
  const int64_t paletteEnd =
      info.headerEnd + (info.bits <= 8 ? int64_t{entrySize} * info.colorCount : 0);
  // The rows start at the file's data offset; an offset inside the headers
  // (which no writer means) leaves them right after the palette.
  int64_t pixelStart = paletteEnd;
  if (info.dataOffset >= info.headerEnd) {
    pixelStart = info.dataOffset;
    layout.pixelStart = static_cast<long>(info.dataOffset);
  }

  const int64_t fileSize = StreamFileSize(file.get());
  if (fileSize >= 0) {
    if (paletteEnd > fileSize) return nullptr;
    if (info.compression == BMP_RGB || info.compression == BMP_BITFIELDS) {
      size_t rowBytes = 0, dataBytes = 0;
      if (!RowSizes(info.width, info.bits, &rowBytes, &dataBytes)) return nullptr;
      const int64_t need = pixelStart + static_cast<int64_t>(rowBytes) * (info.height - 1) +
                           static_cast<int64_t>(dataBytes);
      if (need > fileSize) return nullptr;
    } else if (pixelStart >= fileSize) {
      return nullptr;
    }
  }

  size_t bytes = 0;
  if (!ImageBufferSize(info.width, info.height, 3, &bytes)) return nullptr;
  UniqueBuffer out(static_cast<uint8_t*>(std::malloc(bytes)));
  if (!out) {
    std::fputs("can't allocate memory for BMP file buffer\n", stderr);
    return nullptr;
  }
  if (!DecodePixels(file.get(), out.get(), layout)) return nullptr;
  return out.release();
}
