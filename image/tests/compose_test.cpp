/*
 * Checks cropping, pasting, composing, comparing and drawing on small arrays whose exact bytes,
 * percentages or result codes can be worked out by hand. Images that come back as new buffers pass
 * through Take, which copies them into a vector and frees them, while functions that work in place
 * are checked on the vector they were given. For most drawing checks, Drawn reduces the image to
 * the set of changed pixels, so the order of drawing does not matter. Each test builds its own
 * images and shares no state with the others.
 */
#include "image/compose.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;
using Image = std::vector<uint8_t>;
using Points = std::set<std::pair<int, int>>;

// n must be the byte size the call is expected to return, as the buffer carries no length. A null
// result becomes an empty image, so the comparison fails instead of reading through null. The copy
// is made before owned frees the buffer.
Image Take(uint8_t* p, size_t n) {
  Buffer owned(p);
  return p ? Image(p, p + n) : Image();
}

// Values stay in 0..250, so a 255 fill can't be mistaken for image data. As 251 is prime, the
// sequence does not line up with rows or channels, and a shifted copy shows up as a mismatch.
Image Pattern(int w, int h, int ch) {
  Image img(static_cast<size_t>(w * h * ch));
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i * 7 % 251);
  return img;
}

// The pixels of a 1-channel image that differ from the background value.
Points Drawn(const Image& img, int w, uint8_t background) {
  // The index is split by the row width: with w = 8, byte 10 is the point (2, 1).
  Points out;
  for (size_t i = 0; i < img.size(); ++i)
    if (img[i] != background) out.insert({static_cast<int>(i) % w, static_cast<int>(i) / w});
  return out;
}

TEST(CropImage, MarginsAndFillColour) {
  const Image src = Pattern(100, 80, 3);
  const Image out = Take(CropImage(src.data(), 100, 80, 3, -10, -10, 48, 48, 0xFF, 0xFF, 0xFF),
                         48 * 48 * 3);
  ASSERT_EQ(out.size(), 48u * 48 * 3);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x)
      for (int c = 0; c < 3; ++c) {
        // Source pixel (0, 0) lands on (10, 10). The far corner (47, 47) reads source (37, 37),
        // still inside 100 x 80, so only the top and left margins are filled.
        const uint8_t expected = (x < 10 || y < 10) ? 255 : src[static_cast<size_t>(((y - 10) * 100 + x - 10) * 3 + c)];
        ASSERT_EQ(out[static_cast<size_t>((y * 48 + x) * 3 + c)], expected) << x << "," << y;
      }
  // Fill order: red fill1, green fill3, blue fill2; gray fill2.
  EXPECT_EQ(Take(CropImage(src.data(), 100, 80, 3, 200, 0, 1, 1, 10, 20, 30), 3), Image({10, 30, 20}));
  const Image gray = Pattern(5, 5, 1);
  EXPECT_EQ(Take(CropImage(gray.data(), 5, 5, 1, -5, 0, 2, 1, 10, 20, 30), 2), Image({20, 20}));
  // The window starts on the last source pixel, index 4 * 5 + 4 = 24; its second pixel is past the
  // right edge and takes the fill.
  EXPECT_EQ(Take(CropImage(gray.data(), 5, 5, 1, 4, 4, 2, 1, 10, 20, 30), 2), Image({gray[24], 20}));
  const Image cmyk(5 * 5 * 4, 1);
  // Four channels, a negative width and a null source are each refused with null.
  EXPECT_EQ(CropImage(cmyk.data(), 5, 5, 4, 0, 0, 2, 2, 0, 0, 0), nullptr);
  EXPECT_EQ(CropImage(gray.data(), 5, 5, 1, 0, 0, -2, 2, 0, 0, 0), nullptr);
  EXPECT_EQ(CropImage(nullptr, 5, 5, 1, 0, 0, 2, 2, 0, 0, 0), nullptr);
}

TEST(PlaceImageOnCanvas, ClipsToTheCanvas) {
  const Image src = {1, 2, 3, 4};  // 2 x 2 gray
  // At x = -1 the left column (1, 3) falls off the canvas, so 2 and 4 land in column 0 of rows 1
  // and 2.
  EXPECT_EQ(Take(PlaceImageOnCanvas(src.data(), 2, 2, 1, -1, 1, 3, 3, 0, 9, 0), 9),
            Image({9, 9, 9, 2, 9, 9, 4, 9, 9}));
  // An image wholly off the canvas is no error: the canvas comes back with the fill alone.
  EXPECT_EQ(Take(PlaceImageOnCanvas(src.data(), 2, 2, 1, 5, 5, 2, 1, 0, 9, 0), 2), Image({9, 9}));
}

