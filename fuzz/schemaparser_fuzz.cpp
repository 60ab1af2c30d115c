// Drives arbitrary text through a schema parser whose table nests variants, arrays and dictionaries, then
// writes what was read back out. Input starting with the bytes FF FE is taken as raw UTF-16LE code units
// (lone surrogates included); any other input as UTF-8 (ill-formed sequences become U+FFFD).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "globalinclude/variantxml.h"

namespace {

struct Schema : SAXSchemaParser {
  static constexpr VariantXmlIds kVariantXmlIds = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  const SAXSchemaEntry* GetSchema() override {
    static const SAXSchemaEntry kTable[] = {
        SAXSchemaStart(),
        SAXSchemaIntElement(u"OID", 0),
        SAXSchemaRealElement(u"Factor", 1),
        SAXSchemaBoolElement(u"Flag", 2),
        SAXSchemaStringElement(u"Name", 3),
        SAXSchemaComplex(u"Request", 20),
          SAXSchemaChild(0), SAXSchemaChild(1), SAXSchemaChild(2), SAXSchemaChild(3), SAXSchemaChild(10),
          SAXSchemaChild(21), SAXSchemaIntAttribute(u"OID", 30), SAXSchemaRealAttribute(u"Factor", 31),
          SAXSchemaBoolAttribute(u"Global", 32), SAXSchemaStringAttribute(u"CaseName", 33),
        SAXSchemaEndComplex(),
        SAXSchemaComplex(u"Params", 21), SAXSchemaChild(11), SAXSchemaEndComplex(),
        SAX_VARIANT_XML_ENTRIES(10, 11, 12, 13, 14, 15, 16, 17, 18, 19),
        SAXSchemaFinish(),
    };
    return kTable;
  }
};

struct Handler : DefaultSAXSchemaElementHandler {
  VariantHandler<Schema> variant;
  DictionaryParser<Schema> params;
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** h) override {
    if (id == 10) *h = &variant;
    else if (id == 21) *h = &params;
    else return E_INVALIDARG;
    return S_OK;
  }
  HRESULT Attribute(LONG id, const SAXSchemaValue& v) override {
    // Abort on a marker value so that the abort path is explored too.
    return id == 30 && v.intVal == 4242 ? SAX_SCHEMA_ABORT : S_OK;
  }
};

struct Parser : Schema {
  Handler handler;
  HRESULT GetChildHandler(LONG id, SAXSchemaElementHandler** h) override {
    if (id != 20) return E_INVALIDARG;
    *h = &handler;
    return S_OK;
  }
};

// A writer that only counts what it is given.
struct NullWriter : VariantXmlWriter {
  NullWriter() : VariantXmlWriter(nullptr) {}
  size_t bytes = 0;
  HRESULT BeginDocument() override { return S_OK; }
  HRESULT StartElement(std::u16string_view n) override { return bytes += n.size(), S_OK; }
  HRESULT StartElement(std::u16string_view n, const ::XMLWriterAbstract::AttributeMap& a) override {
    return bytes += n.size() + a.size(), S_OK;
  }
  HRESULT Flush() override { return S_OK; }
  HRESULT EndElement(std::u16string_view n) override { return bytes += n.size(), S_OK; }
  HRESULT WriteText(std::u16string_view t) override { return bytes += t.size(), S_OK; }
  HRESULT WriteElement(std::u16string_view n, const ::XMLWriterAbstract::AttributeMap&) override {
    return bytes += n.size(), S_OK;
  }
  HRESULT SetText(std::u16string_view) override { return S_OK; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    text.resize((size - 2) / 2);
    std::memcpy(text.data(), data + 2, text.size() * 2);
  } else {
    text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  }
  Parser parser;
  if (SUCCEEDED(parser.Parse(std::u16string_view(text)))) {
    NullWriter w;
    (void)VariantWriter(w).Write(parser.handler.variant.Value());
  }
  SetErrorInfo(0, nullptr);
  return 0;
}
