// Internal to the SAX reader: UTF-8 <-> UTF-16 conversion of the text and of the callback strings, and the
// reused UTF-16 buffer the callbacks' strings live in.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "platform/sax/sax.h"

namespace gxsax {

// A growable buffer that is reused from event to event (and from parse to parse) and never zero-fills what
// it is about to overwrite (names, values and the text are converted straight into it).
template <class C>
class GrowBuf {
 public:
  GrowBuf() { Reserve(64); }
  void clear() { n_ = 0; }
  // Drops what follows the first n units.
  void Truncate(size_t n) {
    if (n < n_) n_ = n;
  }
  size_t size() const { return n_; }
  size_t capacity() const { return cap_; }
  const C* data() const { return p_.get(); }
  // Room for `extra` more units; returns where they go.
  C* Reserve(size_t extra) {
    if (n_ + extra > cap_) [[unlikely]]
      Grow(extra);
    return p_.get() + n_;
  }
  void SetEnd(const C* end) { n_ = static_cast<size_t>(end - p_.get()); }
  void push_back(C c) {
    *Reserve(1) = c;
    ++n_;
  }
  // Appends a copy of [off, off + len) of this buffer.
  void AppendOwn(size_t off, size_t len) {
    C* d = Reserve(len);
    std::memcpy(d, p_.get() + off, len * sizeof(C));
    n_ += len;
  }
  bool Equal(size_t off, size_t len, const C* s) const {
    return len == 0 || std::memcmp(p_.get() + off, s, len * sizeof(C)) == 0;
  }

 private:
  // Out of line, so that a Reserve stays a comparison where it is used.
  [[gnu::noinline]] void Grow(size_t extra) {
    size_t c = cap_ * 2 > n_ + extra ? cap_ * 2 : n_ + extra;
    std::unique_ptr<C[]> q(new C[c]);
    if (n_) std::memcpy(q.get(), p_.get(), n_ * sizeof(C));
    p_ = std::move(q);
    cap_ = c;
  }

  std::unique_ptr<C[]> p_;
  size_t n_ = 0;
  size_t cap_ = 0;
};
using U16Buf = GrowBuf<char16_t>;
using U8Buf = GrowBuf<char>;

// Converts the UTF-8 text [s, s+n) (well-formed: it comes from expat) to UTF-16 at d; returns the end.
inline char16_t* ConvertUtf8(char16_t* d, const char* s, size_t n) { return SAXUtf8ToUtf16(d, s, n); }
// Appends the UTF-8 text as UTF-16.
void AppendUtf16(U16Buf& out, const char* s, size_t n);
void AppendUtf16(std::u16string& out, const char* s, size_t n);
// Converts UTF-16 to UTF-8 up to the first lone surrogate (replacing what `out` held). Returns the index of
// that surrogate, or n.
size_t ToUtf8(const char16_t* s, size_t n, U8Buf& out);
// 1-based line and column of code unit `pos` of a UTF-16 text (CR LF, CR and LF each end a line).
void PositionInUtf16(const char16_t* s, size_t pos, int& line, int& col);

}  // namespace gxsax
