// The schema-driven parser: the content handler that the SAX reader calls, its element stack, the simple-
// element and ignore handlers, abort handling, the error callbacks and the value conversions.
//
// The file is longer than most (about 700 lines) because the content handler, its helper handlers and the
// value conversions form one unit: the conversions and table scans are the callbacks' fast path and share
// their private types.
//
// The success path builds no failure scope (a scope is opened only once a callback has failed), so a parse
// costs little more than the reader's own work; the records built on failure are those of the scopes named
// below. The functions every parse runs are marked hot, so that they lie together and a parse's code covers few
// cache lines.
#include "globalinclude/saxschemaparser.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "globalinclude/gxcomexception.h"
#include "platform/com/utf.h"
#include "platform/sax/sax.h"

namespace {

constexpr char16_t kStartElementScope[] = u"SAXSchemaParser::startElement()";
constexpr char16_t kEndElementScope[] = u"SAXSchemaParser::endElement()";

// A unit of either form as UTF-16 (a byte of a UTF-8 sequence becomes a unit above 0x7F). The number readers
// below take UTF-16 text or the reader's UTF-8 (C = char): they look at ASCII only, which both spell alike, and
// a byte of a UTF-8 sequence is never one of the ASCII units they look for.
inline char16_t Unit(char16_t c) { return c; }
inline char16_t Unit(char c) { return static_cast<unsigned char>(c); }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

bool IsNumberish(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'.' || c == u'+' ||
         c == u'-';
}

bool IsSimpleElementKind(LONG kind) { return kind >= SAX_SCHEMA_STRING_ELEMENT && kind <= SAX_SCHEMA_BOOL_ELEMENT; }
bool IsElementKind(LONG kind) { return kind == SAX_SCHEMA_COMPLEX || IsSimpleElementKind(kind); }
bool IsAttributeKind(LONG kind) { return kind >= SAX_SCHEMA_STRING_ATTRIBUTE && kind <= SAX_SCHEMA_BOOL_ATTRIBUTE; }

// Out of line, as ReadBool: the integer path, the usual one, stays short.
template <class C>
[[gnu::noinline]] double ReadReal(const C* text, LONG cch, bool& ok) {
  LONG i = 0;
  while (i < cch && IsBlank(Unit(text[i]))) ++i;
  bool negative = false;
  if (i < cch && (Unit(text[i]) == u'+' || Unit(text[i]) == u'-')) negative = Unit(text[i++]) == u'-';
  // Only the characters that can belong to a number are copied (on the stack for any usual number); reading
  // stops at the first other one.
  LONG end = i;
  while (end < cch && IsNumberish(Unit(text[end]))) ++end;
  const size_t len = static_cast<size_t>(end - i);
  char small[64];
  std::string large;
  char* narrow = small;
  if (len > sizeof small) {
    large.resize(len);
    narrow = large.data();
  }
  for (size_t k = 0; k < len; ++k) narrow[k] = static_cast<char>(text[i + static_cast<LONG>(k)]);
  double value = 0;
  const char* first = narrow;
  const char* last = first + len;
  // from_chars takes a sign of its own: a second sign ("+-1", "--5") would pass through it.
  auto [ptr, ec] = (len > 0 && narrow[0] == '-') ? std::from_chars_result{first, std::errc::invalid_argument}
                                                 : std::from_chars(first, last, value, std::chars_format::general);
  if (ptr == first) {
    ok = false;
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (ec == std::errc::result_out_of_range) {
    // Keep what strtod gives: an overflow is infinite, an underflow zero.
    bool big = false;
    for (const char* p = first; p < ptr; ++p)
      if (*p == 'e' || *p == 'E') {
        big = p + 1 < ptr && p[1] != '-';
        break;
      }
    value = big ? std::numeric_limits<double>::infinity() : 0.0;
  }
  ok = true;
  return negative ? -value : value;
}

template <class C>
[[gnu::noinline]] LONG ReadIntegerInGeneral(const C* text, LONG cch) {
  LONG i = 0;
  while (i < cch && IsBlank(Unit(text[i]))) ++i;
  bool negative = false;
  if (i < cch && (Unit(text[i]) == u'+' || Unit(text[i]) == u'-')) negative = Unit(text[i++]) == u'-';
  std::int64_t v = 0;
  constexpr std::int64_t kLimit = static_cast<std::int64_t>(std::numeric_limits<LONG>::max()) + 1;
  for (; i < cch && Unit(text[i]) >= u'0' && Unit(text[i]) <= u'9'; ++i) {
    v = v * 10 + (Unit(text[i]) - u'0');
    if (v > kLimit) v = kLimit;  // saturate, as the run-time library does on overflow
  }
  if (negative) return v >= kLimit ? std::numeric_limits<LONG>::min() : static_cast<LONG>(-v);
  return v >= kLimit ? std::numeric_limits<LONG>::max() : static_cast<LONG>(v);
}

// The usual integer (up to nine digits and nothing else, which cannot overflow) read in line; any other text
// the general way.
template <class C>
inline LONG ReadInteger(const C* text, LONG cch) {
  if (cch <= 9) {
    std::uint32_t v = 0;
    LONG i = 0;
    for (; i < cch; ++i) {
      const std::uint32_t d = static_cast<std::uint32_t>(Unit(text[i])) - u'0';
      if (d > 9) break;
      v = v * 10 + d;
    }
    if (i == cch) return static_cast<LONG>(v);
  }
  return ReadIntegerInGeneral(text, cch);
}

// The bytes of a word of at most eight ASCII letters and digits, the first in the lowest byte.
constexpr std::uint64_t Word(const char* w) {
  std::uint64_t v = 0;
  for (int i = 0; w[i]; ++i) v |= std::uint64_t{static_cast<unsigned char>(w[i])} << (8 * i);
  return v;
}

// The words are "1" "true" "on" "yes" "t" and "0" "false" "off" "no" "f", in any case: the text, at most five
// ASCII units with A-Z taken as a-z, is packed into a word and compared with each of its length.
template <class C>
[[gnu::noinline]] bool ReadBool(const C* text, LONG cch, bool& ok) {
  ok = false;
  if (cch > 5) return false;
  std::uint64_t w = 0;
  for (LONG i = 0; i < cch; ++i) {
    const char16_t c = Unit(text[i]);
    if (c >= 0x80) return false;
    w |= std::uint64_t{c >= u'A' && c <= u'Z' ? c + 32u : c} << (8 * i);
  }
  bool value = false;
  switch (cch) {
    case 1:
      if (w == Word("1") || w == Word("t")) value = true;
      else if (w != Word("0") && w != Word("f")) return false;
      break;
    case 2:
      if (w == Word("on")) value = true;
      else if (w != Word("no")) return false;
      break;
    case 3:
      if (w == Word("yes")) value = true;
      else if (w != Word("off")) return false;
      break;
    case 4:
      if (w != Word("true")) return false;
      value = true;
      break;
    case 5:
      if (w != Word("false")) return false;
      break;
    default:
      return false;
  }
  ok = true;
  return value;
}

// Reals, bools and unknown types for ConvertNumber (out of line: the integer, the usual number, stays short).
template <class C>
[[gnu::noinline]] bool ConvertOther(LONG type, const C* text, LONG cch, bool empty, SAXSchemaValue& v) {
  switch (type) {
    case SAX_SCHEMA_TYPE_REAL: {
      bool ok = false;
      v.realVal = empty ? std::numeric_limits<double>::quiet_NaN() : ReadReal(text, cch, ok);
      v.emptyOrInvalid = ok ? 0 : 1;
      return true;
    }
    case SAX_SCHEMA_TYPE_BOOL: {
      bool ok = false;
      v.boolVal = empty ? false : ReadBool(text, cch, ok);
      v.emptyOrInvalid = ok ? 0 : 1;
      return true;
    }
    default:
      return false;
  }
}

// Converts to a number or a bool without any failure scope; false for any other type.
template <class C>
inline bool ConvertNumber(LONG type, const C* text, LONG cch, SAXSchemaValue& v) {
  v.type = type;
  v.emptyOrInvalid = 0;
  v.cch = 0;
  const bool empty = !text || cch <= 0;
  if (type != SAX_SCHEMA_TYPE_INT) return ConvertOther(type, text, cch, empty, v);
  v.intVal = empty ? 0 : ReadInteger(text, cch);
  v.emptyOrInvalid = empty ? 1 : 0;
  return true;
}

// Converts without any failure scope; false only for an unknown type.
bool Convert(LONG type, const OLECHAR* text, LONG cch, SAXSchemaValue& v) {
  if (type != SAX_SCHEMA_TYPE_STRING) return ConvertNumber(type, text, cch, v);
  v.type = type;
  v.emptyOrInvalid = 0;
  v.strVal = text;
  v.cch = text ? cch : 0;
  return true;
}

[[noreturn]] void FailUnknownType(GXComException& ex) {
  GX_FAIL(ex, E_FAIL, u"Unknown data type specified for conversion");
}

// The n bytes of UTF-8 at text as UTF-16 in out (what it held replaced).
void AssignUtf8(std::u16string& out, const char* text, size_t n) {
  out.resize(n);  // a unit for each byte at most
  out.resize(static_cast<size_t>(SAXUtf8ToUtf16(out.data(), text, n) - out.data()));
}

}  // namespace

// For a handler that takes strings as UTF-8 but does not read them so itself: the value Attribute would have had.
[[gnu::cold]] HRESULT SAXSchemaElementHandler::AttributeUtf8(LONG id, const char* text, int cch) {
  std::u16string wide;
  AssignUtf8(wide, text, text && cch > 0 ? static_cast<size_t>(cch) : 0);
  SAXSchemaValue v;
  (void)Convert(SAX_SCHEMA_TYPE_STRING, wide.c_str(), static_cast<LONG>(wide.size()), v);
  return Attribute(id, v);
}

HRESULT SAXSchemaConvertValue(LONG type, const OLECHAR* text, LONG cch, SAXSchemaValue* out) {
  if (!out) return E_POINTER;
  if (Convert(type, text, cch, *out)) return S_OK;
  GX_SCOPE(ex, u"", 0);
  GX_TRY { FailUnknownType(ex); }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}

namespace SAXSchemaParserImpl {

// Thrown inside the content handler when a callback returns SAX_SCHEMA_ABORT; caught at once.
struct GXSAXAbortException {};

// The handler of unknown elements: accepts everything and handles its children itself.
class IgnoreElementHandler final : public SAXSchemaElementHandler {
 public:
  HRESULT Start(LONG) override { return S_OK; }
  HRESULT End(LONG) override { return S_OK; }
  HRESULT GetChildHandler(LONG, SAXSchemaElementHandler** handler) override {
    if (handler) *handler = this;
    return S_OK;
  }
  HRESULT EndChild(LONG, SAXSchemaElementHandler*) override { return S_OK; }
  HRESULT Attribute(LONG, const SAXSchemaValue&) override { return S_OK; }
  HRESULT ChildValue(LONG, const SAXSchemaValue&) override { return S_OK; }
  HRESULT Characters(const OLECHAR*, int) override { return S_OK; }
};

// The handler of simple elements: gathers the text and hands the converted value to the parent.
class SimpleElementHandler final : public SAXSchemaElementHandler {
 public:
  void Prepare(SAXSchemaElementHandler* parent, LONG type, LONG id) {
    parent_ = parent;
    type_ = type;
    id_ = id;
  }
  HRESULT Start(LONG) override {
    text_.clear();
    return S_OK;
  }
  // The text is gathered as UTF-8 (the reader's form): a number or a bool is read from it as from an
  // attribute value, and only a string is converted.
  HRESULT Characters(const OLECHAR* text, int count) override {
    if (count > 0) text_ += Utf16ToUtf8(std::u16string_view(text, static_cast<size_t>(count)));
    return S_OK;
  }
  void AppendUtf8(const char* text, int count) {
    if (count > 0) text_.append(text, static_cast<size_t>(count));
  }
  HRESULT End(LONG) override {
    if (type_ == SAX_SCHEMA_TYPE_STRING) return EndString();
    SAXSchemaValue v;
    const char* text = text_.empty() ? nullptr : text_.data();
    if (!ConvertNumber(type_, text, static_cast<LONG>(text_.size()), v)) [[unlikely]] {
      HRESULT hr = SAXSchemaConvertValue(type_, nullptr, 0, &v);  // the failure of an unknown type
      if (FAILED(hr)) return hr;
    }
    return parent_ ? parent_->ChildValue(id_, v) : S_OK;
  }
  HRESULT GetChildHandler(LONG, SAXSchemaElementHandler** handler) override {
    if (handler) *handler = nullptr;
    return E_INVALIDARG;
  }
  // The end of a string element (out of line: the numbers, the usual values, stay short).
  [[gnu::noinline]] HRESULT EndString() {
    SAXSchemaValue v;
    const OLECHAR* wide = nullptr;
    LONG cchWide = 0;
    if (!text_.empty()) {
      AssignUtf8(wide_, text_.data(), text_.size());
      cchWide = static_cast<LONG>(wide_.size());
      wide = wide_.c_str();
    }
    (void)Convert(type_, wide, cchWide, v);
    return parent_ ? parent_->ChildValue(id_, v) : S_OK;
  }
  bool Large() const noexcept { return text_.capacity() > 4096 || wide_.capacity() > 4096; }
  // Lets go of a large text buffer, so that a handler kept for the next parse keeps no big buffer behind.
  void Trim() noexcept {
    if (text_.capacity() > 4096) std::string().swap(text_);
    if (wide_.capacity() > 4096) std::u16string().swap(wide_);
  }
  HRESULT EndChild(LONG, SAXSchemaElementHandler*) override { return E_INVALIDARG; }
  HRESULT Attribute(LONG, const SAXSchemaValue&) override { return E_INVALIDARG; }
  HRESULT ChildValue(LONG, const SAXSchemaValue&) override { return E_INVALIDARG; }

