// Internal: facts about VARTYPEs shared by the variant, safe-array and conversion code.
#pragma once

#include <cstddef>

#include "platform/com/variant.h"

namespace gx::com_detail {

// Size in bytes of one value of a base type as stored in a VARIANT or a SAFEARRAY; 0 for types that have no
// storable value (VT_EMPTY, VT_NULL, unsupported types).
constexpr size_t ScalarSize(VARTYPE base) {
  switch (base) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return sizeof(void*);
    case VT_DECIMAL:
      return sizeof(DECIMAL);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

// Types 0 to 7 (EMPTY, NULL, I2, I4, R4, R8, CY, DATE): valid for a VARIANT, and owning nothing that
// clearing it would free, so that clearing one is only resetting it.
constexpr bool IsPlainLowType(VARTYPE vt) { return vt < VT_BSTR; }

// Clears *v as VariantClear does when it holds a plain type (see above), in line; false, and nothing done,
// for any other type.
inline bool ClearIfPlain(VARIANT* v) noexcept {
  if (!IsPlainLowType(v->vt)) return false;
  v->vt = VT_EMPTY;
  v->llVal = 0;
  return true;
}

// A VARTYPE a VARIANT may carry (VT_RECORD and the property-set-only types are not supported).
constexpr bool IsValidVariantType(VARTYPE vt) {
  if (vt & (VT_VECTOR | VT_RESERVED)) return false;
  const VARTYPE base = vt & VT_TYPEMASK;
  const bool byref = (vt & VT_BYREF) != 0;
  const bool array = (vt & VT_ARRAY) != 0;
  switch (base) {
    case VT_EMPTY:
    case VT_NULL:
      return !byref && !array;
    case VT_VARIANT:
      return byref || array;
    default:
      return ScalarSize(base) != 0;
  }
}

}  // namespace gx::com_detail
