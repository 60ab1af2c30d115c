#include "globalinclude/gxcetracer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/utf.h"
#include "tests/core/tracerfixture.h"

namespace {

using Pieces = std::vector<std::u16string>;

class TracerTest : public TracerStateReset {};

TEST_F(TracerTest, StartsAtNormalWithTheTag) {
  EXPECT_EQ(GXCETracer::Instance().Level(), GXTraceNormal);
  EXPECT_EQ(GXCETracer::Instance().Tag(), u"&GXCE&");
  EXPECT_EQ(&GXCETracer::Instance(), &GXCETracer::Instance());
}

TEST_F(TracerTest, LineIsWrittenOnlyAboveTheConfiguredLevel) {
  GXCETracerCaptureHook hook;
  for (int configured = GXTraceHigh; configured <= GXTraceNone; ++configured) {
    for (int level = 0; level <= 3; ++level) {
      hook.Clear();
      GXCETracer::Instance().SetLevel(configured);
      GXCETracer::Instance().Trace(level, GXTraceError, u"record");
      EXPECT_EQ(!hook.pieces.empty(), level > configured) << "configured " << configured << " level " << level;
    }
  }
}

TEST_F(TracerTest, EachKindIsWrittenInPieces) {
  struct Row {
    char16_t kind;
    Pieces want;
  };
  const Row rows[] = {
      {GXTraceEnter, {u"&GXCE&", u" >>>> Enter ", u"VIVORizavuzUvov::ListCases", u"()\n"}},
      {GXTraceError, {u"&GXCE&", u" !!!! ", u"VIVORizavuzUvov::ListCases", u"\n"}},
      {GXTraceInfo, {u"&GXCE&", u" ....      ", u"VIVORizavuzUvov::ListCases", u"\n"}},
      {u'?', {u"&GXCE&"}},
  };
  GXCETracerCaptureHook hook;
  GXCETracer::Instance().SetLevel(GXTraceHigh);
  for (const Row& row : rows) {
    hook.Clear();
    GXCETracer::Instance().Trace(1, row.kind, u"VIVORizavuzUvov::ListCases");
    EXPECT_EQ(hook.pieces, row.want) << "kind " << static_cast<char>(row.kind);
  }
}

TEST_F(TracerTest, NormalLevelSkipsEntryLinesButWritesErrorRecords) {
  GXCETracerCaptureHook hook;
  GXCETracer::Instance().Trace(1, GXTraceEnter, u"VIVORizavuzUvov::ListCases");
  EXPECT_TRUE(hook.pieces.empty());
  GXCETracer::Instance().Trace(3, GXTraceError, u"<GXError HR=\"E_FAIL\" />");
  EXPECT_EQ(hook.Text(), u"&GXCE& !!!! <GXError HR=\"E_FAIL\" />\n");
}

TEST_F(TracerTest, WithoutAHookNothingIsWritten) {
  GXCETracer::Instance().SetLevel(GXTraceHigh);
  GXCETracer::Instance().Trace(3, GXTraceError, u"lost");
  GXCETracer::Instance().TracePosition(GX_HERE, u"lost too");
  GXCETracerCaptureHook late;  // installed afterwards: sees none of it
  EXPECT_TRUE(late.pieces.empty());
}

TEST_F(TracerTest, OnlyTheNewestHookReceivesText) {
  GXCETracerCaptureHook older;
  GXCETracerCaptureHook newer;
  EXPECT_EQ(GXCETracer::Instance().FirstHook(), &newer);
  EXPECT_EQ(newer.next, &older);
  GXCETracer::Instance().Trace(3, GXTraceInfo, u"x");
  EXPECT_FALSE(newer.pieces.empty());
  EXPECT_TRUE(older.pieces.empty());
}

TEST_F(TracerTest, HookIsNotAddedTwiceAndCanLeaveFromTheMiddle) {
  GXCETracerCaptureHook a;
  GXCETracerCaptureHook b;
  GXCETracerCaptureHook c;
  GXCETracer::Instance().AddHook(&a);  // already in the list: no change
  EXPECT_EQ(GXCETracer::Instance().FirstHook(), &c);
  GXCETracer::Instance().RemoveHook(&b);
  EXPECT_EQ(c.next, &a);
  EXPECT_EQ(a.next, nullptr);
  GXCETracer::Instance().RemoveHook(&b);  // not in the list: nothing
  EXPECT_EQ(c.next, &a);
}

TEST_F(TracerTest, PositionLineIgnoresTheLevelAndHasNoTag) {
  GXCETracerCaptureHook hook;
  GXCETracer::Instance().SetLevel(GXTraceNone);
  const GXSourcePosition pos = GX_HERE;
  GXCETracer::Instance().TracePosition(pos, u"!!!! GXComException Error !!!!");
  const Pieces want = {u"tests/core/gxcetracer_test", u"(", Utf8ToUtf16(std::to_string(pos.line)), u") : ",
                       u"!!!! GXComException Error !!!!", u"\n"};
  EXPECT_EQ(hook.pieces, want);

  hook.Clear();
  GXCETracer::Instance().TracePosition(GXSourcePosition{"/gx-elsewhere/tools/gxq/main.cpp", 7, nullptr});
  EXPECT_EQ(hook.Text(), u"tools/gxq/main(7) : \n");
}

// The checkout's root as the compiler names this file (empty when it names it relative to the root).
std::string CheckoutRoot() {
  const std::string self = __FILE__;
  const std::string tail = "tests/core/gxcetracer_test.cpp";
  return self.ends_with(tail) ? self.substr(0, self.size() - tail.size()) : std::string();
}

std::string PathOf(const std::string& file) {
  return Utf16ToUtf8((GXSourcePosition{file.c_str(), 1, nullptr}).Path());
}

TEST(GXSourcePosition, SourcesOfEveryTopFolderAreNamedFromTheCheckoutRoot) {
  // Wherever the checkout and the build folder live (CI builds a fresh clone elsewhere; the clone's own path may
  // hold folder names such as "host" or "tests"), a source is named by its path inside the checkout.
  const std::string root = CheckoutRoot();
  const char* const inside[] = {
      "dataservices/vivorizavuzuvov/listcases", "dataservices/dataserviceinclude/dataserviceutils",
      "globalinclude/saxschemaparser",          "platform/com/bstr",
      "platform/sax/saxreader",                 "host/engine/hostcontext",
      "host/store/faults",                      "tools/gxq/main",
      "tests/service/main_test",                "bench/store_load",
      "fuzz/schemaparser_fuzz",
  };
  for (const char* path : inside) EXPECT_EQ(PathOf(root + path + ".cpp"), path);
  EXPECT_EQ(PathOf(root + "globalinclude/gxcomexception.h"), "globalinclude/gxcomexception");
  EXPECT_EQ(Utf16ToUtf8(GX_HERE.Path()), "tests/core/gxcetracer_test");
}

TEST(GXSourcePosition, PathsOutsideTheCheckoutStartAtTheFirstTopFolder) {
  // None of these can lie in the checkout (their first folder is made up), so they show the fallback rule.
  struct Row {
    const char* file;
    std::u16string want;
  };
  const Row rows[] = {
      {"/gx-elsewhere/dataservices/vivorizavuzuvov/listcases.cpp", u"dataservices/vivorizavuzuvov/listcases"},
      {"/gx-elsewhere/x/globalinclude/gxcomexception.h", u"globalinclude/gxcomexception"},
      {"C:\\gx-elsewhere\\host\\engine\\response.cpp", u"host\\engine\\response"},
      {"platform/com/bstr.cpp", u"platform/com/bstr"},
      {"/gx-elsewhere/bench/store_load.cpp", u"bench/store_load"},
      {"/gx-elsewhere/gen/generated.cpp", u"/gx-elsewhere/gen/generated"},
      {"/gx-elsewhere/a.b/noextension", u"/gx-elsewhere/a.b/noextension"},
      {"/gx-elsewhere/hosting/tests/core/x.cpp", u"tests/core/x"},  // "hosting" is not the folder "host"
      {"/gx-elsewhere/tests/x/dataservices/y.cpp", u"tests/x/dataservices/y"},  // the first one wins
  };
  for (const Row& row : rows) EXPECT_EQ(PathOf(row.file), Utf16ToUtf8(row.want)) << row.file;
  EXPECT_EQ((GXSourcePosition{}).Path(), u"");
}

// A journal that records each Invoke exactly as it arrives.
class RecordingJournal final : public ComObject<RecordingJournal, IDispatch> {
 public:
  struct Call {
    DISPID dispid;
    IID riid;
    LCID lcid;
    WORD flags;
    UINT args;
    UINT named;
    bool namedIds;
    VARTYPE vt;
    std::u16string text;
    bool result, excep, argErr;
  };
  std::vector<Call> calls;

