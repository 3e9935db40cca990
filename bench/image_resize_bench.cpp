// Resizing a 4000 x 3000 photo-like picture to the 48 x 48 symbol size and to
// 1728 x 2289 (a page at 200 dpi), the two sizes the comparison with
// ImageMagick's box scaling uses (bench/compare_resize_imagemagick.sh).
//
//   image_resize_bench --write-ppm=PATH   writes the input picture as a PPM and exits
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/photo_like.h"
#include "image/resize.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

const std::vector<uint8_t>& Photo() {
  static const std::vector<uint8_t> img = bench::PhotoLike(kWidth, kHeight);
  return img;
}

void Resize(benchmark::State& state, int dw, int dh) {
  const std::vector<uint8_t>& src = Photo();
  std::vector<uint8_t> dst(static_cast<size_t>(dw) * dh * 3);
  for (auto _ : state) {
    ResizeImage(src.data(), kWidth, kHeight, dst.data(), dw, dh, 0, 0, 3);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}

void BM_ResizeTo48(benchmark::State& state) { Resize(state, 48, 48); }
void BM_ResizeTo1728x2289(benchmark::State& state) { Resize(state, 1728, 2289); }
BENCHMARK(BM_ResizeTo48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeTo1728x2289)->Unit(benchmark::kMillisecond);

bool WritePpm(const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const std::vector<uint8_t>& img = Photo();
  std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
  const bool ok = std::fwrite(img.data(), 1, img.size(), f) == img.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--write-ppm=", 12) == 0) {
      if (WritePpm(argv[i] + 12)) return 0;
      std::perror(argv[i] + 12);
      return 1;
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
