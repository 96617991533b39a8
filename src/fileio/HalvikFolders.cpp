// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/HalvikFolders.h"

#include <cstdlib>
#include <string>

namespace halvik {

std::filesystem::path HalvikFolder(const char* variable, const char* underHome) {
    const char* base = std::getenv(variable);
    // An unset, empty or relative value falls through to the home-based path.
    if (base && base[0] == '/')
        return std::filesystem::path(base) / "halvik";
    const char* home = std::getenv("HOME");
    // An unset or empty HOME gives a relative path, for example ./.cache/halvik.
    const std::string start = home && home[0] != '\0' ? home : ".";
    return std::filesystem::path(start) / underHome / "halvik";
}

}  // namespace halvik
