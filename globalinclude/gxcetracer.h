// The component's diagnostic tracer: a process-wide object that formats trace lines and hands the text, piece by
// piece, to the first hook of its hook list. Without a hook nothing is written anywhere.
//
//   GXCETracer::Instance().Trace(1, GXTraceEnter, u"VIVORizavuzUvov::ListCases");
//     -> pieces "&GXCE&", " >>>> Enter ", "VIVORizavuzUvov::ListCases", "()\n"  (only when level 1 > configured)
//   GXCETracer::Instance().TracePosition(GX_HERE, u"!!!! GXComException Error !!!!");
//     -> "dataservices/vivorizavuzuvov/listcases", "(", "57", ") : ", "!!!! GXComException Error !!!!", "\n"
//
// Levels: a line of level L is written only when L is greater than the configured level (0 "high", 1 "normal",
// the initial value, 2 "low", 3 "none"): level 0 lines are never written, level 3 lines (error records) are
// written unless the level is "none". Position lines are written whatever the level.
//
// Threads: the tracer is created under thread-safe one-time initialisation. Writing takes no lock (the service
// objects that trace are apartment-threaded); hooks are installed once, at configuration, before tracing
// starts in earnest.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/unknown.h"

// A source position: the file (as __FILE__ gives it) and the line of a raise or catch site, and for checked
// calls the text of the checked expression. Written in trace lines as the path relative to the repository root
// without its extension, e.g. "dataservices/vivorizavuzuvov/listcases(57)".
struct GXSourcePosition {
  const char* file = nullptr;
  int line = 0;
  const char* expression = nullptr;  // the checked expression (GX_CHECK), else NULL

  // "dataservices/vivorizavuzuvov/listcases": everything up to and including the repository root removed (the
  // root is found from this library's own location, else before the first of the folders platform/,
  // globalinclude/, dataservices/, host/, tools/, tests/, bench/, fuzz/), and the extension removed. Empty when
  // file is NULL.
  std::u16string Path() const;
};

// The position of the line where it is written.
#define GX_HERE (::GXSourcePosition{__FILE__, __LINE__, nullptr})
// The same with the text of an expression (used by the check macros).
#define GX_HERE_EXPR(text) (::GXSourcePosition{__FILE__, __LINE__, text})

// Trace levels (the configured threshold, and the level of a message).
constexpr int GXTraceHigh = 0;
constexpr int GXTraceNormal = 1;
constexpr int GXTraceLow = 2;
constexpr int GXTraceNone = 3;

// Kinds of levelled lines.
constexpr char16_t GXTraceEnter = u'>';  // " >>>> Enter <text>()\n"
constexpr char16_t GXTraceError = u'!';  // " !!!! <text>\n"
constexpr char16_t GXTraceInfo = u'.';   // " ....      <text>\n"

// A receiver of trace text. Write receives one piece of a line (a line arrives in several pieces). Each hook
// carries the link to the next hook of the tracer's list; the hook object is owned by whoever installed it and
// must be removed (RemoveHook) before it is destroyed.
class GXCETracerHook {
 public:
  virtual void Write(std::u16string_view text) = 0;

  GXCETracerHook* next = nullptr;  // list link, maintained by GXCETracer

 protected:
  GXCETracerHook() = default;
  GXCETracerHook(const GXCETracerHook&) = delete;
  GXCETracerHook& operator=(const GXCETracerHook&) = delete;
  virtual ~GXCETracerHook() = default;
};

class GXCETracer {
 public:
  // The one tracer of the process (created on first use, never destroyed, so tracing during process exit is
  // safe).
  static GXCETracer& Instance();

  int Level() const noexcept { return level_; }
  void SetLevel(int level) noexcept { level_ = level; }
  // "&GXCE&", written in front of every levelled line.
  std::u16string_view Tag() const noexcept { return tag_; }