 private:
  std::string text_;     // UTF-8
  std::u16string wide_;  // a string value's UTF-16
  SAXSchemaElementHandler* parent_ = nullptr;
  LONG type_ = SAX_SCHEMA_TYPE_STRING;
  LONG id_ = 0;
};

// A failure seen inside a callback, kept because the reader may replace the thread's error information on
// its way out: the first one is what the caller gets.
struct SavedFailure {
  HRESULT hr = S_OK;
  bool hasInfo = false;
  std::u16string description, source, helpFile;
  GUID guid = GUID_NULL;
  DWORD helpContext = 0;

  void Clear() noexcept {
    hr = S_OK;
    hasInfo = false;
    description.clear();
    source.clear();
    helpFile.clear();
    guid = GUID_NULL;
    helpContext = 0;
  }
  bool IsSet() const { return FAILED(hr); }
  void Save(HRESULT code, IErrorInfo* info) {
    Clear();
    hr = code;
    if (!info) return;
    hasInfo = true;
    BSTR b = nullptr;
    if (SUCCEEDED(info->GetDescription(&b)) && b) description.assign(b, SysStringLen(b));
    SysFreeString(b);
    b = nullptr;
    if (SUCCEEDED(info->GetSource(&b)) && b) source.assign(b, SysStringLen(b));
    SysFreeString(b);
    b = nullptr;
    if (SUCCEEDED(info->GetHelpFile(&b)) && b) helpFile.assign(b, SysStringLen(b));
    SysFreeString(b);
    info->GetGUID(&guid);
    info->GetHelpContext(&helpContext);
  }
  // Recreates the error information and makes it the thread's.
  void Restore() const {
    if (!hasInfo) {
      SetErrorInfo(0, nullptr);
      return;
    }
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.put())) || !create) return;
    create->SetGUID(guid);
    create->SetSource(const_cast<LPOLESTR>(source.c_str()));
    create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
    create->SetHelpFile(const_cast<LPOLESTR>(helpFile.c_str()));
    create->SetHelpContext(helpContext);
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
  }
};

