// A double in front of the embedded store, for the few answers the real store never gives: a case list with the
// same id twice, no list at all, and negative case ids. Every other operation goes to the real store.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/com/com.h"
#include "platform/interfaces/gxdb.h"

class StoreDouble final : public ComObject<StoreDouble, IGXDBObjectStore> {
 public:
  explicit StoreDouble(ComPtr<IGXDBObjectStore> real) : real_(std::move(real)) {}

  // When set, GetCases answers this list (std::nullopt inside: no array at all).
  std::optional<std::optional<std::vector<LONG>>> cases;
  // When set, GetGoverningCase answers this id.
  std::optional<LONG> governingCase;

  STDMETHOD(GetObject)(LONG oid, GXObject** object) override { return real_->GetObject(oid, object); }
  STDMETHOD(GetCases)(SAFEARRAY** caseIds) override {
    if (!cases) return real_->GetCases(caseIds);
    *caseIds = nullptr;
    if (!*cases) return S_OK;
    const std::vector<LONG>& ids = **cases;
    *caseIds = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i) static_cast<LONG*>((*caseIds)->pvData)[i] = ids[i];
    return S_OK;
  }
  STDMETHOD(GetRestrictedCases)(SAFEARRAY** caseIds) override { return real_->GetRestrictedCases(caseIds); }
  STDMETHOD(GetCaseName)(LONG caseId, BSTR* name) override { return real_->GetCaseName(caseId, name); }
  STDMETHOD(GetCaseId)(BSTR name, LONG* caseId) override { return real_->GetCaseId(name, caseId); }
  STDMETHOD(GetRootObject)(GXObject** root) override { return real_->GetRootObject(root); }
  STDMETHOD(GetGoverningCase)(LONG* caseId) override {
    if (!governingCase) return real_->GetGoverningCase(caseId);
    *caseId = *governingCase;
    return S_OK;
  }
  STDMETHOD(SetGoverningCase)(LONG caseId) override { return real_->SetGoverningCase(caseId); }
  STDMETHOD(IsLocalCase)(LONG caseId, VARIANT_BOOL* local) override { return real_->IsLocalCase(caseId, local); }
  STDMETHOD(RunRule)(BSTR name, SAFEARRAY** arguments, VARIANT* result) override {
    return real_->RunRule(name, arguments, result);
  }
  STDMETHOD(GetObjectsOfClass)(BSTR className, IGXDBObjectCollection** objects) override {
    return real_->GetObjectsOfClass(className, objects);
  }
  STDMETHOD(CreateGlobalCase)(BSTR name, LONG* caseId) override { return real_->CreateGlobalCase(name, caseId); }
  STDMETHOD(CreateRestrictedCase)(BSTR name, LONG* caseId) override {
    return real_->CreateRestrictedCase(name, caseId);
  }
  STDMETHOD(DeleteCase)(LONG caseId) override { return real_->DeleteCase(caseId); }
  STDMETHOD(RenameCase)(LONG caseId, BSTR newName) override { return real_->RenameCase(caseId, newName); }

 private:
  ComPtr<IGXDBObjectStore> real_;
};
