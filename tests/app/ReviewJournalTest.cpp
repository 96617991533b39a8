// SPDX-License-Identifier: GPL-3.0-or-later
// The review journal in the window, under Xvfb: the acknowledge dialog's Save waits for what the
// reason needs, the entry it writes is what halvik-cli reads back, acknowledged and open
// excursions side by side, a sign-off, a journal changed by one byte shown in red with its entry
// named, and a record changed after its download taking no entries. Where the site wants the
// signer's login password, the Sign off dialog asks for it and PAM checks it: under PAM's test
// wrapper, with a service folder and a password file of the test's own, in a child process
// (this binary again) because the wrapper must be preloaded.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../support/MissingPackage.h"
#include "../support/PamTestWrapper.h"
#include "../support/TestFolders.h"
#include "AppTestSupport.h"
#include "app/AcknowledgeDialog.h"
#include "app/ReviewJournal.h"
#include "app/ReviewPanel.h"
#include "app/SignOffDialog.h"
#include "app/WindowRecords.h"
#include "journal/Journal.h"
#include "journal/Reasons.h"
#include "journal/SignOff.h"
#include "records/RecordStore.h"

namespace halvik::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// halvik-cli run as a process in this test's folders: its exit status and what it wrote.
std::pair<int, std::string> RunCli(const QStringList& arguments) {
    QProcess cli;
    cli.setProcessChannelMode(QProcess::MergedChannels);
    cli.start(HALVIK_CLI_BINARY, arguments);
    if (!cli.waitForFinished(30000))
        return {-1, "halvik-cli did not finish"};
    return {cli.exitCode(), cli.readAllStandardOutput().toStdString()};
}

class ReviewJournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Reasons of the site: one needs a comment, one does not.
        const fs::path reasons = ReasonsFilePath();
        fs::create_directories(reasons.parent_path());
        std::ofstream(reasons)
            << "[[reason]]\ncode = \"door-open\"\nlabel = \"Door left open\"\n"
               "comment_required = true\n\n"
               "[[reason]]\ncode = \"defrost-cycle\"\nlabel = \"Defrost cycle\"\n"
               "comment_required = false\n";
        // A fridge at 5 °C: 30 minutes at 9 °C from 10:00 and 18 minutes at 1 °C from 11:30.
        std::vector<double> values;
        auto add = [&values](double celsius, int times) {
            values.insert(values.end(), times, celsius);
        };
        add(5.0, 10);
        add(9.0, 5);
        add(5.0, 10);
        add(1.0, 3);
        add(5.0, 10);
        card = std::make_unique<SimLoggerCard>(platform, cardWith(values),
                                               SimLoggerCard::Pace::AsFastAsRead);
        card->Plug();
        window = std::make_unique<TForm3>(platform);
        window->locale = LocaleSettings{};
        window->show();
        ASSERT_TRUE(waitFor([&] {
            return window->StatusBar1Panels[1]->text() == "Connected" &&
                   !window->download.PidText.empty();
        }));
        window->BitBtn1->click();
        ASSERT_TRUE(waitFor([&] { return window->isDownloaded(); }, 20000));
        window->records->waitForKeeping();
        // The record's file arrives with a queued call.
        ASSERT_TRUE(waitFor([&] { return !window->records->shownPath().empty(); }));
        record = window->records->shownPath();
        review = window->reviewPanel;
        ASSERT_TRUE(review->choose("refrigerated-2-8"));
        ASSERT_EQ(review->excursionsTable()->rowCount(), 2);
    }
    void TearDown() override {
        window.reset();
        card.reset();
    }

    QString excursionState(int row) const {
        QTableWidget* t = review->excursionsTable();
        return t->item(row, t->columnCount() - 1)->text();
    }
    AcknowledgeDialog* openAcknowledge(int row) {
        QPushButton* button = review->acknowledgeButton(false, row);
        if (button == nullptr || !button->isEnabled())
            return nullptr;
        button->click();
        return window->findChild<AcknowledgeDialog*>("AcknowledgeDialog");
    }

    SimHidPlatform platform;
    MessageRecorder recorder;
    std::unique_ptr<SimLoggerCard> card;
    std::unique_ptr<TForm3> window;
    ReviewPanel* review = nullptr;
    fs::path record;
};

