// The string writer's buffer, its COM faces and the failure scopes of the writer operations.
#include "globalinclude/gxxmlutils.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if GX_XML_AVX2
#include <immintrin.h>
#endif

namespace gxxml_detail {

void Throw(HRESULT hr, const char16_t* message) { throw WriterFailure{WriterFailure::Kind::Message, hr, message}; }
void ThrowRaw(HRESULT hr) { throw WriterFailure{WriterFailure::Kind::Raw, hr, nullptr}; }
void ThrowPointer() { throw WriterFailure{WriterFailure::Kind::Pointer, E_POINTER, nullptr}; }

// The scope is opened only once something failed: a scope that never fails leaves no trace of its own (its
// entry line is of level 0, which is never written), so opening it late changes nothing but the cost of the
// writer's many small successful calls.
HRESULT ConcludeFailure(std::u16string_view scope) noexcept {
  try {
    GX_SCOPE(ex, scope, 0);
    GX_TRY {
      try {
        throw;
      } catch (const WriterFailure& failure) {
        switch (failure.kind) {
          case WriterFailure::Kind::Raw:
            GX_CHECK(ex, failure.hr);
            break;
          case WriterFailure::Kind::Pointer:
            ex.CheckPointer(static_cast<const void*>(nullptr));
            break;
          case WriterFailure::Kind::Message:
            ex.Fail(failure.hr, failure.message);
        }
      }
    }
    GX_CATCH_ALL(ex);
    return ex.Finish();
  } catch (...) {
    return GXHResultFromCaughtException(GX_HERE, scope);
  }
}

std::size_t FindEscape(const OLECHAR* s, std::size_t from, std::size_t n, std::uint64_t mask) noexcept {
  std::size_t i = from;
#if defined(__SSE2__)
  if (n - i >= 8) {
    const bool tab = (mask >> u'\t') & 1u;
    const __m128i kNul = _mm_setzero_si128();
    const __m128i kLf = _mm_set1_epi16(u'\n'), kCr = _mm_set1_epi16(u'\r'), kTab = _mm_set1_epi16(u'\t');
    const __m128i kQuot = _mm_set1_epi16(u'"'), kAmp = _mm_set1_epi16(u'&'), kApos = _mm_set1_epi16(u'\'');
    const __m128i kLt = _mm_set1_epi16(u'<'), kGt = _mm_set1_epi16(u'>');
    for (; n - i >= 8; i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, kNul), _mm_cmpeq_epi16(v, kLf)),
                                 _mm_or_si128(_mm_cmpeq_epi16(v, kCr), _mm_cmpeq_epi16(v, kQuot)));
      hit = _mm_or_si128(hit, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, kAmp), _mm_cmpeq_epi16(v, kApos)),
                                           _mm_or_si128(_mm_cmpeq_epi16(v, kLt), _mm_cmpeq_epi16(v, kGt))));
      if (tab) hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, kTab));
      const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (bits) return i + static_cast<std::size_t>(__builtin_ctz(bits)) / 2;
    }
  }
#endif
  for (; i < n; ++i)
    if (NeedsEscape(s[i], mask)) return i;
  return n;
}


const OLECHAR* FindEscapeOrEnd(const OLECHAR* s, std::uint64_t mask) noexcept {
#if defined(__SSE2__) && !defined(GX_XML_NO_OVERREAD)
  const auto address = reinterpret_cast<std::uintptr_t>(s);
  if (address % sizeof(OLECHAR) == 0) {
    const bool tab = (mask >> u'\t') & 1u;
    const __m128i kNul = _mm_setzero_si128();
    const __m128i kLf = _mm_set1_epi16(u'\n'), kCr = _mm_set1_epi16(u'\r'), kTab = _mm_set1_epi16(u'\t');
    const __m128i kQuot = _mm_set1_epi16(u'"'), kAmp = _mm_set1_epi16(u'&'), kApos = _mm_set1_epi16(u'\'');
    const __m128i kLt = _mm_set1_epi16(u'<'), kGt = _mm_set1_epi16(u'>');
    // The block holding s, its bytes before s masked off; then whole blocks up to the first hit. An aligned
    // block lies within one page, and the page holding the terminator is readable.
    const auto* block = reinterpret_cast<const __m128i*>(address & ~std::uintptr_t{15});
    unsigned bits = ~0u << (address & 15);
    for (;; ++block, bits = ~0u) {
      const __m128i v = _mm_load_si128(block);
      __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, kNul), _mm_cmpeq_epi16(v, kLf)),
                                 _mm_or_si128(_mm_cmpeq_epi16(v, kCr), _mm_cmpeq_epi16(v, kQuot)));
      hit = _mm_or_si128(hit, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, kAmp), _mm_cmpeq_epi16(v, kApos)),
                                           _mm_or_si128(_mm_cmpeq_epi16(v, kLt), _mm_cmpeq_epi16(v, kGt))));
      if (tab) hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, kTab));
      bits &= static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (bits)
        return reinterpret_cast<const OLECHAR*>(reinterpret_cast<const char*>(block) + __builtin_ctz(bits));
    }
  }
#endif
  while (!NeedsEscape(*s, mask | 1u)) ++s;
  return s;
}

