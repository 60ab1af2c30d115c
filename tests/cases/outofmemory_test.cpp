// The case requests when memory runs out: every allocation of a request is failed in turn; the request must
// come back with a failure (or succeed when the allocation it lost did not matter) and never crash or leak.
#include "tests/cases/casefixture.h"

namespace {

using CaseRequestOutOfMemoryTest = CaseRequestTest;

TEST_F(CaseRequestOutOfMemoryTest, EveryAllocationFailureEndsCleanly) {
  struct Row {
    std::u16string_view name;
    std::u16string_view text;
    std::int32_t project = 2;  // the session's project: 2 Debottleneck (claims needed), 1 the as-built pre-project
  };
  const Row rows[] = {
      {u"ListCases", u"<ListCases><ObjectId>10</ObjectId></ListCases>"},
      {u"GetGoverningCase", u"<GetGoverningCase OID=\"10\"/>"},
      {u"AssignObjectCase", u"<AssignObjectCase ObjectID=\"10\" CaseName=\"Revamp\"/>"},
      // Requests that can be repeated after a run that failed late: the store ends in the same state.
      {u"SetGoverningCase", u"<SetGoverningCase CaseName=\"Winter\"/>"},
      {u"CopyObjectCase", u"<CopyObjectCase MultipleOIDs=\"10\" FromCaseName=\"Base\" ToCaseName=\"Winter\"/>", 1},
      {u"CheckForCopyObjectCase", u"<CheckForCopyObjectCase MultipleOIDs=\"10, 1\" FromCaseName=\"Base\" "
                                  u"ToCaseName=\"Design\"/>"},
  };
  for (const Row& row : rows) {
    UseProject(row.project);
    HRESULT hr = E_FAIL;
    int failedRuns = 0;
    for (LONG n = 0; n < 400 && hr != S_OK; ++n) {
      RequestResult r = Run(row.name, row.text, true, n);
      hr = r.hr;
      if (FAILED(hr)) {
        ++failedRuns;
        EXPECT_NE(hr, E_UNEXPECTED) << Narrow(row.name) << " " << n << " " << Narrow(r.description);
      }
    }
    EXPECT_EQ(hr, S_OK) << Narrow(row.name);
    EXPECT_GT(failedRuns, 0) << Narrow(row.name);  // the request does allocate, so some runs must fail
  }
}

}  // namespace
