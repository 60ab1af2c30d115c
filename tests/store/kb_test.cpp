// Knowledge base: the rule and method behaviours declared in the model, run through RunRule and RunMethod.
#include "tests/store/store_fixture.h"

using namespace storetest;

namespace {

// A host context that answers the current case and the active document; everything else is unused here.
class FakeHost final : public ComObject<FakeHost, IGXQHostContext> {
 public:
  LONG currentCase = 0;
  ComPtr<GXObject> doc;
  STDMETHOD(GetObjectStore)(IGXDBObjectStore**) override { return E_NOTIMPL; }
  STDMETHOD(GetMetadata)(IGXDBMetadata**) override { return E_NOTIMPL; }
  STDMETHOD(GetResponse)(IGXQResponse**) override { return E_NOTIMPL; }
  STDMETHOD(GetTemplateService)(IGXQTemplateService**) override { return E_NOTIMPL; }
  STDMETHOD(GetSettings)(IGXQSettings**) override { return E_NOTIMPL; }
  STDMETHOD(GetSession)(IGXDBSession**) override { return E_NOTIMPL; }
  STDMETHOD(GetService)(BSTR, IUnknown**) override { return E_NOTIMPL; }
  STDMETHOD(GetCurrentCase)(LONG* c) override {
    *c = currentCase;
    return S_OK;
  }
  STDMETHOD(SetCurrentCase)(LONG) override { return E_NOTIMPL; }
  STDMETHOD(SetActiveDocument)(GXObject*) override { return E_NOTIMPL; }
  STDMETHOD(GetActiveDocument)(GXObject** d) override { return doc.CopyTo(d); }
  STDMETHOD(GetJournal)(IGXQJournal**) override { return E_NOTIMPL; }
  STDMETHOD(ReportWarning)(BSTR) override { return E_NOTIMPL; }
  STDMETHOD(CreateHold)(BSTR, VARIANT, GXObject**) override { return E_NOTIMPL; }
  STDMETHOD(ExchangeModeFlag)(VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHOD(GetCurrentProjectRef)(IGXDBProjectRef**) override { return E_NOTIMPL; }
};

// A response that records the text set on it.
class TextResponse final : public ComObject<TextResponse, IGXQResponse> {
 public:
  std::u16string text;
  STDMETHOD(SetText)(BSTR t) override {
    text = t ? std::u16string(t, SysStringLen(t)) : u"";
    return S_OK;
  }
  STDMETHOD(BeginXml)() override { return S_OK; }
  STDMETHOD(EndXml)() override { return S_OK; }
  STDMETHOD(CreateAttributeList)(IGXQAttributeList**) override { return E_NOTIMPL; }
  STDMETHOD(StartElement)(BSTR, IGXQAttributeList*) override { return E_NOTIMPL; }
  STDMETHOD(EndElement)(BSTR) override { return E_NOTIMPL; }
  STDMETHOD(WriteText)(BSTR) override { return E_NOTIMPL; }
  STDMETHOD(WriteElement)(BSTR, IGXQAttributeList*, BSTR) override { return E_NOTIMPL; }
};

}  // namespace

class Kb : public PlantTest {
 protected:
  VariantHolder Rule(std::u16string_view name, SAFEARRAY* args = nullptr, HRESULT expect = S_OK) {
    VariantHolder r;
    SAFEARRAY* a = args;
    EXPECT_EQ(os->RunRule(B(name).Get(), &a, r.put()), expect) << U8(name) << ": " << U8(TakeError().description);
    return r;
  }
};

TEST_F(Kb, ValueRulesAndTheirFlags) {
  auto r = Rule(u"CountEquipment");
  EXPECT_EQ(r.Type(), VT_I4);
  EXPECT_EQ(r.Get()->lVal, 4);
  r = Rule(u"DesignBasis");
  EXPECT_EQ(std::u16string(r.Get()->bstrVal), u"Design basis rev C, 2026-10");
  r = Rule(u"DesignEnvelope");
  ASSERT_EQ(r.Type(), VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(r.Get()->parray->rgsabound[0].cElements, 3u);
  SAFEARRAY* rules = nullptr;
  ASSERT_EQ(md->GetRules(VARIANT_FALSE, &rules), S_OK);
  LONG ub = -1;
  SafeArrayGetUBound(rules, 1, &ub);
  EXPECT_EQ(ub + 1, 8);  // the hidden rule is left out
  std::vector<std::pair<std::u16string, VARIANT_BOOL>> flags;
  for (LONG i = 0; i <= ub; ++i) {
    IUnknown* u = nullptr;
    SafeArrayGetElement(rules, &i, &u);
    ComPtr<IGXDBKBRule> k;
    u->QueryInterface(uuidof<IGXDBKBRule>(), k.put_void());
    u->Release();
    BSTR n = nullptr;
    k->GetName(&n);
    VARIANT_BOOL cf = 0;
    k->IsCaseFixed(&cf);
    flags.emplace_back(Text(n), cf);
  }
  SafeArrayDestroy(rules);
  EXPECT_EQ(flags[0], (std::pair<std::u16string, VARIANT_BOOL>{u"CountEquipment", VARIANT_TRUE}));
  EXPECT_EQ(flags[1], (std::pair<std::u16string, VARIANT_BOOL>{u"DesignBasis", 1}));  // a true other than -1
  ASSERT_EQ(md->GetRules(VARIANT_TRUE, &rules), S_OK);
  SafeArrayGetUBound(rules, 1, &ub);
  EXPECT_EQ(ub + 1, 9);
  SafeArrayDestroy(rules);
}

TEST_F(Kb, ArgumentsComeBack) {
  SAFEARRAY* args = SafeArrayCreateVector(VT_R8, 1, 2);
  LONG i = 1;
  double x = 2.5;
  SafeArrayPutElement(args, &i, &x);
  auto r = Rule(u"EchoArguments", args);
  ASSERT_EQ(r.Type(), VT_ARRAY | VT_R8);
  LONG lb = 0;
  SafeArrayGetLBound(r.Get()->parray, 1, &lb);
  EXPECT_EQ(lb, 1);
  double back = 0;
  SafeArrayGetElement(r.Get()->parray, &i, &back);
  EXPECT_EQ(back, 2.5);
  SafeArrayDestroy(args);  // the caller still owns its array
  r = Rule(u"EchoArguments");
  EXPECT_EQ(r.Type(), VT_EMPTY);
}

TEST_F(Kb, FailingRuleSetsItsHresultAndText) {
  Rule(u"RelieveLoads", nullptr, static_cast<HRESULT>(0x80041234u));
  VariantHolder r;
  SAFEARRAY* a = nullptr;
  ASSERT_EQ(os->RunRule(B(u"RelieveLoads").Get(), &a, r.put()), static_cast<HRESULT>(0x80041234u));
  auto e = TakeError();
  EXPECT_EQ(e.description, u"Relief load check: missing input 'FeedRate'");
  EXPECT_EQ(e.source, u"IGXDBObjectStore::RunRule");
  EXPECT_EQ(r.Type(), VT_EMPTY);
  EXPECT_EQ(os->RunRule(B(u"NoSuchRule").Get(), &a, r.put()), gxstore::GXDB_E_UNKNOWNNAME);
  EXPECT_EQ(TakeError().description, u"There is no rule 'NoSuchRule'");
}

TEST_F(Kb, ContextReportsTheHostsCaseAndDocument) {
  Rule(u"ReportContext", nullptr, gxstore::GXDB_E_REFUSED);  // no host attached
  auto host = FakeHost::Create();
  host->currentCase = 3;
  host->doc = Obj(600);
  store->SetHostContext(host.Get());
  auto r = Rule(u"ReportContext");
  EXPECT_EQ(std::u16string(r.Get()->bstrVal), u"CurrentCase=3;ActiveDocument=600");
  VariantHolder m;
  SAFEARRAY* a = nullptr;
  ASSERT_EQ(Obj(200)->RunMethod(B(u"ReportContext").Get(), &a, m.put()), S_OK);
  EXPECT_EQ(std::u16string(m.Get()->bstrVal), u"CurrentCase=3;ActiveDocument=600");
  store->SetHostContext(nullptr);
}

TEST_F(Kb, SetAttributeGoesThroughTheClaimRules) {
  Rule(u"MarkFeedPumpReviewed");
  VariantHolder v;
  Attr(Obj(100).Get(), u"Description")->GetValue(Empty(), Empty(), v.put());
  EXPECT_EQ(std::u16string(v.Get()->bstrVal), u"Reviewed (rule)");
  VariantHolder r;
  SAFEARRAY* a = nullptr;
  EXPECT_EQ(Obj(102)->RunMethod(B(u"MarkReviewed").Get(), &a, r.put()), gxstore::GXDB_E_NOTCLAIMED);  // not claimed
  TakeError();
  ASSERT_EQ(Obj(100)->RunMethod(B(u"MarkReviewed").Get(), &a, r.put()), S_OK);
  Attr(Obj(100).Get(), u"Description")->GetValue(Empty(), Empty(), v.put());
  EXPECT_EQ(std::u16string(v.Get()->bstrVal), u"Reviewed by process");
}

TEST_F(Kb, MethodsOfTheClassAndItsBases) {
  ComPtr<IGXDBClass> cls;
  Obj(200)->GetClass(cls.put());
  SAFEARRAY* ms = nullptr;
  ASSERT_EQ(cls->GetMethods(VARIANT_TRUE, &ms), S_OK);
  LONG ub = -1;
  SafeArrayGetUBound(ms, 1, &ub);
  EXPECT_EQ(ub + 1, 2);  // ReportContext (own) and StreamSummary (PipingSystem)
  SafeArrayDestroy(ms);
  ASSERT_EQ(cls->GetMethods(VARIANT_FALSE, &ms), S_OK);
  SafeArrayGetUBound(ms, 1, &ub);
  EXPECT_EQ(ub + 1, 1);
  SafeArrayDestroy(ms);
  VariantHolder r;
  SAFEARRAY* a = nullptr;
  ASSERT_EQ(Obj(200)->RunMethod(B(u"streamsummary").Get(), &a, r.put()), S_OK);
  EXPECT_EQ(r.Type(), VT_BSTR);
  EXPECT_EQ(Obj(200)->RunMethod(B(u"CheckNPSH").Get(), &a, r.put()), gxstore::GXDB_E_UNKNOWNNAME);
  EXPECT_EQ(TakeError().description, u"Class 'MaterialPipingSystem' has no method 'CheckNPSH'");
  ComPtr<IGXDBClass> vessel;
  md->GetClass(B(u"Vessel").Get(), vessel.put());
  ASSERT_EQ(vessel->GetMethods(VARIANT_TRUE, &ms), S_OK);
  EXPECT_EQ(ms, nullptr);  // no methods: no list
}

TEST_F(Kb, SelfWritingResultWritesItsOwnAnswer) {
  auto r = Rule(u"SelfReport");
  ASSERT_EQ(r.Type(), VT_DISPATCH);
  ComPtr<IGXQSelfWritingResult> w;
  ASSERT_EQ(r.Get()->pdispVal->QueryInterface(uuidof<IGXQSelfWritingResult>(), w.put_void()), S_OK);
  auto resp = TextResponse::Create();
  ASSERT_EQ(w->WriteTo(resp.Get()), S_OK);
  EXPECT_EQ(resp->text, u"<RuleReport Status=\"OK\" Items=\"4\"/>");
}
