// Variant values in XML: reading through the schema parser, writing through a response writer, and the
// refusals that keep a bad message from writing out of bounds or misreading an array.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>

#include "globalinclude/variantxml.h"
#include "platform/com/allocfail.h"
#include "platform/com/bstrptr.h"
#include "platform/com/variantptr.h"

namespace {

std::string Narrow(std::u16string_view s) { return Utf16ToUtf8(s); }

std::u16string ThreadDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return u"<no error info>";
  BStr d;
  info->GetDescription(d.put());
  return std::u16string(d.View());
}

// A writer that renders the element calls as XML text, the way the response renders them: attributes in the
// map's order, integers in decimal, an element closed right after it opened written as "<x/>".
class RecordingWriter : public VariantXmlWriter {
 public:
  RecordingWriter() : VariantXmlWriter(nullptr) {}
  std::u16string xml;
  int failAtCall = -1;  // the n-th call (0-based) fails with E_FAIL

  HRESULT BeginDocument() override { return Call(); }
  HRESULT StartElement(std::u16string_view name) override { return StartElement(name, {}); }
  HRESULT StartElement(std::u16string_view name, const ::XMLWriterAbstract::AttributeMap& attributes) override {
    HRESULT hr = Call();
    if (FAILED(hr)) return hr;
    xml += u'<';
    xml.append(name);
    for (const auto& [key, value] : attributes) {
      xml += u' ';
      xml += key;
      xml += u"=\"";
      const VARIANT& v = *value;
      if (v.vt == VT_I4) xml += Utf8ToUtf16(std::to_string(v.lVal));
      if (v.vt == VT_BSTR && v.bstrVal) xml += v.bstrVal;
      xml += u"\"";
    }
    xml += u">";
    open_ = true;
    return S_OK;
  }
  HRESULT Flush() override { return S_OK; }
  HRESULT EndElement(std::u16string_view name) override {
    HRESULT hr = Call();
    if (FAILED(hr)) return hr;
    if (open_) {
      xml.back() = u'/';
      xml += u'>';
    } else {
      xml += u"</";
      xml.append(name);
      xml += u'>';
    }
    open_ = false;
    return S_OK;
  }
  HRESULT WriteText(std::u16string_view text) override {
    HRESULT hr = Call();
    if (FAILED(hr)) return hr;
    xml += text;
    open_ = false;
    return S_OK;
  }
  HRESULT WriteElement(std::u16string_view name, const ::XMLWriterAbstract::AttributeMap& a) override {
    HRESULT hr = StartElement(name, a);
    return FAILED(hr) ? hr : EndElement(name);
  }
  HRESULT SetText(std::u16string_view) override { return Call(); }

 private:
  HRESULT Call() { return calls_++ == failAtCall ? E_FAIL : S_OK; }
  int calls_ = 0;
  bool open_ = false;
};

// A request of the rule-invocation kind: the variant elements under the numbers 10..19, plus a "Request"
// element holding one "Variant" (id 20) and one dictionary element "Params" (id 21).
struct RuleSchema : SAXSchemaParser {
  static constexpr VariantXmlIds kVariantXmlIds = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  const SAXSchemaEntry* GetSchema() override {
    static const SAXSchemaEntry kTable[] = {
        SAXSchemaStart(),
        SAXSchemaComplex(u"Request", 20), SAXSchemaChild(10), SAXSchemaChild(21), SAXSchemaEndComplex(),
        SAXSchemaComplex(u"Params", 21), SAXSchemaChild(11), SAXSchemaEndComplex(),
        SAX_VARIANT_XML_ENTRIES(10, 11, 12, 13, 14, 15, 16, 17, 18, 19),
        SAXSchemaFinish(),
    };
    return kTable;
  }
};

class RequestHandler : public DefaultSAXSchemaElementHandler {
 public:
  VariantHandler<RuleSchema> variant;
  DictionaryParser<RuleSchema> params;
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** h) override {
    if (id == 10) *h = &variant;
    else if (id == 21) *h = &params;
    else return E_INVALIDARG;
    return S_OK;
  }
};

class RuleParser : public RuleSchema {
 public:
  RequestHandler handler;
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** h) override {
    if (id != 20) return E_INVALIDARG;
    *h = &handler;
    return S_OK;
  }
};

HRESULT ParseVariant(RuleParser& p, std::u16string_view variantXml) {
  SetErrorInfo(0, nullptr);
  return p.Parse(u"<Request>" + std::u16string(variantXml) + u"</Request>");
}

