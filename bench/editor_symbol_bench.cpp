// Turning a JPEG photo into a symbol as a drop of several files does, through
// the drop's own function (editor::MakePictureSymbol, then the store), beside
// the whole-picture path it replaced (read everything, cut, resize).
// bench/compare_editor_symbol.sh runs it at four sizes beside djpeg decoding
// the file and vipsthumbnail making a 48 x 48 centre crop.
//
//   editor_symbol_bench --write-jpeg=PATH --size=WxH   writes the input photo (quality 90, 4:2:0)
//   editor_symbol_bench --jpeg=PATH ...                benchmarks on that file
//   editor_symbol_bench --once --jpeg=PATH --out=PATH  one symbol from the file, written as a PPM
//   editor_symbol_bench --once-whole ...               the same through the whole-picture path
//   editor_symbol_bench --idle                         starts as --once does and reads nothing
//                                                      (the baseline of the peak memory)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/photo_like.h"
#include "editor/memory_tuning.h"
#include "editor/picture_symbol.h"
#include "editor/symbol_screen.h"
#include "image/jpeg.h"

namespace {

std::string g_jpeg;

bool WriteJpeg(const std::string& path, int width, int height) {
  const std::vector<uint8_t> p = bench::PhotoLike(width, height);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const int r = WriteJpegFile(f, p.data(), width, height, 3, 90);
  return std::fclose(f) == 0 && r == 0;
}

// What the drop does for one file; the store is emptied when full.
int DropOne(editor::CSymbolScreen& store, bool whole) {
  editor::PictureSymbol symbol;
  const ImageReadFailure why =
      whole ? editor::MakePictureSymbolWhole(g_jpeg, &symbol) : editor::MakePictureSymbol(g_jpeg, &symbol);
  if (why != IMAGE_READ_OK) return -1;
  if (store.GetCount() == editor::MAX_SYMBOLS) store.Reset();
  return store.InsertSymbol(symbol.pixels, editor::SYMBOL_SIZE, editor::SYMBOL_SIZE, symbol.channels, 99);
}

int Once(const std::string& out, bool whole) {
  editor::CSymbolScreen store;
  if (DropOne(store, whole) != 0) return 1;
  std::FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) return 1;
  std::fprintf(f, "P6\n48 48\n255\n");
  std::fwrite(store.GetSymbol(0, nullptr, nullptr, editor::kWorkingStrip), 1, editor::kSymbolBytes, f);
  return std::fclose(f) == 0 ? 0 : 1;
}

void RunDrop(benchmark::State& state, bool whole) {
  editor::CSymbolScreen store;
  for (auto _ : state) {
    if (DropOne(store, whole) != 0) {
      state.SkipWithError("cannot read the photo");
      break;
    }
    benchmark::ClobberMemory();
  }
}

// The drop as the editor does it now: the centred square read row by row.
void BM_DropToSymbol(benchmark::State& state) { RunDrop(state, false); }
BENCHMARK(BM_DropToSymbol)->Unit(benchmark::kMillisecond);

// The whole-picture path it replaced, for comparison.
void BM_DropToSymbolWhole(benchmark::State& state) { RunDrop(state, true); }
BENCHMARK(BM_DropToSymbolWhole)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // As the editor program does at start.
  editor::KeepLargeBuffersInHeap();
  std::vector<char*> rest;
  bool once = false, whole = false;
  std::string out, write;
  int width = 4000, height = 3000;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--idle") {
      editor::CSymbolScreen store;
      return store.GetCount();
    }
    if (a == "--once" || a == "--once-whole") {
      once = true;
      whole = a == "--once-whole";
    } else if (a.rfind("--out=", 0) == 0) {
      out = a.substr(6);
    } else if (a.rfind("--write-jpeg=", 0) == 0) {
      write = a.substr(13);
    } else if (a.rfind("--size=", 0) == 0) {
      if (std::sscanf(a.c_str() + 7, "%dx%d", &width, &height) != 2 || width < 1 || height < 1) return 2;
    } else if (a.rfind("--jpeg=", 0) == 0) {
      g_jpeg = a.substr(7);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (!write.empty()) return WriteJpeg(write, width, height) ? 0 : 1;
  if (once) return g_jpeg.empty() || out.empty() ? 2 : Once(out, whole);
  if (g_jpeg.empty()) {
    g_jpeg = "/tmp/editor_symbol_bench.jpg";
    if (!WriteJpeg(g_jpeg, width, height)) return 1;
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
