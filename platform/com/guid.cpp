#include "platform/com/errorinfo.h"

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  constexpr int kChars = 39;  // braces, 32 digits, 4 hyphens, terminator
  if (!lpsz || cchMax < kChars) return 0;
  static constexpr char kHex[] = "0123456789ABCDEF";
  int pos = 0;
  auto put = [&](char16_t c) { lpsz[pos++] = c; };
  auto hex = [&](unsigned long long v, int digits) {
    for (int i = digits - 1; i >= 0; --i) put(static_cast<char16_t>(kHex[(v >> (4 * i)) & 0xF]));
  };
  put(u'{');
  hex(rguid.Data1, 8);
  put(u'-');
  hex(rguid.Data2, 4);
  put(u'-');
  hex(rguid.Data3, 4);
  put(u'-');
  hex(rguid.Data4[0], 2);
  hex(rguid.Data4[1], 2);
  put(u'-');
  for (int i = 2; i < 8; ++i) hex(rguid.Data4[i], 2);
  put(u'}');
  put(u'\0');
  return pos;
}
