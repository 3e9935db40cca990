// Turning a 4000 x 3000 JPEG photo into a symbol as a drop of several files
// does: read the file, cut the centred square, resize it to 48 x 48 into the
// screen store. bench/compare_editor_symbol.sh runs it beside ImageMagick's
// `convert` doing the same and `djpeg` decoding the file alone.
//
//   editor_symbol_bench --write-jpeg=PATH   writes the input photo (quality 90) and exits
//   editor_symbol_bench --jpeg=PATH ...     benchmarks on that file (default: writes one in /tmp)
//   editor_symbol_bench --once --jpeg=PATH --out=PATH
//                                           one symbol from the file, written as a PPM (for
//                                           timing the whole process beside other programs)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/photo_like.h"
#include "editor/crop_logic.h"
#include "editor/memory_tuning.h"
#include "editor/symbol_screen.h"
#include "image/compose.h"
#include "image/image_file.h"
#include "image/jpeg.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
std::string g_jpeg;

std::vector<uint8_t> Photo() { return bench::PhotoLike(kWidth, kHeight); }

bool WriteJpeg(const std::string& path) {
  const std::vector<uint8_t> p = Photo();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const int r = WriteJpegFile(f, p.data(), kWidth, kHeight, 3, 90);
  return std::fclose(f) == 0 && r == 0;
}

// What the drop does for one file: 0, or -1 when the file cannot be read or cut.
int DropOne(editor::CSymbolScreen& store) {
  int w = 0, h = 0;
  uint16_t channels = 0;
  uint8_t* picture = ReadImageFile(g_jpeg.c_str(), &w, &h, &channels);
  if (!picture) return -1;
  const editor::Square sq = editor::CentredSquare(w, h);
  uint8_t* cut = CropImage(picture, w, h, channels, sq.x, sq.y, sq.side, sq.side, 255, 255, 255);
  std::free(picture);
  if (!cut) return -1;
  if (store.GetCount() == editor::MAX_SYMBOLS) store.Reset();
  const int r = store.InsertSymbol(cut, sq.side, sq.side, channels, 99);
  std::free(cut);
  return r;
}

int Once(const std::string& out) {
  editor::CSymbolScreen store;
  if (DropOne(store) != 0) return 1;
  std::FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) return 1;
  std::fprintf(f, "P6\n48 48\n255\n");
  std::fwrite(store.GetSymbol(0, nullptr, nullptr, editor::kWorkingStrip), 1, editor::kSymbolBytes, f);
  return std::fclose(f) == 0 ? 0 : 1;
}

// The drop, again and again, with a store that is emptied when full.
void BM_DropJpegToSymbol(benchmark::State& state) {
  editor::CSymbolScreen store;
  for (auto _ : state) {
    if (DropOne(store) != 0) {
      state.SkipWithError("cannot read the photo");
      break;
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DropJpegToSymbol)->Unit(benchmark::kMillisecond);

// The decoding alone, through the same reader.
void BM_ReadJpeg(benchmark::State& state) {
  for (auto _ : state) {
    int w = 0, h = 0;
    uint16_t channels = 0;
    uint8_t* picture = ReadImageFile(g_jpeg.c_str(), &w, &h, &channels);
    benchmark::DoNotOptimize(picture);
    std::free(picture);
  }
}
BENCHMARK(BM_ReadJpeg)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // As the editor program does at start.
  editor::KeepLargeBuffersInHeap();
  std::vector<char*> rest;
  bool once = false;
  std::string out;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--once") {
      once = true;
      continue;
    }
    if (a.rfind("--out=", 0) == 0) {
      out = a.substr(6);
      continue;
    }
    if (a.rfind("--write-jpeg=", 0) == 0) return WriteJpeg(a.substr(13)) ? 0 : 1;
    if (a.rfind("--jpeg=", 0) == 0) {
      g_jpeg = a.substr(7);
      continue;
    }
    rest.push_back(argv[i]);
  }
  if (once) return g_jpeg.empty() || out.empty() ? 2 : Once(out);
  if (g_jpeg.empty()) {
    g_jpeg = "/tmp/editor_symbol_bench.jpg";
    if (!WriteJpeg(g_jpeg)) return 1;
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
