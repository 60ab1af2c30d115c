// Variant values, one-dimensional safe arrays and dictionaries of named variants in XML: the element handlers
// that read them out of a request (through the schema parser) and the writers that write them into a response.
//
//   <Variant vt="8204" value=""><SafeArray count="2" lbound="0" type="12"><Variant vt="5" value="1.5"/>
//     <Variant vt="8" value="abc"/></SafeArray></Variant>
//   <Datum id="K1" vt="5" value="0.25"/>
//
// The handlers are templates over the schema class of the request that embeds them; that class gives the
// numbers of the elements and attributes as `static constexpr VariantXmlIds kVariantXmlIds`, and its table
// holds the entries of SAX_VARIANT_XML_ENTRIES (below) with the same numbers. SimpleVariantSchema is such a
// class (numbers 0 to 9); the writers use its table for the names.
//
// Reading refuses, with E_INVALIDARG and a record saying why (the parse then fails):
//   - an attribute or a child element the handler does not expect;
//   - a "SafeArray" whose element type has no text form (anything but I2, I4, R4, R8, CY, DATE, BSTR, ERROR,
//     BOOL, VARIANT, DECIMAL, UI1), and a negative "count";
//   - an element child of a "SafeArray" beyond its "count";
//   - a "SafeArray" inside a "Variant" or "Datum" whose "vt" lacks the array flag;
//   - arrays of variants nested deeper than kMaxVariantXmlNesting.
// A "count" above kMaxSafeArrayXmlCount, counts of one message (one SAXSchemaParser::Parse) that add up to
// more than kMaxVariantXmlMessageElements, or an array the platform cannot allocate, fail with E_OUTOFMEMORY.
// An array grows as its elements arrive and takes its full count when its element ends (elements the text
// leaves out are empty).
// Nothing is written through an unset element position and nothing leaks on any failure.
//
// Ownership: a handler owns the value it has read (cleared with it); DetachValue / DetachDictionary hand it
// over. Child handlers created by a handler are owned by it and freed with it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "globalinclude/saxschemaparser.h"
#include "globalinclude/variantutil.h"
#include "platform/dictionary/dictionary.h"

// Numbers of the variant elements and attributes in a schema table.
struct VariantXmlIds {
  LONG variant, datum, safeArray, saData;        // elements
  LONG vt, value, id, lbound, count, type;       // attributes
};

// The entries a table needs for the variant elements: "Variant" and "Datum" may contain "SafeArray";
// "SafeArray" may contain "Variant" and "SAData"; "vt", "lbound", "count" and "type" are integers, "value"
// and "id" strings. Use inside a table between SAXSchemaStart() and SAXSchemaFinish():
//   SAX_VARIANT_XML_ENTRIES(10, 11, 12, 13, 14, 15, 16, 17, 18, 19),
#define SAX_VARIANT_XML_ENTRIES(eVariant, eDatum, eSafeArray, eSAData, aVt, aValue, aId, aLbound, aCount, aType) \
  SAXSchemaComplex(u"Variant", eVariant), SAXSchemaIntAttribute(u"vt", aVt),                                  \
      SAXSchemaStringAttribute(u"value", aValue), SAXSchemaChild(eSafeArray), SAXSchemaEndComplex(),          \
      SAXSchemaComplex(u"Datum", eDatum), SAXSchemaStringAttribute(u"id", aId), SAXSchemaIntAttribute(u"vt", aVt), \
      SAXSchemaStringAttribute(u"value", aValue), SAXSchemaChild(eSafeArray), SAXSchemaEndComplex(),          \
      SAXSchemaComplex(u"SafeArray", eSafeArray), SAXSchemaIntAttribute(u"lbound", aLbound),                  \
      SAXSchemaIntAttribute(u"count", aCount), SAXSchemaIntAttribute(u"type", aType), SAXSchemaChild(eVariant), \
      SAXSchemaChild(eSAData), SAXSchemaEndComplex(), SAXSchemaComplex(u"SAData", eSAData), SAXSchemaEndComplex()

