// Internal to the SAX reader: the attribute collection handed to startElement, and the splitting of expat's
// namespace-qualified names.
#pragma once

#include <vector>

#include "platform/sax/sax.h"
#include "platform/sax/saxtext.h"

namespace gxsax {

// Separator of namespace URI, local name and prefix in the names expat reports.
constexpr char kNsSep = '\x01';

struct AttrEntry {
  size_t uri, uriLen, local, localLen, qname, qnameLen, value, valueLen;
};

class Attributes final : public ComObject<Attributes, ISAXAttributes> {
 public:
  U16Buf text;  // all strings of the current tag, back to back
  std::vector<AttrEntry> entries;

  STDMETHOD(getLength)(int* pn) override {
    if (!pn) return E_POINTER;
    *pn = static_cast<int>(entries.size());
    return S_OK;
  }
  STDMETHOD(getURI)(int i, const OLECHAR** pp, int* pc) override {
    return Get(i, &AttrEntry::uri, &AttrEntry::uriLen, pp, pc);
  }
  STDMETHOD(getLocalName)(int i, const OLECHAR** pp, int* pc) override {
    return Get(i, &AttrEntry::local, &AttrEntry::localLen, pp, pc);
  }
  STDMETHOD(getQName)(int i, const OLECHAR** pp, int* pc) override {
    return Get(i, &AttrEntry::qname, &AttrEntry::qnameLen, pp, pc);
  }
  STDMETHOD(getName)(int i, const OLECHAR** ppU, int* pcU, const OLECHAR** ppL, int* pcL, const OLECHAR** ppQ,
                     int* pcQ) override {
    HRESULT hr = getURI(i, ppU, pcU);
    if (SUCCEEDED(hr)) hr = getLocalName(i, ppL, pcL);
    if (SUCCEEDED(hr)) hr = getQName(i, ppQ, pcQ);
    return hr;
  }
  STDMETHOD(getIndexFromName)(const OLECHAR* u, int cu, const OLECHAR* l, int cl, int* pi) override {
    if (!pi || (!u && cu) || (!l && cl)) return E_POINTER;
    for (size_t i = 0; i < entries.size(); ++i) {
      const AttrEntry& e = entries[i];
      if (Equal(e.uri, e.uriLen, u, cu) && Equal(e.local, e.localLen, l, cl)) {
        *pi = static_cast<int>(i);
        return S_OK;
      }
    }
    *pi = -1;
    return E_INVALIDARG;
  }
  STDMETHOD(getIndexFromQName)(const OLECHAR* q, int cq, int* pi) override {
    if (!pi || (!q && cq)) return E_POINTER;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (Equal(entries[i].qname, entries[i].qnameLen, q, cq)) {
        *pi = static_cast<int>(i);
        return S_OK;
      }
    }
    *pi = -1;
    return E_INVALIDARG;
  }
  STDMETHOD(getType)(int i, const OLECHAR** pp, int* pc) override {
    if (!pp || !pc) return E_POINTER;
    if (i < 0 || static_cast<size_t>(i) >= entries.size()) return E_INVALIDARG;
    *pp = u"CDATA";
    *pc = 5;
    return S_OK;
  }
  STDMETHOD(getTypeFromName)(const OLECHAR* u, int cu, const OLECHAR* l, int cl, const OLECHAR** pp,
                             int* pc) override {
    int i = -1;
    HRESULT hr = getIndexFromName(u, cu, l, cl, &i);
    return FAILED(hr) ? hr : getType(i, pp, pc);
  }
  STDMETHOD(getTypeFromQName)(const OLECHAR* q, int cq, const OLECHAR** pp, int* pc) override {
    int i = -1;
    HRESULT hr = getIndexFromQName(q, cq, &i);
    return FAILED(hr) ? hr : getType(i, pp, pc);
  }
  STDMETHOD(getValue)(int i, const OLECHAR** pp, int* pc) override {
    return Get(i, &AttrEntry::value, &AttrEntry::valueLen, pp, pc);
  }
  STDMETHOD(getValueFromName)(const OLECHAR* u, int cu, const OLECHAR* l, int cl, const OLECHAR** pp,
                              int* pc) override {
    int i = -1;
    HRESULT hr = getIndexFromName(u, cu, l, cl, &i);
    return FAILED(hr) ? hr : getValue(i, pp, pc);
  }
  STDMETHOD(getValueFromQName)(const OLECHAR* q, int cq, const OLECHAR** pp, int* pc) override {
    int i = -1;
    HRESULT hr = getIndexFromQName(q, cq, &i);
    return FAILED(hr) ? hr : getValue(i, pp, pc);
  }

 private:
  HRESULT Get(int i, size_t AttrEntry::*off, size_t AttrEntry::*len, const OLECHAR** pp, int* pc) const {
    if (!pp || !pc) return E_POINTER;
    if (i < 0 || static_cast<size_t>(i) >= entries.size()) return E_INVALIDARG;
    *pp = text.data() + entries[i].*off;
    *pc = static_cast<int>(entries[i].*len);
    return S_OK;
  }
  bool Equal(size_t off, size_t len, const OLECHAR* s, int n) const {
    return n >= 0 && len == static_cast<size_t>(n) && text.Equal(off, len, s);
  }
};

// Splits an expat name ("uri\1local\1prefix", "uri\1local" or "local") into its parts, appended to `out`.
struct NameParts {
  size_t uri = 0, uriLen = 0, local = 0, localLen = 0, qname = 0, qnameLen = 0;
};
NameParts AppendName(U16Buf& out, const char* name);

// The local name of an expat name, where it lies in that name.
struct LocalNameSpan {
  const char* begin;
  int length;
};
// (The NUL and the separator are the only bytes below 2: one comparison a byte finds either.)
inline LocalNameSpan LocalNameOf(const char* name) {
  static_assert(kNsSep == '\x01');
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  while (*p > 1) ++p;
  if (!*p) return LocalNameSpan{name, static_cast<int>(reinterpret_cast<const char*>(p) - name)};
  const auto* local = ++p;
  while (*p > 1) ++p;
  return LocalNameSpan{reinterpret_cast<const char*>(local), static_cast<int>(p - local)};
}

}  // namespace gxsax
