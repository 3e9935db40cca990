// GIF reading: header and colour tables, the variable-length LZW decoder and
// the interlacing pixel sink. The decoder keeps its tables on the stack and
// never reads an entry it has not written; the sink never writes outside the
// index buffer. See gif_read.h.
#include "image/gif_read.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/codec_util.h"
#include "image/image_raii.h"
#include "image/pixel_limit.h"
#include "image/raw_image.h"

namespace {

using raii::UniqueBuffer;
using raii::UniqueFile;

constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 1 << kMaxCodeBits;  // 4096 string codes
constexpr int kMaxMinCodeSize = 11;            // clear code 2048, still room for strings

// Reads exactly n bytes; false when the stream ends first.
bool ReadBytes(FILE* stream, void* out, size_t n) {
  return n == 0 || std::fread(out, 1, n, stream) == n;
}

// Skips n bytes by reading them (the stream is read strictly forwards, so this
// works on pipes too).
bool SkipBytes(FILE* stream, size_t n) {
  uint8_t scratch[256];
  while (n > 0) {
    size_t part = n < sizeof scratch ? n : sizeof scratch;
    if (!ReadBytes(stream, scratch, part)) return false;
    n -= part;
  }
  return true;
}

// The sink position moves to the next row, and past the last row of a pass to
// the first pass whose start row lies inside the image. After pass 3 the
// image is complete and row stays at or beyond the height, so further values
// are refused.
inline void NextGifRow(GifReadContext* ctx) {
  ctx->column = 0;
  ctx->row += ctx->rowStep;
  while (ctx->row >= ctx->height && ctx->pass < 3) {
    ++ctx->pass;
    ctx->row = GifPassTable[ctx->pass].startRow;
    ctx->rowStep = GifPassTable[ctx->pass].rowStep;
  }
  ctx->rowOffset = static_cast<size_t>(ctx->row) * static_cast<size_t>(ctx->width);
}

// True once the sink takes no more values: every row of every pass is
// written (or there is nowhere to write). It never becomes false again.
inline bool SinkFull(const GifReadContext* ctx) {
  return ctx->indices == nullptr || ctx->row >= ctx->height;
}

inline int StoreGifPixel(GifReadContext* ctx, int value) {
  if (value > 255 || value < 0 || ctx->row >= ctx->height || ctx->indices == nullptr)
    return GIF_DECODE_DAMAGED;
  ctx->indices[ctx->rowOffset + static_cast<size_t>(ctx->column)] = static_cast<uint8_t>(value);
  if (++ctx->column >= ctx->width) NextGifRow(ctx);
  return GIF_DECODE_OK;
}

// Codes packed least significant bit first into data sub-blocks of at most 255
// bytes. Fetch fails when a sub-block is missing, short or the terminator.
class GifCodeReader {
 public:
  explicit GifCodeReader(FILE* stream) : stream_(stream) {}

  bool Fetch(int width, int* code) {
    while (held_ < width) {
      if (pos_ >= length_ && !NextBlock()) return false;
      bits_ |= static_cast<uint32_t>(block_[pos_++]) << held_;
      held_ += 8;
    }
    *code = static_cast<int>(bits_ & ((1u << width) - 1));
    bits_ >>= width;
    held_ -= width;
    return true;
  }

 private:
  bool NextBlock() {
    int length = std::getc(stream_);
    if (length == EOF || length == 0) return false;
    if (!ReadBytes(stream_, block_, static_cast<size_t>(length))) return false;
    length_ = length;
    pos_ = 0;
    return true;
  }