// Limits of the readers (and writers): how deep arrays of variants may nest, and how many elements one
// "SafeArray" may declare.
inline constexpr int kMaxVariantXmlNesting = 32;
inline constexpr LONG kMaxSafeArrayXmlCount = 1 << 20;
// The elements all the "SafeArray" counts of one message may announce together.
inline constexpr std::uint64_t kMaxVariantXmlMessageElements = 1 << 22;

// The schema of variant messages: "Variant" 0, "Datum" 1, "SafeArray" 2, "SAData" 3; "vt" 4, "value" 5,
// "id" 6, "lbound" 7, "count" 8, "type" 9.
class SimpleVariantSchema : public SAXSchemaParser {
 public:
  static constexpr VariantXmlIds kVariantXmlIds = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  static const SAXSchemaEntry* Table();
  const SAXSchemaEntry* GetSchema() override { return Table(); }
  // The name of the element (kinds 2 and 4 to 7) or attribute (kinds 8 to 11) with that id in the table;
  // NULL when there is none.
  static const OLECHAR* ElementName(LONG id);
  static const OLECHAR* AttributeName(LONG id);
};

// --- Text forms -----------------------------------------------------------------------------------------

// The text of a value of type vt stored at `data` (the element storage of that type: a SHORT for I2, a
// DECIMAL for DECIMAL, a BSTR for BSTR, ...). Reals with 24 significant digits as "%.24g" in the C locale; CY
// as its low and high 32-bit halves; DECIMAL as its four 32-bit words in memory order; BOOL "true"/"false";
// EMPTY, NULL and every type without a text form give the empty text. Throws std::bad_alloc.
std::u16string VariantXmlText(VARTYPE vt, const void* data);
// The text of a variant (empty for arrays and by-reference values).
std::u16string VariantXmlText(const VARIANT& value);
// True for the element types a "SafeArray" can carry.
bool VariantXmlHasTextForm(VARTYPE vt) noexcept;
// Reads `text` as a value of type vt into the element storage at `data` (which holds no value: nothing is
// freed). A text that is not a number gives 0. Returns false for a type without a text form (nothing
// stored) and E_OUTOFMEMORY-style failure (a BSTR that cannot be made) as false with *outOfMemory set.
bool VariantXmlRead(VARTYPE vt, std::u16string_view text, void* data, bool* outOfMemory);
// The usual real of a request, a text of at most 15 digits with or without a fraction and nothing else
// ("0.25", "1042"): true with the value VariantXmlRead reads for VT_R8. False for any other text.
bool VariantXmlReadPlainDecimal(std::u16string_view text, double* value) noexcept;
// The same two for a text in well-formed UTF-8 (as the SAX reader gives it, or as Utf16ToUtf8 makes it): what
// they give for the text in UTF-16, the numbers read from the bytes themselves and a BSTR converted straight
// into its own storage.
bool VariantXmlRead(VARTYPE vt, std::string_view text, void* data, bool* outOfMemory);
bool VariantXmlReadPlainDecimal(std::string_view text, double* value) noexcept;
// A BSTR of the UTF-8 text (as above); NULL when it cannot be made.
BSTR VariantXmlBstrFromUtf8(std::string_view text);

namespace VariantXml {

class SAHandlerBase;

// The text of a "value" attribute in UTF-8, held until its element ends and read then into what the value
// becomes: a length check and a copy, the text kept in the object when short (as most values are), else in a
// heap block kept for the next. Throws std::bad_alloc.
class HeldText {
 public:
  HeldText() = default;
  HeldText(const HeldText&) = delete;
  HeldText& operator=(const HeldText&) = delete;

  void Assign(const char* text, size_t count) {
    if (count > capacity_) Grow(count);
    if (count) std::memcpy(data_, text, count);
    size_ = count;
  }
  // A text given in UTF-16: a lone surrogate is held as the three bytes of its code point, which the UTF-8
  // readers turn back into that unit, so that every text reads as it would in UTF-16.
  void AssignUtf16(const OLECHAR* text, size_t count);
  void Clear() noexcept { size_ = 0; }
  std::string_view View() const noexcept { return {data_, size_}; }

 private:
  static constexpr size_t kInline = 64;
  [[gnu::cold]] void Grow(size_t count);