TEST(PasteImage, KeyConversionsAndResults) {
  Image dst(2 * 1 * 3, 50);
  const Image src = {0, 255, 0, 10, 20, 30};
  // The key equals the first source pixel, so that pixel of dst keeps its 50s. The next call
  // passes -1 as the first key value, which turns keying off and copies both pixels.
  EXPECT_EQ(PasteImage(dst.data(), 2, 1, 3, 0, 0, src.data(), 2, 1, 3, 0, 255, 0), 0);
  EXPECT_EQ(dst, Image({50, 50, 50, 10, 20, 30}));
  EXPECT_EQ(PasteImage(dst.data(), 2, 1, 3, 0, 0, src.data(), 2, 1, 3, -1, 255, 0), 0);
  EXPECT_EQ(dst, src);
  // 3 to 1 channel is Y8; 1 to 3 repeats the value; a 1-channel key is key2.
  Image gray(3, 0);
  // Pasting at x = 1 leaves the first gray pixel at 0.
  EXPECT_EQ(PasteImage(gray.data(), 3, 1, 1, 1, 0, src.data(), 2, 1, 3, -1, 0, 0), 0);
  EXPECT_EQ(gray, Image({0, 149, 18}));
  Image rgb(6, 0);
  const Image g = {7, 200};
  EXPECT_EQ(PasteImage(rgb.data(), 2, 1, 3, 0, 0, g.data(), 2, 1, 1, 0, 7, 0), 0);
  EXPECT_EQ(rgb, Image({0, 0, 0, 200, 200, 200}));
  EXPECT_EQ(PasteImage(rgb.data(), 2, 1, 3, 5, 0, g.data(), 2, 1, 1, -1, 0, 0), 0);  // no overlap
  // Each kind of bad argument has its own code: -1 for the channel count, -2 for a null source, -3
  // for a negative size.
  EXPECT_EQ(PasteImage(rgb.data(), 2, 1, 4, 0, 0, g.data(), 2, 1, 1, -1, 0, 0), -1);
  EXPECT_EQ(PasteImage(rgb.data(), 2, 1, 3, 0, 0, nullptr, 2, 1, 1, -1, 0, 0), -2);
  EXPECT_EQ(PasteImage(rgb.data(), 2, 1, 3, 0, 0, g.data(), -2, 1, 1, -1, 0, 0), -3);
}

TEST(ComposeImages, BaseResizedOverlayCentredAndKeyed) {
  const Image red = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};  // 2 x 2
  const Image blue = {0, 0, 255};
  // Base 2 x 2 to width 4 keeps its proportions: 4 x 4; the canvas follows.
  const Image out = Take(ComposeImages(red.data(), 2, 2, 3, 4, 0, 0, 0, blue.data(), 1, 1, 3, 0, 0,
                                       IMG_CENTER, IMG_CENTER, -1, 0, 0, 0, 0, 255, 255, 255),
                         4 * 4 * 3);
  ASSERT_EQ(out.size(), 48u);
  // i counts pixels along the rows of the 4 x 4 result, so 5 is row 1, column 1.
  for (int i = 0; i < 16; ++i) {
    const Image expected = i == 5 ? blue : Image({255, 0, 0});  // (1, 1) = ((4 - 1) / 2, ...)
    EXPECT_EQ(Image(out.begin() + i * 3, out.begin() + i * 3 + 3), expected) << i;
  }
  // A base placed at (1, 1) on a computed 3 x 3 canvas; a keyed overlay pixel is left out.
  const Image gray = {1, 2, 3, 4};
  // The overlay sits at (0, 0): 77 matches the key and leaves the canvas fill 9, and 88 lands
  // beside it at (1, 0).
  const Image over = {77, 88};
  EXPECT_EQ(Take(ComposeImages(gray.data(), 2, 2, 1, 0, 0, 1, 1, over.data(), 2, 1, 1, 0, 0, 0, 0,
                               0, 77, 0, 0, 0, 0, 9, 0),
                 9),
            Image({9, 88, 9, 9, 1, 2, 9, 3, 4}));
  // An overlay with no width is refused rather than divided by.
  EXPECT_EQ(ComposeImages(gray.data(), 2, 2, 1, 0, 0, 0, 0, over.data(), 0, 1, 1, 0, 5, 0, 0, -1,
                          0, 0, 0, 0, 0, 0, 0),
            nullptr);
}

