// VariantChangeType / VariantChangeTypeEx: the OLE Automation coercion of one VARIANT to another type, built
// on the typed conversions (convcore.h).
//
// Order of checks: the target type (DISP_E_BADVARTYPE), the source type (DISP_E_BADVARTYPE), a NULL
// reference (DISP_E_TYPEMISMATCH), then the conversion itself. The result is built aside and the
// destination is cleared and replaced only on success, so a failed call leaves it untouched and
// pvargDest == pvarSrc is allowed.
#include <cstring>

#include "platform/com/convcore.h"
#include "platform/com/unknown.h"
#include "platform/com/vartypeinfo.h"

using namespace gx::com_detail;

namespace {

bool IsValidTarget(VARTYPE vt) {
  if (vt & (VT_BYREF | VT_VECTOR | VT_RESERVED)) return false;
  if (vt & VT_ARRAY) return IsValidVariantType(vt);
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_DECIMAL: case VT_I1:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

size_t IntegerSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: return 4;
    case VT_I8: case VT_UI8: return 8;
    default: return 0;
  }
}

bool IsNumeric(VARTYPE vt) {
  return IntegerSize(vt) != 0 || vt == VT_R4 || vt == VT_R8 || vt == VT_CY || vt == VT_DATE ||
         vt == VT_DECIMAL || vt == VT_BOOL;
}

// A shallow, non-reference view of what `src` holds or points at (owns nothing).
[[nodiscard]] HRESULT Dereference(const VARIANT* src, VARIANT* view) {
  if (!(src->vt & VT_BYREF)) {
    std::memcpy(static_cast<void*>(view), static_cast<const void*>(src), sizeof(VARIANT));
    return S_OK;
  }
  if (!src->byref) return DISP_E_TYPEMISMATCH;
  const VARTYPE base = src->vt & ~VT_BYREF;
  if (base == VT_VARIANT) {
    const VARIANT* inner = src->pvarVal;
    if (inner->vt == (VT_BYREF | VT_VARIANT)) return DISP_E_TYPEMISMATCH;  // one level only
    if (!IsValidVariantType(inner->vt)) return DISP_E_BADVARTYPE;
    return Dereference(inner, view);
  }
  VariantInit(view);
  if (base & VT_ARRAY)
    view->parray = *src->pparray;
  else if (base == VT_DECIMAL)
    view->decVal = *src->pdecVal;
  else
    std::memcpy(&view->llVal, src->byref, ScalarSize(base));
  view->vt = base;
  return S_OK;
}

Src SourceOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_I1: return Src::I(static_cast<signed char>(v.cVal));
    case VT_UI1: return Src::U(v.bVal);
    case VT_I2: return Src::I(v.iVal);
    case VT_UI2: return Src::U(v.uiVal);
    case VT_I4: case VT_INT: return Src::I(v.lVal);
    case VT_UI4: case VT_UINT: return Src::U(v.ulVal);
    case VT_I8: return Src::I(v.llVal);
    case VT_UI8: return Src::U(v.ullVal);
    case VT_R4: return Src::R4(v.fltVal);
    case VT_R8: return Src::R8(v.dblVal);
    case VT_DATE: return Src::Date(v.date);
    case VT_CY: return Src::Cy(v.cyVal);
    case VT_DECIMAL: return Src::Dec(&v.decVal);
    case VT_BOOL: return Src::Bool(v.boolVal);
    case VT_BSTR: return Src::Str(v.bstrVal ? v.bstrVal : u"");
    default: return Src::I(0);  // VT_EMPTY
  }
}

// Converts a number, bool, string or empty value to a scalar target type.
[[nodiscard]] HRESULT ConvertScalar(const VARIANT& from, LCID lcid, USHORT flags, VARTYPE vt, VARIANT* out) {
  Src s = SourceOf(from);
  const Ctx ctx{lcid, 0};
  HRESULT hr = E_UNEXPECTED;
  switch (vt) {
    case VT_I1: hr = ToI1(s, ctx, &out->cVal); break;
    case VT_UI1: hr = ToUI1(s, ctx, &out->bVal); break;
    case VT_I2: hr = ToI2(s, ctx, &out->iVal); break;
    case VT_UI2: hr = ToUI2(s, ctx, &out->uiVal); break;
    case VT_I4: case VT_INT: hr = ToI4(s, ctx, &out->lVal); break;
    case VT_UI4: case VT_UINT: hr = ToUI4(s, ctx, &out->ulVal); break;
    case VT_I8: hr = ToI8(s, ctx, &out->llVal); break;
    case VT_UI8: hr = ToUI8(s, ctx, &out->ullVal); break;
    case VT_R4: hr = ToR4(s, ctx, &out->fltVal); break;
    case VT_R8: hr = ToR8(s, ctx, &out->dblVal); break;
    case VT_DATE: hr = ToDate(s, ctx, &out->date); break;
    case VT_CY: hr = ToCy(s, ctx, &out->cyVal); break;
    case VT_BOOL: hr = ToBool(s, ctx, &out->boolVal); break;
    case VT_DECIMAL: {
      DECIMAL d{};
      hr = ToDec(s, ctx, &d);
      if (SUCCEEDED(hr)) out->decVal = d;
      break;
    }
    case VT_BSTR:
      if (from.vt == VT_EMPTY) {
        s = Src::Str(u"");
      } else if (from.vt == VT_BOOL && !(flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))) {
        s = Src::I(from.boolVal);  // "-1" / "0" unless text is asked for
      }
      hr = ToBstr(s, ctx, &out->bstrVal);
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  if (SUCCEEDED(hr)) out->vt = vt;
  return hr;
}

