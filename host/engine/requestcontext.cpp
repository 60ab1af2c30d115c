#include "host/engine/requestcontext.h"

#include "host/engine/hosterror.h"

namespace gxhost {

HRESULT RequestContext::GetResponse(IGXQResponse** response) {
  return Guard(u"IGXQRequestContext::GetResponse", [&]() -> HRESULT {
    if (!response) return E_POINTER;
    *response = nullptr;
    if (HRESULT hr = InjectFault(faults_, "IGXQRequestContext::GetResponse"); FAILED(hr)) return hr;
    *response = ComPtr<IGXQResponse>(response_.Get()).Detach();
    return S_OK;
  });
}

HRESULT RequestContext::ReloadModule(BSTR moduleName) {
  static constexpr std::u16string_view kSource = u"IGXQRequestContext::ReloadModule";
  return Guard(kSource, [&]() -> HRESULT {
    if (HRESULT hr = InjectFault(faults_, "IGXQRequestContext::ReloadModule"); FAILED(hr)) return hr;
    return modules_->Reload(FromBstr(moduleName), kSource);
  });
}

HRESULT RequestContext::LoadModuleFile(BSTR fileName) {
  static constexpr std::u16string_view kSource = u"IGXQRequestContext::LoadModuleFile";
  return Guard(kSource, [&]() -> HRESULT {
    if (HRESULT hr = InjectFault(faults_, "IGXQRequestContext::LoadModuleFile"); FAILED(hr)) return hr;
    return modules_->LoadFile(FromBstr(fileName), kSource);
  });
}

HRESULT RequestContext::LoadModuleXml(BSTR text) {
  static constexpr std::u16string_view kSource = u"IGXQRequestContext::LoadModuleXml";
  return Guard(kSource, [&]() -> HRESULT {
    if (HRESULT hr = InjectFault(faults_, "IGXQRequestContext::LoadModuleXml"); FAILED(hr)) return hr;
    return modules_->LoadText(FromBstr(text), kSource);
  });
}

}  // namespace gxhost
