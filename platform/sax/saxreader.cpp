// The SAX reader over libexpat: UTF-16 in, UTF-16 callbacks out; namespace processing on, DTDs refused.
// The functions every parse runs are marked hot, so that they lie together and a parse's code covers few cache
// lines; what only failures and first uses need is kept out of their way (cold, out of line).
#include <expat.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/comerror.h"
#include "platform/sax/sax.h"
#include "platform/sax/saxattributes.h"
#include "platform/sax/saxtext.h"

namespace {

HRESULT g_creationFailure = S_OK;
bool g_utf8Events = true;

using gxsax::AppendName;
using gxsax::AppendUtf16;
using gxsax::Attributes;
using gxsax::AttrEntry;
using gxsax::kNsSep;
using gxsax::LocalNameSpan;
using gxsax::LocalNameOf;
using gxsax::NameParts;
using gxsax::PositionInUtf16;
using gxsax::ToUtf8;
using gxsax::U16Buf;
using gxsax::U8Buf;

class ParseRun;

class Locator final : public ComObject<Locator, ISAXLocator> {
 public:
  STDMETHOD(getColumnNumber)(int* pnColumn) override;
  STDMETHOD(getLineNumber)(int* pnLine) override;
  STDMETHOD(getPublicId)(const OLECHAR** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    return S_OK;
  }
  STDMETHOD(getSystemId)(const OLECHAR** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    return S_OK;
  }

  // While live, the position is worked out on demand from the run's current event.
  ParseRun* live = nullptr;
  int line = 1;
  int col = 1;

 private:
  void Resolve(int& l, int& c) const;
};

// Each thread keeps what a parse works with between parses (the expat parser, reset rather than freed, the
// buffers, the attribute collection and the locator), so that parsing a request allocates almost nothing and
// pays no system call for expat's hash salt. After a large text everything is freed instead, so that a hostile
// request leaves no big buffers behind. A parse started inside a callback of another finds the cache empty
// and makes its own.
constexpr size_t kKeepScratchBelowBytes = 64 * 1024;

// An open element's name: its parts in Scratch::openNames, which holds it from `base` on.
struct OpenName {
  size_t base;
  NameParts parts;
};

struct Scratch {
  XML_Parser parser = nullptr;
  U8Buf utf8;    // the text as UTF-8
  U16Buf event;  // names and character data of the current event
  // The names of the open elements, converted at their start tags: an end tag repeats the name of its start
  // tag (expat has checked it), so its name is not converted again.
  U16Buf openNames;
  std::vector<OpenName> open;
  gxsax::GrowBuf<SAXUtf8Attribute> utf8Attrs;  // the attributes of the current tag for a UTF-8 handler
  ComPtr<Attributes> attrs;
  ComPtr<Locator> locator;
  ~Scratch() {
    if (parser) XML_ParserFree(parser);
  }
};

// expat's memory on this thread: blocks of a few size classes are kept on free lists instead of going back to
// the C library, so that the frees of XML_ParserReset and the allocations of the next parse (hash entries,
// tags, pool blocks) are a push and a pop. Larger blocks, and blocks beyond the kept total, go to malloc and
// free. Each block starts with a header giving its class, so that a block can be freed or reused on any
// thread (a parser is used by one thread at a time but may be freed on another).
class BlockPool {
 public:
  static constexpr size_t kClasses = 8;  // payloads of 64, 128, ..., 8192 bytes
  static constexpr size_t kSmallest = 64;
  static constexpr size_t kKeptBytesLimit = 512 * 1024;  // what the free lists hold at most

