#include "host/engine/xmltext.h"

#include <charconv>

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

template <class Int>
std::u16string IntText(Int v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return Ascii(std::string_view(buf, r.ptr - buf));
}

}  // namespace

bool IsXmlName(std::u16string_view name) {
  if (name.empty() || !IsNameStart(name[0])) return false;
  for (char16_t c : name.substr(1))
    if (!IsNameChar(c)) return false;
  return true;
}

bool AppendEscaped(std::u16string& out, std::u16string_view text, bool attribute, char32_t* bad) {
  std::u16string piece;
  piece.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      piece += c;
      piece += text[++i];
      continue;
    }
    bool invalid = (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || (c >= 0xD800 && c <= 0xDFFF) ||
                   c == 0xFFFE || c == 0xFFFF;
    if (invalid) {
      if (bad) *bad = c;
      return false;
    }
    switch (c) {
      case u'&': piece += u"&amp;"; break;
      case u'<': piece += u"&lt;"; break;
      case u'>': piece += u"&gt;"; break;
      case u'"': piece += u"&quot;"; break;
      case u'\t': piece += attribute ? u"&#9;" : u"\t"; break;
      case u'\n': piece += attribute ? u"&#10;" : u"\n"; break;
      case u'\r': piece += u"&#13;"; break;
      default: piece += c;
    }
  }
  out += piece;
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
    case VT_NULL: *text = u""; return S_OK;
    case VT_I1: *text = IntText(static_cast<int>(ref ? *reinterpret_cast<signed char*>(v->pcVal) : static_cast<signed char>(v->cVal))); return S_OK;
    case VT_UI1: *text = IntText(static_cast<unsigned>(ref ? *v->pbVal : v->bVal)); return S_OK;
    case VT_I2: *text = IntText(ref ? *v->piVal : v->iVal); return S_OK;
    case VT_UI2: *text = IntText(ref ? *v->puiVal : v->uiVal); return S_OK;
    case VT_I4: *text = IntText(ref ? *v->plVal : v->lVal); return S_OK;
    case VT_UI4: *text = IntText(ref ? *v->pulVal : v->ulVal); return S_OK;
    case VT_INT: *text = IntText(ref ? *v->pintVal : v->intVal); return S_OK;
    case VT_UINT: *text = IntText(ref ? *v->puintVal : v->uintVal); return S_OK;
    case VT_I8: *text = IntText(ref ? *v->pllVal : v->llVal); return S_OK;
    case VT_UI8: *text = IntText(ref ? *v->pullVal : v->ullVal); return S_OK;
    case VT_R4: *text = RealText(ref ? *v->pfltVal : v->fltVal); return S_OK;
    case VT_R8: *text = RealText(ref ? *v->pdblVal : v->dblVal); return S_OK;
    case VT_DATE: *text = RealText(ref ? *v->pdate : v->date); return S_OK;
    case VT_BOOL: *text = (ref ? *v->pboolVal : v->boolVal) ? u"true" : u"false"; return S_OK;
    case VT_BSTR: {
      BSTR b = ref ? *v->pbstrVal : v->bstrVal;
      *text = b ? std::u16string(b, SysStringLen(b)) : std::u16string();
      return S_OK;
    }
    case VT_CY:
    case VT_DECIMAL: {
      VARIANT out;
      VariantInit(&out);
      HRESULT hr = VariantChangeTypeEx(&out, v, 0x0409, 0, VT_BSTR);
      if (FAILED(hr)) return hr;
      *text = out.bstrVal ? std::u16string(out.bstrVal, SysStringLen(out.bstrVal)) : std::u16string();
      VariantClear(&out);
      return S_OK;
    }
    default: return DISP_E_BADVARTYPE;
  }
}

}  // namespace gxhost
