// COM faces of metadata and collections: classes, enumerations, quantity types, object collections, class
// views, filters, datasheets and knowledge-base items.
#include <algorithm>
#include <memory>

#include "host/store/comface.h"

namespace gxstore {
namespace {

VARIANT_BOOL B(bool v) { return v ? VARIANT_TRUE : VARIANT_FALSE; }

class ClassImpl final : public ComObject<ClassImpl, IGXDBClass>, public Recycled<ClassImpl> {
 public:
  ClassImpl(StatePtr st, const ClassDef& c) : st_(std::move(st)), c_(c) {}
  STDMETHOD(GetName)(BSTR* name) override {
    GXS_BEGIN("IGXDBClass::GetName");
    OutPtr(name);
    GXS_FAULT;
    *name = NewBstr(c_.name);
    GXS_END
  }
  STDMETHOD(GetDisplayName)(BSTR* name) override {
    GXS_BEGIN("IGXDBClass::GetDisplayName");
    OutPtr(name);
    GXS_FAULT;
    *name = NewBstr(c_.displayName);
    GXS_END
  }
  STDMETHOD(GetInstances)(IGXDBObjectCollection** objects) override {
    GXS_BEGIN("IGXDBClass::GetInstances");
    OutPtr(objects);
    GXS_FAULT;
    *objects = MakeCollection(st_, st_->m().Instances(c_)).Detach();
    GXS_END
  }
  STDMETHOD(GetMethods)(VARIANT_BOOL inherited, SAFEARRAY** methods) override {
    GXS_BEGIN("IGXDBClass::GetMethods");
    OutPtr(methods);
    GXS_FAULT;
    std::vector<ComPtr<IUnknown>> items;
    std::vector<const std::u16string*> seen;
    for (const ClassDef* c = &c_; c; c = inherited ? c->base : nullptr)
      for (auto& k : c->methods) {
        if (std::any_of(seen.begin(), seen.end(), [&](auto* n) { return IEquals(*n, k.name); })) continue;
        seen.push_back(&k.name);
        ComPtr<IGXDBKBMethod> m = MakeMethod(st_, k);
        items.emplace_back(m.Get());
      }
    *methods = UnknownList(items);
    GXS_END
  }
  STDMETHOD(IsDerivedFrom)(BSTR className, VARIANT_BOOL* result) override {
    GXS_BEGIN("IGXDBClass::IsDerivedFrom");
    OutScalar(result);
    GXS_FAULT;
    *result = B(c_.IsDerivedFrom(View(className)));
    GXS_END
  }
  STDMETHOD(CreateInstance)(GXObject** object) override {
    GXS_BEGIN("IGXDBClass::CreateInstance");
    OutPtr(object);
    GXS_FAULT;
    Object& o = st_->m().Create(const_cast<ClassDef&>(c_));
    *object = MakeObject(st_, o.oid).Detach();
    GXS_END
  }
  STDMETHOD(HasAttribute)(BSTR name, VARIANT_BOOL* result) override {
    GXS_BEGIN("IGXDBClass::HasAttribute");
    OutScalar(result);
    GXS_FAULT;
    *result = B(c_.Attr(View(name)) != nullptr);
    GXS_END
  }
  STDMETHOD(GetProperty)(BSTR name, VARIANT* value) override {
    GXS_BEGIN("IGXDBClass::GetProperty");
    OutVar(value);
    GXS_FAULT;
    for (auto& [n, v] : c_.properties)
      if (IEquals(n, View(name))) PlainToVariant(st_, v, value);
    GXS_END
  }
  STDMETHOD(GetPartFlagA)(VARIANT_BOOL* flag) override {
    GXS_BEGIN("IGXDBClass::GetPartFlagA");
    OutScalar(flag);
    GXS_FAULT;
    bool f = false;
    for (const ClassDef* c = &c_; c && !f; c = c->base) f = c->partFlagA;
    *flag = B(f);
    GXS_END
  }
  STDMETHOD(GetPartFlagB)(VARIANT_BOOL* flag) override {
    GXS_BEGIN("IGXDBClass::GetPartFlagB");
    OutScalar(flag);
    GXS_FAULT;
    bool f = false;
    for (const ClassDef* c = &c_; c && !f; c = c->base) f = c->partFlagB;
    *flag = B(f);
    GXS_END
  }