// What startElement failed on by itself (rather than a handler failing).
enum class OwnFailure { None, UnexpectedElement, UnexpectedAttribute, BadElementType, BadAttributeType };

class ContentHandler final
    : public ComObject<ContentHandler, ISAXContentHandler, ISAXContentHandlerUtf8, ISAXErrorHandler> {
 public:
  // Indexes the table once: element names, each element's attribute names and each complex element's
  // children go into hash tables, so that a look-up costs the same whatever the size of the table. Names are
  // indexed as UTF-8, the form the reader gives them in.
  explicit ContentHandler(const SAXSchemaEntry* schema) : schema_(schema) {
    std::vector<Name> names;      // in table order
    std::vector<size_t> offsets;  // where each name starts in nameText_ (its pointer is taken once it is whole)
    auto add = [&](const SAXSchemaEntry* entry, std::uint32_t scope) {
      const std::string utf8 = Utf16ToUtf8(entry->name);
      names.push_back(Name{entry, nullptr, scope, static_cast<std::uint32_t>(utf8.size())});
      offsets.push_back(nameText_.size());
      nameText_ += utf8;
    };
    for (const SAXSchemaEntry* e = schema_ + 1; e->kind != SAX_SCHEMA_TABLE_END; ++e) {
      if (!IsElementKind(e->kind)) continue;
      const auto scope = static_cast<std::uint32_t>(e - schema_);
      if (e->name) add(e, 0);
      // The attributes an element owns: as far as the end of its list or the next element entry.
      for (const SAXSchemaEntry* a = e + 1;
           a->kind != SAX_SCHEMA_COMPLEX_END && a->kind != SAX_SCHEMA_TABLE_END && !IsElementKind(a->kind); ++a)
        if (IsAttributeKind(a->kind) && a->name) add(a, scope);
      // The children of a complex element: as far as the end of its list.
      if (e->kind == SAX_SCHEMA_COMPLEX)
        for (const SAXSchemaEntry* c = e + 1; c->kind != SAX_SCHEMA_COMPLEX_END && c->kind != SAX_SCHEMA_TABLE_END; ++c)
          if (c->kind == SAX_SCHEMA_CHILD) children_.push_back(ChildKey(scope, c->id));
    }
    // Names in table order, so that of two entries that both match, the first in the table is found first
    // (linear probing keeps entries with one home slot in insertion order). An empty name never matches (a
    // look-up of the empty name finds nothing) and is left out.
    nameSlots_.assign(SlotCount(names.size()), Name{});
    for (size_t i = 0; i < names.size(); ++i) {
      Name& n = names[i];
      if (n.length == 0) continue;
      n.name = nameText_.data() + offsets[i];
      size_t at = NameHash(n.scope, n.name, n.length) & (nameSlots_.size() - 1);
      while (nameSlots_[at].entry) at = (at + 1) & (nameSlots_.size() - 1);
      nameSlots_[at] = n;
    }
    std::vector<std::uint64_t> keys = std::move(children_);
    children_.assign(SlotCount(keys.size()), 0);
    for (std::uint64_t k : keys) {
      size_t at = KeyHash(k) & (children_.size() - 1);
      while (children_[at] != 0 && children_[at] != k) at = (at + 1) & (children_.size() - 1);
      children_[at] = k;
    }
    // Each element's own lists, which the callbacks scan instead of probing the index: its attributes in table
    // order (so that the first of two that match is found first, as in the index), and for a complex element
    // the names that may start a child there when names are compared exactly: the first element entry of each
    // name whose id is one of its children (what the index and NestingAllowed would answer together).
    size_t end = 0;
    while (schema_[end].kind != SAX_SCHEMA_TABLE_END) ++end;
    lists_.assign(end + 1, Lists{});
    for (const SAXSchemaEntry* e = schema_ + 1; e->kind != SAX_SCHEMA_TABLE_END; ++e) {
      if (!IsElementKind(e->kind)) continue;
      const auto scope = static_cast<std::uint32_t>(e - schema_);
      Lists& l = lists_[scope];
      l.attrBegin = static_cast<std::uint32_t>(refs_.size());
      for (const Name& n : names)
        if (n.scope == scope && n.length != 0) refs_.push_back(NameRef{n.entry, n.name, n.length});
      l.attrEnd = static_cast<std::uint32_t>(refs_.size());
      l.kidBegin = l.kidEnd = l.attrEnd;
      if (e->kind != SAX_SCHEMA_COMPLEX) continue;
      for (const Name& n : names)
        if (n.scope == 0 && n.length != 0 && FindName(0, n.name, static_cast<int>(n.length), false) == n.entry &&
            NestingAllowed(e, n.entry))
          refs_.push_back(NameRef{n.entry, n.name, n.length});
      l.kidEnd = static_cast<std::uint32_t>(refs_.size());
    }
    // The document level, which takes any element, scans the first entry of each name in the same way (at index
    // 0, the table-start entry's), unless the table has more names than a scan is worth: it then uses the index.
    Lists& doc = lists_[0];
    doc.attrBegin = doc.attrEnd = doc.kidBegin = static_cast<std::uint32_t>(refs_.size());
    for (const Name& n : names)
      if (n.scope == 0 && n.length != 0 && FindName(0, n.name, static_cast<int>(n.length), false) == n.entry)
        refs_.push_back(NameRef{n.entry, n.name, n.length});
    doc.kidEnd = static_cast<std::uint32_t>(refs_.size());
    if (doc.kidEnd - doc.kidBegin <= kScanElements) {
      documentLists_ = &doc;
    } else {
      refs_.resize(doc.kidBegin);
      doc = Lists{};
    }
    stack_.reserve(16);
  }

  BYTE caseInsensitive = 0;
  BYTE lenient = 1;
  bool aborted = false;

  const SAXSchemaEntry* Schema() const { return schema_; }

  [[nodiscard]] HRESULT ParseString(SAXSchemaParser* parser, BSTR text);
  // The end of a parse whose reader gave hr other than S_OK, or that failed or was aborted inside: the result
  // and the thread's error information.
  [[gnu::cold, gnu::noinline]] HRESULT ParseEnded(HRESULT hr);
  // No reader could be made (hr its failure).
  [[gnu::cold, gnu::noinline]] HRESULT NoReader(HRESULT hr);
  [[gnu::cold, gnu::noinline]] HRESULT FinishUnusual(GXComException& ex);
  [[gnu::cold, gnu::noinline]] static HRESULT NewReader(ComPtr<ISAXXMLReader>& reader) {
    reader = nullptr;
    return CreateSAXXMLReader(reader.put());
  }
  // Lets go of large buffers, so that a handler kept for the next parse keeps none behind.
  [[gnu::cold, gnu::noinline]] void TrimBuffers() noexcept {
    simple_.Trim();
    if (valueRoom_ > 4096) {
      value_.reset();
      valueRoom_ = 0;
    }
  }

  // The reader asks for the UTF-8 face at the start of every parse: answered before the general search.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (ppv && std::memcmp(&riid, &IID_ISAXContentHandlerUtf8, sizeof riid) == 0) {
      *ppv = static_cast<ISAXContentHandlerUtf8*>(this);
      AddRef();
      return S_OK;
    }
    return ComObject::QueryInterface(riid, ppv);
  }

  // ISAXContentHandler
  STDMETHOD(putDocumentLocator)(ISAXLocator* locator) override {
    locator_ = locator;
    return S_OK;
  }
  STDMETHOD(startDocument)() override { return S_OK; }
  // No element event follows: the locator is let go (a reader works out its last position only for a holder).
  STDMETHOD(endDocument)() override {
    locator_ = nullptr;
    return S_OK;
  }
  STDMETHOD(startPrefixMapping)(const OLECHAR*, int, const OLECHAR*, int) override { return S_OK; }
  STDMETHOD(endPrefixMapping)(const OLECHAR*, int) override { return S_OK; }
  STDMETHOD(startElement)(const OLECHAR*, int, const OLECHAR* local, int cchLocal, const OLECHAR*, int,
                          ISAXAttributes* attributes) override;
  STDMETHOD(endElement)(const OLECHAR*, int, const OLECHAR* local, int cchLocal, const OLECHAR*, int) override;
  // ISAXContentHandlerUtf8: what the reader calls instead of startElement and endElement.
  STDMETHOD(startElementUtf8)(const char* local, int cchLocal, const SAXUtf8Attribute* attributes,
                              int count) override;
  STDMETHOD(endElementUtf8)(const char* name) override;
  STDMETHOD(charactersUtf8)(const char* text, int count) override;
  STDMETHOD(characters)(const OLECHAR* text, int count) override;
  STDMETHOD(ignorableWhitespace)(const OLECHAR*, int) override { return S_OK; }
  STDMETHOD(processingInstruction)(const OLECHAR*, int, const OLECHAR*, int) override { return S_OK; }
  STDMETHOD(skippedEntity)(const OLECHAR*, int) override { return S_OK; }

  // ISAXErrorHandler
  STDMETHOD(error)(ISAXLocator* locator, const OLECHAR* message, HRESULT hr) override {
    return ReaderError(locator, message, hr, u"MSXML Error: %ls");
  }
  STDMETHOD(fatalError)(ISAXLocator* locator, const OLECHAR* message, HRESULT hr) override {
    return ReaderError(locator, message, hr, u"MSXML Fatal error: %ls");
  }
  STDMETHOD(ignorableWarning)(ISAXLocator*, const OLECHAR*, HRESULT) override { return S_OK; }

 private:
  // A named entry in an element's lists.
  struct NameRef {
    const SAXSchemaEntry* entry;
    const char* name;  // UTF-8, in nameText_
    std::uint32_t length;
  };
  // Where an element's lists lie in refs_: its attributes [attrBegin, attrEnd), and for a complex element the
  // children it allows by exact name [kidBegin, kidEnd).
  struct Lists {
    std::uint32_t attrBegin = 0, attrEnd = 0, kidBegin = 0, kidEnd = 0;
  };
  // An open element: its entry (NULL for an unknown element) and handler, and the entry's lists (NULL for an
  // unknown element, and for the document level of a table whose names are not scanned).
  struct Frame {
    const SAXSchemaEntry* entry;
    SAXSchemaElementHandler* handler;
    const Lists* lists;
  };

  // Throws GXSAXAbortException for the abort code; returns hr otherwise.
  static HRESULT Checked(HRESULT hr) {
    if (hr == SAX_SCHEMA_ABORT) throw GXSAXAbortException();
    return hr;
  }

  // Fails with E_FAIL and own_ (and ownName_) set for what it refuses by itself.
  [[nodiscard]] HRESULT StartElement(const char* local, int cch, const SAXUtf8Attribute* attributes, int count);
  // The failure of a start tag (cold: only a failing parse comes here).
  [[gnu::cold, gnu::noinline]] HRESULT StartFailed(HRESULT hr, const char* local, int cch);
  [[gnu::cold, gnu::noinline]] HRESULT EndFailed(HRESULT hr, const char* name);
  // Inside the handler of what an end threw.
  [[gnu::cold, gnu::noinline]] HRESULT EndThrew(const char* name) noexcept;
  [[nodiscard]] HRESULT EndElement();
  [[nodiscard]] HRESULT Abort();
  // A callback that threw (its failure `hr` made from the exception, its error information on the thread):
  // handled as a callback that returned that failure, so that the reader's own report does not replace it.
  [[nodiscard]] HRESULT Caught(HRESULT hr, const char16_t* scopeName, const OLECHAR* local, int cch) noexcept;
  [[nodiscard]] HRESULT Caught(HRESULT hr, const char16_t* scopeName, const char* local, int cch) noexcept;
  [[nodiscard]] HRESULT CallbackFailed(const char16_t* scopeName, HRESULT hr, OwnFailure own,
                                       const std::u16string& ownName, const OLECHAR* local, int cch);
  [[nodiscard]] HRESULT ReaderError(ISAXLocator* locator, const OLECHAR* message, HRESULT hr,
                                    const char16_t* format);

  const SAXSchemaEntry* FindElement(const char* local, int cch) const;
  bool NestingAllowed(const SAXSchemaEntry* top, const SAXSchemaEntry* found) const;
  // The look-up of an element that its parent's list does not give: in the index, and whether it may appear
  // there (allowed).
  [[gnu::noinline]] const SAXSchemaEntry* LookUpElement(const Frame& top, const char* local, int cch,
                                                        bool& allowed) const;
  // The value of an attribute of that entry as its handler gets it; false for an unknown type.
  bool AttributeValue(const SAXSchemaEntry* attr, const SAXUtf8Attribute& a, SAXSchemaValue& v);
  // What StartElement refuses by itself: E_FAIL with own_ (and the attribute's name) set.
  [[gnu::cold, gnu::noinline]] HRESULT Refuse(OwnFailure own, const SAXUtf8Attribute* a = nullptr) {
    own_ = own;
    if (a) {
      ownName_ = a->localName;
      cchOwnName_ = a->cchLocalName;
    }
    return E_FAIL;
  }
  const SAXSchemaEntry* FindAttribute(const SAXSchemaEntry* element, const Lists& lists, const char* local,
                                      int cch) const;
  // The entry of the list [begin, end) named local (compared as FindName compares), NULL when none is.
  static const SAXSchemaEntry* ScanNames(const NameRef* begin, const NameRef* end, const char* local,
                                         int cch, bool ignoreCase) {
    const auto length = static_cast<std::uint32_t>(cch);
    for (const NameRef* r = begin; r != end; ++r)
      if (r->length == length && SameName(r->name, local, length, ignoreCase)) return r->entry;
    return nullptr;
  }
  // The attribute value as the NUL-terminated UTF-16 string handlers get (valid until the next one).
  const OLECHAR* WideValue(const char* value, int cch, LONG& cchWide);

  // A named entry: an element (scope 0) or an attribute of the element at index `scope` of the table; a slot
  // of the index without an entry is empty.
  struct Name {
    const SAXSchemaEntry* entry = nullptr;
    const char* name = nullptr;  // UTF-8, in nameText_
    std::uint32_t scope = 0;
    std::uint32_t length = 0;  // bytes
  };

  // At least twice as many slots as keys, a power of two.
  static size_t SlotCount(size_t keys) {
    size_t n = 8;
    while (n < 2 * keys) n <<= 1;
    return n;
  }
  // Over the scope, the length and the first, middle and last bytes of a UTF-8 name (n > 0) with bit 5 set:
  // names equal ignoring case (A-Z and U+00C0..U+00DE but U+00D7 taken as their lower-case forms) have one
  // length and agree there (see FoldedByte), so both modes of comparison find their entries from one index.
  // That is enough to spread the few names of a table; names that collide are compared in turn, and a probe
  // stops at the first empty slot, so whatever a request holds, a look-up compares at most the table's own
  // names.
  static size_t NameHash(std::uint32_t scope, const char* s, std::uint32_t n) {
    const auto byte = [s](std::uint32_t i) { return std::uint64_t{static_cast<unsigned char>(s[i]) | 0x20u}; };
    const std::uint64_t k = (std::uint64_t{scope} << 40) ^ (std::uint64_t{n} << 48) ^ byte(0) ^ (byte(n / 2) << 16) ^
                            (byte(n - 1) << 32);
    return static_cast<size_t>((k * 0x9E3779B97F4A7C15ull) >> 32);
  }
  // That folding over UTF-8: A-Z and U+00C0..U+00DE but U+00D7 (C3 80..C3 9E but C3 97) gain 0x20 in their last
  // byte; `prev` is the byte before (0 at the start).
  static unsigned char FoldedByte(unsigned char c, unsigned char prev) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
    if (prev == 0xC3 && c >= 0x80 && c <= 0x9E && c != 0x97) return static_cast<unsigned char>(c + 0x20);
    return c;
  }
  // The n bytes (n > 0) of a and b are the same: compared a word at a time, the last word (or half or quarter
  // word) overlapping the one before, so that a usual name costs two or three comparisons.
  [[gnu::always_inline]] static bool SameBytes(const char* a, const char* b, std::uint32_t n) {
    if (n >= 8) {
      for (std::uint32_t i = 0; i + 8 < n; i += 8)
        if (Load<std::uint64_t>(a + i) != Load<std::uint64_t>(b + i)) return false;
      return Load<std::uint64_t>(a + n - 8) == Load<std::uint64_t>(b + n - 8);
    }
    if (n >= 4)
      return Load<std::uint32_t>(a) == Load<std::uint32_t>(b) &&
             Load<std::uint32_t>(a + n - 4) == Load<std::uint32_t>(b + n - 4);
    if (n >= 2)
      return Load<std::uint16_t>(a) == Load<std::uint16_t>(b) &&
             Load<std::uint16_t>(a + n - 2) == Load<std::uint16_t>(b + n - 2);
    return a[0] == b[0];
  }
  template <class T>
  static T Load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  [[gnu::always_inline]] static bool SameName(const char* name, const char* text, std::uint32_t n, bool ignoreCase) {
    if (SameBytes(name, text, n)) return true;  // equal bytes are equal in either mode
    return ignoreCase && SameFolded(name, text, n);
  }
  [[gnu::noinline]] static bool SameFolded(const char* name, const char* text, std::uint32_t n) {
    const auto* a = reinterpret_cast<const unsigned char*>(name);
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    for (std::uint32_t i = 0; i < n; ++i)
      if (a[i] != b[i] && FoldedByte(a[i], i ? a[i - 1] : 0) != FoldedByte(b[i], i ? b[i - 1] : 0)) return false;
    return true;
  }
  // A child reference: the parent's index and the child's id; never 0 (0 marks an empty slot).
  static std::uint64_t ChildKey(std::uint32_t parent, LONG id) {
    return (std::uint64_t{parent} << 32) | static_cast<std::uint32_t>(id);
  }
  static size_t KeyHash(std::uint64_t k) { return static_cast<size_t>((k * 0x9E3779B97F4A7C15ull) >> 32); }
  const SAXSchemaEntry* FindName(std::uint32_t scope, const char* local, int cch, bool ignoreCase) const;
  // Up to this many attributes an element's list is scanned; a longer one is looked up in the index.
  static constexpr std::uint32_t kScanAttributes = 12;
  // Up to this many element names the document level's list is scanned.
  static constexpr std::uint32_t kScanElements = 16;

  const SAXSchemaEntry* schema_;
  std::string nameText_;         // the UTF-8 names of the index, back to back
  std::unique_ptr<char16_t[]> value_;  // the current attribute value in UTF-16
  size_t valueRoom_ = 0;
  std::vector<Name> nameSlots_;  // the index: named entries by hash
  std::vector<std::uint64_t> children_;   // child keys by hash, 0 when empty
  std::vector<NameRef> refs_;             // the elements' lists, back to back
  std::vector<Lists> lists_;              // by table index
  const Lists* documentLists_ = nullptr;  // the document level's, when it is scanned
  OwnFailure own_ = OwnFailure::None;     // what StartElement refused by itself
  const char* ownName_ = nullptr;         // and the attribute it names (UTF-8, valid during the callback)
  int cchOwnName_ = 0;
  ISAXLocator* locator_ = nullptr;  // the reader's, during a parse (it holds it)
  SavedFailure saved_;
  SimpleElementHandler simple_;
  IgnoreElementHandler ignore_;
  // The open elements: a vector's operations, with the growth out of line so that a push stays small.
  class FrameStack {
   public:
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    const Frame& back() const { return frames_[size_ - 1]; }
    void pop_back() { --size_; }
    void clear() { size_ = 0; }
    void reserve(size_t n) {
      if (n > frames_.size()) frames_.resize(n);
    }
    void push_back(const Frame& f) {
      if (size_ == frames_.size()) [[unlikely]]
        Grow();
      frames_[size_++] = f;
    }

   private:
    [[gnu::noinline]] void Grow() { frames_.resize(frames_.empty() ? 16 : 2 * frames_.size()); }
    std::vector<Frame> frames_;
    size_t size_ = 0;
  };
  FrameStack stack_;
};

