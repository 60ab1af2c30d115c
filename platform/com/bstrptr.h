// BStr: owns one BSTR (SysFreeString on destruction).
//
//   BStr name(u"Pump");                       // throws std::bad_alloc when memory runs out
//   BStr maybe = BStr::TryMake(text);         // never throws: empty (Get() == NULL) on failure
//   hr = obj->GetName(name.put());            // put() frees what was held, then hands out the address
//   std::u16string_view v = name.View();      // a NULL BSTR reads as ""
//   BSTR raw = name.Detach();                 // the caller now frees raw
//
// A BStr made from text (even empty text) holds a non-NULL BSTR; only a default, moved-from, detached or
// failed one holds NULL. Copying makes a new BSTR (throws std::bad_alloc).
#pragma once

#include <new>
#include <string_view>
#include <utility>

#include "platform/com/bstr.h"

class BStr {
 public:
  BStr() noexcept = default;
  explicit BStr(std::u16string_view s) : b_(Alloc(s)) {
    if (!b_) throw std::bad_alloc();
  }
  BStr(const BStr& o) : BStr(o.View()) {
    if (!o.b_) Reset();
  }
  BStr(BStr&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  ~BStr() { SysFreeString(b_); }

  BStr& operator=(const BStr& o) {
    if (this != &o) BStr(o).Swap(*this);
    return *this;
  }
  BStr& operator=(BStr&& o) noexcept {
    BStr(std::move(o)).Swap(*this);
    return *this;
  }

  // A BSTR holding the text, or an empty BStr when memory runs out.
  static BStr TryMake(std::u16string_view s) noexcept { return Attach(Alloc(s)); }
  // Adopts a BSTR the caller owns.
  static BStr Attach(BSTR b) noexcept {
    BStr r;
    r.b_ = b;
    return r;
  }
  [[nodiscard]] BSTR Detach() noexcept { return std::exchange(b_, nullptr); }
  void Reset() noexcept { SysFreeString(std::exchange(b_, nullptr)); }
  void Swap(BStr& o) noexcept { std::swap(b_, o.b_); }

  // Out-parameter address; frees the held string first.
  BSTR* put() noexcept {
    Reset();
    return &b_;
  }

  BSTR Get() const noexcept { return b_; }
  explicit operator bool() const noexcept { return b_ != nullptr; }
  UINT Length() const noexcept { return SysStringLen(b_); }
  bool Empty() const noexcept { return Length() == 0; }
  std::u16string_view View() const noexcept { return b_ ? std::u16string_view(b_, Length()) : std::u16string_view(); }

  // A new BSTR copy for an out-parameter: S_OK, E_POINTER, or E_OUTOFMEMORY (*out NULL).
  HRESULT CopyTo(BSTR* out) const noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!b_) return S_OK;
    *out = Alloc(View());
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  static BSTR Alloc(std::u16string_view s) noexcept {
    if (s.size() > 0xFFFFFFFFu) return nullptr;
    return SysAllocStringLen(s.empty() ? u"" : s.data(), static_cast<UINT>(s.size()));
  }
  BSTR b_ = nullptr;
};

using unique_bstr = BStr;

inline bool operator==(const BStr& a, std::u16string_view b) noexcept { return a.View() == b; }
