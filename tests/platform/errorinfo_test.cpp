#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/com/bstrptr.h"
#include "platform/com/comerror.h"
#include "platform/com/comptr.h"
#include "platform/com/errorinfo.h"

namespace {

ComPtr<IErrorInfo> MakeError(const char16_t* source, const char16_t* description) {
  ComPtr<ICreateErrorInfo> create;
  EXPECT_EQ(CreateErrorInfo(create.put()), S_OK);
  EXPECT_EQ(create->SetSource(const_cast<LPOLESTR>(source)), S_OK);
  EXPECT_EQ(create->SetDescription(const_cast<LPOLESTR>(description)), S_OK);
  ComPtr<IErrorInfo> info;
  EXPECT_EQ(create.As(&info), S_OK);
  return info;
}

std::u16string DescriptionOf(IErrorInfo* info) {
  BStr d;
  EXPECT_EQ(info->GetDescription(d.put()), S_OK);
  return std::u16string(d.View());
}

TEST(ErrorInfo, ObjectKeepsWhatWasSet) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(create.As(&info), S_OK);
  BStr text;
  EXPECT_EQ(info->GetDescription(text.put()), S_OK);
  EXPECT_EQ(text.Get(), nullptr);  // nothing set yet

  EXPECT_EQ(create->SetSource(const_cast<LPOLESTR>(u"Scope")), S_OK);
  EXPECT_EQ(create->SetDescription(const_cast<LPOLESTR>(u"<GXError Desc=\"x\" />")), S_OK);
  EXPECT_EQ(create->SetHelpFile(const_cast<LPOLESTR>(u"help.chm")), S_OK);
  EXPECT_EQ(create->SetHelpContext(42), S_OK);
  EXPECT_EQ(create->SetGUID(IID_IDispatch), S_OK);