TEST(VariantXmlRead, ScalarTextForms) {
  struct Case {
    const char16_t* xml;
    VARTYPE vt;
    std::u16string text;  // the value as written back
  };
  const Case cases[] = {
      {u"<Variant vt=\"11\" value=\"TRUE\"/>", VT_BOOL, u"true"},
      {u"<Variant vt=\"11\" value=\"1\"/>", VT_BOOL, u"true"},
      {u"<Variant vt=\"11\" value=\"-1\"/>", VT_BOOL, u"false"},
      {u"<Variant vt=\"3\" value=\"abc\"/>", VT_I4, u"0"},
      {u"<Variant vt=\"3\" value=\" -42\"/>", VT_I4, u"-42"},
      {u"<Variant vt=\"2\" value=\"12\"/>", VT_I2, u"12"},
      {u"<Variant vt=\"17\" value=\"257\"/>", VT_UI1, u"1"},
      {u"<Variant vt=\"5\" value=\"0.25\"/>", VT_R8, u"0.25"},
      {u"<Variant vt=\"4\" value=\"1.5\"/>", VT_R4, u"1.5"},
      {u"<Variant vt=\"7\" value=\"45000.5\"/>", VT_DATE, u"45000.5"},
      {u"<Variant vt=\"6\" value=\"10000 0\"/>", VT_CY, u"10000 0"},
      {u"<Variant vt=\"8\" value=\"a&amp;b\"/>", VT_BSTR, u"a&b"},
      {u"<Variant vt=\"10\" value=\"-2147467259\"/>", VT_ERROR, u"-2147467259"},
      {u"<Variant vt=\"14\" value=\"0 7 1 0\"/>", VT_DECIMAL, u"14 7 1 0"},  // the type tag is the low half of word 0
      {u"<Variant vt=\"0\" value=\"x\"/>", VT_EMPTY, u""},
      {u"<Variant vt=\"1\" value=\"x\"/>", VT_NULL, u""},
      {u"<Variant vt=\"9\" value=\"x\"/>", VT_EMPTY, u""},  // an object has no text form: no value
      {u"<Variant vt=\"16387\" value=\"5\"/>", VT_EMPTY, u""},  // by reference: no value
  };
  for (const Case& c : cases) {
    RuleParser p;
    ASSERT_EQ(S_OK, ParseVariant(p, c.xml)) << Narrow(c.xml) << Narrow(ThreadDescription());
    const VARIANT& v = p.handler.variant.Value();
    EXPECT_EQ(c.vt, v.vt) << Narrow(c.xml);
    EXPECT_EQ(c.text, VariantXmlText(v)) << Narrow(c.xml);
  }
}

// Reals are read whole, however long their text, and reading stops at the first character of no number.
TEST(VariantXmlRead, RealsAreReadWhole) {
  const std::u16string longZeros(80, u'0');
  const struct {
    std::u16string value;
    double want;
  } cases[] = {
      {longZeros + u"2.5", 2.5},
      {u"0." + longZeros + u"1e81", 1.0},
      {u" -1.5e3x", -1500.0},
      {u"x1", 0.0},
      // One sign at most: a text with a second one is no number.
      {u"+-1", 0.0},
      {u"--5", 0.0},
      {u"-+2", 0.0},
  };
  for (const auto& c : cases) {
    RuleParser p;
    const std::u16string xml = u"<Variant vt=\"5\" value=\"" + c.value + u"\"/>";
    ASSERT_EQ(S_OK, ParseVariant(p, xml.c_str())) << Narrow(xml);
    const VARIANT& v = p.handler.variant.Value();
    EXPECT_EQ(VT_R8, v.vt) << Narrow(xml);
    EXPECT_EQ(c.want, v.dblVal) << Narrow(xml);
  }
}

// Short decimals (up to 15 digits and a point, the common case) are read the quick way: every such text, and
// the texts just beyond it (more digits, an exponent, a sign or a point after the number), gives the value
// from_chars gives for it, to the last bit; VariantXmlReadPlainDecimal takes the plain ones only.
TEST(VariantXmlRead, RealsOfEveryShapeAreReadAsFromCharsReadsThem) {
  std::mt19937_64 random(20261224);
  const std::u16string tails[] = {u"", u" ", u"x", u"e2", u"E-3", u".5", u"-1", u"+"};
  for (int digits = 1; digits <= 18; ++digits) {
    for (int point = -1; point <= digits; ++point) {
      for (const std::u16string& tail : tails) {
        for (const std::u16string sign : {u"", u"-", u"+"}) {
          std::u16string number;
          for (int d = 0; d < digits; ++d) {
            if (d == point) number += u'.';
            number += static_cast<char16_t>(u'0' + random() % 10);
          }
          if (point == digits) number += u'.';
          const std::u16string text = sign + number + tail;
          std::string narrow;
          for (char16_t c : number + tail) narrow += static_cast<char>(c);
          double want = 0;
          auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), want);
          if (ec != std::errc()) want = 0;
          if (sign == u"-") want = -want;
          double got = 1;
          bool outOfMemory = false;
          ASSERT_TRUE(VariantXmlRead(VT_R8, text, &got, &outOfMemory)) << Narrow(text);
          EXPECT_EQ(std::signbit(want), std::signbit(got)) << Narrow(text);
          EXPECT_EQ(want, got) << Narrow(text);
          // The plain-decimal reading takes exactly the unsigned short decimals with nothing after them.
          double plain = 1;
          const bool pointInTail = tail == u".5" && point < 0;  // "8" and ".5": a plain decimal as well
          const bool isPlain = sign.empty() && (tail.empty() || pointInTail) && digits + (pointInTail ? 1 : 0) <= 15;
          EXPECT_EQ(isPlain, VariantXmlReadPlainDecimal(text, &plain)) << Narrow(text);
          if (isPlain) {
            EXPECT_EQ(want, plain) << Narrow(text);
          }
        }
      }
    }
  }
}

TEST(VariantXmlRead, DecimalFillsTheWholeValue) {
  RuleParser p;
  ASSERT_EQ(S_OK, ParseVariant(p, u"<Variant vt=\"14\" value=\"0 0 12345 0\"/>"));
  const VARIANT& v = p.handler.variant.Value();
  EXPECT_EQ(VT_DECIMAL, v.vt);
  EXPECT_EQ(12345u, v.decVal.Lo32);
  EXPECT_EQ(0, v.decVal.scale);
}

