// Dispatch of requests by name through the service base: matching, the retry for unknown names, the per-request
// state, the end of the XML answer, the error information handed back, and the exception boundary.
#include <gtest/gtest.h>

#include <string>

#include "host/engine/host.h"
#include "platform/com/bstrptr.h"
#include "tests/service/testservice.h"

namespace {

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetErrorInfo(0, nullptr);
    service_ = TestService::Create();
    TestService::mapFetches = 0;
  }
  void TearDown() override { SetErrorInfo(0, nullptr); }

  // Runs one request on a fresh response of the host; the response stays readable afterwards.
  HRESULT Execute(std::u16string_view name, std::u16string_view text = u"") {
    request_ = host_.BeginRequest();
    BStr n(name), t(text);
    HRESULT hr = service_->Execute(n.Get(), t.Get(), request_.Get());
    host_.EndRequest();
    return hr;
  }
  gxhost::Response& LastResponse() { return *request_->ResponseObject(); }

  gxhost::Host host_;
  ComPtr<TestService> service_;
  ComPtr<gxhost::RequestContext> request_;
};

TEST_F(DispatchTest, RequestNameMatchesInAnyMixOfCase) {
  for (std::u16string_view name : {u"ListCases", u"listcases", u"LISTCASES", u"lIsTcAsEs"}) {
    TestService::mapFetches = 0;
    EXPECT_EQ(Execute(name, u"<ListCases/>"), S_OK) << std::string(name.begin(), name.end());
    EXPECT_EQ(TestService::mapFetches, 1);
  }
  EXPECT_EQ(service_->calls, std::vector<std::u16string>(4, u"Record"));
  EXPECT_EQ(service_->texts.back(), u"<ListCases/>");
}

TEST_F(DispatchTest, UnknownNameFailsAfterASecondScanWithoutCallingAHandler) {
  EXPECT_EQ(Execute(u"NoSuchRequest"), E_FAIL);
  ThreadError e = TakeThreadError();
  EXPECT_EQ(e.description, u"<GXError Desc=\"Data service request handler not found\" HR=\"E_FAIL\" />");
  EXPECT_TRUE(service_->calls.empty());
  EXPECT_EQ(TestService::mapFetches, 2);  // the map is scanned again after the pause
}

TEST_F(DispatchTest, NamesAreComparedWhole) {
  const std::u16string longest(kLongestName);
  EXPECT_EQ(Execute(longest), S_OK);
  const std::u16string withNul(u"ListCases\0x", 11);
  for (const std::u16string& name : {std::u16string(u"ListCase"), std::u16string(u"ListCasesX"),
                                     std::u16string(u" ListCases"), std::u16string(), longest + u"7", withNul}) {
    EXPECT_EQ(Execute(name), E_FAIL);
    TakeThreadError();
  }
  EXPECT_EQ(service_->calls.size(), 1u);
}

TEST_F(DispatchTest, NullRequestNameAndTextAreEmpty) {
  request_ = host_.BeginRequest();
  EXPECT_EQ(service_->Execute(nullptr, nullptr, request_.Get()), E_FAIL);
  host_.EndRequest();
  TakeThreadError();
  BStr name(u"ListCases");
  EXPECT_EQ(service_->Execute(name.Get(), nullptr, nullptr), S_OK);
  EXPECT_FALSE(service_->sawResponse);
}

TEST_F(DispatchTest, DuplicateNameResolvesToItsFirstEntry) {
  EXPECT_EQ(Execute(u"ListActiveHolds"), S_OK);
  EXPECT_EQ(Execute(u"listactiveholds"), S_OK);
  EXPECT_EQ(service_->calls, (std::vector<std::u16string>{u"FirstHolds", u"FirstHolds"}));
}

