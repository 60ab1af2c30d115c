// Small helpers of the host tests: owned BSTRs and variants, and the thread's error description.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/bstrptr.h"
#include "platform/com/com.h"
#include "platform/com/variantptr.h"
#include "tests/common/testvariants.h"

namespace hosttest {

// An owned BSTR made from a literal (NULL for a null text), usable where a BSTR argument is expected.
class Bstr : public BStr {
 public:
  Bstr() = default;
  Bstr(std::u16string_view text) : BStr(text) {}
  operator BSTR() const { return Get(); }
  BSTR* Out() { return put(); }
  std::u16string Text() const { return std::u16string(View()); }
  bool IsNull() const { return Get() == nullptr; }
};

using gxtest::Bool;
using gxtest::Empty;
using gxtest::I4;
using gxtest::R8;

// An owned VT_BSTR variant.
class StrVariant {
 public:
  explicit StrVariant(std::u16string_view text) : v_(VariantHolder::FromString(text)) {}
  const VARIANT& Get() const { return *v_; }

 private:
  VariantHolder v_;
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
