// GXComException: the failure scope of every function that can fail, and the "<GXError " record chain that
// failures leave in the COM error information.
//
// A function opens one scope, checks every outside call through it, and closes it with Finish():
//
//   HRESULT GetGoverningCase(Main* service, BSTR text) {
//     GX_SCOPE(ex, u"VIVORizavuzUvov::GetGoverningCase", 1);   // entry trace line at level 1
//     GX_TRY {
//       ComPtr<GXObject> object;
//       GX_CHECK(ex, store->GetObject(oid, object.put()));     // raises at once on failure
//       if (!session) ex.Fail(E_FAIL, u"No current session?");
//       ...
//     }
//     GX_CATCH_ALL(ex);                                         // merge GXComException / _com_error, trace others
//     return ex.Finish();                                       // thread error information + result
//   }
//
// A raise throws a copy of the scope (GXComException is a plain value: copying takes a new reference on the
// error information). The catch blocks of GX_CATCH_ALL merge the caught copy back into the scope: a failure
// raised by the scope itself adds nothing, one raised by an inner scope gets this scope's record on top.
// Records are "<GXError " attributes "/>"; attributes "Desc", "Src", "Activity", "HR" in this order when
// present; a double quote in a value becomes an apostrophe, nothing else is escaped; records are separated by
// CR LF, newest first. Every record built is also traced at level 3 as an error line.
//
// Macro set (all statement-safe; each evaluates its arguments once):
//   GX_SCOPE(ex, name, level)   declares `GXComException ex(name, level)` (traces the entry when named)
//   GX_TRY { ... } GX_CATCH_ALL(ex);
//                               the three catches of every scope, in order: GXComException (merged, catch
//                               site recorded), _com_error (converted and merged), anything else (position
//                               line "!!!! Unhandled Exception !!!!" and rethrown unchanged)
//   GX_CHECK(ex, expr)          ex.Check(expr, position with file, line and the expression text); expr must
//                               be an HRESULT (not bool, not long); gives the (success) HRESULT back
//   GX_FAIL(ex, hr, fmt, ...)   ex.FailAt(GX_HERE, hr, fmt, ...): raise a new failure with a message
//   GX_COM_ENTRY_TRY { ... } GX_COM_ENTRY_CATCH(source);
//                               body of a COM entry point: any exception escaping it is traced and returned as
//                               an HRESULT (see GXHResultFromCaughtException)
//
// Messages: every parameter named `format` is a GXFormat format (gxformat.h). Text from outside (a name from a
// request, a description from the store) goes only into the arguments: ex.Fail(E_FAIL, u"%ls", text).
//
// Threads: a scope is local to one call and works through the calling thread's COM error slot.
// Memory: operations throw std::bad_alloc when memory runs out (not a GXComException); the catch-all passes it
// on and the COM entry catch turns it into E_OUTOFMEMORY.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "globalinclude/gxcetracer.h"
#include "globalinclude/gxformat.h"
#include "platform/com/comerror.h"
#include "platform/com/comptr.h"
#include "platform/com/errorinfo.h"

class GXComException {
 public:
  // Opens a scope: result S_OK, no error information. A named scope traces its entry line at traceLevel
  // (kind '>'); request handlers use level 1, parser internals level 0 (never written).
  explicit GXComException(std::u16string_view scopeName = {}, int traceLevel = 0);
  // The same for a name in an array that outlives the scope (a string literal, a static table): the name is
  // neither copied nor measured (unless its entry line is written), so that opening the scope costs next to
  // nothing; a copy of the scope (a raise) owns its name.
  template <std::size_t N>
  explicit GXComException(const char16_t (&scopeName)[N], int traceLevel = 0)
      : traceLevel_(traceLevel), borrowedName_(scopeName) {
    if (borrowedName_[0] != 0) TraceEntry();
  }

