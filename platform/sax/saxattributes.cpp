// Splitting of expat's namespace-qualified names.
#include "platform/sax/saxattributes.h"

#include <cstring>

namespace gxsax {

NameParts AppendName(U16Buf& out, const char* name) {
  const size_t n = std::strlen(name);
  const char* end = name + n;
  const char* sep1 = static_cast<const char*>(std::memchr(name, kNsSep, n));
  const char* sep2 = sep1 ? static_cast<const char*>(std::memchr(sep1 + 1, kNsSep, end - sep1 - 1)) : nullptr;
  NameParts r;
  const char* localBegin = sep1 ? sep1 + 1 : name;
  const char* localEnd = sep2 ? sep2 : end;
  r.uri = out.size();
  if (sep1) AppendUtf16(out, name, static_cast<size_t>(sep1 - name));
  r.uriLen = out.size() - r.uri;
  r.local = out.size();
  AppendUtf16(out, localBegin, static_cast<size_t>(localEnd - localBegin));
  r.localLen = out.size() - r.local;
  if (sep2) {
    r.qname = out.size();
    AppendUtf16(out, sep2 + 1, static_cast<size_t>(end - sep2 - 1));
    out.push_back(u':');
    out.AppendOwn(r.local, r.localLen);
    r.qnameLen = out.size() - r.qname;
  } else {
    r.qname = r.local;
    r.qnameLen = r.localLen;
  }
  return r;
}

}  // namespace gxsax
