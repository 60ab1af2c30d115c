// SAFEARRAY: descriptor [hidden prefix][SAFEARRAY with cDims bounds], data block separately.
//
// Elements are stored column-major: the left-most index varies fastest. rgsabound holds the right-most
// dimension first, so rgIndices[i] (left to right) pairs with rgsabound[cDims - 1 - i], and SafeArrayRedim
// changes rgsabound[0], the slowest-varying dimension, which only grows or cuts the tail of the data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/allocfail.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/com/unknown.h"
#include "platform/com/vartypeinfo.h"

using gx::com_detail::InjectedAllocationFailure;
using gx::com_detail::ScalarSize;

namespace {

// Creating, accessing and destroying a one-dimensional array runs on every request that carries one: those
// functions are marked hot, so that the compiler places them with the other hot code.

// A zeroed block: a small one through malloc, which reuses the blocks just freed (calloc always takes the C
// library's slower path), cleared here; a large one through calloc, which gets zeroed pages from the system
// without touching them.
[[gnu::hot]] void* ZeroedBlock(size_t bytes) {
  constexpr size_t kSmall = 1024;
  if (bytes > kSmall) return std::calloc(1, bytes);
  void* p = std::malloc(bytes);
  if (!p) return nullptr;
  asm volatile("" : : "r"(p) : "memory");  // keeps the compiler from turning malloc and memset into calloc
  std::memset(p, 0, bytes);
  return p;
}

// Stored in front of every descriptor this library allocates.
struct alignas(16) Prefix {
  GUID iid;
  VARTYPE vt;
};
constexpr size_t kPrefixSize = sizeof(Prefix);
constexpr USHORT kTypeFlags = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT | FADF_HAVEIID |
                              FADF_HAVEVARTYPE | FADF_RECORD;
constexpr USHORT kForeignData = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;
constexpr ULONG kMaxLocks = 0xFFFF;

Prefix* PrefixOf(SAFEARRAY* psa) { return reinterpret_cast<Prefix*>(reinterpret_cast<char*>(psa) - kPrefixSize); }

size_t DescriptorBytes(UINT cDims) { return offsetof(SAFEARRAY, rgsabound) + cDims * sizeof(SAFEARRAYBOUND); }

// Number of elements and data size; false when either overflows.
[[gnu::hot]] bool DataSize(const SAFEARRAY* psa, size_t* count, size_t* bytes) {
  std::uint64_t n = 1;
  for (UINT i = 0; i < psa->cDims; ++i) {
    const std::uint64_t c = psa->rgsabound[i].cElements;
    if (c != 0 && n > std::numeric_limits<std::uint64_t>::max() / c) return false;
    n *= c;
  }
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
  std::uint64_t total = 0;  // the product checked as such: the same test as n > limit / cbElements, without a division
  if (__builtin_mul_overflow(n, std::uint64_t{psa->cbElements}, &total) || total > limit) return false;
  *count = static_cast<size_t>(n);
  *bytes = static_cast<size_t>(total);
  return true;
}

// A bound whose last index does not fit in a LONG cannot be addressed.
bool BoundUsable(const SAFEARRAYBOUND& b) {
  return b.cElements == 0 ||
         static_cast<std::int64_t>(b.lLbound) + b.cElements - 1 <= std::numeric_limits<LONG>::max();
}

USHORT FeaturesOf(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR:
      return FADF_BSTR | FADF_HAVEVARTYPE;
    case VT_UNKNOWN:
      return FADF_UNKNOWN | FADF_HAVEIID;
    case VT_DISPATCH:
      return FADF_DISPATCH | FADF_HAVEIID;
    case VT_VARIANT:
      return FADF_VARIANT | FADF_HAVEVARTYPE;
    default:
      return FADF_HAVEVARTYPE;
  }
}

bool ArrayElementType(VARTYPE vt) {
  return vt != VT_EMPTY && vt != VT_NULL && ScalarSize(vt) != 0;
}

// Frees what elements [first, count) own (BSTRs, interfaces, VARIANT contents).
[[gnu::hot]] void ReleaseElements(SAFEARRAY* psa, size_t first, size_t count) {
  char* data = static_cast<char*>(psa->pvData);
  if (!data) return;
  for (size_t i = first; i < count; ++i) {
    void* cell = data + i * psa->cbElements;
    if (psa->fFeatures & FADF_BSTR) {
      BSTR* b = static_cast<BSTR*>(cell);
      SysFreeString(*b);
      *b = nullptr;
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
      IUnknown** p = static_cast<IUnknown**>(cell);
      if (IUnknown* u = *p) {
        *p = nullptr;
        u->Release();
      }
    } else if (psa->fFeatures & FADF_VARIANT) {
      VARIANT* v = static_cast<VARIANT*>(cell);
      if (!gx::com_detail::ClearIfPlain(v)) (void)VariantClear(v);  // the plain ones without the call
    }
  }
}

