#include "host/engine/attributelist.h"

#include "host/engine/hosterror.h"
#include "host/engine/xmltext.h"

namespace gxhost {

HRESULT AttributeList::Add(BSTR name, VARIANT value) {
  static constexpr std::u16string_view kSource = u"IGXQAttributeList::Add";
  return Guard(kSource, [&]() -> HRESULT {
    if (HRESULT hr = InjectFault(faults_, "IGXQAttributeList::Add"); FAILED(hr)) return hr;
    const std::u16string_view n = FromBstr(name);
    if (!IsXmlName(n))
      return SetError(E_INVALIDARG, kSource, u"The attribute name \"" + std::u16string(n) + u"\" is not an XML name");
    if (HRESULT hr = RenderValue(value, &rendered_); FAILED(hr))
      return SetError(E_INVALIDARG, kSource,
                      u"The value of attribute " + std::u16string(n) +
                          u" cannot be written as XML text (variant type " + RealText(value.vt) + u")");
    // The entry after the list's last one is written in place; it becomes part of the list only when whole.
    if (count_ == entries_.size()) entries_.emplace_back();
    Entry& entry = entries_[count_];
    entry.second.clear();
    if (!AppendEscaped(entry.second, rendered_, true))
      return SetError(E_INVALIDARG, kSource,
                      u"The value of attribute " + std::u16string(n) + u" holds a character that XML cannot carry");
    entry.first.assign(n);
    ++count_;
    return S_OK;
  });
}

HRESULT AttributeList::Clear() {
  return Guard(u"IGXQAttributeList::Clear", [&]() -> HRESULT {
    if (HRESULT hr = InjectFault(faults_, "IGXQAttributeList::Clear"); FAILED(hr)) return hr;
    count_ = 0;
    return S_OK;
  });
}

}  // namespace gxhost
