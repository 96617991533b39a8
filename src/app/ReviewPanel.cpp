// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ReviewPanel.h"

#include <QCategoryAxis>
#include <QChart>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QScatterSeries>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cctype>
#include <chrono>

#include "app/ErrorBox.h"
#include "app/Form3.h"
#include "app/ProfileEditor.h"
#include "app/ReviewJournal.h"
#include "app/TimeBaseChooser.h"
#include "logger/Conversions.h"
#include "timebase/ReadingTimes.h"
#include "views/widgets/DataGrid.h"
#include "views/widgets/TemperatureChart.h"

namespace halvik {

namespace {

// Reads up to the first NUL byte of the string.
QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.c_str());
}

// For example, 95 minutes at 12.345 percent reads "95 min (12.3 %)".
QString Minutes(int minutes, double percent) {
    return QString("%1 min (%2 %)").arg(minutes).arg(percent, 0, 'f', 1);
}

// Takes at most the first five header values, each as two-digit text joined by single spaces; a
// shorter header gives as many as it has. This text is the key a profile is remembered under for
// the card.
std::string PidOf(const Record& record) {
    std::string pid;
    for (std::size_t i = 0; i < 5 && i < record.header.size(); ++i)
        pid += (i ? " " : "") + TwoDigitText(record.header[i]);
    return pid;
}

// Dashed lines for the range's ends are blue and those for alarm rules orange; readings outside
// the range are marked red.
const QColor kLimitColour(0, 0, 200);
const QColor kRuleColour(200, 120, 0);
const QColor kOutsideColour(220, 0, 0);
// Where along the chart the range's labels sit: a label is centred on its point, so one at the
// very start would run over the axis' own numbers.
constexpr double kRangeLabelAt = 0.08;

}  // namespace

// The tool button and verdict label go into the window's status bar, and the panel dialog is built
// once. The profile list is read before any record is shown, so choose() and review() work from
// the start.
ReviewPanel::ReviewPanel(TForm3& window) : QObject(&window), window_(window) {
    // Between the record message and the distributor's panel, which takes what is left.
    QStatusBar* bar = window_.statusBar();
    // Index 3 when the status bar has a layout, else the front. The verdict label sits directly
    // after the button.
    const int at = std::max(0, bar->layout() ? 3 : 0);
    statusVerdict_ = new QLabel(&window_);
    statusVerdict_->setObjectName("ReviewVerdict");
    statusVerdict_->hide();
    button_ = new QToolButton(&window_);
    button_->setObjectName("ReviewButton");
    // Reads "none" until choose() puts the chosen profile's name here.
    button_->setText("Limit profile: none");
    button_->setToolTip("Review the readings under a limit profile");
    button_->setAutoRaise(true);
    bar->insertWidget(at, button_);
    bar->insertWidget(at + 1, statusVerdict_);
    buildPanel();
    reloadProfiles();
    // The times in the panel and the status bar follow the window's time base.
    connect(window_.timeBase, &TimeBaseChooser::changed, this, [this] {
        fillPanel();
        redraw();
    });
    connect(button_, &QToolButton::clicked, this, [this] {
        // Another window or computer may have written to the journal meanwhile.
        runHandler(&window_, [this] { refreshJournal(); });
        panel_->show();
        panel_->raise();
    });
}

ReviewPanel::~ReviewPanel() = default;

