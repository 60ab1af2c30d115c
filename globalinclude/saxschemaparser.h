// The schema-driven SAX request parser: a static schema table per message kind drives a stack of element
// handlers; attribute values and simple-element texts reach the handlers already converted (string attributes
// in UTF-16, or as the reader's UTF-8 to a handler that takes them so: see AttributeUtf8).
//
// Use:
//   static const SAXSchemaEntry kTable[] = {SAXSchemaStart(), SAXSchemaComplex(u"GetGoverningCase", 0),
//                                           SAXSchemaIntAttribute(u"OID", 1), SAXSchemaEndComplex(),
//                                           SAXSchemaFinish()};
//   class GetGoverningCaseSchema : public SAXSchemaParser {
//     const SAXSchemaEntry* GetSchema() override { return kTable; } };
//   A message parser derives from the schema class and answers GetChildHandler(0, ...) with its handler.
//
// Callbacks: every handler operation returns an HRESULT. S_OK goes on; SAX_SCHEMA_ABORT stops the parse
// without failing (every open element still gets its End); any other failure ends the parse with it, its
// error chain gaining a record whose activity names the element and its line and column.
// Ownership: the parser never owns the handlers it is given by GetChildHandler; they must live until the
// element's EndChild (or until the parse ends). Strings in a SAXSchemaValue and Characters texts point into
// the parser's buffers and are valid only during the callback.
// Threads: a parser is used by one thread for one parse at a time.
#pragma once

#include <cstdint>

#include <string_view>

#include "platform/com/com.h"

// The abort code: a handler returns it to stop the parse early without failing.
constexpr HRESULT SAX_SCHEMA_ABORT = static_cast<HRESULT>(0x8004C001u);

// Kinds of schema entries.
enum SAXSchemaKind : LONG {
  SAX_SCHEMA_TABLE_START = 0,     // first entry: the document level, where any element is accepted
  SAX_SCHEMA_TABLE_END = 1,       // last entry
  SAX_SCHEMA_COMPLEX = 2,         // complex element: attribute entries and child references follow, then kind 3
  SAX_SCHEMA_COMPLEX_END = 3,     // end of a complex element's list
  SAX_SCHEMA_STRING_ELEMENT = 4,  // simple elements: their text is converted to string, real, integer, bool
  SAX_SCHEMA_REAL_ELEMENT = 5,
  SAX_SCHEMA_INT_ELEMENT = 6,
  SAX_SCHEMA_BOOL_ELEMENT = 7,
  SAX_SCHEMA_STRING_ATTRIBUTE = 8,  // attributes of the complex element above
  SAX_SCHEMA_REAL_ATTRIBUTE = 9,
  SAX_SCHEMA_INT_ATTRIBUTE = 10,
  SAX_SCHEMA_BOOL_ATTRIBUTE = 11,
  SAX_SCHEMA_CHILD = 12,  // child reference: the element with this id may appear inside the element above
};

struct SAXSchemaEntry {
  LONG kind;
  const OLECHAR* name;  // element or attribute name, NULL for the other kinds
  LONG id;              // number under which the element or attribute is reported
};

