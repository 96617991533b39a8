// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ReviewJournal.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "app/AcknowledgeDialog.h"
#include "app/ErrorBox.h"
#include "app/SignOffDialog.h"
#include "journal/JournalActions.h"
#include "journal/Reasons.h"
#include "journal/SignOff.h"
#include "records/RecordStore.h"

namespace halvik {

namespace {

// Converts with the string's full byte count, so the text is taken whole rather than only up to a
// first NUL byte.
QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A field of an entry for one line of the panel: escaped as the journal's summaries are.
QString Field(const std::map<std::string, std::string>& fields, const char* name) {
    // A field the entry lacks gives an empty string, so the line still forms with that part blank.
    const auto it = fields.find(name);
    return it == fields.end() ? QString() : Utf8(EscapedName(it->second));
}

// The same red as the #c80000 in the fault label's and the state line's style sheets. Here it
// marks the table entries that some fault names.
const QColor kFaultColour(200, 0, 0);

}  // namespace

// Builds the state line with the sign-off button, the fault label (hidden until a check finds
// faults) and the read-only four-column entries table. It then fills them once, so the widget
// shows the no-record state before any setRecord or update call.
ReviewJournal::ReviewJournal(QWidget* parent, std::function<TimeBase()> timeBase)
    : QWidget(parent), timeBase_(std::move(timeBase)) {
    setObjectName("ReviewJournal");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    stateLabel_ = new QLabel(this);
    stateLabel_->setObjectName("JournalState");
    stateLabel_->setWordWrap(true);
    top->addWidget(stateLabel_, 1);
    signOff_ = new QPushButton("Sign off...", this);
    signOff_->setObjectName("SignOffButton");
    top->addWidget(signOff_);
    layout->addLayout(top);
    faults_ = new QLabel(this);
    faults_->setObjectName("JournalFaults");
    faults_->setWordWrap(true);
    faults_->setTextFormat(Qt::PlainText);
    faults_->setStyleSheet("color: #c80000; font-weight: bold");
    faults_->hide();
    layout->addWidget(faults_);
    layout->addWidget(new QLabel("Journal", this));
    entries_ = new QTableWidget(0, 4, this);
    entries_->setObjectName("JournalEntries");
    entries_->setHorizontalHeaderLabels({"When", "Who", "Kind", "What"});
    entries_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    entries_->setSelectionBehavior(QAbstractItemView::SelectRows);
    entries_->setWordWrap(false);
    entries_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(entries_);
    connect(signOff_, &QPushButton::clicked, this,
            [this] { runHandler(this, [this] { signOff(); }); });
    fill();
}

// A new record drops the file, the problem and the read state of the last one. Until setRecordFile
// is called, path_ stays empty and whyNoEntry says the download is not kept yet. Nothing is
// refilled here: update() does that.
void ReviewJournal::setRecord(const std::optional<Record>& record) {
    record_ = record;
    path_.clear();
    fileRecord_.reset();
    fileProblem_.clear();
    intact_ = true;
}

// The file state is reset first. A read or comparison that throws then leaves fileRecord_ empty
// and fileProblem_ holding the exception's text, which whyNoEntry and fill show in its place.
void ReviewJournal::setRecordFile(const std::filesystem::path& path) {
    path_ = path;
    fileRecord_.reset();
    fileProblem_.clear();
    try {
        LoadedRecord loaded = LoadRecord(path);
        // A file that holds other readings than those shown is not the journal's record.
        if (record_ && (loaded.record.header != record_->header ||
                        loaded.record.readings != record_->readings))
            throw RecordError("The file " + EscapedName(path.string()) +
                              " no longer holds the readings shown.");
        intact_ = loaded.intact;
        fileRecord_ = std::move(loaded.record);
    } catch (const std::exception& e) {
        fileProblem_ = Utf8(e.what());
    }
}

// The journal is read and checked again on every call, against the digest of the record as the
// file held it, so entries written elsewhere meanwhile show up. Without a readable file, journal_
// stays empty. With no review, an empty ReviewResult is passed, so only the sign-offs give a
// state.
void ReviewJournal::update(const std::optional<ReviewResult>& review) {
    review_ = review;
    journal_ = {};
    if (fileRecord_)
        journal_ = CheckJournal(JournalFolderOf(path_), RecordDigest(*fileRecord_));
    state_ = ReviewStateOf(review_.value_or(ReviewResult{}),
                           record_ ? RecordFirstReading(*record_) : std::nullopt, journal_);
    fill();
}

// A linear search over the targets. Excursions and rules share index numbers, so the rule flag
// keeps excursion 2 and rule 2 apart.
const TargetStatus* ReviewJournal::excursion(int index) const {
    for (const TargetStatus& t : state_.targets)
        if (!t.target.rule && t.target.index == index)
            return &t;
    return nullptr;
}

const TargetStatus* ReviewJournal::rule(int index) const {
    for (const TargetStatus& t : state_.targets)
        if (t.target.rule && t.target.index == index)
            return &t;
    return nullptr;
}

QString ReviewJournal::timeText(std::chrono::sys_seconds moment) const {
    // An unset timeBase function falls back to a default TimeBase. The text is year-month-day
    // hour:minute, a space, and the zone's abbreviation.
    const TimeBase base = timeBase_ ? timeBase_() : TimeBase();
    try {
        const LocalTime local = TimeConverter(base).Convert(moment);
        return QString::asprintf("%04d-%02d-%02d %02d:%02d ", local.year, local.month, local.day,
                                 local.hour, local.minute) +
               Utf8(local.abbreviation);
    } catch (const TimeBaseError&) {
        // The zone left the database since it was chosen: the entry's own clock.
        return Utf8(UtcTimeText(moment));
    }
}

QString ReviewJournal::stateText(const TargetStatus& status) const {
    // Without an acknowledgement, only the state's own text is shown. With corrections, the
    // correcting entries come first: correctedBy holding 4 and 7 gives "corrected (entry 4, 7),
    // acknowledged by ...".
    if (!status.acknowledgement)
        return TargetStateText(status.state);
    const ShownEntry& ack = *status.acknowledgement;
    QString text = "acknowledged by " + Utf8(EscapedName(ack.entry.account)) + ", " +
                   timeText(ack.entry.time) + ": " + Field(ack.fields, "decision");
    if (ack.corrected()) {
        QStringList numbers;
        for (std::int64_t n : ack.correctedBy)
            numbers << QString::number(n);
        text = "corrected (entry " + numbers.join(", ") + "), " + text;
    }
    return text;
}

QString ReviewJournal::whyNoEntry() const {
    // The checks run from the most basic up to the journal's own check, and the first that fails
    // is the one said. An empty result is what enables the sign-off button and the acknowledge
    // buttons, and it guarantees that fileRecord_ is set.
    if (!record_)
        return "No record is shown.";
    if (path_.empty())
        return "The download is not kept as a record yet: its journal starts once it is.";
    if (!fileRecord_)
        return fileProblem_;
    if (!intact_)
        return "The record was changed after its download: its journal takes no entries.";
    if (!journal_.intact())
        return "The journal fails its check: nothing is added to it.";
    return {};
}

QString ReviewJournal::whyNotAcknowledge(const TargetStatus& status) const {
    // A target acknowledged once cannot be acknowledged again from the panel, whatever the
    // record's state. Otherwise the reasons against any entry apply.
    if (status.acknowledgement)
        return QString("Acknowledged in entry %1; a correction is made with halvik-cli correct.")
            .arg(status.acknowledgement->entry.sequence);
    return whyNoEntry();
}

AcknowledgeDialog* ReviewJournal::acknowledge(const TargetStatus& status) {
    // Refused before the reasons file is read, so no dialog opens for a target that could take no
    // entry.
    const QString why = whyNotAcknowledge(status);
    if (!why.isEmpty() || !review_) {
        showMessage(this, MessageKind::Error, why);
        return nullptr;
    }
    // A reasons.toml that cannot be read is said in the error box: no dialog without its codes.
    std::vector<ReasonCode> reasons = LoadReasons(ReasonsFilePath());
    const ReviewTarget target = status.target;
    // The lambda holds copies of the target, the file's record, its path and the review as they
    // are now. A later setRecord or update therefore does not change what this dialog writes.
    // *fileRecord_ is set here because whyNoEntry came back empty.
    auto write = [target, record = *fileRecord_, path = path_, review = *review_](
                     const ReasonCode& reason, const std::string& decision,
                     const std::string& comment) {
        // The file read again: a record changed or replaced since it was shown takes nothing.
        RecordForEntry(path, RecordDigest(record));
        AcknowledgeTarget(path, record, review, target, reason, decision, comment);
    };
    auto* dialog = new AcknowledgeDialog(window(), Utf8(status.target.label), std::move(reasons),
                                         std::move(write));
    // The dialog deletes itself when closed. dialog_ is a QPointer, so it turns null then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // After a refusal the panel shows what the journal holds now, the dialog stays open.
    connect(dialog, &AcknowledgeDialog::saved, this, &ReviewJournal::written);
    dialog_ = dialog;
    dialog->open();
    return dialog;
}

SignOffDialog* ReviewJournal::signOff() {
    // The same gate that enables the button in fill, asked again because the state may have
    // changed since the last fill.
    const QString why = whyNoEntry();
    if (!why.isEmpty()) {
        showMessage(this, MessageKind::Error, why);
        return nullptr;
    }
    // A config that cannot say whether a password is wanted lets no sign-off through.
    SignOffSettings settings;
    try {
        settings = LoadSignOffSettings();
    } catch (const std::exception& e) {
        showMessage(this, MessageKind::Error, QString::fromUtf8(e.what()));
        return nullptr;
    }
    // As with acknowledge, the record and path are copied when the dialog opens. The settings are
    // copied too, so a password is passed on only if they required one at that moment; otherwise
    // null is passed.
    auto write = [record = *fileRecord_, path = path_, settings](const std::string& meaning,
                                                                 const std::string& comment,
                                                                 std::string& password) {
        RecordForEntry(path, RecordDigest(record));
        SignOffRecord(path, record, meaning, comment,
                      settings.requirePassword ? &password : nullptr, settings);
    };
    // The dialog names the record by its file name, escaped as the other names in the panel are.
    auto* dialog = new SignOffDialog(window(), Utf8(EscapedName(path_.filename().string())),
                                     settings.requirePassword, std::move(write));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &SignOffDialog::saved, this, &ReviewJournal::written);
    dialog_ = dialog;
    dialog->open();
    return dialog;
}

