#include "platform/com/datetext.h"

#include <cmath>
#include <cstdio>

namespace gx::com_detail {
namespace {

// Days since 1970-01-01 to a proleptic Gregorian date.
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

constexpr long long kDaysFrom1899To1970 = 25569;

}  // namespace

HRESULT FormatDate(double date, std::u16string* out) {
  if (!DateInRange(date)) return E_INVALIDARG;
  // The whole part counts days (towards zero), the fraction is the time of that day whatever the sign.
  long long day = static_cast<long long>(std::trunc(date));
  long long seconds = std::llround(std::fabs(date - static_cast<double>(day)) * 86400.0);
  if (seconds >= 86400) {
    seconds -= 86400;
    day += 1;
  }
  char buf[64];
  int n = 0;
  // The zero day shows only its time ("12:00:00 AM" for 0); midnight of any other day only its date.
  if (day != 0) {
    long long y;
    unsigned m, d;
    CivilFromDays(day - kDaysFrom1899To1970, &y, &m, &d);
    n = std::snprintf(buf, sizeof buf, "%u/%u/%lld", m, d, y);
  }
  if (seconds != 0 || day == 0) {
    const int h = static_cast<int>(seconds / 3600), mi = static_cast<int>(seconds / 60 % 60),
              s = static_cast<int>(seconds % 60);
    n += std::snprintf(buf + n, sizeof buf - n, "%s%d:%02d:%02d %s", n ? " " : "", h % 12 == 0 ? 12 : h % 12, mi, s,
                       h < 12 ? "AM" : "PM");
  }
  out->assign(buf, buf + n);
  return S_OK;
}

}  // namespace gx::com_detail
