// SPDX-License-Identifier: GPL-3.0-or-later
// The window and the site store on a real X server: without site.toml nothing is made; with a
// store that cannot be reached the status bar counts what waits and says why; with a real
// (throwaway) PostgreSQL a download is published in the background, and the records browser's
// "Site" scope lists and opens the store's records.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <filesystem>
#include <fstream>

#include "../support/MissingPackage.h"
#include "../support/ScopedEnvironment.h"
#include "../support/ThrowawayPostgres.h"
#include "AppTestSupport.h"
#include "RecordSamples.h"
#include "app/RecordsBrowser.h"
#include "app/ReviewJournal.h"
#include "app/ReviewPanel.h"
#include "app/SitePublishing.h"
#include "app/WindowRecords.h"
#include "journal/Journal.h"
#include "journal/ReviewState.h"
#include "records/RecordStore.h"
#include "sitestore/PgConnection.h"
#include "sitestore/SiteJournal.h"
#include "sitestore/SiteSchema.h"

namespace halvik::testing {
namespace {

namespace fs = std::filesystem;

class SiteWindowTest : public ::testing::Test {
  protected:
    static fs::path TemporaryFolder() {
        char pattern[] = "/tmp/halvik-site-window-XXXXXX";
        return ::mkdtemp(pattern);
    }
    void TearDown() override {
        window.reset();
        card.reset();
        fs::remove_all(dir_);
    }
    void WriteSiteToml(const std::string& database) {
        fs::create_directories(dir_ / "config" / "halvik");
        std::ofstream(dir_ / "config" / "halvik" / "site.toml")
            << "database = \"" << database << "\"\nsite = \"north\"\n";
    }
    void Keep(std::uint8_t pid) {
        fs::create_directories(records_);
        KeepRecord(test::CardSample(20, pid, 12), records_);
    }
    void OpenWindow() {
        window = std::make_unique<TForm3>(platform);
        window->locale = LocaleSettings{};
        window->show();
    }
    // Downloads the card plugged in and waits until its record is kept.
    void DownloadAndKeep() {
        card = std::make_unique<SimLoggerCard>(
            platform, cardWith({3.0, 4.0, 9.5, 5.0}, {1, 2, 3, 4, 9}, {2026, 1, 14, 8, 0, 0}),
            SimLoggerCard::Pace::AsFastAsRead);
        card->Plug();
        // The header read first, as a user sees the card before pressing DOWNLOAD.
        ASSERT_TRUE(waitFor(
            [&] {
                return window->StatusBar1Panels[1]->text() == "Connected" &&
                       !window->download.PidText.empty() && window->BitBtn1->isEnabled();
            },
            20000));
        window->BitBtn1->click();
        ASSERT_TRUE(waitFor([&] { return !window->records->shownPath().empty(); }, 20000))
            << window->StatusMessage->text().toStdString() << " / "
            << window->Label10->text().toStdString() << " / "
            << window->StatusBar1Panels[1]->text().toStdString();
    }
    QLabel* SiteLabel() { return window->findChild<QLabel*>("SiteStatus"); }

