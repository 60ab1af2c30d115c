// Loading a generated 100 000-object model: time per object, against parsing the same text with the JSON
// library alone (the floor any loader of this file format has to pay).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "host/store/generatedmodel.h"
#include "host/store/store.h"

namespace {

const std::string& Model100k() {
  static const std::string text = GenerateModel(100000);
  return text;
}

void BM_ParseJsonOnly(benchmark::State& state) {
  const std::string& text = Model100k();
  for (auto _ : state) {
    auto doc = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.counters["per_object"] = benchmark::Counter(100000.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseJsonOnly)->Unit(benchmark::kMillisecond);

void BM_LoadStore(benchmark::State& state) {
  const std::string& text = Model100k();
  for (auto _ : state) {
    std::string err;
    auto s = gxstore::Store::FromJson(text, "generated.json", &err);
    if (!s) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(s);
  }
  state.counters["per_object"] = benchmark::Counter(100000.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadStore)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
