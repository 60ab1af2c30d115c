// Cases: listing, membership of restricted cases, governing cases, the case lifecycle, copying values.
#include <map>

#include "tests/store/store_fixture.h"

using namespace storetest;

class Cases : public PlantTest {};

TEST_F(Cases, GlobalRestrictedAndAnObjectsCases) {
  SAFEARRAY* sa = nullptr;
  ASSERT_EQ(os->GetCases(&sa), S_OK);
  EXPECT_EQ(I4s(sa), (std::vector<LONG>{1, 2, 3}));
  ASSERT_EQ(os->GetRestrictedCases(&sa), S_OK);
  EXPECT_EQ(I4s(sa), (std::vector<LONG>{4}));
  ASSERT_EQ(Obj(100)->GetCases(&sa), S_OK);  // assigned to Startup
  EXPECT_EQ(I4s(sa), (std::vector<LONG>{1, 2, 3, 4}));
  ASSERT_EQ(Obj(102)->GetCases(&sa), S_OK);
  EXPECT_EQ(I4s(sa), (std::vector<LONG>{1, 2, 3}));
  VARIANT_BOOL local = 0;
  ASSERT_EQ(os->IsLocalCase(3, &local), S_OK);
  EXPECT_EQ(local, VARIANT_TRUE);
  EXPECT_EQ(os->IsLocalCase(77, &local), gxstore::GXDB_E_UNKNOWNCASE);
  EXPECT_EQ(TakeError().description, u"There is no case with id 77");
  BSTR name = nullptr;
  ASSERT_EQ(os->GetCaseName(4, &name), S_OK);
  EXPECT_EQ(Text(name), u"Startup");
  LONG id = 0;
  EXPECT_EQ(os->GetCaseId(B(u"turndown").Get(), &id), S_OK);  // names without regard to case
  EXPECT_EQ(id, 2);
  EXPECT_EQ(os->GetCaseId(B(u"Nope").Get(), &id), gxstore::GXDB_E_UNKNOWNCASE);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(TakeError().description, u"There is no case named 'Nope'");
}

TEST_F(Cases, CaseArgumentSelectsGoverningCaseOrId) {
  auto pump = Obj(100);
  EXPECT_NEAR(Real(pump.Get(), u"RatedFlow", u"m3/h"), 120, 1e-9);              // empty: governing (Design)
  EXPECT_NEAR(Real(pump.Get(), u"RatedFlow", u"m3/h", I4(-1)), 120, 1e-9);      // -1: the same
  EXPECT_NEAR(Real(pump.Get(), u"RatedFlow", u"m3/h", I4(2)), 80, 1e-9);        // a case id
  EXPECT_NEAR(Real(pump.Get(), u"RatedFlow", u"m3/h", *Str(u"Startup").Get()), 40, 1e-9);  // a case name
  auto vessel = Obj(110);  // governed by Turndown of its own
  LONG g = 0;
  vessel->GetGoverningCase(&g);
  EXPECT_EQ(g, 2);
  EXPECT_NEAR(Real(vessel.Get(), u"DesignPressure", u"bar"), 45, 1e-9);
  // P-102 does not take part in the restricted case
  ComPtr<IUnknown> a;
  EXPECT_EQ(Obj(102)->GetAttribute(B(u"RatedFlow").Get(), I4(4), a.put()), gxstore::GXDB_E_NOTINCASE);
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_EQ(TakeError().description, u"Object 'P-102 Reflux Pump' (OID 102) does not take part in the restricted case 'Startup'");
  EXPECT_EQ(Obj(102)->GetAttribute(B(u"RatedFlow").Get(), I4(99), a.put()), gxstore::GXDB_E_UNKNOWNCASE);
  TakeError();
}

