// The response assembles element-level calls into compact XML: escaping, value rendering, self-closing,
// the set text first, and refusal of calls that would make the text ill-formed.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <optional>

#include "tests/common/commalocale.h"
#include "host/engine/response.h"
#include "tests/host/testutil.h"

using namespace hosttest;
using gxhost::Response;

namespace {

struct Writer {
  ComPtr<Response> response = Response::Create(nullptr);
  ComPtr<IGXQAttributeList> list;
  Writer() { EXPECT_EQ(response->CreateAttributeList(list.put()), S_OK); }

  HRESULT Add(std::u16string_view name, const VARIANT& v) { return list->Add(Bstr(name), v); }
  HRESULT AddText(std::u16string_view name, std::u16string_view value) {
    StrVariant v(value);
    return list->Add(Bstr(name), v.Get());
  }
  HRESULT Start(std::u16string_view name) {
    HRESULT hr = response->StartElement(Bstr(name), list.Get());
    list->Clear();
    return hr;
  }
  HRESULT End(std::u16string_view name) { return response->EndElement(Bstr(name)); }
  HRESULT Element(std::u16string_view name, std::optional<std::u16string_view> text = std::nullopt) {
    HRESULT hr = text ? response->WriteElement(Bstr(name), list.Get(), Bstr(*text))
                      : response->WriteElement(Bstr(name), list.Get(), nullptr);
    list->Clear();
    return hr;
  }
  HRESULT Text(std::u16string_view text) { return response->WriteText(Bstr(text)); }
  std::string Out() const { return Narrow(response->Output()); }
};

struct AssemblyCase {
  const char* what;
  std::function<void(Writer&)> calls;
  const char* expected;
};

class ResponseAssembly : public testing::TestWithParam<AssemblyCase> {};

TEST_P(ResponseAssembly, GivesCompactXml) {
  Writer w;
  GetParam().calls(w);
  EXPECT_EQ(w.Out(), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseAssembly,
    testing::Values(
        AssemblyCase{"empty element self-closes", [](Writer& w) { w.Start(u"ListCases"), w.End(u"ListCases"); },
                     "<ListCases/>"},
        AssemblyCase{"children without whitespace",
                     [](Writer& w) {
                       w.Start(u"ListCases");
                       w.Add(u"ID", I4(1)), w.AddText(u"CaseName", u"Base"), w.Element(u"Case");
                       w.Add(u"ID", I4(-3)), w.AddText(u"CaseName", u""), w.Element(u"Case");
                       w.End(u"ListCases");
                     },
                     "<ListCases><Case ID=\"1\" CaseName=\"Base\"/><Case ID=\"-3\" CaseName=\"\"/></ListCases>"},
        AssemblyCase{"element with text",
                     [](Writer& w) {
                       w.Start(u"UnitSets"), w.Element(u"UnitSet", u"SI"), w.Element(u"UnitSet", u"US");
                       w.End(u"UnitSets");
                     },
                     "<UnitSets><UnitSet>SI</UnitSet><UnitSet>US</UnitSet></UnitSets>"},
        AssemblyCase{"empty text self-closes",
                     [](Writer& w) { w.Element(u"Option", u""); }, "<Option/>"},
        AssemblyCase{"text content after a start tag",
                     [](Writer& w) { w.Start(u"Hold"), w.Text(u"a"), w.Text(u"b"), w.End(u"Hold"); },
                     "<Hold>ab</Hold>"},
        AssemblyCase{"nested closes in order",
                     [](Writer& w) {
                       w.Start(u"A"), w.Start(u"B"), w.Element(u"C"), w.End(u"B"), w.Start(u"D"), w.End(u"D");
                       w.End(u"A");
                     },
                     "<A><B><C/></B><D/></A>"},
        AssemblyCase{"end without a name closes the innermost",
                     [](Writer& w) { w.Start(u"ListKB"), w.Element(u"KB"), w.response->EndElement(nullptr); },
                     "<ListKB><KB/></ListKB>"},
        AssemblyCase{"set text comes first",
                     [](Writer& w) {
                       w.response->BeginXml();
                       w.Element(u"Variant");
                       w.response->SetText(Bstr(u"<!--SimpleResponse-->"));
                       w.response->EndXml();
                     },
                     "<!--SimpleResponse--><Variant/>"},
        AssemblyCase{"set text replaces the earlier text",
                     [](Writer& w) { w.response->SetText(Bstr(u"1")), w.response->SetText(Bstr(u"12")); }, "12"},
        AssemblyCase{"booleans, integers and reals",
                     [](Writer& w) {
                       w.Add(u"T", Bool(true)), w.Add(u"F", Bool(false)), w.Add(u"I", I4(2147483647));
                       w.Add(u"R", R8(0.1)), w.Add(u"S", R8(0.1 + 0.2)), w.Add(u"third", R8(1.0 / 3));
                       w.Add(u"big", R8(1e16)), w.Add(u"tiny", R8(1e-20)), w.Add(u"whole", R8(1234567));
                       w.Element(u"V");
                     },
                     "<V T=\"true\" F=\"false\" I=\"2147483647\" R=\"0.1\" S=\"0.3\" third=\"0.3333333333333333\" "
                     "big=\"1e+16\" tiny=\"9.999999999999999e-21\" whole=\"1234567\"/>"},
        AssemblyCase{"non-ASCII names",
                     [](Writer& w) { w.AddText(u"d\u00e9bit", u"1"), w.Element(u"\u6c34\U00010400"); },
                     "<\u6c34\U00010400 d\u00e9bit=\"1\"/>"},
        AssemblyCase{"several top-level elements form a fragment",
                     [](Writer& w) { w.Element(u"A"), w.Element(u"B"); }, "<A/><B/>"}));

struct EscapeCase {
  std::u16string raw;
  const char* inAttribute;
  const char* inText;
};

TEST(ResponseEscaping, AttributeValuesAndTextAreEscaped) {
  const EscapeCase cases[] = {
      {u"a&b", "a&amp;b", "a&amp;b"},
      {u"<x>", "&lt;x&gt;", "&lt;x&gt;"},
      {u"say \"hi\"", "say &quot;hi&quot;", "say &quot;hi&quot;"},
      {u"it's", "it's", "it's"},
      {u"line\nbreak", "line&#10;break", "line\nbreak"},
      {u"cr\rhere", "cr&#13;here", "cr&#13;here"},
      {u"tab\there", "tab&#9;here", "tab\there"},
      {u"]]>", "]]&gt;", "]]&gt;"},
      {u"\u00e9\u6c34\U0001F600", "\u00e9\u6c34\U0001F600", "\u00e9\u6c34\U0001F600"},
  };
  for (const auto& c : cases) {
    Writer w;
    ASSERT_EQ(w.AddText(u"v", c.raw), S_OK);
    ASSERT_EQ(w.Element(u"E", c.raw), S_OK);
    EXPECT_EQ(w.Out(), std::string("<E v=\"") + c.inAttribute + "\">" + c.inText + "</E>") << Narrow(c.raw);
  }
}

TEST(ResponseEscaping, CharactersXmlCannotCarryAreRefused) {
  const std::u16string bad[] = {std::u16string(u"a\u0001b"), std::u16string(1, u'\0'), std::u16string(u"x\uFFFE"),
                                std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00)) + u"z"};
  for (const auto& text : bad) {
    Writer w;
    EXPECT_EQ(w.AddText(u"v", text), E_INVALIDARG);
    EXPECT_NE(TakeErrorDescription(), u"");
    EXPECT_EQ(w.Element(u"E", text), E_INVALIDARG);
    EXPECT_NE(TakeErrorDescription(), u"");
    w.Start(u"P");
    EXPECT_EQ(w.Text(text), E_INVALIDARG);
    EXPECT_EQ(w.End(u"P"), S_OK);
    EXPECT_EQ(w.Out(), "<P/>") << "nothing of a refused call is written";
  }
}