namespace {

// The entity of each unit below 64 that escaping replaces, padded to eight units so that it is stored by one
// 16-byte move, and its length.
struct EntityEntry {
  char16_t text[8];
  std::uint32_t length;
};
constexpr auto kEntities = [] {
  struct Table {
    EntityEntry e[64];
  } t{};
  auto set = [&](char16_t c, std::u16string_view entity) {
    for (std::size_t i = 0; i < entity.size(); ++i) t.e[c].text[i] = entity[i];
    t.e[c].length = static_cast<std::uint32_t>(entity.size());
  };
  set(0, u"&#00;");
  set(u'\n', u"&#10;");
  set(u'\r', u"&#13;");
  set(u'\t', u"&#9;");
  set(u'"', u"&quot;");
  set(u'&', u"&amp;");
  set(u'\'', u"&apos;");
  set(u'<', u"&lt;");
  set(u'>', u"&gt;");
  return t;
}();

// The entity of a unit that needs escaping, stored by one move (the table's texts are padded to one size).
inline OLECHAR* WriteEntity(OLECHAR c, OLECHAR* out) noexcept {
  const EntityEntry& entity = kEntities.e[c];
  std::memcpy(out, entity.text, sizeof entity.text);
  return out + entity.length;
}

// One unit of the slow path: the unit or its entity at out; the new end of the output.
inline OLECHAR* EscapeOne(OLECHAR c, OLECHAR* out, std::uint64_t mask) noexcept {
  if (NeedsEscape(c, mask)) return WriteEntity(c, out);
  *out = c;
  return out + 1;
}

// Escapes the unit at `in` and moves both on; `written` follows when the unit was replaced.
inline void EscapeStep(const OLECHAR*& in, OLECHAR*& out, EscapeStop& written, std::uint64_t mask) noexcept {
  const OLECHAR c = *in++;
  out = EscapeOne(c, out, mask);
  if (NeedsEscape(c, mask)) written = {in, out};
}

#if defined(__SSE2__)
// The units of the block at p that mask replaces (NUL always), two bits per unit.
struct EscapeScanner {
  explicit EscapeScanner(std::uint64_t mask) noexcept
      : tab((mask >> u'\t') & 1u),
        nul(_mm_setzero_si128()),
        lf(_mm_set1_epi16(u'\n')),
        cr(_mm_set1_epi16(u'\r')),
        ht(_mm_set1_epi16(u'\t')),
        quot(_mm_set1_epi16(u'"')),
        amp(_mm_set1_epi16(u'&')),
        apos(_mm_set1_epi16(u'\'')),
        lt(_mm_set1_epi16(u'<')),
        gt(_mm_set1_epi16(u'>')) {}
  unsigned Hits(__m128i v) const noexcept {
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, nul), _mm_cmpeq_epi16(v, lf)),
                               _mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, quot)));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, amp), _mm_cmpeq_epi16(v, apos)),
                                         _mm_or_si128(_mm_cmpeq_epi16(v, lt), _mm_cmpeq_epi16(v, gt))));
    if (tab) hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, ht));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  }
  bool tab;
  __m128i nul, lf, cr, ht, quot, amp, apos, lt, gt;
};

// Copies the eight units at in to out. When one of them needs escaping (or ends the text), in and out move
// to it and the answer is true, that unit not yet written; otherwise both move past the block.
inline bool CopyBlockToHit(const OLECHAR*& in, OLECHAR*& out, const EscapeScanner& scanner) noexcept {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const unsigned bits = scanner.Hits(v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);  // the safe units; those from a hit on are rewritten
  const unsigned safe = bits == 0 ? 8 : static_cast<unsigned>(__builtin_ctz(bits)) / 2;
  in += safe;
  out += safe;
  return bits != 0;
}
#endif

}  // namespace

namespace {

// The portable ways: eight units at a time where the processor has SSE2, else (and where a block would cross a
// page) one unit at a time.
EscapeStop EscapeTerminatedPortable(const OLECHAR* in, OLECHAR* out, const OLECHAR* limit,
                                    std::uint64_t mask) noexcept {
  EscapeStop written{in, out};  // just after the last entity
  while (limit - out >= static_cast<std::ptrdiff_t>(kEscapeSlack)) {
#if defined(__SSE2__) && !defined(GX_XML_NO_OVERREAD)
    // A block of eight read where it stays within the page of its first unit (that page holds the terminator
    // or more of the string); the last units of a page one at a time.
    if ((reinterpret_cast<std::uintptr_t>(in) & 4095) <= 4096 - 16) {
      if (CopyBlockToHit(in, out, EscapeScanner(mask))) {
        if (*in == 0) return {in, out};
        out = WriteEntity(*in++, out);
        written = {in, out};
      }
      continue;
    }
#endif
    if (*in == 0) return {in, out};
    EscapeStep(in, out, written, mask);
  }
  return written;
}

EscapeStop EscapeCountedPortable(const OLECHAR* in, const OLECHAR* end, OLECHAR* out, const OLECHAR* limit,
                                 std::uint64_t mask) noexcept {
  EscapeStop written{in, out};  // just after the last entity
  while (limit - out >= static_cast<std::ptrdiff_t>(kEscapeSlack)) {
#if defined(__SSE2__)
    if (end - in >= 8) {
      if (CopyBlockToHit(in, out, EscapeScanner(mask))) {
        out = WriteEntity(*in++, out);
        written = {in, out};
      }
      continue;
    }
#endif
    if (in == end) return {in, out};
    EscapeStep(in, out, written, mask);
  }
  return in == end ? EscapeStop{in, out} : written;
}

#if GX_XML_AVX2
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,lzcnt,popcnt")
#endif

// The escaping with AVX2, by windows of 64 units: the whole window is classified at once (its units that
// escaping replaces and, for a terminated string, its terminator, as bit masks), then the runs between the
// replaced units are copied sixteen units per move and the entities stored from the table. A window is
// taken where it and the sixteen units after it lie within one page (or within a counted string), and where
// the room holds all that the window can give; elsewhere one unit at a time.

// The units of a window that escaping replaces: every unit above 0xFF is capped to 0xFF (never replaced) and
// the units packed to bytes, so that one byte classification by two nibble tables covers 32 units: the low
// nibble table gives for each low nibble the high nibbles (0, 2, 3 as bits 0, 1, 2) that make a replaced
// character with it: 0 (NUL), 9 (tab, in attribute values), A (LF), D (CR) with 0; 2 ("), 6 (&), 7 (') with 2;
// C (<), E (>) with 3.
alignas(32) constexpr std::uint8_t kLowNibbles[2][32] = {
    {1, 0, 2, 0, 0, 0, 2, 2, 0, 0, 1, 0, 4, 1, 4, 0, 1, 0, 2, 0, 0, 0, 2, 2, 0, 0, 1, 0, 4, 1, 4, 0},
    {1, 0, 2, 0, 0, 0, 2, 2, 0, 1, 1, 0, 4, 1, 4, 0, 1, 0, 2, 0, 0, 0, 2, 2, 0, 1, 1, 0, 4, 1, 4, 0}};
alignas(32) constexpr std::uint8_t kHighNibbles[32] = {1, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                       1, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
static_assert(kEscapeMask == (kAttributeEscapeMask & ~(1ull << u'\t')));

struct Avx2Scanner {
  explicit Avx2Scanner(std::uint64_t mask) noexcept
      : low(_mm256_load_si256(reinterpret_cast<const __m256i*>(kLowNibbles[(mask >> u'\t') & 1u]))),
        high(_mm256_load_si256(reinterpret_cast<const __m256i*>(kHighNibbles))) {}
  // The 32 units at p: bit i of *replace is set when unit i is replaced (NUL included), of *nul when it is NUL.
  void Classify(const OLECHAR* p, std::uint32_t* replace, std::uint32_t* nul) const noexcept {
    const __m256i cap = _mm256_set1_epi16(0xFF);
    const __m256i a = _mm256_min_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), cap);
    const __m256i b = _mm256_min_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16)), cap);
    // packus interleaves the 128-bit halves; the permutation puts the 32 bytes back in unit order.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i lo = _mm256_shuffle_epi8(low, _mm256_and_si256(bytes, nibble));
    const __m256i hi = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
    const __m256i kept = _mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), _mm256_setzero_si256());
    *replace = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(kept));
    *nul = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())));
  }
  __m256i low, high;
};

