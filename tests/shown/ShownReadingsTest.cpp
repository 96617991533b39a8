// SPDX-License-Identifier: GPL-3.0-or-later
// The shown readings: the number of every reading is the number its table text writes, in both
// units and under any process locale, and the header is read as the grid reads it.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "HeaderBytes.h"
#include "analysis/Statistics.h"
#include "logger/Conversions.h"
#include "logger/DecimalText.h"
#include "logger/Reading.h"
#include "shown/ShownReadings.h"

namespace halvik {
namespace {

// Every pair of bytes the card can send: the number equals the decimal of the grid's text,
// bit for bit, and its text is the grid's text again.
TEST(ShownValue, EveryByteGivesTheNumberItsTextWrites) {
    // The text is parsed back with "." as the separator, so these default settings must write a
    // point whatever the process locale says.
    const LocaleSettings point;
    for (const TemperatureUnit unit : {TemperatureUnit::Celsius, TemperatureUnit::Fahrenheit}) {
        // All 256 × 256 byte pairs, 65,536 per unit, so no reading the card can send is left out.
        for (int exponent = 0; exponent < 256; ++exponent)
            for (int mantissa = 0; mantissa < 256; ++mantissa) {
                const long double celsius =
                    DecodeReading(exponent, static_cast<std::uint8_t>(mantissa));
                // The expected number is built the way the grid builds its text: Fahrenheit first
                // converts the decoded Celsius, and then the text is written from that.
                const long double shown =
                    unit == TemperatureUnit::Fahrenheit ? FahrenheitReading(celsius) : celsius;
                const std::string text = TemperatureText(shown, point);
                const long double number = ShownValue(celsius, unit);
                // Only finite readings are compared as numbers, because a NaN never equals itself;
                // non-finite ones are checked through their text alone at the end of the loop.
                if (std::isfinite(shown)) {
                    ASSERT_EQ(number, TextToNumber(text, "."))
                        << exponent << " " << mantissa << " " << text;
                    // A negative zero is refused because it could write a minus sign that the
                    // grid's text does not have.
                    ASSERT_FALSE(std::signbit(number) && number == 0) << text;
                }
                // Writing the returned number again must give the same text, so the number and the
                // caption cannot drift apart even for non-finite readings.
                ASSERT_EQ(TemperatureText(number, point), text) << exponent << " " << mantissa;
            }
    }
}

TEST(StatisticNumber, IsTheNumberTheCaptionWrites) {
    struct Case {
        long double value;
        double number;
    } const cases[] = {{8.125L, 8.1},           {-0.04L, 0.0},    {99.96L, 100.0},
                       {100.4L, 100.0},         {158.7L, 159.0},  {2.65L, 2.7},
                       {2.3456789012345L, 2.3}, {-12.35L, -12.4}, {12345.0L, 12300.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.value));
        EXPECT_EQ(StatisticNumber(c.value), c.number);
        // The same number must also come from parsing the caption that StatisticText writes, so
        // the statistic and its text agree.
        EXPECT_EQ(StatisticNumber(c.value),
                  static_cast<double>(TextToNumber(StatisticText(c.value, LocaleSettings{}), ".")));
    }
}

// 5.0 °C with an hour at 8.125 °C (shown 8.1): the maximum is 8.1 whatever LC_NUMERIC says.
TEST(ShownReadings, NumbersAndStatisticsOfARecord) {
    // A year of 27 reads as 2027, and 2:30 on 1 March is the time of the first reading.
    test::HeaderFields fields{.pid = {1, 2, 3, 4, 5},
                              .hour = 2,
                              .minute = 30,
                              .second = 0,
                              .day = 1,
                              .month = 3,
                              .year = 27,
                              .count = 20};
    std::vector<std::uint8_t> readings;
    // Twenty readings of two bytes each: readings 5 to 14 are the warm pair, shown 8.1 °C, and the
    // others are 5.0 °C.
    for (int i = 0; i < 20; ++i) {
        const bool warm = i >= 5 && i < 15;
        readings.push_back(warm ? 130 : 129);
        readings.push_back(warm ? 2 : 32);
    }
    // Zero bytes are padded past the twentieth reading; the announced count of 20 keeps them out
    // of the readings.
    readings.resize(64, 0);
    for (const TemperatureUnit unit : {TemperatureUnit::Celsius, TemperatureUnit::Fahrenheit}) {
        const ShownReadings shown(test::HeaderBytes(fields), readings, unit);
        const bool f = unit == TemperatureUnit::Fahrenheit;
        ASSERT_EQ(shown.count(), 20);
        EXPECT_EQ(shown.announced(), 20);
        EXPECT_EQ(shown.header().pid, "01 02 03 04 05");
        // The celsius field stays the shown Celsius number in both units; only value follows the
        // unit.
        EXPECT_EQ(shown[5].celsius, 8.1);
        // 8.125 °C is 46.625 °F, which is shown as 46.6.
        EXPECT_EQ(static_cast<double>(shown[5].value), f ? 46.6 : 8.1);
        EXPECT_EQ(shown.celsius().size(), 20u);
        ASSERT_TRUE(shown.statistics());
        EXPECT_EQ(*shown.statistics()->maximum, f ? 46.6 : 8.1);
        // All ten warm readings tie, and the first of them, at index 5, is the one named.
        EXPECT_EQ(shown.statistics()->maximumAt, 5);
        EXPECT_EQ(*shown.statistics()->minimum, f ? 41.0 : 5.0);
        // The mean comes from the shown numbers: (10 × 8.1 + 10 × 5.0) / 20 = 6.55, and in
        // Fahrenheit (46.6 + 41.0) / 2 = 43.80.
        EXPECT_EQ(FixedDecimalText(static_cast<double>(*shown.statistics()->mean), 2),
                  f ? "43.80" : "6.55");
        using namespace std::chrono;
        EXPECT_EQ(shown.TimeOf(0), sys_days(2027y / March / 1) + 2h + 30min);
        // Index 20 is one past the last reading and still has a time, two hours after the first:
        // 120 minutes over 20 readings is 6 minutes each.
        EXPECT_EQ(shown.TimeOf(20), sys_days(2027y / March / 1) + 4h + 30min);
    }
}

// A header cut short, a clock that is no date, more bytes than announced, fewer than announced.
TEST(ShownReadings, HeaderAndCountsAsTheGridReadsThem) {
    // Three identical readings, so at most three can be shown whatever the header announces.
    const std::vector<std::uint8_t> six = {129, 32, 129, 32, 129, 32};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> header;
        int count, announced;
        bool timed;
    } const cases[] = {
        {"short header", std::vector<std::uint8_t>(20, 0), 0, 0, false},
        {"31 February", test::HeaderBytes({.day = 31, .month = 2, .count = 3}), 3, 3, false},
        {"fewer announced", test::HeaderBytes({.count = 2}), 2, 2, true},
        {"more announced", test::HeaderBytes({.count = 9}), 3, 9, true},
    };
    // The shown count is the smaller of the announced count and the three readings given. A
    // 20-byte header gives no readings, and an impossible date keeps the readings but gives them
    // no time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShownReadings shown(c.header, six, TemperatureUnit::Celsius);
        EXPECT_EQ(shown.count(), c.count);
        EXPECT_EQ(shown.announced(), c.announced);
        EXPECT_EQ(shown.TimeOf(0).has_value(), c.timed);
        // Statistics exist exactly when at least one reading is shown.
        EXPECT_EQ(shown.statistics().has_value(), c.count > 0);
    }
}

TEST(FixedDecimalText, FollowsNoLocale) {
    struct Case {
        double value;
        int decimals;
        const char* separator;
        const char* text;
    } const cases[] = {{8.05, 1, ".", "8.1"},
                       {-0.04, 1, ".", "0.0"},
                       {2.25, 2, ",", "2,25"},
                       {-3.5, 0, ",", "-4"},
                       {100, 1, "", "100.0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gives its own separator: -0.04 is written without a minus sign, -3.5 with no
        // decimals gives "-4", and an empty separator still writes a point.
        EXPECT_EQ(FixedDecimalText(c.value, c.decimals, c.separator), c.text);
    }
    // 1e300 with no decimals is written as 301 characters, so the text spells out every digit and
    // uses no exponent form.
    EXPECT_EQ(FixedDecimalText(1e300, 0).size(), 301u);
}

}  // namespace
}  // namespace halvik
