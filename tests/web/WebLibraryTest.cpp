// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "web/Html.h"
#include "web/Http.h"
#include "web/Sessions.h"
#include "web/SvgChart.h"
#include "web/WebConfig.h"

namespace halvik::web {
namespace {

namespace fs = std::filesystem;

TEST(HtmlEscaped, NothingFromARecordChangesHowThePageReads) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a\" onmouseover=\"x", "a&quot; onmouseover=&quot;x"},
        {"it's & more", "it&#39;s &amp; more"},
        {"caf\xC3\xA9 \xE2\x84\x83", "caf\xC3\xA9 \xE2\x84\x83"},  // UTF-8 stays
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},                // not UTF-8
        {"cut \xE2\x84", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},          // a cut sequence
        {std::string("nul\0x", 5), "nul\xEF\xBF\xBDx"},
        {"esc\x1b[31m", "esc\xEF\xBF\xBD[31m"},
        {"line\nnext\ttab", "line\nnext\ttab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(HtmlEscaped(c.in), c.out);
    }
}

// The good form shows that '+' decodes to a space, that %XX escapes decode, and that an empty
// value and a bare name both give "". Each bad input is refused as a whole with FormError: a
// non-hex escape, a short escape, a lone '%', a repeated name, an escape that decodes to a byte
// that is not UTF-8, and an escape inside a name.
TEST(ParseForm, FieldsDecodedAndForgeriesRefused) {
    const auto form = ParseForm("csrf=ab12&comment=%3Cscript%3E+x%26y&empty=&flag");
    EXPECT_EQ(form.at("csrf"), "ab12");
    EXPECT_EQ(form.at("comment"), "<script> x&y");
    EXPECT_EQ(form.at("empty"), "");
    EXPECT_EQ(form.at("flag"), "");
    for (const char* bad : {"a=%zz", "a=%4", "a=%", "a=1&a=2", "a=%FF", "x%=1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseForm(bad), FormError);
    }
    // Sixty-five fields, each valid on its own, are refused together, so the number of fields a
    // form may hold is capped.
    std::string many;
    for (int i = 0; i < 65; ++i)
        many += "f" + std::to_string(i) + "=1&";
    EXPECT_THROW(ParseForm(many), FormError);
    // Encoding and then decoding gives back a space, a slash, a non-ASCII letter and the form
    // separators '?', '&' and '=' unchanged.
    EXPECT_EQ(UrlDecoded(UrlEncoded("a b/ü?&="), false), "a b/ü?&=");
}

TEST(ParseCookies, NamesAndValues) {
    // Spaces around names and values are trimmed. A piece without '=' and one with an empty name
    // are dropped, and a later duplicate name is ignored, so only two cookies are left.
    const auto cookies = ParseCookies(" halvik_session=abc ; other=1;bad; =x; halvik_session=2");
    EXPECT_EQ(cookies.at("halvik_session"), "abc");  // the first of a name counts
    EXPECT_EQ(cookies.at("other"), "1");
    EXPECT_EQ(cookies.size(), 2u);
}

// In a pattern, "{}" matches exactly one non-empty path segment, and Match returns that segment in
// `parameters`. An empty segment or an extra trailing segment gives NoPath. A path that is known
// only under another method gives WrongMethod, not NoPath.
TEST(Router, PathsMethodsAndParameters) {
    Router router;
    router.Add("GET", "/", 1);
    router.Add("GET", "/record/{}", 2);
    router.Add("GET", "/record/{}/report.pdf", 3);
    router.Add("POST", "/signout", 4);
    struct Case {
        const char* method;
        const char* path;
        Router::Found found;
        int route;
        std::vector<std::string> parameters;
    } cases[] = {
        {"GET", "/", Router::Found::Route, 1, {}},
        {"GET", "/record/ab", Router::Found::Route, 2, {"ab"}},
        {"GET", "/record/ab/report.pdf", Router::Found::Route, 3, {"ab"}},
        {"GET", "/record/", Router::Found::NoPath, -1, {}},
        {"GET", "/record//report.pdf", Router::Found::NoPath, -1, {}},
        {"GET", "/record/ab/other", Router::Found::NoPath, -1, {}},
        {"GET", "/signout", Router::Found::WrongMethod, -1, {}},
        {"POST", "/", Router::Found::WrongMethod, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        // Starting at -1 and empty lets each failing case check that Match left no route number
        // and no parameters behind.
        int route = -1;
        std::vector<std::string> parameters;
        EXPECT_EQ(router.Match(c.method, c.path, route, parameters), c.found);
        EXPECT_EQ(route, c.route);
        EXPECT_EQ(parameters, c.parameters);
    }
}

// Every token is 64 lowercase hex characters, and 100 tokens in a row are all distinct.
TEST(Tokens, RandomAndComparedWhole) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string token = RandomToken();
        ASSERT_EQ(token.size(), 64u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_TRUE(seen.insert(token).second);
    }
    // SameSecret is true only for identical strings. It is false for an empty string, for a prefix
    // one character short, and for a string that differs only in its last character.
    const std::string token = *seen.begin();
    EXPECT_TRUE(SameSecret(token, token));
    EXPECT_FALSE(SameSecret(token, ""));
    EXPECT_FALSE(SameSecret(token, token.substr(0, 63)));
    std::string last = token;
    // Flipping only the final character checks that the comparison runs to the end and does not
    // stop early.
    last.back() = last.back() == '0' ? '1' : '0';
    EXPECT_FALSE(SameSecret(token, last));
}

TEST(SessionStore, IdleTimeoutCountsFromLastUse) {
    using namespace std::chrono;
    steady_clock::time_point now{};
    // The store is built with a 15-minute idle limit, room for 3 sessions, and a clock that reads
    // the test's own `now`, so time moves only when the test adds to `now`.
    SessionStore store(minutes(15), 3, [&] { return now; });
    const auto a = store.Create("quality", nullptr);
    // A session's cookie token and its form token are separate values.
    EXPECT_NE(a->token, a->csrf);
    now += minutes(14);
    ASSERT_EQ(store.Find(a->token), a);  // used: the 15 minutes start again
    now += minutes(14);
    EXPECT_EQ(store.Find(a->token), a);
    // This is 15 minutes and 1 second after the last Find, so the session has expired. Find
    // returns null and the store counts no sessions.
    now += minutes(15) + seconds(1);
    EXPECT_EQ(store.Find(a->token), nullptr);
    EXPECT_EQ(store.Size(), 0u);
    EXPECT_EQ(store.Find("unknown"), nullptr);

    // Full: the one idle longest goes; sign-out removes at once.
    const auto b = store.Create("b", nullptr);
    // Each step of one second gives b, c and d different last-use times, so the order of "idle
    // longest" is clear.
    now += seconds(1);
    const auto c = store.Create("c", nullptr);
    now += seconds(1);
    const auto d = store.Create("d", nullptr);
    now += seconds(1);
    // Using b at this point leaves c as the session idle longest of the three.
    EXPECT_EQ(store.Find(b->token), b);
    // With the store full (b, c and d), creating e evicts c, not b, the oldest created.
    const auto e = store.Create("e", nullptr);
    EXPECT_EQ(store.Find(c->token), nullptr);
    EXPECT_EQ(store.Find(b->token), b);
    store.Remove(d->token);
    EXPECT_EQ(store.Find(d->token), nullptr);
    // After 16 minutes, the two sessions left (b and e) are both past the limit, and Sweep returns
    // how many it removed.
    now += minutes(16);
    EXPECT_EQ(store.Sweep(), 2u);
}

TEST(ColumnExtremes, EveryColumnKeepsItsLowestAndHighestReading) {
    // 1000 readings into 10 columns: a one-reading spike and dip survive; an average would
    // turn them into 5.1 and 4.9.
    std::vector<double> values(1000, 5.0);
    std::vector<bool> possible(1000, true);
    // With 100 readings per column, indexes 437 and 438 both fall in column 4 (readings 400 to
    // 499).
    values[437] = 15.0;
    values[438] = -5.0;
    values[999] = 7.5;
    possible[0] = false;  // left out, never drawn as 0
    values[0] = 0.0;
    // Column 0 still has low 5.0 because reading 0 is marked not possible, and column 9's last
    // reading is index 999.
    const auto columns = ColumnExtremes(values, possible, 10);
    ASSERT_EQ(columns.size(), 10u);
    EXPECT_EQ(columns[4].column, 4);
    EXPECT_EQ(columns[4].high, 15.0);
    EXPECT_EQ(columns[4].low, -5.0);
    EXPECT_EQ(columns[0].low, 5.0);
    EXPECT_EQ(columns[9].high, 7.5);
    EXPECT_EQ(columns[9].last, 7.5);

    // Fewer readings than columns: each reading its own column; a gap stays a gap.
    const std::vector<double> few = {1, 2, 3};
    // Three readings over 300 columns place reading i at column i*100. The middle reading is not
    // possible, so only columns 0 and 200 are left, and the second one follows a gap.
    const auto sparse = ColumnExtremes(few, {true, false, true}, 300);
    ASSERT_EQ(sparse.size(), 2u);
    EXPECT_EQ(sparse[0].column, 0);
    EXPECT_EQ(sparse[1].column, 200);
    EXPECT_TRUE(sparse[1].gapBefore);
    EXPECT_FALSE(ColumnExtremes(few, {true, true, true}, 300)[1].gapBefore);
    // No readings give no columns.
    EXPECT_TRUE(ColumnExtremes({}, {}, 10).empty());
}

TEST(ChartSvg, SpikeDrawnToItsPeakAndTextsEscaped) {
    ChartInput input;
    input.values.assign(14400, 4.0);
    input.possible.assign(14400, true);
    input.values[7000] = 25.0;
    input.unit = "<°C>";
    input.high = 8.0;
    // 14400 readings of 4.0 with one spike to 25.0, far above the high limit of 8.0, are drawn
    // into a 720 by 240 chart, and the unit holds markup.
    const std::string svg = ChartSvg(input, 720, 240);
    EXPECT_EQ(svg.find("<°C>"), std::string::npos);
    EXPECT_NE(svg.find("&lt;°C&gt;"), std::string::npos);
    EXPECT_NE(svg.find("25.0 &lt;°C&gt;"), std::string::npos);  // the axis reaches the peak
    // The spike's stroke goes up to the plot's top edge (y = 10).
    EXPECT_NE(svg.find("V"), std::string::npos);
    EXPECT_NE(svg.find(" 10.0V"), std::string::npos);
    // The output should contain no "nan" text from a value that could not be computed.
    EXPECT_EQ(svg.find("nan"), std::string::npos);
}

// Each test gets a fresh temporary directory from mkdtemp, and TearDown deletes it with everything
// in it.
class ConfigFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/halvik-web-config-XXXXXX";
        // mkdtemp writes the directory name over the XXXXXX in `pattern`, which is why `dir_` is
        // read from `pattern` afterwards.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Every call overwrites the same web.toml, so each LoadWebConfig reads only the latest text.
    fs::path Write(const std::string& text) {
        const fs::path file = dir_ / "web.toml";
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the path is returned.
        std::ofstream(file) << text;
        return file;
    }
    fs::path dir_;
};

