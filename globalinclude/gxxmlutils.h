// A forward-only XML writer that builds a document in memory as UTF-16 text.
//
//   ComPtr<igxXMLStringWriter> w;
//   hr = GXXMLStringWriter::CreateInstance(uuidof<igxXMLStringWriter>(), w.put_void());
//   w->WriteDeclaration();                       // <?xml version="1.0"?>
//   w->StartElement(u"A");                       // \n<A
//   w->WriteAttribute(u"x", LONG(1));            //  x="1"
//   w->EndElement(u"A");                         // />
//   BSTR text; w->GetString(&text);              // caller frees with SysFreeString
//
// The generic writing logic is the template GXXMLWriterImpl, which emits everything through one raw-output
// operation, WriteRaw. GXXMLStringWriter supplies it by appending to a chunked buffer, and offers a second face,
// ISequentialStream, through which other code appends raw UTF-16 text.
//
// Output rules: string attribute values and text content are escaped (NUL "&#00;", LF "&#10;", CR "&#13;",
// '"' "&quot;", '&' "&amp;", '\'' "&apos;", '<' "&lt;", '>' "&gt;", and in attribute values also tab "&#9;", which
// a reader would otherwise turn into a space; every other unit, control characters and lone surrogates
// included, is written unchanged; XML 1.0 readers refuse NUL and most other C0 controls, however written). Names
// are written as given and not checked. With indent on
// (the default), a line feed and two spaces per open element come before every start tag, before every leaf
// element and before the end tag of an element that had child elements; so a document without a declaration
// begins with a line feed.
//
// Failures: every operation returns an HRESULT and, on failure, leaves COM error information with a
// "<GXError " record on the thread. Messages (E_FAIL unless noted): "An XML Attribute must have a name and a
// value"; "Cannot write attributes outside of an element start"; "Cannot close more XML elements than are
// currently open"; "Could not convert attribute value to a string"; "Could not convert element value to a
// string"; "Cannot write a UTF-16 stream that is not a whole number of wide characters"; "Stream does not
// support Read operations" (STG_E_ACCESSDENIED). An unsigned value above 2^31 - 1 gives DISP_E_OVERFLOW with the
// conversion message of its form. Out of memory gives E_OUTOFMEMORY. The caller is responsible
// for well-formedness beyond these checks (EndElement writes the name it is given).
//
// Threads: a writer belongs to one thread at a time; nothing is locked and the reference count is not atomic.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "globalinclude/gxcomexception.h"
#include "globalinclude/variantutil.h"
#include "platform/com/com.h"

// The writer interface. String arguments are NUL-terminated; NULL counts as an empty string.
struct igxXMLWriter : IUnknown {
  // *indent = the indent flag. E_POINTER without an out.
  STDMETHOD(GetIndent)(bool* indent) = 0;
  STDMETHOD(SetIndent)(bool indent) = 0;
  // <?xml version="1.0"?> (21 characters, no line break).
  STDMETHOD(WriteDeclaration)() = 0;
  // An attribute of the open start tag, the value by its kind: empty and null as an empty string, integer types
  // converted to a 32-bit integer, R4/R8/DATE as a real, BSTR escaped (embedded NULs included), BOOL as "1" or
  // "0"; any other kind fails with "Could not convert attribute value to a string".
  STDMETHOD(WriteAttribute)(LPCOLESTR name, const VARIANT& value) = 0;
  // The real as "%.16g" with a full stop, whatever the locale.
  STDMETHOD(WriteAttribute)(LPCOLESTR name, double value) = 0;
  STDMETHOD(WriteAttribute)(LPCOLESTR name, LONG value) = 0;
  // "1" or "0".
  STDMETHOD(WriteAttribute)(LPCOLESTR name, bool value) = 0;
  // The string escaped.
  STDMETHOD(WriteAttribute)(LPCOLESTR name, LPCOLESTR value) = 0;
  // Closes an open start tag with ">", indents, writes "<" and the name; the element is now open.
  STDMETHOD(StartElement)(LPCOLESTR name) = 0;
  // Ends the innermost open element: "/>" when its start tag is still open, else "</name>".
  STDMETHOD(EndElement)(LPCOLESTR name) = 0;
  // ">" when a start tag is open.
  STDMETHOD(CloseStartTag)() = 0;
  // The text as CDATA; each "]]>" inside is split across two sections so that a reader gets it back. Nothing
  // is escaped inside CDATA: a reader turns its CR characters into LF.
  STDMETHOD(WriteCData)(LPCOLESTR text) = 0;
  // The text escaped.
  STDMETHOD(WriteText)(LPCOLESTR text) = 0;
  // A child element holding the value, by its kind as WriteAttribute; other kinds fail with "Could not convert
  // element value to a string". Empty, null and empty strings give a self-closing element.
  STDMETHOD(WriteElement)(LPCOLESTR name, const VARIANT& value) = 0;
  STDMETHOD(WriteElement)(LPCOLESTR name, double value) = 0;
  STDMETHOD(WriteElement)(LPCOLESTR name, LONG value) = 0;
  STDMETHOD(WriteElement)(LPCOLESTR name, bool value) = 0;
  // StartElement, WriteText when the text is not empty, EndElement.
  STDMETHOD(WriteElement)(LPCOLESTR name, LPCOLESTR value) = 0;
  // Appends count characters unchanged: the single output operation of the writer.
  STDMETHOD(WriteRaw)(const OLECHAR* chars, ULONG count) = 0;
};
GX_DECLARE_INTERFACE_IID(igxXMLWriter, 0x0A86EB10, 0xA20C, 0x4034, 0x86, 0x6B, 0x14, 0x8C, 0x14, 0xA2, 0x2E, 0x08);

// The writer over an in-memory text.
struct igxXMLStringWriter : igxXMLWriter {
  // Empties the text; the writer state (depth, open start tag, indent) is kept.
  STDMETHOD(Clear)() = 0;
  // *text = a new BSTR holding the whole text (the text is kept). E_POINTER without an out; E_OUTOFMEMORY, with
  // *text = NULL, when the string cannot be made (also for a text longer than a BSTR can carry).
  STDMETHOD(GetString)(BSTR* text) = 0;
  // *length = the number of characters written so far.
  STDMETHOD(GetLength)(std::size_t* length) = 0;
  // Copies the whole text and a terminating NUL into dest, which must hold GetLength() + 1 characters.
  STDMETHOD(CopyTo)(OLECHAR* dest) = 0;
};
GX_DECLARE_INTERFACE_IID(igxXMLStringWriter, 0x33EFFA92, 0x6542, 0x48FF, 0x81, 0xBB, 0x0A, 0xA5, 0xCA, 0x8A, 0x69,
                         0x26);

// Builds that must not read beyond the end of a string (the address and memory sanitizers) look at strings one
// unit at a time.
#if GX_ADDRESS_SANITIZED
#define GX_XML_NO_OVERREAD 1
#elif defined(__has_feature)
#if __has_feature(memory_sanitizer)
#define GX_XML_NO_OVERREAD 1
#endif
#endif

