// The schema-driven parser: callback order, conversions, lenient and strict handling, abort, failures and
// their error records.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <locale>
#include <string>
#include <vector>

#include "tests/common/commalocale.h"
#include "globalinclude/gxformat.h"
#include "globalinclude/saxschemaparser.h"
#include "platform/com/bstrptr.h"
#include "platform/sax/sax.h"

namespace {

using Log = std::vector<std::string>;

std::string Narrow(std::u16string_view s) { return Utf16ToUtf8(s); }

std::string ValueText(const SAXSchemaValue& v) {
  std::string flag = v.emptyOrInvalid ? "!" : "";
  switch (v.type) {
    case SAX_SCHEMA_TYPE_STRING:
      if (v.strVal && v.strVal[v.cch] != 0) return "s: not NUL-terminated";  // handlers may use it as a C string
      return "s:" + (v.strVal ? Narrow(std::u16string_view(v.strVal, v.cch)) : std::string("<none>")) + flag;
    case SAX_SCHEMA_TYPE_REAL:
      return "r:" + (std::isnan(v.realVal) ? std::string("nan") : Narrow(GXFormat(u"%ls", v.realVal))) + flag;
    case SAX_SCHEMA_TYPE_INT:
      return "i:" + std::to_string(v.intVal) + flag;
    case SAX_SCHEMA_TYPE_BOOL:
      return std::string("b:") + (v.boolVal ? "true" : "false") + flag;
  }
  return "?";
}

// Records every callback into a shared log; may fail one of them on request.
class Recorder : public DefaultSAXSchemaElementHandler {
 public:
  Recorder(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
  std::string failOn;  // e.g. "Attribute 1": that callback returns failWith
  HRESULT failWith = E_FAIL;
  bool throwBadAlloc = false;  // that callback throws std::bad_alloc instead
  SAXSchemaElementHandler* child = nullptr;  // handler given for complex children

  HRESULT Start(LONG id) override { return Note("Start " + std::to_string(id)); }
  HRESULT End(LONG id) override { return Note("End " + std::to_string(id)); }
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** h) override {
    *h = child;
    return Note("GetChildHandler " + std::to_string(id));
  }
  HRESULT EndChild(LONG id, SAXSchemaElementHandler* h) override {
    return Note("EndChild " + std::to_string(id) + (h ? " handler" : " none"));
  }
  HRESULT Attribute(LONG id, const SAXSchemaValue& v) override {
    return Note("Attribute " + std::to_string(id), " " + ValueText(v));
  }
  HRESULT ChildValue(LONG id, const SAXSchemaValue& v) override {
    return Note("ChildValue " + std::to_string(id), " " + ValueText(v));
  }
  HRESULT Characters(const OLECHAR* s, int n) override {
    log_.push_back(name_ + ".Characters " + Narrow(std::u16string_view(s, n)));
    return S_OK;
  }

 protected:
  HRESULT Note(const std::string& what, const std::string& extra = {}) {
    log_.push_back(name_ + "." + what + extra);
    if (what == failOn && throwBadAlloc) throw std::bad_alloc();
    if (what == failOn) {
      if (failWith != SAX_SCHEMA_ABORT) {
        ComPtr<ICreateErrorInfo> c;
        CreateErrorInfo(c.put());
        c->SetDescription(const_cast<LPOLESTR>(u"<GXError Desc=\"handler says no\" HR=\"E_FAIL\" />"));
        c->SetSource(const_cast<LPOLESTR>(u"Test::Handler"));
        ComPtr<IErrorInfo> info;
        c.As(&info);
        SetErrorInfo(0, info.Get());
      }
      return failWith;
    }
    return S_OK;
  }

 private:
  Log& log_;
  std::string name_;
};

// A recorder that takes its string attributes as UTF-8: logged with their bytes, or (with `own` false) left to
// the default AttributeUtf8, which is to give Attribute what a recorder of UTF-16 gets.
class Utf8Recorder : public Recorder {
 public:
  Utf8Recorder(Log& log, std::string name, bool own) : Recorder(log, std::move(name)), own_(own) {
    TakeStringsAsUtf8();
  }
  HRESULT AttributeUtf8(LONG id, const char* text, int cch) override {
    if (!own_) return Recorder::AttributeUtf8(id, text, cch);
    return Note("Attribute " + std::to_string(id), " u8:" + std::string(text, static_cast<size_t>(cch)));
  }

 private:
  bool own_;
};

const SAXSchemaEntry kGoverningCaseTable[] = {
    SAXSchemaStart(), SAXSchemaComplex(u"GetGoverningCase", 0), SAXSchemaIntAttribute(u"OID", 1),
    SAXSchemaEndComplex(), SAXSchemaFinish(),
};

// A request of every shape: simple elements of the four types, attributes of the four types, nesting.
const SAXSchemaEntry kRichTable[] = {
    SAXSchemaStart(),
    SAXSchemaIntElement(u"OID", 0),
    SAXSchemaComplex(u"Request", 1),
      SAXSchemaChild(0),
      SAXSchemaChild(2),
      SAXSchemaChild(5),
      SAXSchemaChild(6),
      SAXSchemaChild(7),
      SAXSchemaBoolAttribute(u"Global", 3),
      SAXSchemaStringAttribute(u"CaseName", 4),
      SAXSchemaRealAttribute(u"Factor", 8),
      SAXSchemaIntAttribute(u"Count", 9),
    SAXSchemaEndComplex(),
    SAXSchemaComplex(u"Item", 2),
      SAXSchemaStringAttribute(u"Name", 10),
      SAXSchemaChild(2),
    SAXSchemaEndComplex(),
    SAXSchemaStringElement(u"Text", 5),
    SAXSchemaRealElement(u"Real", 6),
    SAXSchemaBoolElement(u"Flag", 7),
    SAXSchemaComplex(u"Other", 11),
    SAXSchemaEndComplex(),
    SAXSchemaFinish(),
};

// A parser that records its own callbacks (it is the document-level handler) and gives `top` for id `topId`.
class TestParser : public SAXSchemaParser {
 public:
  TestParser(const SAXSchemaEntry* table, Log& log, SAXSchemaElementHandler* top, LONG topId)
      : table_(table), log_(log), top_(top), topId_(topId) {}
  const SAXSchemaEntry* GetSchema() override { return table_; }
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** h) override {
    log_.push_back("parser.GetChildHandler " + std::to_string(id));
    if (id != topId_) return E_INVALIDARG;
    *h = top_;
    return S_OK;
  }
  HRESULT EndChild(LONG id, SAXSchemaElementHandler* h) override {
    log_.push_back("parser.EndChild " + std::to_string(id) + (h == top_ ? " handler" : " other"));
    return S_OK;
  }

 private:
  const SAXSchemaEntry* table_;
  Log& log_;
  SAXSchemaElementHandler* top_;
  LONG topId_;
};

