// SPDX-License-Identifier: GPL-3.0-or-later
#include "timebase/PosixTzRule.h"
#include "timebase/TimeBase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace halvik {
namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

// The C library's answers for many moments at once: `date -f` reads "@epoch" lines.
std::vector<std::string> SystemDates(const std::string& tz, const std::vector<long long>& epochs) {
    char folder[] = "/tmp/halvik-tzrule-XXXXXX";
    if (!::mkdtemp(folder))
        return {};
    const std::string input = std::string(folder) + "/epochs";
    {
        // The numbers and date's answers in the C locale: the comma-locale run of this test sets
        // a process locale with thousands separators, which date cannot read back.
        std::ofstream out(input);
        out.imbue(std::locale::classic());
        for (const long long epoch : epochs)
            out << '@' << epoch << '\n';
    }
    const std::string command =
        "LC_ALL=C TZ='" + tz + "' date -f " + input + " '+%Y-%m-%dT%H:%M:%S%:z %Z'";
    std::vector<std::string> lines;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 128> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) {
            std::string line = buffer.data();
            while (!line.empty() && line.back() == '\n')
                line.pop_back();
            lines.push_back(line);
        }
        ::pclose(pipe);
    }
    std::remove(input.c_str());
    ::rmdir(folder);
    return lines;
}

std::string Shown(const ZoneSpan& span, long long epoch) {
    LocalTime local;
    const long long wall = epoch + span.offsetSeconds;
    const auto day = std::chrono::floor<std::chrono::days>(sys_seconds(seconds(wall)));
    const std::chrono::year_month_day ymd{day};
    const long long inDay = wall - day.time_since_epoch().count() * 86400;
    local.year = static_cast<int>(ymd.year());
    local.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    local.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    local.hour = static_cast<int>(inDay / 3600);
    local.minute = static_cast<int>(inDay / 60 % 60);
    local.second = static_cast<int>(inDay % 60);
    local.offsetSeconds = span.offsetSeconds;
    return IsoLocalText(local) + " " + span.abbreviation;
}

// Moments from 1971 to 2255: random ones and each side of every change the rule makes.
std::vector<long long> MomentsFor(const PosixTzRule& rule) {
    std::vector<long long> epochs;
    std::mt19937_64 random(31);
    std::uniform_int_distribution<long long> anywhere(31536000, 9021000000);
    for (int i = 0; i < 1500; ++i)
        epochs.push_back(anywhere(random));
    for (long long at = 31536000; at < 9021000000 && epochs.size() < 6000;) {
        const ZoneSpan span = rule.SpanAt(sys_seconds(seconds(at)));
        if (span.end == sys_seconds::max())
            break;
        const long long end = span.end.time_since_epoch().count();
        epochs.push_back(end - 1);
        epochs.push_back(end);
        at = end;
    }
    return epochs;
}

TEST(PosixTzRule, EvaluatesLikeTheCLibrary) {
    const char* rules[] = {
        "CET-1CEST,M3.5.0,M10.5.0/3",
        "EST5EDT,M3.2.0,M11.1.0",
        "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
        "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45",
        "<-04>4<-03>,M9.1.6/24,M4.1.6/24",  // Santiago: changes at 24:00
        "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",  // Nuuk: a negative time of day
        "IST-1GMT0,M10.5.0,M3.5.0/1",       // Dublin: negative daylight saving in winter
        "AAA3BBB,J60/0,J300/25",            // day 60 is 1 March in leap years too
        "CCC-4DDD,59/3,300",                // days counted from 0: 29 February in leap years
        "<+0545>-5:45",
        "UTC0",
    };
    for (const char* text : rules) {
        SCOPED_TRACE(text);
        const auto rule = PosixTzRule::Parse(text);
        ASSERT_TRUE(rule);
        const std::vector<long long> epochs = MomentsFor(*rule);
        const std::vector<std::string> expected = SystemDates(text, epochs);
        ASSERT_EQ(expected.size(), epochs.size()) << "date -f gave no answer";
        int wrong = 0;
        for (std::size_t i = 0; i < epochs.size() && wrong < 5; ++i) {
            const sys_seconds moment{seconds{epochs[i]}};
            const ZoneSpan span = rule->SpanAt(moment);
            EXPECT_LE(span.begin, moment);
            EXPECT_GT(span.end, moment);
            if (Shown(span, epochs[i]) != expected[i]) {
                ++wrong;
                ADD_FAILURE() << "@" << epochs[i] << ": " << Shown(span, epochs[i])
                              << ", the C library says " << expected[i];
            }
        }
    }
}

TEST(PosixTzRule, RefusesWhatIsNotARule) {
    const char* texts[] = {
        "",
        "CE-1",                          // a name needs three letters
        "CET",                           // no offset
        "CET-25",                        // offset beyond 24 hours
        "CET-1:60",                      // minutes beyond 59
        "<+01-1",                        // unclosed quote
        "CET-1CEST,M13.1.0,M10.5.0",     // month 13
        "CET-1CEST,M3.6.0,M10.5.0",      // week 6
        "CET-1CEST,M3.5.7,M10.5.0",      // weekday 7
        "CET-1CEST,M3.5.0",              // only one change
        "CET-1CEST,M3.5.0,M10.5.0/168",  // beyond 167 hours
        "CET-1CEST,J0,J300",             // Julian days start at 1
        "CET-1CEST,366,300",             // zero-based days end at 365
        "CET-1CEST,M3.5.0,M10.5.0 ",     // trailing text
        "CET-1CEST,M3.5.0,M10.5.0/3,M1.1.0",
        "CET-99999999999999999999",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(PosixTzRule::Parse(text));
    }
}

TEST(ZoneFileFooter, ReadsTheRuleAtTheEndOfAZoneFile) {
    EXPECT_EQ(ZoneFileFooter("/usr/share/zoneinfo/Europe/Berlin"), "CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(ZoneFileFooter("/usr/share/zoneinfo/Asia/Tokyo"), "JST-9");
    // Not zone files, or cut short: no rule, and no hang on a FIFO.
    char folder[] = "/tmp/halvik-footer-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string fifo = std::string(folder) + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ZoneFileFooter(fifo));
    EXPECT_FALSE(ZoneFileFooter("/dev/zero"));
    EXPECT_FALSE(ZoneFileFooter(std::string(folder) + "/missing"));
    std::string berlin;
    {
        std::ifstream in("/usr/share/zoneinfo/Europe/Berlin", std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        berlin = all.str();
    }
    const std::string cut = std::string(folder) + "/cut";
    for (const std::size_t keep :
         {std::size_t(3), std::size_t(44), berlin.size() / 2, berlin.size() - 2}) {
        std::ofstream(cut, std::ios::binary | std::ios::trunc) << berlin.substr(0, keep);
        EXPECT_FALSE(ZoneFileFooter(cut)) << keep;
    }
    std::remove(cut.c_str());
    std::remove(fifo.c_str());
    ::rmdir(folder);
}

}  // namespace
}  // namespace halvik
