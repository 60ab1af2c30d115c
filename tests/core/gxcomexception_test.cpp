#include "globalinclude/gxcomexception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/allocfail.h"
#include "platform/com/comerror.h"
#include "platform/com/utf.h"
#include "tests/core/tracerfixture.h"

namespace {

std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

ComPtr<IErrorInfo> MakeErrorInfo(std::u16string description, std::u16string source = {}) {
  ComPtr<ICreateErrorInfo> create;
  EXPECT_EQ(CreateErrorInfo(create.put()), S_OK);
  create->SetDescription(description.data());
  create->SetSource(source.data());
  ComPtr<IErrorInfo> info;
  EXPECT_EQ(create.As(&info), S_OK);
  return info;
}

void PutThreadError(std::u16string description, std::u16string source = {}) {
  ASSERT_EQ(SetErrorInfo(0, MakeErrorInfo(std::move(description), std::move(source)).Get()), S_OK);
}

struct ThreadError {
  bool present = false;
  std::string description;
  std::string source;
};

ThreadError TakeThreadError() {
  ComPtr<IErrorInfo> info;
  (void)GetErrorInfo(0, info.put());
  return {info != nullptr, U8(GXErrorInfoDescription(info.Get())), U8(GXErrorInfoSource(info.Get()))};
}

std::string SystemMessage(HRESULT hr) { return U8(GXSystemMessage(hr)); }

// GX_CHECK accepts only HRESULTs: a bool, a 64-bit long or an unsigned value does not compile.
template <class T>
concept Checkable = requires(T v) { GXVerifyHResult(v); };
static_assert(Checkable<HRESULT>);
static_assert(!Checkable<bool>);
static_assert(!Checkable<long>);
static_assert(!Checkable<unsigned>);
static_assert(!Checkable<ULONG>);

class ErrorModel : public TracerStateReset {};

// --- Records and scopes --------------------------------------------------------------------------------

TEST_F(ErrorModel, FailGivesTheExactRecordWithTheScopeAsSource) {
  GXCETracerCaptureHook trace;
  GXCETracer::Instance().SetLevel(GXTraceNone);  // position lines only
  GX_SCOPE(ex, u"VIVORizavuzUvov::AssignObjectCase", 1);
  GX_TRY { ex.Fail(E_FAIL, u"No current session?"); }
  GX_CATCH_ALL(ex);
  EXPECT_EQ(ex.Finish(), E_FAIL);

  const ThreadError e = TakeThreadError();
  EXPECT_EQ(e.description, R"(<GXError Desc="No current session?" HR="E_FAIL" />)");
  EXPECT_EQ(e.source, "VIVORizavuzUvov::AssignObjectCase");
  // Raised and caught by the same scope: no second record, only the catch-site line.
  EXPECT_EQ(trace.pieces.size(), 6u);
  EXPECT_EQ(U8(trace.pieces.at(4)), "~~~~ Caught GXComException ~~~~");
  EXPECT_EQ(U8(trace.pieces.at(0)), "tests/core/gxcomexception_test");
}

TEST_F(ErrorModel, EntryLineIsTracedAtTheScopesLevel) {
  GXCETracerCaptureHook trace;
  { GX_SCOPE(ex, u"VIVORizavuzUvov::ListCases", 1); }
  EXPECT_TRUE(trace.pieces.empty()) << "level 1 is not written at \"normal\"";
  GXCETracer::Instance().SetLevel(GXTraceHigh);
  { GX_SCOPE(ex, u"VIVORizavuzUvov::ListCases", 1); }
  { GX_SCOPE(ex, u"SAXSchemaParser::startElement()", 0); }
  { GX_SCOPE(ex, u"", 1); }
  EXPECT_EQ(U8(trace.Text()), "&GXCE& >>>> Enter VIVORizavuzUvov::ListCases()\n");
}

TEST_F(ErrorModel, InnerAndOuterScopesGiveTwoRecords) {
  auto inner = [] {
    GX_SCOPE(in, u"Inner::Read", 0);
    in.Fail(E_FAIL, u"Attribute %ls not found", u"Weight");
  };
  GX_SCOPE(out, u"VIVORizavuzUvov::CompareObjects", 1);
  out.SetActivity(u"Comparing 12");
  GX_TRY { inner(); }
  GX_CATCH_ALL(out);
  EXPECT_EQ(out.Finish(), E_FAIL);
  const ThreadError e = TakeThreadError();
  EXPECT_EQ(e.description,
            "<GXError Desc=\"Attribute Weight not found\" Activity=\"Comparing 12\" HR=\"E_FAIL\" />\r\n"
            "<GXError Desc=\"Attribute Weight not found\" HR=\"E_FAIL\" />");
  EXPECT_EQ(e.source, "VIVORizavuzUvov::CompareObjects");
}

TEST_F(ErrorModel, CatchingScopeAddsItsRecordOnlyWhenItHasANameOrAnActivity) {
  struct Row {
    const char16_t* name;
    const char16_t* activity;
    std::string want;
    std::string source;
  };
  const std::string inner = "<GXError Desc=\"Attribute Weight not found\" HR=\"E_FAIL\" />";
  const Row rows[] = {
      {u"Outer", u"", "<GXError Desc=\"Attribute Weight not found\" HR=\"E_FAIL\" />\r\n" + inner, "Outer"},
      {u"", u"Comparing 12",
       "<GXError Desc=\"Attribute Weight not found\" Activity=\"Comparing 12\" HR=\"E_FAIL\" />\r\n" + inner,
       "Inner::Read"},  // no name: the new error information keeps the source of the one it replaces
      {u"", u"", inner, "Inner::Read"},
  };
  for (const Row& row : rows) {
    Reset();
    GXCETracerCaptureHook trace;
    GXComException out(row.name, 0);
    out.SetActivity(row.activity);
    GX_TRY {
      GX_SCOPE(in, u"Inner::Read", 0);
      in.Fail(E_FAIL, u"Attribute %ls not found", u"Weight");
    }
    GX_CATCH_ALL(out);
    EXPECT_EQ(out.Finish(), E_FAIL);
    const ThreadError e = TakeThreadError();
    EXPECT_EQ(e.description, row.want) << U8(row.name) << "/" << U8(row.activity);
    EXPECT_EQ(e.source, row.source) << U8(row.name) << "/" << U8(row.activity);
    EXPECT_EQ(U8(trace.Text()).find("~~~~ Caught"), std::string::npos) << "raised by another scope";
  }
}

TEST_F(ErrorModel, UnnamedScopeKeepsTheSourceOfTheFailedCall) {
  // Source of new error information: the explicit one (the callee's, when a foreign error is wrapped), else the
  // scope name, else the source of the error information held.
  struct Row {
    std::u16string source;
    std::string want;
  };
  const Row rows[] = {{u"GXDB.Store", "GXDB.Store"}, {u"", ""}};
  for (const Row& row : rows) {
    Reset();
    PutThreadError(u"Object store is locked", row.source);
    GXComException ex;
    GX_TRY { GX_CHECK(ex, E_FAIL); }
    GX_CATCH_ALL(ex);
    EXPECT_EQ(ex.Finish(), E_FAIL);
    const ThreadError e = TakeThreadError();
    EXPECT_EQ(e.source, row.want);
    EXPECT_EQ(e.description.substr(0, e.description.find('\r')),
              "<GXError Desc=\"Object store is locked\" HR=\"E_FAIL\" />");
  }
}

TEST_F(ErrorModel, ChainReturnedThroughAnHResultGetsOneRecordMore) {
  auto callee = []() -> HRESULT {
    GX_SCOPE(ex, u"Store::GetObject", 0);
    GX_TRY { ex.Fail(E_INVALIDARG, u"No object %ld", LONG{1042}); }
    GX_CATCH_ALL(ex);
    return ex.Finish();
  };
  GX_SCOPE(ex, u"VIVORizavuzUvov::ObjectName", 1);
  GX_TRY { GX_CHECK(ex, callee()); }
  GX_CATCH_ALL(ex);
  EXPECT_EQ(ex.Finish(), E_INVALIDARG);
  EXPECT_EQ(TakeThreadError().description,
            "<GXError Desc=\"No object 1042\" HR=\"E_INVALIDARG\" />\r\n"
            "<GXError Desc=\"No object 1042\" HR=\"E_INVALIDARG\" />");
  EXPECT_EQ(ex.Origin().line > 0, true);
  EXPECT_STREQ(ex.Origin().expression, "callee()");
}

TEST_F(ErrorModel, ForeignDescriptionIsWrapped) {
  struct Row {
    std::u16string description;
    std::u16string source;
    std::string want;
  };
  const Row rows[] = {
      {u"Object store is locked", u"GXDB.Store",
       "<GXError Desc=\"Object store is locked\" HR=\"E_FAIL\" />\r\n"
       "<GXError Desc=\"Object store is locked\" Src=\"GXDB.Store\" HR=\"E_FAIL\" />"},
      {u"Object store is locked", u"",
       "<GXError Desc=\"Object store is locked\" HR=\"E_FAIL\" />\r\n"
       "<GXError Desc=\"Object store is locked\" HR=\"E_FAIL\" />"},
      {u"123456789", u"S", "<GXError Desc=\"123456789\" HR=\"E_FAIL\" />\r\n"
                           "<GXError Desc=\"123456789\" Src=\"S\" HR=\"E_FAIL\" />"},
      // Eight characters or fewer: not wrapped, kept as the last line of the chain.
      {u"12345678", u"S", "<GXError Desc=\"12345678\" HR=\"E_FAIL\" />\r\n12345678"},
      {u"Locked", u"S", "<GXError Desc=\"Locked\" HR=\"E_FAIL\" />\r\nLocked"},
  };
  for (const Row& row : rows) {
    Reset();
    PutThreadError(row.description, row.source);
    GX_SCOPE(ex, u"VIVORizavuzUvov::ListCases", 1);
    GX_TRY { GX_CHECK(ex, E_FAIL); }
    GX_CATCH_ALL(ex);
    EXPECT_EQ(ex.Finish(), E_FAIL);
    const ThreadError e = TakeThreadError();
    EXPECT_EQ(e.description, row.want) << U8(row.description);
    EXPECT_EQ(e.source, "VIVORizavuzUvov::ListCases");
  }
}

TEST_F(ErrorModel, WrappingWorksOnTheHeldErrorAndKeepsTheCalleesSource) {
  struct Row {
    HRESULT taken;
    std::u16string source;  // of the callee's error information
    std::string want;       // the text built (empty: nothing done)
    std::string newSource;  // of the error information held afterwards
  };
  const Row rows[] = {
      {E_FAIL, u"GXDB.Store", "<GXError Desc=\"Object store is locked\" Src=\"GXDB.Store\" HR=\"E_FAIL\" />",
       "GXDB.Store"},
      {E_FAIL, u"", "<GXError Desc=\"Object store is locked\" HR=\"E_FAIL\" />", "VIVORizavuzUvov::ListCases"},
      {S_FALSE, u"GXDB.Store", "", ""},  // not a failure: nothing is held, nothing is built
  };
  for (const Row& row : rows) {
    Reset();
    PutThreadError(u"Object store is locked", row.source);
    GX_SCOPE(ex, u"VIVORizavuzUvov::ListCases", 1);
    (void)ex.Take(row.taken);
    PutThreadError(u"Someone else's later failure", u"Other");  // the thread's, not the scope's
    EXPECT_EQ(U8(ex.WrapForeignError()), row.want);
    EXPECT_EQ(U8(ex.Description()), row.want);
    EXPECT_EQ(U8(ex.Source()), row.newSource);
    const ThreadError e = TakeThreadError();
    EXPECT_EQ(e.description, row.want.empty() ? "Someone else's later failure" : row.want)
        << "the new error information is also the thread's";
  }
}

TEST_F(ErrorModel, CheckTracesTheWrappedErrorThenThePositionThenItsRecord) {
  GXCETracerCaptureHook trace;
  PutThreadError(u"Object store is locked", u"GXDB.Store");
  GX_SCOPE(ex, u"VIVORizavuzUvov::ListCases", 1);  // its entry line (level 1) is not written at "normal"
  const int line = __LINE__;
  GX_TRY { GX_CHECK(ex, E_FAIL); }
  GX_CATCH_ALL(ex);
  (void)ex.Finish();
  const std::string at = "tests/core/gxcomexception_test(";
  EXPECT_EQ(U8(trace.Text()),
            "&GXCE& !!!! <GXError Desc=\"Object store is locked\" Src=\"GXDB.Store\" HR=\"E_FAIL\" />\n" +  //
                at + std::to_string(line + 1) + ") : !!!! GXComException Error !!!!\n" +                  //
                "&GXCE& !!!! <GXError Desc=\"Object store is locked\" HR=\"E_FAIL\" />\n" +               //
                at + std::to_string(line + 2) + ") : ~~~~ Caught GXComException ~~~~\n");
}

TEST_F(ErrorModel, QuotesBecomeApostrophesAndNothingElseIsEscaped) {
  GX_SCOPE(ex, u"S", 0);
  ex.SetActivity(u"Reading \"A\"");
  GX_TRY { ex.Fail(E_FAIL, u"%ls", u"say \"hi\" <a>&b"); }
  GX_CATCH_ALL(ex);
  (void)ex.Finish();
  EXPECT_EQ(TakeThreadError().description, "<GXError Desc=\"say 'hi' <a>&b\" Activity=\"Reading 'A'\" HR=\"E_FAIL\" />");
}

TEST_F(ErrorModel, HResultNames) {
  struct Row {
    ULONG hr;
    std::string want;
  };
  const Row rows[] = {
      {0x80004001, "E_NOTIMPL"},     {0x80004002, "E_NOINTERFACE"},  {0x80004003, "E_POINTER"},
      {0x80004005, "E_FAIL"},        {0x8000FFFF, "E_UNEXPECTED"},   {0x80070005, "E_ACCESSDENIED"},
      {0x8007000E, "E_OUTOFMEMORY"}, {0x80070057, "E_INVALIDARG"},   {0x80040E14, "0x80040e14"},
      {0x80020005, "0x80020005"},    {0x00000001, "0x1"},            {0x0000000A, "0xa"},
  };
  for (const Row& row : rows) EXPECT_EQ(U8(GXHResultName(static_cast<HRESULT>(row.hr))), row.want);
}

TEST_F(ErrorModel, SystemMessageHasNoLineEndAndUnknownCodesHaveAFallback) {
  EXPECT_EQ(SystemMessage(static_cast<HRESULT>(0x80041234u)), "Unknown error 0x80041234");
  EXPECT_EQ(SystemMessage(static_cast<HRESULT>(0x8004ABCDu)), "Unknown error 0x8004ABCD") << "upper-case hex";
  for (HRESULT hr : {E_FAIL, E_INVALIDARG, E_POINTER, E_OUTOFMEMORY}) {
    const std::string text = SystemMessage(hr);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');
  }

  GX_SCOPE(ex, u"S", 0);
  GX_TRY { ex.FailAt(GX_HERE, static_cast<HRESULT>(0x80041234u)); }
  GX_CATCH_ALL(ex);
  EXPECT_EQ(ex.Finish(), static_cast<HRESULT>(0x80041234u));
  EXPECT_EQ(TakeThreadError().description, "<GXError Desc=\"Unknown error 0x80041234\" HR=\"0x80041234\" />");
}

TEST_F(ErrorModel, NoDescriptionWithAnActivityUsesTheErrorWhileForm) {
  GX_SCOPE(ex, u"SAXSchemaParser::startElement()", 0);
  ex.SetActivity(u"Parsing element Case(Ln 1, Col 7)");
  GX_TRY { ex.FailAt(GX_HERE, E_FAIL); }
  GX_CATCH_ALL(ex);
  (void)ex.Finish();
  EXPECT_EQ(TakeThreadError().description,
            "<GXError Desc=\"Error while Parsing element Case(Ln 1, Col 7) (" + SystemMessage(E_FAIL) +
                ")\" Activity=\"Parsing element Case(Ln 1, Col 7)\" HR=\"E_FAIL\" />");
}

TEST_F(ErrorModel, FailedCallWithoutErrorInformationGetsTheSystemMessage) {
  GX_SCOPE(ex, u"VIVORizavuzUvov::ListCases", 1);
  GX_TRY { GX_CHECK(ex, E_ACCESSDENIED); }
  GX_CATCH_ALL(ex);
  EXPECT_EQ(ex.Finish(), E_ACCESSDENIED);
  const std::string record = "<GXError Desc=\"" + SystemMessage(E_ACCESSDENIED) + "\" HR=\"E_ACCESSDENIED\" />";
  EXPECT_EQ(TakeThreadError().description, record + "\r\n" + record);
}

TEST_F(ErrorModel, SuccessLeavesNothingAndChecksGiveTheSuccessCodeBack) {
  PutThreadError(u"left over from an earlier call");
  GX_SCOPE(ex, u"S", 0);
  HRESULT got = E_FAIL;
  GX_TRY { got = GX_CHECK(ex, S_FALSE); }
  GX_CATCH_ALL(ex);
  EXPECT_EQ(got, S_FALSE);
  EXPECT_EQ(ex.ErrorInfo(), nullptr);
  EXPECT_EQ(ex.Finish(), S_FALSE);
  EXPECT_EQ(TakeThreadError().description, "left over from an earlier call") << "Finish leaves the slot alone";
}

TEST_F(ErrorModel, AnnotateAddsARecordWithoutRaising) {
  GX_SCOPE(ex, u"VIVORizavuzUvov::RunRule", 1);
  ex.Annotate(E_INVALIDARG, u"Rule %ls has no body", u"R1");
  EXPECT_EQ(ex.Result(), E_INVALIDARG);
  ex.Annotate(u"Rule %ls skipped", u"R1");  // the scope's failure
  EXPECT_EQ(U8(ex.Description()),
            "<GXError Desc=\"Rule R1 skipped\" HR=\"E_INVALIDARG\" />\r\n"
            "<GXError Desc=\"Rule R1 has no body\" HR=\"E_INVALIDARG\" />");
  EXPECT_EQ(ex.Finish(), E_INVALIDARG);
}

TEST_F(ErrorModel, RethrowInAnUnnamedScopeOnlyMakesSureOfAChain) {
  struct Row {
    std::u16string thread;  // empty: nothing on the thread
    std::string want;
  };
  const Row rows[] = {
      {u"", "<GXError Desc=\"" + SystemMessage(E_FAIL) + "\" HR=\"E_FAIL\" />"},
      {u"Handler went wrong", "<GXError Desc=\"Handler went wrong\" Src=\"Callee\" HR=\"E_FAIL\" />"},
      {u"<GXError Desc=\"x\" HR=\"E_FAIL\" />", "<GXError Desc=\"x\" HR=\"E_FAIL\" />"},
  };
  for (const Row& row : rows) {
    Reset();
    if (!row.thread.empty()) PutThreadError(row.thread, u"Callee");
    GXComException ex;
    GX_TRY {
      ex.Take(E_FAIL);
      ex.Rethrow();
    }
    GX_CATCH_ALL(ex);
    EXPECT_EQ(ex.Finish(), E_FAIL);
    EXPECT_EQ(TakeThreadError().description, row.want);
  }
}

TEST_F(ErrorModel, RethrowInANamedScopeAddsARecord) {
  PutThreadError(u"<GXError Desc=\"inner\" HR=\"E_FAIL\" />");
  GX_SCOPE(ex, u"Named", 0);
  GX_TRY {
    ex.Take(E_FAIL);
    ex.Rethrow(u"While %ls", u"copying");
  }
  GX_CATCH_ALL(ex);
  (void)ex.Finish();
  EXPECT_EQ(TakeThreadError().description,
            "<GXError Desc=\"While copying\" HR=\"E_FAIL\" />\r\n<GXError Desc=\"inner\" HR=\"E_FAIL\" />");
}

TEST_F(ErrorModel, RunningOutOfStringMemoryNeverLosesTheResult) {
  const std::string full =
      "<GXError Desc=\"Object store is locked\" HR=\"E_FAIL\" />\r\n"
      "<GXError Desc=\"Object store is locked\" Src=\"GXDB.Store\" HR=\"E_FAIL\" />";
  std::string last;
  for (LONG n = 0; n < 64; ++n) {
    Reset();
    PutThreadError(u"Object store is locked", u"GXDB.Store");
    GxFailAllocationAfter(n);
    GX_SCOPE(ex, u"VIVORizavuzUvov::ListCases", 1);
    GX_TRY { GX_CHECK(ex, E_FAIL); }
    GX_CATCH_ALL(ex);
    const HRESULT hr = ex.Finish();
    GxFailAllocationAfter(-1);
    EXPECT_EQ(hr, E_FAIL) << "failing allocation " << n;
    last = TakeThreadError().description;
  }
  EXPECT_EQ(last, full) << "with enough memory the chain is complete";
}

// --- Pointer checks ------------------------------------------------------------------------------------

TEST_F(ErrorModel, CheckPointerBuildsOneRecordFromScratch) {
  struct Row {
    const char16_t* scope;
    const char16_t* activity;
    bool withMessage;
    std::string want;
  };
  const Row rows[] = {
      {u"VIVORizavuzUvov::ObjectName", u"", false,
       "<GXError Desc=\"Invalid pointer passed to method VIVORizavuzUvov::ObjectName\" "
       "Src=\"VIVORizavuzUvov::ObjectName\" HR=\"E_POINTER\" />"},
      {u"VIVORizavuzUvov::ObjectName", u"Step 2", true,
       "<GXError Desc=\"No store 7\" Src=\"VIVORizavuzUvov::ObjectName\" Activity=\"Step 2\" HR=\"E_POINTER\" />"},
      {u"", u"", false, "<GXError Desc=\"" + SystemMessage(E_POINTER) + "\" HR=\"E_POINTER\" />"},
      {u"", u"Step 3", false,
       "<GXError Desc=\"Error while Step 3 (" + SystemMessage(E_POINTER) + ")\" Activity=\"Step 3\" HR=\"E_POINTER\" />"},
  };
  for (const Row& row : rows) {
    Reset();
    PutThreadError(u"stale description that must not be appended");
    GXCETracerCaptureHook trace;
    GXComException ex(row.scope, 0);
    ex.SetActivity(row.activity);
    IUnknown* missing = nullptr;
    GX_TRY {
      if (row.withMessage) ex.CheckPointer(missing, u"No store %d", 7);
      else ex.CheckPointer(missing);
    }
    GX_CATCH_ALL(ex);
    EXPECT_EQ(ex.Finish(), E_POINTER);
    const ThreadError e = TakeThreadError();
    EXPECT_EQ(e.description, row.want);
    EXPECT_EQ(e.source, U8(row.scope));
    // The record is traced as an error line; there is no raise-site position line, only the catch site's.
    const std::string text = U8(trace.Text());
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "&GXCE& !!!! " + row.want + "\n");
    EXPECT_EQ(text.find("!!!! GXComException Error !!!!"), std::string::npos);
  }
}