std::u16string ThreadDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return u"<no error info>";
  BStr d;
  info->GetDescription(d.put());
  return std::u16string(d.View());
}

class SchemaParser : public ::testing::Test {
 protected:
  void SetUp() override { SetErrorInfo(0, nullptr); }
  Log log;
};

TEST_F(SchemaParser, GetGoverningCaseCallbackOrder) {
  Recorder handler(log, "h");
  TestParser parser(kGoverningCaseTable, log, &handler, 0);
  ASSERT_EQ(S_OK, parser.Parse(std::u16string_view(u"<GetGoverningCase OID=\"5\"/>")));
  const Log expected = {"parser.GetChildHandler 0", "h.Start 0", "h.Attribute 1 i:5", "h.End 0",
                        "parser.EndChild 0 handler"};
  EXPECT_EQ(expected, log);
  EXPECT_EQ(0, parser.m_bAborted);
}

struct ConversionCase {
  LONG type;
  const char16_t* text;  // nullptr: no text at all
  std::string expected;
};

TEST_F(SchemaParser, ConvertsValuesWithTheEmptyOrInvalidFlag) {
  const std::u16string longReal = std::u16string(70, u'0') + u"2.5";
  const ConversionCase cases[] = {
      {SAX_SCHEMA_TYPE_INT, u"42", "i:42"},        {SAX_SCHEMA_TYPE_INT, u"  -17xyz", "i:-17"},
      {SAX_SCHEMA_TYPE_INT, u"abc", "i:0"},        {SAX_SCHEMA_TYPE_INT, u"", "i:0!"},
      {SAX_SCHEMA_TYPE_INT, nullptr, "i:0!"},      {SAX_SCHEMA_TYPE_INT, u"+8", "i:8"},
      {SAX_SCHEMA_TYPE_INT, u"99999999999", "i:2147483647"},
      {SAX_SCHEMA_TYPE_INT, u"-99999999999", "i:-2147483648"},
      {SAX_SCHEMA_TYPE_REAL, u"2.5", "r:2.5"},     {SAX_SCHEMA_TYPE_REAL, u"  -1e3 kg", "r:-1000"},
      {SAX_SCHEMA_TYPE_REAL, u"abc", "r:nan!"},    {SAX_SCHEMA_TYPE_REAL, u"", "r:nan!"},
      {SAX_SCHEMA_TYPE_REAL, nullptr, "r:nan!"},   {SAX_SCHEMA_TYPE_REAL, u"2,5", "r:2"},
      {SAX_SCHEMA_TYPE_REAL, longReal.c_str(), "r:2.5"},
      // One sign at most: a second one makes a text that is no number.
      {SAX_SCHEMA_TYPE_REAL, u"+-1", "r:nan!"},    {SAX_SCHEMA_TYPE_REAL, u"--5", "r:nan!"},
      {SAX_SCHEMA_TYPE_REAL, u" -+2", "r:nan!"},   {SAX_SCHEMA_TYPE_REAL, u"-", "r:nan!"},
      {SAX_SCHEMA_TYPE_BOOL, u"Yes", "b:true"},    {SAX_SCHEMA_TYPE_BOOL, u"TRUE", "b:true"},
      {SAX_SCHEMA_TYPE_BOOL, u"1", "b:true"},      {SAX_SCHEMA_TYPE_BOOL, u"on", "b:true"},
      {SAX_SCHEMA_TYPE_BOOL, u"T", "b:true"},      {SAX_SCHEMA_TYPE_BOOL, u"f", "b:false"},
      {SAX_SCHEMA_TYPE_BOOL, u"No", "b:false"},    {SAX_SCHEMA_TYPE_BOOL, u"OFF", "b:false"},
      {SAX_SCHEMA_TYPE_BOOL, u"0", "b:false"},     {SAX_SCHEMA_TYPE_BOOL, u"False", "b:false"},
      {SAX_SCHEMA_TYPE_BOOL, u"maybe", "b:false!"}, {SAX_SCHEMA_TYPE_BOOL, u"", "b:false!"},
      {SAX_SCHEMA_TYPE_BOOL, u"yes ", "b:false!"}, {SAX_SCHEMA_TYPE_STRING, u"a b", "s:a b"},
      {SAX_SCHEMA_TYPE_STRING, nullptr, "s:<none>"},
  };
  for (const ConversionCase& c : cases) {
    SAXSchemaValue v;
    LONG n = c.text ? static_cast<LONG>(std::char_traits<char16_t>::length(c.text)) : 0;
    ASSERT_EQ(S_OK, SAXSchemaConvertValue(c.type, c.text, n, &v));
    EXPECT_EQ(c.expected, ValueText(v)) << Narrow(c.text ? c.text : u"<null>");
  }
  SAXSchemaValue v;
  EXPECT_EQ(E_FAIL, SAXSchemaConvertValue(7, u"1", 1, &v));
  EXPECT_NE(std::u16string::npos, ThreadDescription().find(u"Unknown data type specified for conversion"));
}

// A numpunct with a decimal comma and a full stop for thousands, as German locales have.
struct CommaNumpunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};
struct CommaWNumpunct : std::numpunct<wchar_t> {
  wchar_t do_decimal_point() const override { return L','; }
  wchar_t do_thousands_sep() const override { return L'.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST_F(SchemaParser, RealIsReadWithAFullStopUnderADecimalCommaLocale) {
  // The C library's locale too.
  std::string savedC = std::setlocale(LC_NUMERIC, nullptr);
  GX_USE_COMMA_LOCALE(LC_NUMERIC);
  std::locale saved = std::locale::global(
      std::locale(std::locale(std::locale::classic(), new CommaNumpunct), new CommaWNumpunct));
  Recorder handler(log, "h");
  TestParser parser(kRichTable, log, &handler, 1);
  HRESULT hr = parser.Parse(std::u16string_view(u"<Request Factor=\"2.5\"><Real>1,234.5</Real></Request>"));
  std::setlocale(LC_NUMERIC, savedC.c_str());
  std::locale::global(saved);
  ASSERT_EQ(S_OK, hr);
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "h.Attribute 8 r:2.5"));
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "h.ChildValue 6 r:1"));
}

// A text longer than a BSTR can hold is refused, not parsed as its length modulo 2^32 (here "<Request/>", the
// only characters of the view that exist; nothing past them is read).
TEST_F(SchemaParser, ATextLongerThanAStringCanHoldIsRefused) {
  static const char16_t kText[] = u"<Request/>";
  const std::u16string_view tooLong(kText, (std::size_t{1} << 32) + 10);
  Recorder handler(log, "h");
  TestParser parser(kRichTable, log, &handler, 1);
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(E_OUTOFMEMORY, parser.Parse(tooLong));
  EXPECT_NE(std::u16string::npos, ThreadDescription().find(u"The request text is too long for a string"))
      << Narrow(ThreadDescription());
  EXPECT_TRUE(log.empty()) << "no callback: nothing was parsed";
}

