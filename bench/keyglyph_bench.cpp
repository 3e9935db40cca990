// KeyGlyph engine timings on the largest case the system makes: a registration of
// 32 symbols (5,489 digests) and the verification of a 32-symbol entry against it,
// the latter both with the hash-set lookup the engine uses and with the pairwise
// comparison of every entry digest with every table entry (about 30 million
// 20-byte comparisons) that it replaces. The verification entry shares no symbol
// with the registration, so that no early exit shortens either comparison.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "keyglyph/digests.h"
#include "keyglyph/plugins.h"
#include "keyglyph/state.h"
#include "keyglyph/text16.h"

namespace {

std::u16string Groups(int first, int count) {
  std::u16string s;
  for (int i = first; i < first + count; ++i) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%03d", i);
    s += AsciiToUtf16(buf);
  }
  return s;
}

// A registration of symbols 0 to 31, left in verification mode.
void Register32() {
  SetPluginFolders("/nonexistent", "/nonexistent");
  ClearKeyGlyphState(false);
  KeyGlyphState& s = KgState();
  s.mode = KG_MODE_REGISTER;
  s.registeredSymbols = Groups(0, 32);
  s.emergencySymbol = u"XXX";
  s.settings.hashed = 1;
  s.settings.digestCount = BuildDigestTable(s.registeredSymbols, &s.digestTable, GetOmissionAllowance(32));
  s.mode = KG_MODE_VERIFY;
}

void BM_Registration32(benchmark::State& state) {
  SetPluginFolders("/nonexistent", "/nonexistent");
  ClearKeyGlyphState(false);
  KeyGlyphState& s = KgState();
  s.mode = KG_MODE_REGISTER;
  const std::u16string symbols = Groups(0, 32);
  for (auto _ : state) {
    s.settings.symbolByteTable.fill(0);  // a registration makes its table anew
    const int count = BuildDigestTable(symbols, &s.digestTable, GetOmissionAllowance(32));
    benchmark::DoNotOptimize(count);
  }
  state.counters["digests"] = static_cast<double>(s.digestTable.size());
}

void BM_Verification32Lookup(benchmark::State& state) {
  Register32();
  const std::u16string entry = Groups(32, 32);
  const int allowance = GetOmissionAllowance(32);
  for (auto _ : state) {
    SymbolMatch m = CompareSymbolsHashed(entry, u"XXX", allowance);
    benchmark::DoNotOptimize(m);
  }
}

void BM_Verification32Pairwise(benchmark::State& state) {
  Register32();
  const std::u16string entry = Groups(32, 32);
  const int allowance = GetOmissionAllowance(32);
  for (auto _ : state) {
    SymbolMatch m = CompareSymbolsHashedPairwise(entry, u"XXX", allowance);
    benchmark::DoNotOptimize(m);
  }
}

}  // namespace

BENCHMARK(BM_Registration32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Verification32Lookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Verification32Pairwise)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
