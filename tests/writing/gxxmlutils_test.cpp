// The XML string writer: output rules (indentation, escaping, CDATA, typed values), its checks and messages, the
// chunked buffer across chunk boundaries, and the stream face.
#include "globalinclude/gxxmlutils.h"

#include <expat.h>
#include <sys/mman.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/allocfail.h"
#include "platform/com/bstrptr.h"
#include "platform/com/variantptr.h"
#include "tests/writing/writingtest.h"

namespace {

using writingtest::Record;
using writingtest::TakeErrorDescription;

// Both sides of a comparison go through this conversion, because gtest prints a std::string as
// readable text when an expectation fails.
std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

// EXPECT_EQ is used because ASSERT_EQ returns without a value and so compiles only in a void
// function. After a failed creation the test therefore goes on with whatever pointer w then holds.
ComPtr<igxXMLStringWriter> NewWriter() {
  ComPtr<igxXMLStringWriter> w;
  EXPECT_EQ(GXXMLStringWriter::CreateInstance(uuidof<igxXMLStringWriter>(), w.put_void()), S_OK);
  return w;
}

// The caller of GetString owns the string and must free it. Its length comes from SysStringLen,
// not from a search for the terminator, so a NUL inside the text would be kept and compared.
std::u16string TextOf(igxXMLStringWriter* w) {
  BSTR s = nullptr;
  EXPECT_EQ(w->GetString(&s), S_OK);
  std::u16string text(s, SysStringLen(s));
  SysFreeString(s);
  return text;
}

// CopyTo is given no size, so the buffer must be sized from GetLength beforehand, with one more
// unit for the terminator. Filling it with '#' makes the check of buffer[n] meaningful: the NUL
// found there can only have come from CopyTo.
std::u16string CopyOf(igxXMLStringWriter* w) {
  std::size_t n = 0;
  EXPECT_EQ(w->GetLength(&n), S_OK);
  std::u16string buffer(n + 1, u'#');
  EXPECT_EQ(w->CopyTo(buffer.data()), S_OK);
  EXPECT_EQ(buffer[n], u'\0');
  buffer.resize(n);
  return buffer;
}

// --- Output rules --------------------------------------------------------------------------------------------

struct OutputCase {
  // It also becomes the suffix of the test's name through the generator at the end of the
  // instantiation, so it must be unique within the list and consist of letters, digits and
  // underscores.
  const char* name;
  // The function returns void, which is what lets the cases use ASSERT_EQ. A failed ASSERT_EQ
  // leaves just this function; the test body then still compares the text written so far.
  std::function<void(igxXMLStringWriter*)> write;
  std::u16string expected;
};

// A failing case prints as its name, not as the bytes of the struct.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

// The fixture holds no state: each case gets its own writer inside the test body, so depth,
// indentation and text start afresh.
class WriterOutput : public ::testing::TestWithParam<OutputCase> {};

// Each case is read twice, first with GetString and then with CopyTo. The two must agree, and the
// first read must leave the text in place for the second.
TEST_P(WriterOutput, WritesExpectedText) {
  auto w = NewWriter();
  GetParam().write(w.Get());
  EXPECT_EQ(U8(TextOf(w.Get())), U8(GetParam().expected));
  EXPECT_EQ(U8(CopyOf(w.Get())), U8(GetParam().expected));
}

// The variant borrows the string. The caller keeps ownership, must keep the string alive while the
// variant is in use, and must not call VariantClear on the result, which would free the string a
// second time.
VARIANT Bstr(BSTR b) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = b;
  return v;
}

