#include "globalinclude/gxformat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "platform/com/types.h"
#include "platform/com/utf.h"

namespace {

struct Row {
  const char* what;
  std::u16string got;
  std::u16string want;
};

void ExpectRows(const std::initializer_list<Row>& rows) {
  for (const Row& r : rows)
    EXPECT_EQ(Utf16ToUtf8(r.got), Utf16ToUtf8(r.want)) << r.what;
}

TEST(GXFormat, ConversionsInUse) {
  const LONG negative = -7;
  const HRESULT unknown = static_cast<HRESULT>(0x80041234u);
  ExpectRows({
      {"%ls", GXFormat(u"[%ls]", u"abc"), u"[abc]"},
      {"%s", GXFormat(u"[%s]", std::u16string(u"x")), u"[x]"},
      {"%*ls pads left", GXFormat(u"%*ls|", 6, u"ab"), u"    ab|"},
      {"%*ls negative width left-justifies", GXFormat(u"%*ls|", -6, u"ab"), u"ab    |"},
      {"%*ls width below length", GXFormat(u"%*ls|", 1, u"abc"), u"abc|"},
      {"%d", GXFormat(u"%d", -42), u"-42"},
      {"%ld of a 32-bit LONG", GXFormat(u"%ld", negative), u"-7"},
      {"%ld of a 64-bit value", GXFormat(u"%ld", INT64_MIN), u"-9223372036854775808"},
      {"%d of INT_MIN", GXFormat(u"%d", INT_MIN), u"-2147483648"},
      {"%0lX of an HRESULT", GXFormat(u"Unknown error 0x%0lX", unknown), u"Unknown error 0x80041234"},
      {"%0lX is upper case", GXFormat(u"0x%0lX", static_cast<HRESULT>(0x8004ABCDu)), u"0x8004ABCD"},
      {"%0lX without a width does not pad", GXFormat(u"0x%0lX", LONG{0x1F}), u"0x1F"},
      {"%lx lower case", GXFormat(u"0x%lx", static_cast<HRESULT>(0x80040E14u)), u"0x80040e14"},
      {"%x", GXFormat(u"%x", 255), u"ff"},
      {"%X", GXFormat(u"%X", 255), u"FF"},
      {"%x of a negative short is 16 bits", GXFormat(u"%x", static_cast<short>(-1)), u"ffff"},
      {"%x of a negative 64-bit value", GXFormat(u"%x", std::int64_t{-1}), u"ffffffffffffffff"},
      {"%x of zero", GXFormat(u"%x", 0), u"0"},
      {"%%", GXFormat(u"100%% of %d", 3), u"100% of 3"},
      {"zero pad", GXFormat(u"%08X", 0x1234), u"00001234"},
      {"width", GXFormat(u"%5d|%-5d|", 42, 42), u"   42|42   |"},
      {"precision of a string", GXFormat(u"%.2ls", u"abcdef"), u"ab"},
      {"precision of a number", GXFormat(u"%.3d", 5), u"005"},
      {"%u of unsigned max", GXFormat(u"%u", UINT_MAX), u"4294967295"},
      {"%d of ULONG max", GXFormat(u"%d", ULONG{0xFFFFFFFFu}), u"4294967295"},
      {"%c", GXFormat(u"%c", u'Z'), u"Z"},
      {"several", GXFormat(u"Error while %ls (%ls)", u"a", u"b"), u"Error while a (b)"},
      {"no conversions", GXFormat(u"plain"), u"plain"},
  });
}

TEST(GXFormat, StringArgumentKinds) {
  std::u16string owned = u"owned";
  const char16_t* raw = u"raw";
  OLECHAR buffer[] = u"bstr-like";
  ExpectRows({
      {"u16string", GXFormat(u"%ls", owned), u"owned"},
      {"u16string_view", GXFormat(u"%ls", std::u16string_view(u"view")), u"view"},
      {"const char16_t*", GXFormat(u"%ls", raw), u"raw"},
      {"mutable OLECHAR*", GXFormat(u"%ls", static_cast<OLECHAR*>(buffer)), u"bstr-like"},
      {"UTF-8 text", GXFormat(u"%ls", "caf\xC3\xA9"), u"caf\u00E9"},
      {"std::string", GXFormat(u"%ls", std::string("narrow")), u"narrow"},
      {"real", GXFormat(u"%ls", 0.1), u"0.1"},
      {"real with 16 digits", GXFormat(u"%d", 1.0 / 3.0), u"0.3333333333333333"},
  });
}

TEST(GXFormat, MismatchesWriteSomethingSensible) {
  const char16_t* null16 = nullptr;
  const char* null8 = nullptr;
  ExpectRows({
      {"number to %ls", GXFormat(u"[%ls]", 42), u"[42]"},
      {"negative number to %*ls keeps the width", GXFormat(u"[%*ls]", 4, -5), u"[  -5]"},
      {"text to %d", GXFormat(u"[%d]", u"text"), u"[text]"},
      {"text to %X", GXFormat(u"[%X]", u"text"), u"[text]"},
      {"missing argument", GXFormat(u"[%ls|%d]", u"only"), u"[only|]"},
      {"missing width and string", GXFormat(u"[%*ls]"), u"[]"},
      {"extra arguments", GXFormat(u"[%d]", 1, 2, 3), u"[1]"},
      {"null UTF-16 pointer", GXFormat(u"[%ls]", null16), u"[(null)]"},
      {"null UTF-8 pointer", GXFormat(u"[%ls]", null8), u"[(null)]"},
      {"nullptr", GXFormat(u"[%ls]", nullptr), u"[(null)]"},
      {"percent at the end", GXFormat(u"50%"), u"50%"},
      {"incomplete conversion at the end", GXFormat(u"[%-0l"), u"[%-0l"},
      {"unknown conversion uses no argument", GXFormat(u"%q%d", 7), u"%q7"},
      {"%n is not a conversion", GXFormat(u"%n%d", 7), u"%n7"},
  });
}

TEST(GXFormat, OutsideTextAsArgumentIsNeverInterpreted) {
  const std::u16string hostile = u"%ls%d%n%*ls%%";
  EXPECT_EQ(GXFormat(u"%ls", hostile), hostile);
  EXPECT_EQ(GXFormat(u"<%ls>", std::u16string_view(u"\0x", 2)), std::u16string(u"<\0x>", 4));
}

TEST(GXFormat, WildWidthIsBounded) {
  // A width taken from an argument cannot make the formatter allocate without bound.
  EXPECT_LE(GXFormat(u"%*ls", INT_MAX, u"x").size(), 4096u);
  EXPECT_LE(GXFormat(u"%*ls", INT_MIN, u"x").size(), 4096u);
  EXPECT_LE(GXFormat(u"%99999999999d", 1).size(), 4096u);
  EXPECT_EQ(GXFormat(u"%.99999999999ls", u"abc"), u"abc");
}

TEST(GXFormat, AppendKeepsWhatIsThere) {
  std::u16string out = u"<GXError ";
  GXFormatAppend(out, u"HR=\"0x%lx\" ", static_cast<HRESULT>(0x80040E14u));
  EXPECT_EQ(out, u"<GXError HR=\"0x80040e14\" ");
}

}  // namespace
