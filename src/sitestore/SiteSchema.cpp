// SPDX-License-Identifier: GPL-3.0-or-later
#include "sitestore/SiteSchema.h"

#include <algorithm>
#include <iterator>

#include "sitestore/SiteConfig.h"

namespace halvik {

namespace {

// Migration N takes the schema from version N-1 to N. Never edit a released one: add the next.
// Each runs as the owner role, so the owner owns what it creates.
constexpr const char* kMigrations[] = {
    // 1: sites, records, journal entries, and who sees what.
    R"sql(
CREATE TABLE halvik.sites (
    name text PRIMARY KEY CHECK (name ~ '^[a-z0-9][a-z0-9_-]{0,39}$'),
    role name NOT NULL UNIQUE
);

-- One row per download: the record file's bytes exactly as kept, and the facts a query needs
-- (the same the records index keeps), the statistics in the record's unit.
CREATE TABLE halvik.records (
    digest text PRIMARY KEY CHECK (digest ~ '^[0-9a-f]{64}$'),
    site text NOT NULL REFERENCES halvik.sites (name),
    file_name text NOT NULL,
    content bytea NOT NULL,
    pid text NOT NULL,
    first_reading timestamptz,
    last_reading timestamptz,
    announced integer NOT NULL,
    readings integer NOT NULL,
    complete boolean NOT NULL,
    downloaded_at timestamptz NOT NULL,
    host text NOT NULL,
    unit text NOT NULL CHECK (unit IN ('C', 'F')),
    maximum double precision,
    minimum double precision,
    mkt double precision,
    verdict text CHECK (verdict IN ('OK', 'ALARM')),
    profile text,
    published_at timestamptz NOT NULL DEFAULT now(),
    published_by name NOT NULL DEFAULT current_user
);
CREATE INDEX records_site_last ON halvik.records (site, last_reading DESC);
CREATE INDEX records_pid_first ON halvik.records (pid, first_reading);
CREATE INDEX records_last ON halvik.records (last_reading DESC);
CREATE INDEX records_alarm ON halvik.records (last_reading DESC) WHERE verdict = 'ALARM';

-- A record's review journal (docs/journal-format.md): entry N names entry N-1's digest ('' for
-- the first). A chain cannot fork: one entry per number, one successor per entry, and an entry
-- must name the current head. `content` is the entry file's bytes exactly.
CREATE TABLE halvik.journal_entries (
    record text NOT NULL REFERENCES halvik.records (digest),
    number integer NOT NULL CHECK (number >= 1),
    prev text NOT NULL CHECK (prev ~ '^([0-9a-f]{64})?$'),
    digest text NOT NULL UNIQUE CHECK (digest ~ '^[0-9a-f]{64}$'),
    site text NOT NULL,
    content bytea NOT NULL,
    time_utc timestamptz NOT NULL,
    account text NOT NULL,
    full_name text NOT NULL,
    host text NOT NULL,
    kind text NOT NULL CHECK (kind IN ('acknowledge', 'sign-off', 'correction')),
    fields jsonb NOT NULL,
    published_at timestamptz NOT NULL DEFAULT now(),
    published_by name NOT NULL DEFAULT current_user,
    PRIMARY KEY (record, number),
    CONSTRAINT journal_one_successor UNIQUE (record, prev),
    CHECK ((number = 1) = (prev = ''))
);

CREATE FUNCTION halvik.journal_follows_head() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    head_number integer;
    head_digest text;
    record_site text;
BEGIN
    SELECT site INTO record_site FROM halvik.records WHERE digest = NEW.record;
    IF record_site IS NULL THEN
        RAISE EXCEPTION 'record % is not in the site store (or not this site''s)', NEW.record
            USING ERRCODE = 'foreign_key_violation';
    END IF;
    NEW.site := record_site;
    SELECT number, digest INTO head_number, head_digest FROM halvik.journal_entries
        WHERE record = NEW.record ORDER BY number DESC LIMIT 1;
    IF head_number IS NULL THEN
        IF NEW.number <> 1 OR NEW.prev <> '' THEN
            RAISE EXCEPTION 'journal entry % of record % does not start its chain', NEW.number,
                NEW.record USING ERRCODE = 'HK001';
        END IF;
    ELSIF NEW.number <> head_number + 1 OR NEW.prev <> head_digest THEN
        RAISE EXCEPTION 'journal entry % of record % does not follow the head (entry %)',
            NEW.number, NEW.record, head_number USING ERRCODE = 'HK001';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER journal_follows_head BEFORE INSERT ON halvik.journal_entries
    FOR EACH ROW EXECUTE FUNCTION halvik.journal_follows_head();

-- The sites the current user may act for.
CREATE FUNCTION halvik.my_sites() RETURNS SETOF text LANGUAGE sql STABLE AS $$
    SELECT s.name FROM halvik.sites s JOIN pg_roles r ON r.rolname = s.role
        WHERE pg_has_role(current_user, r.oid, 'MEMBER')
$$;
CREATE FUNCTION halvik.is_quality() RETURNS boolean LANGUAGE sql STABLE AS $$
    SELECT pg_has_role(current_user, 'halvik_quality', 'MEMBER')
$$;

ALTER TABLE halvik.records ENABLE ROW LEVEL SECURITY;
ALTER TABLE halvik.records FORCE ROW LEVEL SECURITY;
ALTER TABLE halvik.journal_entries ENABLE ROW LEVEL SECURITY;
ALTER TABLE halvik.journal_entries FORCE ROW LEVEL SECURITY;
CREATE POLICY records_read ON halvik.records FOR SELECT
    USING ((SELECT halvik.is_quality()) OR site IN (SELECT halvik.my_sites()));
CREATE POLICY records_publish ON halvik.records FOR INSERT
    WITH CHECK (site IN (SELECT halvik.my_sites()));
CREATE POLICY journal_read ON halvik.journal_entries FOR SELECT
    USING ((SELECT halvik.is_quality()) OR site IN (SELECT halvik.my_sites()));
CREATE POLICY journal_write ON halvik.journal_entries FOR INSERT
    WITH CHECK ((SELECT halvik.is_quality()) OR site IN (SELECT halvik.my_sites()));

-- Records and entries are never changed or removed through Halvik: no UPDATE or DELETE rights.
-- A record is closed when its journal holds a sign-off whose meaning, after its corrections, is
-- "approved".
CREATE FUNCTION halvik.is_closed(record_digest text) RETURNS boolean LANGUAGE sql STABLE AS $$
    SELECT EXISTS (
        SELECT 1 FROM halvik.journal_entries s
        WHERE s.record = record_digest AND s.kind = 'sign-off'
          AND COALESCE((SELECT c.fields->>'meaning' FROM halvik.journal_entries c
                        WHERE c.record = s.record AND c.kind = 'correction'
                          AND c.fields->>'corrects' = s.number::text AND c.fields ? 'meaning'
                        ORDER BY c.number DESC LIMIT 1),
                       s.fields->>'meaning') = 'approved')
$$;
CREATE INDEX journal_signoffs ON halvik.journal_entries (record) WHERE kind <> 'acknowledge';

GRANT USAGE ON SCHEMA halvik TO halvik_sites, halvik_quality;
GRANT SELECT ON halvik.sites, halvik.schema_version TO halvik_sites, halvik_quality;
GRANT SELECT, INSERT ON halvik.records TO halvik_sites;
GRANT SELECT ON halvik.records TO halvik_quality;
GRANT SELECT, INSERT ON halvik.journal_entries TO halvik_sites, halvik_quality;
)sql",
    // 2: each record's review targets, so that the store can tell which excursions are open.
    R"sql(
-- The excursions and triggered rules of a record's review under the profile it was published
-- with (records.profile), as an acknowledge entry names them (docs/journal-format.md): a record
-- is closed when each is acknowledged under the same profile digest and a sign-off approves it.
-- Written with the record, in its transaction; records published before this version have
-- targets_known false and close by an approval alone.
ALTER TABLE halvik.records ADD COLUMN targets_known boolean NOT NULL DEFAULT false;
CREATE TABLE halvik.review_targets (
    record text NOT NULL REFERENCES halvik.records (digest),
    position integer NOT NULL CHECK (position >= 1),
    site text NOT NULL,
    target text NOT NULL CHECK (target IN ('excursion', 'rule')),
    side text CHECK (side IN ('above', 'below')),
    rule text,
    start text NOT NULL,
    profile_sha256 text NOT NULL CHECK (profile_sha256 ~ '^[0-9a-f]{64}$'),
    PRIMARY KEY (record, position),
    CHECK ((target = 'excursion') = (side IS NOT NULL AND rule IS NULL))
);
-- A target takes its record's site, so that row security reads it as cheaply as a record's.
CREATE FUNCTION halvik.target_takes_site() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    SELECT site INTO NEW.site FROM halvik.records WHERE digest = NEW.record;
    IF NEW.site IS NULL THEN
        RAISE EXCEPTION 'record % is not in the site store (or not this site''s)', NEW.record
            USING ERRCODE = 'foreign_key_violation';
    END IF;
    RETURN NEW;
END
$$;
CREATE TRIGGER target_takes_site BEFORE INSERT ON halvik.review_targets
    FOR EACH ROW EXECUTE FUNCTION halvik.target_takes_site();
ALTER TABLE halvik.review_targets ENABLE ROW LEVEL SECURITY;
ALTER TABLE halvik.review_targets FORCE ROW LEVEL SECURITY;
CREATE POLICY targets_read ON halvik.review_targets FOR SELECT
    USING ((SELECT halvik.is_quality()) OR site IN (SELECT halvik.my_sites()));
CREATE POLICY targets_publish ON halvik.review_targets FOR INSERT
    WITH CHECK (site IN (SELECT halvik.my_sites()));
CREATE INDEX journal_acknowledged ON halvik.journal_entries
    (record, (fields->>'start'), (fields->>'profile_sha256')) WHERE kind = 'acknowledge';
-- Closed: every review target acknowledged and an approved sign-off (as SiteQuery asks it).
CREATE OR REPLACE FUNCTION halvik.is_closed(record_digest text) RETURNS boolean LANGUAGE sql
    STABLE AS $$
    SELECT EXISTS (
        SELECT 1 FROM halvik.journal_entries s
        WHERE s.record = record_digest AND s.kind = 'sign-off'
          AND COALESCE((SELECT c.fields->>'meaning' FROM halvik.journal_entries c
                        WHERE c.record = s.record AND c.kind = 'correction'
                          AND c.fields->>'corrects' = s.number::text AND c.fields ? 'meaning'
                        ORDER BY c.number DESC LIMIT 1),
                       s.fields->>'meaning') = 'approved')
    AND NOT EXISTS (
        SELECT 1 FROM halvik.review_targets t WHERE t.record = record_digest AND NOT EXISTS (
            SELECT 1 FROM halvik.journal_entries a WHERE a.record = t.record
                AND a.kind = 'acknowledge' AND a.fields->>'start' = t.start
                AND a.fields->>'profile_sha256' = t.profile_sha256
                AND a.fields->>'target' = t.target
                AND a.fields->>'side' IS NOT DISTINCT FROM t.side
                AND a.fields->>'rule' IS NOT DISTINCT FROM t.rule))
$$;
GRANT SELECT, INSERT ON halvik.review_targets TO halvik_sites;
GRANT SELECT ON halvik.review_targets TO halvik_quality;
)sql",
};
// Ties the list to the version number: adding a version without its migration, or a migration
// without its version, fails to compile.
static_assert(std::size(kMigrations) == kSiteSchemaVersion, "one migration per schema version");
// The version the migrations reach; InitSiteStore never runs past it, whatever upTo asks.
constexpr int kLastMigration = static_cast<int>(std::size(kMigrations));

