// The journal, the settings, the registrar, the template and mapping services, and the host context's own
// state (current case, active document, mode flag, warnings, services, fault injection).
#include <gtest/gtest.h>

#include "host/engine/host.h"
#include "host/store/faults.h"
#include "tests/host/testutil.h"

using namespace hosttest;

namespace {

HRESULT InvokeJournal(IGXQJournal* journal, DISPID id, VARIANT* args, UINT count, UINT* argErr = nullptr) {
  DISPPARAMS params{args, nullptr, count, 0};
  return journal->Invoke(id, IID_NULL, 2, 0, &params, nullptr, nullptr, argErr);
}

TEST(Journal, TakesTextThroughInvokeWithDispatchIdFFFF) {
  gxhost::Host host;
  ComPtr<IGXQJournal> journal;
  ASSERT_EQ(host.Context().GetJournal(journal.put()), S_OK);
  std::u16string streamed;
  host.JournalObject().SetSink([&](std::u16string_view piece) { streamed += piece; });
  StrVariant a(u"&GXCE&"), b(u" >>>> Enter VIVORizavuzUvov::ListCases()\n");
  VARIANT arg = a.Get();
  EXPECT_EQ(InvokeJournal(journal.Get(), 0xFFFF, &arg, 1), S_OK);
  arg = b.Get();
  EXPECT_EQ(InvokeJournal(journal.Get(), 0xFFFF, &arg, 1), S_OK);
  EXPECT_EQ(host.JournalObject().Text(), u"&GXCE& >>>> Enter VIVORizavuzUvov::ListCases()\n");
  EXPECT_EQ(streamed, host.JournalObject().Text());

  VARIANT number = I4(3);
  UINT argErr = 99;
  EXPECT_EQ(InvokeJournal(journal.Get(), 0xFFFF, &number, 1, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);
  EXPECT_EQ(InvokeJournal(journal.Get(), 1, &arg, 1), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(InvokeJournal(journal.Get(), 0xFFFF, nullptr, 0), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(host.JournalObject().Text().size(), 47u) << "refused calls add nothing";
}

TEST(Settings, GivesValuesAndNullWhenUnset) {
  gxhost::Host host;
  host.SettingsObject().Set(u"DefaultFilter", u"AllEquipment");
  ComPtr<IGXQSettings> settings;
  ASSERT_EQ(host.Context().GetSettings(settings.put()), S_OK);
  Bstr value;
  ASSERT_EQ(settings->GetSetting(Bstr(u"DefaultFilter"), value.Out()), S_OK);
  EXPECT_EQ(value.Text(), u"AllEquipment");
  ASSERT_EQ(settings->GetSetting(Bstr(u"defaultfilter"), value.Out()), S_OK);
  EXPECT_TRUE(value.IsNull()) << "names are compared exactly";
  ASSERT_EQ(settings->GetSetting(Bstr(u"IDWF"), value.Out()), S_OK);
  EXPECT_TRUE(value.IsNull());
}

TEST(Registrar, RecordsEveryCallInOrder) {
  gxhost::Host host;
  auto& r = host.RegistrarObject();
  StrVariant cls(u"MaterialPipingSystem");
  EXPECT_EQ(r.RegisterService(Bstr(u"GenericServices")), S_OK);
  EXPECT_EQ(r.RegisterMethod(0, Bstr(u"CreateStreamComponents"), cls.Get(), Bstr(u"CreateStreamComponents"),
                             Bstr(u"Sum and create stream components"), 0, -1, 0),
            S_OK);
  EXPECT_EQ(r.RegisterPrivilege(Bstr(u"Remove/Rename Components"), Bstr(u"Explorer"), Bstr(u"d")), S_OK);
  EXPECT_EQ(r.Calls(), (std::vector<std::string>{"RegisterService", "RegisterMethod", "RegisterPrivilege"}));
  ASSERT_EQ(r.Services().size(), 1u);
  EXPECT_EQ(r.Services()[0], u"GenericServices");
  const auto* m = r.FindMethod(u"createstreamcomponents");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->id, 0);
  EXPECT_EQ(m->className, u"MaterialPipingSystem");
  EXPECT_EQ(m->description, u"Sum and create stream components");
  EXPECT_EQ(m->flags[1], -1);
  EXPECT_EQ(r.Privileges().at(0).group, u"Explorer");
}

TEST(HostContext, KeepsCaseDocumentModeFlagAndWarnings) {
  gxhost::Host host;
  auto& c = host.Context();
  LONG caseId = -1;
  EXPECT_EQ(c.GetCurrentCase(&caseId), S_OK);
  EXPECT_EQ(caseId, 0);
  EXPECT_EQ(c.SetCurrentCase(7), S_OK);
  EXPECT_EQ(c.GetCurrentCase(&caseId), S_OK);
  EXPECT_EQ(caseId, 7);

  ComPtr<GXObject> doc;
  EXPECT_EQ(c.GetActiveDocument(doc.put()), S_OK);
  EXPECT_FALSE(doc);

  VARIANT_BOOL previous = 5;
  EXPECT_EQ(c.ExchangeModeFlag(VARIANT_TRUE, &previous), S_OK);
  EXPECT_EQ(previous, VARIANT_FALSE);
  EXPECT_EQ(c.ExchangeModeFlag(previous, &previous), S_OK);
  EXPECT_EQ(previous, VARIANT_TRUE);
  EXPECT_EQ(c.ModeFlag(), VARIANT_FALSE);

  EXPECT_EQ(c.ReportWarning(Bstr(u"Class X does not have a DisplayName attribute defined")), S_OK);
  ASSERT_EQ(c.Warnings().size(), 1u);
  EXPECT_EQ(c.Warnings()[0], u"Class X does not have a DisplayName attribute defined");
}

TEST(HostContext, GivesTheRunningResponseOnlyDuringARequest) {
  gxhost::Host host;
  ComPtr<IGXQResponse> response;
  EXPECT_EQ(host.Context().GetResponse(response.put()), S_OK);
  EXPECT_FALSE(response);
  auto request = host.BeginRequest();
  ComPtr<IGXQResponse> fromRequest;
  EXPECT_EQ(request->GetResponse(fromRequest.put()), S_OK);
  EXPECT_EQ(host.Context().GetResponse(response.put()), S_OK);
  EXPECT_TRUE(response);
  EXPECT_EQ(response.Get(), fromRequest.Get());
  host.EndRequest();
  EXPECT_EQ(host.Context().GetResponse(response.put()), S_OK);
  EXPECT_FALSE(response);
}

TEST(HostContext, OffersTheMappingServiceByName) {
  gxhost::Host host;
  ComPtr<IUnknown> service;
  ASSERT_EQ(host.Context().GetService(Bstr(u"mappingservices"), service.put()), S_OK);
  ComPtr<IGXMappingServices> mapping;
  ASSERT_EQ(service.As(&mapping), S_OK);
  ComPtr<IUnknown> mapped;
  EXPECT_EQ(mapping->GetMappedObjects(nullptr, -1, Bstr(u"ObjectMapping"), Bstr(u"Stream"),
                                      Bstr(u"UO Equipment Transfer"), mapped.put()),
            S_OK);
  EXPECT_FALSE(mapped) << "no query: no mapped objects";

  EXPECT_EQ(host.Context().GetService(Bstr(u"Nothing"), service.put()), E_INVALIDARG);
  EXPECT_NE(TakeErrorDescription().find(u"Nothing"), std::u16string::npos);
}

TEST(HostContext, WithoutAStoreGivesNothingAndNoSession) {
  gxhost::Host host;
  ComPtr<IGXDBObjectStore> store;
  EXPECT_EQ(host.Context().GetObjectStore(store.put()), S_OK);
  EXPECT_FALSE(store);
  ComPtr<IGXDBSession> session;
  std::u16string source;
  EXPECT_EQ(host.Context().GetSession(session.put()), E_FAIL);
  EXPECT_EQ(TakeErrorDescription(&source), u"The host has no session");
  EXPECT_EQ(source, u"IGXQHostContext::GetSession");
  VARIANT none = Empty();
  ComPtr<GXObject> hold;
  EXPECT_EQ(host.Context().CreateHold(Bstr(u"H"), none, hold.put()), E_FAIL);
  TakeErrorDescription();
}

TEST(HostContext, TemplateServiceKeepsTheTexts) {
  gxhost::Host host;
  ComPtr<IGXQTemplateService> templates;
  ASSERT_EQ(host.Context().GetTemplateService(templates.put()), S_OK);
  EXPECT_EQ(templates->Reload(Bstr(u"<Templates/>")), S_OK);
  EXPECT_EQ(templates->Reload(nullptr), S_OK);
  EXPECT_EQ(host.Context().Templates().Reloads(), (std::vector<std::u16string>{u"<Templates/>", u""}));
}

TEST(HostFaults, HostOperationsHonourTheFaultTable) {
  gxstore::FaultTable faults;
  std::string error;
  auto fault = gxstore::ParseFault("IGXQHostContext::GetSettings=E_ACCESSDENIED:settings are locked", &error);
  ASSERT_TRUE(fault) << error;
  faults.Add(*fault);
  auto second = gxstore::ParseFault("IGXQResponse::EndElement@2=0x80004005:second close fails", &error);
  ASSERT_TRUE(second) << error;
  faults.Add(*second);
  gxhost::Host host(&faults);

  ComPtr<IGXQSettings> settings;
  std::u16string source;
  EXPECT_EQ(host.Context().GetSettings(settings.put()), E_ACCESSDENIED);
  EXPECT_FALSE(settings);
  EXPECT_EQ(TakeErrorDescription(&source), u"settings are locked");
  EXPECT_EQ(source, u"IGXQHostContext::GetSettings");

  auto request = host.BeginRequest();
  auto* response = request->ResponseObject();
  EXPECT_EQ(response->StartElement(Bstr(u"A"), nullptr), S_OK);
  EXPECT_EQ(response->StartElement(Bstr(u"B"), nullptr), S_OK);
  EXPECT_EQ(response->EndElement(Bstr(u"B")), S_OK);
  EXPECT_EQ(response->EndElement(Bstr(u"A")), E_FAIL);
  EXPECT_EQ(TakeErrorDescription(), u"second close fails");
  EXPECT_EQ(response->EndElement(Bstr(u"A")), S_OK);
  EXPECT_EQ(response->Output(), u"<A><B/></A>");
  host.EndRequest();
}

}  // namespace