TEST(ResponseWellFormedness, IllFormedCallsFailWithDescriptionAndChangeNothing) {
  struct Bad {
    const char* what;
    std::function<HRESULT(Writer&)> call;
    HRESULT expected;
  };
  const Bad cases[] = {
      {"end with nothing open", [](Writer& w) { return w.End(u"A"); }, E_FAIL},
      {"end with nothing open, no name", [](Writer& w) { return w.response->EndElement(nullptr); }, E_FAIL},
      {"end of another element", [](Writer& w) { w.Start(u"A"); return w.End(u"B"); }, E_FAIL},
      {"text with nothing open", [](Writer& w) { return w.Text(u"x"); }, E_FAIL},
      {"bad element name", [](Writer& w) { return w.Element(u"a b"); }, E_INVALIDARG},
      {"element name starting with a digit", [](Writer& w) { return w.Start(u"1A"); }, E_INVALIDARG},
      {"empty element name", [](Writer& w) { return w.Element(u""); }, E_INVALIDARG},
      {"markup in an element name", [](Writer& w) { return w.Element(u"a><script"); }, E_INVALIDARG},
      {"lone surrogate in an element name",
       [](Writer& w) { return w.Element(std::u16string(u"a") + char16_t(0xD800)); }, E_INVALIDARG},
      {"attribute given twice",
       [](Writer& w) {
         w.Add(u"ID", I4(1)), w.Add(u"ID", I4(2));
         return w.Element(u"Case");
       },
       E_FAIL},
  };
  for (const auto& c : cases) {
    Writer w;
    HRESULT hr = c.call(w);
    EXPECT_EQ(hr, c.expected) << c.what;
    EXPECT_NE(TakeErrorDescription(), u"") << c.what;
    // A refused call leaves no trace: closing what is open gives a well-formed text.
    while (!w.response->OpenElements().empty()) w.response->EndElement(nullptr);
    EXPECT_EQ(w.Out().find("Case"), std::string::npos) << c.what;
    EXPECT_EQ(w.Out().find("script"), std::string::npos) << c.what;
  }
}

