// The element handlers that read variants, safe arrays and dictionaries out of a request.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "globalinclude/gxcomexception.h"
#include "globalinclude/variantxml.h"

namespace {

// Fails with hr and the message as the only record (whatever the thread held before is not chained). Out of
// line, so that the handlers that may refuse keep a short success path.
template <class... Args>
[[nodiscard, gnu::cold, gnu::noinline]] HRESULT Refuse(HRESULT hr, std::u16string_view format, const Args&... args) {
  SetErrorInfo(0, nullptr);
  GX_SCOPE(ex, u"", 0);
  GX_TRY { GX_FAIL(ex, hr, format, args...); }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}

// VariantClear for the handlers' own variants, most of which are empty when cleared: an empty one is
// cleared here (as VariantClear leaves it), the rest through VariantClear.
inline void ClearVariant(VARIANT* v) noexcept {
  if (v->vt == VT_EMPTY) {
    v->llVal = 0;
    return;
  }
  VariantClear(v);
}

}  // namespace

const SAXSchemaEntry* SimpleVariantSchema::Table() {
  static const SAXSchemaEntry kTable[] = {
      SAXSchemaStart(),
      SAX_VARIANT_XML_ENTRIES(0, 1, 2, 3, 4, 5, 6, 7, 8, 9),
      SAXSchemaFinish(),
  };
  return kTable;
}

const OLECHAR* SimpleVariantSchema::ElementName(LONG id) {
  for (const SAXSchemaEntry* e = Table(); e->kind != SAX_SCHEMA_TABLE_END; ++e)
    if ((e->kind == SAX_SCHEMA_COMPLEX || (e->kind >= SAX_SCHEMA_STRING_ELEMENT && e->kind <= SAX_SCHEMA_BOOL_ELEMENT)) &&
        e->id == id)
      return e->name;
  return nullptr;
}

const OLECHAR* SimpleVariantSchema::AttributeName(LONG id) {
  for (const SAXSchemaEntry* e = Table(); e->kind != SAX_SCHEMA_TABLE_END; ++e)
    if (e->kind >= SAX_SCHEMA_STRING_ATTRIBUTE && e->kind <= SAX_SCHEMA_BOOL_ATTRIBUTE && e->id == id) return e->name;
  return nullptr;
}

