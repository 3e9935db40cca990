// Rectangles between raw images (crop, canvas, paste, composition),
// comparison over regions, and drawing.
#include "image/compose.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/keyed_resize.h"
#include "image/raw_image.h"
#include "image/resize.h"

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

bool OneOrThree(int channels) { return channels == 1 || channels == 3; }

// The 64-bit parameters keep y * width from overflowing int on large images. Pixel (2, 1) of a
// 3-channel image 10 wide starts at (1 * 10 + 2) * 3 = 36.
size_t Index(int64_t x, int64_t y, int64_t width, int channels) {
  return static_cast<size_t>((y * width + x) * channels);
}

// New image of width x height filled with the fill colour (red fill1, green
// fill3, blue fill2; gray fill2).
uint8_t* NewFilled(int width, int height, int channels, uint8_t fill1, uint8_t fill2,
                   uint8_t fill3) {
  size_t n;
  if (!ImageBufferSize(width, height, channels, &n)) return nullptr;
  uint8_t* out = MallocImage(width, height, channels);
  if (!out) return nullptr;
  if (channels == 1) {
    std::memset(out, fill2, n);
  } else {
    for (size_t i = 0; i < n; i += 3) {
      out[i] = fill1;
      out[i + 1] = fill3;
      out[i + 2] = fill2;
    }
  }
  return out;
}

// Copies the part of a (sw x sh) image that falls inside a (dw x dh) image
// when the first is placed at (x, y) in the second; same channel count.
void CopyOverlap(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh, int64_t x,
                 int64_t y, int channels) {
  // The overlap is worked out in destination coordinates, and subtracting (x, y) turns them back
  // into source coordinates. A source 10 wide placed at x = -3 in a destination 5 wide gives x0 =
  // 0 and x1 = 5, so each row copies 5 pixels starting at source column 3.
  const int64_t x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
  const int64_t x1 = x + sw < dw ? x + sw : dw, y1 = y + sh < dh ? y + sh : dh;
  // Must come before the byte count: a negative x1 - x0 cast to size_t would become a huge length.
  if (x0 >= x1 || y0 >= y1) return;
  const size_t bytes = static_cast<size_t>((x1 - x0) * channels);
  for (int64_t row = y0; row < y1; ++row)
    std::memcpy(dst + Index(x0, row, dw, channels), src + Index(x0 - x, row - y, sw, channels), bytes);
}

// The weights add up to 256, so white stays 255 after the shift, and pure red 255 gives 19635 >> 8
// = 76. Results are rounded down.
inline uint8_t GrayOf(int64_t red, int64_t green, int64_t blue) {
  return static_cast<uint8_t>((77 * red + 150 * green + 29 * blue) >> 8);
}

// Target size of an image for ComposeImages: the target given, the own size,
// or one side from the other keeping the proportions; at least 1 each way.
bool TargetSize(int targetWidth, int targetHeight, int width, int height, int* outWidth,
                int* outHeight) {
  int64_t w, h;
  // Only the width is given, so the height follows the source's proportions: a 200 x 100 image
  // with target width 50 gets 50 * 100 / 200 = 25. The product is taken in 64 bits and the
  // division rounds down.
  if (targetWidth > 0 && targetHeight < 1) {
    w = targetWidth;
    h = width > 0 ? int64_t{targetWidth} * height / width : 1;
  } else if (targetWidth < 1 && targetHeight < 1) {
    w = width;
    h = height;
  } else if (targetWidth < 1) {
    h = targetHeight;
    w = height > 0 ? int64_t{targetHeight} * width / height : 1;
  } else {
    w = targetWidth;
    h = targetHeight;
  }
  // Rounding down can reach zero for very flat or narrow images: 1000 x 2 with target width 100
  // gives 100 * 2 / 1000 = 0, which is raised to 1.
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  if (w > INT_MAX || h > INT_MAX) return false;
  *outWidth = static_cast<int>(w);
  *outHeight = static_cast<int>(h);
  return true;
}

// A centred image counts as lying at 0 while the canvas size is being computed, because its real
// offset depends on that size. Centered supplies the real one afterwards.
int64_t Placed(int offset) { return offset == IMG_CENTER ? 0 : offset; }

// A target of 40 on a canvas of 100 starts at 30. A target larger than the canvas gets a negative
// offset, such as -30 for 100 on 40, and is cut on both sides when copied.
int Centered(int offset, int canvas, int target) {
  return offset == IMG_CENTER ? static_cast<int>((int64_t{canvas} - target) / 2) : offset;
}

}  // namespace

