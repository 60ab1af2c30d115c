// The dictionary object: entries in insertion order plus a hash index on a normalised key.
#include "platform/dictionary/dictionary.h"

#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

HRESULT g_creationFailure = S_OK;

// Sets thread error information with the dictionary's source and the given description; returns hr.
HRESULT Fail(HRESULT hr, const char16_t* description) {
  ComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(create.put())) && create) {
    create->SetSource(const_cast<LPOLESTR>(u"Scripting.Dictionary"));
    create->SetDescription(const_cast<LPOLESTR>(description));
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
  }
  return hr;
}

// The key's identity: 's' + text for a string, 'n' + the bits of its value as a double for a number.
// Returns false when the key is neither.
bool NormaliseKey(const VARIANT* key, std::u16string& out) {
  if (!key) return false;
  if (key->vt == (VT_VARIANT | VT_BYREF)) key = key->pvarVal;
  if (!key) return false;
  double d = 0;
  switch (key->vt) {
    case VT_BSTR:
      out.assign(1, u's');
      if (key->bstrVal) out.append(key->bstrVal, SysStringLen(key->bstrVal));
      return true;
    case VT_BSTR | VT_BYREF:
      out.assign(1, u's');
      if (key->pbstrVal && *key->pbstrVal) out.append(*key->pbstrVal, SysStringLen(*key->pbstrVal));
      return true;
    case VT_I1: d = key->cVal; break;
    case VT_UI1: d = key->bVal; break;
    case VT_I2: d = key->iVal; break;
    case VT_UI2: d = key->uiVal; break;
    case VT_I4: d = key->lVal; break;
    case VT_UI4: d = key->ulVal; break;
    case VT_INT: d = key->intVal; break;
    case VT_UINT: d = key->uintVal; break;
    case VT_I8: d = static_cast<double>(key->llVal); break;
    case VT_UI8: d = static_cast<double>(key->ullVal); break;
    case VT_R4: d = key->fltVal; break;
    case VT_R8: d = key->dblVal; break;
    default: return false;
  }
  if (d == 0) d = 0;  // -0 and 0 are one key
  char16_t bits[4];
  std::memcpy(bits, &d, sizeof d);
  out.assign(1, u'n');
  out.append(bits, 4);
  return true;
}

struct Entry {
  VARIANT key;
  VARIANT value;
};

class Dictionary final : public ComObject<Dictionary, IDictionary> {
 public:
  ~Dictionary() override { Clear(); }

