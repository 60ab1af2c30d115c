// The store's entry points: IGXDBObjectStore, IGXDBMetadata, IGXDBSession, IGXDBProject, IGXDBProjectRef.
#include "host/store/comface.h"

namespace gxstore {
namespace {

VARIANT_BOOL B(bool v) { return v ? VARIANT_TRUE : VARIANT_FALSE; }

class ObjectStoreImpl final : public ComObject<ObjectStoreImpl, IGXDBObjectStore> {
 public:
  explicit ObjectStoreImpl(StatePtr st) : st_(std::move(st)) {}
  STDMETHOD(GetObject)(LONG oid, GXObject** object) override {
    GXS_BEGIN("IGXDBObjectStore::GetObject");
    OutPtr(object);
    GXS_FAULT;
    *object = MakeObject(st_, oid).Detach();
    GXS_END
  }
  STDMETHOD(GetCases)(SAFEARRAY** caseIds) override {
    GXS_BEGIN("IGXDBObjectStore::GetCases");
    OutPtr(caseIds);
    GXS_FAULT;
    *caseIds = I4List(st_->m().GlobalCases());
    GXS_END
  }
  STDMETHOD(GetRestrictedCases)(SAFEARRAY** caseIds) override {
    GXS_BEGIN("IGXDBObjectStore::GetRestrictedCases");
    OutPtr(caseIds);
    GXS_FAULT;
    *caseIds = I4List(st_->m().RestrictedCases());
    GXS_END
  }
  STDMETHOD(GetCaseName)(LONG caseId, BSTR* name) override {
    GXS_BEGIN("IGXDBObjectStore::GetCaseName");
    OutPtr(name);
    GXS_FAULT;
    const Model& m = st_->m();
    const Case& c = m.CaseById(caseId);
    // Case names are asked for in the store's order (ListCases): fetch the name a few cases on while this
    // one is copied, as each lives in a block of its own.
    const auto at = static_cast<std::size_t>(&c - m.cases.data()) + 4;
    if (at < m.cases.size()) __builtin_prefetch(m.cases[at].name.data());
    *name = NewBstr(c.name);
    GXS_END
  }
  STDMETHOD(GetCaseId)(BSTR name, LONG* caseId) override {
    GXS_BEGIN("IGXDBObjectStore::GetCaseId");
    OutScalar(caseId);
    GXS_FAULT;
    *caseId = st_->m().CaseIdOf(View(name));
    GXS_END
  }
  STDMETHOD(GetRootObject)(GXObject** root) override {
    GXS_BEGIN("IGXDBObjectStore::GetRootObject");
    OutPtr(root);
    GXS_FAULT;
    if (st_->m().root == 0) Fail(GXDB_E_NOSUCHOBJECT, u"The store has no root object");
    *root = MakeObject(st_, st_->m().root).Detach();
    GXS_END
  }
  STDMETHOD(GetGoverningCase)(LONG* caseId) override {
    GXS_BEGIN("IGXDBObjectStore::GetGoverningCase");
    OutScalar(caseId);
    GXS_FAULT;
    *caseId = st_->m().governingCase;
    GXS_END
  }
  STDMETHOD(SetGoverningCase)(LONG caseId) override {
    GXS_BEGIN("IGXDBObjectStore::SetGoverningCase");
    GXS_FAULT;
    st_->m().SetStoreGoverningCase(caseId);
    GXS_END
  }
  STDMETHOD(IsLocalCase)(LONG caseId, VARIANT_BOOL* local) override {
    GXS_BEGIN("IGXDBObjectStore::IsLocalCase");
    OutScalar(local);
    GXS_FAULT;
    *local = B(st_->m().CaseById(caseId).local);
    GXS_END
  }
  STDMETHOD(RunRule)(BSTR name, SAFEARRAY** arguments, VARIANT* result) override {
    GXS_BEGIN("IGXDBObjectStore::RunRule");
    OutVar(result);
    GXS_FAULT;
    const KbItem* k = st_->m().FindRule(View(name));
    if (!k) Fail(GXDB_E_UNKNOWNNAME, u"There is no rule '" + std::u16string(View(name)) + u"'");
    RunBehaviour(st_, *k, 0, arguments, result);
    GXS_END
  }
  STDMETHOD(GetObjectsOfClass)(BSTR className, IGXDBObjectCollection** objects) override {
    GXS_BEGIN("IGXDBObjectStore::GetObjectsOfClass");
    OutPtr(objects);
    GXS_FAULT;
    *objects = MakeCollection(st_, st_->m().Instances(st_->m().Class(View(className)))).Detach();
    GXS_END
  }
  STDMETHOD(CreateGlobalCase)(BSTR name, LONG* caseId) override {
    GXS_BEGIN("IGXDBObjectStore::CreateGlobalCase");
    OutScalar(caseId);
    GXS_FAULT;
    *caseId = st_->m().CreateCase(View(name), false);
    GXS_END
  }
  STDMETHOD(CreateRestrictedCase)(BSTR name, LONG* caseId) override {
    GXS_BEGIN("IGXDBObjectStore::CreateRestrictedCase");
    OutScalar(caseId);
    GXS_FAULT;
    *caseId = st_->m().CreateCase(View(name), true);
    GXS_END
  }
  STDMETHOD(DeleteCase)(LONG caseId) override {
    GXS_BEGIN("IGXDBObjectStore::DeleteCase");
    GXS_FAULT;
    st_->m().DeleteCase(caseId);
    GXS_END
  }
  STDMETHOD(RenameCase)(LONG caseId, BSTR newName) override {
    GXS_BEGIN("IGXDBObjectStore::RenameCase");
    GXS_FAULT;
    st_->m().RenameCase(caseId, View(newName));
    GXS_END
  }