TEST_F(ReviewJournalTest, AcknowledgeWaitsForWhatIsRequiredAndTheCliReadsItBack) {
    EXPECT_EQ(excursionState(0), "open");
    EXPECT_EQ(excursionState(1), "open");
    AcknowledgeDialog* dialog = openAcknowledge(0);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->reasonBox()->count(), 2);
    EXPECT_EQ(dialog->decisionBox()->count(), 5);

    // Each step of filling in, and whether Save may be pressed after it.
    struct Step {
        const char* what;
        std::function<void()> change;
        bool saveEnabled;
    } steps[] = {
        {"nothing chosen", [] {}, false},
        {"a reason that needs a comment", [&] { dialog->reasonBox()->setCurrentIndex(0); }, false},
        {"a decision", [&] { dialog->decisionBox()->setCurrentText("quarantined"); }, false},
        {"a blank comment", [&] { dialog->commentEdit()->setPlainText("  \n\t"); }, false},
        {"a reason without comment", [&] { dialog->reasonBox()->setCurrentIndex(1); }, true},
        {"the reason needing one again", [&] { dialog->reasonBox()->setCurrentIndex(0); }, false},
        {"a comment", [&] { dialog->commentEdit()->setPlainText("Door ajar, goods at 9 °C"); },
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(dialog->saveButton()->isEnabled(), step.saveEnabled);
        EXPECT_EQ(dialog->messageLabel()->text().isEmpty(), step.saveEnabled);
    }
    settledGrab(*dialog).save(QString(HALVIK_ARTIFACT_DIR) + "/acknowledge-dialog.png");
    const std::map<std::string, std::string> target =
        review->journal()->excursion(0)->target.fields;
    dialog->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return window->findChild<AcknowledgeDialog*>() == nullptr; }));

    // The panel refreshed: one acknowledged, one open.
    EXPECT_TRUE(excursionState(0).startsWith("acknowledged by "))
        << excursionState(0).toStdString();
    EXPECT_TRUE(excursionState(0).endsWith(": quarantined"));
    EXPECT_EQ(excursionState(1), "open");
    EXPECT_FALSE(review->acknowledgeButton(false, 0)->isEnabled());
    EXPECT_TRUE(review->acknowledgeButton(false, 1)->isEnabled());
    ASSERT_EQ(review->journal()->entriesTable()->rowCount(), 1);
    EXPECT_TRUE(
        review->journal()->entriesTable()->item(0, 3)->text().contains("door-open, "
                                                                       "quarantined"));

    // halvik-cli, another process, reads the same entry and the same states.
    auto [status, out] = RunCli({"journal", QString::fromStdString(record.string()), "--json",
                                 "--profile", "refrigerated-2-8"});
    ASSERT_EQ(status, 0) << out;
    const nlohmann::json json = nlohmann::json::parse(out);
    ASSERT_EQ(json["entries"].size(), 1u);
    const nlohmann::json& entry = json["entries"][0];
    EXPECT_EQ(entry["kind"], "acknowledge");
    for (const auto& [name, value] : target)
        EXPECT_EQ(entry["fields"][name], value) << name;
    EXPECT_EQ(entry["fields"]["reason"], "door-open");
    EXPECT_EQ(entry["fields"]["decision"], "quarantined");
    EXPECT_EQ(entry["fields"]["comment"], "Door ajar, goods at 9 °C");
    EXPECT_EQ(json["targets"][0]["state"], "acknowledged");
    EXPECT_EQ(json["targets"][1]["state"], "open");

    review->panel()->show();
    settledGrab(*review->panel()).save(QString(HALVIK_ARTIFACT_DIR) + "/review-journal.png");

    // Acknowledged from another process while the dialog is open: Save is refused, what was
    // typed stays, and the panel shows what the journal holds now.
    AcknowledgeDialog* late = openAcknowledge(1);
    ASSERT_NE(late, nullptr);
    late->reasonBox()->setCurrentIndex(1);
    late->decisionBox()->setCurrentText("released");
    late->commentEdit()->setPlainText("Checked the goods");
    std::tie(status, out) = RunCli({"ack", QString::fromStdString(record.string()), "--excursion",
                                    "2", "--reason", "defrost-cycle", "--decision", "discarded",
                                    "--comment", "Defrost", "--profile", "refrigerated-2-8"});
    ASSERT_EQ(status, 0) << out;
    late->saveButton()->click();
    EXPECT_TRUE(late->isVisible());
    EXPECT_TRUE(late->messageLabel()->text().contains("already acknowledged in entry 2"))
        << late->messageLabel()->text().toStdString();
    EXPECT_EQ(late->commentEdit()->toPlainText(), "Checked the goods");
    late->reject();
    review->refreshJournal();
    EXPECT_TRUE(excursionState(1).endsWith(": discarded")) << excursionState(1).toStdString();
    EXPECT_EQ(CheckJournal(JournalFolderOf(record), json["record_sha256"].get<std::string>())
                  .entries.size(),
              2u);

    // A sign-off: Save waits for a meaning, the comment may stay empty.
    review->journal()->signOffButton()->click();
    auto* signOff = window->findChild<SignOffDialog*>("SignOffDialog");
    ASSERT_NE(signOff, nullptr);
    EXPECT_FALSE(signOff->passwordEdit()->isVisibleTo(signOff));  // the site asks for none
    EXPECT_FALSE(signOff->saveButton()->isEnabled());
    signOff->approvedButton()->click();
    EXPECT_TRUE(signOff->saveButton()->isEnabled());
    signOff->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return window->findChild<SignOffDialog*>() == nullptr; }));
    EXPECT_TRUE(review->journal()->stateLabel()->text().contains(", approved by "))
        << review->journal()->stateLabel()->text().toStdString();
    EXPECT_EQ(review->journal()->entriesTable()->rowCount(), 3);
    EXPECT_TRUE(recorder.errors().empty());
}

