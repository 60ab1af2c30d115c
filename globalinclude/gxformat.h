// GXFormat: a type-safe printf-style formatter producing UTF-16 text.
//
//   std::u16string s = GXFormat(u"Object %ld not found in case %ls", oid, caseName);
//   std::u16string t = GXFormat(u"Unknown error 0x%0lX", hr);              // "Unknown error 0x80041234"
//   std::u16string u = GXFormat(u"%*ls|", 6, u"ab");                       // "    ab|"
//
// The arguments are C++ values, not C varargs: each is captured with its type and size, so a 32-bit LONG and a
// 64-bit Linux `long` both print correctly whatever length modifier the format uses. Text that comes from
// outside (a request, the store, a message) must only ever be passed as an argument, never as the format.
//
// Conversions: %ls / %s (string), %d / %i (signed decimal), %u (unsigned decimal), %x / %X (hexadecimal of the
// argument's own width, so a negative HRESULT prints as 8 digits), %c (one UTF-16 unit), %% (a percent sign).
// Flags '-' (left-justify) and '0' (zero-pad numbers), a width (digits or '*', taken from the argument list
// before the value; a negative '*' width left-justifies) and a precision ('.N' or '.*': the most characters of
// a string, the fewest digits of a number) are honoured. Length modifiers (h, hh, l, ll, z, j, t) are accepted
// and ignored: the argument's type decides.
//
// Mismatches never crash or read out of bounds:
//   - a number given to %ls is written in decimal; a string given to %d/%x is written as text;
//   - a missing argument writes nothing; extra arguments are ignored;
//   - a null string pointer is written as "(null)";
//   - an unknown conversion, or a '%' at the end of the format, is copied to the output as written.
// A narrow string argument (const char*, std::string_view, std::string) is taken as UTF-8 and converted.
// Floating-point arguments are written locale-independently in the shortest general form with up to 16
// significant digits (as "%.16g" would), whatever the conversion.
//
// Throws std::bad_alloc when memory runs out; otherwise never throws.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

// One captured argument of GXFormat. Constructed implicitly from the supported argument types; a view of
// string data, so it must not outlive the call it is made for.
class GXFormatArg {
 public:
  enum class Kind : std::uint8_t { Signed, Unsigned, Real, Text16, Text8, NullText };

  template <class T>
    requires std::is_integral_v<T>
  constexpr GXFormatArg(T v) noexcept : size_(static_cast<std::uint8_t>(sizeof(T))) {
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Signed;
      s_ = static_cast<std::int64_t>(v);
    } else {
      kind_ = Kind::Unsigned;
      u_ = static_cast<std::uint64_t>(v);
    }
  }
  template <class T>
    requires std::is_floating_point_v<T>
  constexpr GXFormatArg(T v) noexcept : kind_(Kind::Real), size_(sizeof(double)), d_(static_cast<double>(v)) {}

  GXFormatArg(const char16_t* s) noexcept;  // NULL is written as "(null)"
  constexpr GXFormatArg(std::u16string_view s) noexcept : kind_(Kind::Text16), t16_(s) {}
  GXFormatArg(const std::u16string& s) noexcept : GXFormatArg(std::u16string_view(s)) {}
  GXFormatArg(const char* utf8) noexcept;  // NULL is written as "(null)"
  constexpr GXFormatArg(std::string_view utf8) noexcept : kind_(Kind::Text8), t8_(utf8) {}
  GXFormatArg(const std::string& utf8) noexcept : GXFormatArg(std::string_view(utf8)) {}
  constexpr GXFormatArg(std::nullptr_t) noexcept : kind_(Kind::NullText) {}

  Kind kind() const noexcept { return kind_; }
  int size() const noexcept { return size_; }
  std::int64_t as_signed() const noexcept { return s_; }
  std::uint64_t as_unsigned() const noexcept { return u_; }
  double as_real() const noexcept { return d_; }
  std::u16string_view text16() const noexcept { return t16_; }
  std::string_view text8() const noexcept { return t8_; }

 private:
  Kind kind_ = Kind::NullText;
  std::uint8_t size_ = 0;  // bytes of the original integral type
  union {
    std::int64_t s_;
    std::uint64_t u_;
    double d_ = 0;
  };
  std::u16string_view t16_;
  std::string_view t8_;
};

// Appends the formatted text to `out`.
void GXFormatAppendArgs(std::u16string& out, std::u16string_view format, std::span<const GXFormatArg> args);

// Returns the formatted text.
[[nodiscard]] std::u16string GXFormatArgs(std::u16string_view format, std::span<const GXFormatArg> args);

template <class... Args>
[[nodiscard]] std::u16string GXFormat(std::u16string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return GXFormatArgs(format, {});
  } else {
    const GXFormatArg captured[] = {GXFormatArg(args)...};
    return GXFormatArgs(format, captured);
  }
}

template <class... Args>
void GXFormatAppend(std::u16string& out, std::u16string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    GXFormatAppendArgs(out, format, {});
  } else {
    const GXFormatArg captured[] = {GXFormatArg(args)...};
    GXFormatAppendArgs(out, format, captured);
  }
}
