// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/JournalEntry.h"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <set>

#include "journal/Reasons.h"
#include "records/Record.h"
#include "review/Review.h"

namespace halvik {

namespace {

// Written as the first item of every digest input and as the "format" member of every entry file;
// ParseEntry refuses a file whose "format" differs.
constexpr std::string_view kFormatName = "halvik-journal-entry";

// True only for exactly 64 characters from 0-9 and a-f, so uppercase hex is refused and each
// digest has a single spelling that can be compared byte for byte.
bool IsDigest(std::string_view text) {
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// UTF-8 without control characters (C0, DEL, C1); line feeds and tabs only where `multiLine`.
bool IsCleanText(std::string_view text, bool multiLine) {
    if (!IsUtf8(text))
        return false;
    // The bytes are looked at one by one only after IsUtf8 has passed, so any byte of 0x80 or more
    // is part of a valid sequence. C1 characters are the two-byte forms 0xC2 0x80 to 0xC2 0x9F,
    // which is why only a 0xC2 followed by a byte no higher than 0x9F is refused, while "é" (0xC3
    // 0xA9) passes.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n' || byte == '\t') {
            if (!multiLine)
                return false;
        } else if (byte < 0x20 || byte == 0x7F) {
            return false;
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            return false;  // U+0080..U+009F
        }
    }
    return true;
}

// A name must start with a lowercase ASCII letter and go on with lowercase letters, digits and _;
// "profile_sha256" passes, while "_x", "Side" and "" fail.
bool IsFieldName(std::string_view name) {
    if (name.empty() || name.front() < 'a' || name.front() > 'z')
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// Only plain positive whole numbers pass: no sign, no leading zero (so "0" and "07" fail) and at
// most 15 digits. That keeps every accepted value below 10^15 and so within std::int64_t, which
// FieldsProblem relies on when it converts "corrects".
bool IsDecimal(std::string_view text) {
    if (text.empty() || text.size() > 15 || text.front() == '0')
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Exact, case-sensitive match against the listed spellings.
bool OneOf(const std::string& value, std::initializer_list<std::string_view> allowed) {
    for (std::string_view a : allowed)
        if (value == a)
            return true;
    return false;
}

// The excursion's or rule's time: a UTC time or "reading N".
bool IsPlaceInTime(const std::string& text) {
    if (ParseUtcTime(text))
        return true;
    return text.starts_with("reading ") && IsDecimal(std::string_view(text).substr(8));
}

// An empty peak is allowed. Otherwise ParseTemperature must read the text and the text must not
// end in F or C, so a temperature written with its unit letter is refused. A RuleError from
// ParseTemperature becomes false instead of escaping.
bool IsPeakText(const std::string& text) {
    if (text.empty())
        return true;
    try {
        (void)ParseTemperature(text);
        return text.back() != 'F' && text.back() != 'C';
    } catch (const RuleError&) {
        return false;
    }
}

// Why the fields of one kind are not as the format says, or empty.
std::string FieldsProblem(const JournalEntry& entry) {
    const auto& fields = entry.fields;
    std::set<std::string> required, optional;
    // Together, required and optional are the only field names the kind accepts. An Acknowledge's
    // set grows with its "target" value: an excursion also needs side, end and peak, and a rule
    // target needs rule.
    switch (entry.kind) {
        case EntryKind::Acknowledge: {
            required = {"target", "start",        "profile",  "profile_sha256",
                        "reason", "reason_label", "decision", "comment"};
            // A missing target reads as empty here, so it is reported as neither value before the
            // missing-field check is reached.
            const std::string target = entry.Field("target");
            if (target == "excursion")
                required.insert({"side", "end", "peak"});
            else if (target == "rule")
                required.insert("rule");
            else
                return "its target is neither \"excursion\" nor \"rule\"";
            break;
        }
        case EntryKind::SignOff:
            required = {"meaning", "comment", "password_checked"};
            break;
        case EntryKind::Correction:
            required = {"corrects", "why"};
            optional = {"reason", "reason_label", "decision", "comment", "meaning"};
            break;
    }
    // Each present field is checked for name form, for being taken by this kind, for clean text
    // and for length; only comment and why may hold line feeds and tabs. The first failure is
    // returned, so the order of the checks decides which reason the user sees.
    for (const auto& [name, value] : fields) {
        if (!IsFieldName(name))
            return "it has a field name that is not lowercase letters, digits and _";
        if (!required.contains(name) && !optional.contains(name))
            return "it has a field \"" + name + "\" that a " + EntryKindText(entry.kind) +
                   " does not take";
        const bool multiLine = name == "comment" || name == "why";
        if (!IsCleanText(value, multiLine))
            return "its field \"" + name + "\" is not UTF-8 or holds control characters";
        if (value.size() > kMaxEntryTextBytes)
            return "its field \"" + name + "\" is longer than " +
                   std::to_string(kMaxEntryTextBytes) + " bytes";
    }
    // This runs after the loop above, so an unknown field is reported before a missing one.
    for (const std::string& name : required)
        if (!fields.contains(name))
            return "its field \"" + name + "\" is missing";
    // "corrects" and "why" are both required, so three or more fields means at least one corrected
    // value. The number must name an earlier entry: for sequence 5, "3" passes while "5", "6" or
    // "03" fail. A text IsDecimal refuses leaves corrected at 0, which then fails the range test.
    if (entry.kind == EntryKind::Correction) {
        if (fields.size() < 3)
            return "it corrects no field";
        const std::string corrects = entry.Field("corrects");
        std::int64_t corrected = 0;  // IsDecimal allows at most 15 digits
        if (IsDecimal(corrects))
            std::from_chars(corrects.data(), corrects.data() + corrects.size(), corrected);
        if (corrected < 1 || corrected >= entry.sequence)
            return "its \"corrects\" is not the number of an earlier entry";
        if (entry.Field("why").empty())
            return "it gives no reason for the correction";
    }
    // From here on each value check runs only when its field is present, so a correction carrying
    // any subset of the optional fields gets the same value rules as the entry it corrects.
    if (fields.contains("decision") &&
        !OneOf(entry.Field("decision"),
               {"released", "quarantined", "discarded", "returned", "other"}))
        return "its decision is not one of released, quarantined, discarded, returned, other";
    if (fields.contains("meaning") && !OneOf(entry.Field("meaning"), {"reviewed", "approved"}))
        return "its meaning is neither \"reviewed\" nor \"approved\"";
    if (fields.contains("reason") && !IsReasonCode(entry.Field("reason")))
        return "its reason code is not lowercase letters, digits and -";
    if (fields.contains("password_checked") &&
        !OneOf(entry.Field("password_checked"), {"yes", "no"}))
        return "its password_checked is neither \"yes\" nor \"no\"";
    if (fields.contains("side") && !OneOf(entry.Field("side"), {"above", "below"}))
        return "its side is neither \"above\" nor \"below\"";
    if (fields.contains("profile_sha256") && !IsDigest(entry.Field("profile_sha256")))
        return "its profile_sha256 is not 64 lowercase hex digits";
    if (fields.contains("profile") && entry.Field("profile").empty())
        return "it names no profile";
    // start and end share one form: a UTC time or "reading N".
    for (const char* name : {"start", "end"})
        if (fields.contains(name) && !IsPlaceInTime(entry.Field(name)))
            return std::string("its ") + name + " is neither a UTC time nor \"reading N\"";
    if (fields.contains("peak") && !IsPeakText(entry.Field("peak")))
        return "its peak is not a temperature";
    // The rule must read back exactly as RuleText writes the parsed rule, so one rule has one
    // spelling in the journal. ReviewTargets builds rule targets with RuleText, and SameTarget
    // compares that text byte for byte.
    if (fields.contains("rule")) {
        try {
            if (RuleText(ParseRule(entry.Field("rule"))) != entry.Field("rule"))
                return "its rule is not written as Halvik writes rules";
        } catch (const RuleError&) {
            return "its rule cannot be read";
        }
    }
    // An empty string means no problem was found.
    return {};
}

// Each item is length-prefixed so item boundaries cannot shift: "abc" adds "3:abc\n", and the
// items "ab","c" give different bytes from "a","bc". The length is size(), a count of bytes.
void AddItem(std::string& input, std::string_view item) {
    input += std::to_string(item.size());
    input += ':';
    input += item;
    input += '\n';
}

// Every message names the file and ends in a full stop; the throw always leaves the function, as
// [[noreturn]] requires.
[[noreturn]] void Refuse(std::string_view fileName, const std::string& reason) {
    throw JournalError("Cannot read the journal entry " + std::string(fileName) + ": " + reason +
                       ".");
}

// The returned reference points into `object`, so it stays valid only while that JSON value lives;
// ParseEntry copies each one into the entry.
const std::string& StringMember(const nlohmann::json& object, const char* name,
                                std::string_view fileName) {
    const auto it = object.find(name);
    if (it == object.end())
        Refuse(fileName, std::string("its \"") + name + "\" is missing");
    if (!it->is_string())
        Refuse(fileName, std::string("its \"") + name + "\" is not a string");
    return it->get_ref<const std::string&>();
}

// Accepts only JSON integers from 0 to 999999999999999 (15 nines), the same range IsDecimal
// allows. A float such as 1.0, a negative number or a larger number is refused as not a whole
// number.
std::int64_t IntegerMember(const nlohmann::json& object, const char* name,
                           std::string_view fileName) {
    const auto it = object.find(name);
    if (it == object.end())
        Refuse(fileName, std::string("its \"") + name + "\" is missing");
    if (!it->is_number_integer() || *it < 0 || *it > 999999999999999)
        Refuse(fileName, std::string("its \"") + name + "\" is not a whole number");
    return it->get<std::int64_t>();
}

}  // namespace

// "?" is returned only for a value outside the three enumerators.
const char* EntryKindText(EntryKind kind) {
    switch (kind) {
        case EntryKind::Acknowledge:
            return "acknowledge";
        case EntryKind::SignOff:
            return "sign-off";
        case EntryKind::Correction:
            return "correction";
    }
    return "?";
}

// Returns a copy. A missing field and an empty one both give "", so callers that must tell them
// apart use fields.contains.
std::string JournalEntry::Field(const std::string& name) const {
    const auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

// A RecordError from Sha256Hex leaves as a JournalError with the same message, so journal callers
// catch one type.
std::string Sha256Text(std::string_view bytes) {
    try {
        return Sha256Hex(bytes);
    } catch (const RecordError& e) {
        throw JournalError(e.what());
    }
}

// Covers every member except sha256 itself, in a fixed order, with the kind and the time written
// as text, followed by each field as a name item and a value item. Changing any member, the order
// or the item form changes every digest, and stored entries would no longer compare equal.
std::string EntryDigestInput(const JournalEntry& entry) {
    std::string input;
    AddItem(input, kFormatName);
    AddItem(input, std::to_string(kJournalFormatVersion));
    AddItem(input, std::to_string(entry.sequence));
    AddItem(input, entry.record);
    AddItem(input, entry.prev);
    AddItem(input, UtcTimeText(entry.time));
    AddItem(input, entry.account);
    AddItem(input, entry.fullName);
    AddItem(input, entry.host);
    AddItem(input, entry.programVersion);
    AddItem(input, EntryKindText(entry.kind));
    for (const auto& [name, value] : entry.fields) {  // std::map: byte order of the names
        AddItem(input, name);
        AddItem(input, value);
    }
    return input;
}

std::string EntryDigest(const JournalEntry& entry) {
    return Sha256Text(EntryDigestInput(entry));
}

// The members outside `fields` are checked first, then FieldsProblem decides; the stored sha256 is
// not looked at.
std::string EntryProblem(const JournalEntry& entry) {
    if (entry.sequence < 1)
        return "its number is not 1 or more";
    if (!IsDigest(entry.record))
        return "its record digest is not 64 lowercase hex digits";
    // Entry 1 must have an empty prev, and every later entry must have a 64-digit digest there.
    if (entry.sequence == 1 ? !entry.prev.empty() : !IsDigest(entry.prev))
        return entry.sequence == 1 ? "it is the first entry but names a previous one"
                                   : "its prev is not 64 lowercase hex digits";
    // The time must survive a round trip through its text, so a time whose text ParseUtcTime
    // rejects is refused before it is written or digested.
    if (!ParseUtcTime(UtcTimeText(entry.time)))
        return "its time is out of range";
    if (entry.account.empty())
        return "it names no account";
    // Each of these must be a single line of at most 1024 bytes; fullName, host and programVersion
    // may be empty, but account may not.
    for (const std::string* text :
         {&entry.account, &entry.fullName, &entry.host, &entry.programVersion})
        if (!IsCleanText(*text, false) || text->size() > 1024)
            return "its account, full name, host or version is not a clean line of UTF-8";
    return FieldsProblem(entry);
}

// The entry is taken by value, so the caller's copy is unchanged; the digest is taken only after
// the checks pass.
JournalEntry SealEntry(JournalEntry entry) {
    if (const std::string problem = EntryProblem(entry); !problem.empty())
        throw JournalError("The journal entry cannot be written: " + problem + ".");
    entry.sha256 = EntryDigest(entry);
    return entry;
}

// sha256 is not recomputed here; the value written is whatever the entry holds, such as the one
// SealEntry set.
std::string EntryText(const JournalEntry& entry) {
    if (const std::string problem = EntryProblem(entry); !problem.empty())
        throw JournalError("The journal entry cannot be written: " + problem + ".");
    // ordered_json keeps insertion order, so the members appear in this fixed order and the fields
    // in the std::map's byte order; dump() without an indent gives a single line.
    nlohmann::ordered_json object;
    object["format"] = kFormatName;
    object["version"] = kJournalFormatVersion;
    object["sequence"] = entry.sequence;
    object["record"] = entry.record;
    object["prev"] = entry.prev;
    object["time_utc"] = UtcTimeText(entry.time);
    object["account"] = entry.account;
    object["full_name"] = entry.fullName;
    object["host"] = entry.host;
    object["program_version"] = entry.programVersion;
    object["kind"] = EntryKindText(entry.kind);
    object["fields"] = nlohmann::ordered_json::object();
    for (const auto& [name, value] : entry.fields)
        object["fields"][name] = value;
    object["sha256"] = entry.sha256;
    return object.dump() + "\n";
}

// The checks go from the cheapest outward: size and encoding, then JSON shape while parsing, then
// format and version, then the set of members, then each member's type, and last EntryProblem.
JournalEntry ParseEntry(std::string_view text, std::string_view fileName) {
    if (text.empty())
        Refuse(fileName, "the file is empty");
    if (text.size() > kMaxEntryFileSize)
        Refuse(fileName, "the file is larger than " + std::to_string(kMaxEntryFileSize) + " bytes");
    if (!IsUtf8(text))
        Refuse(fileName, "its text is not UTF-8");
    // A member or field given twice is refused while parsing (one reader would take the first,
    // another the last); so is nesting deeper than an entry has.
    std::set<std::string> members, fieldNames;
    // Top-level keys arrive at depth 1 and keys inside "fields" at depth 2, so the two sets keep
    // member names and field names apart. An object or array starting at depth 2 or deeper sits
    // inside fields and is refused. Refuse's JournalError is not a nlohmann exception, so it
    // passes through the catch below with its own reason.
    auto check = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if ((event == Event::object_start || event == Event::array_start) && depth >= 2)
            Refuse(fileName, "its values are nested deeper than an entry's");
        if (event == Event::key) {
            auto& seen = depth == 1 ? members : fieldNames;
            if (!seen.insert(parsed.get<std::string>()).second)
                Refuse(fileName, "a member is given twice");
        }
        return true;
    };
    nlohmann::json object;
    try {
        object = nlohmann::json::parse(text, check);
    } catch (const nlohmann::json::exception&) {
        Refuse(fileName, "its text is not complete JSON");
    }
    if (!object.is_object())
        Refuse(fileName, "it is not a JSON object");
    // format and version are checked before the member set, so a file of another format or version
    // gets that reason rather than an unknown-member one.
    if (StringMember(object, "format", fileName) != kFormatName)
        Refuse(fileName, "it is not a Halvik journal entry");
    if (IntegerMember(object, "version", fileName) != kJournalFormatVersion)
        Refuse(fileName, "its format version is not " + std::to_string(kJournalFormatVersion));
    static const std::set<std::string> kMembers = {
        "format",    "version", "sequence",        "record", "prev",   "time_utc", "account",
        "full_name", "host",    "program_version", "kind",   "fields", "sha256"};
    // Only the thirteen names in kMembers may appear; whether each one is present is checked when
    // it is read below.
    for (const auto& [name, value] : object.items())
        if (!kMembers.contains(name))
            Refuse(fileName,
                   "it has a member \"" + EscapedName(name) + "\" that entries do not have");
    JournalEntry entry;
    entry.sequence = IntegerMember(object, "sequence", fileName);
    entry.record = StringMember(object, "record", fileName);
    entry.prev = StringMember(object, "prev", fileName);
    const auto time = ParseUtcTime(StringMember(object, "time_utc", fileName));
    if (!time)
        Refuse(fileName, "its time_utc is not a UTC time YYYY-MM-DDTHH:MM:SSZ");
    entry.time = *time;
    entry.account = StringMember(object, "account", fileName);
    entry.fullName = StringMember(object, "full_name", fileName);
    entry.host = StringMember(object, "host", fileName);
    entry.programVersion = StringMember(object, "program_version", fileName);
    const std::string& kind = StringMember(object, "kind", fileName);
    if (kind == "acknowledge")
        entry.kind = EntryKind::Acknowledge;
    else if (kind == "sign-off")
        entry.kind = EntryKind::SignOff;
    else if (kind == "correction")
        entry.kind = EntryKind::Correction;
    else
        Refuse(fileName, "its kind is not acknowledge, sign-off or correction");
    const auto fields = object.find("fields");
    if (fields == object.end() || !fields->is_object())
        Refuse(fileName, "its \"fields\" is missing or not an object");
    // Each field value must be a JSON string. Duplicate names were already refused by the
    // callback, so each name is assigned once.
    for (const auto& [name, value] : fields->items()) {
        if (!value.is_string())
            Refuse(fileName, "its field \"" + EscapedName(name) + "\" is not a string");
        entry.fields[name] = value.get<std::string>();
    }
    // The stored digest must have the digest form but is kept as read; comparing it with
    // EntryDigest is left to the caller.
    entry.sha256 = StringMember(object, "sha256", fileName);
    if (!IsDigest(entry.sha256))
        Refuse(fileName, "its sha256 is not 64 lowercase hex digits");
    if (const std::string problem = EntryProblem(entry); !problem.empty())
        Refuse(fileName, problem);
    return entry;
}

}  // namespace halvik