TEST_F(ErrorModel, CheckPointerAcceptsSetPointers) {
  GX_SCOPE(ex, u"S", 0);
  ComPtr<IErrorInfo> info = MakeErrorInfo(u"x");
  int value = 0;
  EXPECT_NO_THROW(ex.CheckPointer(info));
  EXPECT_NO_THROW(ex.CheckPointer(&value, u"never %ls", u"used"));
  EXPECT_EQ(ex.Result(), S_OK);
}

// --- OLE DB error records --------------------------------------------------------------------------------

// An error object that also offers the OLE DB error-records interface, as an OLE DB provider's does.
class OleDbErrorObject final : public ComObject<OleDbErrorObject, IErrorInfo, IErrorRecords> {
 public:
  struct Record {
    HRESULT hr;
    IID iid;
    std::u16string description;
    std::u16string source;
  };
  std::vector<Record> records;

  STDMETHOD(GetGUID)(GUID* g) override {
    *g = GUID_NULL;
    return S_OK;
  }
  STDMETHOD(GetSource)(BSTR* s) override {
    *s = SysAllocString(u"Provider");
    return S_OK;
  }
  STDMETHOD(GetDescription)(BSTR* s) override {
    *s = SysAllocString(u"Provider failed (see records)");
    return S_OK;
  }
  STDMETHOD(GetHelpFile)(BSTR* s) override {
    *s = nullptr;
    return S_OK;
  }
  STDMETHOD(GetHelpContext)(DWORD* c) override {
    *c = 0;
    return S_OK;
  }
  STDMETHOD(AddErrorRecord)(ERRORINFO*, DWORD, DISPPARAMS*, IUnknown*, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetBasicErrorInfo)(ULONG i, ERRORINFO* info) override {
    if (i >= records.size()) return DB_E_BADRECORDNUM;
    *info = ERRORINFO{records[i].hr, 0, GUID_NULL, records[i].iid, 0};
    return S_OK;
  }
  STDMETHOD(GetCustomErrorObject)(ULONG, REFIID, IUnknown**) override { return E_NOTIMPL; }
  STDMETHOD(GetErrorInfo)(ULONG i, LCID, IErrorInfo** out) override {
    if (i >= records.size()) return DB_E_BADRECORDNUM;
    *out = MakeErrorInfo(records[i].description, records[i].source).Detach();
    return S_OK;
  }
  STDMETHOD(GetErrorParameters)(ULONG, DISPPARAMS*) override { return E_NOTIMPL; }
  STDMETHOD(GetRecordCount)(ULONG* n) override {
    *n = static_cast<ULONG>(records.size());
    return S_OK;
  }