  void* Allocate(size_t n) {
    const size_t c = ClassOf(n);
    if (c < kClasses && lists_[c]) {
      Header* h = lists_[c];
      lists_[c] = h->next;
      kept_ -= h->size;
      return h + 1;
    }
    const size_t payload = c < kClasses ? SizeOf(c) : n;
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + payload));
    if (!h) return nullptr;
    h->size = payload;
    return h + 1;
  }
  void Free(void* p) noexcept {
    if (!p) return;
    Header* h = static_cast<Header*>(p) - 1;
    const size_t c = ClassOf(h->size);
    if (c < kClasses && !closed_ && kept_ + h->size <= kKeptBytesLimit) {
      h->next = lists_[c];
      lists_[c] = h;
      kept_ += h->size;
      return;
    }
    std::free(h);
  }
  void* Reallocate(void* p, size_t n) {
    if (!p) return Allocate(n);
    Header* h = static_cast<Header*>(p) - 1;
    if (n <= h->size) return p;
    void* q = Allocate(n);
    if (!q) return nullptr;  // expat keeps the old block
    std::memcpy(q, p, h->size);
    Free(p);
    return q;
  }
  // From now on every block goes back to the C library (the thread is ending).
  void Close() noexcept {
    closed_ = true;
    for (Header*& l : lists_)
      while (l) std::free(std::exchange(l, l->next));
    kept_ = 0;
  }
  ~BlockPool() { Close(); }

 private:
  // Two words, so that the payload keeps malloc's alignment.
  struct Header {
    size_t size;   // payload bytes: the class size for a small block
    Header* next;  // while on a free list
  };
  static_assert(sizeof(Header) % alignof(std::max_align_t) == 0);
  // The class of the smallest size class that holds n bytes; kClasses when none does.
  static size_t ClassOf(size_t n) {
    if (n <= kSmallest) return 0;
    const size_t c = static_cast<size_t>(std::bit_width(n - 1)) - std::countr_zero(kSmallest);
    return c < kClasses ? c : kClasses;
  }
  static constexpr size_t SizeOf(size_t c) { return kSmallest << c; }

  Header* lists_[kClasses] = {};
  size_t kept_ = 0;
  bool closed_ = false;
};