// Sixteen units from in to out.
inline void Move16(OLECHAR* out, const OLECHAR* in) noexcept {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)));
}

// The n units at in to out, sixteen per move (up to fifteen more written); the new end of the output.
inline OLECHAR* MoveRun(OLECHAR* out, const OLECHAR* in, std::size_t n) noexcept {
  std::size_t i = 0;
  do {
    Move16(out + i, in + i);
    i += 16;
  } while (i < n);
  return out + n;
}

// Writes the first `length` units of the window at in (whose replaced units are the bits of `replace`) to out,
// with room for all; *written moves to just after the last entity when there is one. The new end of the
// output. Runs are moved sixteen units at a time: most between two replaced units are shorter.
inline OLECHAR* EscapeWindow(const OLECHAR* in, unsigned length, std::uint64_t replace, OLECHAR* out,
                             EscapeStop* written) noexcept {
  const OLECHAR* run = in;  // where the current run starts
  if (replace) {
    do {
      const OLECHAR* const hit = in + _tzcnt_u64(replace);
      replace = _blsr_u64(replace);
      const auto n = static_cast<std::size_t>(hit - run);
      Move16(out, run);
      if (n > 16) [[unlikely]] MoveRun(out + 16, run + 16, n - 16);
      out = WriteEntity(*hit, out + n);
      run = hit + 1;
    } while (replace);
    *written = {run, out};
  }
  return MoveRun(out, run, static_cast<std::size_t>(in + length - run));
}

constexpr unsigned kWindow = 64;
// A window is read with the sixteen units after it (the last run's moves); in units.
constexpr unsigned kWindowReach = kWindow + 16;

inline bool WindowInPage(const OLECHAR* in) noexcept {
  return (reinterpret_cast<std::uintptr_t>(in) & 4095) <= 4096 - kWindowReach * sizeof(OLECHAR);
}

// The room a window of `length` units with `replaced` replaced units needs: each entity is at most six units,
// and the moves write up to sixteen units beyond the end.
inline std::size_t WindowRoom(unsigned length, std::uint64_t replace) noexcept {
  return length + 5 * static_cast<std::size_t>(_mm_popcnt_u64(replace)) + 16;
}

EscapeStop EscapeTerminatedAvx2(const OLECHAR* in, OLECHAR* out, const OLECHAR* limit,
                                std::uint64_t mask) noexcept {
  const Avx2Scanner scanner(mask);
  EscapeStop written{in, out};  // just after the last entity
  for (;;) {
    if (WindowInPage(in)) {
      // The string's units in the window: up to its terminator (which is not replaced), else all; the second
      // half looked at only when the first holds no terminator.
      std::uint32_t r0, n0;
      scanner.Classify(in, &r0, &n0);
      std::uint64_t replace, nul;
      if (n0) {
        replace = r0;
        nul = n0;
      } else {
        std::uint32_t r1, n1;
        scanner.Classify(in + 32, &r1, &n1);
        replace = r0 | static_cast<std::uint64_t>(r1) << 32;
        nul = static_cast<std::uint64_t>(n1) << 32;
      }
      const unsigned length = nul ? static_cast<unsigned>(_tzcnt_u64(nul)) : kWindow;
      replace &= (nul - 1) & ~nul;  // below the first terminator (all when there is none)
      if (static_cast<std::size_t>(limit - out) < WindowRoom(length, replace)) break;
      out = EscapeWindow(in, length, replace, out, &written);
      in += length;
      if (length < kWindow) return {in, out};
      continue;
    }
    // Near the end of a page: one unit.
    if (limit - out < static_cast<std::ptrdiff_t>(kEscapeSlack)) return written;
    if (*in == 0) return {in, out};
    EscapeStep(in, out, written, mask);
  }
  // The room ends within this window: one unit at a time while an entity fits.
  while (limit - out >= static_cast<std::ptrdiff_t>(kEscapeSlack)) {
    if (*in == 0) return {in, out};
    EscapeStep(in, out, written, mask);
  }
  return written;
}

EscapeStop EscapeCountedAvx2(const OLECHAR* in, const OLECHAR* end, OLECHAR* out, const OLECHAR* limit,
                             std::uint64_t mask) noexcept {
  const Avx2Scanner scanner(mask);
  EscapeStop written{in, out};  // just after the last entity
  while (in != end) {
    const auto left = static_cast<std::size_t>(end - in);
    if (left >= kWindowReach || WindowInPage(in)) {
      std::uint32_t r0, n0, r1, n1;
      scanner.Classify(in, &r0, &n0);
      scanner.Classify(in + 32, &r1, &n1);
      std::uint64_t replace = r0 | static_cast<std::uint64_t>(r1) << 32;  // NULs are units like any other
      const unsigned length = left < kWindow ? static_cast<unsigned>(left) : kWindow;
      if (length < kWindow) replace &= (std::uint64_t{1} << length) - 1;
      if (static_cast<std::size_t>(limit - out) < WindowRoom(length, replace)) break;
      out = EscapeWindow(in, length, replace, out, &written);
      in += length;
      continue;
    }
    // The last units of a page: one unit.
    if (limit - out < static_cast<std::ptrdiff_t>(kEscapeSlack)) return written;
    EscapeStep(in, out, written, mask);
  }
  // At the end, or the room ends within this window: one unit at a time while an entity fits.
  while (in != end && limit - out >= static_cast<std::ptrdiff_t>(kEscapeSlack)) {
    EscapeStep(in, out, written, mask);
  }
  return in == end ? EscapeStop{in, out} : written;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Whether the processor has what the AVX2 escaping uses; decided once, before main. Code that runs before this
// is initialised (another static initialiser) takes the portable way, which writes the same.
bool ProcessorHasAvx2() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}
const bool g_processorHasAvx2 = ProcessorHasAvx2();
bool g_useAvx2 = g_processorHasAvx2;
#endif  // GX_XML_AVX2

}  // namespace

