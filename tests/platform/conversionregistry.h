// The typed conversions by name (see conversionregistry.cpp).
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/com/variant.h"

constexpr LCID kEnglishUs = 0x0409;

// Runs one typed conversion on the value `in` holds (its type is the function's source type): `flags` is
// passed where the function takes flags; on success `out` holds the result as a VARIANT of type `vt`.
using TypedConversion = std::function<HRESULT(const VARIANT& in, ULONG flags, VARTYPE vt, VARIANT* out)>;

const std::map<std::string, TypedConversion>& TypedConversions();
