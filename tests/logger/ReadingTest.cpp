// SPDX-License-Identifier: GPL-3.0-or-later
#include "logger/Reading.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

#include "TestLocales.h"
#include "logger/DecimalText.h"

namespace halvik {
namespace {

using test::English;
using test::German;
using test::WithSeparator;

// Each row pairs a byte pair with the exact value DecodeReading must give and the one-decimal text
// expected in Celsius and in Fahrenheit.
struct ReadingCase {
    std::uint8_t exponent, signAndMantissa;
    long double value;
    const char* celsius;
    const char* fahrenheit;
};

// Worked row by the rule checked at 186: exponent 0x83 is 131, so the scale is 2^(131-127) = 16;
// the low seven bits of 0x42 are 66, so the value is 16 × (1 + 66/128) = 24.25. In 0xC2 the top
// bit is set, which gives -24.25. That reads as "-24.3" because halves round away from zero.
const ReadingCase kReadings[] = {
    {0x83, 0x40, 24.0L, "24.0", "75.2"},     {0x83, 0x42, 24.25L, "24.3", "75.7"},
    {0x83, 0xC2, -24.25L, "-24.3", "-11.6"}, {0x7E, 0x40, 0.75L, "0.8", "33.3"},
    {0x7E, 0x80, -0.5L, "-0.5", "31.1"},     {0x7A, 0x80, -0.03125L, "0.0", "31.9"},
    {0x7F, 0x00, 1.0L, "1.0", "33.8"},       {0x00, 0x00, std::ldexp(1.0L, -127), "0.0", "32.0"},
    {0x85, 0x0C, 70.0L, "70.0", "158.0"},    {0x83, 0x20, 20.0L, "20.0", "68.0"},
    {0x83, 0x48, 25.0L, "25.0", "77.0"},     {0x83, 0x70, 30.0L, "30.0", "86.0"},
};

// Runs every reading under each locale in the Values list, so the same byte pairs are checked with
// each decimal separator.
class ReadingTexts : public testing::TestWithParam<LocaleSettings> {};

TEST_P(ReadingTexts, DecodedValueAndTextInBothUnits) {
    const LocaleSettings& locale = GetParam();
    for (const ReadingCase& c : kReadings) {
        // Puts both bytes in hex on any failure, so a failing row can be found in the table.
        SCOPED_TRACE(testing::Message()
                     << std::hex << int(c.exponent) << " " << int(c.signAndMantissa));
        long double value = DecodeReading(c.exponent, c.signAndMantissa);
        // Exact equality: every table value is a power of two times a fraction over 128, which a
        // long double holds exactly.
        EXPECT_EQ(value, c.value);
        // The expected texts are written with a point and passed through WithSeparator for the
        // locale under test.
        EXPECT_EQ(TemperatureText(value, locale), WithSeparator(c.celsius, locale));
        EXPECT_EQ(TemperatureText(FahrenheitReading(value), locale),
                  WithSeparator(c.fahrenheit, locale));
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, ReadingTexts, testing::Values(English(), German()),
                         test::LocaleName);

// 0x00 is the smallest positive mantissa and 0xFF the largest negative one (1 + 127/128), so each
// exponent's scale is pinned from both ends.
TEST(DecodeReading, EveryExponentIsAnOrdinaryPowerOfTwo) {
    for (int e = 0; e < 256; ++e) {
        EXPECT_EQ(DecodeReading(e, 0x00), std::ldexp(1.0L, e - 127)) << e;
        EXPECT_EQ(DecodeReading(e, 0xFF), -std::ldexp(1.0L + 127.0L / 128.0L, e - 127)) << e;
    }
    // Exponents that no byte gives still decode by the same rule.
    EXPECT_EQ(DecodeReading(300, 0x40), std::ldexp(1.5L, 173));
    EXPECT_EQ(DecodeReading(-5, 0x80), -std::ldexp(1.0L, -132));
}

// Here the input is a float, so a result too large for single precision becomes infinity rather
// than wrapping or clamping.
TEST(CelsiusToFahrenheit, RoundsOnceToSinglePrecision) {
    // -11.65 and 33.35 are not representable: the single-precision results lie just inside,
    // which is why the grid shows -11.6 and 33.3.
    EXPECT_EQ(CelsiusToFahrenheit(-24.25f), -11.6499996f);
    EXPECT_EQ(CelsiusToFahrenheit(0.75f), 33.3499985f);
    EXPECT_LT(static_cast<double>(CelsiusToFahrenheit(0.75f)), 33.35);
    EXPECT_EQ(CelsiusToFahrenheit(100.0f), 212.0f);
    EXPECT_EQ(CelsiusToFahrenheit(-40.0f), -40.0f);
    // 3e38 × 1.8 exceeds the largest float, so the result is infinite.
    EXPECT_TRUE(std::isinf(CelsiusToFahrenheit(3.0e38f)));
}

// Exponent 255 scales by 2^128, which is beyond float range; FahrenheitReading must stay in long
// double so that the text is still a plain number.
TEST(FahrenheitReading, ValuesBeyondSinglePrecisionStillGiveANumber) {
    for (int mantissa : {0x00, 0x7F, 0x80, 0xFF}) {
        long double celsius = DecodeReading(255, static_cast<std::uint8_t>(mantissa));
        long double fahrenheit = FahrenheitReading(celsius);
        ASSERT_TRUE(std::isfinite(fahrenheit)) << mantissa;
        // Exact match with the long double formula, so no single-precision rounding happened on
        // the way.
        EXPECT_EQ(fahrenheit, celsius * 1.8L + 32.0L);
        std::string text = TemperatureText(fahrenheit, English());
        EXPECT_EQ(text.substr(text.size() - 2), ".0");
        EXPECT_EQ(text.find_first_not_of("-0123456789."), std::string::npos) << text;
    }
    // Exponent 254 still fits single precision, its Fahrenheit form does not.
    long double big = DecodeReading(254, 0x7F);
    EXPECT_EQ(FahrenheitReading(big), big * 1.8L + 32.0L);
}

// The formatter rounds at one decimal or at the given number of significant digits, whichever is
// coarser. For example, 1234.5 at 4 digits keeps no decimal and gives 1235.0, and 12345 at 4
// digits gives 12350.0. Carries reach new digits: 999.96 gives 1000.0.
TEST(FixedOneDecimalText, RoundingAtOneDecimalOrTheSignificantDigits) {
    struct Case {
        long double value;
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {24.25L, 4, "24.3"},      {-24.25L, 4, "-24.3"},      {0.25L, 4, "0.3"},
        {0.05, 4, "0.1"},         {-0.04L, 4, "0.0"},         {-0.0L, 4, "0.0"},
        {999.94, 4, "999.9"},     {999.96, 4, "1000.0"},      {1234.5L, 4, "1235.0"},
        {1234.4L, 4, "1234.0"},   {9999.5L, 4, "10000.0"},    {12345.0L, 4, "12350.0"},
        {12355.0L, 4, "12360.0"}, {-12344.0L, 4, "-12340.0"}, {1e20L, 4, "100000000000000000000.0"},
        {100.4L, 3, "100.0"},     {158.7L, 3, "159.0"},       {99.94, 3, "99.9"},
        {99.95, 3, "100.0"},      {999.4L, 3, "999.0"},       {999.5L, 3, "1000.0"},
        {1234.0L, 3, "1230.0"},   {1235.0L, 3, "1240.0"},     {-100.5L, 3, "-101.0"},
        {25.858L, 3, "25.9"},     {78.5444L, 3, "78.5"},      {24.3L, 3, "24.3"},
        {0.0499999L, 3, "0.0"},   {-0.0500001L, 3, "-0.1"},
    };
    // Each case is checked twice: with a point as separator, and with a comma against the German
    // form.
    for (const Case& c : cases) {
        EXPECT_EQ(FixedOneDecimalText(c.value, c.digits, "."), c.text)
            << static_cast<double>(c.value) << " at " << c.digits;
        EXPECT_EQ(FixedOneDecimalText(c.value, c.digits, ","), WithSeparator(c.text, German()));
    }
    EXPECT_EQ(FixedOneDecimalText(INFINITY, 4, "."), "INF");
    EXPECT_EQ(FixedOneDecimalText(-INFINITY, 4, "."), "-INF");
    EXPECT_EQ(FixedOneDecimalText(NAN, 4, "."), "NAN");
    // An empty separator still yields a point.
    EXPECT_EQ(FixedOneDecimalText(24.25L, 4, ""), "24.3");
}

// The exact decimal expansion of a value, rounded at one decimal with halves away from zero:
// worked on the digits, independently of the formatter's arithmetic.
template <typename Real>
std::string ReferenceText(Real value) {
    // Room for a very large integer part plus the 200 decimals requested below.
    char buffer[5200];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                             std::chars_format::fixed, 200)
                   .ptr;
    std::string digits(buffer, end);
    std::size_t point = digits.find('.');
    // The integer digits and the first decimal, as one digit string that the carry loop can walk.
    std::string kept = digits.substr(0, point) + digits[point + 1];
    // The second decimal alone decides: 5 or more rounds the magnitude up, which sends halves away
    // from zero.
    if (digits[point + 2] >= '5') {
        int k = static_cast<int>(kept.size()) - 1;
        // Carry through trailing nines. For example, 99.96 gives kept "999", which becomes "000",
        // and a leading 1 makes "1000", written "100.0".
        while (k >= 0 && kept[k] == '9')
            kept[k--] = '0';
        if (k < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[k];
    }
    std::string text = kept.substr(0, kept.size() - 1) + "." + kept.back();
    // A minus sign only when a nonzero digit remains, so -0.04 gives "0.0", as the formatter does.
    if (std::signbit(value) && text.find_first_not_of("0.") != std::string::npos)
        text.insert(0, "-");
    return text;
}

// Tries all 65536 byte pairs, each in both units.
TEST(TemperatureText, EveryByteBelowAThousandMatchesTheExactDecimalRounding) {
    int compared = 0;
    for (int exponent = 0; exponent < 256; ++exponent) {
        for (int second = 0; second < 256; ++second) {
            long double celsius = DecodeReading(exponent, static_cast<std::uint8_t>(second));
            for (long double value : {celsius, FahrenheitReading(celsius)}) {
                // ReferenceText only rounds at one decimal, so larger magnitudes, which the
                // significant-digit limit may round further, are left out.
                if (std::fabs(value) >= 999.0L)
                    continue;
                ASSERT_EQ(TemperatureText(value, English()), ReferenceText(value))
                    << exponent << " " << second;
                ++compared;
            }
        }
    }
    // Guards against the filter silently skipping most of the readings.
    EXPECT_GT(compared, 60000);
}

// Values no double holds, a few units in the last place either side of a half at the first
// decimal, where a rounding that is not exact goes the wrong way.
TEST(FixedOneDecimalText, LongDoublesBesideAHalfRoundExactly) {
    // Whole parts up to eleven digits, where a long double's last place is much coarser than near
    // zero.
    for (long double whole : {0.0L, 1.0L, 24.0L, 99.0L, 999.0L, 123456.0L, 98765432109.0L}) {
        for (int tenth = 0; tenth < 10; ++tenth) {
            // This lies close to the half at the first decimal; 0.05L itself is not exact, so the
            // steps below walk past it on both sides.
            const long double half = whole + tenth / 10.0L + 0.05L;
            long double below = half, above = half;
            for (int step = 0; step < 4; ++step) {
                below = std::nextafter(below, 0.0L);
                above = std::nextafter(above, 1e30L);
                for (long double v : {below, above, -below, -above}) {
                    if (std::fabs(v) < 0.04L)
                        continue;
                    // With 20 significant digits the digit limit never cuts in, so only the
                    // one-decimal rule is compared.
                    ASSERT_EQ(FixedOneDecimalText(v, 20, "."), ReferenceText(v))
                        << static_cast<double>(v) << " step " << step;
                }
            }
        }
    }
}

TEST(AppendReadingBytes, AppendsThreeCharacterGroups) {
    DownloadState state;
    const std::uint8_t first[] = {7, 42, 255, 0};
    AppendReadingBytes(state, first, sizeof first);
    // Each byte is right-aligned in three characters; 255 fills its group, so it runs straight on
    // from 42.
    EXPECT_EQ(state.DownloadText, "  7 42255  0");
    const std::uint8_t second[] = {100, 9};
    AppendReadingBytes(state, second, sizeof second);
    EXPECT_EQ(state.DownloadText, "  7 42255  0100  9");
    // A null pointer with a zero count appends nothing.
    AppendReadingBytes(state, nullptr, 0);
    EXPECT_EQ(state.DownloadText.size(), 18u);

    std::vector<std::uint8_t> report(64, 0x83);
    DownloadState full;
    AppendReadingBytes(full, report.data(), report.size());
    // A 64-byte report makes 64 × 3 = 192 characters.
    EXPECT_EQ(full.DownloadText.size(), 192u);
}

TEST(UnitText, DegreeSignInUtf8) {
    // The literal is split so that the C is not read as part of the \xB0 escape.
    EXPECT_EQ(std::string(UnitText(TemperatureUnit::Celsius)),
              "\xC2\xB0"
              "C");
    EXPECT_EQ(std::string(UnitText(TemperatureUnit::Fahrenheit)),
              "\xC2\xB0"
              "F");
}

}  // namespace
}  // namespace halvik
