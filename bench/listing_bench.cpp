// Showing a folder of encrypted files with scanner-style names (every file
// opened and its first 24 plaintext bytes decrypted under the key) against
// listing the same folder with a stat of every entry, and against `ls -l` of
// it, in the same run. The goal is at most 3 times `ls -l`; the program
// prints both ratios at the end.
//   listing_bench [--files=N] [--short] [Google Benchmark flags]
// N is 10,000 by default; --files=300000 is the big folder. --short (what
// CI runs) reads a folder of 500 files once, to show that the benchmark works.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "bench/scanned_folder.h"
#include "filemanager/encrypted_file.h"
#include "filemanager/folder_display.h"
#include "platform/sys/directory.h"

namespace {

int g_files = 10000;
std::string g_folder;

const unsigned char kKey[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                                0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                                0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};

// A folder of encrypted files of a few hundred bytes each.
void MakeFolder() { g_folder = bench::MakeScannedFolder("/tmp", g_files, kKey); }

void BM_PlainListingWithStat(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<platform::DirEntry> entries;
    platform::ListFolder(g_folder, &entries);
    std::size_t seen = 0;
    for (const auto& e : entries) {
      struct stat st;
      if (::stat((g_folder + "/" + e.name).c_str(), &st) == 0) ++seen;
    }
    benchmark::DoNotOptimize(seen);
    if (seen != static_cast<std::size_t>(g_files)) state.SkipWithError("wrong count");
  }
  state.counters["entries"] = g_files;
}
BENCHMARK(BM_PlainListingWithStat)->Unit(benchmark::kMillisecond);

void BM_EncryptedFolderDisplay(benchmark::State& state) {
  for (auto _ : state) {
    const auto rows = filemanager::ListFolderRows(g_folder, kKey);
    benchmark::DoNotOptimize(rows.data());
    if (rows.size() != static_cast<std::size_t>(g_files) + 1) state.SkipWithError("wrong count");
  }
  state.counters["entries"] = g_files;
}
BENCHMARK(BM_EncryptedFolderDisplay)->Unit(benchmark::kMillisecond);

// `ls -l` of the folder, its output thrown away (the C locale, so that its
// sorting costs what it costs everywhere).
void BM_LsLong(benchmark::State& state) {
  const std::string command = "LC_ALL=C ls -l '" + g_folder + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("ls failed");
  }
  state.counters["entries"] = g_files;
}
BENCHMARK(BM_LsLong)->Unit(benchmark::kMillisecond);

// Keeps the mean time of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) times[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  static char once[] = "--benchmark_min_time=0.01";
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--files=", 8) == 0) {
      g_files = std::max(1, std::atoi(argv[i] + 8));
    } else if (std::strcmp(argv[i], "--short") == 0) {
      g_files = 500;
      args.push_back(once);
    } else {
      args.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  MakeFolder();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double plain = reporter.times["BM_PlainListingWithStat"];
  const double shown = reporter.times["BM_EncryptedFolderDisplay"];
  const double ls = reporter.times["BM_LsLong"];
  if (plain > 0 && shown > 0) {
    std::printf("folder display / plain listing with stat, %d files: %.2f\n", g_files, shown / plain);
  }
  if (ls > 0 && shown > 0) {
    std::printf("folder display / ls -l, %d files: %.2f (goal: at most 3)\n", g_files, shown / ls);
  }
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
  benchmark::Shutdown();
  return 0;
}
