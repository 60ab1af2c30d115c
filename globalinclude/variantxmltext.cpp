// Text forms of variant values in XML, written and read locale-independently.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "globalinclude/variantxml.h"
#include "platform/sax/sax.h"

namespace {

void AppendNarrow(std::u16string& out, const char* s, const char* e) {
  for (; s < e; ++s) out.push_back(static_cast<char16_t>(*s));
}

template <class T>
void AppendInteger(std::u16string& out, T v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec == std::errc()) AppendNarrow(out, buf, end);
}

void AppendReal(std::u16string& out, double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 24);
  if (ec == std::errc()) AppendNarrow(out, buf, end);
}

// A unit of either form as UTF-16 (a byte of a UTF-8 sequence becomes a unit above 0x7F). The readers below take
// UTF-16 text or UTF-8 (C = char): they look at ASCII only, which both spell alike, and neither a byte of a UTF-8
// sequence nor the units it stands for are ever ASCII.
inline char16_t Unit(char16_t c) { return c; }
inline char16_t Unit(char c) { return static_cast<unsigned char>(c); }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }
bool IsDigit(char16_t c) { return static_cast<char16_t>(c - u'0') <= 9; }
bool IsNumberChar(char16_t c) {
  return IsDigit(c) || c == u'.' || c == u'e' || c == u'E' || c == u'+' || c == u'-';
}

// Adds the digits at p to `digits` (which wraps past 19 digits; more than 15 are refused); returns their end.
template <class C>
const C* ScanDigits(const C* p, const C* end, std::uint64_t& digits) {
  for (; p < end; ++p) {
    const std::uint32_t d = static_cast<std::uint32_t>(Unit(*p)) - u'0';
    if (d > 9) break;
    digits = digits * 10 + d;
  }
  return p;
}

// A decimal of at most 15 digits at p, with or without a fraction ("0.25", "1042", ".5"): its digits as an
// integer, exact in a double, divided by a power of ten that is exact too, which rounds once and so gives the
// correctly rounded value, as from_chars does. Returns the end of the decimal, or NULL (value untouched) when
// there is no digit or there are more than 15.
template <class C>
const C* ScanShortDecimal(const C* p, const C* end, double& value) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::uint64_t digits = 0;
  const C* const first = p;
  p = ScanDigits(p, end, digits);
  size_t count = static_cast<size_t>(p - first), fraction = 0;
  if (p < end && Unit(*p) == u'.') {
    const C* const point = ++p;
    p = ScanDigits(p, end, digits);
    fraction = static_cast<size_t>(p - point);
    count += fraction;
  }
  if (count == 0 || count > 15) return nullptr;
  value = static_cast<double>(digits) / kPowers[fraction];
  return p;
}

// A cursor over the text, reading numbers the way a wide input stream in the C locale does: leading blanks
// skipped, an optional sign, digits; a failed read gives 0.
template <class C>
class Reader {
 public:
  explicit Reader(std::basic_string_view<C> t) : t_(t) {}

  long long Integer() {
    SkipBlanks();
    bool negative = false;
    if (i_ < t_.size() && (At(i_) == u'+' || At(i_) == u'-')) negative = At(i_++) == u'-';
    long long v = 0;
    bool any = false;
    for (; i_ < t_.size() && IsDigit(At(i_)); ++i_) {
      any = true;
      if (v < (std::numeric_limits<long long>::max() - 9) / 10) v = v * 10 + (At(i_) - u'0');
    }
    if (!any) {
      i_ = t_.size();  // a failed read ends the stream
      return 0;
    }
    return negative ? -v : v;
  }

