// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/WebApp.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "Version.h"
#include "journal/JournalActions.h"
#include "journal/ReviewState.h"
#include "library/RecordFacts.h"
#include "records/Record.h"
#include "shown/ShownReadings.h"
#include "sitestore/SiteJournal.h"
#include "web/Html.h"
#include "web/SiteData.h"
#include "web/SvgChart.h"

namespace halvik::web {

namespace {

// These are route ids: the constructor registers each with its method and path, and Handle
// dispatches on the id the router returns.
enum RouteId {
    kStyle,
    kSignInPage,
    kSignIn,
    kSignOut,
    kOverview,
    kExcursions,
    kRecord,
    kReport,
    kRecordFile,
    kAcknowledge,
    kSignOff,
};

// The session cookie carries the session's token; the sign-in cookie carries the one-off token
// that each sign-in form also holds in a hidden field.
constexpr const char* kSessionCookie = "halvik_session";
constexpr const char* kSignInCookie = "halvik_signin";

// A short name for HtmlEscaped, used on the text put into the pages.
std::string E(std::string_view text) {
    return HtmlEscaped(text);
}

// One decimal, with a point in any locale.
std::string Decimal(double value) {
    // to_chars ignores the locale, so the point never becomes a comma; 21.46 gives "21.5". A value
    // too long for 48 characters in fixed notation gives "?", and -0.0 becomes 0.0.
    char text[48];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    if (error != std::errc())
        return "?";
    std::string out(text, end);
    return out == "-0.0" ? "0.0" : out;
}

std::string UnitSymbol(TemperatureUnit unit) {
    // Any unit other than Fahrenheit is shown as °C.
    return unit == TemperatureUnit::Fahrenheit ? "°F" : "°C";
}

std::string TimeText(std::optional<std::int64_t> seconds) {
    // A missing time shows as "-"; any other is epoch seconds shown through UtcTimeText.
    if (!seconds)
        return "-";
    return UtcTimeText(std::chrono::sys_seconds(std::chrono::seconds(*seconds)));
}

const char* StageClass(ReviewStage stage) {
    // The names match the stylesheet's .stage selectors; a value outside the switch falls back to
    // "open".
    switch (stage) {
        case ReviewStage::Open:
            return "open";
        case ReviewStage::Acknowledged:
            return "acknowledged";
        case ReviewStage::Closed:
            return "closed";
        case ReviewStage::JournalFault:
            return "fault";
    }
    return "open";
}

std::string StageCell(ReviewStage stage) {
    return std::string("<td class=\"stage ") + StageClass(stage) + "\">" + ReviewStageText(stage) +
           "</td>";
}

HttpResponse Redirect(const std::string& to) {
    // Status 303 makes the browser fetch the target with GET, so reloading after a form does not
    // send it again; the body link serves clients that do not follow redirects.
    HttpResponse response;
    response.status = 303;
    response.headers.emplace_back("Location", to);
    response.body = "<!DOCTYPE html>\n<a href=\"" + E(to) + "\">continue</a>\n";
    return response;
}

std::string RecordLink(const std::string& digest, const std::string& text) {
    return "<a href=\"/record/" + E(digest) + "\">" + E(text) + "</a>";
}

// Closes the main, body and html elements that PageStart and SignInPage open.
std::string PageEnd() {
    return "</main></body></html>\n";
}

}  // namespace

const std::string& StyleSheet() {
    // Built once, on the first call, and served unchanged for /style.css; its selectors match the
    // class names the pages write.
    static const std::string css = R"css(
body { font-family: "DejaVu Sans", sans-serif; margin: 0; color: #1d2330; background: #f6f7f9; }
header { background: #1f3b57; color: #fff; padding: 0.6em 1.2em; display: flex; gap: 1.5em;
         align-items: center; }
header a { color: #fff; text-decoration: none; font-weight: bold; }
header .who { margin-left: auto; }
header form { display: inline; }
main { padding: 1em 1.2em; max-width: 78em; }
h1 { font-size: 1.4em; } h2 { font-size: 1.15em; margin-top: 1.6em; }
table { border-collapse: collapse; background: #fff; margin: 0.4em 0; }
th, td { border: 1px solid #ccd3dc; padding: 0.3em 0.6em; text-align: left; vertical-align: top; }
th { background: #e9edf2; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
.digest { font-family: "DejaVu Sans Mono", monospace; word-break: break-all; }
.stage.open, .verdict-ALARM { color: #a3170f; font-weight: bold; }
.stage.acknowledged { color: #8a5a00; font-weight: bold; }
.stage.closed, .verdict-OK { color: #1d6b2c; font-weight: bold; }
.stage.fault, .problem { color: #fff; background: #a3170f; }
.message { padding: 0.6em; background: #fff3cd; border: 1px solid #e0c36b; }
.chart { background: #fff; border: 1px solid #ccd3dc; }
.chart .plot { fill: #fbfcfd; stroke: #ccd3dc; }
.chart .readings { stroke: #1f5fa8; stroke-width: 1; fill: none; }
.chart .limit { stroke: #a3170f; stroke-dasharray: 4 3; }
.chart .axis { font-size: 11px; fill: #444; }
form.entry { background: #fff; border: 1px solid #ccd3dc; padding: 0.6em; margin: 0.4em 0; }
form.entry label { display: block; margin: 0.3em 0; }
textarea { width: 32em; height: 4em; }
.comment { white-space: pre-wrap; }
.signin { max-width: 24em; margin: 4em auto; background: #fff; padding: 1.5em;
          border: 1px solid #ccd3dc; }
.signin label { display: block; margin: 0.6em 0; }
.signin input[type=text], .signin input[type=password] { width: 100%; }
)css";
    return css;
}

// The session store is made with the idle timeout alone, so its size limit and clock are the
// defaults. The "{}" part of a registered path is what Handle later reads from params.at(0) as the
// record's digest.
WebApp::WebApp(WebAppSettings settings, Connector connect)
    : settings_(std::move(settings)),
      connect_(std::move(connect)),
      sessions_(settings_.idleTimeout) {
    router_.Add("GET", "/style.css", kStyle);
    router_.Add("GET", "/signin", kSignInPage);
    router_.Add("POST", "/signin", kSignIn);
    router_.Add("POST", "/signout", kSignOut);
    router_.Add("GET", "/", kOverview);
    router_.Add("GET", "/excursions", kExcursions);
    router_.Add("GET", "/record/{}", kRecord);
    router_.Add("GET", "/record/{}/report.pdf", kReport);
    router_.Add("GET", "/record/{}/record.halvik", kRecordFile);
    router_.Add("POST", "/record/{}/acknowledge", kAcknowledge);
    router_.Add("POST", "/record/{}/signoff", kSignOff);
}

std::string WebApp::CookieAttributes() const {
    // HttpOnly and SameSite=Strict are always set; Secure is added only under TLS, so cookies
    // still reach a server on plain HTTP.
    return std::string("; Path=/; HttpOnly; SameSite=Strict") + (settings_.tls ? "; Secure" : "");
}

std::shared_ptr<Session> WebApp::SessionOf(const HttpRequest& request) {
    // No session cookie means no session; a cookie goes through Find, which also refuses expired
    // tokens and refreshes lastUsed.
    const auto cookie = request.cookies.find(kSessionCookie);
    if (cookie == request.cookies.end())
        return nullptr;
    return sessions_.Find(cookie->second);
}

HttpResponse WebApp::Handle(const HttpRequest& request) {
    // Steps run in a fixed order: route match, the pages that need no session, the session, the
    // form and its token for POST, the session lock, then the handler.
    int route = -1;
    std::vector<std::string> params;
    const Router::Found found = router_.Match(request.method, request.path, route, params);
    if (found == Router::Found::NoPath)
        return MessagePage(404, "Not found", "There is no such page.");
    if (found == Router::Found::WrongMethod)
        return MessagePage(405, "Not allowed", "This page does not take that kind of request.");
    // The stylesheet is served without a session so that the sign-in page is styled too.
    if (route == kStyle) {
        HttpResponse response;
        response.contentType = "text/css; charset=utf-8";
        response.body = StyleSheet();
        return response;
    }
    if (route == kSignInPage) {
        // Only whether "ended" appears in the query counts, not its value.
        const bool ended = request.query.count("ended") != 0;
        return SignInPage(ended ? "Your session has ended. Sign in again." : "");
    }
    // Sign-in comes before the session lookup: no session exists yet, and its token check uses the
    // sign-in cookie instead.
    if (route == kSignIn)
        return SignIn(request);

    const std::shared_ptr<Session> session = SessionOf(request);
    if (!session) {
        // A cookie that finds no session has expired or been removed, so the sign-in page says the
        // session ended; without a cookie it says nothing.
        const bool hadCookie = request.cookies.count(kSessionCookie) != 0;
        // A form sent without a session is refused with 403 rather than redirected, since a
        // redirect would drop what the form carried.
        if (request.method != "GET")
            return MessagePage(403, "Signed out",
                               "Your session has ended, so this form was not taken. Sign in "
                               "again and send it once more.");
        return Redirect(hadCookie ? "/signin?ended=1" : "/signin");
    }
    std::map<std::string, std::string> form;
    // Every POST that reaches here, sign-out included, must carry the session's own csrf value,
    // compared with SameSecret; the form is parsed before the session lock is taken.
    if (request.method == "POST") {
        try {
            form = ParseForm(request.body);
        } catch (const FormError& e) {
            return MessagePage(400, "Bad form",
                               std::string("The form could not be read: ") + e.what() + ".");
        }
        const auto token = form.find("csrf");
        if (token == form.end() || !SameSecret(token->second, session->csrf))
            return MessagePage(403, "Form refused",
                               "The form was refused: its security token is missing or wrong. "
                               "Open the page again and send the form from there.");
    }
    // The lock is held while the handler runs, so a session's connection serves one request at a
    // time; the local shared_ptr keeps the session, and its mutex, alive even if the handler
    // removes it from the store.
    std::lock_guard lock(session->mutex);
    try {
        switch (route) {
            case kSignOut:
                return SignOut(request, *session);
            case kOverview:
                return Overview(*session);
            case kExcursions:
                return Excursions(*session);
            case kRecord:
                return RecordPage(*session, params.at(0));
            case kReport:
                return ReportDownload(*session, params.at(0));
            case kRecordFile:
                return RecordDownload(*session, params.at(0));
            case kAcknowledge:
                return Acknowledge(*session, params.at(0), form);
            case kSignOff:
                return SignOff(*session, params.at(0), form);
            default:
                break;
        }
    } catch (const SiteError& e) {
        std::cerr << "halvik-web: " << session->role << ": " << e.what() << "\n";
        // A lost or broken connection ends the session, since every later request over it would
        // fail; other store errors keep the session and show the store's message.
        if (e.connectionLost() || (session->connection && session->connection->Broken())) {
            sessions_.Remove(session->token);
            return MessagePage(503, "Site store unreachable",
                               "The connection to the site store was lost. Sign in again when "
                               "it is back.");
        }
        return MessagePage(500, "Site store error",
                           std::string("The site store refused this: ") + e.what());
    } catch (const std::exception& e) {
        std::cerr << "halvik-web: " << session->role << ": " << e.what() << "\n";
        return MessagePage(500, "Error", e.what());
    }
    // Reached only for a route id that the switch has no case for.
    return MessagePage(404, "Not found", "There is no such page.");
}

HttpResponse WebApp::SignInPage(const std::string& problem, int status) {
    // A new token is made for every render and set both in the sign-in cookie and in the form's
    // hidden field; each render replaces the cookie, so only the form last served to this browser
    // passes.
    const std::string token = RandomToken();
    HttpResponse response;
    response.status = status;
    response.headers.emplace_back("Set-Cookie",
                                  std::string(kSignInCookie) + "=" + token + CookieAttributes());
    response.body =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Sign in – "
        "Halvik</title><link rel=\"stylesheet\" href=\"/style.css\"></head><body><main>"
        "<form class=\"signin\" method=\"post\" action=\"/signin\"><h1>Halvik site</h1>";
    if (!problem.empty())
        response.body += "<p class=\"message\" id=\"problem\">" + E(problem) + "</p>";
    response.body +=
        "<input type=\"hidden\" name=\"csrf\" value=\"" + token +
        "\"><label>Database role <input type=\"text\" name=\"role\" autocomplete=\"username\" "
        "required autofocus></label><label>Password <input type=\"password\" name=\"password\" "
        "autocomplete=\"current-password\" required></label><button type=\"submit\">Sign "
        "in</button></form>" +
        PageEnd();
    return response;
}

HttpResponse WebApp::SignIn(const HttpRequest& request) {
    std::map<std::string, std::string> form;
    try {
        // Parse and token failures render the sign-in page again, with a new token and the
        // matching status.
        form = ParseForm(request.body);
    } catch (const FormError& e) {
        return SignInPage(std::string("The form could not be read: ") + e.what() + ".", 400);
    }
    // The hidden field must equal the sign-in cookie; a missing cookie or field fails, as does a
    // form from an older render.
    const auto cookie = request.cookies.find(kSignInCookie);
    const auto token = form.find("csrf");
    if (cookie == request.cookies.end() || token == form.end() ||
        !SameSecret(cookie->second, token->second))
        return SignInPage(
            "The form was refused: its security token is missing or wrong. Sign "
            "in from this page.",
            403);
    // operator[] adds an empty value for a missing field, which the checks below refuse.
    const std::string role = form["role"];
    const std::string password = form["password"];
    // A role is 1 to 63 bytes with no control characters (below 0x20, or 0x7f); a password is 1 to
    // 1024 bytes.
    const bool roleFits =
        !role.empty() && role.size() <= 63 && std::none_of(role.begin(), role.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        });
    if (!roleFits || password.empty() || password.size() > 1024)
        return SignInPage("Give your database role and its password.", 400);
    std::unique_ptr<PgConnection> connection;
    try {
        // Opening a database connection with the role and password is the only check of the
        // sign-in; a SiteError from the connector counts as a refusal.
        connection = connect_(role, password);
    } catch (const SiteError& e) {
        // Why exactly goes to the server's log only: a page never tells a stranger whether a
        // role exists.
        std::cerr << "halvik-web: sign-in of " << EscapedExcerpt(role) << " refused: " << e.what()
                  << "\n";
        return SignInPage(
            "Sign-in failed: wrong role or password, or the site store cannot be "
            "reached.",
            401);
    }
    // A session is made only after the connection opens; the connection moves into it and lives as
    // long as the session does.
    const std::shared_ptr<Session> session = sessions_.Create(role, std::move(connection));
    HttpResponse response = Redirect("/");
    response.headers.emplace_back(
        "Set-Cookie", std::string(kSessionCookie) + "=" + session->token + CookieAttributes());
    // The sign-in cookie is cleared with an empty value and Max-Age=0, so its token cannot be sent
    // again.
    response.headers.emplace_back(
        "Set-Cookie", std::string(kSignInCookie) + "=" + CookieAttributes() + "; Max-Age=0");
    return response;
}

HttpResponse WebApp::SignOut(const HttpRequest&, Session& session) {
    // The session leaves the store at once; Handle's own shared_ptr keeps it until the response is
    // built. The cookie is expired as well.
    sessions_.Remove(session.token);
    HttpResponse response = Redirect("/signin");
    response.headers.emplace_back(
        "Set-Cookie", std::string(kSessionCookie) + "=" + CookieAttributes() + "; Max-Age=0");
    return response;
}

std::string WebApp::PageStart(const Session& session, const std::string& title) const {
    // The sign-out form in every page's header carries the session's csrf value, as each POST
    // needs; the role and title are escaped.
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + E(title) +
           " – Halvik</title><link rel=\"stylesheet\" href=\"/style.css\"></head><body><header>"
           "<a href=\"/\">Sites and cards</a><a href=\"/excursions\">Waiting for "
           "acknowledgement</a><span class=\"who\">Signed in as <b id=\"role\">" +
           E(session.role) +
           "</b></span><form method=\"post\" action=\"/signout\"><input type=\"hidden\" "
           "name=\"csrf\" value=\"" +
           E(session.csrf) +
           "\"><button type=\"submit\">Sign out</button></form></header><main><h1>" + E(title) +
           "</h1>";
}

HttpResponse WebApp::Overview(Session& session) {
    // Lines arrive sorted by site, so a new heading and table start whenever the site changes; the
    // front-line test opens the first table even when the first site's name is empty.
    PgConnection& c = *session.connection;
    const std::vector<CardLine> lines = CardLines(c);
    std::string body = PageStart(session, "Sites and cards");
    if (lines.empty())
        body += "<p>No records you may see are in the site store yet.</p>";
    std::string site;
    for (const CardLine& line : lines) {
        if (line.site != site || &line == &lines.front()) {
            if (!site.empty())
                body += "</tbody></table>";
            site = line.site;
            body += "<h2>Site " + E(site) +
                    "</h2><table class=\"cards\"><thead><tr><th>Card</th><th>Last "
                    "download</th><th>Last reading</th><th>Verdict</th><th>State</th><th>Record"
                    "</th></tr></thead><tbody>";
        }
        // This cell stays when the record vanished between the two queries or cannot be read; only
        // RecordError is caught here, so store errors still reach Handle.
        std::string stage = "<td class=\"stage fault\">cannot be read</td>";
        // One record the program cannot read is said on its line; the others are listed.
        try {
            if (auto stored = FetchRecord(c, line.digest)) {
                JournalCheck journal = StoredJournal(c, line.digest);
                // The full view is built for each card only to learn its stage.
                stage = StageCell(
                    ViewOf(std::move(*stored), std::move(journal), settings_.profiles).stage);
            }
        } catch (const RecordError& e) {
            std::cerr << "halvik-web: " << e.what() << "\n";
        }
        // The verdict names the cell's class, such as verdict-ALARM or verdict-OK, which the
        // stylesheet colours.
        const std::string verdict = line.verdict.value_or("-");
        body += "<tr><td>" + E(line.pid) + "</td><td>" + E(TimeText(line.downloadedAt)) +
                "</td><td>" + E(TimeText(line.lastReading)) + "</td><td class=\"verdict-" +
                E(verdict) + "\">" + E(verdict) + "</td>" + stage + "<td>" +
                RecordLink(line.digest, line.fileName) + "</td></tr>";
    }
    if (!lines.empty())
        body += "</tbody></table>";
    body += PageEnd();
    HttpResponse response;
    response.body = std::move(body);
    return response;
}

HttpResponse WebApp::Excursions(Session& session) {
    PgConnection& c = *session.connection;
    struct Waiting {
        std::string start, site, pid, digest, fileName, label, kind;
    };
    std::vector<Waiting> waiting;
    // Digests arrive ordered by first reading; each record is read again through the role's
    // connection, and one it no longer sees is skipped.
    for (const std::string& digest : OpenRecordDigests(c)) {
        auto stored = FetchRecord(c, digest);
        if (!stored)
            continue;
        JournalCheck journal = StoredJournal(c, digest);
        // These are copied before stored is moved into ViewOf, because an unreadable record is
        // still listed by them.
        const std::string site = stored->site, pid = stored->pid, name = stored->fileName;
        RecordView view;
        try {
            view = ViewOf(std::move(*stored), std::move(journal), settings_.profiles);
        } catch (const RecordError& e) {
            // Listed, never hidden: its excursions wait all the same.
            waiting.push_back({"", site, pid, digest, name, e.what(), "cannot be read"});
            continue;
        }
        // Only open targets are listed, one row each.
        for (const TargetStatus& status : view.state.targets) {
            if (status.state != TargetState::Open)
                continue;
            // The start comes from the target's "start" field, and is empty when it has none.
            const auto start = status.target.fields.find("start");
            waiting.push_back({start == status.target.fields.end() ? "" : start->second,
                               view.stored.site, view.stored.pid, view.stored.digest,
                               view.stored.fileName, status.target.label,
                               status.target.rule ? "rule" : "excursion"});
        }
    }
    // Rows are sorted by start, compared as text; the sort is stable, so rows with equal starts
    // keep record order, and unreadable records, whose start is empty, come first.
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const Waiting& a, const Waiting& b) { return a.start < b.start; });
    std::string body = PageStart(session, "Waiting for acknowledgement");
    if (waiting.empty()) {
        body += "<p>Nothing is waiting for acknowledgement.</p>";
    } else {
        body +=
            "<p>Oldest first, across every site you may see.</p><table id=\"waiting\"><thead><tr>"
            "<th>Start</th><th>Site</th><th>Card</th><th>What</th><th>Record</th></tr></thead>"
            "<tbody>";
        for (const Waiting& w : waiting)
            body += "<tr><td>" + E(w.start) + "</td><td>" + E(w.site) + "</td><td>" + E(w.pid) +
                    "</td><td>" + E(w.kind) + ": " + E(w.label) + "</td><td>" +
                    RecordLink(w.digest, w.fileName) + "</td></tr>";
        body += "</tbody></table>";
    }
    body += PageEnd();
    HttpResponse response;
    response.body = std::move(body);
    return response;
}

// notice and status let Acknowledge and SignOff show this same page with a message and a 400, 403
// or 409.
HttpResponse WebApp::RecordPage(Session& session, const std::string& digest,
                                const std::string& notice, int status) {
    PgConnection& c = *session.connection;
    auto stored = FetchRecord(c, digest);
    if (!stored)
        return MessagePage(404, "Not found", "There is no such record among those you may see.");
    JournalCheck journal = StoredJournal(c, digest);
    // A RecordError from ViewOf leaves through Handle's general catch as a 500 page.
    const RecordView view = ViewOf(std::move(*stored), std::move(journal), settings_.profiles);
    const Record& record = view.loaded.record;
    const RecordFacts facts = FactsOfRecord(view.loaded);
    const std::string unit = UnitSymbol(record.unit);
    // Formats an optional temperature with one decimal and the record's unit, or "-" when it is
    // empty.
    const auto temperature = [&](const std::optional<double>& value) {
        return value ? Decimal(*value) + " " + unit : std::string("-");
    };

    std::string body = PageStart(session, "Record " + view.stored.fileName);
    if (!notice.empty())
        body += "<p class=\"message\" id=\"notice\">" + E(notice) + "</p>";
    body += "<p><a id=\"report\" href=\"/record/" + E(digest) +
            "/report.pdf\">Record report (PDF)</a> · <a id=\"recordfile\" href=\"/record/" +
            E(digest) + "/record.halvik\">Record file</a></p>";
    body += "<h2>Identity</h2><table class=\"identity\"><tbody>";
    // Appends one escaped name and value row to body; cls sets the value cell's class.
    const auto row = [&](const std::string& name, const std::string& value,
                         const char* cls = nullptr) {
        body += "<tr><th>" + E(name) + "</th><td" +
                (cls ? std::string(" class=\"") + cls + "\"" : std::string()) + ">" + E(value) +
                "</td></tr>";
    };
    row("Site", view.stored.site);
    row("Card", facts.pid);
    row("File", view.stored.fileName);
    row("Digest (SHA-256)", view.stored.digest, "digest");
    row("Downloaded", UtcTimeText(record.downloadedAt) + " on " + record.host);
    row("First reading", TimeText(facts.firstReading));
    row("Last reading", TimeText(facts.lastReading));
    // Shows how many readings the record holds against how many it announced.
    row("Readings", std::to_string(facts.count) + " of " + std::to_string(facts.announced) +
                        (facts.complete ? " (complete)" : " (incomplete)"));
    if (!view.loaded.intact)
        row("Changed", "changed after its download: " + view.loaded.problem, "problem");
    body += "</tbody></table>";

    body += "<h2>Summary</h2><table class=\"summary\"><tbody>";
    row("Maximum", temperature(facts.maximum));
    row("Minimum", temperature(facts.minimum));
    row("MKT", temperature(facts.mkt));
    body += "</tbody></table>";

    body += "<h2>Review</h2>";
    // There are three cases: a review under the published profile, a published profile that could
    // not be used (with the reason), or no profile at all.
    if (view.review) {
        const ReviewResult& review = *view.review;
        body += "<p>Profile <b>" + E(review.profile.name) + "</b>: verdict <span id=\"verdict\" " +
                "class=\"verdict-" + VerdictText(review.verdict) + "\">" +
                VerdictText(review.verdict) + "</span>; state <span id=\"stage\" class=\"stage " +
                StageClass(view.stage) + "\">" + ReviewStageText(view.stage) + "</span></p>";
        if (!review.rules.empty()) {
            body +=
                "<table class=\"rules\"><thead><tr><th>Rule</th><th>Triggered</th><th>Total "
                "minutes</th><th>Longest run</th></tr></thead><tbody>";
            for (const RuleStatus& rule : review.rules)
                body += "<tr><td>" + E(RuleText(rule.rule)) + "</td><td>" +
                        (rule.triggered ? "yes" : "no") + "</td><td class=\"num\">" +
                        std::to_string(rule.totalMinutes) + "</td><td class=\"num\">" +
                        std::to_string(rule.longestMinutes) + "</td></tr>";
            body += "</tbody></table>";
        }
    } else if (view.stored.profile) {
        body += "<p class=\"problem\">The profile " + E(*view.stored.profile) +
                " this record was published with cannot be used here: " + E(view.profileProblem) +
                "</p>";
    } else {
        body +=
            "<p>The card had no limit profile: no verdict. State <span id=\"stage\" "
            "class=\"stage " +
            std::string(StageClass(view.stage)) + "\">" + ReviewStageText(view.stage) +
            "</span></p>";
    }
    // Each fault found by the journal check is listed.
    if (!view.journal.intact()) {
        body += "<p class=\"problem\">The journal fails its check; nothing of it counts:</p><ul>";
        for (const JournalFault& fault : view.journal.faults)
            body += "<li>" + E(fault.message) + "</li>";
        body += "</ul>";
    }

    if (!view.state.targets.empty()) {
        body +=
            "<h2>Excursions and triggered rules</h2><table id=\"targets\"><thead><tr><th>What"
            "</th><th>State</th><th>Acknowledgement</th></tr></thead><tbody>";
        for (const TargetStatus& status : view.state.targets) {
            body += "<tr><td>" + E(status.target.label) + "</td><td class=\"target-state\">" +
                    TargetStateText(status.state) + "</td><td>";
            // The acknowledging entry's fields are read by name; any field it lacks is shown
            // empty.
            if (status.acknowledgement) {
                const ShownEntry& ack = *status.acknowledgement;
                const auto field = [&](const char* name) {
                    const auto it = ack.fields.find(name);
                    return it == ack.fields.end() ? std::string() : it->second;
                };
                body += E(EntryWho(ack.entry)) + ", " + E(UtcTimeText(ack.entry.time)) + ": " +
                        E(field("reason_label")) + ", " + E(field("decision")) +
                        "<div class=\"comment\">" + E(field("comment")) + "</div>";
            }
            body += "</td></tr>";
        }
        body += "</tbody></table>";
    }

    body += "<h2>Chart</h2>";
    // The chart takes ShownReadings' values in the record's unit, with their possible flags, one
    // pair per reading, plus the first reading's time.
    const ShownReadings shown(record.header, record.readings, record.unit);
    ChartInput chart;
    for (const ShownReading& reading : shown.readings()) {
        chart.values.push_back(static_cast<double>(reading.value));
        chart.possible.push_back(reading.possible);
    }
    chart.unit = unit;
    chart.first = shown.header().first;
    if (view.review) {
        const LimitProfile& profile = view.review->profile;
        // Profile limits in the other unit are converted: 2 °C on a Fahrenheit record becomes 2 *
        // 9 / 5 + 32 = 35.6 °F, and 46.4 °F on a Celsius record becomes (46.4 - 32) * 5 / 9 = 8
        // °C.
        const auto inShownUnit = [&](const std::optional<double>& value) -> std::optional<double> {
            if (!value || profile.rangeUnit == record.unit)
                return value;
            return record.unit == TemperatureUnit::Fahrenheit ? *value * 9 / 5 + 32
                                                              : (*value - 32) * 5 / 9;
        };
        chart.low = inShownUnit(profile.low);
        chart.high = inShownUnit(profile.high);
    }
    body += ChartSvg(chart);

    body += "<h2>Journal</h2>";
    if (view.journal.entries.empty()) {
        body += "<p>No entries yet.</p>";
    } else {
        body +=
            "<table id=\"journal\"><thead><tr><th>#</th><th>Time (UTC)</th><th>Who</th>"
            "<th>Entry</th></tr></thead><tbody>";
        for (const ShownEntry& entry : ShownEntries(view.journal.entries))
            body += "<tr><td class=\"num\">" + std::to_string(entry.entry.sequence) + "</td><td>" +
                    E(UtcTimeText(entry.entry.time)) + "</td><td>" + E(EntryWho(entry.entry)) +
                    "</td><td class=\"comment\">" + E(EntrySummary(entry)) + "</td></tr>";
        body += "</tbody></table><p>Head <span class=\"digest\">" + E(view.journal.head()) +
                "</span></p>";
    }
    // The entry forms come last; EntryForms decides whether the record takes entries at all.
    body += EntryForms(session, digest, view);
    body += PageEnd();
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

HttpResponse WebApp::ReportDownload(Session& session, const std::string& digest) {
    PgConnection& c = *session.connection;
    auto stored = FetchRecord(c, digest);
    if (!stored)
        return MessagePage(404, "Not found", "There is no such record among those you may see.");
    JournalCheck journal = StoredJournal(c, digest);
    const RecordView view = ViewOf(std::move(*stored), std::move(journal), settings_.profiles);
    HttpResponse response;
    response.contentType = "application/pdf";
    response.body = RecordReportBytes(view);
    std::string name = view.stored.fileName;
    // ".halvik" is cut only from a longer name: "cold-07.halvik" gives "cold-07-report.pdf", while
    // a name of just ".halvik" keeps it.
    if (name.size() > 7 && name.ends_with(".halvik"))
        name.resize(name.size() - 7);
    // filename gives a plain fallback; filename* carries the real name, URL-encoded as UTF-8.
    response.headers.emplace_back("Content-Disposition",
                                  "attachment; filename=\"report.pdf\"; filename*=UTF-8''" +
                                      UrlEncoded(name + "-report.pdf"));
    return response;
}

HttpResponse WebApp::RecordDownload(Session& session, const std::string& digest) {
    // The stored bytes go out unparsed, so even a record the program cannot read can be
    // downloaded.
    auto stored = FetchRecord(*session.connection, digest);
    if (!stored)
        return MessagePage(404, "Not found", "There is no such record among those you may see.");
    HttpResponse response;
    response.contentType = "application/octet-stream";
    response.body = std::move(stored->content);
    response.headers.emplace_back(
        "Content-Disposition",
        "attachment; filename=\"record.halvik\"; filename*=UTF-8''" + UrlEncoded(stored->fileName));
    return response;
}

std::string WebApp::EntryForms(const Session& session, const std::string& digest,
                               const RecordView& view) const {
    // A record changed after its download, or a journal that fails its check, takes no entries.
    if (!view.loaded.intact || !view.journal.intact())
        return "<p class=\"problem\">This record takes no journal entries: " +
               std::string(!view.loaded.intact ? "it was changed after its download."
                                               : "its journal fails its check.") +
               "</p>";
    // The same hidden csrf field goes into both forms.
    const std::string csrf =
        "<input type=\"hidden\" name=\"csrf\" value=\"" + E(session.csrf) + "\">";
    std::string reasons;
    // Reasons come from the settings; a reason that needs a comment says so in its label.
    for (const ReasonCode& reason : settings_.reasons)
        reasons += "<option value=\"" + E(reason.code) + "\">" + E(reason.label) +
                   (reason.commentRequired ? " (comment needed)" : "") + "</option>";
    std::string decisions;
    for (const std::string& decision : Decisions())
        decisions += "<option value=\"" + E(decision) + "\">" + E(decision) + "</option>";
    std::string out;
    // One form for every open excursion and triggered rule, oldest first, the one to
    // acknowledge chosen by its label (what the person reads is what names it).
    std::string targets;
    for (const TargetStatus& status : view.state.targets)
        if (status.state == TargetState::Open)
            targets += "<option value=\"" + E(status.target.label) + "\">" +
                       E(status.target.rule ? "rule: " : "excursion: ") + E(status.target.label) +
                       "</option>";
    // The acknowledge form appears only while some target is open; the sign-off form is always
    // offered for a record that takes entries.
    if (!targets.empty())
        out +=
            "<h2>Acknowledge</h2><form class=\"entry acknowledge\" method=\"post\" "
            "action=\"/record/" +
            E(digest) + "/acknowledge\">" + csrf +
            "<label>Excursion or rule <select name=\"target\">" + targets +
            "</select></label><label>Reason <select name=\"reason\">" + reasons +
            "</select></label><label>Decision on the goods <select name=\"decision\">" + decisions +
            "</select></label><label>Comment <textarea name=\"comment\" maxlength=\"8000\">"
            "</textarea></label><button type=\"submit\">Acknowledge</button></form>";
    out += "<h2>Sign off</h2><form class=\"entry signoff\" method=\"post\" action=\"/record/" +
           E(digest) + "/signoff\">" + csrf +
           "<label>Meaning <select name=\"meaning\"><option value=\"reviewed\">reviewed</option>"
           "<option value=\"approved\">approved</option></select></label><label>Comment "
           "<textarea name=\"comment\" maxlength=\"8000\"></textarea></label><label>Your "
           "password, to sign <input type=\"password\" name=\"password\" "
           "autocomplete=\"current-password\" required></label><button type=\"submit\">Sign "
           "off</button></form>";
    return out;
}

namespace {

// Who writes an entry from the browser: the database role signed in, on this server.
Signer WebSigner(const Session& session) {
    // account is the database role; host and version come from this server.
    Signer signer;
    signer.account = session.role;
    signer.host = LocalHostName();
    signer.programVersion = ProgramVersion();
    return signer;
}

std::string Field(const std::map<std::string, std::string>& form, const char* name) {
    // A missing field reads as empty, and is not added to the form.
    const auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
}

}  // namespace

// Reads the record again for an entry, rather than relying on the page the form came from. A
// returned response means stop and send it: a 404, or the record page with 409 when the record or
// journal is not intact. nullopt means view is filled and the entry may go on.
std::optional<HttpResponse> WebApp::RecordForEntry(Session& session, const std::string& digest,
                                                   std::optional<RecordView>& view) {
    PgConnection& c = *session.connection;
    auto stored = FetchRecord(c, digest);
    if (!stored)
        return MessagePage(404, "Not found", "There is no such record among those you may see.");
    view = ViewOf(std::move(*stored), StoredJournal(c, digest), settings_.profiles);
    if (!view->loaded.intact || !view->journal.intact())
        return RecordPage(session, digest, "Not saved: this record takes no journal entries.", 409);
    return std::nullopt;
}

HttpResponse WebApp::Acknowledge(Session& session, const std::string& digest,
                                 const std::map<std::string, std::string>& form) {
    PgConnection& c = *session.connection;
    std::optional<RecordView> read;
    if (auto refused = RecordForEntry(session, digest, read))
        return *refused;
    // view refers into read, which lives until the function ends.
    const RecordView& view = *read;
    // Named by its label: a page older than the journal or the profile names the same
    // excursion or none.
    const std::string label = Field(form, "target");
    // The first target with the sent label is taken; an unknown label gives 409.
    const auto found =
        std::find_if(view.state.targets.begin(), view.state.targets.end(),
                     [&](const TargetStatus& status) { return status.target.label == label; });
    if (found == view.state.targets.end())
        return RecordPage(session, digest,
                          "Not saved: that excursion or rule is not on this record. Look at the "
                          "record again.",
                          409);
    const TargetStatus& status = *found;
    // A target that is no longer open is reported with the sequence of the entry that acknowledged
    // it.
    if (status.state != TargetState::Open)
        return RecordPage(session, digest,
                          "Not saved: " + status.target.label +
                              " was acknowledged already (entry " +
                              std::to_string(status.acknowledgement->entry.sequence) + ").",
                          409);
    // Only a reason code from the settings is accepted; anything else gives 400.
    const ReasonCode* reason = FindReason(settings_.reasons, Field(form, "reason"));
    if (reason == nullptr)
        return RecordPage(session, digest, "Not saved: choose one of the reasons offered.", 400);
    // A JournalError from building or appending the entry is shown as a 400 on the record page;
    // store errors go on to Handle.
    try {
        const NewEntry entry = AcknowledgeEntry(status.target, *reason, Field(form, "decision"),
                                                Field(form, "comment"));
        AppendToStore(c, digest, entry, WebSigner(session));
    } catch (const JournalError& e) {
        return RecordPage(session, digest, std::string("Not saved: ") + e.what(), 400);
    }
    // After saving, the browser is sent back to the record page with GET.
    return Redirect("/record/" + digest);
}

HttpResponse WebApp::SignOff(Session& session, const std::string& digest,
                             const std::map<std::string, std::string>& form) {
    PgConnection& c = *session.connection;
    std::optional<RecordView> read;
    if (auto refused = RecordForEntry(session, digest, read))
        return *refused;
    // Signing is confirmed by the signer's own password, checked by the database as at
    // sign-in: a session left open on an unattended screen cannot sign.
    const std::string password = Field(form, "password");
    bool checked = false;
    // The same password bounds apply as at sign-in; an empty or over-long password counts as wrong
    // without trying a connection.
    if (!password.empty() && password.size() <= 1024) {
        try {
            // The password counts as checked only when a fresh connection for the session's role
            // opens; that connection is released at the end of this statement. A SiteError is
            // logged and counts as a wrong password.
            checked = connect_(session.role, password) != nullptr;
        } catch (const SiteError& e) {
            std::cerr << "halvik-web: sign-off password of " << EscapedExcerpt(session.role)
                      << " refused: " << e.what() << "\n";
        }
    }
    if (!checked)
        return RecordPage(session, digest, "Not signed off: the password is wrong.", 403);
    try {
        // meaning and comment come straight from the form; a JournalError from either call below
        // gives a 400 on the record page.
        const NewEntry entry = SignOffEntry(Field(form, "meaning"), Field(form, "comment"), true);
        AppendToStore(c, digest, entry, WebSigner(session));
    } catch (const JournalError& e) {
        return RecordPage(session, digest, std::string("Not saved: ") + e.what(), 400);
    }
    return Redirect("/record/" + digest);
}

}  // namespace halvik::web
