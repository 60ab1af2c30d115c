// Shared helpers of the writing tests.
#pragma once

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/com/com.h"

namespace writingtest {

// Takes the thread's error information and returns its description ("" when there is none).
inline std::u16string TakeErrorDescription() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return {};
  BSTR text = nullptr;
  if (FAILED(info->GetDescription(&text))) return {};
  std::u16string result = text ? std::u16string(text, SysStringLen(text)) : std::u16string();
  SysFreeString(text);
  return result;
}

// The single record that a failure with this message and HRESULT name leaves.
inline std::u16string Record(std::u16string_view desc, std::u16string_view hr) {
  return u"<GXError Desc=\"" + std::u16string(desc) + u"\" HR=\"" + std::u16string(hr) + u"\" />";
}

// A BSTR owned by the test.
struct TestBStr {
  explicit TestBStr(std::u16string_view s) : b(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
  ~TestBStr() { SysFreeString(b); }
  TestBStr(const TestBStr&) = delete;
  TestBStr& operator=(const TestBStr&) = delete;
  BSTR b;
};

// Switches the process locale to one with a decimal comma for the life of the object; Active() is false when
// no such locale could be set up (the caller skips).
class CommaLocale {
 public:
  CommaLocale() {
#ifdef GX_WRITING_TEST_LOCPATH
    setenv("LOCPATH", GX_WRITING_TEST_LOCPATH, 1);
#endif
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
      if (std::setlocale(LC_ALL, name)) {
        active_ = std::localeconv()->decimal_point[0] == ',';
        if (active_) return;
      }
    }
    std::setlocale(LC_ALL, "C");
  }
  ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
  bool Active() const { return active_; }

 private:
  bool active_ = false;
};

}  // namespace writingtest
