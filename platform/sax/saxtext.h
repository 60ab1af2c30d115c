// Internal to the SAX reader: UTF-8 <-> UTF-16 conversion of the text and of the callback strings, and the
// reused UTF-16 buffer the callbacks' strings live in.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

namespace gxsax {

// A growable UTF-16 buffer that is reused from event to event and never zero-fills what it is about to
// overwrite (names and values are converted straight into it).
class U16Buf {
 public:
  U16Buf() { Reserve(64); }
  void clear() { n_ = 0; }
  size_t size() const { return n_; }
  const char16_t* data() const { return p_.get(); }
  // Room for `extra` more code units; returns where they go.
  char16_t* Reserve(size_t extra) {
    if (n_ + extra > cap_) {
      size_t c = cap_ * 2 > n_ + extra ? cap_ * 2 : n_ + extra;
      std::unique_ptr<char16_t[]> q(new char16_t[c]);
      if (n_) std::memcpy(q.get(), p_.get(), n_ * sizeof(char16_t));
      p_ = std::move(q);
      cap_ = c;
    }
    return p_.get() + n_;
  }
  void SetEnd(const char16_t* end) { n_ = static_cast<size_t>(end - p_.get()); }
  void push_back(char16_t c) {
    *Reserve(1) = c;
    ++n_;
  }
  // Appends a copy of [off, off + len) of this buffer.
  void AppendOwn(size_t off, size_t len) {
    char16_t* d = Reserve(len);
    std::memcpy(d, p_.get() + off, len * sizeof(char16_t));
    n_ += len;
  }
  bool Equal(size_t off, size_t len, const char16_t* s) const {
    return len == 0 || std::memcmp(p_.get() + off, s, len * sizeof(char16_t)) == 0;
  }

 private:
  std::unique_ptr<char16_t[]> p_;
  size_t n_ = 0;
  size_t cap_ = 0;
};

// Converts the UTF-8 text [s, s+n) (well-formed: it comes from expat) to UTF-16 at d; returns the end.
char16_t* ConvertUtf8(char16_t* d, const char* s, size_t n);
// Appends the UTF-8 text as UTF-16.
void AppendUtf16(U16Buf& out, const char* s, size_t n);
void AppendUtf16(std::u16string& out, const char* s, size_t n);
// Converts UTF-16 to UTF-8 up to the first lone surrogate. Returns the index of that surrogate, or n.
size_t ToUtf8(const char16_t* s, size_t n, std::string& out);
// 1-based line and column of code unit `pos` of a UTF-16 text (CR LF, CR and LF each end a line).
void PositionInUtf16(const char16_t* s, size_t pos, int& line, int& col);

}  // namespace gxsax
