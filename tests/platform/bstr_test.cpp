#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/allocfail.h"
#include "platform/com/bstr.h"
#include "platform/com/bstrptr.h"

namespace {

std::u16string_view View(BSTR b) { return {b, SysStringLen(b)}; }

TEST(Bstr, AllocStringCopiesTextWithPrefixAndTerminator) {
  BSTR b = SysAllocString(u"Pump");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 4u);
  EXPECT_EQ(SysStringByteLen(b), 8u);
  EXPECT_EQ(View(b), u"Pump");
  EXPECT_EQ(b[4], u'\0');
  ULONG prefix = 0;
  std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
  EXPECT_EQ(prefix, 8u);
  SysFreeString(b);
}

TEST(Bstr, NullAndEmptyInputs) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], u'\0');
  SysFreeString(empty);
}

TEST(Bstr, LengthCountsEmbeddedNulsAndOddByteLengths) {
  BSTR b = SysAllocStringLen(u"a\0b", 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(View(b), std::u16string_view(u"a\0b", 3));
  SysFreeString(b);

  BSTR bytes = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(SysStringByteLen(bytes), 3u);
  EXPECT_EQ(SysStringLen(bytes), 1u);
  EXPECT_EQ(reinterpret_cast<char*>(bytes)[3], '\0');
  EXPECT_EQ(reinterpret_cast<char*>(bytes)[4], '\0');
  SysFreeString(bytes);

  BSTR blank = SysAllocStringLen(nullptr, 5);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringLen(blank), 5u);
  EXPECT_EQ(blank[5], u'\0');
  SysFreeString(blank);
}

TEST(Bstr, LengthsTooLongForThePrefixGiveNull) {
  for (UINT chars : {UINT_MAX, UINT_MAX / 2 + 1, 0x7FFFFFFDu}) {
    EXPECT_EQ(SysAllocStringLen(nullptr, chars), nullptr) << chars;
    EXPECT_EQ(SysAllocStringLen(u"x", chars), nullptr) << chars;
  }
  for (UINT bytes : {UINT_MAX, UINT_MAX - 5}) EXPECT_EQ(SysAllocStringByteLen(nullptr, bytes), nullptr) << bytes;
}

TEST(Bstr, StringForOverwriteHasItsLengthAndTerminatorAndFailsAsTheCleared) {
  for (UINT chars : {0u, 1u, 7u, 100000u}) {
    BSTR b = GxSysAllocStringLenForOverwrite(chars);
    ASSERT_NE(b, nullptr) << chars;
    EXPECT_EQ(SysStringLen(b), chars);
    EXPECT_EQ(b[chars], u'\0');
    for (UINT i = 0; i < chars; ++i) b[i] = u'w';
    EXPECT_EQ(View(b), std::u16string(chars, u'w'));
    SysFreeString(b);
  }
  for (UINT chars : {UINT_MAX, UINT_MAX / 2 + 1, 0x7FFFFFFDu}) EXPECT_EQ(GxSysAllocStringLenForOverwrite(chars), nullptr);
  GxFailAllocationAfter(0);
  EXPECT_EQ(GxSysAllocStringLenForOverwrite(3), nullptr);
}

TEST(Bstr, AllocationFailureGivesNullAndReallocKeepsTheOldString) {
  GxFailAllocationAfter(0);
  EXPECT_EQ(SysAllocString(u"x"), nullptr);
  BSTR b = SysAllocString(u"old");
  ASSERT_NE(b, nullptr);
  GxFailAllocationAfter(0);
  EXPECT_FALSE(SysReAllocString(&b, u"new"));
  EXPECT_EQ(View(b), u"old");
  SysFreeString(b);
}

TEST(Bstr, ReallocFromItsOwnText) {
  BSTR b = SysAllocString(u"abcdef");
  ASSERT_TRUE(SysReAllocString(&b, b + 2));
  EXPECT_EQ(View(b), u"cdef");
  ASSERT_TRUE(SysReAllocStringLen(&b, b, 2));
  EXPECT_EQ(View(b), u"cd");
  ASSERT_TRUE(SysReAllocString(&b, nullptr));
  EXPECT_EQ(b, nullptr);
}