 private:
  static constexpr HRESULT DB_E_BADRECORDNUM = static_cast<HRESULT>(0x80040E2Au);
};

TEST_F(ErrorModel, OleDbRecordsGiveOneRecordEach) {
  const IID rowsetIid = {0x0C733A7C, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
  auto provider = OleDbErrorObject::Create();
  provider->records = {
      {static_cast<HRESULT>(0x80040E14u), rowsetIid, u"Syntax error", u"SQL Provider"},
      {E_FAIL, rowsetIid, u"Statement \"x\" aborted", u""},
      {E_INVALIDARG, rowsetIid, u"", u"Other"},
  };
  ASSERT_EQ(SetErrorInfo(0, static_cast<IErrorInfo*>(provider.Get())), S_OK);

  GXCETracerCaptureHook trace;
  GX_SCOPE(ex, u"VIVORizavuzUvov::ListObjects", 1);
  GX_TRY { GX_CHECK(ex, static_cast<HRESULT>(0x80040E14u)); }
  GX_CATCH_ALL(ex);
  EXPECT_EQ(ex.Finish(), static_cast<HRESULT>(0x80040E14u));
  const std::string records =
      "<GXError Desc=\"Syntax error\" Src=\"SQL Provider\" HR=\"0x80040e14\" />\r\n"
      "<GXError Desc=\"Statement 'x' aborted\" Src=\"OLEDB Interface::{0C733A7C-2A1C-11CE-ADE5-00AA0044773D}\" "
      "HR=\"0x80004005\" />\r\n"
      "<GXError Src=\"Other\" HR=\"0x80070057\" />";
  const ThreadError e = TakeThreadError();
  EXPECT_EQ(e.description, "<GXError Desc=\"Syntax error\" HR=\"0x80040e14\" />\r\n" + records);
  EXPECT_EQ(e.source, "VIVORizavuzUvov::ListObjects");
  // Each record is traced as it is built, then the whole text of the wrapped error, then the scope's record.
  std::string want;
  for (std::size_t from = 0, to = 0; from < records.size(); from = to + 2) {
    to = std::min(records.find("\r\n", from), records.size());
    want += "&GXCE& !!!! " + records.substr(from, to - from) + "\n";
  }
  want += "&GXCE& !!!! " + records + "\n";
  want += "&GXCE& !!!! <GXError Desc=\"Syntax error\" HR=\"0x80040e14\" />\n";
  std::string lines;  // the levelled lines only (tag, " !!!! ", text, "\n"), without the position lines
  for (std::size_t i = 0; i + 3 < trace.pieces.size(); ++i)
    if (trace.pieces[i] == u"&GXCE&")
      lines += U8(trace.pieces[i] + trace.pieces[i + 1] + trace.pieces[i + 2] + trace.pieces[i + 3]);
  EXPECT_EQ(lines, want);
}

TEST_F(ErrorModel, ErrorObjectWithoutRecordsIsWrappedAsUsual) {
  auto provider = OleDbErrorObject::Create();  // offers the interface, holds no record
  ASSERT_EQ(SetErrorInfo(0, static_cast<IErrorInfo*>(provider.Get())), S_OK);
  GX_SCOPE(ex, u"S", 0);
  GX_TRY { GX_CHECK(ex, E_FAIL); }
  GX_CATCH_ALL(ex);
  (void)ex.Finish();
  EXPECT_EQ(TakeThreadError().description,
            "<GXError Desc=\"Provider failed (see records)\" HR=\"E_FAIL\" />\r\n"
            "<GXError Desc=\"Provider failed (see records)\" Src=\"Provider\" HR=\"E_FAIL\" />");
}

// --- _com_error ------------------------------------------------------------------------------------------

TEST_F(ErrorModel, ComErrorWithAChainKeepsIt) {
  GX_SCOPE(ex, u"VIVORizavuzUvov::RunMethod", 1);
  GX_TRY {
    throw _com_error(E_INVALIDARG,
                     MakeErrorInfo(u"<GXError Desc=\"Bad unit kg/x\" HR=\"E_INVALIDARG\" />", u"Stream").Detach());
  }
  GX_CATCH_ALL(ex);
  EXPECT_EQ(ex.Finish(), E_INVALIDARG);
  const ThreadError e = TakeThreadError();
  EXPECT_EQ(e.description,
            "<GXError Desc=\"Bad unit kg/x\" HR=\"E_INVALIDARG\" />\r\n"
            "<GXError Desc=\"Bad unit kg/x\" HR=\"E_INVALIDARG\" />\r\n"
            "<GXError Desc=\"Bad unit kg/x\" HR=\"E_INVALIDARG\" />");
  EXPECT_EQ(e.source, "VIVORizavuzUvov::RunMethod");
}

TEST_F(ErrorModel, ComErrorWithAPlainDescriptionDropsIt) {
  const std::string record = "<GXError Desc=\"" + SystemMessage(E_INVALIDARG) + "\" HR=\"E_INVALIDARG\" />";
  for (bool withInfo : {true, false}) {
    Reset();
    GXCETracerCaptureHook trace;
    GX_SCOPE(ex, u"VIVORizavuzUvov::RunMethod", 1);
    GX_TRY {
      if (withInfo) throw _com_error(E_INVALIDARG, MakeErrorInfo(u"A plain description", u"Stream").Detach());
      _com_issue_error(E_INVALIDARG);
    }
    GX_CATCH_ALL(ex);
    EXPECT_EQ(ex.Finish(), E_INVALIDARG);
    EXPECT_EQ(TakeThreadError().description, record + "\r\n" + record) << withInfo;
    EXPECT_NE(U8(trace.Text()).find("!!!! GXComException Error !!!!"), std::string::npos);
  }
}

// --- Other exceptions --------------------------------------------------------------------------------------

TEST_F(ErrorModel, OtherExceptionsAreTracedAndPassOnUnchanged) {
  GXCETracerCaptureHook trace;
  auto body = [] {
    GX_SCOPE(ex, u"S", 0);
    GX_TRY { throw std::runtime_error("boom"); }
    GX_CATCH_ALL(ex);
    return ex.Finish();
  };
  EXPECT_THROW((void)body(), std::runtime_error);
  EXPECT_NE(U8(trace.Text()).find(") : !!!! Unhandled Exception !!!!\n"), std::string::npos);
}

TEST_F(ErrorModel, ComEntryTurnsEscapingExceptionsIntoHResults) {
  struct Row {
    const char* what;
    void (*raise)();
    HRESULT want;
    std::string description;
  };
  const Row rows[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY,
       "<GXError Desc=\"Unhandled exception (std::bad_alloc)\" HR=\"E_OUTOFMEMORY\" />"},
      {"std::exception", [] { throw std::logic_error("broken invariant"); }, E_UNEXPECTED,
       "<GXError Desc=\"Unhandled exception (broken invariant)\" HR=\"E_UNEXPECTED\" />"},
      {"anything", [] { throw 42; }, E_UNEXPECTED, "<GXError Desc=\"Unhandled exception\" HR=\"E_UNEXPECTED\" />"},
      {"GXComException",
       [] {
         GX_SCOPE(ex, u"Inner", 0);
         ex.Fail(E_ACCESSDENIED, u"Project is read-only");
       },
       E_ACCESSDENIED, "<GXError Desc=\"Project is read-only\" HR=\"E_ACCESSDENIED\" />"},
      // Thrown without a failure code: still a failure at the boundary, never S_OK.
      {"GXComException without a failure", [] { throw GXComException(u"Inner", 0); }, E_UNEXPECTED,
       "<GXError Desc=\"Unhandled exception\" HR=\"E_UNEXPECTED\" />"},
      {"_com_error without a failure", [] { throw _com_error(S_FALSE); }, E_UNEXPECTED,
       "<GXError Desc=\"Unhandled exception\" HR=\"E_UNEXPECTED\" />"},
      {"_com_error", [] { _com_issue_error(E_NOTIMPL); }, E_NOTIMPL,
       "<GXError Desc=\"" + SystemMessage(E_NOTIMPL) + "\" HR=\"E_NOTIMPL\" />\r\n<GXError Desc=\"" +
           SystemMessage(E_NOTIMPL) + "\" HR=\"E_NOTIMPL\" />"},
  };
  for (const Row& row : rows) {
    Reset();
    GXCETracerCaptureHook trace;
    PutThreadError(u"stale description that must not be appended");
    auto entry = [&]() -> HRESULT {
      GX_COM_ENTRY_TRY {
        row.raise();
        return S_OK;
      }
      GX_COM_ENTRY_CATCH(u"VIVORizavuzUvov::Execute");
    };
    EXPECT_EQ(entry(), row.want) << row.what;
    const ThreadError e = TakeThreadError();
    EXPECT_EQ(e.description, row.description) << row.what;
    if (row.want == E_OUTOFMEMORY || row.want == E_UNEXPECTED) {
      EXPECT_EQ(e.source, "VIVORizavuzUvov::Execute");
      EXPECT_NE(U8(trace.Text()).find("!!!! Unhandled Exception !!!!"), std::string::npos);
    }
  }
}

