#include "host/store/strings.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/com/utf.h"

namespace gxstore {

char16_t FoldChar(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  return c;
}

std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = FoldChar(c);
  return out;
}

bool IEquals(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
}

std::size_t IHash::operator()(std::u16string_view s) const noexcept {
  std::size_t h = 1469598103934665603ull;
  for (char16_t c : s) {
    h ^= FoldChar(c);
    h *= 1099511628211ull;
  }
  return h;
}

std::u16string U16(std::string_view utf8) { return Utf8ToUtf16(utf8); }
std::string U8(std::u16string_view utf16) { return Utf16ToUtf8(utf16); }

std::string FormatReal(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::optional<double> ParseReal(std::u16string_view s) {
  std::string a;
  a.reserve(s.size());
  for (char16_t c : s) {
    if (c > 0x7F) return std::nullopt;
    a.push_back(static_cast<char>(c));
  }
  std::size_t b = 0, e = a.size();
  while (b < e && (a[b] == ' ' || a[b] == '\t')) ++b;
  while (e > b && (a[e - 1] == ' ' || a[e - 1] == '\t')) --e;
  if (b < e && a[b] == '+') ++b;
  if (b == e) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(a.data() + b, a.data() + e, v);
  if (r.ec != std::errc() || r.ptr != a.data() + e) return std::nullopt;
  if (!std::isfinite(v)) return std::nullopt;  // "nan", "inf" and "infinity" are no values of the store
  return v;
}

std::u16string Dec(long long v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::u16string(buf, r.ptr);
}

}  // namespace gxstore

namespace gxstore {
namespace {
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}
void CivilFromDays(long long z, long long* y, unsigned* m, unsigned* d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<long long>(yoe) + era * 400 + (*m <= 2);
}
const long long kOleEpoch = DaysFromCivil(1899, 12, 30);
}  // namespace

std::optional<double> ParseIsoDate(std::u16string_view s) {
  auto num = [&](std::size_t pos, std::size_t len, int* out) {
    if (pos + len > s.size()) return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
      if (s[i] < u'0' || s[i] > u'9') return false;
      v = v * 10 + (s[i] - u'0');
    }
    *out = v;
    return true;
  };
  int y, mo, d, h = 0, mi = 0, se = 0;
  if (!num(0, 4, &y) || s.size() < 10 || s[4] != u'-' || !num(5, 2, &mo) || s[7] != u'-' || !num(8, 2, &d))
    return std::nullopt;
  std::size_t p = 10;
  if (s.size() > 10) {
    if ((s[10] != u'T' && s[10] != u' ') || !num(11, 2, &h) || s.size() < 16 || s[13] != u':' || !num(14, 2, &mi))
      return std::nullopt;
    p = 16;
    if (s.size() > 16) {
      if (s[16] != u':' || !num(17, 2, &se)) return std::nullopt;
      p = 19;
    }
  }
  if (p != s.size() || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return std::nullopt;
  long long days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) - kOleEpoch;
  double frac = (h * 3600 + mi * 60 + se) / 86400.0;
  return days >= 0 ? days + frac : days - frac;  // OLE dates: the fraction counts away from the epoch
}

std::string FormatIsoDate(double ole) {
  double ip = ole < 0 ? -std::floor(-ole) : std::floor(ole);
  double frac = std::fabs(ole - ip);
  long long secs = std::llround(frac * 86400.0);
  long long days = static_cast<long long>(ip);
  if (secs >= 86400) {
    secs -= 86400;
    days += ole < 0 ? -1 : 1;
  }
  long long y;
  unsigned m, d;
  CivilFromDays(days + kOleEpoch, &y, &m, &d);
  char buf[40];
  int n;
  if (secs == 0)
    n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", y, m, d);
  else
    n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", y, m, d, secs / 3600, secs / 60 % 60,
                      secs % 60);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}
}  // namespace gxstore
