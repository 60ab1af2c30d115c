// Value formatting for XML, the store-object view of attribute values, the one-dimensional safe-array view and
// the response writer of variant answers.
#include "globalinclude/variantutil.h"

#include "globalinclude/gxcomexception.h"
#include "platform/com/bstrptr.h"

namespace VariantUtil {

namespace {

// The string of a (possibly by-reference) BSTR variant; NULL for a null reference.
BSTR StringOf(const VARIANT& v) noexcept {
  if (v.vt & VT_BYREF) return v.pbstrVal ? *v.pbstrVal : nullptr;
  return v.bstrVal;
}

bool BoolOf(const VARIANT& v) noexcept {
  if (v.vt & VT_BYREF) return v.pboolVal && *v.pboolVal != VARIANT_FALSE;
  return v.boolVal != VARIANT_FALSE;
}

BSTR AllocOrThrow(std::u16string_view text) {
  BSTR s = SysAllocStringLen(text.empty() ? u"" : text.data(), static_cast<UINT>(text.size()));
  if (!s) throw std::bad_alloc();
  return s;
}

}  // namespace

HRESULT FormatForXML(const VARIANT& value, BSTR* out) {
  GX_COM_ENTRY_TRY {
    GX_SCOPE(ex, u"VariantUtil::FormatForXML", 0);
    GX_TRY {
      ex.CheckPointer(out);
      *out = nullptr;
      const VARIANT& v = FollowVariantRef(value);
      OLECHAR buffer[kRealTextSize];
      switch (GetValueKind(v)) {
        case ValueKind::Nothing:
          break;
        case ValueKind::Integer: {
          LONG n = 0;
          if (HRESULT hr = IntegerValue(v, &n); FAILED(hr)) {
            SetErrorInfo(0, nullptr);  // the conversion leaves none: take no stale one in its place
            GX_CHECK(ex, hr);
          }
          char narrow[16];
          auto [end, ec] = std::to_chars(narrow, narrow + sizeof narrow, n);
          (void)ec;  // a 32-bit integer always fits
          std::u16string text(narrow, end);
          *out = AllocOrThrow(text);
          break;
        }
        case ValueKind::Real: {
          double d = 0;
          if (HRESULT hr = RealValue(v, &d); FAILED(hr)) {
            SetErrorInfo(0, nullptr);
            GX_CHECK(ex, hr);
          }
          std::size_t n = FormatReal(d, buffer);
          *out = AllocOrThrow(std::u16string_view(buffer, n));
          break;
        }
        case ValueKind::String: {
          BSTR s = StringOf(v);
          *out = AllocOrThrow(s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view());
          break;
        }
        case ValueKind::Bool:
          *out = AllocOrThrow(BoolOf(v) ? u"1" : u"0");
          break;
        case ValueKind::Object:
          ex.Fail(E_INVALIDARG, u"Cannot convert a object into an XML string");
        case ValueKind::Other:
          ex.Fail(E_INVALIDARG, u"No defined XML format for variant type");
      }
    }
    GX_CATCH_ALL(ex);
    return ex.Finish();
  }
  GX_COM_ENTRY_CATCH(u"VariantUtil::FormatForXML");
}

namespace {

HRESULT AttributeObject(IGXDBAttribute* attribute, const VARIANT& index, GXObject** object) {
  GX_COM_ENTRY_TRY {
    GX_SCOPE(ex, u"VariantUtil::GetAttributeObject", 0);
    GX_TRY {
      ex.CheckPointer(attribute);
      ex.CheckPointer(object);
      *object = nullptr;
      VariantHolder units;
      VariantHolder value;
      GX_CHECK(ex, attribute->GetValue(index, *units, value.put()));

      const VARIANT& v = FollowVariantRef(*value);
      IUnknown* unknown = nullptr;
      switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_ERROR:
        case VT_BYREF | VT_ERROR:
          return ex.Finish();  // not set: no object
        case VT_DISPATCH:
        case VT_UNKNOWN:
          unknown = v.punkVal;
          break;
        case VT_BYREF | VT_DISPATCH:
        case VT_BYREF | VT_UNKNOWN:
          unknown = v.ppunkVal ? *v.ppunkVal : nullptr;
          break;
        default:  // numbers, strings, arrays, ...: not an object
          ex.Fail(DISP_E_TYPEMISMATCH, u"Cannot coerce attribute value into an object");
      }
      if (!unknown) return ex.Finish();  // a null reference: no object
      HRESULT hr = unknown->QueryInterface(uuidof<GXObject>(), reinterpret_cast<void**>(object));
      if (FAILED(hr)) {
        *object = nullptr;
        ex.Fail(hr, u"Cannot coerce attribute value into an object");
      }
    }
    GX_CATCH_ALL(ex);
    return ex.Finish();
  }
  GX_COM_ENTRY_CATCH(u"VariantUtil::GetAttributeObject");
}

}  // namespace