  FILE* stream_;
  uint32_t bits_ = 0;
  int held_ = 0;
  uint8_t block_[255];
  int length_ = 0;
  int pos_ = 0;
};

// Bytes left in a regular file after the current position, or -1 when unknown.
int64_t BytesLeft(FILE* stream) {
  struct stat st;
  long pos = std::ftell(stream);
  if (pos < 0 || fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size > pos ? st.st_size - pos : 0;
}

}  // namespace

int ReadGifColorTable(FILE* stream, int count, uint8_t table[][3]) {
  if (count < 0 || count > 256) return 0;
  for (int i = 0; i < count; ++i)
    if (!ReadBytes(stream, table[i], 3)) return 0;
  return 1;
}

int ReadGifHeader(GifReadContext* ctx) {
  if (ctx == nullptr || ctx->stream == nullptr) return 0;
  FILE* stream = ctx->stream;
  char signature[6];
  if (!ReadBytes(stream, signature, 6)) return 0;
  if (std::memcmp(signature, "GIF87a", 6) != 0 && std::memcmp(signature, "GIF89a", 6) != 0)
    return 0;

  // Logical screen: width, height, flags, background, aspect. Only the flags
  // matter: they announce the global colour table.
  uint8_t screen[7];
  if (!ReadBytes(stream, screen, 7)) return 0;
  if ((screen[4] & 0x80) != 0 && !ReadGifColorTable(stream, 2 << (screen[4] & 7), ctx->colorTable))
    return 0;

  for (;;) {
    int byte = std::getc(stream);
    if (byte == EOF) return 0;
    if (byte == 0x21) {
      int label = std::getc(stream);
      if (label == EOF) return 0;
      if (label == 0xF9) {
        // Graphic control: size, flags, delay (2), transparent index, terminator.
        if (!SkipBytes(stream, 6)) return 0;
        continue;
      }
      for (;;) {
        int size = std::getc(stream);
        if (size == EOF) return 0;
        if (size == 0) break;
        if (!SkipBytes(stream, static_cast<size_t>(size))) return 0;
      }
      continue;
    }
    if (byte != 0x2C) return 0;
    // Image descriptor: left, top, width, height (little-endian), flags.
    uint8_t desc[9];
    if (!ReadBytes(stream, desc, 9)) return 0;
    ctx->width = desc[4] | (desc[5] << 8);
    ctx->height = desc[6] | (desc[7] << 8);
    ctx->interlaced = (desc[8] & 0x40) != 0 ? 1 : 0;
    if ((desc[8] & 0x80) != 0 && !ReadGifColorTable(stream, 2 << (desc[8] & 7), ctx->colorTable))
      return 0;
    return 1;
  }
}

int PutGifPixel(GifReadContext* ctx, int value) { return StoreGifPixel(ctx, value); }

int DecodeGifLzw(GifReadContext* ctx) {
  FILE* stream = ctx->stream;
  int minCodeSize = std::getc(stream);
  if (minCodeSize == EOF || minCodeSize > kMaxMinCodeSize) return GIF_DECODE_DAMAGED;

  const int clearCode = 1 << minCodeSize;
  const int endCode = clearCode + 1;
  int nextFree = clearCode + 2;
  int codeWidth = minCodeSize + 1;
  int mask = (1 << codeWidth) - 1;
  constexpr int kNone = -1;
  constexpr int kStart = -2;
  int previous = kStart;
  int firstValue = 0;

  // Values reach 2,047 at minimum code size 11; the sink refuses those above
  // 255. For every string code, storable holds the nearest code along its
  // prefix chain (itself included) whose suffix the sink can take, or the
  // chain's root literal when there is none: expanding follows it, so the
  // values that would be refused cost nothing however often a string of them
  // comes, and the work stays within the values stored.
  uint16_t prefix[kTableSize];
  uint16_t suffix[kTableSize];
  uint16_t storable[kTableSize];
  uint8_t stack[kTableSize + 1];
  // A literal is its own chain; a string code goes to its storable link.
  auto skip = [&](int code) { return code < clearCode ? code : static_cast<int>(storable[code]); };
  GifCodeReader reader(stream);

  for (;;) {
    int code;
    if (!reader.Fetch(codeWidth, &code)) return GIF_DECODE_DAMAGED;
    if (previous == kStart || code == clearCode) {
      // The first code of a stream counts as a clear code whatever it is.
      codeWidth = minCodeSize + 1;
      mask = (1 << codeWidth) - 1;
      nextFree = clearCode + 2;
      previous = kNone;
      continue;
    }
    if (code == endCode) return GIF_DECODE_OK;
    if (previous == kNone) {
      // After a clear only a literal can follow.
      if (code >= clearCode) return GIF_DECODE_DAMAGED;
      StoreGifPixel(ctx, code);
      previous = firstValue = code;
      continue;
    }
    if (code > nextFree || (code == nextFree && nextFree >= kTableSize))
      return GIF_DECODE_DAMAGED;

    // A full picture refuses every value, so its strings are not expanded:
    // a file that repeats its longest code after the last pixel costs one
    // step per code, not one per value. The table still grows, so that the
    // code width follows the stream up to its end code.
    if (!SinkFull(ctx)) {
      int depth = 0;
      int current = code;
      if (code == nextFree) {
        if (firstValue <= 255) stack[depth++] = static_cast<uint8_t>(firstValue);
        current = previous;
      }
      // Every entry's prefix is a smaller code, so the chain ends, and no
      // string is longer than the table.
      current = skip(current);
      while (current >= clearCode) {
        if (depth >= kTableSize) return GIF_DECODE_DAMAGED;
        stack[depth++] = static_cast<uint8_t>(suffix[current]);
        current = skip(prefix[current]);
      }
      firstValue = current;
      if (current <= 255) stack[depth++] = static_cast<uint8_t>(current);
      ctx->valuesExpanded += static_cast<uint64_t>(depth);
      while (depth > 0) StoreGifPixel(ctx, stack[--depth]);
    }

    // A full table takes no more entries; the stream may go on with the
    // strings it has (a deferred clear).
    if (nextFree < kTableSize) {
      prefix[nextFree] = static_cast<uint16_t>(previous);
      suffix[nextFree] = static_cast<uint16_t>(firstValue);
      storable[nextFree] =
          static_cast<uint16_t>(firstValue <= 255 ? nextFree : skip(previous));
      ++nextFree;
      if (nextFree > mask && codeWidth < kMaxCodeBits) {
        ++codeWidth;
        mask = (1 << codeWidth) - 1;
      }
    }
    previous = code;
  }
}

uint8_t* ReadGifFile(const char* path, int* width, int* height, int* xResolution,
                     int* yResolution, uint16_t* channels) {
  if (path == nullptr) return nullptr;
  // Outside files: a pipe or a device is never opened (it could block forever).
  UniqueFile file = codec::OpenInputFile(path);
  if (!file) return nullptr;

  GifReadContext ctx;
  ctx.stream = file.get();
  if (!ReadGifHeader(&ctx)) return nullptr;
  if (width) *width = ctx.width;
  if (height) *height = ctx.height;
  if (channels) *channels = 3;
  if (xResolution) *xResolution = 1;
  if (yResolution) *yResolution = 1;

  if (!ImageSizeAllowed(ctx.width, ctx.height)) return nullptr;
  const int64_t pixels = int64_t{ctx.width} * ctx.height;
  // Every code carries at least one bit and no string is longer than the
  // table, so a file this short cannot hold the image.
  const int64_t left = BytesLeft(file.get());
  if (left >= 0 && pixels > left * 8 * kTableSize) return nullptr;

  size_t indexBytes = 0;
  size_t outBytes = 0;
  if (!ImageBufferSize(ctx.width, ctx.height, 1, &indexBytes) ||
      !ImageBufferSize(ctx.width, ctx.height, 3, &outBytes))
    return nullptr;

  // Pixels the stream never reaches keep index 0.
  UniqueBuffer indices(static_cast<uint8_t*>(std::calloc(indexBytes, 1)));
  if (!indices) {
    std::fputs("can't allocate memory for gif file buffer\n", stderr);
    return nullptr;
  }
  UniqueBuffer out(static_cast<uint8_t*>(std::malloc(outBytes)));
  if (!out) {
    std::fputs("can't allocate memory for Gif file buffer\n", stderr);
    return nullptr;
  }

  ctx.indices = indices.get();
  ctx.column = 0;
  ctx.row = 0;
  ctx.rowOffset = 0;
  if (ctx.interlaced) {
    ctx.pass = 0;
    ctx.rowStep = GifPassTable[0].rowStep;
  } else {
    ctx.pass = 3;
    ctx.rowStep = 1;
  }
  if (DecodeGifLzw(&ctx) != GIF_DECODE_OK) return nullptr;

  const uint8_t* index = indices.get();
  uint8_t* dst = out.get();
  for (size_t i = 0; i < indexBytes; ++i, dst += 3) std::memcpy(dst, ctx.colorTable[index[i]], 3);
  return out.release();
}
