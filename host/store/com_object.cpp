// GXObject: the COM face of one object of the store. One COM object per OID is alive at a time, so the
// references the store hands out for the same object are the same pointer.
#include "host/store/comface.h"
#include "host/store/path.h"

namespace gxstore {

class ObjectImpl final : public ComObject<ObjectImpl, GXObject>, public Recycled<ObjectImpl> {
 public:
  GX_DISPATCH_WITHOUT_TYPEINFO

  // Does not read o: GetObject hands the object out before its memory has arrived.
  ObjectImpl(StatePtr st, Oid oid, Object& o)
      : st_(std::move(st)), oid_(oid), obj_(&o), removals_(st_->m().Removals()) {
    st_->live.Put(oid_, this);
  }
  // The COM object of an OID whose object is gone: every look-up of the object fails as for any OID without
  // one (kStale never matches Model::Removals()).
  ObjectImpl(StatePtr st, Oid oid) : st_(std::move(st)), oid_(oid), obj_(nullptr), removals_(kStale) {
    st_->live.Put(oid_, this);
  }
  ~ObjectImpl() override { st_->live.Erase(oid_, this); }

  STDMETHOD(GetOID)(LONG* oid) override {
    GXS_BEGIN("GXObject::GetOID");
    OutScalar(oid);
    GXS_FAULT;
    *oid = oid_;
    GXS_END
  }
  STDMETHOD(GetClass)(IGXDBClass** cls) override {
    GXS_BEGIN("GXObject::GetClass");
    OutPtr(cls);
    GXS_FAULT;
    *cls = MakeClass(st_, *Obj().cls).Detach();
    GXS_END
  }
  STDMETHOD(GetAttribute)(BSTR name, VARIANT caseId, IUnknown** attribute) override {
    GXS_BEGIN("GXObject::GetAttribute");
    OutPtr(attribute);
    GXS_FAULT;
    Object& o = Obj();
    const AttributeDef* d = o.cls->Attr(View(name));
    if (!d)
      Fail(GXDB_E_UNKNOWNATTRIBUTE, u"Class '" + o.cls->name + u"' has no attribute '" + std::u16string(View(name)) + u"'");
    __builtin_prefetch(o.values.data());  // GetValue reads the object's slots next
    CaseId c = CaseFor(o, caseId, d->caseDependent);
    *attribute = MakeAttribute(st_, o, *d, c).Detach();
    GXS_END
  }
  STDMETHOD(GetAttributes)(VARIANT caseId, VARIANT selection, IGXDBAttributeCollection** attributes) override {
    GXS_BEGIN("GXObject::GetAttributes");
    OutPtr(attributes);
    GXS_FAULT;
    Object& o = Obj();
    CaseId c = CaseFor(o, caseId, true);
    std::size_t sel = IndexArg(selection);
    std::vector<ComPtr<IGXDBAttribute>> items;
    for (const AttributeDef* d : o.cls->all) {
      // 2: what a copy between cases concerns: case-dependent values and followed-on-copy references
      if ((sel & 2) && !d->caseDependent && !(d->followedOnCopy && d->type == DataType::Object)) continue;
      if ((sel & 4) && d == o.cls->nameDef) continue;
      if ((sel & 8) && d->association) continue;
      if (sel & 1) {
        const auto* v = st_->m().Values(o, *d, c);
        bool any = false;
        if (v)
          for (auto& e : *v) any = any || e.IsSet();
        if (!any) continue;
      }
      items.push_back(MakeAttribute(st_, o, *d, d->caseDependent ? c : kNoCase));
    }
    *attributes = MakeAttributeCollection(st_, std::move(items)).Detach();
    GXS_END
  }
  STDMETHOD(GetCases)(SAFEARRAY** caseIds) override {
    GXS_BEGIN("GXObject::GetCases");
    OutPtr(caseIds);
    GXS_FAULT;
    *caseIds = I4List(st_->m().CasesOf(Obj()));
    GXS_END
  }
  STDMETHOD(GetParent)(GXObject** parent) override {
    GXS_BEGIN("GXObject::GetParent");
    OutPtr(parent);
    GXS_FAULT;
    Object& o = Obj();
    if (o.parent != 0 && st_->m().Find(o.parent)) *parent = MakeObject(st_, o.parent).Detach();
    GXS_END
  }
  STDMETHOD(GetOwnerAttribute)(IGXDBAttribute** attribute) override {
    GXS_BEGIN("GXObject::GetOwnerAttribute");
    OutPtr(attribute);
    GXS_FAULT;
    Object& o = Obj();
    if (o.parent == 0 || o.ownerAttribute.empty()) return S_OK;
    Object* p = st_->m().Find(o.parent);
    if (!p) return S_OK;
    const AttributeDef* d = p->cls->Attr(o.ownerAttribute);
    if (!d) return S_OK;
    CaseId c = d->caseDependent ? st_->m().GoverningOf(*p) : kNoCase;
    *attribute = MakeAttribute(st_, *p, *d, c).Detach();
    GXS_END
  }
  STDMETHOD(GetGoverningCase)(LONG* caseId) override {
    GXS_BEGIN("GXObject::GetGoverningCase");
    OutScalar(caseId);
    GXS_FAULT;
    *caseId = Obj().governing;
    GXS_END
  }
  STDMETHOD(SetGoverningCase)(LONG caseId) override {
    GXS_BEGIN("GXObject::SetGoverningCase");
    GXS_FAULT;
    st_->m().SetObjectGoverningCase(Obj(), caseId);
    GXS_END
  }
  STDMETHOD(GetName)(VARIANT option, BSTR* name) override {
    GXS_BEGIN("GXObject::GetName");
    OutPtr(name);
    GXS_FAULT;
    Object& o = Obj();
    const std::u16string_view n = st_->m().NameText(o);
    if (n.empty() && FullForm(option)) PutBstr(name, o.cls->displayName + u" " + Dec(o.oid));
    else PutBstr(name, n);
    GXS_END
  }
  STDMETHOD(SetName)(BSTR name, VARIANT /*option*/) override {
    GXS_BEGIN("GXObject::SetName");
    GXS_FAULT;
    st_->m().SetName(Obj(), View(name));
    GXS_END
  }
  STDMETHOD(GetFacet)(BSTR facet, IUnknown** facetObject) override {
    GXS_BEGIN("GXObject::GetFacet");
    OutPtr(facetObject);
    GXS_FAULT;
    Object& o = Obj();
    if (IEquals(View(facet), u"Datasheet") && o.cls->IsDerivedFrom(u"Datasheet")) {
      *facetObject = MakeDatasheet(st_, oid_).Detach();
      return S_OK;
    }
    Fail(GXDB_E_UNKNOWNNAME, u"Object " + st_->m().Describe(o) + u" has no facet '" + std::u16string(View(facet)) + u"'");
    GXS_END
  }
  STDMETHOD(Delete)() override {
    GXS_BEGIN("GXObject::Delete");
    GXS_FAULT;
    st_->m().Delete(oid_);
    GXS_END
  }
  STDMETHOD(SelectPath)(BSTR path, VARIANT caseId, IGXDBValueRef** value) override {
    GXS_BEGIN("GXObject::SelectPath");
    OutPtr(value);
    GXS_FAULT;
    Select(path, caseId, false, value);
    GXS_END
  }
  STDMETHOD(SelectOrAddPath)(BSTR path, VARIANT caseId, IGXDBValueRef** value) override {
    GXS_BEGIN("GXObject::SelectOrAddPath");
    OutPtr(value);
    GXS_FAULT;
    Select(path, caseId, true, value);
    GXS_END
  }
  STDMETHOD(Copy)(GXObject** copy) override {
    GXS_BEGIN("GXObject::Copy");
    OutPtr(copy);
    GXS_FAULT;
    Object& c = st_->m().Copy(Obj());
    *copy = MakeObject(st_, c.oid).Detach();
    GXS_END
  }
  STDMETHOD(Clone)(GXObject** clone) override {
    GXS_BEGIN("GXObject::Clone");
    OutPtr(clone);
    GXS_FAULT;
    Object& c = st_->m().Clone(Obj());
    *clone = MakeObject(st_, c.oid).Detach();
    GXS_END
  }
  STDMETHOD(RunMethod)(BSTR name, SAFEARRAY** arguments, VARIANT* result) override {
    GXS_BEGIN("GXObject::RunMethod");
    OutVar(result);
    GXS_FAULT;
    Object& o = Obj();
    const KbItem* k = st_->m().FindMethod(*o.cls, View(name));
    if (!k)
      Fail(GXDB_E_UNKNOWNNAME, u"Class '" + o.cls->name + u"' has no method '" + std::u16string(View(name)) + u"'");
    RunBehaviour(st_, *k, oid_, arguments, result);
    GXS_END
  }
  STDMETHOD(IsKindOf)(BSTR className, VARIANT_BOOL* result) override {
    GXS_BEGIN("GXObject::IsKindOf");
    OutScalar(result);
    GXS_FAULT;
    *result = Obj().cls->IsDerivedFrom(View(className)) ? VARIANT_TRUE : VARIANT_FALSE;
    GXS_END
  }
  STDMETHOD(AssignToCase)(LONG caseId) override {
    GXS_BEGIN("GXObject::AssignToCase");
    GXS_FAULT;
    st_->m().AssignToCase(Obj(), caseId);
    GXS_END
  }
  STDMETHOD(RemoveFromCase)(LONG caseId) override {
    GXS_BEGIN("GXObject::RemoveFromCase");
    GXS_FAULT;
    st_->m().RemoveFromCase(Obj(), caseId);
    GXS_END
  }
  STDMETHOD(CopyCaseValues)(LONG fromCaseId, LONG toCaseId) override {
    GXS_BEGIN("GXObject::CopyCaseValues");
    GXS_FAULT;
    st_->m().CopyCaseValues(Obj(), fromCaseId, toCaseId);
    GXS_END
  }
  STDMETHOD(CopyValuesFrom)(GXObject* source, LONG fromCaseId, LONG toCaseId) override {
    GXS_BEGIN("GXObject::CopyValuesFrom");
    GXS_FAULT;
    if (!source) Fail(E_POINTER, u"No source object was given");
    Object& src = st_->m().Get(ObjectOid(st_, source));
    auto opt = [](LONG c) { return c == -1 ? std::optional<CaseId>() : std::optional<CaseId>(c); };
    st_->m().CopyValuesFrom(Obj(), src, opt(fromCaseId), opt(toCaseId));
    GXS_END
  }
  STDMETHOD(RemoveRows)(LONG firstRow, LONG count) override {
    GXS_BEGIN("GXObject::RemoveRows");
    GXS_FAULT;
    if (firstRow < 1 || count < 0) Fail(GXDB_E_BADINDEX, u"Rows are numbered from 1 and the count cannot be negative");
    Object& o = Obj();
    st_->m().RemoveRows(o, CaseFor(o, VARIANT{}, true), static_cast<std::size_t>(firstRow),
                        static_cast<std::size_t>(count));
    GXS_END
  }
  STDMETHOD(GetClaimRestriction)(VARIANT_BOOL exclusive, BSTR* reason) override {
    GXS_BEGIN("GXObject::GetClaimRestriction");
    OutPtr(reason);
    GXS_FAULT;
    PutBstr(reason, st_->m().ClaimRestriction(Obj(), exclusive != VARIANT_FALSE));
    GXS_END
  }
  STDMETHOD(Claim)(VARIANT setting) override {
    GXS_BEGIN("GXObject::Claim");
    GXS_FAULT;
    const VARIANT& v = Deref(setting);
    std::int32_t s;
    if ((v.vt & ~VT_BYREF) == VT_BOOL) {
      VARIANT_BOOL b = (v.vt & VT_BYREF) ? (v.pboolVal ? *v.pboolVal : VARIANT_FALSE) : v.boolVal;
      s = b ? 3 : 2;
    } else {
      Value x = ToValue(st_, v);
      if (x.kind != Value::Kind::Int) Fail(E_INVALIDARG, u"A claim setting is a boolean or a whole number 1..3");
      s = x.i;
    }
    st_->m().Claim(Obj(), s);
    GXS_END
  }
  STDMETHOD(Unclaim)() override {
    GXS_BEGIN("GXObject::Unclaim");
    GXS_FAULT;
    st_->m().Unclaim(Obj());
    GXS_END
  }
  STDMETHOD(GetClaimSetting)(VARIANT_BOOL covering, LONG* setting) override {
    GXS_BEGIN("GXObject::GetClaimSetting");
    OutScalar(setting);
    GXS_FAULT;
    Object& o = Obj();
    std::int32_t p = st_->m().session.project;
    *setting = covering ? st_->m().EffectiveClaim(o, p) : st_->m().ClaimOn(o.oid, p);
    GXS_END
  }
  STDMETHOD(GetClaimSettingOf)(LONG projectId, LONG* setting) override {
    GXS_BEGIN("GXObject::GetClaimSettingOf");
    OutScalar(setting);
    GXS_FAULT;
    if (!st_->m().FindProject(projectId)) Fail(GXDB_E_UNKNOWNNAME, u"There is no project with id " + Dec(projectId));
    *setting = st_->m().EffectiveClaim(Obj(), projectId);
    GXS_END
  }
  STDMETHOD(GetClaimers)(SAFEARRAY** projects) override {
    GXS_BEGIN("GXObject::GetClaimers");
    OutPtr(projects);
    GXS_FAULT;
    std::vector<ComPtr<IUnknown>> refs;
    for (std::int32_t p : st_->m().Claimers(Obj())) {
      ComPtr<IGXDBProjectRef> r = MakeProjectRef(st_, p);
      refs.emplace_back(r.Get());
    }
    *projects = UnknownList(refs);
    GXS_END
  }
  STDMETHOD(GetClaimedObject)(VARIANT option, GXObject** claimed) override {
    GXS_BEGIN("GXObject::GetClaimedObject");
    OutPtr(claimed);
    GXS_FAULT;
    Object& o = Obj();
    Model& m = st_->m();
    Oid carrier = 0;
    if (FullForm(option)) {  // true: the nearest object that any project claims
      for (const Object* x = &o; x && carrier == 0; x = x->parent ? m.Find(x->parent) : nullptr)
        if (auto it = m.claims.find(x->oid); it != m.claims.end() && !it->second.empty()) carrier = x->oid;
    } else {
      m.EffectiveClaim(o, m.session.project, &carrier);
    }
    if (carrier != 0) *claimed = MakeObject(st_, carrier).Detach();
    GXS_END
  }
  STDMETHOD(IsIncluded)(VARIANT_BOOL* included) override {
    GXS_BEGIN("GXObject::IsIncluded");
    OutScalar(included);
    GXS_FAULT;
    *included = st_->m().IsIncluded(Obj()) ? VARIANT_TRUE : VARIANT_FALSE;
    GXS_END
  }
  STDMETHOD(IsEditable)(VARIANT_BOOL* editable) override {
    GXS_BEGIN("GXObject::IsEditable");
    OutScalar(editable);
    GXS_FAULT;
    *editable = st_->m().IsEditable(Obj()) ? VARIANT_TRUE : VARIANT_FALSE;
    GXS_END
  }

