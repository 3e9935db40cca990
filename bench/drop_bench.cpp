// Throughput of the file manager's drop path and of its decryption: a large
// file dropped onto the folder list (DropEncryptor, with its progress update
// and event pass after every 102,400-byte chunk and the rename over the
// target) and the encrypted file decrypted again by DecryptFileTo into a
// temporary folder (with the time and attributes restored).
//
// The event pass is the host's PumpOneEvent; here it is a no-op, since the
// benchmark runs without a display (the real pass lets at most one waiting
// event through per chunk, a few microseconds against ~100 µs of cipher).
//
// Size: 512 MiB by default; SELV_BENCH_MIB=N sets N MiB, SELV_BENCH_SHORT=1 uses
// 8 MiB. Files go to SELV_BENCH_DIR, else /dev/shm, else /tmp.
// bench/compare_drop_openssl.sh runs this against `openssl enc -aes-256-cbc`.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "filemanager/decrypt_file.h"
#include "filemanager/encrypt_drop.h"
#include "filemanager/questions.h"
#include "platform/sys/file.h"
#include "platform/ui/message_box.h"

namespace {

using namespace filemanager;

std::size_t StreamBytes() {
  if (const char* mib = std::getenv("SELV_BENCH_MIB")) {
    const long n = std::strtol(mib, nullptr, 10);
    if (n > 0) return static_cast<std::size_t>(n) << 20;
  }
  if (const char* s = std::getenv("SELV_BENCH_SHORT"); s && *s && *s != '0') return 8u << 20;
  return 512u << 20;
}

std::string ScratchDir() {
  if (const char* d = std::getenv("SELV_BENCH_DIR"); d && *d) return d;
  return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

const unsigned char kKey[32] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xa9, 0xba,
                                0xcb, 0xdc, 0xed, 0xfe, 0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69,
                                0x78, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0, 0x01};

// A quiet host that still works out the progress position, as the dialog does.
class BenchHost : public QuietOperationHost {
 public:
  void SetProgress(std::uint64_t total, std::uint64_t done) override {
    benchmark::DoNotOptimize(ProgressPosition(total, done));
  }
};

// Every replace question is answered "Yes" (the target exists from the
// second run on); no other question may come up.
class YesQuestions : public DropQuestions {
 public:
  int AskReplace(const std::string&, const std::string&, unsigned char, bool) override { return CONFIRM_YES; }
  int AskCreateFolder(const std::string&) override { return CONFIRM_CANCEL; }
  int AskInaccessible(const std::string&) override { return CONFIRM_CANCEL; }
  int AskLongName(const std::string&, int) override { return CONFIRM_CANCEL; }
};

struct Scratch {
  std::string base, plain, shown, temp, encrypted;
  std::size_t size;
  Scratch() : size(StreamBytes()) {
    base = ScratchDir() + "/drop_bench." + std::to_string(getpid());
    std::filesystem::create_directories(base + "/shown");
    std::filesystem::create_directories(base + "/temp");
    plain = base + "/plain.bin";
    shown = base + "/shown";
    temp = base + "/temp";
    encrypted = shown + "/plain.bin.tvo";
    std::vector<unsigned char> chunk(1 << 20);
    unsigned x = 12345;
    platform::File f;
    if (!f.Open(plain, platform::File::kWrite | platform::File::kCreate)) std::abort();
    for (std::size_t done = 0; done < size;) {
      for (auto& c : chunk) c = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
      const std::size_t n = std::min(chunk.size(), size - done);
      if (!f.Write(chunk.data(), n)) std::abort();
      done += n;
    }
    // A message here means the benchmark is measuring a failure.
    platform::ui::SetMessageBoxFunction([](const platform::ui::MessageBoxRequest& r) -> int {
      std::fprintf(stderr, "drop_bench: unexpected message: %s\n", r.text.c_str());
      std::abort();
    });
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }
};

Scratch& Files() {
  static Scratch s;
  return s;
}

void BM_DropEncrypt(benchmark::State& state) {
  Scratch& s = Files();
  BenchHost host;
  YesQuestions questions;
  DropEncryptor encryptor(&host, &questions);
  encryptor.SetKey(kKey);
  encryptor.SetShownFolder(s.shown);
  for (auto _ : state) {
    if (!encryptor.OnDrop({s.plain}) || host.Worker().Get() != WORKER_IDLE) state.SkipWithError("drop failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size));
}

void BM_DecryptFileTo(benchmark::State& state) {
  Scratch& s = Files();
  if (access(s.encrypted.c_str(), R_OK) != 0) {
    BenchHost host;
    YesQuestions questions;
    DropEncryptor encryptor(&host, &questions);
    encryptor.SetKey(kKey);
    encryptor.SetShownFolder(s.shown);
    encryptor.OnDrop({s.plain});
  }
  BenchHost host;
  CDecryptReader reader;
  DecryptContext context{&reader, kKey, s.temp, &host};
  for (auto _ : state) {
    host.Worker().Set(WORKER_DECRYPTING);
    if (DecryptFileTo(context, s.encrypted).empty()) state.SkipWithError("decryption failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size));
}

BENCHMARK(BM_DropEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecryptFileTo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
