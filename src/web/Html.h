// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace halvik::web {

// Texts put into a page and read from a request. Every text that reaches a page from a record,
// profile, host, role or comment goes through HtmlEscaped, inside an element or an attribute.

// `text` fit for HTML element content and quoted attribute values: & < > " ' as character
// references; control characters (but tab and line feed) and bytes that are not UTF-8 as U+FFFD,
// so that nothing a record holds can change how the page is read.
std::string HtmlEscaped(std::string_view text);

// A request's form or query that cannot be read. what() says why, for a 400 page.
class FormError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The percent-decoded `text` ('+' as a space where `plusIsSpace`, as forms send it). Throws
// FormError for a '%' not followed by two hex digits or a result that is not UTF-8.
std::string UrlDecoded(std::string_view text, bool plusIsSpace);

// `text` percent-encoded for a path segment or query value: letters, digits and -._~ stay.
std::string UrlEncoded(std::string_view text);

// The fields of an application/x-www-form-urlencoded body or a query string. Throws FormError
// for a field given twice (a form never does; a forged one might, to confuse a check), a name
// or value that does not decode, or more than `maxFields` fields.
std::map<std::string, std::string> ParseForm(std::string_view body, std::size_t maxFields = 64);

}  // namespace halvik::web
