// The failure scope and the "<GXError " record chain (see gxcomexception.h).
#include "globalinclude/gxcomexception.h"

#include <exception>
#include <new>

#include "globalinclude/textcompare.h"
#include "platform/com/bstr.h"

namespace {

// Owns a BSTR received through an out-parameter.
struct OwnedBstr {
  BSTR p = nullptr;
  OwnedBstr() = default;
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  ~OwnedBstr() { SysFreeString(p); }
  std::u16string Text() const { return p ? std::u16string(p, SysStringLen(p)) : std::u16string(); }
};

constexpr std::u16string_view kRecordStart = u"<GXError ";
constexpr std::u16string_view kRecordEnd = u"/>";
constexpr std::u16string_view kSeparator = u"\r\n";

void TraceError(std::u16string_view text) { GXCETracer::Instance().Trace(3, GXTraceError, text); }

}  // namespace

// --- Record helpers -------------------------------------------------------------------------------------

std::u16string GXHResultName(HRESULT hr) {
  switch (hr) {
    case E_NOTIMPL: return u"E_NOTIMPL";
    case E_NOINTERFACE: return u"E_NOINTERFACE";
    case E_POINTER: return u"E_POINTER";
    case E_FAIL: return u"E_FAIL";
    case E_UNEXPECTED: return u"E_UNEXPECTED";
    case E_ACCESSDENIED: return u"E_ACCESSDENIED";
    case E_OUTOFMEMORY: return u"E_OUTOFMEMORY";
    case E_INVALIDARG: return u"E_INVALIDARG";
    default: return GXFormat(u"0x%lx", hr);
  }
}

std::u16string GXSystemMessage(HRESULT hr) {
  OwnedBstr text;
  text.p = GetSystemMessageText(hr);
  if (!text.p) return GXFormat(u"Unknown error 0x%0lX", hr);
  std::u16string message = text.Text();
  if (!message.empty() && message.back() == u'\n') {
    message.pop_back();
    if (!message.empty() && message.back() == u'\r') message.pop_back();
  }
  return message;
}

bool GXIsErrorRecordChain(std::u16string_view text) noexcept {
  constexpr std::u16string_view head = u"<GXError";
  return text.size() > head.size() && EqualsIgnoringAsciiCase(text.substr(0, head.size()), head);
}

std::u16string GXErrorChainDesc(std::u16string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n')) ++i;
  };
  while (i < n) {
    skipBlanks();
    if (EqualsIgnoringAsciiCase(text.substr(i, kRecordStart.size()), kRecordStart)) {
      i += kRecordStart.size();
      skipBlanks();
    }
    if (i >= n) break;
    if (text.substr(i).starts_with(kRecordEnd)) {
      i += kRecordEnd.size();
      continue;
    }
    const std::size_t eq = text.find(u'=', i);
    if (eq == std::u16string_view::npos) break;
    const std::u16string_view name = text.substr(i, eq - i);
    i = eq + 1;
    if (i < n && text[i] == u'"') ++i;
    const std::size_t close = text.find(u'"', i);
    const std::size_t end = close == std::u16string_view::npos ? n : close;
    const std::u16string_view value = text.substr(i, end - i);
    i = close == std::u16string_view::npos ? n : close + 1;
    if (EqualsIgnoringAsciiCase(name, u"Desc")) return std::u16string(value);
  }
  return {};
}

void GXAppendRecordAttribute(std::u16string& record, std::u16string_view name, std::u16string_view value) {
  record.append(name);
  record.append(u"=\"");
  for (char16_t c : value) record.push_back(c == u'"' ? u'\'' : c);
  record.append(u"\" ");
}

std::u16string GXErrorInfoDescription(IErrorInfo* info) {
  if (!info) return {};
  OwnedBstr text;
  if (FAILED(info->GetDescription(&text.p))) return {};
  return text.Text();
}

