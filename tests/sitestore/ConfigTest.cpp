// SPDX-License-Identifier: GPL-3.0-or-later
// site.toml as people write it by hand: read, or refused with the file and line and why; and
// no site configured at all when the file is not there.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "ScopedEnvironment.h"
#include "sitestore/PgConnection.h"
#include "sitestore/SiteConfig.h"

namespace halvik::test {
namespace {

namespace fs = std::filesystem;

TEST(SiteConfig, ReadOrRefusedWithTheReason) {
    struct Case {
        const char* text;
        const char* database;  // nullptr: refused
        const char* site;
        const char* message;  // a part of the refusal
    };
    // Each case is one whole file. Passwords are refused both as a key and inside a URI, "North"
    // and an empty site name are refused, and an unknown key or an unclosed quote is refused with
    // the number of its line.
    const Case cases[] = {
        {"database = \"service=halvik\"\nsite = \"north\"\n", "service=halvik", "north", ""},
        {"site = \"a-1_b\"\ndatabase = \"host=db.example dbname=halvik sslmode=verify-full\"\n",
         "host=db.example dbname=halvik sslmode=verify-full", "a-1_b", ""},
        {"database = \"host=db password=secret\"\nsite = \"north\"\n", nullptr, nullptr,
         "line 1: the database holds a password"},
        {"database = \"postgresql://ana:secret@db/halvik\"\nsite = \"north\"\n", nullptr, nullptr,
         "holds a password"},
        {"database = \"service=halvik\"\nsite = \"North\"\n", nullptr, nullptr,
         "line 2: a site name holds only"},
        {"database = \"service=halvik\"\nsite = \"\"\n", nullptr, nullptr, "1 to 40"},
        {"database = \"service=halvik\"\n", nullptr, nullptr, "site is missing"},
        {"site = \"north\"\n", nullptr, nullptr, "database is missing"},
        {"database = \"service=halvik\"\nsite = \"north\"\nport = 5432\n", nullptr, nullptr,
         "line 3: 'port' is not a setting"},
        {"database = 5\nsite = \"north\"\n", nullptr, nullptr, "database must be a text"},
        {"database = \"service=halvik\nsite = \"north\"\n", nullptr, nullptr, "line 1"},
        {"database = \"nokey\"\nsite = \"north\"\n", nullptr, nullptr, "not a connection string"},
    };
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the new directory that is
    // removed at the end.
    char pattern[] = "/tmp/halvik-site-config-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path file = fs::path(pattern) / "site.toml";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The temporary stream is closed at the end of this statement, so the new text is on disk
        // before it is loaded; trunc drops the previous case's longer text.
        std::ofstream(file, std::ios::trunc) << c.text;
        if (c.database) {
            const auto config = LoadSiteConfig(file);
            ASSERT_TRUE(config);
            EXPECT_EQ(config->database, c.database);
            EXPECT_EQ(config->site, c.site);
        } else {
            try {
                LoadSiteConfig(file);
                // This is reached only when a text meant to be refused was read without a throw.
                ADD_FAILURE() << "read";
            } catch (const SiteError& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
                // Every refusal must also name the file, as well as the part of the reason that is
                // checked.
                EXPECT_NE(std::string(e.what()).find("site.toml"), std::string::npos) << e.what();
            }
        }
    }
    fs::remove_all(pattern);
}

TEST(SiteConfig, NoFileIsNoSite) {
    testing::ScopedEnvironment environment("XDG_CONFIG_HOME", "/nonexistent-halvik-config");
    // The path is XDG_CONFIG_HOME/halvik/site.toml; no file exists there, so loading gives no site
    // instead of throwing.
    EXPECT_EQ(SiteConfigPath(), fs::path("/nonexistent-halvik-config/halvik/site.toml"));
    EXPECT_FALSE(LoadSiteConfig());
}

}  // namespace
}  // namespace halvik::test
