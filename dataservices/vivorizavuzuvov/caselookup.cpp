#include "dataservices/vivorizavuzuvov/caselookup.h"

#include "platform/com/bstrptr.h"

LONG LookUpCaseId(GXComException& ex, const GXSourcePosition& pos, IGXDBObjectStore* store,
                  std::u16string_view caseName, std::u16string_view unknownCaseFormat) {
  BStr name(caseName);
  LONG caseId = 0;
  const HRESULT hr = ex.Take(store->GetCaseId(name.Get(), &caseId));
  if (FAILED(hr)) ex.FailAt(pos, hr, unknownCaseFormat, caseName);
  return caseId;
}
