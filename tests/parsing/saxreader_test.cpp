// The SAX reader: callbacks, names, positions, refusal of DTDs and the failure codes, fed whole and in chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "tests/parsing/saxrecorder.h"

namespace {

using Events = std::vector<std::u16string>;

constexpr int kChunkSizes[] = {0, 1, 2, 3, 7, 64};

TEST(SaxReader, ReportsElementsAttributesAndTextInOrder) {
  const std::u16string text =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<R a=\"1\" b='x&amp;y' c=\"\">hi &lt;there&gt;<C/>\u00e9\U0001F600</R>";
  const Events expected = {u"startDocument", u"start R a=1 b=x&y c=", u"chars hi <there>", u"start C", u"end C",
                           u"chars \u00e9\U0001F600", u"end R", u"endDocument"};
  for (int chunk : kChunkSizes) {
    auto rec = SaxRecorder::Create();
    ASSERT_EQ(S_OK, SaxParse(text, rec.Get(), chunk)) << chunk;
    EXPECT_EQ(expected, rec->events) << "chunk " << chunk;
  }
}

TEST(SaxReader, ReportsLocalNamesWithNamespaceProcessing) {
  auto rec = SaxRecorder::Create();
  ASSERT_EQ(S_OK, SaxParse(u"<p:R xmlns:p=\"urn:x\" p:a=\"1\" b=\"2\"><p:C/></p:R>", rec.Get()));
  const Events expected = {u"startDocument", u"prefix p=urn:x", u"start R {urn:x} q=p:R a=1 b=2",
                           u"start C {urn:x} q=p:C", u"end C {urn:x} q=p:C", u"end R {urn:x} q=p:R", u"endDocument"};
  EXPECT_EQ(expected, rec->events);
}

// End tags get the names of their own start tags, also when elements of the same local name nest and when
// names are not ASCII, whatever the chunks expat is fed.
TEST(SaxReader, EndTagsGetTheNamesOfTheirStartTags) {
  const std::u16string text =
      u"<A xmlns:p=\"urn:x\" xmlns:q=\"urn:y\"><p:A><q:A>t</q:A><\u00c9l\u00e9ment/></p:A><B/></A>";
  const Events expected = {u"startDocument", u"prefix p=urn:x", u"prefix q=urn:y", u"start A",
                           u"start A {urn:x} q=p:A", u"start A {urn:y} q=q:A", u"chars t", u"end A {urn:y} q=q:A",
                           u"start \u00c9l\u00e9ment", u"end \u00c9l\u00e9ment", u"end A {urn:x} q=p:A",
                           u"start B", u"end B", u"end A", u"endDocument"};
  for (int chunk : kChunkSizes) {
    auto rec = SaxRecorder::Create();
    ASSERT_EQ(S_OK, SaxParse(text, rec.Get(), chunk)) << chunk;
    EXPECT_EQ(expected, rec->events) << "chunk " << chunk;
  }
}

// Names are copied in one pass while the reused buffers have room for them and the general way otherwise:
// element and attribute names of every length up to well past the buffers' first size (64 units), ASCII,
// not ASCII at either end, and with a namespace, nested so that each start tag finds the buffer part filled.
TEST(SaxReader, NamesOfEveryLengthAroundTheBuffersRoomComeBackWhole) {
  for (size_t length = 1; length <= 140; ++length) {
    SCOPED_TRACE(length);
    std::u16string ascii(length, u'n');
    for (size_t i = 0; i < length; ++i) ascii[i] = static_cast<char16_t>(u'a' + i % 26);
    std::u16string wide = ascii;
    wide.back() = u'\u00e9';
    std::u16string wideFirst = ascii;
    wideFirst.front() = u'\u00c9';
    std::u16string text = u"<" + ascii + u" xmlns:p=\"urn:x\" " + ascii + u"=\"1\" p:" + wide + u"=\"2\" " + wideFirst +
                          u"=\"3\"><p:" + ascii + u" " + wide + u"=\"4\"><" + wideFirst + u" " + ascii + u"=\"5\"/></p:" +
                          ascii + u"></" + ascii + u">";
    const Events expected = {u"startDocument",
                             u"prefix p=urn:x",
                             u"start " + ascii + u" " + ascii + u"=1 " + wide + u"=2 " + wideFirst + u"=3",
                             u"start " + ascii + u" {urn:x} q=p:" + ascii + u" " + wide + u"=4",
                             u"start " + wideFirst + u" " + ascii + u"=5",
                             u"end " + wideFirst,
                             u"end " + ascii + u" {urn:x} q=p:" + ascii,
                             u"end " + ascii,
                             u"endDocument"};
    for (int chunk : {0, 5}) {
      auto rec = SaxRecorder::Create();
      ASSERT_EQ(S_OK, SaxParse(text, rec.Get(), chunk));
      EXPECT_EQ(expected, rec->events) << "chunk " << chunk;
    }
  }
}

// The text is converted a block of units at a time while it is ASCII: a unit that is not (two bytes, three
// bytes, a surrogate pair) at every place of a long run of ASCII, in a value and in character data, comes
// back whole, and a lone surrogate there is found at its own column.
TEST(SaxReader, WideUnitsAtEveryPlaceOfALongAsciiRunComeBackWhole) {
  const std::u16string wideUnits[] = {u"\u00e9", u"\u20ac", u"\U0001F600"};
  for (size_t at = 0; at <= 40; ++at) {
    for (const std::u16string& wide : wideUnits) {
      SCOPED_TRACE(std::to_string(at) + " " + std::to_string(wide.size()));
      std::u16string run(40, u'x');
      for (size_t i = 0; i < run.size(); ++i) run[i] = static_cast<char16_t>(u'a' + i % 26);
      const std::u16string value = run.substr(0, at) + wide + run.substr(at);
      auto rec = SaxRecorder::Create();
      ASSERT_EQ(S_OK, SaxParse(u"<A v=\"" + value + u"\">" + value + u"</A>", rec.Get()));
      const Events expected = {u"startDocument", u"start A v=" + value, u"chars " + value, u"end A",
                               u"endDocument"};
      EXPECT_EQ(expected, rec->events);
    }
    SCOPED_TRACE(std::to_string(at) + " lone surrogate");
    std::u16string text = u"<A>" + std::u16string(40, u'a') + u"</A>";
    text.insert(3 + at, 1, u'\xDC00');
    auto rec = SaxRecorder::Create();
    EXPECT_EQ(SAX_E_LONE_SURROGATE, SaxParse(text, rec.Get()));
    EXPECT_EQ(1, rec->fatalLine);
    EXPECT_EQ(static_cast<int>(4 + at), rec->fatalCol);
  }
}

TEST(SaxReader, LocatorGivesOneBasedPositionAfterTheTag) {
  auto rec = SaxRecorder::Create();
  rec->withPositions = true;
  ASSERT_EQ(S_OK, SaxParse(u"<Case>\r\n  <A x=\"1\"\n/></Case>", rec.Get()));
  const Events expected = {u"startDocument", u"start Case @1:7",  u"chars \n  ", u"start A x=1 @3:3",
                           u"end A @3:3",    u"end Case @3:10", u"endDocument @3:10"};
  EXPECT_EQ(expected, rec->events);
}

// A handler that keeps the locator after the parse keeps the last position; later parses on the same thread
// (which reuse the reader's internals) do not move it, nor does the kept locator disturb them.
TEST(SaxReader, KeptLocatorKeepsTheDocumentEndAfterTheParse) {
  auto first = SaxRecorder::Create();
  ASSERT_EQ(S_OK, SaxParse(u"<Case>\n  <A/>\n</Case>\n\n", first.Get()));
  ASSERT_NE(nullptr, first->Locator());
  for (int round = 0; round < 2; ++round) {
    auto later = SaxRecorder::Create();
    later->withPositions = true;
    ASSERT_EQ(S_OK, SaxParse(u"<B>\n\n\n\n<C/></B>", later.Get()));
    const Events expected = {u"startDocument", u"start B @1:4", u"chars \n\n\n\n", u"start C @5:5", u"end C @5:5",
                             u"end B @5:9", u"endDocument @5:9"};
    EXPECT_EQ(expected, later->events);
    int line = 0, col = 0;
    EXPECT_EQ(S_OK, first->Locator()->getLineNumber(&line));
    EXPECT_EQ(S_OK, first->Locator()->getColumnNumber(&col));
    EXPECT_EQ(5, line);  // the end of the text
    EXPECT_EQ(1, col);
  }
}

struct BadCase {
  const char* what;
  std::u16string text;
  HRESULT hr;
  int line, col;
};

// Malformed and refused texts: the failure code, and the position the error handler was given.
const BadCase kBadCases[] = {
    {"unclosed tag", u"<A><B></A>", SaxErrorFromExpat(7 /*XML_ERROR_TAG_MISMATCH*/), 1, 9},
    {"unclosed document", u"<A>", SaxErrorFromExpat(3 /*XML_ERROR_NO_ELEMENTS*/), 1, 4},
    {"mismatched end tag", u"<A>\n</B>", SaxErrorFromExpat(7), 2, 3},
    {"bad character in name", u"<A\u0001/>", SaxErrorFromExpat(4 /*XML_ERROR_INVALID_TOKEN*/), 1, 3},
    {"text after the root", u"<A/>junk", SaxErrorFromExpat(9 /*XML_ERROR_JUNK_AFTER_DOC_ELEMENT*/), 1, 5},
    {"empty text", u"", SaxErrorFromExpat(3), 1, 1},
    {"undefined entity", u"<A>&bogus;</A>", SaxErrorFromExpat(11 /*XML_ERROR_UNDEFINED_ENTITY*/), 1, 4},
    {"unbound prefix", u"<p:A/>", SaxErrorFromExpat(27 /*XML_ERROR_UNBOUND_PREFIX*/), 1, 1},
    {"duplicate attribute", u"<A x=\"1\" x=\"2\"/>", SaxErrorFromExpat(8 /*XML_ERROR_DUPLICATE_ATTRIBUTE*/), 1, 10},
    {"NUL character", std::u16string(u"<A>x", 4) + u'\0' + u"</A>", SaxErrorFromExpat(4), 1, 5},
    {"lone high surrogate", u"<A>\n ab\xD800</A>", SAX_E_LONE_SURROGATE, 2, 4},
    {"lone low surrogate", u"<A>\xDC00</A>", SAX_E_LONE_SURROGATE, 1, 4},
    {"internal DTD", u"<?xml version=\"1.0\"?>\n<!DOCTYPE A [<!ENTITY e \"x\">]><A>&e;</A>", SAX_E_DTD_PROHIBITED, 2, 1},
    {"external DTD", u"<!DOCTYPE A SYSTEM \"/etc/passwd\"><A/>", SAX_E_DTD_PROHIBITED, 1, 1},
};

TEST(SaxReader, MalformedTextFailsWithCodeAndPosition) {
  for (const BadCase& c : kBadCases) {
    for (int chunk : kChunkSizes) {
      auto rec = SaxRecorder::Create();
      HRESULT hr = SaxParse(c.text, rec.Get(), chunk);
      SCOPED_TRACE(std::string(c.what) + " chunk " + std::to_string(chunk));
      EXPECT_EQ(c.hr, hr);
      EXPECT_EQ(1, rec->fatalCalls);
      EXPECT_EQ(c.hr, rec->fatalHr);
      EXPECT_EQ(c.line, rec->fatalLine);
      EXPECT_EQ(c.col, rec->fatalCol);
      EXPECT_FALSE(rec->fatalMessage.empty());
      for (const auto& e : rec->events) EXPECT_NE(u"endDocument", e);
    }
  }
}

TEST(SaxReader, ExpatMessageIsPassedToTheErrorHandler) {
  auto rec = SaxRecorder::Create();
  EXPECT_EQ(SaxErrorFromExpat(7), SaxParse(u"<A></B>", rec.Get()));
  EXPECT_EQ(u"mismatched tag", rec->fatalMessage);
  EXPECT_GE(SaxErrorFromExpat(7), SAX_E_FIRST);
  EXPECT_LE(SaxErrorFromExpat(7), SAX_E_LAST);
}

TEST(SaxReader, FailingContentCallbackStopsTheParseWithItsCode) {
  auto rec = SaxRecorder::Create();
  rec->failName = u"B";
  rec->failStartOn = static_cast<HRESULT>(0x80041234u);
  EXPECT_EQ(static_cast<HRESULT>(0x80041234u), SaxParse(u"<A><B/><C/></A>", rec.Get()));
  const Events expected = {u"startDocument", u"start A", u"start B"};
  EXPECT_EQ(expected, rec->events);
  EXPECT_EQ(1, rec->fatalCalls);
  EXPECT_EQ(static_cast<HRESULT>(0x80041234u), rec->fatalHr);
}

// An exception out of a content callback keeps the failure it stands for.
TEST(SaxReader, AnExceptionInAContentCallbackIsReportedAsTheFailureItCarries) {
  BSTR outOfMemory = GetSystemMessageText(E_OUTOFMEMORY);
  const struct {
    const char* what;
    SaxRecorder::Throw kind;
    HRESULT hr;
    std::u16string message;
  } cases[] = {
      {"bad_alloc", SaxRecorder::Throw::kBadAlloc, E_OUTOFMEMORY, outOfMemory},
      {"_com_error", SaxRecorder::Throw::kComError, E_ACCESSDENIED, u"The tank is locked"},
      {"other", SaxRecorder::Throw::kOther, E_UNEXPECTED, u"The content handler stopped the parse"},
  };
  SysFreeString(outOfMemory);
  for (const auto& c : cases) {
    auto rec = SaxRecorder::Create();
    rec->failName = u"B";
    rec->throwOnStart = c.kind;
    rec->throwText = u"The tank is locked";
    EXPECT_EQ(c.hr, SaxParse(u"<A><B/><C/></A>", rec.Get())) << c.what;
    EXPECT_EQ(c.hr, rec->fatalHr) << c.what;
    EXPECT_EQ(c.message, rec->fatalMessage) << c.what;
    EXPECT_EQ(1, rec->fatalCalls) << c.what;
  }
}

TEST(SaxReader, EncodingDeclarationInTheTextIsIgnored) {
  auto rec = SaxRecorder::Create();
  ASSERT_EQ(S_OK, SaxParse(u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><A>\u20ac</A>", rec.Get()));
  EXPECT_EQ(u"chars \u20ac", rec->events[2]);
  auto bom = SaxRecorder::Create();
  EXPECT_EQ(S_OK, SaxParse(u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><A/>", bom.Get()));
}

TEST(SaxReader, RefusesInputThatIsNotAString) {
  ComPtr<ISAXXMLReader> reader;
  ASSERT_EQ(S_OK, CreateSAXXMLReader(reader.put()));
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  EXPECT_EQ(SAX_E_BAD_INPUT, reader->parse(v));
  EXPECT_EQ(E_NOTIMPL, reader->parseURL(u"/etc/passwd"));
}

// A parse with handlers given for it alone reports to them what a parse with them put into the reader reports,
// fed whole or in the reader's chunks, and leaves the reader's own handlers unused and in place.
TEST(SaxReader, AParseWithItsOwnHandlersReportsToThemAlone) {
  const std::u16string texts[] = {u"<R a=\"1\"><C>t&amp;u</C><?p d?></R>", u"<R>\n <C></R>"};
  for (const std::u16string& text : texts) {
    for (int chunk : {0, 3}) {
      SCOPED_TRACE(chunk);
      auto expected = SaxRecorder::Create();
      expected->withPositions = true;
      const HRESULT expectedHr = SaxParse(text, expected.Get(), chunk);
      ComPtr<ISAXXMLReader> reader;
      ASSERT_EQ(S_OK, CreateSAXXMLReader(reader.put()));
      auto own = SaxRecorder::Create();
      reader->putContentHandler(own.Get());
      reader->putErrorHandler(own.Get());
      if (chunk > 0) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = chunk;
        ASSERT_EQ(S_OK, reader->putProperty(u"gx-feed-chunk-bytes", v));
      }
      auto given = SaxRecorder::Create();
      given->withPositions = true;
      BStr b(text);
      EXPECT_EQ(expectedHr, SAXParseWithHandlers(reader.Get(), given.Get(), nullptr, given.Get(), b.Get()));
      EXPECT_EQ(expected->events, given->events);
      EXPECT_EQ(expected->fatalCalls, given->fatalCalls);
      EXPECT_EQ(expected->fatalHr, given->fatalHr);
      EXPECT_EQ(expected->fatalMessage, given->fatalMessage);
      EXPECT_EQ(expected->fatalLine, given->fatalLine);
      EXPECT_EQ(expected->fatalCol, given->fatalCol);
      EXPECT_TRUE(own->events.empty());
      EXPECT_EQ(0, own->fatalCalls);
      ComPtr<ISAXContentHandler> content;
      ComPtr<ISAXErrorHandler> errors;
      reader->getContentHandler(content.put());
      reader->getErrorHandler(errors.put());
      EXPECT_EQ(static_cast<ISAXContentHandler*>(own.Get()), content.Get());
      EXPECT_EQ(static_cast<ISAXErrorHandler*>(own.Get()), errors.Get());
    }
  }
}

TEST(SaxReader, CreationFailureHookMakesCreationFail) {
  SetSAXReaderCreationFailureForTesting(E_OUTOFMEMORY);
  ComPtr<ISAXXMLReader> reader;
  EXPECT_EQ(E_OUTOFMEMORY, CreateSAXXMLReader(reader.put()));
  EXPECT_FALSE(reader);
  SetSAXReaderCreationFailureForTesting(S_OK);
  EXPECT_EQ(S_OK, CreateSAXXMLReader(reader.put()));
}

}  // namespace

namespace {

// A CR LF is one line end wherever the pieces expat is fed are cut, between the two characters included.
TEST(SaxReader, ACrLfSplitBetweenPiecesIsOneLineEnd) {
  const std::u16string text = u"<A>\r\n<B/>\r\n<C/></A>";
  for (int chunk = 1; chunk <= static_cast<int>(text.size()); ++chunk) {
    auto rec = SaxRecorder::Create();
    rec->withPositions = true;
    ASSERT_EQ(S_OK, SaxParse(text, rec.Get(), chunk)) << chunk;
    const Events expected = {u"startDocument", u"start A @1:4", u"chars \n",   u"start B @2:5",
                             u"end B @2:5",    u"chars \n",      u"start C @3:5", u"end C @3:5",
                             u"end A @3:9",    u"endDocument @3:9"};
    EXPECT_EQ(expected, rec->events) << "pieces of " << chunk << " bytes";
  }
}

// Bytes of memory the machine can give now (MemAvailable), 0 when unknown.
std::uint64_t AvailableMemory() {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return 0;
  char line[256];
  std::uint64_t kib = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "MemAvailable: %llu kB", reinterpret_cast<unsigned long long*>(&kib)) == 1) break;
  std::fclose(f);
  return kib * 1024;
}

// A text whose UTF-8 form passes INT_MAX bytes reaches expat whole, in pieces: every character arrives, the
// line count after the text's CR LF line ends is right.
TEST(SaxReader, ATextOfMoreThanTwoGibibytesIsReadWhole) {
  // 3 UTF-8 bytes per character: 2^31 bytes and some in about 1.4 GiB of UTF-16 and 2 GiB of UTF-8, with the
  // reader's event buffers some 4.5 GiB at the peak.
  constexpr std::size_t kChars = (std::size_t{1} << 31) / 3 + 1000;
  constexpr std::uint64_t kNeeded = std::uint64_t{6} << 30;
  if (AvailableMemory() < kNeeded)
    GTEST_SKIP() << "needs about 6 GiB of free memory for a text of more than 2 GiB; the machine has "
                 << (AvailableMemory() >> 20) << " MiB";
  std::u16string_view head = u"<A>\r\n";
  std::u16string_view tail = u"\r\n<B/></A>";
  const UINT length = static_cast<UINT>(head.size() + kChars + tail.size());
  VARIANT input;
  input.vt = VT_BSTR;
  input.bstrVal = SysAllocStringLen(nullptr, length);
  if (!input.bstrVal) GTEST_SKIP() << "cannot allocate a text of more than 2 GiB";
  BSTR text = input.bstrVal;
  std::copy(head.begin(), head.end(), text);
  std::fill(text + head.size(), text + head.size() + kChars, u'\u4E2D');
  std::copy(tail.begin(), tail.end(), text + head.size() + kChars);

  auto rec = SaxRecorder::Create();
  rec->countCharsOnly = true;
  rec->withPositions = true;
  ComPtr<ISAXXMLReader> reader;
  ASSERT_EQ(S_OK, CreateSAXXMLReader(reader.put()));
  reader->putContentHandler(rec.Get());
  reader->putErrorHandler(rec.Get());
  const HRESULT hr = reader->parse(input);
  SysFreeString(input.bstrVal);
  ASSERT_EQ(S_OK, hr) << Utf16ToUtf8(rec->fatalMessage);
  EXPECT_EQ(kChars + 2, rec->charCount);  // the two line ends as "\n" each
  EXPECT_EQ(u'\n', rec->lastChar);
  EXPECT_NE(rec->events.end(), std::find(rec->events.begin(), rec->events.end(), u"start B @3:5"));
}

}  // namespace