Simd ActiveSimd() noexcept {
#if GX_XML_AVX2
  if (g_useAvx2) return Simd::Avx2;
#endif
  return Simd::Portable;
}

Simd LimitSimd(Simd most) noexcept {
  const Simd before = ActiveSimd();
#if GX_XML_AVX2
  g_useAvx2 = g_processorHasAvx2 && most == Simd::Avx2;
#else
  (void)most;
#endif
  return before;
}

EscapeStop EscapeTerminated(const OLECHAR* in, OLECHAR* out, const OLECHAR* limit, std::uint64_t mask) noexcept {
#if GX_XML_AVX2
  if (g_useAvx2) return EscapeTerminatedAvx2(in, out, limit, mask);
#endif
  return EscapeTerminatedPortable(in, out, limit, mask);
}

EscapeStop EscapeCounted(const OLECHAR* in, const OLECHAR* end, OLECHAR* out, const OLECHAR* limit,
                         std::uint64_t mask) noexcept {
#if GX_XML_AVX2
  if (g_useAvx2) return EscapeCountedAvx2(in, end, out, limit, mask);
#endif
  return EscapeCountedPortable(in, end, out, limit, mask);
}

namespace {

// The eight decimal digits of v (below 10^8, leading zeros included) as the byte values 0 to 9, the first
// digit in the lowest byte: split into halves of four digits, those into pairs, the pairs into digits, each
// step dividing every lane of the word at once by a multiplication that is exact in its range.
inline std::uint64_t EightDigitBytes(std::uint32_t v) noexcept {
  const std::uint64_t halves = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007Full;  // lane / 100 below 10^4
  const std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;  // lane / 10 below 100
  return tens | ((pairs - tens * 10) << 8);
}

// The sixteen digits of a value below 10^16 as bytes, the first digit in the lowest byte.
inline unsigned __int128 SixteenDigitBytes(std::uint64_t v) noexcept {
  return EightDigitBytes(static_cast<std::uint32_t>(v / 100000000)) |
         static_cast<unsigned __int128>(EightDigitBytes(static_cast<std::uint32_t>(v % 100000000))) << 64;
}

// Writes the sixteen digit bytes of d as characters at out; out must have room for sixteen.
inline void PutDigits(OLECHAR* out, unsigned __int128 d) noexcept {
  const auto low = static_cast<std::uint64_t>(d), high = static_cast<std::uint64_t>(d >> 64);
#if defined(__SSE2__)
  const __m128i bytes = _mm_or_si128(_mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low)),
                                     _mm_set1_epi8('0'));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
#else
  for (int i = 0; i < 8; ++i) {
    out[i] = static_cast<OLECHAR>(u'0' + ((low >> (8 * i)) & 0xFF));
    out[8 + i] = static_cast<OLECHAR>(u'0' + ((high >> (8 * i)) & 0xFF));
  }
#endif
}

// The number of zero digits at the start and at the end of sixteen digit bytes that are not all zero.
inline unsigned LeadingZeroDigits(unsigned __int128 d) noexcept {
  const auto low = static_cast<std::uint64_t>(d), high = static_cast<std::uint64_t>(d >> 64);
  return low ? static_cast<unsigned>(__builtin_ctzll(low)) / 8 : 8 + static_cast<unsigned>(__builtin_ctzll(high)) / 8;
}
inline unsigned TrailingZeroDigits(unsigned __int128 d) noexcept {
  const auto low = static_cast<std::uint64_t>(d), high = static_cast<std::uint64_t>(d >> 64);
  return high ? static_cast<unsigned>(__builtin_clzll(high)) / 8 : 8 + static_cast<unsigned>(__builtin_clzll(low)) / 8;
}

constexpr std::uint64_t kTen15 = 1000000000000000ull, kTen16 = 10000000000000000ull;

// 5^k for k up to 32 (below 2^75, so that a 53-bit mantissa times it fits in 128 bits).
constexpr auto kPowersOfFive = [] {
  struct Powers {
    unsigned __int128 p[33];
  } t{};
  t.p[0] = 1;
  for (int k = 1; k <= 32; ++k) t.p[k] = t.p[k - 1] * 5;
  return t;
}();

}  // namespace

std::size_t FormatInteger(LONG value, OLECHAR* buffer) noexcept {
  OLECHAR* o = buffer;
  if (value < 0) *o++ = u'-';
  const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
#if defined(__SSE2__)
  if (magnitude < 100000000) {
    // Up to eight digits: one word of digit bytes, one move of eight characters. The number of digits comes
    // from the value by comparisons, so that the length is known early (the writing after it waits for that).
    const auto v = static_cast<std::uint32_t>(magnitude);
    const unsigned digits = 1 + (v >= 10) + (v >= 100) + (v >= 1000) + (v >= 10000) + (v >= 100000) +
                            (v >= 1000000) + (v >= 10000000);
    const std::uint64_t eight = EightDigitBytes(v);
    const __m128i bytes = _mm_cvtsi64_si128(
        static_cast<long long>((eight >> (8 * (8 - digits))) | 0x3030303030303030ull));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
    o += digits;
    *o = u'\0';
    return static_cast<std::size_t>(o - buffer);
  }
#endif
  const unsigned __int128 digits = SixteenDigitBytes(magnitude);
  // The last digit counts as non-zero, so that zero keeps its one digit.
  const unsigned lead = LeadingZeroDigits(digits | static_cast<unsigned __int128>(1) << 120);
  PutDigits(o, digits >> (8 * lead));
  o += 16 - lead;
  *o = u'\0';
  return static_cast<std::size_t>(o - buffer);
}

namespace {

// VariantUtil::FormatReal into storage of kRealTextSize units.
std::size_t StandardReal(double value, OLECHAR* buffer) noexcept {
  OLECHAR text[VariantUtil::kRealTextSize];
  const std::size_t n = VariantUtil::FormatReal(value, text);
  std::memcpy(buffer, text, (n + 1) * sizeof(OLECHAR));
  return n;
}

}  // namespace

