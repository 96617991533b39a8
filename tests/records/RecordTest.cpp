// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/Record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "RecordSamples.h"

namespace halvik {
namespace {

using test::SampleRecord;
using Json = nlohmann::ordered_json;

// The file name passed to every parse; each error message and each "changed after download"
// problem is expected to contain it.
constexpr const char* kName = "sample.halvik";

TEST(RecordText, StartsWithTheFormatNameAndIsOneLine) {
    // A record with three readings, rendered to text for both checks below.
    const std::string text = RecordText(SampleRecord(3));
    // rfind with start position 0 can only match at the very beginning, so this is a starts-with
    // test on the exact prefix, including the member order and the absence of spaces.
    EXPECT_EQ(text.rfind("{\"format\":\"halvik-record\",", 0), 0u) << text;
    // The first line feed must be the last byte, so the text is a single line that ends with
    // exactly one LF.
    EXPECT_EQ(text.find('\n'), text.size() - 1);
}

// The bytes hashed, line by line, as docs/record-format.md describes them.
TEST(RecordText, DigestIsOverTheDocumentedLines) {
    // Start from a one-reading sample and override the fields whose spelling in the hashed lines
    // is least obvious: raw reading bytes, the unit letter and a non-ASCII host.
    Record record = SampleRecord(1);
    // Two bytes form one reading, which matches the header count of 1 in the expected text.
    record.readings = {0x83, 0x40};
    record.unit = TemperatureUnit::Fahrenheit;
    record.host = "k\u00FChlraum";
    // Header: PID, hour minute second, day month year, 8 unused bytes, count 1, 43 unused bytes.
    const std::string expected =
        "halvik-record\n1\n2026-12-10T15:59:34Z\nk\u00FChlraum\n0.1\nF\n"
        "true\n1\n0102030405"
        "080000"
        "0c011a" +
        std::string(16, '0') + "0001" + std::string(86, '0') + "\n8340\n";
    // Each member appears as its own LF-terminated line in the member order of the file. The
    // header is 64 bytes written as 128 lowercase hex digits, and the readings follow as hex.
    EXPECT_EQ(DigestInput(record), expected);

    const Json file = Json::parse(RecordText(record));
    // The digest stored in the file must equal the digest computed from the record itself.
    EXPECT_EQ(file["sha256"], RecordDigest(record));
    // ordered_json keeps keys in file order, so collecting them checks the order RecordText
    // writes, not just which members exist.
    std::vector<std::string> keys;
    for (const auto& [key, value] : file.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "version", "downloaded_utc", "host",
                                              "program_version", "unit", "complete", "count",
                                              "header", "readings", "sha256"}));
}

// The recipe of docs/record-format.md with jq and sha256sum gives the stored digest.
TEST(RecordText, StandardToolsVerifyTheDigest) {
    // system returns 0 only if both tools are found, so machines without them skip the test
    // instead of failing it.
    if (std::system("command -v jq >/dev/null && command -v sha256sum >/dev/null") != 0)
        GTEST_SKIP() << "jq or sha256sum not installed";
    Record record = SampleRecord(5);
    record.host = "labor-k\u00FChlung";
    // mkstemp rewrites the trailing XXXXXX in place, so the template must be a writable array
    // rather than a string literal.
    char path[] = "/tmp/halvik-record-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = RecordText(record);
    // A short write would leave a truncated file whose digest could not match, so the full length
    // is asserted.
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    // jq -j prints without adding newlines. "map(tostring + "\n") | add" turns each member into
    // its text plus LF and joins them, which reproduces DigestInput. The pipe into sha256sum
    // hashes that output.
    const std::string command =
        std::string(
            "jq -j '[.format, .version, .downloaded_utc, .host, .program_version, "
            ".unit, .complete, .count, .header, .readings] | map(tostring + \"\\n\") "
            "| add' ") +
        path + " | sha256sum";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // sha256sum prints 64 hex digits before its file marker. One extra zeroed byte keeps the
    // buffer terminated for the string comparison.
    char digest[65] = {};
    ASSERT_EQ(std::fread(digest, 1, 64, pipe), 64u);
    pclose(pipe);
    std::remove(path);
    // The stored digest and the digest recomputed by the external tools must agree, including for
    // a non-ASCII host.
    EXPECT_EQ(std::string(digest), RecordDigest(record));
}