// x86-64 builds also carry an AVX2 form of the escaping, used when the processor has AVX2 (see
// gxxml_detail::ActiveSimd); it reads whole windows and so is left out where strings must not be overread.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(GX_XML_NO_OVERREAD)
#define GX_XML_AVX2 1
#else
#define GX_XML_AVX2 0
#endif

// The body of a writer operation, inlined into it (see gxxml_detail::Guard).
#define GX_XML_INLINE_BODY __attribute__((always_inline))

namespace gxxml_detail {

// A failure inside a writer operation, turned into the operation's failure scope by ConcludeFailure.
struct WriterFailure {
  enum class Kind {
    Message,  // a new failure with hr and message
    Raw,      // a failed raw output (or conversion) whose error information is on the thread
    Pointer,  // a missing pointer argument
  };
  Kind kind;
  HRESULT hr;
  const char16_t* message;
};

[[noreturn]] void Throw(HRESULT hr, const char16_t* message);
[[noreturn]] void ThrowRaw(HRESULT hr);
[[noreturn]] void ThrowPointer();

// Call only inside a catch block: opens the failure scope of the operation `scope`, raises in it what is being
// handled (WriterFailure, GXComException, out of memory, anything else), closes it and returns its HRESULT,
// with error information on the thread.
[[nodiscard]] HRESULT ConcludeFailure(std::u16string_view scope) noexcept;

// Runs one writer operation: S_OK when body returns, else the failure of the operation's scope `scope`. The
// name is a plain pointer so that nothing is computed from it unless the operation fails. Inlined into each
// operation, with the body (a lambda marked GX_XML_INLINE_BODY), so that the body is not one more call.
template <class Body>
[[nodiscard, gnu::always_inline]] inline HRESULT Guard(const char16_t* scope, Body&& body) noexcept {
  try {
    body();
    return S_OK;
  } catch (...) {
    return ConcludeFailure(scope);
  }
}

// Length of a NUL-terminated string; 0 for NULL. Names are short: with SSE2 the first sixteen units are looked
// at by two loads where that stays within the page of the first (built with the address sanitizer one unit at a
// time, as it must not look beyond the string).
inline std::size_t Length(const OLECHAR* s) noexcept {
  if (!s) return 0;
#if defined(__SSE2__) && !defined(GX_XML_NO_OVERREAD)
  if ((reinterpret_cast<std::uintptr_t>(s) & 4095) <= 4096 - 32) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), zero);
    const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8)), zero);
    const auto nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
    if (nul) return static_cast<std::size_t>(__builtin_ctz(nul));
    return 16 + std::char_traits<OLECHAR>::length(s + 16);
  }
#endif
  return std::char_traits<OLECHAR>::length(s);
}

// Which characters escaping replaces: NUL, LF, CR, '"', '&', '\'', '<', '>' (all below U+0040), as a bit mask.
// In attribute values a tab is replaced as well: a reader turns every tab, LF and CR of a value into a space
// (attribute-value normalisation), so they survive only as character references.
inline constexpr std::uint64_t kEscapeMask = (1ull << 0) | (1ull << u'\n') | (1ull << u'\r') | (1ull << u'"') |
                                            (1ull << u'&') | (1ull << u'\'') | (1ull << u'<') | (1ull << u'>');
inline constexpr std::uint64_t kAttributeEscapeMask = kEscapeMask | (1ull << u'\t');
inline constexpr bool NeedsEscape(OLECHAR c, std::uint64_t mask) noexcept { return c < 64 && ((mask >> c) & 1u) != 0; }

// Index of the first unit of s[from, n) that `mask` replaces, n when there is none. Eight units at a time where
// the processor has SSE2 (one comparison per character of the set), the tail and other processors one unit at
// a time.
std::size_t FindEscape(const OLECHAR* s, std::size_t from, std::size_t n, std::uint64_t mask) noexcept;

// The first unit of the NUL-terminated string s that `mask` replaces or its terminator (NUL is in every mask),
// so that a string is measured and scanned for escaping in one pass. With SSE2 it reads aligned blocks of
// eight units, which never cross a page and so never fault past the terminator (built with the address
// sanitizer it reads one unit at a time, as it must not look beyond the string).
const OLECHAR* FindEscapeOrEnd(const OLECHAR* s, std::uint64_t mask) noexcept;

// Escaping straight into output storage: the units from `in` go to `out` (replaced units as their entities) as long as
// at least kEscapeSlack units of room remain before `limit`. With AVX2 (see ActiveSimd) by windows of 64 units, each
// classified at once and its runs moved sixteen units at a time, where the room holds all that the window can give;
// else, and in the portable form, the scan and the copy go eight units at a time where the processor has SSE2, one at a
// time elsewhere. Returns where input and output stopped: `in` at the end (the terminator of a NUL-terminated string,
// `end` of a counted one) when all was written, else just after the last entity written (at the start when there was
// none): the caller goes on from there its usual way, so that the text grows by the same whole runs and entities as it
// would without this, also when an allocation fails. What lies in the storage beyond the returned `out` is of no
// account.
struct EscapeStop {
  const OLECHAR* in;
  OLECHAR* out;
};
// The instruction set of the escaping into storage: AVX2 where the build carries it (GX_XML_AVX2) and the
// processor has it (decided once, before main), else the portable way (SSE2 where compiled in). Both keep to
// the contract above (where exactly they stop when the room runs out may differ).
enum class Simd { Portable, Avx2 };
Simd ActiveSimd() noexcept;
// For tests: the escaping uses at most `most` from now on (never what the processor lacks); returns what it
// used before. Not thread-safe.
Simd LimitSimd(Simd most) noexcept;
inline constexpr std::size_t kEscapeSlack = 16;
// A NUL-terminated string (the terminator ends it; it is never escaped). Reads past the terminator only within
// its page (built with the address sanitizer never).
EscapeStop EscapeTerminated(const OLECHAR* in, OLECHAR* out, const OLECHAR* limit, std::uint64_t mask) noexcept;
// The units [in, end).
EscapeStop EscapeCounted(const OLECHAR* in, const OLECHAR* end, OLECHAR* out, const OLECHAR* limit,
                         std::uint64_t mask) noexcept;

// The decimal text of value ("-12", "0") followed by a NUL, and its length. buffer holds kRealTextSize units
// (also for FormatReal below); what either writes beyond the terminator is of no account.
std::size_t FormatInteger(LONG value, OLECHAR* buffer) noexcept;

// The text of VariantUtil::FormatReal ("%.16g" in the C locale), character for character, and its length; the
// common magnitudes (2^-38 <= |value| < 2^52, about 3.6e-12 to 4.5e15) by exact 128-bit integer arithmetic on
// the binary value without branches on its digits, further integers below 10^16 and values down to about
// 10^-17 the same way with wider arithmetic, the rest by VariantUtil::FormatReal.
std::size_t FormatReal(double value, OLECHAR* buffer) noexcept;