// FormatReal for the values outside its common range (see below), and the general algorithm without SSE2.
[[gnu::noinline]] std::size_t FormatRealOther(double value, OLECHAR* buffer) noexcept {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if ((bits << 1) == 0) {
    std::memcpy(buffer, negative ? u"-0" : u"0\0", 3 * sizeof(OLECHAR));
    return negative ? 2 : 1;
  }
  // Subnormals, infinities and NaNs the standard way.
  if (biased == 0 || biased == 0x7FF) return StandardReal(value, buffer);
  // |value| = m * 2^e with 2^52 <= m < 2^53.
  const std::uint64_t m = fraction | (std::uint64_t{1} << 52);
  const int e = biased - 1075;
  OLECHAR* o = buffer;
  if (negative) *o++ = u'-';
  // Below, the digits go out by moves of sixteen characters, and the text ends at most 34 characters into the
  // buffer; what lies beyond the terminator is of no account.

  // An integer below 10^16: all its digits, as "%.16g" writes them (no exponent, no fraction).
  if (e <= 0 ? (e >= -52 && (m & ((std::uint64_t{1} << -e) - 1)) == 0) : (e <= 10 && (m << e) < kTen16)) {
    const unsigned __int128 digits = SixteenDigitBytes(e <= 0 ? m >> -e : m << e);
    const unsigned lead = LeadingZeroDigits(digits);
    PutDigits(o, digits >> (8 * lead));
    o += 16 - lead;
    *o = u'\0';
    return static_cast<std::size_t>(o - buffer);
  }
  // Magnitudes from about 10^-17 up to 10^16 (only fractions remain there): n = |value| * 10^k rounded half to
  // even, with k such that n has sixteen digits, computed exactly as m * 5^k / 2^(-e - k). The others the
  // standard way.
  const int log2 = e + 52;                   // floor(log2 |value|)
  const int k = 15 - ((log2 * 1233) >> 12);  // 15 - floor(log10 2^log2): 10^15 <= |value| * 10^k < 2 * 10^16
  const int s = -e - k;  // the binary places of |value| * 10^k: from 1 to 127 below 10^16
  if (k < 0 || k > 32 || s < 1) return StandardReal(value, buffer);
  const unsigned __int128 p = m * kPowersOfFive.p[k];
  const auto whole = static_cast<std::uint64_t>(p >> s);
  const unsigned __int128 rest = p & ((static_cast<unsigned __int128>(1) << s) - 1);
  std::uint64_t n;
  int exponent;  // of the first digit
  if (whole < kTen16) {
    // Sixteen digits and the fraction rest / 2^s.
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);
    n = whole + ((rest > half || (rest == half && (whole & 1) != 0)) ? 1 : 0);
    exponent = 15 - k;
  } else {
    // Seventeen digits: the last one and the fraction decide.
    n = whole / 10;
    const auto last = static_cast<unsigned>(whole % 10);
    n += (last > 5 || (last == 5 && (rest != 0 || (n & 1) != 0))) ? 1 : 0;
    exponent = 16 - k;
  }
  if (n == kTen16) {
    n = kTen15;
    ++exponent;
  }
  const unsigned __int128 digits = SixteenDigitBytes(n);
  const unsigned count = 16 - TrailingZeroDigits(digits);  // significant digits (the first is never zero)
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      // "0." and the zeros after it, then the digits.
      std::memcpy(o, u"0.0000", 6 * sizeof(OLECHAR));
      PutDigits(o + 1 - exponent, digits);
      o += 1 - exponent + count;
    } else {
      // All sixteen digits, then the fraction again one place on, behind its point.
      const auto whole_digits = static_cast<unsigned>(exponent) + 1;
      PutDigits(o, digits);
      if (count > whole_digits) {
        o[whole_digits] = u'.';
        PutDigits(o + whole_digits + 1, digits >> (8 * whole_digits));
        o += count + 1;
      } else {
        o += whole_digits;
      }
    }
  } else {
    o[0] = static_cast<OLECHAR>(u'0' + (static_cast<std::uint64_t>(digits) & 0xFF));
    o[1] = u'.';
    PutDigits(o + 2, digits >> 8);
    o += count > 1 ? count + 1 : 1;
    *o++ = u'e';
    *o++ = exponent < 0 ? u'-' : u'+';
    const int x = exponent < 0 ? -exponent : exponent;  // below 100 in this range
    *o++ = static_cast<OLECHAR>(u'0' + x / 10);
    *o++ = static_cast<OLECHAR>(u'0' + x % 10);
  }
  *o = u'\0';
  return static_cast<std::size_t>(o - buffer);
}

