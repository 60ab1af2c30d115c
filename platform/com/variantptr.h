// VariantHolder (alias unique_variant): owns one VARIANT (VariantInit on construction, VariantClear on
// destruction).
//
//   VariantHolder v = VariantHolder::FromString(u"abc");   // factories throw std::bad_alloc
//   hr = obj->GetValue(v.put());       // put() clears what was held, then hands out the address
//   VARIANT raw; v.Detach(&raw);       // the caller now owns raw (v is left VT_EMPTY)
//   hr = VariantChangeType(v.Get(), v.Get(), 0, VT_I4);
//
// Copying makes a deep copy (VariantCopy); it throws std::bad_alloc when memory runs out and
// std::runtime_error for a value VariantCopy refuses (bad type).
#pragma once

#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/com/bstrptr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

class VariantHolder {
 public:
  VariantHolder() noexcept { VariantInit(&v_); }
  // Deep copy of a VARIANT the caller keeps.
  explicit VariantHolder(const VARIANT& src) : VariantHolder() { Check(VariantCopy(&v_, &src)); }
  VariantHolder(const VariantHolder& o) : VariantHolder(o.v_) {}
  VariantHolder(VariantHolder&& o) noexcept : VariantHolder() { Swap(o); }
  ~VariantHolder() { (void)VariantClear(&v_); }

  VariantHolder& operator=(const VariantHolder& o) {
    if (this != &o) VariantHolder(o).Swap(*this);
    return *this;
  }
  VariantHolder& operator=(VariantHolder&& o) noexcept {
    VariantHolder(std::move(o)).Swap(*this);
    return *this;
  }

  static VariantHolder FromI4(LONG x) noexcept {
    VariantHolder h;
    h.v_.vt = VT_I4;
    h.v_.lVal = x;
    return h;
  }
  static VariantHolder FromI8(LONGLONG x) noexcept {
    VariantHolder h;
    h.v_.vt = VT_I8;
    h.v_.llVal = x;
    return h;
  }
  static VariantHolder FromR8(DOUBLE x) noexcept {
    VariantHolder h;
    h.v_.vt = VT_R8;
    h.v_.dblVal = x;
    return h;
  }
  static VariantHolder FromBool(bool x) noexcept {
    VariantHolder h;
    h.v_.vt = VT_BOOL;
    h.v_.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
    return h;
  }
  static VariantHolder FromString(std::u16string_view s) {
    VariantHolder h;
    h.v_.bstrVal = BStr(s).Detach();
    h.v_.vt = VT_BSTR;
    return h;
  }
  // Takes a new reference on p (VT_UNKNOWN, or VT_DISPATCH for the IDispatch overload).
  static VariantHolder FromUnknown(IUnknown* p) noexcept {
    VariantHolder h;
    if (p) p->AddRef();
    h.v_.vt = VT_UNKNOWN;
    h.v_.punkVal = p;
    return h;
  }
  static VariantHolder FromDispatch(IDispatch* p) noexcept {
    VariantHolder h;
    if (p) p->AddRef();
    h.v_.vt = VT_DISPATCH;
    h.v_.pdispVal = p;
    return h;
  }
  // Adopts a VARIANT the caller owns; `src` is left VT_EMPTY.
  static VariantHolder Attach(VARIANT& src) noexcept {
    VariantHolder h;
    std::memcpy(static_cast<void*>(&h.v_), static_cast<const void*>(&src), sizeof(VARIANT));
    VariantInit(&src);
    return h;
  }
  // Hands the value to `out` (not cleared first: it must not own anything) and leaves this VT_EMPTY.
  void Detach(VARIANT* out) noexcept {
    std::memcpy(static_cast<void*>(out), static_cast<const void*>(&v_), sizeof(VARIANT));
    VariantInit(&v_);
  }

  void Reset() noexcept { (void)VariantClear(&v_); }
  void Swap(VariantHolder& o) noexcept {
    VARIANT t;
    std::memcpy(static_cast<void*>(&t), static_cast<const void*>(&v_), sizeof(VARIANT));
    std::memcpy(static_cast<void*>(&v_), static_cast<const void*>(&o.v_), sizeof(VARIANT));
    std::memcpy(static_cast<void*>(&o.v_), static_cast<const void*>(&t), sizeof(VARIANT));
  }

  // Out-parameter address; clears the held value first.
  VARIANT* put() noexcept {
    Reset();
    return &v_;
  }
  VARIANT* Get() noexcept { return &v_; }
  const VARIANT* Get() const noexcept { return &v_; }
  VARIANT* operator->() noexcept { return &v_; }
  const VARIANT* operator->() const noexcept { return &v_; }
  VARIANT& operator*() noexcept { return v_; }
  const VARIANT& operator*() const noexcept { return v_; }
  VARTYPE Type() const noexcept { return v_.vt; }

  // Deep copy into an out-parameter (VariantInit first): the HRESULT of VariantCopy.
  HRESULT CopyTo(VARIANT* out) const noexcept {
    if (!out) return E_POINTER;
    VariantInit(out);
    return VariantCopy(out, &v_);
  }

 private:
  static void Check(HRESULT hr) {
    if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
    if (FAILED(hr)) throw std::runtime_error("VariantCopy failed");
  }
  VARIANT v_;
};

using unique_variant = VariantHolder;
