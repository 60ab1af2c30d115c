// The per-value read path on a 100 000-object store: GetObject -> GetAttribute -> GetValue through the COM
// face, against plain hash-map look-ups of the same values (the baseline: objects by OID, attributes by name
// without regard to case among the five of the class, values by attribute position).
#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "host/store/generatedmodel.h"
#include "host/store/model.h"
#include "host/store/store.h"
#include "platform/com/com.h"

namespace {

constexpr int kObjects = 100000;

std::vector<LONG> Oids() {
  std::vector<LONG> v(4096);
  std::mt19937 rng(7);
  std::uniform_int_distribution<LONG> d(1, kObjects);
  for (auto& x : v) x = d(rng);
  return v;
}

gxstore::Store& TheStore() {
  static std::unique_ptr<gxstore::Store> s = [] {
    std::string err;
    return gxstore::Store::FromJson(GenerateModel(kObjects), "generated.json", &err);
  }();
  return *s;
}

void BM_UnorderedMapBaseline(benchmark::State& state) {
  // As the store keeps them: a class of five attributes found by name without regard to case, and per
  // object its values by attribute position.
  gxstore::NameMap<std::size_t> attributes;
  for (const char16_t* n : {u"DisplayName", u"MassFlowRate", u"Count", u"Tag", u"Duty"})
    attributes.emplace(n, attributes.size());
  std::unordered_map<LONG, std::vector<double>> map;
  for (LONG i = 1; i <= kObjects; ++i) map[i] = {0, i + 0.5, static_cast<double>(i), 0, i * 2.0};
  auto oids = Oids();
  std::size_t k = 0;
  std::u16string name = u"MassFlowRate";
  for (auto _ : state) {
    LONG oid = oids[k++ & 4095];
    double v = map.find(oid)->second[attributes.find(name)->second];
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_UnorderedMapBaseline);

// The class's five attribute names in turn (no name is asked for twice in a row).
const char16_t* const kNames[5] = {u"DisplayName", u"MassFlowRate", u"Count", u"Tag", u"Duty"};

void BM_UnorderedMapBaselineNames(benchmark::State& state) {
  gxstore::NameMap<std::size_t> attributes;
  for (const char16_t* n : kNames) attributes.emplace(n, attributes.size());
  std::unordered_map<LONG, std::vector<double>> map;
  for (LONG i = 1; i <= kObjects; ++i) map[i] = {0, i + 0.5, static_cast<double>(i), 0, i * 2.0};
  auto oids = Oids();
  std::vector<std::u16string> names(std::begin(kNames), std::end(kNames));
  std::size_t k = 0;
  for (auto _ : state) {
    LONG oid = oids[k & 4095];
    double v = map.find(oid)->second[attributes.find(names[k % 5])->second];
    ++k;
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_UnorderedMapBaselineNames);

// The same look-ups on the store's internal model, without the COM face (where the time of the COM path goes).
void BM_InternalModel(benchmark::State& state) {
  gxstore::Model& m = TheStore().model();
  auto oids = Oids();
  std::size_t k = 0;
  for (auto _ : state) {
    gxstore::Object& o = m.Get(oids[k++ & 4095]);
    const gxstore::AttributeDef* d = o.cls->Attr(u"MassFlowRate");
    double v = m.Values(o, *d, m.ResolveCase(o, std::nullopt))->front().r;
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_InternalModel);

void BM_GetObjectGetAttributeGetValue(benchmark::State& state) {
  ComPtr<IGXDBObjectStore> os = TheStore().ObjectStore();
  auto oids = Oids();
  std::size_t k = 0;
  BSTR name = SysAllocString(u"MassFlowRate");
  VARIANT noCase, noIndex, noUnit;
  VariantInit(&noCase);
  VariantInit(&noIndex);
  VariantInit(&noUnit);
  for (auto _ : state) {
    ComPtr<GXObject> o;
    os->GetObject(oids[k++ & 4095], o.put());
    ComPtr<IUnknown> unk;
    o->GetAttribute(name, noCase, unk.put());
    ComPtr<IGXDBAttribute> a;
    unk.As(&a);
    VARIANT v;
    VariantInit(&v);
    a->GetValue(noIndex, noUnit, &v);
    benchmark::DoNotOptimize(v.dblVal);
  }
  SysFreeString(name);
}
BENCHMARK(BM_GetObjectGetAttributeGetValue);

void BM_GetObjectGetAttributeGetValueNames(benchmark::State& state) {
  ComPtr<IGXDBObjectStore> os = TheStore().ObjectStore();
  auto oids = Oids();
  std::size_t k = 0;
  BSTR names[5];
  for (int i = 0; i < 5; ++i) names[i] = SysAllocString(kNames[i]);
  VARIANT noCase, noIndex, noUnit;
  VariantInit(&noCase);
  VariantInit(&noIndex);
  VariantInit(&noUnit);
  for (auto _ : state) {
    ComPtr<GXObject> o;
    os->GetObject(oids[k & 4095], o.put());
    ComPtr<IUnknown> unk;
    o->GetAttribute(names[k % 5], noCase, unk.put());
    ++k;
    ComPtr<IGXDBAttribute> a;
    unk.As(&a);
    VARIANT v;
    VariantInit(&v);
    a->GetValue(noIndex, noUnit, &v);
    benchmark::DoNotOptimize(v.vt);
    VariantClear(&v);
  }
  for (BSTR n : names) SysFreeString(n);
}
BENCHMARK(BM_GetObjectGetAttributeGetValueNames);

void BM_SameWithUnitConversion(benchmark::State& state) {
  ComPtr<IGXDBObjectStore> os = TheStore().ObjectStore();
  auto oids = Oids();
  std::size_t k = 0;
  BSTR name = SysAllocString(u"MassFlowRate");
  VARIANT noCase, noIndex, unit;
  VariantInit(&noCase);
  VariantInit(&noIndex);
  VariantInit(&unit);
  unit.vt = VT_BSTR;
  unit.bstrVal = SysAllocString(u"kg/h");
  for (auto _ : state) {
    ComPtr<GXObject> o;
    os->GetObject(oids[k++ & 4095], o.put());
    ComPtr<IUnknown> unk;
    o->GetAttribute(name, noCase, unk.put());
    ComPtr<IGXDBAttribute> a;
    unk.As(&a);
    VARIANT v;
    VariantInit(&v);
    a->GetValue(noIndex, unit, &v);
    benchmark::DoNotOptimize(v.dblVal);
  }
  VariantClear(&unit);
  SysFreeString(name);
}
BENCHMARK(BM_SameWithUnitConversion);

}  // namespace

BENCHMARK_MAIN();