#if defined(__SSE2__)
namespace {

// The common range of FormatReal: 2^-38 <= |value| < 2^52 (about 3.6e-12 to 4.5e15).
constexpr int kFastMinLog2 = -38, kFastMaxLog2 = 51;

// For each binary exponent of the common range: floor(log10 2^log2), and the least mantissa m (2^52 <= m <
// 2^53) with m * 2^(log2 - 52) >= 10^(floor(log10 2^log2) + 1), 2^53 when the binade holds no such value; so
// that floor(log10 |value|) is the first plus whether m reaches the second. With them the powers of five that
// scale m in either case (5^k for k = 15 - floor(log10 |value|)), so that one load finds all.
struct DecimalScale {
  std::uint64_t nextPower;
  std::int32_t floorLog10;
  std::int32_t unused;
  std::uint64_t five;      // 5^(15 - floorLog10)
  std::uint64_t fiveNext;  // 5^(14 - floorLog10), when nextPower is reachable
};
constexpr auto kDecimalScales = [] {
  struct Table {
    DecimalScale s[kFastMaxLog2 - kFastMinLog2 + 1];
  } t{};
  for (int log2 = kFastMinLog2; log2 <= kFastMaxLog2; ++log2) {
    const int floorLog10 = (log2 * 1233) >> 12;
    const int next = floorLog10 + 1;  // m * 2^(log2 - 52) >= 10^next: m >= 10^next * 2^(52 - log2)
    unsigned __int128 ten = 1;
    for (int i = 0; i < (next >= 0 ? next : -next); ++i) ten *= 10;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(1) << (52 - log2);
    const unsigned __int128 least = next >= 0 ? ten * scaled : (scaled + ten - 1) / ten;
    const unsigned __int128 none = static_cast<unsigned __int128>(1) << 53;
    auto five = [](int k) {
      std::uint64_t power = 1;
      for (int i = 0; i < k; ++i) power *= 5;
      return power;
    };
    t.s[log2 - kFastMinLog2] = {static_cast<std::uint64_t>(least < none ? least : none), floorLog10, 0,
                                five(15 - floorLog10), least < none ? five(14 - floorLog10) : 0};
  }
  return t;
}();


// Over the whole common range, k = 15 - floor(log10 |value|) is 0 to 27 and the binary places s = 52 - log2 - k
// are 1 to 63: the product m * 5^k has 128 bits, its whole part and fraction 64 each.
constexpr bool kFastRangeFits = [] {
  for (int log2 = kFastMinLog2; log2 <= kFastMaxLog2; ++log2) {
    const DecimalScale& scale = kDecimalScales.s[log2 - kFastMinLog2];
    for (int up = 0; up <= 1; ++up) {
      if (up && scale.nextPower >= std::uint64_t{1} << 53) continue;
      const int k = 15 - (scale.floorLog10 + up);
      const int s = 52 - log2 - k;
      if (k < 0 || k > 27 || s < 1 || s > 63) return false;
    }
  }
  return true;
}();
static_assert(kFastRangeFits);

// The trailing decimal zeros of 0 < x < 10^8: the smaller of its trailing binary zeros and the power of 5 that
// divides it, each power tested at once by the multiplication with its inverse modulo 2^32 (x is a multiple of
// 5^j exactly when x * 5^-j mod 2^32 <= (2^32 - 1) / 5^j). Computed from the number rather than from its
// digits, so that the length of a real's text is known early: the writing after it waits for that.
constexpr std::uint32_t InverseOfFivePower(int j) {
  std::uint32_t inverse = 1;
  for (int i = 0; i < j; ++i) inverse *= 0xCCCCCCCDu;  // 5 * 0xCCCCCCCD = 1 mod 2^32
  return inverse;
}
constexpr std::uint32_t MultiplesOfFivePowerBound(int j) {
  std::uint32_t power = 1;
  for (int i = 0; i < j; ++i) power *= 5;
  return 0xFFFFFFFFu / power;
}
inline unsigned TrailingDecimalZeros(std::uint32_t x) noexcept {
  unsigned fives = 0;
  fives += x * InverseOfFivePower(1) <= MultiplesOfFivePowerBound(1) ? 1u : 0u;
  fives += x * InverseOfFivePower(2) <= MultiplesOfFivePowerBound(2) ? 1u : 0u;
  fives += x * InverseOfFivePower(3) <= MultiplesOfFivePowerBound(3) ? 1u : 0u;
  fives += x * InverseOfFivePower(4) <= MultiplesOfFivePowerBound(4) ? 1u : 0u;
  fives += x * InverseOfFivePower(5) <= MultiplesOfFivePowerBound(5) ? 1u : 0u;
  fives += x * InverseOfFivePower(6) <= MultiplesOfFivePowerBound(6) ? 1u : 0u;
  fives += x * InverseOfFivePower(7) <= MultiplesOfFivePowerBound(7) ? 1u : 0u;  // below 10^8: no more
  const auto twos = static_cast<unsigned>(__builtin_ctz(x));
  return twos < fives ? twos : fives;
}

// Four-digit groups to digits: v holds one group times 4 in lanes 0 to 3 and another in lanes 4 to 7; each lane
// is divided by 10^3, 10^2, 10 and 1 by two 16-bit high multiplies (exact below 10^4 after the factor 4), then
// less ten times the lane before it (W. Mula's SSE2 conversion).
inline __m128i GroupDigitLanes(__m128i v) noexcept {
  const __m128i divided = _mm_mulhi_epu16(
      _mm_mulhi_epu16(v, _mm_setr_epi16(8389, 5243, 13108, -32768, 8389, 5243, 13108, -32768)),
      _mm_setr_epi16(1 << 7, 1 << 11, 1 << 13, -32768, 1 << 7, 1 << 11, 1 << 13, -32768));
  return _mm_sub_epi16(divided, _mm_slli_epi64(_mm_mullo_epi16(divided, _mm_set1_epi16(10)), 16));
}

}  // namespace
#endif

