// Internal: a DATE written as the platform writes it for en-US: "M/D/YYYY", "h:mm:ss AM" or both (the date
// alone at midnight, the time alone on day 0).
#pragma once

#include <string>

#include "platform/com/types.h"

namespace gx::com_detail {

constexpr double kDateMin = -657434.0;  // 1 Jan 100
constexpr double kDateMax = 2958465.0;  // 31 Dec 9999
// A DATE value the platform accepts: strictly between kDateMin - 1 and kDateMax + 1.
constexpr bool DateInRange(double d) { return d > kDateMin - 1.0 && d < kDateMax + 1.0; }

// E_INVALIDARG when the date is out of range.
[[nodiscard]] HRESULT FormatDate(double date, std::u16string* out);

}  // namespace gx::com_detail