// memcpy of n units, out of line: the writer's inline copies then never show GCC a memcpy of a short literal on
// the branch that a short literal never takes (it warns of an overread there).
void CopyLong(OLECHAR* dest, const OLECHAR* source, std::size_t n) noexcept;

}  // namespace gxxml_detail

// The writing logic over a raw output. Derived supplies WriteRaw (best declared final, so that the calls below
// are direct); Interface is igxXMLWriter or an interface derived from it.
template <class Derived, class Interface>
class GXXMLWriterImpl : public Interface {
 public:
  STDMETHOD(GetIndent)(bool* indent) override {
    return gxxml_detail::Guard(u"GXXMLWriterImpl::GetIndent", [&]() GX_XML_INLINE_BODY {
      if (!indent) gxxml_detail::ThrowPointer();
      *indent = m_bIndent;
    });
  }
  STDMETHOD(SetIndent)(bool indent) override {
    m_bIndent = indent;
    return S_OK;
  }
  STDMETHOD(WriteDeclaration)() override {
    return gxxml_detail::Guard(u"GXXMLWriterImpl::WriteDeclaration", [&]() GX_XML_INLINE_BODY {
      Out(Lit(u"<?xml version=\"1.0\"?>"));
    });
  }

  STDMETHOD(WriteAttribute)(LPCOLESTR name, const VARIANT& value) override {
    return gxxml_detail::Guard(u"GXXMLWriterImpl::WriteAttribute", [&]() GX_XML_INLINE_BODY {
      const VARIANT& v = VariantUtil::FollowVariantRef(value);
      OLECHAR buffer[VariantUtil::kRealTextSize];
      switch (VariantUtil::GetValueKind(v)) {
        case VariantUtil::ValueKind::Nothing:
          AttributeText(name, u"", 0, false);
          break;
        case VariantUtil::ValueKind::Integer:
          AttributeText(name, buffer, FormatInt(ToInt32(v, kNoAttributeText), buffer), false);
          break;
        case VariantUtil::ValueKind::Real:
          AttributeText(name, buffer, gxxml_detail::FormatReal(ToReal(v, kNoAttributeText), buffer), false);
          break;
        case VariantUtil::ValueKind::String: {
          BSTR s = StringOf(v);
          AttributeText(name, s ? s : u"", SysStringLen(s), true);
          break;
        }
        case VariantUtil::ValueKind::Bool:
          AttributeText(name, BoolOf(v) ? u"1" : u"0", 1, false);
          break;
        default:
          gxxml_detail::Throw(E_FAIL, kNoAttributeText);
      }
    });
  }
  STDMETHOD(WriteAttribute)(LPCOLESTR name, double value) override {
    return gxxml_detail::Guard(u"GXXMLWriterImpl::WriteAttribute", [&]() GX_XML_INLINE_BODY {
      auto format = [value](OLECHAR* p) noexcept { return gxxml_detail::FormatReal(value, p); };
      if (NumberAttribute(name, format)) return;
      OLECHAR buffer[VariantUtil::kRealTextSize];
      AttributeText(name, buffer, format(buffer), false);
    });
  }
  STDMETHOD(WriteAttribute)(LPCOLESTR name, LONG value) override {
    return gxxml_detail::Guard(u"GXXMLWriterImpl::WriteAttribute", [&]() GX_XML_INLINE_BODY {
      auto format = [value](OLECHAR* p) noexcept { return gxxml_detail::FormatInteger(value, p); };
      if (NumberAttribute(name, format)) return;
      OLECHAR buffer[VariantUtil::kRealTextSize];
      AttributeText(name, buffer, format(buffer), false);
    });
  }
  STDMETHOD(WriteAttribute)(LPCOLESTR name, bool value) override {
    return gxxml_detail::Guard(u"GXXMLWriterImpl::WriteAttribute", [&]() GX_XML_INLINE_BODY {
      const OLECHAR* const text = value ? u"1" : u"0";
      if (!ShortAttribute(name, text, 1)) AttributeText(name, text, 1, false);
    });
  }
  STDMETHOD(WriteAttribute)(LPCOLESTR name, LPCOLESTR value) override {
    return gxxml_detail::Guard(u"GXXMLWriterImpl::WriteAttribute", [&]() GX_XML_INLINE_BODY {
      if (!AttributeNameFast(name)) AttributeStart(name, u"");
      if (!OutEscapedZ(value ? value : u"", gxxml_detail::kAttributeEscapeMask, Lit(u"\""))) Out(Lit(u"\""));
    });
  }

  STDMETHOD(StartElement)(LPCOLESTR name) override {
    return gxxml_detail::Guard(u"GXXMLWriterImpl::StartElement", [&]() GX_XML_INLINE_BODY {
      if (!StartFast(name)) Start(name);
    });
  }
  STDMETHOD(EndElement)(LPCOLESTR name) override {
    return gxxml_detail::Guard(u"GXXMLWriterImpl::EndElement", [&]() GX_XML_INLINE_BODY {
      if (!EndFast(name)) End(name);
    });
  }
  STDMETHOD(CloseStartTag)() override {
    return gxxml_detail::Guard(u"GXXMLWriterImpl::CloseStartTag", [&]() GX_XML_INLINE_BODY {
      CloseTag();
    });
  }
  STDMETHOD(WriteCData)(LPCOLESTR text) override {
    return gxxml_detail::Guard(u"GXXMLWriterImpl::WriteCData", [&]() GX_XML_INLINE_BODY {
      CloseTag();
      std::size_t n = gxxml_detail::Length(text);
      if (n == 0) return;
      static constexpr std::u16string_view kEnd = u"]]>";
      static constexpr std::u16string_view kSplit = u"]]><![CDATA[]]]]><![CDATA[>";
      Out(Lit(u"<![CDATA["));
      std::u16string_view rest(text, n);
      for (std::size_t at; (at = rest.find(kEnd)) != std::u16string_view::npos; rest.remove_prefix(at + kEnd.size())) {
        Out(rest.data(), at);
        Out(kSplit);
      }
      Out(rest);
      Out(kEnd);
    });
  }
  STDMETHOD(WriteText)(LPCOLESTR text) override {
    return gxxml_detail::Guard(u"GXXMLWriterImpl::WriteText", [&]() GX_XML_INLINE_BODY {
      CloseTag();
      if (text && *text) OutEscapedZ(text, gxxml_detail::kEscapeMask);
    });
  }