  EXPECT_EQ(info->GetSource(text.put()), S_OK);
  EXPECT_EQ(text.View(), u"Scope");
  EXPECT_EQ(DescriptionOf(info.Get()), u"<GXError Desc=\"x\" />");
  EXPECT_EQ(info->GetHelpFile(text.put()), S_OK);
  EXPECT_EQ(text.View(), u"help.chm");
  DWORD context = 0;
  EXPECT_EQ(info->GetHelpContext(&context), S_OK);
  EXPECT_EQ(context, 42u);
  GUID guid = GUID_NULL;
  EXPECT_EQ(info->GetGUID(&guid), S_OK);
  EXPECT_EQ(guid, IID_IDispatch);
  EXPECT_EQ(info->GetDescription(nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, TakingTheThreadsErrorClearsTheSlot) {
  ComPtr<IErrorInfo> none;
  EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_EQ(GetErrorInfo(0, none.put()), S_FALSE);
  EXPECT_EQ(none.Get(), nullptr);

  EXPECT_EQ(SetErrorInfo(0, MakeError(u"A", u"first").Get()), S_OK);
  EXPECT_EQ(SetErrorInfo(0, MakeError(u"B", u"second").Get()), S_OK);  // replaces (first is released)
  ComPtr<IErrorInfo> taken;
  ASSERT_EQ(GetErrorInfo(0, taken.put()), S_OK);
  EXPECT_EQ(DescriptionOf(taken.Get()), u"second");
  EXPECT_EQ(GetErrorInfo(0, none.put()), S_FALSE);
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, EachThreadHasItsOwnSlot) {
  ASSERT_EQ(SetErrorInfo(0, MakeError(u"main", u"main thread").Get()), S_OK);
  std::u16string seenByOther = u"unset";
  HRESULT otherFirst = E_FAIL;
  ComPtr<IErrorInfo> leftAtExit = MakeError(u"other", u"left at thread exit");
  std::thread other([&] {
    ComPtr<IErrorInfo> info;
    otherFirst = GetErrorInfo(0, info.put());
    (void)SetErrorInfo(0, MakeError(u"other", u"other thread").Get());
    if (GetErrorInfo(0, info.put()) == S_OK) seenByOther = DescriptionOf(info.Get());
    (void)SetErrorInfo(0, leftAtExit.Get());  // released when the thread ends
  });
  other.join();
  EXPECT_EQ(otherFirst, S_FALSE);
  EXPECT_EQ(seenByOther, u"other thread");
  EXPECT_EQ(leftAtExit.Detach()->Release(), 0u);  // the ended thread's slot kept no reference
  ComPtr<IErrorInfo> mine;
  ASSERT_EQ(GetErrorInfo(0, mine.put()), S_OK);
  EXPECT_EQ(DescriptionOf(mine.Get()), u"main thread");
}

struct MessageCase {
  HRESULT hr;
  const char16_t* text;  // nullptr: no system text
};

TEST(SystemMessage, EnglishTextsEndWithCrLf) {
  const MessageCase cases[] = {
      {S_OK, u"The operation completed successfully.\r\n"},
      {E_FAIL, u"Unspecified error\r\n"},
      {E_NOTIMPL, u"Not implemented\r\n"},
      {E_NOINTERFACE, u"No such interface supported\r\n"},
      {E_POINTER, u"Invalid pointer\r\n"},
      {E_UNEXPECTED, u"Catastrophic failure\r\n"},
      {E_ACCESSDENIED, u"Access is denied.\r\n"},
      {E_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation.\r\n"},
      {E_INVALIDARG, u"The parameter is incorrect.\r\n"},
      {DISP_E_TYPEMISMATCH, u"Type mismatch.\r\n"},
      {DISP_E_OVERFLOW, u"Out of present range.\r\n"},
      {DISP_E_BADVARTYPE, u"Bad variable type.\r\n"},
      {DISP_E_ARRAYISLOCKED, u"Memory is locked.\r\n"},
      {STG_E_ACCESSDENIED, u"Access Denied.\r\n"},
      {CLASS_E_NOAGGREGATION, u"Class does not support aggregation (or class object is remote)\r\n"},
      {CLASS_E_CLASSNOTAVAILABLE, u"ClassFactory cannot supply requested class\r\n"},
      {static_cast<HRESULT>(0x80041234u), nullptr},
      {static_cast<HRESULT>(0x80FF0001u), nullptr},
  };
  for (const MessageCase& c : cases) {
    BStr text = BStr::Attach(GetSystemMessageText(c.hr));
    if (c.text)
      EXPECT_EQ(text.View(), c.text) << std::hex << c.hr;
    else
      EXPECT_EQ(text.Get(), nullptr) << std::hex << c.hr;
  }
}

TEST(Guid, RegistryFormWithBraces) {
  OLECHAR buf[39];
  EXPECT_EQ(StringFromGUID2(IID_IDispatch, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), u"{00020400-0000-0000-C000-000000000046}");
  const GUID g = {0xDEADBEEF, 0xA1B2, 0x0C3D, {0xE4, 0xF5, 0x06, 0x17, 0x28, 0x39, 0x4A, 0x5B}};
  EXPECT_EQ(StringFromGUID2(g, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), u"{DEADBEEF-A1B2-0C3D-E4F5-061728394A5B}");
  EXPECT_EQ(StringFromGUID2(g, buf, 38), 0);
}

TEST(ComError, CarriesResultAndErrorObject) {
  ComPtr<IErrorInfo> info = MakeError(u"Src", u"described");
  _com_error e(E_ACCESSDENIED, info.Get(), true);
  _com_error copy = e;
  EXPECT_EQ(copy.Error(), E_ACCESSDENIED);
  EXPECT_EQ(copy.Description().View(), u"described");
  EXPECT_EQ(copy.Source().View(), u"Src");
  ComPtr<IErrorInfo> fromError = ComPtr<IErrorInfo>::Attach(copy.ErrorInfo());
  EXPECT_EQ(fromError.Get(), info.Get());
  EXPECT_EQ(copy.ErrorMessage(), u"Access is denied.");

  _com_error bare(static_cast<HRESULT>(0x80FF1234u));
  EXPECT_EQ(bare.ErrorInfo(), nullptr);
  EXPECT_EQ(bare.Description().Get(), nullptr);
  EXPECT_EQ(bare.ErrorMessage(), u"Unknown error 0x80FF1234");
  EXPECT_EQ(_com_error(static_cast<HRESULT>(0x80040205u)).ErrorMessage(), u"IDispatch error #5");
  EXPECT_THROW(_com_issue_error(E_FAIL), _com_error);
}

}  // namespace
