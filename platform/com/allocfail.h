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
// True when the current allocation must fail; counts the allocation otherwise.
bool InjectedAllocationFailure();
}  // namespace gx::com_detail