TEST(CompareImageRegion, Percentages) {
  const Image a = {10, 20, 30};
  const Image b = {10, 26, 30};
  const Image c = {90, 90, 90};
  EXPECT_EQ(CompareImageRegion(a.data(), 3, 1, 1, 0, 0, a.data(), 3, 1, 1, 0, 0, 3, 1, 0), 0);
  EXPECT_EQ(CompareImageRegion(a.data(), 3, 1, 1, 0, 0, c.data(), 3, 1, 1, 0, 0, 3, 1, 5), 100);
  // One of three pixels differs, by 6. That counts at tolerance 5 but not at 6 in the next check,
  // so a difference must exceed the tolerance.
  EXPECT_EQ(CompareImageRegion(a.data(), 3, 1, 1, 0, 0, b.data(), 3, 1, 1, 0, 0, 3, 1, 5), 33);
  EXPECT_EQ(CompareImageRegion(a.data(), 3, 1, 1, 0, 0, b.data(), 3, 1, 1, 0, 0, 3, 1, 6), 0);
  const Image d = {11, 26, 30};
  // Two of three is 66.7 percent, so the result is rounded to the nearest whole number.
  EXPECT_EQ(CompareImageRegion(a.data(), 3, 1, 1, 0, 0, d.data(), 3, 1, 1, 0, 0, 3, 1, 0), 67);
  // The region is clipped to both images; a negative or far origin is refused.
  EXPECT_EQ(CompareImageRegion(a.data(), 3, 1, 1, 1, 0, b.data(), 3, 1, 1, 1, 0, 9, 9, 0), 50);
  EXPECT_EQ(CompareImageRegion(a.data(), 3, 1, 1, -1, 0, b.data(), 3, 1, 1, 0, 0, 3, 1, 0), -1);
  EXPECT_EQ(CompareImageRegion(a.data(), 3, 1, 1, 4, 0, b.data(), 3, 1, 1, 0, 0, 3, 1, 0), -1);
  // Column 3 is the first one past a width of 3, and it is refused rather than treated as an empty
  // region.
  EXPECT_EQ(CompareImageRegion(a.data(), 3, 1, 1, 3, 0, b.data(), 3, 1, 1, 0, 0, 3, 1, 0), -1);
  // 3 channels: the green byte.
  const Image rgb = {0, 10, 0, 99, 20, 99, 0, 30, 0};
  EXPECT_EQ(CompareImageRegion(rgb.data(), 3, 1, 3, 0, 0, a.data(), 3, 1, 1, 0, 0, 3, 1, 0), 0);
}

TEST(CompareImages, LargestRegion) {
  Image a(10 * 10, 100), b(10 * 10, 100);
  b[0] = 0;                                  // 1 of the 10 pixels of row 0
  for (int x = 0; x < 4; ++x) b[static_cast<size_t>(50 + x)] = 0;  // 4 of the 10 of row 5
  // The third region has a negative origin. It neither stops the call nor affects the result,
  // which is the larger of 10 and 40.
  const ImageRect regions[] = {{0, 0, 10, 1}, {0, 5, 10, 1}, {-1, 0, 2, 2}};
  EXPECT_EQ(CompareImages(a.data(), 10, 10, 1, b.data(), 10, 10, 1, 3, regions, 0), 40);
  EXPECT_EQ(CompareImagesSameSize(a.data(), b.data(), 10, 10, 1, 1, regions, 0), 10);
  // With no regions the whole image is compared: 1 + 4 of 100 pixels differ.
  EXPECT_EQ(CompareImagesSameSize(a.data(), b.data(), 10, 10, 1, 0, nullptr, 0), 5);
  EXPECT_EQ(CompareImagesSameSize(a.data(), b.data(), 10, 10, 4, 0, nullptr, 0), -1);
}

TEST(Drawing, Lines) {
  // A line includes its start but not its end, so (3, 3) to itself draws nothing. Swapping the
  // ends can change the pixels in between: (0, 0) to (5, 2) passes (4, 1), the reverse passes (4,
  // 2).
  struct Case {
    int x0, y0, x1, y1;
    Points expected;
  } cases[] = {
      {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
      {5, 2, 0, 0, {{5, 2}, {4, 2}, {3, 1}, {2, 1}, {1, 1}}},  // worked by hand
      {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}}},
      {3, 3, 3, 3, {}},
      {-3, 1, 2, 1, {{0, 1}, {1, 1}}},
  };
  for (const auto& c : cases) {
    Image img(8 * 8, 0);
    EXPECT_EQ(DrawImageLine(img.data(), 8, 8, 1, c.x0, c.y0, c.x1, c.y1, 255, 255, 255), 0);
    EXPECT_EQ(Drawn(img, 8, 0), c.expected) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
  }
  Image img(48 * 80, 255);
  DrawImageLine(img.data(), 48, 80, 1, 7, 39, 40, 72, 0, 0, 0);
  Points diagonal;
  // The 33 steps stop at (39, 71), one short of the end point (40, 72).
  for (int i = 0; i <= 32; ++i) diagonal.insert({7 + i, 39 + i});
  EXPECT_EQ(Drawn(img, 48, 255), diagonal);
  EXPECT_EQ(DrawImageLine(nullptr, 8, 8, 1, 0, 0, 1, 1, 0, 0, 0), -1);
}

