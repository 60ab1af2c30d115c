// A small data service with a map of its own, for testing the dispatch of the service base, and helpers that
// read the thread's error information.
#pragma once

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataservices/dataserviceinclude/dataserviceutils.h"
#include "globalinclude/gxcomexception.h"

// The thread's error information, taken off the thread (so each read sees only what the last call left).
struct ThreadError {
  bool present = false;
  std::u16string description;
  std::u16string source;
};
inline ThreadError TakeThreadError() {
  ThreadError e;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) == S_OK && info) {
    e.present = true;
    e.description = GXErrorInfoDescription(info.Get());
    e.source = GXErrorInfoSource(info.Get());
  }
  return e;
}
inline void SetThreadError(std::u16string_view description) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
  std::u16string text(description);
  create->SetDescription(text.data());
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(create.As(&info), S_OK);
  SetErrorInfo(0, info.Get());
}

// A name of exactly 127 characters: the longest a map entry holds.
inline constexpr char16_t kLongestName[] =
    u"A123456789B123456789C123456789D123456789E123456789F123456789G123456789H123456789I123456789J123456789"
    u"K123456789L123456789M123456";
static_assert(sizeof(kLongestName) / sizeof(char16_t) == 128);

class TestService final : public GXQDataServiceCoClass<TestService, ISupportErrorInfo> {
 public:
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID) override { return S_OK; }
  STDMETHOD(GetTypeInfoCount)(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  STDMETHOD(Register)(IGXQServiceRegistrar*) override { return S_OK; }
  STDMETHOD(RunMethod)(LONG, VARIANT, GXObject*, VARIANT, IGXQHostContext*, VARIANT*) override { return S_OK; }

  static const GXQDataServiceMapEntry<TestService>* GetDataServiceMap() {
    ++mapFetches;
    static constexpr GXQDataServiceMapEntry<TestService> map[] = {
        GX_DATASERVICE_ENTRY(TestService, u"ListCases", Record),
        GX_DATASERVICE_ENTRY(TestService, u"ListActiveHolds", FirstHolds),
        GX_DATASERVICE_ENTRY(TestService, u"Fail", Fail),
        GX_DATASERVICE_ENTRY(TestService, u"WriteXml", WriteXml),
        GX_DATASERVICE_ENTRY(TestService, u"PlainText", PlainText),
        GX_DATASERVICE_ENTRY(TestService, u"ListActiveHolds", SecondHolds),
        GX_DATASERVICE_ENTRY(TestService, u"PlainFail", PlainFail),
        GX_DATASERVICE_ENTRY(TestService, u"BareFail", BareFail),
        GX_DATASERVICE_ENTRY(TestService, u"Throw", Throw),
        GX_DATASERVICE_ENTRY(TestService, u"ThrowBadAlloc", ThrowBadAlloc),
        GX_DATASERVICE_ENTRY(TestService, kLongestName, Record),
        GX_DATASERVICE_END(TestService),
    };
    return map;
  }

  HRESULT Record(BSTR text) {
    calls.push_back(u"Record");
    texts.emplace_back(text ? text : u"");
    sawRequestContext = RequestContext() != nullptr;
    sawResponse = Response() != nullptr;
    return S_OK;
  }
  HRESULT FirstHolds(BSTR) {
    calls.push_back(u"FirstHolds");
    return S_OK;
  }
  HRESULT SecondHolds(BSTR) {
    calls.push_back(u"SecondHolds");
    return S_OK;
  }
  // Fails as a request handler does: its own named scope, a record, the chain left on the thread.
  HRESULT Fail(BSTR) {
    calls.push_back(u"Fail");
    GX_SCOPE(ex, u"VIVORizavuzUvov::Fail", 1);
    GX_TRY { ex.Fail(E_FAIL, u"No current session?"); }
    GX_CATCH_ALL(ex);
    return ex.Finish();
  }
  HRESULT WriteXml(BSTR) {
    calls.push_back(u"WriteXml");
    GX_SCOPE(ex, u"VIVORizavuzUvov::WriteXml", 1);
    GX_TRY {
      GX_CHECK(ex, AddAttribute(u"OID", LONG{5}));
      GX_CHECK(ex, WriteElement(u"Case"));
    }
    GX_CATCH_ALL(ex);
    return ex.Finish();
  }
  HRESULT PlainText(BSTR) {
    calls.push_back(u"PlainText");
    return SetResponseText(u"12");
  }
  // Fails the way a foreign component does: a plain description (and a source) on the thread.
  HRESULT PlainFail(BSTR) {
    calls.push_back(u"PlainFail");
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.put()))) return E_OUTOFMEMORY;
    std::u16string description(u"Disk \"quota\" exceeded"), source(u"Storage");
    create->SetDescription(description.data());
    create->SetSource(source.data());
    ComPtr<IErrorInfo> info;
    (void)create.As(&info);
    SetErrorInfo(0, info.Get());
    return E_ACCESSDENIED;
  }
  // Fails with no error information at all.
  HRESULT BareFail(BSTR) {
    calls.push_back(u"BareFail");
    return E_INVALIDARG;
  }
  HRESULT Throw(BSTR) {
    calls.push_back(u"Throw");
    GX_SCOPE(ex, u"VIVORizavuzUvov::Throw", 1);
    GX_TRY { throw std::runtime_error("unexpected"); }
    GX_CATCH_ALL(ex);
    return ex.Finish();
  }
  HRESULT ThrowBadAlloc(BSTR) {
    calls.push_back(u"ThrowBadAlloc");
    throw std::bad_alloc();
  }

  static inline int mapFetches = 0;
  std::vector<std::u16string> calls;
  std::vector<std::u16string> texts;
  bool sawRequestContext = false;
  bool sawResponse = false;

 private:
  friend class ComObject<TestService, ISupportErrorInfo>;
  TestService() = default;
  ~TestService() override = default;
};