uint8_t* CropImage(const uint8_t* pixels, int width, int height, uint16_t channels, int x, int y,
                   int cropWidth, int cropHeight, uint8_t fill1, uint8_t fill2, uint8_t fill3) {
  if (!OneOrThree(channels) || !pixels || cropWidth < 0 || cropHeight < 0 || width < 0 ||
      height < 0)
    return nullptr;
  uint8_t* out = NewFilled(cropWidth, cropHeight, channels, fill1, fill2, fill3);
  if (!out) return nullptr;
  // A rectangle that misses the source is a valid request and returns fill colour only: with
  // cropWidth 10, x = -10 covers columns -10 to -1. Widening before negating keeps the extreme int
  // values from overflowing.
  if (x >= width || y >= height || x <= -int64_t{cropWidth} || y <= -int64_t{cropHeight}) return out;
  // The source seen from the rectangle sits at (-x, -y).
  CopyOverlap(pixels, width, height, out, cropWidth, cropHeight, -int64_t{x}, -int64_t{y}, channels);
  return out;
}

uint8_t* PlaceImageOnCanvas(const uint8_t* pixels, int width, int height, uint16_t channels, int x,
                            int y, int canvasWidth, int canvasHeight, uint8_t fill1, uint8_t fill2,
                            uint8_t fill3) {
  if (!OneOrThree(channels) || !pixels || width < 0 || height < 0 || canvasWidth < 0 ||
      canvasHeight < 0)
    return nullptr;
  uint8_t* out = NewFilled(canvasWidth, canvasHeight, channels, fill1, fill2, fill3);
  if (!out) return nullptr;
  CopyOverlap(pixels, width, height, out, canvasWidth, canvasHeight, x, y, channels);
  return out;
}

int PasteImage(uint8_t* dst, int dstWidth, int dstHeight, uint16_t dstChannels, int x, int y,
               const uint8_t* src, int srcWidth, int srcHeight, uint16_t srcChannels, int key1,
               int key2, int key3) {
  if (!OneOrThree(dstChannels) || !OneOrThree(srcChannels)) return -1;
  if (!dst || !src) return -2;
  if (dstWidth < 0 || dstHeight < 0 || srcWidth < 0 || srcHeight < 0) return -3;
  // The same clipping as in CopyOverlap, but the pixels are then walked one by one because the key
  // test and the channel conversion apply to each of them.
  const int64_t x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
  const int64_t x1 = int64_t{x} + srcWidth < dstWidth ? int64_t{x} + srcWidth : dstWidth;
  const int64_t y1 = int64_t{y} + srcHeight < dstHeight ? int64_t{y} + srcHeight : dstHeight;
  if (x0 >= x1 || y0 >= y1) return 0;
  const bool keyed = key1 != IMG_KEY_OFF;
  for (int64_t row = y0; row < y1; ++row) {
    const uint8_t* s = src + Index(x0 - x, row - y, srcWidth, srcChannels);
    uint8_t* d = dst + Index(x0, row, dstWidth, dstChannels);
    for (int64_t col = x0; col < x1; ++col, s += srcChannels, d += dstChannels) {
      // The key is compared with the source pixel before any conversion to gray, so a 3-channel
      // source needs all three values to match even on a 1-channel destination. Skipped pixels
      // leave the destination as it was.
      if (keyed && (srcChannels == 3 ? (s[0] == key1 && s[1] == key2 && s[2] == key3) : s[0] == key2))
        continue;
      if (dstChannels == 3) {
        if (srcChannels == 3) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
        } else {
          d[0] = d[1] = d[2] = s[0];
        }
      } else {
        d[0] = srcChannels == 3 ? GrayOf(s[0], s[1], s[2]) : s[0];
      }
    }
  }
  return 0;
}

