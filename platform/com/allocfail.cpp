#include "platform/com/allocfail.h"

namespace {
thread_local LONG t_countdown = -1;
}

void GxFailAllocationAfter(LONG n) { t_countdown = n; }

namespace gx::com_detail {
bool InjectedAllocationFailure() {
  if (t_countdown < 0) return false;
  if (t_countdown == 0) {
    t_countdown = -1;
    return true;
  }
  --t_countdown;
  return false;
}
}  // namespace gx::com_detail
