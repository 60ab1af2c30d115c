#include "dataservices/dataserviceinclude/dataserviceutils.h"

#include <chrono>
#include <thread>

namespace {

constexpr OLECHAR FoldCase(OLECHAR c) noexcept { return (c >= u'A' && c <= u'Z') ? static_cast<OLECHAR>(c + 32) : c; }

}  // namespace

bool DataServiceNameMatches(const OLECHAR (&entryName)[kDataServiceNameSize], BSTR requestName) noexcept {
  const UINT length = SysStringLen(requestName);
  if (length >= kDataServiceNameSize) return false;
  for (UINT i = 0; i < length; ++i) {
    // The entry's terminator (or a NUL inside the request name) ends the match early: no entry matches.
    if (entryName[i] == u'\0' || FoldCase(entryName[i]) != FoldCase(requestName[i])) return false;
  }
  return entryName[length] == u'\0';
}

void DataServiceRetryPause() noexcept { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void DataServiceRaiseReturned(GXComException& ex, HRESULT hr) {
  (void)ex.Take(hr);
  ex.Rethrow();
}
