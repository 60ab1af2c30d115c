// Runs every row of data/variant-conversions.tsv (facts about the platform's conversions; see the README of
// the conformance tables for the notation) against the typed conversions and VariantChangeTypeEx.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/variantconv.h"
#include "platform/com/variantptr.h"
#include "tests/platform/conversionregistry.h"
#include "tests/platform/testobjects.h"

namespace {

struct Row {
  int line;
  std::string api, fromVt, fromValue, toVt, flags, hresult, expected, note;
};

std::vector<std::string> SplitTabs(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t tab = s.find('\t', start);
    parts.push_back(s.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return parts;
    start = tab + 1;
  }
}

std::vector<Row> LoadRows() {
  std::ifstream in(GX_PLATFORM_TEST_DATA "/variant-conversions.tsv");
  std::vector<Row> rows;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1 || line.empty()) continue;
    auto f = SplitTabs(line);
    f.resize(8);
    rows.push_back({number, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]});
  }
  return rows;
}

const std::map<std::string, unsigned> kNames = {
    {"VT_EMPTY", VT_EMPTY}, {"VT_NULL", VT_NULL},       {"VT_I2", VT_I2},       {"VT_I4", VT_I4},
    {"VT_R4", VT_R4},       {"VT_R8", VT_R8},           {"VT_CY", VT_CY},       {"VT_DATE", VT_DATE},
    {"VT_BSTR", VT_BSTR},   {"VT_DISPATCH", VT_DISPATCH}, {"VT_ERROR", VT_ERROR}, {"VT_BOOL", VT_BOOL},
    {"VT_VARIANT", VT_VARIANT}, {"VT_UNKNOWN", VT_UNKNOWN}, {"VT_DECIMAL", VT_DECIMAL}, {"VT_I1", VT_I1},
    {"VT_UI1", VT_UI1},     {"VT_UI2", VT_UI2},         {"VT_UI4", VT_UI4},     {"VT_I8", VT_I8},
    {"VT_UI8", VT_UI8},     {"VT_INT", VT_INT},         {"VT_UINT", VT_UINT},   {"VT_VOID", VT_VOID},
    {"VT_LPWSTR", VT_LPWSTR}, {"VT_CLSID", VT_CLSID},   {"VT_BYREF", VT_BYREF}, {"VT_ARRAY", VT_ARRAY},
    {"S_OK", 0u},           {"DISP_E_OVERFLOW", 0x8002000Au}, {"DISP_E_TYPEMISMATCH", 0x80020005u},
    {"DISP_E_BADVARTYPE", 0x80020008u}, {"E_INVALIDARG", 0x80070057u},
    {"VARIANT_ALPHABOOL", VARIANT_ALPHABOOL}, {"VARIANT_NOVALUEPROP", VARIANT_NOVALUEPROP},
    {"LOCALE_NOUSEROVERRIDE", LOCALE_NOUSEROVERRIDE}};

// "VT_BYREF|VT_VARIANT", "0x3847", "S_OK", "" (0).
unsigned Symbol(const std::string& text) {
  unsigned v = 0;
  std::stringstream parts(text);
  std::string part;
  while (std::getline(parts, part, '|')) {
    if (part.rfind("0x", 0) == 0) {
      v |= static_cast<unsigned>(std::stoul(part, nullptr, 16));
    } else {
      const auto it = kNames.find(part);
      if (it == kNames.end()) ADD_FAILURE() << "unknown name " << part;
      else v |= it->second;
    }
  }
  return v;
}

std::u16string Quoted(const std::string& s) {
  EXPECT_TRUE(s.size() >= 2 && s.front() == '"' && s.back() == '"') << s;
  const std::string inner = s.substr(1, s.size() - 2);
  return std::u16string(inner.begin(), inner.end());
}

// A decimal literal as a mantissa and its number of fraction digits.
struct Literal {
  bool neg = false;
  unsigned __int128 mantissa = 0;
  int scale = 0;
};
Literal ParseLiteral(const std::string& s) {
  Literal l;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) l.neg = s[i++] == '-';
  bool fraction = false;
  for (; i < s.size(); ++i) {
    if (s[i] == '.') {
      fraction = true;
      continue;
    }
    EXPECT_TRUE(s[i] >= '0' && s[i] <= '9') << s;
    l.mantissa = l.mantissa * 10 + (s[i] - '0');
    if (fraction) ++l.scale;
  }
  return l;
}

