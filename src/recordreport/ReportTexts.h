// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The record report's texts: dates and times in the report's forms, counts with thousands
// groups, decimals with the locale's separator, and the readings table's rows.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "logger/DecimalText.h"
#include "logger/LocaleSettings.h"
#include "recordreport/GatheredRecord.h"
#include "recordreport/RecordReport.h"

namespace halvik::recordreport {

// `width` digits of `value`, with leading zeros.
void AppendDigits(std::string& out, int value, int width);
// "05", "23".
std::string TwoDigits(int v);
// "2026-01-12"; the card's clock keeps years from 2000 to 2255.
std::string DateOf(std::chrono::sys_seconds t);
// "08:00" with the locale's time separator.
std::string TimeOf(std::chrono::sys_seconds t, const LocaleSettings& locale);

// The date, time and (with a zone) offset texts of reading `index`: "2026-10-25", "02:30",
// "+01:00".
struct Stamp {
    std::string date, time, offset;
};

std::optional<Stamp> StampOf(const GatheredRecord& data, int index, const LocaleSettings& locale);

// "2026-01-12 08:00", with a zone "2026-10-25 02:30 +01:00"; "-" when the clock is not a date.
std::string DateTimeOf(const GatheredRecord& data, int index, const LocaleSettings& locale);

// A moment of this computer's clock (a journal entry's time) in the report's time base, to the
// second: "2026-01-15 10:02:41 UTC" on the card's clock, "2026-01-15 11:02:41 +01:00" in a zone.
std::string MomentOf(const GatheredRecord& data, std::chrono::sys_seconds t,
                     const LocaleSettings& locale);

// `v` with `decimals` decimals and the locale's decimal separator, never "-0.0".
std::string Decimal(double v, int decimals, const LocaleSettings& locale);

// A text written with decimal points (a threshold, a rule's label) with the locale's decimal
// separator in their place.
std::string WithDecimalSeparator(std::string text, const LocaleSettings& locale);

// The readings table's rows, made one after the other as the pages are written rather than all
// at once. On the card's clock a day's date text serves its 240 rows.
class RowMaker {
  public:
    RowMaker(const GatheredRecord& data, const LocaleSettings& locale)
        : FData(data), FLocale(locale) {}

    // Fills `row` with reading `i`.
    void Fill(std::size_t i, RecordReportRow& row);

  private:
    const GatheredRecord& FData;
    const LocaleSettings& FLocale;
    std::optional<std::chrono::sys_days> FDay;
    std::string FDate;
};

// Every row of the readings table.
std::vector<RecordReportRow> RowsOf(const GatheredRecord& data, const RecordReportOptions& options);

}  // namespace halvik::recordreport