  char inline_[kInline];
  char* data_ = inline_;
  size_t size_ = 0;
  size_t capacity_ = kInline;
  std::unique_ptr<char[]> heap_;
};

// Reads one "Variant" (or, through DatumHandlerBase, one "Datum").
class VariantHandlerBase : public DefaultSAXSchemaElementHandler {
 public:
  explicit VariantHandlerBase(const VariantXmlIds& ids, int depth = 0);
  ~VariantHandlerBase() override;

  HRESULT Start(LONG id) override;
  HRESULT End(LONG id) override;
  HRESULT GetChildHandler(LONG childId, SAXSchemaElementHandler** handler) override;
  HRESULT EndChild(LONG childId, SAXSchemaElementHandler* child) override;
  HRESULT Attribute(LONG id, const SAXSchemaValue& value) override;
  // "value" held as the reader gives it (the handler takes strings as UTF-8).
  HRESULT AttributeUtf8(LONG id, const char* text, int cch) override;

  // The value read (VT_EMPTY before the element ends).
  const VARIANT& Value() const noexcept { return value_; }
  // Hands the value over (*out must hold nothing; it is overwritten) and leaves this handler empty.
  void DetachValue(VARIANT* out) noexcept {
    if (!out) return;
    *out = value_;
    VariantInitInline(&value_);
  }
  // The value, for a caller that moves it out (and leaves it empty or as it was).
  VARIANT* MovableValue() noexcept { return &value_; }
  // Frees the value and any array taken.
  void Clear() noexcept;

 protected:
  const VariantXmlIds& ids_;
  int depth_;
  VARIANT value_;
  VARTYPE vt_ = VT_EMPTY;
  HeldText text_;
  SAFEARRAY* array_ = nullptr;  // taken from the child "SafeArray", owned until End
  std::unique_ptr<SAHandlerBase> child_;
};

// Reads one "Datum": a variant with a key.
class DatumHandlerBase : public VariantHandlerBase {
 public:
  explicit DatumHandlerBase(const VariantXmlIds& ids) : VariantHandlerBase(ids) { VariantInitInline(&key_); }
  ~DatumHandlerBase() override {
    if (key_.vt != VT_EMPTY) VariantClear(&key_);  // the key has mostly been moved out
  }
  HRESULT Start(LONG id) override;
  HRESULT End(LONG id) override;
  HRESULT Attribute(LONG id, const SAXSchemaValue& value) override;
  // "id": the key made from the UTF-8 in one conversion.
  HRESULT AttributeUtf8(LONG id, const char* text, int cch) override;
  // The key: a VT_BSTR (the empty text without an "id") once the element has ended.
  const VARIANT& Key() const noexcept { return key_; }
  // The key, for a caller that moves it out (and leaves it empty or as it was).
  VARIANT* MovableKey() noexcept { return &key_; }

 protected:
  VARIANT key_;
};

// Reads one "SafeArray" and its "SAData" / "Variant" children.
class SAHandlerBase : public DefaultSAXSchemaElementHandler {
 public:
  SAHandlerBase(const VariantXmlIds& ids, int depth);
  ~SAHandlerBase() override;

  HRESULT Start(LONG id) override;
  HRESULT End(LONG id) override;
  HRESULT GetChildHandler(LONG childId, SAXSchemaElementHandler** handler) override;
  HRESULT EndChild(LONG childId, SAXSchemaElementHandler* child) override;
  HRESULT Attribute(LONG id, const SAXSchemaValue& value) override;
  HRESULT Characters(const OLECHAR* text, int count) override;

  // Hands the array over (NULL when none was made); the handler keeps nothing.
  SAFEARRAY* DetachArray() noexcept;
  VARTYPE ElementType() const noexcept { return type_; }

 private:
  [[nodiscard]] HRESULT MaybeCreate();
  // The element at next_, growing the array (geometrically, up to count_) when it has no room yet.
  [[nodiscard]] HRESULT Slot(void** slot) {
    if (next_ >= allocated_ || next_ >= count_) return GrowToSlot(slot);
    *slot = static_cast<char*>(data_) + static_cast<size_t>(next_) * array_->cbElements;  // array_ is set with data_
    return S_OK;
  }
  // Slot past the room made so far: grows the array, or refuses an element beyond the count.
  [[nodiscard]] HRESULT GrowToSlot(void** slot);
  // Resizes the array to `elements` (access ended and taken again).
  [[nodiscard]] HRESULT Resize(LONG elements);
  void Release() noexcept;

