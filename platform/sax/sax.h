// The SAX2 reader of the platform (ISAXXMLReader and its handler interfaces), backed by libexpat.
//
// Conventions (as on the platform):
// - Strings handed to callbacks are UTF-16, given as a pointer and a length in code units; they are NOT
//   NUL-terminated and are valid only during the callback. A handler copies what it keeps. One exception:
//   attribute values (getValue and its by-name forms) are followed by a NUL code unit that the length does
//   not count, so that a handler can pass a value on as a C string without copying it.
// - Interface pointers passed to callbacks are borrowed for the call.
// - Names are reported with namespace processing on: the local name is the name without its prefix; the
//   namespace URI and qualified name are reported too (the qualified name is the local name here).
// - Line and column numbers are 1-based. During a content callback the locator gives the position just after
//   the event's text (after the '>' of a start tag), as the platform's reader does; during an error callback
//   it gives the position where the error was found.
// - The reader refuses any document type declaration as a fatal error (SAX_E_DTD_PROHIBITED), so no external
//   entity is opened and no entity is ever expanded.
// - A content callback that returns a failure stops the parse: the error handler's fatalError is called with
//   that HRESULT, then parse returns that HRESULT. A parse error calls fatalError with an HRESULT of the
//   SAX_E_* range below and expat's message text, then parse returns that HRESULT.
// - Objects are apartment-threaded: one thread uses a reader at a time.
#pragma once

#include "platform/com/com.h"

// Failure codes of the reader: one range of the project's own, MAKE_HRESULT(1, FACILITY_ITF, 0xA000 + n).
// For a parse error reported by libexpat, n is expat's XML_Error code (1 .. 0xFF); the reader's own codes
// start at 0x100. The message passed to the error handler is expat's text for the code (or the text below).
constexpr HRESULT SAX_E_FIRST = static_cast<HRESULT>(0x8004A000u);
constexpr HRESULT SAX_E_LAST = static_cast<HRESULT>(0x8004A1FFu);
// An expat error code as a reader HRESULT.
constexpr HRESULT SaxErrorFromExpat(int xmlError) { return SAX_E_FIRST + (xmlError & 0xFF); }
// "A document type declaration is not allowed"
constexpr HRESULT SAX_E_DTD_PROHIBITED = static_cast<HRESULT>(0x8004A101u);
// "Invalid UTF-16 text: lone surrogate"
constexpr HRESULT SAX_E_LONE_SURROGATE = static_cast<HRESULT>(0x8004A102u);
// Returned by parse (without callbacks) when the input variant is not a string.
constexpr HRESULT SAX_E_BAD_INPUT = static_cast<HRESULT>(0x8004A103u);
// "Out of memory" (expat's XML_ERROR_NO_MEMORY is reported as E_OUTOFMEMORY instead).

struct ISAXLocator : IUnknown {
  STDMETHOD(getColumnNumber)(int* pnColumn) = 0;
  STDMETHOD(getLineNumber)(int* pnLine) = 0;
  // No public or system identifier is known for a string input: both give NULL with S_OK.
  STDMETHOD(getPublicId)(const OLECHAR** ppwchPublicId) = 0;
  STDMETHOD(getSystemId)(const OLECHAR** ppwchSystemId) = 0;
};
GX_DECLARE_INTERFACE_IID(ISAXLocator, 0x9B7E472A, 0x0DE4, 0x4640, 0xBF, 0xF3, 0x84, 0xD3, 0x8A, 0x05, 0x1C, 0x31);

