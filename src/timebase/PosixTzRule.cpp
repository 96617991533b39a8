// SPDX-License-Identifier: GPL-3.0-or-later
#include "timebase/PosixTzRule.h"

#include <date/date.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace halvik {

namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

// Reads the rule's text left to right; every Read* returns false and leaves the text unusable on
// anything that is not in the rule's grammar.
class RuleReader {
  public:
    // Keeps only a view of `text`, so the caller's string must outlive the reader; Parse's reader
    // lives only inside Parse.
    explicit RuleReader(std::string_view text) : text_(text) {}

    bool AtEnd() const { return at_ == text_.size(); }
    // Returning '\0' at the end lets every IsDigit, IsAlpha and Take test fail there, so the Read*
    // methods need no separate bounds checks.
    char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
    bool Take(char c) {
        if (Peek() != c)
            return false;
        ++at_;
        return true;
    }

    // "CET", or "<+0545>" / "<-03>" quoted: at least three characters either way.
    bool ReadName(std::string& name) {
        // Cleared first, so a name is never appended to an earlier one. Quoted names accept
        // letters, digits, '+' and '-' up to '>', and a missing '>' fails. Unquoted names take the
        // run of letters, so "CET-1" stops at '-'.
        name.clear();
        if (Take('<')) {
            while (!AtEnd() && Peek() != '>') {
                const char c = text_[at_++];
                if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-')
                    return false;
                name += c;
            }
            return Take('>') && name.size() >= 3;
        }
        while (IsAlpha(Peek()))
            name += text_[at_++];
        return name.size() >= 3;
    }

    // [+-]hh[:mm[:ss]] with hours up to `maxHours`.
    bool ReadTime(long& value, int maxHours) {
        // A leading '-' negates the whole time and a '+' is optional. For example, "-10:30" gives
        // -(10*3600 + 30*60) = -37800.
        long sign = 1;
        if (Take('-'))
            sign = -1;
        else
            Take('+');
        long hours = 0, minutes = 0, secs = 0;
        // Hours are required. Minutes are optional, and seconds may follow only after minutes. A
        // ':' with no digits after it fails.
        if (!ReadNumber(hours, maxHours))
            return false;
        if (Take(':')) {
            if (!ReadNumber(minutes, 59))
                return false;
            if (Take(':') && !ReadNumber(secs, 59))
                return false;
        }
        // For "5", as in "EST5EDT", the result is 18000. Parse negates it to -18000, five hours
        // behind UTC.
        value = sign * (hours * 3600 + minutes * 60 + secs);
        return true;
    }

    // At least one digit is required, and leading zeros such as "02" are allowed. The limit is
    // checked after every digit, so a long run of digits fails before `value` can overflow. With
    // max 24, "25" fails at its second digit.
    bool ReadNumber(long& value, long max) {
        if (!IsDigit(Peek()))
            return false;
        value = 0;
        while (IsDigit(Peek())) {
            value = value * 10 + (text_[at_++] - '0');
            if (value > max)
                return false;
        }
        return true;
    }

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// Combines four bytes, most significant first. The caller must make sure all four bytes exist.
std::uint32_t BigEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

// Bounds of the calendar the rule is worked out in; the card's clock ends in 2255.
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;

// Midnight UTC on 1 January of `year`.
sys_seconds StartOfYear(int year) {
    return date::sys_days(date::year(year) / 1 / 1);
}

}  // namespace

