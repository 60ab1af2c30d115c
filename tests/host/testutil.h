// Small helpers of the host tests: owned BSTRs and variants, and the thread's error description.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/com.h"

namespace hosttest {

// An owned BSTR made from a literal (NULL for a null text).
class Bstr {
 public:
  Bstr() = default;
  Bstr(std::u16string_view text) : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(b_); }
  operator BSTR() const { return b_; }
  BSTR* Out() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  std::u16string Text() const { return b_ ? std::u16string(b_, SysStringLen(b_)) : std::u16string(); }
  bool IsNull() const { return b_ == nullptr; }

 private:
  BSTR b_ = nullptr;
};

inline VARIANT I4(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
inline VARIANT R8(double v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_R8;
  x.dblVal = v;
  return x;
}
inline VARIANT Bool(bool v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BOOL;
  x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return x;
}
inline VARIANT Empty() {
  VARIANT x;
  VariantInit(&x);
  return x;
}

// An owned VT_BSTR variant.
class StrVariant {
 public:
  explicit StrVariant(std::u16string_view text) {
    VariantInit(&v_);
    v_.vt = VT_BSTR;
    v_.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  ~StrVariant() { VariantClear(&v_); }
  StrVariant(const StrVariant&) = delete;
  StrVariant& operator=(const StrVariant&) = delete;
  const VARIANT& Get() const { return v_; }

 private:
  VARIANT v_;
};

// Takes the thread's error information: its description ("" when none); source into *source when given.
inline std::u16string TakeErrorDescription(std::u16string* source = nullptr) {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || !info) return u"";
  Bstr desc, src;
  info->GetDescription(desc.Out());
  info->GetSource(src.Out());
  info->Release();
  if (source) *source = src.Text();
  return desc.Text();
}

inline std::string Narrow(std::u16string_view s) { return Utf16ToUtf8(s); }

}  // namespace hosttest
