// IGXDBAttribute (one attribute of one object in one case), its definition, attribute collections and
// value references of the path language.
#include <cmath>

#include "host/store/comface.h"

namespace gxstore {
namespace {

class AttributeImpl final : public ComObject<AttributeImpl, IGXDBAttribute>, public Recycled<AttributeImpl> {
 public:
  AttributeImpl(StatePtr st, Object& o, const AttributeDef& d, CaseId c)
      : st_(std::move(st)), oid_(o.oid), d_(d), c_(c), obj_(&o), removals_(st_->m().Removals()) {}

  STDMETHOD(GetValue)(VARIANT index, VARIANT units, VARIANT* value) override {
    GXS_BEGIN("IGXDBAttribute::GetValue");
    OutVar(value);
    GXS_FAULT;
    Object& o = Obj();
    std::size_t i = IsEmptyArg(index) ? 0 : IndexArg(index);
    std::u16string unitText;
    if (!IsEmptyArg(units)) unitText = UnitArg(units);
    const std::u16string_view unit = unitText;
    const auto* vals = st_->m().Values(o, d_, c_);
    std::size_t n = vals ? vals->size() : 0;
    if (d_.vector && i == 0) {  // the whole vector as an array of variants
      if (!unit.empty()) st_->m().UnitOf(d_, unit);
      SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(n));
      if (!sa) throw std::bad_alloc();
      VARIANT* data = nullptr;
      SafeArrayAccessData(sa, reinterpret_cast<void**>(&data));
      try {
        for (std::size_t k = 0; k < n; ++k) ValueToVariant(st_, d_, (*vals)[k], unit, &data[k]);
      } catch (...) {
        SafeArrayUnaccessData(sa);
        SafeArrayDestroy(sa);
        throw;
      }
      SafeArrayUnaccessData(sa);
      value->parray = sa;
      value->vt = VT_ARRAY | VT_VARIANT;
      return S_OK;
    }
    if (!d_.vector && i > 1) Fail(GXDB_E_BADINDEX, u"Attribute '" + d_.name + u"' holds a single value; index " + Dec(static_cast<long long>(i)) + u" is out of range");
    if (d_.vector && i > n)
      Fail(GXDB_E_BADINDEX, u"Index " + Dec(static_cast<long long>(i)) + u" is beyond the " + Dec(static_cast<long long>(n)) + u" elements of attribute '" + d_.name + u"'");
    static const Value none;
    const Value& v = d_.vector ? (*vals)[i - 1] : (n ? vals->front() : none);
    if (unit.empty() && v.kind == Value::Kind::Real) {  // the most common read, without the general conversion
      value->vt = VT_R8;
      value->dblVal = v.r;
      return S_OK;
    }
    ValueToVariant(st_, d_, v, unit, value);
    GXS_END
  }
  STDMETHOD(SetValue)(VARIANT index, VARIANT units, VARIANT value) override {
    GXS_BEGIN("IGXDBAttribute::SetValue");
    GXS_FAULT;
    Object& o = Obj();
    std::size_t i = IndexArg(index);
    std::u16string unit = UnitArg(units);
    const VARIANT& v = Deref(value);
    auto convert = [&](Value x) {
      if (unit.empty() || !x.IsSet()) return x;
      double d;
      if (x.kind == Value::Kind::Real) d = x.r;
      else if (x.kind == Value::Kind::Int) d = x.i;
      else if (x.kind == Value::Kind::Text && ParseReal(x.s)) d = *ParseReal(x.s);
      else Fail(GXDB_E_TYPEMISMATCH, u"Only a number can be given in the unit '" + unit + u"'");
      double s = st_->m().ToStore(d_, d, unit);
      // A value that does not fit once converted is refused, never stored as infinity or a wrapped integer.
      if (d_.type == DataType::Integer) s = std::round(s);
      if (!std::isfinite(s) || (d_.type == DataType::Integer && (s < -2147483648.0 || s > 2147483647.0)))
        Fail(GXDB_E_TYPEMISMATCH, u"The value " + U16(FormatReal(d)) + u" " + unit + u" is out of range for attribute '" + d_.name + u"'");
      return d_.type == DataType::Integer ? Value::Int(static_cast<std::int32_t>(s)) : Value::Real(s);
    };
    if (v.vt & VT_ARRAY) {
      if (i != 0) Fail(GXDB_E_TYPEMISMATCH, u"An array can only replace a whole vector (give no index)");
      SAFEARRAY* sa = (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
      std::vector<Value> all;
      if (sa) {
        if (SafeArrayGetDim(sa) != 1) Fail(GXDB_E_TYPEMISMATCH, u"Only a one-dimensional array can be stored");
        LONG lb = 0, ub = -1;
        SafeArrayGetLBound(sa, 1, &lb);
        SafeArrayGetUBound(sa, 1, &ub);
        VARTYPE et = VT_EMPTY;
        SafeArrayGetVartype(sa, &et);
        for (LONG k = lb; k <= ub; ++k) {
          VARIANT e;
          VariantInit(&e);
          if (et == VT_VARIANT) {
            SafeArrayGetElement(sa, &k, &e);
          } else {
            void* p = nullptr;
            SafeArrayPtrOfIndex(sa, &k, &p);
            e.vt = static_cast<VARTYPE>(et | VT_BYREF);
            e.byref = p;
          }
          try {
            all.push_back(convert(ToValue(st_, e)));
          } catch (...) {
            if (et == VT_VARIANT) VariantClear(&e);
            throw;
          }
          if (et == VT_VARIANT) VariantClear(&e);
        }
      }
      st_->m().SetAll(o, d_, c_, std::move(all));
      return S_OK;
    }
    Value x = convert(ToValue(st_, v));
    if (d_.vector && i == 0) {
      st_->m().SetAll(o, d_, c_, x.IsSet() ? std::vector<Value>{x} : std::vector<Value>{});
      return S_OK;
    }
    st_->m().SetElement(o, d_, c_, i, std::move(x));
    GXS_END
  }
  STDMETHOD(GetName)(BSTR* name) override {
    GXS_BEGIN("IGXDBAttribute::GetName");
    OutPtr(name);
    GXS_FAULT;
    *name = NewBstr(d_.name);
    GXS_END
  }
  STDMETHOD(GetDefinition)(IGXDBAttributeDef** definition) override {
    GXS_BEGIN("IGXDBAttribute::GetDefinition");
    OutPtr(definition);
    GXS_FAULT;
    *definition = MakeAttributeDef(st_, d_).Detach();
    GXS_END
  }
  STDMETHOD(IsVector)(VARIANT_BOOL* vector) override {
    GXS_BEGIN("IGXDBAttribute::IsVector");
    OutScalar(vector);
    GXS_FAULT;
    *vector = d_.vector ? VARIANT_TRUE : VARIANT_FALSE;
    GXS_END
  }
  STDMETHOD(GetDataType)(BSTR* type) override {
    GXS_BEGIN("IGXDBAttribute::GetDataType");
    OutPtr(type);
    GXS_FAULT;
    *type = NewBstr(d_.dataTypeName);
    GXS_END
  }
  STDMETHOD(IsTable)(VARIANT_BOOL* table) override {
    GXS_BEGIN("IGXDBAttribute::IsTable");
    OutScalar(table);
    GXS_FAULT;
    *table = d_.table ? VARIANT_TRUE : VARIANT_FALSE;
    GXS_END
  }
  STDMETHOD(IsColumn)(VARIANT_BOOL* column) override {
    GXS_BEGIN("IGXDBAttribute::IsColumn");
    OutScalar(column);
    GXS_FAULT;
    *column = d_.column ? VARIANT_TRUE : VARIANT_FALSE;
    GXS_END
  }
  STDMETHOD(GetValueKind)(LONG* kind) override {
    GXS_BEGIN("IGXDBAttribute::GetValueKind");
    OutScalar(kind);
    GXS_FAULT;
    *kind = d_.valueKind;
    GXS_END
  }
  STDMETHOD(IsSet)(VARIANT index, VARIANT_BOOL* set) override {
    GXS_BEGIN("IGXDBAttribute::IsSet");
    OutScalar(set);
    GXS_FAULT;
    Object& o = Obj();
    std::size_t i = IndexArg(index);
    const auto* vals = st_->m().Values(o, d_, c_);
    bool any = false;
    if (vals) {
      if (i == 0) {
        for (auto& e : *vals) any = any || (e.IsSet() && (e.kind != Value::Kind::Ref || st_->m().Find(e.ref)));
      } else if (i <= vals->size()) {
        const Value& e = (*vals)[i - 1];
        any = e.IsSet() && (e.kind != Value::Kind::Ref || st_->m().Find(e.ref));
      }
    }
    *set = any ? VARIANT_TRUE : VARIANT_FALSE;
    GXS_END
  }
  STDMETHOD(Clear)(VARIANT index) override {
    GXS_BEGIN("IGXDBAttribute::Clear");
    GXS_FAULT;
    st_->m().ClearElement(Obj(), d_, c_, IndexArg(index));
    GXS_END
  }
  STDMETHOD(GetOrCreateObject)(VARIANT index, BSTR className, VARIANT* object) override {
    GXS_BEGIN("IGXDBAttribute::GetOrCreateObject");
    OutVar(object);
    GXS_FAULT;
    Object& part = st_->m().GetOrCreatePart(Obj(), d_, c_, IndexArg(index), View(className));
    object->pdispVal = MakeObject(st_, part.oid).Detach();
    object->vt = VT_DISPATCH;
    GXS_END
  }
  STDMETHOD(GetCount)(LONG* count) override {
    GXS_BEGIN("IGXDBAttribute::GetCount");
    OutScalar(count);
    GXS_FAULT;
    const auto* vals = st_->m().Values(Obj(), d_, c_);
    std::size_t n = vals ? vals->size() : 0;
    if (!d_.vector) n = (n && vals->front().IsSet()) ? 1 : 0;
    *count = static_cast<LONG>(n);
    GXS_END
  }
  STDMETHOD(GetPrefix)(VARIANT index, BSTR* prefix) override {
    GXS_BEGIN("IGXDBAttribute::GetPrefix");
    OutPtr(prefix);
    GXS_FAULT;
    IndexArg(index);
    PutBstr(prefix, d_.prefix);
    GXS_END
  }
  STDMETHOD(GetPostfix)(VARIANT index, BSTR* postfix) override {
    GXS_BEGIN("IGXDBAttribute::GetPostfix");
    OutPtr(postfix);
    GXS_FAULT;
    IndexArg(index);
    PutBstr(postfix, d_.postfix);
    GXS_END
  }
  STDMETHOD(GetSubstitution)(VARIANT index, BSTR* substitution) override {
    GXS_BEGIN("IGXDBAttribute::GetSubstitution");
    OutPtr(substitution);
    GXS_FAULT;
    IndexArg(index);
    PutBstr(substitution, d_.substitution);
    GXS_END
  }
  STDMETHOD(GetAttributeClass)(IGXDBClass** cls) override {
    GXS_BEGIN("IGXDBAttribute::GetAttributeClass");
    OutPtr(cls);
    GXS_FAULT;
    if (d_.refClassDef) *cls = MakeClass(st_, *d_.refClassDef).Detach();
    GXS_END
  }
  STDMETHOD(GetUnits)(VARIANT unitSet, BSTR* unit) override {
    GXS_BEGIN("IGXDBAttribute::GetUnits");
    OutPtr(unit);
    GXS_FAULT;
    std::u16string set = UnitArg(unitSet);
    const UnitSet* us = nullptr;
    if (!set.empty()) {
      us = st_->m().FindUnitSet(set);
      if (!us) Fail(GXDB_E_UNKNOWNNAME, u"There is no unit set '" + set + u"'");
    }
    if (!d_.qtDef) return S_OK;
    std::u16string u = d_.qtDef->storeUnit;
    if (us)
      for (auto& [qt, name] : us->units)
        if (IEquals(qt, d_.qtDef->name)) u = name;
    PutBstr(unit, u);
    GXS_END
  }
  STDMETHOD(RemoveValues)(LONG first, LONG count) override {
    GXS_BEGIN("IGXDBAttribute::RemoveValues");
    GXS_FAULT;
    if (first < 1 || count < 0) Fail(GXDB_E_BADINDEX, u"Elements are numbered from 1 and the count cannot be negative");
    if (!d_.vector) Fail(GXDB_E_REFUSED, u"Attribute '" + d_.name + u"' is not a vector: it has no elements to remove");
    st_->m().RemoveValues(Obj(), d_, c_, static_cast<std::size_t>(first), static_cast<std::size_t>(count));
    GXS_END
  }

 private:
  // The object, checked again on every call: it may have been deleted, and its case deleted or left since
  // the attribute was handed out.
  // The object is looked up again only when some object has left the model since the last look-up; the
  // case is checked on every call (membership may change without any object leaving).
  Object& Obj() const {
    const Model& m = st_->m();
    if (removals_ != m.Removals()) {
      obj_ = &m.Get(oid_);
      removals_ = m.Removals();
    }
    if (d_.caseDependent && c_ != kNoCase && !m.OpenCase(c_)) m.ResolveCase(*obj_, c_);
    return *obj_;
  }
  StatePtr st_;
  Oid oid_;
  const AttributeDef& d_;
  CaseId c_;
  mutable Object* obj_;
  mutable std::uint64_t removals_;  // Model::Removals() when obj_ was found
};

class AttributeDefImpl final : public ComObject<AttributeDefImpl, IGXDBAttributeDef> {
 public:
  AttributeDefImpl(StatePtr st, const AttributeDef& d) : st_(std::move(st)), d_(d) {}
  STDMETHOD(GetName)(BSTR* name) override {
    GXS_BEGIN("IGXDBAttributeDef::GetName");
    OutPtr(name);
    GXS_FAULT;
    *name = NewBstr(d_.name);
    GXS_END
  }
  STDMETHOD(IsFollowedOnCopy)(VARIANT_BOOL* followed) override {
    GXS_BEGIN("IGXDBAttributeDef::IsFollowedOnCopy");
    OutScalar(followed);
    GXS_FAULT;
    *followed = d_.followedOnCopy ? VARIANT_TRUE : VARIANT_FALSE;
    GXS_END
  }
  STDMETHOD(GetEnumeration)(IGXDBEnumeration** enumeration) override {
    GXS_BEGIN("IGXDBAttributeDef::GetEnumeration");
    OutPtr(enumeration);
    GXS_FAULT;
    if (d_.enumDef) *enumeration = MakeEnumeration(st_, *const_cast<Enumeration*>(d_.enumDef)).Detach();
    GXS_END
  }
  STDMETHOD(GetQuantityType)(IGXDBQuantityType** quantityType) override {
    GXS_BEGIN("IGXDBAttributeDef::GetQuantityType");
    OutPtr(quantityType);
    GXS_FAULT;
    if (d_.qtDef) *quantityType = MakeQuantityType(st_, *d_.qtDef).Detach();
    GXS_END
  }
  STDMETHOD(IsAssociation)(VARIANT_BOOL* association) override {
    GXS_BEGIN("IGXDBAttributeDef::IsAssociation");
    OutScalar(association);
    GXS_FAULT;
    *association = d_.association ? VARIANT_TRUE : VARIANT_FALSE;
    GXS_END
  }

