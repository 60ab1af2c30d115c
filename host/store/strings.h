// Text helpers of the store: case-insensitive comparison and hashing of names, UTF-8 edges, numbers.
//
// Names of classes, attributes, cases, projects, enumerations, rules, filters and views are compared without
// regard to case (ASCII and Latin-1 letters fold); values (component names, enumeration values) are exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace gxstore {

char16_t FoldChar(char16_t c);
std::u16string Lower(std::u16string_view s);
bool IEquals(std::u16string_view a, std::u16string_view b);

// Exact equality of two short texts, inline: four units at a time, then the rest one by one.
inline bool SameText(std::u16string_view a, std::u16string_view b) noexcept {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  for (; i + 4 <= a.size(); i += 4) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, sizeof x);
    std::memcpy(&y, b.data() + i, sizeof y);
    if (x != y) return false;
  }
  for (; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Hash and equality for unordered maps keyed by names, with heterogeneous look-up by u16string_view.
struct IHash {
  using is_transparent = void;
  std::size_t operator()(std::u16string_view s) const noexcept;
};
struct IEq {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const noexcept { return IEquals(a, b); }
};

std::u16string U16(std::string_view utf8);
std::string U8(std::u16string_view utf16);

// Locale-independent numbers: shortest round-trip text of a double; full-text parse of a finite number (no
// leading/trailing blanks accepted other than what from_chars takes; "nan" and "inf" give nullopt).
std::string FormatReal(double v);
std::optional<double> ParseReal(std::u16string_view s);
std::u16string Dec(long long v);

}  // namespace gxstore

namespace gxstore {
// OLE Automation dates (days since 30 December 1899) and ISO texts "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM[:SS]".
std::optional<double> ParseIsoDate(std::u16string_view s);
std::string FormatIsoDate(double oleDate);
}  // namespace gxstore
