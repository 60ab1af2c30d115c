#include "host/engine/registrar.h"

#include "host/engine/hosterror.h"
#include "host/store/strings.h"

namespace gxhost {

HRESULT Registrar::RegisterService(BSTR serviceName) {
  return Guard(u"IGXQServiceRegistrar::RegisterService", [&]() -> HRESULT {
    calls_.push_back("RegisterService");
    if (HRESULT hr = InjectFault(faults_, "IGXQServiceRegistrar::RegisterService"); FAILED(hr)) return hr;
    services_.emplace_back(FromBstr(serviceName));
    return S_OK;
  });
}

HRESULT Registrar::RegisterPrivilege(BSTR name, BSTR group, BSTR description) {
  return Guard(u"IGXQServiceRegistrar::RegisterPrivilege", [&]() -> HRESULT {
    calls_.push_back("RegisterPrivilege");
    if (HRESULT hr = InjectFault(faults_, "IGXQServiceRegistrar::RegisterPrivilege"); FAILED(hr)) return hr;
    privileges_.push_back({std::u16string(FromBstr(name)), std::u16string(FromBstr(group)),
                           std::u16string(FromBstr(description))});
    return S_OK;
  });
}

HRESULT Registrar::RegisterMethod(LONG methodId, BSTR name, VARIANT className, BSTR secondName, BSTR description,
                                  LONG flag1, LONG flag2, LONG flag3) {
  return Guard(u"IGXQServiceRegistrar::RegisterMethod", [&]() -> HRESULT {
    calls_.push_back("RegisterMethod");
    if (HRESULT hr = InjectFault(faults_, "IGXQServiceRegistrar::RegisterMethod"); FAILED(hr)) return hr;
    RegisteredMethod m;
    m.id = methodId;
    m.name = FromBstr(name);
    m.classNameType = className.vt;
    if (className.vt == VT_BSTR) m.className = FromBstr(className.bstrVal);
    m.secondName = FromBstr(secondName);
    m.description = FromBstr(description);
    m.flags[0] = flag1;
    m.flags[1] = flag2;
    m.flags[2] = flag3;
    methods_.push_back(std::move(m));
    return S_OK;
  });
}

const RegisteredMethod* Registrar::FindMethod(std::u16string_view name) const {
  for (const auto& m : methods_)
    if (gxstore::IEquals(m.name, name)) return &m;
  return nullptr;
}

}  // namespace gxhost
