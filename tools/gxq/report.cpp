#include "tools/gxq/report.h"

#include <cstdio>

#include "host/store/faults.h"

namespace gxq {
namespace {

std::string Text(BSTR b) { return b ? Utf16ToUtf8(std::u16string_view(b, SysStringLen(b))) : std::string(); }

}  // namespace

std::string HResultText(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  std::string s = buf;
  std::string_view name = gxstore::HResultName(hr);
  if (!name.empty()) s += " " + std::string(name);
  return s;
}

void WriteError(std::ostream& err, HRESULT hr, IErrorInfo* info) {
  err << "error " << HResultText(hr) << '\n';
  if (!info) return;
  BSTR source = nullptr, description = nullptr;
  info->GetSource(&source);
  info->GetDescription(&description);
  std::string src = Text(source), desc = Text(description);
  SysFreeString(source);
  SysFreeString(description);
  if (!src.empty()) err << src << '\n';
  size_t start = 0;
  while (start < desc.size()) {
    size_t end = desc.find("\r\n", start);
    if (end == std::string::npos) end = desc.size();
    if (end > start) err << desc.substr(start, end - start) << '\n';
    start = end + 2;
  }
}

void WriteThreadError(std::ostream& err, HRESULT hr) {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK) info = nullptr;
  WriteError(err, hr, info);
  if (info) info->Release();
}

}  // namespace gxq
