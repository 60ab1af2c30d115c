// A replacement operator new that fails on request, for test programs that check what code does when memory
// runs out. Include it from exactly one source file of a test program: it defines the program's global
// allocation operators. Set t_newCountdown to the number of allocations to let through before one fails
// (0: the next one fails; negative: none fails); it goes back to -1 once an allocation has failed. The
// countdown is per thread, so only the thread under test sees the failures.
#pragma once

#include <cstdlib>
#include <new>

namespace {

thread_local long t_newCountdown = -1;

void* Allocate(std::size_t size) {
  if (t_newCountdown == 0) {
    t_newCountdown = -1;
    return nullptr;
  }
  if (t_newCountdown > 0) --t_newCountdown;
  return std::malloc(size ? size : 1);
}

}  // namespace

// Exported so that the shared libraries of the program use them too: every allocation and release then goes
// through one malloc / free pair.
#define GX_TEST_EXPORT __attribute__((visibility("default")))

// These operators allocate with malloc, so releasing with free is the matching call; GCC cannot see that once
// it inlines a replacement operator new into a caller.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

GX_TEST_EXPORT void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
GX_TEST_EXPORT void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
GX_TEST_EXPORT void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
GX_TEST_EXPORT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
GX_TEST_EXPORT void operator delete(void* p) noexcept { std::free(p); }
GX_TEST_EXPORT void operator delete[](void* p) noexcept { std::free(p); }
GX_TEST_EXPORT void operator delete(void* p, std::size_t) noexcept { std::free(p); }
GX_TEST_EXPORT void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
