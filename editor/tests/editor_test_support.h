// Shared pieces of the editor's tests: a private data folder, picture files
// written byte by byte (24-bit BMP, the simplest form the readers take), and
// solid symbols.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "editor/symbol_screen.h"

namespace editor::test {

struct Colour {
  std::uint8_t r, g, b;
};

inline void PutLe(std::vector<std::uint8_t>& b, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A bottom-up 24-bit BMP of w x h pixels coloured by at(x, y) (y from the top).
inline void WriteBmp(const std::string& path, int w, int h, const std::function<Colour(int, int)>& at) {
  const std::uint32_t stride = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
  std::vector<std::uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  PutLe(b, 54 + stride * static_cast<std::uint32_t>(h), 4);
  PutLe(b, 0, 4);
  PutLe(b, 54, 4);
  PutLe(b, 40, 4);
  PutLe(b, static_cast<std::uint32_t>(w), 4);
  PutLe(b, static_cast<std::uint32_t>(h), 4);
  PutLe(b, 1, 2);
  PutLe(b, 24, 2);
  for (int i = 0; i < 6; ++i) PutLe(b, 0, 4);
  for (int y = h - 1; y >= 0; --y) {
    std::size_t row = b.size();
    for (int x = 0; x < w; ++x) {
      const Colour c = at(x, y);
      b.push_back(c.b);
      b.push_back(c.g);
      b.push_back(c.r);
    }
    while (b.size() - row < stride) b.push_back(0);
  }
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline std::vector<std::uint8_t> SolidSymbol(Colour c) {
  std::vector<std::uint8_t> s(kSymbolBytes);
  for (std::size_t i = 0; i < s.size(); i += 3) {
    s[i] = c.r;
    s[i + 1] = c.g;
    s[i + 2] = c.b;
  }
  return s;
}

// Adds count solid symbols to s whose reds step 10, 20, 30, ... (green g,
// blue b): a screen whose order a test reads back by the reds alone.
inline void AddRedSteps(CSymbolScreen& s, int count, std::uint8_t g = 0, std::uint8_t b = 0) {
  for (int k = 0; k < count; ++k) {
    auto sym = SolidSymbol(Colour{static_cast<std::uint8_t>(10 * (k + 1)), g, b});
    s.InsertSymbol(sym.data(), 48, 48, 3, 99);
  }
}

// A scratch folder removed at the end, with a trailing "/" in folder().
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag) {
    path_ = std::filesystem::temp_directory_path() / ("editor_" + tag + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string folder() const { return path_.string() + "/"; }
  std::string In(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Centre of cell k of the main dialog's 8 x 8 grid in its client area: the
// grid starts 7 + 5 pixels in, its cells are 53 pixels apart and a cell's
// centre lies 24 pixels into it.
inline int CellX(int k) { return 7 + 5 + 53 * (k % 8) + 24; }
inline int CellY(int k) { return 7 + 5 + 53 * (k / 8) + 24; }

}  // namespace editor::test