// Copies `count` elements from src to dst (dst cells empty), by element kind. On failure dst is left with
// the elements copied so far, which the caller releases.
[[nodiscard]] HRESULT CopyElements(const SAFEARRAY* src, void* dstData, size_t count) {
  const char* from = static_cast<const char*>(src->pvData);
  char* to = static_cast<char*>(dstData);
  const size_t size = src->cbElements;
  if (src->fFeatures & FADF_BSTR) {
    for (size_t i = 0; i < count; ++i) {
      BSTR s = *reinterpret_cast<const BSTR*>(from + i * size);
      BSTR copy = nullptr;
      if (s && !(copy = SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s))))
        return E_OUTOFMEMORY;
      *reinterpret_cast<BSTR*>(to + i * size) = copy;
    }
  } else if (src->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    for (size_t i = 0; i < count; ++i) {
      IUnknown* p = *reinterpret_cast<IUnknown* const*>(from + i * size);
      if (p) p->AddRef();
      *reinterpret_cast<IUnknown**>(to + i * size) = p;
    }
  } else if (src->fFeatures & FADF_VARIANT) {
    for (size_t i = 0; i < count; ++i) {
      VARIANT* d = reinterpret_cast<VARIANT*>(to + i * size);
      VariantInit(d);
      const HRESULT hr = VariantCopy(d, reinterpret_cast<const VARIANT*>(from + i * size));
      if (FAILED(hr)) return hr;
    }
  } else if (count) {
    std::memcpy(to, from, count * size);
  }
  return S_OK;
}

[[nodiscard]] HRESULT CellOf(SAFEARRAY* psa, const LONG* rgIndices, void** cell) {
  std::uint64_t offset = 0;
  std::uint64_t stride = 1;
  for (UINT i = 0; i < psa->cDims; ++i) {
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - i];
    const std::int64_t rel = static_cast<std::int64_t>(rgIndices[i]) - b.lLbound;
    if (rel < 0 || rel >= static_cast<std::int64_t>(b.cElements)) return DISP_E_BADINDEX;
    offset += static_cast<std::uint64_t>(rel) * stride;
    stride *= b.cElements;
  }
  *cell = static_cast<char*>(psa->pvData) + offset * psa->cbElements;
  return S_OK;
}

[[gnu::hot]] VARTYPE StoredType(SAFEARRAY* psa) {
  if (psa->fFeatures & FADF_HAVEVARTYPE) return PrefixOf(psa)->vt;
  if (psa->fFeatures & FADF_BSTR) return VT_BSTR;
  if (psa->fFeatures & FADF_UNKNOWN) return VT_UNKNOWN;
  if (psa->fFeatures & FADF_DISPATCH) return VT_DISPATCH;
  if (psa->fFeatures & FADF_VARIANT) return VT_VARIANT;
  return VT_EMPTY;
}

}  // namespace

[[gnu::hot]] HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (cDims == 0 || cDims > 0xFFFF) return E_INVALIDARG;
  if (InjectedAllocationFailure()) return E_OUTOFMEMORY;
  char* block = static_cast<char*>(ZeroedBlock(kPrefixSize + DescriptorBytes(cDims)));
  if (!block) return E_OUTOFMEMORY;
  SAFEARRAY* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefixSize);
  psa->cDims = static_cast<USHORT>(cDims);
  *ppsaOut = psa;
  return S_OK;
}

[[gnu::hot]] HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!ArrayElementType(vt)) return E_INVALIDARG;
  const HRESULT hr = SafeArrayAllocDescriptor(cDims, ppsaOut);
  if (FAILED(hr)) return hr;
  SAFEARRAY* psa = *ppsaOut;
  psa->fFeatures = FeaturesOf(vt);
  psa->cbElements = static_cast<ULONG>(ScalarSize(vt));
  Prefix* pre = PrefixOf(psa);
  pre->vt = vt;
  if (vt == VT_UNKNOWN) pre->iid = IID_IUnknown;
  if (vt == VT_DISPATCH) pre->iid = IID_IDispatch;
  return S_OK;
}

