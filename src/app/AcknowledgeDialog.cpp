// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AcknowledgeDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "journal/JournalEntry.h"
#include "journal/ReviewState.h"

namespace halvik {

namespace {

QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Takes the reasons and the writer by value and moves them into members. The combo boxes' indexes
// refer to positions in reasons_, which is why the list must outlive the dialog.
AcknowledgeDialog::AcknowledgeDialog(QWidget* parent, const QString& what,
                                     std::vector<ReasonCode> reasons, Writer write)
    : QDialog(parent), reasons_(std::move(reasons)), write_(std::move(write)) {
    setObjectName("AcknowledgeDialog");
    setWindowTitle("Acknowledge");
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel("Acknowledge: " + what, this);
    title->setObjectName("AcknowledgeWhat");
    title->setWordWrap(true);
    layout->addWidget(title);
    auto* form = new QFormLayout;
    reason_ = new QComboBox(this);
    reason_->setObjectName("ReasonBox");
    reason_->setPlaceholderText("Choose a reason");
    // The item's text joins the label and the code with two spaces, so a label "Late" with code
    // "L2" shows as "Late  (L2)". The code alone is stored as the item's data.
    for (const ReasonCode& r : reasons_)
        reason_->addItem(Utf8(r.label) + "  (" + Utf8(r.code) + ")", Utf8(r.code));
    // Index -1 with a placeholder shows nothing chosen. missing() therefore asks for a reason
    // first, and Save starts disabled.
    reason_->setCurrentIndex(-1);
    decision_ = new QComboBox(this);
    decision_->setObjectName("DecisionBox");
    decision_->setPlaceholderText("What was done with the goods");
    for (const std::string& d : Decisions())
        decision_->addItem(Utf8(d), Utf8(d));
    decision_->setCurrentIndex(-1);
    comment_ = new QPlainTextEdit(this);
    comment_->setObjectName("CommentEdit");
    comment_->setPlaceholderText("What you found, what was done");
    comment_->setTabChangesFocus(true);
    form->addRow("Reason:", reason_);
    form->addRow("Decision:", decision_);
    form->addRow("Comment:", comment_);
    layout->addLayout(form);
    message_ = new QLabel(this);
    message_->setObjectName("AcknowledgeMessage");
    message_->setWordWrap(true);
    layout->addWidget(message_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    save_ = buttons->button(QDialogButtonBox::Save);
    layout->addWidget(buttons);
    resize(460, 320);

    // Every change to any of the three fields reruns recheck, so Save's enabled state and the hint
    // follow the fields as they are edited.
    connect(reason_, &QComboBox::currentIndexChanged, this, [this] { recheck(); });
    connect(decision_, &QComboBox::currentIndexChanged, this, [this] { recheck(); });
    connect(comment_, &QPlainTextEdit::textChanged, this, [this] { recheck(); });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Runs once before any signal fires, so the dialog opens with Save disabled and the first hint
    // already shown.
    recheck();
}

// Checks in a fixed order: reason, decision, required comment, then comment size. It returns the
// first rule not met. An empty string means every rule passes.
QString AcknowledgeDialog::missing() const {
    const int r = reason_->currentIndex();
    // Also bounds the index by reasons_. With an empty reasons list nothing can be chosen, so Save
    // never becomes enabled.
    if (r < 0 || r >= static_cast<int>(reasons_.size()))
        return "Choose a reason.";
    if (decision_->currentIndex() < 0)
        return "Choose what was done with the goods.";
    const QString comment = comment_->toPlainText();
    // Because the text is trimmed, a comment of only spaces or newlines counts as empty for a
    // reason that needs one.
    if (reasons_[static_cast<std::size_t>(r)].commentRequired && comment.trimmed().isEmpty())
        return "This reason needs a comment.";
    // Counts UTF-8 bytes, not characters: a comment of "é" repeated counts two bytes for each
    // character.
    if (static_cast<std::size_t>(comment.toUtf8().size()) > kMaxEntryTextBytes)
        return QString("The comment is longer than the %1 bytes an entry takes.")
            .arg(kMaxEntryTextBytes);
    return {};
}

void AcknowledgeDialog::recheck() {
    const QString why = missing();
    save_->setEnabled(why.isEmpty());
    // Clears the red style a failed write may have left, so a new hint shows as a plain message.
    message_->setStyleSheet(QString());
    message_->setText(why);
}

bool AcknowledgeDialog::save() {
    // save() is public and may be called without the button, so it checks the fields again. On a
    // false return nothing is written.
    if (!missing().isEmpty())
        return false;
    // An empty missing() proves the current index lies within reasons_.
    const ReasonCode& reason = reasons_[static_cast<std::size_t>(reason_->currentIndex())];
    try {
        // Passes the decision as the chosen item's data and the comment as UTF-8 text.
        write_(reason, decision_->currentData().toString().toStdString(),
               comment_->toPlainText().toStdString());
    } catch (const std::exception& e) {
        // The writer's exception text is shown in red. The dialog stays open with the fields as
        // typed, so the user can retry.
        message_->setStyleSheet("color: #c00000");
        message_->setText(Utf8(e.what()));
        return false;
    }
    // saved() is emitted only after the writer returned without throwing, and before accept()
    // closes the dialog.
    emit saved();
    accept();
    return true;
}

}  // namespace halvik