const SAXSchemaEntry* ContentHandler::FindName(std::uint32_t scope, const char* local, int cch,
                                               bool ignoreCase) const {
  if (cch <= 0) return nullptr;
  const size_t mask = nameSlots_.size() - 1;
  const auto length = static_cast<std::uint32_t>(cch);
  for (size_t at = NameHash(scope, local, length) & mask; nameSlots_[at].entry; at = (at + 1) & mask) {
    const Name& n = nameSlots_[at];
    if (n.scope == scope && n.length == length && SameName(n.name, local, length, ignoreCase)) return n.entry;
  }
  return nullptr;
}

const SAXSchemaEntry* ContentHandler::FindElement(const char* local, int cch) const {
  return FindName(0, local, cch, caseInsensitive);
}

bool ContentHandler::NestingAllowed(const SAXSchemaEntry* top, const SAXSchemaEntry* found) const {
  if (!top || !found) return false;
  if (top->kind == SAX_SCHEMA_TABLE_START) return true;
  if (top->kind != SAX_SCHEMA_COMPLEX) return false;
  const std::uint64_t key = ChildKey(static_cast<std::uint32_t>(top - schema_), found->id);
  const size_t mask = children_.size() - 1;
  for (size_t at = KeyHash(key) & mask; children_[at] != 0; at = (at + 1) & mask)
    if (children_[at] == key) return true;
  return false;
}

