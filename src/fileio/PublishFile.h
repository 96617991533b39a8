// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string_view>

namespace halvik {

// Puts a new file `path` with the bytes `text` in place without ever replacing a file of that
// name, for several writers (processes, computers on a shared folder) that may race for it.
//
// The bytes go to a temporary file beside `path` (".NAME.TAG.tmp"), which is synced and then
// given the name with renameat2(RENAME_NOREPLACE); where the file system does not offer that,
// with link(2) (then the temporary name is removed); where links are refused too, with an
// O_CREAT|O_EXCL create of the name itself. The folder is synced after. Returns false, with
// nothing left behind, when `path` already exists: the caller lost the race. Throws
// OutputFileError (naming `path`) for any other failure, with no file left behind.
bool PublishNewFile(const std::filesystem::path& path, std::string_view text);

}  // namespace halvik
