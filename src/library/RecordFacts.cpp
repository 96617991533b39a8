// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/RecordFacts.h"

#include "logger/DecimalText.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "analysis/Statistics.h"
#include "logger/Conversions.h"
#include "shown/ShownReadings.h"

namespace halvik {

namespace {

// Six minutes between readings, the step used to derive the last reading's time from the first.
constexpr std::int64_t kReadingSeconds = 6 * 60;

}  // namespace

RecordFacts FactsOfRecord(const LoadedRecord& loaded) {
    const Record& record = loaded.record;
    RecordFacts facts;
    // Takes at most the first five header bytes: pid shows each byte through TwoDigitText and
    // pidHex as two lowercase hex digits, so byte 0x1A gives "1a".
    for (std::size_t i = 0; i < 5 && i < record.header.size(); ++i) {
        static constexpr char kHex[] = "0123456789abcdef";
        if (i > 0)
            facts.pid += ' ';
        facts.pid += TwoDigitText(record.header[i]);
        facts.pidHex += kHex[record.header[i] >> 4];
        facts.pidHex += kHex[record.header[i] & 0x0F];
    }
    // Counts and statistics come from ShownReadings, the same values the window shows, not from
    // the raw readings.
    const ShownReadings shown(record.header, record.readings, record.unit);
    facts.announced = shown.announced();
    facts.count = shown.count();
    facts.complete = record.complete;
    facts.intact = loaded.intact;
    facts.downloadedAt = record.downloadedAt.time_since_epoch().count();
    facts.host = record.host;
    facts.unit = record.unit;
    if (const auto first = shown.header().first) {
        facts.firstReading = first->time_since_epoch().count();
        // For example, count 3 gives last = first + 720 s. With no reading, lastReading stays
        // unset even when firstReading is set.
        if (facts.count > 0)
            facts.lastReading = *facts.firstReading + kReadingSeconds * (facts.count - 1);
    }

    // Without statistics, maximum, minimum and mkt stay unset.
    if (!shown.statistics())
        return facts;
    // The statistics panel's own numbers, at the precision its captions show.
    const StatisticsNumbers& numbers = *shown.statistics();
    if (numbers.maximum)
        facts.maximum = StatisticNumber(*numbers.maximum);
    if (numbers.minimum)
        facts.minimum = StatisticNumber(*numbers.minimum);
    if (numbers.mkt)
        facts.mkt = StatisticNumber(*numbers.mkt);
    return facts;
}

void ReviewFacts(RecordFacts& facts, const Record& record, const LimitProfile& profile) {
    const ShownReadings shown(record.header, record.readings, record.unit);
    // The verdict is taken from a review of the shown readings, as in FactsOfRecord.
    facts.verdict = VerdictText(Review(shown, profile).verdict);
    facts.profile = profile.name;
}

std::string RecordsCountText(std::size_t shown, std::size_t total, const LocaleSettings& locale) {
    const auto count = [&locale](std::size_t n) {
        return CountText(static_cast<long long>(n), locale);
    };
    const std::string records = count(total) + (total == 1 ? " record" : " records");
    // With nothing filtered out (shown equals total), only the total is given, so 0 of 0 reads "0
    // records".
    return shown == total ? records : count(shown) + " shown of " + records;
}

}  // namespace halvik
