// Bad and hostile request texts through a schema parser that nests variants, arrays and dictionaries: each
// fails cleanly with the reader's line and column, or succeeds, without crash, leak or unbounded work.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "globalinclude/variantxml.h"
#include "platform/com/allocfail.h"
#include "platform/com/bstrptr.h"
#include "platform/sax/sax.h"

namespace {

std::string Narrow(std::u16string_view s) { return Utf16ToUtf8(s); }

std::u16string ThreadDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return u"<no error info>";
  BStr d;
  info->GetDescription(d.put());
  return std::u16string(d.View());
}

struct Schema : SAXSchemaParser {
  static constexpr VariantXmlIds kVariantXmlIds = SimpleVariantSchema::kVariantXmlIds;
  const SAXSchemaEntry* GetSchema() override {
    static const SAXSchemaEntry kTable[] = {
        SAXSchemaStart(),
        SAXSchemaComplex(u"Request", 20), SAXSchemaStringAttribute(u"Name", 21), SAXSchemaChild(0),
        SAXSchemaChild(22), SAXSchemaChild(23), SAXSchemaEndComplex(),
        SAXSchemaComplex(u"Params", 22), SAXSchemaChild(1), SAXSchemaEndComplex(),
        SAXSchemaStringElement(u"Text", 23),
        SAX_VARIANT_XML_ENTRIES(0, 1, 2, 3, 4, 5, 6, 7, 8, 9),
        SAXSchemaFinish(),
    };
    return kTable;
  }
};

struct Handler : DefaultSAXSchemaElementHandler {
  VariantHandler<Schema> variant;
  DictionaryParser<Schema> params;
  std::u16string name, text;
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** h) override {
    if (id == 0) *h = &variant;
    else if (id == 22) *h = &params;
    return S_OK;
  }
  HRESULT Attribute(LONG id, const SAXSchemaValue& v) override {
    if (id == 21) name.assign(v.strVal, v.cch);
    return S_OK;
  }
  HRESULT ChildValue(LONG id, const SAXSchemaValue& v) override {
    if (id == 23 && v.strVal) text.assign(v.strVal, v.cch);
    return S_OK;
  }
};

struct Parser : Schema {
  Handler handler;
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** h) override {
    if (id == 20) *h = &handler;
    return S_OK;
  }
};

HRESULT ParseText(Parser& p, std::u16string_view text) {
  SetErrorInfo(0, nullptr);
  return p.Parse(text);
}

struct BadCase {
  const char* what;
  std::u16string text;
  HRESULT hr;
  const char16_t* record;  // expected first record
};

TEST(HostileInput, MalformedAndRefusedTextsGiveTheReaderRecord) {
  const BadCase cases[] = {
      {"unclosed tag", u"<Request><Text>x</Request>", SaxErrorFromExpat(7),
       u"<GXError Desc=\"MSXML Fatal error: mismatched tag\" Activity=\"Parsing XML (Ln 1, Col 19)\" HR=\"0x8004a007\" />"},
      {"mismatched end tag", u"<Request>\n</Params>", SaxErrorFromExpat(7),
       u"<GXError Desc=\"MSXML Fatal error: mismatched tag\" Activity=\"Parsing XML (Ln 2, Col 3)\" HR=\"0x8004a007\" />"},
      {"bad character", u"<Request Name=\"\u0001\"/>", SaxErrorFromExpat(4),
       u"<GXError Desc=\"MSXML Fatal error: not well-formed (invalid token)\" Activity=\"Parsing XML (Ln 1, Col 16)\" "
       u"HR=\"0x8004a004\" />"},
      {"text after the root", u"<Request/><Request/>", SaxErrorFromExpat(9),
       u"<GXError Desc=\"MSXML Fatal error: junk after document element\" Activity=\"Parsing XML (Ln 1, Col 11)\" "
       u"HR=\"0x8004a009\" />"},
      {"lone surrogate", u"<Request Name=\"a\xD800\"/>", SAX_E_LONE_SURROGATE,
       u"<GXError Desc=\"MSXML Fatal error: Invalid UTF-16 text: lone surrogate\" Activity=\"Parsing XML (Ln 1, Col 17)\" "
       u"HR=\"0x8004a102\" />"},
      {"NUL character", std::u16string(u"<Request>", 9) + u'\0' + u"</Request>", SaxErrorFromExpat(4),
       u"<GXError Desc=\"MSXML Fatal error: not well-formed (invalid token)\" Activity=\"Parsing XML (Ln 1, Col 10)\" "
       u"HR=\"0x8004a004\" />"},
      {"entity-expansion bomb",
       u"<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n"
       u"<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
       u"<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
       u"<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
       u"<!ENTITY lol9 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
       u"]>\n<Request><Text>&lol9;</Text></Request>",
       SAX_E_DTD_PROHIBITED,
       u"<GXError Desc=\"MSXML Fatal error: A document type declaration is not allowed\" "
       u"Activity=\"Parsing XML (Ln 2, Col 1)\" HR=\"0x8004a101\" />"},
  };
  for (const BadCase& c : cases) {
    Parser p;
    EXPECT_EQ(c.hr, ParseText(p, c.text)) << c.what;
    EXPECT_EQ(c.record, ThreadDescription()) << c.what;
    EXPECT_TRUE(p.handler.text.empty()) << c.what;
  }
}

