// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "sitestore/PgConnection.h"

namespace halvik {

// The schema version this program writes and reads. Each version is one migration in
// SiteSchema.cpp, applied in order by InitSiteStore; a store of a later version is refused.
inline constexpr int kSiteSchemaVersion = 2;

// The roles the schema is built on. The owner owns every table and is never logged in as; row
// security is forced, so even the owner's own queries see only what a policy allows.
inline constexpr const char* kOwnerRole = "halvik_owner";
// Reads every site's rows and may write journal entries on any site's records.
inline constexpr const char* kQualityRole = "halvik_quality";
// Every site's role is a member: it may use the schema, and see the list of sites.
inline constexpr const char* kSitesRole = "halvik_sites";

// "halvik_site_north" for site "north": members read and write only that site's rows.
std::string SiteRoleName(const std::string& site);

// The SQLSTATE of a journal entry refused because it does not follow its chain's head.
inline constexpr const char* kForkSqlState = "HK001";

struct SchemaChange {
    int from = 0, to = 0;
};

// Creates the roles, the schema "halvik" and its tables, or upgrades them to kSiteSchemaVersion,
// in one transaction (nothing changes when a step fails; two computers running it at once take
// turns). Needs a connection of a superuser or a member of halvik_owner with CREATEROLE. Throws
// SiteError, naming both versions, for a store of a later version than this program knows.
// `upTo` stops at an earlier version (to test an upgrade).
SchemaChange InitSiteStore(PgConnection& connection, int upTo = kSiteSchemaVersion);

// Adds site `name` (SiteNameProblem must be empty) and its role when missing. Same rights as
// InitSiteStore.
void AddSite(PgConnection& connection, const std::string& name);

// 0 when the database holds no site store yet.
int SiteSchemaVersion(PgConnection& connection);

// Throws SiteError unless the store's schema is the version this program knows: an older one
// asks for `halvik-cli site init`, a later one for a newer Halvik, none for `site init`.
void CheckSiteSchema(PgConnection& connection);

}  // namespace halvik
