// The dictionary object: entries in insertion order, each with its key's identity and hash; a small
// dictionary is searched by scanning the hashes, a larger one through an open-addressing index of positions.
#include "platform/dictionary/dictionary.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

HRESULT g_creationFailure = S_OK;

// Sets thread error information with the dictionary's source and the given description; returns hr.
[[gnu::cold, gnu::noinline]] HRESULT Fail(HRESULT hr, const char16_t* description) {
  ComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(create.put())) && create) {
    create->SetSource(const_cast<LPOLESTR>(u"Scripting.Dictionary"));
    create->SetDescription(const_cast<LPOLESTR>(description));
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
  }
  return hr;
}

// A key's identity, read from the key without copying it: a string's text, or a number's value as the bits of
// a double (a string key never equals a numeric one), with its hash.
struct KeyId {
  bool isString = false;
  const OLECHAR* text = nullptr;  // a string's units (NULL for the empty text)
  UINT length = 0;
  std::uint64_t bits = 0;  // a number's value
  std::uint32_t hash = 0;
};

// FNV-1a over the kind ('s' or 'n') and the units of the text or of the value's bits.
constexpr std::uint32_t kHashBasis = 2166136261u;
inline std::uint32_t HashStep(std::uint32_t h, char16_t c) { return (h ^ c) * 16777619u; }

// Creating a dictionary, adding to it and clearing it run on every request that carries one: those functions
// are marked hot, so that the compiler places them with the other hot code.

