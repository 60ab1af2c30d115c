// The host context against the real embedded store: holds, the current project's reference, the session,
// the model's settings and mappings.
#include <gtest/gtest.h>

#include "host/engine/host.h"
#include "host/store/errors.h"
#include "host/store/store.h"
#include "tests/host/testutil.h"

using namespace hosttest;

namespace {

class HostOnStore : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    store_ = gxstore::Store::Open(std::string(HOST_TEST_DATA) + "/small.json", &error);
    ASSERT_TRUE(store_) << error;
    host_ = std::make_unique<gxhost::Host>(&store_->Faults());
    host_->AttachStore(store_->ObjectStore(), store_->Metadata(), store_->Session());
    gxstore::Store* s = store_.get();
    host_->Context().Mapping().SetQuery([s](GXObject* object, LONG, std::u16string_view, std::u16string_view,
                                            std::u16string_view, IUnknown** objects) -> HRESULT {
      LONG oid = 0;
      if (HRESULT hr = object->GetOID(&oid); FAILED(hr)) return hr;
      *objects = static_cast<IUnknown*>(s->MappedObjectCollection(oid).Detach());
      return S_OK;
    });
    for (auto& [name, value] : store_->Settings()) host_->SettingsObject().Set(name, value);
  }

  std::unique_ptr<gxstore::Store> store_;
  std::unique_ptr<gxhost::Host> host_;
};

std::u16string Text(IGXDBAttribute* a) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(a->GetValue(Empty(), Empty(), &v), S_OK);
  std::u16string s = v.vt == VT_BSTR ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : u"";
  VariantClear(&v);
  return s;
}

ComPtr<IGXDBAttribute> Attribute(GXObject* o, std::u16string_view name) {
  ComPtr<IUnknown> u;
  EXPECT_EQ(o->GetAttribute(Bstr(name), Empty(), u.put()), S_OK) << Narrow(TakeErrorDescription());
  ComPtr<IGXDBAttribute> a;
  if (u) u.As(&a);
  return a;
}

TEST_F(HostOnStore, CreateHoldMakesANamedHoldWithDateAndReason) {
  StrVariant reason(u"Waiting for vendor data");
  ComPtr<GXObject> hold;
  ASSERT_EQ(host_->Context().CreateHold(Bstr(u"H-1"), reason.Get(), hold.put()), S_OK)
      << Narrow(TakeErrorDescription());
  ASSERT_TRUE(hold);
  ComPtr<IGXDBClass> cls;
  ASSERT_EQ(hold->GetClass(cls.put()), S_OK);
  Bstr className;
  cls->GetName(className.Out());
  EXPECT_EQ(className.Text(), u"Hold");
  Bstr name;
  ASSERT_EQ(hold->GetName(Empty(), name.Out()), S_OK);
  EXPECT_EQ(name.Text(), u"H-1");
  auto r = Attribute(hold.Get(), u"CreatedReason");
  ASSERT_TRUE(r);
  EXPECT_EQ(Text(r.Get()), u"Waiting for vendor data");
  auto d = Attribute(hold.Get(), u"CreatedDate");
  ASSERT_TRUE(d);
  VARIANT date;
  VariantInit(&date);
  ASSERT_EQ(d->GetValue(Empty(), Empty(), &date), S_OK);
  ASSERT_EQ(date.vt, VT_DATE);
  EXPECT_GT(date.date, 45000.0);  // after 2023
  EXPECT_LT(date.date, 80000.0);
}

TEST_F(HostOnStore, CreateHoldWithoutTextSetsNoReason) {
  ComPtr<GXObject> hold;
  ASSERT_EQ(host_->Context().CreateHold(Bstr(u"H-2"), Empty(), hold.put()), S_OK) << Narrow(TakeErrorDescription());
  auto r = Attribute(hold.Get(), u"CreatedReason");
  ASSERT_TRUE(r);
  VARIANT_BOOL set = VARIANT_TRUE;
  ASSERT_EQ(r->IsSet(Empty(), &set), S_OK);
  EXPECT_EQ(set, VARIANT_FALSE);
}

