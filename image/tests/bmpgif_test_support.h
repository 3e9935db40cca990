// Shared pieces of the BMP and GIF tests: a scratch folder, byte files, the
// little-endian builders of hand-made files and the two patterns of the files
// in tests/data/bmpgif (made by another program, see make.sh there).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bmpgif_test {

using Bytes = std::vector<uint8_t>;

// The static initialiser runs mkdtemp once, filling in the XXXXXX in place, so later calls return
// the same folder. If it cannot be made, files go straight into TempDir().
inline std::string ScratchDir() {
  static const std::string dir = [] {
    std::string templ = ::testing::TempDir() + "bmpgif_XXXXXX";
    char* made = mkdtemp(templ.data());
    return made ? std::string(made) : ::testing::TempDir();
  }();
  return dir;
}

inline std::string ScratchPath(const std::string& name) { return ScratchDir() + "/" + name; }

inline std::string WriteBytes(const std::string& name, const Bytes& bytes) {
  const std::string path = ScratchPath(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string DataPath(const std::string& name) {
  return std::string(SELV_SOURCE_DIR) + "/image/tests/data/bmpgif/" + name;
}

// Only the low 16 bits of v are kept, low byte first: 0x0102 is appended as 02 01.
inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// The caller must make sure that four bytes start at this offset. The last one is widened before
// its shift because 0x80 or more, shifted by 24, does not fit in an int.
inline uint32_t Get32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The 13 x 7 patterns of make.sh.
inline constexpr int kPatternWidth = 13;
inline constexpr int kPatternHeight = 7;
// (4, 2) gives 4 + 4 + 8 / 3 = 10, and 10 % 4 picks colour 2, blue.
inline Rgb FourColorPixel(int x, int y) {
  static const Rgb colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  return colors[(x + 2 * y + (x * y) / 3) % 4];
}
// (1, 0) gives 3 and is black; (2, 0) gives 6 % 5 = 1 and is white.
inline Rgb TwoColorPixel(int x, int y) {
  return (x * 3 + y) % 5 < 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
}

// Expects three bytes a pixel and rows packed without padding.
inline Rgb PixelAt(const uint8_t* image, int width, int x, int y) {
  const uint8_t* p = image + (static_cast<size_t>(y) * width + x) * 3;
  return {p[0], p[1], p[2]};
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace bmpgif_test