struct ScratchCache {
  // Declared first, so destroyed last: the kept parser is freed into it.
  BlockPool pool;
  Scratch* kept = nullptr;  // owned
  ~ScratchCache() { delete kept; }
  std::uint64_t saltState = 0;
  // splitmix64 over a seed from the system: unpredictable salts without a system call per parse.
  unsigned long NextSalt() {
    if (saltState == 0) [[unlikely]]
      Seed();
    std::uint64_t z = (saltState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<unsigned long>(z ^ (z >> 31));
  }
  [[gnu::cold, gnu::noinline]] void Seed() {
    std::random_device rd;
    saltState = (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ 0x9E3779B97F4A7C15ull;
  }
};
thread_local ScratchCache t_cache;

[[gnu::hot]] void* PoolMalloc(size_t n) { return t_cache.pool.Allocate(n); }
void* PoolRealloc(void* p, size_t n) { return t_cache.pool.Reallocate(p, n); }
// expat frees every slot of its hash tables on a reset, most of them NULL: those return before the thread's
// cache is looked up.
[[gnu::hot]] void PoolFree(void* p) {
  if (p) t_cache.pool.Free(p);
}
constexpr XML_Memory_Handling_Suite kPoolMemory = {&PoolMalloc, &PoolRealloc, &PoolFree};

// The first parse on a thread, and a parse inside another's callback, make their own.
[[gnu::cold, gnu::noinline]] Scratch* NewScratch() { return new Scratch(); }
Scratch* AcquireScratch() {
  Scratch* s = std::exchange(t_cache.kept, nullptr);
  if (!s) [[unlikely]]
    s = NewScratch();
  return s;
}

[[gnu::cold, gnu::noinline]] void DropScratch(Scratch* s) noexcept { delete s; }
void ReleaseScratch(Scratch* s, size_t bytesRead) noexcept {
  if (bytesRead < kKeepScratchBelowBytes && !t_cache.kept) [[likely]]
    t_cache.kept = s;
  else
    DropScratch(s);
}

// The protocol encoding overrides any encoding declaration in the text: the text is already decoded. Names
// come as triplets (a reset keeps that setting, and clears the handlers).
[[gnu::cold, gnu::noinline]] XML_Parser CreateExpat(XML_Parser failed) {
  if (failed) XML_ParserFree(failed);
  const XML_Char sep[] = {kNsSep, '\0'};
  XML_Parser p = XML_ParserCreate_MM("UTF-8", &kPoolMemory, sep);
  if (p) XML_SetReturnNSTriplet(p, XML_TRUE);
  return p;
}
XML_Parser AcquireExpat(Scratch& s) {
  XML_Parser p = std::exchange(s.parser, nullptr);
  if (!p || !XML_ParserReset(p, "UTF-8")) [[unlikely]]
    p = CreateExpat(p);
  if (p) [[likely]]
    XML_SetHashSalt(p, t_cache.NextSalt());
  return p;
}

// expat takes a piece's length as an int and copies each piece into a buffer whose size must stay below
// INT_MAX: a long text goes in pieces of at most 64 MiB (a CR LF cut between two pieces is still one line
// end: expat keeps the CR until it sees what follows).
constexpr size_t kMaxPiece = size_t{1} << 26;

// One parse: the expat parser, the UTF-8 text and the callback plumbing.
class ParseRun {
 public:
  // utf8: the content handler's UTF-8 face, when the caller knows it; else, with askUtf8, the run asks the
  // content handler for it.
  ParseRun(ISAXContentHandler* content, ISAXContentHandlerUtf8* utf8, bool askUtf8, ISAXErrorHandler* errors,
           int chunkBytes)
      : content_(content), utf8Content_(content ? utf8 : nullptr), askUtf8_(askUtf8), errors_(errors),
        chunkBytes_(chunkBytes), scratch_(AcquireScratch()), utf8_(scratch_->utf8), buf_(scratch_->event) {}
  ~ParseRun();

  HRESULT Run(const char16_t* text, size_t n);

  // 1-based line and column of byte `off` of the UTF-8 text.
  void PositionOfByte(size_t off, int& line, int& col) const {
    line = 1;
    int c = 0;
    Advance(utf8_.data(), utf8_.data() + (off < utf8_.size() ? off : utf8_.size()), line, c);
    col = c + 1;
  }
  // Moves a (line, 0-based column) position over the bytes [p, e).
  static void Advance(const char* p, const char* e, int& line, int& c) {
    for (; p < e; ++p) {
      unsigned char b = static_cast<unsigned char>(*p);
      if (b == '\n' || b == '\r') {
        if (b == '\r' && p + 1 < e && p[1] == '\n') ++p;
        ++line;
        c = 0;
      } else if ((b & 0xC0) != 0x80) {
        ++c;
      }
    }
  }

  // Position just after the current content event (valid inside a content callback); asked for only on failures
  // and by a locator's holder.
  [[gnu::noinline]] void EventEnd(int& line, int& col) const {
    line = static_cast<int>(XML_GetCurrentLineNumber(parser_));
    int c = static_cast<int>(XML_GetCurrentColumnNumber(parser_));
    XML_Index begin = XML_GetCurrentByteIndex(parser_);
    int count = XML_GetCurrentByteCount(parser_);
    if (begin >= 0 && count > 0 && static_cast<size_t>(begin) + static_cast<size_t>(count) <= utf8_.size()) {
      const char* p = utf8_.data() + begin;
      Advance(p, p + count, line, c);
    }
    col = c + 1;
  }

 private:
  static ParseRun* Self(void* ud) { return static_cast<ParseRun*>(ud); }

  // Records the first failure of a content callback (with the text that describes it, empty for the reader's
  // own wording) and stops expat.
  [[gnu::cold, gnu::noinline]] void Stop(HRESULT hr, BStr text = BStr()) noexcept {
    if (SUCCEEDED(pending_)) {
      pending_ = hr;
      pendingText_ = text.Detach();
      EventEnd(failLine_, failCol_);
      havePos_ = true;
    }
    XML_StopParser(parser_, XML_FALSE);
  }
  // A callback that threw: an allocation failure is reported as one (whether the handler's or the reader's
  // own), a _com_error with its HRESULT and description, anything else as E_UNEXPECTED.
  [[gnu::cold, gnu::noinline]] void StopOnException() noexcept {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      Stop(E_OUTOFMEMORY, BStr::Attach(GetSystemMessageText(E_OUTOFMEMORY)));
    } catch (const _com_error& e) {
      BStr text = e.Description();
      if (text.Length() == 0) text = BStr::Attach(GetSystemMessageText(e.Error()));
      Stop(FAILED(e.Error()) ? e.Error() : E_UNEXPECTED, std::move(text));
    } catch (...) {
      Stop(E_UNEXPECTED);
    }
  }
  bool Stopped() const { return FAILED(pending_); }

  // The element and text events, for a content handler with a UTF-8 face and for one without.
  static void OnStartUtf8(void* ud, const XML_Char* name, const XML_Char** atts);
  static void OnEndUtf8(void* ud, const XML_Char* name);
  static void OnCharsUtf8(void* ud, const XML_Char* s, int len);
  static void OnStart(void* ud, const XML_Char* name, const XML_Char** atts);
  static void OnEnd(void* ud, const XML_Char* name);
  static void OnChars(void* ud, const XML_Char* s, int len);
  static void OnPI(void* ud, const XML_Char* target, const XML_Char* data);
  static void OnNsStart(void* ud, const XML_Char* prefix, const XML_Char* uri);
  static void OnNsEnd(void* ud, const XML_Char* prefix);
  static void OnDoctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int);

