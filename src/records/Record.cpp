// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/Record.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "logger/Conversions.h"
#include "logger/Header.h"
#include "shown/ShownReadings.h"

namespace halvik {

namespace {

// The value of "format" that RecordText writes first and ParseRecord demands. Members puts it
// first, so it is also the first line of every digest input.
constexpr std::string_view kFormatName = "halvik-record";
constexpr char kHexDigits[] = "0123456789abcdef";

// Each byte becomes two lowercase digits, high nibble first: {0x0a, 0xff} gives "0aff", and an
// empty vector gives "".
std::string HexText(const std::vector<std::uint8_t>& bytes) {
    std::string text(2 * bytes.size(), '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[2 * i] = kHexDigits[bytes[i] >> 4];
        text[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
    }
    return text;
}

// Uppercase digits get -1 like any other character outside 0-9 and a-f, and ParseHex then refuses
// the whole text.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Lowercase hex only, so that one byte string has exactly one text (the digest is over the text).
bool ParseHex(std::string_view text, std::vector<std::uint8_t>& bytes) {
    // An odd length would leave half a byte, so it is refused. Empty text gives an empty vector
    // and succeeds. On failure `bytes` may be left resized and partly filled; HexMember refuses
    // instead of using it.
    if (text.size() % 2 != 0)
        return false;
    bytes.resize(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexValue(text[2 * i]), low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

// Digits are filled in from the right over a run of zeros, so Digits(7, 2) is "07". Only the
// lowest `width` digits fit, which is why RecordProblem keeps download years within 0 to 9999 for
// the four-digit year.
std::string Digits(int value, int width) {
    std::string text(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0 && value > 0; --i, value /= 10)
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    return text;
}

// "YYYY-MM-DDTHH:MM:SSZ" exactly, a real date and time.
bool ParseUtcText(std::string_view text, std::chrono::sys_seconds& time) {
    using namespace std::chrono;
    constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != kPattern.size())
        return false;
    // Each 'd' position must hold an ASCII digit and every other position must hold the pattern's
    // own character. Signs, spaces and a lowercase 't' or 'z' are therefore refused.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i])
            return false;
    }
    // Reads the fixed positions that the loop above has already proved to be digits. At most four
    // of them are read, so the value never goes past 9999.
    auto number = [text](std::size_t at, std::size_t width) {
        int value = 0;
        for (std::size_t i = at; i < at + width; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    const year_month_day date{year(number(0, 4)), month(unsigned(number(5, 2))),
                              day(unsigned(number(8, 2)))};
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // year_month_day::ok refuses dates such as 2025-02-29 or month 13, and second 60 is refused as
    // well. `time` is assigned only after every check has passed.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return false;
    time = sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
    return true;
}

// Calls `each(code point, offset)` for every UTF-8 character of `text` up to the first byte
// that does not belong to a well-formed one (overlong forms, surrogates and values above
// U+10FFFF are not), and returns that byte's offset: text.size() when all of it is UTF-8.
template <typename Each>
std::size_t ScanUtf8(std::string_view text, Each each) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t c = 0, lowest = 0;
        // Lead bytes 0xC0 and 0xC1 can only start overlong forms, and 0xF5 and above only values
        // beyond U+10FFFF, so they fall to the final else. A stray continuation byte (0x80-0xBF)
        // also ends the scan there.
        if (lead < 0x80)
            length = 1, c = lead;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, c = lead & 0x1F, lowest = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, c = lead & 0x0F, lowest = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, c = lead & 0x07, lowest = 0x10000;
        else
            return i;
        // A sequence cut off by the end of the text stops the scan at its lead byte.
        if (text.size() - i < length)
            return i;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return i;
            c = c << 6 | (next & 0x3F);
        }
        // `lowest` catches the overlong forms that the lead byte alone cannot rule out: E0 80 80
        // decodes to 0, which is below 0x800, so the scan stops at the E0.
        if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return i;
        // `each` runs only for a fully checked character and gets the offset of its lead byte, so
        // a callback never sees part of a sequence.
        each(c, i);
        i += length;
    }
    return i;
}

// Control characters (C0, DEL, C1) and the marks that reorder text on screen: a host name or
// version holding them could pass for another when shown.
bool IsHiddenCharacter(char32_t c) {
    // Tab and line feed count as hidden too, since they are below 0x20.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string TextProblem(const std::string& text, const char* what) {
    bool hidden = false;
    const std::size_t bad = ScanUtf8(
        text, [&hidden](char32_t c, std::size_t) { hidden = hidden || IsHiddenCharacter(c); });
    if (bad != text.size())
        return std::string("The ") + what + " is not UTF-8 text.";
    if (hidden)
        return std::string("The ") + what + " holds control characters or text direction marks.";
    return {};
}

const char* UnitLetter(TemperatureUnit unit) {
    // Any unit other than Celsius gives "F", and these are the only two letters ParseRecord
    // accepts.
    return unit == TemperatureUnit::Celsius ? "C" : "F";
}

// The members of the file in their order, without "sha256". The digest input is their values
// in this order, one per line.
nlohmann::ordered_json Members(const Record& record) {
    // ordered_json keeps insertion order, so both the file and the digest input follow the order
    // below. Reordering these lines would change every digest, and records kept earlier would then
    // load as not intact.
    nlohmann::ordered_json members;
    members["format"] = kFormatName;
    members["version"] = kRecordFormatVersion;
    members["downloaded_utc"] = UtcTimeText(record.downloadedAt);
    members["host"] = record.host;
    members["program_version"] = record.programVersion;
    members["unit"] = UnitLetter(record.unit);
    members["complete"] = record.complete;
    // The count comes from the header, not from the number of reading bytes.
    members["count"] = RecordReadingCount(record);
    members["header"] = HexText(record.header);
    members["readings"] = HexText(record.readings);
    return members;
}

std::string DigestOfMembers(const nlohmann::ordered_json& members) {
    std::string input;
    // Strings are joined without quotes and other values as compact JSON. For example, version 1
    // gives "1", complete gives "true" and count 120 gives "120", so every input begins
    // "halvik-record\n1\n". Host and version cannot hold a line break, because RecordProblem
    // refuses control characters, and the other values are hex, digits or fixed text.
    for (const auto& member : members) {
        if (member.is_string())
            input += member.get_ref<const std::string&>();
        else
            input += member.dump();
        input += '\n';
    }
    return input;
}

// Deeper than any record needs (its members are single values; unknown members may hold more).
constexpr int kMaxNesting = 32;
constexpr std::size_t kQuotedLength = 40;

// A value as a message quotes it: JSON in ASCII, at most a short prefix of it.
std::string Quoted(const nlohmann::json& value) {
    std::string text = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    if (text.size() > kQuotedLength) {
        text.resize(kQuotedLength);
        text += "...";
    }
    return text;
}

// Why a file's text is not a usable record: "Cannot open the record <name>: <reason>".
[[noreturn]] void Refuse(std::string_view fileName, const std::string& reason) {
    // RecordError is not a nlohmann exception. When Refuse is called from ParseRecord's parse
    // callback, the error passes that function's catch unchanged and keeps its own message.
    throw RecordError("Cannot open the record " + std::string(fileName) + ": " + reason);
}

const nlohmann::json& Member(const nlohmann::json& object, const char* name,
                             std::string_view fileName) {
    auto found = object.find(name);
    if (found == object.end())
        Refuse(fileName, std::string("its \"") + name + "\" field is missing.");
    return *found;
}

std::string StringMember(const nlohmann::json& object, const char* name,
                         std::string_view fileName) {
    const nlohmann::json& value = Member(object, name, fileName);
    if (!value.is_string())
        Refuse(fileName, std::string("its \"") + name + "\" field is not a text.");
    return value.get<std::string>();
}

std::vector<std::uint8_t> HexMember(const nlohmann::json& object, const char* name,
                                    std::string_view fileName) {
    std::vector<std::uint8_t> bytes;
    if (!ParseHex(StringMember(object, name, fileName), bytes))
        Refuse(fileName, std::string("its \"") + name +
                             "\" field is not a sequence of bytes in lowercase hex.");
    return bytes;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    // EVP_MAX_MD_SIZE fits any digest. SHA-256 sets `length` to 32, so the text is 64 digits, and
    // the null engine argument selects the default implementation.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw RecordError("SHA-256 is not available from the system's crypto library.");
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHexDigits[digest[i] >> 4];
        text += kHexDigits[digest[i] & 0x0F];
    }
    return text;
}

int RecordReadingCount(const Record& record) {
    // This count from ReadShownHeader is the one that the digest, the completeness check in
    // RecordProblem and ParseRecord's "count" comparison all use.
    return ReadShownHeader(record.header).announced;
}

std::optional<std::chrono::sys_seconds> RecordFirstReading(const Record& record) {
    return ReadShownHeader(record.header).first;
}

int RecordReadingsReceived(const Record& record) {
    // Padding in the last report is cut off by the minimum. With 245 bytes and 100 announced
    // readings, pairs is 122 and the result is 100; with 130 announced it is 122.
    const auto pairs = static_cast<long long>(record.readings.size() / 2);
    return static_cast<int>(std::min<long long>(pairs, RecordReadingCount(record)));
}

std::string RecordProblem(const Record& record) {
    // The header length is checked first because every later step reads the header through
    // RecordReadingCount.
    if (record.header.size() < kHeaderDataLength || record.header.size() > kMaxRecordHeaderBytes)
        return "The header holds " + std::to_string(record.header.size()) + " bytes; a record " +
               "needs " + std::to_string(kHeaderDataLength) + " to " +
               std::to_string(kMaxRecordHeaderBytes) + ".";
    if (record.readings.size() > kMaxRecordReadingBytes)
        return "The readings take " + std::to_string(record.readings.size()) +
               " bytes, more than the " + std::to_string(kMaxRecordReadingBytes) +
               " a record may hold.";
    const int count = RecordReadingCount(record);
    const std::size_t needed = 2 * static_cast<std::size_t>(count);
    // With 100 readings announced, 200 bytes are needed. A complete record holding only 199 bytes
    // is refused here.
    if (record.complete && record.readings.size() < needed)
        return "The download is marked complete but holds " +
               std::to_string(record.readings.size()) + " reading bytes; its " +
               std::to_string(count) + " readings need " + std::to_string(needed) + ".";
    // An incomplete record must hold fewer bytes than needed, so a header announcing 0 readings
    // can only be kept as complete.
    if (!record.complete && record.readings.size() >= needed)
        return "The download is marked incomplete but holds all " + std::to_string(count) +
               " readings.";
    using std::chrono::sys_days, std::chrono::year, std::chrono::January;
    // This range matches the four-digit year of UtcTimeText and ParseUtcText's pattern, so the
    // written time always reads back.
    if (record.downloadedAt < sys_days(year(0) / January / 1) ||
        record.downloadedAt >= sys_days(year(10000) / January / 1))
        return "The download time lies outside the years 0 to 9999.";
    if (std::string problem = TextProblem(record.host, "host name"); !problem.empty())
        return problem;
    return TextProblem(record.programVersion, "program version");
}

std::string LocalHostName() {
    // The buffer starts zeroed and gethostname gets one byte less than its size, so the last byte
    // stays NUL even when the name fills the buffer.
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0')
        return "localhost";
    std::string name(buffer);
    // Each byte below 0x20 or from 0x7F up becomes '?', so the name is printable ASCII and passes
    // RecordProblem's host check.
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F)  // host names are ASCII; anything else is replaced
            c = '?';
    }
    return name;
}

