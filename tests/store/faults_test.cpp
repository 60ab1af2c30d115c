// Fault injection: parsing the command-line form, every-call and n-th-call rules, and the error information
// a failing call leaves, exactly like a real failure.
#include "host/store/faults.h"
#include "tests/store/store_fixture.h"

using namespace storetest;
using gxstore::ParseFault;

TEST(FaultParse, Forms) {
  std::string err;
  auto f = ParseFault("IGXDBObjectStore::GetCaseId=0x80004005:No such case today", &err);
  ASSERT_TRUE(f) << err;
  EXPECT_EQ(f->operation, "IGXDBObjectStore::GetCaseId");
  EXPECT_EQ(f->hr, E_FAIL);
  EXPECT_EQ(f->description, u"No such case today");
  EXPECT_EQ(f->nth, 0u);
  f = ParseFault("GXObject::Delete@2=GXDB_E_DELETED", &err);
  ASSERT_TRUE(f) << err;
  EXPECT_EQ(f->nth, 2u);
  EXPECT_EQ(f->hr, gxstore::GXDB_E_DELETED);
  EXPECT_TRUE(f->description.empty());
  f = ParseFault("IGXDBAttribute::SetValue=8007000E:text: with = and : inside", &err);
  ASSERT_TRUE(f) << err;
  EXPECT_EQ(f->hr, E_OUTOFMEMORY);
  EXPECT_EQ(f->description, u"text: with = and : inside");
  f = ParseFault("X=E_ACCESSDENIED:caf\xC3\xA9", &err);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->description, u"caf\u00e9");
  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"NoEquals", "expected OP=HRESULT[:TEXT], got 'NoEquals'"},
      {"=E_FAIL", "expected OP=HRESULT[:TEXT], got '=E_FAIL'"},
      {"Op=E_NOPE", "'E_NOPE' is not an HRESULT (hex such as 0x80004005, or a name such as E_FAIL)"},
      {"Op=0x0", "'0x0' is not a failure code"},
      {"Op=S_FALSE", "'S_FALSE' is not a failure code"},
      {"Op@0=E_FAIL", "call numbers start at 1 in 'Op@0=E_FAIL'"},
      {"Op@x=E_FAIL", "expected a call number after '@' in 'Op@x=E_FAIL'"},
      {"Op=0x1234567890", "'0x1234567890' is not an HRESULT (hex such as 0x80004005, or a name such as E_FAIL)"},
  };
  for (auto& b : bad) {
    EXPECT_FALSE(ParseFault(b.text, &err)) << b.text;
    EXPECT_EQ(err, b.error) << b.text;
  }
  EXPECT_EQ(gxstore::HResultName(gxstore::GXDB_E_NOTCLAIMED), "GXDB_E_NOTCLAIMED");
}

class Faults : public PlantTest {};

TEST_F(Faults, EveryCallFailsLikeARealFailure) {
  store->Faults().Add({"IGXDBObjectStore::GetCaseId", E_ACCESSDENIED, u"Case look-up is down", 0});
  for (int i = 0; i < 3; ++i) {
    LONG id = 77;
    EXPECT_EQ(os->GetCaseId(B(u"Design").Get(), &id), E_ACCESSDENIED);
    auto e = TakeError();
    EXPECT_EQ(e.description, u"Case look-up is down");
    EXPECT_EQ(e.source, u"IGXDBObjectStore::GetCaseId");
  }
  // other operations are untouched
  BSTR n = nullptr;
  EXPECT_EQ(os->GetCaseName(1, &n), S_OK);
  SysFreeString(n);
  EXPECT_EQ(store->Faults().Calls("IGXDBObjectStore::GetCaseId"), 3u);
  store->Faults().Clear();
  LONG id = 0;
  EXPECT_EQ(os->GetCaseId(B(u"Design").Get(), &id), S_OK);
  EXPECT_EQ(id, 1);
}

