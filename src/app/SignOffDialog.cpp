// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SignOffDialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "journal/JournalEntry.h"
#include "journal/SignOff.h"

namespace halvik {

// Builds the sign-off form and keeps Save in step with it: each change to the meaning buttons, the
// comment or the password runs recheck, which enables Save only when a meaning is chosen, the
// comment fits in kMaxEntryTextBytes UTF-8 bytes and a password is typed where one is asked, and
// which shows the first condition still unmet. save then takes the password out of its field,
// passes meaning, comment and password to the writer and wipes its copy either way. A thrown
// message shows in red and the dialog stays open; on success saved is emitted and the dialog
// accepted.
SignOffDialog::SignOffDialog(QWidget* parent, const QString& record, bool askPassword, Writer write)
    : QDialog(parent), write_(std::move(write)), askPassword_(askPassword) {
    setObjectName("SignOffDialog");
    setWindowTitle("Sign off");
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel("Sign off the record " + record, this);
    title->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(new QLabel("Your signature means:", this));
    reviewed_ = new QRadioButton("Reviewed: I have looked at this record", this);
    reviewed_->setObjectName("MeaningReviewed");
    approved_ = new QRadioButton("Approved: I approve this record and what was decided", this);
    approved_->setObjectName("MeaningApproved");
    // The group makes the two choices exclusive; neither starts checked, so meaning() is empty
    // until the user picks one.
    auto* group = new QButtonGroup(this);
    group->addButton(reviewed_);
    group->addButton(approved_);
    layout->addWidget(reviewed_);
    layout->addWidget(approved_);
    layout->addWidget(new QLabel("Comment (optional):", this));
    comment_ = new QPlainTextEdit(this);
    comment_->setObjectName("SignOffComment");
    comment_->setTabChangesFocus(true);
    layout->addWidget(comment_);
    auto* passwordLabel =
        new QLabel("Your login password (this site signs with it; it is not stored):", this);
    passwordLabel->setWordWrap(true);
    layout->addWidget(passwordLabel);
    password_ = new QLineEdit(this);
    password_->setObjectName("SignOffPassword");
    password_->setEchoMode(QLineEdit::Password);
    layout->addWidget(password_);
    // Label and field are hidden, not left out, when no password is asked, so passwordEdit() still
    // returns a widget.
    passwordLabel->setVisible(askPassword_);
    password_->setVisible(askPassword_);
    message_ = new QLabel(this);
    message_->setWordWrap(true);
    layout->addWidget(message_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    save_ = buttons->button(QDialogButtonBox::Save);
    layout->addWidget(buttons);
    resize(440, 300);

    connect(reviewed_, &QRadioButton::toggled, this, [this] { recheck(); });
    connect(approved_, &QRadioButton::toggled, this, [this] { recheck(); });
    connect(comment_, &QPlainTextEdit::textChanged, this, [this] { recheck(); });
    connect(password_, &QLineEdit::textChanged, this, [this] { recheck(); });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The first check runs with no meaning chosen, so Save starts disabled.
    recheck();
}

std::string SignOffDialog::meaning() const {
    if (reviewed_->isChecked())
        return "reviewed";
    if (approved_->isChecked())
        return "approved";
    return {};
}

void SignOffDialog::recheck() {
    QString why;
    if (meaning().empty())
        why = "Choose what your signature means.";
    else if (static_cast<std::size_t>(comment_->toPlainText().toUtf8().size()) > kMaxEntryTextBytes)
        why = QString("The comment is longer than the %1 bytes an entry takes.")
                  .arg(kMaxEntryTextBytes);
    else if (askPassword_ && password_->text().isEmpty())
        why = "Enter your login password to sign.";
    save_->setEnabled(why.isEmpty());
    // Clears the red style a refused save left, so the next hint shows in the default colour.
    message_->setStyleSheet(QString());
    message_->setText(why);
}

bool SignOffDialog::save() {
    // save() is public and can be called directly; Save's enabled state carries recheck's verdict,
    // so it is the one test of the form here.
    if (!save_->isEnabled())
        return false;
    // The password leaves the field before the check: a refused one is typed again.
    std::string password = askPassword_ ? password_->text().toStdString() : std::string();
    password_->clear();
    try {
        write_(meaning(), comment_->toPlainText().toStdString(), password);
    } catch (const std::exception& e) {
        // This copy is wiped on the failure path too, whatever the writer did with it before
        // throwing.
        WipeSecret(password);
        message_->setStyleSheet("color: #c00000");
        message_->setText(QString::fromUtf8(e.what()));
        if (askPassword_)
            password_->setFocus();
        return false;
    }
    WipeSecret(password);
    emit saved();
    // saved is emitted before accept(), so its listeners run while the dialog is still open.
    accept();
    return true;
}

}  // namespace halvik