TEST(HostileInput, ExternalEntityNamingALocalFileIsNeverOpened) {
  const std::string path = ::testing::TempDir() + "gx_parsing_secret.txt";
  {
    std::ofstream f(path);
    f << "TOP-SECRET";
  }
  const std::u16string text = u"<!DOCTYPE Request [<!ENTITY x SYSTEM \"file://" + Utf8ToUtf16(path) +
                              u"\">]>\n<Request><Text>&x;</Text></Request>";
  Parser p;
  EXPECT_EQ(SAX_E_DTD_PROHIBITED, ParseText(p, text));
  std::u16string d = ThreadDescription();
  EXPECT_NE(std::u16string::npos, d.find(u"Activity=\"Parsing XML (Ln 1, Col 1)\"")) << Narrow(d);
  EXPECT_EQ(std::u16string::npos, d.find(u"TOP-SECRET"));
  EXPECT_TRUE(p.handler.text.empty());
  std::remove(path.c_str());
}

TEST(HostileInput, HundredThousandNestedElementsParse) {
  constexpr int kDepth = 100000;
  std::u16string unknown = u"<Request>", known = u"<Request>";
  for (int i = 0; i < kDepth; ++i) unknown += u"<Deep>";
  for (int i = 0; i < kDepth; ++i) unknown += u"</Deep>";
  unknown += u"</Request>";
  Parser p;
  EXPECT_EQ(S_OK, ParseText(p, unknown));

  // A "Variant" inside a "Variant" is handled by the same handler: nesting is bounded by memory only.
  for (int i = 0; i < kDepth; ++i) known += u"<Variant vt=\"3\" value=\"7\">";
  for (int i = 0; i < kDepth; ++i) known += u"</Variant>";
  known += u"</Request>";
  EXPECT_EQ(S_OK, ParseText(p, known));
  EXPECT_EQ(VT_I4, p.handler.variant.Value().vt);

  // Left open at the bottom: the error names the end of the text.
  std::u16string open = u"<Request>";
  for (int i = 0; i < kDepth; ++i) open += u"<Deep>";
  EXPECT_EQ(SaxErrorFromExpat(3), ParseText(p, open));
  EXPECT_NE(std::u16string::npos, ThreadDescription().find(u"(Ln 1, Col 600010)")) << Narrow(ThreadDescription());
}

TEST(HostileInput, TenMegabyteAttributeValue) {
  const std::u16string big(10 * 1024 * 1024, u'x');
  Parser p;
  ASSERT_EQ(S_OK, ParseText(p, u"<Request Name=\"" + big + u"\"><Variant vt=\"8\" value=\"" + big +
                                   u"\"/><Variant vt=\"3\" value=\"" + std::u16string(10 * 1024 * 1024, u'9') +
                                   u"\"/></Request>"));
  EXPECT_EQ(big.size(), p.handler.name.size());
  EXPECT_EQ(VT_I4, p.handler.variant.Value().vt);
  EXPECT_EQ(2147483647, p.handler.variant.Value().lVal);
}

TEST(HostileInput, HugeCountsAndManyDatumsStayBounded) {
  std::u16string many = u"<Request><Params>";
  for (int i = 0; i < 20000; ++i) many += u"<Datum id=\"k" + Utf8ToUtf16(std::to_string(i)) + u"\" vt=\"3\" value=\"1\"/>";
  many += u"</Params></Request>";
  Parser p;
  ASSERT_EQ(S_OK, ParseText(p, many));
  LONG n = 0;
  p.handler.params.Dictionary()->get_Count(&n);
  EXPECT_EQ(20000, n);

  // Each array may declare at most kMaxSafeArrayXmlCount elements.
  EXPECT_EQ(E_OUTOFMEMORY, ParseText(p, u"<Request><Variant vt=\"8204\"><SafeArray lbound=\"0\" count=\"1048577\" "
                                        u"type=\"12\"/></Variant></Request>"));
  EXPECT_EQ(S_OK, ParseText(p, u"<Request><Variant vt=\"8204\"><SafeArray lbound=\"0\" count=\"1048576\" "
                               u"type=\"12\"/></Variant></Request>"));
}

}  // namespace

namespace {

// Every platform allocation of a parse that builds arrays, strings and a dictionary fails in turn: the parse
// fails with E_OUTOFMEMORY or succeeds, never crashes or leaks (the sanitizer build checks the leaks).
TEST(HostileInput, EachAllocationFailingInTurn) {
  const std::u16string text =
      u"<Request Name=\"n\"><Variant vt=\"8204\"><SafeArray lbound=\"0\" count=\"3\" type=\"12\">"
      u"<Variant vt=\"8\" value=\"abc\"/><Variant vt=\"8200\"><SafeArray lbound=\"1\" count=\"2\" type=\"8\">"
      u"<SAData>x</SAData><SAData>y</SAData></SafeArray></Variant><Variant vt=\"5\" value=\"1.5\"/></SafeArray>"
      u"</Variant><Params><Datum id=\"a\" vt=\"8\" value=\"t\"/><Datum id=\"b\" vt=\"3\" value=\"2\"/></Params>"
      u"<Text>hello</Text></Request>";
  bool succeeded = false;
  LONG failures = 0;
  for (LONG n = 0; n < 500 && !succeeded; ++n) {
    Parser p;
    SetErrorInfo(0, nullptr);
    GxFailAllocationAfter(n);
    HRESULT hr = p.Parse(std::u16string_view(text));
    GxFailAllocationAfter(-1);
    SetErrorInfo(0, nullptr);
    if (SUCCEEDED(hr)) {
      succeeded = true;
      EXPECT_EQ(u"hello", p.handler.text) << n;
      EXPECT_EQ(VT_ARRAY | VT_VARIANT, p.handler.variant.Value().vt) << n;
    } else {
      ++failures;
      EXPECT_EQ(E_OUTOFMEMORY, hr) << "allocation " << n;
    }
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(failures, 10);  // the parse makes that many platform allocations, each of which was failed
}

}  // namespace