  // The failure reports, out of the way of the parse itself.
  [[gnu::cold, gnu::noinline]] HRESULT Report(HRESULT hr, const std::u16string& message, int line, int col);
  [[gnu::cold, gnu::noinline]] HRESULT ReportStopped();
  [[gnu::cold, gnu::noinline]] HRESULT ReportLoneSurrogate(const char16_t* text, size_t bad);
  [[gnu::cold, gnu::noinline]] HRESULT ReportEndDocumentFailure(HRESULT hr);
  // Feeds the text in pieces (a chunk size set, or a text too long for one piece, or a text cut short).
  [[gnu::cold, gnu::noinline]] XML_Status FeedPieces(size_t total, bool wholeText);
  // A new collection or locator where a handler still holds the last one.
  [[gnu::cold, gnu::noinline]] static void RenewShared(Scratch& s);
  // Asks the content handler for its UTF-8 face (held for the run).
  [[gnu::noinline]] void AskUtf8();
  // The document's start for the content handler: the locator, then startDocument.
  [[nodiscard]] HRESULT StartDocument();

  ISAXContentHandler* content_;
  ISAXContentHandlerUtf8* utf8Content_;  // the content handler's UTF-8 face, when it has one
  ComPtr<ISAXContentHandlerUtf8> heldUtf8_;  // that face when the run asked for it
  bool askUtf8_;
  ISAXErrorHandler* errors_;
  int chunkBytes_;
  Scratch* scratch_;  // owned until given back
  XML_Parser parser_ = nullptr;
  Locator* locator_ = nullptr;  // borrowed from scratch_
  Attributes* attrs_ = nullptr;  // borrowed from scratch_
  U8Buf& utf8_;
  U16Buf& buf_;  // names and character data of the current event
  HRESULT pending_ = S_OK;
  BSTR pendingText_ = nullptr;  // what describes pending_ when a callback threw (owned); NULL otherwise
  bool reported_ = false;  // pending_ is a reader error that still needs its fatalError (DTD)
  bool havePos_ = false;
  int failLine_ = 1, failCol_ = 1;
};

void Locator::Resolve(int& l, int& c) const {
  if (live) {
    live->EventEnd(l, c);
  } else {
    l = line;
    c = col;
  }
}
HRESULT Locator::getColumnNumber(int* pnColumn) {
  if (!pnColumn) return E_POINTER;
  int l = 0;
  Resolve(l, *pnColumn);
  return S_OK;
}
HRESULT Locator::getLineNumber(int* pnLine) {
  if (!pnLine) return E_POINTER;
  int c = 0;
  Resolve(*pnLine, c);
  return S_OK;
}

#define GX_SAX_GUARD_BEGIN \
  ParseRun* run = Self(ud); \
  if (run->Stopped()) return; \
  try {
#define GX_SAX_GUARD_END \
  }                      \
  catch (...) {          \
    run->StopOnException(); \
  }

[[gnu::hot]] void ParseRun::OnStartUtf8(void* ud, const XML_Char* name, const XML_Char** atts) {
  GX_SAX_GUARD_BEGIN
  // expat's names and values as they are: nothing converted, nothing copied.
  gxsax::GrowBuf<SAXUtf8Attribute>& a = run->scratch_->utf8Attrs;
  a.clear();
  for (const XML_Char** p = atts; *p; p += 2) {
    const LocalNameSpan an = LocalNameOf(p[0]);
    a.push_back(SAXUtf8Attribute{an.begin, an.length, p[1], static_cast<int>(std::strlen(p[1]))});
  }
  const LocalNameSpan el = LocalNameOf(name);
  HRESULT hr = run->utf8Content_->startElementUtf8(el.begin, el.length, a.data(), static_cast<int>(a.size()));
  if (FAILED(hr)) [[unlikely]]
    run->Stop(hr);
  GX_SAX_GUARD_END
}

[[gnu::hot]] void ParseRun::OnEndUtf8(void* ud, const XML_Char* name) {
  GX_SAX_GUARD_BEGIN
  HRESULT hr = run->utf8Content_->endElementUtf8(name);
  if (FAILED(hr)) [[unlikely]]
    run->Stop(hr);
  GX_SAX_GUARD_END
}

[[gnu::hot]] void ParseRun::OnCharsUtf8(void* ud, const XML_Char* s, int len) {
  GX_SAX_GUARD_BEGIN
  HRESULT hr = run->utf8Content_->charactersUtf8(s, len);
  if (FAILED(hr)) [[unlikely]]
    run->Stop(hr);
  GX_SAX_GUARD_END
}

