// "ListCases" against the embedded store.
#include "tests/cases/casefixture.h"
#include "tests/cases/storedouble.h"

namespace {

using ListCasesTest = CaseRequestTest;

constexpr std::u16string_view kGlobalCases =
    u"<Case ID=\"1\" CaseName=\"Base\"/><Case ID=\"2\" CaseName=\"Design\"/><Case ID=\"3\" CaseName=\"Winter\"/>"
    u"<Case ID=\"5\" CaseName=\"Scratch\"/><Case ID=\"12\" CaseName=\"Twelve\"/>";

std::u16string Listed(std::u16string_view cases) { return u"<ListCases>" + std::u16string(cases) + u"</ListCases>"; }

TEST_F(ListCasesTest, ListsTheStoreCasesThenTheRestrictedOnesEachOnce) {
  RequestResult r = Run(u"ListCases", u"<ListCases/>");
  ASSERT_EQ(r.hr, S_OK) << std::string(r.description.begin(), r.description.end());
  EXPECT_EQ(r.output, Listed(std::u16string(kGlobalCases) + u"<Case ID=\"4\" CaseName=\"Revamp\"/>"));
  EXPECT_FALSE(r.error);
}

TEST_F(ListCasesTest, RestrictedCasesFalseListsOnlyTheStoreCases) {
  RequestResult r = Run(u"ListCases", u"<ListCases RestrictedCases=\"false\"/>");
  EXPECT_EQ(r.output, Listed(kGlobalCases));
  EXPECT_EQ(Calls("IGXDBObjectStore::GetRestrictedCases"), 0u);
}

TEST_F(ListCasesTest, OneObjectAddsItsCasesNotYetWritten) {
  RequestResult r = Run(u"ListCases", u"<ListCases><ObjectId>10</ObjectId></ListCases>");
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.output, Listed(std::u16string(kGlobalCases) + u"<Case ID=\"4\" CaseName=\"Revamp\"/>"));
  EXPECT_EQ(Calls("IGXDBObjectStore::GetRestrictedCases"), 0u);
  EXPECT_EQ(Calls("GXObject::GetCases"), 1u);

