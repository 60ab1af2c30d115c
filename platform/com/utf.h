// UTF-8 <-> UTF-16 conversion for the edges of the system (files, command line, expat).
//
// Invalid input never fails: an ill-formed UTF-8 sequence or a lone surrogate becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/types.h"

GX_EXPORT std::u16string Utf8ToUtf16(std::string_view s);
GX_EXPORT std::string Utf16ToUtf8(std::u16string_view s);
