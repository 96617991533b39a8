// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/SiteData.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "pdf/PdfStreams.h"
#include "recordreport/RecordReport.h"
#include "sitestore/SiteJournal.h"
#include "sitestore/SiteQuery.h"

namespace halvik::web {

namespace fs = std::filesystem;

// Only lowercase is accepted: a 64-character text containing "A" is refused, as is any other
// length.
bool IsDigestText(const std::string& text) {
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::optional<StoredRecord> FetchRecord(PgConnection& connection, const std::string& digest) {
    // A malformed digest is answered as unknown without a query, with the same nullopt a missing
    // or hidden row gives.
    if (!IsDigestText(digest))
        return std::nullopt;
    const PgResult result = connection.Exec(
        "SELECT digest, site, file_name, pid, profile, verdict, content FROM halvik.records "
        "WHERE digest = $1",
        {PgValue::Text(digest)});
    // No row means the record is absent or row-level security hides it from this role; both give
    // nothing.
    if (result.Rows() == 0)
        return std::nullopt;
    StoredRecord record;
    record.digest = result.Text(0, 0);
    record.site = result.Text(0, 1);
    record.fileName = result.Text(0, 2);
    record.pid = result.Text(0, 3);
    // The profile and verdict columns may be NULL, hence MaybeText; the content column is read as
    // raw bytes.
    record.profile = result.MaybeText(0, 4);
    record.verdict = result.MaybeText(0, 5);
    record.content = result.Bytes(0, 6);
    return record;
}

JournalCheck StoredJournal(PgConnection& connection, const std::string& digest) {
    JournalCheck check;
    // A SiteError is rethrown when the connection is gone, so the caller can end the session; any
    // other is kept as a fault with the journal marked existing, so the check fails rather than
    // the page.
    try {
        check.entries = StoreJournal(connection, digest);
    } catch (const SiteError& e) {
        if (e.connectionLost() || connection.Broken())
            throw;
        check.exists = true;
        check.faults.push_back({0, e.what()});
        return check;
    }
    // With no entries the journal does not exist and highest is 0; otherwise highest is the last
    // entry's sequence.
    check.exists = !check.entries.empty();
    check.highest = check.entries.empty() ? 0 : check.entries.back().sequence;
    return check;
}

RecordView ViewOf(StoredRecord stored, JournalCheck journal,
                  const std::optional<fs::path>& profileFolder) {
    RecordView view;
    // ParseRecord runs before anything else; its exception leaves the function, while profile and
    // review failures are caught below.
    view.loaded = ParseRecord(stored.content, stored.fileName);
    view.stored = std::move(stored);
    view.journal = std::move(journal);
    if (view.stored.profile) {
        try {
            // Without a profile folder, the fixed path /nonexistent is passed instead.
            view.profile = ResolveProfile(*view.stored.profile,
                                          profileFolder.value_or(fs::path("/nonexistent")));
            view.review = ReviewOfRecord(view.loaded.record, view.profile->profile);
        } catch (const std::exception& e) {
            // Any failure while resolving or reviewing leaves both profile and review empty and
            // keeps the message for the page.
            view.profile.reset();
            view.profileProblem = e.what();
        }
    }
    // Without a review, a default ReviewResult is passed, so the state still comes from the first
    // reading and the journal.
    view.state = ReviewStateOf(view.review.value_or(ReviewResult{}),
                               RecordFirstReading(view.loaded.record), view.journal);
    view.stage = ReviewStageOf(view.state);
    // A record changed after its download is never closed (the store takes only intact ones).
    if (!view.loaded.intact && view.stage == ReviewStage::Closed)
        view.stage = ReviewStage::Acknowledged;
    return view;
}

// DISTINCT ON keeps the first row of each site and PID under the ORDER BY: the newest last reading
// (rows without one last), then the newest download, then the digest, so ties resolve the same way
// each time. Rows come out ordered by site, which Overview relies on for grouping.
std::vector<CardLine> CardLines(PgConnection& connection) {
    const PgResult result = connection.Exec(
        "SELECT DISTINCT ON (site, pid) site, pid, digest, file_name, "
        "extract(epoch FROM last_reading)::bigint, extract(epoch FROM downloaded_at)::bigint, "
        "verdict FROM halvik.records "
        "ORDER BY site, pid, last_reading DESC NULLS LAST, downloaded_at DESC, digest");
    std::vector<CardLine> lines;
    for (int row = 0; row < result.Rows(); ++row) {
        CardLine line;
        line.site = result.Text(row, 0);
        line.pid = result.Text(row, 1);
        line.digest = result.Text(row, 2);
        line.fileName = result.Text(row, 3);
        // Times arrive as whole epoch seconds, or empty when the column is NULL.
        line.lastReading = result.MaybeInt(row, 4);
        line.downloadedAt = result.MaybeInt(row, 5);
        line.verdict = result.MaybeText(row, 6);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> OpenRecordDigests(PgConnection& connection) {
    std::vector<SiteRecord> records = ListSiteRecords(connection, SiteRecordFilter{});
    // Records without open targets are dropped; the stable sort keeps the store's order among
    // those whose first readings tie.
    std::erase_if(records, [](const SiteRecord& r) { return r.openTargets == 0; });
    std::stable_sort(records.begin(), records.end(), [](const SiteRecord& a, const SiteRecord& b) {
        // A record with no first reading sorts as INT64_MAX, after all the others.
        return a.facts.firstReading.value_or(INT64_MAX) < b.facts.firstReading.value_or(INT64_MAX);
    });
    std::vector<std::string> digests;
    for (const SiteRecord& record : records)
        digests.push_back(record.digest);
    return digests;
}

std::string RecordReportBytes(const RecordView& view) {
    RecordReportOptions options;
    options.unit = view.loaded.record.unit;
    if (view.profile)
        options.review = ReviewForRecordReport(view.loaded.record, view.profile->profile);
    options.paper = PaperSize::A4;
    options.recordName = view.stored.fileName;
    options.journal = view.journal;
    // The generation time is cut to whole seconds.
    options.generatedAt =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // The PDF is written into memory and returned as a string of its bytes.
    TPdfMemoryStream memory;
    SaveRecordReport(view.loaded, options, memory);
    return memory.ToString();
}

}  // namespace halvik::web