  STDMETHOD(WriteElement)(LPCOLESTR name, const VARIANT& value) override {
    return gxxml_detail::Guard(u"GXXMLWriterImpl::WriteElement", [&]() GX_XML_INLINE_BODY {
      const VARIANT& v = VariantUtil::FollowVariantRef(value);
      OLECHAR buffer[VariantUtil::kRealTextSize];
      switch (VariantUtil::GetValueKind(v)) {
        case VariantUtil::ValueKind::Nothing:
          StringElement(name, nullptr, 0);
          break;
        case VariantUtil::ValueKind::Integer:
          Leaf(name, buffer, FormatInt(ToInt32(v, kNoElementText), buffer));
          break;
        case VariantUtil::ValueKind::Real:
          Leaf(name, buffer, gxxml_detail::FormatReal(ToReal(v, kNoElementText), buffer));
          break;
        case VariantUtil::ValueKind::String: {
          BSTR s = StringOf(v);
          StringElement(name, s, SysStringLen(s));
          break;
        }
        case VariantUtil::ValueKind::Bool:
          Leaf(name, BoolOf(v) ? u"1" : u"0", 1);
          break;
        default:
          gxxml_detail::Throw(E_FAIL, kNoElementText);
      }
    });
  }
  STDMETHOD(WriteElement)(LPCOLESTR name, double value) override {
    return gxxml_detail::Guard(u"GXXMLWriterImpl::WriteElement", [&]() GX_XML_INLINE_BODY {
      auto format = [value](OLECHAR* p) noexcept { return gxxml_detail::FormatReal(value, p); };
      if (NumberLeaf(name, format)) return;
      OLECHAR buffer[VariantUtil::kRealTextSize];
      Leaf(name, buffer, format(buffer));
    });
  }
  STDMETHOD(WriteElement)(LPCOLESTR name, LONG value) override {
    return gxxml_detail::Guard(u"GXXMLWriterImpl::WriteElement", [&]() GX_XML_INLINE_BODY {
      auto format = [value](OLECHAR* p) noexcept { return gxxml_detail::FormatInteger(value, p); };
      if (NumberLeaf(name, format)) return;
      OLECHAR buffer[VariantUtil::kRealTextSize];
      Leaf(name, buffer, format(buffer));
    });
  }
  STDMETHOD(WriteElement)(LPCOLESTR name, bool value) override {
    return gxxml_detail::Guard(u"GXXMLWriterImpl::WriteElement", [&]() GX_XML_INLINE_BODY {
      Leaf(name, value ? u"1" : u"0", 1);
    });
  }
  STDMETHOD(WriteElement)(LPCOLESTR name, LPCOLESTR value) override {
    return gxxml_detail::Guard(u"GXXMLWriterImpl::WriteElement", [&]() GX_XML_INLINE_BODY {
      const std::size_t nameLength = gxxml_detail::Length(name);
      const bool text = value && *value;
      const Piece tag(name ? name : u"", nameLength);
      bool deep;
      const Piece indent = IndentPiece(deep);
      if (!deep && !text && Pieces(CloseTagPiece(), indent, Lit(u"<"), tag, Lit(u"/>"))) {
        // The whole empty element at once: the state as Start and End leave it.
        m_bStartTagOpen = false;
        m_bHadChild = true;
        return;
      }
      if (!deep && text && OpenTagFast(indent.size(), tag)) {
        // The start tag at once, closed; the text and the end tag follow as End would write them.
        m_bStartTagOpen = false;
        ++m_depth;
        m_bHadChild = false;
        if (OutEscapedZ(value, gxxml_detail::kEscapeMask, Lit(u"</"), tag, Lit(u">"))) {
          --m_depth;
          m_bHadChild = true;
        } else {
          End(name, nameLength);
        }
        return;
      }
      Start(name, nameLength);
      if (text) {
        CloseTag();
        OutEscapedZ(value, gxxml_detail::kEscapeMask);
      }
      End(name, nameLength);
    });
  }

  // Number of open elements.
  LONG Depth() const noexcept { return m_depth; }

 protected:
  GXXMLWriterImpl() noexcept = default;
  virtual ~GXXMLWriterImpl() = default;

  bool m_bStartTagOpen = false;  // a start tag was written without its closing ">" yet
  bool m_bIndent = true;         // line break and indentation before start tags and some end tags
  bool m_bHadChild = false;      // the element being closed contained a child element
  LONG m_depth = 0;              // number of open elements

 private:
  static constexpr const char16_t* kNoAttributeText = u"Could not convert attribute value to a string";
  static constexpr const char16_t* kNoElementText = u"Could not convert element value to a string";

  // Raw output; a failure is raised (its error information is on the thread). A derived writer that offers
  // AppendDirect (appending without a failure scope of its own, throwing on failure) is written to straight,
  // without its WriteRaw's checks and scope on every piece; it turns a failure into WriteRaw's.
  void Out(const OLECHAR* s, std::size_t n) {
    if constexpr (requires(Derived& d) { d.AppendDirect(s, n); }) {
      static_cast<Derived*>(this)->AppendDirect(s, n);
      return;
    }
    while (n > 0) {
      ULONG piece = n > 0x40000000u ? 0x40000000u : static_cast<ULONG>(n);
      HRESULT hr = static_cast<Derived*>(this)->WriteRaw(s, piece);
      if (FAILED(hr)) gxxml_detail::ThrowRaw(hr);
      s += piece;
      n -= piece;
    }
  }
  void Out(std::u16string_view s) { Out(s.data(), s.size()); }

  // A fixed piece of output; several are written at once into the derived writer's storage when it offers
  // Room (contiguous space for n characters, or nullptr when there is none without a new allocation) and
  // Advance (the n characters written there are now text).
  using Piece = std::u16string_view;
  // A piece of a string literal, its length known when compiling (a view made from the bare pointer would
  // measure it at run time).
  template <std::size_t N>
  static constexpr Piece Lit(const char16_t (&s)[N]) noexcept {
    return Piece(s, N - 1);
  }

  // Writes all pieces at once when there is room for them together: true. Else nothing is written and false,
  // and the caller writes them its usual way, one by one (so that output and state change exactly as
  // they would, also when an allocation fails).
  template <class... P>
  [[gnu::always_inline]] bool Pieces(const P&... pieces) {
    if constexpr (requires(Derived& d) { d.Room(std::size_t{}); }) {
      const std::size_t total = (pieces.size() + ...);
      OLECHAR* p = static_cast<Derived*>(this)->Room(total);
      if (!p) return false;
      ((p = Put(p, pieces)), ...);
      static_cast<Derived*>(this)->Advance(total);
      return true;
    } else {
      return false;
    }
  }
  // Pieces, and true for none.
  template <class... P>
  [[gnu::always_inline]] bool PiecesOrNone(const P&... pieces) {
    if constexpr (sizeof...(P) == 0) {
      return true;
    } else {
      return Pieces(pieces...);
    }
  }
  // Copies s to p; short pieces by two overlapping moves of a fixed size, which stay within s.
  [[gnu::always_inline]] static OLECHAR* Put(OLECHAR* p, Piece s) noexcept {
    const std::size_t n = s.size();
    const OLECHAR* from = s.data();
    // The moves read only units of s, but on branches that a short literal never takes GCC cannot tell and
    // warns; the empty asm hides where the pointer came from.
    asm("" : "+r"(from));
    if (n >= 8) {
      if (n > 16) {
        gxxml_detail::CopyLong(p, from, n);
      } else {
        std::memcpy(p, from, 16);
        std::memcpy(p + n - 8, from + n - 8, 16);
      }
    } else if (n >= 4) {
      std::memcpy(p, from, 8);
      std::memcpy(p + n - 4, from + n - 4, 8);
    } else if (n >= 2) {
      std::memcpy(p, from, 4);
      std::memcpy(p + n - 2, from + n - 2, 4);
    } else if (n == 1) {
      *p = *from;
    }
    return p + n;
  }
  // ">" when a start tag is open, else nothing.
  Piece CloseTagPiece() const noexcept { return m_bStartTagOpen ? Lit(u">") : Piece(); }
  // What Indent writes for the current depth; deep when that is more than one piece (then Indent writes it).
  Piece IndentPiece(bool& deep) const noexcept {
    deep = false;
    if (!m_bIndent) return Piece();
    const std::size_t spaces = m_depth > 0 ? 2 * static_cast<std::size_t>(m_depth) : 0;
    if (spaces > kIndentMax) {
      deep = true;
      return Piece();
    }
    return Piece(kSpaces, spaces + 1);
  }
  static constexpr OLECHAR kSpaces[] = u"\n                                                                ";
  static constexpr std::size_t kIndentMax = sizeof(kSpaces) / sizeof(OLECHAR) - 2;  // spaces after the line feed