  STDMETHOD(Add)(VARIANT* key, VARIANT* item) override {
    if (!key || !item) return E_POINTER;
    try {
      std::u16string k;
      if (!NormaliseKey(key, k)) return Fail(E_INVALIDARG, u"Invalid procedure call or argument");
      // One look-up: the entry's index slot is made at once and taken back if the copies fail.
      Reserve();
      auto [it, added] = index_.try_emplace(std::move(k), entries_.size());
      if (!added)
        return Fail(CTL_E_KEY_ALREADY_EXISTS, u"This key is already associated with an element of this collection");
      HRESULT hr = Append(key, item);
      if (FAILED(hr)) index_.erase(it);
      return hr;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  // Add, moving a key and an item of a plain type (see DictionaryAddByMove).
  HRESULT AddByMove(VARIANT* key, VARIANT* item) {
    if (!key || !item) return E_POINTER;
    if (!Movable(key->vt) || !Movable(item->vt)) return Add(key, item);
    try {
      std::u16string k;
      if (!NormaliseKey(key, k)) return Fail(E_INVALIDARG, u"Invalid procedure call or argument");
      Reserve();
      if (!index_.try_emplace(std::move(k), entries_.size()).second)
        return Fail(CTL_E_KEY_ALREADY_EXISTS, u"This key is already associated with an element of this collection");
      entries_.push_back(Entry{*key, *item});  // capacity reserved: cannot throw
      VariantInit(key);
      VariantInit(item);
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  STDMETHOD(get_Count)(LONG* pCount) override {
    if (!pCount) return E_POINTER;
    *pCount = static_cast<LONG>(entries_.size());
    return S_OK;
  }
  STDMETHOD(get_Item)(VARIANT* key, VARIANT* out) override {
    if (!key || !out) return E_POINTER;
    VariantInit(out);
    try {
      std::u16string k;
      if (!NormaliseKey(key, k)) return Fail(E_INVALIDARG, u"Invalid procedure call or argument");
      auto it = index_.find(k);
      return it == index_.end() ? S_OK : VariantCopy(out, &entries_[it->second].value);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  STDMETHOD(put_Item)(VARIANT* key, VARIANT* item) override {
    if (!key || !item) return E_POINTER;
    try {
      std::u16string k;
      if (!NormaliseKey(key, k)) return Fail(E_INVALIDARG, u"Invalid procedure call or argument");
      auto it = index_.find(k);
      if (it == index_.end()) return Insert(std::move(k), key, item);
      VARIANT copy;
      VariantInit(&copy);
      HRESULT hr = VariantCopy(&copy, item);
      if (FAILED(hr)) return hr;
      VariantClear(&entries_[it->second].value);
      entries_[it->second].value = copy;
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  STDMETHOD(Exists)(VARIANT* key, VARIANT_BOOL* pExists) override {
    if (!key || !pExists) return E_POINTER;
    try {
      std::u16string k;
      *pExists = NormaliseKey(key, k) && index_.count(k) ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  STDMETHOD(Items)(VARIANT* out) override { return ToArray(out, &Entry::value); }
  STDMETHOD(Keys)(VARIANT* out) override { return ToArray(out, &Entry::key); }
  STDMETHOD(Remove)(VARIANT* key) override {
    if (!key) return E_POINTER;
    try {
      std::u16string k;
      if (!NormaliseKey(key, k)) return Fail(E_INVALIDARG, u"Invalid procedure call or argument");
      auto it = index_.find(k);
      if (it == index_.end()) return Fail(CTL_E_ELEMENT_NOT_FOUND, u"Element not found");
      size_t pos = it->second;
      index_.erase(it);
      VariantClear(&entries_[pos].key);
      VariantClear(&entries_[pos].value);
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
      for (auto& [name, i] : index_)
        if (i > pos) --i;
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  STDMETHOD(RemoveAll)() override {
    Clear();
    return S_OK;
  }

  // IDispatch: members by name, no type information.
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** pp) override {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT cNames, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    static const struct {
      const char16_t* name;
      DISPID id;
    } kMembers[] = {{u"item", DISPID_DICT_ITEM},     {u"add", DISPID_DICT_ADD},
                    {u"count", DISPID_DICT_COUNT},   {u"exists", DISPID_DICT_EXISTS},
                    {u"items", DISPID_DICT_ITEMS},   {u"keys", DISPID_DICT_KEYS},
                    {u"remove", DISPID_DICT_REMOVE}, {u"removeall", DISPID_DICT_REMOVEALL}};
    HRESULT hr = S_OK;
    for (UINT i = 0; i < cNames; ++i) {
      ids[i] = DISPID_UNKNOWN;
      if (i > 0) {  // named arguments are not supported
        hr = DISP_E_UNKNOWNNAME;
        continue;
      }
      std::u16string lower;
      for (const char16_t* p = names[i]; p && *p; ++p)
        lower.push_back(*p >= u'A' && *p <= u'Z' ? static_cast<char16_t>(*p + 32) : *p);
      bool found = false;
      for (const auto& m : kMembers)
        if (lower == m.name) ids[i] = m.id, found = true;
      if (!found) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                    UINT* argErr) override {
    if (!params) return E_POINTER;
    if (params->cNamedArgs > 0 && !(params->cNamedArgs == 1 && params->rgdispidNamedArgs &&
                                    params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT))
      return DISP_E_PARAMNOTFOUND;
    auto arg = [&](UINT i) { return &params->rgvarg[params->cArgs - 1 - i]; };
    auto need = [&](UINT n) { return params->cArgs == n; };
    VARIANT scratch;
    VariantInit(&scratch);
    VARIANT* out = result ? result : &scratch;
    HRESULT hr = S_OK;
    switch (id) {
      case DISPID_DICT_ITEM:
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
          if (!need(2)) return DISP_E_BADPARAMCOUNT;
          // The assigned value is the named DISPID_PROPERTYPUT argument, stored first.
          return put_Item(&params->rgvarg[1], &params->rgvarg[0]);
        }
        if (!need(1)) return DISP_E_BADPARAMCOUNT;
        hr = get_Item(arg(0), out);
        break;
      case DISPID_DICT_ADD:
        if (!need(2)) return DISP_E_BADPARAMCOUNT;
        hr = Add(arg(0), arg(1));
        if (result) VariantInit(result);
        break;
      case DISPID_DICT_COUNT:
        if (!need(0)) return DISP_E_BADPARAMCOUNT;
        VariantInit(out);
        out->vt = VT_I4;
        hr = get_Count(&out->lVal);
        break;
      case DISPID_DICT_EXISTS:
        if (!need(1)) return DISP_E_BADPARAMCOUNT;
        VariantInit(out);
        out->vt = VT_BOOL;
        hr = Exists(arg(0), &out->boolVal);
        break;
      case DISPID_DICT_ITEMS:
        if (!need(0)) return DISP_E_BADPARAMCOUNT;
        hr = Items(out);
        break;
      case DISPID_DICT_KEYS:
        if (!need(0)) return DISP_E_BADPARAMCOUNT;
        hr = Keys(out);
        break;
      case DISPID_DICT_REMOVE:
        if (!need(1)) return DISP_E_BADPARAMCOUNT;
        hr = Remove(arg(0));
        break;
      case DISPID_DICT_REMOVEALL:
        if (!need(0)) return DISP_E_BADPARAMCOUNT;
        hr = RemoveAll();
        break;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
    if (argErr) *argErr = 0;
    VariantClear(&scratch);
    return hr;
  }

 private:
  HRESULT Insert(std::u16string k, VARIANT* key, VARIANT* item) {
    Reserve();
    auto it = index_.emplace(std::move(k), entries_.size()).first;
    HRESULT hr = Append(key, item);
    if (FAILED(hr)) index_.erase(it);
    return hr;
  }
  // Room for one more entry, so that Append cannot throw (the vector grows geometrically).
  void Reserve() {
    if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.empty() ? 8 : 2 * entries_.size());
  }
  // Appends copies of the key and the value (capacity reserved); on failure nothing is appended.
  HRESULT Append(VARIANT* key, VARIANT* item) noexcept {
    Entry e;
    VariantInit(&e.key);
    VariantInit(&e.value);
    HRESULT hr = VariantCopyInd(&e.key, key);
    if (SUCCEEDED(hr)) hr = VariantCopy(&e.value, item);
    if (FAILED(hr)) {
      VariantClear(&e.key);
      VariantClear(&e.value);
      return hr;
    }
    entries_.push_back(e);
    return S_OK;
  }

  // Types whose copy (VariantCopy) is a copy of the variant's bits, or a new string of the same text, and
  // cannot fail otherwise: moving such a value is copying it and clearing the source.
  static bool Movable(VARTYPE vt) {
    switch (vt) {
      case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
      case VT_I8: case VT_UI8: case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
      case VT_BSTR: case VT_ERROR: case VT_BOOL: case VT_DECIMAL:
        return true;
      default:
        return false;
    }
  }

  HRESULT ToArray(VARIANT* out, VARIANT Entry::*member) {
    if (!out) return E_POINTER;
    VariantInit(out);
    SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(entries_.size()));
    if (!sa) return E_OUTOFMEMORY;
    VARIANT* data = nullptr;
    HRESULT hr = SafeArrayAccessData(sa, reinterpret_cast<void**>(&data));
    for (size_t i = 0; SUCCEEDED(hr) && i < entries_.size(); ++i) hr = VariantCopy(&data[i], &(entries_[i].*member));
    if (data) SafeArrayUnaccessData(sa);
    if (FAILED(hr)) {
      SafeArrayDestroy(sa);
      return hr;
    }
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = sa;
    return S_OK;
  }

  void Clear() {
    for (Entry& e : entries_) {
      VariantClear(&e.key);
      VariantClear(&e.value);
    }
    entries_.clear();
    index_.clear();
  }

  std::vector<Entry> entries_;
  std::unordered_map<std::u16string, size_t> index_;
};

}  // namespace

HRESULT CreateDictionary(IDictionary** ppDictionary) {
  if (!ppDictionary) return E_POINTER;
  *ppDictionary = nullptr;
  if (FAILED(g_creationFailure)) return g_creationFailure;
  try {
    *ppDictionary = Dictionary::Create().Detach();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT DictionaryAddByMove(IDictionary* dictionary, VARIANT* key, VARIANT* item) {
  if (!dictionary) return E_POINTER;
  if (auto* own = dynamic_cast<Dictionary*>(dictionary)) return own->AddByMove(key, item);
  return dictionary->Add(key, item);
}

void SetDictionaryCreationFailureForTesting(HRESULT hr) { g_creationFailure = hr; }
