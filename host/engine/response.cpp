#include "host/engine/response.h"

#include <algorithm>
#include <span>

#include "host/engine/attributelist.h"
#include "host/engine/hosterror.h"
#include "host/engine/xmltext.h"
#include "host/store/faults.h"

namespace gxhost {
namespace {

std::u16string Hex(char32_t c) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  std::u16string s;
  for (int shift = 12; shift >= 0; shift -= 4) s += digits[(c >> shift) & 0xF];
  return s;
}

// Cuts the text back to its length at construction unless Keep is called: a call that fails part way
// (refused, or out of memory) leaves the answer as it was.
class XmlMark {
 public:
  explicit XmlMark(std::u16string& xml) noexcept : xml_(xml), size_(xml.size()) {}
  ~XmlMark() {
    if (!kept_) xml_.resize(size_);
  }
  XmlMark(const XmlMark&) = delete;
  XmlMark& operator=(const XmlMark&) = delete;
  void Keep() noexcept { kept_ = true; }

 private:
  std::u16string& xml_;
  std::size_t size_;
  bool kept_ = false;
};

// The storage of an earlier response's XML text, empty and ready for the next response of the thread.
std::u16string& KeptXml() {
  thread_local std::u16string kept;
  return kept;
}

// The fault table's check, inline: with no rules (the usual case) it costs a test, not a call.
HRESULT Inject(gxstore::FaultTable* faults, std::string_view operation) {
  return faults ? faults->Inject(operation) : S_OK;
}

}  // namespace

Response::Response(gxstore::FaultTable* faults) : faults_(faults) { xml_.swap(KeptXml()); }

Response::~Response() {
  std::u16string& kept = KeptXml();
  if (xml_.capacity() > kept.capacity() && xml_.capacity() <= kKeptUnits) {
    xml_.clear();
    kept.swap(xml_);
  }
}

void Response::CloseStartTag() {
  if (startTagOpen_) xml_ += u'>';
}