  // The fast paths below write straight into the derived writer's storage (when it offers Room and Advance),
  // each reserving room for all it writes and kSlack units more: its fixed-size moves of short pieces may write
  // that far beyond their end (what lies beyond the text is of no account). Where the storage has not that
  // much room at once (or the case is not a common one) they write nothing and return false, and the caller
  // writes its usual way, piece by piece.
  static constexpr bool kDirect = requires(Derived& d) {
    d.Room(std::size_t{});
    d.Advance(std::size_t{});
  };
  static constexpr std::size_t kSlack = 16;
  Derived& Storage() noexcept { return *static_cast<Derived*>(this); }

  // The indentation of IndentPiece as a number of units of kSpaces (none with indent off), or kDeep.
  static constexpr std::size_t kDeep = ~std::size_t{0};
  std::size_t IndentUnits() const noexcept {
    if (!m_bIndent) return 0;
    const std::size_t spaces = m_depth > 0 ? 2 * static_cast<std::size_t>(m_depth) : 0;
    return spaces > kIndentMax ? kDeep : spaces + 1;
  }
  // The first `units` of kSpaces at p (up to kSlack more written).
  static OLECHAR* PutIndent(OLECHAR* p, std::size_t units) noexcept {
    static_assert(sizeof(kSpaces) >= 16 * sizeof(OLECHAR));
    if (units <= 16) {
      std::memcpy(p, kSpaces, 16 * sizeof(OLECHAR));
    } else {
      gxxml_detail::CopyLong(p, kSpaces, units);
    }
    return p + units;
  }
  // ">" when a start tag is open: stored always, counted only then.
  OLECHAR* PutCloseTag(OLECHAR* p) const noexcept {
    *p = u'>';
    return p + (m_bStartTagOpen ? 1 : 0);
  }

  // StartElement.
  [[gnu::always_inline]] bool StartFast(LPCOLESTR name) {
    if constexpr (kDirect) {
      const std::size_t indent = IndentUnits();
      if (indent == kDeep) return false;
      const std::size_t n = gxxml_detail::Length(name);
      OLECHAR* const start = Storage().Room(2 + indent + n + kSlack);
      if (!start) return false;
      OLECHAR* p = PutIndent(PutCloseTag(start), indent);
      *p++ = u'<';
      p = Put(p, Piece(name ? name : u"", n));
      Storage().Advance(static_cast<std::size_t>(p - start));
      ++m_depth;
      m_bHadChild = false;
      m_bStartTagOpen = true;
      return true;
    } else {
      return false;
    }
  }

  // EndElement.
  [[gnu::always_inline]] bool EndFast(LPCOLESTR name) {
    if constexpr (kDirect) {
      if (m_depth == 0) return false;
      if (m_bStartTagOpen) {
        OLECHAR* const p = Storage().Room(2);
        if (!p) return false;
        p[0] = u'/';
        p[1] = u'>';
        Storage().Advance(2);
        m_bStartTagOpen = false;
      } else {
        // The end tag of an element that had child elements goes on a line of its own, at the parent's depth.
        --m_depth;
        const std::size_t indent = m_bHadChild ? IndentUnits() : 0;
        ++m_depth;
        if (indent == kDeep) return false;
        const std::size_t n = gxxml_detail::Length(name);
        OLECHAR* const start = Storage().Room(indent + 3 + n + kSlack);
        if (!start) return false;
        OLECHAR* p = PutIndent(start, indent);
        p[0] = u'<';
        p[1] = u'/';
        p = Put(p + 2, Piece(name ? name : u"", n));
        *p++ = u'>';
        Storage().Advance(static_cast<std::size_t>(p - start));
      }
      --m_depth;
      m_bHadChild = true;
      return true;
    } else {
      return false;
    }
  }

  // The start tag of a leaf with text, closed: ">" when a start tag is open, the indentation (`indent` units of
  // kSpaces), "<", the name, ">"; the element is then open as Start and CloseTag leave it.
  [[gnu::always_inline]] bool OpenTagFast(std::size_t indent, Piece tag) {
    if constexpr (kDirect) {
      OLECHAR* const start = Storage().Room(3 + indent + tag.size() + kSlack);
      if (!start) return false;
      OLECHAR* p = PutIndent(PutCloseTag(start), indent);
      *p++ = u'<';
      p = Put(p, tag);
      *p++ = u'>';
      Storage().Advance(static_cast<std::size_t>(p - start));
      m_bStartTagOpen = false;
      return true;
    } else {
      return false;
    }
  }

  // ` name="` of an attribute whose value follows, after the checks of AttributeStart (which fails the
  // cases this leaves to it).
  [[gnu::always_inline]] bool AttributeNameFast(LPCOLESTR name) {
    if constexpr (kDirect) {
      if (!name || !*name || !m_bStartTagOpen) return false;
      const std::size_t n = gxxml_detail::Length(name);
      OLECHAR* const start = Storage().Room(n + 3 + kSlack);
      if (!start) return false;
      *start = u' ';
      OLECHAR* p = Put(start + 1, Piece(name, n));
      p[0] = u'=';
      p[1] = u'"';
      Storage().Advance(static_cast<std::size_t>(p + 2 - start));
      return true;
    } else {
      return false;
    }
  }

  // A whole attribute whose value is `n` (at most 16) units of text that need no escaping.
  [[gnu::always_inline]] bool ShortAttribute(LPCOLESTR name, const OLECHAR* text, std::size_t n) {
    if constexpr (kDirect) {
      if (!name || !*name || !m_bStartTagOpen) return false;
      const std::size_t nameLength = gxxml_detail::Length(name);
      OLECHAR* const start = Storage().Room(nameLength + n + 4 + kSlack);
      if (!start) return false;
      *start = u' ';
      OLECHAR* p = Put(start + 1, Piece(name, nameLength));
      p[0] = u'=';
      p[1] = u'"';
      p = Put(p + 2, Piece(text, n));
      *p++ = u'"';
      Storage().Advance(static_cast<std::size_t>(p - start));
      return true;
    } else {
      return false;
    }
  }

