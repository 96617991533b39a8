// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// PAM's test wrapper (Debian's libpam-wrapper): the sign-off tests check a password through it,
// with a service folder and a password file of the test's own, never the machine's PAM
// configuration or accounts. The wrapper must be preloaded, so each test runs a child process.

namespace halvik::testing {

inline constexpr const char* kPamWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
inline constexpr const char* kPamMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";
// In a sanitizer build the preloaded wrapper comes before the sanitizer's runtime, and the
// wrapper's deep binding would hide the sanitizer's interceptors from PAM. Debian's 1.1.4 reads
// UID_WRAPPER_DISABLE_DEEPBIND for it; later releases read PAM_WRAPPER_DISABLE_DEEPBIND.
inline constexpr const char* kUnderSanitizers =
    " PAM_WRAPPER_DISABLE_DEEPBIND=1 UID_WRAPPER_DISABLE_DEEPBIND=1"
    " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0";

}  // namespace halvik::testing