// The order matters: both images get their final sizes first, the canvas is sized from those,
// centring is resolved against the canvas, and the overlay is pasted last so that it covers the
// base. The Owned pointers free the intermediate images on every early return.
uint8_t* ComposeImages(const uint8_t* base, int baseWidth, int baseHeight, uint16_t baseChannels,
                       int baseTargetWidth, int baseTargetHeight, int baseX, int baseY,
                       const uint8_t* overlay, int overlayWidth, int overlayHeight,
                       uint16_t overlayChannels, int overlayTargetWidth, int overlayTargetHeight,
                       int overlayX, int overlayY, int key1, int key2, int key3, int canvasWidth,
                       int canvasHeight, uint8_t fill1, uint8_t fill2, uint8_t fill3) {
  using Owned = std::unique_ptr<uint8_t, FreeDeleter>;
  if (!base || baseWidth < 1 || baseHeight < 1 || !OneOrThree(baseChannels)) return nullptr;
  // An overlay without pixels of its own has no proportions to keep.
  if (overlay && (overlayWidth < 1 || overlayHeight < 1 || !OneOrThree(overlayChannels)))
    return nullptr;
  int btw, bth;
  if (!TargetSize(baseTargetWidth, baseTargetHeight, baseWidth, baseHeight, &btw, &bth))
    return nullptr;
  Owned resizedBase;
  // Points at the caller's pixels until a resize replaces it, so it must not be written through or
  // freed.
  const uint8_t* basePixels = base;
  if (btw != baseWidth || bth != baseHeight) {
    resizedBase.reset(CreateResizedImage(base, baseWidth, baseHeight, btw, bth, 0, 0, baseChannels));
    if (!resizedBase) return nullptr;
    basePixels = resizedBase.get();
  }
  int otw = 0, oth = 0;
  Owned resizedOverlay;
  const uint8_t* overlayPixels = overlay;
  if (overlay) {
    if (!TargetSize(overlayTargetWidth, overlayTargetHeight, overlayWidth, overlayHeight, &otw, &oth))
      return nullptr;
    if (otw != overlayWidth || oth != overlayHeight) {
      // The overlay is resized with the same key colour that PasteImage tests later, unlike the
      // base, which has no key.
      resizedOverlay.reset(ResizeImageKeyed(overlay, overlayWidth, overlayHeight, otw, oth, 0,
                                            overlayChannels, key1, key2, key3));
      if (!resizedOverlay) return nullptr;
      overlayPixels = resizedOverlay.get();
    }
  }
  // A side that is not given reaches to the furthest end of the two images, measured from 0. A
  // base 100 wide at 0 and an overlay 50 wide at 80 give 130. Negative offsets shorten an image's
  // reach and do not extend the canvas to the left or top.
  auto canvasSide = [&](int given, int64_t baseEnd, int64_t overlayEnd) -> int64_t {
    if (given >= 1) return given;
    int64_t side = baseEnd;
    if (overlay && overlayEnd > side) side = overlayEnd;
    return side < 1 ? 1 : side;
  };
  // Placed returns 64 bits, so size plus offset cannot overflow before the INT_MAX check below.
  const int64_t cw = canvasSide(canvasWidth, btw + Placed(baseX), otw + Placed(overlayX));
  const int64_t chh = canvasSide(canvasHeight, bth + Placed(baseY), oth + Placed(overlayY));
  if (cw > INT_MAX || chh > INT_MAX) return nullptr;
  const int canvasW = static_cast<int>(cw), canvasH = static_cast<int>(chh);
  const int bx = Centered(baseX, canvasW, btw), by = Centered(baseY, canvasH, bth);
  const int ox = Centered(overlayX, canvasW, otw), oy = Centered(overlayY, canvasH, oth);

  Owned canvas;
  // The base covers the canvas exactly, so no fill is needed. A resized base becomes the canvas
  // itself. The caller's own base is copied, because the overlay is drawn into the canvas and the
  // result is the caller's to free.
  if (bx == 0 && by == 0 && btw == canvasW && bth == canvasH) {
    if (resizedBase) {
      canvas = std::move(resizedBase);
    } else {
      size_t n;
      if (!ImageBufferSize(btw, bth, baseChannels, &n)) return nullptr;
      canvas.reset(static_cast<uint8_t*>(std::malloc(n)));
      if (!canvas) return nullptr;
      std::memcpy(canvas.get(), base, n);
    }
  } else {
    canvas.reset(PlaceImageOnCanvas(basePixels, btw, bth, baseChannels, bx, by, canvasW, canvasH,
                                    fill1, fill2, fill3));
    if (!canvas) return nullptr;
  }
  // The canvas has the base's channel count, so a colour overlay on a gray base is converted to
  // gray by PasteImage. An overlay lying wholly off the canvas returns 0 and is not a failure.
  if (overlay && PasteImage(canvas.get(), canvasW, canvasH, baseChannels, ox, oy, overlayPixels,
                            otw, oth, overlayChannels, key1, key2, key3) != 0)
    return nullptr;
  // Ownership passes to the caller here; without release the buffer would be freed on return.
  return canvas.release();
}

