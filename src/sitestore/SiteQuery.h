// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "library/RecordFacts.h"
#include "library/RecordsIndex.h"
#include "sitestore/PgConnection.h"

namespace halvik {

// The filters of `records` over the site store, plus the site and the records still open.
struct SiteRecordFilter {
    RecordFilter records;             // changedOnly matches nothing: the store holds only
                                      // records intact when published
    std::optional<std::string> site;  // only this site's records
    // Only records not closed: an excursion or triggered rule of the review they were published
    // with that no acknowledge entry names, or no approved sign-off.
    bool openOnly = false;
};

// One record of the store as a listing shows it.
struct SiteRecord {
    RecordFacts facts;  // name = the file's name on the computer that published it
    std::string site;
    std::string digest;
    int journalEntries = 0;
    int openTargets = 0;  // excursions and triggered rules no acknowledge entry names
    bool closed = false;  // none open, and an approved sign-off in its journal
};

// The records the connection's role may see (the database decides), newest reading first.
std::vector<SiteRecord> ListSiteRecords(PgConnection& connection, const SiteRecordFilter& filter);

// The bytes of the record `digest` exactly as published; nothing when the store has no such
// record this role may see.
std::optional<std::string> SiteRecordBytes(PgConnection& connection, const std::string& digest);

}  // namespace halvik
