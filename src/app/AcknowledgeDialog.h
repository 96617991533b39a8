// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "journal/Reasons.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace halvik {

// Acknowledges one excursion or triggered rule in the record's journal: what is acknowledged,
// the reason (the codes of reasons.toml, or the shipped ones), the decision on the goods and a
// comment. Nothing is chosen at first; Save stays disabled until a reason and a decision are
// chosen and, for a reason that needs one, a comment is written. Save hands the entry to the
// writer and closes; when the writer refuses, the reason is shown and the dialog stays open
// with what was typed.
class AcknowledgeDialog : public QDialog {
    Q_OBJECT
  public:
    // Writes the entry; throws (a sentence for the user) when it cannot.
    using Writer = std::function<void(const ReasonCode& reason, const std::string& decision,
                                      const std::string& comment)>;
    AcknowledgeDialog(QWidget* parent, const QString& what, std::vector<ReasonCode> reasons,
                      Writer write);

    // Why Save is disabled, or empty when the fields hold what an entry needs.
    QString missing() const;
    // Writes the entry and closes; false, with the reason shown, when it could not be written.
    bool save();

    QComboBox* reasonBox() const { return reason_; }
    QComboBox* decisionBox() const { return decision_; }
    QPlainTextEdit* commentEdit() const { return comment_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* messageLabel() const { return message_; }

  signals:
    void saved();

  private:
    void recheck();

    std::vector<ReasonCode> reasons_;
    Writer write_;
    QComboBox* reason_;
    QComboBox* decision_;
    QPlainTextEdit* comment_;
    QLabel* message_;
    QPushButton* save_;
};

}  // namespace halvik
