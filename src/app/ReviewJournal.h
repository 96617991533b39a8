// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "journal/Journal.h"
#include "journal/ReviewState.h"
#include "records/Record.h"
#include "review/Review.h"
#include "timebase/TimeBase.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace halvik {

class AcknowledgeDialog;
class SignOffDialog;

// The review panel's part for the record's journal: the record's state (open, acknowledged,
// closed), "Sign off...", and every entry (when, who, what; corrected entries marked). A journal
// that fails its check is said in red with each fault, naming its entry, and its entries are
// marked. The panel asks it for each excursion's and triggered rule's state and opens the
// acknowledge dialog through it. Entries are written through the journal library only, for an
// intact record file whose content is the record shown; then `written` is emitted.
class ReviewJournal : public QWidget {
    Q_OBJECT
  public:
    // `timeBase` gives the clock the entries' times are shown in.
    ReviewJournal(QWidget* parent, std::function<TimeBase()> timeBase);

    // The record shown, without a file yet (a download being kept) or none.
    void setRecord(const std::optional<Record>& record);
    // The record shown is kept in the file `path` (absolute): the file is read, and its record
    // (as the file holds it: a download kept before has that download's time) is the one the
    // journal belongs to.
    void setRecordFile(const std::filesystem::path& path);
    // Checks the journal again and works out the state of `review`'s targets (none: no profile,
    // only the sign-offs count).
    void update(const std::optional<ReviewResult>& review);

    // The state of excursion `index` / rule `index` of the review; null for a rule that did not
    // trigger or no review.
    const TargetStatus* excursion(int index) const;
    const TargetStatus* rule(int index) const;
    // "open", "acknowledged by ana, 2026-01-12 09:14 UTC: released", "corrected (entry 4): ...".
    QString stateText(const TargetStatus& status) const;
    // Why no entry can be written for the record shown now, or empty.
    QString whyNoEntry() const;
    // Why `status` cannot be acknowledged now, or empty.
    QString whyNotAcknowledge(const TargetStatus& status) const;

    // Opens the dialog acknowledging `status` (null, with the reason in the error box, when it
    // cannot be acknowledged).
    AcknowledgeDialog* acknowledge(const TargetStatus& status);
    // Opens the sign-off dialog (null, with the reason in the error box, when none can be
    // written).
    SignOffDialog* signOff();

    const JournalCheck& journal() const { return journal_; }
    const RecordReviewState& state() const { return state_; }
    QLabel* stateLabel() const { return stateLabel_; }
    QLabel* faultsLabel() const { return faults_; }
    QPushButton* signOffButton() const { return signOff_; }
    QTableWidget* entriesTable() const { return entries_; }

  signals:
    // An entry was appended (the panel refreshes).
    void written();

  private:
    QString timeText(std::chrono::sys_seconds moment) const;
    void fill();

    std::function<TimeBase()> timeBase_;
    std::optional<Record> record_;
    std::filesystem::path path_;
    std::optional<Record> fileRecord_;  // as the file at path_ held it when it was read
    QString fileProblem_;               // why it could not be read
    bool intact_ = true;
    std::optional<ReviewResult> review_;
    JournalCheck journal_;
    RecordReviewState state_;
    QLabel* stateLabel_;
    QLabel* faults_;
    QPushButton* signOff_;
    QTableWidget* entries_;
    QPointer<QDialog> dialog_;
};

}  // namespace halvik
