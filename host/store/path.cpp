#include "host/store/path.h"

#include "host/store/strings.h"

namespace gxstore {
namespace {

bool NameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool NameChar(char16_t c) { return NameStart(c) || (c >= u'0' && c <= u'9'); }

class Parser {
 public:
  Parser(std::u16string_view p, std::u16string* err) : p_(p), err_(err) {}

  std::optional<ParsedPath> Run() {
    ParsedPath out;
    Blanks();
    if (!Name(&out.attribute)) return Bad(u"expected an attribute name");
    Blanks();
    if (At() == 0) return out;
    if (At() != u'[') return Bad(u"expected '[' or the end of the path");
    ++i_;
    Blanks();
    if (At() >= u'0' && At() <= u'9') {
      std::size_t v = 0;
      while (At() >= u'0' && At() <= u'9') {
        v = v * 10 + static_cast<std::size_t>(At() - u'0');
        if (v > 0x7FFFFFFF) return Bad(u"index too large");
        ++i_;
      }
      if (v == 0) return Bad(u"element indexes start at 1");
      out.kind = ParsedPath::Kind::Index;
      out.index = v;
    } else {
      if (!Name(&out.column)) return Bad(u"expected a column name or an index");
      Blanks();
      if (At() != u'=') return Bad(u"expected '='");
      ++i_;
      Blanks();
      if (At() != u'\'') return Bad(u"expected a quoted literal");
      ++i_;
      for (;;) {
        if (i_ >= p_.size()) return Bad(u"the literal is not closed");
        char16_t c = p_[i_++];
        if (c == u'\'') {
          if (i_ < p_.size() && p_[i_] == u'\'') {
            out.literal.push_back(u'\'');
            ++i_;
            continue;
          }
          break;
        }
        out.literal.push_back(c);
      }
      out.kind = ParsedPath::Kind::Match;
    }
    Blanks();
    if (At() != u']') return Bad(u"expected ']'");
    ++i_;
    Blanks();
    if (i_ != p_.size()) return Bad(u"unexpected text after ']'");
    return out;
  }

 private:
  char16_t At() const { return i_ < p_.size() ? p_[i_] : 0; }
  void Blanks() {
    while (i_ < p_.size() && (p_[i_] == u' ' || p_[i_] == u'\t')) ++i_;
  }
  bool Name(std::u16string* out) {
    if (!NameStart(At())) return false;
    std::size_t b = i_;
    while (i_ < p_.size() && NameChar(p_[i_])) ++i_;
    *out = std::u16string(p_.substr(b, i_ - b));
    return true;
  }
  std::nullopt_t Bad(std::u16string_view what) {
    *err_ = u"Malformed path \"" + ShownPath(p_) + u"\": " + std::u16string(what) + u" at position " +
            Dec(static_cast<long long>(i_ + 1));
    return std::nullopt;
  }

  std::u16string_view p_;
  std::u16string* err_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<ParsedPath> ParsePath(std::u16string_view path, std::u16string* error) {
  return Parser(path, error).Run();
}

std::u16string ShownPath(std::u16string_view text) {
  if (text.size() <= kShownPathUnits) return std::u16string(text);
  std::size_t n = kShownPathUnits;
  if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;  // keep a surrogate pair whole
  return std::u16string(text.substr(0, n)) + u"...";
}

std::u16string QuoteLiteral(std::u16string_view text) {
  std::u16string out = u"'";
  for (char16_t c : text) {
    out.push_back(c);
    if (c == u'\'') out.push_back(u'\'');
  }
  out.push_back(u'\'');
  return out;
}

}  // namespace gxstore
