// Objects: value slots, creation, copy, clone, deletion, display names, copying values between objects.
#include <algorithm>

#include "host/store/model.h"

namespace gxstore {

SlotTable::SlotTable(const SlotTable& o) {
  std::size_t room = 0;  // attributes with a slot of a case
  for (std::size_t i = 0; i < o.slots_.size(); ++i)
    if (o.slots_[i].caseId != kNoCase && (i == 0 || o.slots_[i - 1].attr != o.slots_[i].attr ||
                                          o.slots_[i - 1].caseId == kNoCase))
      ++room;
  slots_.reserve(o.slots_.size() + room);
  slots_.assign(o.slots_.begin(), o.slots_.end());
}

ValueList& SlotTable::Make(std::size_t attr, CaseId c) {
  auto [i, e] = Range(attr);
  for (; i < e; ++i)
    if (slots_[i].caseId == c) return slots_[i].elems;
  auto at = slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(e), Slot{c, static_cast<std::uint32_t>(attr), {}});
  return at->elems;
}

void SlotTable::Erase(std::size_t attr, CaseId c) noexcept {
  for (auto [i, e] = Range(attr); i < e; ++i)
    if (slots_[i].caseId == c) {
      slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

void SlotTable::EraseCase(CaseId c) noexcept {
  slots_.erase(std::remove_if(slots_.begin(), slots_.end(), [c](const Slot& s) { return s.caseId == c; }), slots_.end());
}

void Model::Index(Object& o) {
  o.cls->instances.insert(o.oid);
  if (o.parent != 0)
    if (Object* p = Find(o.parent)) p->children.insert(o.oid);
}

Object& Model::Insert(Oid oid, ClassDef& cls) {
  auto o = std::make_unique<Object>();
  o->oid = oid;
  o->cls = &cls;
  Object& ref = *o;
  ReserveDense(oid);
  auto& slot = objects[oid];
  if (slot) ++removals_;
  slot = std::move(o);
  PlaceDense(oid, &ref);
  cls.instances.insert(oid);
  if (oid >= nextOid) nextOid = oid + 1;
  return ref;
}

Object& Model::Create(ClassDef& cls, Oid parent, std::u16string_view ownerAttribute) {
  while (objects.count(nextOid) || deleted.count(nextOid)) ++nextOid;
  if (nextOid <= 0) Fail(E_OUTOFMEMORY, u"The store has run out of object identifiers");
  Oid oid = nextOid++;
  auto o = std::make_unique<Object>();
  o->oid = oid;
  o->cls = &cls;
  o->parent = parent;
  o->ownerAttribute = std::u16string(ownerAttribute);
  Object& ref = *o;
  ReserveDense(oid);
  objects[oid] = std::move(o);
  PlaceDense(oid, &ref);
  Index(ref);
  if (NeedsClaims()) {
    ref.project = session.project;
    if (parent == 0) claims[oid][session.project] = static_cast<std::int32_t>(ClaimSetting::Exclusive);
  } else if (parent != 0) {
    if (const Object* p = Find(parent)) ref.project = p->project;
  }
  return ref;
}

// Copies the values of src into dst (same class). Object references to parts of src, and references held by
// attributes marked followed-on-copy, are copied as well (once each, `done` maps source to copy); other
// references are kept. Parts that no attribute refers to are copied too.
void Model::CopyTree(const Object& src, Object& dst, std::unordered_map<Oid, Oid>& done, bool clone) {
  done[src.oid] = dst.oid;
  auto copyOf = [&](Oid r, bool part) -> Oid {
    if (auto it = done.find(r); it != done.end()) return it->second;
    const Object* t = Find(r);
    if (!t) return r;
    Object& c = Create(*t->cls, part ? dst.oid : 0, part ? t->ownerAttribute : std::u16string());
    c.governing = 0;
    CopyTree(*t, c, done, clone);
    return c.oid;
  };
  dst.values = src.values;
  // Restricted cases: a clone takes part where the source does; a copy does not, and drops those values.
  for (auto& cs : cases) {
    if (!cs.restricted || !cs.members.count(src.oid)) continue;
    if (clone) {
      cs.members.insert(dst.oid);
    } else {
      dst.values.EraseCase(cs.id);
    }
  }
  for (const AttributeDef* d : src.cls->all) {
    if (d->type != DataType::Object || d->index >= dst.values.size()) continue;
    for (auto& slot : dst.values[d->index])
      for (auto& v : slot.elems) {
        if (v.kind != Value::Kind::Ref) continue;
        const Object* t = Find(v.ref);
        if (!t) continue;
        bool part = t->parent == src.oid;
        if (part || d->followedOnCopy) v.ref = copyOf(v.ref, part);
      }
  }
  for (Oid child : std::set<Oid>(src.children))
    if (!done.count(child)) copyOf(child, true);
}

Object& Model::Copy(const Object& src) {
  Object& dst = Create(*src.cls);
  std::unordered_map<Oid, Oid> done;
  CopyTree(src, dst, done, false);
  if (src.cls->nameDef) {
    std::u16string n = Name(src);
    if (!n.empty()) {
      const AttributeDef* d = src.cls->nameDef;
      dst.Make(d, d->caseDependent ? GoverningOf(dst) : kNoCase) = {Value::Text(u"Copy of " + n)};
    }
  }
  return dst;
}

Object& Model::Clone(const Object& src) {
  Object& dst = Create(*src.cls, src.parent, src.ownerAttribute);
  std::unordered_map<Oid, Oid> done;
  CopyTree(src, dst, done, true);
  dst.governing = src.governing;
  if (src.parent != 0 && !NeedsClaims()) dst.project = src.project;
  return dst;
}

void Model::Repack() noexcept {
  // The copies go straight into the dense index, which is in OID order already. The originals of the first
  // seven eighths stay until their last copy is made (freed earlier, their room would take the next copies
  // back to where the loader put them); then they go, and the last eighth is copied one object at a time
  // into the room they leave, which bounds the heap to the model and seven eighths of its copy.
  const std::size_t n = dense_.size();
  std::size_t copied = 0, bulk = 0, left = objects.size() - objects.size() / 8;
  try {
    for (; copied < n && left > 0; ++copied)
      if (Object* o = dense_[copied]) {
        dense_[copied] = new Object(*o);
        --left;
      }
    bulk = copied;
  } catch (...) {
    for (std::size_t i = 0; i < copied; ++i)  // out of memory: the copies go, the objects stay
      if (Object* c = dense_[i]) {
        dense_[i] = objects.find(c->oid)->second.get();
        delete c;
      }
    return;
  }
  ++removals_;
  for (std::size_t i = 0; i < bulk; ++i)
    if (Object* c = dense_[i]) objects.find(c->oid)->second.reset(c);
  for (std::size_t i = bulk; i < n; ++i)
    if (Object* o = dense_[i]) {
      Object* c;
      try {
        c = new Object(*o);
      } catch (...) {
        return;  // out of memory: the rest stay where they are
      }
      dense_[i] = c;
      objects.find(c->oid)->second.reset(c);
    }
}

void Model::DeleteRec(Object& o) {
  for (Oid child : std::set<Oid>(o.children))
    if (Object* c = Find(child)) DeleteRec(*c);
  o.cls->instances.erase(o.oid);
  if (o.parent != 0)
    if (Object* p = Find(o.parent)) p->children.erase(o.oid);
  for (auto& c : cases) c.members.erase(o.oid);
  claims.erase(o.oid);
  deleted.insert(o.oid);
  ++removals_;
  PlaceDense(o.oid, nullptr);
  objects.erase(o.oid);  // o is gone after this line
}

void Model::Delete(Oid oid) {
  Object& o = Get(oid);
  if (oid == root) Fail(GXDB_E_REFUSED, u"The root object " + Describe(o) + u" cannot be deleted");
  CheckWritable(o);
  DeleteRec(o);
}

void Model::SetName(Object& o, std::u16string_view name) {
  const AttributeDef* d = o.cls->nameDef;
  if (!d) Fail(GXDB_E_REFUSED, u"Class '" + o.cls->name + u"' has no display-name attribute: objects of it cannot be named");
  CheckWritable(o);
  CaseId c = d->caseDependent ? ResolveCase(o, std::nullopt) : kNoCase;
  o.Make(d, c) = {Value::Text(std::u16string(name))};
}

void Model::CopyValuesFrom(Object& target, const Object& src, std::optional<CaseId> from,
                           std::optional<CaseId> to) {
  CaseId f = ResolveCase(src, from);
  CaseId t = ResolveCase(target, to);
  CheckWritable(target);
  if (&target == &src && f == t) return;
  std::unordered_map<Oid, Oid> done;
  done[src.oid] = target.oid;
  for (const AttributeDef* d : target.cls->all) {
    if (d == target.cls->nameDef) continue;
    const AttributeDef* sd = src.cls->Attr(d->name);
    if (!sd || sd->type != d->type || sd->vector != d->vector || sd->caseDependent != d->caseDependent) continue;
    const auto* vals = src.Find(sd, sd->caseDependent ? f : kNoCase);
    CaseId tc = d->caseDependent ? t : kNoCase;
    if (!vals) {
      target.Erase(d, tc);
      continue;
    }
    ValueList copy = *vals;
    for (auto& v : copy) {
      if (v.kind != Value::Kind::Ref) continue;
      const Object* p = Find(v.ref);
      if (!p || p->parent != src.oid || &target == &src) continue;
      if (auto it = done.find(p->oid); it != done.end()) {
        v.ref = it->second;
        continue;
      }
      Object& c = Create(*p->cls, target.oid, d->name);
      CopyTree(*p, c, done, false);
      v.ref = c.oid;
    }
    target.Make(d, tc) = std::move(copy);
  }
}

}  // namespace gxstore