// One round-trip scenario. The name becomes the test's suffix through the generator lambda at the
// end of the instantiation, so each name must be a valid, unique test-name fragment.
struct RoundTripCase {
    const char* name;
    std::function<Record()> make;
};

class RecordRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RecordRoundTrip, ReadsBackEqualAndIntact) {
    // make builds a fresh record each run, so cases cannot share or alter each other's data.
    const Record record = GetParam().make();
    // Each case must first be a valid record, with an empty string meaning RecordProblem found no
    // problem. Otherwise a failure below would not be a round-trip failure.
    ASSERT_EQ(RecordProblem(record), "");
    // A clean parse of freshly written text must be intact, report no problem, and compare equal
    // field by field.
    const LoadedRecord loaded = ParseRecord(RecordText(record), kName);
    EXPECT_TRUE(loaded.intact) << loaded.problem;
    EXPECT_EQ(loaded.problem, "");
    EXPECT_EQ(loaded.record, record);
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordRoundTrip,
    testing::Values(RoundTripCase{"ThreeReadings", [] { return SampleRecord(3); }},
                    RoundTripCase{"FullCard", [] { return SampleRecord(kMaxReadings); }},
                    RoundTripCase{"EmptyCard", [] { return SampleRecord(0); }},
                    RoundTripCase{"Incomplete",
                                  [] {
                                      Record r = SampleRecord(100);
                                      // Cutting the readings to 129 bytes leaves an odd byte. That
                                      // is acceptable only because the record is marked
                                      // incomplete.
                                      r.readings.resize(129);  // 64 readings and half of one
                                      r.complete = false;
                                      return r;
                                  }},
                    RoundTripCase{"FahrenheitEveryByteUnicodeHost",
                                  [] {
                                      // The loop writes byte values 0, 1, 2 and so on in order,
                                      // wrapping through uint8_t. A buffer of 128 two-byte
                                      // readings therefore carries every byte value through the
                                      // hex encoding.
                                      Record r = SampleRecord(128);
                                      for (std::size_t i = 0; i < r.readings.size(); ++i)
                                          r.readings[i] = static_cast<std::uint8_t>(i);
                                      r.unit = TemperatureUnit::Fahrenheit;
                                      // Host mixing a Latin letter, a CJK character, a double
                                      // quote and a backslash, so both JSON escaping and UTF-8
                                      // must survive the round trip.
                                      r.host = "k\u00FChlraum-\u6C37\"\\";
                                      r.programVersion = "1.2.3-rc1";
                                      return r;
                                  }},
                    RoundTripCase{"CountAboveCardSize",
                                  [] {
                                      Record r = SampleRecord(kMaxReadings);
                                      // Raising this header byte makes the header announce far
                                      // more readings than a full card holds. The round trip shows
                                      // that such a count is still a valid, intact record.
                                      r.header[19] = 0xFF;  // 65,535 announced, 14,400 read
                                      return r;
                                  }},
                    RoundTripCase{"HeaderClockOutOfRange",
                                  [] {
                                      // Clock fields that name no real time are kept as header
                                      // bytes rather than rejected. The header count of 2 still
                                      // matches the two readings.
                                      return SampleRecord(
                                          2, {.hour = 25, .day = 31, .month = 2, .count = 2});
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// Every cut of a record's text is refused with the file's name, except dropping the final LF.
TEST(ParseRecord, TruncatedAtEveryByte) {
    const std::string text = RecordText(SampleRecord(2));
    // The bound stops one byte short of the full text, so every prefix from empty upward is tried
    // except the one that only drops the final LF, which is checked on its own below.
    for (std::size_t size = 0; size + 1 < text.size(); ++size) {
        try {
            ParseRecord(text.substr(0, size), kName);
            ADD_FAILURE() << "accepted a record cut to " << size << " bytes";
        } catch (const RecordError& error) {
            EXPECT_NE(std::string(error.what()).find(kName), std::string::npos) << error.what();
        }
    }
    // Without its trailing line feed the text is still a complete JSON object and must load
    // intact.
    EXPECT_TRUE(ParseRecord(text.substr(0, text.size() - 1), kName).intact);
}

// A flipped bit anywhere is either a clear error or a record marked as changed, never intact.
TEST(ParseRecord, FlippedBitAnywhere) {
    const std::string text = RecordText(SampleRecord(2));
    // These counters prove that both outcomes below actually occur, so neither branch is dead.
    int changed = 0, refused = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string damaged = text;
            // XOR with a single set bit flips exactly one bit, giving 8 variants for every byte of
            // the text.
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
            try {
                const LoadedRecord loaded = ParseRecord(damaged, kName);
                // A flip that still parses, for example one in a hex digit of the readings, must
                // show up as a digest mismatch, never as an intact record.
                EXPECT_FALSE(loaded.intact) << "byte " << at << " bit " << bit;
                EXPECT_NE(loaded.problem.find("changed after download"), std::string::npos);
                EXPECT_NE(loaded.problem.find(kName), std::string::npos);
                ++changed;
            } catch (const RecordError& error) {
                EXPECT_NE(std::string(error.what()).find(kName), std::string::npos);
                ++refused;
            }
        }
    }
    // Both outcomes happen: flips in the hex digits and texts are detected by the digest.
    EXPECT_GT(changed, 0);
    EXPECT_GT(refused, 0);
}

struct BadRecordCase {
    const char* name;
    std::function<std::string(Json&)> damage;  // changes the file's members or returns a text
    const char* reason;                        // part of the error message
};

class ParseRecordRefuses : public testing::TestWithParam<BadRecordCase> {};

TEST_P(ParseRecordRefuses, WithAClearReason) {
    // Each case starts from the same valid three-reading file as ordered JSON, so a member keeps
    // its position when it is reassigned.
    Json file = Json::parse(RecordText(SampleRecord(3)));
    // An empty return means "use the edited JSON". Cases that need a literal text return it
    // directly, which is why the "Empty" case returns a single space instead of an empty string.
    std::string text = GetParam().damage(file);
    if (text.empty())
        text = file.dump();
    try {
        ParseRecord(text, kName);
        ADD_FAILURE() << "accepted";
    } catch (const RecordError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(kName), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
        // A message quotes at most a short prefix of a bad value, whatever the file holds.
        EXPECT_LT(message.size(), 200u) << message.substr(0, 300);
    }
}

// The members' text with `member` (given as it is in the file, "\"count\":3") spelled `as`.
std::string Respelled(const Json& file, const std::string& member, const std::string& as) {
    // dump() writes compact JSON with no spaces, so a member written as "\"count\":3" appears
    // verbatim.
    std::string text = file.dump();
    const auto at = text.find(member);
    // Only the first occurrence is replaced. If the member is not found, the unchanged text is
    // returned.
    return at == std::string::npos ? text : text.replace(at, member.size(), as);
}

INSTANTIATE_TEST_SUITE_P(
    Records, ParseRecordRefuses,
    testing::Values(
        BadRecordCase{"Empty", [](Json&) { return std::string(" "); }, "not complete JSON"},
        BadRecordCase{"NotJson", [](Json&) { return std::string("%PDF-1.4\n"); },
                      "not complete JSON"},
        BadRecordCase{"Array", [](Json&) { return std::string("[1,2]"); }, "not a Halvik record"},
        BadRecordCase{"OtherFormat",
                      [](Json& f) {
                          f["format"] = "other-record";
                          return std::string();
                      },
                      "not a Halvik record"},
        BadRecordCase{"UnknownVersion",
                      [](Json& f) {
                          f["version"] = 2;
                          return std::string();
                      },
                      "format version 2, and this Halvik reads version 1 only"},
        BadRecordCase{"VersionAsText",
                      [](Json& f) {
                          f["version"] = "1";
                          return std::string();
                      },
                      "not a whole number"},
        BadRecordCase{"CountDisagreesWithHeader",
                      [](Json& f) {
                          f["count"] = 4;
                          return std::string();
                      },
                      "reading count 4 disagrees with the header's count of 3"},
        BadRecordCase{"CompleteButReadingsMissing",
                      [](Json& f) {
                          // "8000" is one two-byte reading while the header announces 3,
                          // contradicting "complete".
                          f["readings"] = "8000";
                          return std::string();
                      },
                      "marked complete but holds 2 reading bytes"},
        BadRecordCase{"IncompleteButAllReadings",
                      [](Json& f) {
                          // All three readings are present, so calling the record incomplete is
                          // inconsistent.
                          f["complete"] = false;
                          return std::string();
                      },
                      "marked incomplete but holds all 3 readings"},
        BadRecordCase{"HeaderTooShort",
                      [](Json& f) {
                          f["header"] = "0102030405";
                          return std::string();
                      },
                      "header holds 5 bytes"},
        BadRecordCase{"OddHex",
                      [](Json& f) {
                          // One extra digit gives the readings an odd number of hex characters,
                          // which cannot be whole bytes.
                          f["readings"] = f["readings"].get<std::string>() + "0";
                          return std::string();
                      },
                      "\"readings\" field is not a sequence of bytes in lowercase hex"},
        BadRecordCase{"UppercaseHex",
                      [](Json& f) {
                          // The bytes are valid, but hex digits must be lowercase, so "0A" is
                          // refused.
                          f["header"] = "0A" + f["header"].get<std::string>().substr(2);
                          return std::string();
                      },
                      "\"header\" field is not a sequence of bytes"},
        BadRecordCase{"MissingDigest",
                      [](Json& f) {
                          f.erase("sha256");
                          return std::string();
                      },
                      "\"sha256\" field is missing"},
        BadRecordCase{"HostNotText",
                      [](Json& f) {
                          f["host"] = 7;
                          return std::string();
                      },
                      "\"host\" field is not a text"},
        BadRecordCase{"HostWithNewline",
                      [](Json& f) {
                          f["host"] = "a\nb";
                          return std::string();
                      },
                      "host name holds control characters"},
        BadRecordCase{"ImpossibleDownloadTime",
                      [](Json& f) {
                          // The date part is a day that does not exist in that year, so a merely
                          // well-shaped timestamp is not enough.
                          f["downloaded_utc"] = "2026-02-29T10:00:00Z";
                          return std::string();
                      },
                      "download time is not a UTC time"},
        BadRecordCase{"UnknownUnit",
                      [](Json& f) {
                          f["unit"] = "K";
                          return std::string();
                      },
                      "unit is \"K\""},
        BadRecordCase{"CompleteNotBoolean",
                      [](Json& f) {
                          // 1 is a number, and only JSON true or false is accepted.
                          f["complete"] = 1;
                          return std::string();
                      },
                      "\"complete\" field is not true or false"},
        BadRecordCase{"CountAsText",
                      [](Json& f) {
                          f["count"] = "3";
                          return std::string();
                      },
                      "reading count \"3\" is not a whole number"},
        BadRecordCase{"CountWithDecimals",
                      [](Json& f) { return Respelled(f, "\"count\":3", "\"count\":3.0"); },
                      "reading count 3.0 is not a whole number"},
        // 100,000 nested arrays: refused while parsing, not printed or freed recursively.
        BadRecordCase{"DeeplyNestedCount",
                      [](Json& f) {
                          // The depth limit must stop parsing early. Otherwise building, printing
                          // or destroying 100,000 nested levels could exhaust the stack.
                          return Respelled(
                              f, "\"count\":3",
                              "\"count\":" + std::string(100000, '[') + std::string(100000, ']'));
                      },
                      "nested more than 32 deep"},
        BadRecordCase{"DeeplyNestedUnknownMember",
                      [](Json& f) {
                          // Fifty nested objects under a member the reader does not use. The depth
                          // limit applies to the whole text, not only to known members.
                          std::string nested = "1";
                          for (int i = 0; i < 50; ++i)
                              nested = "{\"a\":" + nested + "}";
                          return Respelled(f, "\"count\":3", "\"x\":" + nested + ",\"count\":3");
                      },
                      "nested more than 32 deep"},
        BadRecordCase{
            "MemberGivenTwice",
            [](Json& f) { return Respelled(f, "\"unit\":\"C\"", "\"unit\":\"F\",\"unit\":\"C\""); },
            "its \"unit\" field is given twice"},
        BadRecordCase{"DigestGivenTwice",
                      [](Json& f) {
                          const std::string digest = f["sha256"];
                          // Replacing the first "{" inserts a second sha256 member at the start of
                          // the object, ahead of the original one.
                          return Respelled(f, "{", "{\"sha256\":\"" + digest + "\",");
                      },
                      "its \"sha256\" field is given twice"},
        BadRecordCase{"NotUtf8",
                      [](Json&) { return std::string("{\"format\":\"halvik\xFF-record\"}"); },
                      "its text is not UTF-8 at byte 18"},
        BadRecordCase{"Utf16Surrogate",
                      [](Json&) { return std::string("{\"format\":\"\xED\xA0\x80\"}"); },
                      "its text is not UTF-8 at byte 12"},
        BadRecordCase{"HostWithC1Control",
                      [](Json& f) {
                          // U+0085 is a C1 control character. It is valid UTF-8 but must still be
                          // refused in a host name.
                          f["host"] = "fridge\u0085pc";
                          return std::string();
                      },
                      "host name holds control characters"},
        BadRecordCase{"VersionWithBidiOverride",
                      [](Json& f) {
                          // U+202E reverses the display direction of the text after it, so it
                          // counts as a control character here.
                          f["program_version"] = "0.1\u202E";
                          return std::string();
                      },
                      "program version holds control characters"},
        BadRecordCase{"HugeUnit",
                      [](Json& f) {
                          // The expected message starts with the quoted unit, but the length check
                          // in WithAClearReason requires it to be cut short.
                          f["unit"] = std::string(900000, 'K');
                          return std::string();
                      },
                      "unit is \"KKKK"},
        BadRecordCase{"TooLarge", [](Json&) { return std::string(kMaxRecordFileSize + 1, ' '); },
                      "larger than the 1048576 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseRecord, EmptyTextIsRefused) {
    // The inner catch checks the exact message and rethrows, so EXPECT_THROW still sees the
    // RecordError type.
    EXPECT_THROW(
        {
            try {
                ParseRecord("", kName);
            } catch (const RecordError& error) {
                EXPECT_STREQ(error.what(),
                             "Cannot open the record sample.halvik: the file is empty.");
                throw;
            }
        },
        RecordError);
}

TEST(EscapedName, OneLineAndUnambiguous) {
    const std::pair<std::string, std::string> cases[] = {
        {"fridge.halvik", "fridge.halvik"},
        {"caf\u00e9 \u6e29\u5ea6.halvik", "caf\u00e9 \u6e29\u5ea6.halvik"},
        {"a\nb.halvik: ok", "a\\nb.halvik: ok"},
        {"tab\there\x1b[31m\x7f", "tab\\there\\x1b[31m\\x7f"},
        {"caf\xe9.halvik", "caf\\xe9.halvik"},
        {"cut\xe2\x82", "cut\\xe2\\x82"},
        {"back\\slash", "back\\\\slash"},
        {"fdp.\u202Ekcod.halvik", "fdp.\\u202ekcod.halvik"},
        {"next\u0085line", "next\\u0085line"},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(EscapedName(name), shown) << name;
}

TEST(EscapedExcerpt, EscapedAndCutByCharacters) {
    const std::string huge(100000, '>');
    struct Case {
        std::string text;
        std::size_t most;
        std::string shown;
    };
    // most counts characters, not bytes. In the control-character case, a, LF, b and ESC make four
    // characters, and each escape sequence counts as one. An ellipsis marks any cut.
    const Case cases[] = {
        {"short", 80, "short"},
        {"exactly", 7, "exactly"},
        {"one more", 7, "one mor\u2026"},
        {"\u00e9\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9\u2026"},  // never half a character
        {"a\nb\x1b[2Jc", 4, "a\\nb\\x1b\u2026"},
        {"\u202eabc", 2, "\\u202ea\u2026"},
        {huge, 80, std::string(80, '>') + "\u2026"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapedExcerpt(c.text, c.most), c.shown) << c.text.substr(0, 20);
}

TEST(RecordText, RefusesARecordItCouldNotReadBack) {
    Record record = SampleRecord(3);
    // Five bytes are two readings and a half while the record says complete, which ParseRecord
    // would refuse.
    record.readings.resize(5);  // marked complete, 2 readings and a half
    EXPECT_THROW(RecordText(record), RecordError);
    record = SampleRecord(3);
    // A host that is not UTF-8 would make the written text unreadable, so writing is refused up
    // front.
    record.host = "bad\xFFutf8";
    EXPECT_THROW(RecordText(record), RecordError);
    // The local machine's own name must always be writable.
    record.host = LocalHostName();
    EXPECT_NO_THROW(RecordText(record));
    using namespace std::chrono;
    // A five-digit year cannot be written in the four-digit timestamp form, so writing throws.
    record.downloadedAt = sys_days(year(10000) / January / 1);
    EXPECT_THROW(RecordText(record), RecordError);
    record.downloadedAt = sys_seconds::max();
    EXPECT_THROW(RecordText(record), RecordError);
    // The last second of year 9999 is the latest time that must still be written and read back
    // equal.
    record.downloadedAt = sys_days(year(9999) / December / 31) + 86399s;
    EXPECT_EQ(ParseRecord(RecordText(record), kName).record, record);
}

}  // namespace
}  // namespace halvik
