#include "host/engine/response.h"

#include "host/engine/attributelist.h"
#include "host/engine/hosterror.h"
#include "host/engine/xmltext.h"

namespace gxhost {
namespace {

std::u16string Hex(char32_t c) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  std::u16string s;
  for (int shift = 12; shift >= 0; shift -= 4) s += digits[(c >> shift) & 0xF];
  return s;
}

}  // namespace

void Response::CloseStartTag(std::u16string& piece) {
  if (startTagOpen_) piece += u'>';
}

HRESULT Response::StartTag(std::u16string_view source, std::u16string_view name, IGXQAttributeList* list,
                           std::u16string* piece) {
  if (!IsXmlName(name))
    return SetError(E_INVALIDARG, source, u"The element name \"" + std::u16string(name) + u"\" is not an XML name");
  *piece += u'<';
  *piece += name;
  if (!list) return S_OK;
  ComPtr<::IGXHostAttributeList> own;
  if (FAILED(list->QueryInterface(uuidof<::IGXHostAttributeList>(), own.put_void())) || !own)
    return SetError(E_INVALIDARG, source, u"The attribute list was not created by this host's response");
  const auto& entries = own->GetEntries();
  for (size_t i = 0; i < entries.size(); ++i) {
    for (size_t j = 0; j < i; ++j)
      if (entries[j].first == entries[i].first)
        return SetError(E_FAIL, source,
                        u"The attribute " + entries[i].first + u" is given twice for the element " +
                            std::u16string(name));
    *piece += u' ';
    *piece += entries[i].first;
    *piece += u"=\"";
    *piece += entries[i].second;
    *piece += u'"';
  }
  return S_OK;
}

HRESULT Response::SetText(BSTR text) {
  return Guard(u"IGXQResponse::SetText", [&]() -> HRESULT {
    if (HRESULT hr = InjectFault(faults_, "IGXQResponse::SetText"); FAILED(hr)) return hr;
    text_.assign(FromBstr(text));
    return S_OK;
  });
}

HRESULT Response::BeginXml() {
  return Guard(u"IGXQResponse::BeginXml", [&]() -> HRESULT {
    if (HRESULT hr = InjectFault(faults_, "IGXQResponse::BeginXml"); FAILED(hr)) return hr;
    ++beginCalls_;
    return S_OK;
  });
}

HRESULT Response::EndXml() {
  return Guard(u"IGXQResponse::EndXml", [&]() -> HRESULT {
    if (HRESULT hr = InjectFault(faults_, "IGXQResponse::EndXml"); FAILED(hr)) return hr;
    ++endCalls_;
    return S_OK;
  });
}

HRESULT Response::CreateAttributeList(IGXQAttributeList** list) {
  return Guard(u"IGXQResponse::CreateAttributeList", [&]() -> HRESULT {
    if (!list) return E_POINTER;
    *list = nullptr;
    if (HRESULT hr = InjectFault(faults_, "IGXQResponse::CreateAttributeList"); FAILED(hr)) return hr;
    *list = AttributeList::Create(faults_).Detach();
    return S_OK;
  });
}

HRESULT Response::StartElement(BSTR name, IGXQAttributeList* attributes) {
  static constexpr std::u16string_view kSource = u"IGXQResponse::StartElement";
  return Guard(kSource, [&]() -> HRESULT {
    if (HRESULT hr = InjectFault(faults_, "IGXQResponse::StartElement"); FAILED(hr)) return hr;
    std::u16string piece;
    CloseStartTag(piece);
    if (HRESULT hr = StartTag(kSource, FromBstr(name), attributes, &piece); FAILED(hr)) return hr;
    open_.emplace_back(FromBstr(name));
    xml_ += piece;
    startTagOpen_ = true;
    return S_OK;
  });
}

HRESULT Response::EndElement(BSTR name) {
  static constexpr std::u16string_view kSource = u"IGXQResponse::EndElement";
  return Guard(kSource, [&]() -> HRESULT {
    if (HRESULT hr = InjectFault(faults_, "IGXQResponse::EndElement"); FAILED(hr)) return hr;
    std::u16string_view n = FromBstr(name);
    if (open_.empty())
      return SetError(E_FAIL, kSource, u"EndElement(" + std::u16string(n) + u") with no element open");
    if (!n.empty() && n != open_.back())
      return SetError(E_FAIL, kSource,
                      u"EndElement(" + std::u16string(n) + u") does not close the open element " + open_.back());
    if (startTagOpen_) {
      xml_ += u"/>";
    } else {
      xml_ += u"</";
      xml_ += open_.back();
      xml_ += u'>';
    }
    open_.pop_back();
    startTagOpen_ = false;
    return S_OK;
  });
}

HRESULT Response::WriteText(BSTR text) {
  static constexpr std::u16string_view kSource = u"IGXQResponse::WriteText";
  return Guard(kSource, [&]() -> HRESULT {
    if (HRESULT hr = InjectFault(faults_, "IGXQResponse::WriteText"); FAILED(hr)) return hr;
    std::u16string_view t = FromBstr(text);
    if (open_.empty()) return SetError(E_FAIL, kSource, u"WriteText with no element open");
    if (t.empty()) return S_OK;
    std::u16string piece;
    CloseStartTag(piece);
    char32_t bad = 0;
    if (!AppendEscaped(piece, t, false, &bad))
      return SetError(E_INVALIDARG, kSource, u"The text holds the character U+" + Hex(bad) + u", which XML cannot carry");
    xml_ += piece;
    startTagOpen_ = false;
    return S_OK;
  });
}

HRESULT Response::WriteElement(BSTR name, IGXQAttributeList* attributes, BSTR text) {
  static constexpr std::u16string_view kSource = u"IGXQResponse::WriteElement";
  return Guard(kSource, [&]() -> HRESULT {
    if (HRESULT hr = InjectFault(faults_, "IGXQResponse::WriteElement"); FAILED(hr)) return hr;
    std::u16string_view n = FromBstr(name), t = FromBstr(text);
    std::u16string piece;
    CloseStartTag(piece);
    if (HRESULT hr = StartTag(kSource, n, attributes, &piece); FAILED(hr)) return hr;
    if (t.empty()) {
      piece += u"/>";
    } else {
      piece += u'>';
      char32_t bad = 0;
      if (!AppendEscaped(piece, t, false, &bad))
        return SetError(E_INVALIDARG, kSource,
                        u"The text of " + std::u16string(n) + u" holds the character U+" + Hex(bad) +
                            u", which XML cannot carry");
      piece += u"</";
      piece += n;
      piece += u'>';
    }
    xml_ += piece;
    startTagOpen_ = false;
    return S_OK;
  });
}

}  // namespace gxhost