// Eight characters that an attribute value replaces, between two plain letters, so that the runs
// before the first and after the last of them are checked too.
const OLECHAR kAllSpecials[] = u"a\n\r\"&'<>\tz";

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterOutput,
    ::testing::Values(
        OutputCase{"DeclarationThenEmptyElementWithAttribute",
                   [](igxXMLStringWriter* w) {
                     // The text has a single line feed between the declaration and A, and the next
                     // case begins with one although nothing precedes it. Both fit a line break
                     // that belongs to the start of an element, not to the end of what came
                     // before.
                     ASSERT_EQ(w->WriteDeclaration(), S_OK);
                     ASSERT_EQ(w->StartElement(u"A"), S_OK);
                     ASSERT_EQ(w->WriteAttribute(u"x", LONG(1)), S_OK);
                     ASSERT_EQ(w->EndElement(u"A"), S_OK);
                   },
                   u"<?xml version=\"1.0\"?>\n<A x=\"1\"/>"},
        OutputCase{"DocumentWithoutDeclarationBeginsWithLineFeed",
                   [](igxXMLStringWriter* w) {
                     ASSERT_EQ(w->StartElement(u"Root"), S_OK);
                     ASSERT_EQ(w->EndElement(u"Root"), S_OK);
                   },
                   u"\n<Root/>"},
        OutputCase{"NestedElementsIndentTwoSpacesPerLevel",
                   [](igxXMLStringWriter* w) {
                     // B is at depth 1 and gets two spaces. A has a child, so its end tag goes on
                     // a line of its own, back at depth 0; B has no content and closes itself.
                     ASSERT_EQ(w->StartElement(u"A"), S_OK);
                     ASSERT_EQ(w->StartElement(u"B"), S_OK);
                     ASSERT_EQ(w->EndElement(u"B"), S_OK);
                     ASSERT_EQ(w->EndElement(u"A"), S_OK);
                   },
                   u"\n<A>\n  <B/>\n</A>"},
        OutputCase{"DeepNestingIndentsBeyondOneSpaceRun",
                   [](igxXMLStringWriter* w) {
                     // The innermost of the 40 elements is at depth 39 and needs 78 spaces, which
                     // makes this the case for long indentation.
                     for (int i = 0; i < 40; ++i) ASSERT_EQ(w->StartElement(u"e"), S_OK);
                     for (int i = 0; i < 40; ++i) ASSERT_EQ(w->EndElement(u"e"), S_OK);
                   },
                   [] {
                     // The expected text is built in two passes. The start tags run from depth 0
                     // to 39, with the deepest closing itself as <e/>.
                     std::u16string s;
                     for (int i = 0; i < 40; ++i) s.append(u"\n").append(2 * i, u' ').append(i < 39 ? u"<e>" : u"<e/>");
                     // The end tags begin at depth 38, since the element at depth 39 has already
                     // been closed by its own start tag.
                     for (int i = 38; i >= 0; --i) s.append(u"\n").append(2 * i, u' ').append(u"</e>");
                     return s;
                   }()},
        OutputCase{"StringElementEscapesText",
                   [](igxXMLStringWriter* w) { ASSERT_EQ(w->WriteElement(u"N", u"x<y"), S_OK); }, u"\n<N>x&lt;y</N>"},
        OutputCase{"EmptyStringElementClosesItself",
                   [](igxXMLStringWriter* w) {
                     ASSERT_EQ(w->WriteElement(u"N", u""), S_OK);
                     // The cast selects the string overload among those for integers, reals,
                     // booleans and variants. A null string is accepted and treated like an empty
                     // one.
                     ASSERT_EQ(w->WriteElement(u"M", static_cast<LPCOLESTR>(nullptr)), S_OK);
                   },
                   u"\n<N/>\n<M/>"},
        OutputCase{"AttributeEscapesEverySpecialCharacter",
                   [](igxXMLStringWriter* w) {
                     ASSERT_EQ(w->StartElement(u"A"), S_OK);
                     // Tab, line feed and carriage return have to be written as character
                     // references in an attribute: an XML reader turns the literal characters into
                     // spaces when it normalises the value.
                     ASSERT_EQ(w->WriteAttribute(u"v", kAllSpecials), S_OK);
                     ASSERT_EQ(w->EndElement(u"A"), S_OK);
                   },
                   u"\n<A v=\"a&#10;&#13;&quot;&amp;&apos;&lt;&gt;&#9;z\"/>"},
        OutputCase{"TextEscapesAndKeepsOtherControlsAndSurrogates",
                   [](igxXMLStringWriter* w) {
                     ASSERT_EQ(w->StartElement(u"T"), S_OK);
                     // The ampersand stands between the two surrogates, so neither has a partner
                     // and each must pass through as it is. The tab stays literal, unlike in an
                     // attribute, and the final 0 is the terminator at which WriteText stops.
                     const OLECHAR text[] = {u'\x01', u'\t', 0xD800, u'&', 0xDC00, u'>', 0};
                     ASSERT_EQ(w->WriteText(text), S_OK);
                     ASSERT_EQ(w->EndElement(u"T"), S_OK);
                   },
                   std::u16string(u"\n<T>\x01\t") + char16_t(0xD800) + u"&amp;" + char16_t(0xDC00) + u"&gt;</T>"},
        OutputCase{"NulInsideAStringVariantIsEscaped",
                   [](igxXMLStringWriter* w) {
                     // The explicit count of 3 keeps the NUL, at which a plain pointer would end
                     // the string. The BSTR carries its own length, so the writer sees the b
                     // behind the NUL as well. b must outlive v, which only borrows it.
                     BStr b(std::u16string_view(u"a\0b", 3));
                     VARIANT v = Bstr(b.Get());
                     ASSERT_EQ(w->StartElement(u"A"), S_OK);
                     ASSERT_EQ(w->WriteAttribute(u"v", v), S_OK);
                     ASSERT_EQ(w->EndElement(u"A"), S_OK);
                     ASSERT_EQ(w->WriteElement(u"E", v), S_OK);
                   },
                   u"\n<A v=\"a&#00;b\"/>\n<E>a&#00;b</E>"},
        OutputCase{"IndentOffWritesNoLineBreaks",
                   [](igxXMLStringWriter* w) {
                     // With indentation off, the line feed in front of the very first element
                     // disappears too, not just the spaces of the nested ones.
                     ASSERT_EQ(w->SetIndent(false), S_OK);
                     ASSERT_EQ(w->StartElement(u"A"), S_OK);
                     ASSERT_EQ(w->WriteElement(u"B", LONG(2)), S_OK);
                     ASSERT_EQ(w->StartElement(u"C"), S_OK);
                     ASSERT_EQ(w->EndElement(u"C"), S_OK);
                     ASSERT_EQ(w->EndElement(u"A"), S_OK);
                   },
                   u"<A><B>2</B><C/></A>"},
        OutputCase{"LeafElementsAreIndentedAndIndentTheParentsEndTag",
                   [](igxXMLStringWriter* w) {
                     // A leaf written by WriteElement counts as a child in the same way as one
                     // opened by StartElement, so </P> moves to its own line. Booleans are written
                     // as 1 and 0, not as words.
                     ASSERT_EQ(w->StartElement(u"P"), S_OK);
                     ASSERT_EQ(w->WriteElement(u"I", LONG(-42)), S_OK);
                     ASSERT_EQ(w->WriteElement(u"R", 0.1), S_OK);
                     ASSERT_EQ(w->WriteElement(u"B", true), S_OK);
                     ASSERT_EQ(w->WriteElement(u"F", false), S_OK);
                     ASSERT_EQ(w->EndElement(u"P"), S_OK);
                   },
                   u"\n<P>\n  <I>-42</I>\n  <R>0.1</R>\n  <B>1</B>\n  <F>0</F>\n</P>"},
        OutputCase{"TextContentKeepsTheEndTagOnItsLine",
                   [](igxXMLStringWriter* w) {
                     // Text content suppresses the line break before the end tag, since added
                     // whitespace would become part of the content. A null text succeeds and adds
                     // nothing.
                     ASSERT_EQ(w->StartElement(u"A"), S_OK);
                     ASSERT_EQ(w->WriteText(u"text"), S_OK);
                     ASSERT_EQ(w->WriteText(nullptr), S_OK);
                     ASSERT_EQ(w->EndElement(u"A"), S_OK);
                   },
                   u"\n<A>text</A>"},
        OutputCase{"EmptyTextStillClosesTheStartTag",
                   [](igxXMLStringWriter* w) {
                     // The call adds no characters but still completes the start tag. That is why
                     // the result is <A></A>, where an element without any call in between would
                     // give <A/>.
                     ASSERT_EQ(w->StartElement(u"A"), S_OK);
                     ASSERT_EQ(w->WriteText(u""), S_OK);
                     ASSERT_EQ(w->EndElement(u"A"), S_OK);
                   },
                   u"\n<A></A>"},
        OutputCase{"EndElementWritesTheNameItIsGiven",
                   [](igxXMLStringWriter* w) {
                     // The second CloseStartTag succeeds without writing another '>'. EndElement
                     // does not compare its name with the open element, so matching the names is
                     // up to the caller.
                     ASSERT_EQ(w->StartElement(u"A"), S_OK);
                     ASSERT_EQ(w->CloseStartTag(), S_OK);
                     ASSERT_EQ(w->CloseStartTag(), S_OK);
                     ASSERT_EQ(w->EndElement(u"Other"), S_OK);
                   },
                   u"\n<A></Other>"},
        OutputCase{"CDataSplitsEveryTerminator",
                   [](igxXMLStringWriter* w) {
                     // The terminator is cut between its brackets and its '>', so that no section
                     // contains it whole. "a]]>b" becomes three sections holding "a", "]]" and
                     // ">b", which a reader joins again.
                     ASSERT_EQ(w->StartElement(u"C"), S_OK);
                     ASSERT_EQ(w->WriteCData(u"a]]>b"), S_OK);
                     ASSERT_EQ(w->EndElement(u"C"), S_OK);
                   },
                   u"\n<C><![CDATA[a]]><![CDATA[]]]]><![CDATA[>b]]></C>"},
        OutputCase{"CDataWithTerminatorsAtBothEndsAndNothingEscaped",
                   [](igxXMLStringWriter* w) {
                     // A terminator at the very start yields an empty first section, and one at
                     // the very end leaves a last section with just '>'. The five sections hold
                     // "", "]]", "><&", "]]" and ">". The following empty string adds no section
                     // at all.
                     ASSERT_EQ(w->StartElement(u"C"), S_OK);
                     ASSERT_EQ(w->WriteCData(u"]]><&]]>"), S_OK);
                     ASSERT_EQ(w->WriteCData(u""), S_OK);
                     ASSERT_EQ(w->EndElement(u"C"), S_OK);
                   },
                   u"\n<C><![CDATA[]]><![CDATA[]]]]><![CDATA[><&]]><![CDATA[]]]]><![CDATA[>]]></C>"},
        OutputCase{"RealAttributesUseSixteenDigits",
                   [](igxXMLStringWriter* w) {
                     // Sixteen significant digits hide the usual noise of 0.1 but show it for
                     // 1e-20, whose nearest double lies slightly below and prints as
                     // 9.999999999999999e-21. The value 1e16 has seventeen digits before the point
                     // and takes the exponent form.
                     ASSERT_EQ(w->StartElement(u"R"), S_OK);
                     ASSERT_EQ(w->WriteAttribute(u"a", 0.1), S_OK);
                     ASSERT_EQ(w->WriteAttribute(u"b", 1.0 / 3.0), S_OK);
                     ASSERT_EQ(w->WriteAttribute(u"c", 1e16), S_OK);
                     ASSERT_EQ(w->WriteAttribute(u"d", 1e-20), S_OK);
                     ASSERT_EQ(w->WriteAttribute(u"e", true), S_OK);
                     ASSERT_EQ(w->WriteAttribute(u"f", static_cast<LPCOLESTR>(nullptr)), S_OK);
                     ASSERT_EQ(w->EndElement(u"R"), S_OK);
                   },
                   u"\n<R a=\"0.1\" b=\"0.3333333333333333\" c=\"1e+16\" d=\"9.999999999999999e-21\" e=\"1\" f=\"\"/>"}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// --- Variant values ----------------------------------------------------------------------------------------

struct VariantCase {
  const char* name;
  // A function and not a ready variant, so that the value is built while the test runs and each
  // run gets its own.
  std::function<VariantHolder()> make;
  std::u16string attribute;  // the attribute's text
  std::u16string element;    // the element written for it
};

// A failing case prints as its name, not as the bytes of the struct.
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

// The plain TESTs further down use the same name without this fixture. The parameterised ones are
// registered under the instantiation's prefix, as Kinds/WriterVariants, so the two groups form
// separate suites.
class WriterVariants : public ::testing::TestWithParam<VariantCase> {};

TEST_P(WriterVariants, AttributeAndElementByKind) {
  // The same variant is written twice, as an attribute and as an element, so the first use must
  // leave it unchanged.
  VariantHolder v = GetParam().make();
  auto w = NewWriter();
  // Without indentation the expected text can be put together from the two parts of the case with
  // nothing between them.
  ASSERT_EQ(w->SetIndent(false), S_OK);
  ASSERT_EQ(w->StartElement(u"A"), S_OK);
  ASSERT_EQ(w->WriteAttribute(u"v", *v), S_OK);
  ASSERT_EQ(w->WriteElement(u"E", *v), S_OK);
  ASSERT_EQ(w->EndElement(u"A"), S_OK);
  // WriteElement closes A's start tag before it writes, which is why the '>' stands between the
  // attribute and the element in the expected text.
  std::u16string expected = u"<A v=\"";
  expected.append(GetParam().attribute).append(u"\">").append(GetParam().element).append(u"</A>");
  EXPECT_EQ(U8(TextOf(w.Get())), U8(expected));
}

// Builds the maker for a case from a type tag and a function that fills in the payload. The
// function must set the union member that belongs to vt; nothing checks that the two agree.
template <class Set>
std::function<VariantHolder()> Make(VARTYPE vt, Set set) {
  // Both arguments are captured by value because the returned function runs long after Make has
  // returned.
  return [vt, set] {
    VariantHolder h;
    h->vt = vt;
    set(*h);
    return h;
  };
}

// The by-reference cases store the addresses of these two variables, and the variants are read
// when the tests run. They therefore need static lifetime; a local of the maker would be gone by
// then.
LONG g_refI4 = -17;
VARIANT_BOOL g_refBool = VARIANT_TRUE;

// The values sit where a wrong width or sign would show: 200 and 60000 would turn negative if read
// as signed. 0.1 + 0.2 prints as 0.3 because its difference from 0.3 lies in the seventeenth
// digit. Empty, null and zero-length strings all give an empty attribute and a self-closing
// element.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WriterVariants,
    ::testing::Values(
        VariantCase{"Empty", [] { return VariantHolder(); }, u"", u"<E/>"},
        VariantCase{"Null", Make(VT_NULL, [](VARIANT&) {}), u"", u"<E/>"},
        VariantCase{"I1", Make(VT_I1, [](VARIANT& v) { v.cVal = -5; }), u"-5", u"<E>-5</E>"},
        VariantCase{"UI1", Make(VT_UI1, [](VARIANT& v) { v.bVal = 200; }), u"200", u"<E>200</E>"},
        VariantCase{"I2", Make(VT_I2, [](VARIANT& v) { v.iVal = -300; }), u"-300", u"<E>-300</E>"},
        VariantCase{"UI2", Make(VT_UI2, [](VARIANT& v) { v.uiVal = 60000; }), u"60000", u"<E>60000</E>"},
        VariantCase{"I4", Make(VT_I4, [](VARIANT& v) { v.lVal = -2147483647 - 1; }), u"-2147483648",
                    u"<E>-2147483648</E>"},
        VariantCase{"UI4", Make(VT_UI4, [](VARIANT& v) { v.ulVal = 7; }), u"7", u"<E>7</E>"},
        VariantCase{"Int", Make(VT_INT, [](VARIANT& v) { v.intVal = 12; }), u"12", u"<E>12</E>"},
        VariantCase{"UInt", Make(VT_UINT, [](VARIANT& v) { v.uintVal = 13; }), u"13", u"<E>13</E>"},
        VariantCase{"R4", Make(VT_R4, [](VARIANT& v) { v.fltVal = 2.5f; }), u"2.5", u"<E>2.5</E>"},
        VariantCase{"R8", Make(VT_R8, [](VARIANT& v) { v.dblVal = 0.1 + 0.2; }), u"0.3", u"<E>0.3</E>"},
        VariantCase{"DateAsDayNumber", Make(VT_DATE, [](VARIANT& v) { v.date = 45000.25; }), u"45000.25",
                    u"<E>45000.25</E>"},
        VariantCase{"String", [] { return VariantHolder::FromString(u"a&b"); }, u"a&amp;b", u"<E>a&amp;b</E>"},
        VariantCase{"EmptyString", [] { return VariantHolder::FromString(u""); }, u"", u"<E/>"},
        VariantCase{"NullString", Make(VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; }), u"", u"<E/>"},
        VariantCase{"True", [] { return VariantHolder::FromBool(true); }, u"1", u"<E>1</E>"},
        VariantCase{"False", [] { return VariantHolder::FromBool(false); }, u"0", u"<E>0</E>"},
        VariantCase{"I4ByReference", Make(VT_BYREF | VT_I4, [](VARIANT& v) { v.plVal = &g_refI4; }), u"-17",
                    u"<E>-17</E>"},
        VariantCase{"BoolByReference", Make(VT_BYREF | VT_BOOL, [](VARIANT& v) { v.pboolVal = &g_refBool; }),
                    u"1", u"<E>1</E>"}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.name); });

TEST(WriterVariants, ReferenceToVariantIsFollowed) {
  VariantHolder inner = VariantHolder::FromString(u"x<");
  VARIANT outer;
  VariantInit(&outer);
  outer.vt = VT_BYREF | VT_VARIANT;
  // The outer variant holds just the address of the inner one. The inner holder must stay alive
  // until both writes are done, and outer itself owns nothing that needs clearing.
  outer.pvarVal = inner.Get();
  auto w = NewWriter();
  ASSERT_EQ(w->StartElement(u"A"), S_OK);
  ASSERT_EQ(w->WriteAttribute(u"v", outer), S_OK);
  ASSERT_EQ(w->WriteElement(u"E", outer), S_OK);
  ASSERT_EQ(w->EndElement(u"A"), S_OK);
  EXPECT_EQ(U8(TextOf(w.Get())), U8(u"\n<A v=\"x&lt;\">\n  <E>x&lt;</E>\n</A>"));
}

