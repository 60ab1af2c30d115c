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

EscapeStop EscapeTerminated(const OLECHAR* in, OLECHAR* out, const OLECHAR* limit, std::uint64_t mask) noexcept {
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
    const OLECHAR c = *in;
    if (c == 0) return {in, out};
    ++in;
    out = EscapeOne(c, out, mask);
    if (NeedsEscape(c, mask)) written = {in, out};
  }
  return written;
}

EscapeStop EscapeCounted(const OLECHAR* in, const OLECHAR* end, OLECHAR* out, const OLECHAR* limit,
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
    const OLECHAR c = *in++;
    out = EscapeOne(c, out, mask);
    if (NeedsEscape(c, mask)) written = {in, out};
  }
  return in == end ? EscapeStop{in, out} : written;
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
    // Up to eight digits: one word of digit bytes, one move of eight characters.
    const std::uint64_t eight = EightDigitBytes(static_cast<std::uint32_t>(magnitude));
    const unsigned lead = static_cast<unsigned>(__builtin_ctzll(eight | std::uint64_t{1} << 56)) / 8;
    const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>((eight >> (8 * lead)) | 0x3030303030303030ull));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
    o += 8 - lead;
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

std::size_t FormatReal(double value, OLECHAR* buffer) noexcept {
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

[[gnu::noinline]] void CopyLong(OLECHAR* dest, const OLECHAR* source, std::size_t n) noexcept {
  std::memcpy(dest, source, n * sizeof(OLECHAR));
}

}  // namespace gxxml_detail

// --- GXXMLTextBuffer ---------------------------------------------------------------------------------------

// Not inlined into Append: its memcpy is then never seen with a short literal (GCC warns of an overread on
// the branch that a short literal never takes).
[[gnu::noinline]] void GXXMLTextBuffer::AppendUnits(const void* s, std::size_t n) {
  if (n <= room_) {
    std::memcpy(cursor_, s, n * sizeof(OLECHAR));
    cursor_ += n;
    room_ -= n;
    length_ += n;
    return;
  }
  AppendAcrossChunks(s, n);
}

void GXXMLTextBuffer::AppendAcrossChunks(const void* source, std::size_t n) {
  const auto* s = static_cast<const unsigned char*>(source);
  // Grow the chunk list first so that a failed allocation leaves the text as it was (the chunks already added
  // stay for later).
  if (capacity_ < length_ + n + 1) {
    std::size_t count = chunks_.size(), capacity = capacity_;
    while (capacity < length_ + n + 1) capacity += ChunkCapacity(count++);
    // The pointer list grows geometrically: reserved to the exact size it would move every pointer for each
    // new chunk.
    if (chunks_.capacity() < count) chunks_.reserve(std::max(count, chunks_.capacity() * 2));
    while (chunks_.size() < count) {
      const std::size_t units = ChunkCapacity(chunks_.size());
      chunks_.push_back(std::make_unique_for_overwrite<OLECHAR[]>(units));
      capacity_ += units;
    }
  }
  std::size_t chunk = current_;
  std::size_t offset = cursor_ ? static_cast<std::size_t>(cursor_ - chunks_[chunk].get()) : 0;
  while (n > 0) {
    if (offset == ChunkCapacity(chunk)) {
      ++chunk;
      offset = 0;
    }
    const std::size_t piece = std::min(n, ChunkCapacity(chunk) - offset);
    std::memcpy(chunks_[chunk].get() + offset, s, piece * sizeof(OLECHAR));
    s += piece * sizeof(OLECHAR);
    n -= piece;
    length_ += piece;
    offset += piece;
  }
  current_ = chunk;
  cursor_ = chunks_[chunk].get() + offset;
  room_ = ChunkCapacity(chunk) - offset;
}

void GXXMLTextBuffer::Clear() noexcept {
  length_ = 0;
  current_ = 0;
  cursor_ = chunks_.empty() ? nullptr : chunks_[0].get();
  room_ = chunks_.empty() ? 0 : ChunkCapacity(0);
}

void GXXMLTextBuffer::CopyOut(OLECHAR* dest) const noexcept {
  std::size_t left = length_;
  for (std::size_t i = 0; left > 0; ++i) {
    const std::size_t piece = std::min(left, ChunkCapacity(i));
    std::memcpy(dest, chunks_[i].get(), piece * sizeof(OLECHAR));
    dest += piece;
    left -= piece;
  }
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