  const VariantXmlIds& ids_;
  int depth_;
  SAFEARRAY* array_ = nullptr;
  void* data_ = nullptr;  // array_'s data while accessed
  VARTYPE type_ = VT_EMPTY;
  LONG lbound_ = 0;
  LONG count_ = 0;
  bool haveLbound_ = false;
  LONG next_ = 0;  // 0-based position of the next element
  LONG allocated_ = 0;  // elements array_ has now (count_ once the element has ended)
  bool inData_ = false;
  std::u16string text_;
  std::unique_ptr<VariantHandlerBase> child_;
};

// Reads a dictionary element: its "Datum" children become the entries of a new dictionary.
class DictionaryParserBase : public DefaultSAXSchemaElementHandler {
 public:
  explicit DictionaryParserBase(const VariantXmlIds& ids) : ids_(ids), datum_(ids) {}

  // Any element id: creates a new dictionary (E_xxx "Error creating Dictionary Object" on failure).
  HRESULT Start(LONG id) override;
  HRESULT GetChildHandler(LONG childId, SAXSchemaElementHandler** handler) override;
  // "Datum": Add(key, value), the key and the value moved in where they can be (DictionaryAddByMove); a failing
  // Add (a key already present) is raised with its error information.
  HRESULT EndChild(LONG childId, SAXSchemaElementHandler* child) override;

  // The dictionary (borrowed; NULL before the element starts).
  IDictionary* Dictionary() const noexcept { return dictionary_.Get(); }
  // Hands the dictionary over (one reference) and keeps nothing.
  IDictionary* DetachDictionary() noexcept { return dictionary_.Detach(); }

 private:
  const VariantXmlIds& ids_;
  ComPtr<IDictionary> dictionary_;
  DatumHandlerBase datum_;
};

}  // namespace VariantXml

template <class Schema>
class VariantHandler : public VariantXml::VariantHandlerBase {
 public:
  VariantHandler() : VariantHandlerBase(Schema::kVariantXmlIds) {}
};

template <class Schema>
class DatumHandlerT : public VariantXml::DatumHandlerBase {
 public:
  DatumHandlerT() : DatumHandlerBase(Schema::kVariantXmlIds) {}
};

template <class Schema>
class SAHandler : public VariantXml::SAHandlerBase {
 public:
  SAHandler() : SAHandlerBase(Schema::kVariantXmlIds, 0) {}
};

template <class Schema>
class DictionaryParser : public VariantXml::DictionaryParserBase {
 public:
  DictionaryParser() : DictionaryParserBase(Schema::kVariantXmlIds) {}
};

// --- Writers --------------------------------------------------------------------------------------------

using VariantXmlWriter = XMLWriterAbstract::XMLWriterAbstract<IGXQResponse>;

// Writes one "Variant" element: attributes "value" (the text form; empty for an array) and "vt" (the type
// number as a 32-bit integer); an array inside through SAWriter. Returns S_OK or the writer's failure (with
// the error information the writer left), E_INVALIDARG for an array that is not one-dimensional or nested
// deeper than kMaxVariantXmlNesting, E_OUTOFMEMORY. `depth`: the arrays the value sits in (each nesting level is
// one array, counted once, as the reader counts).
class VariantWriter {
 public:
  explicit VariantWriter(VariantXmlWriter& writer, int depth = 0) : writer_(writer), depth_(depth) {}
  [[nodiscard]] HRESULT Write(const VARIANT& value);

 private:
  VariantXmlWriter& writer_;
  int depth_;
};

// Writes one "SafeArray" element (attributes "count", "lbound", "type") with one "SAData" per element, or
// one "Variant" per element for an array of variants. Same results as VariantWriter; `depth`: the arrays this
// one sits in.
class SAWriter {
 public:
  explicit SAWriter(VariantXmlWriter& writer, int depth = 0) : writer_(writer), depth_(depth) {}
  [[nodiscard]] HRESULT Write(SAFEARRAY* array);

 private:
  VariantXmlWriter& writer_;
  int depth_;
};
