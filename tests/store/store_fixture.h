// Shared fixture of the store tests: the sample plant loaded into a real store, and small helpers for
// calling the COM face (strings, variants, the thread's error information).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/store/errors.h"
#include "host/store/model.h"
#include "host/store/store.h"
#include "platform/com/bstrptr.h"
#include "platform/com/com.h"
#include "platform/com/variantptr.h"
#include "tests/common/testvariants.h"

namespace storetest {

inline std::string RepoPath(const std::string& rel) { return std::string(GX_REPO_ROOT) + "/" + rel; }

// A BSTR that lives for the full expression.
inline BStr B(std::u16string_view s) { return BStr(s); }

using gxtest::Bool;
using gxtest::Empty;
using gxtest::I4;
using gxtest::R8;

// A VT_BSTR variant owned by the holder.
inline VariantHolder Str(std::u16string_view s) { return VariantHolder::FromString(s); }

// The description and source of the thread's error information (consumed), "" when none.
struct ErrorText {
  std::u16string description, source;
};
inline ErrorText TakeError() {
  ErrorText e;
  ComPtr<IErrorInfo> ei;
  if (GetErrorInfo(0, ei.put()) == S_OK && ei) {
    BSTR d = nullptr, s = nullptr;
    ei->GetDescription(&d);
    ei->GetSource(&s);
    if (d) e.description = std::u16string(d, SysStringLen(d));
    if (s) e.source = std::u16string(s, SysStringLen(s));
    SysFreeString(d);
    SysFreeString(s);
  }
  return e;
}
inline std::string U8(std::u16string_view s) { return gxstore::U8(s); }

class PlantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    store = gxstore::Store::Open(RepoPath("examples/plant.json"), &err);
    ASSERT_TRUE(store) << err;
    os = store->ObjectStore();
    md = store->Metadata();
    SetErrorInfo(0, nullptr);
  }
  ComPtr<GXObject> Obj(LONG oid) {
    ComPtr<GXObject> o;
    HRESULT hr = os->GetObject(oid, o.put());
    EXPECT_EQ(hr, S_OK) << "GetObject(" << oid << ")";
    return o;
  }
  ComPtr<IGXDBAttribute> Attr(GXObject* o, std::u16string_view name, VARIANT c = Empty()) {
    ComPtr<IUnknown> unk;
    EXPECT_EQ(o->GetAttribute(B(name).Get(), c, unk.put()), S_OK) << U8(name) << ": " << U8(TakeError().description);
    ComPtr<IGXDBAttribute> a;
    if (unk) unk.As(&a);
    return a;
  }
  double Real(GXObject* o, std::u16string_view name, std::u16string_view unit = u"", VARIANT c = Empty()) {
    auto a = Attr(o, name, c);
    VariantHolder v;
    VariantHolder u = unit.empty() ? VariantHolder() : Str(unit);
    EXPECT_EQ(a->GetValue(Empty(), *u.Get(), v.put()), S_OK) << U8(TakeError().description);
    EXPECT_EQ(v.Type(), VT_R8);
    return v.Get()->dblVal;
  }
  LONG CaseId(std::u16string_view name) {
    LONG id = 0;
    EXPECT_EQ(os->GetCaseId(B(name).Get(), &id), S_OK);
    return id;
  }
  gxstore::Model& model() { return store->model(); }

  std::unique_ptr<gxstore::Store> store;
  ComPtr<IGXDBObjectStore> os;
  ComPtr<IGXDBMetadata> md;
};

// Reads a one-dimensional VT_I4 list (empty for NULL).
inline std::vector<LONG> I4s(SAFEARRAY* sa) {
  std::vector<LONG> out;
  if (!sa) return out;
  LONG lb = 0, ub = -1;
  SafeArrayGetLBound(sa, 1, &lb);
  SafeArrayGetUBound(sa, 1, &ub);
  for (LONG i = lb; i <= ub; ++i) {
    LONG v = 0;
    SafeArrayGetElement(sa, &i, &v);
    out.push_back(v);
  }
  SafeArrayDestroy(sa);
  return out;
}
inline std::vector<std::u16string> Bstrs(SAFEARRAY* sa) {
  std::vector<std::u16string> out;
  if (!sa) return out;
  LONG lb = 0, ub = -1;
  SafeArrayGetLBound(sa, 1, &lb);
  SafeArrayGetUBound(sa, 1, &ub);
  for (LONG i = lb; i <= ub; ++i) {
    BSTR b = nullptr;
    SafeArrayGetElement(sa, &i, &b);
    out.emplace_back(b ? std::u16string(b, SysStringLen(b)) : std::u16string());
    SysFreeString(b);
  }
  SafeArrayDestroy(sa);
  return out;
}
inline std::u16string Text(BSTR b) {
  std::u16string s = b ? std::u16string(b, SysStringLen(b)) : std::u16string();
  SysFreeString(b);
  return s;
}

}  // namespace storetest
