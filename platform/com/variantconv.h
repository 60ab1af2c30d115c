// The typed conversions of OLE Automation, Var<To>From<From>, beneath VariantChangeType(Ex).
//
// Each writes the converted value to its out-parameter and returns S_OK, or returns a failure and leaves the
// out-parameter alone:
//   DISP_E_OVERFLOW      the value does not fit the target type (after rounding);
//   DISP_E_TYPEMISMATCH  text that is no number (NULL text included), an object without a value property;
//   E_INVALIDARG         an invalid DECIMAL (scale above 28 or sign bits other than 0x80);
//   E_OUTOFMEMORY        a BSTR result could not be allocated.
// Rules: reals, currency and decimals round half to even to integers (0.5 -> 0, 1.5 -> 2, -0.5 -> an unsigned
// type gives 0); BOOL converts to integers by its 16-bit value (VARIANT_TRUE -> UI1 255, wraps without
// overflow); any non-zero number is VARIANT_TRUE; VarI8FromCy rounds negative values down (as the platform
// does). Text follows the en-US rules whatever the lcid and the process locale: '.' decimal point, ','
// thousands separator, '$' currency, blanks before and after. VarBoolFromStr accepts "True"/"False" in any
// case, "#TRUE#"/"#FALSE#" in capitals, and numbers. VarBstrFromR8 writes 15 significant digits, VarBstrFromR4
// 7 (exponent form "1E+15" at or beyond that many integer digits and below 1E-4); VarBstrFromCy and
// VarBstrFromDec write the exact value without trailing zeros; VarBstrFromBool writes "True"/"False";
// VarBstrFromDate writes the en-US date ("M/D/YYYY h:mm:ss AM"). Reading dates from text is not supported:
// VarDateFromStr returns DISP_E_TYPEMISMATCH. The *FromDisp functions read the object's value property
// (IDispatch::Invoke of DISPID_VALUE, property get) and convert what it gives.
// Who frees: a BSTR result belongs to the caller (SysFreeString).
//
// VariantChangeType(Ex) (variant.h) is built on these, with its own rules on top: a VT_BYREF source is read
// through its reference (a NULL reference gives DISP_E_TYPEMISMATCH); the same type copies; any type but
// VT_NULL converts to VT_EMPTY; VT_NULL converts only to VT_NULL; VT_ERROR only to VT_ERROR; arrays only to
// their own type; signed <-> unsigned integers of one size keep their bits (I1 -1 -> UI1 255) where the typed
// functions overflow; BOOL -> BSTR gives "-1"/"0" unless VARIANT_ALPHABOOL (or VARIANT_LOCALBOOL) asks for
// "True"/"False"; VT_EMPTY gives 0, "" or VARIANT_FALSE; a VT_DISPATCH source is asked for its value property
// unless VARIANT_NOVALUEPROP (DISP_E_TYPEMISMATCH then); VT_UNKNOWN <-> VT_DISPATCH go through
// QueryInterface; target types outside the automation set give DISP_E_BADVARTYPE.
#pragma once

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

using LONG64 = LONGLONG;
using ULONG64 = ULONGLONG;

// To UI1.
GX_EXPORT HRESULT VarUI1FromI1(CHAR in, BYTE* pOut);
GX_EXPORT HRESULT VarUI1FromI2(SHORT in, BYTE* pOut);
GX_EXPORT HRESULT VarUI1FromUI2(USHORT in, BYTE* pOut);
GX_EXPORT HRESULT VarUI1FromI4(LONG in, BYTE* pOut);
GX_EXPORT HRESULT VarUI1FromUI4(ULONG in, BYTE* pOut);
GX_EXPORT HRESULT VarUI1FromI8(LONG64 in, BYTE* pOut);
GX_EXPORT HRESULT VarUI1FromUI8(ULONG64 in, BYTE* pOut);
GX_EXPORT HRESULT VarUI1FromR4(FLOAT in, BYTE* pOut);
GX_EXPORT HRESULT VarUI1FromR8(DOUBLE in, BYTE* pOut);
GX_EXPORT HRESULT VarUI1FromDate(DATE in, BYTE* pOut);
GX_EXPORT HRESULT VarUI1FromCy(CY in, BYTE* pOut);
GX_EXPORT HRESULT VarUI1FromDec(const DECIMAL* pdecIn, BYTE* pOut);
GX_EXPORT HRESULT VarUI1FromBool(VARIANT_BOOL in, BYTE* pOut);
GX_EXPORT HRESULT VarUI1FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, BYTE* pOut);
GX_EXPORT HRESULT VarUI1FromDisp(IDispatch* pdispIn, LCID lcid, BYTE* pOut);

