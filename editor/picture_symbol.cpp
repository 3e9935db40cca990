#include "editor/picture_symbol.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "editor/crop_logic.h"
#include "image/image_file.h"
#include "image/resize.h"
#include "image/row_reader.h"

namespace editor {
namespace {

struct FreeDeleter {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using Picture = std::unique_ptr<std::uint8_t, FreeDeleter>;

// One position of the block walk: the source indices start .. start + count - 1.
struct Block {
  int start;
  int count;
};

// The blocks of the block average along a side of s source pixels shrunk to d
// (s >= d), by the incremental walk the resizer uses: an accumulator from
// d - 1, grown by d per source index until it reaches s.
std::vector<Block> BlockWalk(int s, int d) {
  std::vector<Block> blocks(static_cast<std::size_t>(d));
  long long acc = d - 1;
  int start = 0;
  for (int j = 0; j < d; ++j) {
    int count = 0;
    while (acc < s) {
      acc += d;
      ++count;
    }
    acc -= s;
    blocks[static_cast<std::size_t>(j)] = Block{start, count > 0 ? count : 1};
    start += count;
  }
  return blocks;
}

// Adds the square's rows into the 48 x 48 block sums as they come and writes
// each output row when its row block is complete.
class BlockAverageSink : public ImageRowSink {
 public:
  explicit BlockAverageSink(PictureSymbol* out) : out_(out) {}

  bool Begin(int width, int height, std::uint16_t channels, ImageRegion* region) override {
    channels_ = channels;
    if (channels != 1 && channels != 3) {
      unsupported_ = true;
      return false;
    }
    const Square sq = CentredSquare(width, height);
    // A square under the symbol size is enlarged (bilinear), not averaged:
    // the whole picture is small, and the resizer does it.
    if (sq.side < SYMBOL_SIZE) return false;
    rows_ = BlockWalk(sq.side, SYMBOL_SIZE);
    cols_ = BlockWalk(sq.side, SYMBOL_SIZE);
    *region = ImageRegion{sq.x, sq.y, sq.side, sq.side};
    out_->channels = channels;
    std::memset(sums_, 0, sizeof sums_);
    block_ = 0;
    in_block_ = 0;
    return true;
  }

  void Row(const std::uint8_t* row) override {
    if (block_ >= SYMBOL_SIZE) return;
    if (channels_ == 3) {
      Accumulate<3>(row);
    } else {
      Accumulate<1>(row);
    }
    if (++in_block_ < rows_[static_cast<std::size_t>(block_)].count) return;
    Emit();
    in_block_ = 0;
    ++block_;
  }

  bool unsupported() const { return unsupported_; }
  bool complete() const { return block_ == SYMBOL_SIZE; }

 private:
  // One pass over the row in memory order; a row's share of a block fits 32
  // bits (a block is at most a few thousand pixels wide), the block's sums
  // over many rows take 64.
  template <int kCh>
  void Accumulate(const std::uint8_t* row) {
    std::uint64_t* s = sums_;
    const std::uint8_t* p = row;
    for (const Block& b : cols_) {
      std::uint32_t t0 = 0, t1 = 0, t2 = 0;
      const std::uint8_t* const end = p + static_cast<std::size_t>(b.count) * kCh;
      if constexpr (kCh == 3) {
        for (; p != end; p += 3) {
          t0 += p[0];
          t1 += p[1];
          t2 += p[2];
        }
        s[0] += t0;
        s[1] += t1;
        s[2] += t2;
      } else {
        for (; p != end; ++p) t0 += p[0];
        s[0] += t0;
      }
      s += kCh;
    }
  }

  void Emit() {
    const int ch = channels_;
    const std::uint64_t rowCount = static_cast<std::uint64_t>(rows_[static_cast<std::size_t>(block_)].count);
    std::uint8_t* dst = out_->pixels + static_cast<std::size_t>(block_) * SYMBOL_SIZE * ch;
    for (int k = 0; k < SYMBOL_SIZE; ++k) {
      const std::uint64_t area = rowCount * static_cast<std::uint64_t>(cols_[static_cast<std::size_t>(k)].count);
      for (int c = 0; c < ch; ++c) {
        dst[k * ch + c] = static_cast<std::uint8_t>(sums_[k * ch + c] / area);
        sums_[k * ch + c] = 0;
      }
    }
  }

  PictureSymbol* out_;
  int channels_ = 0;
  bool unsupported_ = false;
  std::vector<Block> rows_;
  std::vector<Block> cols_;
  std::uint64_t sums_[SYMBOL_SIZE * 3] = {};
  int block_ = 0;
  int in_block_ = 0;
};

}  // namespace

ImageReadFailure MakePictureSymbolWhole(const std::string& path, PictureSymbol* out) {
  int w = 0, h = 0;
  std::uint16_t channels = 0;
  ImageReadFailure why = IMAGE_READ_OK;
  Picture picture(ReadImageFileEx(path.c_str(), &w, &h, &channels, &why));
  if (!picture) return why;
  if (channels != 1 && channels != 3) return IMAGE_READ_UNSUPPORTED;
  // The centred square is cut within the picture's own buffer, so that no
  // second picture is held: a square as wide as the picture is already its
  // rows as they lie; a narrower one has its rows moved to the front of the
  // buffer, top first (each row lands at or before where it was read, and
  // after the rows already moved).
  const Square sq = CentredSquare(w, h);
  const std::size_t stride = static_cast<std::size_t>(w) * channels;
  const std::size_t side = static_cast<std::size_t>(sq.side) * channels;
  std::uint8_t* square = picture.get() + static_cast<std::size_t>(sq.y) * stride;
  if (side != stride) {
    square = picture.get();
    const std::uint8_t* from = picture.get() + static_cast<std::size_t>(sq.y) * stride +
                               static_cast<std::size_t>(sq.x) * channels;
    for (std::size_t y = 0; y < static_cast<std::size_t>(sq.side); ++y) {
      std::memmove(square + y * side, from + y * stride, side);
    }
  }
  ResizeImage(square, sq.side, sq.side, out->pixels, SYMBOL_SIZE, SYMBOL_SIZE, 0, 0, channels);
  out->channels = channels;
  return IMAGE_READ_OK;
}

ImageReadFailure MakePictureSymbol(const std::string& path, PictureSymbol* out) {
  BlockAverageSink sink(out);
  ImageReadFailure why = IMAGE_READ_OK;
  const int r = ReadImageRows(path.c_str(), &sink, &why);
  if (r == IMAGE_ROWS_FAILED) return why;
  if (sink.unsupported()) return IMAGE_READ_UNSUPPORTED;
  if (r == IMAGE_ROWS_DONE && sink.complete()) return IMAGE_READ_OK;
  return MakePictureSymbolWhole(path, out);
}

}  // namespace editor
