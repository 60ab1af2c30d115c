#include "host/engine/xmltext.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace gxhost {
namespace {

bool IsNameStart(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':' ||
         (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c < 0xFFFE);
}

bool IsNameChar(char16_t c) {
  return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7;
}

std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// Writes the decimal text of v into *text, reusing its storage.
template <class Int>
void PutInt(Int v, std::u16string* text) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  text->assign(buf, r.ptr);
}

// An unsigned decimal digit string divided by 10^scale: a full stop, trailing zeros of the fraction dropped,
// a minus sign unless the value is zero.
std::u16string ScaledText(std::u16string digits, unsigned scale, bool negative) {
  if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), u'0');
  std::u16string whole = digits.substr(0, digits.size() - scale), fraction = digits.substr(digits.size() - scale);
  while (!fraction.empty() && fraction.back() == u'0') fraction.pop_back();
  std::u16string out = whole;
  if (!fraction.empty()) out += u"." + fraction;
  if (negative && out != u"0") out.insert(0, 1, u'-');
  return out;
}

}  // namespace

bool IsXmlName(std::u16string_view name) {
  if (name.empty() || !IsNameStart(name[0])) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF) {  // a surrogate pair is one (non-ASCII) name character
      if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
      ++i;
    } else if ((c >= 0xDC00 && c <= 0xDFFF) || !IsNameChar(c)) {
      return false;
    }
  }
  return true;
}

bool AppendEscaped(std::u16string& out, std::u16string_view text, bool attribute, char32_t* bad) {
  // Runs of characters written as they are go out whole; on a refusal (or an exception) out is cut back.
  const std::size_t mark = out.size();
  try {
    std::size_t run = 0;  // where the characters not yet appended begin
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      if ((c >= 0x20 && c < 0xD800 && c != u'&' && c != u'<' && c != u'>' && c != u'"') || (c >= 0xE000 && c < 0xFFFE))
        continue;
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        ++i;
        continue;
      }
      const bool invalid = (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || (c >= 0xD800 && c <= 0xDFFF) ||
                           c == 0xFFFE || c == 0xFFFF;
      if (invalid) {
        out.resize(mark);
        if (bad) *bad = c;
        return false;
      }
      out.append(text.substr(run, i - run));
      run = i + 1;
      switch (c) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\t': out += attribute ? u"&#9;" : u"\t"; break;
        case u'\n': out += attribute ? u"&#10;" : u"\n"; break;
        default: out += u"&#13;"; break;  // carriage return
      }
    }
    out.append(text.substr(run));
  } catch (...) {
    out.resize(mark);
    throw;
  }
  return true;
}

std::u16string RealText(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 16);
  return Ascii(std::string_view(buf, r.ptr - buf));
}

HRESULT RenderValue(const VARIANT& value, std::u16string* text) {
  const VARIANT* v = &value;
  while (v->vt == (VT_BYREF | VT_VARIANT)) {
    if (!v->pvarVal) return E_POINTER;
    v = v->pvarVal;
  }
  const bool ref = (v->vt & VT_BYREF) != 0;
  if (ref && !v->byref) return E_POINTER;
  switch (v->vt & ~VT_BYREF) {
    case VT_EMPTY:
    case VT_NULL: text->clear(); return S_OK;
    case VT_I1: PutInt(static_cast<int>(ref ? *reinterpret_cast<signed char*>(v->pcVal) : static_cast<signed char>(v->cVal)), text); return S_OK;
    case VT_UI1: PutInt(static_cast<unsigned>(ref ? *v->pbVal : v->bVal), text); return S_OK;
    case VT_I2: PutInt(ref ? *v->piVal : v->iVal, text); return S_OK;
    case VT_UI2: PutInt(ref ? *v->puiVal : v->uiVal, text); return S_OK;
    case VT_I4: PutInt(ref ? *v->plVal : v->lVal, text); return S_OK;
    case VT_UI4: PutInt(ref ? *v->pulVal : v->ulVal, text); return S_OK;
    case VT_INT: PutInt(ref ? *v->pintVal : v->intVal, text); return S_OK;
    case VT_UINT: PutInt(ref ? *v->puintVal : v->uintVal, text); return S_OK;
    case VT_I8: PutInt(ref ? *v->pllVal : v->llVal, text); return S_OK;
    case VT_UI8: PutInt(ref ? *v->pullVal : v->ullVal, text); return S_OK;
    case VT_R4: *text = RealText(ref ? *v->pfltVal : v->fltVal); return S_OK;
    case VT_R8: *text = RealText(ref ? *v->pdblVal : v->dblVal); return S_OK;
    case VT_DATE: *text = RealText(ref ? *v->pdate : v->date); return S_OK;
    case VT_BOOL:
      text->assign((ref ? *v->pboolVal : v->boolVal) ? std::u16string_view(u"true") : std::u16string_view(u"false"));
      return S_OK;
    case VT_BSTR: {
      BSTR b = ref ? *v->pbstrVal : v->bstrVal;
      if (b) text->assign(b, SysStringLen(b));  // into the text's own storage
      else text->clear();
      return S_OK;
    }
    case VT_CY: {
      const CY& cy = ref ? *v->pcyVal : v->cyVal;
      bool negative = cy.int64 < 0;
      unsigned long long magnitude =
          negative ? 0ull - static_cast<unsigned long long>(cy.int64) : static_cast<unsigned long long>(cy.int64);
      *text = ScaledText(Ascii(std::to_string(magnitude)), 4, negative);
      return S_OK;
    }
    case VT_DECIMAL: {
      const DECIMAL& d = ref ? *v->pdecVal : v->decVal;
      if (d.scale > 28) return DISP_E_BADVARTYPE;
      // The 96-bit mantissa in decimal, by repeated division of its three 32-bit words by 10.
      std::uint32_t words[3] = {d.Hi32, d.Mid32, d.Lo32};
      std::u16string digits;
      while (words[0] || words[1] || words[2]) {
        std::uint64_t rest = 0;
        for (auto& w : words) {
          std::uint64_t cur = (rest << 32) | w;
          w = static_cast<std::uint32_t>(cur / 10);
          rest = cur % 10;
        }
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + rest));
      }
      if (digits.empty()) digits = u"0";
      *text = ScaledText(digits, d.scale, (d.sign & DECIMAL_NEG) != 0);
      return S_OK;
    }
    default: return DISP_E_BADVARTYPE;
  }
}

}  // namespace gxhost
