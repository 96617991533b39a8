// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvik::web {

// A request as the pages see it, whatever server library carried it.
struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string path;    // decoded, without the query
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> cookies;
    std::string contentType;
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Requests by method and path pattern: "/record/{}/report.pdf" matches a path whose segments
// are the pattern's, a "{}" segment matching any one non-empty segment.
class Router {
  public:
    enum class Found { Route, WrongMethod, NoPath };
    void Add(std::string method, std::string pattern, int route);
    // Route: `route` is the matching route's number and `parameters` the path's "{}" segments
    // in order. WrongMethod: the path is known but not with this method.
    Found Match(std::string_view method, std::string_view path, int& route,
                std::vector<std::string>& parameters) const;

  private:
    struct Route {
        std::string method;
        std::vector<std::string> segments;
        int id = 0;
    };
    std::vector<Route> routes_;
};

// The path's segments between '/': "/a/b/" gives "a", "b", "".
std::vector<std::string> PathSegments(std::string_view path);

// The cookies of a Cookie header ("a=1; b=2"); a name given twice keeps its first value.
std::map<std::string, std::string> ParseCookies(std::string_view header);

// A page saying `message` with `status` ("Not found", 404).
HttpResponse MessagePage(int status, const std::string& title, const std::string& message);

}  // namespace halvik::web
