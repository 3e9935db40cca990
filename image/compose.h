// Copying rectangles between raw images and drawing into them: crop, place on
// a canvas, paste with a key colour, composition of a base and an overlay,
// comparison over regions, and pixels, lines and rectangles.
//
// Plain functions without state; any thread. New images come from malloc and
// belong to the caller; null when memory runs out.
//
// Fill colour (CropImage, PlaceImageOnCanvas, ComposeImages): three bytes
// fill1, fill2, fill3; a 3-channel result is filled with red = fill1,
// green = fill3, blue = fill2, a 1-channel result with fill2 (-1 for all three,
// converted to 255, gives white). Drawing colour: red, green, blue 0..255; on a
// 1-channel image the value drawn is Y8 of the three.
#pragma once

#include <cstdint>

#include "image/image_types.h"

// A rectangle: top-left corner (from the image's top-left) and size, in pixels.
struct ImageRect {
  int x;
  int y;
  int width;
  int height;
};

// Offset value that asks ComposeImages to centre an image on the canvas.
inline constexpr int IMG_CENTER = -65535;

// DrawImageRect modes: 1 filled, any other value outlined.
inline constexpr int RECT_OUTLINE = 0;
inline constexpr int RECT_FILLED = 1;

// New image of the rectangle (x, y may be negative) cut from the source, with
// the source's channel count (1 or 3; any other count is refused with null);
// parts outside the source get the fill colour.
uint8_t* CropImage(const uint8_t* pixels, int width, int height, uint16_t channels, int x, int y,
                   int cropWidth, int cropHeight, uint8_t fill1, uint8_t fill2, uint8_t fill3);

// New canvas of canvasWidth x canvasHeight filled with the fill colour, with
// the whole source placed at (x, y) (may be negative).
uint8_t* PlaceImageOnCanvas(const uint8_t* pixels, int width, int height, uint16_t channels, int x,
                            int y, int canvasWidth, int canvasHeight, uint8_t fill1, uint8_t fill2,
                            uint8_t fill3);

// Copies the source into the destination at (x, y) (may be negative), leaving
// out source pixels of the key colour (key1 -1: no key; a 3-channel pixel
// matches key1, key2, key3 as red, green, blue, a 1-channel pixel key2).
// 0 (also when they do not overlap), -1 a channel count not 1 or 3, -2 a null
// buffer, -3 a negative width or height.
int PasteImage(uint8_t* dst, int dstWidth, int dstHeight, uint16_t dstChannels, int x, int y,
               const uint8_t* src, int srcWidth, int srcHeight, uint16_t srcChannels, int key1,
               int key2, int key3);

// New canvas with the base's channel count: the base resized to its target
// size at (baseX, baseY), then the overlay (may be null) resized and pasted at
// (overlayX, overlayY) with the key colour. IMG_CENTER centres an image; a
// canvas size the caller leaves to be computed follows the documented rule (it
// is not returned).
uint8_t* ComposeImages(const uint8_t* base, int baseWidth, int baseHeight, uint16_t baseChannels,
                       int baseTargetWidth, int baseTargetHeight, int baseX, int baseY,
                       const uint8_t* overlay, int overlayWidth, int overlayHeight,
                       uint16_t overlayChannels, int overlayTargetWidth, int overlayTargetHeight,
                       int overlayX, int overlayY, int key1, int key2, int key3, int canvasWidth,
                       int canvasHeight, uint8_t fill1, uint8_t fill2, uint8_t fill3);

// Percentage 0..100 of pixels in the region that differ by more than
// tolerance, or -1.
int CompareImageRegion(const uint8_t* a, int aWidth, int aHeight, uint16_t aChannels, int ax,
                       int ay, const uint8_t* b, int bWidth, int bHeight, uint16_t bChannels,
                       int bx, int by, int regionWidth, int regionHeight, int tolerance);

// Percentage 0..100 over regionCount regions, or -1.
int CompareImages(const uint8_t* a, int aWidth, int aHeight, uint16_t aChannels,
                  const uint8_t* b, int bWidth, int bHeight, uint16_t bChannels, int regionCount,
                  const ImageRect* regions, int tolerance);
int CompareImagesSameSize(const uint8_t* a, const uint8_t* b, int width, int height,
                          uint16_t channels, int regionCount, const ImageRect* regions,
                          int tolerance);

// Drawing in place; points outside the image are skipped. -1 for null pixels
// (DrawImageRect also for a refused rectangle), else 0. DrawImageLine never
// draws its end point (x1, y1).
int SetImagePixel(uint8_t* pixels, int width, int height, uint16_t channels, int x, int y, int red,
                  int green, int blue);
int DrawImageLine(uint8_t* pixels, int width, int height, uint16_t channels, int x0, int y0,
                  int x1, int y1, int red, int green, int blue);
int DrawImageRect(uint8_t* pixels, int width, int height, uint16_t channels, ImageRect rect,
                  int mode, int red, int green, int blue);