void ParseRun::OnStart(void* ud, const XML_Char* name, const XML_Char** atts) {
  GX_SAX_GUARD_BEGIN
  U16Buf& b = run->scratch_->openNames;
  std::vector<OpenName>& open = run->scratch_->open;
  const size_t base = b.size();
  NameParts el = AppendName(b, name);
  open.push_back(OpenName{base, el});
  Attributes& a = *run->attrs_;
  a.text.clear();
  a.entries.clear();
  for (const XML_Char** p = atts; *p; p += 2) {
    NameParts an = AppendName(a.text, p[0]);
    AttrEntry e{an.uri, an.uriLen, an.local, an.localLen, an.qname, an.qnameLen, 0, 0};
    e.value = a.text.size();
    AppendUtf16(a.text, p[1], std::char_traits<char>::length(p[1]));
    e.valueLen = a.text.size() - e.value;
    a.text.push_back(u'\0');  // not counted (see the conventions in sax.h)
    a.entries.push_back(e);
  }
  if (run->content_) {
    HRESULT hr = run->content_->startElement(b.data() + el.uri, static_cast<int>(el.uriLen), b.data() + el.local,
                                             static_cast<int>(el.localLen), b.data() + el.qname,
                                             static_cast<int>(el.qnameLen), run->attrs_);
    if (FAILED(hr)) run->Stop(hr);
  }
  GX_SAX_GUARD_END
}

void ParseRun::OnEnd(void* ud, const XML_Char* name) {
  GX_SAX_GUARD_BEGIN
  std::vector<OpenName>& open = run->scratch_->open;
  U16Buf* b = &run->scratch_->openNames;
  NameParts el;
  size_t base = 0;
  if (!open.empty()) {
    el = open.back().parts;
    base = open.back().base;
    open.pop_back();
  } else {  // not expected: every end tag has had its start
    b = &run->buf_;
    b->clear();
    el = AppendName(*b, name);
  }
  if (run->content_) {
    HRESULT hr = run->content_->endElement(b->data() + el.uri, static_cast<int>(el.uriLen), b->data() + el.local,
                                           static_cast<int>(el.localLen), b->data() + el.qname,
                                           static_cast<int>(el.qnameLen));
    if (FAILED(hr)) run->Stop(hr);
  }
  if (b == &run->scratch_->openNames) b->Truncate(base);
  GX_SAX_GUARD_END
}

void ParseRun::OnChars(void* ud, const XML_Char* s, int len) {
  GX_SAX_GUARD_BEGIN
  U16Buf& b = run->buf_;
  b.clear();
  AppendUtf16(b, s, static_cast<size_t>(len));
  if (run->content_) {
    HRESULT hr = run->content_->characters(b.data(), static_cast<int>(b.size()));
    if (FAILED(hr)) run->Stop(hr);
  }
  GX_SAX_GUARD_END
}

void ParseRun::OnPI(void* ud, const XML_Char* target, const XML_Char* data) {
  GX_SAX_GUARD_BEGIN
  U16Buf& b = run->buf_;
  b.clear();
  AppendUtf16(b, target, std::char_traits<char>::length(target));
  size_t tl = b.size();
  AppendUtf16(b, data, std::char_traits<char>::length(data));
  if (run->content_) {
    HRESULT hr = run->content_->processingInstruction(b.data(), static_cast<int>(tl), b.data() + tl,
                                                      static_cast<int>(b.size() - tl));
    if (FAILED(hr)) run->Stop(hr);
  }
  GX_SAX_GUARD_END
}

void ParseRun::OnNsStart(void* ud, const XML_Char* prefix, const XML_Char* uri) {
  GX_SAX_GUARD_BEGIN
  U16Buf& b = run->buf_;
  b.clear();
  if (prefix) AppendUtf16(b, prefix, std::char_traits<char>::length(prefix));
  size_t pl = b.size();
  if (uri) AppendUtf16(b, uri, std::char_traits<char>::length(uri));
  if (run->content_) {
    HRESULT hr = run->content_->startPrefixMapping(b.data(), static_cast<int>(pl), b.data() + pl,
                                                   static_cast<int>(b.size() - pl));
    if (FAILED(hr)) run->Stop(hr);
  }
  GX_SAX_GUARD_END
}

