#include "host/engine/settings.h"

#include "host/engine/hosterror.h"

namespace gxhost {

std::optional<std::u16string> Settings::Get(const std::u16string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

HRESULT Settings::GetSetting(BSTR name, BSTR* value) {
  return Guard(u"IGXQSettings::GetSetting", [&]() -> HRESULT {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (HRESULT hr = InjectFault(faults_, "IGXQSettings::GetSetting"); FAILED(hr)) return hr;
    auto it = values_.find(std::u16string(FromBstr(name)));
    if (it == values_.end()) return S_OK;
    return OutString(it->second, value);
  });
}

}  // namespace gxhost
