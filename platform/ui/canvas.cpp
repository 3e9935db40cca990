/*
 * Keeps a 24-bit picture in one plain byte buffer and does the fills, lines and stretched copies
 * by writing those bytes directly. Text is the exception: MeasureText sizes it, and DrawText
 * copies the covered part of the buffer into a toolkit bitmap, draws there and copies the result
 * back. Each drawing operation cuts its target to the canvas before it touches a byte. ToImage and
 * FromImage pass the same bytes to and from the toolkit, and SavePng goes through ToImage.
 */
#include "platform/ui/canvas.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/imagpng.h>
#include <wx/settings.h>

namespace platform::ui {

Rgb ButtonFaceColour() {
  const wxColour c = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  return Rgb{c.Red(), c.Green(), c.Blue()};
}

// A negative size becomes 0, which gives an empty buffer. The cast makes the whole product run in
// size_t, so a large picture does not overflow int.
Canvas::Canvas(int width, int height, Rgb fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * height_ * 3) {
  FillAll(fill);
}

void Canvas::Fill(const Rect& r, Rgb colour) {
  // The rectangle is cut to the canvas first. On a canvas 10 wide, x = -2 with w = 5 gives x0 = 0
  // and x1 = 3, so three pixels per row are written.
  const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
  const int x1 = std::min(r.x + r.w, width_), y1 = std::min(r.y + r.h, height_);
  for (int y = y0; y < y1; ++y) {
    std::uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x0) * 3];
    for (int x = x0; x < x1; ++x) {
      *p++ = colour.r;
      *p++ = colour.g;
      *p++ = colour.b;
    }
  }
}

void Canvas::FrameRect(const Rect& r, Rgb colour) {
  // Without this check a rectangle of width 0 would still get its two vertical edges, the right
  // one at r.x - 1.
  if (r.w <= 0 || r.h <= 0) return;
  Fill(Rect{r.x, r.y, r.w, 1}, colour);
  Fill(Rect{r.x, r.y + r.h - 1, r.w, 1}, colour);
  Fill(Rect{r.x, r.y, 1, r.h}, colour);
  Fill(Rect{r.x + r.w - 1, r.y, 1, r.h}, colour);
}

void Canvas::SetPixel(int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  std::uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 3];
  p[0] = colour.r;
  p[1] = colour.g;
  p[2] = colour.b;
}