 private:
  StatePtr st_;
  const AttributeDef& d_;
};

class AttributeCollectionImpl final : public ComObject<AttributeCollectionImpl, IGXDBAttributeCollection> {
 public:
  AttributeCollectionImpl(StatePtr st, std::vector<ComPtr<IGXDBAttribute>> items)
      : st_(std::move(st)), items_(std::move(items)) {}
  STDMETHOD(Item)(LONG position, IGXDBAttribute** attribute) override {
    GXS_BEGIN("IGXDBAttributeCollection::Item");
    OutPtr(attribute);
    GXS_FAULT;
    if (position < 1 || static_cast<std::size_t>(position) > items_.size())
      Fail(GXDB_E_BADINDEX, u"Position " + Dec(position) + u" is outside the " + Dec(static_cast<long long>(items_.size())) + u" attributes");
    *attribute = ComPtr<IGXDBAttribute>(items_[position - 1]).Detach();
    GXS_END
  }
  STDMETHOD(GetCount)(LONG* count) override {
    GXS_BEGIN("IGXDBAttributeCollection::GetCount");
    OutScalar(count);
    GXS_FAULT;
    *count = static_cast<LONG>(items_.size());
    GXS_END
  }

 private:
  StatePtr st_;
  std::vector<ComPtr<IGXDBAttribute>> items_;
};

class ValueRefImpl final : public ComObject<ValueRefImpl, IGXDBValueRef> {
 public:
  ValueRefImpl(StatePtr st, Oid oid, const AttributeDef& d, CaseId c, std::size_t index)
      : st_(std::move(st)), oid_(oid), d_(d), c_(c), index_(index) {}
  STDMETHOD(GetIndex)(VARIANT* index) override {
    GXS_BEGIN("IGXDBValueRef::GetIndex");
    OutVar(index);
    GXS_FAULT;
    index->vt = VT_I4;
    index->lVal = static_cast<LONG>(index_);
    GXS_END
  }
  STDMETHOD(GetAttribute)(IGXDBAttribute** attribute) override {
    GXS_BEGIN("IGXDBValueRef::GetAttribute");
    OutPtr(attribute);
    GXS_FAULT;
    *attribute = MakeAttribute(st_, st_->m().Get(oid_), d_, c_).Detach();
    GXS_END
  }

