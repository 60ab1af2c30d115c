// Cases: global and restricted cases, membership, governing cases, and copying values between cases.
#include <algorithm>

#include "host/store/model.h"

namespace gxstore {

std::vector<CaseId> Model::GlobalCases() const {
  std::vector<CaseId> out;
  for (auto& c : cases)
    if (!c.restricted) out.push_back(c.id);
  return out;
}

std::vector<CaseId> Model::RestrictedCases() const {
  std::vector<CaseId> out;
  for (auto& c : cases)
    if (c.restricted) out.push_back(c.id);
  return out;
}

bool Model::TakesPart(const Object& o, CaseId id) const {
  const Case* c = FindCase(id);
  return c && (!c->restricted || c->members.count(o.oid));
}

std::vector<CaseId> Model::CasesOf(const Object& o) const {
  std::vector<CaseId> out;
  for (auto& c : cases)
    if (!c.restricted || c.members.count(o.oid)) out.push_back(c.id);
  return out;
}

CaseId Model::GoverningOf(const Object& o) const { return o.governing != 0 ? o.governing : governingCase; }

CaseId Model::ResolveCase(const Object& o, std::optional<CaseId> c) const {
  bool governing = !c || *c == -1 || *c == 0;  // 0: no case of its own, as GetGoverningCase answers
  CaseId id = governing ? GoverningOf(o) : *c;
  const Case* cs = FindCase(id);
  if (!cs) {
    if (governing)
      Fail(GXDB_E_UNKNOWNCASE, u"Object " + Describe(o) + u" has no governing case (the store has none set)");
    Fail(GXDB_E_UNKNOWNCASE, u"There is no case with id " + Dec(id));
  }
  if (cs->restricted && !cs->members.count(o.oid))
    Fail(GXDB_E_NOTINCASE, u"Object " + Describe(o) + u" does not take part in the restricted case '" + cs->name + u"'");
  return id;
}

CaseId Model::CreateCase(std::u16string_view name, bool restricted) {
  if (name.empty()) Fail(E_INVALIDARG, u"A case needs a name; the name given is empty");
  if (FindCaseByName(name)) Fail(GXDB_E_DUPLICATENAME, u"A case named '" + std::u16string(name) + u"' already exists");
  Case c;
  c.id = nextCaseId++;
  c.name = std::u16string(name);
  c.restricted = restricted;
  CaseId id = AddCase(std::move(c)).id;
  if (governingCase == 0 && !restricted) governingCase = id;
  return id;
}

void CaseIndex::Reserve(std::size_t n) {
  if (2 * n <= slots_.size()) return;
  std::size_t size = std::max<std::size_t>(16, 2 * slots_.size());
  while (size < 2 * n) size *= 2;
  CaseIndex grown;
  grown.slots_.resize(size);
  for (const Entry& e : slots_)
    if (e.pos != 0) grown.Insert(e.hash, std::size_t{e.pos} - 1);
  slots_.swap(grown.slots_);
}

void CaseIndex::Insert(std::uint32_t h, std::size_t pos) noexcept {
  std::size_t i = h & Mask();
  while (slots_[i].pos != 0) i = (i + 1) & Mask();
  slots_[i] = {h, static_cast<std::uint32_t>(pos + 1)};
}

void CaseIndex::Erase(std::uint32_t h, std::size_t pos) noexcept {
  if (slots_.empty()) return;
  std::size_t i = h & Mask();
  for (; slots_[i].pos != pos + 1; i = (i + 1) & Mask())
    if (slots_[i].pos == 0) return;
  // Entries after it that would not be found past the free slot move into it, until a free slot.
  for (std::size_t j = (i + 1) & Mask(); slots_[j].pos != 0; j = (j + 1) & Mask()) {
    const std::size_t home = slots_[j].hash & Mask();
    const bool stays = i < j ? (home > i && home <= j) : (home > i || home <= j);
    if (!stays) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = {};
}

void CaseIndex::Close(std::size_t pos) noexcept {
  for (Entry& e : slots_)
    if (e.pos > pos + 1) --e.pos;
}

Case& Model::AddCase(Case c) {
  caseAt_.Reserve(cases.size() + 1);  // out of memory: cases and indexes stay as they were
  caseNamed_.Reserve(cases.size() + 1);
  const std::size_t at = cases.size();
  cases.push_back(std::move(c));
  caseAt_.Insert(CaseIndex::HashOf(cases.back().id), at);
  caseNamed_.Insert(CaseIndex::HashOf(cases.back().name), at);
  return cases.back();
}

void Model::DeleteCase(CaseId id) {
  Case* c = FindCase(id);
  if (!c) Fail(GXDB_E_UNKNOWNCASE, u"There is no case with id " + Dec(id));
  if (id == governingCase)
    Fail(GXDB_E_REFUSED, u"Case '" + c->name + u"' is the store's governing case and cannot be deleted; make another case governing first");
  for (auto& [oid, o] : objects) {
    if (o->governing == id) o->governing = 0;
    o->values.EraseCase(id);
  }
  const std::size_t at = static_cast<std::size_t>(c - cases.data());
  caseNamed_.Erase(CaseIndex::HashOf(c->name), at);
  caseAt_.Erase(CaseIndex::HashOf(id), at);
  cases.erase(cases.begin() + static_cast<std::ptrdiff_t>(at));
  caseNamed_.Close(at);  // the cases after it move up one place
  caseAt_.Close(at);
}

void Model::RenameCase(CaseId id, std::u16string_view name) {
  Case* c = FindCase(id);
  if (!c) Fail(GXDB_E_UNKNOWNCASE, u"There is no case with id " + Dec(id));
  if (name.empty()) Fail(E_INVALIDARG, u"Case '" + c->name + u"' cannot be renamed to an empty name");
  const Case* other = FindCaseByName(name);
  if (other && other != c)
    Fail(GXDB_E_DUPLICATENAME, u"A case named '" + std::u16string(name) + u"' already exists");
  // The copy of the name is all that can run out of memory; the index entry then moves to the new name.
  std::u16string newName(name);
  const std::size_t at = static_cast<std::size_t>(c - cases.data());
  caseNamed_.Erase(CaseIndex::HashOf(c->name), at);
  caseNamed_.Insert(CaseIndex::HashOf(newName), at);
  c->name = std::move(newName);
}

void Model::SetStoreGoverningCase(CaseId id) {
  const Case& c = CaseById(id);
  if (c.restricted)
    Fail(GXDB_E_REFUSED, u"The restricted case '" + c.name + u"' cannot be the store's governing case: not every object takes part in it");
  governingCase = id;
}

void Model::SetObjectGoverningCase(Object& o, CaseId id) {
  if (id != 0) {
    const Case& c = CaseById(id);
    if (c.restricted && !c.members.count(o.oid))
      Fail(GXDB_E_NOTINCASE, u"Object " + Describe(o) + u" does not take part in the restricted case '" + c.name + u"'");
  }
  CheckWritable(o);
  o.governing = id;
}

void Model::AssignToCase(Object& o, CaseId id) {
  Case* c = FindCase(id);
  if (!c) Fail(GXDB_E_UNKNOWNCASE, u"There is no case with id " + Dec(id));
  CheckWritable(o);
  if (c->restricted) c->members.insert(o.oid);  // a global case holds every object already
}

void Model::RemoveFromCase(Object& o, CaseId id) {
  if (id == -1 || id == 0) id = GoverningOf(o);
  Case* c = FindCase(id);
  if (!c) Fail(GXDB_E_UNKNOWNCASE, u"There is no case with id " + Dec(id));
  if (c->restricted && !c->members.count(o.oid))
    Fail(GXDB_E_NOTINCASE, u"Object " + Describe(o) + u" does not take part in the restricted case '" + c->name + u"'");
  CheckWritable(o);
  o.values.EraseCase(id);
  if (c->restricted) {
    c->members.erase(o.oid);
    if (o.governing == id) o.governing = 0;
  }
}

namespace {

// Whether copying an object's case values goes on to the objects its attributes refer to.
bool FollowsReferences(const ClassDef& cls) {
  for (const AttributeDef* d : cls.all)
    if (d->followedOnCopy && d->type == DataType::Object) return true;
  return false;
}

// Copies the case-dependent values of o (the display name and associations excepted) from one case into
// another, element by element where the source is set.
void CopySlots(Object& o, CaseId from, CaseId to) {
  for (const AttributeDef* d : o.cls->all) {
    if (!d->caseDependent || d->association || d == o.cls->nameDef) continue;
    const auto* src = o.Find(d, from);
    if (!src) continue;
    ValueList copy = *src;  // Make may move the source; a single value is copied inline, without a block
    auto& dst = o.Make(d, to);
    if (dst.size() < copy.size()) dst.resize(copy.size());
    for (std::size_t i = 0; i < copy.size(); ++i)
      if (copy[i].IsSet()) dst[i] = std::move(copy[i]);
  }
}

}  // namespace

void Model::CopyCaseValues(Object& o, CaseId from, CaseId to) {
  from = ResolveCase(o, from);
  to = ResolveCase(o, to);
  if (from == to) return;
  if (!FollowsReferences(*o.cls)) {  // o alone, and it takes part in both cases (ResolveCase says so)
    CheckWritable(o);
    CopySlots(o, from, to);
    return;
  }
  std::unordered_set<Oid> seen;
  CopyCaseValuesRec(o, from, to, seen);
}

// Copies the values of o and does the same for the objects that attributes marked followed-on-copy refer to
// (each object once; the reference itself may or may not depend on the case). Every object concerned is
// checked for write access before anything changes.
void Model::CopyCaseValuesRec(Object& start, CaseId from, CaseId to, std::unordered_set<Oid>& seen) {
  if (from == to) return;
  std::vector<Object*> todo{&start}, objs;
  seen.insert(start.oid);
  while (!todo.empty()) {
    Object* o = todo.back();
    todo.pop_back();
    if (!TakesPart(*o, from) || !TakesPart(*o, to)) continue;  // followed objects outside the cases
    objs.push_back(o);
    for (const AttributeDef* d : o->cls->all) {
      if (!d->followedOnCopy || d->type != DataType::Object) continue;
      if (const auto* src = o->Find(d, d->caseDependent ? from : kNoCase))
        for (auto& v : *src)
          if (v.kind == Value::Kind::Ref)
            if (Object* t = Find(v.ref); t && seen.insert(t->oid).second) todo.push_back(t);
    }
  }
  for (Object* o : objs) CheckWritable(*o);
  for (Object* o : objs) CopySlots(*o, from, to);
}

}  // namespace gxstore
