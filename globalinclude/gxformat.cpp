// The UTF-16 printf-style formatter (see gxformat.h for the accepted formats and the mismatch rules).
#include "globalinclude/gxformat.h"

#include <charconv>

#include "platform/com/utf.h"

namespace {

constexpr std::u16string_view kNullText = u"(null)";

struct Spec {
  bool left = false;   // '-'
  bool zero = false;   // '0'
  int width = 0;
  int precision = -1;  // -1: none
};

// Pads `body` (with an optional sign/prefix in front) to the conversion's width.
void AppendPadded(std::u16string& out, std::u16string_view prefix, std::u16string_view body, const Spec& spec,
                  bool numeric) {
  const std::size_t len = prefix.size() + body.size();
  const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
  const std::size_t pad = width > len ? width - len : 0;
  if (spec.left) {
    out += prefix;
    out += body;
    out.append(pad, u' ');
  } else if (spec.zero && numeric && spec.precision < 0) {
    out += prefix;
    out.append(pad, u'0');
    out += body;
  } else {
    out.append(pad, u' ');
    out += prefix;
    out += body;
  }
}

void AppendText(std::u16string& out, std::u16string_view text, const Spec& spec) {
  if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < text.size())
    text = text.substr(0, static_cast<std::size_t>(spec.precision));
  AppendPadded(out, {}, text, spec, false);
}

std::u16string DigitsOf(std::uint64_t v, int base, bool upper) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  std::u16string digits;
  for (char* p = buf; p != r.ptr; ++p) {
    char c = *p;
    if (upper && c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    digits.push_back(static_cast<char16_t>(c));
  }
  return digits;
}

void AppendNumber(std::u16string& out, bool negative, std::uint64_t magnitude, int base, bool upper,
                  const Spec& spec) {
  std::u16string digits = DigitsOf(magnitude, base, upper);
  if (spec.precision >= 0) {
    if (spec.precision == 0 && magnitude == 0) digits.clear();
    if (digits.size() < static_cast<std::size_t>(spec.precision))
      digits.insert(0, static_cast<std::size_t>(spec.precision) - digits.size(), u'0');
  }
  AppendPadded(out, negative ? std::u16string_view(u"-") : std::u16string_view(), digits, spec, true);
}

void AppendReal(std::u16string& out, double v, const Spec& spec) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 16);
  std::u16string body;
  for (char* p = buf; p != r.ptr; ++p) body.push_back(static_cast<char16_t>(*p));
  AppendPadded(out, {}, body, spec, false);
}

// The argument as text, whatever its kind (for %ls, and for numbers given where text is expected).
void AppendArgAsText(std::u16string& out, const GXFormatArg& a, const Spec& spec) {
  switch (a.kind()) {
    case GXFormatArg::Kind::Text16:
      AppendText(out, a.text16(), spec);
      break;
    case GXFormatArg::Kind::Text8:
      AppendText(out, Utf8ToUtf16(a.text8()), spec);
      break;
    case GXFormatArg::Kind::NullText:
      AppendText(out, kNullText, spec);
      break;
    case GXFormatArg::Kind::Signed: {
      const std::int64_t s = a.as_signed();
      Spec numeric = spec;
      numeric.precision = -1;
      AppendNumber(out, s < 0, s < 0 ? 0 - static_cast<std::uint64_t>(s) : static_cast<std::uint64_t>(s), 10,
                   false, numeric);
      break;
    }
    case GXFormatArg::Kind::Unsigned: {
      Spec numeric = spec;
      numeric.precision = -1;
      AppendNumber(out, false, a.as_unsigned(), 10, false, numeric);
      break;
    }
    case GXFormatArg::Kind::Real:
      AppendReal(out, a.as_real(), spec);
      break;
  }
}

// The argument's bits as an unsigned value of its own width (a negative 32-bit value gives its 32 bits).
std::uint64_t OwnWidthBits(const GXFormatArg& a) {
  if (a.kind() == GXFormatArg::Kind::Unsigned) return a.as_unsigned();
  const auto bits = static_cast<std::uint64_t>(a.as_signed());
  if (a.size() >= 8) return bits;
  return bits & ((std::uint64_t{1} << (8 * a.size())) - 1);
}

