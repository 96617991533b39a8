// SPDX-License-Identifier: GPL-3.0-or-later
#include "sitestore/SiteQuery.h"

#include <cstdio>

namespace halvik {

namespace {

// halvik.is_approved and halvik.open_targets written into the query: one query's row-security
// subplans are worked out once, a function's once per call (per row).
constexpr const char* kApproved =
    "EXISTS (SELECT 1 FROM halvik.journal_entries s WHERE s.record = r.digest AND s.kind = "
    "'sign-off' AND COALESCE((SELECT c.fields->>'meaning' FROM halvik.journal_entries c WHERE "
    "c.record = s.record AND c.kind = 'correction' AND c.fields->>'corrects' = s.number::text "
    "AND c.fields ? 'meaning' ORDER BY c.number DESC LIMIT 1), s.fields->>'meaning') = "
    "'approved')";
// A review target no acknowledge entry names (the fields docs/journal-format.md identifies an
// excursion or rule by).
constexpr const char* kUnacknowledged =
    "FROM halvik.review_targets t WHERE t.record = r.digest AND NOT EXISTS (SELECT 1 FROM "
    "halvik.journal_entries a WHERE a.record = t.record AND a.kind = 'acknowledge' AND "
    "a.fields->>'start' = t.start AND a.fields->>'profile_sha256' = t.profile_sha256 AND "
    "a.fields->>'target' = t.target AND a.fields->>'side' IS NOT DISTINCT FROM t.side AND "
    "a.fields->>'rule' IS NOT DISTINCT FROM t.rule)";

}  // namespace

// Builds one query from the filter, binding each value as a parameter, then reads each row by
// column position; column 18 is the approval test and 19 the count of unacknowledged targets, so
// the select list and the reads below must change together.
std::vector<SiteRecord> ListSiteRecords(PgConnection& c, const SiteRecordFilter& f) {
    std::string sql =
        "SELECT r.digest, r.site, r.file_name, r.pid, "
        "extract(epoch FROM r.first_reading)::bigint, extract(epoch FROM r.last_reading)::bigint, "
        "r.announced, r.readings, r.complete, extract(epoch FROM r.downloaded_at)::bigint, "
        "r.host, r.unit, r.maximum, r.minimum, r.mkt, r.verdict, r.profile, "
        "(SELECT count(*) FROM halvik.journal_entries j WHERE j.record = r.digest), " +
        std::string(kApproved) + ", (SELECT count(*) " + kUnacknowledged +
        ") FROM halvik.records r WHERE true";
    std::vector<PgValue> params;
    // Appends a value and returns its placeholder, numbered in the order filters are added: with a
    // PID and a since time they become $1 and $2.
    auto param = [&params](PgValue value) {
        params.push_back(std::move(value));
        return "$" + std::to_string(params.size());
    };
    const RecordFilter& r = f.records;
    if (r.pid) {
        // The store keeps the PID as shown ("01 02 03 04 05"); a filter names it either way.
        const std::string hex = PidAsInName(*r.pid);
        std::string shown = "-";
        // Only ten lowercase hex digits are turned into the shown form; any other PID is compared
        // as "-".
        if (hex.size() == 10 && hex.find_first_not_of("0123456789abcdef") == std::string::npos) {
            shown.clear();
            for (std::size_t i = 0; i < hex.size(); i += 2) {
                // Room for a space, up to three digits and the terminator.
                char two[8];
                // Each pair of hex digits is printed as a decimal number of at least two digits,
                // pairs separated by a space: "0a0b0c0d0e" becomes "10 11 12 13 14".
                std::snprintf(two, sizeof two, "%s%02d", i ? " " : "",
                              std::stoi(hex.substr(i, 2), nullptr, 16));
                shown += two;
            }
        }
        sql += " AND r.pid = " + param(PgValue::Text(shown));
    }
    if (r.since)
        sql += " AND r.last_reading >= to_timestamp(" + param(PgValue::Int(*r.since)) + ")";
    if (r.until)
        sql += " AND r.first_reading <= to_timestamp(" + param(PgValue::Int(*r.until)) + ")";
    if (r.verdict)
        sql += " AND r.verdict = " + param(PgValue::Text(*r.verdict));
    if (r.incompleteOnly)
        sql += " AND NOT r.complete";
    // The store holds only records intact when published, so asking for changed ones matches no
    // row.
    if (r.changedOnly)
        sql += " AND false";
    if (f.site)
        sql += " AND r.site = " + param(PgValue::Text(*f.site));
    // Open is the negation of closed as read below: some target that no acknowledge entry names,
    // or no approved sign-off.
    if (f.openOnly)
        sql += " AND (EXISTS (SELECT 1 " + std::string(kUnacknowledged) + ") OR NOT " + kApproved +
               ")";
    // Records with no readings come last; ties are broken by download time, then site and file
    // name.
    sql += " ORDER BY r.last_reading DESC NULLS LAST, r.downloaded_at DESC, r.site, r.file_name";
    const PgResult rows = c.Exec(sql, params);
    std::vector<SiteRecord> records;
    records.reserve(static_cast<std::size_t>(rows.Rows()));
    for (int i = 0; i < rows.Rows(); ++i) {
        SiteRecord record;
        record.digest = rows.Text(i, 0);
        record.site = rows.Text(i, 1);
        RecordFacts& facts = record.facts;
        facts.name = rows.Text(i, 2);
        facts.pid = rows.Text(i, 3);
        facts.pidHex = PidAsInName(facts.pid);
        facts.firstReading = rows.MaybeInt(i, 4);
        facts.lastReading = rows.MaybeInt(i, 5);
        facts.announced = static_cast<int>(rows.Int(i, 6));
        facts.count = static_cast<int>(rows.Int(i, 7));
        // Booleans arrive as text, "t" or "f".
        facts.complete = rows.Text(i, 8) == "t";
        // A published record is taken as intact: the store keeps its bytes exactly.
        facts.intact = true;
        facts.downloadedAt = rows.Int(i, 9);
        facts.host = rows.Text(i, 10);
        // Anything but "F" reads as Celsius; the schema's check admits only "C" and "F".
        facts.unit =
            rows.Text(i, 11) == "F" ? TemperatureUnit::Fahrenheit : TemperatureUnit::Celsius;
        facts.maximum = rows.MaybeReal(i, 12);
        facts.minimum = rows.MaybeReal(i, 13);
        facts.mkt = rows.MaybeReal(i, 14);
        facts.verdict = rows.MaybeText(i, 15);
        facts.profile = rows.MaybeText(i, 16);
        record.journalEntries = static_cast<int>(rows.Int(i, 17));
        record.openTargets = static_cast<int>(rows.Int(i, 19));
        // Closed needs both an approved sign-off and no open targets, the same rule as
        // halvik.is_closed; a record with no stored targets has none open and closes by approval
        // alone.
        record.closed = rows.Text(i, 18) == "t" && record.openTargets == 0;
        records.push_back(std::move(record));
    }
    return records;
}

// At most one row, the digest being the key; there is no row both when the store lacks the record
// and when row security hides it from this role.
std::optional<std::string> SiteRecordBytes(PgConnection& c, const std::string& digest) {
    const PgResult row =
        c.Exec("SELECT content FROM halvik.records WHERE digest = $1", {PgValue::Text(digest)});
    if (row.Rows() == 0)
        return std::nullopt;
    return row.Bytes(0, 0);
}

}  // namespace halvik
