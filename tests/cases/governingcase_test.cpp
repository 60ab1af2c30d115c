// "GetGoverningCase" and "SetGoverningCase" against the embedded store.
#include "tests/cases/casefixture.h"
#include "tests/cases/storedouble.h"

namespace {

using GoverningCaseTest = CaseRequestTest;

TEST_F(GoverningCaseTest, AnswersTheStoreOrTheObjectGoverningCaseAsDecimalText) {
  struct Row {
    std::u16string_view text;
    std::u16string_view answer;
  };
  for (const Row& row : {Row{u"<GetGoverningCase/>", u"1"}, Row{u"<GetGoverningCase OID=\"-7\"/>", u"1"},
                         Row{u"<GetGoverningCase OID=\"-1\"/>", u"1"}, Row{u"<GetGoverningCase OID=\"10\"/>", u"2"}}) {
    RequestResult r = Run(u"GetGoverningCase", row.text);
    EXPECT_EQ(r.hr, S_OK) << std::string(row.text.begin(), row.text.end());
    EXPECT_EQ(r.output, row.answer) << std::string(row.text.begin(), row.text.end());
    EXPECT_FALSE(r.error);
  }
}

TEST_F(GoverningCaseTest, OidZeroLooksUpObjectZero) {
  RequestResult r = Run(u"GetGoverningCase", u"<GetGoverningCase OID=\"0\"/>");
  EXPECT_TRUE(FAILED(r.hr));
  EXPECT_EQ(Calls("IGXDBObjectStore::GetObject"), 1u);
  EXPECT_EQ(Calls("IGXDBObjectStore::GetGoverningCase"), 0u);
  EXPECT_EQ(r.source, u"VIVORizavuzUvov::GetGoverningCase");
}

TEST_F(GoverningCaseTest, TwoDigitCaseIdIsAnsweredAsTwoCharacters) {
  ASSERT_EQ(Run(u"SetGoverningCase", u"<SetGoverningCase CaseName=\"Twelve\"/>").hr, S_OK);
  EXPECT_EQ(Run(u"GetGoverningCase", u"<GetGoverningCase/>").output, u"12");
}

TEST_F(GoverningCaseTest, WithoutAResponseFailsWithItsOwnText) {
  RequestResult r = Run(u"GetGoverningCase", u"<GetGoverningCase/>", false);
  EXPECT_EQ(r.hr, E_FAIL);
  const std::u16string record = u"<GXError Desc=\"Do not have access to GXQResponse object\" HR=\"E_FAIL\" />";
  EXPECT_EQ(r.TopRecord(), record) << Narrow(r.description);
  EXPECT_EQ(r.OriginRecord(), record);
  EXPECT_EQ(r.source, u"VIVORizavuzUvov::GetGoverningCase");
}

class NegativeGoverningCaseTest : public CaseRequestTest {
 protected:
  ComPtr<IGXDBObjectStore> StoreInterface() override {
    auto d = StoreDouble::Create(store_->ObjectStore());
    d->governingCase = -3;
    return ComPtr<IGXDBObjectStore>(d.Get());
  }
};

TEST_F(NegativeGoverningCaseTest, NegativeCaseIdHasALeadingMinus) {
  EXPECT_EQ(Run(u"GetGoverningCase", u"<GetGoverningCase/>").output, u"-3");
}

// --- SetGoverningCase --------------------------------------------------------------------------------------

using SetGoverningCaseTest = CaseRequestTest;

TEST_F(SetGoverningCaseTest, SetsTheStoreGoverningCaseByName) {
  RequestResult r = Run(u"SetGoverningCase", u"<SetGoverningCase CaseName=\"Winter\"/>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.output, u"");
  EXPECT_EQ(Model().governingCase, 3);
}

TEST_F(SetGoverningCaseTest, WithoutCaseNameFailsAndChangesNothing) {
  for (std::u16string_view text : {u"<SetGoverningCase/>", u"<SetGoverningCase CaseName=\"\"/>"}) {
    RequestResult r = Run(u"SetGoverningCase", text);
    EXPECT_EQ(r.hr, E_FAIL);
    const std::u16string record = u"<GXError Desc=\"The new default casename was not passed\" HR=\"E_FAIL\" />";
    EXPECT_EQ(r.TopRecord(), record) << Narrow(r.description);
    EXPECT_EQ(r.OriginRecord(), record);  // the request's own text, nothing from elsewhere below it
    EXPECT_EQ(r.source, u"VIVORizavuzUvov::SetGoverningCase");
  }
  EXPECT_EQ(Model().governingCase, 1);
  EXPECT_EQ(Calls("IGXDBObjectStore::GetCaseId"), 0u);
}

TEST_F(SetGoverningCaseTest, GlobalFalseWithoutOidsChangesNothing) {
  RequestResult r = Run(u"SetGoverningCase", u"<SetGoverningCase Global=\"false\" CaseName=\"Winter\"/>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(Model().governingCase, 1);
  EXPECT_EQ(Calls("IGXDBObjectStore::SetGoverningCase"), 0u);
}

TEST_F(SetGoverningCaseTest, OidsChangeTheObjectsNotTheStore) {
  UseProject(1);  // the as-built pre-project: objects may change without claims
  RequestResult r = Run(u"SetGoverningCase",
                        u"<SetGoverningCase Global=\"true\" CaseName=\"Winter\"><OID>7</OID>"
                        u"</SetGoverningCase>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(Model().Find(7)->governing, 3);
  EXPECT_EQ(Model().governingCase, 1);

  // The case name is looked up again for every object.
  r = Run(u"SetGoverningCase",
          u"<SetGoverningCase CaseName=\"Twelve\"><OID>7</OID><OID>12</OID></SetGoverningCase>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(Model().Find(7)->governing, 12);
  EXPECT_EQ(Model().Find(12)->governing, 12);
  EXPECT_EQ(Calls("IGXDBObjectStore::GetCaseId"), 1u + 2u);

  // Without a case name the object's own governing case is set to 0 (none).
  r = Run(u"SetGoverningCase", u"<SetGoverningCase><OID>10</OID></SetGoverningCase>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(Model().Find(10)->governing, 0);
}

TEST_F(SetGoverningCaseTest, TheOidLoopStopsAtTheFirstFailure) {
  UseProject(1);
  RequestResult r = Run(u"SetGoverningCase",
                        u"<SetGoverningCase CaseName=\"Winter\"><OID>7</OID><OID>99</OID>"
                        u"<OID>10</OID></SetGoverningCase>");
  EXPECT_EQ(r.hr, GXDB_E_OBJECTDELETED);
  EXPECT_EQ(Model().Find(7)->governing, 3);
  EXPECT_EQ(Model().Find(10)->governing, 2);            // not reached
  EXPECT_EQ(Calls("IGXDBObjectStore::GetCaseId"), 1u);  // only object 7 got as far as the lookup
}

TEST_F(SetGoverningCaseTest, UnknownCaseNameFailsWithTheStoreError) {
  RequestResult r = Run(u"SetGoverningCase", u"<SetGoverningCase CaseName=\"Summer\"/>");
  EXPECT_TRUE(FAILED(r.hr));
  EXPECT_TRUE(ChainHas(r, u"Src=\"IGXDBObjectStore::GetCaseId\"")) << Narrow(r.description);
  EXPECT_EQ(Model().governingCase, 1);
}

}  // namespace
