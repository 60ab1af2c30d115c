// The text of a converted string value, for handlers that keep a copy of it (the value's own pointer is valid
// only during the callback). No string at all reads as the empty text.
#pragma once

#include <string_view>

#include "globalinclude/saxschemaparser.h"

inline std::u16string_view ValueText(const SAXSchemaValue& value) noexcept {
  if (value.type != SAX_SCHEMA_TYPE_STRING || !value.strVal) return {};
  return std::u16string_view(value.strVal, static_cast<std::size_t>(value.cch));
}