std::u16string GXErrorInfoSource(IErrorInfo* info) {
  if (!info) return {};
  OwnedBstr text;
  if (FAILED(info->GetSource(&text.p))) return {};
  return text.Text();
}

// --- The scope ---------------------------------------------------------------------------------------------

GXComException::GXComException(std::u16string_view scopeName, int traceLevel)
    : traceLevel_(traceLevel), ownName_(scopeName) {
  if (!ownName_.empty()) TraceEntry();
}

void GXComException::TraceEntry() const {
  GXCETracer& tracer = GXCETracer::Instance();
  if (traceLevel_ > tracer.Level()) tracer.Trace(traceLevel_, GXTraceEnter, ScopeName());
}

void GXComException::CopyFrom(const GXComException& o) {
  result_ = o.result_;
  errorInfo_ = o.errorInfo_;
  traceLevel_ = o.traceLevel_;
  ownName_.assign(o.ScopeName());
  borrowedName_ = nullptr;
  activity_ = o.activity_;
  origin_ = o.origin_;
}

GXComException::GXComException(const GXComException& o) { CopyFrom(o); }

GXComException& GXComException::operator=(const GXComException& o) {
  if (this != &o) CopyFrom(o);
  return *this;
}

std::u16string GXComException::Description() const { return GXErrorInfoDescription(errorInfo_.Get()); }

std::u16string GXComException::Source() const { return GXErrorInfoSource(errorInfo_.Get()); }

HRESULT GXComException::Take(HRESULT hr) {
  result_ = hr;
  errorInfo_.Reset();
  if (FAILED(hr)) (void)::GetErrorInfo(0, errorInfo_.put());
  return hr;
}

HRESULT GXComException::Check(HRESULT hr, const GXSourcePosition& pos) {
  if (FAILED(Take(hr))) FailAt(pos);
  return hr;
}

void GXComException::Raise() { throw GXComException(*this); }

void GXComException::RaiseWithRecord(const GXSourcePosition* pos, HRESULT hr, bool hasMessage,
                                     std::u16string message) {
  origin_ = pos ? *pos : GXSourcePosition{};
  AddRecord(pos, hr, hasMessage, message);
  Raise();
}

void GXComException::CreateErrorInformation(const std::u16string& description,
                                            const std::u16string* explicitSource) {
  std::u16string source;
  if (explicitSource) source = *explicitSource;
  else if (HasName()) source = ScopeName();
  else source = GXErrorInfoSource(errorInfo_.Get());

  ComPtr<ICreateErrorInfo> create;
  ComPtr<IErrorInfo> info;
  if (SUCCEEDED(::CreateErrorInfo(create.put())) && create) {
    // The setters take non-const strings on the platform but only read them.
    (void)create->SetSource(const_cast<LPOLESTR>(source.c_str()));
    (void)create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
    (void)create.As(&info);
  }
  // Without a new error object nothing is attached: the result alone is returned.
  errorInfo_ = info;
  (void)::SetErrorInfo(0, errorInfo_.Get());
}

void GXComException::AddRecord(const GXSourcePosition* pos, HRESULT hr, bool hasMessage,
                               const std::u16string& message) {
  const HRESULT code = FAILED(hr) ? hr : result_;

  // The current description: the held error information's, else the thread's (taken into the scope).
  if (!errorInfo_) (void)::GetErrorInfo(0, errorInfo_.put());
  std::u16string current = GXErrorInfoDescription(errorInfo_.Get());
  if (current.empty() && FAILED(result_)) current = GXSystemMessage(result_);

  // A plain description of more than 8 characters becomes a record of its own (or is dropped when the scope
  // has not failed).
  if (current.size() > 8 && !GXIsErrorRecordChain(current))
    current = FAILED(result_) ? WrapForeignError() : std::u16string();

  std::u16string text;
  if (FAILED(code)) {
    if (pos) GXCETracer::Instance().TracePosition(*pos, u"!!!! GXComException Error !!!!");

    std::u16string desc;
    if (hasMessage) desc = message;
    else desc = GXIsErrorRecordChain(current) ? GXErrorChainDesc(current) : current;
    if (desc.empty()) {
      const std::u16string system = GXSystemMessage(code);
      desc = activity_.empty() ? system : GXFormat(u"Error while %ls (%ls)", activity_, system);
    }

    text = kRecordStart;
    if (!desc.empty()) GXAppendRecordAttribute(text, u"Desc", desc);
    if (!activity_.empty()) GXAppendRecordAttribute(text, u"Activity", activity_);
    GXAppendRecordAttribute(text, u"HR", GXHResultName(code));
    text += kRecordEnd;
    TraceError(text);
  }

  if (!current.empty()) {
    if (!text.empty()) text += kSeparator;
    text += current;
  }
  if (!text.empty()) CreateErrorInformation(text, nullptr);
  if (FAILED(code)) result_ = code;
}

