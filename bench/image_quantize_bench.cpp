// Colour reduction and the neighbourhood filters on images of the sizes the
// writers meet: a 1024 x 768 photo-like picture quantised to 256 colours (with
// and without diffusion, and onto the uniform cube), and the 3 x 3 filters,
// the median, the edge-preserving smoothing and the diffused threshold on a
// fax page of 1728 x 2289 gray pixels.
//
//   image_quantize_bench [benchmark flags]
//   image_quantize_bench --write-inputs=DIR   writes photo.ppm and fax.pgm (the
//       same pixels) for bench/compare_quantize_imagemagick.sh, then ends.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/filters.h"
#include "image/quantize.h"

namespace {

// The generators, the benchmarks and the file writer all take their sizes from these constants,
// and the buffers are allocated from them too. The layouts are 3 bytes per pixel for the photo and
// 1 for the fax page.
constexpr int kPhotoWidth = 1024, kPhotoHeight = 768;
constexpr int kFaxWidth = 1728, kFaxHeight = 2289;

// Advances the caller's state, with unsigned wraparound as the modulus, and returns the upper 16
// bits, 0 to 65535. The low bits of such a generator repeat after short periods, which would show
// as patterns in values taken with a small remainder.
uint32_t Next(uint32_t* s) {
  *s = *s * 1103515245u + 12345u;
  return *s >> 16;
}

// Limits before converting, because casting a double outside the range of uint8_t is undefined.
// The fraction is dropped: 254.9 gives 254.
uint8_t Clamp(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Smooth shaded areas, soft-edged discs and a little sensor noise: tens of
// thousands of colours, like a photograph.
const std::vector<uint8_t>& Photo() {
  // Built on the first call and shared afterwards. The fixed seed gives the same pixels in every
  // run, but each draw depends on those before it, so adding, removing or reordering a Next call
  // changes the rest of the picture.
  static const std::vector<uint8_t> px = [] {
    std::vector<uint8_t> p(static_cast<std::size_t>(kPhotoWidth) * kPhotoHeight * 3);
    uint32_t s = 42;
    struct Disc {
      double x, y, r, cr, cg, cb;
    } discs[12];
    for (Disc& d : discs) {
      // A braced list is evaluated left to right, so the draws reach the fields in a fixed order.
      // Radii run from 40 to 199.
      d = {double(Next(&s) % kPhotoWidth), double(Next(&s) % kPhotoHeight),
           40.0 + Next(&s) % 160, double(Next(&s) % 256), double(Next(&s) % 256),
           double(Next(&s) % 256)};
    }
    for (int y = 0; y < kPhotoHeight; ++y) {
      for (int x = 0; x < kPhotoWidth; ++x) {
        const double fx = x / double(kPhotoWidth), fy = y / double(kPhotoHeight);
        double r = 120 + 90 * std::sin(6.0 * fx + 2.0 * fy);
        double g = 110 + 80 * std::sin(4.0 * fy + 3.0 * fx * fy + 1.0);
        double b = 100 + 70 * std::cos(5.0 * fx - 3.0 * fy);
        // Later discs are painted over earlier ones.
        for (const Disc& d : discs) {
          const double dist = std::hypot(x - d.x, y - d.y);
          if (dist < d.r) {
            // Brightness falls from 1.0 at the centre to 0.6 at the rim: with radius 50, a pixel
            // 25 away gets 0.8.
            const double shade = 0.6 + 0.4 * (1.0 - dist / d.r);
            // Opacity drops to 0 over the outer 3 pixels, which softens the edge: with radius 50,
            // a pixel 48.5 away blends half disc, half background.
            const double a = dist > d.r - 3 ? (d.r - dist) / 3 : 1.0;
            r = r * (1 - a) + d.cr * shade * a;
            g = g * (1 - a) + d.cg * shade * a;
            b = b * (1 - a) + d.cb * shade * a;
          }
        }
        uint8_t* q = &p[(static_cast<std::size_t>(y) * kPhotoWidth + x) * 3];
        // Each channel gets its own noise of -4 to 4, which can push a value past either end,
        // hence the clamp.
        q[0] = Clamp(r + int(Next(&s) % 9) - 4);
        q[1] = Clamp(g + int(Next(&s) % 9) - 4);
        q[2] = Clamp(b + int(Next(&s) % 9) - 4);
      }
    }
    return p;
  }();
  return px;
}

// A scanned text page: near-white paper with noise, lines of dark glyph strokes.
const std::vector<uint8_t>& Fax() {
  static const std::vector<uint8_t> px = [] {
    std::vector<uint8_t> p(static_cast<std::size_t>(kFaxWidth) * kFaxHeight);
    uint32_t s = 7;
    for (auto& v : p) v = static_cast<uint8_t>(240 + Next(&s) % 16);
    // Text lines start every 42 rows, from row 120 to row 2136.
    for (int line = 120; line + 30 < kFaxHeight - 120; line += 42) {
      int x = 100 + Next(&s) % 40;
      while (x < kFaxWidth - 140) {
        const int glyph = 10 + Next(&s) % 14;
        // A glyph is three random strokes, each 3 pixels thick and 6 to 23 long, in ink of 0 to 59
        // against paper of 240 to 255.
        for (int stroke = 0; stroke < 3; ++stroke) {
          const bool vertical = Next(&s) & 1;
          const int sx = x + Next(&s) % glyph, sy = line + Next(&s) % 24;
          const int len = 6 + Next(&s) % 18;
          for (int k = 0; k < len; ++k)
            for (int t = 0; t < 3; ++t) {
              const int px_ = vertical ? sx + t : sx + k, py = vertical ? sy + k : sy + t;
              // With the present sizes strokes end by column 1631 and row 2181, so this test
              // matters only when the page size, margins or stroke lengths change.
              if (px_ < kFaxWidth && py < kFaxHeight)
                p[static_cast<std::size_t>(py) * kFaxWidth + px_] =
                    static_cast<uint8_t>(Next(&s) % 60);
            }
        }
        // One draw in seven widens the 4-pixel gap by 14, like a space between words.
        x += glyph + 4 + ((Next(&s) % 7) == 0 ? 14 : 0);
      }
    }
    return p;
  }();
  return px;
}

void Quantize(benchmark::State& state, int dither, bool uniform) {
  // Fetched before the timed loop, so that building the picture is not measured.
  const auto& px = Photo();
  std::vector<uint8_t> idx(static_cast<std::size_t>(kPhotoWidth) * kPhotoHeight);
  std::vector<GifColorType> map(256);
  for (auto _ : state) {
    // Passed by pointer, so it is set afresh for each iteration; a value written back by one call
    // cannot limit the next.
    int count = 256;
    const int r = uniform ? QuantizeToUniformMap(kPhotoWidth, kPhotoHeight, &count, px.data(), 3,
                                                 dither, idx.data(), map.data())
                          : QuantizeColorBuffer(kPhotoWidth, kPhotoHeight, &count, px.data(), 3,
                                                dither, idx.data(), map.data());
    if (r != 1) state.SkipWithError("quantiser failed");
    benchmark::DoNotOptimize(idx.data());
  }
  // Items are pixels, so the reported rate is pixels per second.
  state.SetItemsProcessed(state.iterations() * int64_t(kPhotoWidth) * kPhotoHeight);
}

void BM_QuantizeMedianCutDither(benchmark::State& s) { Quantize(s, 1, false); }
void BM_QuantizeMedianCut(benchmark::State& s) { Quantize(s, 0, false); }
void BM_QuantizeUniformDither(benchmark::State& s) { Quantize(s, 1, true); }
BENCHMARK(BM_QuantizeMedianCutDither)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantizeMedianCut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantizeUniformDither)->Unit(benchmark::kMillisecond);

// In-place filters: each iteration starts again from the page (the copy is
// not timed).
template <typename Filter>
void OnFax(benchmark::State& state, Filter filter) {
  const auto& page = Fax();
  // One scratch page serves all iterations, as the filters overwrite their input and the shared
  // page must stay unchanged.
  std::vector<uint8_t> px(page.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(px.data(), page.data(), page.size());
    state.ResumeTiming();
    filter(px.data());
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kFaxWidth) * kFaxHeight);
}