  // An object outside the restricted case adds nothing; with RestrictedCases false it is not looked up.
  EXPECT_EQ(Run(u"ListCases", u"<ListCases><ObjectId>12</ObjectId></ListCases>").output, Listed(kGlobalCases));
  r = Run(u"ListCases", u"<ListCases RestrictedCases=\"false\"><ObjectId>99</ObjectId></ListCases>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(Calls("GXObject::GetCases"), 2u);
}

TEST_F(ListCasesTest, TwoObjectsListOnlyTheStoreCasesWithoutLookingThemUp) {
  RequestResult r = Run(u"ListCases", u"<ListCases><ObjectId>10</ObjectId><ObjectId>99</ObjectId></ListCases>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.output, Listed(kGlobalCases));
  EXPECT_EQ(Calls("IGXDBObjectStore::GetObject"), 0u);
}

TEST_F(ListCasesTest, StoreFailureBeforeAnythingIsWritten) {
  Fail("IGXDBObjectStore::GetCases", E_ACCESSDENIED, u"The case table is locked");
  RequestResult r = Run(u"ListCases", u"<ListCases/>");
  EXPECT_EQ(r.hr, E_ACCESSDENIED);
  EXPECT_EQ(r.output, u"");
  EXPECT_EQ(r.FirstDesc(), u"The case table is locked");
  EXPECT_EQ(r.source, u"VIVORizavuzUvov::ListCases");
}

TEST_F(ListCasesTest, FailureAfterOpeningLeavesWhatWasWrittenAndFails) {
  Fail("IGXDBObjectStore::GetCaseName", GXDB_E_OBJECTDELETED, u"Case 2 went away", 2);
  RequestResult r = Run(u"ListCases", u"<ListCases/>");
  EXPECT_EQ(r.hr, GXDB_E_OBJECTDELETED);
  EXPECT_EQ(r.output, u"<ListCases><Case ID=\"1\" CaseName=\"Base\"/>");
  EXPECT_TRUE(ChainHas(r, u"Activity=\"Parsing element ListCases(Ln 1, Col ")) << Narrow(r.description);
}

TEST_F(ListCasesTest, UnknownObjectFailsWithTheStoreError) {
  RequestResult r = Run(u"ListCases", u"<ListCases><ObjectId>99</ObjectId></ListCases>");
  EXPECT_EQ(r.hr, GXDB_E_OBJECTDELETED);
  EXPECT_TRUE(ChainHas(r, u"Src=\"IGXDBObjectStore::GetObject\"")) << Narrow(r.description);
}

TEST_F(ListCasesTest, AMisspeltRequestElementIsSkippedAndTheRequestSucceeds) {
  RequestResult r = Run(u"ListCases", u"<listcases/>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.output, u"");
  EXPECT_EQ(Calls("IGXDBObjectStore::GetCases"), 0u);
}

TEST_F(ListCasesTest, MalformedTextFailsWithTheReaderRecordUnderTheRequestScope) {
  RequestResult r = Run(u"ListCases", u"<ListCases>");
  EXPECT_TRUE(FAILED(r.hr));
  EXPECT_EQ(r.source, u"VIVORizavuzUvov::ListCases");
  EXPECT_EQ(r.FirstDesc().rfind(u"MSXML Fatal error: ", 0), 0u) << Narrow(r.description);
}

TEST_F(ListCasesTest, TheHandlerTracesItsEntryInPieces) {
  GXCETracer::Instance().SetLevel(GXTraceHigh);
  GXCETracerCaptureHook hook;
  Run(u"ListCases", u"<ListCases/>");
  GXCETracer::Instance().SetLevel(GXTraceNormal);
  const std::vector<std::u16string> entry = {u"&GXCE&", u" >>>> Enter ", u"VIVORizavuzUvov::ListCases", u"()\n"};
  ASSERT_GE(hook.pieces.size(), entry.size());
  EXPECT_EQ(std::vector<std::u16string>(hook.pieces.begin(), hook.pieces.begin() + 4), entry);
}

class ListCasesWithDoubleTest : public CaseRequestTest {
 protected:
  ComPtr<IGXDBObjectStore> StoreInterface() override {
    double_ = StoreDouble::Create(store_->ObjectStore());
    return ComPtr<IGXDBObjectStore>(double_.Get());
  }
  ComPtr<StoreDouble> double_;
};

TEST_F(ListCasesWithDoubleTest, TheSameIdTwiceInAListIsWrittenOnce) {
  double_->cases = std::optional<std::vector<LONG>>(std::vector<LONG>{2, 1, 2});
  RequestResult r = Run(u"ListCases", u"<ListCases RestrictedCases=\"0\"/>");
  EXPECT_EQ(r.output, Listed(u"<Case ID=\"2\" CaseName=\"Design\"/><Case ID=\"1\" CaseName=\"Base\"/>"));
}

TEST_F(ListCasesWithDoubleTest, ARestrictedCaseAlreadyAmongTheStoreCasesIsNotRepeated) {
  double_->cases = std::optional<std::vector<LONG>>(std::vector<LONG>{4, 1});
  RequestResult r = Run(u"ListCases", u"<ListCases/>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.output, Listed(u"<Case ID=\"4\" CaseName=\"Revamp\"/><Case ID=\"1\" CaseName=\"Base\"/>"));
  EXPECT_EQ(Calls("IGXDBObjectStore::GetRestrictedCases"), 1u);
  EXPECT_EQ(Calls("IGXDBObjectStore::GetCaseName"), 2u);  // each id once
}

TEST_F(ListCasesWithDoubleTest, NoArrayGivesAnEmptyListCasesElement) {
  double_->cases = std::optional<std::vector<LONG>>();
  RequestResult r = Run(u"ListCases", u"<ListCases RestrictedCases=\"false\"/>");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.output, u"<ListCases/>");
}

}  // namespace