  double Real() {
    SkipBlanks();
    bool negative = false;
    if (i_ < t_.size() && (At(i_) == u'+' || At(i_) == u'-')) negative = At(i_++) == u'-';
    double fast = 0;
    if (ShortDecimal(fast)) return negative ? -fast : fast;
    // The characters that can belong to a number, narrowed (on the stack for any usual number).
    size_t end = i_;
    while (end < t_.size() && IsNumberChar(At(end))) ++end;
    const size_t len = end - i_;
    char small[64];
    std::string large;
    char* narrow = small;
    if (len > sizeof small) {
      large.resize(len);
      narrow = large.data();
    }
    for (size_t k = 0; k < len; ++k) narrow[k] = static_cast<char>(t_[i_ + k]);
    double v = 0;
    // from_chars takes a sign of its own: a second sign ("+-1", "--5") would pass through it.
    auto [ptr, ec] = (len > 0 && narrow[0] == '-') ? std::from_chars_result{narrow, std::errc::invalid_argument}
                                                   : std::from_chars(narrow, narrow + len, v, std::chars_format::general);
    if (ptr == narrow || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
      i_ = t_.size();
      return 0;
    }
    i_ += static_cast<size_t>(ptr - narrow);
    if (ec == std::errc::result_out_of_range) v = 0;  // an out-of-range text does not parse
    return negative ? -v : v;
  }

 private:
  // A short decimal (see ScanShortDecimal) followed by no other number character; anything else is left to
  // the general reading (false).
  bool ShortDecimal(double& value) {
    const C* const end = t_.data() + t_.size();
    const C* p = ScanShortDecimal(t_.data() + i_, end, value);
    if (!p || (p < end && IsNumberChar(Unit(*p)))) return false;
    i_ = static_cast<size_t>(p - t_.data());
    return true;
  }
  void SkipBlanks() {
    while (i_ < t_.size() && IsBlank(At(i_))) ++i_;
  }
  char16_t At(size_t i) const { return Unit(t_[i]); }
  std::basic_string_view<C> t_;
  size_t i_ = 0;
};

