// Claims: settings, covering claims on parts, refusals and their reasons, write protection in an ordinary
// project, and what the as-built project may do.
#include "tests/store/store_fixture.h"

using namespace storetest;

class Claims : public PlantTest {};

TEST_F(Claims, OrdinaryProjectRefusesChangesToUnclaimedObjects) {
  auto reflux = Obj(102);  // claimed by nobody in the current project
  auto a = Attr(reflux.Get(), u"Description");
  EXPECT_EQ(a->SetValue(Empty(), Empty(), *Str(u"x").Get()), gxstore::GXDB_E_NOTCLAIMED);
  EXPECT_EQ(TakeError().description,
            u"Object 'P-102 Reflux Pump' (OID 102) is not claimed by the current project 'Debottleneck 2027': claim it "
            u"(shared or exclusive) before changing it");
  struct Row {
    const char* what;
    std::function<HRESULT()> call;
  } rows[] = {
      {"SetName", [&] { return reflux->SetName(B(u"y").Get(), Empty()); }},
      {"Delete", [&] { return reflux->Delete(); }},
      {"AssignToCase", [&] { return reflux->AssignToCase(4); }},
      {"RemoveFromCase", [&] { return reflux->RemoveFromCase(1); }},
      {"CopyCaseValues", [&] { return reflux->CopyCaseValues(1, 2); }},
      {"SetGoverningCase", [&] { return reflux->SetGoverningCase(2); }},
      {"Clear", [&] { return a->Clear(Empty()); }},
  };
  std::string before = store->ToJson();
  for (auto& r : rows) {
    EXPECT_EQ(r.call(), gxstore::GXDB_E_NOTCLAIMED) << r.what;
    EXPECT_NE(TakeError().description.find(u"'P-102 Reflux Pump' (OID 102) is not claimed"), std::u16string::npos) << r.what;
  }
  EXPECT_EQ(store->ToJson(), before);
  VARIANT_BOOL ed = VARIANT_TRUE;
  reflux->IsEditable(&ed);
  EXPECT_EQ(ed, VARIANT_FALSE);
  // a claim makes it editable
  ASSERT_EQ(reflux->Claim(Bool(false)), S_OK) << U8(TakeError().description);
  EXPECT_EQ(a->SetValue(Empty(), Empty(), *Str(u"x").Get()), S_OK);
  reflux->IsEditable(&ed);
  EXPECT_EQ(ed, VARIANT_TRUE);
}

TEST_F(Claims, ClaimOnAnOwnerCoversItsParts) {
  auto bulk = Obj(202);  // part of S-101's normal flow; S-101 is claimed shared
  LONG own = -1, covering = -1;
  bulk->GetClaimSetting(VARIANT_FALSE, &own);
  bulk->GetClaimSetting(VARIANT_TRUE, &covering);
  EXPECT_EQ(own, 0);
  EXPECT_EQ(covering, 2);
  ComPtr<GXObject> carrier;
  ASSERT_EQ(bulk->GetClaimedObject(Bool(false), carrier.put()), S_OK);
  EXPECT_EQ(carrier.Get(), Obj(200).Get());
  VARIANT_BOOL ed = 0;
  bulk->IsEditable(&ed);
  EXPECT_EQ(ed, VARIANT_TRUE);
  // no claim anywhere above: no claimed object
  ComPtr<GXObject> none;
  ASSERT_EQ(Obj(302)->GetClaimedObject(Bool(false), none.put()), S_OK);
  EXPECT_EQ(none.Get(), nullptr);
  // unclaiming a part whose claim is on its owner is refused and says where the claim is
  EXPECT_EQ(bulk->Unclaim(), gxstore::GXDB_E_REFUSED);
  EXPECT_NE(TakeError().description.find(u"the claim covering it is on 'S-101 Feed Gas' (OID 200)"), std::u16string::npos);
  ASSERT_EQ(Obj(200)->Unclaim(), S_OK);
  bulk->GetClaimSetting(VARIANT_TRUE, &covering);
  EXPECT_EQ(covering, 0);
  EXPECT_EQ(Attr(bulk.Get(), u"MassFlowRate")->SetValue(Empty(), Empty(), R8(1)), gxstore::GXDB_E_NOTCLAIMED);
  TakeError();
}