TEST(VariantXmlRead, ArrayWithLowerBoundFiveInAnyAttributeOrder) {
  RuleParser p;
  ASSERT_EQ(S_OK, ParseVariant(p, u"<Variant vt=\"8195\"><SafeArray count=\"3\" type=\"3\" lbound=\"5\">"
                                  u"<SAData>7</SAData><SAData> 8</SAData><SAData>9</SAData></SafeArray></Variant>"));
  const VARIANT& v = p.handler.variant.Value();
  ASSERT_EQ(VT_ARRAY | VT_I4, v.vt);
  LONG lb = 0, ub = 0;
  SafeArrayGetLBound(v.parray, 1, &lb);
  SafeArrayGetUBound(v.parray, 1, &ub);
  EXPECT_EQ(5, lb);
  EXPECT_EQ(7, ub);
  EXPECT_EQ(9, static_cast<LONG*>(v.parray->pvData)[2]);

  RecordingWriter w;
  ASSERT_EQ(S_OK, VariantWriter(w).Write(v));
  EXPECT_EQ(u"<Variant value=\"\" vt=\"8195\"><SafeArray count=\"3\" lbound=\"5\" type=\"3\"><SAData>7</SAData>"
            u"<SAData>8</SAData><SAData>9</SAData></SafeArray></Variant>",
            w.xml);
}

TEST(VariantXmlRead, NestedVariantArraysRoundTrip) {
  const std::u16string xml =
      u"<Variant value=\"\" vt=\"8204\"><SafeArray count=\"3\" lbound=\"0\" type=\"12\"><Variant value=\"1.5\" vt=\"5\"/>"
      u"<Variant value=\"abc\" vt=\"8\"/><Variant value=\"\" vt=\"8200\"><SafeArray count=\"2\" lbound=\"1\" type=\"8\">"
      u"<SAData>x</SAData><SAData></SAData></SafeArray></Variant></SafeArray></Variant>";
  RuleParser p;
  ASSERT_EQ(S_OK, ParseVariant(p, xml)) << Narrow(ThreadDescription());
  RecordingWriter w;
  ASSERT_EQ(S_OK, VariantWriter(w).Write(p.handler.variant.Value()));
  EXPECT_EQ(std::u16string(xml).replace(xml.find(u"<SAData></SAData>"), 17, u"<SAData/>"), w.xml);
}

// The variants of an array are read by one element handler in turn: a text longer than any before it, and a
// shorter one after a long one, each keep their own length and content.
TEST(VariantXmlRead, ValueTextsOfAnyLengthFollowOneAnotherInAnArray) {
  const size_t lengths[] = {0, 31, 32, 33, 3, 100, 1, 64, 0, 250, 5};
  std::u16string xml = u"<Variant value=\"\" vt=\"8204\"><SafeArray count=\"11\" lbound=\"0\" type=\"12\">";
  for (size_t i = 0; i < std::size(lengths); ++i) {
    std::u16string text;
    for (size_t k = 0; k < lengths[i]; ++k) text += static_cast<char16_t>(u'a' + (i + k) % 26);
    xml += u"<Variant value=\"" + text + u"\" vt=\"8\"/>";
  }
  xml += u"</SafeArray></Variant>";
  RuleParser p;
  ASSERT_EQ(S_OK, ParseVariant(p, xml)) << Narrow(ThreadDescription());
  RecordingWriter w;
  ASSERT_EQ(S_OK, VariantWriter(w).Write(p.handler.variant.Value()));
  EXPECT_EQ(xml, w.xml);
}

// The variant's type names the array's own element type, so the elements are never read as another type.
TEST(VariantXmlRead, ArrayVariantTakesTheArraysElementType) {
  RuleParser p;
  ASSERT_EQ(S_OK, ParseVariant(p, u"<Variant vt=\"8204\"><SafeArray lbound=\"0\" count=\"1\" type=\"5\">"
                                  u"<SAData>2.5</SAData></SafeArray></Variant>"));
  const VARIANT& v = p.handler.variant.Value();
  EXPECT_EQ(VT_ARRAY | VT_R8, v.vt);  // not 8204 | 5 (an array of objects)
  EXPECT_EQ(2.5, static_cast<double*>(v.parray->pvData)[0]);
}

TEST(VariantXmlRead, IncompleteSafeArrayMakesNoArray) {
  for (const char16_t* xml : {u"<Variant vt=\"8195\"><SafeArray count=\"2\" type=\"3\"><SAData>1</SAData></SafeArray></Variant>",
                              u"<Variant vt=\"8195\"><SafeArray count=\"0\" type=\"3\" lbound=\"0\"/></Variant>",
                              u"<Variant vt=\"8195\"><SafeArray count=\"2\" type=\"0\" lbound=\"0\"/></Variant>",
                              u"<Variant vt=\"8195\"/>"}) {
    RuleParser p;
    ASSERT_EQ(S_OK, ParseVariant(p, xml)) << Narrow(xml);
    EXPECT_EQ(VT_EMPTY, p.handler.variant.Value().vt) << Narrow(xml);
  }
}

