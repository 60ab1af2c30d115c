// Metadata of the model: resolving names after loading, and the look-ups by name and by OID.
#include <algorithm>

#include "host/store/model.h"
#include "host/store/path.h"

namespace gxstore {

bool Value::operator==(const Value& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Unset: return true;
    case Kind::Bool: return b == o.b;
    case Kind::Int: return i == o.i;
    case Kind::Real:
    case Kind::Date: return r == o.r;
    case Kind::Text: return s == o.s;
    case Kind::Ref: return ref == o.ref;
  }
  return false;
}

std::u16string ValueText(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Unset: return u"(not set)";
    case Value::Kind::Bool: return v.b ? u"true" : u"false";
    case Value::Kind::Int: return Dec(v.i);
    case Value::Kind::Real:
    case Value::Kind::Date: return U16(FormatReal(v.r));
    case Value::Kind::Text: return u"'" + ShownPath(v.s) + u"'";  // a long text only in part
    case Value::Kind::Ref: return u"object " + Dec(v.ref);
  }
  return {};
}

DataType DataTypeOf(std::u16string_view n) {
  if (IEquals(n, u"String")) return DataType::String;
  if (IEquals(n, u"Integer")) return DataType::Integer;
  if (IEquals(n, u"Real")) return DataType::Real;
  if (IEquals(n, u"Object")) return DataType::Object;
  if (IEquals(n, u"Enum")) return DataType::Enum;
  if (IEquals(n, u"Date")) return DataType::Date;
  if (IEquals(n, u"Boolean")) return DataType::Boolean;
  return DataType::Other;
}

const Unit* QuantityType::Look(std::u16string_view n) const {
  auto it = exact.find(std::u16string(n));
  if (it != exact.end()) {
    Remember(n, it->second);
    return &units[it->second];
  }
  auto f = folded.find(n);
  if (f == folded.end()) return nullptr;
  Remember(n, f->second);
  return &units[f->second];
}

void QuantityType::Remember(std::u16string_view n, std::size_t index) const noexcept {
  try {
    lastName_.assign(n);
    lastIndex_ = index;
    lastFound_ = true;
  } catch (...) {
    lastFound_ = false;  // out of memory: nothing remembered
  }
}

bool ClassDef::IsDerivedFrom(std::u16string_view other) const {
  for (const ClassDef* c = this; c; c = c->base)
    if (IEquals(c->name, other)) return true;
  return false;
}

const AttributeDef* ClassDef::FindAttr(std::u16string_view n) const {
  auto it = byName.find(n);
  if (it == byName.end()) return nullptr;
  try {
    lastName_.assign(n);  // keeps its room from name to name
    lastAttr_ = it->second;
  } catch (...) {
    lastAttr_ = nullptr;  // out of memory: nothing remembered, the answer stands
  }
  return it->second;
}

Model::Model() = default;