void ParseRun::OnNsEnd(void* ud, const XML_Char* prefix) {
  GX_SAX_GUARD_BEGIN
  U16Buf& b = run->buf_;
  b.clear();
  if (prefix) AppendUtf16(b, prefix, std::char_traits<char>::length(prefix));
  if (run->content_) {
    HRESULT hr = run->content_->endPrefixMapping(b.data(), static_cast<int>(b.size()));
    if (FAILED(hr)) run->Stop(hr);
  }
  GX_SAX_GUARD_END
}

// Any document type declaration ends the parse before its contents are looked at.
void ParseRun::OnDoctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  ParseRun* run = Self(ud);
  if (run->Stopped()) return;
  run->pending_ = SAX_E_DTD_PROHIBITED;
  run->reported_ = true;
  // expat calls this after the name (and identifiers); the error is placed at the "<!DOCTYPE" itself.
  XML_Index here = XML_GetCurrentByteIndex(run->parser_);
  const std::string_view utf8(run->utf8_.data(), run->utf8_.size());
  size_t at = utf8.rfind("<!DOCTYPE", here >= 0 ? static_cast<size_t>(here) : std::string_view::npos);
  if (at == std::string_view::npos) at = here >= 0 ? static_cast<size_t>(here) : 0;
  run->PositionOfByte(at, run->failLine_, run->failCol_);
  run->havePos_ = true;
  XML_StopParser(run->parser_, XML_FALSE);
}

HRESULT ParseRun::Report(HRESULT hr, const std::u16string& message, int line, int col) {
  locator_->live = nullptr;
  locator_->line = line;
  locator_->col = col;
  if (errors_) (void)errors_->fatalError(locator_, message.c_str(), hr);
  return hr;
}

[[gnu::hot]] ParseRun::~ParseRun() {
  if (pendingText_) [[unlikely]]
    SysFreeString(pendingText_);
  const size_t bytesRead = utf8_.size();
  if (locator_) {
    // A handler that keeps the locator after the parse keeps the last position it gave (worked out only then:
    // it costs a scan of the text).
    if (locator_->live && locator_->RefCount() > 1) EventEnd(locator_->line, locator_->col);
    locator_->live = nullptr;
  }
  if (parser_) scratch_->parser = parser_;
  ReleaseScratch(scratch_, bytesRead);
}

[[gnu::hot]] HRESULT ParseRun::Run(const char16_t* text, size_t n) {
  size_t bad = ToUtf8(text, n, utf8_);
  // The collection and the locator of the last parse are reused unless a handler still holds them.
  Scratch& s = *scratch_;
  if (!s.attrs || s.attrs->RefCount() > 1 || !s.locator || s.locator->RefCount() > 1) [[unlikely]]
    RenewShared(s);
  s.openNames.clear();
  s.open.clear();
  attrs_ = s.attrs.Get();
  locator_ = s.locator.Get();
  locator_->line = 1;
  locator_->col = 1;
  parser_ = AcquireExpat(s);
  if (!parser_) [[unlikely]]
    return E_OUTOFMEMORY;
  if (content_) {
    HRESULT hr = StartDocument();
    if (FAILED(hr)) [[unlikely]]
      return Report(hr, u"The content handler stopped the parse", 1, 1);
  }
  XML_SetUserData(parser_, this);
  if (utf8Content_) {
    XML_SetElementHandler(parser_, &OnStartUtf8, &OnEndUtf8);
    XML_SetCharacterDataHandler(parser_, &OnCharsUtf8);
  } else {
    XML_SetElementHandler(parser_, &OnStart, &OnEnd);
    XML_SetCharacterDataHandler(parser_, &OnChars);
  }
  XML_SetProcessingInstructionHandler(parser_, &OnPI);
  XML_SetNamespaceDeclHandler(parser_, &OnNsStart, &OnNsEnd);
  XML_SetStartDoctypeDeclHandler(parser_, &OnDoctype);
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  locator_->live = this;

  const bool wholeText = bad == n;
  const size_t total = utf8_.size();
  // A usual request goes in one piece, as the final one.
  const XML_Status st = chunkBytes_ == 0 && total <= kMaxPiece && wholeText
                            ? XML_Parse(parser_, utf8_.data(), static_cast<int>(total), XML_TRUE)
                            : FeedPieces(total, wholeText);

  if (st != XML_STATUS_OK) [[unlikely]]
    return ReportStopped();
  if (!wholeText) [[unlikely]]
    return ReportLoneSurrogate(text, bad);
  if (content_) {
    // The locator stays live: it gives the position after the last event, worked out only if asked for.
    HRESULT hr = content_->endDocument();
    if (FAILED(hr)) [[unlikely]]
      return ReportEndDocumentFailure(hr);
  }
  return S_OK;
}