// The refusals: each ends the parse with the code and leaves nothing behind (the sanitizer build checks
// for leaks and out-of-bounds writes).
TEST(VariantXmlRead, RefusesWhatCannotBeReadSafely) {
  struct Case {
    const char* what;
    const char16_t* xml;
    HRESULT hr;
  };
  const Case cases[] = {
      {"more children than count",
       u"<Variant vt=\"8195\"><SafeArray lbound=\"0\" count=\"1\" type=\"3\"><SAData>1</SAData><SAData>2</SAData>"
       u"</SafeArray></Variant>",
       E_INVALIDARG},
      {"more variants than count",
       u"<Variant vt=\"8204\"><SafeArray lbound=\"0\" count=\"1\" type=\"12\"><Variant vt=\"8\" value=\"a\"/>"
       u"<Variant vt=\"8\" value=\"b\"/></SafeArray></Variant>",
       E_INVALIDARG},
      {"element type without a text form",
       u"<Variant vt=\"8201\"><SafeArray lbound=\"0\" count=\"1\" type=\"9\"><SAData>1</SAData></SafeArray></Variant>",
       E_INVALIDARG},
      {"by-reference element type", u"<Variant vt=\"8195\"><SafeArray lbound=\"0\" count=\"1\" type=\"16387\"/></Variant>",
       E_INVALIDARG},
      {"scalar vt holding an array",
       u"<Variant vt=\"3\"><SafeArray lbound=\"0\" count=\"1\" type=\"3\"><SAData>1</SAData></SafeArray></Variant>",
       E_INVALIDARG},
      {"variant child of a non-variant array",
       u"<Variant vt=\"8195\"><SafeArray lbound=\"0\" count=\"1\" type=\"3\"><Variant vt=\"3\" value=\"1\"/></SafeArray></Variant>",
       E_INVALIDARG},
      {"count too large", u"<Variant vt=\"8204\"><SafeArray lbound=\"0\" count=\"2147483647\" type=\"12\"/></Variant>",
       E_OUTOFMEMORY},
      {"negative count", u"<Variant vt=\"8204\"><SafeArray lbound=\"0\" count=\"-1\" type=\"12\"/></Variant>",
       E_INVALIDARG},
      {"bounds overflow", u"<Variant vt=\"8195\"><SafeArray lbound=\"2147483647\" count=\"2\" type=\"3\"/></Variant>",
       E_INVALIDARG},
      {"unexpected child", u"<Variant vt=\"3\"><Datum/></Variant>", E_INVALIDARG},
  };
  for (const Case& c : cases) {
    RuleParser p;
    EXPECT_EQ(c.hr, ParseVariant(p, c.xml)) << c.what;
    std::u16string d = ThreadDescription();
    EXPECT_NE(std::u16string::npos, d.find(u"Activity=\"Parsing element ")) << c.what << ": " << Narrow(d);
  }
}

// Each nesting level is one array of variants, counted once: the reader and the writer both take
// kMaxVariantXmlNesting levels and refuse one more.
TEST(VariantXmlNesting, ReaderAndWriterTakeTheLimitAndRefuseOneLevelMore) {
  for (int levels : {kMaxVariantXmlNesting, kMaxVariantXmlNesting + 1}) {
    const bool fits = levels <= kMaxVariantXmlNesting;
    std::u16string open, close;
    for (int i = 0; i < levels; ++i) {
      open += u"<Variant vt=\"8204\"><SafeArray lbound=\"0\" count=\"1\" type=\"12\">";
      close += u"</SafeArray></Variant>";
    }
    const std::u16string xml = open + u"<Variant vt=\"3\" value=\"7\"/>" + close;
    RuleParser p;
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(fits ? S_OK : E_INVALIDARG, ParseVariant(p, xml)) << levels << " levels";
    if (!fits) {
      EXPECT_NE(std::u16string::npos, ThreadDescription().find(u"nested deeper than")) << levels;
    }

    // The same value built in memory and written.
    VariantHolder value = VariantHolder::FromI4(7);
    for (int i = 0; i < levels; ++i) {
      SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 1);
      ASSERT_NE(nullptr, array);
      static_cast<VARIANT*>(array->pvData)[0] = *value.Get();
      value.Get()->vt = VT_EMPTY;  // moved into the array
      VariantHolder outer;
      outer.Get()->vt = VT_ARRAY | VT_VARIANT;
      outer.Get()->parray = array;
      value = std::move(outer);
    }
    RecordingWriter w;
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(fits ? S_OK : E_INVALIDARG, VariantWriter(w).Write(*value)) << levels << " levels";
    if (fits) {
      RuleParser back;
      EXPECT_EQ(S_OK, ParseVariant(back, w.xml)) << "what is written reads back";
    }
  }
}

