#include "host/engine/attributelist.h"

#include "host/engine/hosterror.h"
#include "host/engine/xmltext.h"

namespace gxhost {

HRESULT AttributeList::Add(BSTR name, VARIANT value) {
  static constexpr std::u16string_view kSource = u"IGXQAttributeList::Add";
  return Guard(kSource, [&]() -> HRESULT {
    if (HRESULT hr = InjectFault(faults_, "IGXQAttributeList::Add"); FAILED(hr)) return hr;
    std::u16string n(FromBstr(name));
    if (!IsXmlName(n))
      return SetError(E_INVALIDARG, kSource, u"The attribute name \"" + n + u"\" is not an XML name");
    std::u16string text;
    if (HRESULT hr = RenderValue(value, &text); FAILED(hr))
      return SetError(E_INVALIDARG, kSource,
                      u"The value of attribute " + n + u" cannot be written as XML text (variant type " +
                          RealText(value.vt) + u")");
    std::u16string escaped;
    if (!AppendEscaped(escaped, text, true))
      return SetError(E_INVALIDARG, kSource,
                      u"The value of attribute " + n + u" holds a character that XML cannot carry");
    entries_.emplace_back(std::move(n), std::move(escaped));
    return S_OK;
  });
}

HRESULT AttributeList::Clear() {
  return Guard(u"IGXQAttributeList::Clear", [&]() -> HRESULT {
    if (HRESULT hr = InjectFault(faults_, "IGXQAttributeList::Clear"); FAILED(hr)) return hr;
    entries_.clear();
    return S_OK;
  });
}

}  // namespace gxhost
