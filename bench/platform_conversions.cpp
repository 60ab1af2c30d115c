// Real <-> text conversions of the COM subset against std::to_chars / std::from_chars as the baseline of
// the same run (the ratio is what matters, not the absolute time).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/variantconv.h"

namespace {

const double kValues[] = {0.56789, 12.345678901234567, 1e15, 5.6789e-12, 654322.25, -1234.5, 3.14159265359};

void BM_ToCharsBaseline(benchmark::State& state) {
  char buf[64];
  size_t i = 0;
  for (auto _ : state) {
    auto r = std::to_chars(buf, buf + sizeof buf, kValues[i++ % std::size(kValues)], std::chars_format::general, 15);
    benchmark::DoNotOptimize(r.ptr);
  }
}
BENCHMARK(BM_ToCharsBaseline);

void BM_VarBstrFromR8(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    BSTR out = nullptr;
    benchmark::DoNotOptimize(VarBstrFromR8(kValues[i++ % std::size(kValues)], 0x0409, 0, &out));
    SysFreeString(out);
  }
}
BENCHMARK(BM_VarBstrFromR8);

const char* const kTexts[] = {"0.56789", "12.3456789012346", "1E+15", "-1234.5", "1,234,567.125"};
const char16_t* const kTexts16[] = {u"0.56789", u"12.3456789012346", u"1E+15", u"-1234.5", u"1,234,567.125"};

void BM_FromCharsBaseline(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    const char* t = kTexts[i++ % std::size(kTexts)];
    double d = 0;
    benchmark::DoNotOptimize(std::from_chars(t, t + std::strlen(t), d).ptr);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_FromCharsBaseline);

void BM_VarR8FromStr(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    double d = 0;
    benchmark::DoNotOptimize(VarR8FromStr(kTexts16[i++ % std::size(kTexts16)], 0x0409, 0, &d));
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_VarR8FromStr);

}  // namespace

BENCHMARK_MAIN();