// Reads name, offset, then optionally a daylight name, an optional daylight offset, and either no
// dates or exactly two ",date[/time]" changes. Anything else, including trailing text, gives
// nullopt.
std::optional<PosixTzRule> PosixTzRule::Parse(std::string_view text) {
    RuleReader reader(text);
    PosixTzRule rule;
    long offset = 0;
    // The rule's offsets count hours west of Greenwich; ours count ahead of UTC.
    if (!reader.ReadName(rule.standardName_) || !reader.ReadTime(offset, 24))
        return std::nullopt;
    // For "CET-1", ReadTime gives -3600, so standardOffset_ becomes 3600.
    rule.standardOffset_ = static_cast<int>(-offset);
    if (reader.AtEnd())
        return rule;
    if (!reader.ReadName(rule.daylightName_))
        return std::nullopt;
    rule.hasDaylight_ = true;
    // Without an explicit daylight offset, daylight time is one hour ahead of standard time.
    rule.daylightOffset_ = rule.standardOffset_ + 3600;
    // A daylight offset is read only when something other than ',' follows the name. In
    // "<+1030>-10:30<+11>-11,...", the daylight offset becomes 39600.
    if (reader.Peek() != ',' && !reader.AtEnd()) {
        if (!reader.ReadTime(offset, 24))
            return std::nullopt;
        rule.daylightOffset_ = static_cast<int>(-offset);
    }
    if (reader.AtEnd()) {
        // No dates given: the C library's default, the United States' rule since 2007.
        rule.start_ = {Change::Kind::MonthWeekDay, 0, 3, 2, 0, 7200};
        rule.end_ = {Change::Kind::MonthWeekDay, 0, 11, 1, 0, 7200};
        return rule;
    }
    for (Change* change : {&rule.start_, &rule.end_}) {
        if (!reader.Take(','))
            return std::nullopt;
        long value = 0;
        // "J" days run from 1 to 365, and the value < 1 test rejects "J0". A bare number is
        // zero-based and runs from 0 to 365.
        if (reader.Take('J')) {
            if (!reader.ReadNumber(value, 365) || value < 1)
                return std::nullopt;
            change->kind = Change::Kind::Julian;
            change->day = static_cast<int>(value);
        } else if (reader.Take('M')) {
            long month = 0, week = 0, weekday = 0;
            if (!reader.ReadNumber(month, 12) || month < 1 || !reader.Take('.') ||
                !reader.ReadNumber(week, 5) || week < 1 || !reader.Take('.') ||
                !reader.ReadNumber(weekday, 6))
                return std::nullopt;
            change->kind = Change::Kind::MonthWeekDay;
            change->month = static_cast<int>(month);
            change->week = static_cast<int>(week);
            change->weekday = static_cast<int>(weekday);
        } else {
            if (!reader.ReadNumber(value, 365))
                return std::nullopt;
            change->kind = Change::Kind::ZeroBased;
            change->day = static_cast<int>(value);
        }
        // Defaults to 02:00 unless "/time" follows; "M10.5.0/3" gives 10800. The time may be
        // negative.
        change->timeSeconds = 7200;
        // Zone files may give the time of the change from -167 to 167 hours.
        if (reader.Take('/') && !reader.ReadTime(change->timeSeconds, 167))
            return std::nullopt;
    }
    if (!reader.AtEnd())
        return std::nullopt;
    return rule;
}

// Returns the UTC moment of the change: midnight UTC of the local date, plus the local time of
// day, minus the offset in force before the change. For CET and M3.5.0 in 2026, the day is Sunday
// 29 March, and 02:00 with offsetBefore 3600 gives 01:00 UTC.
sys_seconds PosixTzRule::ChangeIn(int year, const Change& change, int offsetBefore) const {
    const date::year y(year);
    date::sys_days day;
    switch (change.kind) {
        case Change::Kind::Julian:
            // 1..365, 29 February never counted: day 60 is always 1 March.
            day = date::sys_days(y / 1 / 1) +
                  date::days(change.day - 1 + (y.is_leap() && change.day >= 60 ? 1 : 0));
            break;
        case Change::Kind::ZeroBased:
            // This count includes 29 February. In a non-leap year, day 365 rolls over to 1 January
            // of the next year.
            day = date::sys_days(y / 1 / 1) + date::days(change.day);
            break;
        case Change::Kind::MonthWeekDay: {
            const date::month m(static_cast<unsigned>(change.month));
            const date::weekday wd(static_cast<unsigned>(change.weekday));
            // Weeks 1 to 4 are the nth such weekday of the month. Week 5 is always the month's
            // last one, since a fifth may not exist.
            if (change.week == 5)
                day = date::sys_days(y / m / date::weekday_last(wd));
            else
                day = date::sys_days(y / m / wd[static_cast<unsigned>(change.week)]);
            break;
        }
    }
    // A time of up to 167 hours can carry the change several days past `day`.
    return sys_seconds(day) + seconds(change.timeSeconds - offsetBefore);
}

