#include "host/engine/services.h"

#include "host/engine/hosterror.h"

namespace gxhost {

HRESULT TemplateService::Reload(BSTR text) {
  return Guard(u"IGXQTemplateService::Reload", [&]() -> HRESULT {
    if (HRESULT hr = InjectFault(faults_, "IGXQTemplateService::Reload"); FAILED(hr)) return hr;
    reloads_.emplace_back(FromBstr(text));
    return S_OK;
  });
}

HRESULT MappingServices::GetMappedObjects(GXObject* object, LONG direction, BSTR mapping, BSTR role, BSTR transfer,
                                          IUnknown** objects) {
  return Guard(u"IGXMappingServices::GetMappedObjects", [&]() -> HRESULT {
    if (!objects) return E_POINTER;
    *objects = nullptr;
    if (HRESULT hr = InjectFault(faults_, "IGXMappingServices::GetMappedObjects"); FAILED(hr)) return hr;
    if (!query_) return S_OK;
    return query_(object, direction, FromBstr(mapping), FromBstr(role), FromBstr(transfer), objects);
  });
}

}  // namespace gxhost
