// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace halvik {

// Signs the record off in its journal: what the signature means (reviewed, or approved) and an
// optional comment. Save stays disabled until a meaning is chosen; it hands the entry to the
// writer and closes, or shows why the writer refused and stays open with what was typed.
class SignOffDialog : public QDialog {
    Q_OBJECT
  public:
    // Writes the entry; throws (a sentence for the user) when it cannot.
    using Writer = std::function<void(const std::string& meaning, const std::string& comment)>;
    SignOffDialog(QWidget* parent, const QString& record, Writer write);

    // "reviewed", "approved", or empty while none is chosen.
    std::string meaning() const;
    bool save();

    QRadioButton* reviewedButton() const { return reviewed_; }
    QRadioButton* approvedButton() const { return approved_; }
    QPlainTextEdit* commentEdit() const { return comment_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* messageLabel() const { return message_; }

  signals:
    void saved();

  private:
    void recheck();

    Writer write_;
    QRadioButton* reviewed_;
    QRadioButton* approved_;
    QPlainTextEdit* comment_;
    QLabel* message_;
    QPushButton* save_;
};

}  // namespace halvik