 private:
  StatePtr st_;
  const ClassDef& c_;
};

class EnumerationImpl final : public ComObject<EnumerationImpl, IGXDBEnumeration> {
 public:
  EnumerationImpl(StatePtr st, Enumeration& e) : st_(std::move(st)), e_(e) {}
  STDMETHOD(GetName)(BSTR* name) override {
    GXS_BEGIN("IGXDBEnumeration::GetName");
    OutPtr(name);
    GXS_FAULT;
    *name = NewBstr(e_.name);
    GXS_END
  }
  STDMETHOD(IsClosed)(VARIANT_BOOL* closed) override {
    GXS_BEGIN("IGXDBEnumeration::IsClosed");
    OutScalar(closed);
    GXS_FAULT;
    *closed = B(e_.closed);
    GXS_END
  }
  STDMETHOD(AddValue)(BSTR value) override {
    GXS_BEGIN("IGXDBEnumeration::AddValue");
    GXS_FAULT;
    std::u16string v(View(value));
    if (v.empty()) Fail(E_INVALIDARG, u"An empty value cannot be added to enumeration '" + e_.name + u"'");
    if (e_.Has(v)) return S_OK;
    if (e_.closed)
      Fail(GXDB_E_REFUSED, u"Enumeration '" + e_.name + u"' is closed: the value '" + v + u"' cannot be added");
    e_.values.push_back(v);
    e_.valueSet.insert(v);
    e_.extensions.insert(v);
    GXS_END
  }
  STDMETHOD(GetValues)(SAFEARRAY** values) override {
    GXS_BEGIN("IGXDBEnumeration::GetValues");
    OutPtr(values);
    GXS_FAULT;
    *values = BstrList(e_.values, true);
    GXS_END
  }
  STDMETHOD(IsExtensionName)(BSTR value, VARIANT_BOOL* extension) override {
    GXS_BEGIN("IGXDBEnumeration::IsExtensionName");
    OutScalar(extension);
    GXS_FAULT;
    *extension = B(e_.extensions.count(std::u16string(View(value))) != 0);
    GXS_END
  }

 private:
  StatePtr st_;
  Enumeration& e_;
};

class QuantityTypeImpl final : public ComObject<QuantityTypeImpl, IGXDBQuantityType> {
 public:
  QuantityTypeImpl(StatePtr st, const QuantityType& q) : st_(std::move(st)), q_(q) {}
  STDMETHOD(GetUnitDisplay)(BSTR unit, BSTR* display) override {
    GXS_BEGIN("IGXDBQuantityType::GetUnitDisplay");
    OutPtr(display);
    GXS_FAULT;
    const Unit* u = q_.Find(View(unit));
    if (!u)
      Fail(GXDB_E_UNKNOWNUNIT, u"'" + std::u16string(View(unit)) + u"' is not a unit of quantity type '" + q_.name + u"'");
    *display = NewBstr(u->display);
    GXS_END
  }

 private:
  StatePtr st_;
  const QuantityType& q_;
};

// What a listing reads first of every object it is handed (its header, then its display name: the object's
// slot block, the name's value, which is in its slot unless there are several, the text) lies in blocks that
// follow one another, so that each step waits for the one before. A walk fetches them ahead, one step of the
// chain per object: when Next hands out the object at `pos`, the header of the object kStages places on is
// fetched, the slot block of the one before it, and so on,
// each step reading only what the step before fetched. Prefetches change nothing and cannot fault.
void FetchAhead(const Model& m, const std::vector<Oid>& oids, std::size_t pos) noexcept {
  constexpr std::size_t kStages = 4;
  for (std::size_t stage = 0; stage < kStages; ++stage) {
    const std::size_t at = pos + kStages - stage;
    if (at >= oids.size()) continue;
    const Object* o = m.Find(oids[at]);
    if (!o) continue;
    if (stage == 0) {
      __builtin_prefetch(o);
      continue;
    }
    const AttributeDef* d = o->cls ? o->cls->nameDef : nullptr;
    if (!d) continue;
    if (stage == 1) {
      __builtin_prefetch(o->values.data());
      continue;
    }
    const std::span<const Slot> slots = o->values[d->index];
    if (slots.empty() || slots.front().elems.empty()) continue;
    const Value& first = slots.front().elems.front();  // in the slot itself when it is the only one
    if (stage == 2) {
      __builtin_prefetch(&first);
      continue;
    }
    if (first.kind == Value::Kind::Text) __builtin_prefetch(first.s.data());
  }
}

// The enumerator of a collection: the OIDs listed when it was made, each object's COM object made only when
// Next hands it out, so that a walk keeps one object alive at a time rather than one per listed object. What
// it hands out is what a list of the COM objects made at once would hand out: the live COM object of the OID,
// or one whose calls fail as for a deleted object when the object has been deleted since (listedObject).
// Next, Skip, Reset and Clone behave as those of platform/com/enumvariant.h (a clone shares the OIDs and
// copies the position).
class ObjectEnumerator final : public ComObject<ObjectEnumerator, IEnumVARIANT> {
 public:
  ObjectEnumerator(StatePtr st, std::shared_ptr<const std::vector<Oid>> oids, std::size_t pos)
      : st_(std::move(st)), oids_(std::move(oids)), pos_(pos) {}

