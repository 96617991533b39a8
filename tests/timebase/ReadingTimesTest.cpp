// SPDX-License-Identifier: GPL-3.0-or-later
#include "timebase/ReadingTimes.h"

#include <gtest/gtest.h>

#include <string>

namespace halvik {
namespace {

// The header texts of a card whose first reading is at the given UTC clock.
DownloadState Header(int year, int month, int day, int hour, int minute, int count) {
    DownloadState state;
    // Pads to two digits: 7 gives "07" and 48 stays "48"; month and day are left unpadded.
    const auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    // The two-digit year is right-aligned in three characters: 2026 gives " 26" and 2005 would
    // give "  5".
    state.HeaderYearText = (year - 2000 < 10 ? "  " : " ") + std::to_string(year - 2000);
    state.HeaderMonthText = std::to_string(month);
    state.HeaderDayText = std::to_string(day);
    state.HeaderHourText = two(hour);
    state.HeaderMinuteText = two(minute);
    state.HeaderMonthName = "OCT";  // only the card's-clock row 1 uses it
    state.StartYearText = std::to_string(year);
    state.RecordCount = count;
    state.RecordCountText = std::to_string(count);
    return state;
}

// One expected grid row; only the rows listed in a case are checked, not every reading.
struct Row {
    int row;  // 1-based
    const char* date;
    const char* time;
    const char* label;
};

struct Case {
    const char* name;
    DownloadState state;
    TimeBase base;
    LocaleSettings locale;
    std::vector<Row> rows;
    // The expected years of the first and the last reading, as seen in the case's time base.
    const char* startYear;
    const char* stopYear;
};

LocaleSettings DotLocale() {
    LocaleSettings locale;
    locale.timeSeparator = ".";
    locale.shortMonthNames[9] = "Okt";
    return locale;
}

TEST(ReadingTimes, GridLabelsAndYearsInEachTimeBase) {
    // Readings are six minutes apart, so in the card-clock case row 13 is 72 minutes after 23:48,
    // which is 01:00. In Berlin in autumn, 23:48 UTC reads 01:48 CEST. Row 3 (00:00 UTC) is 02:00
    // CEST, row 13 (01:00 UTC) is 02:00 CET again, and row 23 is 03:00 with no tag. In spring,
    // 00:54 UTC is 01:54 CET and 01:00 UTC is already 03:00 CEST. Row 1's time keeps the colon
    // while its label and the later rows take the dot.
    const Case cases[] = {
        {"card clock across the autumn change",
         Header(2026, 10, 24, 23, 48, 25),
         TimeBase(),
         {},
         {{1, "  24 OCT  26", "    23:48", "24Oct26  23:48"},
          {3, "  25 OCT  26", "    00:00", "25Oct26  00:00"},
          {13, "  25 OCT  26", "    01:00", "25Oct26  01:00"}},
         "2026",
         "2026"},
        {"Berlin: the repeated hour carries CEST, then CET",
         Header(2026, 10, 24, 23, 48, 25),
         TimeBase::Zone("Europe/Berlin"),
         {},
         {{1, "  25 OCT  26", "    01:48", "25Oct26  01:48"},
          {2, "  25 OCT  26", "    01:54", "25Oct26  01:54"},
          {3, "  25 OCT  26", "    02:00 CEST", "25Oct26  02:00 CEST"},
          {8, "  25 OCT  26", "    02:30 CEST", "25Oct26  02:30 CEST"},
          {12, "  25 OCT  26", "    02:54 CEST", "25Oct26  02:54 CEST"},
          {13, "  25 OCT  26", "    02:00 CET", "25Oct26  02:00 CET"},
          {18, "  25 OCT  26", "    02:30 CET", "25Oct26  02:30 CET"},
          {22, "  25 OCT  26", "    02:54 CET", "25Oct26  02:54 CET"},
          {23, "  25 OCT  26", "    03:00", "25Oct26  03:00"}},
         "2026",
         "2026"},
        {"Berlin in spring: 01:54 is followed by 03:00, in the locale's separator",
         Header(2026, 3, 29, 0, 48, 3),
         TimeBase::Zone("Europe/Berlin"),
         DotLocale(),
         {{1, "  29 MAR  26", "    01:48", "29Mar26  01.48"},
          {2, "  29 MAR  26", "    01.54", "29Mar26  01.54"},
          {3, "  29 MAR  26", "    03.00", "29Mar26  03.00"}},
         "2026",
         "2026"},
        {"New York: the UTC New Year starts in the old year",
         Header(2027, 1, 1, 4, 54, 3),
         TimeBase::Zone("America/New_York"),
         {},
         {{1, "  31 DEC  26", "    23:54", "31Dec26  23:54"},
          {2, "  01 JAN 27", "    00:00", "01Jan27  00:00"}},
         "2026",
         "2027"},
        {"Kathmandu on 29 February",
         Header(2028, 2, 28, 18, 9, 2),
         TimeBase::Zone("Asia/Kathmandu"),
         {},
         {{1, "  28 FEB  28", "    23:54", "28Feb28  23:54"},
          {2, "  29 FEB  28", "    00:00", "29Feb28  00:00"}},
         "2028",
         "2028"},
    };
    // New York takes five hours from 04:54 UTC, so the first reading falls in 2026 and the others
    // in 2027. Kathmandu adds 5:45, so 18:09 UTC is 23:54 on 28 February and the next reading
    // falls on 29 February.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadingTimeTexts texts = ReadingTimes(c.state, c.state.RecordCount, c.base, c.locale);
        // These are asserted rather than expected, so a short result stops the case before the
        // rows below index past the end.
        ASSERT_EQ(texts.dates.size(), static_cast<std::size_t>(c.state.RecordCount));
        ASSERT_EQ(texts.times.size(), texts.dates.size());
        ASSERT_EQ(texts.labels.size(), texts.dates.size());
        for (const Row& r : c.rows) {
            SCOPED_TRACE(r.row);
            const auto i = static_cast<std::size_t>(r.row - 1);
            EXPECT_EQ(texts.dates[i], r.date);
            EXPECT_EQ(texts.times[i], r.time);
            EXPECT_EQ(texts.labels[i], r.label);
        }
        EXPECT_EQ(texts.startYear, c.startYear);
        EXPECT_EQ(texts.stopYear, c.stopYear);
    }
}

// Every reading of the repeated hour reads differently from every other one.
TEST(ReadingTimes, NoTwoReadingsShareATimeAcrossTheAutumnChange) {
    // Sixty readings from 22:00 UTC, six minutes apart, run to 03:54 UTC and cover the 01:00 UTC
    // change, where Berlin's 02:00 to 02:54 occurs once as CEST and once as CET.
    const DownloadState state = Header(2026, 10, 24, 22, 0, 60);
    const ReadingTimeTexts texts = ReadingTimes(state, 60, TimeBase::Zone("Europe/Berlin"), {});
    for (std::size_t i = 0; i < texts.times.size(); ++i) {
        // Every pair is compared, 1770 pairs for 60 readings; the date is joined in, so equal
        // times on different days still differ.
        for (std::size_t j = i + 1; j < texts.times.size(); ++j)
            EXPECT_NE(texts.dates[i] + texts.times[i], texts.dates[j] + texts.times[j]);
    }
}

// A header clock that is no real date is shown as it came, whatever the time base; no header
// gives no texts.
TEST(ReadingTimes, ImpossibleHeaderClockAndNoHeader) {
    // 30 February at 25:70 is no real moment, so no time base can convert it.
    const DownloadState impossible = Header(2026, 2, 30, 25, 70, 3);
    const ReadingTimeTexts asCame = ReadingTimes(impossible, 3, TimeBase(), {});
    const ReadingTimeTexts zoned = ReadingTimes(impossible, 3, TimeBase::Zone("Europe/Berlin"), {});
    EXPECT_EQ(zoned.dates, asCame.dates);
    EXPECT_EQ(zoned.times, asCame.times);
    EXPECT_EQ(zoned.labels, std::vector<std::string>(3));
    EXPECT_EQ(asCame.times[0], "    25:70");

    // A default DownloadState has no header texts, so the count of 5 yields no rows.
    const ReadingTimeTexts none = ReadingTimes(DownloadState{}, 5, TimeBase::Zone("UTC"), {});
    EXPECT_TRUE(none.dates.empty());
    EXPECT_TRUE(none.labels.empty());
}

// The panel's times keep the grid's month whatever the desktop's language: a German month name
// uppercased byte by byte gave "01 MäRZ 27".
TEST(ReadingTimes, PanelTimesInTheGridsForm) {
    LocaleSettings german;
    german.timeSeparator = ".";
    // The German names include a non-ASCII letter in March, yet the expected texts still show MAR,
    // the grid's English month.
    german.shortMonthNames = {"Jan", "Feb", "M\u00E4r", "Apr", "Mai", "Jun",
                              "Jul", "Aug", "Sep",      "Okt", "Nov", "Dez"};
    LocalTime march;
    march.year = 2027, march.month = 3, march.day = 1, march.hour = 3, march.minute = 30;
    march.abbreviation = "CET";
    LocalTime october = march;
    // Year 2100 shows as 00, and with the flag set the abbreviation +0545 is appended as given.
    october.year = 2100, october.month = 10, october.day = 31, october.hour = 23,
    october.minute = 54, october.abbreviation = "+0545";
    struct Case {
        LocalTime local;
        LocaleSettings locale;
        bool abbreviation;
        const char* text;
    } const cases[] = {
        {march, LocaleSettings{}, false, "01 MAR 27 03:30"},
        {march, german, false, "01 MAR 27 03.30"},
        {march, german, true, "01 MAR 27 03.30 CET"},
        {october, german, true, "31 OCT 00 23.54 +0545"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelTimeText(c.local, c.locale, c.abbreviation), c.text);
}

}  // namespace
}  // namespace halvik