  // Safe runs go out whole: the scan looks for the next character to replace several units at a time
  // (gxxml_detail::FindEscape). Each run goes out with the entity after it; the last run with the pieces of
  // tail when they fit with it: true. False when the tail is still to be written. A derived writer that offers
  // Space (see GXXMLTextBuffer::Space) is written to straight while its storage has room (see
  // gxxml_detail::EscapeCounted), the run and entity where the room ends piece by piece.
  template <class... T>
  bool OutEscaped(const OLECHAR* s, std::size_t n, std::uint64_t mask, const T&... tail) {
    const OLECHAR* const end = s + n;
    for (;;) {
      if constexpr (requires(Derived& d) { d.Space(); }) {
        const auto space = static_cast<Derived*>(this)->Space();
        const gxxml_detail::EscapeStop stop =
            gxxml_detail::EscapeCounted(s, end, space.at, space.at + space.room, mask);
        static_cast<Derived*>(this)->Advance(static_cast<std::size_t>(stop.out - space.at));
        s = stop.in;
        if (s == end) return PiecesOrNone(tail...);
      }
      const auto left = static_cast<std::size_t>(end - s);
      const std::size_t i = gxxml_detail::FindEscape(s, 0, left, mask);
      if (i == left) {
        if (Pieces(Piece(s, left), tail...)) return true;
        Out(s, left);
        return false;
      }
      if (!Pieces(Piece(s, i), Entity(s[i]))) {
        Out(s, i);
        Out(Entity(s[i]));
      }
      s += i + 1;
    }
  }

  // The same for a NUL-terminated string (the terminator ends it; it is never escaped): measured as it is
  // scanned. Where the storage has room for all, the tail goes straight after the escaped text.
  template <class... T>
  [[gnu::always_inline]] bool OutEscapedZ(const OLECHAR* s, std::uint64_t mask, const T&... tail) {
    if constexpr (requires(Derived& d) { d.Space(); }) {
      const auto space = Storage().Space();
      OLECHAR* const limit = space.at + space.room;
      const gxxml_detail::EscapeStop stop = gxxml_detail::EscapeTerminated(s, space.at, limit, mask);
      if (*stop.in == 0) {
        if constexpr (sizeof...(T) > 0) {
          if (static_cast<std::size_t>(limit - stop.out) >= (tail.size() + ...)) {
            OLECHAR* p = stop.out;
            ((p = Put(p, tail)), ...);
            Storage().Advance(static_cast<std::size_t>(p - space.at));
            return true;
          }
        }
        Storage().Advance(static_cast<std::size_t>(stop.out - space.at));
        return PiecesOrNone(tail...);
      }
      Storage().Advance(static_cast<std::size_t>(stop.out - space.at));
      return OutEscapedZRest(stop.in, mask, tail...);
    } else {
      return OutEscapedZRest(s, mask, tail...);
    }
  }
  // OutEscapedZ where the storage's room ended: the runs and entities piece by piece, as long as the storage
  // has no room for the rest at once.
  template <class... T>
  [[gnu::noinline]] bool OutEscapedZRest(const OLECHAR* s, std::uint64_t mask, const T&... tail) {
    for (;;) {
      const OLECHAR* hit = gxxml_detail::FindEscapeOrEnd(s, mask);
      const Piece run(s, static_cast<std::size_t>(hit - s));
      if (*hit == 0) {
        if (Pieces(run, tail...)) return true;
        Out(run);
        return false;
      }
      if (!Pieces(run, Entity(*hit))) {
        Out(run);
        Out(Entity(*hit));
      }
      s = hit + 1;
      if constexpr (requires(Derived& d) { d.Space(); }) {
        const auto space = Storage().Space();
        const gxxml_detail::EscapeStop stop =
            gxxml_detail::EscapeTerminated(s, space.at, space.at + space.room, mask);
        Storage().Advance(static_cast<std::size_t>(stop.out - space.at));
        s = stop.in;
        if (*s == 0) return PiecesOrNone(tail...);
      }
    }
  }

  static Piece Entity(OLECHAR c) noexcept {
    switch (c) {
      case 0: return Lit(u"&#00;");
      case u'\n': return Lit(u"&#10;");
      case u'\r': return Lit(u"&#13;");
      case u'\t': return Lit(u"&#9;");
      case u'"': return Lit(u"&quot;");
      case u'&': return Lit(u"&amp;");
      case u'\'': return Lit(u"&apos;");
      case u'<': return Lit(u"&lt;");
      default: return Lit(u"&gt;");
    }
  }

  void Indent() {
    if (!m_bIndent) return;
    constexpr std::size_t kMax = kIndentMax;
    std::size_t spaces = m_depth > 0 ? 2 * static_cast<std::size_t>(m_depth) : 0;
    std::size_t first = spaces < kMax ? spaces : kMax;
    Out(kSpaces, first + 1);
    for (spaces -= first; spaces > 0; spaces -= first) {
      first = spaces < kMax ? spaces : kMax;
      Out(kSpaces + 1, first);
    }
  }

  void CloseTag() {
    if (!m_bStartTagOpen) return;
    Out(Lit(u">"));
    m_bStartTagOpen = false;
  }

  void Start(LPCOLESTR name) { Start(name, gxxml_detail::Length(name)); }
  [[gnu::noinline]] void Start(LPCOLESTR name, std::size_t nameLength) {
    bool deep;
    const Piece indent = IndentPiece(deep);
    if (!deep && Pieces(CloseTagPiece(), indent, Lit(u"<"), Piece(name ? name : u"", nameLength))) {
      m_bStartTagOpen = false;  // as CloseTag leaves it; opened again below
    } else {
      CloseTag();
      Indent();
      Out(Lit(u"<"));
      Out(name ? name : u"", nameLength);
    }
    ++m_depth;
    m_bHadChild = false;
    m_bStartTagOpen = true;
  }

  void End(LPCOLESTR name) { End(name, gxxml_detail::Length(name)); }
  [[gnu::noinline]] void End(LPCOLESTR name, std::size_t nameLength) {
    if (m_depth == 0) gxxml_detail::Throw(E_FAIL, u"Cannot close more XML elements than are currently open");
    --m_depth;
    if (m_bStartTagOpen) {
      Out(Lit(u"/>"));
      m_bStartTagOpen = false;
    } else {
      bool deep = false;
      const Piece indent = m_bHadChild ? IndentPiece(deep) : Piece();
      if (deep || !Pieces(indent, Lit(u"</"), Piece(name ? name : u"", nameLength), Lit(u">"))) {
        if (m_bHadChild) Indent();
        Out(Lit(u"</"));
        Out(name ? name : u"", nameLength);
        Out(Lit(u">"));
      }
    }
    m_bHadChild = true;
  }

  void Text(const OLECHAR* text, std::size_t n) {
    CloseTag();
    if (n == 0) return;
    OutEscaped(text, n, gxxml_detail::kEscapeMask);
  }

