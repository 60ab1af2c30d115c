// Small helpers shared by the reference host's COM objects: setting error information, turning exceptions
// into HRESULTs at every interface method, consulting the fault table, and BSTR in/out conversions.
#pragma once

#include <new>
#include <string>
#include <string_view>

#include "platform/com/com.h"

namespace gxstore {
class FaultTable;
}

namespace gxhost {

// Makes (description, source) the thread's error information and returns hr. When the error object cannot
// be created the thread's error information is cleared; hr is returned all the same.
[[nodiscard]] HRESULT SetError(HRESULT hr, std::u16string_view source, std::u16string_view description);

// Counts one call of the operation in the fault table (none: nothing happens) and returns the injected
// failure, with its error information already set, or S_OK.
[[nodiscard]] HRESULT InjectFault(gxstore::FaultTable* faults, const char* operation);

// The text of a BSTR argument (NULL is the empty text).
inline std::u16string_view FromBstr(BSTR b) { return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view(); }

// Hands a copy of text out through a BSTR* out-parameter: E_POINTER without one, E_OUTOFMEMORY when the
// string cannot be allocated (then *out is NULL).
[[nodiscard]] HRESULT OutString(std::u16string_view text, BSTR* out);

// Runs body (returning HRESULT) so that no exception leaves an interface method: std::bad_alloc becomes
// E_OUTOFMEMORY, anything else E_UNEXPECTED, each with error information naming the source.
template <class Body>
HRESULT Guard(std::u16string_view source, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return SetError(E_OUTOFMEMORY, source, u"Out of memory");
  } catch (...) {
    return SetError(E_UNEXPECTED, source, u"Unexpected exception in the host");
  }
}

}  // namespace gxhost
