// Throughput of the encrypted file streams (CEncryptWriter / CDecryptReader).
//
// File cases stream a plaintext file into an encrypted file and back, in the
// 102,400-byte chunks the file manager uses, through platform::File on a memory
// file system (/dev/shm, else /tmp) so that the disk is not what is measured:
// the same source and target kind as `openssl enc -in FILE -out FILE` in
// bench/compare_openssl.sh. Memory cases encrypt from memory into no sink and
// decrypt from memory, for the cipher and buffering alone.
//
// Size: 256 MiB by default; SELV_BENCH_MIB=N sets N MiB, SELV_BENCH_SHORT=1 uses
// 8 MiB (for CI). SELV_BENCH_DIR overrides the folder of the scratch files.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filemanager/encrypted_file.h"
#include "keyglyph/aes/aes_cbc.h"
#include "platform/sys/file.h"

namespace {

// A positive SELV_BENCH_MIB wins over SELV_BENCH_SHORT. Text that is no number makes strtol return
// 0 and falls through to the next rule, as zero and negative values do. SELV_BENCH_MIB=64 gives 64
// << 20 = 67,108,864 bytes.
std::size_t StreamBytes() {
  if (const char* mib = std::getenv("SELV_BENCH_MIB")) {
    const long n = std::strtol(mib, nullptr, 10);
    if (n > 0) return static_cast<std::size_t>(n) << 20;
  }
  // Unset, empty, or starting with '0' all count as off.
  if (const char* s = std::getenv("SELV_BENCH_SHORT"); s && *s && *s != '0') return 8u << 20;
  return 256u << 20;
}

std::string ScratchDir() {
  if (const char* d = std::getenv("SELV_BENCH_DIR"); d && *d) return d;
  return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

// Both directions use this one key, so what EncryptFile writes DecryptFile can read back.
const unsigned char kKey[32] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f,
                                0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78, 0x87,
                                0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0, 0x01};

// Owns the three scratch paths and writes the plaintext once. The process id in the names keeps
// runs that go on at the same time off each other's files.
struct Scratch {
  std::string plain, encrypted, decrypted;
  std::size_t size;
  Scratch() : size(StreamBytes()) {
    const std::string base = ScratchDir() + "/aes_stream_bench." + std::to_string(getpid());
    plain = base + ".plain";
    encrypted = base + ".tvo";
    decrypted = base + ".out";
    std::vector<unsigned char> chunk(tvo::kChunkSize);
    unsigned x = 12345;
    platform::File f;
    if (!f.Open(plain, platform::File::kWrite | platform::File::kCreate)) std::abort();
    for (std::size_t done = 0; done < size;) {
      // A linear congruential generator with a fixed seed, so each run of a given size encrypts
      // the same bytes. Bits 16 to 23 are taken because the low bits of such a generator repeat
      // after short periods. The first step turns 12345 into 3554416254, whose byte is 220.
      for (auto& c : chunk) c = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
      // Cuts the last chunk to fit: 8 MiB in chunks of 102,400 bytes is 81 full ones and one of
      // 94,208.
      const std::size_t n = std::min(chunk.size(), size - done);
      if (!f.Write(chunk.data(), n)) std::abort();
      done += n;
    }
  }
  ~Scratch() {
    std::remove(plain.c_str());
    std::remove(encrypted.c_str());
    std::remove(decrypted.c_str());
  }
};

// Built on the first call, so a run filtered to the memory cases writes no files. The destructor
// removes them at normal exit; std::abort skips it and leaves them behind.
Scratch& Files() {
  static Scratch s;
  return s;
}

// The caller lends the writer and the buffer so that iterations reuse them; opening and closing
// the files is part of the measured time.
void EncryptFile(const std::string& from, const std::string& to, CEncryptWriter* writer,
                 std::vector<unsigned char>* chunk) {
  platform::File in, out;
  if (!in.Open(from, platform::File::kRead) ||
      !out.Open(to, platform::File::kWrite | platform::File::kCreate)) {
    std::abort();
  }
  writer->Init();
  // The file is local to this call, so a reused writer must be given a new one each time before it
  // writes.
  writer->SetFile(&out);
  writer->SetKey(kKey, 32);
  for (long long n; (n = in.Read(chunk->data(), chunk->size())) > 0;) {
    if (writer->Write(chunk->data(), static_cast<int>(n)) != 0) std::abort();
  }
  // Has to come before `out` goes out of scope, while the writer can still reach the file.
  if (writer->Finish() != 0) std::abort();
}

void DecryptFile(const std::string& from, const std::string& to, CDecryptReader* reader,
                 std::vector<unsigned char>* chunk) {
  platform::File in, out;
  if (!in.Open(from, platform::File::kRead) ||
      !out.Open(to, platform::File::kWrite | platform::File::kCreate)) {
    std::abort();
  }
  if (!reader->Attach(&in)) std::abort();
  reader->SetKey(kKey, 32);
  for (int n; (n = reader->Read(chunk->data(), static_cast<int>(chunk->size()))) > 0;) {
    if (!out.Write(chunk->data(), static_cast<std::size_t>(n))) std::abort();
  }
}

void BM_EncryptFile(benchmark::State& state) {
  Scratch& s = Files();
  CEncryptWriter writer;
  std::vector<unsigned char> chunk(tvo::kChunkSize);
  for (auto _ : state) EncryptFile(s.plain, s.encrypted, &writer, &chunk);
  // Counts plaintext bytes, as the decrypt cases do, so the rates of both directions compare
  // directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size));
  state.SetLabel(AesHardwareActive() ? "aes-instructions" : "tables");
}

void BM_DecryptFile(benchmark::State& state) {
  Scratch& s = Files();
  {
    // Makes its own input, so this case also works when a filter runs it alone. The block ends
    // before the timed loop, which frees this writer and buffer first.
    CEncryptWriter writer;
    std::vector<unsigned char> chunk(tvo::kChunkSize);
    EncryptFile(s.plain, s.encrypted, &writer, &chunk);
  }
  CDecryptReader reader;
  std::vector<unsigned char> chunk(tvo::kChunkSize);
  for (auto _ : state) DecryptFile(s.encrypted, s.decrypted, &reader, &chunk);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size));
  state.SetLabel(AesHardwareActive() ? "aes-instructions" : "tables");
}