// Looks the role up first because CREATE ROLE fails on an existing one; an existing role is left
// as it is. The name is quoted into the statement because a role cannot be a parameter. The role
// cannot log in: users get a site's rights by being made members of it, which is what
// halvik.my_sites tests.
void CreateRoleIfMissing(PgConnection& c, const std::string& role) {
    if (c.Exec("SELECT 1 FROM pg_roles WHERE rolname = $1", {PgValue::Text(role)}).Rows() == 0)
        c.Exec("CREATE ROLE " + QuotedIdentifier(role) + " NOLOGIN");
}

}  // namespace

// The role whose members act for the site: "north" gives "halvik_site_north". The sites table
// limits names to 40 lowercase letters, digits, "_" and "-", starting with a letter or digit.
std::string SiteRoleName(const std::string& site) {
    return "halvik_site_" + site;
}

int SiteSchemaVersion(PgConnection& c) {
    // to_regclass yields NULL for a missing table instead of failing, so a database without the
    // store answers 0 rather than aborting the caller's transaction.
    const PgResult table = c.Exec("SELECT to_regclass('halvik.schema_version') IS NOT NULL");
    if (table.Text(0, 0) != "t")
        return 0;
    const PgResult version = c.Exec("SELECT version FROM halvik.schema_version");
    // A version table without its row also counts as 0; the table's single-valued key keeps it to
    // one row.
    return version.Rows() == 0 ? 0 : static_cast<int>(version.Int(0, 0));
}