  STDMETHOD(Next)(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override {
    if (pCeltFetched) *pCeltFetched = 0;
    if (celt == 0) return S_OK;
    if (!rgVar || (!pCeltFetched && celt != 1)) return E_POINTER;
    const std::vector<Oid>& oids = *oids_;
    ULONG fetched = 0;
    try {
      while (fetched < celt && pos_ + fetched < oids.size()) {
        FetchAhead(st_->m(), oids, pos_ + fetched);
        VARIANT& v = rgVar[fetched];
        VariantInit(&v);
        v.pdispVal = ListedObject(st_, oids[pos_ + fetched]).Detach();
        v.vt = VT_DISPATCH;
        ++fetched;
      }
    } catch (...) {
      for (ULONG i = 0; i < fetched; ++i) (void)VariantClear(&rgVar[i]);
      return ComFailure("IEnumVARIANT::Next");
    }
    pos_ += fetched;
    if (pCeltFetched) *pCeltFetched = fetched;
    return fetched == celt ? S_OK : S_FALSE;
  }
  STDMETHOD(Skip)(ULONG celt) override {
    const std::size_t left = oids_->size() - pos_;
    if (celt > left) {
      pos_ = oids_->size();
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
      *ppEnum = Create(st_, oids_, pos_).Detach();
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  StatePtr st_;
  std::shared_ptr<const std::vector<Oid>> oids_;
  std::size_t pos_;
};

class CollectionImpl final : public ComObject<CollectionImpl, IGXDBObjectCollection> {
 public:
  CollectionImpl(StatePtr st, std::vector<Oid> oids)
      : st_(std::move(st)), oids_(std::make_shared<const std::vector<Oid>>(std::move(oids))) {}
  STDMETHOD(GetEnumerator)(IUnknown** enumerator) override {
    GXS_BEGIN("IGXDBObjectCollection::GetEnumerator");
    OutPtr(enumerator);
    GXS_FAULT;
    // The objects deleted since the collection was made are left out; the enumerator shares the collection's
    // OIDs when there are none.
    const std::vector<Oid>& all = *oids_;
    const Model& m = st_->m();
    std::size_t first = 0;
    while (first < all.size() && m.Find(all[first])) ++first;
    std::shared_ptr<const std::vector<Oid>> listed = oids_;
    if (first < all.size()) {
      auto kept = std::make_shared<std::vector<Oid>>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(first));
      for (std::size_t i = first; i < all.size(); ++i)
        if (m.Find(all[i])) kept->push_back(all[i]);
      listed = std::move(kept);
    }
    *enumerator = static_cast<IEnumVARIANT*>(ObjectEnumerator::Create(st_, std::move(listed), 0).Detach());
    GXS_END
  }
  STDMETHOD(Item)(LONG position, GXObject** object) override {
    GXS_BEGIN("IGXDBObjectCollection::Item");
    OutPtr(object);
    GXS_FAULT;
    const std::vector<Oid>& oids = *oids_;
    if (position < 1 || static_cast<std::size_t>(position) > oids.size())
      Fail(GXDB_E_BADINDEX, u"Position " + Dec(position) + u" is outside the " + Dec(static_cast<long long>(oids.size())) + u" objects of the collection");
    *object = MakeObject(st_, oids[position - 1]).Detach();
    GXS_END
  }
  STDMETHOD(GetCount)(LONG* count) override {
    GXS_BEGIN("IGXDBObjectCollection::GetCount");
    OutScalar(count);
    GXS_FAULT;
    *count = static_cast<LONG>(oids_->size());
    GXS_END
  }

 private:
  StatePtr st_;
  std::shared_ptr<const std::vector<Oid>> oids_;  // shared with the enumerators
};

class ClassViewImpl final : public ComObject<ClassViewImpl, IGXDBClassView> {
 public:
  ClassViewImpl(StatePtr st, const ClassView& v) : st_(std::move(st)), v_(v) {}
  STDMETHOD(Includes)(IGXDBClass* cls, BSTR mode, VARIANT_BOOL* included) override {
    GXS_BEGIN("IGXDBClassView::Includes");
    OutScalar(included);
    GXS_FAULT;
    if (!cls) Fail(E_POINTER, u"No class was given");
    struct Name {
      BSTR b = nullptr;
      ~Name() { SysFreeString(b); }
    } name;
    HRESULT hr = cls->GetName(&name.b);
    if (FAILED(hr)) Fail(hr, u"The class given cannot tell its name");
    const ClassDef* c = st_->m().FindClass(View(name.b));
    if (!mode || !c) return S_OK;  // no mode: the view includes nothing
    // Letters compared without regard to case, as the view's names are.
    const std::u16string_view want = View(mode);
    for (char16_t ch : want)
      if (FoldChar(ch) != u'r' && FoldChar(ch) != u'w') return S_OK;
    for (auto& e : v_.entries) {
      if (!c->IsDerivedFrom(e.className)) continue;
      bool all = true;
      for (char16_t ch : want) {
        bool has = false;
        for (char16_t h : e.modes) has = has || FoldChar(h) == FoldChar(ch);
        all = all && has;
      }
      if (all) {
        *included = VARIANT_TRUE;
        return S_OK;
      }
    }
    GXS_END
  }

 private:
  StatePtr st_;
  const ClassView& v_;
};

class FilterImpl final : public ComObject<FilterImpl, IGXDBFilter> {
 public:
  FilterImpl(StatePtr st, const Filter& f) : st_(std::move(st)), f_(f) {}
  STDMETHOD(GetObjects)(IGXDBObjectCollection** objects) override {
    GXS_BEGIN("IGXDBFilter::GetObjects");
    OutPtr(objects);
    GXS_FAULT;
    std::vector<Oid> oids;
    for (Oid o : f_.objects)
      if (st_->m().Find(o)) oids.push_back(o);
    if (!f_.className.empty())
      if (const ClassDef* c = st_->m().FindClass(f_.className)) {
        auto more = st_->m().Instances(*c);
        oids.insert(oids.end(), more.begin(), more.end());
      }
    std::sort(oids.begin(), oids.end());
    oids.erase(std::unique(oids.begin(), oids.end()), oids.end());
    *objects = MakeCollection(st_, std::move(oids)).Detach();
    GXS_END
  }

 private:
  StatePtr st_;
  const Filter& f_;
};

class DatasheetImpl final : public ComObject<DatasheetImpl, IGXDBDatasheet> {
 public:
  DatasheetImpl(StatePtr st, Oid oid) : st_(std::move(st)), oid_(oid) {}
  STDMETHOD(GetName)(BSTR* name) override {
    GXS_BEGIN("IGXDBDatasheet::GetName");
    OutPtr(name);
    GXS_FAULT;
    Object& o = st_->m().Get(oid_);
    std::u16string n = st_->m().Name(o);
    if (n.empty()) Fail(GXDB_E_REFUSED, u"Datasheet " + Dec(oid_) + u" has no name");
    *name = NewBstr(n);
    GXS_END
  }
  STDMETHOD(IsProjectSummary)(VARIANT_BOOL* summary) override {
    GXS_BEGIN("IGXDBDatasheet::IsProjectSummary");
    OutScalar(summary);
    GXS_FAULT;
    const Value* v = Read(u"IsProjectSummary");
    *summary = B(v && v->kind == Value::Kind::Bool && v->b);
    GXS_END
  }
  STDMETHOD(GetProject)(IUnknown** project) override {
    GXS_BEGIN("IGXDBDatasheet::GetProject");
    OutPtr(project);
    GXS_FAULT;
    const Value* v = Read(u"Project");
    if (v && v->kind == Value::Kind::Int && st_->m().FindProject(v->i)) {
      ComPtr<IGXDBProjectRef> r = MakeProjectRef(st_, v->i);
      *project = r.Detach();
    }
    GXS_END
  }

 private:
  const Value* Read(std::u16string_view attr) {
    Object& o = st_->m().Get(oid_);
    const AttributeDef* d = o.cls->Attr(attr);
    if (!d) return nullptr;
    const auto* v = st_->m().Values(o, *d, d->caseDependent ? st_->m().GoverningOf(o) : kNoCase);
    return v && !v->empty() ? &v->front() : nullptr;
  }
  StatePtr st_;
  Oid oid_;
};

template <class I>
class KbImpl final : public ComObject<KbImpl<I>, I> {
 public:
  KbImpl(StatePtr st, const KbItem& k, const char* iface) : st_(std::move(st)), k_(k), iface_(iface) {}
  STDMETHOD(GetName)(BSTR* name) override {
    std::string op = iface_ + "::GetName";
    GXS_BEGIN(op.c_str());
    OutPtr(name);
    GXS_FAULT;
    *name = NewBstr(k_.name);
    GXS_END
  }
  STDMETHOD(GetDisplayName)(BSTR* name) override {
    std::string op = iface_ + "::GetDisplayName";
    GXS_BEGIN(op.c_str());
    OutPtr(name);
    GXS_FAULT;
    *name = NewBstr(k_.displayName);
    GXS_END
  }
  STDMETHOD(IsCaseFixed)(VARIANT_BOOL* fixed) override {
    std::string op = iface_ + "::IsCaseFixed";
    GXS_BEGIN(op.c_str());
    OutScalar(fixed);
    GXS_FAULT;
    *fixed = static_cast<VARIANT_BOOL>(k_.caseFixed);
    GXS_END
  }

 private:
  StatePtr st_;
  // A copy: reloading a module replaces and appends items, which may move the model's own.
  const KbItem k_;
  std::string iface_;
};

}  // namespace

ComPtr<IGXDBClass> MakeClass(const StatePtr& st, const ClassDef& c) {
  auto p = ClassImpl::Create(st, c);
  return ComPtr<IGXDBClass>(p.Get());
}
ComPtr<IGXDBEnumeration> MakeEnumeration(const StatePtr& st, Enumeration& e) {
  auto p = EnumerationImpl::Create(st, e);
  return ComPtr<IGXDBEnumeration>(p.Get());
}
ComPtr<IGXDBQuantityType> MakeQuantityType(const StatePtr& st, const QuantityType& q) {
  auto p = QuantityTypeImpl::Create(st, q);
  return ComPtr<IGXDBQuantityType>(p.Get());
}
ComPtr<IGXDBObjectCollection> MakeCollection(const StatePtr& st, std::vector<Oid> oids) {
  auto p = CollectionImpl::Create(st, std::move(oids));
  return ComPtr<IGXDBObjectCollection>(p.Get());
}
ComPtr<IGXDBClassView> MakeClassView(const StatePtr& st, const ClassView& v) {
  auto p = ClassViewImpl::Create(st, v);
  return ComPtr<IGXDBClassView>(p.Get());
}
ComPtr<IGXDBFilter> MakeFilter(const StatePtr& st, const Filter& f) {
  auto p = FilterImpl::Create(st, f);
  return ComPtr<IGXDBFilter>(p.Get());
}
ComPtr<IUnknown> MakeDatasheet(const StatePtr& st, Oid oid) {
  auto p = DatasheetImpl::Create(st, oid);
  return ComPtr<IUnknown>(static_cast<IGXDBDatasheet*>(p.Get()));
}
ComPtr<IGXDBKBRule> MakeRule(const StatePtr& st, const KbItem& k) {
  auto p = KbImpl<IGXDBKBRule>::Create(st, k, "IGXDBKBRule");
  return ComPtr<IGXDBKBRule>(p.Get());
}
ComPtr<IGXDBKBMethod> MakeMethod(const StatePtr& st, const KbItem& k) {
  auto p = KbImpl<IGXDBKBMethod>::Create(st, k, "IGXDBKBMethod");
  return ComPtr<IGXDBKBMethod>(p.Get());
}

}  // namespace gxstore