void Model::Finish() {
  classByName.clear();
  for (std::size_t i = 0; i < classes.size(); ++i) {
    ClassDef& c = *classes[i];
    c.index = i;
    c.derived.clear();
    if (!classByName.emplace(c.name, &c).second)
      Fail(GXDB_E_DUPLICATENAME, u"Class '" + c.name + u"' is defined twice");
  }
  for (auto& up : classes) {
    ClassDef& c = *up;
    c.base = nullptr;
    if (!c.baseName.empty()) {
      ClassDef* b = FindClass(c.baseName);
      if (!b) Fail(GXDB_E_UNKNOWNCLASS, u"Class '" + c.name + u"' derives from unknown class '" + c.baseName + u"'");
      c.base = b;
      b->derived.push_back(&c);
    }
  }
  // Cycles: walking up must end within the number of classes.
  for (auto& up : classes) {
    std::size_t n = 0;
    for (const ClassDef* c = up.get(); c; c = c->base)
      if (++n > classes.size()) Fail(GXDB_E_REFUSED, u"Class '" + up->name + u"' derives from itself");
  }
  qtByName.clear();
  for (auto& q : quantityTypes) {
    q->exact.clear();
    q->folded.clear();
    q->ForgetLastName();
    for (std::size_t i = 0; i < q->units.size(); ++i) {
      q->exact.emplace(q->units[i].name, i);
      q->folded.emplace(q->units[i].name, i);
    }
    if (q->storeUnit.empty() && !q->units.empty()) q->storeUnit = q->units.front().name;
    if (!qtByName.emplace(q->name, q.get()).second)
      Fail(GXDB_E_DUPLICATENAME, u"Quantity type '" + q->name + u"' is defined twice");
  }
  enumByName.clear();
  for (auto& e : enumerations) {
    e->valueSet = {e->values.begin(), e->values.end()};
    if (!enumByName.emplace(e->name, e.get()).second)
      Fail(GXDB_E_DUPLICATENAME, u"Enumeration '" + e->name + u"' is defined twice");
  }
  // Attribute lists in base-first order, so that an inherited attribute has one index in every class.
  std::vector<ClassDef*> order;
  std::unordered_set<const ClassDef*> placed;
  for (auto& up : classes) {
    std::vector<ClassDef*> chain;
    for (ClassDef* c = up.get(); c && !placed.count(c); c = const_cast<ClassDef*>(c->base)) chain.push_back(c);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      order.push_back(*it);
      placed.insert(*it);
    }
  }
  for (ClassDef* c : order) {
    c->all = c->base ? c->base->all : std::vector<const AttributeDef*>{};
    c->byName = c->base ? c->base->byName : NameMap<const AttributeDef*>{};
    c->ForgetLastName();
    for (auto& a : c->own) {
      if (c->byName.count(a->name))
        Fail(GXDB_E_DUPLICATENAME, u"Class '" + c->name + u"' defines attribute '" + a->name + u"' twice");
      a->owner = c;
      a->index = c->all.size();
      a->type = DataTypeOf(a->dataTypeName);
      if (a->type == DataType::Object) a->valueKind = 3;
      a->enumDef = nullptr;
      if (!a->enumeration.empty()) {
        auto e = enumByName.find(a->enumeration);
        if (e == enumByName.end())
          Fail(GXDB_E_UNKNOWNNAME, u"Attribute '" + c->name + u"." + a->name + u"' uses unknown enumeration '" +
                                       a->enumeration + u"'");
        a->enumDef = e->second;
      }
      a->qtDef = nullptr;
      if (!a->quantityType.empty()) {
        auto q = qtByName.find(a->quantityType);
        if (q == qtByName.end())
          Fail(GXDB_E_UNKNOWNNAME, u"Attribute '" + c->name + u"." + a->name + u"' uses unknown quantity type '" +
                                       a->quantityType + u"'");
        a->qtDef = q->second;
      }
      a->refClassDef = nullptr;
      if (!a->refClass.empty()) {
        a->refClassDef = FindClass(a->refClass);
        if (!a->refClassDef)
          Fail(GXDB_E_UNKNOWNCLASS, u"Attribute '" + c->name + u"." + a->name + u"' refers to unknown class '" +
                                        a->refClass + u"'");
      }
      c->all.push_back(a.get());
      c->byName.emplace(a->name, a.get());
    }
    c->nameDef = c->Attr(c->nameAttribute.empty() ? std::u16string_view(u"DisplayName") : c->nameAttribute);
    if (!c->nameAttribute.empty() && !c->nameDef)
      Fail(GXDB_E_UNKNOWNATTRIBUTE, u"Class '" + c->name + u"' names unknown display-name attribute '" +
                                        c->nameAttribute + u"'");
    if (c->nameDef && (c->nameDef->type != DataType::String || c->nameDef->vector))
      Fail(GXDB_E_TYPEMISMATCH, u"Display-name attribute '" + c->nameDef->name + u"' of class '" + c->name +
                                    u"' must be a single String");
  }
  for (auto& u : unitSets)
    for (auto& [qt, unit] : u.units) {
      const QuantityType* q = FindQuantityType(qt);
      if (!q) Fail(GXDB_E_UNKNOWNNAME, u"Unit set '" + u.name + u"' names unknown quantity type '" + qt + u"'");
      if (!q->Find(unit))
        Fail(GXDB_E_UNKNOWNUNIT, u"Unit set '" + u.name + u"' gives unknown unit '" + unit + u"' for '" + qt + u"'");
    }
}

