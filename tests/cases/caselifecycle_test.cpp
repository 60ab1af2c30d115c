// "CreateCase", "DeleteCase" and "RenameCase" against the embedded store.
#include "host/store/errors.h"
#include "tests/cases/casefixture.h"

namespace {

using CaseLifecycleTest = CaseRequestTest;

TEST_F(CaseLifecycleTest, CreatesAGlobalCaseByDefaultAndAnswersItsId) {
  RequestResult r = Run(u"CreateCase", u"<CreateCase CaseName=\"Study\"/>");
  ASSERT_EQ(r.hr, S_OK);
  const LONG id = CaseId(u"Study");
  ASSERT_NE(id, 0);
  EXPECT_EQ(r.output, GXFormat(u"%d", id));
  EXPECT_FALSE(Model().FindCase(id)->restricted);
  EXPECT_NE(Run(u"ListCases", u"<ListCases/>").output.find(u"CaseName=\"Study\""), std::u16string::npos);
}

TEST_F(CaseLifecycleTest, GlobalCaseIgnoresTheOids) {
  RequestResult r = Run(u"CreateCase", u"<CreateCase Global=\"true\" CaseName=\"Study\"><OID>99</OID></CreateCase>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(Calls("IGXDBObjectStore::GetObject"), 0u);
}

TEST_F(CaseLifecycleTest, RestrictedCaseGetsTheListedObjectsInOrder) {
  UseProject(1);
  RequestResult r =
      Run(u"CreateCase", u"<CreateCase Global=\"false\" CaseName=\"Study\"><OID>12</OID><OID>7</OID></CreateCase>");
  ASSERT_EQ(r.hr, S_OK);
  const gxstore::Case* c = Model().FindCase(CaseId(u"Study"));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->restricted);
  EXPECT_EQ(c->members, (std::set<gxstore::Oid>{7, 12}));
  EXPECT_EQ(Calls("GXObject::AssignToCase"), 2u);

  // In arrival order: when the second assignment fails, only the first-listed object (12) is in the case.
  ResetFaults();  // the nth call is counted from here
  Fail("GXObject::AssignToCase", E_ACCESSDENIED, u"Second assignment refused", 2);
  r = Run(u"CreateCase", u"<CreateCase Global=\"false\" CaseName=\"Ordered\"><OID>12</OID><OID>7</OID></CreateCase>");
  EXPECT_EQ(r.hr, E_ACCESSDENIED);
  EXPECT_EQ(Model().FindCase(CaseId(u"Ordered"))->members, std::set<gxstore::Oid>{12});
  ResetFaults();

  r = Run(u"CreateCase", u"<CreateCase Global=\"false\" CaseName=\"Empty\"/>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_TRUE(Model().FindCase(CaseId(u"Empty"))->members.empty());
}

TEST_F(CaseLifecycleTest, AFailedAssignmentKeepsTheCaseAndWritesNoAnswer) {
  UseProject(1);
  RequestResult r = Run(u"CreateCase",
                        u"<CreateCase Global=\"false\" CaseName=\"Study\"><OID>7</OID><OID>99</OID>"
                        u"<OID>12</OID></CreateCase>");
  EXPECT_EQ(r.hr, GXDB_E_OBJECTDELETED);
  EXPECT_EQ(r.output, u"");
  const gxstore::Case* c = Model().FindCase(CaseId(u"Study"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->members, std::set<gxstore::Oid>{7});
}

TEST_F(CaseLifecycleTest, AnExistingNameFailsWithTheStoreError) {
  RequestResult r = Run(u"CreateCase", u"<CreateCase CaseName=\"Base\"/>");
  EXPECT_TRUE(FAILED(r.hr));
  EXPECT_TRUE(ChainHas(r, u"Src=\"IGXDBObjectStore::CreateGlobalCase\"")) << Narrow(r.description);
  EXPECT_EQ(r.source, u"VIVORizavuzUvov::CreateCase");
}

TEST_F(CaseLifecycleTest, WithoutAResponseNothingIsCreatedOrDeleted) {
  const std::size_t cases = Model().cases.size();
  for (auto [name, text] : {std::pair{u"CreateCase", u"<CreateCase CaseName=\"Study\"/>"},
                            std::pair{u"DeleteCase", u"<DeleteCase CaseName=\"Winter\"/>"}}) {
    RequestResult r = Run(name, text, false);
    EXPECT_EQ(r.hr, E_FAIL);
    EXPECT_EQ(r.TopRecord(), u"<GXError Desc=\"Do not have access to GXQResponse object\" HR=\"E_FAIL\" />")
        << Narrow(r.description);
    EXPECT_EQ(r.source, u"VIVORizavuzUvov::" + std::u16string(name));
  }
  EXPECT_EQ(Model().cases.size(), cases);
  EXPECT_EQ(Calls("IGXDBObjectStore::GetCaseId"), 0u);
}

TEST_F(CaseLifecycleTest, DeleteAnswersTheIdTheCaseHad) {
  RequestResult r = Run(u"DeleteCase", u"<DeleteCase CaseName=\"Winter\"/>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.output, u"3");
  EXPECT_EQ(CaseId(u"Winter"), 0);
  EXPECT_EQ(Run(u"ListCases", u"<ListCases/>").output.find(u"Winter"), std::u16string::npos);
}

TEST_F(CaseLifecycleTest, DeleteOfAnUnknownNameChangesNothing) {
  const std::size_t cases = Model().cases.size();
  RequestResult r = Run(u"DeleteCase", u"<DeleteCase CaseName=\"Summer\"/>");
  EXPECT_TRUE(FAILED(r.hr));
  EXPECT_EQ(r.output, u"");
  EXPECT_EQ(Model().cases.size(), cases);
  EXPECT_EQ(Calls("IGXDBObjectStore::DeleteCase"), 0u);
}

TEST_F(CaseLifecycleTest, RenameSucceedsWithAnEmptyAnswer) {
  RequestResult r = Run(u"RenameCase", u"<RenameCase CaseNameOld=\"Winter\" CaseNameNew=\"Cold\"/>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.output, u"");
  EXPECT_EQ(CaseId(u"Cold"), 3);
  EXPECT_EQ(CaseId(u"Winter"), 0);
}

TEST_F(CaseLifecycleTest, RenameDoesNotDependOnTheResponseItAsksFor) {
  // The host context's response is asked for and not examined: its failure neither stops the rename nor stays
  // behind on the thread.
  Fail("IGXQHostContext::GetResponse", E_ACCESSDENIED, u"Response is busy");
  RequestResult r = Run(u"RenameCase", u"<RenameCase CaseNameOld=\"Winter\" CaseNameNew=\"Cold\"/>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_FALSE(r.error) << Narrow(r.description);
  EXPECT_EQ(CaseId(u"Cold"), 3);

  // Nor does it join the chain of a later failure.
  r = Run(u"RenameCase", u"<RenameCase CaseNameOld=\"Summer\" CaseNameNew=\"Hot\"/>");
  EXPECT_EQ(r.hr, gxstore::GXDB_E_UNKNOWNCASE);
  EXPECT_FALSE(ChainHas(r, u"Response is busy")) << Narrow(r.description);
}

TEST_F(CaseLifecycleTest, RenameFailuresComeBackWithTheStoreError) {
  RequestResult r = Run(u"RenameCase", u"<RenameCase CaseNameOld=\"Summer\" CaseNameNew=\"Cold\"/>");
  EXPECT_TRUE(FAILED(r.hr));
  EXPECT_EQ(Calls("IGXDBObjectStore::RenameCase"), 0u);
  EXPECT_EQ(r.source, u"VIVORizavuzUvov::RenameCase");

  r = Run(u"RenameCase", u"<RenameCase CaseNameOld=\"Winter\" CaseNameNew=\"Base\"/>");
  EXPECT_TRUE(FAILED(r.hr));
  EXPECT_EQ(CaseId(u"Winter"), 3);

  Fail("IGXQHostContext::GetObjectStore", E_ACCESSDENIED, u"No store for you");
  r = Run(u"RenameCase", u"<RenameCase CaseNameOld=\"Winter\" CaseNameNew=\"Cold\"/>");
  EXPECT_EQ(r.hr, E_ACCESSDENIED);
  EXPECT_EQ(r.FirstDesc(), u"No store for you");
}

}  // namespace
