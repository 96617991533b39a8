// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace halvik {

// This computer's site store, from `site.toml`:
//     database = "service=halvik"   # a libpq connection string, service or URI
//     site = "north"                # this computer's site
// Passwords never go into this file: libpq reads them from ~/.pgpass or the service file.
struct SiteConfig {
    std::string database;
    std::string site;
};

// $XDG_CONFIG_HOME/halvik/site.toml (an absolute $XDG_CONFIG_HOME only), else
// $HOME/.config/halvik/site.toml.
std::filesystem::path SiteConfigPath();

// Nothing when `path` does not exist: no site store is configured, and nothing connects.
// Throws SiteError naming the file and line for a file that is not TOML, a key missing or not a
// text, an unknown key, a site name that is not one (SiteNameProblem), or a password in the
// connection string.
std::optional<SiteConfig> LoadSiteConfig(const std::filesystem::path& path = SiteConfigPath());

// Empty when `name` can name a site: 1 to 40 of a-z, 0-9, '-' and '_', starting with a letter or
// digit. Otherwise why not.
std::string SiteNameProblem(const std::string& name);

// Empty when `database` is a connection string libpq reads and holds no password; otherwise why
// it cannot be used.
std::string DatabaseProblem(const std::string& database);

}  // namespace halvik
