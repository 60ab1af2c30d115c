// Allocation fault injection for tests of out-of-memory paths.
//
// GxFailAllocationAfter(n): on the calling thread, the next n string/array/variant allocations made by this
// library succeed and the one after them fails as if memory ran out (SysAllocString* returns NULL,
// SafeArrayCreate* returns NULL, VariantCopy returns E_OUTOFMEMORY, ...). A negative n (the default)
// turns injection off. The countdown is per thread and is spent by the first failure.
#pragma once

#include "platform/com/types.h"

GX_EXPORT void GxFailAllocationAfter(LONG n);

namespace gx::com_detail {
// The calling thread's countdown (negative: no injection).
extern thread_local constinit LONG t_allocationCountdown;
// Counts down an active countdown; true when it has run out (the injection is then spent).
[[gnu::cold]] bool CountDownAllocation();
// True when the current allocation must fail; counts the allocation otherwise. In line: with injection off
// (as always outside the tests) an allocation pays one thread-local read.
inline bool InjectedAllocationFailure() { return t_allocationCountdown >= 0 && CountDownAllocation(); }
}  // namespace gx::com_detail