// The common range without branches on the digits: floor(log10 |value|) from the table, so that n = |value| *
// 10^k rounded half to even has sixteen digits for k = 15 - floor(log10 |value|); n computed exactly as
// m * 5^k / 2^(52 - log2 - k). Its digits as two 8-digit halves in SIMD lanes, the text laid out by storing each
// digit where it goes for the place of the full stop. The rest by FormatRealOther.
std::size_t FormatReal(double value, OLECHAR* buffer) noexcept {
#if defined(__SSE2__)
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int log2 = static_cast<int>((bits >> 52) & 0x7FF) - 1023;  // floor(log2 |value|) for normal values
  if (static_cast<unsigned>(log2 - kFastMinLog2) > kFastMaxLog2 - kFastMinLog2) return FormatRealOther(value, buffer);
  buffer[0] = u'-';
  OLECHAR* const o = buffer + (bits >> 63);
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const DecimalScale& scale = kDecimalScales.s[log2 - kFastMinLog2];
  const bool up = m >= scale.nextPower;
  const int exponent0 = scale.floorLog10 + (up ? 1 : 0);  // floor(log10 |value|)
  const int s = 52 - log2 - (15 - exponent0);
  const unsigned __int128 p = static_cast<unsigned __int128>(m) * (up ? scale.fiveNext : scale.five);
  const auto whole = static_cast<std::uint64_t>(p >> s);
  const std::uint64_t rest = static_cast<std::uint64_t>(p) & ((std::uint64_t{1} << s) - 1);
  // Up when the fraction rest / 2^s is above half, or at half with whole odd.
  std::uint64_t n = whole + (rest + (whole & 1) > (std::uint64_t{1} << (s - 1)) ? 1 : 0);
  const bool carried = n == kTen16;  // 9.999...95 rounded up
  n = carried ? kTen15 : n;
  const int exponent = exponent0 + (carried ? 1 : 0);  // of the first digit

  // The digits: n = hi * 10^8 + lo, each half split into two four-digit groups in the lanes of 32-bit
  // multiplies, each group spread over four 16-bit lanes.
  const auto hi = static_cast<std::uint32_t>(n / 100000000), lo = static_cast<std::uint32_t>(n % 100000000);
  const __m128i halves = _mm_set_epi64x(lo, hi);
  const __m128i high = _mm_srli_epi64(_mm_mul_epu32(halves, _mm_set1_epi32(static_cast<int>(0xD1B71759u))), 45);
  const __m128i low = _mm_sub_epi32(halves, _mm_mul_epu32(high, _mm_set1_epi32(10000)));
  const __m128i first = _mm_slli_epi64(_mm_unpacklo_epi16(high, low), 2);  // lanes 0, 1: the groups of hi, times 4
  const __m128i last = _mm_slli_epi64(_mm_unpackhi_epi16(high, low), 2);   // the groups of lo
  const __m128i firstPairs = _mm_unpacklo_epi16(first, first), lastPairs = _mm_unpacklo_epi16(last, last);
  const __m128i zero = _mm_set1_epi16(u'0');
  const __m128i d0 = _mm_add_epi16(GroupDigitLanes(_mm_unpacklo_epi32(firstPairs, firstPairs)), zero);
  const __m128i d1 = _mm_add_epi16(GroupDigitLanes(_mm_unpacklo_epi32(lastPairs, lastPairs)), zero);
  // The significant digits: up to the last that is not zero (hi, at least 10^7, never is zero).
  const unsigned count = 16 - (lo ? TrailingDecimalZeros(lo) : 8 + TrailingDecimalZeros(hi));

  // Exponent 0 to 15: `point` whole digits, the full stop, the rest; -4 to -1: "0.", zeros and the digits,
  // written `shift` units on, over "0.0000"; below: one digit, the full stop, the rest and "e-XX".
  const bool small = exponent < 0;
  const bool scientific = exponent < -4;
  const unsigned shift = small && !scientific ? static_cast<unsigned>(1 - exponent) : 0;
  const unsigned point = !small ? static_cast<unsigned>(exponent + 1) : scientific ? 1u : 16u;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_setr_epi16(u'0', u'.', u'0', u'0', u'0', u'0', u'0', u'0'));
  OLECHAR* const t = o + shift;
  // Unit i: digit i before the point, digit i - 1 from it on; then the full stop over the unit at the point.
  const __m128i pointLanes = _mm_set1_epi16(static_cast<short>(point));
  const __m128i before0 = _mm_cmpgt_epi16(pointLanes, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
  const __m128i before1 = _mm_cmpgt_epi16(pointLanes, _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15));
  const __m128i after0 = _mm_slli_si128(d0, 2);
  const __m128i after1 = _mm_or_si128(_mm_slli_si128(d1, 2), _mm_srli_si128(d0, 14));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(t),
                   _mm_or_si128(_mm_and_si128(before0, d0), _mm_andnot_si128(before0, after0)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(t + 8),
                   _mm_or_si128(_mm_and_si128(before1, d1), _mm_andnot_si128(before1, after1)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(t + 16), _mm_srli_si128(d1, 14));
  t[point] = u'.';
  // Digits and full stop: all significant digits and the stop among them, or the whole digits (zeros
  // included) of an integer; after "0.", the significant digits.
  const unsigned units = count > point ? count + 1 : small ? count : point;
  OLECHAR* end = t + units;
  if (scientific) [[unlikely]] {
    const auto x = static_cast<unsigned>(-exponent);  // 5 to 12 in this range
    end[0] = u'e';
    end[1] = u'-';
    end[2] = static_cast<OLECHAR>(u'0' + x / 10);
    end[3] = static_cast<OLECHAR>(u'0' + x % 10);
    end += 4;
  }
  *end = u'\0';
  return static_cast<std::size_t>(end - buffer);
#else
  return FormatRealOther(value, buffer);
#endif
}

[[gnu::noinline]] void CopyLong(OLECHAR* dest, const OLECHAR* source, std::size_t n) noexcept {
  std::memcpy(dest, source, n * sizeof(OLECHAR));
}

}  // namespace gxxml_detail

// --- GXXMLTextBuffer ---------------------------------------------------------------------------------------

namespace {

// Copies n UTF-16 units to one byte each: false (what was written is of no account) when one is above 0xFF.
bool NarrowUnits(const OLECHAR* in, std::size_t n, unsigned char* out) noexcept {
  std::size_t i = 0;
  unsigned above = 0;  // the units' high bytes, or-ed
#if defined(__SSE2__)
  __m128i high = _mm_setzero_si128();
  for (; n - i >= 16; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
    high = _mm_or_si128(high, _mm_or_si128(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
  above = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_srli_epi16(high, 8), _mm_setzero_si128()))) !=
          0xFFFF;
#endif
  for (; i < n; ++i) {
    above |= in[i] >> 8;
    out[i] = static_cast<unsigned char>(in[i]);
  }
  return above == 0;
}

// Copies n bytes to UTF-16 units.
void WidenUnits(const unsigned char* in, std::size_t n, OLECHAR* out) noexcept {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; n - i >= 16; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
  }
#endif
  for (; i < n; ++i) out[i] = in[i];
}

}  // namespace

// Not inlined into Append: its memcpy is then never seen with a short literal (GCC warns of an overread on
// the branch that a short literal never takes).
[[gnu::noinline]] void GXXMLTextBuffer::AppendUnits(const void* s, std::size_t n) {
  if (n <= Left()) {
    std::memcpy(cursor_, s, n * sizeof(OLECHAR));
    cursor_ += n;
    return;
  }
  AppendAcrossChunks(s, n);
}

void GXXMLTextBuffer::Enter(std::size_t index, std::size_t used) noexcept {
  before_ = 0;
  for (std::size_t i = 0; i < index; ++i) before_ += ChunkCapacity(i);
  current_ = index;
  begin_ = chunks_[index].wide.get();
  cursor_ = begin_ + used;
  end_ = begin_ + ChunkCapacity(index);
}

std::size_t GXXMLTextBuffer::NarrowChunkCount() const noexcept {
  std::size_t count = 0;
  for (const Chunk& chunk : chunks_) count += chunk.narrow ? 1 : 0;
  return count;
}

void GXXMLTextBuffer::NarrowFullChunks() noexcept {
  for (; considered_ < current_; consideredBefore_ += ChunkCapacity(considered_++)) {
    Chunk& chunk = chunks_[considered_];
    if (consideredBefore_ < narrowFrom_ || !chunk.wide || chunk.narrow) continue;
    const std::size_t units = ChunkCapacity(considered_);
    std::unique_ptr<unsigned char[]> narrow(new (std::nothrow) unsigned char[units]);
    if (!narrow) return;  // stays as it is; tried again at the next move to a new chunk
    if (!NarrowUnits(chunk.wide.get(), units, narrow.get())) continue;
    chunk.narrow = std::move(narrow);
    spare_ = std::move(chunk.wide);  // any storage spared before is freed
    spareCapacity_ = units;
  }
}