LONGLONG CurrencyUnits(const std::string& s) {
  Literal l = ParseLiteral(s);
  EXPECT_LE(l.scale, 4) << s;
  for (; l.scale < 4; ++l.scale) l.mantissa *= 10;
  const auto v = static_cast<__int128>(l.mantissa);
  return static_cast<LONGLONG>(l.neg ? -v : v);
}

DECIMAL DecimalOf(const std::string& s) {
  DECIMAL d{};
  if (s.front() == '{') {  // {scale=..,sign=..,hi=..,lo=..}
    auto field = [&](const char* name) {
      const size_t at = s.find(std::string(name) + "=");
      return std::stoull(s.substr(at + std::strlen(name) + 1), nullptr, 0);
    };
    d.scale = static_cast<BYTE>(field("scale"));
    d.sign = static_cast<BYTE>(field("sign"));
    d.Hi32 = static_cast<ULONG>(field("hi"));
    d.Lo64 = field("lo");
    return d;
  }
  const Literal l = ParseLiteral(s);
  d.scale = static_cast<BYTE>(l.scale);
  d.sign = l.neg ? DECIMAL_NEG : 0;
  d.Hi32 = static_cast<ULONG>(l.mantissa >> 64);
  d.Lo64 = static_cast<ULONGLONG>(l.mantissa);
  return d;
}

double Real(const std::string& s) {
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  EXPECT_EQ(r.ec, std::errc()) << s;
  return v;
}
float Real4(const std::string& s) {
  float v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  EXPECT_EQ(r.ec, std::errc()) << s;
  return v;
}

// The input VARIANT of a row; `keep` owns what it points at.
struct Input {
  VARIANT v;
  VariantHolder keep;
  ComPtr<PlainObject> object;
};

void BuildInput(VARTYPE vt, const std::string& value, Input* in) {
  VARIANT& v = in->v;
  std::memset(static_cast<void*>(&v), 0, sizeof v);
  if (vt == (VT_BYREF | VT_VARIANT) && value == "(NULL pointer)") {
    v.vt = vt;
    v.pvarVal = nullptr;
    return;
  }
  switch (vt) {
    case VT_EMPTY: case VT_NULL: break;
    case VT_I1: v.cVal = static_cast<CHAR>(std::stoll(value)); break;
    case VT_UI1: v.bVal = static_cast<BYTE>(std::stoull(value)); break;
    case VT_I2: case VT_BOOL: v.iVal = static_cast<SHORT>(std::stoll(value)); break;
    case VT_UI2: v.uiVal = static_cast<USHORT>(std::stoull(value)); break;
    case VT_I4: case VT_INT: case VT_ERROR: v.lVal = static_cast<LONG>(std::stoll(value)); break;
    case VT_UI4: case VT_UINT: v.ulVal = static_cast<ULONG>(std::stoull(value)); break;
    case VT_I8: v.llVal = std::stoll(value); break;
    case VT_UI8: v.ullVal = std::stoull(value); break;
    case VT_R4: v.fltVal = Real4(value); break;
    case VT_R8: case VT_DATE: v.dblVal = Real(value); break;
    case VT_CY: v.cyVal.int64 = CurrencyUnits(value); break;
    case VT_DECIMAL: v.decVal = DecimalOf(value); break;
    case VT_BSTR:
      if (value != "(null)") {
        in->keep = VariantHolder::FromString(Quoted(value));
        v.bstrVal = in->keep->bstrVal;
      }
      break;
    case VT_UNKNOWN:
      in->object = PlainObject::Create();
      v.punkVal = static_cast<IPlainTest*>(in->object.Get());
      break;
    default:
      ADD_FAILURE() << "no input notation for type " << vt;
  }
  v.vt = vt;
}