// Each button and table handler runs through runHandler with the window. Handlers that fire while
// the panel fills itself are ignored through filling_.
void ReviewPanel::buildPanel() {
    panel_ = new QDialog(&window_, Qt::Tool);
    panel_->setObjectName("ReviewPanel");
    panel_->setWindowTitle("Review");
    auto* layout = new QVBoxLayout(panel_);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Limit profile:", panel_));
    chooser_ = new QComboBox(panel_);
    chooser_->setObjectName("ProfileChooser");
    chooser_->setMinimumWidth(220);
    top->addWidget(chooser_, 1);
    auto* reload = new QPushButton("Reload", panel_);
    reload->setToolTip("Read the profile files again");
    top->addWidget(reload);
    layout->addLayout(top);
    auto* actions = new QHBoxLayout;
    new_ = new QPushButton("New...", panel_);
    new_->setToolTip("Write a limit profile of your own");
    edit_ = new QPushButton("Edit...", panel_);
    duplicate_ = new QPushButton("Duplicate...", panel_);
    duplicate_->setToolTip("A copy of the chosen profile under a name of its own");
    delete_ = new QPushButton("Delete...", panel_);
    delete_->setToolTip("Delete the chosen profile's file");
    for (QPushButton* button : {new_, edit_, duplicate_, delete_})
        actions->addWidget(button);
    actions->addStretch(1);
    layout->addLayout(actions);
    problems_ = new QLabel(panel_);
    problems_->setWordWrap(true);
    problems_->setStyleSheet("color: #b00000");
    problems_->hide();
    layout->addWidget(problems_);
    verdict_ = new QLabel(panel_);
    verdict_->setObjectName("PanelVerdict");
    QFont bold = verdict_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    verdict_->setFont(bold);
    layout->addWidget(verdict_);
    summary_ = new QLabel(panel_);
    summary_->setObjectName("PanelSummary");
    summary_->setWordWrap(true);
    layout->addWidget(summary_);

    // Makes a titled, read-only table with single-row selection. In each table the last two
    // headers are the acknowledge button's unnamed column and the review state, which
    // fillTargetCells finds by counting from the end.
    auto table = [this, layout](const QString& title, const QStringList& headers) {
        layout->addWidget(new QLabel(title, panel_));
        auto* t = new QTableWidget(0, static_cast<int>(headers.size()), panel_);
        t->setHorizontalHeaderLabels(headers);
        t->verticalHeader()->hide();
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->horizontalHeader()->setStretchLastSection(true);
        layout->addWidget(t);
        return t;
    };
    rules_ = table("Alarm rules",
                   {"Rule", "Status", "Triggered", "Total", "Longest", "Runs", "", "Review"});
    excursions_ =
        table("Excursions (choose one to see it)",
              {"Side", "Start", "End", "Minutes", "Peak", "Lowest", "Highest", "", "Review"});
    // The journal asks the window's time base anew on each call, so its times follow a changed
    // clock.
    journal_ = new ReviewJournal(panel_, [this] { return window_.timeBase->base(); });
    layout->addWidget(journal_);
    panel_->resize(900, 720);

    // filling_ is set while reloadProfiles and choose change the index themselves. Without this
    // check, those changes would call choose again.
    connect(chooser_, &QComboBox::currentIndexChanged, this, [this](int) {
        if (filling_)
            return;
        runHandler(&window_, [this] { choose(chooser_->currentData().toString()); });
    });
    connect(reload, &QPushButton::clicked, this, [this] {
        runHandler(&window_, [this] {
            reloadProfiles();
            refreshJournal();
        });
    });
    // After an entry is written, the panel reloads the journal before the window is told.
    connect(journal_, &ReviewJournal::written, this, [this] {
        runHandler(&window_, [this] { refreshJournal(); });
        emit journalWritten();
    });
    connect(new_, &QPushButton::clicked, this,
            [this] { runHandler(&window_, [this] { newProfile(); }); });
    connect(edit_, &QPushButton::clicked, this,
            [this] { runHandler(&window_, [this] { editChosen(); }); });
    connect(duplicate_, &QPushButton::clicked, this,
            [this] { runHandler(&window_, [this] { duplicateChosen(); }); });
    connect(delete_, &QPushButton::clicked, this,
            [this] { runHandler(&window_, [this] { deleteChosen(); }); });
    // Only the first selected row counts. Selections made from code in selectExcursion or during
    // fillPanel are skipped through filling_.
    connect(excursions_, &QTableWidget::itemSelectionChanged, this, [this] {
        const auto rows = excursions_->selectionModel()->selectedRows();
        if (!rows.isEmpty() && !filling_)
            runHandler(&window_, [this, row = rows.front().row()] { selectExcursion(row); });
    });
}

