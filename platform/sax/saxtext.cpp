// UTF conversions of the SAX reader (the two every parse runs marked hot, as in saxreader.cpp).
#include "platform/sax/saxtext.h"

#include "platform/sax/sax.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gxsax {

#if defined(__SSE2__)
namespace {
// True when no unit of the eight is above 0x7F.
inline bool AllAscii(__m128i units) {
  return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                           _mm_setzero_si128())) == 0xFFFF;
}
}  // namespace
#endif

}  // namespace gxsax

// The UTF-8 text [s, s+n) (well-formed: it comes from expat) as UTF-16 at d; returns the end.
[[gnu::hot]] char16_t* SAXUtf8ToUtf16(char16_t* d, const char* s, size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  const auto* end = p + n;
  while (p < end) {
#if defined(__SSE2__)
    // Runs of ASCII go sixteen bytes at a time, widened in two moves.
    while (end - p >= 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(block)) break;
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(block, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(block, zero));
      d += 16;
      p += 16;
    }
    // Then eight at a time once.
    if (end - p >= 8) {
      const __m128i block = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      if (!_mm_movemask_epi8(block)) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(block, _mm_setzero_si128()));
        d += 8;
        p += 8;
      }
    }
#else
    // Runs of ASCII go eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t block;
      std::memcpy(&block, p, 8);
      if (block & 0x8080808080808080ull) break;
      for (int k = 0; k < 8; ++k) d[k] = static_cast<char16_t>(p[k]);
      d += 8;
      p += 8;
    }
#endif
    // The rest of the run (most names and values are shorter than eight bytes) one byte at a time.
    while (p < end && *p < 0x80) *d++ = static_cast<char16_t>(*p++);
    if (p >= end) break;
    char32_t c = *p;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : 0x1F;
    ++p;
    for (int i = 0; i < extra && p < end; ++i) c = (c << 6) | (*p++ & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      *d++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *d++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *d++ = static_cast<char16_t>(c);
    }
  }
  return d;
}

namespace gxsax {

// Appends the UTF-8 text as UTF-16 (never more code units than bytes).
void AppendUtf16(U16Buf& out, const char* s, size_t n) { out.SetEnd(ConvertUtf8(out.Reserve(n), s, n)); }
void AppendUtf16(std::u16string& out, const char* s, size_t n) {
  const size_t old = out.size();
  out.resize(old + n);
  out.resize(static_cast<size_t>(ConvertUtf8(out.data() + old, s, n) - out.data()));
}

// Converts UTF-16 to UTF-8 up to the first lone surrogate (replacing what `out` held). Returns the index of
// that surrogate, or n.
[[gnu::hot]] size_t ToUtf8(const char16_t* s, size_t n, U8Buf& out) {
  out.clear();
  char* d = out.Reserve(n * 3);  // at most three bytes a code unit (a surrogate pair gives four for two)
  size_t i = 0;
  for (; i < n; ++i) {
#if defined(__SSE2__)
    // Runs of ASCII go sixteen code units at a time, narrowed in one move.
    while (i + 16 <= n) {
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
      if (!AllAscii(_mm_or_si128(lo, hi))) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
      d += 16;
      i += 16;
    }
    // Then eight at a time once.
    if (i + 8 <= n) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      if (AllAscii(units)) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(units, units));
        d += 8;
        i += 8;
      }
    }
#else
    // Runs of ASCII go eight code units at a time.
    while (i + 8 <= n) {
      std::uint64_t lo, hi;
      std::memcpy(&lo, s + i, 8);
      std::memcpy(&hi, s + i + 4, 8);
      if ((lo | hi) & 0xFF80FF80FF80FF80ull) break;
      for (int k = 0; k < 8; ++k) d[k] = static_cast<char>(s[i + k]);
      d += 8;
      i += 8;
    }
#endif
    // The rest of the run one unit at a time (the loops above are not tried again for each unit of it).
    while (i < n && s[i] < 0x80) *d++ = static_cast<char>(s[i++]);
    if (i >= n) break;
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c >= 0xDC00 || i + 1 >= n || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) break;
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x800) {
      *d++ = static_cast<char>(0xC0 | (c >> 6));
      *d++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *d++ = static_cast<char>(0xE0 | (c >> 12));
      *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *d++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *d++ = static_cast<char>(0xF0 | (c >> 18));
      *d++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *d++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.SetEnd(d);
  return i;
}

// 1-based line and column of code unit `pos` of a UTF-16 text (CR LF, CR and LF each end a line).
void PositionInUtf16(const char16_t* s, size_t pos, int& line, int& col) {
  line = 1;
  col = 1;
  for (size_t i = 0; i < pos; ++i) {
    if (s[i] == u'\n' || (s[i] == u'\r' && !(i + 1 < pos && s[i + 1] == u'\n'))) {
      ++line;
      col = 1;
    } else if (s[i] != u'\r') {
      ++col;
    }
  }
}

}  // namespace gxsax

