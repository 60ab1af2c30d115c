#include "host/engine/hosterror.h"

#include "host/store/faults.h"

namespace gxhost {

HRESULT SetError(HRESULT hr, std::u16string_view source, std::u16string_view description) {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.put())) || !create) {
    SetErrorInfo(0, nullptr);
    return hr;
  }
  std::u16string src(source), desc(description);
  create->SetSource(src.data());
  create->SetDescription(desc.data());
  ComPtr<IErrorInfo> info;
  if (SUCCEEDED(create.As(&info)) && info)
    SetErrorInfo(0, info.Get());
  else
    SetErrorInfo(0, nullptr);
  return hr;
}

HRESULT InjectFault(gxstore::FaultTable* faults, const char* operation) {
  if (!faults) return S_OK;
  return faults->Inject(operation);
}

HRESULT OutString(std::u16string_view text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace gxhost
