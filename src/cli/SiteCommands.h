// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "cli/TimeBaseOption.h"

namespace halvik::cli {

// `halvik-cli site init|sync|records`: the site store (site.toml in Halvik's configuration
// folder). Nothing here runs, and nothing connects, unless one of them is asked for.
struct SiteOptions {
    CLI::App* init = nullptr;
    CLI::App* sync = nullptr;
    CLI::App* records = nullptr;
    // init
    std::string database;
    std::vector<std::string> addSites;
    // records: the filters of `records`, and the site's own
    std::string pid, since, until, site;
    bool alarm = false, ok = false, incomplete = false, open = false, json = false;
    TimeBaseOption tz;
};

// Adds `site` and its subcommands to `app`.
CLI::App* AddSiteCommand(CLI::App& app, SiteOptions& options);

// Runs the subcommand asked for. Exit status: 0 done, 1 (sync) records that cannot be published
// (changed after their download, unreadable), 2 no site configured, the store unreachable or
// refusing, or a usage error.
int RunSite(const SiteOptions& options);

}  // namespace halvik::cli
