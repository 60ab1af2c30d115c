#include "dataservices/vivorizavuzuvov/oidlisttext.h"

#include <cstdint>
#include <limits>

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

bool IsSeparator(char16_t c) { return c == u',' || c == u' '; }

}  // namespace

LONG ReadLeadingInteger(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // Accumulate the magnitude in 64 bits and stop growing once it is past the 32-bit range.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<LONG>::max()} + 1;
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (text[i] - u'0');
  }
  if (negative) {
    return magnitude >= kLimit ? std::numeric_limits<LONG>::min() : static_cast<LONG>(-magnitude);
  }
  return magnitude >= kLimit ? std::numeric_limits<LONG>::max() : static_cast<LONG>(magnitude);
}

void CutOidList(std::u16string_view text, SortedIntegerSet& oids) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    if (i == text.size()) break;
    std::size_t start = i;
    while (i < text.size() && !IsSeparator(text[i])) ++i;
    oids.Insert(ReadLeadingInteger(text.substr(start, i - start)));
  }
}