// Serves a vector from front to back with no rewind. It holds only a reference, so the vector must
// outlive it and stay unchanged meanwhile.
class MemorySource : public DecryptSource {
 public:
  explicit MemorySource(const std::vector<unsigned char>& data) : data_(data) {}
  long long Read(void* out, std::size_t n) override {
    // pos_ never passes the size, so the subtraction cannot wrap. With 10 bytes left, a request
    // for 64 gets 10 and the next one gets 0, the end of the data.
    n = std::min(n, data_.size() - pos_);
    std::memcpy(out, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<long long>(n);
  }
  long long Length() override { return static_cast<long long>(data_.size()); }

 private:
  const std::vector<unsigned char>& data_;
  std::size_t pos_ = 0;
};

// Appends to a vector it does not own. It never reports failure, so the error argument stays
// unused.
class MemorySink : public EncryptSink {
 public:
  explicit MemorySink(std::vector<unsigned char>* data) : data_(data) {}
  bool Write(const void* p, std::size_t n, platform::FileError*) override {
    const auto* b = static_cast<const unsigned char*>(p);
    data_->insert(data_->end(), b, b + n);
    return true;
  }

 private:
  std::vector<unsigned char>* data_;
};

// Encryption from memory into no sink (the writer drops the ciphertext).
void BM_EncryptMemory(benchmark::State& state) {
  const std::size_t size = StreamBytes();
  std::vector<unsigned char> plain(size, 0x5a);
  CEncryptWriter writer;
  for (auto _ : state) {
    writer.Init();
    writer.SetKey(kKey, 32);
    for (std::size_t at = 0; at < size; at += tvo::kChunkSize) {
      writer.Write(plain.data() + at, static_cast<int>(std::min(tvo::kChunkSize, size - at)));
    }
    writer.Finish();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Decryption from memory into one reused chunk buffer.
void BM_DecryptMemory(benchmark::State& state) {
  const std::size_t size = StreamBytes();
  std::vector<unsigned char> plain(size, 0x5a);
  std::vector<unsigned char> file;
  // The ciphertext comes out a little longer than the plaintext; the spare room is there to keep
  // the appends from reallocating.
  file.reserve(size + 32);
  {
    MemorySink sink(&file);
    CEncryptWriter writer;
    writer.SetSink(&sink);
    writer.SetKey(kKey, 32);
    writer.Write(plain.data(), static_cast<int>(size));
    writer.Finish();
  }
  CDecryptReader reader;
  std::vector<unsigned char> chunk(tvo::kChunkSize);
  for (auto _ : state) {
    // A new source for each pass, since the last one stands at its end.
    MemorySource source(file);
    reader.Attach(&source);
    reader.SetKey(kKey, 32);
    // The work is in the condition: each chunk overwrites the one before, so memory use does not
    // grow with the output.
    while (reader.Read(chunk.data(), static_cast<int>(chunk.size())) > 0) {
    }
    benchmark::DoNotOptimize(chunk.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Real time bases the rates on the wall clock, so time spent waiting counts as well as CPU time.
BENCHMARK(BM_EncryptFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecryptFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncryptMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecryptMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
