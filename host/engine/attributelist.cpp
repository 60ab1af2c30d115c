#include "host/engine/attributelist.h"

#include "host/engine/hosterror.h"
#include "host/engine/xmltext.h"
#include "host/store/faults.h"

namespace gxhost {
namespace {

// The fault table's check, inline: with no rules (the usual case) it costs a test, not a call.
HRESULT Inject(gxstore::FaultTable* faults, std::string_view operation) {
  return faults ? faults->Inject(operation) : S_OK;
}

}  // namespace

HRESULT AttributeList::Add(BSTR name, VARIANT value) {
  static constexpr std::u16string_view kSource = u"IGXQAttributeList::Add";
  return Guard(kSource, [&]() -> HRESULT {
    if (HRESULT hr = Inject(faults_, "IGXQAttributeList::Add"); FAILED(hr)) return hr;
    const std::u16string_view n = FromBstr(name);
    // The entry after the list's last one is written in place; it becomes part of the list only when whole.
    // A name it holds from an earlier element was found an XML name then: the same name needs no second look.
    const bool checked = count_ < entries_.size() && !n.empty() && entries_[count_].first == n;
    if (!checked && !IsXmlName(n))
      return SetError(E_INVALIDARG, kSource, u"The attribute name \"" + std::u16string(n) + u"\" is not an XML name");
    // A text is escaped from where it is; other values are rendered first.
    std::u16string_view text;
    if (value.vt == VT_BSTR) {
      text = FromBstr(value.bstrVal);
    } else {
      if (HRESULT hr = RenderValue(value, &rendered_); FAILED(hr))
        return SetError(E_INVALIDARG, kSource,
                        u"The value of attribute " + std::u16string(n) +
                            u" cannot be written as XML text (variant type " + RealText(value.vt) + u")");
      text = rendered_;
    }
    if (count_ == entries_.size()) entries_.emplace_back();
    Entry& entry = entries_[count_];
    entry.second.clear();
    if (!AppendEscaped(entry.second, text, true))
      return SetError(E_INVALIDARG, kSource,
                      u"The value of attribute " + std::u16string(n) + u" holds a character that XML cannot carry");
    if (!checked) entry.first.assign(n);
    ++count_;
    return S_OK;
  });
}

HRESULT AttributeList::Clear() {
  return Guard(u"IGXQAttributeList::Clear", [&]() -> HRESULT {
    if (HRESULT hr = Inject(faults_, "IGXQAttributeList::Clear"); FAILED(hr)) return hr;
    count_ = 0;
    return S_OK;
  });
}

}  // namespace gxhost