TEST(WriterVariants, KindsWithoutTextFormAreRefused) {
  auto w = NewWriter();
  std::vector<VariantHolder> refused;
  // The value 5 would fit a LONG easily, so the refusal depends on the kind and not on the number.
  refused.push_back(VariantHolder::FromI8(5));
  refused.push_back(VariantHolder::FromUnknown(w.Get()));
  refused.push_back(VariantHolder::FromDispatch(nullptr));
  VariantHolder cy;
  cy->vt = VT_CY;
  cy->cyVal.int64 = 10000;
  refused.push_back(cy);
  VariantHolder error;
  error->vt = VT_ERROR;
  error->scode = E_FAIL;
  refused.push_back(error);
  VariantHolder array;
  // The array flag turns a kind that is accepted by itself into one that is refused.
  array->vt = VT_ARRAY | VT_I4;
  array->parray = SafeArrayCreateVector(VT_I4, 0, 2);
  refused.push_back(array);

  // One writer serves all the kinds, which also shows that a refusal leaves it fit for the next
  // round: each StartElement and EndElement pair must go on succeeding.
  for (const VariantHolder& v : refused) {
    SCOPED_TRACE(v.Type());
    ASSERT_EQ(w->StartElement(u"A"), S_OK);
    // A refused attribute leaves the start tag open, and so does the refused element after it. If
    // either had already written its '>' or its name, EndElement could not produce <A/>.
    EXPECT_EQ(w->WriteAttribute(u"v", *v), E_FAIL);
    EXPECT_EQ(TakeErrorDescription(), Record(u"Could not convert attribute value to a string", u"E_FAIL"));
    EXPECT_EQ(w->WriteElement(u"E", *v), E_FAIL);
    EXPECT_EQ(TakeErrorDescription(), Record(u"Could not convert element value to a string", u"E_FAIL"));
    ASSERT_EQ(w->EndElement(u"A"), S_OK);
  }
  // Nothing of the refused values was written: each element closed itself.
  std::u16string expected;
  // Every round opens and closes its element at depth 0, so each contributes a line feed and no
  // spaces.
  for (std::size_t i = 0; i < refused.size(); ++i) expected += u"\n<A/>";
  EXPECT_EQ(U8(TextOf(w.Get())), U8(expected));
}

TEST(WriterVariants, IntegerThatDoesNotFitIsRefusedWithTheConversionsResult) {
  auto w = NewWriter();
  VariantHolder big;
  big->vt = VT_UI4;
  // 3000000000 is above the largest LONG, 2147483647, so an unsigned value is accepted only as far
  // as the signed 32-bit range reaches. The case UI4 above, with 7, lies inside it.
  big->ulVal = 3000000000u;
  ASSERT_EQ(w->StartElement(u"A"), S_OK);
  // The conversion's own result is handed back here, where an unsupported kind gives E_FAIL. The
  // message is the same for both, so the result code is what tells them apart.
  EXPECT_EQ(w->WriteAttribute(u"v", *big), DISP_E_OVERFLOW);
  EXPECT_EQ(TakeErrorDescription(), Record(u"Could not convert attribute value to a string", u"0x8002000a"));
  EXPECT_EQ(w->WriteElement(u"E", *big), DISP_E_OVERFLOW);
  EXPECT_EQ(TakeErrorDescription(), Record(u"Could not convert element value to a string", u"0x8002000a"));
  ASSERT_EQ(w->EndElement(u"A"), S_OK);
  EXPECT_EQ(U8(TextOf(w.Get())), "\n<A/>") << "nothing of the value was written";
}

// --- Checks and messages -----------------------------------------------------------------------------------

TEST(WriterChecks, AttributeAfterTheStartTagWasClosedIsRefused) {
  auto w = NewWriter();
  ASSERT_EQ(w->StartElement(u"A"), S_OK);
  ASSERT_EQ(w->CloseStartTag(), S_OK);
  // A is still open at this moment, so the check concerns the start tag and not the depth: once
  // '>' is written there is no place left for an attribute.
  EXPECT_EQ(w->WriteAttribute(u"x", LONG(1)), E_FAIL);
  EXPECT_EQ(TakeErrorDescription(), Record(u"Cannot write attributes outside of an element start", u"E_FAIL"));
  // The writer goes on working after a refusal.
  ASSERT_EQ(w->EndElement(u"A"), S_OK);
  EXPECT_EQ(U8(TextOf(w.Get())), "\n<A></A>");
}

TEST(WriterChecks, AttributeOutsideAnyElementIsRefused) {
  auto w = NewWriter();
  EXPECT_EQ(w->WriteAttribute(u"x", u"y"), E_FAIL);
  EXPECT_EQ(TakeErrorDescription(), Record(u"Cannot write attributes outside of an element start", u"E_FAIL"));
  EXPECT_EQ(U8(TextOf(w.Get())), "");
}

TEST(WriterChecks, AttributeWithoutNameIsRefusedBeforeThePositionCheck) {
  auto w = NewWriter();
  // Two conditions fail at once, a missing name and no open start tag. The message is the one
  // about the name, which fixes the order of the checks.
  EXPECT_EQ(w->WriteAttribute(nullptr, LONG(1)), E_FAIL);
  EXPECT_EQ(TakeErrorDescription(), Record(u"An XML Attribute must have a name and a value", u"E_FAIL"));
  ASSERT_EQ(w->StartElement(u"A"), S_OK);
  // An empty name counts as missing just like a null one. This time the start tag is open, so the
  // name alone causes the refusal.
  EXPECT_EQ(w->WriteAttribute(u"", 1.5), E_FAIL);
  EXPECT_EQ(TakeErrorDescription(), Record(u"An XML Attribute must have a name and a value", u"E_FAIL"));
}

TEST(WriterChecks, ClosingMoreElementsThanOpenIsRefused) {
  auto w = NewWriter();
  EXPECT_EQ(w->EndElement(u"A"), E_FAIL);
  EXPECT_EQ(TakeErrorDescription(), Record(u"Cannot close more XML elements than are currently open", u"E_FAIL"));
  ASSERT_EQ(w->StartElement(u"A"), S_OK);
  ASSERT_EQ(w->EndElement(u"A"), S_OK);
  // The depth is back at 0 after the matching end tag, so a second EndElement is refused like the
  // one on a fresh writer. The final text shows that the refused calls wrote nothing.
  EXPECT_EQ(w->EndElement(u"A"), E_FAIL);
  (void)TakeErrorDescription();
  EXPECT_EQ(U8(TextOf(w.Get())), "\n<A/>");
}

TEST(WriterChecks, MissingOutPointersAreRefused) {
  auto w = NewWriter();
  EXPECT_EQ(w->GetString(nullptr), E_POINTER);
  // Only the result code within the description is compared, which leaves the wording of the
  // message open.
  EXPECT_NE(TakeErrorDescription().find(u"HR=\"E_POINTER\""), std::u16string::npos);
  EXPECT_EQ(w->CopyTo(nullptr), E_POINTER);
  EXPECT_EQ(w->GetLength(nullptr), E_POINTER);
  EXPECT_EQ(w->GetIndent(nullptr), E_POINTER);
  // The pointer is null while the count is not; with a count of 3 there would be something to
  // read.
  EXPECT_EQ(w->WriteRaw(nullptr, 3), E_POINTER);
  (void)TakeErrorDescription();
  // The preset false differs from the expected answer, so the check proves both that GetIndent
  // stores its result and that a new writer indents.
  bool indent = false;
  ASSERT_EQ(w->GetIndent(&indent), S_OK);
  EXPECT_TRUE(indent);
}

TEST(WriterChecks, GetStringOutOfMemoryGivesNoString) {
  auto w = NewWriter();
  ASSERT_EQ(w->WriteElement(u"A", u"b"), S_OK);
  BSTR s = reinterpret_cast<BSTR>(0x1);  // must be overwritten
  // The failure is switched on after the writer has its text and off again before the expectations
  // run, because everything in between, including gtest itself, may allocate. For the same reason
  // the result is kept in hr and not compared in place.
  GxFailAllocationAfter(0);
  HRESULT hr = w->GetString(&s);
  GxFailAllocationAfter(-1);
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(s, nullptr);
  (void)TakeErrorDescription();
}

// --- The chunked buffer --------------------------------------------------------------------------------------

std::u16string Pattern(std::size_t n) {
  // Runs of A to Z and a to z alternate, so the text repeats every 52 units. A chunk of 2056 units
  // is 39 such periods and 28 units more, so a lost or doubled chunk shifts the letters and cannot
  // go unnoticed.
  std::u16string s(n, u' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(u'A' + i % 26 + (i / 26 % 2) * 32);
  return s;
}

TEST(WriterBuffer, TextsAroundChunkBoundariesComeBackWhole) {
  constexpr std::size_t kChunk = GXXMLTextBuffer::kChunkSize;
  // The tests place their texts relative to this size, and some use literal lengths that fit it,
  // such as 2055 and 4113. Changing the chunk size has to stop here first.
  static_assert(kChunk == 2056);
  // The lengths lie just below, at and just above one and two full chunks. A length equal to a
  // chunk matters most: the buffer is full and nothing has asked for the next chunk yet.
  for (std::size_t length : {std::size_t(0), std::size_t(1), kChunk - 1, kChunk, kChunk + 1, 2 * kChunk - 1,
                             2 * kChunk, 2 * kChunk + 1, 5 * kChunk + 17}) {
    // The piece sizes decide where the writes are split. With 1 each unit is its own call; with
    // kChunk + 1 each piece spans a boundary; 100000 exceeds the longest text, 10297 units, so
    // that everything goes in at once.
    for (std::size_t piece : {std::size_t(1), std::size_t(7), kChunk - 1, kChunk, kChunk + 1, std::size_t(100000)}) {
      SCOPED_TRACE(testing::Message() << "length " << length << " piece " << piece);
      std::u16string expected = Pattern(length);
      auto w = NewWriter();
      for (std::size_t at = 0; at < length; at += piece)
        ASSERT_EQ(w->WriteRaw(expected.data() + at, static_cast<ULONG>(std::min(piece, length - at))), S_OK);
      std::size_t n = 0;
      ASSERT_EQ(w->GetLength(&n), S_OK);
      EXPECT_EQ(n, length);
      // The comparison is wrapped in EXPECT_TRUE so that a failure does not print texts of
      // thousands of characters; the trace names the length and the piece.
      EXPECT_TRUE(TextOf(w.Get()) == expected);
      EXPECT_TRUE(CopyOf(w.Get()) == expected);
      EXPECT_TRUE(TextOf(w.Get()) == expected) << "GetString keeps the text";
    }
  }
}

TEST(WriterBuffer, ElementOutputAcrossManyChunks) {
  auto w = NewWriter();
  std::u16string expected;
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(w->WriteElement(u"Item", LONG(i)), S_OK);
    expected.append(u"\n<Item>").append(Utf8ToUtf16(std::to_string(i))).append(u"</Item>");
  }
  // Guards the test itself. An element takes 14 units and its digits, which gives 52890 units for
  // 3000 of them, more than the 41120 of twenty chunks. With fewer elements the test could pass
  // without reaching many boundaries.
  EXPECT_GT(expected.size(), 20 * GXXMLTextBuffer::kChunkSize);
  EXPECT_TRUE(TextOf(w.Get()) == expected);
  EXPECT_TRUE(CopyOf(w.Get()) == expected);
}