// Calls refused part way through their writing: inside an open start tag, with attributes, after lists of
// other lengths were cleared. Nothing of a refused call may show, neither in the answer nor in the next element.
TEST(ResponseWellFormedness, RefusedCallsLeaveNoTraceInTheAnswerOrTheNextElement) {
  const std::u16string bad = std::u16string(u"x") + char16_t(1);
  const AssemblyCase cases[] = {
      {"refused element text inside an open start tag",
       [&](Writer& w) {
         w.Start(u"P");
         w.AddText(u"v", u"ok");
         EXPECT_EQ(w.Element(u"E", bad), E_INVALIDARG);
         EXPECT_EQ(w.End(u"P"), S_OK);
       },
       "<P/>"},
      {"refused text after an element",
       [&](Writer& w) {
         w.Start(u"P");
         w.Element(u"E");
         EXPECT_EQ(w.Text(bad), E_INVALIDARG);
         EXPECT_EQ(w.Text(u"t"), S_OK);
         EXPECT_EQ(w.End(u"P"), S_OK);
       },
       "<P><E/>t</P>"},
      {"refused attribute value after a longer list",
       [&](Writer& w) {
         w.AddText(u"a", u"1"), w.AddText(u"b", u"2");
         w.Element(u"E");
         EXPECT_EQ(w.AddText(u"c", bad), E_INVALIDARG);
         w.Element(u"F");
       },
       "<E a=\"1\" b=\"2\"/><F/>"},
      {"refused attribute name after a longer list",
       [&](Writer& w) {
         w.AddText(u"a", u"1"), w.AddText(u"b", u"2");
         w.Element(u"E");
         EXPECT_EQ(w.AddText(u"c d", u"3"), E_INVALIDARG);
         w.AddText(u"e", u"&");
         w.Element(u"F");
       },
       "<E a=\"1\" b=\"2\"/><F e=\"&amp;\"/>"},
      {"shorter and longer lists in turn",
       [&](Writer& w) {
         w.AddText(u"a", u"first value"), w.AddText(u"b", u"2");
         w.Element(u"E");
         w.AddText(u"x", u"3");
         w.Element(u"F");
         w.AddText(u"y", u""), w.AddText(u"z", u"4"), w.AddText(u"w", u"5");
         w.Element(u"G");
       },
       "<E a=\"first value\" b=\"2\"/><F x=\"3\"/><G y=\"\" z=\"4\" w=\"5\"/>"},
      {"names refused where the list held a good name before",
       [&](Writer& w) {
         w.AddText(u"a", u"1"), w.AddText(u"b", u"2");
         w.Element(u"E");
         EXPECT_EQ(w.AddText(u"", u"x"), E_INVALIDARG);
         EXPECT_EQ(w.AddText(u"1a", u"x"), E_INVALIDARG);
         w.AddText(u"a", u"3"), w.AddText(u"c", u"4");
         w.Element(u"F");
       },
       "<E a=\"1\" b=\"2\"/><F a=\"3\" c=\"4\"/>"},
      {"a twice-given attribute refused inside an open start tag",
       [&](Writer& w) {
         w.Start(u"P");
         w.AddText(u"a", u"1"), w.AddText(u"a", u"2");
         EXPECT_EQ(w.Start(u"Q"), E_FAIL);
         w.Element(u"R");
         EXPECT_EQ(w.End(u"P"), S_OK);
       },
       "<P><R/></P>"},
  };
  for (const auto& c : cases) {
    Writer w;
    c.calls(w);
    (void)TakeErrorDescription();
    EXPECT_EQ(w.Out(), c.expected) << c.what;
  }
}