// Lets work go on only at exactly this build's version and says what to do otherwise; the
// publisher calls it on each new connection before publishing.
void CheckSiteSchema(PgConnection& c) {
    const int version = SiteSchemaVersion(c);
    if (version == kSiteSchemaVersion)
        return;
    // No version table, or version 0: the store was never set up, and setting it up needs the
    // database's administrator.
    if (version == 0)
        throw SiteError(
            "the database holds no site store yet: run 'halvik-cli site init' "
            "(as the database's administrator)");
    // Older: init runs the missing migrations in turn.
    if (version < kSiteSchemaVersion)
        throw SiteError("the site store's schema is version " + std::to_string(version) +
                        ", older than this Halvik's " + std::to_string(kSiteSchemaVersion) +
                        ": run 'halvik-cli site init' to upgrade it");
    // Newer: this build cannot know the later schema, so it refuses rather than write to it.
    throw SiteError("the site store's schema is version " + std::to_string(version) +
                    ", newer than this Halvik knows (" + std::to_string(kSiteSchemaVersion) +
                    "): install a newer Halvik on this computer; nothing was changed");
}

// Creates or upgrades the store in one transaction, so a failing migration leaves the schema at
// its old version. upTo caps the migrations run, and the result gives the version before and
// after.
SchemaChange InitSiteStore(PgConnection& c, int upTo) {
    PgTransaction transaction(c);
    // Two computers upgrading at once take turns; the second finds nothing left to do.
    c.Exec("SELECT pg_advisory_xact_lock(7307201034)");
    // Roles belong to the whole database cluster and are made as the connecting administrator,
    // before the switch to the owner role.
    for (const char* role : {kOwnerRole, kQualityRole, kSitesRole})
        CreateRoleIfMissing(c, role);
    // The schema belongs to halvik_owner so that the owner, once switched to, may create in it.
    c.Exec("CREATE SCHEMA IF NOT EXISTS halvik AUTHORIZATION halvik_owner");
    // LOCAL: the switch ends with the transaction even if a step throws; everything the migrations
    // create is owned by halvik_owner.
    c.Exec("SET LOCAL ROLE halvik_owner");
    SchemaChange change;
    // Read after the advisory lock, so the second of two upgraders sees the version the first
    // committed.
    change.from = SiteSchemaVersion(c);
    // A store newer than this build: CheckSiteSchema throws before Commit, so nothing is
    // committed.
    if (change.from > kLastMigration)
        CheckSiteSchema(c);  // throws: a later version
    // First setup: the version table's boolean key, held true by its check, allows at most one
    // row; IF NOT EXISTS and ON CONFLICT let a table left empty get its row of 0 again.
    if (change.from == 0) {
        c.Exec(
            "CREATE TABLE IF NOT EXISTS halvik.schema_version (version integer NOT NULL, "
            "single boolean PRIMARY KEY DEFAULT true CHECK (single))");
        c.Exec("INSERT INTO halvik.schema_version (version) VALUES (0) ON CONFLICT DO NOTHING");
    }
    // Example: from 0 with upTo 1, migration 1 alone runs and the result is 1; from 2 with upTo 1,
    // nothing runs and the result stays 2, since the version never goes down.
    const int last = std::min(upTo, kLastMigration);
    for (int to = change.from + 1; to <= last; ++to) {
        // Migration N sits at index N-1, so going to 1 runs the first script: the tables, the
        // trigger that rejects a journal entry not following its record's head with error code
        // HK001, and row security by site; the second script adds review targets.
        c.ExecScript(kMigrations[static_cast<std::size_t>(to - 1)]);
        // Stored after each migration, in the same transaction, so the committed version names the
        // last script run.
        c.Exec("UPDATE halvik.schema_version SET version = $1", {PgValue::Int(to)});
    }
    change.to = std::max(change.from, last);
    // Back to the connecting role before Commit; the LOCAL switch would end there anyway.
    c.Exec("RESET ROLE");
    transaction.Commit();
    return change;
}

// Registers a site and its role; the name is checked before the database is touched, and the store
// must be at this build's version.
void AddSite(PgConnection& c, const std::string& name) {
    const std::string problem = SiteNameProblem(name);
    if (!problem.empty())
        throw SiteError("'" + name + "' cannot name a site: " + problem);
    CheckSiteSchema(c);
    PgTransaction transaction(c);
    const std::string role = SiteRoleName(name);
    // The site's role gets the table rights through membership in halvik_sites, so granting and
    // creating roles needs a user with those rights.
    CreateRoleIfMissing(c, role);
    c.Exec("GRANT halvik_sites TO " + QuotedIdentifier(role));
    // The sites table grants only SELECT to the Halvik roles, so the row is written as its owner.
    c.Exec("SET LOCAL ROLE halvik_owner");
    // Adding a site twice leaves the first row: a conflict on the name or on the role inserts
    // nothing.
    c.Exec("INSERT INTO halvik.sites (name, role) VALUES ($1, $2) ON CONFLICT DO NOTHING",
           {PgValue::Text(name), PgValue::Text(role)});
    c.Exec("RESET ROLE");
    transaction.Commit();
}

}  // namespace halvik