// Reads the profile folder again and rebuilds the chooser, keeping the chosen profile chosen. If
// its name is still on offer, profile_ takes the newly read version. If that version differs from
// the one reviewed under, the review runs again.
void ReviewPanel::reloadProfiles() {
    profiles_ = ListProfiles(ProfileFolderPath());
    // A profile folder that cannot be read, or a file that cannot be used, is said once here;
    // the presets stay on offer.
    QStringList said;
    for (const std::string& problem : profiles_.problems)
        said << Utf8(problem);
    bool changed = false;
    if (profile_) {
        const auto same = std::find_if(profiles_.profiles.begin(), profiles_.profiles.end(),
                                       [this](const NamedProfile& named) {
                                           return named.profile.name == profile_->profile.name;
                                       });
        if (same == profiles_.profiles.end()) {
            // Its file is gone or no longer reads: the review keeps the profile it was made
            // under rather than changing behind the user's back.
            profiles_.profiles.push_back(*profile_);
            said << Utf8("The profile '" + profile_->profile.name +
                         "' stays chosen as it was read before.");
        } else {
            changed = !(same->profile == profile_->profile);
            profile_ = *same;
        }
    }
    // Folder problems replace the last list. A remembering problem is kept apart in
    // memoryProblem_, and showProblems adds it.
    listProblems_ = said;
    showProblems();
    filling_ = true;
    chooser_->clear();
    chooser_->addItem("(no profile)", QString());
    for (const NamedProfile& named : profiles_.profiles)
        chooser_->addItem(Utf8(named.profile.name) + (named.preset ? "  (preset)" : ""),
                          Utf8(named.profile.name));
    // findData gives -1 for a name it does not find, and the max then falls back to "(no profile)"
    // at index 0.
    const int at = profile_ ? chooser_->findData(Utf8(profile_->profile.name)) : 0;
    chooser_->setCurrentIndex(std::max(0, at));
    filling_ = false;
    updateButtons();
    if (changed)
        review();
}

// A renamed or deleted profile carries the cards remembered under it along. On deletion the new
// name passed is empty.
void ReviewPanel::rememberRename(const std::string& from, const std::string& to) {
    try {
        RenameRememberedProfile(ProfileFolderPath(), from, to);
    } catch (const ProfileError& e) {
        sayMemoryProblem(e);
    }
}

void ReviewPanel::sayMemoryProblem(const ProfileError& e) {
    // Not remembering is no reason to stop reviewing; it is said once, under the chooser, with
    // the folder's other trouble.
    if (memoryProblem_.isEmpty()) {
        // A later problem is not said while one is already held.
        memoryProblem_ = "The card's profile cannot be remembered: " + Utf8(e.what());
        showProblems();
    }
}

void ReviewPanel::showProblems() {
    QStringList said = listProblems_;
    if (!memoryProblem_.isEmpty())
        said << memoryProblem_;
    problems_->setText(said.join("\n"));
    problems_->setVisible(!said.isEmpty());
}

void ReviewPanel::updateButtons() {
    // Presets can be duplicated, and edited through a copy, but only a user's own profile can be
    // deleted.
    const bool user = profile_ && !profile_->preset;
    edit_->setEnabled(profile_.has_value());
    edit_->setText(profile_ && profile_->preset ? "Duplicate to edit..." : "Edit...");
    edit_->setToolTip(profile_ && profile_->preset
                          ? "Presets cannot be changed: edit a copy of this one"
                          : "Change the chosen profile");
    duplicate_->setEnabled(profile_.has_value());
    delete_->setEnabled(user);
}

ProfileEditor* ReviewPanel::openEditor(const ProfileDraft& draft,
                                       const std::filesystem::path& file) {
    // Only one editor is open at a time: an open one is closed before the new one is made.
    if (editor_)
        editor_->close();
    editor_ = new ProfileEditor(panel_, draft, file, profiles_.profiles, ProfileFolderPath());
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // file is the profile's file when editing and empty for a new or duplicated profile.
    // profileSaved uses it to tell the two apart.
    connect(editor_, &ProfileEditor::saved, this, [this, file](const QString& name) {
        runHandler(&window_, [&] { profileSaved(name, file); });
    });
    editor_->open();
    return editor_;
}

