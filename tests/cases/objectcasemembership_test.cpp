// "AssignObjectCase" and "RemoveObjectCase" against the embedded store.
#include "host/store/errors.h"
#include "tests/cases/casefixture.h"

namespace {

using ObjectCaseMembershipTest = CaseRequestTest;

// The record of a request's own failure text: E_FAIL, the text as it is (tabs included).
std::u16string OwnRecord(std::u16string_view text) {
  return u"<GXError Desc=\"" + std::u16string(text) + u"\" HR=\"E_FAIL\" />";
}

constexpr std::u16string_view kTankDenied =
    u"Write access\tdenied,\tobject Tank 50% is\tnot\tclaimed\tfor\tthe\tproject";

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
  EXPECT_EQ(r.TopRecord(), OwnRecord(kTankDenied)) << Narrow(r.description);
  EXPECT_EQ(r.OriginRecord(), OwnRecord(kTankDenied));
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
  EXPECT_EQ(r.TopRecord(), OwnRecord(kTankDenied)) << Narrow(r.description);
}

TEST_F(ObjectCaseMembershipTest, UnknownCaseNamesUseTheirOwnTexts) {
  RequestResult r = Run(u"AssignObjectCase", u"<AssignObjectCase ObjectID=\"10\" CaseName=\"Summer\"/>");
  // The store's HRESULT with the request's text on top; the store's own record stays at the bottom.
  const std::u16string storeRecordEnd = u"\" Src=\"IGXDBObjectStore::GetCaseId\" HR=\"0x8004b005\" />";
  EXPECT_EQ(r.hr, gxstore::GXDB_E_UNKNOWNCASE);
  EXPECT_EQ(r.TopRecord(), u"<GXError Desc=\"Case\tSummer\tis does\tnot\texist\" HR=\"0x8004b005\" />")
      << Narrow(r.description);
  EXPECT_TRUE(r.OriginRecord().ends_with(storeRecordEnd)) << Narrow(r.description);
  EXPECT_EQ(r.source, u"VIVORizavuzUvov::AssignObjectCase");

  r = Run(u"RemoveObjectCase", u"<RemoveObjectCase ObjectID=\"10\" CaseName=\"Summer\"/>");
  EXPECT_EQ(r.hr, gxstore::GXDB_E_UNKNOWNCASE);
  EXPECT_EQ(r.TopRecord(), u"<GXError Desc=\"Case Summer is does not exist\" HR=\"0x8004b005\" />")
      << Narrow(r.description);
  EXPECT_TRUE(r.OriginRecord().ends_with(storeRecordEnd)) << Narrow(r.description);
  EXPECT_EQ(r.source, u"VIVORizavuzUvov::RemoveObjectCase");
  EXPECT_TRUE(Member(Model(), u"Revamp", 10));
}

TEST_F(ObjectCaseMembershipTest, SessionAndProjectFailuresHaveTheirOwnTexts) {
  Fail("IGXQHostContext::GetSession", E_ACCESSDENIED, u"Logged out");
  RequestResult r = Run(u"AssignObjectCase", u"<AssignObjectCase ObjectID=\"10\" CaseName=\"Revamp\"/>");
  EXPECT_EQ(r.hr, E_FAIL);
  EXPECT_EQ(r.TopRecord(), OwnRecord(u"No current session?")) << Narrow(r.description);
  EXPECT_EQ(r.OriginRecord(), u"<GXError Desc=\"Logged out\" Src=\"IGXQHostContext::GetSession\" HR=\"E_ACCESSDENIED\" />");
  EXPECT_EQ(r.source, u"VIVORizavuzUvov::AssignObjectCase");

  ResetFaults();
  Fail("IGXDBSession::GetProject", E_ACCESSDENIED, u"No project open");
  r = Run(u"AssignObjectCase", u"<AssignObjectCase ObjectID=\"10\" CaseName=\"Revamp\"/>");
  EXPECT_EQ(r.hr, E_FAIL);
  EXPECT_EQ(r.TopRecord(), OwnRecord(u"No current project?")) << Narrow(r.description);
  EXPECT_EQ(Calls("GXObject::AssignToCase"), 0u);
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