TEST(WriterBuffer, ClearEmptiesTheTextButKeepsDepthAndIndentation) {
  auto w = NewWriter();
  // Three full chunks are written before the elements, so Clear has more than one chunk to deal
  // with.
  ASSERT_EQ(w->WriteRaw(Pattern(3 * GXXMLTextBuffer::kChunkSize).data(), 3 * GXXMLTextBuffer::kChunkSize), S_OK);
  ASSERT_EQ(w->StartElement(u"A"), S_OK);
  ASSERT_EQ(w->StartElement(u"B"), S_OK);
  // At this point two elements are open and the start tag of B still lacks its '>'. Clear drops
  // the characters but not that state.
  ASSERT_EQ(w->Clear(), S_OK);
  std::size_t n = 1;
  ASSERT_EQ(w->GetLength(&n), S_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(U8(TextOf(w.Get())), "");
  // StartElement first completes B's pending start tag, so the new text begins with a lone '>'. C
  // then gets four spaces, because A and B still count as open, and both can be closed normally
  // afterwards.
  ASSERT_EQ(w->StartElement(u"C"), S_OK);
  ASSERT_EQ(w->EndElement(u"C"), S_OK);
  ASSERT_EQ(w->EndElement(u"B"), S_OK);
  ASSERT_EQ(w->EndElement(u"A"), S_OK);
  EXPECT_EQ(U8(TextOf(w.Get())), ">\n    <C/>\n  </B>\n</A>");
}

// --- Read back by an XML reader ---------------------------------------------------------------------------

// What expat reports for a document: attribute values and character data, joined per element, in order.
struct ReadBack {
  // Entries have one of four forms, "start name", "attribute=value", "text characters" and "end
  // name", so that a whole document can be compared as a flat list.
  std::vector<std::string> events;
  // Character data waiting for the next tag. The tag handlers move it into events and leave it
  // empty, so it is not part of the result that the test compares.
  std::string text;
  bool ok = false;
  std::string error;
};

ReadBack Parse(std::u16string_view document) {
  ReadBack r;
  // The encoding is given explicitly because the writer's declaration names none. It must match
  // the conversion of the document to UTF-8 further down.
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &r);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* r = static_cast<ReadBack*>(data);
        // Expat may deliver one stretch of text in several calls, for instance around line feeds,
        // character references and CDATA sections. Collecting it until the next tag makes the
        // events independent of that split.
        if (!r->text.empty()) r->events.push_back("text " + std::exchange(r->text, {}));
        r->events.push_back(std::string("start ") + name);
        // Expat passes names and values alternately in one array that ends with a null pointer,
        // hence the step of two and the test on the name.
        for (int i = 0; attributes[i]; i += 2) r->events.push_back(std::string(attributes[i]) + "=" + attributes[i + 1]);
      },
      [](void* data, const XML_Char* name) {
        auto* r = static_cast<ReadBack*>(data);
        if (!r->text.empty()) r->events.push_back("text " + std::exchange(r->text, {}));
        r->events.push_back(std::string("end ") + name);
      });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int n) {
    auto* r = static_cast<ReadBack*>(data);
    r->text.append(s, static_cast<std::size_t>(n));
  });
  std::string utf8 = Utf16ToUtf8(document);
  // The final 1 tells expat that this is the whole input, so an unclosed element is reported as an
  // error and not taken as a document still to be continued.
  r.ok = XML_Parse(parser, utf8.data(), static_cast<int>(utf8.size()), 1) == XML_STATUS_OK;
  // The error code must be read before XML_ParserFree, since it is stored in the parser.
  if (!r.ok) r.error = XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return r;
}

TEST(WriterReadBack, EscapedValuesAndSplitCDataComeBackUnchanged) {
  // The last four but one values aim at CDATA: a bare terminator, two of them in one value, and
  // "]]]>>", where an extra bracket and an extra '>' surround the terminator. The final value adds
  // characters outside ASCII, one of which needs a surrogate pair.
  const char16_t* values[] = {u"plain", u"a<b>c&d\"e'f", u"line\nfeed\rreturn\ttab", u"]]>", u"x]]>y]]>", u"]]]>>",
                              u"\u00e9\u4e2d\U0001F600"};
  auto w = NewWriter();
  ASSERT_EQ(w->WriteDeclaration(), S_OK);
  ASSERT_EQ(w->StartElement(u"Root"), S_OK);
  std::vector<std::string> expected = {"start Root"};
  for (const char16_t* v : values) {
    ASSERT_EQ(w->StartElement(u"Item"), S_OK);
    ASSERT_EQ(w->WriteAttribute(u"value", v), S_OK);
    ASSERT_EQ(w->WriteElement(u"Text", v), S_OK);
    ASSERT_EQ(w->StartElement(u"CData"), S_OK);
    ASSERT_EQ(w->WriteCData(v), S_OK);
    ASSERT_EQ(w->EndElement(u"CData"), S_OK);
    ASSERT_EQ(w->EndElement(u"Item"), S_OK);
    std::string u8 = U8(v);
    for (const char* e : {"start Item"}) expected.push_back(e);
    expected.push_back("value=" + u8);
    // The indentation between elements is character data of the enclosing element.
    expected.push_back("text \n    ");
    expected.push_back("start Text");
    // The value with a carriage return must come back unchanged from the element. That works
    // because WriteElement writes it as a reference; a reader would turn a literal one into a line
    // feed.
    expected.push_back("text " + u8);
    expected.push_back("end Text");
    expected.push_back("text \n    ");
    expected.push_back("start CData");
    // Inside CDATA nothing can be escaped: a reader turns a CR (a line end) into LF there.
    std::string cdata = u8;
    std::replace(cdata.begin(), cdata.end(), '\r', '\n');
    expected.push_back("text " + cdata);
    expected.push_back("end CData");
    expected.push_back("text \n  ");
    expected.push_back("end Item");
  }
  ASSERT_EQ(w->EndElement(u"Root"), S_OK);
  // The line break before Root's end tag is at depth 0, so this last piece of text has no spaces.
  expected.push_back("text \n");
  expected.push_back("end Root");
  // Whitespace text between the items of Root.
  std::vector<std::string> withRootText;
  // The whitespace before each Item belongs to Root and follows either Root's start or the end of
  // the previous Item. Adding it in a second pass covers both cases with one rule: an Item at
  // depth 1 has a line feed and two spaces before it.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == "start Item") withRootText.push_back("text \n  ");
    withRootText.push_back(expected[i]);
  }

  ReadBack r = Parse(TextOf(w.Get()));
  ASSERT_TRUE(r.ok) << r.error << "\n" << U8(TextOf(w.Get()));
  // The sizes must be equal before the loop runs, since it uses one index for both lists.
  ASSERT_EQ(r.events.size(), withRootText.size());
  for (std::size_t i = 0; i < r.events.size(); ++i) EXPECT_EQ(r.events[i], withRootText[i]) << "event " << i;
}

// --- COM faces -------------------------------------------------------------------------------------------