  // Puts hook at the front of the list (only the first hook receives text). A hook already in the list is not
  // added twice.
  void AddHook(GXCETracerHook* hook) noexcept;
  // Takes hook out of the list; nothing when it is not in it.
  void RemoveHook(GXCETracerHook* hook) noexcept;
  GXCETracerHook* FirstHook() const noexcept { return first_; }

  // One levelled line (see the top of this file): nothing when level <= Level(); else the tag, then by kind
  // '>' " >>>> Enter ", text, "()\n"; '!' " !!!! ", text, "\n"; '.' " ....      ", text, "\n"; any other kind
  // nothing more. Each part is a separate piece.
  void Trace(int level, char16_t kind, std::u16string_view text);
  // One position line, whatever the level and without the tag: path, "(", line, ") : ", text (when not
  // empty), "\n", each a separate piece.
  void TracePosition(const GXSourcePosition& pos, std::u16string_view text = {});
  // Hands one piece to the first hook; dropped when there is none.
  void Write(std::u16string_view piece);

  // Tests only: level back to 1 and the hook list emptied (the hooks themselves are not touched).
  void ResetForTesting() noexcept;

 private:
  GXCETracer() = default;

  int level_ = GXTraceNormal;
  std::u16string_view tag_ = u"&GXCE&";  // a fixed field of 18 units on the original platform
  GXCETracerHook* first_ = nullptr;
};

// Tests only: a hook that records every piece it receives; installed at the front of the tracer's list while it
// lives.
class GXCETracerCaptureHook final : public GXCETracerHook {
 public:
  GXCETracerCaptureHook() { GXCETracer::Instance().AddHook(this); }
  ~GXCETracerCaptureHook() override { GXCETracer::Instance().RemoveHook(this); }

  void Write(std::u16string_view text) override { pieces.emplace_back(text); }
  // All pieces joined.
  std::u16string Text() const {
    std::u16string all;
    for (const auto& p : pieces) all += p;
    return all;
  }
  void Clear() { pieces.clear(); }

  std::vector<std::u16string> pieces;
};

struct IGXQHostContext;

// The data service's tracing: its journal hook and the one-time configuration from the host's settings.
class DataServiceGXCETracer {
 public:
  // Forwards every piece to the host's journal: IDispatch::Invoke(0xFFFF, IID_NULL, 2, 0, one VT_BSTR
  // positional argument holding the piece, no result / exception / argument-error requested); the result of
  // the call is ignored. Without a journal it does nothing.
  class CustomGXCETracerHook final : public GXCETracerHook {
   public:
    void Write(std::u16string_view text) override;

    IDispatch* Journal() const noexcept { return journal_.Get(); }
    void SetJournal(IDispatch* journal) noexcept { journal_ = journal; }
    bool Installed() const noexcept { return installed_; }
    // Puts the hook at the front of the tracer's list once; nothing when already installed.
    void Install() noexcept;

    ~CustomGXCETracerHook() override;  // takes itself out of the tracer's list

   private:
    friend class DataServiceGXCETracer;
    ComPtr<IDispatch> journal_;
    bool installed_ = false;
  };

  // The one hook of the process (created on first use under thread-safe one-time initialisation, destroyed at
  // process exit).
  static CustomGXCETracerHook& Hook();

  // Configures tracing from the host's settings, once per process (a process-wide flag makes later calls do
  // nothing; a NULL host does nothing and does not use up the one run):
  //   1. host->GetSettings; none (or a failure): stop.
  //   2. "TraceLevel::JournalTrace" equal to "yes" ignoring case: if the hook is not installed and has no
  //      journal, host->GetJournal into it; if it now has a journal, install it.
  //   3. "TraceLevel::General" ignoring case: "none" 3, "low" 2, "normal" 1, "high" 0; else unchanged.
  // Never throws; failures of the host's calls only skip the step.
  static void ConfigureOnce(IGXQHostContext* host) noexcept;
  // Whether the one-time configuration has run.
  static bool Configured() noexcept;

  // Tests only: clears the configured flag, releases the hook's journal and takes the hook out of the list.
  static void ResetForTesting() noexcept;
};
