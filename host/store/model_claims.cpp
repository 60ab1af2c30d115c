// Claims of projects on objects. A claim on an object covers its parts (the objects below it); an ordinary
// project (and the as-built project once it has left its pre-project state) may change only objects covered
// by a shared or exclusive claim of its own.
#include <algorithm>

#include "host/store/model.h"

namespace gxstore {
namespace {
const char16_t* SettingName(std::int32_t s) {
  switch (s) {
    case 1: return u"for connection";
    case 2: return u"shared";
    case 3: return u"exclusively";
    default: return u"with setting ?";
  }
}
}  // namespace

bool Model::NeedsClaims() const {
  const Project* p = CurrentProject();
  if (!p) return false;
  if (p->type >= 2) return true;
  return p->type == 1 && p->asBuiltState > 0;
}

std::int32_t Model::ClaimOn(Oid oid, std::int32_t project) const {
  auto it = claims.find(oid);
  if (it == claims.end()) return 0;
  auto p = it->second.find(project);
  return p == it->second.end() ? 0 : p->second;
}

std::int32_t Model::EffectiveClaim(const Object& o, std::int32_t project, Oid* carrier) const {
  std::size_t guard = 0;
  for (const Object* x = &o; x && guard <= objects.size(); x = x->parent ? Find(x->parent) : nullptr, ++guard) {
    if (std::int32_t s = ClaimOn(x->oid, project)) {
      if (carrier) *carrier = x->oid;
      return s;
    }
  }
  if (carrier) *carrier = 0;
  return 0;
}

std::u16string Model::ClaimRestriction(const Object& o, bool exclusive) const {
  std::u16string reasons;
  std::int32_t cur = session.project;
  auto consider = [&](const Object& x, const char16_t* how) {
    auto it = claims.find(x.oid);
    if (it == claims.end()) return;
    for (auto [proj, setting] : it->second) {
      if (proj == cur || setting <= 0) continue;
      bool blocks = exclusive ? true : setting == static_cast<std::int32_t>(ClaimSetting::Exclusive);
      if (!blocks) continue;
      const Project* p = FindProject(proj);
      if (!reasons.empty()) reasons += u"; ";
      reasons += u"project '" + (p ? p->name : Dec(proj)) + u"' holds a claim " + SettingName(setting) + how +
                 Describe(x);
    }
  };
  consider(o, u" on ");
  std::size_t guard = 0;
  for (const Object* x = o.parent ? Find(o.parent) : nullptr; x && guard <= objects.size();
       x = x->parent ? Find(x->parent) : nullptr, ++guard)
    consider(*x, u" on its owner ");
  std::vector<Oid> stack(o.children.begin(), o.children.end());
  while (!stack.empty()) {
    const Object* x = Find(stack.back());
    stack.pop_back();
    if (!x) continue;
    consider(*x, u" on its part ");
    stack.insert(stack.end(), x->children.begin(), x->children.end());
  }
  if (!CurrentProject()) reasons = u"there is no current project";
  return reasons;
}

void Model::Claim(Object& o, std::int32_t setting) {
  if (setting < 1 || setting > 3)
    Fail(E_INVALIDARG, u"Claim setting " + Dec(setting) +
                           u" is not a claim: use 1 (for connection), 2 (shared) or 3 (exclusive)");
  std::u16string why = ClaimRestriction(o, setting == static_cast<std::int32_t>(ClaimSetting::Exclusive));
  if (!why.empty()) Fail(GXDB_E_CLAIMREFUSED, u"Object " + Describe(o) + u" cannot be claimed: " + why);
  claims[o.oid][session.project] = setting;
}

void Model::Unclaim(Object& o) {
  if (ClaimOn(o.oid, session.project) == 0) {
    Oid carrier = 0;
    EffectiveClaim(o, session.project, &carrier);
    const Project* p = CurrentProject();
    std::u16string msg = u"Project '" + (p ? p->name : Dec(session.project)) + u"' holds no claim on object " + Describe(o);
    if (carrier != 0) msg += u"; the claim covering it is on " + Describe(Get(carrier));
    Fail(GXDB_E_REFUSED, msg);
  }
  auto it = claims.find(o.oid);
  it->second.erase(session.project);
  if (it->second.empty()) claims.erase(it);
}

std::vector<std::int32_t> Model::Claimers(const Object& o) const {
  std::set<std::int32_t> ids;
  std::size_t guard = 0;
  for (const Object* x = &o; x && guard <= objects.size(); x = x->parent ? Find(x->parent) : nullptr, ++guard)
    if (auto it = claims.find(x->oid); it != claims.end())
      for (auto [proj, setting] : it->second)
        if (setting > 0) ids.insert(proj);
  return {ids.begin(), ids.end()};
}

bool Model::IsEditable(const Object& o) const {
  if (!NeedsClaims()) return true;
  return EffectiveClaim(o, session.project) >= static_cast<std::int32_t>(ClaimSetting::Shared);
}

bool Model::RelatedProject(std::int32_t a, std::int32_t b, bool ancestor) const {
  // ancestor: is b an ancestor of a?  otherwise: is b derived (directly or not) from a?
  if (!ancestor) std::swap(a, b);
  std::size_t guard = 0;
  for (const Project* p = FindProject(a); p && p->parent != 0 && guard <= projects.size(); ++guard) {
    if (p->parent == b) return true;
    p = FindProject(p->parent);
  }
  return false;
}

bool Model::IsIncluded(const Object& o) const {
  std::int32_t cur = session.project;
  return o.project == 0 || o.project == cur || RelatedProject(cur, o.project, true) ||
         RelatedProject(cur, o.project, false);
}

}  // namespace gxstore