 private:
  // The object, looked up again only when some object has left the model since the last look-up (it may
  // have been this one: then Get fails as it would for any deleted OID).
  Object& Obj() const {
    const Model& m = st_->m();
    if (removals_ != m.Removals()) {
      obj_ = &m.Get(oid_);
      removals_ = m.Removals();
    }
    return *obj_;
  }

  static bool FullForm(const VARIANT& option) {
    const VARIANT& v = Deref(option);
    if (v.vt == VT_BOOL) return v.boolVal != VARIANT_FALSE;
    if (v.vt == (VT_BOOL | VT_BYREF)) return v.pboolVal && *v.pboolVal != VARIANT_FALSE;
    return false;
  }

  // The case an attribute is read in: the case argument resolved for this object; values that do not depend
  // on the case need no case at all when none is named.
  CaseId CaseFor(const Object& o, const VARIANT& arg, bool caseDependent) const {
    std::optional<CaseId> c = IsEmptyArg(arg) ? std::nullopt : CaseArg(st_->m(), arg);
    if (!caseDependent && !c) return kNoCase;
    if (!c)
      if (CaseId g = st_->m().GoverningOf(o); st_->m().OpenCase(g)) return g;  // what ResolveCase would give
    return st_->m().ResolveCase(o, c);
  }

