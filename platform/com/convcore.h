// Internal: the conversion engine beneath the typed Var<To>From<From> functions and VariantChangeTypeEx.
// One source value (Src) is converted to each target type by one function; the rules are documented in
// variantconv.h.
#pragma once

#include "platform/com/variant.h"

namespace gx::com_detail {

struct Src {
  enum Kind { kI, kU, kR4, kR8, kDate, kCy, kDec, kBool, kStr } kind;
  LONGLONG i = 0;
  ULONGLONG u = 0;
  double d = 0;
  LONGLONG cy = 0;
  const DECIMAL* dec = nullptr;
  const OLECHAR* str = nullptr;
  SHORT b = 0;

  static Src I(LONGLONG v) { Src s{kI}; s.i = v; return s; }
  static Src U(ULONGLONG v) { Src s{kU}; s.u = v; return s; }
  static Src R4(float v) { Src s{kR4}; s.d = v; return s; }
  static Src R8(double v) { Src s{kR8}; s.d = v; return s; }
  static Src Date(double v) { Src s{kDate}; s.d = v; return s; }
  static Src Cy(CY v) { Src s{kCy}; s.cy = v.int64; return s; }
  static Src Dec(const DECIMAL* v) { Src s{kDec}; s.dec = v; return s; }
  static Src Bool(SHORT v) { Src s{kBool}; s.b = v; return s; }
  static Src Str(const OLECHAR* v) { Src s{kStr}; s.str = v; return s; }
};

struct Ctx {
  LCID lcid;
  ULONG flags;
};

[[nodiscard]] HRESULT ToUI1(const Src& s, Ctx c, BYTE* out);
[[nodiscard]] HRESULT ToI1(const Src& s, Ctx c, CHAR* out);
[[nodiscard]] HRESULT ToI2(const Src& s, Ctx c, SHORT* out);
[[nodiscard]] HRESULT ToUI2(const Src& s, Ctx c, USHORT* out);
[[nodiscard]] HRESULT ToI4(const Src& s, Ctx c, LONG* out);
[[nodiscard]] HRESULT ToUI4(const Src& s, Ctx c, ULONG* out);
// i8CyQuirk: VarI8FromCy rounds a negative currency down (truncates, then subtracts one), as the platform.
[[nodiscard]] HRESULT ToI8(const Src& s, Ctx c, LONGLONG* out, bool i8CyQuirk = false);
[[nodiscard]] HRESULT ToUI8(const Src& s, Ctx c, ULONGLONG* out);
[[nodiscard]] HRESULT ToR4(const Src& s, Ctx c, FLOAT* out);
[[nodiscard]] HRESULT ToR8(const Src& s, Ctx c, DOUBLE* out);
[[nodiscard]] HRESULT ToDate(const Src& s, Ctx c, DATE* out);
[[nodiscard]] HRESULT ToCy(const Src& s, Ctx c, CY* out);
[[nodiscard]] HRESULT ToDec(const Src& s, Ctx c, DECIMAL* out);
[[nodiscard]] HRESULT ToBool(const Src& s, Ctx c, VARIANT_BOOL* out);
// BOOL sources give "True"/"False" (VarBstrFromBool).
[[nodiscard]] HRESULT ToBstr(const Src& s, Ctx c, BSTR* out);

}  // namespace gx::com_detail

#include <new>

namespace gx::com_detail {
// Runs a conversion, turning an escaping std::bad_alloc into E_OUTOFMEMORY (anything else: E_UNEXPECTED).
template <class F>
HRESULT Guarded(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}
}  // namespace gx::com_detail