// To I1.
GX_EXPORT HRESULT VarI1FromUI1(BYTE in, CHAR* pOut);
GX_EXPORT HRESULT VarI1FromI2(SHORT in, CHAR* pOut);
GX_EXPORT HRESULT VarI1FromUI2(USHORT in, CHAR* pOut);
GX_EXPORT HRESULT VarI1FromI4(LONG in, CHAR* pOut);
GX_EXPORT HRESULT VarI1FromUI4(ULONG in, CHAR* pOut);
GX_EXPORT HRESULT VarI1FromI8(LONG64 in, CHAR* pOut);
GX_EXPORT HRESULT VarI1FromUI8(ULONG64 in, CHAR* pOut);
GX_EXPORT HRESULT VarI1FromR4(FLOAT in, CHAR* pOut);
GX_EXPORT HRESULT VarI1FromR8(DOUBLE in, CHAR* pOut);
GX_EXPORT HRESULT VarI1FromDate(DATE in, CHAR* pOut);
GX_EXPORT HRESULT VarI1FromCy(CY in, CHAR* pOut);
GX_EXPORT HRESULT VarI1FromDec(const DECIMAL* pdecIn, CHAR* pOut);
GX_EXPORT HRESULT VarI1FromBool(VARIANT_BOOL in, CHAR* pOut);
GX_EXPORT HRESULT VarI1FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, CHAR* pOut);
GX_EXPORT HRESULT VarI1FromDisp(IDispatch* pdispIn, LCID lcid, CHAR* pOut);

// To I2.
GX_EXPORT HRESULT VarI2FromUI1(BYTE in, SHORT* pOut);
GX_EXPORT HRESULT VarI2FromI1(CHAR in, SHORT* pOut);
GX_EXPORT HRESULT VarI2FromUI2(USHORT in, SHORT* pOut);
GX_EXPORT HRESULT VarI2FromI4(LONG in, SHORT* pOut);
GX_EXPORT HRESULT VarI2FromUI4(ULONG in, SHORT* pOut);
GX_EXPORT HRESULT VarI2FromI8(LONG64 in, SHORT* pOut);
GX_EXPORT HRESULT VarI2FromUI8(ULONG64 in, SHORT* pOut);
GX_EXPORT HRESULT VarI2FromR4(FLOAT in, SHORT* pOut);
GX_EXPORT HRESULT VarI2FromR8(DOUBLE in, SHORT* pOut);
GX_EXPORT HRESULT VarI2FromDate(DATE in, SHORT* pOut);
GX_EXPORT HRESULT VarI2FromCy(CY in, SHORT* pOut);
GX_EXPORT HRESULT VarI2FromDec(const DECIMAL* pdecIn, SHORT* pOut);
GX_EXPORT HRESULT VarI2FromBool(VARIANT_BOOL in, SHORT* pOut);
GX_EXPORT HRESULT VarI2FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, SHORT* pOut);
GX_EXPORT HRESULT VarI2FromDisp(IDispatch* pdispIn, LCID lcid, SHORT* pOut);

// To UI2.
GX_EXPORT HRESULT VarUI2FromUI1(BYTE in, USHORT* pOut);
GX_EXPORT HRESULT VarUI2FromI1(CHAR in, USHORT* pOut);
GX_EXPORT HRESULT VarUI2FromI2(SHORT in, USHORT* pOut);
GX_EXPORT HRESULT VarUI2FromI4(LONG in, USHORT* pOut);
GX_EXPORT HRESULT VarUI2FromUI4(ULONG in, USHORT* pOut);
GX_EXPORT HRESULT VarUI2FromI8(LONG64 in, USHORT* pOut);
GX_EXPORT HRESULT VarUI2FromUI8(ULONG64 in, USHORT* pOut);
GX_EXPORT HRESULT VarUI2FromR4(FLOAT in, USHORT* pOut);
GX_EXPORT HRESULT VarUI2FromR8(DOUBLE in, USHORT* pOut);
GX_EXPORT HRESULT VarUI2FromDate(DATE in, USHORT* pOut);
GX_EXPORT HRESULT VarUI2FromCy(CY in, USHORT* pOut);
GX_EXPORT HRESULT VarUI2FromDec(const DECIMAL* pdecIn, USHORT* pOut);
GX_EXPORT HRESULT VarUI2FromBool(VARIANT_BOOL in, USHORT* pOut);
GX_EXPORT HRESULT VarUI2FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, USHORT* pOut);
GX_EXPORT HRESULT VarUI2FromDisp(IDispatch* pdispIn, LCID lcid, USHORT* pOut);

