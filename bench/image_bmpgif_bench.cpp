// Our own BMP codec and GIF reader, and the GIF writer on giflib, on the sizes
// the comparison with ImageMagick uses: reading and writing a 4000 x 3000
// 24-bit BMP and a 1000 x 1000 GIF of 256 colours (smaller with
// SELV_BENCH_SHORT). The input files are made once in SELV_BENCH_DIR (default
// /dev/shm, else /tmp) as bench.bmp and bench.gif and left there, so that the
// comparison script can hand the same files to `convert`.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/bmp.h"
#include "image/gif_read.h"
#include "image/gif_write.h"

namespace {

bool Short() {
  const char* s = std::getenv("SELV_BENCH_SHORT");
  return s != nullptr && *s != '\0' && std::string(s) != "0";
}

std::string Folder() {
  if (const char* d = std::getenv("SELV_BENCH_DIR"); d != nullptr && *d != '\0') return d;
  return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

std::string PathOf(const char* name) { return Folder() + "/" + name; }

// A photograph-like picture: smooth colour fields with fine grain.
std::vector<uint8_t> Photo(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3);
  uint32_t seed = 12345;
  size_t i = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int grain = static_cast<int>((seed >> 16) & 15) - 8;
      const double fx = x / static_cast<double>(w), fy = y / static_cast<double>(h);
      const int r = static_cast<int>(128 + 100 * std::sin(6 * fx + 2 * fy)) + grain;
      const int g = static_cast<int>(128 + 100 * std::sin(4 * fy - 3 * fx)) + grain;
      const int b = static_cast<int>(128 + 100 * std::cos(5 * fx * fy + 1)) + grain;
      p[i++] = static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
      p[i++] = static_cast<uint8_t>(g < 0 ? 0 : g > 255 ? 255 : g);
      p[i++] = static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b);
    }
  return p;
}

// The same kind of picture held to 6 x 6 x 7 = 252 colour levels: what a GIF
// of a photograph holds.
std::vector<uint8_t> PalettePhoto(int w, int h) {
  std::vector<uint8_t> p = Photo(w, h);
  for (size_t i = 0; i < p.size(); i += 3) {
    p[i] = static_cast<uint8_t>(p[i] / 43 * 51);
    p[i + 1] = static_cast<uint8_t>(p[i + 1] / 43 * 51);
    p[i + 2] = static_cast<uint8_t>(p[i + 2] / 37 * 42);
  }
  return p;
}

struct Inputs {
  int bmpWidth, bmpHeight, gifSide;
  std::vector<uint8_t> bmpPixels, gifPixels;
};

const Inputs& MakeInputs() {
  static const Inputs inputs = [] {
    Inputs in;
    in.bmpWidth = Short() ? 1000 : 4000;
    in.bmpHeight = Short() ? 750 : 3000;
    in.gifSide = Short() ? 500 : 1000;
    in.bmpPixels = Photo(in.bmpWidth, in.bmpHeight);
    in.gifPixels = PalettePhoto(in.gifSide, in.gifSide);
    FILE* f = std::fopen(PathOf("bench.bmp").c_str(), "wb");
    if (f == nullptr || WriteBmpFile(f, in.bmpPixels.data(), in.bmpWidth, in.bmpHeight, 3, 24,
                                     COLOR_MODE_AS_IS, 0) != 0) {
      std::fprintf(stderr, "cannot write %s\n", PathOf("bench.bmp").c_str());
      std::exit(1);
    }
    std::fclose(f);
    int error = 0;
    GifFileType* gif = OpenGifForWriting(PathOf("bench.gif").c_str(), &error);
    if (gif == nullptr || WriteGifFile(gif, in.gifPixels.data(), in.gifSide, in.gifSide, 3, 8,
                                       COLOR_MODE_AS_IS, 0) != 0) {
      std::fprintf(stderr, "cannot write %s\n", PathOf("bench.gif").c_str());
      std::exit(1);
    }
    EGifCloseFile(gif, &error);
    return in;
  }();
  return inputs;
}

void SetBytes(benchmark::State& state, int w, int h) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h * 3);
  state.counters["pixels"] = static_cast<double>(w) * h;
}

void BM_ReadBmp(benchmark::State& state) {
  const Inputs& in = MakeInputs();
  const std::string path = PathOf("bench.bmp");
  for (auto _ : state) {
    int w, h, xr, yr;
    uint16_t ch;
    uint8_t* p = ReadBmpFile(path.c_str(), &w, &h, &xr, &yr, &ch);
    if (p == nullptr) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  SetBytes(state, in.bmpWidth, in.bmpHeight);
}

void BM_WriteBmp(benchmark::State& state) {
  const Inputs& in = MakeInputs();
  const std::string path = PathOf("bench_out.bmp");
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || WriteBmpFile(f, in.bmpPixels.data(), in.bmpWidth, in.bmpHeight, 3, 24,
                                     COLOR_MODE_AS_IS, 0) != 0)
      state.SkipWithError("write failed");
    if (f) std::fclose(f);
  }
  std::remove(path.c_str());
  SetBytes(state, in.bmpWidth, in.bmpHeight);
}

void BM_ReadGif(benchmark::State& state) {
  const Inputs& in = MakeInputs();
  const std::string path = PathOf("bench.gif");
  for (auto _ : state) {
    int w, h, xr, yr;
    uint16_t ch;
    uint8_t* p = ReadGifFile(path.c_str(), &w, &h, &xr, &yr, &ch);
    if (p == nullptr) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  SetBytes(state, in.gifSide, in.gifSide);
}

// Writing the picture the GIF holds: its 252 colours make the exact map.
void BM_WriteGif(benchmark::State& state) {
  const Inputs& in = MakeInputs();
  const std::string path = PathOf("bench_out.gif");
  for (auto _ : state) {
    int error = 0;
    GifFileType* gif = OpenGifForWriting(path.c_str(), &error);
    if (gif == nullptr || WriteGifFile(gif, in.gifPixels.data(), in.gifSide, in.gifSide, 3, 8,
                                       COLOR_MODE_AS_IS, 0) != 0)
      state.SkipWithError("write failed");
    if (gif) EGifCloseFile(gif, &error);
  }
  std::remove(path.c_str());
  SetBytes(state, in.gifSide, in.gifSide);
}

BENCHMARK(BM_ReadBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteGif)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
