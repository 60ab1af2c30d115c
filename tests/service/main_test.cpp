// Main: its interfaces, registration with the host and method invocation.
#include "dataservices/vivorizavuzuvov/main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/engine/host.h"
#include "host/store/faults.h"
#include "platform/com/allocfail.h"
#include "platform/com/bstrptr.h"
#include "platform/com/variantptr.h"
#include "tests/service/testservice.h"

namespace {

class MainTest : public ::testing::Test {
 protected:
  void SetUp() override { SetErrorInfo(0, nullptr); }
  void TearDown() override { SetErrorInfo(0, nullptr); }

  gxstore::FaultTable faults_;
  gxhost::Host host_{&faults_};
  ComPtr<Main> main_ = Main::Create();
};

TEST_F(MainTest, AnswersItsFourInterfacesWithOneIdentity) {
  ComPtr<IUnknown> identity;
  ASSERT_EQ(main_->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
  for (const IID* iid : {&IID_IVIVORizavuzUvovMain, &IID_IProvideClassInfo2, &IID_IProvideClassInfo,
                         &IID_ISupportErrorInfo, &IID_IGXQDataService, &IID_IDispatch}) {
    ComPtr<IUnknown> face;
    ASSERT_EQ(main_->QueryInterface(*iid, face.put_void()), S_OK);
    ComPtr<IUnknown> back;
    ASSERT_EQ(face->QueryInterface(IID_IUnknown, back.put_void()), S_OK);
    EXPECT_EQ(back.Get(), identity.Get());
  }
  ComPtr<IUnknown> none;
  EXPECT_EQ(main_->QueryInterface(IID_IClassFactory, none.put_void()), E_NOINTERFACE);
  EXPECT_EQ(none.Get(), nullptr);
}

TEST_F(MainTest, SupportsErrorInfoForExactlyTwoInterfaces) {
  struct Row {
    const IID* iid;
    HRESULT hr;
  };
  for (const Row& row :
       {Row{&IID_IVIVORizavuzUvovMain, S_OK}, Row{&IID_IGXQDataService, S_OK}, Row{&IID_IUnknown, S_FALSE},
        Row{&IID_IDispatch, S_FALSE}, Row{&IID_ISupportErrorInfo, S_FALSE}, Row{&IID_IGXQHostContext, S_FALSE}}) {
    EXPECT_EQ(main_->InterfaceSupportsErrorInfo(*row.iid), row.hr);
  }
}

TEST_F(MainTest, RegisterAnnouncesServiceMethodsAndPrivilegeInOrder) {
  ASSERT_EQ(main_->Register(&host_.RegistrarObject()), S_OK);
  const gxhost::Registrar& r = host_.RegistrarObject();
  EXPECT_EQ(r.Calls(),
            (std::vector<std::string>{"RegisterService", "RegisterMethod", "RegisterMethod", "RegisterPrivilege"}));
  EXPECT_EQ(r.Services(), std::vector<std::u16string>{u"GenericServices"});
  ASSERT_EQ(r.Methods().size(), 2u);
  struct Expected {
    LONG id;
    std::u16string name, description;
  };
  const Expected expected[] = {{0, u"CreateStreamComponents", u"Sum and create stream components"},
                               {1, u"ExtendStreamProperties", u"Expand component properties"}};
  for (int i = 0; i < 2; ++i) {
    const gxhost::RegisteredMethod& m = r.Methods()[i];
    EXPECT_EQ(m.id, expected[i].id);
    EXPECT_EQ(m.name, expected[i].name);
    EXPECT_EQ(m.secondName, expected[i].name);
    EXPECT_EQ(m.description, expected[i].description);
    EXPECT_EQ(m.classNameType, VT_BSTR);
    EXPECT_EQ(m.className, u"MaterialPipingSystem");
    EXPECT_EQ(m.flags[0], 0);
    EXPECT_EQ(m.flags[1], -1);
    EXPECT_EQ(m.flags[2], 0);
  }
  ASSERT_EQ(r.Privileges().size(), 1u);
  EXPECT_EQ(r.Privileges()[0].name, u"Remove/Rename Components");
  EXPECT_EQ(r.Privileges()[0].group, u"Explorer");
  EXPECT_EQ(r.Privileges()[0].description, u"The privilege required to modify components");
  EXPECT_FALSE(TakeThreadError().present);
}

TEST_F(MainTest, RegisterFailsOnlyWhenThePrivilegeCannotBeRegistered) {
  faults_.Add({"IGXQServiceRegistrar::RegisterService", E_ACCESSDENIED, u"Service names are closed", 0});
  faults_.Add({"IGXQServiceRegistrar::RegisterMethod", E_FAIL, u"No methods today", 0});
  EXPECT_EQ(main_->Register(&host_.RegistrarObject()), S_OK);
  EXPECT_FALSE(TakeThreadError().present);

  faults_.Add({"IGXQServiceRegistrar::RegisterPrivilege", E_ACCESSDENIED, u"Privileges are closed", 0});
  EXPECT_EQ(main_->Register(&host_.RegistrarObject()), E_ACCESSDENIED);
  ThreadError e = TakeThreadError();
  EXPECT_EQ(e.source, u"VIVORizavuzUvovMain::Register");
  EXPECT_EQ(GXErrorChainDesc(e.description), u"Privileges are closed");
  EXPECT_NE(e.description.find(u"Src=\"IGXQServiceRegistrar::RegisterPrivilege\""), std::u16string::npos);
  EXPECT_EQ(e.description.find(u"Service names are closed"), std::u16string::npos);
}

TEST_F(MainTest, RegisterRunsOutOfMemoryCleanly) {
  // Fail each allocation in turn: Register answers E_OUTOFMEMORY (or, when only a class-name string is missing,
  // passes an error variant and succeeds), and never crashes.
  bool sawErrorVariant = false;
  HRESULT hr = E_FAIL;
  for (LONG n = 0; n < 40; ++n) {  // more allocations than Register makes: the last runs succeed
    gxhost::Host host;
    GxFailAllocationAfter(n);
    hr = main_->Register(&host.RegistrarObject());
    GxFailAllocationAfter(-1);
    TakeThreadError();
    ASSERT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << n << " " << hr;
    for (const gxhost::RegisteredMethod& m : host.RegistrarObject().Methods()) {
      if (m.classNameType == VT_ERROR) sawErrorVariant = true;
    }
  }
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(sawErrorVariant);
}

TEST_F(MainTest, RegisterWithoutRegistrarIsAPointerFailure) {
  EXPECT_EQ(main_->Register(nullptr), E_POINTER);
  EXPECT_EQ(TakeThreadError().description,
            u"<GXError Desc=\"Invalid pointer passed to method VIVORizavuzUvovMain::Register\" "
            u"Src=\"VIVORizavuzUvovMain::Register\" HR=\"E_POINTER\" />");
}

TEST_F(MainTest, RunMethodOfAnUnknownIdSucceedsWithAnEmptyResult) {
  VariantHolder result = VariantHolder::FromI4(7);
  EXPECT_EQ(main_->RunMethod(2, *VariantHolder(), nullptr, *VariantHolder(), nullptr, result.Get()), S_OK);
  EXPECT_EQ(result.Type(), VT_EMPTY);
  EXPECT_EQ(main_->RunMethod(-1, *VariantHolder(), nullptr, *VariantHolder(), nullptr, nullptr), S_OK);
  EXPECT_FALSE(TakeThreadError().present);
}

TEST_F(MainTest, RunMethodOfAStreamMethodNeedsAHostContext) {
  for (LONG id : {0, 1}) {
    VariantHolder result = VariantHolder::FromI4(7);
    EXPECT_EQ(main_->RunMethod(id, *VariantHolder(), nullptr, *VariantHolder(), nullptr, result.Get()), E_POINTER);
    EXPECT_EQ(result.Type(), VT_EMPTY);
    ThreadError e = TakeThreadError();
    EXPECT_EQ(GXErrorChainDesc(e.description), u"Invalid pointer passed to method VIVORizavuzUvovMain::RunMethod");
  }
}

TEST_F(MainTest, RunMethodClearsAnEarlierDescription) {
  SetThreadError(u"left over from an earlier call");
  EXPECT_EQ(main_->RunMethod(0, *VariantHolder(), nullptr, *VariantHolder(), nullptr, nullptr), E_POINTER);
  EXPECT_EQ(TakeThreadError().description.find(u"left over"), std::u16string::npos);
}

TEST_F(MainTest, FirstInitializeConfiguresTracingIntoTheHostJournal) {
  DataServiceGXCETracer::ResetForTesting();
  GXCETracer::Instance().ResetForTesting();
  host_.SettingsObject().Set(u"TraceLevel::JournalTrace", u"Yes");
  host_.SettingsObject().Set(u"TraceLevel::General", u"HIGH");
  ASSERT_EQ(main_->Initialize(&host_.Context()), S_OK);

  ComPtr<gxhost::RequestContext> request = host_.BeginRequest();
  BStr name(u"ListCases"), text(u"<ListCases/>");
  (void)main_->Execute(name.Get(), text.Get(), request.Get());
  host_.EndRequest();
  TakeThreadError();
  const std::u16string journal = host_.JournalObject().Text();
  DataServiceGXCETracer::ResetForTesting();
  GXCETracer::Instance().ResetForTesting();
  EXPECT_NE(journal.find(u"&GXCE& >>>> Enter VIVORizavuzUvov::ListCases()\n"), std::u16string::npos)
      << Utf16ToUtf8(journal);
}

TEST_F(MainTest, ClassInfoIsNotAvailableWithoutATypeLibrary) {
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(main_->GetClassInfo(info.put()), E_NOTIMPL);
  EXPECT_EQ(info.Get(), nullptr);
  GUID guid = IID_IDispatch;
  EXPECT_EQ(main_->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), E_FAIL);
  EXPECT_EQ(guid, GUID_NULL);
  UINT count = 9;
  EXPECT_EQ(main_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
}

}  // namespace