 private:
  StatePtr st_;
};

class MetadataImpl final : public ComObject<MetadataImpl, IGXDBMetadata> {
 public:
  explicit MetadataImpl(StatePtr st) : st_(std::move(st)) {}
  STDMETHOD(GetClassCount)(LONG* count) override {
    GXS_BEGIN("IGXDBMetadata::GetClassCount");
    OutScalar(count);
    GXS_FAULT;
    *count = static_cast<LONG>(st_->m().classes.size());
    GXS_END
  }
  STDMETHOD(GetClassByIndex)(LONG position, IGXDBClass** cls) override {
    GXS_BEGIN("IGXDBMetadata::GetClassByIndex");
    OutPtr(cls);
    GXS_FAULT;
    auto& cs = st_->m().classes;
    if (position < 1 || static_cast<std::size_t>(position) > cs.size())
      Fail(GXDB_E_BADINDEX, u"Class position " + Dec(position) + u" is outside 1.." + Dec(static_cast<long long>(cs.size())));
    *cls = MakeClass(st_, *cs[position - 1]).Detach();
    GXS_END
  }
  STDMETHOD(GetUnitSets)(SAFEARRAY** names) override {
    GXS_BEGIN("IGXDBMetadata::GetUnitSets");
    OutPtr(names);
    GXS_FAULT;
    std::vector<std::u16string> n;
    for (auto& u : st_->m().unitSets) n.push_back(u.name);
    *names = BstrList(n, true);
    GXS_END
  }
  STDMETHOD(GetPrefixes)(SAFEARRAY** texts) override {
    GXS_BEGIN("IGXDBMetadata::GetPrefixes");
    OutPtr(texts);
    GXS_FAULT;
    *texts = BstrList(st_->m().prefixes, true);
    GXS_END
  }
  STDMETHOD(GetPostfixes)(SAFEARRAY** texts) override {
    GXS_BEGIN("IGXDBMetadata::GetPostfixes");
    OutPtr(texts);
    GXS_FAULT;
    *texts = BstrList(st_->m().postfixes, true);
    GXS_END
  }
  STDMETHOD(GetSubstitutions)(SAFEARRAY** texts) override {
    GXS_BEGIN("IGXDBMetadata::GetSubstitutions");
    OutPtr(texts);
    GXS_FAULT;
    *texts = BstrList(st_->m().substitutions, true);
    GXS_END
  }
  STDMETHOD(GetRules)(VARIANT_BOOL all, SAFEARRAY** rules) override {
    GXS_BEGIN("IGXDBMetadata::GetRules");
    OutPtr(rules);
    GXS_FAULT;
    std::vector<ComPtr<IUnknown>> items;
    for (auto& r : st_->m().rules) {
      if (r.hidden && !all) continue;
      ComPtr<IGXDBKBRule> k = MakeRule(st_, r);
      items.emplace_back(k.Get());
    }
    *rules = UnknownList(items);
    GXS_END
  }
  STDMETHOD(GetClass)(BSTR name, IGXDBClass** cls) override {
    GXS_BEGIN("IGXDBMetadata::GetClass");
    OutPtr(cls);
    GXS_FAULT;
    *cls = MakeClass(st_, st_->m().Class(View(name))).Detach();
    GXS_END
  }
  STDMETHOD(GetEnumeration)(BSTR name, IGXDBEnumeration** enumeration) override {
    GXS_BEGIN("IGXDBMetadata::GetEnumeration");
    OutPtr(enumeration);
    GXS_FAULT;
    *enumeration = MakeEnumeration(st_, st_->m().Enum(View(name))).Detach();
    GXS_END
  }
  STDMETHOD(GetClassView)(BSTR name, IGXDBClassView** view) override {
    GXS_BEGIN("IGXDBMetadata::GetClassView");
    OutPtr(view);
    GXS_FAULT;
    const ClassView* v = st_->m().FindClassView(View(name));
    if (!v) Fail(GXDB_E_UNKNOWNNAME, u"There is no class view '" + std::u16string(View(name)) + u"'");
    *view = MakeClassView(st_, *v).Detach();
    GXS_END
  }
  STDMETHOD(GetFilter)(BSTR name, IGXDBFilter** filter) override {
    GXS_BEGIN("IGXDBMetadata::GetFilter");
    OutPtr(filter);
    GXS_FAULT;
    const Filter* f = st_->m().FindFilter(View(name));
    if (!f) Fail(GXDB_E_UNKNOWNNAME, u"There is no filter '" + std::u16string(View(name)) + u"' installed");
    *filter = MakeFilter(st_, *f).Detach();
    GXS_END
  }

