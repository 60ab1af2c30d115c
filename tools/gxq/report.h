// The error output of gxq: one line "error 0xXXXXXXXX NAME", then the error source, then the description
// chain, one record a line (records are separated by CR LF in the description).
#pragma once

#include <ostream>
#include <string>

#include "platform/com/com.h"

namespace gxq {

// "0x80004005 E_FAIL" (the name only when the code has one).
std::string HResultText(HRESULT hr);

// Writes the error lines for hr and the error information (may be null).
void WriteError(std::ostream& err, HRESULT hr, IErrorInfo* info);

// Takes the thread's error information (clearing it) and writes the error lines.
void WriteThreadError(std::ostream& err, HRESULT hr);

}  // namespace gxq
