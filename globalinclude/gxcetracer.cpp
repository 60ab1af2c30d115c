// The process-wide tracer, its line formats and the data service's journal hook.
#include "globalinclude/gxcetracer.h"

#include <array>
#include <charconv>
#include <new>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace {

// The repository root as this file's own path shows it ("/.../" before "globalinclude/gxcetracer.cpp"); empty
// when this file was compiled with a path that does not end that way.
std::string_view RepositoryRoot() {
  constexpr std::string_view self = __FILE__;
  constexpr std::string_view tail = "globalinclude/gxcetracer.cpp";
  if (self.size() > tail.size() && self.ends_with(tail)) return self.substr(0, self.size() - tail.size());
  return {};
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The part of `file` from the first top-level folder of the repository on.
std::string_view RelativeToRepository(std::string_view file) {
  const std::string_view root = RepositoryRoot();
  if (!root.empty() && file.starts_with(root)) return file.substr(root.size());
  static constexpr std::array<std::string_view, 8> kTopFolders = {"platform", "globalinclude", "dataservices", "host",
                                                                  "tools",    "tests",         "bench",        "fuzz"};
  std::size_t best = std::string_view::npos;
  for (std::string_view folder : kTopFolders) {
    for (std::size_t at = file.find(folder); at != std::string_view::npos; at = file.find(folder, at + 1)) {
      const bool startsComponent = at == 0 || IsSeparator(file[at - 1]);
      const std::size_t after = at + folder.size();
      const bool endsComponent = after < file.size() && IsSeparator(file[after]);
      if (startsComponent && endsComponent) {
        if (at < best) best = at;
        break;
      }
    }
  }
  return best == std::string_view::npos ? file : file.substr(best);
}

}  // namespace

std::u16string GXSourcePosition::Path() const {
  if (!file) return {};
  std::string_view rel = RelativeToRepository(file);
  const std::size_t slash = rel.find_last_of("/\\");
  const std::size_t dot = rel.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) rel = rel.substr(0, dot);
  std::u16string path;
  path.reserve(rel.size());
  for (char c : rel) path.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));  // source paths are ASCII
  return path;
}

GXCETracer& GXCETracer::Instance() {
  // Built in static storage and never destroyed: usable during process exit, and no heap block is left behind
  // when a module that links the tracer is unloaded.
  alignas(GXCETracer) static unsigned char storage[sizeof(GXCETracer)];
  static GXCETracer* const tracer = new (storage) GXCETracer();
  return *tracer;
}

void GXCETracer::AddHook(GXCETracerHook* hook) noexcept {
  if (!hook) return;
  for (GXCETracerHook* h = first_; h; h = h->next)
    if (h == hook) return;
  hook->next = first_;
  first_ = hook;
}

void GXCETracer::RemoveHook(GXCETracerHook* hook) noexcept {
  for (GXCETracerHook** link = &first_; *link; link = &(*link)->next) {
    if (*link == hook) {
      *link = hook->next;
      hook->next = nullptr;
      return;
    }
  }
}

void GXCETracer::Write(std::u16string_view piece) {
  if (first_) first_->Write(piece);
}

void GXCETracer::Trace(int level, char16_t kind, std::u16string_view text) {
  if (level <= level_) return;
  Write(tag_);
  switch (kind) {
    case GXTraceEnter:
      Write(u" >>>> Enter ");
      Write(text);
      Write(u"()\n");
      break;
    case GXTraceError:
      Write(u" !!!! ");
      Write(text);
      Write(u"\n");
      break;
    case GXTraceInfo:
      Write(u" ....      ");
      Write(text);
      Write(u"\n");
      break;
    default:
      break;
  }
}

void GXCETracer::TracePosition(const GXSourcePosition& pos, std::u16string_view text) {
  if (!first_) return;  // nothing would be written: skip building the path
  char digits[16];
  const auto r = std::to_chars(digits, digits + sizeof digits, pos.line);
  std::u16string line;
  for (char* p = digits; p != r.ptr; ++p) line.push_back(static_cast<char16_t>(*p));
  Write(pos.Path());
  Write(u"(");
  Write(line);
  Write(u") : ");
  if (!text.empty()) Write(text);
  Write(u"\n");
}

void GXCETracer::ResetForTesting() noexcept {
  level_ = GXTraceNormal;
  while (first_) RemoveHook(first_);
}

// --- The journal hook ------------------------------------------------------------------------------------

void DataServiceGXCETracer::CustomGXCETracerHook::Write(std::u16string_view text) {
  if (!journal_) return;
  BSTR piece = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!piece) return;  // out of memory: the piece is dropped, tracing never fails the caller
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = piece;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  (void)journal_->Invoke(0xFFFF, IID_NULL, 2, 0, &params, nullptr, nullptr, nullptr);
  SysFreeString(piece);
}

void DataServiceGXCETracer::CustomGXCETracerHook::Install() noexcept {
  if (installed_) return;
  GXCETracer::Instance().AddHook(this);
  installed_ = true;
}

DataServiceGXCETracer::CustomGXCETracerHook::~CustomGXCETracerHook() {
  GXCETracer::Instance().RemoveHook(this);
}

DataServiceGXCETracer::CustomGXCETracerHook& DataServiceGXCETracer::Hook() {
  static CustomGXCETracerHook hook;
  return hook;
}