std::u16string GXComException::WrapForeignError() {
  if (!FAILED(result_)) return {};
  const std::u16string source = GXErrorInfoSource(errorInfo_.Get());

  std::u16string text;
  ComPtr<IErrorRecords> records;
  ULONG count = 0;
  if (errorInfo_ && SUCCEEDED(errorInfo_->QueryInterface(uuidof<IErrorRecords>(), records.put_void())) &&
      records && SUCCEEDED(records->GetRecordCount(&count)) && count > 0) {
    for (ULONG i = 0; i < count; ++i) {
      ERRORINFO basic{};
      (void)records->GetBasicErrorInfo(i, &basic);
      ComPtr<IErrorInfo> info;
      (void)records->GetErrorInfo(i, LOCALE_SYSTEM_DEFAULT, info.put());
      const std::u16string desc = GXErrorInfoDescription(info.Get());
      std::u16string src = GXErrorInfoSource(info.Get());
      if (src.empty()) {
        OLECHAR iid[40] = {};
        if (StringFromGUID2(basic.iid, iid, 40) > 0) src = GXFormat(u"OLEDB Interface::%ls", iid);
        else src = u"OLEDB Interface::";
      }
      std::u16string record(kRecordStart);
      if (!desc.empty()) GXAppendRecordAttribute(record, u"Desc", desc);
      GXAppendRecordAttribute(record, u"Src", src);
      GXAppendRecordAttribute(record, u"HR", GXFormat(u"0x%lx", basic.hrError));
      record += kRecordEnd;
      TraceError(record);
      if (i > 0) text += kSeparator;
      text += record;
    }
  } else {
    const std::u16string desc = GXErrorInfoDescription(errorInfo_.Get());
    if (GXIsErrorRecordChain(desc)) return {};
    text = kRecordStart;
    GXAppendRecordAttribute(text, u"Desc", desc.empty() ? GXSystemMessage(result_) : desc);
    if (!source.empty()) GXAppendRecordAttribute(text, u"Src", source);
    GXAppendRecordAttribute(text, u"HR", GXHResultName(result_));
    text += kRecordEnd;
  }
  TraceError(text);
  CreateErrorInformation(text, source.empty() ? nullptr : &source);
  return text;
}

void GXComException::Rethrow() { RethrowImpl(false, {}); }

void GXComException::RethrowImpl(bool hasMessage, const std::u16string& message) {
  origin_ = GXSourcePosition{};
  if (!hasMessage && !HasName() && activity_.empty()) {
    if (errorInfo_ && GXIsErrorRecordChain(GXErrorInfoDescription(errorInfo_.Get())))
      (void)::SetErrorInfo(0, errorInfo_.Get());
    else
      (void)WrapForeignError();
  } else {
    AddRecord(nullptr, S_OK, hasMessage, message);
  }
  Raise();
}