TEST_F(SchemaParser, SimpleElementsOfEveryTypeReachTheParent) {
  Recorder handler(log, "h");
  TestParser parser(kRichTable, log, &handler, 1);
  ASSERT_EQ(S_OK, parser.Parse(std::u16string_view(
                      u"<Request Global=\"yes\" CaseName=\"Base &amp; Co\" Count=\"\"><OID>42</OID><Text/>"
                      u"<Text>a&lt;b</Text><Flag>off</Flag></Request>")));
  const Log expected = {"parser.GetChildHandler 1", "h.Start 1",           "h.Attribute 3 b:true",
                        "h.Attribute 4 s:Base & Co", "h.Attribute 9 i:0!", "h.ChildValue 0 i:42",
                        "h.ChildValue 5 s:<none>",   "h.ChildValue 5 s:a<b", "h.ChildValue 7 b:false",
                        "h.End 1",                   "parser.EndChild 1 handler"};
  EXPECT_EQ(expected, log);
}

TEST_F(SchemaParser, SplitCharacterDataIsJoinedBeforeConversion) {
  Recorder handler(log, "h");
  TestParser parser(kRichTable, log, &handler, 1);
  ASSERT_EQ(S_OK, parser.Parse(std::u16string_view(
                      u"<Request><OID>1<!-- x -->2<![CDATA[3]]>&#52;\n5</OID>"
                      u"<Text>\u00E9<!-- x -->\u20AC&#x1F600;<![CDATA[<\u4E2D>]]></Text>"
                      u"<Real> 2<!-- x -->.5</Real><Flag>o<!-- x -->n</Flag></Request>")));
  const Log expected = {"parser.GetChildHandler 1", "h.Start 1", "h.ChildValue 0 i:1234",
                        "h.ChildValue 5 s:\u00E9\u20AC\U0001F600<\u4E2D>", "h.ChildValue 6 r:2.5",
                        "h.ChildValue 7 b:true", "h.End 1", "parser.EndChild 1 handler"};
  EXPECT_EQ(expected, log);
}

TEST_F(SchemaParser, LenientParserSkipsUnknownElementsAndAttributes) {
  Recorder handler(log, "h");
  Recorder item(log, "item");
  handler.child = &item;
  TestParser parser(kRichTable, log, &handler, 1);
  ASSERT_EQ(S_OK, parser.Parse(std::u16string_view(
                      u"<Request Bogus=\"1\" Count=\"3\"><Unknown a=\"1\"><OID>9</OID>text</Unknown>"
                      u"<Other/><Item Name=\"n\" Zap=\"z\"/></Request>")));
  // Unknown: no callbacks for it, its OID child goes to the ignore handler. Other is known but not listed
  // under Request: handled as usual.
  const Log expected = {"parser.GetChildHandler 1", "h.Start 1",  "h.Attribute 9 i:3",
                        "h.GetChildHandler 11",     "item.Start 11", "item.End 11",
                        "h.EndChild 11 handler",    "h.GetChildHandler 2",
                        "item.Start 2",             "item.Attribute 10 s:n", "item.End 2",
                        "h.EndChild 2 handler",     "h.End 1",    "parser.EndChild 1 handler"};
  EXPECT_EQ(expected, log);
}

TEST_F(SchemaParser, MisspeltRequestElementIsSkippedAndSucceeds) {
  Recorder handler(log, "h");
  TestParser parser(kGoverningCaseTable, log, &handler, 0);
  ASSERT_EQ(S_OK, parser.Parse(std::u16string_view(u"<getgoverningcase OID=\"5\"/>")));
  EXPECT_TRUE(log.empty());
  parser.m_bCaseInsensitive = 1;
  ASSERT_EQ(S_OK, parser.Parse(std::u16string_view(u"<getgoverningcase oid=\"5\"/>")));
  EXPECT_EQ(5u, log.size());
}

// A simple element has no attribute list: the attributes of the complex element declared after it are not
// its own.
TEST_F(SchemaParser, SimpleElementDoesNotBorrowTheAttributesOfTheNextElement) {
  Recorder handler(log, "h");
  TestParser parser(kRichTable, log, &handler, 1);
  ASSERT_EQ(S_OK, parser.Parse(std::u16string_view(u"<Request><OID Global=\"yes\">5</OID></Request>")));
  const Log expected = {"parser.GetChildHandler 1", "h.Start 1", "h.ChildValue 0 i:5", "h.End 1",
                        "parser.EndChild 1 handler"};
  EXPECT_EQ(expected, log);
}

// Names of one length that share their first, middle and last units, names that differ only in case (ASCII
// and Latin-1), and an element and an attribute of one name.
const SAXSchemaEntry kLookalikeTable[] = {
    SAXSchemaStart(),
    SAXSchemaComplex(u"aXbYc", 1),
      SAXSchemaIntAttribute(u"aXbYc", 11),
      SAXSchemaIntAttribute(u"aZbWc", 12),
      SAXSchemaIntAttribute(u"Case", 13),
      SAXSchemaIntAttribute(u"CASE", 14),
    SAXSchemaEndComplex(),
    SAXSchemaComplex(u"aZbWc", 2), SAXSchemaEndComplex(),
    SAXSchemaComplex(u"a_b-c", 3), SAXSchemaEndComplex(),
    SAXSchemaComplex(u"\u00C9t\u00C9", 4), SAXSchemaEndComplex(),
    SAXSchemaComplex(u"Case", 5), SAXSchemaEndComplex(),
    SAXSchemaComplex(u"cASE", 6), SAXSchemaEndComplex(),
    SAXSchemaFinish(),
};

// Gives its handler for every element of the document level.
class AnyTopParser : public SAXSchemaParser {
 public:
  AnyTopParser(const SAXSchemaEntry* table, Log& log, SAXSchemaElementHandler* top)
      : table_(table), log_(log), top_(top) {}
  const SAXSchemaEntry* GetSchema() override { return table_; }
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** h) override {
    log_.push_back("parser.GetChildHandler " + std::to_string(id));
    *h = top_;
    return S_OK;
  }

 private:
  const SAXSchemaEntry* table_;
  Log& log_;
  SAXSchemaElementHandler* top_;
};

