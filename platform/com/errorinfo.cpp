// The error object made by CreateErrorInfo and the per-thread error slot.
#include "platform/com/errorinfo.h"

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/comobject.h"

namespace {

class ErrorObject final : public ComObject<ErrorObject, IErrorInfo, ICreateErrorInfo> {
 public:
  STDMETHOD(GetGUID)(GUID* pGUID) override {
    if (!pGUID) return E_INVALIDARG;
    *pGUID = guid_;
    return S_OK;
  }
  STDMETHOD(GetSource)(BSTR* out) override { return Get(source_, out); }
  STDMETHOD(GetDescription)(BSTR* out) override { return Get(description_, out); }
  STDMETHOD(GetHelpFile)(BSTR* out) override { return Get(helpFile_, out); }
  STDMETHOD(GetHelpContext)(DWORD* out) override {
    if (!out) return E_INVALIDARG;
    *out = helpContext_;
    return S_OK;
  }

  STDMETHOD(SetGUID)(REFGUID rguid) override {
    guid_ = rguid;
    return S_OK;
  }
  STDMETHOD(SetSource)(LPOLESTR s) override { return Set(source_, s); }
  STDMETHOD(SetDescription)(LPOLESTR s) override { return Set(description_, s); }
  STDMETHOD(SetHelpFile)(LPOLESTR s) override { return Set(helpFile_, s); }
  STDMETHOD(SetHelpContext)(DWORD c) override {
    helpContext_ = c;
    return S_OK;
  }

 private:
  using Text = std::optional<std::u16string>;

  static HRESULT Get(const Text& t, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!t) return S_OK;
    *out = SysAllocStringLen(t->data(), static_cast<UINT>(t->size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT Set(Text& t, LPOLESTR s) {
    try {
      if (s)
        t = std::u16string(s);
      else
        t.reset();
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

  GUID guid_ = GUID_NULL;
  Text source_, description_, helpFile_;
  DWORD helpContext_ = 0;
};

// The slot is a plain pointer holding one reference, so that the usual call, clearing an empty slot, reads it
// without the thread-exit registration check every access to an object with a destructor makes. The slot's
// reference is released when the thread ends by t_slotRelease, armed when the slot first holds something.
thread_local IErrorInfo* t_errorSlot = nullptr;

// Releases the slot's reference when the thread ends; its destructor is registered when `armed` is first set.
struct SlotRelease {
  bool armed = false;
  ~SlotRelease() {
    if (IErrorInfo* p = std::exchange(t_errorSlot, nullptr)) p->Release();
  }
};
thread_local SlotRelease t_slotRelease;

// Puts perrinfo (a reference taken) in the slot and releases what it held afterwards.
[[gnu::noinline]] void ReplaceSlot(IErrorInfo* perrinfo) {
  if (perrinfo) {
    t_slotRelease.armed = true;
    perrinfo->AddRef();
  }
  IErrorInfo* previous = std::exchange(t_errorSlot, perrinfo);
  if (previous) previous->Release();  // after the slot holds the new object
}

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  *pperrinfo = nullptr;
  try {
    ComPtr<ErrorObject> obj = ErrorObject::Create();
    *pperrinfo = static_cast<ICreateErrorInfo*>(obj.Detach());
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Clearing the slot runs on every request parse: marked hot, placed with the other hot code.
[[gnu::hot]] HRESULT SetErrorInfo(ULONG, IErrorInfo* perrinfo) {
  if (perrinfo || t_errorSlot) ReplaceSlot(perrinfo);  // clearing an empty slot: nothing to do
  return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** pperrinfo) {
  if (!pperrinfo) return E_INVALIDARG;
  *pperrinfo = std::exchange(t_errorSlot, nullptr);
  return *pperrinfo ? S_OK : S_FALSE;
}