[[gnu::hot]] HRESULT SafeArrayAllocData(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  size_t count = 0, bytes = 0;
  if (!DataSize(psa, &count, &bytes)) return E_OUTOFMEMORY;
  for (UINT i = 0; i < psa->cDims; ++i)
    if (!BoundUsable(psa->rgsabound[i])) return E_INVALIDARG;
  if (InjectedAllocationFailure()) return E_OUTOFMEMORY;
  void* data = ZeroedBlock(bytes ? bytes : 1);
  if (!data) return E_OUTOFMEMORY;
  psa->pvData = data;
  return S_OK;
}

[[gnu::hot]] SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  if (!rgsabound || cDims == 0 || cDims > 0xFFFF) return nullptr;
  SAFEARRAY* psa = nullptr;
  if (FAILED(SafeArrayAllocDescriptorEx(vt, cDims, &psa))) return nullptr;
  for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = rgsabound[i];
  if (FAILED(SafeArrayAllocData(psa))) {
    (void)SafeArrayDestroyDescriptor(psa);
    return nullptr;
  }
  return psa;
}

[[gnu::hot]] SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound = {cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

[[gnu::hot]] HRESULT SafeArrayDestroyData(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  size_t count = 0, bytes = 0;
  if (psa->pvData && DataSize(psa, &count, &bytes)) ReleaseElements(psa, 0, count);
  if (!(psa->fFeatures & kForeignData)) {
    std::free(psa->pvData);
    psa->pvData = nullptr;
  }
  return S_OK;
}

[[gnu::hot]] HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  if (!(psa->fFeatures & kForeignData)) std::free(PrefixOf(psa));
  return S_OK;
}

[[gnu::hot]] HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  HRESULT hr = SafeArrayDestroyData(psa);
  if (FAILED(hr)) return hr;
  return SafeArrayDestroyDescriptor(psa);
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(static_cast<std::int64_t>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

[[gnu::hot]] HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  const VARTYPE vt = StoredType(psa);
  if (vt == VT_EMPTY) return E_INVALIDARG;
  *pvt = vt;
  return S_OK;
}

HRESULT SafeArrayGetIID(SAFEARRAY* psa, GUID* pguid) {
  if (!psa || !pguid || !(psa->fFeatures & FADF_HAVEIID)) return E_INVALIDARG;
  *pguid = PrefixOf(psa)->iid;
  return S_OK;
}

HRESULT SafeArraySetIID(SAFEARRAY* psa, REFGUID guid) {
  if (!psa || !(psa->fFeatures & FADF_HAVEIID)) return E_INVALIDARG;
  PrefixOf(psa)->iid = guid;
  return S_OK;
}

[[gnu::hot]] HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks >= kMaxLocks) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

[[gnu::hot]] HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

[[gnu::hot]] HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  const HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  *ppvData = psa->pvData;
  return S_OK;
}

[[gnu::hot]] HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  if (!psa || !rgIndices || !ppvData) return E_INVALIDARG;
  if (!psa->pvData) return E_INVALIDARG;
  return CellOf(psa, rgIndices, ppvData);
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices || !pv || !psa->pvData) return E_INVALIDARG;
  void* cell = nullptr;
  HRESULT hr = CellOf(psa, rgIndices, &cell);
  if (FAILED(hr)) return hr;
  hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  if (psa->fFeatures & FADF_BSTR) {
    BSTR s = *static_cast<BSTR*>(cell);
    BSTR copy = nullptr;
    if (s && !(copy = SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s))))
      hr = E_OUTOFMEMORY;
    else
      *static_cast<BSTR*>(pv) = copy;
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* p = *static_cast<IUnknown**>(cell);
    if (p) p->AddRef();
    *static_cast<IUnknown**>(pv) = p;
  } else if (psa->fFeatures & FADF_VARIANT) {
    VARIANT* out = static_cast<VARIANT*>(pv);
    VariantInit(out);  // *pv receives a copy; whatever it held is not freed
    hr = VariantCopy(out, static_cast<VARIANT*>(cell));
  } else {
    std::memcpy(pv, cell, psa->cbElements);
  }
  (void)SafeArrayUnlock(psa);
  return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices || !psa->pvData) return E_INVALIDARG;
  const bool pointerElement = psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH);
  if (!pv && !pointerElement) return E_INVALIDARG;
  void* cell = nullptr;
  HRESULT hr = CellOf(psa, rgIndices, &cell);
  if (FAILED(hr)) return hr;
  hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  if (psa->fFeatures & FADF_BSTR) {
    // pv is the BSTR itself.
    BSTR s = static_cast<BSTR>(pv);
    BSTR copy = nullptr;
    if (s && !(copy = SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s)))) {
      hr = E_OUTOFMEMORY;
    } else {
      BSTR* slot = static_cast<BSTR*>(cell);
      SysFreeString(*slot);
      *slot = copy;
    }
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    // pv is the interface pointer itself.
    IUnknown* p = static_cast<IUnknown*>(pv);
    if (p) p->AddRef();
    IUnknown** slot = static_cast<IUnknown**>(cell);
    IUnknown* old = *slot;
    *slot = p;
    if (old) old->Release();
  } else if (psa->fFeatures & FADF_VARIANT) {
    hr = VariantCopy(static_cast<VARIANT*>(cell), static_cast<const VARIANT*>(pv));
  } else {
    std::memcpy(cell, pv, psa->cbElements);
  }
  (void)SafeArrayUnlock(psa);
  return hr;
}

