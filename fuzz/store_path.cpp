// Drives arbitrary path texts through GXObject::SelectPath and SelectOrAddPath on a small table (columns of
// several types, a case-independent column, a vector that is no column, single values).
//
// Input: lines separated by '\n', each one path (at most eight), run in order on the same table, so rows
// added by one line are seen by the next; every input starts from the same table. A line may start with a
// byte 0x01..0x04 choosing the case argument: 1 none (the governing case), 2 the case id of "Turndown", 3 the
// restricted case "Trial" by name (the table is not in it), 4 an unknown case id. Input starting with the
// bytes FF FE is taken as raw UTF-16LE code units (lone surrogates included); any other input as UTF-8
// (ill-formed sequences become U+FFFD).
//
// For every path: a malformed path fails in both operations with GXDB_E_BADPATH and a description naming it;
// a well-formed one never fails as malformed; every failure leaves the out-parameter NULL and sets a short
// description; SelectOrAddPath gives what SelectPath gives when that finds something, and after it succeeds
// SelectPath finds the same element; the selected value reads (a row added reads in every column); a literal
// quoted again parses to the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/store/errors.h"
#include "host/store/model.h"
#include "host/store/path.h"
#include "host/store/store.h"
#include "host/store/strings.h"
#include "platform/com/com.h"
#include "platform/com/variantptr.h"

namespace {

constexpr char kModel[] = R"({
  "format": "gxstore-model",
  "classes": [
    {"name": "GenericClass", "attributes": [{"name": "DisplayName", "caseDependent": false}]},
    {"name": "ComponentTable", "base": "GenericClass", "attributes": [
      {"name": "Name", "vector": true, "column": true},
      {"name": "MolecularWeight", "type": "Real", "vector": true, "column": true},
      {"name": "MoleFraction", "type": "Real", "vector": true, "column": true},
      {"name": "Present", "type": "Boolean", "vector": true, "column": true},
      {"name": "Remarks", "vector": true, "column": true, "caseDependent": false},
      {"name": "Notes", "vector": true},
      {"name": "Title"},
      {"name": "Count", "type": "Integer"}]},
    {"name": "Stream", "base": "GenericClass", "attributes": [
      {"name": "Components", "type": "Object", "class": "ComponentTable", "table": true, "caseDependent": false}]}
  ],
  "cases": [{"name": "Design"}, {"name": "Turndown"}, {"name": "Trial", "restricted": true}],
  "root": 1,
  "objects": [
    {"oid": 1, "class": "Stream", "name": "S-101", "common": {"Components": 2}},
    {"oid": 2, "class": "ComponentTable", "parent": 1, "ownerAttribute": "Components", "name": "S-101 components",
     "common": {"Remarks": ["dry", null, "it's"]},
     "values": {
       "Design": {"Name": ["WATER", "O'XYLENE", "]", ""], "MolecularWeight": [18.015, 106.16, null, 1],
                  "MoleFraction": [0.5, 0.25, 0.25], "Title": "Design table", "Count": 3},
       "Turndown": {"Name": ["WATER"], "MolecularWeight": [18.015]}}}
  ]
})";

constexpr std::size_t kMaxDescription = 1000;  // a description quotes at most a bounded part of the path
constexpr std::size_t kMaxLines = 8;

[[noreturn]] void Broken(const char* what, std::u16string_view path, std::u16string_view detail = {}) {
  std::fprintf(stderr, "fuzz_storepath: %s\npath: %s\n%s\n", what, Utf16ToUtf8(path).c_str(),
               Utf16ToUtf8(detail).c_str());
  std::abort();
}

// The description of the failure just reported (and clears it); aborts when there is none.
std::u16string FailureText(HRESULT hr, const IGXDBValueRef* out, std::u16string_view path) {
  if (out) Broken("a failing call left its out-parameter set", path);
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) Broken("a failing call set no error information", path);
  BStr text;
  if (FAILED(info->GetDescription(text.put())) || text.View().empty())
    Broken("a failing call has no description", path, gxstore::Dec(static_cast<long long>(static_cast<unsigned>(hr))));
  if (text.View().size() > kMaxDescription) Broken("a failure description is not bounded", path, text.View());
  return std::u16string(text.View());
}

struct Selected {
  HRESULT hr = E_FAIL;
  LONG index = 0;
  std::u16string attribute;
  std::u16string description;
  bool readable = false;
};