  GXComException(const GXComException& o);  // new reference on the error information
  GXComException& operator=(const GXComException& o);
  GXComException(GXComException&& o) : GXComException(static_cast<const GXComException&>(o)) {}
  GXComException& operator=(GXComException&& o) { return *this = static_cast<const GXComException&>(o); }
  ~GXComException() = default;

  // --- State --------------------------------------------------------------------------------------------
  HRESULT Result() const noexcept { return result_; }
  bool Failed() const noexcept { return FAILED(result_); }
  IErrorInfo* ErrorInfo() const noexcept { return errorInfo_.Get(); }
  int TraceLevel() const noexcept { return traceLevel_; }
  std::u16string_view ScopeName() const noexcept {
    return borrowedName_ ? std::u16string_view(borrowedName_) : std::u16string_view(ownName_);
  }
  const std::u16string& Activity() const noexcept { return activity_; }
  // What the scope is doing now (e.g. "Parsing element Case(Ln 1, Col 7)"); empty clears it.
  void SetActivity(std::u16string_view activity) { activity_ = activity; }
  // The description and source of the held error information (empty when none).
  std::u16string Description() const;
  std::u16string Source() const;
  // Where the latest raise of this scope happened (file NULL when it was raised without a position).
  const GXSourcePosition& Origin() const noexcept { return origin_; }

  // --- Checking calls -----------------------------------------------------------------------------------
  // Stores hr in the scope, dropping the error information held. On failure takes the thread's error
  // information into the scope and raises with FailAt(pos) (no message). Returns hr when it is a success
  // (so S_FALSE can be told from S_OK).
  HRESULT Check(HRESULT hr, const GXSourcePosition& pos);
  // As Check, without raising: stores hr, drops the error information held and, on failure, takes the
  // thread's error information into the scope. Returns hr. With Rethrow() this raises a failure that came
  // back through a COM boundary without adding a record when the scope is unnamed:
  //   ex.Take(hr); if (ex.Failed()) ex.Rethrow();
  HRESULT Take(HRESULT hr);

  // Adds a record with the formatted message (failure code hr, or the scope's when hr is a success) and
  // raises.
  template <class... Args>
  [[noreturn]] void Fail(HRESULT hr, std::u16string_view format, const Args&... args) {
    RaiseWithRecord(nullptr, hr, true, GXFormat(format, args...));
  }

  // As Fail, after writing the position line "!!!! GXComException Error !!!!". Without an HRESULT the scope's
  // current failure is used; without a message the description is derived from the current description
  // (its first "Desc"), else from the system message.
  [[noreturn]] void FailAt(const GXSourcePosition& pos) { RaiseWithRecord(&pos, result_, false, {}); }
  [[noreturn]] void FailAt(const GXSourcePosition& pos, HRESULT hr) { RaiseWithRecord(&pos, hr, false, {}); }
  template <class... Args>
  [[noreturn]] void FailAt(const GXSourcePosition& pos, HRESULT hr, std::u16string_view format,
                           const Args&... args) {
    RaiseWithRecord(&pos, hr, true, GXFormat(format, args...));
  }
  template <class... Args>
  [[noreturn]] void FailAt(const GXSourcePosition& pos, std::u16string_view format, const Args&... args) {
    RaiseWithRecord(&pos, result_, true, GXFormat(format, args...));
  }

  // Raises the scope's current failure (after a failed call whose error information was already taken).
  // Without a message, in a scope with neither name nor activity, only makes sure the held error information
  // carries a record chain; otherwise adds a record (no position) first.
  [[noreturn]] void Rethrow();
  template <class... Args>
  [[noreturn]] void Rethrow(std::u16string_view format, const Args&... args) {
    RethrowImpl(true, GXFormat(format, args...));
  }