  STDMETHOD(GetTypeInfoCount)(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* p, VARIANT* result,
                    EXCEPINFO* excep, UINT* argErr) override {
    Call c{id, riid, lcid, flags, p->cArgs, p->cNamedArgs, p->rgdispidNamedArgs != nullptr, VT_EMPTY, {},
           result != nullptr, excep != nullptr, argErr != nullptr};
    if (p->cArgs == 1) {
      c.vt = p->rgvarg[0].vt;
      if (c.vt == VT_BSTR) c.text.assign(p->rgvarg[0].bstrVal, SysStringLen(p->rgvarg[0].bstrVal));
    }
    calls.push_back(c);
    return E_FAIL;  // ignored by the hook
  }
};

TEST_F(TracerTest, JournalHookForwardsEachPieceThroughInvoke) {
  auto journal = RecordingJournal::Create();
  auto& hook = DataServiceGXCETracer::Hook();
  hook.SetJournal(journal.Get());
  hook.Install();
  hook.Install();  // once only
  EXPECT_TRUE(hook.Installed());
  EXPECT_EQ(GXCETracer::Instance().FirstHook(), &hook);

  GXCETracer::Instance().Trace(3, GXTraceError, u"record");
  ASSERT_EQ(journal->calls.size(), 4u);
  const Pieces want = {u"&GXCE&", u" !!!! ", u"record", u"\n"};
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto& c = journal->calls[i];
    EXPECT_EQ(c.dispid, 0xFFFF);
    EXPECT_TRUE(c.riid == IID_NULL);
    EXPECT_EQ(c.lcid, 2u);
    EXPECT_EQ(c.flags, 0);
    EXPECT_EQ(c.args, 1u);
    EXPECT_EQ(c.named, 0u);
    EXPECT_FALSE(c.namedIds);
    EXPECT_EQ(c.vt, VT_BSTR);
    EXPECT_EQ(c.text, want[i]);
    EXPECT_FALSE(c.result || c.excep || c.argErr) << "nothing but the call itself is requested";
  }
}

TEST_F(TracerTest, JournalHookWithoutJournalDoesNothing) {
  auto& hook = DataServiceGXCETracer::Hook();
  hook.Install();
  GXCETracer::Instance().Trace(3, GXTraceError, u"record");  // no journal: dropped without harm
  EXPECT_EQ(hook.Journal(), nullptr);
}

}  // namespace