HRESULT SafeArrayCopyData(SAFEARRAY* psaSource, SAFEARRAY* psaTarget) {
  if (!psaSource || !psaTarget) return E_INVALIDARG;
  if (psaSource->cDims != psaTarget->cDims || psaSource->cbElements != psaTarget->cbElements ||
      (psaSource->fFeatures & kTypeFlags) != (psaTarget->fFeatures & kTypeFlags))
    return E_INVALIDARG;
  for (UINT i = 0; i < psaSource->cDims; ++i)
    if (psaSource->rgsabound[i].cElements != psaTarget->rgsabound[i].cElements) return E_INVALIDARG;
  size_t count = 0, bytes = 0;
  if (!DataSize(psaSource, &count, &bytes)) return E_INVALIDARG;
  if (!psaSource->pvData || !psaTarget->pvData) return count ? E_INVALIDARG : S_OK;
  ReleaseElements(psaTarget, 0, count);
  const HRESULT hr = CopyElements(psaSource, psaTarget->pvData, count);
  if (FAILED(hr)) ReleaseElements(psaTarget, 0, count);
  return hr;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!psa) return S_OK;
  if (psa->fFeatures & FADF_RECORD) return E_NOTIMPL;
  SAFEARRAY* copy = nullptr;
  HRESULT hr = SafeArrayAllocDescriptor(psa->cDims, &copy);
  if (FAILED(hr)) return hr;
  copy->fFeatures = psa->fFeatures & kTypeFlags;
  copy->cbElements = psa->cbElements;
  std::memcpy(copy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
  if (psa->fFeatures & FADF_HAVEVARTYPE) PrefixOf(copy)->vt = PrefixOf(psa)->vt;
  if (psa->fFeatures & FADF_HAVEIID) PrefixOf(copy)->iid = PrefixOf(psa)->iid;
  if (psa->pvData) {
    size_t count = 0, bytes = 0;
    if (!DataSize(psa, &count, &bytes)) hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) hr = SafeArrayAllocData(copy);
    if (SUCCEEDED(hr)) hr = CopyElements(psa, copy->pvData, count);
    if (FAILED(hr)) {
      (void)SafeArrayDestroy(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
  if (!psa || !psaboundNew) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  if (psa->fFeatures & (FADF_FIXEDSIZE | kForeignData)) return E_INVALIDARG;
  if (!BoundUsable(*psaboundNew)) return E_INVALIDARG;
  size_t oldCount = 0, oldBytes = 0;
  if (!DataSize(psa, &oldCount, &oldBytes)) return E_INVALIDARG;
  const SAFEARRAYBOUND oldBound = psa->rgsabound[0];
  psa->rgsabound[0] = *psaboundNew;
  size_t newCount = 0, newBytes = 0;
  const bool sized = DataSize(psa, &newCount, &newBytes);
  psa->rgsabound[0] = oldBound;
  if (!sized) return E_OUTOFMEMORY;
  if (InjectedAllocationFailure()) return E_OUTOFMEMORY;
  void* data = ZeroedBlock(newBytes ? newBytes : 1);
  if (!data) return E_OUTOFMEMORY;
  if (newCount < oldCount) ReleaseElements(psa, newCount, oldCount);
  if (psa->pvData) std::memcpy(data, psa->pvData, newBytes < oldBytes ? newBytes : oldBytes);
  std::free(psa->pvData);
  psa->pvData = data;
  psa->rgsabound[0] = *psaboundNew;
  return S_OK;
}
