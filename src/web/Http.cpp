// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/Http.h"

#include "web/Html.h"

namespace halvik::web {

// "" and "/" both give one empty segment, and "//a" gives "" and "a". Only one leading slash is
// removed.
std::vector<std::string> PathSegments(std::string_view path) {
    std::vector<std::string> segments;
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    while (true) {
        const std::size_t slash = path.find('/');
        segments.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

void Router::Add(std::string method, std::string pattern, int route) {
    routes_.push_back({std::move(method), PathSegments(pattern), route});
}

Router::Found Router::Match(std::string_view method, std::string_view path, int& route,
                            std::vector<std::string>& parameters) const {
    const std::vector<std::string> segments = PathSegments(path);
    Found found = Found::NoPath;
    for (const Route& candidate : routes_) {
        // The segment counts must be equal, so "/a/b/" (three segments) never matches the pattern
        // "/a/b".
        if (candidate.segments.size() != segments.size())
            continue;
        std::vector<std::string> values;
        bool match = true;
        for (std::size_t i = 0; i < segments.size() && match; ++i) {
            // A "{}" segment refuses an empty segment, so "/record//report.pdf" matches no route.
            if (candidate.segments[i] == "{}") {
                match = !segments[i].empty();
                values.push_back(segments[i]);
            } else {
                match = candidate.segments[i] == segments[i];
            }
        }
        if (!match)
            continue;
        // The method is compared only once the path matches. A later route with the same path and
        // the right method can still win, so WrongMethod is returned only when none does. Among
        // matching routes, the first one added wins.
        if (candidate.method != method) {
            found = Found::WrongMethod;
            continue;
        }
        route = candidate.id;
        // `route` and `parameters` are written only when a route is found; otherwise they keep
        // what the caller passed.
        parameters = std::move(values);
        return Found::Route;
    }
    return found;
}

std::map<std::string, std::string> ParseCookies(std::string_view header) {
    std::map<std::string, std::string> cookies;
    while (!header.empty()) {
        const std::size_t end = header.find(';');
        std::string_view pair = header.substr(0, end);
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
        // Only spaces are trimmed, not tabs. Pairs without '=' or with an empty name are dropped,
        // and emplace keeps a name's first value.
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        while (!pair.empty() && pair.back() == ' ')
            pair.remove_suffix(1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue;
        cookies.emplace(std::string(pair.substr(0, equals)), std::string(pair.substr(equals + 1)));
    }
    return cookies;
}

HttpResponse MessagePage(int status, const std::string& title, const std::string& message) {
    HttpResponse response;
    response.status = status;
    // The title appears twice and is escaped both times, like the message, so no text from the
    // caller can add markup to the page.
    response.body =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
        HtmlEscaped(title) +
        " – Halvik</title><link rel=\"stylesheet\" href=\"/style.css\"></head><body><main><h1>" +
        HtmlEscaped(title) + "</h1><p class=\"message\">" + HtmlEscaped(message) +
        "</p><p><a href=\"/\">Sites and cards</a></p></main></body></html>\n";
    return response;
}

}  // namespace halvik::web