void GXComException::FailPointer(bool hasMessage, const std::u16string& message) {
  origin_ = GXSourcePosition{};
  std::u16string desc;
  if (hasMessage) desc = message;
  else if (HasName()) desc = GXFormat(u"Invalid pointer passed to method %ls", ScopeName());
  if (desc.empty()) {
    const std::u16string system = GXSystemMessage(E_POINTER);
    desc = activity_.empty() ? system : GXFormat(u"Error while %ls (%ls)", activity_, system);
  }

  errorInfo_.Reset();
  (void)::SetErrorInfo(0, nullptr);
  result_ = E_POINTER;

  std::u16string record(kRecordStart);
  GXAppendRecordAttribute(record, u"Desc", desc);
  if (HasName()) GXAppendRecordAttribute(record, u"Src", ScopeName());
  if (!activity_.empty()) GXAppendRecordAttribute(record, u"Activity", activity_);
  GXAppendRecordAttribute(record, u"HR", GXHResultName(E_POINTER));
  record += kRecordEnd;
  TraceError(record);
  CreateErrorInformation(record, nullptr);
  Raise();
}

void GXComException::Merge(GXComException& caught, const GXSourcePosition& pos) {
  if (errorInfo_ && errorInfo_.Get() == caught.errorInfo_.Get()) {
    GXCETracer::Instance().TracePosition(pos, u"~~~~ Caught GXComException ~~~~");
    return;
  }
  errorInfo_ = std::move(caught.errorInfo_);
  caught.errorInfo_.Reset();
  result_ = caught.result_;
  caught.result_ = S_OK;
  if (HasName() || !activity_.empty()) AddRecord(nullptr, S_OK, false, {});
}

void GXComException::Merge(const _com_error& caught, const GXSourcePosition& pos) {
  const HRESULT hr = caught.Error();
  {
    ComPtr<IErrorInfo> carried = ComPtr<IErrorInfo>::Attach(caught.ErrorInfo());
    if (carried) (void)::SetErrorInfo(0, carried.Get());
  }
  GXComException converted;
  converted.AddRecord(&pos, hr, false, {});
  converted.result_ = hr;
  Merge(converted, pos);
}

void GXComException::TraceUnhandled(const GXSourcePosition& pos) {
  GXCETracer::Instance().TracePosition(pos, u"!!!! Unhandled Exception !!!!");
}

HRESULT GXComException::Finish() {
  if (errorInfo_) (void)::SetErrorInfo(0, errorInfo_.Get());
  return result_;
}

// --- COM entry points ----------------------------------------------------------------------------------

HRESULT GXHResultFromCaughtException(const GXSourcePosition& pos, std::u16string_view source) noexcept {
  HRESULT code = E_UNEXPECTED;
  try {
    std::u16string what;
    try {
      throw;
    } catch (GXComException& e) {
      if (e.Failed()) code = e.Result();  // kept even when memory runs out below
      GXComException boundary;
      boundary.Merge(e, pos);
      if (boundary.Failed()) {
        if (!GXIsErrorRecordChain(boundary.Description())) (void)boundary.WrapForeignError();
        return boundary.Finish();
      }
      // A thrown scope that holds no failure is still a fault: reported below like any other exception.
      code = E_UNEXPECTED;
    } catch (const _com_error& e) {
      if (FAILED(e.Error())) {
        code = e.Error();
        GXComException boundary(source, 0);
        boundary.Merge(e, pos);
        return boundary.Finish();
      }
    } catch (const std::bad_alloc& e) {
      code = E_OUTOFMEMORY;
      what = GXFormat(u"%ls", e.what());
    } catch (const std::exception& e) {
      what = GXFormat(u"%ls", e.what());
    } catch (...) {
    }
    GXComException::TraceUnhandled(pos);
    (void)::SetErrorInfo(0, nullptr);  // nothing from earlier on this thread belongs to this failure
    GXComException boundary(source, 0);
    if (what.empty()) boundary.Annotate(code, u"Unhandled exception");
    else boundary.Annotate(code, u"Unhandled exception (%ls)", what);
    return boundary.Finish();
  } catch (...) {
    return code;
  }
}
