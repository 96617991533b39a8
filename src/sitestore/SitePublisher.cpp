// SPDX-License-Identifier: GPL-3.0-or-later
#include "sitestore/SitePublisher.h"

#include <memory>

#include "sitestore/PgConnection.h"
#include "sitestore/SitePublish.h"
#include "sitestore/SiteSchema.h"

namespace halvik {

SitePublisher::SitePublisher(SiteConfig config, std::filesystem::path folder,
                             std::filesystem::path publishedList,
                             std::optional<std::filesystem::path> profileFolder,
                             std::function<void(const PublisherState&)> onState,
                             std::chrono::milliseconds retry)
    : config_(std::move(config)),
      folder_(std::move(folder)),
      list_(std::move(publishedList)),
      profileFolder_(std::move(profileFolder)),
      onState_(std::move(onState)),
      retry_(retry) {
    // Started last, after every member Work reads is set; because nudged_ starts true, the first
    // run happens at once and counts what waits from before.
    thread_ = std::thread([this] { Work(); });
}

SitePublisher::~SitePublisher() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that the worker cannot test its wake condition, find it false and
        // then miss this notify just before it waits.
        stop_ = true;
    }
    wake_.notify_one();
    // Waits for the run in progress: PublishWaiting is given &stop_ and ends between records
    // rather than in the middle of one.
    thread_.join();
}

void SitePublisher::Nudge() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        nudged_ = true;
    }
    wake_.notify_one();
}

PublisherState SitePublisher::State() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

void SitePublisher::Work() {
    std::unique_ptr<PgConnection> connection;
    PublishedList list(list_, config_, folder_);
    int entriesTaken = 0;
    while (true) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // After a failure, wait for a nudge or the retry time; else for a nudge only.
            const bool failing = !state_.problem.empty();
            auto ready = [this] { return nudged_ || stop_.load(); };
            if (failing)
                wake_.wait_for(lock, retry_, ready);
            else
                wake_.wait(lock, ready);
            if (stop_)
                return;
            // Cleared before the run, not after, so a Nudge that arrives during a run sets it
            // again and earns one more run.
            nudged_ = false;
        }
        PublisherState next;
        try {
            if (connection && connection->Broken())
                connection.reset();
            if (!connection) {
                auto fresh = std::make_unique<PgConnection>(config_.database);
                // A fresh connection is kept only once its schema passes; if the check throws, it
                // is dropped and the next try connects again.
                CheckSiteSchema(*fresh);
                connection = std::move(fresh);
            }
            const PublishRun run =
                PublishWaiting(*connection, config_, folder_, list, profileFolder_, &stop_);
            // Records and journal entries are counted together: 2 waiting records and 3 waiting
            // entries show as 5.
            next.waiting = run.waiting + run.entriesWaiting;
            entriesTaken += run.entriesFetched + run.entriesRewritten;
            // Only the first journal problem is shown; any problem also makes the next wait end
            // after retry_, not only at a nudge.
            if (!run.journalProblems.empty())
                next.problem = run.journalProblems.front();
        } catch (const std::exception& e) {
            // Nothing is lost: what waits is still in the folder, counted from the list.
            connection.reset();
            // Read again because another process may have published meanwhile; the counts then
            // come from the folder and the list, with no connection.
            list.Reload();
            next.waiting =
                WaitingRecords(folder_, list).size() + WaitingJournalEntries(folder_, list);
            next.problem = e.what();
        }
        next.entriesTaken = entriesTaken;
        bool changed = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Compared before replacing, so onState_ is called only when something in the state
            // changed.
            changed = !(state_ == next);
            state_ = next;
        }
        // Counted after the state is stored, so a caller that sees the count grow also sees this
        // run's state.
        ++runs_;
        if (changed && onState_)
            onState_(next);
    }
}

}  // namespace halvik