// Strings freed and made again, of every length around the sizes whose blocks are reused (and beyond them), in
// orders that reuse a block for a shorter or a longer string: each new string has its own length, text and
// terminator, the cleared ones are all zeros whatever the block held before, and live strings never share
// a block.
TEST(Bstr, StringsMadeAfterOthersAreFreedHaveTheirOwnContent) {
  std::vector<BSTR> live;
  for (UINT round = 0; round < 3; ++round) {
    for (UINT n = 0; n <= 140; ++n) {
      // A string of 'x' freed first, so that the next one of about its size may land in its block.
      const std::u16string filler(n + round, u'x');
      SysFreeString(SysAllocStringLen(filler.data(), static_cast<UINT>(filler.size())));
      const std::u16string text(n, static_cast<char16_t>(u'a' + n % 26));
      BSTR copied = SysAllocStringLen(text.data(), n);
      BSTR cleared = SysAllocStringLen(nullptr, n);
      BSTR bytes = SysAllocStringByteLen(nullptr, 2 * n + 1);
      ASSERT_NE(nullptr, copied);
      ASSERT_NE(nullptr, cleared);
      ASSERT_NE(nullptr, bytes);
      EXPECT_EQ(text, View(copied)) << n;
      EXPECT_EQ(0, copied[n]) << n;
      EXPECT_EQ(std::u16string(n, u'\0'), View(cleared)) << n;
      EXPECT_EQ(0, cleared[n]) << n;
      EXPECT_EQ(2 * n + 1, SysStringByteLen(bytes)) << n;
      const auto* raw = reinterpret_cast<const unsigned char*>(bytes);
      for (UINT i = 0; i < 2 * n + 3; ++i) EXPECT_EQ(0, raw[i]) << n << " byte " << i;
      live.insert(live.end(), {copied, cleared, bytes});
      if (n % 3 == round) {  // free some in the middle, so that the next ones reuse their blocks
        for (BSTR b : live) SysFreeString(b);
        live.clear();
      }
    }
  }
  // Whatever is still live holds its own text (a shared block would have been overwritten by a later string).
  for (BSTR b : live) {
    const UINT n = SysStringLen(b);
    for (UINT i = 0; i < n; ++i) {
      if (b[i] != 0) {
        EXPECT_EQ(static_cast<char16_t>(u'a' + n % 26), b[i]) << n;
      }
    }
    SysFreeString(b);
  }
}

TEST(BStrOwner, OwnsCopiesAndHandsOut) {
  BStr a(u"text");
  EXPECT_EQ(a.View(), u"text");
  EXPECT_EQ(a.Length(), 4u);
  BStr copy = a;
  EXPECT_NE(copy.Get(), a.Get());
  EXPECT_EQ(copy, u"text");
  BStr moved = std::move(copy);
  EXPECT_EQ(copy.Get(), nullptr);
  EXPECT_EQ(moved.View(), u"text");

  BSTR raw = moved.Detach();
  EXPECT_EQ(moved.Get(), nullptr);
  BStr adopted = BStr::Attach(raw);
  *adopted.put() = SysAllocString(u"other");  // put() frees "text" first (ASan sees a leak otherwise)
  EXPECT_EQ(adopted.View(), u"other");

  BSTR out = nullptr;
  ASSERT_EQ(adopted.CopyTo(&out), S_OK);
  EXPECT_EQ(View(out), u"other");
  SysFreeString(out);

  EXPECT_NE(BStr(u"").Get(), nullptr);  // empty text is still a string
  EXPECT_TRUE(BStr().View().empty());
}

TEST(BStrOwner, AllocationFailureThrowsOrGivesEmpty) {
  GxFailAllocationAfter(0);
  EXPECT_THROW(BStr(u"x"), std::bad_alloc);
  GxFailAllocationAfter(0);
  EXPECT_EQ(BStr::TryMake(u"x").Get(), nullptr);
  EXPECT_EQ(BStr::TryMake(u"x").View(), u"x");
}

}  // namespace
