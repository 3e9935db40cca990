// Test helpers shared by the codec tests: a private scratch folder, the
// committed sample files made by other programs, and (from the image tests'
// common helpers) whole-file bytes and an owner for the readers' buffers.
#pragma once

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "image/row_reader.h"
#include "image/tests/image_test_support.h"

namespace codec_test {

using image_test::Bytes;
using image_test::FreeDeleter;
using image_test::ReadBytes;
using image_test::WriteBytes;
using Pixels = image_test::Buffer;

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

// A figure of this process's /proc status in kilobytes (VmRSS, VmHWM), or -1.
inline int64_t StatusKilobytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) == 0) return std::strtoll(line.c_str() + key.size(), nullptr, 10);
  }
  return -1;
}

// How much this process's peak resident memory grew while fn ran, in bytes:
// the kernel's high-water mark is first brought down to the current size
// (clear_refs), so that what earlier tests used hides nothing, after the
// allocator has handed its free pages back (malloc_trim), so that a buffer
// fn takes from them counts too. -1 when the figures cannot be read.
template <class Fn>
int64_t PeakMemoryGrowth(Fn fn) {
  malloc_trim(0);
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  const int64_t before = StatusKilobytes("VmRSS");
  fn();
  const int64_t peak = StatusKilobytes("VmHWM");
  if (before < 0 || peak < 0) return -1;
  return (peak - before) * 1024;
}

// Takes every row of a picture through the row reader and keeps them, as
// packed bytes of the channels the reader hands out.
class AllRowsSink : public ImageRowSink {
 public:
  bool Begin(int width, int height, uint16_t channels, ImageRegion* region) override {
    rowBytes = static_cast<size_t>(width) * channels;
    *region = ImageRegion{0, 0, width, height};
    return true;
  }
  void Row(const uint8_t* row) override { rows.insert(rows.end(), row, row + rowBytes); }
  size_t rowBytes = 0;
  Bytes rows;
};

}  // namespace codec_test