TEST_F(ReviewJournalTest, ABrokenJournalIsRedWithItsEntryNamedAndAChangedRecordTakesNoEntry) {
    for (int n = 1; n <= 2; ++n) {
        auto [status, out] =
            RunCli({"ack", QString::fromStdString(record.string()), "--excursion",
                    QString::number(n), "--reason", "defrost-cycle", "--decision", "released",
                    "--comment", "ok", "--profile", "refrigerated-2-8"});
        ASSERT_EQ(status, 0) << out;
    }
    review->refreshJournal();
    EXPECT_FALSE(review->journal()->faultsLabel()->isVisible());
    EXPECT_EQ(review->journal()->entriesTable()->rowCount(), 2);
    EXPECT_TRUE(review->button()->styleSheet().isEmpty());

    // One byte of the first entry changed.
    const fs::path first = JournalFolderOf(record) / "000001.json";
    std::string text = ReadFile(first);
    const auto at = text.find("\"comment\":\"ok\"");
    ASSERT_NE(at, std::string::npos);
    text[at + 11] = 'O';
    std::ofstream(first, std::ios::binary | std::ios::trunc) << text;
    review->refreshJournal();
    ReviewJournal& journal = *review->journal();
    EXPECT_TRUE(journal.faultsLabel()->isVisibleTo(review->panel()));
    EXPECT_TRUE(journal.faultsLabel()->text().contains("entry 1 (000001.json)"))
        << journal.faultsLabel()->text().toStdString();
    EXPECT_TRUE(journal.faultsLabel()->styleSheet().contains("#c80000"));
    EXPECT_TRUE(journal.stateLabel()->text().contains("journal fails its check"));
    // The status bar's review button too.
    EXPECT_TRUE(review->button()->styleSheet().contains("#c80000"));
    EXPECT_TRUE(review->button()->toolTip().contains("journal fails its check"));
    EXPECT_EQ(journal.entriesTable()->item(0, 3)->foreground().color(), QColor(200, 0, 0));
    // Nothing is added to a broken journal.
    EXPECT_FALSE(journal.signOffButton()->isEnabled());
    EXPECT_FALSE(review->acknowledgeButton(true, 0) &&
                 review->acknowledgeButton(true, 0)->isEnabled());

    // The record changed after its download (its host, in its file): shown with the
    // journal's faults, and no entry can be written.
    fs::remove_all(JournalFolderOf(record));
    std::string content = ReadFile(record);
    const auto host = content.find("\"host\":\"");
    ASSERT_NE(host, std::string::npos);
    content.insert(host + 8, "x");
    std::ofstream(record, std::ios::binary | std::ios::trunc) << content;
    ASSERT_TRUE(window->openRecordFile(record));
    ASSERT_TRUE(review->choose("refrigerated-2-8"));
    EXPECT_FALSE(journal.signOffButton()->isEnabled());
    EXPECT_TRUE(journal.signOffButton()->toolTip().contains("changed after its download"));
    EXPECT_FALSE(review->acknowledgeButton(false, 0)->isEnabled());
    EXPECT_EQ(journal.signOff(), nullptr);
    EXPECT_FALSE(fs::exists(JournalFolderOf(record)));
    ASSERT_EQ(recorder.errors().size(), 1u);
    EXPECT_TRUE(recorder.errors()[0].contains("changed after its download"));
}