[[nodiscard]] HRESULT Coerce(const VARIANT& from, LCID lcid, USHORT flags, VARTYPE vt, VARIANT* out);

// An object converted to a value type through its value property (DISPID_VALUE, property get).
[[nodiscard]] HRESULT FromValueProperty(IDispatch* disp, LCID lcid, USHORT flags, VARTYPE vt, VARIANT* out) {
  if ((flags & VARIANT_NOVALUEPROP) || !disp) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = disp->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
  if (SUCCEEDED(hr)) {
    VARIANT view;
    hr = IsValidVariantType(value.vt) ? Dereference(&value, &view) : DISP_E_BADVARTYPE;
    if (SUCCEEDED(hr)) hr = Coerce(view, lcid, flags | VARIANT_NOVALUEPROP, vt, out);
  }
  (void)VariantClear(&value);
  return hr;
}

[[nodiscard]] HRESULT Coerce(const VARIANT& from, LCID lcid, USHORT flags, VARTYPE vt, VARIANT* out) {
  const VARTYPE fvt = from.vt;
  if (fvt == vt) return VariantCopy(out, &from);
  if (vt == VT_EMPTY) {
    if (fvt == VT_NULL) return DISP_E_TYPEMISMATCH;
    out->vt = VT_EMPTY;
    return S_OK;
  }
  if (vt == VT_NULL) {
    if (fvt != VT_EMPTY && fvt != VT_BSTR && !IsNumeric(fvt)) return DISP_E_TYPEMISMATCH;
    out->vt = VT_NULL;
    return S_OK;
  }
  if (fvt == VT_NULL || fvt == VT_ERROR || (fvt & VT_ARRAY) || vt == VT_ERROR || (vt & VT_ARRAY))
    return DISP_E_TYPEMISMATCH;

  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    if (fvt != VT_UNKNOWN && fvt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    IUnknown* p = from.punkVal;
    if (vt == VT_UNKNOWN) {
      if (p) p->AddRef();
      out->punkVal = p;
    } else {
      IDispatch* d = nullptr;
      if (p) {
        const HRESULT hr = p->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
        if (FAILED(hr)) return hr;
      }
      out->pdispVal = d;
    }
    out->vt = vt;
    return S_OK;
  }
  if (fvt == VT_DISPATCH) return FromValueProperty(from.pdispVal, lcid, flags, vt, out);
  if (fvt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;

  // Integers of one size, signed and unsigned: the bits are kept (I1 -1 -> UI1 255).
  const size_t size = IntegerSize(fvt);
  if (size && size == IntegerSize(vt)) {
    out->llVal = 0;
    std::memcpy(&out->llVal, &from.llVal, size);
    out->vt = vt;
    return S_OK;
  }
  return ConvertScalar(from, lcid, flags, vt, out);
}

}  // namespace

HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags, VARTYPE vt) {
  if (!pvargDest || !pvarSrc) return E_INVALIDARG;
  if (!IsValidTarget(vt)) return DISP_E_BADVARTYPE;
  if (!IsValidVariantType(pvarSrc->vt)) return DISP_E_BADVARTYPE;
  return Guarded([&] {
    VARIANT view;
    HRESULT hr = Dereference(pvarSrc, &view);
    if (FAILED(hr)) return hr;
    VARIANT result;
    VariantInit(&result);
    hr = Coerce(view, lcid, wFlags, vt, &result);
    if (FAILED(hr)) return hr;
    hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
      (void)VariantClear(&result);
      return hr;
    }
    std::memcpy(static_cast<void*>(pvargDest), static_cast<const void*>(&result), sizeof(VARIANT));
    return S_OK;
  });
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
  return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
