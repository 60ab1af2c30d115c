#include "platform/com/allocfail.h"

namespace gx::com_detail {
thread_local constinit LONG t_allocationCountdown = -1;

bool CountDownAllocation() {
  if (t_allocationCountdown == 0) {
    t_allocationCountdown = -1;
    return true;
  }
  --t_allocationCountdown;
  return false;
}
}  // namespace gx::com_detail

void GxFailAllocationAfter(LONG n) { gx::com_detail::t_allocationCountdown = n; }