  // Adds a record like Fail, without raising. Without an HRESULT the scope's result is the failure code; when
  // that is a success no record is built (only a foreign description held is dropped).
  template <class... Args>
  void Annotate(std::u16string_view format, const Args&... args) {
    AddRecord(nullptr, S_OK, true, GXFormat(format, args...));
  }
  template <class... Args>
  void Annotate(HRESULT hr, std::u16string_view format, const Args&... args) {
    AddRecord(nullptr, hr, true, GXFormat(format, args...));
  }

  // Nothing when p is set. Else: result E_POINTER, held and thread error information cleared, one record
  // "Desc" (the message; without one "Invalid pointer passed to method %ls" with the scope name, or, when the
  // scope has no name, the system message of E_POINTER, as "Error while %ls (%ls)" when the scope has an
  // activity), "Src" (scope name, when set), "Activity" (when set), "HR" E_POINTER, traced at level 3; new error
  // information with the scope name as source; raises. No position line is written.
  template <class P>
  void CheckPointer(const P& p) {
    if (!p) FailPointer(false, {});
  }
  template <class P, class... Args>
  void CheckPointer(const P& p, std::u16string_view format, const Args&... args) {
    if (!p) FailPointer(true, GXFormat(format, args...));
  }

  // --- Catch sites (normally through GX_CATCH_ALL) ------------------------------------------------------
  // Merges a caught GXComException. When it carries the very error object this scope holds, the scope raised
  // it itself: only the position line "~~~~ Caught GXComException ~~~~" is written. Else its error
  // information and result move into the scope (`caught` is left with neither) and, when the scope has a name
  // or an activity, a record repeating the innermost "Desc" is put on top.
  void Merge(GXComException& caught, const GXSourcePosition& pos);
  // Converts a caught _com_error (its error information, when it has one, is made the thread's; a record with
  // the exception's HRESULT is built at pos in an unnamed scope) and merges the result.
  void Merge(const _com_error& caught, const GXSourcePosition& pos);
  // Writes the position line "!!!! Unhandled Exception !!!!" (the caller rethrows).
  static void TraceUnhandled(const GXSourcePosition& pos);

  // --- Closing ------------------------------------------------------------------------------------------
  // Sets the held error information (if any) as the thread's error information; returns the result.
  [[nodiscard]] HRESULT Finish();

  // Makes sure the held error information carries a record chain: when the result is a failure and the held
  // description is not a chain, it is wrapped into records (OLE DB error records, one each; else one record
  // with "Desc", "Src" and "HR"), traced, and made the new error information (also the thread's). Returns the
  // text built, empty when nothing was done.
  std::u16string WrapForeignError();

 private:
  [[noreturn]] void RaiseWithRecord(const GXSourcePosition* pos, HRESULT hr, bool hasMessage,
                                    std::u16string message);
  void AddRecord(const GXSourcePosition* pos, HRESULT hr, bool hasMessage, const std::u16string& message);
  [[noreturn]] void RethrowImpl(bool hasMessage, const std::u16string& message);
  [[noreturn]] void FailPointer(bool hasMessage, const std::u16string& message);
  [[noreturn]] void Raise();
  // Replaces the held error information by a new object with `description` and the source rule (explicit,
  // else scope name, else the source of the held one); also makes it the thread's.
  void CreateErrorInformation(const std::u16string& description, const std::u16string* explicitSource);

  // The entry line, when the scope's level is written (the name is measured only then).
  void TraceEntry() const;
  // Copies the other scope's state, its name into ownName_.
  void CopyFrom(const GXComException& o);
  bool HasName() const noexcept { return borrowedName_ ? borrowedName_[0] != 0 : !ownName_.empty(); }

  HRESULT result_ = S_OK;
  ComPtr<IErrorInfo> errorInfo_;
  int traceLevel_ = 0;
  const char16_t* borrowedName_ = nullptr;  // the caller's array that outlives the scope; else the name is ownName_
  std::u16string ownName_;
  std::u16string activity_;
  GXSourcePosition origin_;
};

// --- Record helpers (shared with the parser and the service) ----------------------------------------------