TEST_F(ConfigFile, GoodAndBadSettings) {
    // "listen" is split into address and port. With no TLS files set, tls() is false, and the idle
    // timeout is read as minutes.
    const WebConfig good = LoadWebConfig(
        Write("listen = \"127.0.0.1:8089\"\ndatabase = \"host=/run/postgresql dbname=halvik\"\n"
              "idle_timeout_minutes = 5\nsecure_cookies = true\n"));
    EXPECT_TRUE(good.secureCookies);
    EXPECT_EQ(good.address, "127.0.0.1");
    EXPECT_EQ(good.port, 8089);
    EXPECT_FALSE(good.tls());
    EXPECT_EQ(good.idleTimeout, std::chrono::minutes(5));
    // A bracketed IPv6 address is accepted and flagged as IPv6, and port 0 is allowed.
    const WebConfig v6 = LoadWebConfig(Write("listen = \"[::1]:0\"\ndatabase = \"dbname=h\"\n"));
    EXPECT_TRUE(v6.ipv6);
    EXPECT_EQ(v6.port, 0);

    // Each text must be refused with a ConfigError whose message contains `says`. The cases cover:
    // a non-loopback address without TLS; a user or password in the database string, also in URI
    // form; an unbalanced quote reported by libpq; a host name; a port above 65535; a missing
    // port; a key without a certificate; timeouts out of range; a non-boolean value; an unknown
    // key; a missing database; a non-string value; and an unclosed string reported with its line.
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"listen = \"0.0.0.0:8080\"\ndatabase = \"dbname=h\"\n", "loopback"},
        {"listen = \"192.168.1.4:8080\"\ndatabase = \"dbname=h\"\n", "loopback"},
        {"database = \"dbname=h user=quality\"\n", "names a user"},
        {"database = \"dbname=h password=secret\"\n", "names a password"},
        {"database = \"postgresql://q:secret@db/h\"\n", "names a"},
        {"database = \"dbname='h\"\n", "libpq"},
        {"listen = \"localhost:80\"\ndatabase = \"dbname=h\"\n", "not an IP address"},
        {"listen = \"127.0.0.1:70000\"\ndatabase = \"dbname=h\"\n", "not a port"},
        {"listen = \"127.0.0.1\"\ndatabase = \"dbname=h\"\n", "ADDRESS:PORT"},
        {"database = \"dbname=h\"\ntls_key = \"/k\"\n", "go together"},
        {"database = \"dbname=h\"\nidle_timeout_minutes = 0\n", "1 to 1440"},
        {"database = \"dbname=h\"\nidle_timeout_seconds = 4\n", "5 to 86400"},
        {"database = \"dbname=h\"\nsecure_cookies = \"yes\"\n", "true or false"},
        {"database = \"dbname=h\"\nport = 4\n", "not a setting"},
        {"listen = \"127.0.0.1:8080\"\n", "database setting is missing"},
        {"database = [1]\n", "text in quotes"},
        {"database = \"dbname=h\n", "line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            LoadWebConfig(Write(c.text));
            // Reaching this line means the bad text was accepted.
            ADD_FAILURE() << "taken";
        } catch (const ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // TLS may listen anywhere.
    const WebConfig tls = LoadWebConfig(
        Write("listen = \"0.0.0.0:8443\"\ndatabase = \"dbname=h\"\ntls_certificate = \"/c\"\n"
              "tls_key = \"/k\"\n"));
    EXPECT_TRUE(tls.tls());
}

TEST(PersonalConninfo, RoleAndPasswordQuotedForLibpq) {
    // The base string's settings come out single-quoted, followed by the user and the password. A
    // quote and a backslash in the password are each escaped with a backslash.
    EXPECT_EQ(PersonalConninfo("host=/run/postgresql dbname=halvik", "qa", "it's \\ x"),
              "dbname='halvik' host='/run/postgresql' user='qa' password='it\\'s \\\\ x'");
    // A URI is read into its parts.
    const std::string uri = PersonalConninfo("postgresql://db.example:5433/halvik", "qa", "p");
    EXPECT_NE(uri.find("host='db.example'"), std::string::npos);
    EXPECT_NE(uri.find("port='5433'"), std::string::npos);
    // A base string that libpq cannot parse is refused with ConfigError.
    EXPECT_THROW(PersonalConninfo("dbname='h", "qa", "p"), ConfigError);
}

}  // namespace
}  // namespace halvik::web