void Canvas::DrawLine(int x0, int y0, int x1, int y1, Rgb colour) {
  // Bresenham's walk; the walk stops before the end point.
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // dy is held negative, so err weighs both axes at once. From (0, 0) to (3, 1), dx = 3, dy = -1
  // and err starts at 2; the walk sets (0, 0), (1, 0) and (2, 1). Equal end points draw nothing.
  int err = dx + dy;
  while (x0 != x1 || y0 != y1) {
    SetPixel(x0, y0, colour);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

bool Canvas::DrawRgb(std::span<const std::uint8_t> rgb, int src_w, int src_h, const Rect& dst) {
  if (src_w <= 0 || src_h <= 0 || dst.w <= 0 || dst.h <= 0) return false;
  const size_t need = static_cast<size_t>(src_w) * static_cast<size_t>(src_h) * 3;
  if (rgb.size() < need) return false;
  const int x0 = std::max(dst.x, 0), y0 = std::max(dst.y, 0);
  const int x1 = std::min(dst.x + dst.w, width_), y1 = std::min(dst.y + dst.h, height_);
  for (int y = y0; y < y1; ++y) {
    // Offsets are taken from dst and not from the clipped start, so a partly hidden picture keeps
    // its alignment. Stretching 2 source rows to 4 takes rows 0, 0, 1, 1. The product is made in
    // long long, as it can exceed int.
    const long long sy = static_cast<long long>(y - dst.y) * src_h / dst.h;
    const std::uint8_t* row = &rgb[static_cast<size_t>(sy) * src_w * 3];
    std::uint8_t* out = &pixels_[(static_cast<size_t>(y) * width_ + x0) * 3];
    for (int x = x0; x < x1; ++x) {
      const long long sx = static_cast<long long>(x - dst.x) * src_w / dst.w;
      std::memcpy(out, row + sx * 3, 3);
      out += 3;
    }
  }
  // Also true when dst lies wholly outside the canvas: the input was valid, there was just nothing
  // to show.
  return true;
}

void Canvas::DrawCanvas(const Canvas& src, int x, int y) {
  if (src.empty()) return;
  // The target has the size of the source, so the stretch in DrawRgb maps each pixel to itself.
  DrawRgb(src.pixels_, src.width_, src.height_, Rect{x, y, src.width_, src.height_});
}

namespace {

// A memory device context for measuring.
wxCoord TextExtent(wxMemoryDC& dc, const wxString& text, wxCoord* h) {
  wxCoord w = 0;
  dc.GetMultiLineTextExtent(text, &w, h);
  return w;
}

}  // namespace

TextSize MeasureText(const std::string& text, const wxFont& font) {
  // The bitmap only gives the device context something to be selected into; its size does not
  // limit the measured text.
  wxBitmap scratch(8, 8);
  wxMemoryDC dc(scratch);
  dc.SetFont(font);
  wxCoord h = 0;
  const wxCoord w = TextExtent(dc, wxString::FromUTF8(text), &h);
  return TextSize{w, h};
}

void Canvas::DrawText(int x, int y, const std::string& text, const wxFont& font, Rgb fg,
                      std::optional<Rgb> bg) {
  const TextSize size = MeasureText(text, font);
  const Rect box{x, y, size.w, size.h};
  const int x0 = std::max(box.x, 0), y0 = std::max(box.y, 0);
  const int x1 = std::min(box.x + box.w, width_), y1 = std::min(box.y + box.h, height_);
  if (x0 >= x1 || y0 >= y1) return;
  // Draw onto a copy of the covered region, so that text without a background
  // blends with what is already there, and copy the region back.
  const int rw = x1 - x0, rh = y1 - y0;
  // The image memory is left uncleared, because the loop below overwrites each of its rows.
  wxImage region(rw, rh, false);
  for (int ry = 0; ry < rh; ++ry) {
    std::memcpy(region.GetData() + static_cast<size_t>(ry) * rw * 3,
                &pixels_[(static_cast<size_t>(y0 + ry) * width_ + x0) * 3], static_cast<size_t>(rw) * 3);
  }
  wxBitmap bitmap(region, 24);
  {
    // The inner block ends the device context before the bitmap is read, since a bitmap should not
    // be converted while it is still selected.
    wxMemoryDC dc(bitmap);
    dc.SetFont(font);
    dc.SetTextForeground(wxColour(fg.r, fg.g, fg.b));
    if (bg) {
      dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
      dc.SetTextBackground(wxColour(bg->r, bg->g, bg->b));
    } else {
      dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    }
    // The text starts at its unclipped corner relative to the region. With x = -5 and x0 = 0 it is
    // drawn at -5, and its first five columns are cut off.
    dc.DrawText(wxString::FromUTF8(text), x - x0, y - y0);
  }
  const wxImage drawn = bitmap.ConvertToImage();
  for (int ry = 0; ry < rh; ++ry) {
    std::memcpy(&pixels_[(static_cast<size_t>(y0 + ry) * width_ + x0) * 3],
                drawn.GetData() + static_cast<size_t>(ry) * rw * 3, static_cast<size_t>(rw) * 3);
  }
}

Rgb Canvas::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return kBlack;
  const std::uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 3];
  return Rgb{p[0], p[1], p[2]};
}

wxImage Canvas::ToImage() const {
  if (empty()) return wxImage();
  wxImage image(width_, height_, false);
  // Both sides hold packed red, green, blue rows from the top, so one copy moves the whole
  // picture.
  std::memcpy(image.GetData(), pixels_.data(), pixels_.size());
  return image;
}

Canvas Canvas::FromImage(const wxImage& image) {
  // An invalid image becomes an empty canvas, the counterpart of ToImage. An alpha channel is not
  // carried over, as the toolkit stores it apart from the colour bytes.
  if (!image.IsOk()) return Canvas();
  Canvas c(image.GetWidth(), image.GetHeight());
  std::memcpy(c.pixels_.data(), image.GetData(), c.pixels_.size());
  return c;
}

bool Canvas::SavePng(const std::string& path) const {
  if (empty()) return false;
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  // Written aside and renamed, so that a reader never sees half a file.
  const std::string temp = path + ".tmp" + std::to_string(getpid());
  if (!ToImage().SaveFile(wxString::FromUTF8(temp), wxBITMAP_TYPE_PNG)) {
    std::remove(temp.c_str());
    return false;
  }
  // The temporary file lies in the same directory as the target, so the rename stays within one
  // file system. On failure it is removed.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace platform::ui
