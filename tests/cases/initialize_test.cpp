// Initialize on the reference host and the embedded store: what the service keeps, and how the case requests
// fail when the host context offers no store.
#include "tests/cases/casefixture.h"

namespace {

using InitializeTest = CaseRequestTest;

TEST_F(InitializeTest, KeepsTheStoreAndMetadataThatTheHostContextOffers) {
  EXPECT_EQ(main_->HostContext(), &host_->Context());
  EXPECT_NE(main_->ObjectStore(), nullptr);
  EXPECT_NE(main_->Metadata(), nullptr);
  EXPECT_EQ(Calls("IGXQHostContext::GetMetadata"), 1u);
  EXPECT_EQ(Calls("IGXQHostContext::GetObjectStore"), 1u);
}

TEST_F(InitializeTest, UncheckedFailuresLeaveTheFieldsEmptyAndHandlersFailWithTheirOwnTexts) {
  ASSERT_EQ(main_->Terminate(), S_OK);
  Fail("IGXQHostContext::GetObjectStore", E_ACCESSDENIED, u"The store is closed");
  Fail("IGXQHostContext::GetMetadata", E_ACCESSDENIED, u"The metadata is closed");
  SetErrorInfo(0, nullptr);
  ASSERT_EQ(main_->Initialize(&host_->Context()), S_OK);
  ComPtr<IErrorInfo> left;
  EXPECT_EQ(GetErrorInfo(0, left.put()), S_FALSE);  // the unchecked failures leave nothing on the thread
  EXPECT_EQ(main_->HostContext(), &host_->Context());
  EXPECT_EQ(main_->ObjectStore(), nullptr);
  EXPECT_EQ(main_->Metadata(), nullptr);

  const std::u16string noStore = u"<GXError Desc=\"Do not have access to object store\" HR=\"E_FAIL\" />";
  for (auto [name, text] : {std::pair{u"GetGoverningCase", u"<GetGoverningCase/>"},
                            std::pair{u"AssignObjectCase", u"<AssignObjectCase ObjectID=\"10\" CaseName=\"Base\"/>"},
                            std::pair{u"CopyObjectCase", u"<CopyObjectCase ObjectID=\"10\"/>"}}) {
    RequestResult r = Run(name, text);
    EXPECT_EQ(r.hr, E_FAIL) << Narrow(name);
    EXPECT_EQ(r.TopRecord(), noStore) << Narrow(r.description);
    EXPECT_FALSE(ChainHas(r, u"The store is closed")) << Narrow(r.description);
  }

  // RenameCase asks the host context for the store itself and fails with the host's answer.
  RequestResult r = Run(u"RenameCase", u"<RenameCase CaseNameOld=\"Winter\" CaseNameNew=\"Cold\"/>");
  EXPECT_EQ(r.hr, E_ACCESSDENIED);
  EXPECT_EQ(r.FirstDesc(), u"The store is closed");
  EXPECT_EQ(CaseId(u"Winter"), 3);
}

TEST_F(InitializeTest, ASecondInitializeAsksAgain) {
  ASSERT_EQ(main_->Initialize(&host_->Context()), S_OK);
  EXPECT_EQ(Calls("IGXQHostContext::GetObjectStore"), 2u);
  EXPECT_NE(main_->ObjectStore(), nullptr);
  ASSERT_EQ(main_->Terminate(), S_OK);
  EXPECT_EQ(main_->HostContext(), nullptr);
  EXPECT_EQ(main_->ObjectStore(), nullptr);
  EXPECT_EQ(main_->Metadata(), nullptr);
}

}  // namespace