TEST_F(Cases, GoverningCases) {
  EXPECT_EQ(os->SetGoverningCase(2), S_OK);
  LONG g = 0;
  os->GetGoverningCase(&g);
  EXPECT_EQ(g, 2);
  EXPECT_NEAR(Real(Obj(100).Get(), u"RatedFlow", u"m3/h"), 80, 1e-9);
  EXPECT_EQ(os->SetGoverningCase(4), gxstore::GXDB_E_REFUSED);  // restricted
  TakeError();
  EXPECT_EQ(os->SetGoverningCase(42), gxstore::GXDB_E_UNKNOWNCASE);
  TakeError();
  os->GetGoverningCase(&g);
  EXPECT_EQ(g, 2);
  auto pump = Obj(100);
  EXPECT_EQ(pump->SetGoverningCase(4), S_OK);
  pump->GetGoverningCase(&g);
  EXPECT_EQ(g, 4);
  EXPECT_EQ(pump->SetGoverningCase(0), S_OK);
  pump->GetGoverningCase(&g);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(Obj(202)->SetGoverningCase(4), S_OK);       // assigned, claimed through its stream
  EXPECT_EQ(Obj(203)->SetGoverningCase(4), gxstore::GXDB_E_NOTINCASE);  // not assigned
  TakeError();
}

TEST_F(Cases, LifecycleFailuresChangeNothing) {
  LONG id = 0;
  ASSERT_EQ(os->CreateGlobalCase(B(u"Summer").Get(), &id), S_OK);
  EXPECT_EQ(id, 5);
  ASSERT_EQ(os->CreateRestrictedCase(B(u"Trial").Get(), &id), S_OK);
  EXPECT_EQ(id, 6);
  struct Row {
    HRESULT hr;
    const char16_t* text;
    std::function<HRESULT()> call;
  } rows[] = {
      {gxstore::GXDB_E_DUPLICATENAME, u"A case named 'summer' already exists", [&] { return os->CreateGlobalCase(B(u"summer").Get(), &id); }},
      {E_INVALIDARG, u"A case needs a name; the name given is empty", [&] { return os->CreateRestrictedCase(nullptr, &id); }},
      {gxstore::GXDB_E_DUPLICATENAME, u"A case named 'Design' already exists", [&] { return os->RenameCase(5, B(u"Design").Get()); }},
      {E_INVALIDARG, u"Case 'Summer' cannot be renamed to an empty name", [&] { return os->RenameCase(5, B(u"").Get()); }},
      {gxstore::GXDB_E_UNKNOWNCASE, u"There is no case with id 77", [&] { return os->RenameCase(77, B(u"X").Get()); }},
      {gxstore::GXDB_E_UNKNOWNCASE, u"There is no case with id 77", [&] { return os->DeleteCase(77); }},
      {gxstore::GXDB_E_REFUSED, u"Case 'Design' is the store's governing case and cannot be deleted; make another case governing first",
       [&] { return os->DeleteCase(1); }},
  };
  std::string before = store->ToJson();
  for (auto& r : rows) {
    EXPECT_EQ(r.call(), r.hr) << U8(r.text);
    EXPECT_EQ(TakeError().description, r.text);
  }
  EXPECT_EQ(store->ToJson(), before);
  ASSERT_EQ(os->RenameCase(5, B(u"Summer peak").Get()), S_OK);
  EXPECT_EQ(CaseId(u"Summer peak"), 5);
  // deleting a case drops its values and its use as an object's governing case
  ASSERT_EQ(Obj(110)->SetGoverningCase(0), S_OK);
  ASSERT_EQ(Obj(110)->SetGoverningCase(2), S_OK);
  ASSERT_EQ(os->DeleteCase(2), S_OK);
  LONG g = -1;
  Obj(110)->GetGoverningCase(&g);
  EXPECT_EQ(g, 0);
  SAFEARRAY* sa = nullptr;
  os->GetCases(&sa);
  EXPECT_EQ(I4s(sa), (std::vector<LONG>{1, 3, 5}));
  EXPECT_EQ(store->model().Get(100).Find(store->model().Get(100).cls->Attr(u"RatedFlow"), 2), nullptr);
}