 private:
  StatePtr st_;
};

class SessionImpl final : public ComObject<SessionImpl, IGXDBSession> {
 public:
  explicit SessionImpl(StatePtr st) : st_(std::move(st)) {}
  STDMETHOD(GetProject)(IGXDBProject** project) override {
    GXS_BEGIN("IGXDBSession::GetProject");
    OutPtr(project);
    GXS_FAULT;
    if (!st_->m().CurrentProject()) Fail(GXDB_E_UNKNOWNNAME, u"The session has no current project");
    *project = MakeProject(st_, st_->m().session.project).Detach();
    GXS_END
  }
  STDMETHOD(HasPrivilege)(BSTR privilege, VARIANT_BOOL* held) override {
    GXS_BEGIN("IGXDBSession::HasPrivilege");
    OutScalar(held);
    GXS_FAULT;
    bool h = false;
    for (auto& p : st_->m().session.privileges) h = h || IEquals(p, View(privilege));
    *held = B(h);
    GXS_END
  }
  STDMETHOD(GetDiscipline)(BSTR* discipline) override {
    GXS_BEGIN("IGXDBSession::GetDiscipline");
    OutPtr(discipline);
    GXS_FAULT;
    PutBstr(discipline, st_->m().session.discipline);
    GXS_END
  }

