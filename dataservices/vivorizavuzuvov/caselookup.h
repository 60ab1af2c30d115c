// Looking up a case by the name a request gives, as the object-case requests do.
#pragma once

#include <string_view>

#include "globalinclude/gxcomexception.h"
#include "platform/interfaces/gxdb.h"

// The texts of the copy requests for a case name the store does not know.
inline constexpr std::u16string_view kUnknownFromCase = u"'From' case %ls is does not exist";
inline constexpr std::u16string_view kUnknownToCase = u"'To' case %ls is does not exist";

// The id of the case named `caseName` in `store`. When the store cannot give it, raises in `ex` at `pos` (the
// caller's position) with the store's HRESULT and `unknownCaseFormat` filled with the name; the store's own
// description stays in the chain below that text. Throws std::bad_alloc when memory runs out.
[[nodiscard]] LONG LookUpCaseId(GXComException& ex, const GXSourcePosition& pos, IGXDBObjectStore* store,
                                std::u16string_view caseName, std::u16string_view unknownCaseFormat);