// A small message may not make the reader allocate for counts it only announces: the counts of one message add
// up against kMaxVariantXmlMessageElements, and each array grows as its elements arrive.
TEST(VariantXmlBudget, CountsOfOneMessageAddUpAgainstTheBudget) {
  // 400 sibling arrays announcing 10^6 integers each, none given: about 40 KB of text.
  std::u16string siblings;
  for (int i = 0; i < 400; ++i)
    siblings += u"<Variant vt=\"8195\"><SafeArray lbound=\"0\" count=\"1000000\" type=\"3\"/></Variant>";
  const std::u16string many = u"<Variant vt=\"8204\"><SafeArray lbound=\"0\" count=\"400\" type=\"12\">" +
                              siblings + u"</SafeArray></Variant>";
  RuleParser p;
  EXPECT_EQ(E_OUTOFMEMORY, ParseVariant(p, many));
  EXPECT_NE(std::u16string::npos, ThreadDescription().find(u"add up to more than")) << Narrow(ThreadDescription());

  // Within the budget, each message counts from 0 again: three arrays of the largest count read in two messages
  // in turn, elements the text leaves out empty.
  static_assert(3 * static_cast<std::uint64_t>(kMaxSafeArrayXmlCount) <= kMaxVariantXmlMessageElements);
  static_assert(6 * static_cast<std::uint64_t>(kMaxSafeArrayXmlCount) > kMaxVariantXmlMessageElements);
  std::u16string three = u"<Variant vt=\"8204\"><SafeArray lbound=\"0\" count=\"3\" type=\"12\">";
  for (int i = 0; i < 3; ++i)
    three += u"<Variant vt=\"8195\"><SafeArray lbound=\"1\" count=\"" +
             Utf8ToUtf16(std::to_string(kMaxSafeArrayXmlCount)) +
             u"\" type=\"3\"><SAData>5</SAData><SAData>6</SAData></SafeArray></Variant>";
  three += u"</SafeArray></Variant>";
  for (int message = 0; message < 2; ++message) {
    RuleParser q;
    ASSERT_EQ(S_OK, ParseVariant(q, three)) << message << Narrow(ThreadDescription());
    const VARIANT& outer = q.handler.variant.Value();
    ASSERT_EQ(VT_ARRAY | VT_VARIANT, outer.vt);
    const VARIANT& v = static_cast<VARIANT*>(outer.parray->pvData)[2];
    ASSERT_EQ(VT_ARRAY | VT_I4, v.vt);
    LONG upper = 0;
    ASSERT_EQ(S_OK, SafeArrayGetUBound(v.parray, 1, &upper));
    EXPECT_EQ(kMaxSafeArrayXmlCount, upper);  // the full count in the end
    EXPECT_EQ(5, static_cast<LONG*>(v.parray->pvData)[0]);
    EXPECT_EQ(6, static_cast<LONG*>(v.parray->pvData)[1]);
    EXPECT_EQ(0, static_cast<LONG*>(v.parray->pvData)[2]);
  }
}

// Elements arriving one by one past the first room: every one lands at its place.
TEST(VariantXmlBudget, ArraysGrowAsTheirElementsArrive) {
  std::u16string xml = u"<Variant vt=\"8204\"><SafeArray lbound=\"0\" count=\"100\" type=\"12\">";
  for (int i = 0; i < 100; ++i) xml += u"<Variant vt=\"3\" value=\"" + Utf8ToUtf16(std::to_string(i)) + u"\"/>";
  xml += u"</SafeArray></Variant>";
  RuleParser p;
  ASSERT_EQ(S_OK, ParseVariant(p, xml)) << Narrow(ThreadDescription());
  const VARIANT& v = p.handler.variant.Value();
  ASSERT_EQ(VT_ARRAY | VT_VARIANT, v.vt);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(i, static_cast<VARIANT*>(v.parray->pvData)[i].lVal) << i;
}

TEST(VariantXmlRead, DictionaryOfDatums) {
  RuleParser p;
  ASSERT_EQ(S_OK, p.Parse(std::u16string_view(
                      u"<Request><Params><Datum id=\"K1\" vt=\"5\" value=\"0.25\"/><Datum vt=\"8\" value=\"none\"/>"
                      u"</Params></Request>")))
      << Narrow(ThreadDescription());
  IDictionary* d = p.handler.params.Dictionary();
  ASSERT_NE(nullptr, d);
  LONG n = 0;
  d->get_Count(&n);
  EXPECT_EQ(2, n);
  VariantHolder key = VariantHolder::FromString(u"K1"), value;
  ASSERT_EQ(S_OK, d->get_Item(key.Get(), value.put()));
  EXPECT_EQ(VT_R8, value.Get()->vt);
  EXPECT_EQ(0.25, value.Get()->dblVal);
  VariantHolder empty = VariantHolder::FromString(u"");  // a Datum without "id" has the empty key
  ASSERT_EQ(S_OK, d->get_Item(empty.Get(), value.put()));
  EXPECT_EQ(u"none", std::u16string(value.Get()->bstrVal));
}

TEST(VariantXmlRead, DuplicateDatumIdsFailTheParse) {
  RuleParser p;
  SetErrorInfo(0, nullptr);
  HRESULT hr = p.Parse(std::u16string_view(
      u"<Request><Params><Datum id=\"K\" vt=\"3\" value=\"1\"/><Datum id=\"K\" vt=\"3\" value=\"2\"/></Params></Request>"));
  EXPECT_EQ(CTL_E_KEY_ALREADY_EXISTS, hr);
  std::u16string d = ThreadDescription();
  EXPECT_NE(std::u16string::npos, d.find(u"This key is already associated with an element of this collection"))
      << Narrow(d);
}

TEST(VariantXmlRead, DictionaryCreationFailure) {
  RuleParser p;
  SetDictionaryCreationFailureForTesting(E_OUTOFMEMORY);
  HRESULT hr = p.Parse(std::u16string_view(u"<Request><Params/></Request>"));
  SetDictionaryCreationFailureForTesting(S_OK);
  EXPECT_EQ(E_OUTOFMEMORY, hr);
  EXPECT_NE(std::u16string::npos, ThreadDescription().find(u"Desc=\"Error creating Dictionary Object\""));
}