// To I4.
GX_EXPORT HRESULT VarI4FromUI1(BYTE in, LONG* pOut);
GX_EXPORT HRESULT VarI4FromI1(CHAR in, LONG* pOut);
GX_EXPORT HRESULT VarI4FromI2(SHORT in, LONG* pOut);
GX_EXPORT HRESULT VarI4FromUI2(USHORT in, LONG* pOut);
GX_EXPORT HRESULT VarI4FromUI4(ULONG in, LONG* pOut);
GX_EXPORT HRESULT VarI4FromI8(LONG64 in, LONG* pOut);
GX_EXPORT HRESULT VarI4FromUI8(ULONG64 in, LONG* pOut);
GX_EXPORT HRESULT VarI4FromR4(FLOAT in, LONG* pOut);
GX_EXPORT HRESULT VarI4FromR8(DOUBLE in, LONG* pOut);
GX_EXPORT HRESULT VarI4FromDate(DATE in, LONG* pOut);
GX_EXPORT HRESULT VarI4FromCy(CY in, LONG* pOut);
GX_EXPORT HRESULT VarI4FromDec(const DECIMAL* pdecIn, LONG* pOut);
GX_EXPORT HRESULT VarI4FromBool(VARIANT_BOOL in, LONG* pOut);
GX_EXPORT HRESULT VarI4FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, LONG* pOut);
GX_EXPORT HRESULT VarI4FromDisp(IDispatch* pdispIn, LCID lcid, LONG* pOut);

// To UI4.
GX_EXPORT HRESULT VarUI4FromUI1(BYTE in, ULONG* pOut);
GX_EXPORT HRESULT VarUI4FromI1(CHAR in, ULONG* pOut);
GX_EXPORT HRESULT VarUI4FromI2(SHORT in, ULONG* pOut);
GX_EXPORT HRESULT VarUI4FromUI2(USHORT in, ULONG* pOut);
GX_EXPORT HRESULT VarUI4FromI4(LONG in, ULONG* pOut);
GX_EXPORT HRESULT VarUI4FromI8(LONG64 in, ULONG* pOut);
GX_EXPORT HRESULT VarUI4FromUI8(ULONG64 in, ULONG* pOut);
GX_EXPORT HRESULT VarUI4FromR4(FLOAT in, ULONG* pOut);
GX_EXPORT HRESULT VarUI4FromR8(DOUBLE in, ULONG* pOut);
GX_EXPORT HRESULT VarUI4FromDate(DATE in, ULONG* pOut);
GX_EXPORT HRESULT VarUI4FromCy(CY in, ULONG* pOut);
GX_EXPORT HRESULT VarUI4FromDec(const DECIMAL* pdecIn, ULONG* pOut);
GX_EXPORT HRESULT VarUI4FromBool(VARIANT_BOOL in, ULONG* pOut);
GX_EXPORT HRESULT VarUI4FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, ULONG* pOut);
GX_EXPORT HRESULT VarUI4FromDisp(IDispatch* pdispIn, LCID lcid, ULONG* pOut);