template <class T>
T Clamp(long long v) {
  if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// Whether the text is the ASCII word b, ignoring case.
template <class C>
bool EqualsIgnoringCase(std::basic_string_view<C> a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = Unit(a[i]), y = Unit(b[i]);
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool VariantXmlHasTextForm(VARTYPE vt) noexcept {
  switch (vt) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR: case VT_ERROR:
    case VT_BOOL: case VT_VARIANT: case VT_DECIMAL: case VT_UI1:
      return true;
    default:
      return false;
  }
}

std::u16string VariantXmlText(VARTYPE vt, const void* data) {
  std::u16string out;
  if (!data) return out;
  switch (vt) {
    case VT_I2: AppendInteger(out, *static_cast<const SHORT*>(data)); break;
    case VT_I4:
    case VT_ERROR: AppendInteger(out, *static_cast<const LONG*>(data)); break;
    case VT_R4: AppendReal(out, *static_cast<const FLOAT*>(data)); break;
    case VT_R8:
    case VT_DATE: AppendReal(out, *static_cast<const DOUBLE*>(data)); break;
    case VT_CY: {
      const CY& cy = *static_cast<const CY*>(data);
      AppendInteger(out, static_cast<LONG>(cy.Lo));
      out.push_back(u' ');
      AppendInteger(out, cy.Hi);
      break;
    }
    case VT_BSTR: {
      BSTR b = *static_cast<const BSTR*>(data);
      if (b) out.assign(b, SysStringLen(b));
      break;
    }
    case VT_BOOL: out = *static_cast<const VARIANT_BOOL*>(data) == VARIANT_TRUE ? u"true" : u"false"; break;
    case VT_DECIMAL: {
      LONG words[4];
      std::memcpy(words, data, sizeof words);
      for (int i = 0; i < 4; ++i) {
        if (i) out.push_back(u' ');
        AppendInteger(out, words[i]);
      }
      break;
    }
    case VT_UI1: AppendInteger(out, static_cast<int>(*static_cast<const BYTE*>(data))); break;
    default: break;  // EMPTY, NULL and the types without a text form
  }
  return out;
}

std::u16string VariantXmlText(const VARIANT& value) {
  if (value.vt & (VT_ARRAY | VT_BYREF)) return {};
  if (value.vt == VT_DECIMAL) return VariantXmlText(VT_DECIMAL, &value.decVal);
  return VariantXmlText(value.vt, &value.lVal);
}

namespace {

BSTR NewBstr(std::u16string_view text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }
BSTR NewBstr(std::string_view text) { return VariantXmlBstrFromUtf8(text); }

// A string of n units made from more bytes (a text with characters beyond ASCII): the converted text copied
// into a string of its own length.
[[gnu::cold, gnu::noinline]] BSTR Shortened(BSTR b, UINT n) {
  BSTR s = SysAllocStringLen(b, n);
  SysFreeString(b);
  return s;
}

// VariantXmlRead for everything but a plain decimal real (outOfMemory cleared, data set).
template <class C>
[[gnu::noinline]] bool ReadText(VARTYPE vt, std::basic_string_view<C> text, void* data, bool* outOfMemory) {
  Reader<C> r(text);
  switch (vt) {
    case VT_I2: *static_cast<SHORT*>(data) = Clamp<SHORT>(r.Integer()); return true;
    case VT_I4:
    case VT_ERROR: *static_cast<LONG*>(data) = Clamp<LONG>(r.Integer()); return true;
    case VT_R4: *static_cast<FLOAT*>(data) = static_cast<FLOAT>(r.Real()); return true;
    case VT_R8:
    case VT_DATE: *static_cast<DOUBLE*>(data) = r.Real(); return true;
    case VT_CY: {
      CY cy;
      cy.Lo = static_cast<ULONG>(r.Integer());
      cy.Hi = static_cast<LONG>(static_cast<ULONG>(r.Integer()));
      std::memcpy(data, &cy, sizeof cy);
      return true;
    }
    case VT_BSTR: {
      BSTR b = NewBstr(text);
      if (!b) {
        if (outOfMemory) *outOfMemory = true;
        return false;
      }
      *static_cast<BSTR*>(data) = b;
      return true;
    }
    case VT_BOOL: {
      bool value = EqualsIgnoringCase(text, "true") || r.Integer() == 1;
      *static_cast<VARIANT_BOOL*>(data) = value ? VARIANT_TRUE : VARIANT_FALSE;
      return true;
    }
    case VT_DECIMAL: {
      LONG words[4];
      for (LONG& w : words) w = static_cast<LONG>(static_cast<ULONG>(r.Integer()));
      std::memcpy(data, words, sizeof words);
      return true;
    }
    case VT_UI1: *static_cast<BYTE*>(data) = static_cast<BYTE>(r.Integer()); return true;
    default: return false;
  }
}

template <class C>
bool ReadPlainDecimal(std::basic_string_view<C> text, double* value) noexcept {
  const C* const end = text.data() + text.size();
  const C* const p = ScanShortDecimal(text.data(), end, *value);
  return p && p == end;
}

template <class C>
bool Read(VARTYPE vt, std::basic_string_view<C> text, void* data, bool* outOfMemory) {
  if (outOfMemory) *outOfMemory = false;
  if (!data) return false;
  // The usual real of a request ("0.25") without the general reader's set-up.
  if (double v; (vt == VT_R8 || vt == VT_DATE) && ReadPlainDecimal(text, &v)) {
    *static_cast<DOUBLE*>(data) = v;
    return true;
  }
  return ReadText(vt, text, data, outOfMemory);
}

}  // namespace

bool VariantXmlReadPlainDecimal(std::u16string_view text, double* value) noexcept {
  return ReadPlainDecimal(text, value);
}
[[gnu::hot]] bool VariantXmlReadPlainDecimal(std::string_view text, double* value) noexcept {
  return ReadPlainDecimal(text, value);
}

bool VariantXmlRead(VARTYPE vt, std::u16string_view text, void* data, bool* outOfMemory) {
  return Read(vt, text, data, outOfMemory);
}
bool VariantXmlRead(VARTYPE vt, std::string_view text, void* data, bool* outOfMemory) {
  return Read(vt, text, data, outOfMemory);
}

// A unit for each byte at most: a text in ASCII (as most are) fills the string exactly.
[[gnu::hot]] BSTR VariantXmlBstrFromUtf8(std::string_view text) {
  const auto bytes = static_cast<UINT>(text.size());
  BSTR b = GxSysAllocStringLenForOverwrite(bytes);
  if (!b) return nullptr;
  const auto n = static_cast<UINT>(SAXUtf8ToUtf16(b, text.data(), text.size()) - b);
  return n == bytes ? b : Shortened(b, n);
}