// If the saved name differs from the name the file had, rememberRename is passed the old name.
// Dropping profile_ when it is the edited file keeps reloadProfiles from holding on to the old
// version as "stays chosen". Then the saved name is chosen, which reviews again.
void ReviewPanel::profileSaved(const QString& name, const std::filesystem::path& file) {
    // The edited profile's old version is no longer the one to keep chosen; renamed, the cards
    // reviewed with it stay with it.
    if (!file.empty()) {
        for (const NamedProfile& named : profiles_.profiles)
            if (named.file == file && Utf8(named.profile.name) != name)
                rememberRename(named.profile.name, name.toStdString());
    }
    if (profile_ && !file.empty() && profile_->file == file)
        profile_.reset();
    reloadProfiles();
    choose(name);
}

ProfileEditor* ReviewPanel::newProfile() {
    return openEditor({}, {});
}

ProfileEditor* ReviewPanel::editChosen() {
    if (!profile_)
        return nullptr;
    if (profile_->preset)
        return duplicateChosen();
    return openEditor(DraftOf(profile_->profile), profile_->file);
}

ProfileEditor* ReviewPanel::duplicateChosen() {
    if (!profile_)
        return nullptr;
    ProfileDraft draft = DraftOf(profile_->profile);
    // Names are compared exactly. "Fridge" becomes "Fridge copy"; if that is taken, "Fridge copy
    // 2", then "Fridge copy 3", and so on until one is free.
    const auto taken = [this](const std::string& name) {
        return std::any_of(profiles_.profiles.begin(), profiles_.profiles.end(),
                           [&](const NamedProfile& named) { return named.profile.name == name; });
    };
    draft.name = profile_->profile.name + " copy";
    for (int n = 2; taken(draft.name); ++n)
        draft.name = profile_->profile.name + " copy " + std::to_string(n);
    return openEditor(draft, {});
}

QMessageBox* ReviewPanel::deleteChosen() {
    // Presets have no file of their own to delete, and updateButtons disables the button for them.
    if (!profile_ || profile_->preset)
        return nullptr;
    auto* box = new QMessageBox(QMessageBox::Question, "Delete limit profile",
                                Utf8("Delete the profile '" + profile_->profile.name +
                                     "' and its file " + profile_->file.string() + "?"),
                                QMessageBox::Yes | QMessageBox::No, panel_);
    box->setObjectName("DeleteProfileBox");
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The profile is copied into the handler, so a Yes acts on the profile chosen when the box
    // opened, even if the choice changed meanwhile.
    connect(box, &QMessageBox::finished, this, [this, chosen = *profile_](int answer) {
        if (answer != QMessageBox::Yes)
            return;
        runHandler(&window_, [&] {
            // The deleted profile's remembered cards are renamed to an empty name, then the list
            // is read again. If the deleted file was chosen, the review falls back to no profile.
            DeleteProfile(chosen);
            rememberRename(chosen.profile.name, "");
            if (profile_ && profile_->file == chosen.file)
                profile_.reset();
            reloadProfiles();
            choose(profile_ ? Utf8(profile_->profile.name) : QString());
        });
    });
    box->open();
    return box;
}

// An empty name means no profile. A name not in profiles_ returns false and leaves the choice,
// buttons and review as they were. Otherwise the choice is shown, remembered for the shown
// record's card when pid_ is set, and the readings are reviewed again.
bool ReviewPanel::choose(const QString& name) {
    std::optional<NamedProfile> chosen;
    if (!name.isEmpty()) {
        const std::string wanted = name.toStdString();
        for (const NamedProfile& named : profiles_.profiles)
            if (named.profile.name == wanted)
                chosen = named;
        if (!chosen)
            return false;
    }
    profile_ = chosen;
    filling_ = true;
    // filling_ keeps the chooser's own signal from calling choose a second time.
    chooser_->setCurrentIndex(std::max(0, profile_ ? chooser_->findData(name) : 0));
    filling_ = false;
    button_->setText("Limit profile: " + (profile_ ? name : QString("none")));
    updateButtons();
    if (record_ && !pid_.empty()) {
        try {
            RememberProfile(ProfileFolderPath(), pid_, profile_ ? profile_->profile.name : "");
        } catch (const ProfileError& e) {
            sayMemoryProblem(e);
        }
    }
    review();
    return true;
}