TEST(Drawing, PixelsAndColours) {
  Image rgb(2 * 3, 0), gray(2, 0);
  EXPECT_EQ(SetImagePixel(rgb.data(), 2, 1, 3, 1, 0, 1, 2, 3), 0);
  EXPECT_EQ(rgb, Image({0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(SetImagePixel(gray.data(), 2, 1, 1, 0, 0, 0, 255, 0), 0);
  EXPECT_EQ(gray, Image({149, 0}));  // Y8 of pure green
  // A point outside the image returns 0 and changes nothing, unlike a null image or four channels,
  // which give -1.
  EXPECT_EQ(SetImagePixel(gray.data(), 2, 1, 1, 2, 0, 9, 9, 9), 0);
  EXPECT_EQ(SetImagePixel(gray.data(), 2, 1, 1, 0, -1, 9, 9, 9), 0);
  EXPECT_EQ(gray, Image({149, 0}));
  EXPECT_EQ(SetImagePixel(nullptr, 2, 1, 1, 0, 0, 9, 9, 9), -1);
  EXPECT_EQ(SetImagePixel(rgb.data(), 1, 1, 4, 0, 0, 9, 9, 9), -1);
}

TEST(Drawing, Rectangles) {
  Image img(48 * 80 * 3, 255);
  EXPECT_EQ(DrawImageRect(img.data(), 48, 80, 3, {7, 39, 33, 33}, RECT_OUTLINE, 0, 0, 0), 0);
  Points expected;
  // Width and height count pixels, so 33 from x = 7 ends at 39 and 33 from y = 39 ends at 71. The
  // side loop below skips both rows, whose corners are already in.
  for (int x = 7; x <= 39; ++x) expected.insert({x, 39}), expected.insert({x, 71});
  for (int y = 40; y <= 70; ++y) expected.insert({7, y}), expected.insert({39, y});
  Image green(48 * 80);
  // Drawn expects one byte a pixel, so the green channel stands for the whole RGB image here.
  for (size_t i = 0; i < green.size(); ++i) green[i] = img[i * 3 + 1];
  EXPECT_EQ(Drawn(green, 48, 255), expected);

  // The result is -1 when the size is empty or no pixel would be visible. The 7 x 7 outline at
  // (-1, -1) has its edges at -1 and 5, just around the 5 x 5 image, while the same rectangle
  // filled covers it all.
  struct Case {
    ImageRect rect;
    int mode;
    int result;
    Points expected;
  } cases[] = {
      {{1, 1, 3, 2}, RECT_OUTLINE, 0, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}},
      {{1, 1, 3, 3}, RECT_OUTLINE, 0, {{1, 1}, {2, 1}, {3, 1}, {1, 3}, {2, 3}, {3, 3}, {1, 2}, {3, 2}}},
      {{1, 1, 1, 3}, RECT_OUTLINE, 0, {{1, 1}, {1, 2}, {1, 3}}},
      {{-2, -2, 4, 3}, RECT_FILLED, 0, {{0, 0}, {1, 0}}},
      {{1, 1, 0, 3}, RECT_FILLED, -1, {}},
      {{6, 0, 1, 1}, RECT_FILLED, -1, {}},
      {{-3, 0, 3, 1}, RECT_FILLED, -1, {}},
      {{-1, -1, 7, 7}, RECT_OUTLINE, -1, {}},  // an outline around the whole image
      {{-1, -1, 7, 7}, RECT_FILLED, 0, {}},
  };
  for (const auto& c : cases) {
    Image g(5 * 5, 0);
    EXPECT_EQ(DrawImageRect(g.data(), 5, 5, 1, c.rect, c.mode, 255, 255, 255), c.result);
    // The filled 7 x 7 case is checked by its count of 25 pixels, so its expected set is left
    // empty in the table.
    if (c.rect.width == 7 && c.mode == RECT_FILLED)
      EXPECT_EQ(Drawn(g, 5, 0).size(), 25u);
    else
      EXPECT_EQ(Drawn(g, 5, 0), c.expected) << c.rect.x << "," << c.rect.y;
  }
}

}  // namespace
