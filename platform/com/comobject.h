// ComObject: reference counting and QueryInterface for a class implementing COM interfaces.
//
//   class Store final : public ComObject<Store, IGXDBObjectStore> { ... };
//   ComPtr<IGXDBObjectStore> s = Store::Create(args...);   // refcount 1, owned by s
//
// QueryInterface answers IUnknown and each listed interface (and IDispatch when a listed interface derives
// from it); a class adds more through its own `QueryExtra(riid, ppv)` (return E_NOINTERFACE when not found).
// The count is not atomic: objects are apartment-threaded, as the component's are.
#pragma once

#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com/comptr.h"
#include "platform/com/unknown.h"

template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
 public:
  // Creates an object and returns the first listed interface holding the only reference. Throws
  // std::bad_alloc when memory runs out.
  template <class... Args>
  static ComPtr<Derived> Create(Args&&... args) {
    Derived* obj = new Derived(std::forward<Args>(args)...);
    return ComPtr<Derived>::Attach(obj);  // count starts at 1
  }

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
    } else if (!(FindInterface<Interfaces>(riid, ppv) || ...)) {
      HRESULT hr = static_cast<Derived*>(this)->QueryExtra(riid, ppv);
      if (FAILED(hr)) {
        *ppv = nullptr;
        return hr;
      }
      return S_OK;
    }
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override {
    ULONG n = --refs_;
    if (n == 0) delete static_cast<Derived*>(this);
    return n;
  }

  // Default: no further interfaces. A derived class may hide this; it must AddRef what it hands out.
  HRESULT QueryExtra(REFIID, void**) { return E_NOINTERFACE; }

  ULONG RefCount() const { return refs_; }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 private:
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

  template <class I>
  bool FindInterface(REFIID riid, void** ppv) {
    if (riid == uuidof<I>()) {
      *ppv = static_cast<I*>(this);
      return true;
    }
    if constexpr (std::is_base_of_v<IDispatch, I>) {
      if (riid == IID_IDispatch) {
        *ppv = static_cast<IDispatch*>(static_cast<I*>(this));
        return true;
      }
    }
    return false;
  }

  ULONG refs_ = 1;
};