 private:
  StatePtr st_;
  Oid oid_;
  const AttributeDef& d_;
  CaseId c_;
  std::size_t index_;
};

}  // namespace

ComPtr<IGXDBAttribute> MakeAttribute(const StatePtr& st, Object& o, const AttributeDef& d, CaseId c) {
  auto p = AttributeImpl::Create(st, o, d, c);
  return ComPtr<IGXDBAttribute>(p.Get());
}
ComPtr<IGXDBAttributeDef> MakeAttributeDef(const StatePtr& st, const AttributeDef& d) {
  auto p = AttributeDefImpl::Create(st, d);
  return ComPtr<IGXDBAttributeDef>(p.Get());
}
ComPtr<IGXDBAttributeCollection> MakeAttributeCollection(const StatePtr& st, std::vector<ComPtr<IGXDBAttribute>> items) {
  auto p = AttributeCollectionImpl::Create(st, std::move(items));
  return ComPtr<IGXDBAttributeCollection>(p.Get());
}
ComPtr<IGXDBValueRef> MakeValueRef(const StatePtr& st, Oid oid, const AttributeDef& d, CaseId c, std::size_t index) {
  auto p = ValueRefImpl::Create(st, oid, d, c, index);
  return ComPtr<IGXDBValueRef>(p.Get());
}

}  // namespace gxstore
