// Building a 1 MB XML document in memory: GXXMLStringWriter (UTF-16) against libxml2's xmlTextWriter over an
// xmlBuffer (UTF-8). Both write the same document, indented by two spaces per level: a declaration, a root
// element and kItems object elements, each with integer, string, real and boolean attributes, a text child that
// needs escaping and a real-valued leaf child. The data is prepared before timing; the numbers are formatted by
// each writer's own path (the string writer formats them itself, libxml2 is handed std::to_chars text). The
// floor is a memcpy of the string writer's output into a new string. Compare the medians of one run with
// --benchmark_repetitions and --benchmark_enable_random_interleaving.
#include <benchmark/benchmark.h>
#include <libxml/xmlwriter.h>

#include <malloc.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "globalinclude/gxxmlutils.h"

namespace {

constexpr int kItems = 5600;  // about 1.25 MB of UTF-8, 1.3 M UTF-16 characters

struct Item {
  LONG oid;
  double value;
  double flow;
  bool editable;
  std::u16string name16, description16;
  std::string name8, description8;
  std::u16string plainName16, plainDescription16;  // the same texts with 'x' for each character to escape
};

std::u16string WithoutEscapes(std::u16string s) {
  for (char16_t& c : s)
    if (c == u'"' || c == u'\'' || c == u'&' || c == u'<' || c == u'>') c = u'x';
  return s;
}

std::vector<Item> MakeItems(int count) {
  {
    static const char* kKinds[] = {"Pump", "Vessel", "Heat exchanger", "Line & valve", "Column <main>"};
    std::vector<Item> v;
    for (int i = 0; i < count; ++i) {
      Item it;
      it.oid = 100000 + i * 7;
      it.value = 12.5 + i * 0.3125;
      it.flow = 1000.0 / (i + 3);
      it.editable = i % 3 != 0;
      it.name8 = std::string(kKinds[i % 5]) + " P-" + std::to_string(i);
      it.description8 = "Object \"" + it.name8 + "\" of case 'Base' in unit " + std::to_string(i % 17);
      it.name16 = Utf8ToUtf16(it.name8);
      it.description16 = Utf8ToUtf16(it.description8);
      it.plainName16 = WithoutEscapes(it.name16);
      it.plainDescription16 = WithoutEscapes(it.description16);
      v.push_back(std::move(it));
    }
    return v;
  }
}

// The document's calls on the writer: the declaration, the root and one element per item. With kCallsOnly the
// integer form stands in for the two reals and the texts are those without characters to escape.
template <bool kCallsOnly = false>
HRESULT WriteObjects(igxXMLStringWriter* w, const std::vector<Item>& items) {
  HRESULT hr = w->WriteDeclaration();
  hr |= w->StartElement(u"Objects");
  for (const Item& it : items) {
    hr |= w->StartElement(u"Object");
    hr |= w->WriteAttribute(u"OID", it.oid);
    hr |= w->WriteAttribute(u"Name", (kCallsOnly ? it.plainName16 : it.name16).c_str());
    hr |= kCallsOnly ? w->WriteAttribute(u"Value", it.oid) : w->WriteAttribute(u"Value", it.value);
    hr |= w->WriteAttribute(u"Editable", it.editable);
    hr |= w->WriteElement(u"Description", (kCallsOnly ? it.plainDescription16 : it.description16).c_str());
    hr |= kCallsOnly ? w->WriteElement(u"Flow", it.oid) : w->WriteElement(u"Flow", it.flow);
    hr |= w->EndElement(u"Object");
  }
  return hr | w->EndElement(u"Objects");
}

// The whole document through the string writer; NULL when a call failed.
BSTR BuildWithStringWriter(const std::vector<Item>& items) {
  ComPtr<igxXMLStringWriter> w;
  if (GXXMLStringWriter::CreateInstance(uuidof<igxXMLStringWriter>(), w.put_void()) != S_OK) return nullptr;
  HRESULT hr = WriteObjects(w.Get(), items);
  BSTR text = nullptr;
  hr |= w->GetString(&text);
  if (hr != S_OK) {
    SysFreeString(text);
    return nullptr;
  }
  return text;
}

void BM_GXXMLStringWriter(benchmark::State& state) {
  const std::vector<Item> items = MakeItems(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    BSTR text = BuildWithStringWriter(items);
    if (!text) {
      state.SkipWithError("writing failed");
      return;
    }
    benchmark::DoNotOptimize(text);
    SysFreeString(text);
  }
  BSTR text = BuildWithStringWriter(items);
  state.counters["chars"] = static_cast<double>(SysStringLen(text));
  state.counters["utf8_bytes"] = static_cast<double>(Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))).size());
  SysFreeString(text);
}

