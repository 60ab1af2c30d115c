// Drives arbitrary bytes through the store's model loader as a model text. A model that loads must save,
// load again and save to the same text (the saved form is a fixed point), and its objects must read through
// the COM face: the store's cases, every live object, its attributes and their values, and every deleted OID
// failing as deleted. Every value read is written back (refused only for want of a claim), and the model
// then still saves and loads to a fixed point. Any broken promise aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/store/errors.h"
#include "host/store/model.h"
#include "host/store/store.h"
#include "platform/com/com.h"
#include "platform/com/variantptr.h"

namespace {

[[noreturn]] void Broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_modelload: %s\n%s\n", what, detail.c_str());
  std::abort();
}

void Check(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) Broken(what, detail);
}

// A failing call must leave its out-parameter empty and describe itself.
void CheckFailure(HRESULT hr, const void* out, const char* what) {
  Check(out == nullptr, what, "a failing call left its out-parameter set");
  ComPtr<IErrorInfo> info;
  Check(GetErrorInfo(0, info.put()) == S_OK && info, what, "a failing call set no error information");
  BStr text;
  Check(SUCCEEDED(info->GetDescription(text.put())) && !text.View().empty(), what,
        "a failing call has no description (hr " + std::to_string(static_cast<unsigned>(hr)) + ")");
}

void ReadValues(const gxstore::Store& store, GXObject* obj) {
  VariantHolder none;
  ComPtr<IGXDBAttributeCollection> attrs;
  HRESULT hr = obj->GetAttributes(*none.Get(), *none.Get(), attrs.put());
  if (FAILED(hr)) {
    // Only a store without a governing case has no case to read in.
    Check(hr == gxstore::GXDB_E_UNKNOWNCASE && !store.model().governingCase, "GetAttributes of a loaded object failed");
    CheckFailure(hr, attrs.Get(), "GetAttributes");
    return;
  }
  LONG n = 0;
  Check(SUCCEEDED(attrs->GetCount(&n)) && n >= 0, "GetCount of an attribute collection failed");
  for (LONG i = 1; i <= n; ++i) {
    ComPtr<IGXDBAttribute> a;
    Check(SUCCEEDED(attrs->Item(i, a.put())) && a, "Item of an attribute collection failed");
    BStr name;
    Check(SUCCEEDED(a->GetName(name.put())), "IGXDBAttribute::GetName failed");
    VariantHolder v;
    hr = a->GetValue(*none.Get(), *none.Get(), v.put());
    Check(SUCCEEDED(hr), "GetValue of a loaded value failed", Utf16ToUtf8(name.View()));
    // What reads can be written back: the value (a whole vector for a vector attribute) is accepted as it is,
    // unless the current project may not change the object.
    hr = a->SetValue(*none.Get(), *none.Get(), *v.Get());
    if (FAILED(hr)) {
      Check(hr == gxstore::GXDB_E_NOTCLAIMED, "a value read could not be written back", Utf16ToUtf8(name.View()));
      CheckFailure(hr, nullptr, "IGXDBAttribute::SetValue");
    }
    LONG count = 0;
    Check(SUCCEEDED(a->GetCount(&count)) && count >= 0, "IGXDBAttribute::GetCount failed");
  }
}

void ReadThroughCom(gxstore::Store& store) {
  ComPtr<IGXDBObjectStore> os = store.ObjectStore();
  SAFEARRAY* cases = nullptr;
  Check(SUCCEEDED(os->GetCases(&cases)), "GetCases failed");
  (void)SafeArrayDestroy(cases);
  SAFEARRAY* restricted = nullptr;
  Check(SUCCEEDED(os->GetRestrictedCases(&restricted)), "GetRestrictedCases failed");
  (void)SafeArrayDestroy(restricted);

  const gxstore::Model& m = store.model();
  std::vector<std::int32_t> oids;
  for (const auto& [oid, obj] : m.objects) oids.push_back(oid);
  std::sort(oids.begin(), oids.end());
  for (std::int32_t oid : oids) {
    ComPtr<GXObject> obj;
    HRESULT hr = os->GetObject(oid, obj.put());
    Check(SUCCEEDED(hr) && obj, "GetObject of a loaded OID failed", std::to_string(oid));
    LONG got = 0;
    Check(SUCCEEDED(obj->GetOID(&got)) && got == oid, "GetOID gives another OID");
    SAFEARRAY* objectCases = nullptr;
    Check(SUCCEEDED(obj->GetCases(&objectCases)), "GXObject::GetCases failed");
    (void)SafeArrayDestroy(objectCases);
    VariantHolder full = VariantHolder::FromBool(true);
    BStr name;
    Check(SUCCEEDED(obj->GetName(*full.Get(), name.put())), "GXObject::GetName failed");
    ReadValues(store, obj.Get());
  }
  for (std::int32_t oid : m.deleted) {
    if (m.objects.count(oid)) continue;
    GXObject* obj = nullptr;
    HRESULT hr = os->GetObject(oid, &obj);
    Check(hr == gxstore::GXDB_E_DELETED, "GetObject of a deleted OID did not fail as deleted", std::to_string(oid));
    CheckFailure(hr, obj, "GetObject of a deleted OID");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::unique_ptr<gxstore::Store> store = gxstore::Store::FromJson(text, "fuzz.json", &error);
  if (!store) {
    Check(error.rfind("fuzz.json: ", 0) == 0 && error.size() > 11, "a refused model has no message", error);
    Check(error.find('\n') == std::string::npos, "a refused model's message is not one line", error);
    return 0;
  }
  const std::string saved = store->ToJson();
  std::unique_ptr<gxstore::Store> again = gxstore::Store::FromJson(saved, "saved.json", &error);
  if (!again) Broken("a saved model does not load again", error + "\n--- saved text ---\n" + saved);
  const std::string resaved = again->ToJson();
  if (resaved != saved) Broken("a saved model saves differently after loading it again", saved + "\n--- then ---\n" + resaved);

  // Reading every value and writing it back leaves a model that still saves and loads to a fixed point.
  ReadThroughCom(*store);
  const std::string written = store->ToJson();
  std::unique_ptr<gxstore::Store> third = gxstore::Store::FromJson(written, "written.json", &error);
  if (!third) Broken("a model whose values were written back does not load again", error + "\n--- saved text ---\n" + written);
  if (third->ToJson() != written) Broken("a model whose values were written back saves differently after loading it", written);
  SetErrorInfo(0, nullptr);
  return 0;
}