constexpr SAXSchemaEntry SAXSchemaStart() { return {SAX_SCHEMA_TABLE_START, nullptr, 0}; }
constexpr SAXSchemaEntry SAXSchemaFinish() { return {SAX_SCHEMA_TABLE_END, nullptr, 0}; }
constexpr SAXSchemaEntry SAXSchemaComplex(const OLECHAR* name, LONG id) { return {SAX_SCHEMA_COMPLEX, name, id}; }
constexpr SAXSchemaEntry SAXSchemaEndComplex() { return {SAX_SCHEMA_COMPLEX_END, nullptr, 0}; }
constexpr SAXSchemaEntry SAXSchemaStringElement(const OLECHAR* n, LONG id) { return {SAX_SCHEMA_STRING_ELEMENT, n, id}; }
constexpr SAXSchemaEntry SAXSchemaRealElement(const OLECHAR* n, LONG id) { return {SAX_SCHEMA_REAL_ELEMENT, n, id}; }
constexpr SAXSchemaEntry SAXSchemaIntElement(const OLECHAR* n, LONG id) { return {SAX_SCHEMA_INT_ELEMENT, n, id}; }
constexpr SAXSchemaEntry SAXSchemaBoolElement(const OLECHAR* n, LONG id) { return {SAX_SCHEMA_BOOL_ELEMENT, n, id}; }
constexpr SAXSchemaEntry SAXSchemaStringAttribute(const OLECHAR* n, LONG id) {
  return {SAX_SCHEMA_STRING_ATTRIBUTE, n, id};
}
constexpr SAXSchemaEntry SAXSchemaRealAttribute(const OLECHAR* n, LONG id) { return {SAX_SCHEMA_REAL_ATTRIBUTE, n, id}; }
constexpr SAXSchemaEntry SAXSchemaIntAttribute(const OLECHAR* n, LONG id) { return {SAX_SCHEMA_INT_ATTRIBUTE, n, id}; }
constexpr SAXSchemaEntry SAXSchemaBoolAttribute(const OLECHAR* n, LONG id) { return {SAX_SCHEMA_BOOL_ATTRIBUTE, n, id}; }
constexpr SAXSchemaEntry SAXSchemaChild(LONG id) { return {SAX_SCHEMA_CHILD, nullptr, id}; }

// Data types of converted values.
enum SAXSchemaDataType : LONG {
  SAX_SCHEMA_TYPE_STRING = 0,
  SAX_SCHEMA_TYPE_REAL = 1,
  SAX_SCHEMA_TYPE_INT = 2,
  SAX_SCHEMA_TYPE_BOOL = 3,
};

// A converted attribute value or simple-element text.
//   string: strVal is the text (NUL-terminated, cch code units; NULL for a simple element without text)
//   real:   realVal; NaN with emptyOrInvalid when the text is empty or holds no number
//   int:    intVal, the leading decimal integer (as _wtol); 0 with emptyOrInvalid when the text is empty
//   bool:   boolVal; "1" "true" "on" "yes" "t" true, "0" "false" "off" "no" "f" false (any case); anything
//           else (and the empty text) false with emptyOrInvalid
struct SAXSchemaValue {
  LONG type = SAX_SCHEMA_TYPE_STRING;
  union {
    const OLECHAR* strVal;
    double realVal;
    LONG intVal;
    bool boolVal;
  };
  BYTE emptyOrInvalid = 0;
  LONG cch = 0;

  SAXSchemaValue() : realVal(0) {}
};

// Converts text (cch code units, text may be NULL for "no text") to `type`. Fails with E_FAIL and thread
// error information "Unknown data type specified for conversion" for another type. The real form reads a
// decimal number with a full stop whatever the process locale, the whole text considered (leading blanks
// skipped, text after the number ignored). A string value points at `text` (which must be NUL-terminated).
[[nodiscard]] HRESULT SAXSchemaConvertValue(LONG type, const OLECHAR* text, LONG cch, SAXSchemaValue* out);

// An element handler (abstract): the callbacks of one element, as described at the top of this file.
class SAXSchemaElementHandler {
 public:
  virtual ~SAXSchemaElementHandler() = default;
  // The element starts (before its attributes).
  virtual HRESULT Start(LONG id) = 0;
  // The element ends.
  virtual HRESULT End(LONG id) = 0;
  // A complex child element starts: *handler is NULL on entry; leaving it NULL means the child has no
  // handler. The handler is not owned by the parser.
  virtual HRESULT GetChildHandler(LONG childId, SAXSchemaElementHandler** handler) = 0;
  // After a complex child's End (child may be NULL when it had no handler).
  virtual HRESULT EndChild(LONG childId, SAXSchemaElementHandler* child) = 0;
  // Once per recognised attribute, in document order.
  virtual HRESULT Attribute(LONG id, const SAXSchemaValue& value) = 0;
  // In place of Attribute, for a string attribute of a handler that takes strings as UTF-8 (see
  // TakeStringsAsUtf8): the value as the reader has it, cch bytes of well-formed UTF-8 (not NUL-terminated,
  // valid during the call). Unless overridden, converts it and calls Attribute with what it would have got.
  virtual HRESULT AttributeUtf8(LONG id, const char* text, int cch);
  // Whether string attributes go to AttributeUtf8 rather than Attribute.
  bool TakesStringsAsUtf8() const noexcept { return utf8Strings_; }
  // When a simple child element ends.
  virtual HRESULT ChildValue(LONG childId, const SAXSchemaValue& value) = 0;
  // Character data inside the element (possibly in several pieces).
  virtual HRESULT Characters(const OLECHAR* text, int count) = 0;