TEST(VariantXmlWrite, TextForms) {
  auto write = [](const VARIANT& v) {
    RecordingWriter w;
    EXPECT_EQ(S_OK, VariantWriter(w).Write(v));
    return w.xml;
  };
  VariantHolder r8 = VariantHolder::FromR8(0.1);
  EXPECT_EQ(u"<Variant value=\"0.100000000000000005551115\" vt=\"5\"/>", write(*r8));
  VariantHolder big = VariantHolder::FromR8(1e300);
  EXPECT_EQ(u"<Variant value=\"1.00000000000000005250476e+300\" vt=\"5\"/>", write(*big));
  VariantHolder cy;
  cy.Get()->vt = VT_CY;
  cy.Get()->cyVal.int64 = 10000;
  EXPECT_EQ(u"<Variant value=\"10000 0\" vt=\"6\"/>", write(*cy));
  VariantHolder yes = VariantHolder::FromBool(true);
  EXPECT_EQ(u"<Variant value=\"true\" vt=\"11\"/>", write(*yes));
  VariantHolder absent;
  absent.Get()->vt = VT_BSTR;
  absent.Get()->bstrVal = nullptr;
  EXPECT_EQ(u"<Variant value=\"\" vt=\"8\"/>", write(*absent));
  VariantHolder unk;
  unk.Get()->vt = VT_UNKNOWN;
  unk.Get()->punkVal = nullptr;
  EXPECT_EQ(u"<Variant value=\"\" vt=\"13\"/>", write(*unk));
}

TEST(VariantXmlWrite, WritesUnderADecimalCommaLocale) {
  struct Comma : std::numpunct<wchar_t> {
    wchar_t do_decimal_point() const override { return L','; }
  };
  std::locale saved = std::locale::global(std::locale(std::locale::classic(), new Comma));
  RecordingWriter w;
  VariantHolder r8 = VariantHolder::FromR8(2.5);
  HRESULT hr = VariantWriter(w).Write(*r8);
  std::locale::global(saved);
  ASSERT_EQ(S_OK, hr);
  EXPECT_EQ(u"<Variant value=\"2.5\" vt=\"5\"/>", w.xml);
}

TEST(VariantXmlWrite, ExampleArrayOfVariants) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  auto* e = static_cast<VARIANT*>(sa->pvData);
  e[0].vt = VT_R8;
  e[0].dblVal = 1.5;
  e[1].vt = VT_BSTR;
  e[1].bstrVal = SysAllocString(u"abc");
  VariantHolder v;
  v.Get()->vt = VT_ARRAY | VT_VARIANT;
  v.Get()->parray = sa;
  RecordingWriter w;
  ASSERT_EQ(S_OK, VariantWriter(w).Write(*v));
  EXPECT_EQ(u"<Variant value=\"\" vt=\"8204\"><SafeArray count=\"2\" lbound=\"0\" type=\"12\"><Variant value=\"1.5\" vt=\"5\"/>"
            u"<Variant value=\"abc\" vt=\"8\"/></SafeArray></Variant>",
            w.xml);
}

// An array of more elements than "count" (a 32-bit integer) can say is refused, not written with a wrapped
// count. Its 2 GiB of data are only reserved, never touched.
TEST(VariantXmlWrite, RefusesAnArrayWhoseCountDoesNotFitAnInteger) {
  constexpr ULONG kElements = 0x80000000u;
  SAFEARRAY* huge = SafeArrayCreateVector(VT_UI1, -2147483647 - 1, kElements);
  if (!huge) GTEST_SKIP() << "cannot reserve an array of 2 GiB";
  VariantHolder v;
  v.Get()->vt = VT_ARRAY | VT_UI1;
  v.Get()->parray = huge;
  RecordingWriter w;
  EXPECT_EQ(E_INVALIDARG, VariantWriter(w).Write(*v));
  EXPECT_NE(std::u16string::npos, ThreadDescription().find(u"Safe array of 2147483648 elements is too long"))
      << Narrow(ThreadDescription());
  EXPECT_EQ(std::u16string::npos, w.xml.find(u"SafeArray")) << "nothing of the array is written";
}

TEST(VariantXmlWrite, RefusesTwoDimensionalArraysAndPassesWriterFailures) {
  SAFEARRAYBOUND b[2] = {{2, 0}, {2, 0}};
  VariantHolder v;
  v.Get()->vt = VT_ARRAY | VT_I4;
  v.Get()->parray = SafeArrayCreate(VT_I4, 2, b);
  RecordingWriter w;
  EXPECT_EQ(E_INVALIDARG, VariantWriter(w).Write(*v));
  EXPECT_NE(std::u16string::npos, ThreadDescription().find(u"Safe array is not a 1-Dimensional vector"));

  VariantHolder one;
  one.Get()->vt = VT_ARRAY | VT_I4;
  one.Get()->parray = SafeArrayCreateVector(VT_I4, 0, 3);
  for (int n = 0; n < 9; ++n) {
    RecordingWriter failing;
    failing.failAtCall = n;
    EXPECT_EQ(E_FAIL, VariantWriter(failing).Write(*one)) << n;
  }
  // The array is not left locked after a failure.
  EXPECT_EQ(S_OK, SafeArrayDestroy(one.Get()->parray));
  one.Get()->vt = VT_EMPTY;
}

}  // namespace