// Only a download looks up the profile remembered for its card; a record opened from a file keeps
// the profile chosen now. A remembered name that is no longer on offer falls through to a review
// under the current choice.
void ReviewPanel::setShown(const Record& record, TemperatureUnit valuesUnit, bool download) {
    record_ = record;
    journal_->setRecord(record);
    pid_ = PidOf(record);
    valuesUnit_ = valuesUnit;
    std::optional<std::string> remembered;
    if (download) {
        try {
            remembered = RememberedProfile(ProfileFolderPath(), pid_);
        } catch (const ProfileError& e) {
            sayMemoryProblem(e);
        }
    }
    if (remembered) {
        const std::string keep = pid_;
        pid_.clear();  // choosing the remembered profile need not write it again
        const bool chosen = choose(Utf8(*remembered));
        pid_ = keep;
        if (chosen)
            return;
        // A remembered profile that is no longer on offer: reviewed under the one chosen.
    }
    review();
}

void ReviewPanel::clear() {
    // The journal loses its record as well. The review then runs with none, which empties the
    // tables and takes the panel's lines off the chart.
    record_.reset();
    journal_->setRecord(std::nullopt);
    pid_.clear();
    review();
}

// Reading the file can change what the journal allows, so the panel is refilled; the chart is left
// as it is.
void ReviewPanel::setRecordFile(const std::filesystem::path& path) {
    journal_->setRecordFile(path);
    fillPanel();
}

// fillPanel checks the journal again through journal_->update.
void ReviewPanel::refreshJournal() {
    fillPanel();
}

// The button sits in the second-to-last column of either table, where fillTargetCells puts it;
// this is null when that cell has no button.
QPushButton* ReviewPanel::acknowledgeButton(bool rule, int row) const {
    QTableWidget* table = rule ? rules_ : excursions_;
    return qobject_cast<QPushButton*>(table->cellWidget(row, table->columnCount() - 2));
}

// index is the target's number in the review, which equals the table row. A target with no status,
// such as a rule that did not trigger, shows "-" and gets no button.
void ReviewPanel::fillTargetCells(QTableWidget* table, int row, bool rule, int index) {
    const TargetStatus* status = rule ? journal_->rule(index) : journal_->excursion(index);
    const int at = table->columnCount() - 2;
    if (status == nullptr) {
        table->setItem(row, at + 1, new QTableWidgetItem("-"));
        return;
    }
    auto* state = new QTableWidgetItem(journal_->stateText(*status));
    state->setToolTip(state->text());
    // Open targets are red, so they stand out from acknowledged ones.
    if (status->state == TargetState::Open)
        state->setForeground(QColor(192, 0, 0));
    table->setItem(row, at + 1, state);
    auto* button = new QPushButton("Acknowledge...");
    const QString why = journal_->whyNotAcknowledge(*status);
    button->setEnabled(why.isEmpty());
    button->setToolTip(why.isEmpty() ? "Record who looked at it, why it happened and what was "
                                       "done with the goods"
                                     : why);
    // Looked up again when clicked: the panel may have been filled anew since.
    connect(button, &QPushButton::clicked, this, [this, rule, index] {
        runHandler(&window_, [this, rule, index] {
            if (const TargetStatus* now = rule ? journal_->rule(index) : journal_->excursion(index))
                journal_->acknowledge(*now);
        });
    });
    table->setCellWidget(row, at, button);
}

// A review needs both a profile and a record. The grid's row count less one, at least zero, is
// handed to CelsiusGridValues with the record's readings. The panel is then refilled and the chart
// redrawn, so both show the same result.
void ReviewPanel::review() {
    result_.reset();
    if (profile_ && record_) {
        const int rows = window_.StringGrid1->cells().rowCount() - 1;
        result_ =
            Review(CelsiusGridValues(record_->readings, std::max(0, rows)), profile_->profile);
    }
    fillPanel();
    redraw();
}

