// The text rules of the host's XML answers: names, escaping, and the rendering of attribute values.
//
// Reals are written as the component writes them (%.16g, full stop, locale-independent), integers in decimal,
// booleans as "true" / "false". Characters that XML 1.0 cannot carry (control characters other than tab,
// line feed and carriage return, lone surrogates, U+FFFE, U+FFFF) are refused rather than written, so an
// answer is always well-formed.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/com.h"

namespace gxhost {

// Whether name is an XML name (letters, digits, '_', ':', '-', '.', non-ASCII letters; not starting with a
// digit, '-' or '.').
bool IsXmlName(std::u16string_view name);

// Appends text escaped for element content (attribute == false: & < > " escaped) or for an attribute value
// in double quotes (attribute == true: also tab, line feed and carriage return as character references).
// Returns false, appending nothing, when text holds a character XML cannot carry; *bad receives it.
bool AppendEscaped(std::u16string& out, std::u16string_view text, bool attribute, char32_t* bad = nullptr);

// The real-number text: %.16g with a full stop.
std::u16string RealText(double value);

// Renders an attribute value: integers in decimal, reals (R4, R8, DATE) as RealText, VT_BOOL as true/false,
// VT_BSTR as its text, VT_EMPTY / VT_NULL as the empty text, CY and DECIMAL as exact decimals ("12.5"); a
// VT_BYREF value is followed. Other types (objects, arrays, errors) give DISP_E_BADVARTYPE.
[[nodiscard]] HRESULT RenderValue(const VARIANT& value, std::u16string* text);

}  // namespace gxhost
