// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journal/Reasons.h"
#include "sitestore/PgConnection.h"
#include "web/Http.h"
#include "web/Sessions.h"
#include "web/SiteData.h"

namespace halvik::web {

struct WebAppSettings {
    bool tls = false;  // cookies marked Secure (served over TLS, here or by a proxy)
    std::chrono::seconds idleTimeout{15 * 60};
    std::optional<std::filesystem::path> profiles;
    std::vector<ReasonCode> reasons = DefaultReasons();
};

// The pages of halvik-web, independent of the HTTP server library: a request in, a response out.
// Everything a person sees is read through their own database connection, opened at sign-in.
class WebApp {
  public:
    // Opens a person's connection with their role and password; throws SiteError when the
    // server refuses them or cannot be reached.
    using Connector =
        std::function<std::unique_ptr<PgConnection>(const std::string&, const std::string&)>;
    WebApp(WebAppSettings settings, Connector connect);

    HttpResponse Handle(const HttpRequest& request);
    SessionStore& sessions() { return sessions_; }

  private:
    using Params = std::vector<std::string>;
    HttpResponse SignInPage(const std::string& problem, int status = 200);
    HttpResponse SignIn(const HttpRequest& request);
    HttpResponse SignOut(const HttpRequest& request, Session& session);
    HttpResponse Overview(Session& session);
    HttpResponse Excursions(Session& session);
    HttpResponse RecordPage(Session& session, const std::string& digest,
                            const std::string& notice = {}, int status = 200);
    // The record an entry form names, read afresh into `view`; or the page saying why it takes
    // no entry (not found for this role, changed after its download, a journal failing its
    // check).
    std::optional<HttpResponse> RecordForEntry(Session& session, const std::string& digest,
                                               std::optional<RecordView>& view);
    HttpResponse Acknowledge(Session& session, const std::string& digest,
                             const std::map<std::string, std::string>& form);
    HttpResponse SignOff(Session& session, const std::string& digest,
                         const std::map<std::string, std::string>& form);
    // The entry forms of a record page.
    std::string EntryForms(const Session& session, const std::string& digest,
                           const RecordView& view) const;
    HttpResponse ReportDownload(Session& session, const std::string& digest);
    HttpResponse RecordDownload(Session& session, const std::string& digest);
    // The session a request's cookie names, or nothing (signed out, unknown or idle too long).
    std::shared_ptr<Session> SessionOf(const HttpRequest& request);
    // The head of a page: title, navigation with the role and the sign-out form.
    std::string PageStart(const Session& session, const std::string& title) const;
    std::string CookieAttributes() const;

    WebAppSettings settings_;
    Connector connect_;
    SessionStore sessions_;
    Router router_;
};

// The style sheet of the pages.
const std::string& StyleSheet();

}  // namespace halvik::web