std::string UtcTimeText(std::chrono::sys_seconds time) {
    using namespace std::chrono;
    // floor rounds toward the earlier day, so a time before 1970 still leaves 0 to 86399 seconds
    // for hh_mm_ss.
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss<seconds> clock(time - day);
    return Digits(int(date.year()), 4) + "-" + Digits(int(unsigned(date.month())), 2) + "-" +
           Digits(int(unsigned(date.day())), 2) + "T" + Digits(int(clock.hours().count()), 2) +
           ":" + Digits(int(clock.minutes().count()), 2) + ":" +
           Digits(int(clock.seconds().count()), 2) + "Z";
}

std::optional<std::chrono::sys_seconds> ParseUtcTime(std::string_view text) {
    std::chrono::sys_seconds time{};
    if (!ParseUtcText(text, time))
        return std::nullopt;
    return time;
}

std::string DigestInput(const Record& record) {
    return DigestOfMembers(Members(record));
}

std::string RecordDigest(const Record& record) {
    return Sha256Hex(DigestInput(record));
}

std::string RecordText(const Record& record) {
    // The check runs before anything is built, so a written record also passes the RecordProblem
    // check that ParseRecord makes.
    if (std::string problem = RecordProblem(record); !problem.empty())
        throw RecordError("The download cannot be kept as a record: " + problem);
    nlohmann::ordered_json members = Members(record);
    // The digest covers the members before "sha256" is added, and "sha256" then becomes the last
    // member.
    const std::string digest = Sha256Hex(DigestOfMembers(members));
    members["sha256"] = digest;
    // A compact dump with "format" first makes the file start with exactly the bytes that
    // IsRecordFile compares: {"format":"halvik-record",.
    std::string text = members.dump();
    text += '\n';
    return text;
}