// The attributes of one start tag, in document order. Index is 0-based; an index out of range gives
// E_INVALIDARG. Type is always "CDATA" (no DTD). Namespace declarations (xmlns, xmlns:p) are not listed.
struct ISAXAttributes : IUnknown {
  STDMETHOD(getLength)(int* pnLength) = 0;
  STDMETHOD(getURI)(int nIndex, const OLECHAR** ppwchUri, int* pcchUri) = 0;
  STDMETHOD(getLocalName)(int nIndex, const OLECHAR** ppwchLocalName, int* pcchLocalName) = 0;
  STDMETHOD(getQName)(int nIndex, const OLECHAR** ppwchQName, int* pcchQName) = 0;
  STDMETHOD(getName)(int nIndex, const OLECHAR** ppwchUri, int* pcchUri, const OLECHAR** ppwchLocalName,
                     int* pcchLocalName, const OLECHAR** ppwchQName, int* pcchQName) = 0;
  // Index of the attribute with that namespace URI and local name; E_INVALIDARG when absent.
  STDMETHOD(getIndexFromName)(const OLECHAR* pwchUri, int cchUri, const OLECHAR* pwchLocalName,
                              int cchLocalName, int* pnIndex) = 0;
  STDMETHOD(getIndexFromQName)(const OLECHAR* pwchQName, int cchQName, int* pnIndex) = 0;
  STDMETHOD(getType)(int nIndex, const OLECHAR** ppwchType, int* pcchType) = 0;
  STDMETHOD(getTypeFromName)(const OLECHAR* pwchUri, int cchUri, const OLECHAR* pwchLocalName, int cchLocalName,
                             const OLECHAR** ppwchType, int* pcchType) = 0;
  STDMETHOD(getTypeFromQName)(const OLECHAR* pwchQName, int cchQName, const OLECHAR** ppwchType,
                              int* pcchType) = 0;
  STDMETHOD(getValue)(int nIndex, const OLECHAR** ppwchValue, int* pcchValue) = 0;
  STDMETHOD(getValueFromName)(const OLECHAR* pwchUri, int cchUri, const OLECHAR* pwchLocalName,
                              int cchLocalName, const OLECHAR** ppwchValue, int* pcchValue) = 0;
  STDMETHOD(getValueFromQName)(const OLECHAR* pwchQName, int cchQName, const OLECHAR** ppwchValue,
                               int* pcchValue) = 0;
};
GX_DECLARE_INTERFACE_IID(ISAXAttributes, 0xF078ABE1, 0x45D2, 0x4832, 0x91, 0xEA, 0x44, 0x66, 0xCE, 0x2F, 0x25, 0xC9);

// Content callbacks. Any failure returned stops the parse (see the conventions above).
struct ISAXContentHandler : IUnknown {
  STDMETHOD(putDocumentLocator)(ISAXLocator* pLocator) = 0;
  STDMETHOD(startDocument)() = 0;
  STDMETHOD(endDocument)() = 0;
  STDMETHOD(startPrefixMapping)(const OLECHAR* pwchPrefix, int cchPrefix, const OLECHAR* pwchUri,
                                int cchUri) = 0;
  STDMETHOD(endPrefixMapping)(const OLECHAR* pwchPrefix, int cchPrefix) = 0;
  STDMETHOD(startElement)(const OLECHAR* pwchNamespaceUri, int cchNamespaceUri, const OLECHAR* pwchLocalName,
                          int cchLocalName, const OLECHAR* pwchQName, int cchQName,
                          ISAXAttributes* pAttributes) = 0;
  STDMETHOD(endElement)(const OLECHAR* pwchNamespaceUri, int cchNamespaceUri, const OLECHAR* pwchLocalName,
                        int cchLocalName, const OLECHAR* pwchQName, int cchQName) = 0;
  STDMETHOD(characters)(const OLECHAR* pwchChars, int cchChars) = 0;
  STDMETHOD(ignorableWhitespace)(const OLECHAR* pwchChars, int cchChars) = 0;
  STDMETHOD(processingInstruction)(const OLECHAR* pwchTarget, int cchTarget, const OLECHAR* pwchData,
                                   int cchData) = 0;
  STDMETHOD(skippedEntity)(const OLECHAR* pwchName, int cchName) = 0;
};
GX_DECLARE_INTERFACE_IID(ISAXContentHandler, 0x1545CDFA, 0x9E4E, 0x4497, 0xA8, 0xA4, 0x2B, 0xF7, 0xD0, 0x11, 0x2C,
                         0x44);