TEST_F(Faults, ObjectNameStandsForItsAttributeOperations) {
  store->Faults().Add({"GXObject::SetValue", gxstore::GXDB_E_TYPEMISMATCH, u"refused by test", 0});
  auto a = Attr(Obj(202).Get(), u"MassFlowRate");
  EXPECT_EQ(a->SetValue(Empty(), Empty(), R8(1)), gxstore::GXDB_E_TYPEMISMATCH);
  auto e = TakeError();
  EXPECT_EQ(e.description, u"refused by test");
  EXPECT_EQ(e.source, u"IGXDBAttribute::SetValue");
  VariantHolder v;
  EXPECT_EQ(a->GetValue(Empty(), Empty(), v.put()), S_OK);  // only SetValue
}

TEST_F(Faults, NthCallOnlyAndDefaultDescription) {
  store->Faults().Add({"IGXDBAttribute::SetValue", E_FAIL, u"", 2});
  auto a = Attr(Obj(202).Get(), u"MassFlowRate");
  EXPECT_EQ(a->SetValue(Empty(), Empty(), R8(1)), S_OK);
  EXPECT_EQ(a->SetValue(Empty(), Empty(), R8(2)), E_FAIL);
  auto e = TakeError();
  EXPECT_EQ(e.description, u"Injected failure of IGXDBAttribute::SetValue");
  EXPECT_EQ(e.source, u"IGXDBAttribute::SetValue");
  EXPECT_EQ(a->SetValue(Empty(), Empty(), R8(3)), S_OK);
  EXPECT_DOUBLE_EQ(Real(Obj(202).Get(), u"MassFlowRate"), 3);  // the failed call changed nothing
}

TEST_F(Faults, FailedCallsLeaveOutParametersEmpty) {
  store->Faults().Add({"GXObject::GetAttribute", gxstore::GXDB_E_UNKNOWNATTRIBUTE, u"x", 0});
  store->Faults().Add({"IGXDBObjectStore::GetObject", gxstore::GXDB_E_DELETED, u"gone", 1});
  ComPtr<GXObject> o;
  EXPECT_EQ(os->GetObject(100, o.put()), gxstore::GXDB_E_DELETED);
  EXPECT_EQ(TakeError().description, u"gone");
  ASSERT_EQ(os->GetObject(100, o.put()), S_OK);  // only the first call failed
  ComPtr<IUnknown> a;
  EXPECT_EQ(o->GetAttribute(B(u"RatedFlow").Get(), Empty(), a.put()), gxstore::GXDB_E_UNKNOWNATTRIBUTE);
  TakeError();
  // every contract interface consults the table: a sample of them
  store->Faults().Clear();
  const char* ops[] = {"IGXDBMetadata::GetClass", "IGXDBClass::GetName", "IGXDBObjectCollection::GetCount",
                       "IGXDBEnumeration::GetValues", "IGXDBSession::GetProject", "IGXDBProjectRef::GetId",
                       "IGXDBAttributeDef::GetName", "IGXDBKBRule::GetName"};
  for (const char* op : ops) store->Faults().Add({op, E_ABORT, u"stop", 0});
  ComPtr<IGXDBClass> c;
  EXPECT_EQ(md->GetClass(B(u"Pump").Get(), c.put()), E_ABORT);
  store->Faults().Clear();
  ASSERT_EQ(md->GetClass(B(u"Pump").Get(), c.put()), S_OK);
  for (const char* op : ops) store->Faults().Add({op, E_ABORT, u"stop", 0});
  BSTR n = nullptr;
  EXPECT_EQ(c->GetName(&n), E_ABORT);
  EXPECT_EQ(n, nullptr);
  ComPtr<IGXDBObjectCollection> inst;
  ASSERT_EQ(c->GetInstances(inst.put()), S_OK);
  LONG count = 5;
  EXPECT_EQ(inst->GetCount(&count), E_ABORT);
  EXPECT_EQ(count, 0);
  ComPtr<IGXDBEnumeration> en;
  ASSERT_EQ(md->GetEnumeration(B(u"eUOComponentNames").Get(), en.put()), S_OK);
  SAFEARRAY* sa = nullptr;
  EXPECT_EQ(en->GetValues(&sa), E_ABORT);
  ComPtr<IGXDBProject> p;
  EXPECT_EQ(store->Session()->GetProject(p.put()), E_ABORT);
  TakeError();
}
