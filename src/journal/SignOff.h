// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

#include "journal/Journal.h"

namespace halvik {

// Signing a record off, and the optional check of the signer's own login password that turns a
// sign-off into an electronic signature (docs/journal-format.md, "sign-off").

// The PAM service a password is checked under: /etc/pam.d/halvik, which the package installs.
inline constexpr const char* kPasswordService = "halvik";

// What Halvik's config file says about sign-offs:
//     [signoff]
//     require_password = true   # a sign-off asks for the signer's login password
struct SignOffSettings {
    bool requirePassword = false;
};

// $XDG_CONFIG_HOME/halvik/config.toml (an absolute $XDG_CONFIG_HOME only), else
// ~/.config/halvik/config.toml. Only works out the path.
std::filesystem::path HalvikConfigFilePath();

// The settings from `path`; a missing file gives the defaults. Other tables of the file are left
// to their readers. Throws JournalError naming the file (and line) for a file that cannot be
// read or is not TOML, and for a [signoff] key that is unknown or of the wrong type: when the
// file cannot say whether a password is wanted, no sign-off is written without one.
SignOffSettings LoadSignOffSettings(const std::filesystem::path& path = HalvikConfigFilePath());

enum class PasswordVerdict {
    Accepted,     // the password is the account's login password
    Refused,      // it is not (or the account may not sign in now)
    Unavailable,  // the check could not be made (no PAM service, no account database)
};

struct PasswordCheck {
    PasswordVerdict verdict = PasswordVerdict::Refused;
    std::string reason;  // for Refused and Unavailable: a sentence for the user
    bool accepted() const { return verdict == PasswordVerdict::Accepted; }
};

// Asks PAM, under the service kPasswordService, whether `password` is the login password of
// `account` (authentication, then the account's own check: not expired or locked). PAM's
// questions are answered from memory: a hidden prompt with the password, any other question
// with a refusal. An empty password is refused without asking. `password` is wiped (its whole
// buffer overwritten, then emptied) before this returns, whatever the outcome.
PasswordCheck CheckOwnPassword(const std::string& account, std::string& password);

// Overwrites the whole buffer of `secret` and empties it.
void WipeSecret(std::string& secret);

// A sign-off that was refused because the password was missing, wrong or could not be checked.
class SignOffRefused : public JournalError {
  public:
    explicit SignOffRefused(const std::string& message) : JournalError(message) {}
};

// Appends a sign-off with `meaning` ("reviewed" or "approved") and `comment` to the journal in
// `folder` of the record with digest `recordDigest`, signed by CurrentSigner() at the system
// clock's time. With `settings.requirePassword`, `password` (nullptr: none given) must be the
// signer's own login password (CheckOwnPassword for the signer's account); otherwise
// SignOffRefused is thrown and nothing is appended. A password given without the requirement
// is checked all the same. The entry's password_checked is "yes" exactly when a password was
// accepted. `*password` is wiped. Throws JournalError as AppendEntry does.
JournalEntry AppendSignOff(const std::filesystem::path& folder, const std::string& recordDigest,
                           const std::string& meaning, const std::string& comment,
                           std::string* password, const SignOffSettings& settings);

}  // namespace halvik
