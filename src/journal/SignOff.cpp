// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/SignOff.h"

#include <security/pam_appl.h>
#include <string.h>  // explicit_bzero

#include <toml++/toml.h>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fileio/HalvikFolders.h"
#include "journal/ReviewState.h"
#include "records/Record.h"

namespace halvik {

namespace {

namespace fs = std::filesystem;

// Caps the config file at 256 KiB, so LoadSignOffSettings refuses an oversized file before reading
// any of it into memory.
constexpr std::uintmax_t kMaxConfigFileSize = 256 * 1024;

// Always throws, naming the escaped path and the line toml++ reports, so parse errors and bad
// [signoff] keys read alike to the user.
[[noreturn]] void RefuseConfig(const fs::path& path, const toml::source_region& where,
                               const std::string& what) {
    throw JournalError("The config file " + EscapedName(path.string()) + ", line " +
                       std::to_string(where.begin.line) + ": " + what + ".");
}

// What the conversation answers from: the password, and PAM's own messages for the user.
struct Conversation {
    // Points at the caller's password string, which must outlive the PAM handle; Converse only
    // copies from it.
    const std::string* password = nullptr;
    // PAM's error and info texts, escaped and joined by spaces; CheckOwnPassword appends them to a
    // reason only when the password was not accepted.
    std::string messages;
};

// Zeroes each answer before freeing it, because an answer may be a copy of the password; it frees
// the array itself too, so it serves only on paths where the replies are not handed to PAM.
void FreeReplies(pam_response* replies, int count) {
    for (int i = 0; i < count; ++i)
        if (replies[i].resp != nullptr) {
            explicit_bzero(replies[i].resp, ::strlen(replies[i].resp));
            std::free(replies[i].resp);
        }
    std::free(replies);
}

// PAM's questions answered from memory: the password for a hidden prompt, nothing for a shown
// message; a question that wants a visible answer (a user name, a code) is refused, as Halvik
// has nothing else to give.
int Converse(int count, const pam_message** messages, pam_response** replies, void* data) {
    // A count outside PAM's limit, or a missing array, is refused before anything is allocated.
    if (count <= 0 || count > PAM_MAX_NUM_MSG || messages == nullptr || replies == nullptr)
        return PAM_CONV_ERR;
    auto* conversation = static_cast<Conversation*>(data);
    // calloc leaves every resp null, so FreeReplies can free an array that is only partly filled
    // when a later message fails.
    auto* answers =
        static_cast<pam_response*>(std::calloc(std::size_t(count), sizeof(pam_response)));
    if (answers == nullptr)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const pam_message* message = messages[i];
        switch (message->msg_style) {
            case PAM_PROMPT_ECHO_OFF:
                // Each hidden prompt gets its own heap copy, because PAM takes ownership of the
                // replies and frees them.
                answers[i].resp = ::strdup(conversation->password->c_str());
                if (answers[i].resp == nullptr) {
                    FreeReplies(answers, count);
                    return PAM_BUF_ERR;
                }
                break;
            case PAM_ERROR_MSG:
            case PAM_TEXT_INFO:
                // Stops collecting once about 1024 characters are held; the last message added may
                // run past that.
                if (message->msg != nullptr && conversation->messages.size() < 1024)
                    conversation->messages +=
                        (conversation->messages.empty() ? "" : " ") + EscapedName(message->msg);
                break;
            // A prompt wanting a visible answer, or any unknown style, refuses the whole
            // conversation and frees every answer made so far.
            default:
                FreeReplies(answers, count);
                return PAM_CONV_ERR;
        }
    }
    *replies = answers;
    return PAM_SUCCESS;
}

}  // namespace

fs::path HalvikConfigFilePath() {
    return HalvikConfigFolder() / "config.toml";
}

SignOffSettings LoadSignOffSettings(const fs::path& path) {
    SignOffSettings settings;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status))
        return settings;
    const std::string name = EscapedName(path.string());
    if (!fs::is_regular_file(status))
        throw JournalError("The config file " + name + " is not a regular file.");
    if (fs::file_size(path, error) > kMaxConfigFileSize)
        throw JournalError("The config file " + name + " is larger than " +
                           std::to_string(kMaxConfigFileSize) + " bytes.");
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // The whole file is read into one string before parsing; the state of the ifstream, not the
    // copy, decides whether it was read.
    text << file.rdbuf();
    if (!file)
        throw JournalError("The config file " + name + " cannot be read.");
    toml::table table;
    try {
        table = toml::parse(text.str(), path.string());
    } catch (const toml::parse_error& e) {
        RefuseConfig(path, e.source(), std::string(e.description()));
    }
    // No [signoff] table gives the defaults; other tables are not looked at.
    const toml::node* signoff = table.get("signoff");
    if (signoff == nullptr)
        return settings;
    const toml::table* section = signoff->as_table();
    if (section == nullptr)
        RefuseConfig(path, signoff->source(), "signoff is not a table ([signoff])");
    // Every key must be require_password and boolean; the last such key read sets the setting.
    for (const auto& [key, value] : *section) {
        if (key.str() != "require_password")
            RefuseConfig(path, value.source(),
                         "unknown key \"" + EscapedName(std::string(key.str())) +
                             "\" in [signoff] (it takes require_password)");
        if (!value.is_boolean())
            RefuseConfig(path, value.source(), "require_password is not true or false");
        settings.requirePassword = value.as_boolean()->get();
    }
    return settings;
}

