// SAFEARRAY operations of the platform.
//
// Ownership: SafeArrayDestroy frees the elements (BSTRs freed, interfaces released, VARIANTs cleared) and the
// descriptor; it is refused with DISP_E_ARRAYISLOCKED while the array is locked. SafeArrayGetElement returns
// copies (caller frees); SafeArrayPutElement stores copies.
//
// Shape: SafeArrayCreate takes the bounds left-most dimension first and stores them in rgsabound right-most
// first; dimension numbers (GetLBound/GetUBound) count from 1 at the left; rgIndices[0] is the left-most
// index and varies fastest in memory; SafeArrayRedim changes rgsabound[0] (the slowest dimension).
// Limits: creation fails (NULL, or E_OUTOFMEMORY / E_INVALIDARG from the lower-level calls) when the byte size
// overflows or the last index of a dimension does not fit in a LONG; never an undersized block.
// Elements: for BSTR, VT_UNKNOWN and VT_DISPATCH arrays SafeArrayPutElement takes the pointer itself as pv;
// for VARIANT arrays pv is a VARIANT*. SafeArrayGetElement of a VARIANT element VariantInit's *pv and copies
// into it (whatever *pv held is not freed). Bad indices give DISP_E_BADINDEX, NULL arguments E_INVALIDARG.
// SafeArrayDestroy(NULL) and SafeArrayCopy(NULL, &out) succeed (out NULL).
#pragma once

#include "platform/com/variant.h"

GX_EXPORT SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
GX_EXPORT SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
GX_EXPORT HRESULT SafeArrayDestroy(SAFEARRAY* psa);
GX_EXPORT UINT SafeArrayGetDim(SAFEARRAY* psa);
GX_EXPORT UINT SafeArrayGetElemsize(SAFEARRAY* psa);
GX_EXPORT HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
GX_EXPORT HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
GX_EXPORT HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
GX_EXPORT HRESULT SafeArrayLock(SAFEARRAY* psa);
GX_EXPORT HRESULT SafeArrayUnlock(SAFEARRAY* psa);
GX_EXPORT HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
GX_EXPORT HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
GX_EXPORT HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
GX_EXPORT HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
GX_EXPORT HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
GX_EXPORT HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
GX_EXPORT HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);

// Lower-level pieces of the same model (descriptor and data allocated separately), SafeArrayCopyData (same
// shapes only) and the interface identifier of VT_UNKNOWN / VT_DISPATCH arrays.
GX_EXPORT HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut);
GX_EXPORT HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut);
GX_EXPORT HRESULT SafeArrayAllocData(SAFEARRAY* psa);
GX_EXPORT HRESULT SafeArrayDestroyData(SAFEARRAY* psa);
GX_EXPORT HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa);
GX_EXPORT HRESULT SafeArrayCopyData(SAFEARRAY* psaSource, SAFEARRAY* psaTarget);
GX_EXPORT HRESULT SafeArrayGetIID(SAFEARRAY* psa, GUID* pguid);
GX_EXPORT HRESULT SafeArraySetIID(SAFEARRAY* psa, REFGUID guid);