// Gives a reading's start or, with intervalEnd, the end of its interval, since the bool adds one
// to the index. Index 3 with intervalEnd gives the first reading's time plus four times
// kReviewReadingMinutes. Without a first reading's time, or for a negative index, the text is
// "unknown".
QString ReviewPanel::timeText(int index, bool intervalEnd) const {
    const auto first = record_ ? RecordFirstReading(*record_) : std::nullopt;
    if (!first || index < 0)
        return "unknown";
    const auto moment =
        *first + std::chrono::minutes(kReviewReadingMinutes * (index + intervalEnd));
    // In the clock the grid shows. A zone's time carries its abbreviation: the panel and the
    // status bar stand apart from the caption that names the zone, and in the hour repeated
    // when the clocks go back only the abbreviation tells the two times apart.
    const TimeBase& base = window_.timeBase->base();
    LocalTime local;
    try {
        local = TimeConverter(base).Convert(moment);
    } catch (const TimeBaseError&) {
        return "unknown";  // the zone left the database since it was chosen
    }
    return Utf8(PanelTimeText(local, window_.locale, !base.IsCardClock()));
}

// Empty without a result. When a rule triggered, the verdict is followed by that rule's label and
// the end of the interval it triggered in.
QString ReviewPanel::verdictText() const {
    if (!result_)
        return {};
    QString text = VerdictText(result_->verdict);
    if (result_->firstTriggered >= 0) {
        const RuleStatus& first = result_->rules[static_cast<std::size_t>(result_->firstTriggered)];
        text += ": " + Utf8(RuleLabel(first.rule)) + ", triggered " +
                timeText(first.triggerIndex, true);
    }
    return text;
}

// Refills everything that depends on result_ and the journal. The tables are emptied first and
// filling_ is held throughout, so selection signals from the rebuild do not move the chart. The
// journal is updated before the rows are filled, as fillTargetCells asks it for each target's
// state.
void ReviewPanel::fillPanel() {
    filling_ = true;
    rules_->setRowCount(0);
    excursions_->setRowCount(0);
    journal_->update(result_);
    // A journal that fails its check is said where the record is shown, not only in the panel.
    const bool broken = !journal_->journal().intact();
    button_->setStyleSheet(broken ? "color: #c80000; font-weight: bold" : QString());
    button_->setToolTip(broken ? "The record's journal fails its check: open the review panel"
                               : "Review the readings under a limit profile");
    const QString verdict = verdictText();
    const bool alarm = result_ && result_->verdict == Verdict::Alarm;
    const QString colour = alarm ? "color: #c00000" : "color: #006000";
    // Without a result the panel says why: no profile chosen, or a profile but nothing shown.
    verdict_->setText(result_ ? verdict
                              : (profile_ ? "Nothing shown to review" : "No limit profile chosen"));
    verdict_->setStyleSheet(result_ ? colour : QString());
    // The status bar label shows only when there is a result.
    statusVerdict_->setText(" " + verdict + " ");
    statusVerdict_->setStyleSheet(colour + "; font-weight: bold");
    statusVerdict_->setVisible(result_.has_value());
    if (!result_) {
        summary_->clear();
        filling_ = false;
        return;
    }
    const ReviewResult& r = *result_;
    const LimitProfile& p = r.profile;
    // A profile may have both ends, one, or neither. With a low end only, the text reads "from"
    // that value; with a high end only, "up to".
    QString range = "none";
    if (p.low && p.high)
        range = Utf8(ThresholdText(*p.low) + " to " + ThresholdText(*p.high) + " \u00b0C");
    else if (p.low)
        range = Utf8("from " + ThresholdText(*p.low) + " \u00b0C");
    else if (p.high)
        range = Utf8("up to " + ThresholdText(*p.high) + " \u00b0C");
    summary_->setText("Range " + range + "\nTime in range " +
                      Minutes(r.inRangeMinutes, r.inRangePercent) + ", above " +
                      Minutes(r.aboveMinutes, r.abovePercent) + ", below " +
                      Minutes(r.belowMinutes, r.belowPercent));
    auto cell = [](QTableWidget* t, int row, int column, const QString& text) {
        t->setItem(row, column, new QTableWidgetItem(text));
    };
    rules_->setRowCount(static_cast<int>(r.rules.size()));
    for (int i = 0; i < static_cast<int>(r.rules.size()); ++i) {
        const RuleStatus& s = r.rules[static_cast<std::size_t>(i)];
        cell(rules_, i, 0, Utf8(RuleLabel(s.rule)));
        cell(rules_, i, 1, s.triggered ? "ALARM" : "ok");
        cell(rules_, i, 2, s.triggered ? timeText(s.triggerIndex, true) : QString("-"));
        // An Mkt rule fills only the Total column, with its MKT value or "-"; the Longest and Runs
        // cells stay empty for it.
        if (s.rule.kind == RuleKind::Mkt) {
            cell(rules_, i, 3, s.mkt ? Utf8("MKT " + ThresholdText(*s.mkt) + " \u00b0C") : "-");
        } else {
            cell(rules_, i, 3, QString("%1 min").arg(s.totalMinutes));
            cell(rules_, i, 4, QString("%1 min").arg(s.longestMinutes));
            cell(rules_, i, 5, QString::number(s.runs));
        }
        fillTargetCells(rules_, i, true, i);
    }
    excursions_->setRowCount(static_cast<int>(r.excursions.size()));
    auto value = [](const std::optional<double>& v) {
        return v ? Utf8(ThresholdText(*v) + " \u00b0C") : QString("-");
    };
    for (int i = 0; i < static_cast<int>(r.excursions.size()); ++i) {
        const ReviewExcursion& e = r.excursions[static_cast<std::size_t>(i)];
        cell(excursions_, i, 0, e.above ? "above" : "below");
        cell(excursions_, i, 1, timeText(e.first, false));
        // The start is the first reading's start, and the end is the end of the last reading's
        // interval.
        cell(excursions_, i, 2, timeText(e.last, true));
        cell(excursions_, i, 3, QString::number(e.minutes()));
        cell(excursions_, i, 4, value(e.peak));
        cell(excursions_, i, 5, value(e.lowest));
        cell(excursions_, i, 6, value(e.highest));
        fillTargetCells(excursions_, i, false, i);
    }
    rules_->resizeColumnsToContents();
    excursions_->resizeColumnsToContents();
    filling_ = false;
}

