// _com_error: the exception the platform's COM support code throws: an HRESULT and, optionally, the error
// object that describes it.
//
//   throw _com_error(hr, errorInfo.Detach());        // takes over the reference
//   catch (const _com_error& e) { e.Error(); e.Description(); ComPtr<IErrorInfo>::Attach(e.ErrorInfo()); }
//
// Like the platform's, it does not derive from std::exception.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include "platform/com/bstrptr.h"
#include "platform/com/errorinfo.h"

class _com_error {
 public:
  // Owns one reference on perrinfo: adopted as given, or a new one when fAddRef is true.
  explicit _com_error(HRESULT hr, IErrorInfo* perrinfo = nullptr, bool fAddRef = false) noexcept
      : hr_(hr), info_(perrinfo) {
    if (info_ && fAddRef) info_->AddRef();
  }
  _com_error(const _com_error& o) noexcept : hr_(o.hr_), info_(o.info_) {
    if (info_) info_->AddRef();
  }
  _com_error& operator=(const _com_error& o) noexcept {
    if (this != &o) {
      if (o.info_) o.info_->AddRef();
      if (info_) info_->Release();
      hr_ = o.hr_;
      info_ = o.info_;
    }
    return *this;
  }
  virtual ~_com_error() {
    if (info_) info_->Release();
  }

  HRESULT Error() const noexcept { return hr_; }
  // The error object with a new reference the caller releases; NULL when there is none.
  IErrorInfo* ErrorInfo() const noexcept {
    if (info_) info_->AddRef();
    return info_;
  }
  // The error object's description / source / help file; empty when there is no error object or text.
  BStr Description() const noexcept { return Text(&IErrorInfo::GetDescription); }
  BStr Source() const noexcept { return Text(&IErrorInfo::GetSource); }
  BStr HelpFile() const noexcept { return Text(&IErrorInfo::GetHelpFile); }
  DWORD HelpContext() const noexcept {
    DWORD c = 0;
    if (info_) (void)info_->GetHelpContext(&c);
    return c;
  }
  GUID Guid() const noexcept {
    GUID g = GUID_NULL;
    if (info_) (void)info_->GetGUID(&g);
    return g;
  }
  // The dispatch exception code carried in the HRESULT (0x80040200 + wCode), or 0.
  WORD WCode() const noexcept { return HRESULTToWCode(hr_); }
  static WORD HRESULTToWCode(HRESULT hr) noexcept {
    const ULONG u = static_cast<ULONG>(hr);
    return (u >= 0x80040200u && u <= 0x8004FFFFu) ? static_cast<WORD>(u - 0x80040200u) : 0;
  }
  // The platform's message: the system text (trailing CR LF removed), else "IDispatch error #%d" for a
  // dispatch exception code, else "Unknown error 0x%0lX".
  std::u16string ErrorMessage() const {
    if (BSTR sys = GetSystemMessageText(hr_)) {
      std::u16string text(sys, SysStringLen(sys));
      SysFreeString(sys);
      if (!text.empty() && text.back() == u'\n') {
        text.pop_back();
        if (!text.empty() && text.back() == u'\r') text.pop_back();
      }
      return text;
    }
    char buf[40];
    if (WORD w = WCode())
      std::snprintf(buf, sizeof buf, "IDispatch error #%d", static_cast<int>(w));
    else
      std::snprintf(buf, sizeof buf, "Unknown error 0x%0lX", static_cast<unsigned long>(static_cast<ULONG>(hr_)));
    return std::u16string(buf, buf + std::char_traits<char>::length(buf));
  }

 private:
  BStr Text(HRESULT (STDMETHODCALLTYPE IErrorInfo::*get)(BSTR*)) const noexcept {
    BStr out;
    if (info_ && FAILED((info_->*get)(out.put()))) out.Reset();
    return out;
  }

  HRESULT hr_;
  IErrorInfo* info_;
};

// Throws _com_error(hr) / _com_error(hr, perrinfo) (adopting the reference), as the platform's support
// functions do.
[[noreturn]] inline void _com_issue_error(HRESULT hr) { throw _com_error(hr); }
[[noreturn]] inline void _com_raise_error(HRESULT hr, IErrorInfo* perrinfo = nullptr) {
  throw _com_error(hr, perrinfo);
}
// Throws _com_error(hr) carrying the thread's error information when `punk` says (ISupportErrorInfo) that
// interface `riid` reports it.
[[noreturn]] inline void _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid) {
  IErrorInfo* info = nullptr;
  ISupportErrorInfo* support = nullptr;
  if (punk && SUCCEEDED(punk->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) &&
      support) {
    if (support->InterfaceSupportsErrorInfo(riid) == S_OK) {
      if (GetErrorInfo(0, &info) != S_OK) info = nullptr;
    }
    support->Release();
  }
  throw _com_error(hr, info);
}
