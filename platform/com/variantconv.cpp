// The exported typed conversions: each hands its argument to the conversion engine (convcore.h).
// The rules are documented in variantconv.h.
// (Over 600 lines only because the platform offers one function per pair of types: each is a three-line thunk.)
#include "platform/com/variantconv.h"

#include <cstring>

#include "platform/com/convcore.h"

using namespace gx::com_detail;

namespace {

// Converts an object through VariantChangeTypeEx, which reads its value property.
template <VARTYPE vt, class T>
[[nodiscard]] HRESULT FromDispatch(IDispatch* p, LCID lcid, ULONG flags, T* out) {
  if (!out) return E_INVALIDARG;
  if (!p) return DISP_E_TYPEMISMATCH;
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_DISPATCH;
  src.pdispVal = p;  // borrowed: src is never cleared
  VARIANT dst;
  VariantInit(&dst);
  const HRESULT hr = VariantChangeTypeEx(&dst, &src, lcid, static_cast<USHORT>(flags), vt);
  if (FAILED(hr)) return hr;
  if constexpr (vt == VT_DECIMAL) {
    *out = dst.decVal;
    out->wReserved = 0;
  } else if constexpr (vt == VT_BSTR) {
    *out = dst.bstrVal;  // handed over
  } else {
    std::memcpy(static_cast<void*>(out), &dst.llVal, sizeof(T));
  }
  return S_OK;
}

}  // namespace

