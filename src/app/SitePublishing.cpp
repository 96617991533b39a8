// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SitePublishing.h"

#include <QLabel>
#include <QPointer>
#include <QStatusBar>

#include "app/Form3.h"
#include "records/RecordStore.h"
#include "review/Profiles.h"
#include "sitestore/PgConnection.h"
#include "sitestore/SitePublish.h"

namespace halvik {

// Three outcomes follow from the configuration: a site.toml that throws leaves a visible label
// with its reason and no publisher; no configuration leaves label_ and publisher_ null, so nudge
// does nothing and show is never called; a usable one makes a hidden label and starts the
// publisher.
SitePublishing::SitePublishing(TForm3& window) : QObject(&window), window_(window) {
    try {
        config_ = LoadSiteConfig();
    } catch (const SiteError& e) {
        // A site.toml that cannot be used: said, and nothing connects until it is mended.
        text_ = "Site: not configured";
        why_ = QString::fromUtf8(e.what());
        label_ = new QLabel(text_, &window_);
        label_->setObjectName("SiteStatus");
        label_->setToolTip(why_);
        window_.statusBar()->addPermanentWidget(label_);
        return;
    }
    // With no configuration, return before making any label, so the status bar gets no widget at
    // all.
    if (!config_)
        return;
    label_ = new QLabel(&window_);
    label_->setObjectName("SiteStatus");
    // Hidden until show receives a state whose waiting text is not empty.
    label_->hide();
    window_.statusBar()->addPermanentWidget(label_);
    // The state comes from the publisher's thread; shown on the window's, while it exists.
    QPointer<SitePublishing> self(this);
    publisher_ =
        std::make_unique<SitePublisher>(*config_, RecordFolderPath(), SitePublishedListPath(),
                                        ProfileFolderPath(), [self](const PublisherState& state) {
                                            // Queued to this object's thread, so label_ and the
                                            // signals are only touched on the window's thread,
                                            // never on the publisher's.
                                            QMetaObject::invokeMethod(
                                                self,
                                                [self, state] {
                                                    // The QPointer is null once this object is
                                                    // destroyed, so a call still queued then does
                                                    // nothing.
                                                    if (self)
                                                        self->show(state);
                                                },
                                                Qt::QueuedConnection);
                                        });
}

// publisher_ is the last member declared, so it is destroyed first, before the label pointer and
// strings that show uses.
SitePublishing::~SitePublishing() = default;

void SitePublishing::nudge() {
    if (publisher_)
        publisher_->Nudge();
}

QString SitePublishing::text() const {
    return text_;
}

QString SitePublishing::why() const {
    return why_;
}

void SitePublishing::show(const PublisherState& state) {
    text_ = QString::fromUtf8(SiteWaitingText(state.waiting));
    // An empty waiting text clears the tooltip too; otherwise the tooltip gives the publisher's
    // problem when it reported one.
    why_ = text_.isEmpty() ? QString()
           : state.problem.empty()
               ? QString("Waiting to be published to the site store")
               : "Not yet published to the site store: " + QString::fromUtf8(state.problem);
    label_->setText(text_);
    label_->setToolTip(why_);
    label_->setVisible(!text_.isEmpty());
    emit changed();
    // Signals only when the count differs from the last state seen (0 at first), so repeated
    // states with the same count emit journalsTaken once.
    if (state.entriesTaken != entriesTaken_) {
        entriesTaken_ = state.entriesTaken;
        emit journalsTaken();
    }
}

}  // namespace halvik