// Attribute entries belong to the element above them (see the constructor).
inline const SAXSchemaEntry* ContentHandler::FindAttribute(const SAXSchemaEntry* element, const Lists& lists,
                                                    const char* local, int cch) const {
  if (lists.attrEnd - lists.attrBegin > kScanAttributes)
    return FindName(static_cast<std::uint32_t>(element - schema_), local, cch, caseInsensitive);
  if (cch <= 0) return nullptr;
  return ScanNames(refs_.data() + lists.attrBegin, refs_.data() + lists.attrEnd, local, cch, caseInsensitive);
}

[[gnu::hot]] const OLECHAR* ContentHandler::WideValue(const char* value, int cch, LONG& cchWide) {
  const size_t n = cch > 0 ? static_cast<size_t>(cch) : 0;
  if (n + 1 > valueRoom_) {
    const size_t room = n + 1 > 2 * valueRoom_ ? n + 1 : 2 * valueRoom_;
    value_ = std::make_unique<char16_t[]>(room);
    valueRoom_ = room;
  }
  char16_t* end = SAXUtf8ToUtf16(value_.get(), value, n);
  *end = 0;
  cchWide = static_cast<LONG>(end - value_.get());
  return value_.get();
}

const SAXSchemaEntry* ContentHandler::LookUpElement(const Frame& top, const char* local, int cch,
                                                    bool& allowed) const {
  if (top.lists && !caseInsensitive) {
    // A name its list does not give is not allowed there, whatever the index gives for it.
    allowed = false;
    return FindElement(local, cch);
  }
  const SAXSchemaEntry* found = FindElement(local, cch);
  allowed = NestingAllowed(top.entry, found);
  return found;
}