// Each name is found as itself (and nothing else is), in both modes; of two entries that both match a name
// when case is ignored, the first in the table is the one found.
TEST_F(SchemaParser, LookalikeNamesAreEachFoundAsThemselvesInBothModes) {
  struct Case {
    bool ignoreCase;
    std::u16string_view text;
    Log expected;
  };
  const Case cases[] = {
      {false, u"<aXbYc aZbWc=\"2\" aXbYc=\"1\" CASE=\"4\" Case=\"3\" case=\"9\" aQbQc=\"8\"/>",
       {"parser.GetChildHandler 1", "h.Start 1", "h.Attribute 12 i:2", "h.Attribute 11 i:1", "h.Attribute 14 i:4",
        "h.Attribute 13 i:3", "h.End 1"}},
      {false, u"<aZbWc/>", {"parser.GetChildHandler 2", "h.Start 2", "h.End 2"}},
      {false, u"<a_b-c/>", {"parser.GetChildHandler 3", "h.Start 3", "h.End 3"}},
      {false, u"<aQbQc aXbYc=\"1\"/>", {}},
      {false, u"<axbyc/>", {}},
      {false, u"<cASE/>", {"parser.GetChildHandler 6", "h.Start 6", "h.End 6"}},
      {false, u"<CASE/>", {}},
      {false, u"<\u00E9t\u00E9/>", {}},
      {false, u"<\u00C9t\u00C9/>", {"parser.GetChildHandler 4", "h.Start 4", "h.End 4"}},
      // Names are matched by their local names, with or without a namespace.
      {false, u"<p:aXbYc xmlns:p=\"urn:x\" p:aZbWc=\"2\" aXbYc=\"1\"/>",
       {"parser.GetChildHandler 1", "h.Start 1", "h.Attribute 12 i:2", "h.Attribute 11 i:1", "h.End 1"}},
      {false, u"<aZbWc xmlns=\"urn:d\"/>", {"parser.GetChildHandler 2", "h.Start 2", "h.End 2"}},
      {true, u"<AXBYC case=\"9\" AZBWC=\"2\"/>",
       {"parser.GetChildHandler 1", "h.Start 1", "h.Attribute 13 i:9", "h.Attribute 12 i:2", "h.End 1"}},
      {true, u"<CASE/>", {"parser.GetChildHandler 5", "h.Start 5", "h.End 5"}},
      {true, u"<A_B-C/>", {"parser.GetChildHandler 3", "h.Start 3", "h.End 3"}},
      {true, u"<\u00E9T\u00C9/>", {"parser.GetChildHandler 4", "h.Start 4", "h.End 4"}},
      {true, u"<aQbQc/>", {}},
  };
  for (const Case& c : cases) {
    Log l;
    Recorder handler(l, "h");
    AnyTopParser parser(kLookalikeTable, l, &handler);
    parser.m_bCaseInsensitive = c.ignoreCase ? 1 : 0;
    ASSERT_EQ(S_OK, parser.Parse(c.text)) << Narrow(c.text);
    EXPECT_EQ(c.expected, l) << Narrow(c.text) << (c.ignoreCase ? " ignoring case" : "");
  }
}

// Two element entries of one name (the first is what the name finds, whether or not the second could nest
// where it stands), names that differ only in case, and an element with a long attribute list.
const SAXSchemaEntry kNestingTable[] = {
    SAXSchemaStart(),
    SAXSchemaComplex(u"A", 1), SAXSchemaChild(3), SAXSchemaChild(5), SAXSchemaEndComplex(),
    SAXSchemaIntElement(u"X", 2),
    SAXSchemaStringElement(u"X", 3),
    SAXSchemaComplex(u"y", 5),
      SAXSchemaIntAttribute(u"a0", 20), SAXSchemaIntAttribute(u"a1", 21), SAXSchemaIntAttribute(u"a2", 22),
      SAXSchemaIntAttribute(u"a3", 23), SAXSchemaIntAttribute(u"a4", 24), SAXSchemaIntAttribute(u"a5", 25),
      SAXSchemaIntAttribute(u"a6", 26), SAXSchemaIntAttribute(u"a7", 27), SAXSchemaIntAttribute(u"a8", 28),
      SAXSchemaIntAttribute(u"a9", 29), SAXSchemaIntAttribute(u"a10", 30), SAXSchemaIntAttribute(u"a11", 31),
      SAXSchemaIntAttribute(u"a12", 32), SAXSchemaIntAttribute(u"A12", 34), SAXSchemaIntAttribute(u"a13", 33),
      SAXSchemaChild(5),
    SAXSchemaEndComplex(),
    SAXSchemaComplex(u"Y", 6), SAXSchemaEndComplex(),
    SAXSchemaFinish(),
};

// A parse of `table` in one mode, and what it must give: the handler's calls, or for a strict parse that fails
// (empty `expected`) the element named as refused.
struct LookupCase {
  bool strict;
  bool ignoreCase;
  std::u16string text;
  Log expected;
  std::u16string_view refused;
};

void ExpectLookup(const SAXSchemaEntry* table, const LookupCase& c, bool handlerNests) {
  Log l;
  Recorder handler(l, "h");
  if (handlerNests) handler.child = &handler;
  AnyTopParser parser(table, l, &handler);
  parser.m_bLenient = c.strict ? 0 : 1;
  parser.m_bCaseInsensitive = c.ignoreCase ? 1 : 0;
  SetErrorInfo(0, nullptr);
  const HRESULT hr = parser.Parse(c.text);
  if (c.refused.empty()) {
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(c.expected, l);
  } else {
    EXPECT_EQ(E_FAIL, hr);
    const std::u16string d = ThreadDescription();
    EXPECT_NE(std::u16string::npos, d.find(u"Desc=\"Unexpected element <" + std::u16string(c.refused) + u">\""))
        << Narrow(d);
  }
}

