// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sitestore/SiteConfig.h"

namespace halvik {

// What the publisher last found: how many records and journal entries wait and, when the store
// could not be reached or refused, why.
struct PublisherState {
    std::size_t waiting = 0;
    std::string problem;
    // Journal entries the local journals gained from the store since the start (fetched, or
    // written again on top after a fork): a view of a journal reads it again when this grows.
    int entriesTaken = 0;
    bool operator==(const PublisherState&) const = default;
};

// Publishes a records folder to the site store on a thread of its own, so that a download never
// waits for the network: Nudge after a record is kept (or a journal entry written) only wakes
// the thread. When the store cannot be reached, what waits stays in the records folder and is
// tried again after `retry`, at the next Nudge, or by `halvik-cli site sync`.
class SitePublisher {
  public:
    // `onState` is called on the publisher's thread whenever the state changes (the window
    // posts it to its own thread).
    SitePublisher(SiteConfig config, std::filesystem::path folder,
                  std::filesystem::path publishedList,
                  std::optional<std::filesystem::path> profileFolder,
                  std::function<void(const PublisherState&)> onState = {},
                  std::chrono::milliseconds retry = std::chrono::minutes(1));
    // Stops the thread after the record it is publishing (a connection attempt in progress
    // ends at libpq's connect_timeout).
    ~SitePublisher();
    SitePublisher(const SitePublisher&) = delete;
    SitePublisher& operator=(const SitePublisher&) = delete;

    // Something new waits: wakes the thread. Takes a lock held only for a flag, never the
    // network's time.
    void Nudge();
    PublisherState State() const;
    // Publishing runs done since the start (tests wait for a count).
    int Runs() const { return runs_.load(); }

  private:
    void Work();

    const SiteConfig config_;
    const std::filesystem::path folder_, list_;
    const std::optional<std::filesystem::path> profileFolder_;
    const std::function<void(const PublisherState&)> onState_;
    const std::chrono::milliseconds retry_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool nudged_ = true;  // the first run counts what waits from before
    std::atomic<bool> stop_{false};
    std::atomic<int> runs_{0};
    PublisherState state_;
    std::thread thread_;
};

}  // namespace halvik