  void Select(BSTR path, const VARIANT& caseArg, bool add, IGXDBValueRef** out) {
    Object& o = Obj();
    CaseId c = CaseFor(o, caseArg, true);
    const AttributeDef* d = nullptr;
    std::size_t index = 0;
    if (!st_->m().Select(o, c, View(path), add, &d, &index))
      Fail(GXDB_E_UNKNOWNNAME, u"Nothing in " + st_->m().Describe(o) + u" matches the path " + ShownPath(View(path)));
    *out = MakeValueRef(st_, oid_, *d, d->caseDependent ? c : kNoCase, index).Detach();
  }

  static constexpr std::uint64_t kStale = ~std::uint64_t{0};

  StatePtr st_;
  Oid oid_;
  mutable Object* obj_;
  mutable std::uint64_t removals_;  // Model::Removals() when obj_ was found
};

ComPtr<GXObject> MakeObject(const StatePtr& st, Oid oid) {
  Object& obj = st->m().Get(oid);
  __builtin_prefetch(&obj);  // the first call on the COM object reads it
  if (GXObject* live = st->live.Find(oid)) return ComPtr<GXObject>(live);
  ComPtr<ObjectImpl> o = ObjectImpl::Create(st, oid, obj);
  return ComPtr<GXObject>(o.Get());
}

ComPtr<GXObject> ListedObject(const StatePtr& st, Oid oid) {
  if (GXObject* live = st->live.Find(oid)) return ComPtr<GXObject>(live);
  if (Object* obj = st->m().Find(oid)) {
    __builtin_prefetch(obj);
    return ComPtr<GXObject>(ObjectImpl::Create(st, oid, *obj).Get());
  }
  return ComPtr<GXObject>(ObjectImpl::Create(st, oid).Get());
}

}  // namespace gxstore