// --- Chains ------------------------------------------------------------------------------------------------

TEST(GXErrorChain, RecognisingAndReadingTheFirstDesc) {
  struct Row {
    std::u16string text;
    bool chain;
    std::string desc;
  };
  const Row rows[] = {
      {u"<GXError Desc=\"a b\" HR=\"E_FAIL\" />", true, "a b"},
      {u"<gxerror desc=\"lower\" />", true, "lower"},
      {u"<GXError HR=\"E_FAIL\" Desc=\"later\" />", true, "later"},
      {u"<GXError Activity=\"x\" DESC=\"upper name\" />", true, "upper name"},
      {u"<GXError Desc=\"first\" />\r\n<GXError Desc=\"second\" />", true, "first"},
      {u"<GXError HR=\"E_FAIL\" />\r\n<GXError Desc=\"second\" />", true, ""},
      {u"  \t<GXError  Desc=\"blanks\" />", false, "blanks"},
      {u"<GXError Desc=\"unterminated", true, "unterminated"},
      {u"<GXError Desc", true, ""},
      {u"<GXError", false, ""},
      {u"<GXErrorX", true, ""},
      {u"Plain text", false, ""},
      {u"", false, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(GXIsErrorRecordChain(row.text), row.chain) << U8(row.text);
    EXPECT_EQ(U8(GXErrorChainDesc(row.text)), row.desc) << U8(row.text);
  }
}

TEST(GXErrorChain, RecordAttribute) {
  std::u16string record = u"<GXError ";
  GXAppendRecordAttribute(record, u"Desc", u"a\"b\"<&>");
  EXPECT_EQ(U8(record), "<GXError Desc=\"a'b'<&>\" ");
}

}  // namespace