// The element and text events with expat's own UTF-8 names, values and text, for a content handler of the
// project that matches names against tables of its own and converts only what it keeps: a content handler
// that answers this interface from QueryInterface gets startElementUtf8, endElementUtf8 and charactersUtf8 in
// place of startElement, endElement and characters (every other callback as before, with the same failure
// conventions).
//   localName: the element's local name, cchLocalName bytes (not NUL-terminated);
//   name (endElementUtf8): the element's name as expat gives it, NUL-terminated: the local name, or the
//         namespace URI, local name and prefix joined by U+0001 (which no name holds); SAXUtf8LocalName finds
//         the local name in it (a handler that needs no name at the end of an element pays nothing for it);
//   attributes: count of them, in the order and with the names and values that ISAXAttributes would give
//               (local names not NUL-terminated; each value followed by a NUL byte that cchValue does not count).
// All of it is well-formed UTF-8, valid during the call only.
struct SAXUtf8Attribute {
  const char* localName;
  int cchLocalName;
  const char* value;
  int cchValue;
};
struct ISAXContentHandlerUtf8 : IUnknown {
  STDMETHOD(startElementUtf8)(const char* localName, int cchLocalName, const SAXUtf8Attribute* attributes,
                              int count) = 0;
  STDMETHOD(endElementUtf8)(const char* name) = 0;
  // Character data: cch bytes of whole characters (not NUL-terminated), in the pieces characters would get.
  STDMETHOD(charactersUtf8)(const char* text, int cch) = 0;
};
GX_DECLARE_INTERFACE_IID(ISAXContentHandlerUtf8, 0x4BCFF954, 0x952D, 0x49F8, 0x96, 0x8D, 0x13, 0xD7, 0x10, 0x7A, 0x63,
                         0xB3);

// The local name in a name as endElementUtf8 gives it: where it starts and its length in bytes.
void SAXUtf8LocalName(const char* name, const char** localName, int* cchLocalName);

// Converts well-formed UTF-8 (as startElementUtf8 gives it) to UTF-16 at d, which has room for n units (never
// more units than bytes are needed); returns the end of what was written.
char16_t* SAXUtf8ToUtf16(char16_t* d, const char* s, size_t n);

// Error callbacks: the message is NUL-terminated and valid during the call. The reader calls only
// fatalError (expat has no recoverable errors or warnings); the parse stops after it whatever it returns.
struct ISAXErrorHandler : IUnknown {
  STDMETHOD(error)(ISAXLocator* pLocator, const OLECHAR* pwchErrorMessage, HRESULT hrErrorCode) = 0;
  STDMETHOD(fatalError)(ISAXLocator* pLocator, const OLECHAR* pwchErrorMessage, HRESULT hrErrorCode) = 0;
  STDMETHOD(ignorableWarning)(ISAXLocator* pLocator, const OLECHAR* pwchErrorMessage, HRESULT hrErrorCode) = 0;
};
GX_DECLARE_INTERFACE_IID(ISAXErrorHandler, 0xA60511C4, 0xCCF5, 0x479E, 0x98, 0xA3, 0xDC, 0x8D, 0xC5, 0x45, 0xB7,
                         0xD0);

// Declared for the reader's signatures only; the reader never calls them (DTDs are refused).
struct ISAXEntityResolver : IUnknown {
  STDMETHOD(resolveEntity)(const OLECHAR* pwchPublicId, const OLECHAR* pwchSystemId, VARIANT* pvarInput) = 0;
};
GX_DECLARE_INTERFACE_IID(ISAXEntityResolver, 0x99BCA7BD, 0xE8C4, 0x4D5F, 0xA0, 0xCF, 0x6D, 0x90, 0x79, 0x01, 0xFF,
                         0x07);
struct ISAXDTDHandler : IUnknown {
  STDMETHOD(notationDecl)(const OLECHAR* pwchName, int cchName, const OLECHAR* pwchPublicId, int cchPublicId,
                          const OLECHAR* pwchSystemId, int cchSystemId) = 0;
  STDMETHOD(unparsedEntityDecl)(const OLECHAR* pwchName, int cchName, const OLECHAR* pwchPublicId,
                                int cchPublicId, const OLECHAR* pwchSystemId, int cchSystemId,
                                const OLECHAR* pwchNotationName, int cchNotationName) = 0;
};
GX_DECLARE_INTERFACE_IID(ISAXDTDHandler, 0xE15C1BAF, 0xAFB3, 0x4D60, 0x8C, 0x36, 0x19, 0xA8, 0xC4, 0x5D, 0xEF, 0xED);