TEST(WriterFaces, QueryInterfaceAnswersBothFacesAndNothingElse) {
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(GXXMLStringWriter::CreateInstance(IID_IUnknown, unknown.put_void()), S_OK);
  ComPtr<igxXMLWriter> writer;
  ComPtr<igxXMLStringWriter> stringWriter;
  ComPtr<ISequentialStream> stream;
  ASSERT_EQ(unknown.As(&writer), S_OK);
  ASSERT_EQ(unknown.As(&stringWriter), S_OK);
  ASSERT_EQ(unknown.As(&stream), S_OK);
  // COM compares objects by their IUnknown pointer. For the two writer interfaces the plain
  // conversion already gives that pointer.
  EXPECT_EQ(static_cast<IUnknown*>(writer.Get()), unknown.Get());
  EXPECT_EQ(static_cast<IUnknown*>(stringWriter.Get()), unknown.Get());
  // The stream interface has to be asked through QueryInterface, because identity in COM is
  // defined by the answer to IID_IUnknown and not by the address of the interface at hand.
  ComPtr<IUnknown> fromStream;
  ASSERT_EQ(stream.As(&fromStream), S_OK);
  EXPECT_EQ(fromStream.Get(), unknown.Get()) << "IUnknown of the stream face is the writer face";

  // The pointer starts with a value that is not null, so finding null afterwards proves that a
  // failing QueryInterface stores one.
  void* other = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(unknown->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

TEST(WriterFaces, CreationForAnUnknownInterfaceFailsAndFreesTheObject) {
  void* p = reinterpret_cast<void*>(0x1);
  // As with QueryInterface, a failed creation must overwrite the caller's pointer. A null out
  // pointer is answered with E_POINTER before anything could be stored through it.
  EXPECT_EQ(GXXMLStringWriter::CreateInstance(IID_IDispatch, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(GXXMLStringWriter::CreateInstance(IID_IUnknown, nullptr), E_POINTER);
}

TEST(WriterStream, OddByteCountIsRefusedAndEvenCountAppends) {
  auto w = NewWriter();
  ComPtr<ISequentialStream> stream;
  ASSERT_EQ(w.As(&stream), S_OK);
  const char16_t text[] = u"xy";
  ULONG written = 99;
  // Three bytes are one unit and a half. The call is refused as a whole, not cut down to the one
  // complete unit: written is set from 99 to 0 and the text stays empty.
  EXPECT_EQ(stream->Write(text, 3, &written), E_FAIL);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(TakeErrorDescription(),
            Record(u"Cannot write a UTF-16 stream that is not a whole number of wide characters", u"E_FAIL"));
  EXPECT_EQ(U8(TextOf(w.Get())), "");

  // Counts on the stream are in bytes, so the two units of "xy" are reported as 4.
  EXPECT_EQ(stream->Write(text, 4, &written), S_OK);
  EXPECT_EQ(written, 4u);
  // Writing nothing succeeds, and the pointer for the count may be null.
  EXPECT_EQ(stream->Write(text, 0, nullptr), S_OK);
  EXPECT_EQ(U8(TextOf(w.Get())), "xy");
}

TEST(WriterStream, UnalignedBytesMixWithWriterOutput) {
  auto w = NewWriter();
  ComPtr<ISequentialStream> stream;
  ASSERT_EQ(w.As(&stream), S_OK);
  ASSERT_EQ(w->StartElement(u"A"), S_OK);
  // The start tag is completed by hand so that the raw bytes land in the content of A. The
  // expected text also shows that they do not count as a child element: </A> stays on the same
  // line.
  ASSERT_EQ(w->CloseStartTag(), S_OK);
  // The array starts at an even address, so bytes + 1 is certain to be odd. Nine bytes are the one
  // skipped and the eight of the four units in "<b/>". Bytes from a stream need not be aligned for
  // wide characters, so the writer may not assume it.
  alignas(2) unsigned char bytes[9] = {};
  const char16_t raw[] = u"<b/>";
  std::memcpy(bytes + 1, raw, 8);
  ASSERT_EQ(stream->Write(bytes + 1, 8, nullptr), S_OK);
  ASSERT_EQ(w->EndElement(u"A"), S_OK);
  EXPECT_EQ(U8(TextOf(w.Get())), "\n<A><b/></A>");
}

TEST(WriterStream, ReadIsRefused) {
  auto w = NewWriter();
  ComPtr<ISequentialStream> stream;
  ASSERT_EQ(w.As(&stream), S_OK);
  char buffer[4];
  ULONG read = 99;
  // Even a refused read sets the count, from 99 to 0. A caller that looks only at the count then
  // sees no data.
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), STG_E_ACCESSDENIED);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(TakeErrorDescription(), Record(u"Stream does not support Read operations", u"0x80030005"));
}

}  // namespace

namespace {

// The one-unit-at-a-time reference the bulk scan must agree with.
std::size_t ReferenceFindEscape(const OLECHAR* s, std::size_t from, std::size_t n, std::uint64_t mask) {
  // The result is an index from the start of s, not a distance from `from`, and n stands for
  // nothing found. The bulk scan has to follow the same convention.
  for (std::size_t i = from; i < n; ++i)
    if (gxxml_detail::NeedsEscape(s[i], mask)) return i;
  return n;
}

// Units the scan must find (for one mask or both) and near misses it must pass over: a blank, a digit, '=' and
// units above 0xFF whose low byte is one of the replaced characters.
constexpr OLECHAR kProbes[] = {0,    u'\t', u'\n', u'\r', u'"', u'&',   u'\'',  u'<',   u'>',
                               u' ', u'0',  u'=',  u'?',  0x0126, 0x263C, 0x3E00, 0xFF0A};

// Runs check once under each form of the escaping that the build and the processor offer (see
// gxxml_detail::ActiveSimd), the form named in the trace.
void ForEachSimd(const std::function<void()>& check) {
  for (gxxml_detail::Simd simd : {gxxml_detail::Simd::Portable, gxxml_detail::Simd::Avx2}) {
    // Lowering the limit is a request, and the form actually used is read back afterwards. Where
    // the processor or the build has no AVX2 form, the comparison fails and that round is skipped
    // instead of running the portable form twice.
    const gxxml_detail::Simd before = gxxml_detail::LimitSimd(simd);
    if (gxxml_detail::ActiveSimd() == simd) {
      SCOPED_TRACE(simd == gxxml_detail::Simd::Avx2 ? "AVX2" : "portable");
      check();
    }
    // The limit is shared by the whole process and must be put back for later tests. This line is
    // reached even when an ASSERT inside check fails, since that returns from check alone.
    gxxml_detail::LimitSimd(before);
  }
}

// The escaped form of the n units at s, one unit at a time.
std::u16string ReferenceEscape(const OLECHAR* s, std::size_t n, std::uint64_t mask) {
  std::u16string r;
  for (std::size_t i = 0; i < n; ++i) {
    // The mask alone decides whether a unit is replaced; the switch below just supplies the
    // replacement.
    if (!gxxml_detail::NeedsEscape(s[i], mask)) {
      r += s[i];
      continue;
    }
    switch (s[i]) {
      case 0: r += u"&#00;"; break;
      case u'\t': r += u"&#9;"; break;
      case u'\n': r += u"&#10;"; break;
      case u'\r': r += u"&#13;"; break;
      case u'"': r += u"&quot;"; break;
      case u'&': r += u"&amp;"; break;
      case u'\'': r += u"&apos;"; break;
      case u'<': r += u"&lt;"; break;
      // With the masks in use '>' is what remains. A unit added to a mask needs its own case
      // above, or it would come out as &gt; in the reference.
      default: r += u"&gt;";
    }
  }
  return r;
}

}  // namespace

TEST(WriterEscaping, TheProcessorsFormIsChosenAndCanBeLowered) {
  const gxxml_detail::Simd active = gxxml_detail::ActiveSimd();
#if GX_XML_AVX2
  // The AVX2 form also depends on BMI2, so a processor that has only one of the two uses the
  // portable form.
  EXPECT_EQ(active == gxxml_detail::Simd::Avx2, __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"));
#else
  EXPECT_EQ(active, gxxml_detail::Simd::Portable);
#endif
  // LimitSimd returns the setting it replaces, which is what lets ForEachSimd restore it.
  EXPECT_EQ(gxxml_detail::LimitSimd(gxxml_detail::Simd::Portable), active);
  EXPECT_EQ(gxxml_detail::ActiveSimd(), gxxml_detail::Simd::Portable);
  // Raising the limit to AVX2 does not force that form. On a processor without it the active form
  // stays portable, so the last check holds on every machine.
  EXPECT_EQ(gxxml_detail::LimitSimd(gxxml_detail::Simd::Avx2), gxxml_detail::Simd::Portable);
  EXPECT_EQ(gxxml_detail::ActiveSimd(), active);
}

TEST(WriterEscaping, BulkScanFindsEveryReplacedUnitAtEveryOffsetAndAlignment) {
  for (std::uint64_t mask : {gxxml_detail::kEscapeMask, gxxml_detail::kAttributeEscapeMask}) {
    // Eight offsets of two bytes each move the string through all the positions a 16-bit unit can
    // have within 16 bytes.
    for (std::size_t align = 0; align < 8; ++align) {
      for (std::size_t n = 0; n <= 40; ++n) {
        // The one extra unit gives s[n] a place of its own, used below for the check just past the
        // end.
        std::vector<OLECHAR> storage(align + n + 1, u'a');
        OLECHAR* s = storage.data() + align;
        for (std::size_t at = 0; at < n; ++at) {
          for (OLECHAR probe : kProbes) {
            s[at] = probe;
            // The start runs through 0 to 10 one by one and then 17, 24, 31 and 38. Starts behind
            // the probe are included and must not find it; a start equal to n means an empty range
            // and has to return n.
            for (std::size_t from = 0; from <= n; from += (from < 10 ? 1 : 7))
              ASSERT_EQ(gxxml_detail::FindEscape(s, from, n, mask), ReferenceFindEscape(s, from, n, mask))
                  << "align " << align << " length " << n << " at " << at << " unit " << int(probe) << " from "
                  << from;
            s[at] = u'a';
          }
        }
        // A replaced unit just past the end is not the scan's to find.
        s[n] = u'<';
        ASSERT_EQ(gxxml_detail::FindEscape(s, 0, n, mask), n) << "length " << n;
      }
    }
  }
}

TEST(WriterEscaping, TextAndAttributesWithReplacedUnitsAtEveryRunBoundary) {
  // Two replaced characters at every pair of positions of a 24-unit text: the runs between them start and end
  // at every offset of the scan's eight-unit blocks; and of a 150-unit text, the first about the ends of the
  // AVX2 form's 32- and 64-unit windows.
  ForEachSimd([] {
  for (std::size_t size : {24, 150}) {
  std::u16string base;
  for (std::size_t i = 0; i < size; ++i) base += static_cast<char16_t>(u'a' + i % 26);
  // Handles just the three replaced units that the texts contain. The tab is the one that
  // separates the masks: it is replaced in the attribute and kept in the text, so the same string
  // gives runs of different lengths in each.
  auto escape = [](const std::u16string& t, bool attribute) {
    std::u16string r;
    for (OLECHAR c : t) {
      switch (c) {
        case u'<': r += u"&lt;"; break;
        case u'&': r += u"&amp;"; break;
        case u'\t': r += attribute ? u"&#9;" : u"\t"; break;
        default: r += c;
      }
    }
    return r;
  };
  for (std::size_t i = 0; i < base.size(); ++i) {
    // For the long text the first position is limited to the start, to 29 to 35, 61 to 67 and 125
    // to 131, and to the last three units. Trying every pair of 150 positions would create
    // thousands of writers more for each form.
    if (size > 24 && !(i < 3 || (i >= 29 && i <= 35) || (i >= 61 && i <= 67) || (i >= 125 && i <= 131) ||
                       i + 3 >= size))
      continue;
    for (std::size_t j = i; j < base.size(); ++j) {
      std::u16string text = base;
      text[i] = u'<';
      // When both positions coincide the text has a single replaced unit. Otherwise the second is
      // '&' at odd positions and a tab at even ones, so both kinds follow the '<' at many
      // distances.
      text[j] = j == i ? u'<' : (j % 2 ? u'&' : u'\t');
      ComPtr<igxXMLStringWriter> w;
      ASSERT_EQ(GXXMLStringWriter::CreateInstance(uuidof<igxXMLStringWriter>(), w.put_void()), S_OK);
      // Without indentation the expected text is just the two escaped strings between fixed tags.
      ASSERT_EQ(w->SetIndent(false), S_OK);
      ASSERT_EQ(w->StartElement(u"E"), S_OK);
      ASSERT_EQ(w->WriteAttribute(u"a", text.c_str()), S_OK);
      ASSERT_EQ(w->WriteText(text.c_str()), S_OK);
      ASSERT_EQ(w->EndElement(u"E"), S_OK);
      BSTR out = nullptr;
      ASSERT_EQ(w->GetString(&out), S_OK);
      const std::u16string got(out, SysStringLen(out));
      SysFreeString(out);
      ASSERT_EQ(got, u"<E a=\"" + escape(text, true) + u"\">" + escape(text, false) + u"</E>") << i << " " << j;
    }
  }
  }
  });
}

// Random texts of up to 300 units, replaced units scattered at several densities, written as text, as attribute
// values and as string variants (counted, NULs included) come back escaped unit for unit.
TEST(WriterEscaping, LongTextsOfEveryDensityComeBackEscaped) {
  ForEachSimd([] {
    // A fixed seed makes the texts the same in every run, so the round number in a failure message
    // is enough to find the case again.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // The upper bits are used because the low bits of such a generator repeat after short
      // periods, and the callers take small remainders.
      return static_cast<std::uint32_t>(state >> 33);
    };
    // Units that have to pass through unchanged, among them a surrogate without a partner and
    // units whose low byte is that of a replaced character.
    const OLECHAR kPlain[] = {u'a', u'Z', u' ', u'0', u'=', 0x00E9, 0x0126, 0x263C, 0x3E00, 0xD800, 0xFF0A};
    const OLECHAR kReplaced[] = {u'\t', u'\n', u'\r', u'"', u'&', u'\'', u'<', u'>'};
    for (int round = 0; round < 600; ++round) {
      const std::size_t n = next() % 301;
      // A density of 1 replaces every unit, the longest output for a given length; at 40 long
      // plain runs are common.
      const unsigned density = 1 + next() % 40;  // one replaced unit in `density` on average
      std::u16string text(n, u'x');
      for (OLECHAR& c : text)
        c = next() % density == 0 ? kReplaced[next() % std::size(kReplaced)] : kPlain[next() % std::size(kPlain)];
      // The NUL goes into a separate copy. The plain strings are passed as pointers and would end
      // at it, while the variant carries its length and must have it escaped.
      std::u16string counted = text;
      if (n > 0 && round % 3 == 0) counted[next() % n] = 0;  // a NUL inside the string variant
      ComPtr<igxXMLStringWriter> w;
      ASSERT_EQ(GXXMLStringWriter::CreateInstance(uuidof<igxXMLStringWriter>(), w.put_void()), S_OK);
      ASSERT_EQ(w->SetIndent(false), S_OK);
      ASSERT_EQ(w->StartElement(u"E"), S_OK);
      ASSERT_EQ(w->WriteAttribute(u"a", text.c_str()), S_OK);
      BSTR b = SysAllocStringLen(counted.data(), static_cast<UINT>(counted.size()));
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_BSTR;
      v.bstrVal = b;
      // The variant borrows b and is used again for the element V, so the string is freed only
      // after the last write.
      ASSERT_EQ(w->WriteAttribute(u"b", v), S_OK);
      ASSERT_EQ(w->WriteText(text.c_str()), S_OK);
      ASSERT_EQ(w->WriteElement(u"V", v), S_OK);
      ASSERT_EQ(w->WriteElement(u"T", text.c_str()), S_OK);
      ASSERT_EQ(w->EndElement(u"E"), S_OK);
      SysFreeString(b);
      const std::uint64_t a = gxxml_detail::kAttributeEscapeMask, t = gxxml_detail::kEscapeMask;
      std::u16string expected = u"<E a=\"" + ReferenceEscape(text.data(), n, a) + u"\" b=\"" +
                                ReferenceEscape(counted.data(), n, a) + u"\">" + ReferenceEscape(text.data(), n, t);
      // An empty value gives a self-closing element, so a length of 0 needs its own expected text.
      // WriteText leaves nothing to distinguish in that case, because the start tag is closed by
      // the first element anyway.
      expected += n ? u"<V>" + ReferenceEscape(counted.data(), n, t) + u"</V>" : std::u16string(u"<V/>");
      expected += n ? u"<T>" + ReferenceEscape(text.data(), n, t) + u"</T>" : std::u16string(u"<T/>");
      expected += u"</E>";
      BSTR out = nullptr;
      ASSERT_EQ(w->GetString(&out), S_OK);
      const std::u16string got(out, SysStringLen(out));
      SysFreeString(out);
      ASSERT_TRUE(got == expected) << "round " << round << " length " << n;
    }
  });
}

TEST(WriterEscaping, TerminatedScanStopsAtTheFirstReplacedUnitOrTheTerminator) {
  for (std::uint64_t mask : {gxxml_detail::kEscapeMask, gxxml_detail::kAttributeEscapeMask}) {
    for (std::size_t align = 0; align < 8; ++align) {
      for (std::size_t n = 0; n <= 40; ++n) {
        std::vector<OLECHAR> storage(align + n + 9, u'<');  // replaced units after the terminator
        OLECHAR* s = storage.data() + align;
        std::fill(s, s + n, u'a');
        s[n] = 0;
        // With no replaced unit in the string the scan stops at the terminator and returns its
        // address. The '<' units after it show that it does not run on.
        ASSERT_EQ(gxxml_detail::FindEscapeOrEnd(s, mask), s + n) << "align " << align << " length " << n;
        for (std::size_t at = 0; at < n; ++at) {
          for (OLECHAR probe : kProbes) {
            s[at] = probe;
            // A NUL ends the string wherever it stands, whatever the mask says. For the other
            // probes the reference gives either the position or n, and n is the index of the
            // terminator, so one comparison covers both outcomes.
            const std::size_t expected = probe == 0 ? at : ReferenceFindEscape(s, 0, n, mask);
            ASSERT_EQ(gxxml_detail::FindEscapeOrEnd(s, mask) - s, static_cast<std::ptrdiff_t>(expected))
                << "align " << align << " length " << n << " at " << at << " unit " << int(probe);
            s[at] = u'a';
          }
        }
      }
    }
  }
}

TEST(WriterEscaping, TextEndingAtTheEndOfAPageIsWrittenWhole) {
  // A string whose terminator is the last unit of a page, the next page inaccessible: the scan must not fault.
  ForEachSimd([] {
  const long page = sysconf(_SC_PAGESIZE);
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  // Any access to the second page now ends the process, so reading even one unit too far fails the
  // test visibly.
  ASSERT_EQ(mprotect(static_cast<char*>(map) + page, page, PROT_NONE), 0);
  // Points at the last unit of the first page, the place of the terminator. Strings of every
  // length are laid out backwards from it, so their starts have different alignments.
  auto* end = reinterpret_cast<OLECHAR*>(static_cast<char*>(map) + page) - 1;
  // The lengths gather around multiples of 8, 16, 32 and 64, where the last block read would reach
  // beyond the terminator.
  for (std::size_t n : {0, 1, 5, 8, 13, 31, 32, 33, 63, 64, 65, 79, 80, 81, 100, 150, 300}) {
    OLECHAR* s = end - n;
    for (std::size_t i = 0; i < n; ++i) s[i] = i % 4 == 1 ? u'&' : u'x';
    *end = 0;
    ComPtr<igxXMLStringWriter> w = NewWriter();
    ASSERT_EQ(w->SetIndent(false), S_OK);
    ASSERT_EQ(w->WriteElement(u"E", s), S_OK);
    std::u16string expected;
    for (std::size_t i = 0; i < n; ++i) expected += s[i] == u'&' ? u"&amp;" : u"x";
    EXPECT_EQ(TextOf(w.Get()), n ? u"<E>" + expected + u"</E>" : std::u16string(u"<E/>")) << n;
  }
  munmap(map, 2 * page);
  });
}

// The escaping into storage, for both masks, counted and terminated strings, at every alignment, with each
// probe at every position and with every amount of room: what it wrote is the escaped form of what it read, it
// stops only at the end or just after an entity (or where it started), it never writes beyond its limit, and
// with room for all it reads everything.
TEST(WriterEscaping, EscapingIntoStorageWritesWholeUnitsWithinItsRoom) {
  ForEachSimd([] {
  const auto reference = &ReferenceEscape;
  // A unit that appears neither in the strings nor in their replacements, so a stray write behind
  // the room cannot look like an untouched guard.
  constexpr OLECHAR kGuard = 0x7777;
  for (std::uint64_t mask : {gxxml_detail::kEscapeMask, gxxml_detail::kAttributeEscapeMask}) {
    for (std::size_t align = 0; align < 8; ++align) {
      for (std::size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 31, 40, 63, 64, 65, 80, 130}) {
        std::vector<OLECHAR> storage(align + n + 9, u'<');  // replaced units after the string
        OLECHAR* s = storage.data() + align;
        for (std::size_t at = 0; at <= n; ++at) {
          // Long strings: the probe about the ends of the windows only.
          if (n > 40 && at > 3 && !(at >= 29 && at <= 35) && !(at >= 61 && at <= 67) && !(at >= 77 && at <= 83) &&
              at + 3 < n)
            continue;
          for (OLECHAR probe : kProbes) {
            std::fill(s, s + n, u'a');
            // When at equals n no probe is placed, which adds the string without one to each
            // length.
            if (at < n) s[at] = probe;
            // A second replaced unit follows two places later, so that writing has to resume and
            // stop again within the same block.
            if (at + 2 < n) s[at + 2] = u'"';
            for (bool terminated : {false, true}) {
              // A terminated string ends at its first NUL; a counted one carries NULs as units.
              std::size_t length = n;
              if (terminated) {
                s[n] = 0;
                // A NUL probe shortens the terminated string: with the probe at 5 its length is 5,
                // while the counted form keeps all n units.
                length = static_cast<std::size_t>(std::find(s, s + n, OLECHAR(0)) - s);
              }
              const std::u16string whole = reference(s, length, mask);
              // The fixed sizes lie around 16 units and the others around the length of the full
              // result. Only from 16 units beyond that length is reading to the end required
              // below; with 15 the function may still stop early.
              for (std::size_t room : {std::size_t(0), std::size_t(15), std::size_t(16), std::size_t(17),
                                       std::size_t(23), std::size_t(40), whole.size() / 2, whole.size(),
                                       whole.size() + 15, whole.size() + 16}) {
                // Eight guard units follow the room, and the limit passed to the function is the
                // start of those guards.
                std::vector<OLECHAR> out(room + 8, kGuard);
                const gxxml_detail::EscapeStop stop =
                    terminated ? gxxml_detail::EscapeTerminated(s, out.data(), out.data() + room, mask)
                               : gxxml_detail::EscapeCounted(s, s + n, out.data(), out.data() + room, mask);
                SCOPED_TRACE(testing::Message() << "align " << align << " length " << n << " at " << at << " unit "
                                                << int(probe) << " terminated " << terminated << " room " << room);
                ASSERT_GE(stop.in, s);
                ASSERT_LE(stop.in, s + length);
                // The two distances describe the contract: the caller resumes reading at stop.in
                // and writing at stop.out, so both must belong to the same point of the text.
                const auto read = static_cast<std::size_t>(stop.in - s);
                const auto wrote = static_cast<std::size_t>(stop.out - out.data());
                ASSERT_LE(wrote, room);
                // Whatever the room, the output must be the escaped form of exactly the units
                // read. A replacement cut in half, or a unit read but not written, would break
                // this.
                EXPECT_EQ(std::u16string(out.data(), wrote), reference(s, read, mask));
                EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(room), out.end(),
                                        [](OLECHAR c) { return c == kGuard; }));
                if (room >= whole.size() + 16) {
                  EXPECT_EQ(read, length);
                }
                // Short of the end it stops just after an entity, or where it started.
                if (read < length && read > 0) {
                  EXPECT_TRUE(gxxml_detail::NeedsEscape(s[read - 1], mask));
                }
              }
              // The terminated pass put a NUL here. The counted pass of the next probe needs the
              // replaced unit back, directly behind its end, where it must not be touched.
              s[n] = u'<';
            }
          }
        }
      }
    }
  }
  });
}