HRESULT ParseRun::StartDocument() {
  if (!g_utf8Events) [[unlikely]]
    utf8Content_ = nullptr;
  else if (askUtf8_)
    AskUtf8();
  HRESULT hr = content_->putDocumentLocator(locator_);
  if (SUCCEEDED(hr)) [[likely]]
    hr = content_->startDocument();
  return hr;
}

void ParseRun::AskUtf8() {
  if (FAILED(content_->QueryInterface(IID_ISAXContentHandlerUtf8, heldUtf8_.put_void()))) heldUtf8_ = nullptr;
  utf8Content_ = heldUtf8_.Get();
}

XML_Status ParseRun::FeedPieces(size_t total, bool wholeText) {
  size_t step = chunkBytes_ > 0 ? static_cast<size_t>(chunkBytes_) : (total ? total : 1);
  if (step > kMaxPiece) step = kMaxPiece;
  size_t off = 0;
  XML_Status st = XML_STATUS_OK;
  do {
    size_t len = total - off < step ? total - off : step;
    bool last = off + len == total && wholeText;
    st = XML_Parse(parser_, utf8_.data() + off, static_cast<int>(len), last ? XML_TRUE : XML_FALSE);
    off += len;
  } while (st == XML_STATUS_OK && off < total);
  return st;
}

void ParseRun::RenewShared(Scratch& s) {
  if (!s.attrs || s.attrs->RefCount() > 1) s.attrs = Attributes::Create();
  if (!s.locator || s.locator->RefCount() > 1) s.locator = Locator::Create();
}

HRESULT ParseRun::ReportStopped() {
  if (FAILED(pending_)) {
    // A callback failed (or a DTD was met): report at the recorded position.
    std::u16string msg = reported_               ? std::u16string(u"A document type declaration is not allowed")
                         : SysStringLen(pendingText_) ? std::u16string(pendingText_, SysStringLen(pendingText_))
                                                 : std::u16string(u"The content handler stopped the parse");
    return Report(pending_, msg, failLine_, failCol_);
  }
  XML_Error code = XML_GetErrorCode(parser_);
  int line = static_cast<int>(XML_GetErrorLineNumber(parser_));
  int col = static_cast<int>(XML_GetErrorColumnNumber(parser_)) + 1;
  const XML_LChar* s = XML_ErrorString(code);
  std::u16string msg;
  if (s) AppendUtf16(msg, s, std::char_traits<char>::length(s));
  HRESULT hr = code == XML_ERROR_NO_MEMORY ? E_OUTOFMEMORY : SaxErrorFromExpat(code);
  return Report(hr, msg, line, col);
}

HRESULT ParseRun::ReportLoneSurrogate(const char16_t* text, size_t bad) {
  int line = 1, col = 1;
  PositionInUtf16(text, bad, line, col);
  return Report(SAX_E_LONE_SURROGATE, u"Invalid UTF-16 text: lone surrogate", line, col);
}

HRESULT ParseRun::ReportEndDocumentFailure(HRESULT hr) {
  int line = 1, col = 1;
  EventEnd(line, col);
  return Report(hr, u"The content handler stopped the parse", line, col);
}