TEST(ResponseStorage, AResponseAfterALargerOneHoldsOnlyItsOwnAnswer) {
  std::u16string big(5000, u'x');
  {
    Writer w;
    w.AddText(u"v", big);
    w.Start(u"Big");
    w.Text(big);
  }
  Writer second;  // made while another is alive, then after both are gone
  EXPECT_EQ(second.Out(), "");
  second.Element(u"A");
  Writer third;
  EXPECT_EQ(third.Out(), "");
  third.Element(u"B");
  EXPECT_EQ(second.Out(), "<A/>");
  EXPECT_EQ(third.Out(), "<B/>");
  { Writer gone; gone.Element(u"C", big); }
  Writer last;
  EXPECT_EQ(last.Out(), "");
  EXPECT_EQ(last.Text(u"t"), E_FAIL);  // nothing open: the earlier answer's elements are not
  (void)TakeErrorDescription();
  last.Element(u"D");
  EXPECT_EQ(last.Out(), "<D/>");
}

TEST(ResponseWellFormedness, BadAttributeNamesAndValuesAreRefusedByTheList) {
  Writer w;
  EXPECT_EQ(w.AddText(u"a=\"x\" b", u"v"), E_INVALIDARG);
  EXPECT_NE(TakeErrorDescription(), u"");
  VARIANT unknown;
  VariantInit(&unknown);
  unknown.vt = VT_UNKNOWN;
  unknown.punkVal = w.response.Get();
  EXPECT_EQ(w.Add(u"obj", unknown), E_INVALIDARG);
  EXPECT_NE(TakeErrorDescription(), u"");
  VARIANT error;
  VariantInit(&error);
  error.vt = VT_ERROR;
  error.scode = E_FAIL;
  EXPECT_EQ(w.Add(u"err", error), E_INVALIDARG);
  EXPECT_EQ(w.Element(u"E"), S_OK);
  EXPECT_EQ(w.Out(), "<E/>");
}

TEST(ResponseWellFormedness, ForeignAttributeListIsRefused) {
  struct Foreign final : ComObject<Foreign, IGXQAttributeList> {
    STDMETHOD(Add)(BSTR, VARIANT) override { return S_OK; }
    STDMETHOD(Clear)() override { return S_OK; }
  };
  auto response = Response::Create(nullptr);
  auto foreign = Foreign::Create();
  EXPECT_EQ(response->StartElement(Bstr(u"A"), foreign.Get()), E_INVALIDARG);
  EXPECT_NE(TakeErrorDescription(), u"");
  EXPECT_EQ(response->Output(), u"");
}

TEST(ResponseXmlFraming, ElementCallsNeedNoBeginAndEndXmlMayComeAlone) {
  auto response = Response::Create(nullptr);
  EXPECT_EQ(response->EndXml(), S_OK);
  EXPECT_EQ(response->EndXml(), S_OK);
  EXPECT_EQ(response->WriteElement(Bstr(u"A"), nullptr, nullptr), S_OK);
  EXPECT_EQ(response->Output(), u"<A/>");
  EXPECT_EQ(response->BeginXmlCalls(), 0);
  EXPECT_EQ(response->EndXmlCalls(), 2);
}