// The same for strings whose last units lie at the end of a page, the next page inaccessible.
TEST(WriterEscaping, EscapingIntoStorageStopsAtThePageEnd) {
  ForEachSimd([] {
  const long page = sysconf(_SC_PAGESIZE);
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(map) + page, page, PROT_NONE), 0);
  // Unlike in the page test above, this is the first address of the inaccessible page, so the
  // terminated string starts one unit further back than the counted one.
  auto* end = reinterpret_cast<OLECHAR*>(static_cast<char*>(map) + page);
  for (std::size_t n = 0; n <= 160; ++n) {
    OLECHAR* s = end - n - 1;
    for (std::size_t i = 0; i < n; ++i) s[i] = i % 5 == 3 ? u'>' : u'y';
    s[n] = 0;
    std::u16string expected;
    for (std::size_t i = 0; i < n; ++i) expected += s[i] == u'>' ? u"&gt;" : u"y";
    // The 32 spare units are more than the 16 beyond the result that guarantee a complete run, so
    // one call has to reach the end.
    std::vector<OLECHAR> out(expected.size() + 32);
    gxxml_detail::EscapeStop stop =
        gxxml_detail::EscapeTerminated(s, out.data(), out.data() + out.size(), gxxml_detail::kEscapeMask);
    EXPECT_EQ(stop.in, s + n) << n;
    EXPECT_EQ(std::u16string(out.data(), stop.out), expected) << n;
    // Counted, up to the last unit of the page.
    OLECHAR* c = end - n;
    for (std::size_t i = 0; i < n; ++i) c[i] = u'z';
    stop = gxxml_detail::EscapeCounted(c, end, out.data(), out.data() + out.size(), gxxml_detail::kEscapeMask);
    EXPECT_EQ(stop.in, end) << n;
    EXPECT_EQ(std::u16string(out.data(), stop.out), std::u16string(n, u'z')) << n;
  }
  munmap(map, 2 * page);
  });
}