// To I8.
GX_EXPORT HRESULT VarI8FromUI1(BYTE in, LONG64* pOut);
GX_EXPORT HRESULT VarI8FromI1(CHAR in, LONG64* pOut);
GX_EXPORT HRESULT VarI8FromI2(SHORT in, LONG64* pOut);
GX_EXPORT HRESULT VarI8FromUI2(USHORT in, LONG64* pOut);
GX_EXPORT HRESULT VarI8FromI4(LONG in, LONG64* pOut);
GX_EXPORT HRESULT VarI8FromUI4(ULONG in, LONG64* pOut);
GX_EXPORT HRESULT VarI8FromUI8(ULONG64 in, LONG64* pOut);
GX_EXPORT HRESULT VarI8FromR4(FLOAT in, LONG64* pOut);
GX_EXPORT HRESULT VarI8FromR8(DOUBLE in, LONG64* pOut);
GX_EXPORT HRESULT VarI8FromDate(DATE in, LONG64* pOut);
GX_EXPORT HRESULT VarI8FromCy(CY in, LONG64* pOut);
GX_EXPORT HRESULT VarI8FromDec(const DECIMAL* pdecIn, LONG64* pOut);
GX_EXPORT HRESULT VarI8FromBool(VARIANT_BOOL in, LONG64* pOut);
GX_EXPORT HRESULT VarI8FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, LONG64* pOut);
GX_EXPORT HRESULT VarI8FromDisp(IDispatch* pdispIn, LCID lcid, LONG64* pOut);

// To UI8.
GX_EXPORT HRESULT VarUI8FromUI1(BYTE in, ULONG64* pOut);
GX_EXPORT HRESULT VarUI8FromI1(CHAR in, ULONG64* pOut);
GX_EXPORT HRESULT VarUI8FromI2(SHORT in, ULONG64* pOut);
GX_EXPORT HRESULT VarUI8FromUI2(USHORT in, ULONG64* pOut);
GX_EXPORT HRESULT VarUI8FromI4(LONG in, ULONG64* pOut);
GX_EXPORT HRESULT VarUI8FromUI4(ULONG in, ULONG64* pOut);
GX_EXPORT HRESULT VarUI8FromI8(LONG64 in, ULONG64* pOut);
GX_EXPORT HRESULT VarUI8FromR4(FLOAT in, ULONG64* pOut);
GX_EXPORT HRESULT VarUI8FromR8(DOUBLE in, ULONG64* pOut);
GX_EXPORT HRESULT VarUI8FromDate(DATE in, ULONG64* pOut);
GX_EXPORT HRESULT VarUI8FromCy(CY in, ULONG64* pOut);
GX_EXPORT HRESULT VarUI8FromDec(const DECIMAL* pdecIn, ULONG64* pOut);
GX_EXPORT HRESULT VarUI8FromBool(VARIANT_BOOL in, ULONG64* pOut);
GX_EXPORT HRESULT VarUI8FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, ULONG64* pOut);
GX_EXPORT HRESULT VarUI8FromDisp(IDispatch* pdispIn, LCID lcid, ULONG64* pOut);

// To R4.
GX_EXPORT HRESULT VarR4FromUI1(BYTE in, FLOAT* pOut);
GX_EXPORT HRESULT VarR4FromI1(CHAR in, FLOAT* pOut);
GX_EXPORT HRESULT VarR4FromI2(SHORT in, FLOAT* pOut);
GX_EXPORT HRESULT VarR4FromUI2(USHORT in, FLOAT* pOut);
GX_EXPORT HRESULT VarR4FromI4(LONG in, FLOAT* pOut);
GX_EXPORT HRESULT VarR4FromUI4(ULONG in, FLOAT* pOut);
GX_EXPORT HRESULT VarR4FromI8(LONG64 in, FLOAT* pOut);
GX_EXPORT HRESULT VarR4FromUI8(ULONG64 in, FLOAT* pOut);
GX_EXPORT HRESULT VarR4FromR8(DOUBLE in, FLOAT* pOut);
GX_EXPORT HRESULT VarR4FromDate(DATE in, FLOAT* pOut);
GX_EXPORT HRESULT VarR4FromCy(CY in, FLOAT* pOut);
GX_EXPORT HRESULT VarR4FromDec(const DECIMAL* pdecIn, FLOAT* pOut);
GX_EXPORT HRESULT VarR4FromBool(VARIANT_BOOL in, FLOAT* pOut);
GX_EXPORT HRESULT VarR4FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, FLOAT* pOut);
GX_EXPORT HRESULT VarR4FromDisp(IDispatch* pdispIn, LCID lcid, FLOAT* pOut);