TEST_F(DispatchTest, ExecuteExAlwaysFailsWithTheSystemTextOfEFail) {
  const std::u16string expected = u"<GXError Desc=\"" + GXSystemMessage(E_FAIL) + u"\" HR=\"E_FAIL\" />";
  for (std::u16string_view name : {u"ListCases", u"NoSuchRequest"}) {
    request_ = host_.BeginRequest();
    BStr n(name);
    EXPECT_EQ(service_->ExecuteEx(n.Get(), nullptr, request_.Get(), 42), E_FAIL);
    host_.EndRequest();
    EXPECT_EQ(TakeThreadError().description, expected);
    EXPECT_EQ(service_->RequestContext(), nullptr);
    EXPECT_EQ(service_->Response(), nullptr);
  }
  EXPECT_TRUE(service_->calls.empty());
  EXPECT_EQ(TestService::mapFetches, 2);  // one scan each, no retry
}

TEST_F(DispatchTest, UnimplementedOperationsReturnNotImplWithoutErrorInformation) {
  IGXQDataService* s = service_.Get();
  for (HRESULT hr : {s->Reserved3(), s->Reserved4(), s->Reserved5(), s->Reserved7(), s->Reserved8(), s->Reserved9(),
                     s->Reserved10(), s->Reserved11()}) {
    EXPECT_EQ(hr, E_NOTIMPL);
  }
  EXPECT_FALSE(TakeThreadError().present);
}

TEST_F(DispatchTest, RequestStateIsHeldOnlyDuringTheCall) {
  EXPECT_EQ(Execute(u"ListCases"), S_OK);
  EXPECT_TRUE(service_->sawRequestContext);
  EXPECT_TRUE(service_->sawResponse);
  EXPECT_EQ(service_->RequestContext(), nullptr);
  EXPECT_EQ(service_->Response(), nullptr);

  EXPECT_EQ(Execute(u"Fail"), E_FAIL);
  EXPECT_EQ(service_->RequestContext(), nullptr);
  EXPECT_EQ(service_->Response(), nullptr);
  EXPECT_EQ(request_->RefCount(), 1u);  // only the test holds the context now
}

TEST_F(DispatchTest, XmlAnswerIsEndedAfterEverySuccessfulRequestOnceXmlWasWritten) {
  EXPECT_EQ(Execute(u"PlainText"), S_OK);
  EXPECT_EQ(LastResponse().EndXmlCalls(), 0);  // no XML written yet by this service
  EXPECT_EQ(LastResponse().Output(), u"12");

  EXPECT_EQ(Execute(u"WriteXml"), S_OK);
  EXPECT_EQ(LastResponse().BeginXmlCalls(), 1);
  EXPECT_EQ(LastResponse().EndXmlCalls(), 1);
  EXPECT_EQ(LastResponse().Output(), u"<Case OID=\"5\"/>");

  EXPECT_EQ(Execute(u"PlainText"), S_OK);  // plain text only, but the service keeps its attribute list
  EXPECT_EQ(LastResponse().EndXmlCalls(), 1);

  EXPECT_EQ(Execute(u"Fail"), E_FAIL);
  EXPECT_EQ(LastResponse().EndXmlCalls(), 0);
  TakeThreadError();

  EXPECT_EQ(Execute(u"WriteXml"), S_OK);  // the list is reused: no second BeginXml
  EXPECT_EQ(LastResponse().BeginXmlCalls(), 0);
}

TEST_F(DispatchTest, FailingHandlerLeavesItsChainAndSucceedingOneLeavesNone) {
  EXPECT_EQ(Execute(u"Fail"), E_FAIL);
  ThreadError e = TakeThreadError();
  EXPECT_EQ(e.description, u"<GXError Desc=\"No current session?\" HR=\"E_FAIL\" />");
  EXPECT_EQ(e.source, u"VIVORizavuzUvov::Fail");

  SetThreadError(u"left over from an earlier call");
  EXPECT_EQ(Execute(u"ListCases"), S_OK);
  EXPECT_FALSE(TakeThreadError().present);
}