// For example, 5 °C gives 41 °F. Profile values are in °C, while the chart draws in the readings'
// unit.
double ReviewPanel::shownValue(double celsius) const {
    return valuesUnit_ == TemperatureUnit::Fahrenheit ? celsius * 1.8 + 32.0 : celsius;
}

// Takes off and deletes only the series this panel added, leaving the chart's own reading series.
void ReviewPanel::removeChartItems() {
    QChart* chart = window_.Chart1->chart();
    for (QAbstractSeries* series : lines_) {
        chart->removeSeries(series);
        delete series;
    }
    lines_.clear();
}

void ReviewPanel::redraw() {
    // Noted before removal, so a chart that had lines gets its full view back even when no result
    // is left to draw.
    const bool drawn = !lines_.empty();
    removeChartItems();
    TemperatureChart* chart = window_.Chart1;
    // Back to the chart's own full view of the readings (the unit's range, widened for them);
    // a chart that never had lines is left as the user zoomed it.
    if (drawn || result_)
        chart->setUnit(chart->unit());
    if (result_)
        drawChartItems();
}

// Draws a dashed horizontal line across the readings for each range end and each non-Mkt rule,
// marks readings outside the range, and widens the left axis to fit the lines. Nothing is drawn
// when there are no readings.
void ReviewPanel::drawChartItems() {
    TemperatureChart* view = window_.Chart1;
    QChart* chart = view->chart();
    const QLineSeries* readings = view->readingSeries();
    const int count = readings ? static_cast<int>(readings->count()) : 0;
    if (count == 0)
        return;
    // Each added series shares the chart's axes, stays out of the legend, and is kept in lines_ so
    // removeChartItems can take it off.
    auto attach = [&](QAbstractSeries* series) {
        chart->addSeries(series);
        series->attachAxis(view->bottomAxis());
        series->attachAxis(view->leftAxis());
        for (QLegendMarker* marker : chart->legend()->markers(series))
            marker->setVisible(false);
        lines_.push_back(series);
    };
    // Starts from the axis range as it is; each line stretches low or high when it lies outside.
    double low = view->leftAxis()->min(), high = view->leftAxis()->max();
    // The range's labels at the left end, the rules' further right: a rule on a range end
    // keeps both readable.
    auto line = [&](double celsius, const QString& label, const QColor& colour, double at) {
        const double y = shownValue(celsius);
        auto* series = new QLineSeries;
        series->append(0, y);
        // With a single reading, the line still runs from 0 to 1 rather than shrinking to a point.
        series->append(std::max(1, count - 1), y);
        QPen pen(colour);
        pen.setWidthF(1.2);
        pen.setStyle(Qt::DashLine);
        series->setPen(pen);
        attach(series);
        // The label once, on an invisible point.
        auto* tag = new QScatterSeries;
        // The label's place along the chart. With 101 readings, the range labels at 0.08 sit at x
        // 8 and the rule labels at 0.55 sit at x 55.
        tag->append(at * std::max(1, count - 1), y);
        tag->setMarkerSize(1);
        tag->setColor(Qt::transparent);
        tag->setBorderColor(Qt::transparent);
        // A profile is in °C; on a °F chart the line's place is said in °F as well.
        tag->setPointLabelsFormat(valuesUnit_ == TemperatureUnit::Fahrenheit
                                      ? label + QString(" (%1 \u00b0F)").arg(y, 0, 'f', 1)
                                      : label);
        tag->setPointLabelsColor(colour);
        tag->setPointLabelsVisible(true);
        tag->setPointLabelsClipping(false);
        attach(tag);
        low = std::min(low, y);
        high = std::max(high, y);
    };
    const LimitProfile& p = result_->profile;
    if (p.high)
        line(*p.high, Utf8("high " + ThresholdText(*p.high) + " \u00b0C"), kLimitColour,
             kRangeLabelAt);
    if (p.low)
        line(*p.low, Utf8("low " + ThresholdText(*p.low) + " \u00b0C"), kLimitColour,
             kRangeLabelAt);
    // Mkt rules get no threshold line.
    for (const AlarmRule& rule : p.rules)
        if (rule.kind != RuleKind::Mkt)
            line(rule.threshold, Utf8(RuleLabel(rule)), kRuleColour, 0.55);

    // Every reading stays drawn; those outside the range are marked on top of the line.
    auto* marks = new QScatterSeries;
    marks->setMarkerSize(6);
    marks->setColor(kOutsideColour);
    marks->setBorderColor(kOutsideColour);
    QList<QPointF> points;
    // Points are copied from the reading series itself, so the marks sit exactly on the drawn line
    // in its unit. Indexes past the series' end are skipped.
    for (const ReviewExcursion& e : result_->excursions)
        for (int i = e.first; i <= e.last && i < count; ++i)
            points.append(readings->at(i));
    marks->replace(points);
    attach(marks);

    // Widened so that every line shows, with a little room above and below.
    const double margin = std::max(0.5, (high - low) * 0.03);
    // The margin is at least half a degree: from 2 to 8 it is 0.5, and from -20 to 40 it is 1.8.
    // The axis is only ever widened here, never narrowed.
    if (low < view->leftAxis()->min() || high > view->leftAxis()->max())
        view->leftAxis()->setRange(std::min(view->leftAxis()->min(), low - margin),
                                   std::max(view->leftAxis()->max(), high + margin));
}

// An index outside the result's excursions does nothing.
void ReviewPanel::selectExcursion(int index) {
    if (!result_ || index < 0 || index >= static_cast<int>(result_->excursions.size()))
        return;
    const ReviewExcursion& e = result_->excursions[static_cast<std::size_t>(index)];
    TemperatureChart* chart = window_.Chart1;
    // Through the chart's own zoom first, so that its undo button returns to the whole download.
    if (!chart->isZoomed())
        chart->zoomIn();
    // Adds half the excursion's length on each side, at least two readings. Readings 10 to 19 show
    // from 5 to 24, and readings 10 to 11 from 8 to 13.
    const int pad = std::max(2, (e.last - e.first + 1) / 2);
    chart->bottomAxis()->setRange(std::max(0, e.first - pad), e.last + pad);
    // The grid's rows are one ahead of the reading indexes, matching the one row review() leaves
    // out of its count.
    window_.StringGrid1->selectRowRange(e.first + 1, e.last + 1);
    // The row is selected from code under filling_, so that selection does not call
    // selectExcursion again.
    if (excursions_->currentRow() != index) {
        filling_ = true;
        excursions_->selectRow(index);
        filling_ = false;
    }
}

}  // namespace halvik