// Whether a child may nest where it stands, and which attribute a name finds, in both modes, lenient and
// strict: the answers of the whole table, however the element's own lists are kept.
TEST_F(SchemaParser, NestingAndAttributesFollowTheFirstEntryOfEachName) {
  using Case = LookupCase;
  const Log a = {"parser.GetChildHandler 1", "h.Start 1"};
  auto with = [&](Log more) {
    Log l = a;
    l.insert(l.end(), more.begin(), more.end());
    l.push_back("h.End 1");
    return l;
  };
  const Case cases[] = {
      {false, false, u"<A><X>5</X></A>", with({"h.ChildValue 2 i:5"}), {}},
      {true, false, u"<A><X>5</X></A>", {}, u"X"},
      {true, true, u"<A><x>5</x></A>", {}, u"x"},
      {true, false, u"<A><y a13=\"7\" a0=\"1\" A12=\"4\" a12=\"3\"><y a5=\"5\"/></y></A>",
       with({"h.GetChildHandler 5", "h.Start 5", "h.Attribute 33 i:7", "h.Attribute 20 i:1", "h.Attribute 34 i:4",
             "h.Attribute 32 i:3", "h.GetChildHandler 5", "h.Start 5", "h.Attribute 25 i:5", "h.End 5",
             "h.EndChild 5 handler", "h.End 5", "h.EndChild 5 handler"}),
       {}},
      {false, true, u"<A><Y A13=\"7\" A12=\"4\"/></A>",
       with({"h.GetChildHandler 5", "h.Start 5", "h.Attribute 33 i:7", "h.Attribute 32 i:4", "h.End 5",
             "h.EndChild 5 handler"}),
       {}},
      {true, false, u"<A><Y/></A>", {}, u"Y"},
      {false, false, u"<A><Y/></A>", with({"h.GetChildHandler 6", "h.Start 6", "h.End 6", "h.EndChild 6 handler"}),
       {}},
      {true, false, u"<A><y><X>1</X></y></A>", {}, u"X"},
      {true, false, u"<y><A/></y>", {}, u"A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text) + (c.strict ? " strict" : "") + (c.ignoreCase ? " ignoring case" : ""));
    ExpectLookup(kNestingTable, c, true);
  }
}

// At the document level a name finds the first element entry of that name, in both modes, lenient and strict,
// in a table of a few names and in one of many (more than the document level scans): complex elements E0, E1,
// ... with ids 100, 101, ..., then a second "E1" (id 999). The tables live as long as the process, as a
// schema's table does (the parser keeps what it builds from a table for the next parse of the same table).
TEST_F(SchemaParser, DocumentLevelFindsTheFirstEntryOfEachNameInTablesOfAnySize) {
  static std::vector<std::u16string> texts[2];
  static std::vector<SAXSchemaEntry> tables[2];
  for (int which : {0, 1}) {
    const int names = which == 0 ? 3 : 40;
    std::vector<std::u16string>& text = texts[which];
    std::vector<SAXSchemaEntry>& table = tables[which];
    text.clear();
    text.reserve(static_cast<size_t>(names));  // no string moves once its name is in the table
    for (int i = 0; i < names; ++i) text.push_back(u"E" + Utf8ToUtf16(std::to_string(i)));
    table = {SAXSchemaStart()};
    for (int i = 0; i < names; ++i) {
      table.push_back(SAXSchemaComplex(text[static_cast<size_t>(i)].c_str(), 100 + i));
      table.push_back(SAXSchemaEndComplex());
    }
    table.push_back(SAXSchemaComplex(text[1].c_str(), 999));
    table.push_back(SAXSchemaEndComplex());
    table.push_back(SAXSchemaFinish());
    const std::string last = std::to_string(100 + names - 1);
    using Case = LookupCase;
    const Log e1 = {"parser.GetChildHandler 101", "h.Start 101", "h.End 101"};
    const Case cases[] = {
        {false, false, u"<E1/>", e1, {}},
        {true, false, u"<E1/>", e1, {}},
        {false, true, u"<e1/>", e1, {}},
        {true, true, u"<e1/>", e1, {}},
        {false, false, u"<e1/>", {}, {}},
        {true, false, u"<e1/>", {}, u"e1"},
        {false, false, u"<Q><E1/></Q>", {}, {}},
        {true, false, u"<Q/>", {}, u"Q"},
        {true, false, u"<E" + text.back().substr(1) + u"/>",
         {"parser.GetChildHandler " + last, "h.Start " + last, "h.End " + last}, {}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(Narrow(c.text) + " in a table of " + std::to_string(names) + (c.strict ? " strict" : "") +
                   (c.ignoreCase ? " ignoring case" : ""));
      ExpectLookup(table.data(), c, false);
    }
  }
}

// The parser's UTF-16 element events (what a reader without the UTF-8 ones calls) give what its UTF-8 events
// give: the same callbacks with the same values, the same result and the same error records with their
// positions, for names and values of every kind, lenient and strict, and failing handlers.
TEST_F(SchemaParser, Utf16ElementEventsGiveWhatTheUtf8EventsGive) {
  struct Case {
    const SAXSchemaEntry* table;
    bool strict;
    bool ignoreCase;
    std::string failOn;
    std::u16string_view text;
  };
  const Case cases[] = {
      {kRichTable, false, false, {},
       u"<Request Global=\"yes\" CaseName=\"Cas\u00E9 \U0001F600 &amp; co\" Factor=\" -2.5e3x\" Count=\"+12abc\" "
       u"Unknown=\"1\"><OID> 42 </OID><Item Name=\"\"><Item Name=\"in&lt;ner\"/></Item><Text>t\u00E9xt</Text>"
       u"<Real>1.25</Real><Flag>off</Flag><Skip a=\"1\"><Text>x</Text></Skip></Request>"},
      {kRichTable, false, false, {}, u"<p:Request xmlns:p=\"urn:x\" p:Count=\"3\" Global=\"\"><p:OID/></p:Request>"},
      {kRichTable, true, false, {}, u"<Request Count=\"1\"><Unknown/></Request>"},
      {kRichTable, true, false, {}, u"<Request Count=\"1\" Bad\u00E9=\"2\"/>"},
      {kRichTable, false, false, "Attribute 4", u"<Request Count=\"1\" CaseName=\"n\"/>"},
      {kRichTable, false, false, "End 2", u"<Request>\n  <Item Name=\"a\"/>\n</Request>"},
      {kRichTable, false, false, "Start 2", u"<Request><Item/></Request>"},
      {kLookalikeTable, false, true, {}, u"<AXBYC case=\"9\" AZBWC=\"2\"/>"},
      {kLookalikeTable, false, false, {}, u"<\u00C9t\u00C9/>"},
      {kLookalikeTable, false, true, {}, u"<\u00E9T\u00C9/>"},
      {kRichTable, false, false, {}, u"<Request><Item></Request>"},
      // Text of complex and simple elements, not ASCII and in several pieces.
      {kRichTable, false, false, {},
       u"<Request>caf\u00E9 <!--x-->\U0001F600&#x20AC;<Item Name=\"a\">\u4E2D<![CDATA[<\u00E9>]]></Item>"
       u"<Text>\u00E9<!--x-->\u20AC&#x1F600;</Text><OID>4<!--x-->2</OID><Skip>\u00E9t\u00E9</Skip></Request>"},
  };
  for (const Case& c : cases) {
    struct Outcome {
      HRESULT hr;
      Log log;
      std::u16string description;
    };
    auto run = [&](bool utf8Events) {
      SetSAXReaderUtf8EventsForTesting(utf8Events);
      SetErrorInfo(0, nullptr);
      Outcome o{S_OK, {}, {}};
      Recorder handler(o.log, "h");
      handler.child = &handler;
      handler.failOn = c.failOn;
      AnyTopParser parser(c.table, o.log, &handler);
      parser.m_bLenient = c.strict ? 0 : 1;
      parser.m_bCaseInsensitive = c.ignoreCase ? 1 : 0;
      o.hr = parser.Parse(c.text);
      o.description = FAILED(o.hr) ? ThreadDescription() : u"";
      SetSAXReaderUtf8EventsForTesting(true);
      return o;
    };
    const Outcome utf8 = run(true);
    const Outcome utf16 = run(false);
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(utf8.hr, utf16.hr);
    EXPECT_EQ(utf8.log, utf16.log);
    EXPECT_EQ(Narrow(utf8.description), Narrow(utf16.description));
    EXPECT_FALSE(utf8.log.empty());
  }
}

const SAXSchemaEntry kValueTable[] = {
    SAXSchemaStart(),
    SAXSchemaComplex(u"V", 1),
      SAXSchemaIntAttribute(u"i", 2),
      SAXSchemaRealAttribute(u"r", 3),
      SAXSchemaBoolAttribute(u"b", 4),
      SAXSchemaStringAttribute(u"s", 5),
    SAXSchemaEndComplex(),
    SAXSchemaFinish(),
};

// Attribute values reach the handlers converted as SAXSchemaConvertValue converts the same text, whatever
// units it holds (ASCII, other letters and digits, signs and blanks in any place).
TEST_F(SchemaParser, AttributeValuesAreConvertedAsTheirTextIs) {
  const std::u16string_view texts[] = {
      u"42", u"  -17xyz", u"abc", u"", u"+8", u"99999999999", u"-99999999999", u"2.5", u"  -1e3 kg", u"2,5",
      u"+-1", u"--5", u"-", u"1e999", u"1e-999", u"0x1A", u"inf", u"nan", u"Yes", u"TRUE", u"T", u"f", u"OFF",
      u"maybe", u"yes ", u"\uFF14\uFF12", u"4\u00e92", u"\u00e942", u"\u00A05", u"tr\u00fce", u"\u00C9", u"1.5\u20ac",
      u"\U0001F600 7", u"7\U0001F600",
  };
  for (std::u16string_view text : texts) {
    SCOPED_TRACE(Narrow(text));
    const std::u16string t(text);
    Log l;
    Recorder handler(l, "h");
    TestParser parser(kValueTable, l, &handler, 1);
    ASSERT_EQ(S_OK, parser.Parse(u"<V i=\"" + t + u"\" r=\"" + t + u"\" b=\"" + t + u"\" s=\"" + t + u"\"/>"));
    Log expected = {"parser.GetChildHandler 1", "h.Start 1"};
    const LONG types[] = {SAX_SCHEMA_TYPE_INT, SAX_SCHEMA_TYPE_REAL, SAX_SCHEMA_TYPE_BOOL, SAX_SCHEMA_TYPE_STRING};
    for (int k = 0; k < 4; ++k) {
      SAXSchemaValue v;
      ASSERT_EQ(S_OK, SAXSchemaConvertValue(types[k], t.c_str(), static_cast<LONG>(t.size()), &v));
      expected.push_back("h.Attribute " + std::to_string(k + 2) + " " + ValueText(v));
    }
    expected.push_back("h.End 1");
    expected.push_back("parser.EndChild 1 handler");
    EXPECT_EQ(expected, l);
  }
}

// A handler that takes strings as UTF-8 gets each string attribute's bytes in AttributeUtf8, in document order
// among the others, with both kinds of reader events; one that leaves AttributeUtf8 alone, and one that does
// not take UTF-8, get the UTF-16 text (NUL-terminated) in Attribute. A failure or an abort from AttributeUtf8
// ends the parse as one from Attribute does.
TEST_F(SchemaParser, StringAttributesReachAHandlerThatTakesUtf8AsTheirBytes) {
  const std::u16string_view texts[] = {
      u"abc", u"", u" 2.5 ", u"café", u"中文", u"😀 7", u"a&amp;b&#x20AC;&#9;", u"x&quot;y",
  };
  for (std::u16string_view text : texts) {
    SCOPED_TRACE(Narrow(text));
    const std::u16string xml = u"<V s=\"" + std::u16string(text) + u"\" i=\"4\" b=\"yes\"/>";
    auto run = [&](int kind, bool utf8Events) {
      SetSAXReaderUtf8EventsForTesting(utf8Events);
      Log l;
      Recorder plain(l, "h");
      Utf8Recorder own(l, "h", true), left(l, "h", false);
      SAXSchemaElementHandler* handlers[] = {&plain, &own, &left};
      TestParser parser(kValueTable, l, handlers[kind], 1);
      EXPECT_EQ(S_OK, parser.Parse(xml));
      SetSAXReaderUtf8EventsForTesting(true);
      return l;
    };
    const Log utf16 = run(0, true);
    ASSERT_EQ(7u, utf16.size());
    EXPECT_EQ(utf16, run(2, true));
    EXPECT_EQ(utf16, run(2, false));
    Log utf8 = utf16;
    const std::string s = utf16[2].substr(utf16[2].find(" s:") + 3);  // the text as the UTF-16 recorder got it
    utf8[2] = "h.Attribute 5 u8:" + s;
    EXPECT_EQ(utf8, run(1, true));
    EXPECT_EQ(utf8, run(1, false));
  }
  for (HRESULT failWith : {E_FAIL, SAX_SCHEMA_ABORT}) {
    struct Outcome {
      HRESULT hr;
      Log log;
      std::u16string description;
      BYTE aborted;
    };
    auto run = [&](bool utf8) {
      SetErrorInfo(0, nullptr);
      Outcome o{S_OK, {}, {}, 0};
      Recorder plain(o.log, "h");
      Utf8Recorder own(o.log, "h", true);
      Recorder& handler = utf8 ? own : plain;
      handler.failOn = "Attribute 5";
      handler.failWith = failWith;
      TestParser parser(kValueTable, o.log, &handler, 1);
      o.hr = parser.Parse(std::u16string_view(u"<V i=\"4\" s=\"x\" b=\"1\"/>"));
      o.description = ThreadDescription();
      o.aborted = parser.m_bAborted;
      return o;
    };
    const Outcome utf16 = run(false), utf8 = run(true);
    EXPECT_EQ(failWith == E_FAIL ? E_FAIL : S_OK, utf8.hr);
    EXPECT_EQ(utf16.hr, utf8.hr);
    EXPECT_EQ(Narrow(utf16.description), Narrow(utf8.description));
    EXPECT_EQ(utf16.aborted, utf8.aborted);
    ASSERT_EQ(utf16.log.size(), utf8.log.size());
    ASSERT_GE(utf8.log.size(), 4u);
    EXPECT_EQ("h.Attribute 5 s:x", utf16.log[3]);
    EXPECT_EQ("h.Attribute 5 u8:x", utf8.log[3]);
    for (size_t k = 0; k < utf8.log.size(); ++k) {
      if (k != 3) {
        EXPECT_EQ(utf16.log[k], utf8.log[k]) << k;
      }
    }
  }
}

struct NoTableParser : SAXSchemaParser {
  const SAXSchemaEntry* GetSchema() override { return nullptr; }
};

TEST_F(SchemaParser, MissingTableFailsToInstantiate) {
  NoTableParser parser;
  EXPECT_EQ(E_INVALIDARG, parser.Parse(std::u16string_view(u"<A/>")));
  EXPECT_NE(std::u16string::npos, ThreadDescription().find(u"Desc=\"Failed to instanciate SAXSchemaParser\""));
}

TEST_F(SchemaParser, StrictParserRefusesUnknownElementsAndAttributes) {
  Recorder handler(log, "h");
  TestParser parser(kRichTable, log, &handler, 1);
  parser.m_bLenient = 0;
  EXPECT_EQ(E_FAIL, parser.Parse(std::u16string_view(u"<Request><Bogus/></Request>")));
  std::u16string d = ThreadDescription();
  EXPECT_NE(std::u16string::npos, d.find(u"Desc=\"Unexpected element <Bogus>\"")) << Narrow(d);
  EXPECT_NE(std::u16string::npos, d.find(u"Activity=\"Parsing element Bogus(Ln 1, Col 18)\"")) << Narrow(d);

  EXPECT_EQ(E_FAIL, parser.Parse(std::u16string_view(u"<Request Zap=\"1\"/>")));
  d = ThreadDescription();
  EXPECT_NE(std::u16string::npos, d.find(u"Desc=\"Unexpected Attribute Zap\"")) << Narrow(d);

  // Names that are not ASCII, and prefixed ones, are named by their local names.
  EXPECT_EQ(E_FAIL, parser.Parse(std::u16string_view(u"<Request><p:\u00C9l\u00E9ment\u4E2D xmlns:p=\"urn:x\"/></Request>")));
  d = ThreadDescription();
  EXPECT_NE(std::u16string::npos, d.find(u"Desc=\"Unexpected element <\u00C9l\u00E9ment\u4E2D>\"")) << Narrow(d);
  EXPECT_NE(std::u16string::npos, d.find(u"Activity=\"Parsing element \u00C9l\u00E9ment\u4E2D(Ln 1, Col 39)\""))
      << Narrow(d);
  EXPECT_EQ(E_FAIL, parser.Parse(std::u16string_view(u"<Request xmlns:q=\"urn:y\" q:Z\u00E4p=\"1\"/>")));
  d = ThreadDescription();
  EXPECT_NE(std::u16string::npos, d.find(u"Desc=\"Unexpected Attribute Z\u00E4p\"")) << Narrow(d);
}

TEST_F(SchemaParser, AbortStopsTheParseAndEndsEveryOpenElement) {
  Recorder handler(log, "h");
  Recorder item(log, "item");
  handler.child = &item;
  item.child = &item;
  item.failOn = "Attribute 10";
  item.failWith = SAX_SCHEMA_ABORT;
  TestParser parser(kRichTable, log, &handler, 1);
  ASSERT_EQ(S_OK, parser.Parse(std::u16string_view(
                      u"<Request><Item><Item Name=\"x\"><Item/></Item></Item><OID>1</OID></Request>")));
  EXPECT_EQ(1, parser.m_bAborted);
  const Log expected = {"parser.GetChildHandler 1", "h.Start 1",           "h.GetChildHandler 2",
                        "item.Start 2",             "item.GetChildHandler 2", "item.Start 2",
                        "item.Attribute 10 s:x",    "item.End 2",          "item.EndChild 2 handler",
                        "item.End 2",               "h.EndChild 2 handler", "h.End 1",
                        "parser.EndChild 1 handler"};
  EXPECT_EQ(expected, log);
  EXPECT_EQ(u"<no error info>", ThreadDescription());

  // The next parse starts clean.
  log.clear();
  item.failOn.clear();
  ASSERT_EQ(S_OK, parser.Parse(std::u16string_view(u"<Request/>")));
  EXPECT_EQ(0, parser.m_bAborted);
}

TEST_F(SchemaParser, AbortFromASimpleElementsValueEndsTheOpenElements) {
  Recorder handler(log, "h");
  handler.failOn = "ChildValue 0";
  handler.failWith = SAX_SCHEMA_ABORT;
  TestParser parser(kRichTable, log, &handler, 1);
  ASSERT_EQ(S_OK, parser.Parse(std::u16string_view(u"<Request><OID>1</OID><OID>2</OID></Request>")));
  EXPECT_EQ(1, parser.m_bAborted);
  const Log expected = {"parser.GetChildHandler 1", "h.Start 1", "h.ChildValue 0 i:1", "h.End 1",
                        "parser.EndChild 1 handler"};
  EXPECT_EQ(expected, log);
}

TEST_F(SchemaParser, FailureWhileEndingElementsAfterAnAbortIsReturned) {
  Recorder handler(log, "h");
  Recorder item(log, "item");
  handler.child = &item;
  handler.failOn = "End 1";  // fails with E_FAIL and its own error information
  item.failOn = "Start 2";
  item.failWith = SAX_SCHEMA_ABORT;
  TestParser parser(kRichTable, log, &handler, 1);
  EXPECT_EQ(E_FAIL, parser.Parse(std::u16string_view(u"<Request><Item/></Request>")));
  const Log expected = {"parser.GetChildHandler 1", "h.Start 1", "h.GetChildHandler 2", "item.Start 2",
                        "item.End 2", "h.EndChild 2 handler", "h.End 1"};
  EXPECT_EQ(expected, log);
  EXPECT_NE(std::u16string::npos, ThreadDescription().find(u"handler says no"));
}

TEST_F(SchemaParser, MalformedTextGivesTheReaderRecordWithLineAndColumn) {
  Recorder handler(log, "h");
  TestParser parser(kGoverningCaseTable, log, &handler, 0);
  HRESULT hr = parser.Parse(std::u16string_view(u"<GetGoverningCase OID=\"5\">\n<Oops></GetGoverningCase>"));
  EXPECT_EQ(SaxErrorFromExpat(7), hr);
  EXPECT_EQ(u"<GXError Desc=\"MSXML Fatal error: mismatched tag\" Activity=\"Parsing XML (Ln 2, Col 9)\" "
            u"HR=\"0x8004a007\" />",
            ThreadDescription());
}

TEST_F(SchemaParser, HandlerFailureEndsTheParseWithARecordNamingTheElement) {
  Recorder handler(log, "h");
  handler.failOn = "End 0";
  TestParser parser(kGoverningCaseTable, log, &handler, 0);
  HRESULT hr = parser.Parse(std::u16string_view(u"<GetGoverningCase OID=\"5\"/>"));
  EXPECT_EQ(E_FAIL, hr);
  std::u16string d = ThreadDescription();
  EXPECT_EQ(0u, d.find(u"<GXError Desc=\"handler says no\" Activity=\"Parsing element GetGoverningCase(Ln 1, Col 28)\" "
                       u"HR=\"E_FAIL\" />"))
      << Narrow(d);
  EXPECT_NE(std::u16string::npos, d.find(u"\r\n<GXError Desc=\"handler says no\" HR=\"E_FAIL\" />")) << Narrow(d);
  // Nothing after the failing End was called.
  EXPECT_EQ("h.End 0", log.back());
}

// An exception out of an element handler is the parse's failure as it stands: out of memory here, not the
// reader's "stopped the parse".
TEST_F(SchemaParser, AnExceptionInAHandlerIsReportedAsItsFailure) {
  for (const char* callback : {"Start 0", "Attribute 1", "End 0"}) {
    Recorder handler(log, "h");
    handler.failOn = callback;
    handler.throwBadAlloc = true;
    TestParser parser(kGoverningCaseTable, log, &handler, 0);
    EXPECT_EQ(E_OUTOFMEMORY, parser.Parse(std::u16string_view(u"<GetGoverningCase OID=\"5\"/>"))) << callback;
    const std::u16string d = ThreadDescription();
    EXPECT_EQ(std::u16string::npos, d.find(u"stopped the parse")) << callback << ": " << Narrow(d);
    EXPECT_NE(std::u16string::npos, d.find(u"HR=\"E_OUTOFMEMORY\"")) << callback << ": " << Narrow(d);
  }
}

TEST_F(SchemaParser, FailureOfGetChildHandlerIsReported) {
  Log l;
  Recorder handler(l, "h");
  TestParser parser(kGoverningCaseTable, l, &handler, 7);  // refuses id 0 with E_INVALIDARG
  EXPECT_EQ(E_INVALIDARG, parser.Parse(std::u16string_view(u"<GetGoverningCase OID=\"5\"/>")));
  EXPECT_NE(std::u16string::npos, ThreadDescription().find(u"Parsing element GetGoverningCase(Ln 1, Col 28)"));
}

TEST_F(SchemaParser, ReaderCreationFailureIsReported) {
  Recorder handler(log, "h");
  TestParser parser(kGoverningCaseTable, log, &handler, 0);
  SetSAXReaderCreationFailureForTesting(E_OUTOFMEMORY);
  HRESULT hr = parser.Parse(std::u16string_view(u"<GetGoverningCase OID=\"5\"/>"));
  SetSAXReaderCreationFailureForTesting(S_OK);
  EXPECT_EQ(E_OUTOFMEMORY, hr);
  EXPECT_NE(std::u16string::npos, ThreadDescription().find(u"Desc=\"Could not connect to MSXML6::SAXXMLReader\""));
}

}  // namespace

// The content handler of a parser that is gone is kept for the thread's next parser of the same table: what a
// failed, aborted or strict parse left in it must not reach the next one.
TEST_F(SchemaParser, TheNextParserOfATableStartsCleanAfterFailedAndAbortedParses) {
  {
    Recorder handler(log, "h");
    TestParser parser(kRichTable, log, &handler, 1);
    parser.m_bLenient = 0;
    parser.m_bCaseInsensitive = 1;
    EXPECT_EQ(E_FAIL, parser.Parse(std::u16string_view(u"<Request><Item><Bogus/></Item></Request>")));
  }
  {
    Recorder handler(log, "h");
    handler.failOn = "Start 1";
    handler.failWith = SAX_SCHEMA_ABORT;
    TestParser parser(kRichTable, log, &handler, 1);
    EXPECT_EQ(S_OK, parser.Parse(std::u16string_view(u"<Request><Text>long text</Text>")));
    EXPECT_EQ(1, parser.m_bAborted);
  }
  {
    Recorder handler(log, "h");
    TestParser parser(kRichTable, log, &handler, 1);
    EXPECT_NE(S_OK, parser.Parse(std::u16string_view(u"<Request Count=\"3\"><Text>x</Text")));
  }
  log.clear();
  SetErrorInfo(0, nullptr);
  Recorder handler(log, "h");
  TestParser parser(kRichTable, log, &handler, 1);
  // Defaults again: lenient and case-sensitive, so the misspelt attribute and element are skipped.
  ASSERT_EQ(S_OK, parser.Parse(std::u16string_view(u"<Request count=\"4\" Count=\"7\"><text>a</text><Text>b</Text></Request>")));
  EXPECT_EQ(0, parser.m_bAborted);
  const Log expected = {"parser.GetChildHandler 1", "h.Start 1", "h.Attribute 9 i:7", "h.ChildValue 5 s:b",
                        "h.End 1", "parser.EndChild 1 handler"};
  EXPECT_EQ(expected, log);
  EXPECT_EQ(u"<no error info>", ThreadDescription());
}

// The thread's reader is kept from parse to parse: after a parse that failed in the reader, one that a handler
// aborted and one refused by the creation hook, the next parse sees the same events as on a fresh thread, and
// the hook refuses a parse even while a reader is kept.
TEST_F(SchemaParser, TheKeptReaderServesTheNextParseAfterFailedAbortedAndRefusedParses) {
  const std::u16string_view good = u"<Request count=\"4\" Count=\"7\"><text>a</text><Text>b</Text></Request>";
  const Log expected = {"parser.GetChildHandler 1", "h.Start 1", "h.Attribute 9 i:7", "h.ChildValue 5 s:b",
                        "h.End 1", "parser.EndChild 1 handler"};
  auto parseGood = [&] {
    log.clear();
    SetErrorInfo(0, nullptr);
    Recorder handler(log, "h");
    TestParser parser(kRichTable, log, &handler, 1);
    EXPECT_EQ(S_OK, parser.Parse(good));
    EXPECT_EQ(expected, log);
    EXPECT_EQ(u"<no error info>", ThreadDescription());
  };
  parseGood();  // a reader is now kept
  {
    Recorder handler(log, "h");
    TestParser parser(kRichTable, log, &handler, 1);
    EXPECT_EQ(SaxErrorFromExpat(7 /* expat: mismatched tag */),
              parser.Parse(std::u16string_view(u"<Request><Text>x</Item></Request>")));
  }
  parseGood();
  {
    Recorder handler(log, "h");
    handler.failOn = "Start 1";
    handler.failWith = SAX_SCHEMA_ABORT;
    TestParser parser(kRichTable, log, &handler, 1);
    EXPECT_EQ(S_OK, parser.Parse(std::u16string_view(u"<Request><Text>long text</Text>")));
    EXPECT_EQ(1, parser.m_bAborted);
  }
  parseGood();
  {
    Recorder handler(log, "h");
    TestParser parser(kRichTable, log, &handler, 1);
    SetSAXReaderCreationFailureForTesting(E_ACCESSDENIED);
    const HRESULT hr = parser.Parse(good);
    SetSAXReaderCreationFailureForTesting(S_OK);
    EXPECT_EQ(E_ACCESSDENIED, hr);
    EXPECT_NE(std::u16string::npos, ThreadDescription().find(u"Desc=\"Could not connect to MSXML6::SAXXMLReader\""));
  }
  parseGood();
}