bool IsUtf8(std::string_view text) {
    return ScanUtf8(text, [](char32_t, std::size_t) {}) == text.size();
}

std::string EscapedName(std::string_view name) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(name.size());
    while (!name.empty()) {
        // `at` is an offset into the current `name`. The lambda takes a fresh copy of the view on
        // each pass, and remove_prefix only happens between scans, so the offsets stay consistent.
        const std::size_t good = ScanUtf8(name, [&text, name](char32_t c, std::size_t at) {
            if (c == '\\') {
                text += "\\\\";
            } else if (c == '\n') {
                text += "\\n";
            } else if (c == '\t') {
                text += "\\t";
            } else if (c < 0x80 && IsHiddenCharacter(c)) {
                text += "\\x";
                text += kHex[c >> 4];
                text += kHex[c & 0x0F];
            } else if (IsHiddenCharacter(c)) {
                text += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4)
                    text += kHex[c >> shift & 0x0F];
            } else {
                // The encoded length can be worked out from the code point because ScanUtf8 has
                // already refused overlong forms.
                const std::size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
                text.append(name.substr(at, length));
            }
        });
        if (good == name.size())
            break;
        // The byte that stopped the scan is escaped, and scanning resumes just after it. For
        // "a\xffb", pass one emits "a" and stops at 1, the byte gives \xff, and pass two emits
        // "b".
        const auto byte = static_cast<unsigned char>(name[good]);
        text += "\\x";
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
        name.remove_prefix(good + 1);
    }
    return text;
}