// To R8.
GX_EXPORT HRESULT VarR8FromUI1(BYTE in, DOUBLE* pOut);
GX_EXPORT HRESULT VarR8FromI1(CHAR in, DOUBLE* pOut);
GX_EXPORT HRESULT VarR8FromI2(SHORT in, DOUBLE* pOut);
GX_EXPORT HRESULT VarR8FromUI2(USHORT in, DOUBLE* pOut);
GX_EXPORT HRESULT VarR8FromI4(LONG in, DOUBLE* pOut);
GX_EXPORT HRESULT VarR8FromUI4(ULONG in, DOUBLE* pOut);
GX_EXPORT HRESULT VarR8FromI8(LONG64 in, DOUBLE* pOut);
GX_EXPORT HRESULT VarR8FromUI8(ULONG64 in, DOUBLE* pOut);
GX_EXPORT HRESULT VarR8FromR4(FLOAT in, DOUBLE* pOut);
GX_EXPORT HRESULT VarR8FromDate(DATE in, DOUBLE* pOut);
GX_EXPORT HRESULT VarR8FromCy(CY in, DOUBLE* pOut);
GX_EXPORT HRESULT VarR8FromDec(const DECIMAL* pdecIn, DOUBLE* pOut);
GX_EXPORT HRESULT VarR8FromBool(VARIANT_BOOL in, DOUBLE* pOut);
GX_EXPORT HRESULT VarR8FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DOUBLE* pOut);
GX_EXPORT HRESULT VarR8FromDisp(IDispatch* pdispIn, LCID lcid, DOUBLE* pOut);

// To Date.
GX_EXPORT HRESULT VarDateFromUI1(BYTE in, DATE* pOut);
GX_EXPORT HRESULT VarDateFromI1(CHAR in, DATE* pOut);
GX_EXPORT HRESULT VarDateFromI2(SHORT in, DATE* pOut);
GX_EXPORT HRESULT VarDateFromUI2(USHORT in, DATE* pOut);
GX_EXPORT HRESULT VarDateFromI4(LONG in, DATE* pOut);
GX_EXPORT HRESULT VarDateFromUI4(ULONG in, DATE* pOut);
GX_EXPORT HRESULT VarDateFromI8(LONG64 in, DATE* pOut);
GX_EXPORT HRESULT VarDateFromUI8(ULONG64 in, DATE* pOut);
GX_EXPORT HRESULT VarDateFromR4(FLOAT in, DATE* pOut);
GX_EXPORT HRESULT VarDateFromR8(DOUBLE in, DATE* pOut);
GX_EXPORT HRESULT VarDateFromCy(CY in, DATE* pOut);
GX_EXPORT HRESULT VarDateFromDec(const DECIMAL* pdecIn, DATE* pOut);
GX_EXPORT HRESULT VarDateFromBool(VARIANT_BOOL in, DATE* pOut);
GX_EXPORT HRESULT VarDateFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DATE* pOut);
GX_EXPORT HRESULT VarDateFromDisp(IDispatch* pdispIn, LCID lcid, DATE* pOut);

// To Cy.
GX_EXPORT HRESULT VarCyFromUI1(BYTE in, CY* pOut);
GX_EXPORT HRESULT VarCyFromI1(CHAR in, CY* pOut);
GX_EXPORT HRESULT VarCyFromI2(SHORT in, CY* pOut);
GX_EXPORT HRESULT VarCyFromUI2(USHORT in, CY* pOut);
GX_EXPORT HRESULT VarCyFromI4(LONG in, CY* pOut);
GX_EXPORT HRESULT VarCyFromUI4(ULONG in, CY* pOut);
GX_EXPORT HRESULT VarCyFromI8(LONG64 in, CY* pOut);
GX_EXPORT HRESULT VarCyFromUI8(ULONG64 in, CY* pOut);
GX_EXPORT HRESULT VarCyFromR4(FLOAT in, CY* pOut);
GX_EXPORT HRESULT VarCyFromR8(DOUBLE in, CY* pOut);
GX_EXPORT HRESULT VarCyFromDate(DATE in, CY* pOut);
GX_EXPORT HRESULT VarCyFromDec(const DECIMAL* pdecIn, CY* pOut);
GX_EXPORT HRESULT VarCyFromBool(VARIANT_BOOL in, CY* pOut);
GX_EXPORT HRESULT VarCyFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, CY* pOut);
GX_EXPORT HRESULT VarCyFromDisp(IDispatch* pdispIn, LCID lcid, CY* pOut);

