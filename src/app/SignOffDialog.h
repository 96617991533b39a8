// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace halvik {

// Signs the record off in its journal: what the signature means (reviewed, or approved) and an
// optional comment, and where the site asks for it (signoff.require_password) the signer's own
// login password. Save stays disabled until a meaning (and a password, where one is asked) is
// there; it hands the entry to the writer and closes, or shows why the writer refused and stays
// open with what was typed, except the password, which is never kept after an attempt.
class SignOffDialog : public QDialog {
    Q_OBJECT
  public:
    // Writes the entry; throws (a sentence for the user) when it cannot. `password` is empty
    // where none is asked; the writer wipes it.
    using Writer = std::function<void(const std::string& meaning, const std::string& comment,
                                      std::string& password)>;
    SignOffDialog(QWidget* parent, const QString& record, bool askPassword, Writer write);

    // "reviewed", "approved", or empty while none is chosen.
    std::string meaning() const;
    bool save();

    QRadioButton* reviewedButton() const { return reviewed_; }
    QRadioButton* approvedButton() const { return approved_; }
    QPlainTextEdit* commentEdit() const { return comment_; }
    // Hidden where no password is asked.
    QLineEdit* passwordEdit() const { return password_; }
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
    const bool askPassword_;
    QLineEdit* password_;
    QLabel* message_;
    QPushButton* save_;
};

}  // namespace halvik