std::string EscapedExcerpt(std::string_view text, std::size_t maxCharacters) {
    // Counts characters as UTF-8 lead bytes (and stray bytes) so that no character is split.
    std::size_t characters = 0, at = 0;
    // Continuation bytes are skipped, so the cut always falls on a lead byte or a stray byte. With
    // maxCharacters 2, "aéb" stops at the 'b' and gives "aé…".
    for (; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if ((byte & 0xC0) == 0x80)
            continue;
        if (characters == maxCharacters)
            break;
        ++characters;
    }
    // When the whole text fits, no ellipsis is added. A limit of 0 on non-empty text gives just
    // "…".
    if (at >= text.size())
        return EscapedName(text);
    return EscapedName(text.substr(0, at)) + "\u2026";
}

LoadedRecord ParseRecord(std::string_view text, std::string_view fileName) {
    if (text.empty())
        Refuse(fileName, "the file is empty.");
    if (text.size() > kMaxRecordFileSize)
        Refuse(fileName, "the file is larger than the " + std::to_string(kMaxRecordFileSize) +
                             " bytes a record can take.");
    // The position is reported counting from 1.
    if (const std::size_t bad = ScanUtf8(text, [](char32_t, std::size_t) {}); bad != text.size())
        Refuse(fileName, "it is not a Halvik record (its text is not UTF-8 at byte " +
                             std::to_string(bad + 1) + ").");
    // Refused while parsing, before anything is built from them: values nested deeper than any
    // record needs (printing or freeing them would recurse), and a member given twice (one
    // reader would take the first, another the last).
    std::set<std::string, std::less<>> members;
    auto check = [&members, fileName](int depth, nlohmann::json::parse_event_t event,
                                      nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        // Only object and array starts can nest deeper, so only those events are checked against
        // the depth limit.
        if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxNesting)
            Refuse(fileName, "it is not a Halvik record (its values are nested more than " +
                                 std::to_string(kMaxNesting) + " deep).");
        // Keys at depth 1 are the record's top-level members. Keys inside nested values may
        // repeat.
        if (event == Event::key && depth == 1 && !members.insert(parsed.get<std::string>()).second)
            Refuse(fileName, "its " + Quoted(parsed) + " field is given twice.");
        return true;
    };
    nlohmann::json object;
    try {
        object = nlohmann::json::parse(text, check);
    } catch (const nlohmann::json::exception& error) {
        // Only parse_error carries a byte offset, so other nlohmann errors are reported without a
        // position.
        const auto* parseError = dynamic_cast<const nlohmann::json::parse_error*>(&error);
        Refuse(fileName, "it is not a Halvik record (its text is not complete JSON" +
                             (parseError != nullptr
                                  ? ", it breaks off at byte " + std::to_string(parseError->byte)
                                  : std::string()) +
                             ").");
    }
    // contains is checked before operator[], so a missing "format" is refused without being
    // inserted into `object`.
    if (!object.is_object() || !object.contains("format") || object["format"] != kFormatName)
        Refuse(fileName, "it is not a Halvik record (no \"format\": \"halvik-record\").");
    const nlohmann::json& version = Member(object, "version", fileName);
    // The integer check comes first, so 1.0 is refused even though it equals 1.
    if (!version.is_number_integer())
        Refuse(fileName, "its format version is not a whole number.");
    if (version != kRecordFormatVersion)
        Refuse(fileName, "it has format version " + Quoted(version) +
                             ", and this Halvik reads version " +
                             std::to_string(kRecordFormatVersion) + " only.");

    LoadedRecord loaded;
    Record& record = loaded.record;
    if (!ParseUtcText(StringMember(object, "downloaded_utc", fileName), record.downloadedAt))
        Refuse(fileName, "its download time is not a UTC time like 2026-01-12T08:00:00Z.");
    record.host = StringMember(object, "host", fileName);
    record.programVersion = StringMember(object, "program_version", fileName);
    const std::string unit = StringMember(object, "unit", fileName);
    if (unit != "C" && unit != "F")
        Refuse(fileName, "its unit is " + Quoted(unit) + ", not \"C\" or \"F\".");
    record.unit = unit == "C" ? TemperatureUnit::Celsius : TemperatureUnit::Fahrenheit;
    const nlohmann::json& complete = Member(object, "complete", fileName);
    if (!complete.is_boolean())
        Refuse(fileName, "its \"complete\" field is not true or false.");
    record.complete = complete.get<bool>();
    record.header = HexMember(object, "header", fileName);
    record.readings = HexMember(object, "readings", fileName);
    // RecordProblem runs before "count" is read, so the header already has a valid length when its
    // count is taken.
    if (std::string problem = RecordProblem(record); !problem.empty())
        Refuse(fileName, problem);
    const nlohmann::json& count = Member(object, "count", fileName);
    if (!count.is_number_integer())
        Refuse(fileName, "its reading count " + Quoted(count) + " is not a whole number.");
    if (count != RecordReadingCount(record))
        Refuse(fileName, "its reading count " + Quoted(count) +
                             " disagrees with the header's count of " +
                             std::to_string(RecordReadingCount(record)) + ".");
    // Any string is accepted here, since the stored digest is only compared, never parsed.
    const std::string stored = StringMember(object, "sha256", fileName);

    loaded.storedDigest = stored;
    // The digest is worked out again from the parsed fields. Hex is accepted only in lowercase and
    // times only in their fixed-width form, so Members rebuilds the stored text exactly. Unknown
    // extra members are outside the digest.
    loaded.intact = stored == RecordDigest(record);
    // A mismatch does not throw: the record is still returned, with `problem` set.
    if (!loaded.intact)
        loaded.problem = "The record " + std::string(fileName) +
                         " was changed after download: its SHA-256 digest does not match its "
                         "content.";
    return loaded;
}

}  // namespace halvik