int CompareImageRegion(const uint8_t* a, int aWidth, int aHeight, uint16_t aChannels, int ax,
                       int ay, const uint8_t* b, int bWidth, int bHeight, uint16_t bChannels,
                       int bx, int by, int regionWidth, int regionHeight, int tolerance) {
  if (!a || !b || !OneOrThree(aChannels) || !OneOrThree(bChannels)) return -1;
  if (ax < 0 || ay < 0 || bx < 0 || by < 0) return -1;
  // A corner exactly on the right or bottom edge passes this test, but leaves no pixels and ends
  // in -1 at the size check below.
  if (ax > aWidth || ay > aHeight || bx > bWidth || by > bHeight) return -1;
  int64_t w = regionWidth, h = regionHeight;
  // The region shrinks to what both images can supply: with a width of 100, ax = 90 and a region
  // of 20, only 10 columns are compared.
  if (int64_t{aWidth} - ax < w) w = int64_t{aWidth} - ax;
  if (int64_t{bWidth} - bx < w) w = int64_t{bWidth} - bx;
  if (int64_t{aHeight} - ay < h) h = int64_t{aHeight} - ay;
  if (int64_t{bHeight} - by < h) h = int64_t{bHeight} - by;
  if (w < 1 || h < 1) return -1;
  // Each pixel is judged by one byte: green for 3 channels, the gray value for 1. Differences in
  // red or blue alone do not count here, which is why CompareImages converts to gray first.
  const size_t aOff = aChannels == 3 ? 1 : 0, bOff = bChannels == 3 ? 1 : 0;
  int64_t differing = 0;
  for (int64_t row = 0; row < h; ++row) {
    const uint8_t* pa = a + Index(ax, ay + row, aWidth, aChannels) + aOff;
    const uint8_t* pb = b + Index(bx, by + row, bWidth, bChannels) + bOff;
    for (int64_t col = 0; col < w; ++col, pa += aChannels, pb += bChannels) {
      const int64_t va = *pa, vb = *pb;
      // A difference equal to the tolerance still counts as the same: with tolerance 5, 100
      // matches 105 but not 106. The 64-bit values keep the sums from overflowing for large
      // tolerances.
      if (va < vb - tolerance || va > vb + tolerance) ++differing;
    }
  }
  const int64_t area = w * h;
  const double percent = area <= 10000 ? static_cast<double>(differing * 100) / static_cast<double>(area)
                                       : (static_cast<double>(differing) / static_cast<double>(area)) * 100;
  // Adding 0.5 before the cut rounds to the nearest percent: 1 differing pixel in 200 is 0.5 and
  // gives 1, while 1 in 201 gives 0.
  return static_cast<int>(percent + 0.5);
}

int CompareImages(const uint8_t* a, int aWidth, int aHeight, uint16_t aChannels,
                  const uint8_t* b, int bWidth, int bHeight, uint16_t bChannels, int regionCount,
                  const ImageRect* regions, int tolerance) {
  using Owned = std::unique_ptr<uint8_t, FreeDeleter>;
  if (regionCount > 0 && !regions) return -1;
  int ch = 0;
  // Both images are converted once up front, so every region below works on the same
  // single-channel copies.
  Owned grayA(ConvertToGray(a, aWidth, aHeight, aChannels, &ch));
  if (!grayA) return -1;
  Owned grayB(ConvertToGray(b, bWidth, bHeight, bChannels, &ch));
  if (!grayB) return -1;
  // Without regions the whole of the first image is compared. CompareImageRegion clips that to the
  // second image, so the sizes may differ.
  if (regionCount <= 0)
    return CompareImageRegion(grayA.get(), aWidth, aHeight, 1, 0, 0, grayB.get(), bWidth, bHeight,
                              1, 0, 0, aWidth, aHeight, tolerance);
  int worst = 0;
  for (int i = 0; i < regionCount; ++i) {
    const ImageRect& r = regions[i];
    const int p = CompareImageRegion(grayA.get(), aWidth, aHeight, 1, r.x, r.y, grayB.get(), bWidth,
                                     bHeight, 1, r.x, r.y, r.width, r.height, tolerance);
    // The result is the highest percentage of the regions, not their average: 3 and 12 give 12.
    if (p > worst) worst = p;
  }
  return worst;
}

int CompareImagesSameSize(const uint8_t* a, const uint8_t* b, int width, int height,
                          uint16_t channels, int regionCount, const ImageRect* regions,
                          int tolerance) {
  return CompareImages(a, width, height, channels, b, width, height, channels, regionCount, regions,
                       tolerance);
}

int SetImagePixel(uint8_t* pixels, int width, int height, uint16_t channels, int x, int y, int red,
                  int green, int blue) {
  if (!pixels || !OneOrThree(channels)) return -1;
  // A point outside is a success that draws nothing. DrawImageLine depends on this, as it steps
  // along the line without clipping.
  if (x < 0 || x >= width || y < 0 || y >= height) return 0;
  uint8_t* p = pixels + Index(x, y, width, channels);
  if (channels == 3) {
    p[0] = static_cast<uint8_t>(red);
    p[1] = static_cast<uint8_t>(green);
    p[2] = static_cast<uint8_t>(blue);
  } else {
    p[0] = GrayOf(red, green, blue);
  }
  return 0;
}