// Elements and attributes go out as a whole when the chunk has room for them, piece by piece otherwise: the
// same calls after a raw prefix of every length around the first chunk boundary give the same text.
TEST(WriterBuffer, ElementsAndAttributesStraddlingAChunkBoundaryAtEveryOffset) {
  constexpr std::size_t kChunk = GXXMLTextBuffer::kChunkSize;
  const std::u16string block =
      u"\n<Root a=\"-12\" s=\"x&lt;&quot;&amp;&#9;\" r=\"0.5\" b=\"1\" v=\"p&apos;q\" e=\"\">"
      u"\n  <Text>a&gt;b&#10;c</Text>\n  <Empty/>\n  <N>7</N>\n  <Inner/>\n  <Outer>t\n    <Child/>\n  </Outer>"
      u"\n</Root>";
  // One string serves all the rounds. The variants built in the loop borrow it and are not
  // cleared; it is freed once, after the last round.
  BSTR value = SysAllocString(u"p'q");
  // The prefix runs from 0 to 4 and then jumps to the point where the block would end four units
  // before the boundary. From there it advances until the block starts three units behind it. The
  // jump must land above 4, or the loop would come back to 4 without end, so the block has to stay
  // well short of a chunk.
  for (std::size_t prefix = 0; prefix < kChunk + 4; prefix = prefix == 4 ? kChunk - block.size() - 4 : prefix + 1) {
    SCOPED_TRACE(prefix);
    auto w = NewWriter();
    const std::u16string raw = Pattern(prefix);
    if (prefix > 0) {
      ASSERT_EQ(w->WriteRaw(raw.data(), static_cast<ULONG>(prefix)), S_OK);
    }
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = value;
    ASSERT_EQ(w->StartElement(u"Root"), S_OK);
    ASSERT_EQ(w->WriteAttribute(u"a", LONG(-12)), S_OK);
    ASSERT_EQ(w->WriteAttribute(u"s", u"x<\"&\t"), S_OK);
    ASSERT_EQ(w->WriteAttribute(u"r", 0.5), S_OK);
    ASSERT_EQ(w->WriteAttribute(u"b", true), S_OK);
    ASSERT_EQ(w->WriteAttribute(u"v", v), S_OK);
    ASSERT_EQ(w->WriteAttribute(u"e", u""), S_OK);
    ASSERT_EQ(w->WriteElement(u"Text", u"a>b\nc"), S_OK);
    ASSERT_EQ(w->WriteElement(u"Empty", u""), S_OK);
    ASSERT_EQ(w->WriteElement(u"N", LONG(7)), S_OK);
    ASSERT_EQ(w->StartElement(u"Inner"), S_OK);
    ASSERT_EQ(w->EndElement(u"Inner"), S_OK);
    ASSERT_EQ(w->StartElement(u"Outer"), S_OK);
    // Text followed by a child: Child still starts on a new line and </Outer> is indented, so the
    // latest kind of content decides about the line break before the end tag.
    ASSERT_EQ(w->WriteText(u"t"), S_OK);
    ASSERT_EQ(w->StartElement(u"Child"), S_OK);
    ASSERT_EQ(w->EndElement(u"Child"), S_OK);
    ASSERT_EQ(w->EndElement(u"Outer"), S_OK);
    ASSERT_EQ(w->EndElement(u"Root"), S_OK);
    // Comparing with raw + block covers both the elements and the prefix in front of them, which
    // must stay intact when the next chunk is opened.
    EXPECT_TRUE(TextOf(w.Get()) == raw + block);
  }
  SysFreeString(value);
}

// Past the chunks of kChunkSize the chunks grow: raw pieces of many sizes across the first growing chunks and a
// few at the largest size come back whole, and so do elements, attributes and escaped texts written across the
// end of a growing chunk at every offset.
TEST(WriterBuffer, TextsAcrossGrowingChunksComeBackWhole) {
  std::size_t end = 0;  // of chunk i, below
  std::vector<std::size_t> ends;
  // The last growth step is reached at index kEqualChunks + kMaxGrowth - 1. Going two indices
  // further shows that the size then stays the same.
  for (std::size_t i = 0; i < GXXMLTextBuffer::kEqualChunks + GXXMLTextBuffer::kMaxGrowth + 2; ++i) {
    // The first chunk after the equal ones already has twice the size, 4112 units, and each later
    // one doubles again up to the limit.
    EXPECT_EQ(GXXMLTextBuffer::ChunkCapacity(i), GXXMLTextBuffer::kChunkSize
                                                     << (i < GXXMLTextBuffer::kEqualChunks ? 0
                                                         : std::min<std::size_t>(i - GXXMLTextBuffer::kEqualChunks + 1,
                                                                                 GXXMLTextBuffer::kMaxGrowth)));
    end += GXXMLTextBuffer::ChunkCapacity(i);
    ends.push_back(end);
  }
  {
    // The extra 12345 units go beyond all the ends collected, so the text needs one more chunk.
    const std::u16string expected = Pattern(end + 12345);
    auto w = NewWriter();
    // 2055 is one less than an equal chunk and 4113 one more than the first growing chunk. The
    // larger pieces cross several of the early chunks in a single call.
    const std::size_t pieces[] = {1, 7, 2055, 4113, 70001, 1000003};
    for (std::size_t at = 0, k = 0; at < expected.size(); ++k) {
      const std::size_t piece = std::min(pieces[k % 6], expected.size() - at);
      ASSERT_EQ(w->WriteRaw(expected.data() + at, static_cast<ULONG>(piece)), S_OK);
      at += piece;
    }
    // The chunk count shows that the pieces filled each chunk completely: space left unused at an
    // end would have pushed the text into further chunks.
    EXPECT_EQ(static_cast<const GXXMLStringWriter*>(w.Get())->Text().ChunkCount(), ends.size() + 1);
    EXPECT_TRUE(TextOf(w.Get()) == expected);
    EXPECT_TRUE(CopyOf(w.Get()) == expected);
  }
  const std::u16string block = u"\n<R a=\"-12\" s=\"x&lt;&quot;&amp;&#9;\" r=\"0.5\">\n  <T>a&gt;b&#10;c</T>\n  <N>7</N>\n</R>";
  // The first boundary is the end of the first growing chunk, the second that of the fourth.
  for (std::size_t boundary : {ends[GXXMLTextBuffer::kEqualChunks], ends[GXXMLTextBuffer::kEqualChunks + 3]}) {
    const std::u16string raw = Pattern(boundary + 4);
    // The block first ends four units before the boundary and finally starts three units behind
    // it, so the boundary passes through every position of the block.
    for (std::size_t prefix = boundary - block.size() - 4; prefix < boundary + 4; ++prefix) {
      SCOPED_TRACE(prefix);
      auto w = NewWriter();
      ASSERT_EQ(w->WriteRaw(raw.data(), static_cast<ULONG>(prefix)), S_OK);
      ASSERT_EQ(w->StartElement(u"R"), S_OK);
      ASSERT_EQ(w->WriteAttribute(u"a", LONG(-12)), S_OK);
      ASSERT_EQ(w->WriteAttribute(u"s", u"x<\"&\t"), S_OK);
      ASSERT_EQ(w->WriteAttribute(u"r", 0.5), S_OK);
      ASSERT_EQ(w->WriteElement(u"T", u"a>b\nc"), S_OK);
      ASSERT_EQ(w->WriteElement(u"N", LONG(7)), S_OK);
      ASSERT_EQ(w->EndElement(u"R"), S_OK);
      EXPECT_TRUE(TextOf(w.Get()) == raw.substr(0, prefix) + block);
    }
  }
}

// Beyond its narrowing length the buffer keeps full chunks at one byte per character where all their characters
// are below U+0100, and the others as UTF-16: texts of every mix come back whole, as often as they are copied
// out, also after Clear, with the chunks that could be narrowed narrowed.
TEST(WriterBuffer, ChunksBeyondTheNarrowingLengthAreKeptAtOneBytePerCharacter) {
  constexpr std::size_t kChunk = GXXMLTextBuffer::kChunkSize;
  // With 5 * kChunk + 3 the narrowing length falls inside a chunk. That chunk begins before it and
  // stays as UTF-16; the next one is the first that may be narrowed.
  for (std::size_t narrowFrom : {std::size_t(0), kChunk, 5 * kChunk + 3, 40 * kChunk}) {
    SCOPED_TRACE(narrowFrom);
    GXXMLTextBuffer buffer(narrowFrom);
    std::u16string expected;
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    auto next = [&] {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<std::uint32_t>(state >> 33);
    };
    // The second round uses the same buffer after Clear, with new random text, so chunks narrowed
    // in the first round must not affect what is stored now.
    for (int round = 0; round < 2; ++round) {
      // Pieces of every size; about one chunk in four gets a character above U+00FF (U+0100 itself among
      // them), which keeps it as UTF-16; U+00FF and NUL stay narrow.
      while (expected.size() < 60 * kChunk + 999) {
        // About a third of the pieces may reach 19999 units and span several chunks; the others
        // have fewer than 40. A length of 0 occurs as well and must change nothing.
        const std::size_t piece = next() % 3 == 0 ? next() % 20000 : next() % 40;
        std::u16string text(piece, u'a');
        for (char16_t& c : text) c = static_cast<char16_t>(next() % 256);
        if (piece > 0 && next() % 400 == 0) text[next() % piece] = next() % 2 ? char16_t(0x100) : char16_t(0x263C);
        // The two ways of appending are mixed at random, since both must leave the buffer in the
        // same state for the other to continue.
        if (next() % 2) {
          buffer.Append(text.data(), text.size());
        } else {
          buffer.AppendUnits(text.data(), text.size());
        }
        expected += text;
      }
      ASSERT_EQ(buffer.Length(), expected.size());
      std::u16string copy(expected.size(), u'#');
      buffer.CopyOut(copy.data());
      ASSERT_TRUE(copy == expected) << "round " << round;
      // The chunks that begin at or beyond the narrowing length and could be narrowed: all of them at most; at
      // least those that filled up before the last move to a new chunk (a chunk is narrowed at the first such
      // move after it filled; the pieces are shorter than 20000 characters).
      std::size_t start = 0, narrowable = 0, due = 0;
      // Only chunks that are completely filled are examined; the loop ends at the first one that
      // the text does not reach the end of.
      for (std::size_t i = 0; start + GXXMLTextBuffer::ChunkCapacity(i) <= expected.size(); ++i) {
        const std::size_t units = GXXMLTextBuffer::ChunkCapacity(i);
        bool narrow = start >= narrowFrom;
        for (std::size_t j = start; narrow && j < start + units; ++j) narrow = expected[j] < 0x100;
        narrowable += narrow ? 1 : 0;
        // A chunk is counted as due only if the whole next chunk and another 20000 characters
        // follow it. That much text is certain to have caused a later move to a new chunk,
        // whichever way the pieces fell.
        if (narrow && start + units + GXXMLTextBuffer::ChunkCapacity(i + 1) + 20000 < expected.size()) ++due;
        start += units;
      }
      EXPECT_LE(buffer.NarrowChunkCount(), narrowable);
      EXPECT_GE(buffer.NarrowChunkCount(), due);
      // At this narrowing length no chunk may be narrowed for a text of this size. For the smaller
      // ones at least one must be, otherwise the test would pass without any narrowing taking
      // place.
      if (narrowFrom >= 40 * kChunk) {
        EXPECT_EQ(buffer.NarrowChunkCount(), 0u);
      } else {
        EXPECT_GT(buffer.NarrowChunkCount(), 0u);
      }
      buffer.Clear();
      EXPECT_EQ(buffer.Length(), 0u);
      // The count of narrowed chunks returns to zero along with the length, so the second round is
      // counted on its own.
      EXPECT_EQ(buffer.NarrowChunkCount(), 0u);
      expected.clear();
    }
  }
}

