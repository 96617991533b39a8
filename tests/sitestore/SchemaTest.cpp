// SPDX-License-Identifier: GPL-3.0-or-later
// The schema made and upgraded by `site init`, and a store of a later schema refused by an older
// program without anything changed.

#include "SiteFixture.h"

namespace halvik::test {
namespace {

TEST_F(SiteTest, InitMakesTheSchemaOnceAndAgainChangesNothing) {
    EXPECT_EQ(SiteSchemaVersion(*admin_), kSiteSchemaVersion);
    // The fixture has already made the schema, so a second init reports the same version as both
    // its start and its end.
    const SchemaChange again = InitSiteStore(*admin_);
    EXPECT_EQ(again.from, kSiteSchemaVersion);
    EXPECT_EQ(again.to, kSiteSchemaVersion);
    EXPECT_NO_THROW(CheckSiteSchema(*admin_));
    // Tables owned by the owner role, row security forced on the tables that hold sites' rows.
    const PgResult tables = admin_->Exec(
        "SELECT c.relname, pg_get_userbyid(c.relowner), c.relrowsecurity, c.relforcerowsecurity "
        "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = 'halvik' AND c.relkind = 'r' ORDER BY c.relname");
    // Five tables in the halvik schema; only the three that hold sites' rows must have row
    // security on.
    ASSERT_EQ(tables.Rows(), 5);
    for (int i = 0; i < tables.Rows(); ++i) {
        SCOPED_TRACE(tables.Text(i, 0));
        EXPECT_EQ(tables.Text(i, 1), "halvik_owner");
        const bool siteRows = tables.Text(i, 0) == "records" ||
                              tables.Text(i, 0) == "journal_entries" ||
                              tables.Text(i, 0) == "review_targets";
        EXPECT_EQ(tables.Text(i, 2), siteRows ? "t" : "f");
        // Forcing row security makes the policies apply to the owning role too; PostgreSQL returns
        // these booleans as "t" or "f".
        EXPECT_EQ(tables.Text(i, 3), siteRows ? "t" : "f");
    }
    // The owner is never a login role.
    EXPECT_EQ(
        admin_->Exec("SELECT rolcanlogin FROM pg_roles WHERE rolname = 'halvik_owner'").Text(0, 0),
        "f");
}

TEST_F(SiteTest, ANewerSchemaIsRefusedAndLeftAsItIs) {
    // Marks the store as written by a later program.
    admin_->Exec("UPDATE halvik.schema_version SET version = 99");
    const std::string login = Login("north_pc", {"halvik_site_north"});
    PgConnection north(Conninfo(login));
    // The unary plus turns each capture-less lambda into a plain function pointer, so the braced
    // list has one element type for `auto`.
    for (auto attempt : {+[](PgConnection& c) { CheckSiteSchema(c); },
                         +[](PgConnection& c) { InitSiteStore(c); }}) {
        try {
            attempt(*admin_);
            ADD_FAILURE() << "accepted";
        } catch (const SiteError& e) {
            EXPECT_NE(std::string(e.what()).find("version 99, newer than this Halvik knows"),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_THROW(CheckSiteSchema(north), SiteError);
    // Neither the check nor the refused init changed the stored version.
    EXPECT_EQ(admin_->Exec("SELECT version FROM halvik.schema_version").Text(0, 0), "99");
}

TEST_F(SiteTest, AnOlderOrMissingSchemaAsksForSiteInit) {
    // Version 0 stands for a store older than this program.
    admin_->Exec("UPDATE halvik.schema_version SET version = 0");
    try {
        CheckSiteSchema(*admin_);
        ADD_FAILURE() << "accepted";
    } catch (const SiteError& e) {
        EXPECT_NE(std::string(e.what()).find("site init"), std::string::npos) << e.what();
    }
    admin_->Exec("DROP SCHEMA halvik CASCADE");
    // With the schema gone, the version reads as 0 and init builds the current schema from
    // nothing.
    EXPECT_EQ(SiteSchemaVersion(*admin_), 0);
    const SchemaChange made = InitSiteStore(*admin_);
    EXPECT_EQ(made.from, 0);
    EXPECT_EQ(made.to, kSiteSchemaVersion);
}

TEST_F(SiteTest, AStoreOfTheFirstVersionIsUpgradedWithItsRecords) {
    admin_->Exec("DROP SCHEMA halvik CASCADE");
    // Builds the store at version 1 only, to have something to upgrade.
    EXPECT_EQ(InitSiteStore(*admin_, 1).to, 1);
    admin_->Exec("INSERT INTO halvik.sites VALUES ('north', 'halvik_site_north')");
    // A record as the first version published it.
    admin_->Exec(
        "INSERT INTO halvik.records (digest, site, file_name, content, pid, announced, readings, "
        "complete, downloaded_at, host, unit, verdict) VALUES (repeat('a', 64), 'north', "
        "'r.halvik', 'x', '01 02 03 04 05', 3, 3, true, now(), 'pc', 'C', 'ALARM')");
    // A version-1 store fails the check until init upgrades it.
    EXPECT_THROW(CheckSiteSchema(*admin_), SiteError);
    const SchemaChange upgrade = InitSiteStore(*admin_);
    EXPECT_EQ(upgrade.from, 1);
    EXPECT_EQ(upgrade.to, kSiteSchemaVersion);
    EXPECT_NO_THROW(CheckSiteSchema(*admin_));
    // The existing row is upgraded with `targets_known` false; only the first selected column is
    // compared.
    EXPECT_EQ(admin_->Exec("SELECT targets_known, halvik.is_closed(digest) FROM halvik.records")
                  .Text(0, 0),
              "f");
}

}  // namespace
}  // namespace halvik::test
