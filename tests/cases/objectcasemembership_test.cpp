// "AssignObjectCase" and "RemoveObjectCase" against the embedded store.
#include "tests/cases/casefixture.h"

namespace {

using ObjectCaseMembershipTest = CaseRequestTest;

bool Member(gxstore::Model& m, std::u16string_view caseName, gxstore::Oid oid) {
  return m.FindCaseByName(caseName)->members.count(oid) != 0;
}

// The model's project record, to change its type and state.
gxstore::Project& ProjectRecord(gxstore::Model& m, std::int32_t id) {
  return const_cast<gxstore::Project&>(*m.FindProject(id));
}

TEST_F(ObjectCaseMembershipTest, AssignsAClaimedObjectInAnOrdinaryProject) {
  ASSERT_EQ(Run(u"RemoveObjectCase", u"<RemoveObjectCase ObjectID=\"10\" CaseName=\"Revamp\"/>").hr, S_OK);
  ASSERT_FALSE(Member(Model(), u"Revamp", 10));
  RequestResult r = Run(u"AssignObjectCase", u"<AssignObjectCase ObjectID=\"10\" CaseName=\"Revamp\"/>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.output, u"");
  EXPECT_TRUE(Member(Model(), u"Revamp", 10));
  EXPECT_EQ(Calls("GXObject::GetClaimSetting"), 1u);
}

TEST_F(ObjectCaseMembershipTest, AnUnclaimedObjectIsRefusedWithItsNameShownAsItIs) {
  RequestResult r = Run(u"AssignObjectCase", u"<AssignObjectCase ObjectID=\"12\" CaseName=\"Revamp\"/>");
  EXPECT_EQ(r.hr, E_FAIL);
  EXPECT_EQ(r.FirstDesc(), u"Write access\tdenied,\tobject Tank 50% is\tnot\tclaimed\tfor\tthe\tproject");
  EXPECT_EQ(r.source, u"VIVORizavuzUvov::AssignObjectCase");
  EXPECT_FALSE(Member(Model(), u"Revamp", 12));
  EXPECT_EQ(Calls("GXObject::AssignToCase"), 0u);
}

TEST_F(ObjectCaseMembershipTest, NoClaimIsCheckedInTheAsBuiltPreProjectOrInProjectTypeZero) {
  struct Row {
    std::int32_t type;
    std::int32_t asBuiltState;
  };
  for (const Row& row : {Row{1, 0}, Row{0, 5}}) {
    UseProject(1);
    ProjectRecord(Model(), 1).type = row.type;
    ProjectRecord(Model(), 1).asBuiltState = row.asBuiltState;
    RequestResult r = Run(u"AssignObjectCase", u"<AssignObjectCase ObjectID=\"12\" CaseName=\"Revamp\"/>");
    EXPECT_EQ(r.hr, S_OK) << row.type;
    EXPECT_TRUE(Member(Model(), u"Revamp", 12));
    Model().FindCase(4)->members.erase(12);
  }
  EXPECT_EQ(Calls("GXObject::GetClaimSetting"), 0u);
}

TEST_F(ObjectCaseMembershipTest, TheAsBuiltProjectPastItsPreProjectStateNeedsClaims) {
  UseProject(1);
  ProjectRecord(Model(), 1).asBuiltState = 1;
  RequestResult r = Run(u"AssignObjectCase", u"<AssignObjectCase ObjectID=\"12\" CaseName=\"Revamp\"/>");
  EXPECT_EQ(r.hr, E_FAIL);
  EXPECT_EQ(r.FirstDesc(), u"Write access\tdenied,\tobject Tank 50% is\tnot\tclaimed\tfor\tthe\tproject");
}

TEST_F(ObjectCaseMembershipTest, UnknownCaseNamesUseTheirOwnTexts) {
  RequestResult r = Run(u"AssignObjectCase", u"<AssignObjectCase ObjectID=\"10\" CaseName=\"Summer\"/>");
  EXPECT_TRUE(FAILED(r.hr));
  EXPECT_NE(r.hr, E_FAIL);  // the store's HRESULT
  EXPECT_EQ(r.FirstDesc(), u"Case\tSummer\tis does\tnot\texist");
  EXPECT_TRUE(ChainHas(r, u"Src=\"IGXDBObjectStore::GetCaseId\"")) << Narrow(r.description);

  r = Run(u"RemoveObjectCase", u"<RemoveObjectCase ObjectID=\"10\" CaseName=\"Summer\"/>");
  EXPECT_TRUE(FAILED(r.hr));
  EXPECT_EQ(r.FirstDesc(), u"Case Summer is does not exist");
  EXPECT_EQ(r.source, u"VIVORizavuzUvov::RemoveObjectCase");
}

TEST_F(ObjectCaseMembershipTest, SessionAndProjectFailuresHaveTheirOwnTexts) {
  Fail("IGXQHostContext::GetSession", E_ACCESSDENIED, u"Logged out");
  RequestResult r = Run(u"AssignObjectCase", u"<AssignObjectCase ObjectID=\"10\" CaseName=\"Revamp\"/>");
  EXPECT_EQ(r.hr, E_FAIL);
  EXPECT_EQ(r.FirstDesc(), u"No current session?");
  EXPECT_TRUE(ChainHas(r, u"Desc=\"Logged out\" Src=\"IGXQHostContext::GetSession\"")) << Narrow(r.description);

  ResetFaults();
  Fail("IGXDBSession::GetProject", E_ACCESSDENIED, u"No project open");
  r = Run(u"AssignObjectCase", u"<AssignObjectCase ObjectID=\"10\" CaseName=\"Revamp\"/>");
  EXPECT_EQ(r.hr, E_FAIL);
  EXPECT_EQ(r.FirstDesc(), u"No current project?");
}

TEST_F(ObjectCaseMembershipTest, UnknownObjectFailsBeforeTheCaseIsLookedUp) {
  RequestResult r = Run(u"AssignObjectCase", u"<AssignObjectCase ObjectID=\"99\" CaseName=\"Revamp\"/>");
  EXPECT_EQ(r.hr, GXDB_E_OBJECTDELETED);
  EXPECT_EQ(Calls("IGXDBObjectStore::GetCaseId"), 0u);
}

TEST_F(ObjectCaseMembershipTest, RemoveTakesTheObjectOutWithoutAClaimCheck) {
  RequestResult r = Run(u"RemoveObjectCase", u"<RemoveObjectCase ObjectID=\"10\" CaseName=\"Revamp\"/>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_FALSE(Member(Model(), u"Revamp", 10));
  EXPECT_EQ(Calls("IGXQHostContext::GetSession"), 0u);
  EXPECT_EQ(Calls("GXObject::GetClaimSetting"), 0u);
}

}  // namespace