void AppendArg(std::u16string& out, char16_t conv, const GXFormatArg* a, const Spec& spec) {
  if (!a) return;  // missing argument: nothing
  const auto kind = a->kind();
  const bool integral = kind == GXFormatArg::Kind::Signed || kind == GXFormatArg::Kind::Unsigned;
  switch (conv) {
    case u's':
      AppendArgAsText(out, *a, spec);
      return;
    case u'c':
      if (integral) {
        const char16_t c = static_cast<char16_t>(OwnWidthBits(*a));
        AppendText(out, std::u16string_view(&c, 1), spec);
      } else {
        AppendArgAsText(out, *a, spec);
      }
      return;
    case u'd':
    case u'i':
      if (kind == GXFormatArg::Kind::Signed) {
        const std::int64_t s = a->as_signed();
        AppendNumber(out, s < 0, s < 0 ? 0 - static_cast<std::uint64_t>(s) : static_cast<std::uint64_t>(s), 10,
                     false, spec);
      } else if (kind == GXFormatArg::Kind::Unsigned) {
        AppendNumber(out, false, a->as_unsigned(), 10, false, spec);
      } else {
        AppendArgAsText(out, *a, spec);
      }
      return;
    case u'u':
    case u'x':
    case u'X':
      if (integral) {
        AppendNumber(out, false, OwnWidthBits(*a), conv == u'u' ? 10 : 16, conv == u'X', spec);
      } else {
        AppendArgAsText(out, *a, spec);
      }
      return;
    default:
      return;
  }
}

}  // namespace

GXFormatArg::GXFormatArg(const char16_t* s) noexcept {
  if (s) {
    kind_ = Kind::Text16;
    t16_ = std::u16string_view(s);
  }
}

GXFormatArg::GXFormatArg(const char* utf8) noexcept {
  if (utf8) {
    kind_ = Kind::Text8;
    t8_ = std::string_view(utf8);
  }
}

void GXFormatAppendArgs(std::u16string& out, std::u16string_view format, std::span<const GXFormatArg> args) {
  std::size_t next = 0;  // next argument
  auto take = [&]() -> const GXFormatArg* { return next < args.size() ? &args[next++] : nullptr; };
  auto takeInt = [&]() -> int {
    const GXFormatArg* a = take();
    if (!a) return 0;
    std::int64_t v = 0;
    if (a->kind() == GXFormatArg::Kind::Signed) v = a->as_signed();
    else if (a->kind() == GXFormatArg::Kind::Unsigned) v = static_cast<std::int64_t>(a->as_unsigned() & 0x7FFFFFFF);
    // Widths beyond a sane size are clamped so that a wild argument cannot ask for gigabytes of padding.
    constexpr std::int64_t kMaxWidth = 4096;
    if (v > kMaxWidth) v = kMaxWidth;
    if (v < -kMaxWidth) v = -kMaxWidth;
    return static_cast<int>(v);
  };

  std::size_t i = 0;
  const std::size_t n = format.size();
  while (i < n) {
    const char16_t c = format[i];
    if (c != u'%') {
      const std::size_t pct = format.find(u'%', i);
      const std::size_t end = pct == std::u16string_view::npos ? n : pct;
      out.append(format.substr(i, end - i));
      i = end;
      continue;
    }
    const std::size_t start = i++;
    if (i < n && format[i] == u'%') {
      out.push_back(u'%');
      ++i;
      continue;
    }
    Spec spec;
    for (; i < n; ++i) {
      if (format[i] == u'-') spec.left = true;
      else if (format[i] == u'0') spec.zero = true;
      else if (format[i] == u'+' || format[i] == u' ' || format[i] == u'#') continue;  // accepted, ignored
      else break;
    }
    if (i < n && format[i] == u'*') {
      const int w = takeInt();
      if (w < 0) {
        spec.left = true;
        spec.width = -w;
      } else {
        spec.width = w;
      }
      ++i;
    } else {
      while (i < n && format[i] >= u'0' && format[i] <= u'9') {
        if (spec.width < 4096) spec.width = spec.width * 10 + (format[i] - u'0');
        ++i;
      }
      if (spec.width > 4096) spec.width = 4096;
    }
    if (i < n && format[i] == u'.') {
      ++i;
      spec.precision = 0;
      if (i < n && format[i] == u'*') {
        const int p = takeInt();
        spec.precision = p < 0 ? -1 : p;
        ++i;
      } else {
        while (i < n && format[i] >= u'0' && format[i] <= u'9') {
          if (spec.precision < 4096) spec.precision = spec.precision * 10 + (format[i] - u'0');
          ++i;
        }
        if (spec.precision > 4096) spec.precision = 4096;
      }
    }
    while (i < n && (format[i] == u'h' || format[i] == u'l' || format[i] == u'z' || format[i] == u'j' ||
                     format[i] == u't' || format[i] == u'L' || format[i] == u'w')) {
      ++i;
    }
    if (i >= n) {
      out.append(format.substr(start));  // incomplete conversion at the end: copied as written
      break;
    }
    const char16_t conv = format[i++];
    switch (conv) {
      case u's':
      case u'S':
        AppendArg(out, u's', take(), spec);
        break;
      case u'c':
      case u'C':
        AppendArg(out, u'c', take(), spec);
        break;
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X':
        AppendArg(out, conv, take(), spec);
        break;
      default:
        out.append(format.substr(start, i - start));  // unknown conversion: copied, no argument used
        break;
    }
  }
}

std::u16string GXFormatArgs(std::u16string_view format, std::span<const GXFormatArg> args) {
  std::u16string out;
  out.reserve(format.size() + 16 * args.size());
  GXFormatAppendArgs(out, format, args);
  return out;
}
