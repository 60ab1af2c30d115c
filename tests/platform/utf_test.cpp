#include <gtest/gtest.h>

#include "platform/com/utf.h"

namespace {

TEST(Utf, RoundTripsAllPlanes) {
  const std::u16string text = u"Pump \u00E9\u4E2D \U0001F600 end";
  const std::string utf8 = Utf16ToUtf8(text);
  EXPECT_EQ(utf8, "Pump \xC3\xA9\xE4\xB8\xAD \xF0\x9F\x98\x80 end");
  EXPECT_EQ(Utf8ToUtf16(utf8), text);
}

TEST(Utf, IllFormedInputBecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"a\x80" "b", u"a\uFFFDb"},            // stray continuation byte
      {"\xC3", u"\uFFFD"},                   // truncated sequence
      {"\xC0\xAF", u"\uFFFD"},               // overlong form
      {"\xED\xA0\x80", u"\uFFFD"},           // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},       // beyond U+10FFFF
      {"\xFF", u"\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // lone surrogate
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00x"), "\xEF\xBF\xBDx");
}

}  // namespace
