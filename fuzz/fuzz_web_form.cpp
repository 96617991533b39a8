// SPDX-License-Identifier: GPL-3.0-or-later
// What a browser (or anyone on the network) sends halvik-web, on arbitrary bytes: the form body
// and query parser, the cookie header parser and the path's segments never crash or read past
// their input; every text they give back, escaped for a page, holds no markup character and is
// UTF-8; an encoded text decodes back to itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "records/Record.h"
#include "web/Html.h"
#include "web/Http.h"

using namespace halvik;

namespace {

void CheckEscaped(std::string_view text) {
    const std::string escaped = web::HtmlEscaped(text);
    FUZZ_CHECK(escaped.find_first_of("<>\"'") == std::string::npos);
    FUZZ_CHECK(IsUtf8(escaped));
    for (const char c : escaped)
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CheckEscaped(input);
    try {
        for (const auto& [name, value] : web::ParseForm(input)) {
            FUZZ_CHECK(IsUtf8(name) && IsUtf8(value));
            CheckEscaped(value);
            FUZZ_CHECK(web::UrlDecoded(web::UrlEncoded(value), true) == value);
        }
    } catch (const web::FormError&) {
        // Refused with a reason: what a bad form gets.
    }
    for (const auto& [name, value] : web::ParseCookies(input)) {
        FUZZ_CHECK(!name.empty());
        FUZZ_CHECK(name.find(';') == std::string::npos && value.find(';') == std::string::npos);
    }
    web::Router router;
    router.Add("GET", "/record/{}", 1);
    int route = 0;
    std::vector<std::string> parameters;
    if (router.Match("GET", input, route, parameters) == web::Router::Found::Route)
        FUZZ_CHECK(parameters.size() == 1 && !parameters[0].empty() &&
                   parameters[0].find('/') == std::string::npos);
    return 0;
}