// The calls alone: the same eight calls per object with the integer form in place of the two reals, texts of
// the same lengths without characters to escape, and no final copy (GetLength instead of GetString). What is
// left is the cost of the calls themselves (checks, names, indentation, moving the characters); set against
// BM_MemcpyOfOutput it shows how much of the writer's time no formatting, escaping or copying could save.
void BM_GXXMLStringWriterCallsOnly(benchmark::State& state) {
  const std::vector<Item> items = MakeItems(static_cast<int>(state.range(0)));
  std::size_t length = 0;
  for (auto _ : state) {
    ComPtr<igxXMLStringWriter> w;
    if (GXXMLStringWriter::CreateInstance(uuidof<igxXMLStringWriter>(), w.put_void()) != S_OK) {
      state.SkipWithError("no writer");
      return;
    }
    HRESULT hr = WriteObjects<true>(w.Get(), items);
    hr |= w->GetLength(&length);
    if (hr != S_OK) {
      state.SkipWithError("writing failed");
      return;
    }
    benchmark::DoNotOptimize(length);
  }
  state.counters["chars"] = static_cast<double>(length);
}

// The floor: copying the string writer's finished text (the same number of characters) into a new BSTR of its
// length with memcpy, as an ideal writer that had the text ready would.
void BM_MemcpyOfOutput(benchmark::State& state) {
  const std::vector<Item> items = MakeItems(static_cast<int>(state.range(0)));
  BSTR text = BuildWithStringWriter(items);
  const UINT n = SysStringLen(text);
  for (auto _ : state) {
    BSTR copy = SysAllocStringLen(nullptr, n);
    std::memcpy(copy, text, n * sizeof(OLECHAR));
    benchmark::DoNotOptimize(copy);
    benchmark::ClobberMemory();
    SysFreeString(copy);
  }
  state.counters["chars"] = static_cast<double>(n);
  SysFreeString(text);
}

// Appends the text of a number as the string writer writes it.
const xmlChar* Text(char (&buffer)[32], double v) {
  auto [end, ec] = std::to_chars(buffer, buffer + 31, v, std::chars_format::general, 16);
  (void)ec;
  *end = '\0';
  return reinterpret_cast<const xmlChar*>(buffer);
}
const xmlChar* Text(char (&buffer)[32], long v) {
  auto [end, ec] = std::to_chars(buffer, buffer + 31, v);
  (void)ec;
  *end = '\0';
  return reinterpret_cast<const xmlChar*>(buffer);
}
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

void BM_LibXml2TextWriter(benchmark::State& state) {
  const std::vector<Item> items = MakeItems(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlTextWriterPtr w = xmlNewTextWriterMemory(buffer, 0);
    xmlTextWriterSetIndent(w, 1);
    xmlTextWriterSetIndentString(w, X("  "));
    int rc = xmlTextWriterStartDocument(w, nullptr, nullptr, nullptr);
    rc |= xmlTextWriterStartElement(w, X("Objects"));
    char number[32];
    for (const Item& it : items) {
      rc |= xmlTextWriterStartElement(w, X("Object"));
      rc |= xmlTextWriterWriteAttribute(w, X("OID"), Text(number, static_cast<long>(it.oid)));
      rc |= xmlTextWriterWriteAttribute(w, X("Name"), X(it.name8.c_str()));
      rc |= xmlTextWriterWriteAttribute(w, X("Value"), Text(number, it.value));
      rc |= xmlTextWriterWriteAttribute(w, X("Editable"), X(it.editable ? "1" : "0"));
      rc |= xmlTextWriterWriteElement(w, X("Description"), X(it.description8.c_str()));
      rc |= xmlTextWriterWriteElement(w, X("Flow"), Text(number, it.flow));
      rc |= xmlTextWriterEndElement(w);
    }
    rc |= xmlTextWriterEndElement(w);
    rc |= xmlTextWriterEndDocument(w);
    xmlFreeTextWriter(w);  // flushes into the buffer
    if (rc < 0) {
      state.SkipWithError("libxml2 writing failed");
      xmlBufferFree(buffer);
      return;
    }
    bytes = static_cast<std::size_t>(xmlBufferLength(buffer));
    benchmark::DoNotOptimize(xmlBufferContent(buffer));
    xmlBufferFree(buffer);
  }
  state.counters["utf8_bytes"] = static_cast<double>(bytes);
}