ClassDef* Model::FindClass(std::u16string_view name) const {
  auto it = classByName.find(name);
  return it == classByName.end() ? nullptr : it->second;
}

ClassDef& Model::Class(std::u16string_view name) const {
  ClassDef* c = FindClass(name);
  if (!c) Fail(GXDB_E_UNKNOWNCLASS, u"There is no class '" + std::u16string(name) + u"'");
  return *c;
}

void Model::ReserveDense(Oid oid) {
  if (oid < 0 || static_cast<std::size_t>(oid) < dense_.size()) return;
  std::size_t i = static_cast<std::size_t>(oid), limit = 2 * (objects.size() + 1) + 1024;
  if (i >= limit) return;  // a sparse OID: found through the map
  std::size_t old = dense_.size(), n = std::min(std::max(i + 1, 2 * old), limit);
  dense_.resize(n, nullptr);
  for (std::size_t k = old; k < n; ++k)  // OIDs that were beyond the array so far
    if (auto it = objects.find(static_cast<Oid>(k)); it != objects.end()) dense_[k] = it->second.get();
}

Object* Model::FindSparse(Oid oid) const {
  auto it = objects.find(oid);
  return it == objects.end() ? nullptr : it->second.get();
}

void Model::Missing(Oid oid) const {
  if (deleted.count(oid)) Fail(GXDB_E_DELETED, u"Object " + Dec(oid) + u" has been deleted");
  Fail(GXDB_E_NOSUCHOBJECT, u"There is no object with OID " + Dec(oid));
}

Case* Model::FindCase(CaseId id) {
  // Ids are handed out in creation order, so until a case is deleted case n sits at position n - 1.
  if (id > 0 && static_cast<std::size_t>(id) <= cases.size() && cases[id - 1].id == id) return &cases[id - 1];
  const std::size_t at = caseAt_.Find(CaseIndex::HashOf(id), [&](std::size_t k) { return cases[k].id == id; });
  return at == CaseIndex::npos ? nullptr : &cases[at];
}
const Case* Model::FindCase(CaseId id) const { return const_cast<Model*>(this)->FindCase(id); }

const Case& Model::CaseById(CaseId id) const {
  const Case* c = FindCase(id);
  if (!c) Fail(GXDB_E_UNKNOWNCASE, u"There is no case with id " + Dec(id));
  return *c;
}

const Case* Model::FindCaseByName(std::u16string_view name) const {
  const std::size_t at = caseNamed_.Find(CaseIndex::HashOf(name), [&](std::size_t k) { return IEquals(cases[k].name, name); });
  return at == CaseIndex::npos ? nullptr : &cases[at];
}

CaseId Model::CaseIdOf(std::u16string_view name) const {
  const Case* c = FindCaseByName(name);
  if (!c) Fail(GXDB_E_UNKNOWNCASE, u"There is no case named '" + std::u16string(name) + u"'");
  return c->id;
}

const Project* Model::FindProject(std::int32_t id) const {
  for (auto& p : projects)
    if (p.id == id) return &p;
  return nullptr;
}
const Project* Model::FindProjectByName(std::u16string_view name) const {
  for (auto& p : projects)
    if (IEquals(p.name, name)) return &p;
  return nullptr;
}

Enumeration& Model::Enum(std::u16string_view name) const {
  auto it = enumByName.find(name);
  if (it == enumByName.end()) Fail(GXDB_E_UNKNOWNNAME, u"There is no enumeration '" + std::u16string(name) + u"'");
  return *it->second;
}

