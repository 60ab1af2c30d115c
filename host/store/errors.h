// The store's own failure codes and the internal failure type.
//
// Inside the store an operation that fails throws StoreError (an HRESULT and a description); the COM face
// catches it at the interface boundary and turns it into the HRESULT plus thread error information
// (SetStoreError). No StoreError ever leaves a COM method.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/com/types.h"

namespace gxstore {

// FACILITY_ITF codes of the store (0x8004B0xx). Append only.
inline constexpr HRESULT GXDB_E_DELETED = static_cast<HRESULT>(0x8004B001u);        // object was deleted
inline constexpr HRESULT GXDB_E_NOSUCHOBJECT = static_cast<HRESULT>(0x8004B002u);   // OID never existed
inline constexpr HRESULT GXDB_E_NOTCLAIMED = static_cast<HRESULT>(0x8004B003u);     // change needs a claim
inline constexpr HRESULT GXDB_E_CLAIMREFUSED = static_cast<HRESULT>(0x8004B004u);   // another project's claim
inline constexpr HRESULT GXDB_E_UNKNOWNCASE = static_cast<HRESULT>(0x8004B005u);
inline constexpr HRESULT GXDB_E_DUPLICATENAME = static_cast<HRESULT>(0x8004B006u);
inline constexpr HRESULT GXDB_E_UNKNOWNCLASS = static_cast<HRESULT>(0x8004B007u);
inline constexpr HRESULT GXDB_E_UNKNOWNATTRIBUTE = static_cast<HRESULT>(0x8004B008u);
inline constexpr HRESULT GXDB_E_UNKNOWNUNIT = static_cast<HRESULT>(0x8004B009u);
inline constexpr HRESULT GXDB_E_TYPEMISMATCH = static_cast<HRESULT>(0x8004B00Au);
inline constexpr HRESULT GXDB_E_BADPATH = static_cast<HRESULT>(0x8004B00Bu);
inline constexpr HRESULT GXDB_E_NOTINCASE = static_cast<HRESULT>(0x8004B00Cu);     // object not in that case
inline constexpr HRESULT GXDB_E_UNKNOWNNAME = static_cast<HRESULT>(0x8004B00Du);   // rule, filter, view, ...
inline constexpr HRESULT GXDB_E_REFUSED = static_cast<HRESULT>(0x8004B00Eu);       // operation not allowed
inline constexpr HRESULT GXDB_E_BADINDEX = static_cast<HRESULT>(0x8004B00Fu);

class StoreError : public std::runtime_error {
 public:
  StoreError(HRESULT hr, std::u16string description)
      : std::runtime_error("store error"), hr_(hr), description_(std::move(description)) {}
  HRESULT hr() const { return hr_; }
  const std::u16string& description() const { return description_; }

 private:
  HRESULT hr_;
  std::u16string description_;
};

[[noreturn]] inline void Fail(HRESULT hr, std::u16string description) {
  throw StoreError(hr, std::move(description));
}

// Creates error information (description, source) and makes it the thread's; returns hr.
HRESULT SetStoreError(HRESULT hr, std::u16string_view source, std::u16string_view description);

}  // namespace gxstore
