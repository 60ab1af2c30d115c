// BSTR allocation: [ULONG byte count][characters][NUL char16_t]; the BSTR points at the first character.
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>

#include "platform/com/allocfail.h"

namespace {

constexpr size_t kPrefix = sizeof(ULONG);
constexpr size_t kTerminator = sizeof(OLECHAR);
// The byte count must fit in the 32-bit prefix, terminator and prefix included.
constexpr size_t kMaxBytes = 0xFFFFFFFFu - kPrefix - kTerminator;

ULONG* PrefixOf(BSTR s) { return reinterpret_cast<ULONG*>(reinterpret_cast<char*>(s) - kPrefix); }

// Allocates a BSTR of `bytes` bytes, copying `src` (may be NULL: content zeroed, or left as it is when `clear`
// is false). NULL on failure.
BSTR AllocBytes(const void* src, size_t bytes, bool clear = true) {
  if (bytes > kMaxBytes) return nullptr;
  if (gx::com_detail::InjectedAllocationFailure()) return nullptr;
  const size_t total = kPrefix + bytes + kTerminator;
  // calloc for uninitialised content: large blocks come zeroed from the system without touching pages.
  char* block = static_cast<char*>(src || !clear ? std::malloc(total) : std::calloc(1, total));
  if (!block) return nullptr;
  const ULONG count = static_cast<ULONG>(bytes);
  std::memcpy(block, &count, kPrefix);
  if (src && bytes) std::memcpy(block + kPrefix, src, bytes);
  block[kPrefix + bytes] = 0;
  block[kPrefix + bytes + 1] = 0;
  return reinterpret_cast<BSTR>(block + kPrefix);
}

size_t Length(const OLECHAR* p) {
  size_t n = 0;
  while (p[n]) ++n;
  return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return AllocBytes(psz, Length(psz) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  if (ui > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return AllocBytes(strIn, size_t{ui} * sizeof(OLECHAR));
}

BSTR GxSysAllocStringLenForOverwrite(UINT ui) {
  if (ui > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return AllocBytes(nullptr, size_t{ui} * sizeof(OLECHAR), false);
}

BSTR SysAllocStringByteLen(const char* psz, UINT len) { return AllocBytes(psz, len); }

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (!pbstr) return FALSE;
  BSTR fresh = SysAllocStringLen(psz, len);
  if (!fresh) return FALSE;
  SysFreeString(*pbstr);  // after the copy: psz may point into the old string
  *pbstr = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return FALSE;
  if (!psz) {
    SysFreeString(*pbstr);
    *pbstr = nullptr;
    return TRUE;
  }
  const size_t n = Length(psz);
  if (n > kMaxBytes / sizeof(OLECHAR)) return FALSE;
  return SysReAllocStringLen(pbstr, psz, static_cast<UINT>(n));
}

void SysFreeString(BSTR bstrString) {
  if (bstrString) std::free(PrefixOf(bstrString));
}

UINT SysStringLen(BSTR pbstr) { return pbstr ? *PrefixOf(pbstr) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR bstr) { return bstr ? *PrefixOf(bstr) : 0; }