// A string reaches the handler NUL-terminated in UTF-16 (unless it takes strings as UTF-8: StartElement hands
// those over as they are); a number or a bool is read from the UTF-8 itself.
inline bool ContentHandler::AttributeValue(const SAXSchemaEntry* attr, const SAXUtf8Attribute& a,
                                           SAXSchemaValue& v) {
  const LONG type = attr->kind - SAX_SCHEMA_STRING_ATTRIBUTE;
  const char* text = a.value ? a.value : "";
  const int cchText = a.value ? a.cchValue : 0;
  if (type != SAX_SCHEMA_TYPE_STRING) return ConvertNumber(type, text, cchText, v);
  LONG cchValue = 0;
  const OLECHAR* value = WideValue(text, cchText, cchValue);
  return Convert(type, value, cchValue, v);
}

[[gnu::hot]] HRESULT ContentHandler::StartElement(const char* local, int cch, const SAXUtf8Attribute* attributes,
                                                  int count) {
  const Frame top = stack_.empty() ? Frame{nullptr, nullptr, nullptr} : stack_.back();
  // Inside a complex element (or at the document level), a child it allows is found in its own list.
  const SAXSchemaEntry* found = nullptr;
  bool allowed = false;
  if (top.lists && !caseInsensitive)
    found = ScanNames(refs_.data() + top.lists->kidBegin, refs_.data() + top.lists->kidEnd, local, cch, false);
  if (found) [[likely]]
    allowed = true;
  else
    found = LookUpElement(top, local, cch, allowed);
  if (!allowed && !lenient) [[unlikely]]
    return Refuse(OwnFailure::UnexpectedElement);
  if (!found) [[unlikely]] {
    stack_.push_back(Frame{nullptr, &ignore_, nullptr});
    return S_OK;
  }
  SAXSchemaElementHandler* handler = nullptr;
  if (IsSimpleElementKind(found->kind)) {
    simple_.Prepare(top.handler, found->kind - SAX_SCHEMA_STRING_ELEMENT, found->id);
    handler = &simple_;
  } else if (found->kind != SAX_SCHEMA_COMPLEX) [[unlikely]] {
    return Refuse(OwnFailure::BadElementType);
  } else if (top.handler) {
    HRESULT hr = Checked(top.handler->GetChildHandler(found->id, &handler));
    if (FAILED(hr)) [[unlikely]]
      return hr;
  }
  const Lists& lists = lists_[static_cast<size_t>(found - schema_)];
  stack_.push_back(Frame{found, handler, &lists});
  if (!handler) return S_OK;

  HRESULT hr = Checked(handler->Start(found->id));
  if (FAILED(hr)) [[unlikely]]
    return hr;
  for (int i = 0; i < count; ++i) {
    const SAXUtf8Attribute& a = attributes[i];
    if (!a.localName) [[unlikely]]
      continue;
    const SAXSchemaEntry* attr = FindAttribute(found, lists, a.localName, a.cchLocalName);
    if (!attr) [[unlikely]] {
      if (lenient) continue;
      return Refuse(OwnFailure::UnexpectedAttribute, &a);
    }
    if (attr->kind == SAX_SCHEMA_STRING_ATTRIBUTE && handler->TakesStringsAsUtf8()) {
      hr = handler->AttributeUtf8(attr->id, a.value ? a.value : "", a.value ? a.cchValue : 0);
    } else {
      SAXSchemaValue v;
      if (!AttributeValue(attr, a, v)) [[unlikely]]
        return Refuse(OwnFailure::BadAttributeType, &a);
      hr = handler->Attribute(attr->id, v);
    }
    if (FAILED(Checked(hr))) [[unlikely]]  // Checked throws for the abort code, else gives hr back
      return hr;
  }
  return S_OK;
}