TEST_F(Claims, OtherProjectsClaimsRestrictAndAreReported) {
  auto exchanger = Obj(120);  // exclusive claim of "Flare Upgrade"
  BSTR reason = nullptr;
  ASSERT_EQ(exchanger->GetClaimRestriction(VARIANT_FALSE, &reason), S_OK);
  std::u16string r = Text(reason);
  EXPECT_EQ(r, u"project 'Flare Upgrade' holds a claim exclusively on 'E-101 Feed/Effluent Exchanger' (OID 120)");
  EXPECT_EQ(exchanger->Claim(Bool(false)), gxstore::GXDB_E_CLAIMREFUSED);
  EXPECT_EQ(TakeError().description, u"Object 'E-101 Feed/Effluent Exchanger' (OID 120) cannot be claimed: " + r);
  auto vessel = Obj(110);  // shared by both projects: shared possible, exclusive not
  ASSERT_EQ(vessel->GetClaimRestriction(VARIANT_FALSE, &reason), S_OK);
  EXPECT_EQ(reason, nullptr);
  ASSERT_EQ(vessel->GetClaimRestriction(VARIANT_TRUE, &reason), S_OK);
  EXPECT_EQ(Text(reason), u"project 'Flare Upgrade' holds a claim shared on 'V-101 Inlet Separator' (OID 110)");
  EXPECT_EQ(vessel->Claim(I4(3)), gxstore::GXDB_E_CLAIMREFUSED);
  TakeError();
  // a nozzle of the vessel: the owner's claims restrict it too
  ASSERT_EQ(Obj(111)->GetClaimRestriction(VARIANT_TRUE, &reason), S_OK);
  EXPECT_EQ(Text(reason), u"project 'Flare Upgrade' holds a claim shared on its owner 'V-101 Inlet Separator' (OID 110)");
  // claimers (id order) and their settings
  SAFEARRAY* sa = nullptr;
  ASSERT_EQ(Obj(111)->GetClaimers(&sa), S_OK);
  ASSERT_NE(sa, nullptr);
  LONG ub = -1;
  SafeArrayGetUBound(sa, 1, &ub);
  EXPECT_EQ(ub, 1);
  std::vector<std::u16string> names;
  for (LONG i = 0; i <= ub; ++i) {
    IUnknown* u = nullptr;
    SafeArrayGetElement(sa, &i, &u);
    ComPtr<IGXDBProjectRef> p;
    u->QueryInterface(uuidof<IGXDBProjectRef>(), p.put_void());
    u->Release();
    BSTR n = nullptr;
    p->GetName(&n);
    names.push_back(Text(n));
  }
  SafeArrayDestroy(sa);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Debottleneck 2027", u"Flare Upgrade"}));
  LONG s = 0;
  Obj(111)->GetClaimSettingOf(3, &s);
  EXPECT_EQ(s, 2);
  Obj(102)->GetClaimSettingOf(3, &s);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(Obj(102)->GetClaimSettingOf(77, &s), gxstore::GXDB_E_UNKNOWNNAME);
  TakeError();
  ASSERT_EQ(Obj(302)->GetClaimers(&sa), S_OK);
  EXPECT_EQ(sa, nullptr);
  // an exclusive claim on a part blocks a claim on its owner
  ComPtr<GXObject> any;
  ASSERT_EQ(Obj(121 - 20)->GetClaimedObject(Bool(true), any.put()), S_OK);  // 101: covered by 100
  EXPECT_EQ(any.Get(), Obj(100).Get());
}

TEST_F(Claims, ClaimSettingsAndUnclaim) {
  auto hx = Obj(102);
  EXPECT_EQ(hx->Claim(I4(0)), E_INVALIDARG);
  EXPECT_EQ(TakeError().description, u"Claim setting 0 is not a claim: use 1 (for connection), 2 (shared) or 3 (exclusive)");
  EXPECT_EQ(hx->Claim(I4(1)), S_OK);
  LONG s = 0;
  hx->GetClaimSetting(VARIANT_FALSE, &s);
  EXPECT_EQ(s, 1);
  // for connection is not enough to change the object
  EXPECT_EQ(Attr(hx.Get(), u"Description")->SetValue(Empty(), Empty(), *Str(u"x").Get()), gxstore::GXDB_E_NOTCLAIMED);
  TakeError();
  EXPECT_EQ(hx->Claim(Bool(true)), gxstore::GXDB_E_CLAIMREFUSED);  // Flare Upgrade's for-connection claim
  TakeError();
  EXPECT_EQ(hx->Unclaim(), S_OK);
  EXPECT_EQ(hx->Unclaim(), gxstore::GXDB_E_REFUSED);
  EXPECT_EQ(TakeError().description, u"Project 'Debottleneck 2027' holds no claim on object 'P-102 Reflux Pump' (OID 102)");
}

TEST_F(Claims, AsBuiltProjectInItsPreProjectStateChangesFreely) {
  model().session.project = 1;
  const_cast<gxstore::Project*>(model().FindProject(1))->asBuiltState = 0;
  EXPECT_EQ(Attr(Obj(102).Get(), u"Description")->SetValue(Empty(), Empty(), *Str(u"as built").Get()), S_OK);
  VARIANT_BOOL ed = 0;
  Obj(120)->IsEditable(&ed);
  EXPECT_EQ(ed, VARIANT_TRUE);
  // once it has left the pre-project state it needs claims like any project
  const_cast<gxstore::Project*>(model().FindProject(1))->asBuiltState = 1;
  EXPECT_EQ(Attr(Obj(102).Get(), u"Description")->SetValue(Empty(), Empty(), *Str(u"x").Get()), gxstore::GXDB_E_NOTCLAIMED);
  TakeError();
}

TEST_F(Claims, SessionAndProjects) {
  ComPtr<IGXDBSession> s = store->Session();
  VARIANT_BOOL h = 0;
  s->HasPrivilege(B(u"ObjectWrite").Get(), &h);
  EXPECT_EQ(h, VARIANT_TRUE);
  s->HasPrivilege(B(u"Admin").Get(), &h);
  EXPECT_EQ(h, VARIANT_FALSE);
  BSTR d = nullptr;
  s->GetDiscipline(&d);
  EXPECT_EQ(Text(d), u"Process");
  ComPtr<IGXDBProject> p;
  ASSERT_EQ(s->GetProject(p.put()), S_OK);
  LONG type = 0, state = -1;
  p->GetProjectType(&type);
  p->GetAsBuiltState(&state);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(state, 0);
  model().session.project = 0;
  ComPtr<IGXDBProject> none;
  EXPECT_EQ(s->GetProject(none.put()), gxstore::GXDB_E_UNKNOWNNAME);
  EXPECT_EQ(TakeError().description, u"The session has no current project");
}
