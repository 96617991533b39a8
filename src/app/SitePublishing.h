// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "sitestore/SiteConfig.h"
#include "sitestore/SitePublisher.h"

class QLabel;

namespace halvik {

class TForm3;

// The window's part of the site store: when `site.toml` exists, a publisher on a thread of its
// own sends what the records folder holds (records and their journals) to the store, nudged
// after a download is kept and after each journal entry the window writes, and the status bar
// says "Site: N waiting" while something waits (why, on hover). Without `site.toml` nothing is
// made: no connection is attempted and the status bar is as it always was.
class SitePublishing : public QObject {
    Q_OBJECT
  public:
    explicit SitePublishing(TForm3& window);
    ~SitePublishing() override;  // stops the publisher's thread

    // This computer's site store, when one is configured (and its file can be used).
    const std::optional<SiteConfig>& config() const { return config_; }
    // Something new waits in the records folder: wakes the publisher (returns at once).
    void nudge();
    // The status bar's "Site: ..." text; empty when nothing waits or no site is configured.
    QString text() const;
    QString why() const;

  signals:
    // The publisher's state changed (on the window's thread).
    void changed();
    // Local journals gained entries from the store (written on another computer or the web).
    void journalsTaken();

  private:
    void show(const PublisherState& state);

    TForm3& window_;
    std::optional<SiteConfig> config_;
    QLabel* label_ = nullptr;
    QString text_, why_;
    int entriesTaken_ = 0;
    std::unique_ptr<SitePublisher> publisher_;
};

}  // namespace halvik
