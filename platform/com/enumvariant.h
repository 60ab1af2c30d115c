// A standard IEnumVARIANT over a fixed list of values.
//
// CreateVariantEnumerator takes ownership of the VARIANTs in `items` (they are cleared with the enumerator,
// or at once when creation fails). CreateVariantEnumeratorCopy copies `count` values from `items`.
// On success *out holds one reference; on failure *out is NULL and the result is E_POINTER (out NULL),
// E_OUTOFMEMORY, or the failure of VariantCopy.
//
// Next(celt, rgVar, pFetched) hands out copies (the caller clears them), S_FALSE when fewer than celt are
// left; pFetched may be NULL only when celt is 1. Skip gives S_FALSE when it reaches the end early. Clone
// shares the values and copies the position.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/com/unknown.h"

GX_EXPORT HRESULT CreateVariantEnumerator(std::vector<VARIANT> items, IEnumVARIANT** out);
GX_EXPORT HRESULT CreateVariantEnumeratorCopy(const VARIANT* items, size_t count, IEnumVARIANT** out);
