// The module's exported entry points: the class object of Main and the unload check. Nothing else of the
// component leaves the module (see vivorizavuzuvov.map).
#include "dataservices/vivorizavuzuvov/main.h"

// The class factory of Main (the only class of the module), queried for `riid`; it refuses aggregation
// (CLASS_E_NOAGGREGATION). CLASS_E_CLASSNOTAVAILABLE for any other class.
STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (rclsid != CLSID_Main) return CLASS_E_CLASSNOTAVAILABLE;
  return gx::CreateClassFactory<Main>(riid, ppv);
}

// S_OK when no object, class factory or server lock holds the module, else S_FALSE.
STDAPI DllCanUnloadNow() { return gx::Module::CanUnloadNow(); }