// The identity of a string or numeric key; false when the key is neither.
[[gnu::hot]] bool IdentifyKey(const VARIANT* key, KeyId& out) {
  if (!key) return false;
  if (key->vt == (VT_VARIANT | VT_BYREF)) key = key->pvarVal;
  if (!key) return false;
  double d = 0;
  switch (key->vt) {
    case VT_BSTR:
    case VT_BSTR | VT_BYREF: {
      const BSTR s = key->vt == VT_BSTR ? key->bstrVal : key->pbstrVal ? *key->pbstrVal : nullptr;
      out.isString = true;
      out.text = s;
      out.length = SysStringLen(s);
      std::uint32_t h = HashStep(kHashBasis, u's');
      for (UINT i = 0; i < out.length; ++i) h = HashStep(h, s[i]);
      out.hash = h;
      return true;
    }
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
  std::memcpy(&out.bits, &d, sizeof d);
  char16_t units[4];
  std::memcpy(units, &d, sizeof d);
  std::uint32_t h = HashStep(kHashBasis, u'n');
  for (char16_t c : units) h = HashStep(h, c);
  out.isString = false;
  out.hash = h;
  return true;
}

// An entry with its key's identity: a stored key is never by reference (Add copies it with VariantCopyInd and
// AddByMove moves only plain types), so a string entry's text is its key's; a number's value is kept in `bits`.
struct Entry {
  VARIANT key;
  VARIANT value;
  std::uint64_t bits;
  std::uint32_t hash;
  bool isString;

  bool Is(const KeyId& k) const {
    if (hash != k.hash || isString != k.isString) return false;
    if (!isString) return bits == k.bits;
    return SysStringLen(key.bstrVal) == k.length &&
           (k.length == 0 || std::memcmp(key.bstrVal, k.text, k.length * sizeof(OLECHAR)) == 0);
  }
};

// Where a dictionary stops scanning and keeps an index: up to this many entries a scan of the hashes is
// cheaper than building and probing the index.
constexpr size_t kScanEntries = 16;

class Dictionary final : public ComObject<Dictionary, IDictionary> {
 public:
  ~Dictionary() override { Clear(); }

  STDMETHOD(Add)(VARIANT* key, VARIANT* item) override {
    if (!key || !item) return E_POINTER;
    try {
      KeyId k;
      if (const HRESULT hr = NewKey(key, k); hr != S_OK) return hr;
      return Insert(k, key, item);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  // Add, moving a key and an item of a plain type (see DictionaryAddByMove).
  [[gnu::hot, gnu::flatten]] HRESULT AddByMove(VARIANT* key, VARIANT* item) {
    if (!key || !item) return E_POINTER;
    if (!Movable(key->vt) || !Movable(item->vt)) return Add(key, item);
    try {
      KeyId k;
      if (const HRESULT hr = NewKey(key, k); hr != S_OK) return hr;
      Reserve();
      entries_.push_back(Entry{*key, *item, k.bits, k.hash, k.isString});  // capacity reserved: cannot throw
      Placed();
      VariantInitInline(key);  // the moved-out key and item are left empty
      VariantInitInline(item);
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
      KeyId k;
      if (!IdentifyKey(key, k)) return Fail(E_INVALIDARG, u"Invalid procedure call or argument");
      const size_t at = Find(k);
      return at == kAbsent ? S_OK : VariantCopy(out, &entries_[at].value);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  STDMETHOD(put_Item)(VARIANT* key, VARIANT* item) override {
    if (!key || !item) return E_POINTER;
    try {
      KeyId k;
      if (!IdentifyKey(key, k)) return Fail(E_INVALIDARG, u"Invalid procedure call or argument");
      const size_t at = Find(k);
      if (at == kAbsent) return Insert(k, key, item);
      VARIANT copy;
      VariantInit(&copy);
      HRESULT hr = VariantCopy(&copy, item);
      if (FAILED(hr)) return hr;
      VariantClear(&entries_[at].value);
      entries_[at].value = copy;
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
      KeyId k;
      *pExists = IdentifyKey(key, k) && Find(k) != kAbsent ? VARIANT_TRUE : VARIANT_FALSE;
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
      KeyId k;
      if (!IdentifyKey(key, k)) return Fail(E_INVALIDARG, u"Invalid procedure call or argument");
      const size_t pos = Find(k);
      if (pos == kAbsent) return Fail(CTL_E_ELEMENT_NOT_FOUND, u"Element not found");
      // The index is rebuilt first (the one step that allocates), so that a failure leaves everything as it was.
      if (!slots_.empty()) Reindex(pos);
      VariantClear(&entries_[pos].key);
      VariantClear(&entries_[pos].value);
      const auto at = static_cast<std::ptrdiff_t>(pos);
      entries_.erase(entries_.begin() + at);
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
  static constexpr size_t kAbsent = static_cast<size_t>(-1);
  static constexpr std::uint32_t kEmptySlot = static_cast<std::uint32_t>(-1);

  // The position of the entry whose key is k, kAbsent when there is none.
  [[gnu::hot]] size_t Find(const KeyId& k) const {
    if (slots_.empty()) {
      for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].Is(k)) return i;
      return kAbsent;
    }
    const size_t mask = slots_.size() - 1;
    for (size_t at = k.hash & mask; slots_[at] != kEmptySlot; at = (at + 1) & mask) {
      const std::uint32_t i = slots_[at];
      if (entries_[i].Is(k)) return i;
    }
    return kAbsent;
  }
  // The identity k of a key that Add may take: S_OK, else the failure when the key is not one or is there
  // already.
  [[gnu::hot]] HRESULT NewKey(const VARIANT* key, KeyId& k) const {
    if (!IdentifyKey(key, k)) return Fail(E_INVALIDARG, u"Invalid procedure call or argument");
    if (Find(k) != kAbsent)
      return Fail(CTL_E_KEY_ALREADY_EXISTS, u"This key is already associated with an element of this collection");
    return S_OK;
  }
  // Appends copies of the key (whose identity is k) and the item; on failure nothing changes.
  HRESULT Insert(const KeyId& k, VARIANT* key, VARIANT* item) {
    Reserve();
    HRESULT hr = Append(k, key, item);
    if (SUCCEEDED(hr)) Placed();
    return hr;
  }
  // Room for one more entry and its place in the index (the entries grow geometrically, the index at half full),
  // so that appending the entry and placing it cannot throw.
  [[gnu::hot]] void Reserve() {
    if (entries_.size() == entries_.capacity()) {
      const size_t room = entries_.empty() ? kScanEntries : 2 * entries_.size();  // a scanned one: one block
      entries_.reserve(room);
    }
    const size_t count = entries_.size() + 1;
    if (count > kScanEntries && 2 * count > slots_.size()) {
      size_t n = 64;
      while (n < 4 * count) n <<= 1;
      std::vector<std::uint32_t> slots(n, kEmptySlot);
      for (size_t i = 0; i < entries_.size(); ++i) Place(slots, i);
      slots_.swap(slots);
    }
  }
  // Enters the entry just appended in the index, when there is one (room reserved).
  void Placed() noexcept {
    if (!slots_.empty()) Place(slots_, entries_.size() - 1);
  }
  void Place(std::vector<std::uint32_t>& slots, size_t i) const noexcept {
    const size_t mask = slots.size() - 1;
    size_t at = entries_[i].hash & mask;
    while (slots[at] != kEmptySlot) at = (at + 1) & mask;
    slots[at] = static_cast<std::uint32_t>(i);
  }
  // The index without the entry at `removed` (later positions one lower).
  void Reindex(size_t removed) {
    std::vector<std::uint32_t> slots(slots_.size(), kEmptySlot);
    const size_t mask = slots.size() - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (i == removed) continue;
      size_t at = entries_[i].hash & mask;
      while (slots[at] != kEmptySlot) at = (at + 1) & mask;
      slots[at] = static_cast<std::uint32_t>(i > removed ? i - 1 : i);
    }
    slots_.swap(slots);
  }
  // Appends copies of the key (whose identity is k) and the value (capacity reserved); on failure nothing is
  // appended.
  HRESULT Append(const KeyId& k, VARIANT* key, VARIANT* item) noexcept {
    VARIANT keyCopy, valueCopy;
    VariantInit(&keyCopy);
    VariantInit(&valueCopy);
    HRESULT hr = VariantCopyInd(&keyCopy, key);
    if (SUCCEEDED(hr)) hr = VariantCopy(&valueCopy, item);
    if (FAILED(hr)) {
      VariantClear(&keyCopy);
      VariantClear(&valueCopy);
      return hr;
    }
    entries_.push_back(Entry{keyCopy, valueCopy, k.bits, k.hash, k.isString});
    return S_OK;
  }

  // Frees what a stored variant owns (its memory is dropped next): a string, the usual case, directly.
  [[gnu::hot]] static void Free(VARIANT& v) noexcept {
    if (v.vt == VT_BSTR)
      SysFreeString(v.bstrVal);
    else
      VariantClear(&v);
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

  [[gnu::hot]] void Clear() {
    for (Entry& e : entries_) {
      Free(e.key);
      Free(e.value);
    }
    entries_.clear();
    slots_.clear();
  }

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;   // positions by hash once past kScanEntries entries (kEmptySlot: free)
};

}  // namespace

[[gnu::hot]] HRESULT CreateDictionary(IDictionary** ppDictionary) {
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

[[gnu::hot]] HRESULT DictionaryAddByMove(IDictionary* dictionary, VARIANT* key, VARIANT* item) {
  if (!dictionary) return E_POINTER;
  // Dictionary is final: its exact type is the test that a cast would make, at the cost of a comparison.
  if (typeid(*dictionary) == typeid(Dictionary)) return static_cast<Dictionary*>(dictionary)->AddByMove(key, item);
  return dictionary->Add(key, item);
}

void SetDictionaryCreationFailureForTesting(HRESULT hr) { g_creationFailure = hr; }
