// The geometry of the image library driven by arbitrary sizes and parameters:
// resizing (every orientation and row limit), keyed resizing, crop, canvas,
// paste, composition, comparison and drawing. Sizes are kept small so each
// input runs fast; the sanitizers catch any read or write outside a buffer,
// and a few properties that must hold for every size are checked.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "image/compose.h"
#include "image/keyed_resize.h"
#include "image/resize.h"

namespace {

// Reads parameters from the input; past its end every value is 0.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int Range(int lo, int hi) {  // lo..hi inclusive
    const unsigned span = static_cast<unsigned>(hi - lo) + 1;
    const unsigned v = static_cast<unsigned>(Byte()) << 8 | Byte();
    return lo + static_cast<int>(v % span);
  }
  // Mostly small values, now and then one of the ends of int.
  int Coord(int lo, int hi) {
    const uint8_t pick = Byte();
    if (pick == 0xFF) return INT_MAX;
    if (pick == 0xFE) return INT_MIN;
    if (pick == 0xFD) return IMG_CENTER;
    return Range(lo, hi);
  }
  const uint8_t* Rest(size_t* n) const {
    *n = pos_ < size_ ? size_ - pos_ : 0;
    return data_ + pos_;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Owned = std::unique_ptr<uint8_t, FreeDeleter>;

// An exact-size buffer (so the sanitizer sees one byte past it) filled from
// the input's tail.
std::unique_ptr<uint8_t[]> Pixels(const Cursor& in, size_t n, uint8_t salt) {
  std::unique_ptr<uint8_t[]> p(new uint8_t[n ? n : 1]);
  size_t avail;
  const uint8_t* rest = in.Rest(&avail);
  for (size_t i = 0; i < n; ++i)
    p[i] = avail ? static_cast<uint8_t>(rest[i % avail] ^ salt) : static_cast<uint8_t>(i * 37 + salt);
  return p;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void Resizes(Cursor& in) {
  const int sw = in.Range(0, 40), sh = in.Range(0, 40);
  const int dw = in.Range(1, 48), dh = in.Range(1, 48);
  const int orientation = in.Range(0, 3), maxRows = in.Range(-2, 50);
  const int ch = in.Range(1, 4);
  const int rw = sw < 1 ? 1 : sw, rh = sh < 1 ? 1 : sh;
  const size_t srcSize = static_cast<size_t>(rw) * rh * ch;
  auto src = Pixels(in, srcSize, 1);
  const int rows = (maxRows >= 1 && maxRows <= dh) ? maxRows : dh;
  const size_t dstSize = static_cast<size_t>(dw) * rows * ch;
  std::unique_ptr<uint8_t[]> dst(new uint8_t[dstSize]);
  ResizeImage(src.get(), sw, sh, dst.get(), dw, dh, orientation, maxRows, static_cast<uint16_t>(ch));
  DownscaleArea(src.get(), sw, sh, dst.get(), dw, dh, orientation, maxRows, static_cast<uint16_t>(ch));
  UpscaleBilinear(src.get(), sw, sh, dst.get(), dw, dh, orientation, maxRows, static_cast<uint16_t>(ch));
  Owned made(CreateResizedImage(src.get(), sw, sh, dw, dh, orientation, maxRows, static_cast<uint16_t>(ch)));
  Check(made != nullptr);
  // Equal sizes, unturned: an exact copy.
  if (sw >= 1 && sh >= 1) {
    std::unique_ptr<uint8_t[]> same(new uint8_t[srcSize]);
    ResizeImage(src.get(), sw, sh, same.get(), sw, sh, 0, 0, static_cast<uint16_t>(ch));
    Check(std::memcmp(same.get(), src.get(), srcSize) == 0);
  }
  if (ch == 1 && dw >= 2 && dh >= 2) {
    std::unique_ptr<uint8_t[]> gray(new uint8_t[static_cast<size_t>(dw) * dh]);
    UpscaleGrayBilinear(src.get(), sw, sh, gray.get(), dw, dh, 0, 0, 1);
  }
  // Keyed: with the key off it is plain resizing.
  Owned keyedOff(ResizeImageKeyed(src.get(), sw, sh, dw, dh, 0, static_cast<uint16_t>(ch), -1, 0, 0));
  if (ch == 1 || ch == 3) {
    Check(keyedOff != nullptr);
    std::unique_ptr<uint8_t[]> plain(new uint8_t[static_cast<size_t>(dw) * dh * ch]);
    ResizeImage(src.get(), sw, sh, plain.get(), dw, dh, 0, 0, static_cast<uint16_t>(ch));
    Check(std::memcmp(plain.get(), keyedOff.get(), static_cast<size_t>(dw) * dh * ch) == 0);
  } else {
    Check(keyedOff == nullptr);
  }
  const int kr = in.Range(0, 255), kg = in.Range(0, 255), kb = in.Range(0, 255);
  Owned keyed(ResizeImageKeyed(src.get(), sw, sh, dw, dh, orientation, static_cast<uint16_t>(ch), kr, kg, kb));
  if (ch == 1 || ch == 3) {
    std::unique_ptr<uint8_t[]> up(new uint8_t[static_cast<size_t>(dw) * rows * ch]);
    UpscaleImageKeyed(src.get(), sw, sh, up.get(), dw, dh, orientation, maxRows,
                      static_cast<uint16_t>(ch), kr, kg, kb);
  }
}

void Geometry(Cursor& in) {
  const int w = in.Range(0, 40), h = in.Range(0, 40);
  const int ch = in.Range(0, 4);
  const size_t n = static_cast<size_t>(w) * h * ch;
  auto img = Pixels(in, n, 2);
  const int x = in.Coord(-60, 60), y = in.Coord(-60, 60);
  const int cw = in.Range(-2, 48), chh = in.Range(-2, 48);
  const uint8_t f1 = in.Byte(), f2 = in.Byte(), f3 = in.Byte();
  Owned crop(CropImage(img.get(), w, h, static_cast<uint16_t>(ch), x, y, cw, chh, f1, f2, f3));
  Check(crop == nullptr || ((ch == 1 || ch == 3) && cw >= 0 && chh >= 0));
  Owned canvas(PlaceImageOnCanvas(img.get(), w, h, static_cast<uint16_t>(ch), x, y, cw, chh, f1, f2, f3));

  // Paste into a second image of its own size and channels.
  const int dw = in.Range(0, 40), dh = in.Range(0, 40), dch = in.Range(0, 4);
  auto dst = Pixels(in, static_cast<size_t>(dw) * dh * dch, 3);
  const int key1 = in.Range(-1, 255), key2 = in.Range(0, 255), key3 = in.Range(0, 255);
  PasteImage(dst.get(), dw, dh, static_cast<uint16_t>(dch), x, y, img.get(), w, h,
             static_cast<uint16_t>(ch), key1, key2, key3);

  // Composition: the image as base, the second as overlay (or none).
  const bool withOverlay = in.Byte() & 1;
  Owned composed(ComposeImages(img.get(), w, h, static_cast<uint16_t>(ch), in.Range(-1, 40),
                               in.Range(-1, 40), in.Coord(-20, 20), in.Coord(-20, 20),
                               withOverlay ? dst.get() : nullptr, dw, dh, static_cast<uint16_t>(dch),
                               in.Range(-1, 40), in.Range(-1, 40), in.Coord(-20, 20),
                               in.Coord(-20, 20), key1, key2, key3, in.Range(-1, 48),
                               in.Range(-1, 48), f1, f2, f3));

  // Comparison of the two over a few regions.
  ImageRect regions[3];
  for (auto& r : regions) r = {in.Coord(-5, 40), in.Coord(-5, 40), in.Coord(-5, 40), in.Coord(-5, 40)};
  const int tolerance = in.Coord(-5, 300);
  CompareImageRegion(img.get(), w, h, static_cast<uint16_t>(ch), regions[0].x, regions[0].y, dst.get(),
                     dw, dh, static_cast<uint16_t>(dch), regions[1].x, regions[1].y, regions[2].width,
                     regions[2].height, tolerance);
  if (w >= 1 && h >= 1 && dw >= 1 && dh >= 1) {
    const int p = CompareImages(img.get(), w, h, static_cast<uint16_t>(ch), dst.get(), dw, dh,
                                static_cast<uint16_t>(dch), in.Range(0, 3), regions, tolerance);
    Check(p >= -1 && p <= 100);
  }

  // Drawing: lines stay in a box of modest size so each walk is short;
  // rectangles take any coordinates.
  const int r = in.Range(0, 300), g = in.Range(0, 255), b = in.Range(0, 255);
  SetImagePixel(img.get(), w, h, static_cast<uint16_t>(ch), x, y, r, g, b);
  DrawImageLine(img.get(), w, h, static_cast<uint16_t>(ch), in.Range(-100, 100), in.Range(-100, 100),
                in.Range(-100, 100), in.Range(-100, 100), r, g, b);
  const ImageRect rect{in.Coord(-50, 50), in.Coord(-50, 50), in.Coord(-50, 50), in.Coord(-50, 50)};
  DrawImageRect(img.get(), w, h, static_cast<uint16_t>(ch), rect, in.Range(0, 2), r, g, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Cursor in(data, size);
  if (in.Byte() & 1)
    Resizes(in);
  else
    Geometry(in);
  return 0;
}
