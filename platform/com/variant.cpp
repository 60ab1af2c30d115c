// VariantInit, VariantClear, VariantCopy, VariantCopyInd.
#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/com/unknown.h"
#include "platform/com/vartypeinfo.h"

using gx::com_detail::ClearIfPlain;
using gx::com_detail::IsValidVariantType;
using gx::com_detail::ScalarSize;

namespace {

BSTR CopyBstr(BSTR s) {
  return SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s));
}

// Deep copy of a non-byref value into an empty `out`.
[[nodiscard]] HRESULT CopyValue(VARIANT* out, const VARIANT* src) {
  const VARTYPE vt = src->vt;
  if (vt & VT_ARRAY) {
    SAFEARRAY* copy = nullptr;
    if (src->parray) {
      const HRESULT hr = SafeArrayCopy(src->parray, &copy);
      if (FAILED(hr)) return hr;
    }
    out->vt = vt;
    out->parray = copy;
    return S_OK;
  }
  switch (vt) {
    case VT_BSTR: {
      BSTR copy = nullptr;
      if (src->bstrVal && !(copy = CopyBstr(src->bstrVal))) return E_OUTOFMEMORY;
      out->vt = VT_BSTR;
      out->bstrVal = copy;
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (src->punkVal) src->punkVal->AddRef();
      out->vt = vt;
      out->punkVal = src->punkVal;
      return S_OK;
    default:
      std::memcpy(static_cast<void*>(out), static_cast<const void*>(src), sizeof(VARIANT));
      return S_OK;
  }
}

// Deep copy of the value a byref variant points at into an empty `out`.
[[nodiscard]] HRESULT CopyReferenced(VARIANT* out, const VARIANT* src) {
  const VARTYPE base = src->vt & ~VT_BYREF;
  if (!src->byref) return E_INVALIDARG;
  if (base == VT_VARIANT) {
    const VARIANT* inner = src->pvarVal;
    if (inner->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;  // one level of indirection only
    if (!IsValidVariantType(inner->vt)) return DISP_E_BADVARTYPE;
    return (inner->vt & VT_BYREF) ? CopyReferenced(out, inner) : CopyValue(out, inner);
  }
  VARIANT value;
  VariantInit(&value);
  if (base & VT_ARRAY) {
    value.parray = *src->pparray;
  } else if (base == VT_DECIMAL) {
    value.decVal = *src->pdecVal;
  } else {
    std::memcpy(&value.llVal, src->byref, ScalarSize(base));
  }
  value.vt = base;
  return CopyValue(out, &value);
}

}  // namespace

// VariantInit and VariantClear run on every request parse: marked hot, placed with the other hot code.
[[gnu::hot]] void VariantInit(VARIANTARG* pvarg) {
  if (pvarg) VariantInitInline(pvarg);
}

[[gnu::hot]] HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  if (ClearIfPlain(pvarg)) return S_OK;  // the usual case: nothing to free
  const VARTYPE vt = pvarg->vt;
  if (!IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      if (pvarg->parray) {
        const HRESULT hr = SafeArrayDestroy(pvarg->parray);
        if (FAILED(hr)) return hr;
      }
    } else if (vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
      if (IUnknown* p = pvarg->punkVal) {
        pvarg->vt = VT_EMPTY;  // a re-entrant Release sees an empty variant
        p->Release();
      }
    }
  }
  pvarg->vt = VT_EMPTY;
  pvarg->llVal = 0;
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  if (!IsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  // Copy first: the source may live inside what the destination owns.
  VARIANT copy;
  VariantInit(&copy);
  HRESULT hr = (pvargSrc->vt & VT_BYREF)
                   ? (std::memcpy(static_cast<void*>(&copy), static_cast<const void*>(pvargSrc), sizeof(VARIANT)), S_OK)
                   : CopyValue(&copy, pvargSrc);
  if (FAILED(hr)) return hr;
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    (void)VariantClear(&copy);
    return hr;
  }
  std::memcpy(static_cast<void*>(pvargDest), static_cast<const void*>(&copy), sizeof(VARIANT));
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (!pvarDest || !pvargSrc) return E_INVALIDARG;
  if (!IsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
  VARIANT copy;
  VariantInit(&copy);
  HRESULT hr = CopyReferenced(&copy, pvargSrc);
  if (FAILED(hr)) return hr;
  hr = VariantClear(pvarDest);  // harmless when pvarDest == pvargSrc: a byref variant owns nothing
  if (FAILED(hr)) {
    (void)VariantClear(&copy);
    return hr;
  }
  std::memcpy(static_cast<void*>(pvarDest), static_cast<const void*>(&copy), sizeof(VARIANT));
  return S_OK;
}