// The reader. Handlers are held (one reference each) until replaced or the reader is released.
//   features:   getFeature/putFeature answer E_INVALIDARG for any name but the ones below, which are read-only
//               in effect: "prohibit-dtd" (always VARIANT_TRUE) and
//               "http://xml.org/sax/features/namespaces" (always VARIANT_TRUE).
//   properties: "gx-feed-chunk-bytes" (VT_I4 > 0): feed expat this many bytes at a time instead of the whole
//               text at once (so that buffer boundaries can be exercised); any other name E_INVALIDARG.
//   parse:      input is a VT_BSTR (or VT_BSTR|VT_BYREF) holding the UTF-16 text; any encoding declaration in
//               it is ignored. Returns S_OK, the failure a callback returned, a SAX_E_* code or
//               E_OUTOFMEMORY. Another input type gives SAX_E_BAD_INPUT without any callback.
//   parseURL:   E_NOTIMPL (the reader opens no files).
struct ISAXXMLReader : IUnknown {
  STDMETHOD(getFeature)(const OLECHAR* pwchName, VARIANT_BOOL* pvfValue) = 0;
  STDMETHOD(putFeature)(const OLECHAR* pwchName, VARIANT_BOOL vfValue) = 0;
  STDMETHOD(getProperty)(const OLECHAR* pwchName, VARIANT* pvarValue) = 0;
  STDMETHOD(putProperty)(const OLECHAR* pwchName, VARIANT varValue) = 0;
  STDMETHOD(getEntityResolver)(ISAXEntityResolver** ppResolver) = 0;
  STDMETHOD(putEntityResolver)(ISAXEntityResolver* pResolver) = 0;
  STDMETHOD(getContentHandler)(ISAXContentHandler** ppHandler) = 0;
  STDMETHOD(putContentHandler)(ISAXContentHandler* pHandler) = 0;
  STDMETHOD(getDTDHandler)(ISAXDTDHandler** ppHandler) = 0;
  STDMETHOD(putDTDHandler)(ISAXDTDHandler* pHandler) = 0;
  STDMETHOD(getErrorHandler)(ISAXErrorHandler** ppHandler) = 0;
  STDMETHOD(putErrorHandler)(ISAXErrorHandler* pHandler) = 0;
  STDMETHOD(getBaseURL)(const OLECHAR** ppwchBaseUrl) = 0;
  STDMETHOD(putBaseURL)(const OLECHAR* pwchBaseUrl) = 0;
  STDMETHOD(getSecureBaseURL)(const OLECHAR** ppwchSecureBaseUrl) = 0;
  STDMETHOD(putSecureBaseURL)(const OLECHAR* pwchSecureBaseUrl) = 0;
  STDMETHOD(parse)(VARIANT varInput) = 0;
  STDMETHOD(parseURL)(const OLECHAR* pwchUrl) = 0;
};
GX_DECLARE_INTERFACE_IID(ISAXXMLReader, 0xA4F96ED0, 0xF829, 0x476E, 0x81, 0xC0, 0xCD, 0xC7, 0xBD, 0x2A, 0x08, 0x02);

// Class identifier of the version-6 SAX reader (SAXXMLReader60).
inline constexpr CLSID CLSID_SAXXMLReader60 = {0x88D96A0C, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};

// Creates a reader (the stand-in for creating CLSID_SAXXMLReader60 for ISAXXMLReader). On success *ppReader
// holds one reference; on failure it is NULL and the result is E_POINTER or E_OUTOFMEMORY.
HRESULT CreateSAXXMLReader(ISAXXMLReader** ppReader);

// Test hook: while set to a failure, CreateSAXXMLReader fails with it (to exercise callers' error paths).
// Not thread-safe; tests only.
void SetSAXReaderCreationFailureForTesting(HRESULT hr);
// Test hook: while off, readers call only the UTF-16 element events (startElement, endElement), even for a
// content handler that takes the UTF-8 ones. On by default; not thread-safe; tests only.
void SetSAXReaderUtf8EventsForTesting(bool on);
// The failure CreateSAXXMLReader gives at present (S_OK unless the test hook is set). Code that keeps a reader
// for reuse asks this before reusing it, so that the hook reaches it as it reaches a creation.
HRESULT SAXReaderCreationFailure();
// One parse of text (a BSTR, NULL for the empty text) by a reader of CreateSAXXMLReader, as parse gives it with
// these handlers, for a caller that would otherwise put its handlers into the reader before each parse and take
// them out after it: the reader's own handlers are neither used nor changed, and those given are not held (the
// caller keeps them alive). utf8 is the content handler's UTF-8 face (what its QueryInterface gives for
// ISAXContentHandlerUtf8, NULL when it has none); the reader does not ask for it.
HRESULT SAXParseWithHandlers(ISAXXMLReader* reader, ISAXContentHandler* content, ISAXContentHandlerUtf8* utf8,
                             ISAXErrorHandler* errors, BSTR text);