namespace {

TEST(VariantXmlWrite, EachAllocationFailingInTurn) {
  RuleParser p;
  ASSERT_EQ(S_OK, ParseVariant(p, u"<Variant vt=\"8204\"><SafeArray count=\"2\" lbound=\"0\" type=\"12\">"
                                  u"<Variant value=\"abc\" vt=\"8\"/><Variant vt=\"8195\"><SafeArray count=\"1\" "
                                  u"lbound=\"0\" type=\"3\"><SAData>4</SAData></SafeArray></Variant></SafeArray></Variant>"));
  bool succeeded = false;
  for (LONG n = 0; n < 200 && !succeeded; ++n) {
    RecordingWriter w;
    GxFailAllocationAfter(n);
    HRESULT hr = VariantWriter(w).Write(p.handler.variant.Value());
    GxFailAllocationAfter(-1);
    if (SUCCEEDED(hr)) succeeded = true;
    else EXPECT_EQ(E_OUTOFMEMORY, hr) << n;
  }
  EXPECT_TRUE(succeeded);
}

}  // namespace

namespace {

// A parser that gives its own "Variant" and "Datum" handlers for those elements at the document level.
struct OneValueParser : SimpleVariantSchema {
  VariantHandler<SimpleVariantSchema> variant;
  DatumHandlerT<SimpleVariantSchema> datum;
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** h) override {
    if (id == SimpleVariantSchema::kVariantXmlIds.variant) *h = &variant;
    else if (id == SimpleVariantSchema::kVariantXmlIds.datum) *h = &datum;
    else return E_INVALIDARG;
    return S_OK;
  }
};