TEST_F(Cases, AssignAndRemoveRestrictedMembership) {
  auto vessel = Obj(110);  // claimed shared by the current project
  ASSERT_EQ(vessel->AssignToCase(4), S_OK);
  SAFEARRAY* sa = nullptr;
  vessel->GetCases(&sa);
  EXPECT_EQ(I4s(sa), (std::vector<LONG>{1, 2, 3, 4}));
  auto a = Attr(vessel.Get(), u"Volume", I4(4));
  ASSERT_EQ(a->SetValue(Empty(), Empty(), R8(40)), S_OK);
  ASSERT_EQ(vessel->RemoveFromCase(4), S_OK);
  vessel->GetCases(&sa);
  EXPECT_EQ(I4s(sa), (std::vector<LONG>{1, 2, 3}));
  EXPECT_EQ(vessel->RemoveFromCase(4), gxstore::GXDB_E_NOTINCASE);
  TakeError();
  // the values of the case went with the membership
  ASSERT_EQ(vessel->AssignToCase(4), S_OK);
  VariantHolder v;
  ASSERT_EQ(Attr(vessel.Get(), u"Volume", I4(4))->GetValue(Empty(), Empty(), v.put()), S_OK);
  EXPECT_EQ(v.Type(), VT_EMPTY);
  // a global case holds every object: assigning is a no-op; removing drops the object's values there
  ASSERT_EQ(vessel->AssignToCase(1), S_OK);
  ASSERT_EQ(vessel->RemoveFromCase(1), S_OK);
  ASSERT_EQ(Attr(vessel.Get(), u"Volume", I4(1))->GetValue(Empty(), Empty(), v.put()), S_OK);
  EXPECT_EQ(v.Type(), VT_EMPTY);
  vessel->GetCases(&sa);
  EXPECT_EQ(I4s(sa), (std::vector<LONG>{1, 2, 3, 4}));
  EXPECT_EQ(vessel->AssignToCase(99), gxstore::GXDB_E_UNKNOWNCASE);
  TakeError();
}

TEST_F(Cases, CopyCaseValuesFollowsMarkedReferences) {
  auto pump = Obj(100);
  ASSERT_EQ(pump->CopyCaseValues(1, 3), S_OK);  // Design -> Winter
  EXPECT_NEAR(Real(pump.Get(), u"RatedFlow", u"m3/h", I4(3)), 120, 1e-9);
  EXPECT_NEAR(Real(pump.Get(), u"DesignTemperature", u"C", I4(3)), 65, 1e-9);  // overridden by Design's value
  // only what is set in the source case is copied: Turndown keeps what Design does not hold
  ASSERT_EQ(pump->CopyCaseValues(2, 1), S_OK);
  EXPECT_NEAR(Real(pump.Get(), u"RatedFlow", u"m3/h", I4(1)), 80, 1e-9);
  EXPECT_NEAR(Real(pump.Get(), u"DesignPressure", u"bar", I4(1)), 42, 1e-9);
  // -1 is the governing case; an unknown case fails
  EXPECT_EQ(pump->CopyCaseValues(-1, 2), S_OK);
  EXPECT_EQ(pump->CopyCaseValues(1, 42), gxstore::GXDB_E_UNKNOWNCASE);
  TakeError();
  EXPECT_EQ(Obj(102)->CopyCaseValues(1, 4), gxstore::GXDB_E_NOTINCASE);
  TakeError();
}

TEST_F(Cases, CaseZeroMeansTheGoverningCaseAsGetGoverningCaseAnswersIt) {
  auto pump = Obj(100);  // no governing case of its own: GetGoverningCase answers 0
  LONG g = -1;
  pump->GetGoverningCase(&g);
  ASSERT_EQ(g, 0);
  ASSERT_EQ(pump->CopyCaseValues(g, 3), S_OK) << U8(TakeError().description);  // from Design, the store's
  EXPECT_NEAR(Real(pump.Get(), u"RatedFlow", u"m3/h", I4(3)), 120, 1e-9);
  EXPECT_NEAR(Real(pump.Get(), u"RatedFlow", u"m3/h", I4(0)), 120, 1e-9);
  EXPECT_EQ(pump->AssignToCase(0), gxstore::GXDB_E_UNKNOWNCASE);  // "no case" cannot be joined
  TakeError();
}