TEST_F(DispatchTest, AHandlersPlainDescriptionIsWrappedIntoOneRecord) {
  EXPECT_EQ(Execute(u"PlainFail"), E_ACCESSDENIED);
  ThreadError e = TakeThreadError();
  EXPECT_EQ(e.description, u"<GXError Desc=\"Disk 'quota' exceeded\" Src=\"Storage\" HR=\"E_ACCESSDENIED\" />");
  EXPECT_EQ(e.source, u"Storage");

  // Without any description: one record with the system text of the HRESULT.
  EXPECT_EQ(Execute(u"BareFail"), E_INVALIDARG);
  EXPECT_EQ(TakeThreadError().description,
            u"<GXError Desc=\"" + GXSystemMessage(E_INVALIDARG) + u"\" HR=\"E_INVALIDARG\" />");
}

TEST_F(DispatchTest, EarlierDescriptionOnTheThreadNeverJoinsANewChain) {
  SetThreadError(u"left over from an earlier call");
  EXPECT_EQ(Execute(u"Fail"), E_FAIL);
  EXPECT_EQ(TakeThreadError().description, u"<GXError Desc=\"No current session?\" HR=\"E_FAIL\" />");

  SetThreadError(u"left over from an earlier call");
  EXPECT_EQ(Execute(u"NoSuchRequest"), E_FAIL);
  EXPECT_EQ(TakeThreadError().description,
            u"<GXError Desc=\"Data service request handler not found\" HR=\"E_FAIL\" />");
}

TEST_F(DispatchTest, ExceptionsNeverLeaveExecute) {
  struct Row {
    std::u16string_view name;
    HRESULT hr;
  };
  for (const Row& row : {Row{u"Throw", E_UNEXPECTED}, Row{u"ThrowBadAlloc", E_OUTOFMEMORY}}) {
    EXPECT_EQ(Execute(row.name), row.hr);
    ThreadError e = TakeThreadError();
    EXPECT_TRUE(e.present);
    EXPECT_NE(e.description.find(u"Unhandled exception"), std::u16string::npos);
    EXPECT_NE(e.description.find(GXHResultName(row.hr)), std::u16string::npos);
    EXPECT_EQ(service_->RequestContext(), nullptr);
    EXPECT_EQ(service_->Response(), nullptr);
  }
}

// --- Initialize, Terminate, FetchObject ------------------------------------------------------------------

TEST_F(DispatchTest, InitializeWithoutHostContextFailsAndKeepsNothing) {
  EXPECT_EQ(service_->Initialize(nullptr), E_POINTER);
  ThreadError e = TakeThreadError();
  EXPECT_EQ(e.description,
            u"<GXError Desc=\"Invalid pointer passed to method IGXQDataServiceImpl::Initialize\" "
            u"Src=\"IGXQDataServiceImpl::Initialize\" HR=\"E_POINTER\" />");
  EXPECT_EQ(service_->HostContext(), nullptr);
  EXPECT_EQ(service_->ObjectStore(), nullptr);
  EXPECT_EQ(service_->Metadata(), nullptr);
}

TEST_F(DispatchTest, InitializeKeepsTheHostContextUntilTerminate) {
  EXPECT_EQ(service_->Initialize(&host_.Context()), S_OK);
  EXPECT_EQ(service_->HostContext(), &host_.Context());
  EXPECT_FALSE(TakeThreadError().present);
  EXPECT_EQ(service_->Terminate(), S_OK);
  EXPECT_EQ(service_->HostContext(), nullptr);
  EXPECT_EQ(service_->ObjectStore(), nullptr);
  EXPECT_EQ(service_->Metadata(), nullptr);
}

TEST_F(DispatchTest, FetchObjectWithoutStoreFails) {
  ComPtr<GXObject> object;
  EXPECT_EQ(service_->FetchObject(1, object.put()), E_FAIL);
  EXPECT_EQ(object.Get(), nullptr);
  ThreadError e = TakeThreadError();
  EXPECT_EQ(e.description, u"<GXError Desc=\"Do not have access to object store\" HR=\"E_FAIL\" />");
  EXPECT_EQ(e.source, u"IGXQDataServiceImpl::FetchObject");
}

}  // namespace
