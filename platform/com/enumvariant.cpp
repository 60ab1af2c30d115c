#include "platform/com/enumvariant.h"

#include <memory>
#include <new>

#include "platform/com/comobject.h"

namespace {

// The values shared by an enumerator and its clones.
struct Items {
  std::vector<VARIANT> values;
  ~Items() {
    for (VARIANT& v : values) (void)VariantClear(&v);
  }
};

class VariantEnumerator final : public ComObject<VariantEnumerator, IEnumVARIANT> {
 public:
  VariantEnumerator(std::shared_ptr<const Items> items, size_t pos) : items_(std::move(items)), pos_(pos) {}

  STDMETHOD(Next)(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override {
    if (pCeltFetched) *pCeltFetched = 0;
    if (celt == 0) return S_OK;
    if (!rgVar || (!pCeltFetched && celt != 1)) return E_POINTER;
    const auto& values = items_->values;
    ULONG fetched = 0;
    while (fetched < celt && pos_ + fetched < values.size()) {
      VariantInit(&rgVar[fetched]);
      const HRESULT hr = VariantCopy(&rgVar[fetched], &values[pos_ + fetched]);
      if (FAILED(hr)) {
        for (ULONG i = 0; i < fetched; ++i) (void)VariantClear(&rgVar[i]);
        return hr;
      }
      ++fetched;
    }
    pos_ += fetched;
    if (pCeltFetched) *pCeltFetched = fetched;
    return fetched == celt ? S_OK : S_FALSE;
  }
  STDMETHOD(Skip)(ULONG celt) override {
    const size_t left = items_->values.size() - pos_;
    if (celt > left) {
      pos_ = items_->values.size();
      return S_FALSE;
    }
    pos_ += celt;
    return S_OK;
  }
  STDMETHOD(Reset)() override {
    pos_ = 0;
    return S_OK;
  }
  STDMETHOD(Clone)(IEnumVARIANT** ppEnum) override {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    try {
      *ppEnum = Create(items_, pos_).Detach();
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  std::shared_ptr<const Items> items_;
  size_t pos_;
};

}  // namespace

HRESULT CreateVariantEnumerator(std::vector<VARIANT> items, IEnumVARIANT** out) {
  try {
    // Adopt first, so the values are cleared whatever happens next.
    auto owned = std::make_shared<Items>();
    owned->values.swap(items);
    if (!out) return E_POINTER;
    *out = nullptr;
    *out = VariantEnumerator::Create(std::shared_ptr<const Items>(std::move(owned)), size_t{0}).Detach();
    return S_OK;
  } catch (const std::bad_alloc&) {
    for (VARIANT& v : items) (void)VariantClear(&v);
    if (out) *out = nullptr;
    return E_OUTOFMEMORY;
  } catch (...) {
    for (VARIANT& v : items) (void)VariantClear(&v);
    if (out) *out = nullptr;
    return E_UNEXPECTED;
  }
}

HRESULT CreateVariantEnumeratorCopy(const VARIANT* items, size_t count, IEnumVARIANT** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (count && !items) return E_POINTER;
  try {
    std::vector<VARIANT> copies;
    copies.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      VARIANT v;
      VariantInit(&v);
      const HRESULT hr = VariantCopy(&v, &items[i]);
      if (FAILED(hr)) {
        for (VARIANT& c : copies) (void)VariantClear(&c);
        return hr;
      }
      copies.push_back(v);
    }
    return CreateVariantEnumerator(std::move(copies), out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}