constexpr const char* kChildFolder = "HALVIK_PAM_TEST_FOLDER";
constexpr const char* kPassword = "right horse";

TEST(ReviewJournalPassword, SignOffAsksTheLoginPasswordWhereTheSiteWantsIt) {
    if (std::getenv(kChildFolder) != nullptr)
        GTEST_SKIP() << "the child process runs ReviewJournalPasswordChild";
    if (!fs::exists(kPamWrapper) || !fs::exists(kPamMatrix))
        HALVIK_SKIP_FOR_PACKAGE("libpam-wrapper", "PAM's test wrapper is not installed");
    const fs::path dir = PerTestFolders::Current() / "pam";
    fs::create_directories(dir / "services");
    std::ofstream(dir / "passdb") << CurrentSigner().account << ":" << kPassword << ":halvik\n";
    std::ofstream(dir / "services" / "halvik")
        << "auth required " << kPamMatrix << " passdb=" << (dir / "passdb").string()
        << "\naccount required " << kPamMatrix << " passdb=" << (dir / "passdb").string() << "\n";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command =
        std::string(kChildFolder) + "=" + dir.string() + " LD_PRELOAD=" + kPamWrapper +
        kUnderSanitizers + " PAM_WRAPPER=1 PAM_WRAPPER_SERVICE_DIR=" + (dir / "services").string() +
        " " + self + " --gtest_filter='ReviewJournalPasswordChild.*' >" + (dir / "log").string() +
        " 2>&1";
    const int status = std::system(command.c_str());
    const std::string log = ReadFile(dir / "log");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
}

class ReviewJournalPasswordChild : public ReviewJournalTest {
  protected:
    void SetUp() override {
        if (std::getenv(kChildFolder) == nullptr)
            GTEST_SKIP() << "runs in the child process of ReviewJournalPassword";
        ReviewJournalTest::SetUp();
    }
};

// In the child: PAM answers from the test's password file.
TEST_F(ReviewJournalPasswordChild, AWrongPasswordWritesNothingTheRightOneSigns) {
    const fs::path config = HalvikConfigFilePath();
    fs::create_directories(config.parent_path());
    std::ofstream(config) << "[signoff]\nrequire_password = true\n";
    const std::string digest = RecordDigest(LoadRecord(record).record);

    review->journal()->signOffButton()->click();
    auto* dialog = window->findChild<SignOffDialog*>("SignOffDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->passwordEdit()->isVisibleTo(dialog));
    EXPECT_EQ(dialog->passwordEdit()->echoMode(), QLineEdit::Password);
    dialog->approvedButton()->click();
    EXPECT_FALSE(dialog->saveButton()->isEnabled());  // no password yet
    EXPECT_TRUE(dialog->messageLabel()->text().contains("password"));

    // A wrong password: refused, nothing written, the dialog stays with the field emptied.
    dialog->passwordEdit()->setText("wrong horse");
    dialog->commentEdit()->setPlainText("Reviewed with the goods");
    ASSERT_TRUE(dialog->saveButton()->isEnabled());
    dialog->saveButton()->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->messageLabel()->text().isEmpty());
    EXPECT_TRUE(dialog->passwordEdit()->text().isEmpty());
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    EXPECT_EQ(dialog->commentEdit()->toPlainText(), "Reviewed with the goods");
    EXPECT_TRUE(CheckJournal(JournalFolderOf(record), digest).entries.empty());

    // The right one signs, and the entry says the password was checked.
    dialog->passwordEdit()->setText(kPassword);
    dialog->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return window->findChild<SignOffDialog*>() == nullptr; }));
    const JournalCheck check = CheckJournal(JournalFolderOf(record), digest);
    ASSERT_EQ(check.entries.size(), 1u);
    EXPECT_EQ(check.entries[0].Field("meaning"), "approved");
    EXPECT_EQ(check.entries[0].Field("password_checked"), "yes");
    EXPECT_TRUE(review->journal()->stateLabel()->text().contains(", approved by "));
    EXPECT_TRUE(recorder.errors().empty());
}

}  // namespace
}  // namespace halvik::testing
