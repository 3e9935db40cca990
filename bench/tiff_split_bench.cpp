// What the page split costs on documents whose pages share what they point
// at, beside the same documents stored honestly: CPU seconds of the split,
// the bytes it wrote (the kernel's count), its result and the lines it said
// on standard error (the raw splitter's reasons, on standard output, are not
// counted). Each split runs in a process of its own, so that its CPU time is
// its own.
//
//   tiff_split_bench --make=DIR          writes the documents
//   tiff_split_bench --once=PATH         one split (libtiff form, default
//                                        prefix) into a fresh folder beside
//                                        PATH; prints CPU seconds,
//                                        MB written, the result, lines said
//   tiff_split_bench --once-raw=PATH     the same through the raw splitter
//   tiff_split_bench --dir=DIR           runs --once (--once-raw for files
//                                        named raw_*) on every file of DIR in
//                                        child processes and prints a table
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/tests/tiff_maker.h"
#include "image/tests/tiff_pages_maker.h"
#include "image/tiff_split.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

bool Save(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A bilevel picture of 8 x height in one-row uncompressed strips, written by
// libtiff: the strips of a real file, one byte each.
bool WriteOneRowStrips(const std::string& path, uint32_t height) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  tiff_maker::SetGrayTags(tif, 8, height, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
  bool ok = true;
  for (uint32_t y = 0; ok && y < height; ++y) {
    uint8_t row = static_cast<uint8_t>(y);
    ok = TIFFWriteScanline(tif, &row, y, 0) == 1;
  }
  TIFFClose(tif);
  return ok;
}

bool Make(const std::string& dir) {
  using tiff_pages_maker::PalettePages;
  using tiff_pages_maker::StripTablePages;
  fs::create_directories(dir);
  // 60 pages of 8 x 100,000 in one-byte strips, every page pointing at one
  // pair of strip tables; its twin is its first page stored alone (as many
  // bytes), and 60 pages of 8 x 2,000 with tables of their own.
  return Save(dir + "/shared_tables_60x100000.tif", StripTablePages(60, 100000, true)) &&
         Save(dir + "/honest_tables_1x100000.tif", StripTablePages(1, 100000, false)) &&
         Save(dir + "/honest_tables_60x2000.tif", StripTablePages(60, 2000, false)) &&
         // 200 palette pages of 32 x 32 sharing one map; the twin holds a map a page.
         Save(dir + "/shared_map8_200x32.tif", PalettePages(200, 32, 8, true)) &&
         Save(dir + "/honest_map8_200x32.tif", PalettePages(200, 32, 8, false)) &&
         // A 16-bit map (384 KB) shared by 2,000 pages of one pixel; the twin
         // is one such page.
         Save(dir + "/shared_map16_2000x1.tif", PalettePages(2000, 1, 16, true)) &&
         Save(dir + "/honest_map16_1x1.tif", PalettePages(1, 1, 16, false)) &&
         // The cost per strip: a million one-row strips.
         WriteOneRowStrips(dir + "/strips_1000000.tif", 1000000) &&
         // For the raw splitter: 2,028 pages whose name and date (1 KB
         // each) are stored once, and the same with texts of their own.
         Save(dir + "/raw_shared_texts_2028x1024.tif", tiff_pages_maker::TextPages(2028, 1024, true)) &&
         Save(dir + "/raw_honest_texts_2028x1024.tif", tiff_pages_maker::TextPages(2028, 1024, false));
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

uint64_t BytesWritten() {
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "wchar:") return value;
  }
  return 0;
}

// One split of path into a fresh folder beside it; standard error goes to a
// file there, whose lines are counted.
int SplitOnce(const std::string& path, bool raw) {
  const std::string out = path + ".pages";
  fs::remove_all(out);
  fs::create_directories(out);
  const std::string said = out + "/said.txt";
  std::fflush(stderr);
  const int saved = dup(2);
  std::FILE* log = std::freopen(said.c_str(), "w", stderr);
  const uint64_t before = BytesWritten();
  const double start = CpuSeconds();
  // The default prefix (up to 2,028 names), in the fresh folder.
  const std::string source = fs::absolute(path).string();
  const fs::path back = fs::current_path();
  fs::current_path(out);
  const int result = raw ? SplitTiffRaw(source.c_str(), "") : SplitTiffPages(source.c_str(), "");
  fs::current_path(back);
  const double cpu = CpuSeconds() - start;
  const uint64_t written = BytesWritten() - before;
  if (log != nullptr) std::fflush(log);
  dup2(saved, 2);
  std::ifstream in(said);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  std::fflush(stdout);
  std::printf("\n%.3f %.2f %d %d\n", cpu, static_cast<double>(written) / 1e6, result, lines);
  fs::remove_all(out);
  return 0;
}

int RunDir(const std::string& dir, const char* self) {
  std::printf("%-32s %9s %8s %10s %7s %6s\n", "document", "MB", "CPU s", "MB written", "result", "lines");
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    // Documents named raw_ go through the raw splitter.
    const bool raw = fs::path(file).filename().string().rfind("raw_", 0) == 0;
    const std::string command = std::string(self) + (raw ? " --once-raw=" : " --once=") + file;
    std::FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return 1;
    // The result is the last line (the raw splitter tells its reasons on
    // the standard output before it).
    char line[256] = {};
    char last[256] = {};
    bool got = false;
    while (std::fgets(line, sizeof line, p) != nullptr) {
      if (line[0] != '\n') {
        std::memcpy(last, line, sizeof last);
        got = true;
      }
    }
    pclose(p);
    std::memcpy(line, last, sizeof line);
    double cpu = 0, written = 0;
    int result = 0, lines = 0;
    if (!got || std::sscanf(line, "%lf %lf %d %d", &cpu, &written, &result, &lines) != 4) continue;
    std::printf("%-32s %9.2f %8.3f %10.2f %7d %6d\n", fs::path(file).filename().c_str(),
                static_cast<double>(fs::file_size(file)) / 1e6, cpu, written, result, lines);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--make=", 0) == 0) return Make(a.substr(7)) ? 0 : 1;
    if (a.rfind("--once=", 0) == 0) return SplitOnce(a.substr(7), false);
    if (a.rfind("--once-raw=", 0) == 0) return SplitOnce(a.substr(11), true);
    if (a.rfind("--dir=", 0) == 0) return RunDir(a.substr(6), argv[0]);
  }
  std::fprintf(stderr, "usage: %s --make=DIR | --once=PATH | --once-raw=PATH | --dir=DIR\n", argv[0]);
  return 2;
}
