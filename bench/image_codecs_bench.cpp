// Reading and writing pictures of 4000 x 3000 pixels through the image
// library: ReadImageFile of a JPEG, a PNG and a BMP into a raw image, and
// WriteImageFile of that raw image in the same format (JPEG at quality 90, PNG
// true colour, BMP 24 bits), each alone and both in a row (the work of
// `convert in.X out.X`).
//
// The input files are made by our own writers from a synthetic photograph
// (smooth colour with grain) in SELV_BENCH_DIR (else /dev/shm, else /tmp).
// `image_codecs_bench --make-inputs DIR` only writes them there, so that
// bench/compare_codecs_imagemagick.sh can give the same files to ImageMagick's
// convert and to djpeg. SELV_BENCH_SHORT=1 uses 1000 x 750 pixels (for CI).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/image_file.h"
#include "image/image_types.h"
#include "image/image_write.h"

namespace {

bool ShortRun() {
  const char* s = std::getenv("SELV_BENCH_SHORT");
  return s != nullptr && *s != '\0' && *s != '0';
}
int PictureWidth() { return ShortRun() ? 1000 : 4000; }
int PictureHeight() { return ShortRun() ? 750 : 3000; }
constexpr int kJpegQuality = 90;

std::string BenchDir() {
  if (const char* d = std::getenv("SELV_BENCH_DIR"); d && *d) return d;
  return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

// Smooth colour fields with a little grain, like a photograph.
std::vector<uint8_t> Photograph(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3);
  uint32_t seed = 2463534242u;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      const int grain = static_cast<int>(seed & 15) - 8;
      const int r = (x * 255) / w + grain;
      const int g = (y * 255) / h + grain;
      const int b = ((x + y) * 255) / (w + h) + ((x / 97 + y / 61) % 2) * 40 + grain;
      uint8_t* q = &p[(static_cast<size_t>(y) * w + x) * 3];
      q[0] = static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
      q[1] = static_cast<uint8_t>(g < 0 ? 0 : g > 255 ? 255 : g);
      q[2] = static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b);
    }
  }
  return p;
}

struct Format {
  const char* name;
  ImageType type;
  int bits;
};
constexpr Format kFormats[] = {
    {"jpg", IMG_JPEG, 24},
    {"png", IMG_PNG, 24},
    {"bmp", IMG_BMP, 24},
};

std::string InputPath(const std::string& dir, const Format& f) {
  return dir + "/codecs_bench_input." + f.name;
}

bool MakeInputs(const std::string& dir) {
  const int w = PictureWidth(), h = PictureHeight();
  std::vector<uint8_t> photo = Photograph(w, h);
  for (const Format& f : kFormats) {
    if (WriteImageFile(InputPath(dir, f).c_str(), photo.data(), w, h, 3, f.type, COLOR_MODE_AS_IS,
                       f.bits, DITHER_OFF, kJpegQuality) != 0) {
      fprintf(stderr, "cannot write %s\n", InputPath(dir, f).c_str());
      return false;
    }
  }
  return true;
}

bool g_madeInputs = false;

// The input files, made once unless the comparison script has made them.
const std::string& Inputs() {
  static const std::string dir = [] {
    std::string d = BenchDir();
    bool present = true;
    for (const Format& f : kFormats) present = present && access(InputPath(d, f).c_str(), R_OK) == 0;
    if (!present) {
      if (!MakeInputs(d)) std::abort();
      g_madeInputs = true;
    }
    return d;
  }();
  return dir;
}

void BM_Read(benchmark::State& state, Format f) {
  const std::string in = InputPath(Inputs(), f);
  for (auto _ : state) {
    int w = 0, h = 0;
    uint16_t ch = 0;
    uint8_t* px = ReadImageFile(in.c_str(), &w, &h, &ch);
    if (px == nullptr) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(px);
    free(px);
  }
  state.SetItemsProcessed(state.iterations() * PictureWidth() * PictureHeight());
}

void BM_Write(benchmark::State& state, Format f) {
  const std::string in = InputPath(Inputs(), f);
  const std::string out = Inputs() + "/codecs_bench_output." + f.name;
  int w = 0, h = 0;
  uint16_t ch = 0;
  uint8_t* px = ReadImageFile(in.c_str(), &w, &h, &ch);
  if (px == nullptr) std::abort();
  for (auto _ : state) {
    if (WriteImageFile(out.c_str(), px, w, h, ch, f.type, COLOR_MODE_AS_IS, f.bits, DITHER_OFF,
                       kJpegQuality) != 0) {
      state.SkipWithError("write failed");
      break;
    }
  }
  free(px);
  unlink(out.c_str());
  state.SetItemsProcessed(state.iterations() * PictureWidth() * PictureHeight());
}

// Read, then write in the same format: what `convert in.X out.X` does.
void BM_ReadWrite(benchmark::State& state, Format f) {
  const std::string in = InputPath(Inputs(), f);
  const std::string out = Inputs() + "/codecs_bench_output." + f.name;
  for (auto _ : state) {
    int w = 0, h = 0;
    uint16_t ch = 0;
    uint8_t* px = ReadImageFile(in.c_str(), &w, &h, &ch);
    if (px == nullptr ||
        WriteImageFile(out.c_str(), px, w, h, ch, f.type, COLOR_MODE_AS_IS, f.bits, DITHER_OFF,
                       kJpegQuality) != 0) {
      free(px);
      state.SkipWithError("read or write failed");
      break;
    }
    free(px);
  }
  unlink(out.c_str());
  state.SetItemsProcessed(state.iterations() * PictureWidth() * PictureHeight());
}

void RegisterAll() {
  for (const Format& f : kFormats) {
    const std::string n = f.name;
    benchmark::RegisterBenchmark(("BM_Read/" + n).c_str(), BM_Read, f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Write/" + n).c_str(), BM_Write, f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_ReadWrite/" + n).c_str(), BM_ReadWrite, f)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--make-inputs") == 0) return MakeInputs(argv[2]) ? 0 : 1;
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_madeInputs) {
    for (const Format& f : kFormats) unlink(InputPath(BenchDir(), f).c_str());
  }
  return 0;
}