[[gnu::hot]] HRESULT ContentHandler::EndElement() {
  if (stack_.size() <= 1) return S_OK;  // never pops the document level
  const Frame popped = stack_.back();
  stack_.pop_back();
  if (!popped.entry) return S_OK;
  if (popped.handler) {
    HRESULT hr = Checked(popped.handler->End(popped.entry->id));
    if (FAILED(hr)) return hr;
  }
  if (popped.entry->kind == SAX_SCHEMA_COMPLEX && stack_.back().handler) {
    HRESULT hr = Checked(stack_.back().handler->EndChild(popped.entry->id, popped.handler));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT ContentHandler::Abort() {
  aborted = true;
  saved_.Save(SAX_SCHEMA_ABORT, nullptr);
  // Every open element gets its End (and its parent's EndChild), innermost first; the document level is not
  // an element.
  while (stack_.size() > 1) {
    const Frame popped = stack_.back();
    stack_.pop_back();
    if (!popped.entry) continue;
    HRESULT hr = S_OK;
    if (popped.handler) hr = popped.handler->End(popped.entry->id);
    if (SUCCEEDED(hr) && popped.entry->kind == SAX_SCHEMA_COMPLEX && stack_.back().handler)
      hr = stack_.back().handler->EndChild(popped.entry->id, popped.handler);
    if (FAILED(hr)) {
      stack_.clear();
      return hr;  // with the error information the handler left on the thread
    }
  }
  stack_.clear();
  return SAX_SCHEMA_ABORT;
}

HRESULT ContentHandler::Caught(HRESULT hr, const char16_t* scopeName, const OLECHAR* local, int cch) noexcept {
  try {
    return CallbackFailed(scopeName, hr, OwnFailure::None, {}, local, cch);
  } catch (...) {
    return hr;  // the failure's own error information stays on the thread
  }
}

HRESULT ContentHandler::Caught(HRESULT hr, const char16_t* scopeName, const char* local, int cch) noexcept {
  try {
    const std::u16string name = Utf8ToUtf16(std::string_view(local, static_cast<size_t>(cch)));
    return CallbackFailed(scopeName, hr, OwnFailure::None, {}, name.data(), static_cast<int>(name.size()));
  } catch (...) {
    return hr;
  }
}

HRESULT ContentHandler::CallbackFailed(const char16_t* scopeName, HRESULT hr, OwnFailure own,
                                       const std::u16string& ownName, const OLECHAR* local, int cch) {
  std::u16string_view name(local ? local : u"", local ? static_cast<size_t>(cch) : 0);
  GX_SCOPE(ex, scopeName ? std::u16string_view(scopeName) : std::u16string_view(), 0);
  GX_TRY {
    switch (own) {
      case OwnFailure::UnexpectedElement:
        GX_FAIL(ex, hr, u"Unexpected element <%*ls>", static_cast<int>(name.size()), name);
      case OwnFailure::UnexpectedAttribute:
        GX_FAIL(ex, hr, u"Unexpected Attribute %*ls", static_cast<int>(ownName.size()), ownName);
      case OwnFailure::BadElementType:
        GX_FAIL(ex, hr, u"Bad XML schema definition (unknown element type specified)");
      case OwnFailure::BadAttributeType:
        GX_FAIL(ex, hr, u"Error in schema definition unknown type for attribute %*ls",
                static_cast<int>(ownName.size()), ownName);
      case OwnFailure::None:
        GX_CHECK(ex, hr);
        break;
    }
  }
  GX_CATCH_ALL(ex);
  if (scopeName) {
    std::u16string activity = u"Parsing element ";
    activity.append(name);
    int line = 0, col = 0;
    if (locator_ && SUCCEEDED(locator_->getLineNumber(&line)) && SUCCEEDED(locator_->getColumnNumber(&col)))
      activity += GXFormat(u"(Ln %d, Col %d)", line, col);
    ex.SetActivity(activity);
    GX_TRY { ex.Rethrow(); }
    GX_CATCH_ALL(ex);
  }
  HRESULT result = ex.Failed() ? ex.Result() : hr;
  SetErrorInfo(0, ex.ErrorInfo());
  if (!saved_.IsSet()) saved_.Save(result, ex.ErrorInfo());
  return result;
}

[[gnu::hot]] HRESULT ContentHandler::startElementUtf8(const char* local, int cchLocal,
                                                     const SAXUtf8Attribute* attributes, int count) {
  try {
    HRESULT hr = S_OK;
    try {
      hr = StartElement(local, cchLocal, attributes, count);
    } catch (const GXSAXAbortException&) {
      return Abort();
    }
    if (SUCCEEDED(hr)) [[likely]]
      return S_OK;
    return StartFailed(hr, local, cchLocal);
  } catch (...) {
    return Caught(GXHResultFromCaughtException(GX_HERE, kStartElementScope), kStartElementScope, local, cchLocal);
  }
}

HRESULT ContentHandler::StartFailed(HRESULT hr, const char* local, int cchLocal) {
  const OwnFailure own = std::exchange(own_, OwnFailure::None);
  std::u16string ownName;
  if (own == OwnFailure::UnexpectedAttribute || own == OwnFailure::BadAttributeType)
    ownName = Utf8ToUtf16(std::string_view(ownName_, static_cast<size_t>(cchOwnName_)));
  const std::u16string name = Utf8ToUtf16(std::string_view(local, static_cast<size_t>(cchLocal)));
  return CallbackFailed(kStartElementScope, hr, own, ownName, name.data(), static_cast<int>(name.size()));
}

// The element's name is looked at only when its end fails.
[[gnu::hot]] HRESULT ContentHandler::endElementUtf8(const char* name) {
  try {
    HRESULT hr = S_OK;
    try {
      hr = EndElement();
    } catch (const GXSAXAbortException&) {
      return Abort();
    }
    if (SUCCEEDED(hr)) [[likely]]
      return S_OK;
    return EndFailed(hr, name);
  } catch (...) {
    return EndThrew(name);
  }
}

HRESULT ContentHandler::EndFailed(HRESULT hr, const char* name) {
  const char* local = nullptr;
  int cchLocal = 0;
  SAXUtf8LocalName(name, &local, &cchLocal);
  const std::u16string wide = Utf8ToUtf16(std::string_view(local, static_cast<size_t>(cchLocal)));
  return CallbackFailed(kEndElementScope, hr, OwnFailure::None, {}, wide.data(), static_cast<int>(wide.size()));
}

HRESULT ContentHandler::EndThrew(const char* name) noexcept {
  const char* local = nullptr;
  int cchLocal = 0;
  SAXUtf8LocalName(name, &local, &cchLocal);
  return Caught(GXHResultFromCaughtException(GX_HERE, kEndElementScope), kEndElementScope, local, cchLocal);
}

// The UTF-16 element events (of a reader without the UTF-8 ones) go the same way, their names and values in
// UTF-8.
HRESULT ContentHandler::startElement(const OLECHAR*, int, const OLECHAR* local, int cchLocal, const OLECHAR*, int,
                                     ISAXAttributes* attributes) {
  try {
    const std::string name = Utf16ToUtf8(std::u16string_view(local ? local : u"", local ? cchLocal : 0));
    int count = 0;
    if (!attributes || FAILED(attributes->getLength(&count))) count = 0;
    std::vector<std::string> text;  // local name and value of each attribute
    text.reserve(2 * static_cast<size_t>(count > 0 ? count : 0));
    std::vector<SAXUtf8Attribute> list;
    for (int i = 0; i < count; ++i) {
      const OLECHAR* n = nullptr;
      int cchN = 0;
      if (FAILED(attributes->getLocalName(i, &n, &cchN)) || !n) continue;
      const OLECHAR* v = nullptr;
      int cchV = 0;
      if (FAILED(attributes->getValue(i, &v, &cchV)) || !v) cchV = 0;
      text.push_back(Utf16ToUtf8(std::u16string_view(n, static_cast<size_t>(cchN))));
      text.push_back(Utf16ToUtf8(std::u16string_view(v ? v : u"", static_cast<size_t>(cchV))));
    }
    for (size_t i = 0; i < text.size(); i += 2)
      list.push_back(SAXUtf8Attribute{text[i].data(), static_cast<int>(text[i].size()), text[i + 1].c_str(),
                                      static_cast<int>(text[i + 1].size())});
    return startElementUtf8(name.data(), static_cast<int>(name.size()), list.data(), static_cast<int>(list.size()));
  } catch (...) {
    return Caught(GXHResultFromCaughtException(GX_HERE, kStartElementScope), kStartElementScope, local, cchLocal);
  }
}

HRESULT ContentHandler::endElement(const OLECHAR*, int, const OLECHAR* local, int cchLocal, const OLECHAR*, int) {
  try {
    const std::string name = Utf16ToUtf8(std::u16string_view(local ? local : u"", local ? cchLocal : 0));
    return endElementUtf8(name.c_str());  // a local name holds no U+0001: it is its own local name
  } catch (...) {
    return Caught(GXHResultFromCaughtException(GX_HERE, kEndElementScope), kEndElementScope, local, cchLocal);
  }
}

[[gnu::hot]] HRESULT ContentHandler::charactersUtf8(const char* text, int count) {
  try {
    if (stack_.empty()) return S_OK;
    SAXSchemaElementHandler* handler = stack_.back().handler;
    // What the schema's own handlers do with text is known: nothing, or gathering it for the value.
    if (!handler || handler == &ignore_) return S_OK;
    if (handler == &simple_) {
      simple_.AppendUtf8(text, count);
      return S_OK;
    }
    LONG cchWide = 0;
    const OLECHAR* wide = WideValue(text, count, cchWide);
    return characters(wide, cchWide);
  } catch (...) {
    return Caught(GXHResultFromCaughtException(GX_HERE, u""), nullptr, static_cast<const OLECHAR*>(nullptr), 0);
  }
}

HRESULT ContentHandler::characters(const OLECHAR* text, int count) {
  try {
    if (stack_.empty() || !stack_.back().handler) return S_OK;
    HRESULT hr = stack_.back().handler->Characters(text, count);
    if (hr == SAX_SCHEMA_ABORT) return Abort();
    if (SUCCEEDED(hr)) return S_OK;
    return CallbackFailed(nullptr, hr, OwnFailure::None, {}, nullptr, 0);
  } catch (...) {
    return Caught(GXHResultFromCaughtException(GX_HERE, u""), nullptr, static_cast<const OLECHAR*>(nullptr), 0);
  }
}

HRESULT ContentHandler::ReaderError(ISAXLocator* locator, const OLECHAR* message, HRESULT hr,
                                    const char16_t* format) {
  try {
    if (saved_.IsSet()) return hr;
    if (hr == SAX_SCHEMA_ABORT) {
      saved_.Save(hr, nullptr);
      return hr;
    }
    GX_SCOPE(ex, u"", 0);
    int line = 0, col = 0;
    if (locator && SUCCEEDED(locator->getLineNumber(&line)) && SUCCEEDED(locator->getColumnNumber(&col)))
      ex.SetActivity(GXFormat(u"Parsing XML (Ln %d, Col %d)", line, col));
    ex.Annotate(hr, std::u16string_view(format), message ? message : u"");
    SetErrorInfo(0, ex.ErrorInfo());
    saved_.Save(hr, ex.ErrorInfo());
    return hr;
  } catch (...) {
    return GXHResultFromCaughtException(GX_HERE, u"");
  }
}

// The reader of the last parse on this thread, kept for the next one: taken out while a parse runs (so that a
// parse started from inside a callback makes its own) and given back, without handlers, when it ends.
thread_local ComPtr<ISAXXMLReader> t_reader;

// The usual parse opens no failure scope: one is opened once the reader or a callback has failed (its scope's
// entry line, of level 0, is never written).
[[gnu::hot]] HRESULT ContentHandler::ParseString(SAXSchemaParser* parser, BSTR text) {
  if (saved_.IsSet()) saved_.Clear();  // Save always stores a failure: a clear hr means all of it is clear
  aborted = false;
  own_ = OwnFailure::None;
  ComPtr<ISAXXMLReader> reader = std::move(t_reader);
  // A kept reader is reused only where a new one could be made now.
  if (!reader || FAILED(SAXReaderCreationFailure())) [[unlikely]] {
    const HRESULT hr = NewReader(reader);
    if (FAILED(hr) || !reader) return NoReader(hr);
  }
  stack_.clear();
  stack_.push_back(Frame{schema_, parser, documentLists_});
  // The handlers go to the reader for this parse only.
  const HRESULT hr = SAXParseWithHandlers(reader.Get(), this, this, this, text);
  if (!t_reader) t_reader = std::move(reader);
  stack_.clear();
  locator_ = nullptr;
  if (simple_.Large() || valueRoom_ > 4096) [[unlikely]]
    TrimBuffers();
  if (hr != S_OK || saved_.IsSet() || aborted) [[unlikely]]
    return ParseEnded(hr);
  return S_OK;
}

HRESULT ContentHandler::ParseEnded(HRESULT hr) {
  GX_SCOPE(ex, u"SAXSchemaParser::ParseString", 0);
  GX_TRY {
    if (hr == SAX_SCHEMA_ABORT) {
      aborted = true;
    } else if (FAILED(hr)) {
      GX_CHECK(ex, hr);
    }
  }
  GX_CATCH_ALL(ex);
  if (saved_.IsSet() || aborted) return FinishUnusual(ex);
  return ex.Finish();
}

HRESULT ContentHandler::NoReader(HRESULT hr) {
  GX_SCOPE(ex, u"SAXSchemaParser::ParseString", 0);
  GX_TRY { GX_FAIL(ex, FAILED(hr) ? hr : E_FAIL, u"Could not connect to MSXML6::SAXXMLReader"); }
  GX_CATCH_ALL(ex);
  stack_.clear();
  locator_ = nullptr;
  return ex.Finish();
}

HRESULT ContentHandler::FinishUnusual(GXComException& ex) {
  if (saved_.IsSet() && saved_.hr != SAX_SCHEMA_ABORT) {
    saved_.Restore();
    return saved_.hr;
  }
  if (aborted && !ex.Failed()) {
    SetErrorInfo(0, nullptr);
    return S_OK;
  }
  return ex.Finish();
}

// Content handlers let go by their parsers, kept per thread for the next parser of the same table: a request
// handler makes one parser per request, and the handler's set-up (its element index, its buffers) is then paid
// once per thread and table. Only a handler nobody else holds is kept, and only a few tables' worth.
class HandlerCache {
 public:
  static constexpr size_t kKept = 16;

  ContentHandler* Take(const SAXSchemaEntry* schema) {
    for (size_t i = 0; i < count_; ++i) {
      if (kept_[i]->Schema() != schema) continue;
      ContentHandler* h = kept_[i];
      kept_[i] = kept_[--count_];
      return h;
    }
    return nullptr;
  }
  // Takes over the caller's reference.
  void Give(ContentHandler* h) noexcept {
    if (h->RefCount() == 1 && count_ < kKept && !closed_) {
      kept_[count_++] = h;
      return;
    }
    h->Release();
  }
  ~HandlerCache() {
    closed_ = true;
    while (count_ > 0) kept_[--count_]->Release();
  }

 private:
  ContentHandler* kept_[kKept] = {};
  size_t count_ = 0;
  bool closed_ = false;
};
thread_local HandlerCache t_handlers;

// A new content handler for a table none is kept for.
[[gnu::cold, gnu::noinline]] HRESULT NewContentHandler(const SAXSchemaEntry* schema, ContentHandler*& out) {
  try {
    // A table must start with its table-start entry; the scans rely on it and on its end entry.
    if (!schema || schema->kind != SAX_SCHEMA_TABLE_START) return E_INVALIDARG;
    out = ContentHandler::Create(schema).Detach();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace SAXSchemaParserImpl

[[gnu::hot]] SAXSchemaParser::SAXSchemaParser() = default;

[[gnu::hot]] SAXSchemaParser::~SAXSchemaParser() {
  if (m_pContentHandler) SAXSchemaParserImpl::t_handlers.Give(m_pContentHandler);
}

std::uint64_t& SAXSchemaParser::AnnouncedElements() noexcept {
  thread_local std::uint64_t announced = 0;
  return announced;
}

namespace {

// What Parse does when no content handler can be made, or when something thrown reaches it (rethrown here):
// the failure as Parse's scope gives it.
[[gnu::cold, gnu::noinline]] HRESULT NoContentHandler(HRESULT hr) noexcept {
  try {
    GX_SCOPE(ex, u"", 0);
    GX_TRY { ex.Fail(FAILED(hr) ? hr : E_FAIL, u"Failed to instanciate SAXSchemaParser"); }
    GX_CATCH_ALL(ex);
    return ex.Finish();
  } catch (...) {
    return GXHResultFromCaughtException(GX_HERE, u"SAXSchemaParser::Parse");
  }
}
[[gnu::cold, gnu::noinline]] HRESULT ParseThrew() noexcept {
  try {
    GX_SCOPE(ex, u"", 0);
    GX_TRY { throw; }
    GX_CATCH_ALL(ex);
    return ex.Finish();
  } catch (...) {
    return GXHResultFromCaughtException(GX_HERE, u"SAXSchemaParser::Parse");
  }
}

}  // namespace

[[gnu::hot]] HRESULT SAXSchemaParser::Parse(BSTR text) {
  // Each message counts its own announced elements; a parse run from inside a handler keeps the outer total.
  struct AnnouncedScope {
    std::uint64_t saved = std::exchange(AnnouncedElements(), 0);
    ~AnnouncedScope() { AnnouncedElements() = saved; }
  } announced;
  try {
    if (!m_pContentHandler) {
      // A parser per request: the usual first parse takes the handler kept for its table.
      const SAXSchemaEntry* schema = GetSchema();
      if (schema && schema->kind == SAX_SCHEMA_TABLE_START)
        m_pContentHandler = SAXSchemaParserImpl::t_handlers.Take(schema);
      if (!m_pContentHandler) [[unlikely]] {
        const HRESULT hr = SAXSchemaParserImpl::NewContentHandler(schema, m_pContentHandler);
        if (FAILED(hr) || !m_pContentHandler) return NoContentHandler(hr);
      }
    }
    m_pContentHandler->caseInsensitive = m_bCaseInsensitive;
    m_pContentHandler->lenient = m_bLenient;
    m_bAborted = 0;
    HRESULT hr = m_pContentHandler->ParseString(this, text);
    if (SUCCEEDED(hr)) [[likely]]
      m_bAborted = m_pContentHandler->aborted ? 1 : 0;
    return hr;  // with the error information ParseString left on the thread
  } catch (...) {
    return ParseThrew();
  }
}

HRESULT SAXSchemaParser::Parse(std::u16string_view text) {
  // A BSTR holds at most UINT_MAX bytes: a longer text is refused, never cut to its size modulo 2^32.
  if (text.size() > std::numeric_limits<UINT>::max() / sizeof(OLECHAR)) {
    SetErrorInfo(0, nullptr);
    GX_SCOPE(ex, u"", 0);
    GX_TRY { GX_FAIL(ex, E_OUTOFMEMORY, u"The request text is too long for a string"); }
    GX_CATCH_ALL(ex);
    return ex.Finish();
  }
  BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!b) return E_OUTOFMEMORY;
  HRESULT hr = Parse(b);
  SysFreeString(b);
  return hr;
}
