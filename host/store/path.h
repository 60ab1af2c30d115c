// The path language of SelectPath and SelectOrAddPath.
//
//   path      := attribute [ '[' selector ']' ]
//   selector  := index | column '=' literal
//   literal   := "'" { any character other than "'" | "''" } "'"
//   attribute, column := a name of letters, digits and '_' (not starting with a digit)
//   index     := 1-based decimal element number
//
// Blanks are allowed around the brackets, the name and '='. `Name[Name='Water']` selects the element of the
// column "Name" in the row whose "Name" is Water; `MassFlowRate[Name='it''s']` the element of "MassFlowRate"
// in the row whose "Name" is it's. A quote inside a literal is written twice, so no literal can end early or
// add to the path: everything between the quotes is data. Anything else is malformed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gxstore {

struct ParsedPath {
  enum class Kind { Whole, Index, Match };
  Kind kind = Kind::Whole;
  std::u16string attribute;
  std::size_t index = 0;    // Index
  std::u16string column;    // Match
  std::u16string literal;   // Match
};

// Parses a path; on failure returns std::nullopt and sets *error to a description naming the position.
std::optional<ParsedPath> ParsePath(std::u16string_view path, std::u16string* error);

// Writes a literal of the language for any text (quotes doubled).
std::u16string QuoteLiteral(std::u16string_view text);

// A path, or a name or text value taken from one, as failure descriptions show it: at most kShownPathUnits code units
// (never half a surrogate pair), followed by "..." when cut, so that a description stays short whatever
// the caller passed.
inline constexpr std::size_t kShownPathUnits = 120;
std::u16string ShownPath(std::u16string_view text);

}  // namespace gxstore