ZoneSpan PosixTzRule::SpanAt(sys_seconds moment) const {
    ZoneSpan span;
    span.offsetSeconds = standardOffset_;
    span.abbreviation = standardName_;
    if (!hasDaylight_)
        return span;
    // Near the calendar's bounds, the span is standard time with a clamped edge. This keeps
    // ChangeIn's years, year - 2 to year + 2, inside 1 to 9999.
    if (moment < StartOfYear(kFirstYear + 2)) {
        span.end = StartOfYear(kFirstYear + 2);
        return span;
    }
    if (moment >= StartOfYear(kLastYear - 2)) {
        span.begin = StartOfYear(kLastYear - 2);
        return span;
    }
    // The year is taken from the moment's UTC date.
    const int year = static_cast<int>(date::year_month_day(date::floor<date::days>(moment)).year());
    struct Event {
        sys_seconds at;
        bool toDaylight;
    };
    std::vector<Event> events;
    // Five years give ten events around the moment, so at least one lies at or before it.
    for (int y = year - 2; y <= year + 2; ++y) {
        events.push_back({ChangeIn(y, start_, standardOffset_), true});
        events.push_back({ChangeIn(y, end_, daylightOffset_), false});
    }
    // At a tie the year's end comes before the next year's start: daylight saving all year.
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.at < b.at || (a.at == b.at && !a.toDaylight && b.toDaylight);
    });
    std::size_t last = events.size();
    // Because the events are sorted, this finds the latest event at or before `moment`.
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].at <= moment)
            last = i;
    }
    if (last == events.size())
        return span;  // cannot happen: the changes of two years before lie behind the moment
    const bool daylight = events[last].toDaylight;
    span.begin = events[last].at;
    span.end = sys_seconds::max();
    // The span ends at the first later event of the other kind. A later event of the same kind
    // does not change the clock, so it is skipped. If no such event follows, the end stays max.
    for (std::size_t i = last + 1; i < events.size(); ++i) {
        if (events[i].toDaylight != daylight) {
            span.end = events[i].at;
            break;
        }
    }
    // Only a daylight span replaces the standard offset and name set at the top.
    if (daylight) {
        span.daylight = true;
        span.offsetSeconds = daylightOffset_;
        span.abbreviation = daylightName_;
    }
    return span;
}

std::optional<std::string> ZoneFileFooter(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on, for example, a FIFO. Only a regular file of at
    // most 1 MiB is read. Otherwise `data` stays empty and the first `counts` fails.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::vector<unsigned char> data;
    constexpr off_t kMostBytes = 1 << 20;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMostBytes) {
        data.resize(static_cast<std::size_t>(info.st_size));
        std::size_t got = 0;
        // read may return fewer bytes than asked. The loop stops at end of file or on error, and
        // the resize keeps only what arrived.
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        data.resize(got);
    }
    ::close(fd);
    // A 44-byte header starts with "TZif", has the version byte at offset 4, and has six
    // big-endian 32-bit counts from offset 20.
    constexpr std::size_t kHeader = 44;
    auto counts = [&](std::size_t at, std::array<std::uint64_t, 6>& out) {
        if (data.size() < at + kHeader || data[at] != 'T' || data[at + 1] != 'Z' ||
            data[at + 2] != 'i' || data[at + 3] != 'f')
            return false;
        for (std::size_t i = 0; i < 6; ++i)
            out[i] = BigEndian32(&data[at + 20 + 4 * i]);
        return true;
    };
    // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    std::array<std::uint64_t, 6> c{};
    // The footer exists only from version '2' on. `counts` has already ensured that byte 4 exists.
    if (!counts(0, c) || data[4] < '2')
        return std::nullopt;
    // Sizes of the block with 32-bit times: 4+1 bytes per transition, 6 per type, 1 per
    // abbreviation character, 4+4 per leap second, and 1 per standard and UT indicator.
    const std::uint64_t firstBlock = c[3] * 5 + c[4] * 6 + c[5] + c[2] * 8 + c[1] + c[0];
    // Bounding by the file size keeps `second` from overflowing. `counts` then checks that the
    // next header fits.
    if (firstBlock > data.size())
        return std::nullopt;
    const std::size_t second = kHeader + static_cast<std::size_t>(firstBlock);
    if (!counts(second, c))
        return std::nullopt;
    // Sizes of the 64-bit block: 8+1 bytes per transition and 8+4 bytes per leap second.
    const std::uint64_t secondBlock = c[3] * 9 + c[4] * 6 + c[5] + c[2] * 12 + c[1] + c[0];
    if (secondBlock > data.size())
        return std::nullopt;
    // The footer is a newline, the rule text, and a newline. Two adjacent newlines give an empty
    // string.
    std::size_t at = second + kHeader + static_cast<std::size_t>(secondBlock);
    if (at >= data.size() || data[at] != '\n')
        return std::nullopt;
    ++at;
    const auto newline = std::find(data.begin() + static_cast<std::ptrdiff_t>(at), data.end(),
                                   static_cast<unsigned char>('\n'));
    if (newline == data.end())
        return std::nullopt;
    return std::string(data.begin() + static_cast<std::ptrdiff_t>(at), newline);
}

}  // namespace halvik