int DrawImageLine(uint8_t* pixels, int width, int height, uint16_t channels, int x0, int y0,
                  int x1, int y1, int red, int green, int blue) {
  if (!pixels || !OneOrThree(channels)) return -1;
  // A line whose box misses the image sets nothing; skip the walk.
  if ((x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 >= width && x1 >= width) ||
      (y0 >= height && y1 >= height))
    return 0;
  // The distances are 64-bit because two int coordinates can lie further apart than an int can
  // hold.
  const int64_t dx = x1 > x0 ? int64_t{x1} - x0 : int64_t{x0} - x1;
  const int64_t dy = y1 > y0 ? int64_t{y1} - y0 : int64_t{y0} - y1;
  const int sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
  int x = x0, y = y0;
  // Steps along the longer axis and collects the shorter distance in error, moving sideways when
  // error passes the longer one. From (0, 0) to (4, 2), error starts at 2 and the pixels set are
  // (0, 0), (1, 0), (2, 1) and (3, 1).
  if (dx > dy) {
    int64_t error = dx / 2;
    while (x != x1) {
      SetImagePixel(pixels, width, height, channels, x, y, red, green, blue);
      error += dy;
      if (error > dx) {
        error -= dx;
        y += sy;
      }
      x += sx;
    }
  } else {
    // Exact diagonals come here as well, moving x and y together at each step. When both ends are
    // the same point the loop does not run and nothing is drawn.
    int64_t error = dy / 2;
    while (y != y1) {
      SetImagePixel(pixels, width, height, channels, x, y, red, green, blue);
      error += dx;
      if (error > dy) {
        error -= dy;
        x += sx;
      }
      y += sy;
    }
  }
  return 0;
}

int DrawImageRect(uint8_t* pixels, int width, int height, uint16_t channels, ImageRect rect,
                  int mode, int red, int green, int blue) {
  if (!pixels || !OneOrThree(channels)) return -1;
  const int64_t x = rect.x, y = rect.y, w = rect.width, h = rect.height;
  if (x > width || y > height || w == 0 || h == 0 || x + w < 1 || y + h < 1) return -1;
  if (mode == RECT_FILLED) {
    // Clipping comes before Index, so the pointer stays inside the buffer: x = -2 with width 5
    // fills columns 0 to 2.
    const int64_t cx0 = x > 0 ? x : 0, cy0 = y > 0 ? y : 0;
    const int64_t cx1 = x + w < width ? x + w : width, cy1 = y + h < height ? y + h : height;
    uint8_t value[3];
    if (channels == 3) {
      value[0] = static_cast<uint8_t>(red);
      value[1] = static_cast<uint8_t>(green);
      value[2] = static_cast<uint8_t>(blue);
    } else {
      value[0] = GrayOf(red, green, blue);
    }
    for (int64_t row = cy0; row < cy1; ++row) {
      uint8_t* p = pixels + Index(cx0, row, width, channels);
      for (int64_t col = cx0; col < cx1; ++col, p += channels) std::memcpy(p, value, channels);
    }
    return 0;
  }
  if (x < 0 && y < 0 && x + w >= width && y + h >= height) return -1;
  // The outline is made of filled strips one pixel thick. Their return values are ignored because
  // a side that lies outside the image is refused with -1, and the other sides must still be
  // drawn.
  DrawImageRect(pixels, width, height, channels, {rect.x, rect.y, rect.width, 1}, RECT_FILLED, red,
                green, blue);
  if (h > 1)
    DrawImageRect(pixels, width, height, channels,
                  {rect.x, static_cast<int>(y + h - 1), rect.width, 1}, RECT_FILLED, red, green, blue);
  // The side strips leave out the first and last row, which already hold the corners. A 4 x 3
  // rectangle at (10, 20) has full rows 20 and 22, and row 21 gets only columns 10 and 13.
  if (h > 2) {
    DrawImageRect(pixels, width, height, channels,
                  {rect.x, static_cast<int>(y + 1), 1, static_cast<int>(h - 2)}, RECT_FILLED, red, green,
                  blue);
    // With a width of 1 the left strip is also the right one.
    if (w > 1)
      DrawImageRect(pixels, width, height, channels,
                    {static_cast<int>(x + w - 1), static_cast<int>(y + 1), 1, static_cast<int>(h - 2)},
                    RECT_FILLED, red, green, blue);
  }
  return 0;
}