 private:
  StatePtr st_;
};

class ProjectImpl final : public ComObject<ProjectImpl, IGXDBProject> {
 public:
  ProjectImpl(StatePtr st, std::int32_t id) : st_(std::move(st)), id_(id) {}
  STDMETHOD(GetAsBuiltState)(LONG* state) override {
    GXS_BEGIN("IGXDBProject::GetAsBuiltState");
    OutScalar(state);
    GXS_FAULT;
    *state = P().asBuiltState;
    GXS_END
  }
  STDMETHOD(GetProjectType)(LONG* type) override {
    GXS_BEGIN("IGXDBProject::GetProjectType");
    OutScalar(type);
    GXS_FAULT;
    *type = P().type;
    GXS_END
  }
  STDMETHOD(GetProjectRef)(IGXDBProjectRef** ref) override {
    GXS_BEGIN("IGXDBProject::GetProjectRef");
    OutPtr(ref);
    GXS_FAULT;
    *ref = MakeProjectRef(st_, P().id).Detach();
    GXS_END
  }

 private:
  const Project& P() const {
    const Project* p = st_->m().FindProject(id_);
    if (!p) Fail(GXDB_E_UNKNOWNNAME, u"There is no project with id " + Dec(id_));
    return *p;
  }
  StatePtr st_;
  std::int32_t id_;
};

class ProjectRefImpl final : public ComObject<ProjectRefImpl, IGXDBProjectRef> {
 public:
  ProjectRefImpl(StatePtr st, std::int32_t id) : st_(std::move(st)), id_(id) {}
  STDMETHOD(GetId)(LONG* id) override {
    GXS_BEGIN("IGXDBProjectRef::GetId");
    OutScalar(id);
    GXS_FAULT;
    *id = id_;
    GXS_END
  }
  STDMETHOD(GetName)(BSTR* name) override {
    GXS_BEGIN("IGXDBProjectRef::GetName");
    OutPtr(name);
    GXS_FAULT;
    const Project* p = st_->m().FindProject(id_);
    if (!p) Fail(GXDB_E_UNKNOWNNAME, u"There is no project with id " + Dec(id_));
    *name = NewBstr(p->name);
    GXS_END
  }
  // A: the project given is an ancestor of this one (this project derives from it).
  STDMETHOD(TestProjectA)(VARIANT projectId, VARIANT_BOOL* result) override {
    GXS_BEGIN("IGXDBProjectRef::TestProjectA");
    OutScalar(result);
    GXS_FAULT;
    *result = B(st_->m().RelatedProject(id_, Id(projectId), true));
    GXS_END
  }
  // B: the project given derives from this one.
  STDMETHOD(TestProjectB)(VARIANT projectId, VARIANT_BOOL* result) override {
    GXS_BEGIN("IGXDBProjectRef::TestProjectB");
    OutScalar(result);
    GXS_FAULT;
    *result = B(st_->m().RelatedProject(id_, Id(projectId), false));
    GXS_END
  }

 private:
  std::int32_t Id(const VARIANT& v) const {
    Value x = ToValue(st_, v);
    if (x.kind != Value::Kind::Int) Fail(E_INVALIDARG, u"A project id is a whole number");
    return x.i;
  }
  StatePtr st_;
  std::int32_t id_;
};

}  // namespace

ComPtr<IGXDBProjectRef> MakeProjectRef(const StatePtr& st, std::int32_t project) {
  auto p = ProjectRefImpl::Create(st, project);
  return ComPtr<IGXDBProjectRef>(p.Get());
}
ComPtr<IGXDBProject> MakeProject(const StatePtr& st, std::int32_t project) {
  auto p = ProjectImpl::Create(st, project);
  return ComPtr<IGXDBProject>(p.Get());
}
ComPtr<IGXDBObjectStore> MakeObjectStore(const StatePtr& st) {
  auto p = ObjectStoreImpl::Create(st);
  return ComPtr<IGXDBObjectStore>(p.Get());
}
ComPtr<IGXDBMetadata> MakeMetadata(const StatePtr& st) {
  auto p = MetadataImpl::Create(st);
  return ComPtr<IGXDBMetadata>(p.Get());
}
ComPtr<IGXDBSession> MakeSession(const StatePtr& st) {
  auto p = SessionImpl::Create(st);
  return ComPtr<IGXDBSession>(p.Get());
}

}  // namespace gxstore