namespace VariantXml {

// The callbacks, and what they call on every element, are marked hot: the compiler places them together, so
// that a parse runs through fewer code lines.

void HeldText::Grow(size_t count) {
  const size_t capacity = std::max(count, 2 * capacity_);
  heap_ = std::make_unique_for_overwrite<char[]>(capacity);
  data_ = heap_.get();
  capacity_ = capacity;
}

void HeldText::AssignUtf16(const OLECHAR* text, size_t count) {
  if (3 * count > capacity_) Grow(3 * count);  // three bytes a unit at most (four for a pair of two)
  auto* d = reinterpret_cast<unsigned char*>(data_);
  for (size_t i = 0; i < count; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      *d++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      *d++ = static_cast<unsigned char>(0xC0 | (c >> 6));
      *d++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *d++ = static_cast<unsigned char>(0xE0 | (c >> 12));
      *d++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      *d++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      *d++ = static_cast<unsigned char>(0xF0 | (c >> 18));
      *d++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      *d++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      *d++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
  }
  size_ = static_cast<size_t>(reinterpret_cast<char*>(d) - data_);
}

// --- VariantHandlerBase ----------------------------------------------------------------------------------

[[gnu::hot]] VariantHandlerBase::VariantHandlerBase(const VariantXmlIds& ids, int depth) : ids_(ids), depth_(depth) {
  VariantInitInline(&value_);
  TakeStringsAsUtf8();
}

[[gnu::hot]] VariantHandlerBase::~VariantHandlerBase() {
  ClearVariant(&value_);
  if (array_) SafeArrayDestroy(array_);
}

[[gnu::hot]] void VariantHandlerBase::Clear() noexcept {
  ClearVariant(&value_);
  vt_ = VT_EMPTY;
  if (array_) SafeArrayDestroy(array_);
  array_ = nullptr;
}

[[gnu::hot]] HRESULT VariantHandlerBase::Start(LONG) {
  ClearVariant(&value_);
  vt_ = VT_EMPTY;
  text_.Clear();
  if (array_) {
    SafeArrayDestroy(array_);
    array_ = nullptr;
  }
  return S_OK;
}

[[gnu::hot]] HRESULT VariantHandlerBase::Attribute(LONG id, const SAXSchemaValue& value) {
  if (id == ids_.vt) {
    vt_ = static_cast<VARTYPE>(value.intVal);
    return S_OK;
  }
  if (id == ids_.value) {
    text_.AssignUtf16(value.strVal, value.strVal ? static_cast<size_t>(value.cch) : 0);
    return S_OK;
  }
  return Refuse(E_INVALIDARG, u"Unexpected attribute %d in a variant element", id);
}

// "value" is held as it comes; any other string attribute goes to Attribute as it would have.
[[gnu::hot]] HRESULT VariantHandlerBase::AttributeUtf8(LONG id, const char* text, int cch) {
  if (id != ids_.value) return SAXSchemaElementHandler::AttributeUtf8(id, text, cch);
  text_.Assign(text, text && cch > 0 ? static_cast<size_t>(cch) : 0);
  return S_OK;
}

[[gnu::hot]] HRESULT VariantHandlerBase::GetChildHandler(LONG childId, SAXSchemaElementHandler** handler) {
  if (!handler) return E_POINTER;
  *handler = nullptr;
  if (childId == ids_.safeArray) {
    // A scalar type would read the array as something it is not.
    if (!(vt_ & VT_ARRAY)) return Refuse(E_INVALIDARG, u"SafeArray inside a variant whose vt %d is not an array", vt_);
    if (depth_ >= kMaxVariantXmlNesting)
      return Refuse(E_INVALIDARG, u"Arrays of variants nested deeper than %d", kMaxVariantXmlNesting);
    child_ = std::make_unique<SAHandlerBase>(ids_, depth_ + 1);
    *handler = child_.get();
    return S_OK;
  }
  if (childId == ids_.variant) {
    *handler = this;
    return S_OK;
  }
  return Refuse(E_INVALIDARG, u"Unexpected element %d in a variant element", childId);
}

[[gnu::hot]] HRESULT VariantHandlerBase::EndChild(LONG childId, SAXSchemaElementHandler* child) {
  if (childId == ids_.safeArray) {
    if (child_ && child == child_.get()) {
      SAFEARRAY* a = child_->DetachArray();
      vt_ = static_cast<VARTYPE>(vt_ | child_->ElementType());
      child_.reset();
      if (array_) SafeArrayDestroy(array_);
      array_ = a;
    }
    return S_OK;
  }
  if (childId == ids_.variant) return S_OK;
  return Refuse(E_INVALIDARG, u"Unexpected element %d in a variant element", childId);
}

[[gnu::hot]] HRESULT VariantHandlerBase::End(LONG) {
  ClearVariant(&value_);
  if (vt_ & VT_ARRAY) {
    if (array_) {
      // The variant's type is the array's own: a "vt" naming another element type must not make the
      // elements be read as that type.
      VARTYPE elementType = VT_EMPTY;
      if (FAILED(SafeArrayGetVartype(array_, &elementType))) elementType = VT_EMPTY;
      value_.vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
      value_.parray = array_;
      array_ = nullptr;
    }
    return S_OK;
  }
  bool outOfMemory = false;
  switch (vt_) {
    case VT_EMPTY:
      return S_OK;
    case VT_NULL:
      value_.vt = VT_NULL;
      return S_OK;
    case VT_DECIMAL:
      VariantXmlRead(VT_DECIMAL, text_.View(), &value_.decVal, &outOfMemory);
      value_.vt = VT_DECIMAL;
      return S_OK;
    case VT_VARIANT:
      return S_OK;  // a variant as a scalar has no text form: no value
    case VT_R8:  // the usual real without VariantXmlRead's dispatch; any other text through it
      if (VariantXmlReadPlainDecimal(text_.View(), &value_.dblVal)) {
        value_.vt = VT_R8;
        return S_OK;
      }
      break;
    case VT_BSTR:  // the text as it is, as VariantXmlRead reads it, without its dispatch
      value_.bstrVal = VariantXmlBstrFromUtf8(text_.View());
      if (!value_.bstrVal) return E_OUTOFMEMORY;
      value_.vt = VT_BSTR;
      return S_OK;
    default:
      break;
  }
  if (VariantXmlRead(vt_, text_.View(), &value_.lVal, &outOfMemory)) {
    value_.vt = vt_;
    return S_OK;
  }
  return outOfMemory ? E_OUTOFMEMORY : S_OK;  // types without a text form store nothing
}

// --- DatumHandlerBase ------------------------------------------------------------------------------------

[[gnu::hot]] HRESULT DatumHandlerBase::Start(LONG id) {
  ClearVariant(&key_);
  return VariantHandlerBase::Start(id);
}

[[gnu::hot]] HRESULT DatumHandlerBase::End(LONG id) {
  if (key_.vt == VT_EMPTY) {  // no "id": the empty key
    key_.bstrVal = SysAllocString(u"");
    if (!key_.bstrVal) return E_OUTOFMEMORY;
    key_.vt = VT_BSTR;
  }
  return VariantHandlerBase::End(id);
}

[[gnu::hot]] HRESULT DatumHandlerBase::Attribute(LONG id, const SAXSchemaValue& value) {
  if (id != ids_.id) return VariantHandlerBase::Attribute(id, value);
  ClearVariant(&key_);
  key_.bstrVal = SysAllocStringLen(value.strVal ? value.strVal : u"", value.strVal ? static_cast<UINT>(value.cch) : 0);
  if (!key_.bstrVal) return E_OUTOFMEMORY;
  key_.vt = VT_BSTR;
  return S_OK;
}

[[gnu::hot]] HRESULT DatumHandlerBase::AttributeUtf8(LONG id, const char* text, int cch) {
  if (id != ids_.id) return VariantHandlerBase::AttributeUtf8(id, text, cch);
  ClearVariant(&key_);
  key_.bstrVal = VariantXmlBstrFromUtf8(text && cch > 0 ? std::string_view(text, static_cast<size_t>(cch)) : "");
  if (!key_.bstrVal) return E_OUTOFMEMORY;
  key_.vt = VT_BSTR;
  return S_OK;
}

// --- SAHandlerBase ---------------------------------------------------------------------------------------

[[gnu::hot]] SAHandlerBase::SAHandlerBase(const VariantXmlIds& ids, int depth) : ids_(ids), depth_(depth) {}

[[gnu::hot]] SAHandlerBase::~SAHandlerBase() {
  child_.reset();
  Release();
}

[[gnu::hot]] void SAHandlerBase::Release() noexcept {
  if (data_) SafeArrayUnaccessData(array_);
  data_ = nullptr;
  if (array_) SafeArrayDestroy(array_);
  array_ = nullptr;
}

[[gnu::hot]] SAFEARRAY* SAHandlerBase::DetachArray() noexcept {
  if (data_) SafeArrayUnaccessData(array_);
  data_ = nullptr;
  SAFEARRAY* a = array_;
  array_ = nullptr;
  return a;
}

[[gnu::hot]] HRESULT SAHandlerBase::Start(LONG id) {
  if (id == ids_.safeArray) {
    child_.reset();
    Release();
    type_ = VT_EMPTY;
    lbound_ = 0;
    count_ = 0;
    haveLbound_ = false;
    next_ = 0;
    allocated_ = 0;
    inData_ = false;
    text_.clear();
  } else if (id == ids_.saData) {
    text_.clear();
    inData_ = true;
  }
  return S_OK;
}

[[gnu::hot]] HRESULT SAHandlerBase::Attribute(LONG id, const SAXSchemaValue& value) {
  if (id == ids_.lbound) {
    lbound_ = value.intVal;
    haveLbound_ = true;
  } else if (id == ids_.count) {
    if (value.intVal < 0) return Refuse(E_INVALIDARG, u"SafeArray count %d is negative", value.intVal);
    count_ = value.intVal;
  } else if (id == ids_.type) {
    VARTYPE t = static_cast<VARTYPE>(value.intVal);
    if (value.intVal != 0 && (value.intVal != t || !VariantXmlHasTextForm(t)))
      return Refuse(E_INVALIDARG, u"SafeArray element type %d has no text form", value.intVal);
    type_ = t;
  } else {
    return Refuse(E_INVALIDARG, u"Unexpected attribute %d in a SafeArray element", id);
  }
  return MaybeCreate();
}

[[gnu::hot]] HRESULT SAHandlerBase::MaybeCreate() {
  if (!haveLbound_ || count_ == 0 || type_ == VT_EMPTY || array_) return S_OK;
  if (count_ > kMaxSafeArrayXmlCount)
    return Refuse(E_OUTOFMEMORY, u"SafeArray count %d is more than %d elements", count_, kMaxSafeArrayXmlCount);
  if (static_cast<std::int64_t>(lbound_) + count_ - 1 > std::numeric_limits<LONG>::max())
    return Refuse(E_INVALIDARG, u"SafeArray bounds %d + %d do not fit", lbound_, count_);
  std::uint64_t& announced = SAXSchemaParser::AnnouncedElements();
  if (announced + static_cast<std::uint64_t>(count_) > kMaxVariantXmlMessageElements)
    return Refuse(E_OUTOFMEMORY, u"SafeArray counts of one message add up to more than %d elements",
                  static_cast<LONG>(kMaxVariantXmlMessageElements));
  announced += static_cast<std::uint64_t>(count_);
  // Room for the first elements only: the count is what the text announces, not what it holds.
  constexpr LONG kFirstRoom = 32;
  allocated_ = std::min(count_, kFirstRoom);
  array_ = SafeArrayCreateVector(type_, lbound_, static_cast<ULONG>(allocated_));
  if (!array_) return Refuse(E_OUTOFMEMORY, u"Cannot allocate a SafeArray of %d elements", allocated_);
  HRESULT hr = SafeArrayAccessData(array_, &data_);
  if (FAILED(hr)) {
    data_ = nullptr;
    Release();
    return Refuse(hr, u"Cannot access the SafeArray data");
  }
  next_ = 0;
  return S_OK;
}

HRESULT SAHandlerBase::Resize(LONG elements) {
  SafeArrayUnaccessData(array_);
  data_ = nullptr;
  SAFEARRAYBOUND bound = {static_cast<ULONG>(elements), lbound_};
  HRESULT hr = SafeArrayRedim(array_, &bound);
  if (SUCCEEDED(hr)) allocated_ = elements;
  const HRESULT access = SafeArrayAccessData(array_, &data_);
  if (FAILED(access)) data_ = nullptr;
  if (FAILED(hr)) return Refuse(E_OUTOFMEMORY, u"Cannot allocate a SafeArray of %d elements", elements);
  if (FAILED(access)) return Refuse(access, u"Cannot access the SafeArray data");
  return S_OK;
}

HRESULT SAHandlerBase::GrowToSlot(void** slot) {
  if (next_ >= count_) return Refuse(E_INVALIDARG, u"SafeArray has more elements than its count %d", count_);
  if (next_ >= allocated_) {
    const LONG grown = allocated_ > count_ / 2 ? count_ : std::max<LONG>(allocated_ * 2, 16);
    HRESULT hr = Resize(grown);
    if (FAILED(hr)) return hr;
  }
  *slot = static_cast<char*>(data_) + static_cast<size_t>(next_) * array_->cbElements;  // array_ is set with data_
  return S_OK;
}

[[gnu::hot]] HRESULT SAHandlerBase::GetChildHandler(LONG childId, SAXSchemaElementHandler** handler) {
  if (!handler) return E_POINTER;
  *handler = nullptr;
  if (childId == ids_.saData) {
    *handler = this;
    return S_OK;
  }
  if (childId == ids_.variant) {
    if (type_ != VT_VARIANT)
      return Refuse(E_INVALIDARG, u"Variant inside a SafeArray of element type %d", type_);
    // One child handler serves every "Variant" of the array in turn (each has ended before the next starts).
    // A nesting level is an array: its variants are at the array's level, an array inside one of them opens
    // the next.
    if (!child_) child_ = std::make_unique<VariantHandlerBase>(ids_, depth_);
    *handler = child_.get();
    return S_OK;
  }
  return Refuse(E_INVALIDARG, u"Unexpected element %d in a SafeArray element", childId);
}

HRESULT SAHandlerBase::Characters(const OLECHAR* text, int count) {
  if (inData_ && count > 0) text_.append(text, static_cast<size_t>(count));
  return S_OK;
}

[[gnu::hot]] HRESULT SAHandlerBase::End(LONG id) {
  if (id == ids_.saData) {
    inData_ = false;
  } else if (id == ids_.safeArray && data_) {
    // The array takes its full count (elements the text left out stay empty).
    if (allocated_ < count_) {
      HRESULT hr = Resize(count_);
      if (FAILED(hr)) return hr;
    }
    SafeArrayUnaccessData(array_);  // the array is complete: access ends, ownership stays until taken
    data_ = nullptr;
  }
  return S_OK;
}

[[gnu::hot]] HRESULT SAHandlerBase::EndChild(LONG childId, SAXSchemaElementHandler* child) {
  if (childId == ids_.saData) {
    if (type_ == VT_VARIANT || !data_) return S_OK;  // nothing to store into
    void* slot = nullptr;
    if (HRESULT hr = Slot(&slot); FAILED(hr)) return hr;
    bool outOfMemory = false;
    if (!VariantXmlRead(type_, text_, slot, &outOfMemory) && outOfMemory) return E_OUTOFMEMORY;
    ++next_;
    return S_OK;
  }
  if (childId == ids_.variant) {
    if (!child_ || child != child_.get()) return S_OK;
    if (data_) {
      void* slot = nullptr;
      if (HRESULT hr = Slot(&slot); FAILED(hr)) {
        child_->Clear();
        return hr;
      }
      child_->DetachValue(static_cast<VARIANT*>(slot));
      ++next_;
    }
    child_->Clear();  // kept for the next "Variant"; its value is gone either way
    return S_OK;
  }
  return Refuse(E_INVALIDARG, u"Unexpected element %d in a SafeArray element", childId);
}

// --- DictionaryParserBase --------------------------------------------------------------------------------

[[gnu::hot]] HRESULT DictionaryParserBase::Start(LONG) {
  dictionary_.Reset();
  HRESULT hr = CreateDictionary(dictionary_.put());
  if (FAILED(hr) || !dictionary_) return Refuse(FAILED(hr) ? hr : E_FAIL, u"Error creating Dictionary Object");
  return S_OK;
}

[[gnu::hot]] HRESULT DictionaryParserBase::GetChildHandler(LONG childId, SAXSchemaElementHandler** handler) {
  if (!handler) return E_POINTER;
  *handler = nullptr;
  if (childId != ids_.datum) return Refuse(E_INVALIDARG, u"Unexpected element %d in a dictionary", childId);
  *handler = &datum_;
  return S_OK;
}

[[gnu::hot]] HRESULT DictionaryParserBase::EndChild(LONG childId, SAXSchemaElementHandler* child) {
  if (childId != ids_.datum) return Refuse(E_INVALIDARG, u"Unexpected element %d in a dictionary", childId);
  if (child != &datum_ || !dictionary_) return S_OK;
  SetErrorInfo(0, nullptr);
  HRESULT hr = DictionaryAddByMove(dictionary_.Get(), datum_.MovableKey(), datum_.MovableValue());
  if (SUCCEEDED(hr)) return S_OK;
  GX_SCOPE(ex, u"", 0);
  GX_TRY { GX_CHECK(ex, hr); }
  GX_CATCH_ALL(ex);
  return ex.Finish();
}

}  // namespace VariantXml