TEST(ResponseValues, ByReferenceAndOtherIntegerTypesRender) {
  Writer w;
  LONG l = 42;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &l;
  VARIANT inner = R8(2.5);
  VARIANT refVariant;
  VariantInit(&refVariant);
  refVariant.vt = VT_BYREF | VT_VARIANT;
  refVariant.pvarVal = &inner;
  VARIANT i2;
  VariantInit(&i2);
  i2.vt = VT_I2;
  i2.iVal = -7;
  VARIANT ui1;
  VariantInit(&ui1);
  ui1.vt = VT_UI1;
  ui1.bVal = 200;
  VARIANT i8;
  VariantInit(&i8);
  i8.vt = VT_I8;
  i8.llVal = -9007199254740993LL;
  VARIANT date;
  VariantInit(&date);
  date.vt = VT_DATE;
  date.date = 45000.5;
  ASSERT_EQ(w.Add(u"ref", ref), S_OK);
  ASSERT_EQ(w.Add(u"refv", refVariant), S_OK);
  ASSERT_EQ(w.Add(u"i2", i2), S_OK);
  ASSERT_EQ(w.Add(u"ui1", ui1), S_OK);
  ASSERT_EQ(w.Add(u"i8", i8), S_OK);
  ASSERT_EQ(w.Add(u"date", date), S_OK);
  ASSERT_EQ(w.Add(u"empty", Empty()), S_OK);
  ASSERT_EQ(w.Element(u"V"), S_OK);
  EXPECT_EQ(w.Out(),
            "<V ref=\"42\" refv=\"2.5\" i2=\"-7\" ui1=\"200\" i8=\"-9007199254740993\" date=\"45000.5\" empty=\"\"/>");
}

TEST(ResponseValues, RealsIgnoreTheProcessLocale) {
  // The C++ global locale and the C locale must not change the text of a real.
  GX_USE_COMMA_LOCALE(LC_NUMERIC);
  Writer w;
  ASSERT_EQ(w.Add(u"r", R8(2.5)), S_OK);
  ASSERT_EQ(w.Element(u"V"), S_OK);
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(w.Out(), "<V r=\"2.5\"/>");
}

}  // namespace

namespace {

TEST(ResponseValues, CurrencyAndDecimalAreExact) {
  Writer w;
  VARIANT cy;
  VariantInit(&cy);
  cy.vt = VT_CY;
  cy.cyVal.int64 = -125000;  // -12.5
  VARIANT dec{};
  dec.decVal.scale = 3;
  dec.decVal.sign = 0;
  dec.decVal.Hi32 = 1;  // 2^64 + 5 = 18446744073709551621, scale 3
  dec.decVal.Lo64 = 5;
  dec.vt = VT_DECIMAL;
  VARIANT zero{};
  zero.decVal.sign = DECIMAL_NEG;
  zero.vt = VT_DECIMAL;
  ASSERT_EQ(w.Add(u"cy", cy), S_OK);
  ASSERT_EQ(w.Add(u"dec", dec), S_OK);
  ASSERT_EQ(w.Add(u"zero", zero), S_OK);
  ASSERT_EQ(w.Element(u"V"), S_OK);
  EXPECT_EQ(w.Out(), "<V cy=\"-12.5\" dec=\"18446744073709551.621\" zero=\"0\"/>");
}

TEST(ResponseWellFormedness, AListOfAnEarlierResponseOfTheHostIsAccepted) {
  // The service creates its attribute list once, from its first request's response, and keeps using it.
  auto first = Response::Create(nullptr);
  ComPtr<IGXQAttributeList> list;
  ASSERT_EQ(first->CreateAttributeList(list.put()), S_OK);
  auto second = Response::Create(nullptr);
  ASSERT_EQ(list->Add(Bstr(u"ID"), I4(4)), S_OK);
  ASSERT_EQ(second->WriteElement(Bstr(u"Case"), list.Get(), nullptr), S_OK);
  EXPECT_EQ(second->Output(), u"<Case ID=\"4\"/>");
  EXPECT_EQ(first->Output(), u"");
}

}  // namespace