 protected:
  // For a handler that reads its string attributes from UTF-8 (into a number, or a BSTR made in one
  // conversion): from now on they go to AttributeUtf8.
  void TakeStringsAsUtf8() noexcept { utf8Strings_ = true; }

 private:
  bool utf8Strings_ = false;
};

// Answers S_OK to everything; GetChildHandler gives no handler.
class DefaultSAXSchemaElementHandler : public SAXSchemaElementHandler {
 public:
  HRESULT Start(LONG) override { return S_OK; }
  HRESULT End(LONG) override { return S_OK; }
  HRESULT GetChildHandler(LONG, SAXSchemaElementHandler** handler) override {
    if (handler) *handler = nullptr;
    return S_OK;
  }
  HRESULT EndChild(LONG, SAXSchemaElementHandler*) override { return S_OK; }
  HRESULT Attribute(LONG, const SAXSchemaValue&) override { return S_OK; }
  HRESULT ChildValue(LONG, const SAXSchemaValue&) override { return S_OK; }
  HRESULT Characters(const OLECHAR*, int) override { return S_OK; }
};

namespace SAXSchemaParserImpl {
class ContentHandler;
}

// The parser: the handler of the document level, over the table its schema class gives.
class SAXSchemaParser : public DefaultSAXSchemaElementHandler {
 public:
  SAXSchemaParser();
  ~SAXSchemaParser() override;
  SAXSchemaParser(const SAXSchemaParser&) = delete;
  SAXSchemaParser& operator=(const SAXSchemaParser&) = delete;

  // The schema table (static; starts with a table-start entry and ends with a table-end entry).
  virtual const SAXSchemaEntry* GetSchema() = 0;

  // Parses the request text against GetSchema(). S_OK on success (m_bAborted tells whether a handler stopped
  // the parse with SAX_SCHEMA_ABORT); on failure the HRESULT of the first failure seen (the reader's or a
  // handler's) with the "<GXError " record chain as the thread's error information:
  //   malformed text: the reader's HRESULT (SAX_E_* range), "MSXML Fatal error: %ls" with the activity
  //     "Parsing XML (Ln %d, Col %d)";
  //   strict parsers: E_FAIL "Unexpected element <%*ls>" / "Unexpected Attribute %*ls";
  //   a handler failure: its HRESULT and chain, with a record whose activity is "Parsing element " + name +
  //     "(Ln %d, Col %d)";
  //   "Could not connect to MSXML6::SAXXMLReader" / "Failed to instanciate SAXSchemaParser" when the reader or
  //     the content handler cannot be created.
  // A NULL text parses as the empty text (which is malformed).
  [[nodiscard]] HRESULT Parse(BSTR text);
  // The same for text that is not a BSTR (copied into one first); a text longer than a BSTR can hold fails with
  // E_OUTOFMEMORY ("The request text is too long for a string").
  [[nodiscard]] HRESULT Parse(std::u16string_view text);

  // What the handlers of the message being parsed on this thread have announced in total (array counts, for
  // instance), so that a limit can hold for the whole message and not only for one element. Parse starts each
  // message at 0 (and gives an enclosing parse its own total back when it ends); 0 outside a parse.
  static std::uint64_t& AnnouncedElements() noexcept;

  BYTE m_bCaseInsensitive = 0;  // compare element and attribute names ignoring case
  BYTE m_bLenient = 1;          // skip unknown elements and attributes instead of failing
  BYTE m_bAborted = 0;          // set after a parse that a handler stopped early

 private:
  SAXSchemaParserImpl::ContentHandler* m_pContentHandler = nullptr;  // one reference, created at first Parse
};
