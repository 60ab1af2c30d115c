// BSTR: a length-prefixed (32-bit byte count just before the text), NUL-terminated UTF-16 string.
//
// A NULL BSTR is a valid empty string for SysStringLen. Allocation failures return NULL, never throw; so does
// a length whose byte count does not fit the 32-bit prefix. SysAllocStringLen(NULL, n) gives n zero characters.
// SysReAlloc* return FALSE and leave *pbstr untouched on failure; the new text may point into the old string.
// The caller frees every BSTR it receives with SysFreeString.
#pragma once

#include "platform/com/types.h"

GX_EXPORT BSTR SysAllocString(const OLECHAR* psz);
GX_EXPORT BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
// As SysAllocStringLen(NULL, ui), but the ui characters are left as they are for the caller to overwrite (the
// terminator is set): for a string whose whole text is written at once, without clearing it first.
GX_EXPORT BSTR GxSysAllocStringLenForOverwrite(UINT ui);
GX_EXPORT BSTR SysAllocStringByteLen(const char* psz, UINT len);
GX_EXPORT INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
GX_EXPORT INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
GX_EXPORT void SysFreeString(BSTR bstrString);
GX_EXPORT UINT SysStringLen(BSTR pbstr);
GX_EXPORT UINT SysStringByteLen(BSTR bstr);