    fs::path dir_ = TemporaryFolder();
    fs::path records_ = dir_ / "records";
    ScopedEnvironment recordsDir{"HALVIK_RECORDS_DIR", records_.string()};
    ScopedEnvironment cache{"XDG_CACHE_HOME", (dir_ / "cache").string()};
    ScopedEnvironment config{"XDG_CONFIG_HOME", (dir_ / "config").string()};
    SimHidPlatform platform;
    MessageRecorder recorder;
    std::unique_ptr<SimLoggerCard> card;
    std::unique_ptr<TForm3> window;
};

TEST_F(SiteWindowTest, WithoutASiteNothingIsMade) {
    Keep(1);
    OpenWindow();
    ASSERT_NE(window->sitePublishing, nullptr);
    EXPECT_FALSE(window->sitePublishing->config().has_value());
    EXPECT_EQ(SiteLabel(), nullptr);
    EXPECT_FALSE(fs::exists(dir_ / "cache" / "halvik" / "site-published.txt"));
    RecordsBrowser* browser = ShowRecordsBrowser(*window);
    EXPECT_EQ(browser->scope, nullptr);
    EXPECT_EQ(browser->table->model()->rowCount(), 1);
}

TEST_F(SiteWindowTest, AnUnreachableStoreCountsWhatWaitsAndSaysWhy) {
    Keep(1);
    Keep(2);
    WriteSiteToml("host=" + (dir_ / "no-server").string() + " dbname=halvik");
    OpenWindow();
    ASSERT_TRUE(waitFor([&] { return window->sitePublishing->text() == "Site: 2 waiting"; }))
        << window->sitePublishing->text().toStdString();
    ASSERT_NE(SiteLabel(), nullptr);
    EXPECT_TRUE(SiteLabel()->isVisible());
    EXPECT_TRUE(SiteLabel()->toolTip().contains("cannot be reached"))
        << SiteLabel()->toolTip().toStdString();
    // A download kept nudges the publisher: one more waits, at once (not at the next retry).
    DownloadAndKeep();
    EXPECT_TRUE(waitFor([&] { return window->sitePublishing->text() == "Site: 3 waiting"; }))
        << window->sitePublishing->text().toStdString();
    settledGrab(*window).save(QString(HALVIK_ARTIFACT_DIR) + "/site-waiting.png");
    // The site scope says why it cannot list, and the window goes on.
    RecordsBrowser* browser = ShowRecordsBrowser(*window);
    ASSERT_NE(browser->scope, nullptr);
    browser->scope->setCurrentIndex(1);
    EXPECT_TRUE(waitFor([&] { return browser->status->text().contains("cannot be listed"); }))
        << browser->status->text().toStdString();
    EXPECT_EQ(recorder.errors(), std::vector<QString>{});
}

TEST_F(SiteWindowTest, ABadSiteFileIsSaidAndNothingConnects) {
    WriteSiteToml("host=db password=secret");
    OpenWindow();
    EXPECT_FALSE(window->sitePublishing->config().has_value());
    ASSERT_NE(SiteLabel(), nullptr);
    EXPECT_EQ(SiteLabel()->text(), "Site: not configured");
    EXPECT_TRUE(SiteLabel()->toolTip().contains("password"))
        << SiteLabel()->toolTip().toStdString();
}

TEST_F(SiteWindowTest, DownloadsArePublishedAndTheSiteScopeListsThem) {
    ThrowawayPostgres server;
    if (!server.running()) {
        if (ThrowawayPostgres::ServerBinFolder().empty())
            HALVIK_SKIP_FOR_PACKAGE("postgresql", "the site store needs a PostgreSQL server");
        FAIL() << "the test server did not start: " << server.problem();
    }
    {
        PgConnection admin(server.Conninfo());
        admin.Exec("CREATE DATABASE halvik");
    }
    PgConnection admin(server.Conninfo("postgres", "halvik"));
    InitSiteStore(admin);
    AddSite(admin, "north");
    admin.Exec("CREATE ROLE window_pc LOGIN");
    admin.Exec("GRANT halvik_site_north TO window_pc");
    Keep(1);
    WriteSiteToml(server.Conninfo("window_pc", "halvik"));
    OpenWindow();
    auto stored = [&] { return admin.Exec("SELECT 1 FROM halvik.records").Rows(); };
    ASSERT_TRUE(waitFor([&] { return stored() == 1; }, 20000));
    DownloadAndKeep();
    ASSERT_TRUE(waitFor([&] { return stored() == 2; }, 20000));
    // Everything published: the status bar says nothing of the site.
    EXPECT_TRUE(waitFor([&] { return window->sitePublishing->text().isEmpty(); }));
    EXPECT_FALSE(SiteLabel()->isVisible());
    // A journal entry the window writes is published too.
    const fs::path kept = window->records->shownPath();
    AppendEntry(JournalFolderOf(kept), RecordDigest(*window->records->shown()),
                SignOffEntry("reviewed", "", false));
    emit window->reviewPanel->journalWritten();
    EXPECT_TRUE(waitFor(
        [&] { return admin.Exec("SELECT 1 FROM halvik.journal_entries").Rows() == 1; }, 20000));
    // An entry written elsewhere (the web, another computer) comes into the local journal, and
    // the review panel shows it.
    const Signer web{"ana", "Ana Berg", "web", "0.1"};
    AppendToStore(admin, RecordDigest(*window->records->shown()),
                  SignOffEntry("approved", "from the web", false), web);
    window->sitePublishing->nudge();
    EXPECT_TRUE(waitFor(
        [&] { return window->reviewPanel->journal()->entriesTable()->rowCount() == 2; }, 20000));
    EXPECT_TRUE(fs::exists(JournalFolderOf(kept) / "000002.json"));

    RecordsBrowser* browser = ShowRecordsBrowser(*window);
    ASSERT_NE(browser->scope, nullptr);
    QSignalSpy listed(browser, &RecordsBrowser::siteListed);
    browser->scope->setCurrentIndex(1);
    ASSERT_TRUE(listed.wait(20000));
    ASSERT_EQ(browser->table->model()->rowCount(), 2) << browser->status->text().toStdString();
    EXPECT_EQ(browser->status->text(), "2 records in the site store");
    settledGrab(*browser).save(QString(HALVIK_ARTIFACT_DIR) + "/records-browser-site.png");
    EXPECT_TRUE(browser->table->model()->index(0, 9).data().toString().startsWith("north / "));
    // Another computer's record, only in the store, opens from the store's bytes.
    fs::remove(records_ / browser->table->model()->index(1, 10).data().toString().toStdString());
    browser->openRow(1);
    ASSERT_TRUE(window->records->shown().has_value());
    EXPECT_EQ(window->records->shown()->header[4], 1);
    EXPECT_TRUE(window->records->shownPath().string().find("site-records") != std::string::npos)
        << window->records->shownPath();
    EXPECT_EQ(recorder.errors(), std::vector<QString>{});
}

}  // namespace
}  // namespace halvik::testing
