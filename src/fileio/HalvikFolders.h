// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace halvik {

// Halvik's folder under one of the user's base folders: `$VARIABLE/halvik` when the variable
// holds an absolute path (a relative one is ignored, as the XDG base-directory rules say), else
// `$HOME/UNDER_HOME/halvik`, else `./UNDER_HOME/halvik` without a home. Only works out the path.
std::filesystem::path HalvikFolder(const char* variable, const char* underHome);

// $XDG_CONFIG_HOME/halvik or ~/.config/halvik: profiles, reasons, the site's settings.
inline std::filesystem::path HalvikConfigFolder() {
    return HalvikFolder("XDG_CONFIG_HOME", ".config");
}
// $XDG_CACHE_HOME/halvik or ~/.cache/halvik: what can be built again (the records index).
inline std::filesystem::path HalvikCacheFolder() {
    return HalvikFolder("XDG_CACHE_HOME", ".cache");
}
// $XDG_DATA_HOME/halvik or ~/.local/share/halvik: the records.
inline std::filesystem::path HalvikDataFolder() {
    return HalvikFolder("XDG_DATA_HOME", ".local/share");
}

}  // namespace halvik
