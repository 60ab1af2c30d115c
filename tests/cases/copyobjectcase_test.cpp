// "CopyObjectCase" against the embedded store.
#include "tests/cases/casefixture.h"

namespace {

class CopyObjectCaseTest : public CaseRequestTest {
 protected:
  void SetUp() override {
    CaseRequestTest::SetUp();
    UseProject(1);  // the as-built pre-project: every object may change
  }
};

TEST_F(CopyObjectCaseTest, MultipleOidsAreCopiedEachOnceInAscendingOrder) {
  // The second copy fails: so the first one must have been object 7.
  Fail("GXObject::CopyCaseValues", E_ACCESSDENIED, u"Second copy refused", 2);
  RequestResult r = Run(u"CopyObjectCase",
                        u"<CopyObjectCase ObjectID=\"10\" MultipleOIDs=\"12, 7,12\" "
                        u"FromCaseName=\"Base\" ToCaseName=\"Winter\"/>");
  EXPECT_EQ(r.hr, E_ACCESSDENIED);
  EXPECT_EQ(Value(7, u"Duty", u"Winter"), u"1");
  EXPECT_NE(Value(12, u"Tags", u"Winter", 1), u"a");
  EXPECT_EQ(Calls("GXObject::CopyCaseValues"), 2u);

  ResetFaults();
  r = Run(u"CopyObjectCase",
          u"<CopyObjectCase ObjectID=\"10\" MultipleOIDs=\"12, 7,12\" FromCaseName=\"Base\" "
          u"ToCaseName=\"Winter\"/>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(Calls("GXObject::CopyCaseValues"), 2u);  // 7 and 12; ObjectID 10 is ignored
  EXPECT_EQ(Value(12, u"Tags", u"Winter", 1), u"a");
  EXPECT_EQ(Value(10, u"Duty", u"Winter"), u"");
}

TEST_F(CopyObjectCaseTest, ObjectIdAloneCopiesThatObjectOnly) {
  RequestResult r =
      Run(u"CopyObjectCase", u"<CopyObjectCase ObjectID=\"7\" FromCaseName=\"Winter\" ToCaseName=\"Design\"/>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.output, u"");
  EXPECT_EQ(Value(7, u"Duty", u"Design"), u"2");
  EXPECT_EQ(Calls("GXObject::CopyCaseValues"), 1u);
  EXPECT_EQ(Calls("IGXDBObjectStore::GetObjectsOfClass"), 0u);
}

TEST_F(CopyObjectCaseTest, NeitherCopiesEveryProcessPlantEquipment) {
  RequestResult r = Run(u"CopyObjectCase", u"<CopyObjectCase FromCaseName=\"Base\" ToCaseName=\"Winter\"/>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(Calls("IGXDBObjectStore::GetObjectsOfClass"), 1u);
  EXPECT_EQ(Value(12, u"Tags", u"Winter", 2), u"b");
  EXPECT_EQ(Value(10, u"Duty", u"Winter"), u"5");  // a pump is a process-plant equipment
}

TEST_F(CopyObjectCaseTest, TheProcessPlantEquipmentLoopStopsAtTheFirstFailure) {
  Fail("GXObject::CopyCaseValues", E_ACCESSDENIED, u"Refused", 2);
  RequestResult r = Run(u"CopyObjectCase", u"<CopyObjectCase FromCaseName=\"Base\" ToCaseName=\"Winter\"/>");
  EXPECT_EQ(r.hr, E_ACCESSDENIED);
  EXPECT_EQ(Calls("GXObject::CopyCaseValues"), 2u);
  EXPECT_EQ(r.FirstDesc(), u"Refused");
}

TEST_F(CopyObjectCaseTest, GoverningCaseInExactCaseStandsForTheObjectsOwn) {
  // Object 10 is governed by Design (Duty 6), the store by Base (Duty 5).
  RequestResult r =
      Run(u"CopyObjectCase", u"<CopyObjectCase ObjectID=\"10\" FromCaseName=\"GoverningCase\" ToCaseName=\"Winter\"/>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(Value(10, u"Duty", u"Winter"), u"6");

  r = Run(u"CopyObjectCase", u"<CopyObjectCase ObjectID=\"10\" FromCaseName=\"governingcase\" ToCaseName=\"Winter\"/>");
  EXPECT_TRUE(FAILED(r.hr));
  EXPECT_EQ(r.TopRecord(), u"<GXError Desc=\"'From' case governingcase is does not exist\" HR=\"0x8004b005\" />")
      << Narrow(r.description);
  r = Run(u"CopyObjectCase", u"<CopyObjectCase ObjectID=\"10\" FromCaseName=\"Base\" ToCaseName=\"Summer\"/>");
  EXPECT_TRUE(FAILED(r.hr));
  EXPECT_EQ(r.FirstDesc(), u"'To' case Summer is does not exist");
  EXPECT_TRUE(ChainHas(r, u"Src=\"IGXDBObjectStore::GetCaseId\"")) << Narrow(r.description);
}

TEST_F(CopyObjectCaseTest, AFailingObjectFailsTheRequestAndEarlierCopiesStay) {
  RequestResult r =
      Run(u"CopyObjectCase", u"<CopyObjectCase MultipleOIDs=\"7 99\" FromCaseName=\"Base\" ToCaseName=\"Winter\"/>");
  EXPECT_EQ(r.hr, GXDB_E_OBJECTDELETED);
  EXPECT_EQ(r.source, u"VIVORizavuzUvov::CopyObjectCase");
  EXPECT_TRUE(ChainHas(r, u"Src=\"IGXDBObjectStore::GetObject\"")) << Narrow(r.description);
  EXPECT_EQ(Value(7, u"Duty", u"Winter"), u"1");

  r = Run(u"CopyObjectCase", u"<CopyObjectCase ObjectID=\"99\" FromCaseName=\"Base\" ToCaseName=\"Winter\"/>");
  EXPECT_EQ(r.hr, GXDB_E_OBJECTDELETED);
}

TEST_F(CopyObjectCaseTest, AnUnreadableGoverningCaseFailsThatObjectsCopy) {
  Fail("GXObject::GetGoverningCase", E_ACCESSDENIED, u"Governing case is hidden");
  RequestResult r =
      Run(u"CopyObjectCase", u"<CopyObjectCase ObjectID=\"10\" FromCaseName=\"GoverningCase\" ToCaseName=\"Winter\"/>");
  EXPECT_EQ(r.hr, E_ACCESSDENIED);
  EXPECT_EQ(r.FirstDesc(), u"Governing case is hidden");
  EXPECT_EQ(Calls("GXObject::CopyCaseValues"), 0u);
}

}  // namespace