void BM_Sharpen(benchmark::State& s) {
  OnFax(s, [](uint8_t* p) { SharpenImage(p, kFaxWidth, kFaxHeight, 1); });
}
void BM_SharpenMild(benchmark::State& s) {
  OnFax(s, [](uint8_t* p) { SharpenImageMild(p, kFaxWidth, kFaxHeight, 1); });
}
void BM_Median3x3(benchmark::State& s) {
  OnFax(s, [](uint8_t* p) { MedianFilter3x3(p, kFaxWidth, kFaxHeight, 1); });
}
void BM_SmoothMean(benchmark::State& s) {
  OnFax(s, [](uint8_t* p) { SmoothEdgePreservingMean(p, kFaxWidth, kFaxHeight, 1); });
}
void BM_SmoothMedian(benchmark::State& s) {
  OnFax(s, [](uint8_t* p) { SmoothEdgePreservingMedian(p, kFaxWidth, kFaxHeight, 1); });
}
void BM_BinarizeDiffuse(benchmark::State& s) {
  OnFax(s, [](uint8_t* p) { BinarizeImage(p, kFaxWidth, kFaxHeight, 1, 1); });
}
BENCHMARK(BM_Sharpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharpenMild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Median3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothMean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothMedian)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinarizeDiffuse)->Unit(benchmark::kMillisecond);

bool WriteNetpbm(const std::string& path, const char* magic, int w, int h,
                 const std::vector<uint8_t>& px) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "%s\n%d %d\n255\n", magic, w, h);
  const bool ok = std::fwrite(px.data(), 1, px.size(), f) == px.size();
  // The file is closed even after a short write, since fclose stands first. Its result counts
  // because buffered bytes may reach the disk only then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Matches only at the start of the argument. This runs before the benchmark library parses the
    // flags, so the option works in any position and no benchmark is run.
    if (arg.rfind("--write-inputs=", 0) == 0) {
      // 15 is the length of "--write-inputs=", so "--write-inputs=/tmp" leaves "/tmp".
      const std::string dir = arg.substr(15);
      const bool ok = WriteNetpbm(dir + "/photo.ppm", "P6", kPhotoWidth, kPhotoHeight, Photo()) &&
                      WriteNetpbm(dir + "/fax.pgm", "P5", kFaxWidth, kFaxHeight, Fax());
      if (!ok) std::fprintf(stderr, "cannot write the inputs to %s\n", dir.c_str());
      return ok ? 0 : 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv; whatever remains is reported and ends the run
  // with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