// "E_FAIL" and the seven other symbolic names, else "0x" and lower-case hex without leading zeros
// ("0x80040e14").
[[nodiscard]] std::u16string GXHResultName(HRESULT hr);
// The system's message text for hr with one trailing LF (and a CR before it) removed; "Unknown error 0x%0lX"
// when the system has none.
[[nodiscard]] std::u16string GXSystemMessage(HRESULT hr);
// True when text is longer than 8 characters and starts with "<GXError" ignoring case.
[[nodiscard]] bool GXIsErrorRecordChain(std::u16string_view text) noexcept;
// The first "Desc" value of a record chain (name compared ignoring case); empty when there is none.
[[nodiscard]] std::u16string GXErrorChainDesc(std::u16string_view chain);
// Appends ` name="value" ` to a record being built, every double quote of value written as an apostrophe.
void GXAppendRecordAttribute(std::u16string& record, std::u16string_view name, std::u16string_view value);
// Description and source of an error object (empty for NULL or on failure).
// For a call whose result is deliberately not examined: when it failed, drops the error information it left on
// the thread, so that a later failure's chain never picks it up.
inline void GXDiscardFailure(HRESULT hr) noexcept {
  if (FAILED(hr)) SetErrorInfo(0, nullptr);
}
[[nodiscard]] std::u16string GXErrorInfoDescription(IErrorInfo* info);
[[nodiscard]] std::u16string GXErrorInfoSource(IErrorInfo* info);

// --- COM entry points ----------------------------------------------------------------------------------

// Call only inside a catch block: maps the exception being handled to an HRESULT and leaves error information
// on the thread. GXComException: its result and error information (made a record chain). _com_error: converted
// as at a catch site, in a scope named `source`. Anything else, and either of those two when it carries no
// failure code: the position line "!!!! Unhandled Exception !!!!" is traced, and a record "Desc" = "Unhandled
// exception" (with " (what)" for a std::exception), "HR" = E_OUTOFMEMORY for std::bad_alloc else E_UNEXPECTED,
// becomes the error information (source `source`). Never throws; when even that runs out of memory the code
// alone is returned (the exception's own failure code for a GXComException or _com_error).
[[nodiscard]] HRESULT GXHResultFromCaughtException(const GXSourcePosition& pos, std::u16string_view source) noexcept;

// Refuses at compile time anything that is not an HRESULT (bool, long, unsigned, ...): GX_CHECK takes the
// result of a COM call, not a truth value.
template <class T>
  requires std::is_same_v<T, HRESULT>
constexpr HRESULT GXVerifyHResult(T hr) noexcept {
  return hr;
}

// --- Macro set (see the top of this file) --------------------------------------------------------------

#define GX_SCOPE(ex, name, level) ::GXComException ex((name), (level))

#define GX_TRY try

#define GX_CATCH_ALL(ex)                            \
  catch (::GXComException & gx_caught_) {           \
    (ex).Merge(gx_caught_, GX_HERE);                \
  }                                                 \
  catch (const ::_com_error& gx_caught_) {          \
    (ex).Merge(gx_caught_, GX_HERE);                \
  }                                                 \
  catch (...) {                                     \
    ::GXComException::TraceUnhandled(GX_HERE);      \
    throw;                                          \
  }                                                 \
  static_assert(true, "require a semicolon")

#define GX_CHECK(ex, expr) ((ex).Check(::GXVerifyHResult(expr), GX_HERE_EXPR(#expr)))

#define GX_FAIL(ex, hr, ...) ((ex).FailAt(GX_HERE, (hr), __VA_ARGS__))

#define GX_COM_ENTRY_TRY try

#define GX_COM_ENTRY_CATCH(source)                             \
  catch (...) {                                                \
    return ::GXHResultFromCaughtException(GX_HERE, (source));  \
  }                                                            \
  static_assert(true, "require a semicolon")
