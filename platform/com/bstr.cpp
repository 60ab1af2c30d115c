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

// Blocks of the usual short strings (keys, names, short values) are kept per thread when freed and reused for
// the next string of their size class, so that a request's many short strings do not each go to the C library
// and back. Every block of a class is allocated at the class's size, so that it fits any string of the class.
// Sanitized builds keep none, so that a use after free is still seen.
constexpr size_t kClassBytes = 32;  // class c: blocks of (c + 1) * 32 bytes
constexpr size_t kClasses = 4;      // up to 128 bytes: texts of up to 61 characters
constexpr unsigned kKeptPerClass = GX_ADDRESS_SANITIZED ? 0 : 64;

// The class of a block of `total` bytes: kClasses or more for a block too large to be kept.
size_t ClassOf(size_t total) { return (total - 1) / kClassBytes; }

class BlockCache {
 public:
  char* Take(size_t c) {
    Block* b = lists_[c];
    if (!b) return nullptr;
    lists_[c] = b->next;
    --counts_[c];
    return reinterpret_cast<char*>(b);
  }
  // Keeps the block when there is room for it; false when the caller is to free it.
  bool Keep(size_t c, char* block) {
    if (closed_ || counts_[c] >= kKeptPerClass) return false;
    auto* b = reinterpret_cast<Block*>(block);
    b->next = lists_[c];
    lists_[c] = b;
    ++counts_[c];
    return true;
  }
  // The thread is ending: every block goes back to the C library, now and from now on.
  ~BlockCache() {
    closed_ = true;
    for (size_t c = 0; c < kClasses; ++c)
      while (char* b = Take(c)) std::free(b);
  }

 private:
  struct Block {
    Block* next;
  };
  Block* lists_[kClasses] = {};
  unsigned counts_[kClasses] = {};
  bool closed_ = false;
};
thread_local BlockCache t_blocks;

// Allocating and freeing short strings runs on every request parse: those functions are marked hot, so that
// the compiler places them with the other hot code.

// Allocates a BSTR of `bytes` bytes, copying `src` (may be NULL: content zeroed, or left as it is when `clear`
// is false). NULL on failure.
[[gnu::hot]] BSTR AllocBytes(const void* src, size_t bytes, bool clear = true) {
  if (bytes > kMaxBytes) return nullptr;
  if (gx::com_detail::InjectedAllocationFailure()) return nullptr;
  const size_t total = kPrefix + bytes + kTerminator;
  const size_t c = ClassOf(total);
  char* block = nullptr;
  if (c < kClasses && kKeptPerClass > 0) {
    block = t_blocks.Take(c);
    if (!block) block = static_cast<char*>(std::malloc((c + 1) * kClassBytes));
    if (block && !src && clear) std::memset(block + kPrefix, 0, bytes);
  } else {
    // calloc for uninitialised content: large blocks come zeroed from the system without touching pages.
    block = static_cast<char*>(src || !clear ? std::malloc(total) : std::calloc(1, total));
  }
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

[[gnu::hot]] BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return AllocBytes(psz, Length(psz) * sizeof(OLECHAR));
}

[[gnu::hot, gnu::flatten]] BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  if (ui > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return AllocBytes(strIn, size_t{ui} * sizeof(OLECHAR));
}

[[gnu::hot, gnu::flatten]] BSTR GxSysAllocStringLenForOverwrite(UINT ui) {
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

[[gnu::hot]] void SysFreeString(BSTR bstrString) {
  if (!bstrString) return;
  ULONG* block = PrefixOf(bstrString);
  const size_t c = ClassOf(kPrefix + *block + kTerminator);
  if (c < kClasses && kKeptPerClass > 0 && t_blocks.Keep(c, reinterpret_cast<char*>(block))) return;
  std::free(block);
}

[[gnu::hot]] UINT SysStringLen(BSTR pbstr) { return pbstr ? *PrefixOf(pbstr) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR bstr) { return bstr ? *PrefixOf(bstr) : 0; }