void ReviewJournal::fill() {
    // The record's state.
    QString state;
    if (!record_) {
        state = "No record shown";
    } else if (path_.empty()) {
        state = "Journal: starts once the download is kept as a record";
    } else if (!fileRecord_) {
        state = fileProblem_;
    } else {
        // Target counts are left out when the stage is a journal fault. For example, 5 targets of
        // which 2 are open read "(3 of 5 excursions and triggered rules acknowledged)".
        const ReviewStage stage = ReviewStageOf(state_);
        state = QString("Review: ") + ReviewStageText(stage);
        if (stage != ReviewStage::JournalFault) {
            const int targets = static_cast<int>(state_.targets.size());
            if (targets > 0)
                state += QString(" (%1 of %2 excursions and triggered rules acknowledged)")
                             .arg(targets - state_.open())
                             .arg(targets);
            state += state_.approval ? QString(", approved by %1, %2")
                                           .arg(Utf8(EscapedName(state_.approval->entry.account)),
                                                timeText(state_.approval->entry.time))
                                     : QString(", not approved");
        }
        if (!intact_)
            state += "; the record was changed after its download";
    }
    stateLabel_->setText(state);
    // The state line turns red whenever the check of journal_ does not find it intact.
    stateLabel_->setStyleSheet(journal_.intact() ? QString() : "color: #c80000");
    const QString why = whyNoEntry();
    // When disabled, the button's tooltip gives the reason no entry can be written.
    signOff_->setEnabled(why.isEmpty());
    signOff_->setToolTip(why.isEmpty() ? "Sign the record off as reviewed or approved" : why);

    // What is wrong with the journal, each fault naming its entry.
    QStringList faults;
    // The sequence numbers of the entries some fault names, used below to colour those entries'
    // rows.
    std::set<std::int64_t> faulty;
    for (const JournalFault& fault : journal_.faults) {
        faults << Utf8(fault.message);
        faulty.insert(fault.sequence);
    }
    faults_->setText(faults.isEmpty() ? QString()
                                      : "The journal fails its check:\n" + faults.join("\n"));
    faults_->setVisible(!faults.isEmpty());

    // Every entry, in order: corrections and corrected entries stay listed.
    const std::vector<ShownEntry> shown = ShownEntries(journal_.entries);
    // The row count follows ShownEntries, so rows from an earlier, longer fill are dropped.
    entries_->setRowCount(static_cast<int>(shown.size()));
    entries_->setVerticalHeaderLabels({});
    QStringList numbers;
    for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
        const ShownEntry& s = shown[static_cast<std::size_t>(row)];
        // The vertical header shows each entry's journal sequence number rather than its row
        // number.
        numbers << QString::number(s.entry.sequence);
        const QStringList cells = {timeText(s.entry.time), Utf8(EscapedName(EntryWho(s.entry))),
                                   EntryKindText(s.entry.kind), Utf8(EntrySummary(s))};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setToolTip(cells[column]);
            // The fault colour wins over the grey of a corrected entry.
            if (faulty.count(s.entry.sequence))
                item->setForeground(kFaultColour);
            else if (s.corrected())
                item->setForeground(Qt::darkGray);
            entries_->setItem(row, column, item);
        }
    }
    entries_->setVerticalHeaderLabels(numbers);
    entries_->resizeColumnsToContents();
}

}  // namespace halvik
