// Test helpers shared by the codec tests: a private scratch folder, whole-file
// bytes in and out, the committed sample files made by other programs, and an
// owner for the malloc'd buffers the readers hand out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace codec_test {

using Bytes = std::vector<uint8_t>;

struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};
using Pixels = std::unique_ptr<uint8_t, FreeDeleter>;

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "codec_test_XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Sample files made by ImageMagick and committed under image/tests/data.
inline std::string DataFile(const std::string& name) {
  return std::string(SELV_SOURCE_DIR) + "/image/tests/data/" + name;
}

// A smooth test picture: every pixel differs from its neighbours a little.
inline Bytes Gradient(int width, int height, int channels) {
  Bytes p(static_cast<size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        p[(static_cast<size_t>(y) * width + x) * channels + c] =
            static_cast<uint8_t>((x * 255 / (width > 1 ? width - 1 : 1) + y * 7 + c * 60) & 0xFF);
      }
    }
  }
  return p;
}

}  // namespace codec_test
