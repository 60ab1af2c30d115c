// The module lock count and a class factory for ComObject classes.
//
// Header-only on purpose: every module (shared library) that includes it gets its own lock count (symbols
// are hidden per module), which is what DllCanUnloadNow must report.
//
//   STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
//     if (clsid == CLSID_Main) return gx::CreateClassFactory<Main>(iid, ppv);
//     return CLASS_E_CLASSNOTAVAILABLE;
//   }
//   STDAPI DllCanUnloadNow() { return gx::Module::CanUnloadNow(); }
//
// Every live class factory and every LockServer(TRUE) holds the module; a class that should keep the
// module loaded while its objects live adds a `gx::ModuleLock` member (or base).
#pragma once

#include <atomic>
#include <new>

#include "platform/com/comobject.h"
#include "platform/com/unknown.h"

namespace gx {

class Module {
 public:
  static void Lock() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
  static void Unlock() noexcept { count_.fetch_sub(1, std::memory_order_acq_rel); }
  static LONG LockCount() noexcept { return count_.load(std::memory_order_acquire); }
  // S_OK when nothing holds the module, S_FALSE otherwise.
  static HRESULT CanUnloadNow() noexcept { return LockCount() == 0 ? S_OK : S_FALSE; }

 private:
  static inline std::atomic<LONG> count_{0};
};

// Holds one module lock for its lifetime.
class ModuleLock {
 public:
  ModuleLock() noexcept { Module::Lock(); }
  ModuleLock(const ModuleLock&) noexcept { Module::Lock(); }
  ModuleLock& operator=(const ModuleLock&) noexcept { return *this; }
  ~ModuleLock() { Module::Unlock(); }
};

// IClassFactory for T (a ComObject with a static Create() returning ComPtr<T>). CreateInstance refuses an
// outer unknown with CLASS_E_NOAGGREGATION; exceptions from Create become E_OUTOFMEMORY / E_UNEXPECTED.
template <class T>
class ClassFactory final : public ComObject<ClassFactory<T>, IClassFactory> {
 public:
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    try {
      auto obj = T::Create();
      return obj->QueryInterface(riid, ppvObject);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  STDMETHOD(LockServer)(BOOL fLock) override {
    if (fLock)
      Module::Lock();
    else
      Module::Unlock();
    return S_OK;
  }

 private:
  ModuleLock lock_;
};

// A new class factory for T, queried for riid: S_OK, E_NOINTERFACE, E_POINTER or E_OUTOFMEMORY.
template <class T>
HRESULT CreateClassFactory(REFIID riid, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  try {
    auto factory = ClassFactory<T>::Create();
    return factory->QueryInterface(riid, ppv);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace gx