// A writer's text longer than the narrowing length (written raw, in large pieces and small ones, one stretch of it
// above U+00FF) comes back whole, its later chunks narrowed.
TEST(WriterBuffer, ATextBeyondTheNarrowingLengthComesBackWhole) {
  constexpr std::size_t kBeyond = GXXMLTextBuffer::kNarrowFrom + 3 * (GXXMLTextBuffer::kChunkSize << 11) + 12345;
  // Each character follows from its position, so the result can be checked without keeping a
  // second copy of the long text. The stretch of 100 units at U+4E2D does not fit one byte and
  // forces the chunk around it to remain UTF-16.
  auto unit = [](std::size_t i) -> char16_t {
    if (i >= GXXMLTextBuffer::kNarrowFrom + 5000000 && i < GXXMLTextBuffer::kNarrowFrom + 5000100) return 0x4E2D;
    return static_cast<char16_t>(u' ' + i % 95);
  };
  auto w = NewWriter();
  std::vector<char16_t> piece;
  for (std::size_t at = 0; at < kBeyond;) {
    const std::size_t n = std::min<std::size_t>(at % 7 == 0 ? 7 : 1 << 20, kBeyond - at);
    piece.resize(n);
    for (std::size_t i = 0; i < n; ++i) piece[i] = unit(at + i);
    ASSERT_EQ(w->WriteRaw(piece.data(), static_cast<ULONG>(n)), S_OK);
    at += n;
  }
  const auto& text = static_cast<const GXXMLStringWriter*>(w.Get())->Text();
  EXPECT_GT(text.NarrowChunkCount(), 0u);
  BSTR s = nullptr;
  ASSERT_EQ(w->GetString(&s), S_OK);
  // The length is asserted first because the loop below indexes s up to kBeyond.
  ASSERT_EQ(SysStringLen(s), kBeyond);
  // Mismatches are counted and reported once; an expectation for each unit could flood the output
  // with millions of messages.
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < kBeyond; ++i) wrong += s[i] != unit(i) ? 1 : 0;
  SysFreeString(s);
  EXPECT_EQ(wrong, 0u);
}

// Deeper than the indentation one piece can carry (32 levels): start tags, leaves and end tags indented in full,
// whether or not the chunk has room.
TEST(WriterBuffer, DeepIndentationAroundAChunkBoundary) {
  constexpr std::size_t kChunk = GXXMLTextBuffer::kChunkSize;
  // With prefix 0 the start tags and leaves take 1983 units, so the boundary at 2056 falls into
  // the first end tag. The other prefixes put it among the start tags: 300 units on, it lies in
  // the sixteenth, and with 3 left it comes directly after the first "<E".
  for (std::size_t prefix : {std::size_t(0), kChunk - 300, kChunk - 90, kChunk - 45, kChunk - 3}) {
    SCOPED_TRACE(prefix);
    auto w = NewWriter();
    const std::u16string raw = Pattern(prefix);
    if (prefix > 0) {
      ASSERT_EQ(w->WriteRaw(raw.data(), static_cast<ULONG>(prefix)), S_OK);
    }
    const int kDepth = 40;
    for (int d = 0; d < kDepth; ++d) ASSERT_EQ(w->StartElement(u"E"), S_OK);
    ASSERT_EQ(w->WriteElement(u"L", LONG(3)), S_OK);
    ASSERT_EQ(w->WriteElement(u"S", u"s"), S_OK);
    ASSERT_EQ(w->WriteElement(u"Z", u""), S_OK);
    std::u16string expected = raw;
    // The deepest start tag is left without its '>', because it is the following leaf that
    // completes it.
    for (int d = 0; d < kDepth; ++d) expected += u"\n" + std::u16string(2 * d, u' ') + u"<E" + (d + 1 < kDepth ? u">" : u"");
    // The leaves are at depth 40 and need 80 spaces, more than the 64 of 32 levels.
    const std::u16string in(2 * kDepth, u' ');
    expected += u">\n" + in + u"<L>3</L>\n" + in + u"<S>s</S>\n" + in + u"<Z/>";
    for (int d = kDepth - 1; d >= 0; --d) {
      ASSERT_EQ(w->EndElement(u"E"), S_OK);
      expected += u"\n" + std::u16string(2 * d, u' ') + u"</E>";
    }
    EXPECT_TRUE(TextOf(w.Get()) == expected);
  }
}

// --- Numbers ---------------------------------------------------------------------------------------------------

// Integers as std::to_chars writes them: zero, the extremes, every power of ten and its neighbours, random values.
TEST(WriterNumbers, IntegersGiveTheirDecimalText) {
  std::vector<LONG> values = {0, 1, -1, 9, -9, std::numeric_limits<LONG>::max(), std::numeric_limits<LONG>::min(),
                              std::numeric_limits<LONG>::min() + 1};
  // The counter is long long because the last step multiplies 10^9 by 10, which a 32-bit LONG
  // cannot hold. The values themselves go up to 1000000001 and fit.
  for (long long p = 10; p <= 1000000000; p *= 10) {
    for (long long v : {p - 1, p, p + 1}) {
      values.push_back(static_cast<LONG>(v));
      values.push_back(static_cast<LONG>(-v));
    }
  }
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  for (int i = 0; i < 100000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    values.push_back(static_cast<LONG>(static_cast<std::uint32_t>(state >> 32)));
    // The cast applies before the remainder, so this gives numbers from -99999 to 99999. The
    // full-range values beside it have nine or ten digits in most cases and would leave the short
    // lengths nearly untested.
    values.push_back(static_cast<LONG>(state >> 32) % 100000);
  }
  for (LONG v : values) {
    // Sixteen characters suffice: the longest text, -2147483648, has eleven. std::to_chars writes
    // no terminator, so its end pointer is needed for the length.
    char narrow[16];
    const auto end = std::to_chars(narrow, narrow + sizeof narrow, v).ptr;
    OLECHAR text[VariantUtil::kRealTextSize];
    const std::size_t n = gxxml_detail::FormatInteger(v, text);
    ASSERT_EQ(U8(std::u16string_view(text, n)), std::string(narrow, end)) << v;
    // The returned length does not include the terminator, but the terminator must be there.
    ASSERT_EQ(text[n], 0) << v;
  }
}

// The writer's real formatting gives the text of VariantUtil::FormatReal for every value: zeros, subnormals,
// infinities and NaNs; integers around 2^53 and 10^16; powers of ten and their neighbours at every magnitude;
// the edges of the positional form (10^-5, 10^-4, 10^15, 10^16 and the values that round up to them); exact
// halfway cases between two 16-digit texts (odd multiples of 2^-j with 17 significant digits) and the values
// beside them; random bit patterns, random short decimals and random digits at random scales.
TEST(WriterNumbers, RealsGiveTheStandardText) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.1, 0.3, 1e23, 5e-324, 2.2250738585072014e-308,
                                1.7976931348623157e308, 9007199254740992.0, 9007199254740993.0, 4503599627370496.5,
                                1e15, 1e16, 1e17, 1e-4, 1e-5, 9.9999999999999995e-5, 0.0001234, 123456789012345.6,
                                1234567890123456.7, 999999999999999.95, 9999999999999998.0, 9999999999999999.0,
                                0.30000000000000004, 2.0 / 3.0, 1000.0 / 7.0, 12.5, -0.3125, 1e-17, 1e-18,
                                9.999999999999999e-18, 1.0000000000000001e-17, kInf, -kInf,
                                std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
  // The edges of every binade about the common range (2^-38 to 2^52) and beyond it.
  for (int log2 = -70; log2 <= 70; ++log2) {
    const double p = std::ldexp(1.0, log2);
    // For each power of two this takes the value, its two neighbours and the last double before
    // the next power, with both signs.
    for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, kInf), std::nextafter(2 * p, 0.0)})
      values.insert(values.end(), {v, -v});
  }
  // At the ends of the range the products become zero or infinity, for example 3 * 10^308. Those
  // are valid inputs too and are compared like the rest.
  for (int e = -324; e <= 308; ++e) {
    const double p = std::pow(10.0, e);
    for (double f : {1.0, 3.0, 1.5, 9.5, 9.999999999999999, 9.9999999999999995}) {
      values.insert(values.end(), {f * p, std::nextafter(f * p, 0.0), std::nextafter(f * p, kInf), -f * p});
    }
  }
  std::uint64_t state = 0x853C49E6748FEA9Bull;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Mixing higher bits into the low ones matters because the callers use remainders and the
    // whole bit pattern, not just the upper half.
    return state ^ (state >> 29);
  };
  // Halfway cases: N * 2^-j is exact and its decimal digits N * 5^j are seventeen, ending in 5.
  for (int j = 1; j <= 24; ++j) {
    // The bounds keep N * 5^j between 10^16 and 10^17, that is at seventeen digits. At j = 24 a
    // single N is left, 1, and 2^-24 has the digits 59604644775390625.
    double low = std::ceil(1e16 / std::pow(5.0, j)), high = std::floor(1e17 / std::pow(5.0, j));
    // N must not exceed 2^53 - 1, so that it converts to a double without rounding; otherwise the
    // value would no longer be an exact half.
    high = std::min(high, 9007199254740991.0);
    for (int i = 0; i < 2000; ++i) {
      auto n = static_cast<std::uint64_t>(low + static_cast<double>(next() % 1000000007) / 1000000007.0 * (high - low));
      // An odd N makes the last digit a 5. For j = 1 and N = 2000000000000001 the value is
      // 1000000000000000.5, exactly between two texts of sixteen digits.
      n |= 1;
      const double half = std::ldexp(static_cast<double>(n), -j);
      // The neighbours lie just off the halfway point and must round to their own side, whereas
      // the exact value depends on the rule for ties.
      values.insert(values.end(), {half, -half, std::nextafter(half, 0.0), std::nextafter(half, kInf)});
    }
  }
  // Five kinds of value per round: any bit pattern, NaNs and infinities included; whole numbers
  // within 10^16 of zero; numbers with up to three decimals; up to sixteen digits scaled by 10^-35
  // to 10^14; and full 53-bit fractions scaled by 2^-130 to 2^9.
  for (int i = 0; i < 300000; ++i) {
    const std::uint64_t bits = next();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    values.push_back(d);
    values.push_back(static_cast<double>(static_cast<std::int64_t>(next() % 20000000000000000ull)) - 1e16);
    values.push_back(static_cast<double>(next() % 100000000) / 1000.0);
    values.push_back(static_cast<double>(next() % 10000000000000000ull) * std::pow(10.0, static_cast<int>(next() % 50) - 35));
    values.push_back(std::ldexp(static_cast<double>(next() >> 11), static_cast<int>(next() % 140) - 130));
  }
  for (double d : values) {
    OLECHAR fast[VariantUtil::kRealTextSize], standard[VariantUtil::kRealTextSize];
    const std::size_t n = gxxml_detail::FormatReal(d, fast);
    const std::size_t m = VariantUtil::FormatReal(d, standard);
    // Texts are compared, not numbers, so NaN can be checked although it is unequal to itself, and
    // the sign of zero counts. The message prints the value in hexadecimal form, which identifies
    // the double exactly.
    ASSERT_TRUE(std::u16string_view(fast, n) == std::u16string_view(standard, m) && fast[n] == 0)
        << std::hexfloat << d << " gives " << Utf16ToUtf8(std::u16string_view(fast, n)) << ", not "
        << Utf16ToUtf8(std::u16string_view(standard, m));
  }
}