Selected Run(GXObject* table, bool add, std::u16string_view path, const VARIANT& caseArg) {
  Selected out;
  BStr p(path);
  ComPtr<IGXDBValueRef> ref;
  out.hr = add ? table->SelectOrAddPath(p.Get(), caseArg, ref.put()) : table->SelectPath(p.Get(), caseArg, ref.put());
  if (FAILED(out.hr)) {
    out.description = FailureText(out.hr, ref.Get(), path);
    return out;
  }
  if (!ref) Broken("a selection succeeded without a value reference", path);
  VariantHolder index;
  if (FAILED(ref->GetIndex(index.put())) || index.Get()->vt != VT_I4 || index.Get()->lVal < 0)
    Broken("a value reference has no index", path);
  out.index = index.Get()->lVal;
  ComPtr<IGXDBAttribute> attr;
  if (FAILED(ref->GetAttribute(attr.put())) || !attr) Broken("a value reference has no attribute", path);
  BStr name;
  if (FAILED(attr->GetName(name.put()))) Broken("the selected attribute has no name", path);
  out.attribute = std::u16string(name.View());
  // The selected element reads (the whole vector for index 0), or, in a ragged table loaded as it is, lies
  // past the end of a column shorter than the condition column.
  VariantHolder at = out.index ? VariantHolder::FromI4(out.index) : VariantHolder();
  VariantHolder units, value;
  HRESULT hr = attr->GetValue(*at.Get(), *units.Get(), value.put());
  out.readable = SUCCEEDED(hr);
  if (FAILED(hr)) {
    std::u16string why = FailureText(hr, nullptr, path);
    LONG count = 0;
    if (hr != gxstore::GXDB_E_BADINDEX || FAILED(attr->GetCount(&count)) || count >= out.index)
      Broken("the selected value does not read", path, why);
  }
  return out;
}

void CheckParseRoundTrip(std::u16string_view path) {
  std::u16string err;
  auto p = gxstore::ParsePath(path, &err);
  if (!p) return;
  if (p->kind != gxstore::ParsedPath::Kind::Match) return;
  std::u16string again = p->attribute + u"[" + p->column + u"=" + gxstore::QuoteLiteral(p->literal) + u"]";
  auto q = gxstore::ParsePath(again, &err);
  if (!q || q->kind != p->kind || q->attribute != p->attribute || q->column != p->column || q->literal != p->literal)
    Broken("a literal quoted again does not parse to the same path", path, again);
}

void OnePath(GXObject* table, std::u16string_view path, const VARIANT& caseArg, bool badCase) {
  std::u16string parseError;
  const bool wellFormed = gxstore::ParsePath(path, &parseError).has_value();
  CheckParseRoundTrip(path);

  Selected first = Run(table, false, path, caseArg);
  Selected added = Run(table, true, path, caseArg);
  if (badCase) {
    // A case the table is not in, or no case at all: nothing is selected, whatever the path.
    for (const Selected* s : {&first, &added})
      if (s->hr != gxstore::GXDB_E_NOTINCASE && s->hr != gxstore::GXDB_E_UNKNOWNCASE && s->hr != gxstore::GXDB_E_BADPATH)
        Broken("a selection in a case the table is not in did not fail as such", path, s->description);
    return;
  }
  for (const Selected* s : {&first, &added}) {
    if (!wellFormed && (s->hr != gxstore::GXDB_E_BADPATH || s->description.rfind(u"Malformed path", 0) != 0))
      Broken("a malformed path was not refused as malformed", path, s->description);
    if (wellFormed && s->description.rfind(u"Malformed path", 0) == 0)
      Broken("a well-formed path was refused as malformed", path, s->description);
  }
  if (SUCCEEDED(first.hr) && (FAILED(added.hr) || added.index != first.index || added.attribute != first.attribute))
    Broken("SelectOrAddPath does not give what SelectPath finds", path, added.description);
  if (FAILED(first.hr) && SUCCEEDED(added.hr) && !added.readable)
    Broken("SelectOrAddPath added a row whose selected element does not read", path);
  if (SUCCEEDED(added.hr)) {
    Selected after = Run(table, false, path, caseArg);
    if (FAILED(after.hr) || after.index != added.index || after.attribute != added.attribute)
      Broken("SelectPath does not find what SelectOrAddPath gave", path, after.description);
  }
}

std::vector<std::u16string> Lines(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    text.resize((size - 2) / 2);
    std::memcpy(text.data(), data + 2, text.size() * 2);
  } else {
    text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  }
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  while (lines.size() < kMaxLines) {
    std::size_t end = text.find(u'\n', start);
    lines.push_back(text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The store is loaded once; after each input the table gets back the values it had, so that every input
// starts from the same table (loading it again for each input would cost more than the paths).
struct Fixture {
  std::unique_ptr<gxstore::Store> store;
  ComPtr<GXObject> table;
  gxstore::SlotTable values;

  Fixture() {
    std::string error;
    store = gxstore::Store::FromJson(kModel, "table.json", &error);
    if (!store) Broken("the fixed model does not load", u"", Utf8ToUtf16(error));
    if (FAILED(store->ObjectStore()->GetObject(2, table.put()))) Broken("the table object is missing", u"");
    values = store->model().Get(2).values;
  }
  void Restore() { store->model().Get(2).values = values; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture* fixture = new Fixture();  // lives as long as the process
  for (std::u16string& line : Lines(data, size)) {
    VariantHolder caseArg;
    bool badCase = false;
    if (!line.empty() && line[0] >= 1 && line[0] <= 4) {
      if (line[0] == 2) caseArg = VariantHolder::FromI4(2);
      else if (line[0] == 3) caseArg = VariantHolder::FromString(u"Trial");
      else if (line[0] == 4) caseArg = VariantHolder::FromI4(99);
      badCase = line[0] >= 3;
      line.erase(0, 1);
    }
    OnePath(fixture->table.Get(), line, *caseArg.Get(), badCase);
  }
  fixture->Restore();
  SetErrorInfo(0, nullptr);
  return 0;
}