HRESULT VarUI1FromI1(CHAR in, BYTE* pOut) {
  return Guarded([&] { return ToUI1(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI1FromI2(SHORT in, BYTE* pOut) {
  return Guarded([&] { return ToUI1(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI1FromUI2(USHORT in, BYTE* pOut) {
  return Guarded([&] { return ToUI1(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI1FromI4(LONG in, BYTE* pOut) {
  return Guarded([&] { return ToUI1(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI1FromUI4(ULONG in, BYTE* pOut) {
  return Guarded([&] { return ToUI1(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI1FromI8(LONG64 in, BYTE* pOut) {
  return Guarded([&] { return ToUI1(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI1FromUI8(ULONG64 in, BYTE* pOut) {
  return Guarded([&] { return ToUI1(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI1FromR4(FLOAT in, BYTE* pOut) {
  return Guarded([&] { return ToUI1(Src::R4(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI1FromR8(DOUBLE in, BYTE* pOut) {
  return Guarded([&] { return ToUI1(Src::R8(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI1FromDate(DATE in, BYTE* pOut) {
  return Guarded([&] { return ToUI1(Src::Date(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI1FromCy(CY in, BYTE* pOut) {
  return Guarded([&] { return ToUI1(Src::Cy(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI1FromDec(const DECIMAL* pdecIn, BYTE* pOut) {
  return Guarded([&] { return ToUI1(Src::Dec(pdecIn), Ctx{0, 0}, pOut); });
}

HRESULT VarUI1FromBool(VARIANT_BOOL in, BYTE* pOut) {
  return Guarded([&] { return ToUI1(Src::Bool(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI1FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, BYTE* pOut) {
  return Guarded([&] { return ToUI1(Src::Str(strIn), Ctx{lcid, dwFlags}, pOut); });
}

HRESULT VarUI1FromDisp(IDispatch* pdispIn, LCID lcid, BYTE* pOut) {
  return Guarded([&] { return FromDispatch<VT_UI1>(pdispIn, lcid, 0, pOut); });
}

HRESULT VarI1FromUI1(BYTE in, CHAR* pOut) {
  return Guarded([&] { return ToI1(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI1FromI2(SHORT in, CHAR* pOut) {
  return Guarded([&] { return ToI1(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI1FromUI2(USHORT in, CHAR* pOut) {
  return Guarded([&] { return ToI1(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI1FromI4(LONG in, CHAR* pOut) {
  return Guarded([&] { return ToI1(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI1FromUI4(ULONG in, CHAR* pOut) {
  return Guarded([&] { return ToI1(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI1FromI8(LONG64 in, CHAR* pOut) {
  return Guarded([&] { return ToI1(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI1FromUI8(ULONG64 in, CHAR* pOut) {
  return Guarded([&] { return ToI1(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI1FromR4(FLOAT in, CHAR* pOut) {
  return Guarded([&] { return ToI1(Src::R4(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI1FromR8(DOUBLE in, CHAR* pOut) {
  return Guarded([&] { return ToI1(Src::R8(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI1FromDate(DATE in, CHAR* pOut) {
  return Guarded([&] { return ToI1(Src::Date(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI1FromCy(CY in, CHAR* pOut) {
  return Guarded([&] { return ToI1(Src::Cy(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI1FromDec(const DECIMAL* pdecIn, CHAR* pOut) {
  return Guarded([&] { return ToI1(Src::Dec(pdecIn), Ctx{0, 0}, pOut); });
}

HRESULT VarI1FromBool(VARIANT_BOOL in, CHAR* pOut) {
  return Guarded([&] { return ToI1(Src::Bool(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI1FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, CHAR* pOut) {
  return Guarded([&] { return ToI1(Src::Str(strIn), Ctx{lcid, dwFlags}, pOut); });
}

HRESULT VarI1FromDisp(IDispatch* pdispIn, LCID lcid, CHAR* pOut) {
  return Guarded([&] { return FromDispatch<VT_I1>(pdispIn, lcid, 0, pOut); });
}

HRESULT VarI2FromUI1(BYTE in, SHORT* pOut) {
  return Guarded([&] { return ToI2(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI2FromI1(CHAR in, SHORT* pOut) {
  return Guarded([&] { return ToI2(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI2FromUI2(USHORT in, SHORT* pOut) {
  return Guarded([&] { return ToI2(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI2FromI4(LONG in, SHORT* pOut) {
  return Guarded([&] { return ToI2(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI2FromUI4(ULONG in, SHORT* pOut) {
  return Guarded([&] { return ToI2(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI2FromI8(LONG64 in, SHORT* pOut) {
  return Guarded([&] { return ToI2(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI2FromUI8(ULONG64 in, SHORT* pOut) {
  return Guarded([&] { return ToI2(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI2FromR4(FLOAT in, SHORT* pOut) {
  return Guarded([&] { return ToI2(Src::R4(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI2FromR8(DOUBLE in, SHORT* pOut) {
  return Guarded([&] { return ToI2(Src::R8(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI2FromDate(DATE in, SHORT* pOut) {
  return Guarded([&] { return ToI2(Src::Date(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI2FromCy(CY in, SHORT* pOut) {
  return Guarded([&] { return ToI2(Src::Cy(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI2FromDec(const DECIMAL* pdecIn, SHORT* pOut) {
  return Guarded([&] { return ToI2(Src::Dec(pdecIn), Ctx{0, 0}, pOut); });
}

HRESULT VarI2FromBool(VARIANT_BOOL in, SHORT* pOut) {
  return Guarded([&] { return ToI2(Src::Bool(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI2FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, SHORT* pOut) {
  return Guarded([&] { return ToI2(Src::Str(strIn), Ctx{lcid, dwFlags}, pOut); });
}

HRESULT VarI2FromDisp(IDispatch* pdispIn, LCID lcid, SHORT* pOut) {
  return Guarded([&] { return FromDispatch<VT_I2>(pdispIn, lcid, 0, pOut); });
}

HRESULT VarUI2FromUI1(BYTE in, USHORT* pOut) {
  return Guarded([&] { return ToUI2(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI2FromI1(CHAR in, USHORT* pOut) {
  return Guarded([&] { return ToUI2(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI2FromI2(SHORT in, USHORT* pOut) {
  return Guarded([&] { return ToUI2(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI2FromI4(LONG in, USHORT* pOut) {
  return Guarded([&] { return ToUI2(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI2FromUI4(ULONG in, USHORT* pOut) {
  return Guarded([&] { return ToUI2(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI2FromI8(LONG64 in, USHORT* pOut) {
  return Guarded([&] { return ToUI2(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI2FromUI8(ULONG64 in, USHORT* pOut) {
  return Guarded([&] { return ToUI2(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI2FromR4(FLOAT in, USHORT* pOut) {
  return Guarded([&] { return ToUI2(Src::R4(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI2FromR8(DOUBLE in, USHORT* pOut) {
  return Guarded([&] { return ToUI2(Src::R8(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI2FromDate(DATE in, USHORT* pOut) {
  return Guarded([&] { return ToUI2(Src::Date(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI2FromCy(CY in, USHORT* pOut) {
  return Guarded([&] { return ToUI2(Src::Cy(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI2FromDec(const DECIMAL* pdecIn, USHORT* pOut) {
  return Guarded([&] { return ToUI2(Src::Dec(pdecIn), Ctx{0, 0}, pOut); });
}

HRESULT VarUI2FromBool(VARIANT_BOOL in, USHORT* pOut) {
  return Guarded([&] { return ToUI2(Src::Bool(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI2FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, USHORT* pOut) {
  return Guarded([&] { return ToUI2(Src::Str(strIn), Ctx{lcid, dwFlags}, pOut); });
}

HRESULT VarUI2FromDisp(IDispatch* pdispIn, LCID lcid, USHORT* pOut) {
  return Guarded([&] { return FromDispatch<VT_UI2>(pdispIn, lcid, 0, pOut); });
}

HRESULT VarI4FromUI1(BYTE in, LONG* pOut) {
  return Guarded([&] { return ToI4(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI4FromI1(CHAR in, LONG* pOut) {
  return Guarded([&] { return ToI4(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI4FromI2(SHORT in, LONG* pOut) {
  return Guarded([&] { return ToI4(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI4FromUI2(USHORT in, LONG* pOut) {
  return Guarded([&] { return ToI4(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI4FromUI4(ULONG in, LONG* pOut) {
  return Guarded([&] { return ToI4(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI4FromI8(LONG64 in, LONG* pOut) {
  return Guarded([&] { return ToI4(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI4FromUI8(ULONG64 in, LONG* pOut) {
  return Guarded([&] { return ToI4(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI4FromR4(FLOAT in, LONG* pOut) {
  return Guarded([&] { return ToI4(Src::R4(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI4FromR8(DOUBLE in, LONG* pOut) {
  return Guarded([&] { return ToI4(Src::R8(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI4FromDate(DATE in, LONG* pOut) {
  return Guarded([&] { return ToI4(Src::Date(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI4FromCy(CY in, LONG* pOut) {
  return Guarded([&] { return ToI4(Src::Cy(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI4FromDec(const DECIMAL* pdecIn, LONG* pOut) {
  return Guarded([&] { return ToI4(Src::Dec(pdecIn), Ctx{0, 0}, pOut); });
}

HRESULT VarI4FromBool(VARIANT_BOOL in, LONG* pOut) {
  return Guarded([&] { return ToI4(Src::Bool(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI4FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, LONG* pOut) {
  return Guarded([&] { return ToI4(Src::Str(strIn), Ctx{lcid, dwFlags}, pOut); });
}

HRESULT VarI4FromDisp(IDispatch* pdispIn, LCID lcid, LONG* pOut) {
  return Guarded([&] { return FromDispatch<VT_I4>(pdispIn, lcid, 0, pOut); });
}

HRESULT VarUI4FromUI1(BYTE in, ULONG* pOut) {
  return Guarded([&] { return ToUI4(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI4FromI1(CHAR in, ULONG* pOut) {
  return Guarded([&] { return ToUI4(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI4FromI2(SHORT in, ULONG* pOut) {
  return Guarded([&] { return ToUI4(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI4FromUI2(USHORT in, ULONG* pOut) {
  return Guarded([&] { return ToUI4(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI4FromI4(LONG in, ULONG* pOut) {
  return Guarded([&] { return ToUI4(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI4FromI8(LONG64 in, ULONG* pOut) {
  return Guarded([&] { return ToUI4(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI4FromUI8(ULONG64 in, ULONG* pOut) {
  return Guarded([&] { return ToUI4(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI4FromR4(FLOAT in, ULONG* pOut) {
  return Guarded([&] { return ToUI4(Src::R4(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI4FromR8(DOUBLE in, ULONG* pOut) {
  return Guarded([&] { return ToUI4(Src::R8(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI4FromDate(DATE in, ULONG* pOut) {
  return Guarded([&] { return ToUI4(Src::Date(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI4FromCy(CY in, ULONG* pOut) {
  return Guarded([&] { return ToUI4(Src::Cy(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI4FromDec(const DECIMAL* pdecIn, ULONG* pOut) {
  return Guarded([&] { return ToUI4(Src::Dec(pdecIn), Ctx{0, 0}, pOut); });
}

HRESULT VarUI4FromBool(VARIANT_BOOL in, ULONG* pOut) {
  return Guarded([&] { return ToUI4(Src::Bool(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI4FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, ULONG* pOut) {
  return Guarded([&] { return ToUI4(Src::Str(strIn), Ctx{lcid, dwFlags}, pOut); });
}

HRESULT VarUI4FromDisp(IDispatch* pdispIn, LCID lcid, ULONG* pOut) {
  return Guarded([&] { return FromDispatch<VT_UI4>(pdispIn, lcid, 0, pOut); });
}

HRESULT VarI8FromUI1(BYTE in, LONG64* pOut) {
  return Guarded([&] { return ToI8(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI8FromI1(CHAR in, LONG64* pOut) {
  return Guarded([&] { return ToI8(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI8FromI2(SHORT in, LONG64* pOut) {
  return Guarded([&] { return ToI8(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI8FromUI2(USHORT in, LONG64* pOut) {
  return Guarded([&] { return ToI8(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI8FromI4(LONG in, LONG64* pOut) {
  return Guarded([&] { return ToI8(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI8FromUI4(ULONG in, LONG64* pOut) {
  return Guarded([&] { return ToI8(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI8FromUI8(ULONG64 in, LONG64* pOut) {
  return Guarded([&] { return ToI8(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI8FromR4(FLOAT in, LONG64* pOut) {
  return Guarded([&] { return ToI8(Src::R4(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI8FromR8(DOUBLE in, LONG64* pOut) {
  return Guarded([&] { return ToI8(Src::R8(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI8FromDate(DATE in, LONG64* pOut) {
  return Guarded([&] { return ToI8(Src::Date(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI8FromCy(CY in, LONG64* pOut) {
  return Guarded([&] { return ToI8(Src::Cy(in), Ctx{0, 0}, pOut, true); });
}

HRESULT VarI8FromDec(const DECIMAL* pdecIn, LONG64* pOut) {
  return Guarded([&] { return ToI8(Src::Dec(pdecIn), Ctx{0, 0}, pOut); });
}

HRESULT VarI8FromBool(VARIANT_BOOL in, LONG64* pOut) {
  return Guarded([&] { return ToI8(Src::Bool(in), Ctx{0, 0}, pOut); });
}

HRESULT VarI8FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, LONG64* pOut) {
  return Guarded([&] { return ToI8(Src::Str(strIn), Ctx{lcid, dwFlags}, pOut); });
}

HRESULT VarI8FromDisp(IDispatch* pdispIn, LCID lcid, LONG64* pOut) {
  return Guarded([&] { return FromDispatch<VT_I8>(pdispIn, lcid, 0, pOut); });
}

HRESULT VarUI8FromUI1(BYTE in, ULONG64* pOut) {
  return Guarded([&] { return ToUI8(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI8FromI1(CHAR in, ULONG64* pOut) {
  return Guarded([&] { return ToUI8(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI8FromI2(SHORT in, ULONG64* pOut) {
  return Guarded([&] { return ToUI8(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI8FromUI2(USHORT in, ULONG64* pOut) {
  return Guarded([&] { return ToUI8(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI8FromI4(LONG in, ULONG64* pOut) {
  return Guarded([&] { return ToUI8(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI8FromUI4(ULONG in, ULONG64* pOut) {
  return Guarded([&] { return ToUI8(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI8FromI8(LONG64 in, ULONG64* pOut) {
  return Guarded([&] { return ToUI8(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI8FromR4(FLOAT in, ULONG64* pOut) {
  return Guarded([&] { return ToUI8(Src::R4(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI8FromR8(DOUBLE in, ULONG64* pOut) {
  return Guarded([&] { return ToUI8(Src::R8(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI8FromDate(DATE in, ULONG64* pOut) {
  return Guarded([&] { return ToUI8(Src::Date(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI8FromCy(CY in, ULONG64* pOut) {
  return Guarded([&] { return ToUI8(Src::Cy(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI8FromDec(const DECIMAL* pdecIn, ULONG64* pOut) {
  return Guarded([&] { return ToUI8(Src::Dec(pdecIn), Ctx{0, 0}, pOut); });
}

HRESULT VarUI8FromBool(VARIANT_BOOL in, ULONG64* pOut) {
  return Guarded([&] { return ToUI8(Src::Bool(in), Ctx{0, 0}, pOut); });
}

HRESULT VarUI8FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, ULONG64* pOut) {
  return Guarded([&] { return ToUI8(Src::Str(strIn), Ctx{lcid, dwFlags}, pOut); });
}

HRESULT VarUI8FromDisp(IDispatch* pdispIn, LCID lcid, ULONG64* pOut) {
  return Guarded([&] { return FromDispatch<VT_UI8>(pdispIn, lcid, 0, pOut); });
}

HRESULT VarR4FromUI1(BYTE in, FLOAT* pOut) {
  return Guarded([&] { return ToR4(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR4FromI1(CHAR in, FLOAT* pOut) {
  return Guarded([&] { return ToR4(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR4FromI2(SHORT in, FLOAT* pOut) {
  return Guarded([&] { return ToR4(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR4FromUI2(USHORT in, FLOAT* pOut) {
  return Guarded([&] { return ToR4(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR4FromI4(LONG in, FLOAT* pOut) {
  return Guarded([&] { return ToR4(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR4FromUI4(ULONG in, FLOAT* pOut) {
  return Guarded([&] { return ToR4(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR4FromI8(LONG64 in, FLOAT* pOut) {
  return Guarded([&] { return ToR4(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR4FromUI8(ULONG64 in, FLOAT* pOut) {
  return Guarded([&] { return ToR4(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR4FromR8(DOUBLE in, FLOAT* pOut) {
  return Guarded([&] { return ToR4(Src::R8(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR4FromDate(DATE in, FLOAT* pOut) {
  return Guarded([&] { return ToR4(Src::Date(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR4FromCy(CY in, FLOAT* pOut) {
  return Guarded([&] { return ToR4(Src::Cy(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR4FromDec(const DECIMAL* pdecIn, FLOAT* pOut) {
  return Guarded([&] { return ToR4(Src::Dec(pdecIn), Ctx{0, 0}, pOut); });
}

HRESULT VarR4FromBool(VARIANT_BOOL in, FLOAT* pOut) {
  return Guarded([&] { return ToR4(Src::Bool(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR4FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, FLOAT* pOut) {
  return Guarded([&] { return ToR4(Src::Str(strIn), Ctx{lcid, dwFlags}, pOut); });
}

HRESULT VarR4FromDisp(IDispatch* pdispIn, LCID lcid, FLOAT* pOut) {
  return Guarded([&] { return FromDispatch<VT_R4>(pdispIn, lcid, 0, pOut); });
}

HRESULT VarR8FromUI1(BYTE in, DOUBLE* pOut) {
  return Guarded([&] { return ToR8(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR8FromI1(CHAR in, DOUBLE* pOut) {
  return Guarded([&] { return ToR8(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR8FromI2(SHORT in, DOUBLE* pOut) {
  return Guarded([&] { return ToR8(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR8FromUI2(USHORT in, DOUBLE* pOut) {
  return Guarded([&] { return ToR8(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR8FromI4(LONG in, DOUBLE* pOut) {
  return Guarded([&] { return ToR8(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR8FromUI4(ULONG in, DOUBLE* pOut) {
  return Guarded([&] { return ToR8(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR8FromI8(LONG64 in, DOUBLE* pOut) {
  return Guarded([&] { return ToR8(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR8FromUI8(ULONG64 in, DOUBLE* pOut) {
  return Guarded([&] { return ToR8(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR8FromR4(FLOAT in, DOUBLE* pOut) {
  return Guarded([&] { return ToR8(Src::R4(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR8FromDate(DATE in, DOUBLE* pOut) {
  return Guarded([&] { return ToR8(Src::Date(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR8FromCy(CY in, DOUBLE* pOut) {
  return Guarded([&] { return ToR8(Src::Cy(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR8FromDec(const DECIMAL* pdecIn, DOUBLE* pOut) {
  return Guarded([&] { return ToR8(Src::Dec(pdecIn), Ctx{0, 0}, pOut); });
}

HRESULT VarR8FromBool(VARIANT_BOOL in, DOUBLE* pOut) {
  return Guarded([&] { return ToR8(Src::Bool(in), Ctx{0, 0}, pOut); });
}

HRESULT VarR8FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DOUBLE* pOut) {
  return Guarded([&] { return ToR8(Src::Str(strIn), Ctx{lcid, dwFlags}, pOut); });
}

HRESULT VarR8FromDisp(IDispatch* pdispIn, LCID lcid, DOUBLE* pOut) {
  return Guarded([&] { return FromDispatch<VT_R8>(pdispIn, lcid, 0, pOut); });
}

HRESULT VarDateFromUI1(BYTE in, DATE* pOut) {
  return Guarded([&] { return ToDate(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDateFromI1(CHAR in, DATE* pOut) {
  return Guarded([&] { return ToDate(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDateFromI2(SHORT in, DATE* pOut) {
  return Guarded([&] { return ToDate(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDateFromUI2(USHORT in, DATE* pOut) {
  return Guarded([&] { return ToDate(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDateFromI4(LONG in, DATE* pOut) {
  return Guarded([&] { return ToDate(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDateFromUI4(ULONG in, DATE* pOut) {
  return Guarded([&] { return ToDate(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDateFromI8(LONG64 in, DATE* pOut) {
  return Guarded([&] { return ToDate(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDateFromUI8(ULONG64 in, DATE* pOut) {
  return Guarded([&] { return ToDate(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDateFromR4(FLOAT in, DATE* pOut) {
  return Guarded([&] { return ToDate(Src::R4(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDateFromR8(DOUBLE in, DATE* pOut) {
  return Guarded([&] { return ToDate(Src::R8(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDateFromCy(CY in, DATE* pOut) {
  return Guarded([&] { return ToDate(Src::Cy(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDateFromDec(const DECIMAL* pdecIn, DATE* pOut) {
  return Guarded([&] { return ToDate(Src::Dec(pdecIn), Ctx{0, 0}, pOut); });
}

HRESULT VarDateFromBool(VARIANT_BOOL in, DATE* pOut) {
  return Guarded([&] { return ToDate(Src::Bool(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDateFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DATE* pOut) {
  return Guarded([&] { return ToDate(Src::Str(strIn), Ctx{lcid, dwFlags}, pOut); });
}

HRESULT VarDateFromDisp(IDispatch* pdispIn, LCID lcid, DATE* pOut) {
  return Guarded([&] { return FromDispatch<VT_DATE>(pdispIn, lcid, 0, pOut); });
}

HRESULT VarCyFromUI1(BYTE in, CY* pOut) {
  return Guarded([&] { return ToCy(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarCyFromI1(CHAR in, CY* pOut) {
  return Guarded([&] { return ToCy(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarCyFromI2(SHORT in, CY* pOut) {
  return Guarded([&] { return ToCy(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarCyFromUI2(USHORT in, CY* pOut) {
  return Guarded([&] { return ToCy(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarCyFromI4(LONG in, CY* pOut) {
  return Guarded([&] { return ToCy(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarCyFromUI4(ULONG in, CY* pOut) {
  return Guarded([&] { return ToCy(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarCyFromI8(LONG64 in, CY* pOut) {
  return Guarded([&] { return ToCy(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarCyFromUI8(ULONG64 in, CY* pOut) {
  return Guarded([&] { return ToCy(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarCyFromR4(FLOAT in, CY* pOut) {
  return Guarded([&] { return ToCy(Src::R4(in), Ctx{0, 0}, pOut); });
}

HRESULT VarCyFromR8(DOUBLE in, CY* pOut) {
  return Guarded([&] { return ToCy(Src::R8(in), Ctx{0, 0}, pOut); });
}

HRESULT VarCyFromDate(DATE in, CY* pOut) {
  return Guarded([&] { return ToCy(Src::Date(in), Ctx{0, 0}, pOut); });
}

HRESULT VarCyFromDec(const DECIMAL* pdecIn, CY* pOut) {
  return Guarded([&] { return ToCy(Src::Dec(pdecIn), Ctx{0, 0}, pOut); });
}

HRESULT VarCyFromBool(VARIANT_BOOL in, CY* pOut) {
  return Guarded([&] { return ToCy(Src::Bool(in), Ctx{0, 0}, pOut); });
}

HRESULT VarCyFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, CY* pOut) {
  return Guarded([&] { return ToCy(Src::Str(strIn), Ctx{lcid, dwFlags}, pOut); });
}

HRESULT VarCyFromDisp(IDispatch* pdispIn, LCID lcid, CY* pOut) {
  return Guarded([&] { return FromDispatch<VT_CY>(pdispIn, lcid, 0, pOut); });
}

HRESULT VarDecFromUI1(BYTE in, DECIMAL* pOut) {
  return Guarded([&] { return ToDec(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDecFromI1(CHAR in, DECIMAL* pOut) {
  return Guarded([&] { return ToDec(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDecFromI2(SHORT in, DECIMAL* pOut) {
  return Guarded([&] { return ToDec(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDecFromUI2(USHORT in, DECIMAL* pOut) {
  return Guarded([&] { return ToDec(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDecFromI4(LONG in, DECIMAL* pOut) {
  return Guarded([&] { return ToDec(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDecFromUI4(ULONG in, DECIMAL* pOut) {
  return Guarded([&] { return ToDec(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDecFromI8(LONG64 in, DECIMAL* pOut) {
  return Guarded([&] { return ToDec(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDecFromUI8(ULONG64 in, DECIMAL* pOut) {
  return Guarded([&] { return ToDec(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDecFromR4(FLOAT in, DECIMAL* pOut) {
  return Guarded([&] { return ToDec(Src::R4(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDecFromR8(DOUBLE in, DECIMAL* pOut) {
  return Guarded([&] { return ToDec(Src::R8(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDecFromDate(DATE in, DECIMAL* pOut) {
  return Guarded([&] { return ToDec(Src::Date(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDecFromCy(CY in, DECIMAL* pOut) {
  return Guarded([&] { return ToDec(Src::Cy(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDecFromBool(VARIANT_BOOL in, DECIMAL* pOut) {
  return Guarded([&] { return ToDec(Src::Bool(in), Ctx{0, 0}, pOut); });
}

HRESULT VarDecFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DECIMAL* pOut) {
  return Guarded([&] { return ToDec(Src::Str(strIn), Ctx{lcid, dwFlags}, pOut); });
}

HRESULT VarDecFromDisp(IDispatch* pdispIn, LCID lcid, DECIMAL* pOut) {
  return Guarded([&] { return FromDispatch<VT_DECIMAL>(pdispIn, lcid, 0, pOut); });
}

HRESULT VarBoolFromUI1(BYTE in, VARIANT_BOOL* pOut) {
  return Guarded([&] { return ToBool(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarBoolFromI1(CHAR in, VARIANT_BOOL* pOut) {
  return Guarded([&] { return ToBool(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarBoolFromI2(SHORT in, VARIANT_BOOL* pOut) {
  return Guarded([&] { return ToBool(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarBoolFromUI2(USHORT in, VARIANT_BOOL* pOut) {
  return Guarded([&] { return ToBool(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarBoolFromI4(LONG in, VARIANT_BOOL* pOut) {
  return Guarded([&] { return ToBool(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarBoolFromUI4(ULONG in, VARIANT_BOOL* pOut) {
  return Guarded([&] { return ToBool(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarBoolFromI8(LONG64 in, VARIANT_BOOL* pOut) {
  return Guarded([&] { return ToBool(Src::I(in), Ctx{0, 0}, pOut); });
}

HRESULT VarBoolFromUI8(ULONG64 in, VARIANT_BOOL* pOut) {
  return Guarded([&] { return ToBool(Src::U(in), Ctx{0, 0}, pOut); });
}

HRESULT VarBoolFromR4(FLOAT in, VARIANT_BOOL* pOut) {
  return Guarded([&] { return ToBool(Src::R4(in), Ctx{0, 0}, pOut); });
}

HRESULT VarBoolFromR8(DOUBLE in, VARIANT_BOOL* pOut) {
  return Guarded([&] { return ToBool(Src::R8(in), Ctx{0, 0}, pOut); });
}

HRESULT VarBoolFromDate(DATE in, VARIANT_BOOL* pOut) {
  return Guarded([&] { return ToBool(Src::Date(in), Ctx{0, 0}, pOut); });
}

HRESULT VarBoolFromCy(CY in, VARIANT_BOOL* pOut) {
  return Guarded([&] { return ToBool(Src::Cy(in), Ctx{0, 0}, pOut); });
}

HRESULT VarBoolFromDec(const DECIMAL* pdecIn, VARIANT_BOOL* pOut) {
  return Guarded([&] { return ToBool(Src::Dec(pdecIn), Ctx{0, 0}, pOut); });
}

HRESULT VarBoolFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, VARIANT_BOOL* pOut) {
  return Guarded([&] { return ToBool(Src::Str(strIn), Ctx{lcid, dwFlags}, pOut); });
}

HRESULT VarBoolFromDisp(IDispatch* pdispIn, LCID lcid, VARIANT_BOOL* pOut) {
  return Guarded([&] { return FromDispatch<VT_BOOL>(pdispIn, lcid, 0, pOut); });
}

HRESULT VarBstrFromUI1(BYTE in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  return Guarded([&] { return ToBstr(Src::U(in), Ctx{lcid, dwFlags}, pbstrOut); });
}

HRESULT VarBstrFromI1(CHAR in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  return Guarded([&] { return ToBstr(Src::I(in), Ctx{lcid, dwFlags}, pbstrOut); });
}

HRESULT VarBstrFromI2(SHORT in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  return Guarded([&] { return ToBstr(Src::I(in), Ctx{lcid, dwFlags}, pbstrOut); });
}

HRESULT VarBstrFromUI2(USHORT in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  return Guarded([&] { return ToBstr(Src::U(in), Ctx{lcid, dwFlags}, pbstrOut); });
}

HRESULT VarBstrFromI4(LONG in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  return Guarded([&] { return ToBstr(Src::I(in), Ctx{lcid, dwFlags}, pbstrOut); });
}

HRESULT VarBstrFromUI4(ULONG in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  return Guarded([&] { return ToBstr(Src::U(in), Ctx{lcid, dwFlags}, pbstrOut); });
}

HRESULT VarBstrFromI8(LONG64 in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  return Guarded([&] { return ToBstr(Src::I(in), Ctx{lcid, dwFlags}, pbstrOut); });
}

HRESULT VarBstrFromUI8(ULONG64 in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  return Guarded([&] { return ToBstr(Src::U(in), Ctx{lcid, dwFlags}, pbstrOut); });
}

HRESULT VarBstrFromR4(FLOAT in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  return Guarded([&] { return ToBstr(Src::R4(in), Ctx{lcid, dwFlags}, pbstrOut); });
}

HRESULT VarBstrFromR8(DOUBLE in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  return Guarded([&] { return ToBstr(Src::R8(in), Ctx{lcid, dwFlags}, pbstrOut); });
}

HRESULT VarBstrFromDate(DATE in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  return Guarded([&] { return ToBstr(Src::Date(in), Ctx{lcid, dwFlags}, pbstrOut); });
}

HRESULT VarBstrFromCy(CY in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  return Guarded([&] { return ToBstr(Src::Cy(in), Ctx{lcid, dwFlags}, pbstrOut); });
}

HRESULT VarBstrFromDec(const DECIMAL* pdecIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  return Guarded([&] { return ToBstr(Src::Dec(pdecIn), Ctx{lcid, dwFlags}, pbstrOut); });
}

HRESULT VarBstrFromBool(VARIANT_BOOL in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  return Guarded([&] { return ToBstr(Src::Bool(in), Ctx{lcid, dwFlags}, pbstrOut); });
}

HRESULT VarBstrFromDisp(IDispatch* pdispIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  return Guarded([&] { return FromDispatch<VT_BSTR>(pdispIn, lcid, dwFlags | VARIANT_ALPHABOOL, pbstrOut); });
}
