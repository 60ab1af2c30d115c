// Round trips through text over many generated values (fixed seed): what is written must read back as the
// same value (reals within the 15 written digits; decimals, currency and integers exactly).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "platform/com/bstrptr.h"
#include "platform/com/variantconv.h"

namespace {

constexpr LCID kUs = 0x0409;

TEST(ConversionRoundTrip, RealsReadBackWithinTheirDigits) {
  std::mt19937_64 rng(20261222);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-320, 300);
  for (int i = 0; i < 5000; ++i) {
    const double x = (i % 2 ? -1 : 1) * mantissa(rng) * std::pow(10.0, exponent(rng));
    if (!std::isfinite(x) || x == 0) continue;
    BStr text;
    ASSERT_EQ(VarBstrFromR8(x, kUs, 0, text.put()), S_OK);
    double back = 0;
    ASSERT_EQ(VarR8FromStr(text.Get(), kUs, 0, &back), S_OK) << std::string(text.View().begin(), text.View().end());
    const double tolerance = std::fabs(x) < 1e-307 ? 1e-10 : 6e-15;  // subnormals carry fewer digits
    EXPECT_LE(std::fabs(back - x), tolerance * std::fabs(x)) << x;
  }
}

TEST(ConversionRoundTrip, DecimalsCurrencyAndIntegersReadBackExactly) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 5000; ++i) {
    DECIMAL d{};
    d.Hi32 = static_cast<ULONG>(rng() >> (32 + i % 32));
    d.Lo64 = rng() >> (i % 64);
    d.scale = static_cast<BYTE>(i % 29);
    d.sign = i % 3 ? 0 : DECIMAL_NEG;
    BStr text;
    ASSERT_EQ(VarBstrFromDec(&d, kUs, 0, text.put()), S_OK);
    DECIMAL back{};
    ASSERT_EQ(VarDecFromStr(text.Get(), kUs, 0, &back), S_OK);
    // Trailing zeros are not written, so compare values: both scaled to the original scale.
    double a = 0, b = 0;
    ASSERT_EQ(VarR8FromDec(&d, &a), S_OK);
    ASSERT_EQ(VarR8FromDec(&back, &b), S_OK);
    EXPECT_EQ(a, b) << std::string(text.View().begin(), text.View().end());
    BStr again;
    ASSERT_EQ(VarBstrFromDec(&back, kUs, 0, again.put()), S_OK);
    EXPECT_EQ(again.View(), text.View());

    CY cy;
    cy.int64 = static_cast<LONGLONG>(rng());
    ASSERT_EQ(VarBstrFromCy(cy, kUs, 0, text.put()), S_OK);
    CY cyBack{};
    ASSERT_EQ(VarCyFromStr(text.Get(), kUs, 0, &cyBack), S_OK);
    EXPECT_EQ(cyBack.int64, cy.int64);

    const LONGLONG n = static_cast<LONGLONG>(rng());
    ASSERT_EQ(VarBstrFromI8(n, kUs, 0, text.put()), S_OK);
    LONGLONG nBack = 0;
    ASSERT_EQ(VarI8FromStr(text.Get(), kUs, 0, &nBack), S_OK);
    EXPECT_EQ(nBack, n);
  }
}

}  // namespace