HRESULT GetAttributeObject(IGXDBAttribute* attribute, GXObject** object) {
  VariantHolder index;
  return AttributeObject(attribute, *index, object);
}

HRESULT GetAttributeObject(IGXDBAttribute* attribute, LONG index, GXObject** object) {
  return AttributeObject(attribute, *VariantHolder::FromI4(index), object);
}

// --- SafeArrayVector ---------------------------------------------------------------------------------------

HRESULT SafeArrayVector::Attach(SAFEARRAY* array, bool flag) {
  GX_COM_ENTRY_TRY {
    GX_SCOPE(ex, u"SafeArrayVector::Attach", 0);
    GX_TRY {
      Detach();
      ex.CheckPointer(array);
      flag_ = flag;
      GX_CHECK(ex, SafeArrayLock(array));
      if (SafeArrayGetDim(array) != 1) {
        // Unlocked again so that the caller, who keeps the array, can still destroy it.
        (void)SafeArrayUnlock(array);
        ex.Fail(E_INVALIDARG, u"Safe array is not a 1-Dimensional vector");
      }
      VARTYPE type = VT_EMPTY;
      LONG lower = 0;
      LONG upper = -1;
      HRESULT hr = SafeArrayGetVartype(array, &type);
      if (SUCCEEDED(hr)) hr = SafeArrayGetLBound(array, 1, &lower);
      if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(array, 1, &upper);
      if (FAILED(hr)) {
        (void)SafeArrayUnlock(array);
        GX_CHECK(ex, hr);
      }
      elementType_ = type;
      lowerBound_ = lower;
      count_ = static_cast<ULONG>(static_cast<LONGLONG>(upper) - lower + 1);
      array_ = array;
    }
    GX_CATCH_ALL(ex);
    return ex.Finish();
  }
  GX_COM_ENTRY_CATCH(u"SafeArrayVector::Attach");
}

void SafeArrayVector::Detach() noexcept {
  if (SAFEARRAY* array = std::exchange(array_, nullptr)) {
    (void)SafeArrayUnlock(array);
    (void)SafeArrayDestroy(array);
  }
  elementType_ = VT_EMPTY;
  lowerBound_ = 0;
  count_ = 0;
}

}  // namespace VariantUtil

// --- IGXResponseXMLWriter ----------------------------------------------------------------------------------

namespace XMLWriterAbstract {

namespace {

// Runs call(fresh BSTR of text); E_OUTOFMEMORY when the string cannot be made.
template <class Call>
HRESULT WithBStr(std::u16string_view text, Call&& call) noexcept {
  BStr copy = BStr::TryMake(text);
  if (!copy) return E_OUTOFMEMORY;
  return call(copy.Get());
}

}  // namespace

HRESULT IGXResponseXMLWriter::BeginDocument() {
  if (!target_) return E_POINTER;
  return target_->BeginXml();
}

HRESULT IGXResponseXMLWriter::EndDocument() {
  if (!target_) return E_POINTER;
  return target_->EndXml();
}

HRESULT IGXResponseXMLWriter::StartElement(std::u16string_view name) {
  if (!target_) return E_POINTER;
  return WithBStr(name, [&](BSTR n) { return target_->StartElement(n, nullptr); });
}

HRESULT IGXResponseXMLWriter::StartElement(std::u16string_view name, const AttributeMap& attributes) {
  if (!target_) return E_POINTER;
  ComPtr<IGXQAttributeList> list;
  if (!attributes.empty()) {
    HRESULT hr = target_->CreateAttributeList(list.put());
    if (FAILED(hr)) return hr;
    if (!list) return E_POINTER;
    for (const auto& entry : attributes) {
      hr = WithBStr(entry.first, [&](BSTR n) { return list->Add(n, *entry.second); });
      if (FAILED(hr)) return hr;
    }
  }
  return WithBStr(name, [&](BSTR n) { return target_->StartElement(n, list.Get()); });
}

HRESULT IGXResponseXMLWriter::Flush() { return S_OK; }

HRESULT IGXResponseXMLWriter::EndElement(std::u16string_view name) {
  if (!target_) return E_POINTER;
  return WithBStr(name, [&](BSTR n) { return target_->EndElement(n); });
}

HRESULT IGXResponseXMLWriter::WriteText(std::u16string_view text) {
  if (!target_) return E_POINTER;
  return WithBStr(text, [&](BSTR t) { return target_->WriteText(t); });
}

HRESULT IGXResponseXMLWriter::WriteElement(std::u16string_view name, const AttributeMap& attributes) {
  HRESULT hr = StartElement(name, attributes);
  if (FAILED(hr)) return hr;
  return EndElement(name);
}

HRESULT IGXResponseXMLWriter::SetText(std::u16string_view text) {
  if (!target_) return E_POINTER;
  return WithBStr(text, [&](BSTR t) { return target_->SetText(t); });
}

}  // namespace XMLWriterAbstract