TEST_F(HostOnStore, CreateHoldFailsWithTheStoresError) {
  std::string error;
  auto fault = gxstore::ParseFault("IGXDBClass::CreateInstance=GXDB_E_REFUSED:no new objects today", &error);
  ASSERT_TRUE(fault) << error;
  store_->Faults().Add(*fault);
  ComPtr<GXObject> hold;
  EXPECT_EQ(host_->Context().CreateHold(Bstr(u"H-3"), Empty(), hold.put()), gxstore::GXDB_E_REFUSED);
  EXPECT_FALSE(hold);
  EXPECT_EQ(TakeErrorDescription(), u"no new objects today");
}

TEST_F(HostOnStore, CurrentProjectRefIsTheSessionsProject) {
  ComPtr<IGXDBProjectRef> ref;
  ASSERT_EQ(host_->Context().GetCurrentProjectRef(ref.put()), S_OK) << Narrow(TakeErrorDescription());
  LONG id = 0;
  ASSERT_EQ(ref->GetId(&id), S_OK);
  EXPECT_EQ(id, 7);
  Bstr name;
  ASSERT_EQ(ref->GetName(name.Out()), S_OK);
  EXPECT_EQ(name.Text(), u"Revamp");

  ComPtr<IGXDBSession> session;
  ASSERT_EQ(host_->Context().GetSession(session.put()), S_OK);
  Bstr discipline;
  ASSERT_EQ(session->GetDiscipline(discipline.Out()), S_OK);
  EXPECT_EQ(discipline.Text(), u"Process");
}

TEST_F(HostOnStore, MappingServiceAnswersFromTheModel) {
  ComPtr<IUnknown> service;
  ASSERT_EQ(host_->Context().GetService(Bstr(u"MappingServices"), service.put()), S_OK);
  ComPtr<IGXMappingServices> mapping;
  ASSERT_EQ(service.As(&mapping), S_OK);
  ComPtr<IGXDBObjectStore> store;
  ASSERT_EQ(host_->Context().GetObjectStore(store.put()), S_OK);
  ComPtr<GXObject> stream;
  ASSERT_EQ(store->GetObject(10, stream.put()), S_OK);
  ComPtr<IUnknown> result;
  ASSERT_EQ(mapping->GetMappedObjects(stream.Get(), -1, Bstr(u"ObjectMapping"), Bstr(u"Stream"),
                                      Bstr(u"UO Equipment Transfer"), result.put()),
            S_OK);
  ComPtr<IGXDBObjectCollection> collection;
  ASSERT_EQ(result.As(&collection), S_OK);
  LONG count = 0;
  ASSERT_EQ(collection->GetCount(&count), S_OK);
  ASSERT_EQ(count, 1);
  ComPtr<GXObject> first;
  ASSERT_EQ(collection->Item(1, first.put()), S_OK);
  LONG oid = 0;
  first->GetOID(&oid);
  EXPECT_EQ(oid, 20);
}

TEST_F(HostOnStore, ModelSettingsReachTheComponentThroughGetSetting) {
  ComPtr<IGXQSettings> settings;
  ASSERT_EQ(host_->Context().GetSettings(settings.put()), S_OK);
  Bstr value;
  ASSERT_EQ(settings->GetSetting(Bstr(u"DefaultFilter"), value.Out()), S_OK);
  EXPECT_EQ(value.Text(), u"Everything");
}

TEST_F(HostOnStore, RulesSeeTheHostsCurrentCaseAndActiveDocument) {
  store_->SetHostContext(&host_->Context());
  ComPtr<IGXDBObjectStore> store;
  ASSERT_EQ(host_->Context().GetObjectStore(store.put()), S_OK);
  ComPtr<GXObject> document;
  ASSERT_EQ(store->GetObject(20, document.put()), S_OK);
  ASSERT_EQ(host_->Context().SetActiveDocument(document.Get()), S_OK);
  ASSERT_EQ(host_->Context().SetCurrentCase(3), S_OK);
  SAFEARRAY* none = nullptr;
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(store->RunRule(Bstr(u"ReportContext"), &none, &result), S_OK) << Narrow(TakeErrorDescription());
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(result.bstrVal, SysStringLen(result.bstrVal)), u"CurrentCase=3;ActiveDocument=20");
  VariantClear(&result);
  store_->SetHostContext(nullptr);
}

}  // namespace