HRESULT Response::StartTag(std::u16string_view source, std::u16string_view name, IGXQAttributeList* list,
                           std::u16string_view tail) {
  if (!IsXmlName(name))
    return SetError(E_INVALIDARG, source, u"The element name \"" + std::u16string(name) + u"\" is not an XML name");
  std::span<const IGXHostAttributeList::Entry> entries;
  if (list) {
    ComPtr<::IGXHostAttributeList> own;
    if (FAILED(list->QueryInterface(uuidof<::IGXHostAttributeList>(), own.put_void())) || !own)
      return SetError(E_INVALIDARG, source, u"The attribute list was not created by this host's response");
    entries = own->GetEntries();
    for (size_t i = 0; i < entries.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (entries[j].first == entries[i].first)
          return SetError(E_FAIL, source,
                          u"The attribute " + entries[i].first + u" is given twice for the element " +
                              std::u16string(name));
  }
  // The whole tag is measured, then written in one piece.
  std::size_t size = (startTagOpen_ ? 1 : 0) + 1 + name.size() + tail.size();
  for (const auto& [attribute, value] : entries) size += attribute.size() + value.size() + 4;
  const std::size_t at = xml_.size();
  xml_.resize(at + size);
  char16_t* p = xml_.data() + at;
  auto put = [&p](std::u16string_view s) { p = std::copy(s.begin(), s.end(), p); };
  if (startTagOpen_) *p++ = u'>';  // closes the open start tag
  *p++ = u'<';
  put(name);
  for (const auto& [attribute, value] : entries) {
    *p++ = u' ';
    put(attribute);
    *p++ = u'=';
    *p++ = u'"';
    put(value);
    *p++ = u'"';
  }
  put(tail);
  return S_OK;
}

HRESULT Response::SetText(BSTR text) {
  return Guard(u"IGXQResponse::SetText", [&]() -> HRESULT {
    if (HRESULT hr = Inject(faults_, "IGXQResponse::SetText"); FAILED(hr)) return hr;
    text_.assign(FromBstr(text));
    return S_OK;
  });
}

HRESULT Response::BeginXml() {
  return Guard(u"IGXQResponse::BeginXml", [&]() -> HRESULT {
    if (HRESULT hr = Inject(faults_, "IGXQResponse::BeginXml"); FAILED(hr)) return hr;
    ++beginCalls_;
    return S_OK;
  });
}

HRESULT Response::EndXml() {
  return Guard(u"IGXQResponse::EndXml", [&]() -> HRESULT {
    if (HRESULT hr = Inject(faults_, "IGXQResponse::EndXml"); FAILED(hr)) return hr;
    ++endCalls_;
    return S_OK;
  });
}

HRESULT Response::CreateAttributeList(IGXQAttributeList** list) {
  return Guard(u"IGXQResponse::CreateAttributeList", [&]() -> HRESULT {
    if (!list) return E_POINTER;
    *list = nullptr;
    if (HRESULT hr = Inject(faults_, "IGXQResponse::CreateAttributeList"); FAILED(hr)) return hr;
    *list = AttributeList::Create(faults_).Detach();
    return S_OK;
  });
}

HRESULT Response::StartElement(BSTR name, IGXQAttributeList* attributes) {
  static constexpr std::u16string_view kSource = u"IGXQResponse::StartElement";
  return Guard(kSource, [&]() -> HRESULT {
    if (HRESULT hr = Inject(faults_, "IGXQResponse::StartElement"); FAILED(hr)) return hr;
    XmlMark mark(xml_);
    if (HRESULT hr = StartTag(kSource, FromBstr(name), attributes); FAILED(hr)) return hr;
    open_.emplace_back(FromBstr(name));
    mark.Keep();
    startTagOpen_ = true;
    return S_OK;
  });
}

HRESULT Response::EndElement(BSTR name) {
  static constexpr std::u16string_view kSource = u"IGXQResponse::EndElement";
  return Guard(kSource, [&]() -> HRESULT {
    if (HRESULT hr = Inject(faults_, "IGXQResponse::EndElement"); FAILED(hr)) return hr;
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
    if (HRESULT hr = Inject(faults_, "IGXQResponse::WriteText"); FAILED(hr)) return hr;
    std::u16string_view t = FromBstr(text);
    if (open_.empty()) return SetError(E_FAIL, kSource, u"WriteText with no element open");
    if (t.empty()) return S_OK;
    XmlMark mark(xml_);
    CloseStartTag();
    char32_t bad = 0;
    if (!AppendEscaped(xml_, t, false, &bad))
      return SetError(E_INVALIDARG, kSource, u"The text holds the character U+" + Hex(bad) + u", which XML cannot carry");
    mark.Keep();
    startTagOpen_ = false;
    return S_OK;
  });
}

HRESULT Response::WriteElement(BSTR name, IGXQAttributeList* attributes, BSTR text) {
  static constexpr std::u16string_view kSource = u"IGXQResponse::WriteElement";
  return Guard(kSource, [&]() -> HRESULT {
    if (HRESULT hr = Inject(faults_, "IGXQResponse::WriteElement"); FAILED(hr)) return hr;
    std::u16string_view n = FromBstr(name), t = FromBstr(text);
    XmlMark mark(xml_);
    if (HRESULT hr = StartTag(kSource, n, attributes, t.empty() ? std::u16string_view(u"/>") : std::u16string_view(u">")); FAILED(hr)) return hr;
    if (!t.empty()) {
      char32_t bad = 0;
      if (!AppendEscaped(xml_, t, false, &bad))
        return SetError(E_INVALIDARG, kSource,
                        u"The text of " + std::u16string(n) + u" holds the character U+" + Hex(bad) +
                            u", which XML cannot carry");
      xml_ += u"</";
      xml_ += n;
      xml_ += u'>';
    }
    mark.Keep();
    startTagOpen_ = false;
    return S_OK;
  });
}

}  // namespace gxhost
