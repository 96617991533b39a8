// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The site-store tests' server: one throwaway PostgreSQL for the whole test program (started by
// the environment below, stopped and removed by it, also when a test fails), and a database of
// its own for every test.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "MissingPackage.h"
#include "RecordSamples.h"
#include "ThrowawayPostgres.h"
#include "records/RecordStore.h"
#include "sitestore/PgConnection.h"
#include "sitestore/SiteConfig.h"
#include "sitestore/SiteSchema.h"

namespace halvik::test {

namespace fs = std::filesystem;

class PostgresEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { server_ = std::make_unique<testing::ThrowawayPostgres>(); }
    void TearDown() override { server_.reset(); }
    static testing::ThrowawayPostgres* Server() { return server_.get(); }

  private:
    static inline std::unique_ptr<testing::ThrowawayPostgres> server_;
};

inline std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A database of the test's own on the shared server, with the site store made in it and the
// sites "north" and "south"; a temporary folder for records and caches.
class SiteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::ThrowawayPostgres* server = PostgresEnvironment::Server();
        if (server == nullptr || !server->running()) {
            const std::string why = server ? server->problem() : "no server";
            if (ThrowawayPostgres::ServerBinFolder().empty())
                HALVIK_SKIP_FOR_PACKAGE("postgresql", "the site store needs a PostgreSQL server");
            FAIL() << "the test server did not start: " << why;
        }
        static std::atomic<int> counter{0};
        database_ = "site_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
        {
            PgConnection admin(server->Conninfo());
            admin.Exec("CREATE DATABASE " + database_);
        }
        admin_ = std::make_unique<PgConnection>(Conninfo("postgres"));
        InitSiteStore(*admin_);
        AddSite(*admin_, "north");
        AddSite(*admin_, "south");
        char pattern[] = "/tmp/halvik-site-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "records");
    }
    void TearDown() override {
        admin_.reset();
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    using ThrowawayPostgres = testing::ThrowawayPostgres;

    std::string Conninfo(const std::string& user) const {
        return PostgresEnvironment::Server()->Conninfo(user, database_);
    }

    // A login role (cluster-wide, so named after the test's database) that is a member of
    // `roles`.
    std::string Login(const std::string& name, std::initializer_list<const char*> roles) {
        const std::string login = database_ + "_" + name;
        admin_->Exec("CREATE ROLE " + login + " LOGIN");
        admin_->Exec("GRANT CONNECT ON DATABASE " + database_ + " TO " + login);
        for (const char* role : roles)
            admin_->Exec("GRANT " + std::string(role) + " TO " + login);
        return login;
    }

    SiteConfig ConfigAs(const std::string& login, const std::string& site) const {
        return SiteConfig{Conninfo(login), site};
    }

    fs::path Keep(const Record& record, const fs::path& folder) {
        fs::create_directories(folder);
        return KeepRecord(record, folder).path;
    }

    fs::path dir_;
    std::string database_;
    std::unique_ptr<PgConnection> admin_;
};

}  // namespace halvik::test
