// Plain [in] VARIANT arguments for tests of the COM faces: nothing to free (no strings, no references).
#pragma once

#include "platform/com/com.h"

namespace gxtest {

inline VARIANT Empty() {
  VARIANT v;
  VariantInit(&v);
  return v;
}
inline VARIANT I4(LONG x) {
  VARIANT v = Empty();
  v.vt = VT_I4;
  v.lVal = x;
  return v;
}
inline VARIANT R8(double x) {
  VARIANT v = Empty();
  v.vt = VT_R8;
  v.dblVal = x;
  return v;
}
inline VARIANT Bool(bool x) {
  VARIANT v = Empty();
  v.vt = VT_BOOL;
  v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

}  // namespace gxtest