  // The checks of every attribute and its text up to the value: ` name="`.
  [[gnu::noinline]] void AttributeStart(LPCOLESTR name, const OLECHAR* text) {
    if (!name || !*name || !text) gxxml_detail::Throw(E_FAIL, u"An XML Attribute must have a name and a value");
    if (!m_bStartTagOpen) gxxml_detail::Throw(E_FAIL, u"Cannot write attributes outside of an element start");
    const Piece n(name, gxxml_detail::Length(name));
    if (Pieces(Lit(u" "), n, Lit(u"=\""))) return;
    Out(Lit(u" "));
    Out(n);
    Out(Lit(u"=\""));
  }

  // A number attribute formatted straight into the storage (format writes at most kRealTextSize units at its
  // argument and returns the length of the text) when the start tag is open, the name is not empty and the
  // storage has room for the longest text: true. False, with nothing written, otherwise.
  template <class Format>
  [[gnu::always_inline]] bool NumberAttribute(LPCOLESTR name, const Format& format) {
    if constexpr (requires(Derived& d) { d.Room(std::size_t{}); }) {
      if (!name || !*name || !m_bStartTagOpen) return false;
      const Piece n(name, gxxml_detail::Length(name));
      OLECHAR* const start = static_cast<Derived*>(this)->Room(n.size() + 4 + VariantUtil::kRealTextSize);
      if (!start) return false;
      OLECHAR* p = Put(Put(Put(start, Lit(u" ")), n), Lit(u"=\""));
      p += format(p);
      *p++ = u'"';
      static_cast<Derived*>(this)->Advance(static_cast<std::size_t>(p - start));
      return true;
    } else {
      return false;
    }
  }

  // A number leaf element the same way (see Leaf).
  template <class Format>
  [[gnu::always_inline]] bool NumberLeaf(LPCOLESTR name, const Format& format) {
    if constexpr (kDirect) {
      const std::size_t nameLength = gxxml_detail::Length(name);
      const std::size_t indent = IndentUnits();
      if (indent == kDeep) return false;
      const Piece tag(name ? name : u"", nameLength);
      OLECHAR* const start =
          Storage().Room(1 + indent + 2 * nameLength + 4 + VariantUtil::kRealTextSize + kSlack);
      if (!start) return false;
      OLECHAR* p = PutIndent(PutCloseTag(start), indent);
      *p++ = u'<';
      p = Put(p, tag);
      *p++ = u'>';
      const std::size_t n = format(p);
      if (n > 0) {
        p = Put(Put(Put(p + n, Lit(u"</")), tag), Lit(u">"));
      } else {
        p[-1] = u'/';  // "<name/>"
        *p++ = u'>';
      }
      static_cast<Derived*>(this)->Advance(static_cast<std::size_t>(p - start));
      m_bStartTagOpen = false;
      m_bHadChild = true;
      return true;
    } else {
      return false;
    }
  }

  // The common end of every WriteAttribute form: the value is already text.
  [[gnu::noinline]] void AttributeText(LPCOLESTR name, const OLECHAR* text, std::size_t n, bool escape) {
    if (!escape && name && *name && m_bStartTagOpen &&
        Pieces(Lit(u" "), Piece(name, gxxml_detail::Length(name)), Lit(u"=\""), Piece(text, n), Lit(u"\"")))
      return;
    AttributeStart(name, text);
    if (escape) {
      if (OutEscaped(text, n, gxxml_detail::kAttributeEscapeMask, Lit(u"\""))) return;
    } else {
      Out(text, n);
    }
    Out(Lit(u"\""));
  }

  // A child element holding a number or a boolean as text.
  [[gnu::noinline]] void Leaf(LPCOLESTR name, const OLECHAR* text, std::size_t n) {
    std::size_t nameLength = gxxml_detail::Length(name);
    if (!name) name = u"";
    bool deep;
    const Piece indent = IndentPiece(deep);
    const Piece tag(name, nameLength);
    if (!deep && (n > 0 ? Pieces(CloseTagPiece(), indent, Lit(u"<"), tag, Lit(u">"), Piece(text, n), Lit(u"</"),
                                 tag, Lit(u">"))
                        : Pieces(CloseTagPiece(), indent, Lit(u"<"), tag, Lit(u"/>")))) {
      m_bStartTagOpen = false;
      m_bHadChild = true;
      return;
    }
    CloseTag();
    Indent();
    Out(Lit(u"<"));
    Out(name, nameLength);
    if (n > 0) {
      Out(Lit(u">"));
      Out(text, n);
      Out(Lit(u"</"));
      Out(name, nameLength);
      Out(Lit(u">"));
    } else {
      Out(Lit(u"/>"));
    }
    m_bHadChild = true;
  }

  [[gnu::noinline]] void StringElement(LPCOLESTR name, const OLECHAR* text, std::size_t n) {
    Start(name);
    if (n > 0) Text(text, n);
    End(name);
  }

  static std::size_t FormatInt(LONG value, OLECHAR (&buffer)[VariantUtil::kRealTextSize]) noexcept {
    return gxxml_detail::FormatInteger(value, buffer);
  }

  // The standard variant conversions; a failure is raised with the conversion's HRESULT and `message`.
  static LONG ToInt32(const VARIANT& v, const char16_t* message) {
    LONG n = 0;
    HRESULT hr = VariantUtil::IntegerValue(v, &n);
    if (FAILED(hr)) gxxml_detail::Throw(hr, message);
    return n;
  }
  static double ToReal(const VARIANT& v, const char16_t* message) {
    double d = 0;
    HRESULT hr = VariantUtil::RealValue(v, &d);
    if (FAILED(hr)) gxxml_detail::Throw(hr, message);
    return d;
  }
  // The BSTR of a (possibly by-reference) string variant; NULL for a null reference.
  static BSTR StringOf(const VARIANT& v) noexcept {
    if (v.vt & VT_BYREF) return v.pbstrVal ? *v.pbstrVal : nullptr;
    return v.bstrVal;
  }
  static bool BoolOf(const VARIANT& v) noexcept {
    if (v.vt & VT_BYREF) return v.pboolVal && *v.pboolVal != VARIANT_FALSE;
    return v.boolVal != VARIANT_FALSE;
  }
};

// The chunked text of a string writer: chunks allocated as needed and never moved (only the small array of chunk
// pointers grows). The first chunks hold kChunkSize characters each; from the seventeenth on each holds twice
// as many as the one before, up to 2048 times kChunkSize (8.4 MB), so that a long text takes few allocations.
// Text is written to the current chunk as UTF-16. A very long text is kept at one byte per character where it
// can be: each chunk that has filled up and begins at or beyond `narrowFrom` characters (kNarrowFrom unless
// given) is copied to one byte per character when all its characters are below U+0100 (at the next move to a
// new chunk), and its UTF-16 storage goes on to the next chunk; so that such a text takes about half the memory
// from there on (a 128 M-character text 206 MB instead of 268 MB). Below that length the copy would cost more
// time than the memory is worth. It holds no terminator. Throws std::bad_alloc when memory runs out; the text is
// then unchanged.
class GXXMLTextBuffer {
 public:
  static constexpr std::size_t kChunkSize = 2056;
  static constexpr std::size_t kEqualChunks = 16;  // chunks of kChunkSize before they grow
  static constexpr std::size_t kMaxGrowth = 11;    // the largest chunk holds kChunkSize << kMaxGrowth
  static constexpr std::size_t kNarrowFrom = std::size_t{64} << 20;