class SaxReader final : public ComObject<SaxReader, ISAXXMLReader> {
 public:
  STDMETHOD(getFeature)(const OLECHAR* name, VARIANT_BOOL* pv) override {
    if (!name || !pv) return E_POINTER;
    if (!KnownFeature(name)) return E_INVALIDARG;
    *pv = VARIANT_TRUE;
    return S_OK;
  }
  STDMETHOD(putFeature)(const OLECHAR* name, VARIANT_BOOL v) override {
    if (!name) return E_POINTER;
    if (!KnownFeature(name)) return E_INVALIDARG;
    return v ? S_OK : E_NOTIMPL;  // neither can be turned off
  }
  STDMETHOD(getProperty)(const OLECHAR* name, VARIANT* pv) override {
    if (!name || !pv) return E_POINTER;
    if (std::u16string_view(name) != u"gx-feed-chunk-bytes") return E_INVALIDARG;
    VariantInit(pv);
    pv->vt = VT_I4;
    pv->lVal = chunkBytes_;
    return S_OK;
  }
  STDMETHOD(putProperty)(const OLECHAR* name, VARIANT v) override {
    if (!name) return E_POINTER;
    if (std::u16string_view(name) != u"gx-feed-chunk-bytes") return E_INVALIDARG;
    if (v.vt != VT_I4 || v.lVal < 0) return E_INVALIDARG;
    chunkBytes_ = v.lVal;
    return S_OK;
  }
  STDMETHOD(getEntityResolver)(ISAXEntityResolver** pp) override { return resolver_.CopyTo(pp); }
  STDMETHOD(putEntityResolver)(ISAXEntityResolver* p) override {
    resolver_ = p;
    return S_OK;
  }
  STDMETHOD(getContentHandler)(ISAXContentHandler** pp) override { return content_.CopyTo(pp); }
  STDMETHOD(putContentHandler)(ISAXContentHandler* p) override {
    content_ = p;
    return S_OK;
  }
  STDMETHOD(getDTDHandler)(ISAXDTDHandler** pp) override { return dtd_.CopyTo(pp); }
  STDMETHOD(putDTDHandler)(ISAXDTDHandler* p) override {
    dtd_ = p;
    return S_OK;
  }
  STDMETHOD(getErrorHandler)(ISAXErrorHandler** pp) override { return errors_.CopyTo(pp); }
  STDMETHOD(putErrorHandler)(ISAXErrorHandler* p) override {
    errors_ = p;
    return S_OK;
  }
  STDMETHOD(getBaseURL)(const OLECHAR** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    return S_OK;
  }
  STDMETHOD(putBaseURL)(const OLECHAR*) override { return S_OK; }
  STDMETHOD(getSecureBaseURL)(const OLECHAR** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    return S_OK;
  }
  STDMETHOD(putSecureBaseURL)(const OLECHAR*) override { return S_OK; }

  STDMETHOD(parse)(VARIANT input) override {
    BSTR text = nullptr;
    if (input.vt == VT_BSTR) {
      text = input.bstrVal;
    } else if (input.vt == (VT_BSTR | VT_BYREF) && input.pbstrVal) {
      text = *input.pbstrVal;
    } else {
      return SAX_E_BAD_INPUT;
    }
    // Keep the handlers alive for the whole parse even if a callback replaces them.
    ComPtr<ISAXContentHandler> content = content_;
    ComPtr<ISAXErrorHandler> errors = errors_;
    return Parse(content.Get(), nullptr, true, errors.Get(), text);
  }
  // One parse with these handlers (see ParseRun).
  HRESULT Parse(ISAXContentHandler* content, ISAXContentHandlerUtf8* utf8, bool askUtf8, ISAXErrorHandler* errors,
                BSTR text) noexcept {
    try {
      ParseRun run(content, utf8, askUtf8, errors, chunkBytes_);
      return run.Run(text ? text : u"", SysStringLen(text));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  STDMETHOD(parseURL)(const OLECHAR*) override { return E_NOTIMPL; }

 private:
  static bool KnownFeature(const OLECHAR* name) {
    std::u16string_view n(name);
    return n == u"prohibit-dtd" || n == u"http://xml.org/sax/features/namespaces";
  }

  ComPtr<ISAXContentHandler> content_;
  ComPtr<ISAXErrorHandler> errors_;
  ComPtr<ISAXEntityResolver> resolver_;
  ComPtr<ISAXDTDHandler> dtd_;
  int chunkBytes_ = 0;
};

}  // namespace

HRESULT CreateSAXXMLReader(ISAXXMLReader** ppReader) {
  if (!ppReader) return E_POINTER;
  *ppReader = nullptr;
  if (FAILED(g_creationFailure)) return g_creationFailure;
  try {
    *ppReader = SaxReader::Create().Detach();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

void SetSAXReaderCreationFailureForTesting(HRESULT hr) { g_creationFailure = hr; }

void SetSAXReaderUtf8EventsForTesting(bool on) { g_utf8Events = on; }

void SAXUtf8LocalName(const char* name, const char** localName, int* cchLocalName) {
  const LocalNameSpan span = LocalNameOf(name);
  *localName = span.begin;
  *cchLocalName = span.length;
}

HRESULT SAXReaderCreationFailure() { return g_creationFailure; }

[[gnu::hot]] HRESULT SAXParseWithHandlers(ISAXXMLReader* reader, ISAXContentHandler* content,
                                         ISAXContentHandlerUtf8* utf8, ISAXErrorHandler* errors, BSTR text) {
  return static_cast<SaxReader*>(reader)->Parse(content, utf8, false, errors, text);
}