// Long texts: the same object elements written over and over up to a given number of characters (8 M, 32 M and
// 128 M), the text kept in the writer. The time per character (ns_per_char) should stay about the same across
// the sizes; the 8 M run is the baseline of the ratio.
void BM_GXXMLStringWriterLong(benchmark::State& state) {
  const std::vector<Item> items = MakeItems(64);
  const std::size_t target = static_cast<std::size_t>(state.range(0)) << 20;
  std::size_t written = 0;
  for (auto _ : state) {
    ComPtr<igxXMLStringWriter> w;
    if (GXXMLStringWriter::CreateInstance(uuidof<igxXMLStringWriter>(), w.put_void()) != S_OK) {
      state.SkipWithError("no writer");
      return;
    }
    HRESULT hr = w->StartElement(u"Objects");
    std::size_t length = 0;
    while (hr == S_OK && length < target) {
      for (const Item& it : items) {
        hr |= w->StartElement(u"Object");
        hr |= w->WriteAttribute(u"OID", it.oid);
        hr |= w->WriteAttribute(u"Name", it.name16.c_str());
        hr |= w->WriteElement(u"Description", it.description16.c_str());
        hr |= w->EndElement(u"Object");
      }
      hr |= w->GetLength(&length);
    }
    if (hr != S_OK) {
      state.SkipWithError("writing failed");
      return;
    }
    written = length;
    benchmark::DoNotOptimize(w.Get());
  }
  state.counters["chars"] = static_cast<double>(written);
  state.counters["ns_per_char"] = benchmark::Counter(static_cast<double>(written) * 1e-9,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_GXXMLStringWriterLong)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(2);

// The 1 MB document, and one a tenth of its size.
BENCHMARK(BM_GXXMLStringWriter)->Arg(kItems)->Arg(kItems / 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GXXMLStringWriterCallsOnly)->Arg(kItems)->Arg(kItems / 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibXml2TextWriter)->Arg(kItems)->Arg(kItems / 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyOfOutput)->Arg(kItems)->Arg(kItems / 10)->Unit(benchmark::kMicrosecond);

}  // namespace

// glibc gives freed memory back to the kernel once the free space at the top of the heap passes a threshold
// that it adjusts by itself; whether a document of this size crosses it depends on what ran before, and every
// crossing costs both writers a page fault per 4 KiB on the next document. Both run with the allocator keeping
// its memory, so that the ratio measures the writers; GX_BENCH_DEFAULT_MALLOC=1 measures with the defaults.
// Whether glibc took each setting (mallopt answers 1; older versions refuse an mmap threshold above 32 MiB) is
// shown in the context of the run. Even so, glibc gives back the top of its heap beyond the trim threshold on
// free: a text whose storage passes 256 MiB is faulted in anew on every iteration.
int main(int argc, char** argv) {
  std::string malloc_settings = "defaults";
  if (!std::getenv("GX_BENCH_DEFAULT_MALLOC")) {
    const int trim = mallopt(M_TRIM_THRESHOLD, 256 << 20);
    const int mmap = mallopt(M_MMAP_THRESHOLD, 256 << 20);
    malloc_settings = "M_TRIM_THRESHOLD=256MiB " + std::string(trim == 1 ? "taken" : "refused") +
                      ", M_MMAP_THRESHOLD=256MiB " + std::string(mmap == 1 ? "taken" : "refused");
  }
  benchmark::AddCustomContext("malloc", malloc_settings);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
