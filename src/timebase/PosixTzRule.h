// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace halvik {

// One stretch of a zone's clock: from `begin` up to `end` the clock is `offsetSeconds` ahead of
// UTC and called `abbreviation`.
struct ZoneSpan {
    std::chrono::sys_seconds begin = std::chrono::sys_seconds::min();
    std::chrono::sys_seconds end = std::chrono::sys_seconds::max();
    int offsetSeconds = 0;
    std::string abbreviation;
    bool daylight = false;
};

// The rule a zone file states for the years after its last listed change, in the form of the TZ
// variable: "CET-1CEST,M3.5.0,M10.5.0/3", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
// "EST5EDT,M3.2.0,M11.1.0". The files list changes only up to 2037; the card's clock runs to
// 2255, so the later years are worked out from this rule.
class PosixTzRule {
  public:
    // Nullopt for a text that is not such a rule (or one whose numbers are out of range).
    static std::optional<PosixTzRule> Parse(std::string_view text);

    bool HasDaylightSaving() const { return hasDaylight_; }

    // The stretch `moment` falls in. Without daylight saving it reaches from the beginning to
    // the end of time; otherwise from one change of the clocks to the next.
    ZoneSpan SpanAt(std::chrono::sys_seconds moment) const;

  private:
    // A day of the year the clocks change on, and the local time of day they change at.
    struct Change {
        enum class Kind { Julian, ZeroBased, MonthWeekDay } kind = Kind::MonthWeekDay;
        int day = 0;              // Julian 1..365 (no 29 February), ZeroBased 0..365
        int month = 0, week = 0;  // MonthWeekDay: month 1..12, week 1..5 (5: the last)
        int weekday = 0;          // MonthWeekDay: 0 Sunday .. 6 Saturday
        long timeSeconds = 7200;  // -167..167 hours, 02:00 when not given
    };
    std::chrono::sys_seconds ChangeIn(int year, const Change& change, int offsetBefore) const;

    std::string standardName_, daylightName_;
    int standardOffset_ = 0, daylightOffset_ = 0;  // seconds ahead of UTC
    bool hasDaylight_ = false;
    Change start_, end_;
};

// The rule at the end of a zone file (version 2 and later), or nullopt when the file has none,
// cannot be read or is not a zone file. Reads at most a few hundred kilobytes.
std::optional<std::string> ZoneFileFooter(const std::string& path);

}  // namespace halvik