// The text as an attribute value that the reader gives back as it is (character references for what it would
// otherwise change or refuse).
std::u16string Escaped(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\t': out += u"&#9;"; break;
      case u'\n': out += u"&#10;"; break;
      case u'\r': out += u"&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

std::u16string BstrText(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : u"<null>"; }

// The value VariantXmlRead makes of the UTF-16 text, written as text (the key, for a BSTR, its exact units).
std::u16string ExpectedValue(VARTYPE vt, std::u16string_view text) {
  VARIANT v;
  VariantInit(&v);
  bool outOfMemory = false;
  if (!VariantXmlRead(vt, text, vt == VT_DECIMAL ? static_cast<void*>(&v.decVal) : &v.lVal, &outOfMemory))
    return u"<unread>";
  v.vt = vt;
  std::u16string out = vt == VT_BSTR ? BstrText(v.bstrVal) : VariantXmlText(v);
  VariantClear(&v);
  return out;
}

std::u16string ReadValue(const VARIANT& v) { return v.vt == VT_BSTR ? BstrText(v.bstrVal) : VariantXmlText(v); }

// Value texts the reader gives as UTF-8 and the handlers read from it: every type reads each of them as
// VariantXmlRead reads the same text in UTF-16, to the last bit and unit, through the parser and through the
// UTF-8 reading itself; a "Datum" key is the text itself.
const std::u16string kValueTexts[] = {
    u"0.25", u"1042", u" 2.5 ", u"  -17", u"+3", u"-0", u"1e3", u"0.1234567890123456", u"", u" ", u"abc",
    u"\t1.5", u"1.5\n", u"TRUE", u"true\u00E9", u"tr\u00FCe", u"caf\u00E9", u"\u00E9 5", u"5\u00E9",
    u"\u00A05", u"\u4E2D\u6587 12", u"12\u4E2D", u"\uFF14\uFF12", u"1.5\u20AC", u"\U0001F600", u"7\U0001F600",
    u"\U0001F600 7", u"\U00010348\U0010FFFD", u"1 2 3 4", u"0 7\u00E9 1 0", u"a&b<c\"d",
    std::u16string(40, u'\u00E9'), std::u16string(70, u'0') + u"2.5", std::u16string(63, u'x') + u"\u4E2D",
    std::u16string(30, u'\u4E2D') + u"1",
};
const VARTYPE kTextTypes[] = {VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR, VT_ERROR, VT_BOOL, VT_DECIMAL, VT_UI1};

TEST(VariantXmlReadUtf8, EveryTypeReadsEachTextAsItsUtf16Form) {
  for (const std::u16string& text : kValueTexts) {
    const std::string utf8 = Utf16ToUtf8(text);
    for (VARTYPE vt : kTextTypes) {
      SCOPED_TRACE(Narrow(text) + " vt " + std::to_string(vt));
      const std::u16string want = ExpectedValue(vt, text);
      OneValueParser p;
      const std::u16string xml =
          u"<Variant vt=\"" + Utf8ToUtf16(std::to_string(vt)) + u"\" value=\"" + Escaped(text) + u"\"/>";
      ASSERT_EQ(S_OK, p.Parse(xml)) << Narrow(ThreadDescription());
      EXPECT_EQ(vt, p.variant.Value().vt);
      EXPECT_EQ(Narrow(want), Narrow(ReadValue(p.variant.Value())));
      EXPECT_EQ(want, ReadValue(p.variant.Value()));

      VARIANT direct;
      VariantInit(&direct);
      bool outOfMemory = true;
      ASSERT_TRUE(VariantXmlRead(vt, std::string_view(utf8), vt == VT_DECIMAL ? static_cast<void*>(&direct.decVal)
                                                                              : &direct.lVal, &outOfMemory));
      EXPECT_FALSE(outOfMemory);
      direct.vt = vt;
      EXPECT_EQ(want, ReadValue(direct));
      VariantClear(&direct);
    }
    double fromUtf16 = 0, fromUtf8 = 0;
    const bool plain = VariantXmlReadPlainDecimal(text, &fromUtf16);
    EXPECT_EQ(plain, VariantXmlReadPlainDecimal(std::string_view(utf8), &fromUtf8)) << Narrow(text);
    if (plain) {
      EXPECT_EQ(fromUtf16, fromUtf8) << Narrow(text);
    }
  }
}

TEST(VariantXmlReadUtf8, DatumKeyAndStringValueAreTheTextWithItsExactLength) {
  for (const std::u16string& text : kValueTexts) {
    SCOPED_TRACE(Narrow(text));
    OneValueParser p;
    const std::u16string e = Escaped(text);
    ASSERT_EQ(S_OK, p.Parse(u"<Datum id=\"" + e + u"\" vt=\"8\" value=\"" + e + u"\"/>")) << Narrow(ThreadDescription());
    ASSERT_EQ(VT_BSTR, p.datum.Key().vt);
    EXPECT_EQ(text, BstrText(p.datum.Key().bstrVal));
    ASSERT_EQ(VT_BSTR, p.datum.Value().vt);
    EXPECT_EQ(text, BstrText(p.datum.Value().bstrVal));
    BSTR direct = VariantXmlBstrFromUtf8(Utf16ToUtf8(text));
    EXPECT_EQ(text, BstrText(direct));
    SysFreeString(direct);
  }
  // Without "id" and "value": the empty key and the value of the empty text.
  OneValueParser p;
  ASSERT_EQ(S_OK, p.Parse(std::u16string_view(u"<Datum vt=\"8\"/>")));
  EXPECT_EQ(u"", BstrText(p.datum.Key().bstrVal));
  EXPECT_EQ(u"", BstrText(p.datum.Value().bstrVal));
  ASSERT_EQ(S_OK, p.Parse(std::u16string_view(u"<Variant vt=\"5\"/>")));
  EXPECT_EQ(VT_R8, p.variant.Value().vt);
  EXPECT_EQ(0.0, p.variant.Value().dblVal);
}

// Called with UTF-16 (as a caller other than the parser may), the handlers read every text as before, lone
// surrogates included.
TEST(VariantXmlReadUtf8, Utf16AttributesStillReadAsTheirText) {
  const std::u16string texts[] = {
      u"a\xD800" u"b", u"\xDC00", u"\xD83D\xDE00\xD800", u"x\xDBFF", u"\xD800\xD800\xDC00", u"12\xD800", u" 1.5\xDFFF",
      u"caf\u00E9", std::u16string(50, u'\xD800'),
  };
  const VariantXmlIds& ids = SimpleVariantSchema::kVariantXmlIds;
  DatumHandlerT<SimpleVariantSchema> h;
  for (const std::u16string& text : texts) {
    for (VARTYPE vt : kTextTypes) {
      SCOPED_TRACE(Narrow(text) + " vt " + std::to_string(vt));
      ASSERT_EQ(S_OK, h.Start(ids.datum));
      SAXSchemaValue type, value;
      ASSERT_EQ(S_OK, SAXSchemaConvertValue(SAX_SCHEMA_TYPE_INT, Utf8ToUtf16(std::to_string(vt)).c_str(),
                                            static_cast<LONG>(std::to_string(vt).size()), &type));
      ASSERT_EQ(S_OK, SAXSchemaConvertValue(SAX_SCHEMA_TYPE_STRING, text.c_str(), static_cast<LONG>(text.size()), &value));
      ASSERT_EQ(S_OK, h.Attribute(ids.vt, type));
      ASSERT_EQ(S_OK, h.Attribute(ids.value, value));
      ASSERT_EQ(S_OK, h.Attribute(ids.id, value));
      ASSERT_EQ(S_OK, h.End(ids.datum));
      EXPECT_EQ(ExpectedValue(vt, text), ReadValue(h.Value()));
      EXPECT_EQ(text, BstrText(h.Key().bstrVal));
    }
  }
}

// A string beyond ASCII takes a second allocation for its own length: each allocation failing in turn fails
// the parse with E_OUTOFMEMORY and leaks nothing (the sanitizer build checks), until the parse succeeds.
TEST(VariantXmlReadUtf8, EachAllocationFailingInTurn) {
  const std::u16string xml = u"<Datum id=\"cl\u00E9 \U0001F600\" vt=\"8\" value=\"\u4E2D\u6587 text\"/>";
  bool succeeded = false;
  for (LONG n = 0; n < 50 && !succeeded; ++n) {
    OneValueParser p;
    GxFailAllocationAfter(n);
    const HRESULT hr = p.Parse(xml);
    GxFailAllocationAfter(-1);
    if (SUCCEEDED(hr)) {
      succeeded = true;
      EXPECT_EQ(u"cl\u00E9 \U0001F600", BstrText(p.datum.Key().bstrVal));
      EXPECT_EQ(u"\u4E2D\u6587 text", BstrText(p.datum.Value().bstrVal));
    } else {
      EXPECT_EQ(E_OUTOFMEMORY, hr) << n;
    }
  }
  EXPECT_TRUE(succeeded);
}

}  // namespace
