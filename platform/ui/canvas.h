// Off-screen painting: a 24-bit RGB image with the few drawing operations the
// dialogs need (fill, one-pixel frames and lines, stretched symbols, text).
// Dialogs paint their client area and their owner-painted controls into a
// Canvas, which the layer then copies onto the window; tests read the same
// Canvas back pixel by pixel. User-interface thread only (text uses the
// toolkit's fonts); the pixel operations themselves touch no window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <wx/font.h>
#include <wx/image.h>

namespace platform::ui {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// x and y of the top-left pixel, width and height in pixels.
struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kBlack{0, 0, 0};

// The face colour of buttons and dialogs of the current desktop theme.
Rgb ButtonFaceColour();

class Canvas {
 public:
  Canvas() = default;
  Canvas(int width, int height, Rgb fill = kWhite);

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }

  // Everything below clips to the canvas; nothing is drawn outside it.
  void Fill(const Rect& r, Rgb colour);
  void FillAll(Rgb colour) { Fill(Rect{0, 0, width_, height_}, colour); }
  // A one-pixel outline on the outermost pixels of r.
  void FrameRect(const Rect& r, Rgb colour);
  // A one-pixel line from (x0, y0) towards (x1, y1); the end point is not drawn.
  void DrawLine(int x0, int y0, int x1, int y1, Rgb colour);
  void SetPixel(int x, int y, Rgb colour);

  // Copies an RGB image (3 bytes per pixel, red first, rows top first with
  // nothing between them) stretched to dst by nearest pixels: the destination
  // pixel (dx, dy) of dst takes the source pixel (dx * src_w / dst.w,
  // dy * src_h / dst.h). Returns false (and draws nothing) when rgb holds fewer
  // than src_w * src_h * 3 bytes or a size is not positive.
  bool DrawRgb(std::span<const std::uint8_t> rgb, int src_w, int src_h, const Rect& dst);

  // Copies another canvas with its top-left corner at (x, y).
  void DrawCanvas(const Canvas& src, int x, int y);

  // Text (UTF-8) with its top-left corner at (x, y). With a background colour
  // the text's box is filled first (opaque text); without, only the glyphs
  // are drawn. Line breaks are honoured.
  void DrawText(int x, int y, const std::string& text, const wxFont& font, Rgb fg,
                std::optional<Rgb> bg = std::nullopt);

  // Black outside the canvas.
  Rgb Pixel(int x, int y) const;
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }

  wxImage ToImage() const;
  static Canvas FromImage(const wxImage& image);
  bool SavePng(const std::string& path) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;  // RGB, rows top first
};

// The size of a text (UTF-8, line breaks honoured) in a font, in pixels.
struct TextSize {
  int w = 0;
  int h = 0;
};
TextSize MeasureText(const std::string& text, const wxFont& font);

}  // namespace platform::ui
