// SPDX-License-Identifier: GPL-3.0-or-later
#include "sitestore/SiteConfig.h"
#include "fileio/HalvikFolders.h"

#include <libpq-fe.h>

#include <toml++/toml.h>
#include <cstdlib>
#include <memory>

#include "records/Record.h"
#include "sitestore/PgConnection.h"

namespace halvik {

namespace fs = std::filesystem;

fs::path SiteConfigPath() {
    return HalvikConfigFolder() / "site.toml";
}

// An empty result means the name is acceptable. "north-2" passes; "North", "-north" and a
// 41-character name each get a problem text.
std::string SiteNameProblem(const std::string& name) {
    if (name.empty() || name.size() > 40)
        return "a site name is 1 to 40 characters long";
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && (i == 0 || (c != '-' && c != '_')))
            return "a site name holds only a-z, 0-9, '-' and '_', and starts with a letter or "
                   "digit";
    }
    return {};
}

// PQconninfoParse checks the text without connecting. Its error text must be freed with PQfreemem,
// while the options are freed by the unique_ptr.
std::string DatabaseProblem(const std::string& database) {
    if (database.empty())
        return "the database is empty (a libpq connection string, for example "
               "\"service=halvik\")";
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> options(
        PQconninfoParse(database.c_str(), &error), PQconninfoFree);
    if (!options) {
        std::string why = error ? error : "not a connection string";
        PQfreemem(error);
        while (!why.empty() && why.back() == '\n')
            why.pop_back();
        return "the database is not a connection string libpq reads: " + why;
    }
    // The option array ends at an entry with a null keyword. Only a password written in the string
    // itself is seen here, not one in a service file.
    for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o)
        if (std::string(o->keyword) == "password" && o->val != nullptr && *o->val != '\0')
            return "the database holds a password: passwords go into ~/.pgpass or the "
                   "service file (pg_service.conf), never into Halvik's files";
    return {};
}

// A missing file gives nullopt (no site configured). Any other problem throws a SiteError naming
// the file and, where known, the line.
std::optional<SiteConfig> LoadSiteConfig(const fs::path& path) {
    std::error_code error;
    // If existence cannot be checked, it goes on, and parse_file reports why the file cannot be
    // read.
    if (!fs::exists(path, error) && !error)
        return std::nullopt;
    const std::string shown = EscapedName(path.string());
    toml::table table;
    try {
        table = toml::parse_file(path.string());
    } catch (const toml::parse_error& e) {
        throw SiteError(shown + ", line " + std::to_string(e.source().begin.line) + ": " +
                        std::string(e.description()));
    }
    SiteConfig config;
    for (const auto& [key, node] : table) {
        const std::string name(key.str());
        const std::string where =
            shown + ", line " + std::to_string(node.source().begin.line) + ": ";
        if (name != "database" && name != "site")
            throw SiteError(where + "'" + EscapedName(name) +
                            "' is not a setting of site.toml (database, site)");
        const auto text = node.value<std::string>();
        if (!text)
            throw SiteError(where + name + " must be a text in quotes");
        (name == "database" ? config.database : config.site) = *text;
        const std::string problem =
            name == "database" ? DatabaseProblem(*text) : SiteNameProblem(*text);
        if (!problem.empty())
            throw SiteError(where + problem);
    }
    // An empty text was already refused by the checks above, so an empty field here means the key
    // was absent.
    if (config.database.empty())
        throw SiteError(shown +
                        ": database is missing (for example database = \"service=halvik\")");
    if (config.site.empty())
        throw SiteError(shown +
                        ": site is missing (this computer's site, for example site = "
                        "\"north\")");
    return config;
}

}  // namespace halvik
