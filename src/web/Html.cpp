// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/Html.h"

#include "records/Record.h"

namespace halvik::web {

namespace {

// The length of the well-formed UTF-8 sequence at `text[at]`, or 0.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    // Lead bytes are sorted by the length they announce: 0x80 to 0xc1 (continuation bytes and the
    // two overlong leads) and 0xf5 and above get 0 at once.
    const auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    if (byte < 0x80)
        return 1;
    if (byte >= 0xc2 && byte <= 0xdf)
        length = 2;
    else if (byte >= 0xe0 && byte <= 0xef)
        length = 3;
    else if (byte >= 0xf0 && byte <= 0xf4)
        length = 4;
    else
        return 0;
    // A sequence cut short by the end of the text counts as malformed, so the caller replaces only
    // its lead byte and goes on from the next byte.
    if (at + length > text.size())
        return 0;
    return IsUtf8(text.substr(at, length)) ? length : 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string HtmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        const std::size_t length = Utf8Length(text, at);
        // One bad byte becomes one U+FFFD and only that byte is consumed. For "\xC3" followed by
        // 'A' the result is U+FFFD then "A", because 'A' is judged again on its own.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        // Multi-byte characters are copied whole. Every byte in them is 0x80 or above, so none can
        // be one of the ASCII characters escaped below.
        if (length > 1) {
            out.append(text.substr(at, length));
            at += length;
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            // Only tab and line feed pass. A carriage return falls to the default branch and
            // becomes U+FFFD.
            case '\t':
            case '\n':
                out += c;
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    out += "\xEF\xBF\xBD";
                else
                    out += c;
        }
        ++at;
    }
    return out;
}

std::string UrlDecoded(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '+' && plusIsSpace) {
            out += ' ';
        } else if (c == '%') {
            // Both hex digits must lie inside the text: "a%4" throws, while "a%41" decodes to
            // "aA".
            const bool both = at + 2 < text.size();
            const int high = both ? HexValue(text[at + 1]) : -1;
            const int low = both ? HexValue(text[at + 2]) : -1;
            if (high < 0 || low < 0)
                throw FormError("a '%' without two hex digits after it");
            // Bytes are decoded one at a time and UTF-8 is checked only once, after the loop. That
            // lets "%C3%A9" through, though neither byte is UTF-8 on its own.
            out += static_cast<char>(high * 16 + low);
            // The loop's own ++at steps past the second hex digit.
            at += 2;
        } else {
            out += c;
        }
    }
    if (!IsUtf8(out))
        throw FormError("a text that is not UTF-8");
    return out;
}

std::string UrlEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only these unreserved characters stay as they are. Everything else is encoded, '/' and
        // space included, so "a b/c" gives "a%20b%2Fc".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

std::map<std::string, std::string> ParseForm(std::string_view body, std::size_t maxFields) {
    std::map<std::string, std::string> fields;
    while (!body.empty()) {
        const std::size_t end = body.find('&');
        const std::string_view pair = body.substr(0, end);
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        // Empty pairs, as in "a=1&&b=2" or after a trailing '&', are skipped and do not count
        // towards maxFields.
        if (pair.empty())
            continue;
        const std::size_t equals = pair.find('=');
        std::string name = UrlDecoded(pair.substr(0, equals), true);
        // A pair without '=' is a name with an empty value. "flag" and "flag=" therefore give the
        // same field, and both together throw as a field given twice.
        std::string value = equals == std::string_view::npos
                                ? std::string()
                                : UrlDecoded(pair.substr(equals + 1), true);
        // The count is checked before the new field is added, so exactly maxFields fields are
        // accepted and the next one throws.
        if (fields.size() >= maxFields)
            throw FormError("too many fields");
        if (!fields.emplace(std::move(name), std::move(value)).second)
            throw FormError("a field given twice");
    }
    return fields;
}

}  // namespace halvik::web