void GXXMLTextBuffer::AppendAcrossChunks(const void* source, std::size_t n) {
  const auto* s = static_cast<const unsigned char*>(source);
  NarrowFullChunks();
  // UTF-16 storage for every chunk the text reaches first (and one character more), so that a failed
  // allocation leaves the text as it was (the storage already added stays for later).
  const std::size_t length = Length();
  std::size_t end = before_;
  for (std::size_t i = current_; end < length + n + 1; end += ChunkCapacity(i++)) {
    if (i == chunks_.size()) {
      // The chunk list grows geometrically: reserved to the exact size it would move every chunk each time.
      if (chunks_.capacity() == i) chunks_.reserve(std::max<std::size_t>(32, 2 * i));
      chunks_.emplace_back();
    }
    Chunk& chunk = chunks_[i];
    if (chunk.wide) continue;
    const std::size_t units = ChunkCapacity(i);
    if (spare_ && spareCapacity_ == units) {
      chunk.wide = std::move(spare_);
    } else {
      chunk.wide = std::make_unique_for_overwrite<OLECHAR[]>(units);
    }
  }
  std::size_t chunk = current_;
  std::size_t offset = static_cast<std::size_t>(cursor_ - begin_);
  while (n > 0) {
    if (offset == ChunkCapacity(chunk)) {
      ++chunk;
      offset = 0;
    }
    const std::size_t piece = std::min(n, ChunkCapacity(chunk) - offset);
    std::memcpy(chunks_[chunk].wide.get() + offset, s, piece * sizeof(OLECHAR));
    s += piece * sizeof(OLECHAR);
    n -= piece;
    offset += piece;
  }
  Enter(chunk, offset);
}

void GXXMLTextBuffer::Clear() noexcept {
  // The chunks' storage is kept for reuse; narrowed chunks are written again as UTF-16 when reached.
  for (Chunk& chunk : chunks_) chunk.narrow.reset();
  considered_ = consideredBefore_ = 0;
  if (!chunks_.empty() && chunks_[0].wide) {
    Enter(0, 0);
  } else {
    current_ = before_ = 0;
    begin_ = cursor_ = end_ = nullptr;
  }
}

void GXXMLTextBuffer::CopyOut(OLECHAR* dest) const noexcept {
  for (std::size_t i = 0; i < current_; ++i) {
    const std::size_t units = ChunkCapacity(i);
    if (chunks_[i].narrow) {
      WidenUnits(chunks_[i].narrow.get(), units, dest);
    } else {
      std::memcpy(dest, chunks_[i].wide.get(), units * sizeof(OLECHAR));
    }
    dest += units;
  }
  if (cursor_ != begin_) std::memcpy(dest, begin_, static_cast<std::size_t>(cursor_ - begin_) * sizeof(OLECHAR));
}

// --- GXXMLStringWriter -------------------------------------------------------------------------------------

HRESULT GXXMLStringWriter::CreateInstance(REFIID riid, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  GXXMLStringWriter* writer = new (std::nothrow) GXXMLStringWriter();
  if (!writer) return E_OUTOFMEMORY;
  HRESULT hr = writer->QueryInterface(riid, ppv);
  if (FAILED(hr)) delete writer;
  return hr;
}

HRESULT GXXMLStringWriter::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_igxXMLStringWriter || riid == IID_igxXMLWriter || riid == IID_IUnknown) {
    *ppv = static_cast<igxXMLStringWriter*>(this);
  } else if (riid == IID_ISequentialStream) {
    *ppv = static_cast<ISequentialStream*>(this);
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG GXXMLStringWriter::AddRef() { return ++m_refs; }

ULONG GXXMLStringWriter::Release() {
  ULONG refs = --m_refs;
  if (refs == 0) delete this;
  return refs;
}

HRESULT GXXMLStringWriter::Clear() {
  m_text.Clear();
  return S_OK;
}

HRESULT GXXMLStringWriter::GetString(BSTR* text) {
  return gxxml_detail::Guard(u"GXXMLStringWriter::GetString", [&] {
    if (!text) gxxml_detail::ThrowPointer();
    *text = nullptr;
    // A BSTR carries its length in bytes in 32 bits; a longer text cannot be handed out. Reported as a failure
    // so that the caller never takes an untouched out-parameter for the text.
    if (m_text.Length() > std::numeric_limits<UINT>::max() / sizeof(OLECHAR))
      gxxml_detail::Throw(E_OUTOFMEMORY, u"The XML text is too long for a string");
    BSTR s = GxSysAllocStringLenForOverwrite(static_cast<UINT>(m_text.Length()));
    if (!s) throw std::bad_alloc();
    m_text.CopyOut(s);
    *text = s;
  });
}

HRESULT GXXMLStringWriter::GetLength(std::size_t* length) {
  return gxxml_detail::Guard(u"GXXMLStringWriter::GetLength", [&] {
    if (!length) gxxml_detail::ThrowPointer();
    *length = m_text.Length();
  });
}

HRESULT GXXMLStringWriter::CopyTo(OLECHAR* dest) {
  return gxxml_detail::Guard(u"GXXMLStringWriter::CopyTo", [&] {
    if (!dest) gxxml_detail::ThrowPointer();
    m_text.CopyOut(dest);
    dest[m_text.Length()] = u'\0';
  });
}

HRESULT GXXMLStringWriter::Read(void*, ULONG, ULONG* pcbRead) {
  if (pcbRead) *pcbRead = 0;
  return gxxml_detail::Guard(u"GXXMLStringWriter::Read", [] {
    gxxml_detail::Throw(STG_E_ACCESSDENIED, u"Stream does not support Read operations");
  });
}

HRESULT GXXMLStringWriter::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  GX_COM_ENTRY_TRY {
    GX_SCOPE(ex, u"GXXMLStringWriter::Write", 0);
    GX_TRY {
      if (pcbWritten) *pcbWritten = 0;
      if (cb % 2 != 0) ex.Fail(E_FAIL, u"Cannot write a UTF-16 stream that is not a whole number of wide characters");
      if (cb > 0) {
        ex.CheckPointer(pv);
        m_text.AppendUnits(pv, cb / 2);  // the bytes need not be aligned for OLECHAR
      }
      if (pcbWritten) *pcbWritten = cb;
    }
    GX_CATCH_ALL(ex);
    return ex.Finish();
  }
  GX_COM_ENTRY_CATCH(u"GXXMLStringWriter::Write");
}