const QuantityType* Model::FindQuantityType(std::u16string_view name) const {
  auto it = qtByName.find(name);
  return it == qtByName.end() ? nullptr : it->second;
}
const UnitSet* Model::FindUnitSet(std::u16string_view name) const {
  for (auto& u : unitSets)
    if (IEquals(u.name, name)) return &u;
  return nullptr;
}
const Filter* Model::FindFilter(std::u16string_view name) const {
  for (auto& f : filters)
    if (IEquals(f.name, name)) return &f;
  return nullptr;
}
const ClassView* Model::FindClassView(std::u16string_view name) const {
  for (auto& v : classViews)
    if (IEquals(v.name, name)) return &v;
  return nullptr;
}
const KbItem* Model::FindRule(std::u16string_view name) const {
  for (auto& r : rules)
    if (IEquals(r.name, name)) return &r;
  return nullptr;
}
const KbItem* Model::FindMethod(const ClassDef& cls, std::u16string_view name) const {
  for (const ClassDef* c = &cls; c; c = c->base)
    for (auto& m : c->methods)
      if (IEquals(m.name, name)) return &m;
  return nullptr;
}

void OidSet::insert(Oid oid) {
  if (!unsorted_ && !oids_.empty() && oid <= oids_.back()) {
    auto it = std::lower_bound(oids_.begin(), oids_.end(), oid);
    if (it != oids_.end() && *it == oid) {
      const std::size_t i = static_cast<std::size_t>(it - oids_.begin());
      if (Gone(i)) {
        gone_[i / 64] &= ~(std::uint64_t{1} << (i % 64));
        --goneCount_;
      }
      return;
    }
    unsorted_ = true;  // sorted in on the next read
  }
  if (oids_.size() + 1 > gone_.size() * 64) gone_.push_back(0);
  oids_.push_back(oid);
}

void OidSet::erase(Oid oid) noexcept {
  if (unsorted_) Tidy();
  auto it = std::lower_bound(oids_.begin(), oids_.end(), oid);
  if (it == oids_.end() || *it != oid) return;
  const std::size_t i = static_cast<std::size_t>(it - oids_.begin());
  if (Gone(i)) return;
  if (i + 1 == oids_.size()) {
    oids_.pop_back();
    return;
  }
  gone_[i / 64] |= std::uint64_t{1} << (i % 64);
  ++goneCount_;
}

void OidSet::Tidy() const noexcept {
  if (goneCount_ != 0) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < oids_.size(); ++i)
      if (!Gone(i)) oids_[kept++] = oids_[i];
    oids_.resize(kept);
    std::fill(gone_.begin(), gone_.end(), 0);
    goneCount_ = 0;
  }
  if (unsorted_) {
    std::sort(oids_.begin(), oids_.end());
    oids_.erase(std::unique(oids_.begin(), oids_.end()), oids_.end());
    unsorted_ = false;
  }
}

std::u16string_view Model::NameText(const Object& o) const {
  if (!o.cls->nameDef) return {};
  const auto* v = Values(o, *o.cls->nameDef, o.cls->nameDef->caseDependent ? GoverningOf(o) : kNoCase);
  if (!v || v->empty() || v->front().kind != Value::Kind::Text) return {};
  return v->front().s;
}

std::u16string Model::Describe(const Object& o) const {
  std::u16string n = Name(o);
  if (n.empty()) return o.cls->name + u" " + Dec(o.oid);
  return u"'" + n + u"' (OID " + Dec(o.oid) + u")";
}

std::vector<Oid> Model::Instances(const ClassDef& cls) const {
  std::vector<const ClassDef*> stack{&cls};
  std::vector<Oid> out;
  std::size_t lists = 0;
  while (!stack.empty()) {
    const ClassDef* c = stack.back();
    stack.pop_back();
    out.insert(out.end(), c->instances.begin(), c->instances.end());
    ++lists;
    for (const ClassDef* d : c->derived) stack.push_back(d);
  }
  if (lists > 1) std::sort(out.begin(), out.end());
  return out;
}

}  // namespace gxstore
