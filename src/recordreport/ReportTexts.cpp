// SPDX-License-Identifier: GPL-3.0-or-later
#include "recordreport/ReportTexts.h"

#include "logger/Conversions.h"
#include "logger/DecimalText.h"
#include "timebase/TimeBase.h"

namespace halvik::recordreport {

// Writes exactly `width` digits, padded with zeros and keeping only the lowest digits. For
// example, (7, 2) gives "07", (2026, 4) gives "2026", and (123, 2) gives "23". The buffer holds at
// most 12 digits.
void AppendDigits(std::string& out, int value, int width) {
    char digits[12];
    for (int i = width - 1; i >= 0; --i, value /= 10)
        digits[i] = static_cast<char>('0' + value % 10);
    out.append(digits, static_cast<std::size_t>(width));
}

std::string TwoDigits(int v) {
    std::string out;
    AppendDigits(out, v, 2);
    return out;
}

// "2026-01-12"; the card's clock keeps years from 2000 to 2255.
std::string DateOf(std::chrono::sys_seconds t) {
    // The time is floored to its day before year_month_day splits it into year, month and day.
    const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(t)};
    std::string out;
    AppendDigits(out, static_cast<int>(ymd.year()), 4);
    out += '-';
    AppendDigits(out, static_cast<int>(static_cast<unsigned>(ymd.month())), 2);
    out += '-';
    AppendDigits(out, static_cast<int>(static_cast<unsigned>(ymd.day())), 2);
    return out;
}

// Only hours and minutes are written. For example, 08:00:59 gives "08:00" when the separator is
// ":". The seconds are dropped.
std::string TimeOf(std::chrono::sys_seconds t, const LocaleSettings& locale) {
    const auto day = std::chrono::floor<std::chrono::days>(t);
    const std::chrono::hh_mm_ss hms{t - day};
    std::string out;
    AppendDigits(out, static_cast<int>(hms.hours().count()), 2);
    out += locale.timeSeparator;
    AppendDigits(out, static_cast<int>(hms.minutes().count()), 2);
    return out;
}

std::optional<Stamp> StampOf(const GatheredRecord& data, int index, const LocaleSettings& locale) {
    const auto t = TimeOfReading(data, index);
    // A reading with no time has no stamp, which DateTimeOf and Fill print as "-".
    if (!t)
        return std::nullopt;
    // A card clock is shown as UTC date and time with an empty offset, so no zone is printed.
    if (data.base.IsCardClock())
        return Stamp{DateOf(*t), TimeOf(*t, locale), {}};
    // The precomputed local time for the reading is used when the index is in range. Otherwise the
    // time is converted here.
    const LocalTime local = index >= 0 && static_cast<std::size_t>(index) < data.local.size()
                                ? data.local[static_cast<std::size_t>(index)]
                                : TimeConverter(data.base).Convert(*t);
    Stamp stamp;
    AppendDigits(stamp.date, local.year, 4);
    stamp.date += '-';
    AppendDigits(stamp.date, local.month, 2);
    stamp.date += '-';
    AppendDigits(stamp.date, local.day, 2);
    stamp.time = TwoDigits(local.hour) + locale.timeSeparator + TwoDigits(local.minute);
    stamp.offset = OffsetText(local.offsetSeconds);
    return stamp;
}

// "2026-01-12 08:00", with a zone "2026-10-25 02:30 +01:00"; "-" when the clock is not a date.
std::string DateTimeOf(const GatheredRecord& data, int index, const LocaleSettings& locale) {
    const auto stamp = StampOf(data, index, locale);
    if (!stamp)
        return "-";
    return stamp->date + " " + stamp->time + (stamp->offset.empty() ? "" : " " + stamp->offset);
}

std::string MomentOf(const GatheredRecord& data, std::chrono::sys_seconds t,
                     const LocaleSettings& locale) {
    // A card clock gets seconds and a literal " UTC". Any other clock is converted to local time
    // and ends with its offset.
    if (data.base.IsCardClock()) {
        const auto day = std::chrono::floor<std::chrono::days>(t);
        const std::chrono::hh_mm_ss hms{t - day};
        return DateOf(t) + " " + TimeOf(t, locale) + locale.timeSeparator +
               TwoDigits(static_cast<int>(hms.seconds().count())) + " UTC";
    }
    const LocalTime local = TimeConverter(data.base).Convert(t);
    std::string text;
    AppendDigits(text, local.year, 4);
    text += '-';
    AppendDigits(text, local.month, 2);
    text += '-';
    AppendDigits(text, local.day, 2);
    return text + " " + TwoDigits(local.hour) + locale.timeSeparator + TwoDigits(local.minute) +
           locale.timeSeparator + TwoDigits(local.second) + " " + OffsetText(local.offsetSeconds);
}

std::string WithDecimalSeparator(std::string text, const LocaleSettings& locale) {
    // The search resumes after the inserted separator, so a separator that itself contains '.' is
    // not replaced again. For example, "1.5" with "," gives "1,5".
    if (locale.decimalSeparator != ".")
        for (std::size_t at = text.find('.'); at != std::string::npos;
             at = text.find('.', at + locale.decimalSeparator.size()))
            text.replace(at, 1, locale.decimalSeparator);
    return text;
}

std::string Decimal(double v, int decimals, const LocaleSettings& locale) {
    return FixedDecimalText(v, decimals, locale.decimalSeparator);
}

void RowMaker::Fill(std::size_t i, RecordReportRow& row) {
    // Reading numbers in the row are 1-based.
    row.point = static_cast<int>(i) + 1;
    const auto t = TimeOfReading(FData, static_cast<int>(i));
    if (t && FData.base.IsCardClock()) {
        // FDay and FDate persist across calls, so DateOf runs only when the day changes between
        // consecutive rows. Later rows of the same day reuse the cached text.
        if (const auto today = std::chrono::floor<std::chrono::days>(*t); today != FDay) {
            FDay = today;
            FDate = DateOf(*t);
        }
        row.date = FDate;
        row.time = TimeOf(*t, FLocale);
    } else {
        const auto stamp = StampOf(FData, static_cast<int>(i), FLocale);
        row.date = stamp ? stamp->date : "-";
        row.time = stamp ? stamp->time : "-";
        if (stamp && !stamp->offset.empty())
            row.time += " " + stamp->offset;
    }
    row.value = FData.points[i].text;
    // Readings above the range get " H" and readings below it get " L".
    if (FData.sides[i] == Side::Above)
        row.value += " H";
    else if (FData.sides[i] == Side::Below)
        row.value += " L";
}

std::vector<RecordReportRow> RowsOf(const GatheredRecord& data,
                                    const RecordReportOptions& options) {
    std::vector<RecordReportRow> rows(data.points.size());
    // One RowMaker fills every row, so its cached day carries from row to row.
    RowMaker maker(data, options.locale);
    for (std::size_t i = 0; i < rows.size(); ++i)
        maker.Fill(i, rows[i]);
    return rows;
}

}  // namespace halvik::recordreport