// To Dec.
GX_EXPORT HRESULT VarDecFromUI1(BYTE in, DECIMAL* pOut);
GX_EXPORT HRESULT VarDecFromI1(CHAR in, DECIMAL* pOut);
GX_EXPORT HRESULT VarDecFromI2(SHORT in, DECIMAL* pOut);
GX_EXPORT HRESULT VarDecFromUI2(USHORT in, DECIMAL* pOut);
GX_EXPORT HRESULT VarDecFromI4(LONG in, DECIMAL* pOut);
GX_EXPORT HRESULT VarDecFromUI4(ULONG in, DECIMAL* pOut);
GX_EXPORT HRESULT VarDecFromI8(LONG64 in, DECIMAL* pOut);
GX_EXPORT HRESULT VarDecFromUI8(ULONG64 in, DECIMAL* pOut);
GX_EXPORT HRESULT VarDecFromR4(FLOAT in, DECIMAL* pOut);
GX_EXPORT HRESULT VarDecFromR8(DOUBLE in, DECIMAL* pOut);
GX_EXPORT HRESULT VarDecFromDate(DATE in, DECIMAL* pOut);
GX_EXPORT HRESULT VarDecFromCy(CY in, DECIMAL* pOut);
GX_EXPORT HRESULT VarDecFromBool(VARIANT_BOOL in, DECIMAL* pOut);
GX_EXPORT HRESULT VarDecFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DECIMAL* pOut);
GX_EXPORT HRESULT VarDecFromDisp(IDispatch* pdispIn, LCID lcid, DECIMAL* pOut);

// To Bool.
GX_EXPORT HRESULT VarBoolFromUI1(BYTE in, VARIANT_BOOL* pOut);
GX_EXPORT HRESULT VarBoolFromI1(CHAR in, VARIANT_BOOL* pOut);
GX_EXPORT HRESULT VarBoolFromI2(SHORT in, VARIANT_BOOL* pOut);
GX_EXPORT HRESULT VarBoolFromUI2(USHORT in, VARIANT_BOOL* pOut);
GX_EXPORT HRESULT VarBoolFromI4(LONG in, VARIANT_BOOL* pOut);
GX_EXPORT HRESULT VarBoolFromUI4(ULONG in, VARIANT_BOOL* pOut);
GX_EXPORT HRESULT VarBoolFromI8(LONG64 in, VARIANT_BOOL* pOut);
GX_EXPORT HRESULT VarBoolFromUI8(ULONG64 in, VARIANT_BOOL* pOut);
GX_EXPORT HRESULT VarBoolFromR4(FLOAT in, VARIANT_BOOL* pOut);
GX_EXPORT HRESULT VarBoolFromR8(DOUBLE in, VARIANT_BOOL* pOut);
GX_EXPORT HRESULT VarBoolFromDate(DATE in, VARIANT_BOOL* pOut);
GX_EXPORT HRESULT VarBoolFromCy(CY in, VARIANT_BOOL* pOut);
GX_EXPORT HRESULT VarBoolFromDec(const DECIMAL* pdecIn, VARIANT_BOOL* pOut);
GX_EXPORT HRESULT VarBoolFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, VARIANT_BOOL* pOut);
GX_EXPORT HRESULT VarBoolFromDisp(IDispatch* pdispIn, LCID lcid, VARIANT_BOOL* pOut);

// To Bstr.
GX_EXPORT HRESULT VarBstrFromUI1(BYTE in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
GX_EXPORT HRESULT VarBstrFromI1(CHAR in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
GX_EXPORT HRESULT VarBstrFromI2(SHORT in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
GX_EXPORT HRESULT VarBstrFromUI2(USHORT in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
GX_EXPORT HRESULT VarBstrFromI4(LONG in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
GX_EXPORT HRESULT VarBstrFromUI4(ULONG in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
GX_EXPORT HRESULT VarBstrFromI8(LONG64 in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
GX_EXPORT HRESULT VarBstrFromUI8(ULONG64 in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
GX_EXPORT HRESULT VarBstrFromR4(FLOAT in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
GX_EXPORT HRESULT VarBstrFromR8(DOUBLE in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
GX_EXPORT HRESULT VarBstrFromDate(DATE in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
GX_EXPORT HRESULT VarBstrFromCy(CY in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
GX_EXPORT HRESULT VarBstrFromDec(const DECIMAL* pdecIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
GX_EXPORT HRESULT VarBstrFromBool(VARIANT_BOOL in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
GX_EXPORT HRESULT VarBstrFromDisp(IDispatch* pdispIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