  explicit GXXMLTextBuffer(std::size_t narrowFrom = kNarrowFrom) noexcept : narrowFrom_(narrowFrom) {}

  // The number of characters that chunk `index` holds.
  static constexpr std::size_t ChunkCapacity(std::size_t index) noexcept {
    if (index < kEqualChunks) return kChunkSize;
    const std::size_t growth = index - kEqualChunks + 1;
    return kChunkSize << (growth < kMaxGrowth ? growth : kMaxGrowth);
  }

  std::size_t Length() const noexcept { return before_ + static_cast<std::size_t>(cursor_ - begin_); }
  std::size_t ChunkCount() const noexcept { return chunks_.size(); }
  // The number of chunks kept at one byte per character.
  std::size_t NarrowChunkCount() const noexcept;

  void Append(const OLECHAR* s, std::size_t n) {
    // Most pieces are a few characters (a name, "=\"", a number): copied inline rather than by a call.
    if (n > 8 || n > Left()) return AppendUnits(s, n);
    for (std::size_t i = 0; i < n; ++i) cursor_[i] = s[i];
    cursor_ += n;
  }
  // Where n more characters go when the current chunk has room for them, else nullptr; Advance(n) then makes
  // the n characters written there part of the text.
  OLECHAR* Room(std::size_t n) const noexcept { return n <= Left() ? cursor_ : nullptr; }
  // Where the next characters go and how many fit there without a new allocation.
  struct Span {
    OLECHAR* at;
    std::size_t room;
  };
  Span Space() const noexcept { return {cursor_, Left()}; }
  void Advance(std::size_t n) noexcept { cursor_ += n; }
  // The same from bytes that need not be aligned for OLECHAR (n is the number of characters).
  void AppendUnits(const void* s, std::size_t n);
  // Length 0; the chunks are kept for reuse.
  void Clear() noexcept;
  // Copies the whole text (no terminator) to dest, which holds Length() characters.
  void CopyOut(OLECHAR* dest) const noexcept;

 private:
  std::size_t Left() const noexcept { return static_cast<std::size_t>(end_ - cursor_); }
  void AppendAcrossChunks(const void* s, std::size_t n);
  // Makes chunk `index` (which has its UTF-16 storage) the current one, its first `used` characters written.
  void Enter(std::size_t index, std::size_t used) noexcept;
  // Copies the full chunks before the current one that are due for it to one byte per character (see above);
  // where memory for that runs out, they stay as they are.
  void NarrowFullChunks() noexcept;

  // Chunk i holds ChunkCapacity(i) characters, in `wide` (UTF-16) or, once narrowed, in `narrow`; a chunk
  // beyond the text may have neither.
  struct Chunk {
    std::unique_ptr<OLECHAR[]> wide;
    std::unique_ptr<unsigned char[]> narrow;
  };
  // Only the cursor moves as text is written; the chunks before the current one are full.
  std::vector<Chunk> chunks_;
  std::size_t current_ = 0;    // the chunk holding the end of the text (0 while there is none)
  std::size_t before_ = 0;     // characters in the chunks before it
  OLECHAR* begin_ = nullptr;   // the current chunk's UTF-16 storage
  OLECHAR* cursor_ = nullptr;  // where the next character goes, inside it
  OLECHAR* end_ = nullptr;     // its end
  std::size_t narrowFrom_;
  std::size_t considered_ = 0;        // the full chunks before this one have been considered for narrowing
  std::size_t consideredBefore_ = 0;  // characters in them
  std::unique_ptr<OLECHAR[]> spare_;  // the UTF-16 storage of the last chunk narrowed, for the next chunk
  std::size_t spareCapacity_ = 0;
};

// The string writer: the writer logic over a GXXMLTextBuffer, plus the ISequentialStream face.
class GXXMLStringWriter final : public GXXMLWriterImpl<GXXMLStringWriter, igxXMLStringWriter>,
                                public ISequentialStream {
 public:
  // Makes a new writer (indent on, no open element, empty text) and queries it for riid into *ppv. Fails with
  // E_POINTER (no out), E_OUTOFMEMORY, or the query's E_NOINTERFACE (the object is then destroyed and *ppv is
  // NULL).
  [[nodiscard]] static HRESULT CreateInstance(REFIID riid, void** ppv) noexcept;

  // IUnknown (shared by both faces): igxXMLStringWriter, igxXMLWriter and IUnknown give the writer face,
  // ISequentialStream the stream face; anything else E_NOINTERFACE with *ppv = NULL.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;

  STDMETHOD(WriteRaw)(const OLECHAR* chars, ULONG count) override final {
    return gxxml_detail::Guard(u"GXXMLStringWriter::WriteRaw", [&]() GX_XML_INLINE_BODY {
      if (count > 0) {
        if (!chars) gxxml_detail::ThrowPointer();
        m_text.Append(chars, count);
      }
    });
  }

  // The writer logic's direct output (see GXXMLWriterImpl::Out): a failure becomes the failure of WriteRaw
  // (with its scope), raised as a failed raw output.
  void AppendDirect(const OLECHAR* chars, std::size_t count) {
    try {
      m_text.Append(chars, count);
    } catch (...) {
      gxxml_detail::ThrowRaw(gxxml_detail::ConcludeFailure(u"GXXMLStringWriter::WriteRaw"));
    }
  }

  // Room in the text for the writer logic's pieces written at once (see GXXMLWriterImpl::Pieces).
  OLECHAR* Room(std::size_t n) const noexcept { return m_text.Room(n); }
  void Advance(std::size_t n) noexcept { m_text.Advance(n); }
  GXXMLTextBuffer::Span Space() const noexcept { return m_text.Space(); }

  STDMETHOD(Clear)() override;
  STDMETHOD(GetString)(BSTR* text) override;
  STDMETHOD(GetLength)(std::size_t* length) override;
  STDMETHOD(CopyTo)(OLECHAR* dest) override;

  // ISequentialStream: Read always fails with STG_E_ACCESSDENIED "Stream does not support Read operations".
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override;
  // Appends cb bytes of UTF-16 text. *pcbWritten (when given) is 0, then cb on success. An odd cb fails with
  // E_FAIL "Cannot write a UTF-16 stream that is not a whole number of wide characters"; no bytes with cb > 0
  // fail with E_POINTER.
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) override;

  // The text buffer (for tests and for code holding the object itself).
  const GXXMLTextBuffer& Text() const noexcept { return m_text; }

 private:
  GXXMLStringWriter() noexcept = default;
  ~GXXMLStringWriter() override = default;

  // Bytes written through the stream face are always UTF-16 text.
  enum class InputEncoding { Utf16 };

  ULONG m_refs = 0;
  GXXMLTextBuffer m_text;
  [[maybe_unused]] InputEncoding m_inputEncoding = InputEncoding::Utf16;
};