TEST_F(Cases, CopyCaseValuesReachesTheFollowedPart) {
  // P-101's impeller is reached through the followed-on-copy attribute "Impeller" (a case-independent
  // reference); its case-dependent description is copied with the pump's values.
  auto imp = Obj(101);
  ASSERT_EQ(Attr(imp.Get(), u"Description", I4(1))->SetValue(Empty(), Empty(), *Str(u"trimmed to 310 mm").Get()), S_OK);
  ASSERT_EQ(Obj(100)->CopyCaseValues(1, 2), S_OK);
  VariantHolder v;
  Attr(imp.Get(), u"Description", I4(2))->GetValue(Empty(), Empty(), v.put());
  ASSERT_EQ(v.Type(), VT_BSTR);
  EXPECT_EQ(std::u16string(v.Get()->bstrVal), u"trimmed to 310 mm");
  ComPtr<IGXDBAttributeCollection> sel;
  ASSERT_EQ(Obj(100)->GetAttributes(I4(1), I4(14), sel.put()), S_OK);
  bool impeller = false;
  LONG n = 0;
  sel->GetCount(&n);
  for (LONG i = 1; i <= n; ++i) {
    ComPtr<IGXDBAttribute> a;
    sel->Item(i, a.put());
    BSTR b = nullptr;
    a->GetName(&b);
    impeller = impeller || Text(b) == u"Impeller";
  }
  EXPECT_TRUE(impeller);
}

// The indexes of cases by id and by name follow every change: growing over many cases, ids that are not
// positions (as a file may give them), deletions that move the later cases up, renames, cases created after.
TEST(CaseIndex, FindsEveryCaseAfterAddsDeletesAndRenames) {
  gxstore::Model m;
  std::map<gxstore::CaseId, std::u16string> expected;
  for (int i = 0; i < 600; ++i) {
    gxstore::Case c;
    c.id = 7 * i + 3;
    c.name = u"Case " + gxstore::Dec(i);
    expected[c.id] = c.name;
    m.AddCase(std::move(c));
  }
  std::vector<std::u16string> gone;
  for (int i = 5; i < 600; i += 3) {
    const gxstore::CaseId id = 7 * i + 3;
    gone.push_back(expected[id]);
    if (i % 2) {
      m.DeleteCase(id);
      expected.erase(id);
    } else {
      m.RenameCase(id, u"Renamed " + gxstore::Dec(i));
      expected[id] = u"Renamed " + gxstore::Dec(i);
    }
  }
  const gxstore::CaseId created = m.CreateCase(u"After", false);
  expected[created] = u"After";
  ASSERT_EQ(m.cases.size(), expected.size());
  for (const auto& [id, name] : expected) {
    const gxstore::Case* byId = m.FindCase(id);
    ASSERT_TRUE(byId) << id;
    EXPECT_EQ(gxstore::U8(byId->name), gxstore::U8(name));
    std::u16string upper = name;
    for (auto& ch : upper) ch = ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - 32) : ch;
    const gxstore::Case* byName = m.FindCaseByName(upper);
    ASSERT_TRUE(byName) << id;
    EXPECT_EQ(byName->id, id);
  }
  for (const auto& name : gone) EXPECT_FALSE(m.FindCaseByName(name)) << gxstore::U8(name);
  for (int i = 0; i < 600; ++i) {
    if (expected.count(7 * i + 3)) continue;
    EXPECT_FALSE(m.FindCase(7 * i + 3)) << 7 * i + 3;
  }
  EXPECT_FALSE(m.FindCase(4));
}
