#include "dataservices/vivorizavuzuvov/caseidlist.h"

#include <new>

HRESULT ReadCaseIds(SAFEARRAY* array, std::vector<LONG>* ids) {
  ids->clear();
  if (!array || SafeArrayGetDim(array) != 1) return S_OK;
  VARTYPE type = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(array, &type))) return S_OK;
  if (type != VT_I2 && type != VT_I4 && type != VT_VARIANT) return S_OK;
  LONG lower = 0, upper = -1;
  HRESULT hr = SafeArrayGetLBound(array, 1, &lower);
  if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(array, 1, &upper);
  if (FAILED(hr)) return hr;
  void* data = nullptr;
  hr = SafeArrayAccessData(array, &data);
  if (FAILED(hr)) return hr;
  try {
    for (LONG i = 0; upper >= lower && i <= upper - lower; ++i) {
      if (type == VT_I2) {
        ids->push_back(static_cast<const SHORT*>(data)[i]);
      } else if (type == VT_I4) {
        ids->push_back(static_cast<const LONG*>(data)[i]);
      } else {
        VARIANT converted;
        VariantInit(&converted);
        hr = VariantChangeType(&converted, &static_cast<VARIANT*>(data)[i], 0, VT_I4);
        if (FAILED(hr)) break;
        ids->push_back(converted.lVal);
      }
    }
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  (void)SafeArrayUnaccessData(array);
  if (FAILED(hr)) ids->clear();
  return SUCCEEDED(hr) ? S_OK : hr;
}