void CheckValue(const Row& row, VARTYPE vt, const VARIANT& got) {
  const std::string& e = row.expected;
  if (e == "*") return;
  if (e == "(empty)" || e == "(null)") {
    EXPECT_EQ(got.vt, e == "(empty)" ? VT_EMPTY : VT_NULL);
    return;
  }
  auto close = [](double a, double b) { return std::fabs(a - b) / (1 + std::fabs(a) + std::fabs(b)) < 1e-14; };
  switch (vt) {
    case VT_I1: EXPECT_EQ(static_cast<signed char>(got.cVal), std::stoll(e)); break;
    case VT_UI1: EXPECT_EQ(got.bVal, std::stoull(e)); break;
    case VT_I2: EXPECT_EQ(got.iVal, std::stoll(e)); break;
    case VT_BOOL: EXPECT_EQ(got.boolVal, std::stoll(e)); break;
    case VT_UI2: EXPECT_EQ(got.uiVal, std::stoull(e)); break;
    case VT_I4: case VT_INT: case VT_ERROR: EXPECT_EQ(got.lVal, std::stoll(e)); break;
    case VT_UI4: case VT_UINT: EXPECT_EQ(got.ulVal, std::stoull(e)); break;
    case VT_I8: EXPECT_EQ(got.llVal, std::stoll(e)); break;
    case VT_UI8: EXPECT_EQ(got.ullVal, std::stoull(e)); break;
    case VT_R4: EXPECT_TRUE(close(got.fltVal, Real4(e))) << got.fltVal << " vs " << e; break;
    case VT_R8: case VT_DATE: EXPECT_TRUE(close(got.dblVal, Real(e))) << got.dblVal << " vs " << e; break;
    case VT_CY: EXPECT_EQ(got.cyVal.int64, CurrencyUnits(e)); break;
    case VT_DECIMAL: {
      const DECIMAL want = DecimalOf(e);
      EXPECT_EQ(got.decVal.scale, want.scale);
      EXPECT_EQ(got.decVal.sign, want.sign);
      EXPECT_EQ(got.decVal.Hi32, want.Hi32);
      EXPECT_EQ(got.decVal.Lo64, want.Lo64);
      break;
    }
    case VT_BSTR: {
      const std::u16string text(got.bstrVal, SysStringLen(got.bstrVal));
      EXPECT_EQ(text, Quoted(e)) << std::string(text.begin(), text.end());
      break;
    }
    default:
      ADD_FAILURE() << "no result notation for type " << vt;
  }
}

TEST(ConversionTable, EveryRowMatchesThePlatform) {
  const std::vector<Row> rows = LoadRows();
  ASSERT_FALSE(rows.empty()) << "table not found";
  const auto& typed = TypedConversions();
  for (const Row& row : rows) {
    SCOPED_TRACE("line " + std::to_string(row.line) + ": " + row.api + " " + row.fromValue + " -> " + row.toVt +
                 " (" + row.note + ")");
    const VARTYPE from = static_cast<VARTYPE>(Symbol(row.fromVt));
    const VARTYPE to = static_cast<VARTYPE>(Symbol(row.toVt));
    const ULONG flags = row.flags.rfind("0x", 0) == 0 ? static_cast<ULONG>(std::stoul(row.flags, nullptr, 16))
                                                      : Symbol(row.flags);
    const HRESULT want = static_cast<HRESULT>(Symbol(row.hresult));
    Input in;
    BuildInput(from, row.fromValue, &in);
    VariantHolder out;
    HRESULT hr;
    if (row.api == "VariantChangeTypeEx") {
      hr = VariantChangeTypeEx(out.Get(), &in.v, kEnglishUs, static_cast<USHORT>(flags), to);
      if (FAILED(hr)) {
        EXPECT_EQ(out.Type(), VT_EMPTY) << "a failed change must leave the destination alone";
      }
    } else {
      const auto it = typed.find(row.api);
      ASSERT_NE(it, typed.end()) << "no typed conversion " << row.api;
      hr = it->second(in.v, flags, to, out.Get());
    }
    EXPECT_EQ(hr, want) << std::hex << "got 0x" << static_cast<ULONG>(hr);
    if (SUCCEEDED(hr) && hr == want) {
      if (row.expected != "(empty)" && row.expected != "(null)") {
        EXPECT_EQ(out.Type(), to);
      }
      CheckValue(row, to, *out);
    }
  }
}

}  // namespace