// Grows the string to its capacity first, so that bytes left past the current size by earlier,
// longer contents are zeroed too; clear keeps the buffer but marks it empty.
void WipeSecret(std::string& secret) {
    secret.resize(secret.capacity());
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

PasswordCheck CheckOwnPassword(const std::string& account, std::string& password) {
    // The destructor wipes the password on every exit, including an early return and an exception
    // from building a reason.
    struct Wiper {
        std::string& secret;
        ~Wiper() { WipeSecret(secret); }
    } wiper{password};
    PasswordCheck check;
    if (password.empty()) {
        check.reason = "No password was given.";
        return check;
    }
    // c_str would cut the password at the NUL, so PAM would be asked about a different, shorter
    // password.
    if (password.find('\0') != std::string::npos) {
        check.reason = "The password holds a NUL character, which no login password has.";
        return check;
    }
    Conversation conversation{&password, {}};
    const pam_conv conv{Converse, &conversation};
    pam_handle_t* handle = nullptr;
    // A failed pam_start may leave no handle, and pam_strerror and pam_end are used only with one.
    int status = ::pam_start(kPasswordService, account.c_str(), &conv, &handle);
    if (status != PAM_SUCCESS) {
        check.verdict = PasswordVerdict::Unavailable;
        check.reason = std::string("The password cannot be checked: PAM did not start (") +
                       (handle != nullptr ? ::pam_strerror(handle, status) : "no handle") + ").";
        if (handle != nullptr)
            ::pam_end(handle, status);
        return check;
    }
    // The account check runs only after authentication succeeds. For example, a correct password
    // on an expired account ends as PAM_ACCT_EXPIRED and is refused.
    status = ::pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
    if (status == PAM_SUCCESS)
        status = ::pam_acct_mgmt(handle, PAM_DISALLOW_NULL_AUTHTOK);
    // These codes mean the password or account was turned down; anything else, such as a missing
    // service, counts as Unavailable.
    switch (status) {
        case PAM_SUCCESS:
            check.verdict = PasswordVerdict::Accepted;
            break;
        case PAM_AUTH_ERR:
        case PAM_USER_UNKNOWN:
        case PAM_MAXTRIES:
        case PAM_PERM_DENIED:
        case PAM_ACCT_EXPIRED:
        case PAM_NEW_AUTHTOK_REQD:
        case PAM_CONV_ERR:
            check.verdict = PasswordVerdict::Refused;
            check.reason = "The password of the account " + EscapedName(account) +
                           " was not accepted (" + ::pam_strerror(handle, status) + ").";
            break;
        default:
            check.verdict = PasswordVerdict::Unavailable;
            check.reason = std::string("The password cannot be checked (") +
                           ::pam_strerror(handle, status) + "; is the PAM service \"" +
                           kPasswordService + "\" installed?).";
            break;
    }
    if (!check.accepted() && !conversation.messages.empty())
        check.reason += " PAM said: " + conversation.messages;
    ::pam_end(handle, status);
    return check;
}

JournalEntry AppendSignOff(const fs::path& folder, const std::string& recordDigest,
                           const std::string& meaning, const std::string& comment,
                           std::string* password, const SignOffSettings& settings) {
    // Gives the Wiper a string to bind when no password was passed, so the wipe runs either way.
    std::string none;
    std::string& secret = password != nullptr ? *password : none;
    struct Wiper {
        std::string& secret;
        ~Wiper() { WipeSecret(secret); }
    } wiper{secret};
    // Built first so a wrong meaning is refused before PAM is asked; password_checked is set on a
    // copy below.
    const NewEntry draft = SignOffEntry(meaning, comment, false);  // refuses a wrong meaning first
    const Signer signer = CurrentSigner();
    bool checked = false;
    // A given password is checked even when the settings do not require one, and a refusal then
    // stops the sign-off.
    if (password != nullptr) {
        const PasswordCheck check = CheckOwnPassword(signer.account, secret);
        if (!check.accepted())
            throw SignOffRefused(check.reason + " Nothing is added to the journal.");
        checked = true;
    } else if (settings.requirePassword) {
        throw SignOffRefused(
            "A sign-off needs your login password here (signoff.require_password in " +
            EscapedName(HalvikConfigFilePath().string()) + "). Nothing is added to the journal.");
    }
    NewEntry entry = draft;
    entry.fields["password_checked"] = checked ? "yes" : "no";
    // The time is floored to whole seconds.
    return AppendEntry(folder, recordDigest, entry, signer, [] {
        return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    });
}

}  // namespace halvik
