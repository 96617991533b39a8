// SPDX-License-Identifier: GPL-3.0-or-later
// The pages through a real PostgreSQL with the site store's row-level security: what each role
// sees, sign-in, CSRF, sign-out and escaping, with the WebApp called in process.
#include "SiteFixture.h"
#include "journal/JournalActions.h"
#include "library/RecordFacts.h"
#include "review/Profiles.h"
#include "sitestore/SiteJournal.h"
#include "sitestore/SitePublish.h"
#include "web/Html.h"
#include "web/SiteData.h"
#include "web/WebApp.h"

namespace halvik::test {
namespace {

using web::HttpRequest;
using web::HttpResponse;

// Returns the value of the nth header whose name matches exactly (case included), or an empty
// string. nth is decremented only on a name match, so nth = 1 gives the second Set-Cookie.
std::string Header(const HttpResponse& response, const std::string& name, int nth = 0) {
    for (const auto& [key, value] : response.headers)
        if (key == name && nth-- == 0)
            return value;
    return {};
}

// The value of cookie `name` that a Set-Cookie header sets.
std::string CookieValue(const std::string& setCookie) {
    const std::size_t equals = setCookie.find('=');
    // The value runs from the first '=' to the first ';'. With no ';', find gives npos and substr
    // takes the rest of the string.
    return setCookie.substr(equals + 1, setCookie.find(';') - equals - 1);
}

// Takes the 64 characters after the first hidden csrf input, the length of a token from
// RandomToken, or an empty string when the page has no such input.
std::string HiddenCsrf(const std::string& page) {
    const std::string marker = "name=\"csrf\" value=\"";
    const std::size_t at = page.find(marker);
    return at == std::string::npos ? "" : page.substr(at + marker.size(), 64);
}

// Runs the WebApp against the real site store. SetUp writes a profile whose name holds markup,
// signs in three roles, publishes one record for each site through that site's own login, and
// builds a plain HTTP app.
class WebPages : public SiteTest {
  protected:
    void SetUp() override {
        SiteTest::SetUp();
        // If the base fixture skipped the test or failed fatally, there is nothing to build on.
        if (IsSkipped() || HasFatalFailure())
            return;
        profiles_ = dir_ / "profiles";
        fs::create_directories(profiles_);
        // The '<' and '>' in the profile name let the record page tests check that it is escaped.
        std::ofstream(profiles_ / "tight.toml")
            << "name = \"Tight <fridge>\"\nlow = 4.0\nhigh = 6.0\n";
        north_ = Login("north", {"halvik_site_north"});
        south_ = Login("south", {"halvik_site_south"});
        quality_ = Login("quality", {"halvik_quality"});
        northDigest_ = Publish(north_, "north", CardSample(40, 1, 12));
        southDigest_ = Publish(south_, "south", CardSample(40, 2, 13));
        MakeApp(false);
    }

    // Replaces the app. Its connection factory accepts only "pw-" followed by the role, and
    // otherwise throws a SiteError whose text names the role. The sign-in test checks that this
    // text never reaches the page.
    void MakeApp(bool tls) {
        web::WebAppSettings settings;
        settings.profiles = profiles_;
        settings.idleTimeout = std::chrono::minutes(5);
        settings.tls = tls;
        app_ = std::make_unique<web::WebApp>(
            settings, [this](const std::string& role, const std::string& password) {
                if (password != "pw-" + role)
                    throw SiteError("password authentication failed for user \"" + role + "\"");
                return std::make_unique<PgConnection>(Conninfo(role));
            });
    }

    std::string Publish(const std::string& login, const std::string& site, const Record& record) {
        const fs::path folder = dir_ / site;
        // Keep writes the record into the site's folder. RememberProfile then ties the record's
        // pid to the tight profile, so that PublishRecord picks that profile up.
        const fs::path file = Keep(record, folder);
        RememberProfile(profiles_, FactsOfRecord(LoadRecord(file)).pid, "Tight <fridge>");
        PgConnection connection(Conninfo(login));
        std::string digest;
        // Publishing is done over the site's own connection and must report Added. The digest it
        // hands back is what the tests use in record URLs.
        EXPECT_EQ(PublishRecord(connection, site, folder, file.filename().string(), profiles_,
                                nullptr, &digest),
                  PublishOutcome::Added);
        return digest;
    }

    // Requests go straight to WebApp::Handle, with no socket. The session cookie is added only
    // when one is given.
    HttpResponse Get(const std::string& path, const std::string& session = {}) {
        HttpRequest request;
        request.method = "GET";
        request.path = path;
        if (!session.empty())
            request.cookies["halvik_session"] = session;
        return app_->Handle(request);
    }

    HttpResponse Post(const std::string& path, const std::string& body,
                      std::map<std::string, std::string> cookies) {
        HttpRequest request;
        request.method = "POST";
        request.path = path;
        request.body = body;
        request.cookies = std::move(cookies);
        return app_->Handle(request);
    }

    // Signs `role` in through the sign-in page; the session token, or empty.
    std::string SignIn(const std::string& role, const std::string& password) {
        // The sign-in page sets a halvik_signin cookie and embeds a hidden csrf token, and the
        // POST must carry both of them.
        const HttpResponse page = Get("/signin");
        const std::string signinCookie = CookieValue(Header(page, "Set-Cookie"));
        const HttpResponse done =
            Post("/signin",
                 "csrf=" + HiddenCsrf(page.body) + "&role=" + web::UrlEncoded(role) +
                     "&password=" + web::UrlEncoded(password),
                 {{"halvik_signin", signinCookie}});
        // Any answer other than the 303 redirect counts as a failed sign-in.
        if (done.status != 303)
            return {};
        return CookieValue(Header(done, "Set-Cookie"));
    }

    // Adds an acknowledgement of the record's first open target to the store's journal, by a
    // signer whose full name holds markup, with `comment`.
    void AcknowledgeInStore(const std::string& digest, const std::string& comment) {
        // The record is read through admin_, and the entry is appended through admin_ as well, not
        // through a signed-in page.
        auto stored = web::FetchRecord(*admin_, digest);
        ASSERT_TRUE(stored);
        const web::RecordView view = web::ViewOf(*stored, {}, profiles_);
        ASSERT_FALSE(view.state.targets.empty());
        // Uses the first open target, the first default reason and the decision "released".
        const NewEntry made = AcknowledgeEntry(view.state.targets.front().target,
                                               DefaultReasons().front(), "released", comment);
        // The signer's full name holds markup so that the record page can be checked for escaping
        // it.
        AppendToStore(*admin_, digest, made,
                      Signer{"qa", "Quality <b>Manager</b>", "qa-pc", "0.1"});
    }

    fs::path profiles_;
    // The role names returned by Login and the digests returned by Publish, one per site.
    std::string north_, south_, quality_, northDigest_, southDigest_;
    std::unique_ptr<web::WebApp> app_;
};

TEST_F(WebPages, SignInWithTheRolesOwnPasswordAndCsrf) {
    // Not signed in: to the sign-in page.
    EXPECT_EQ(Get("/").status, 303);
    EXPECT_EQ(Header(Get("/"), "Location"), "/signin");
    // A sign-in form without its token, or with another page's, is refused.
    const HttpResponse page = Get("/signin");
    const std::string cookie = CookieValue(Header(page, "Set-Cookie"));
    // A form with no csrf field is refused with 403, even with the right password.
    EXPECT_EQ(Post("/signin", "role=" + quality_ + "&password=pw-" + quality_,
                   {{"halvik_signin", cookie}})
                  .status,
              403);
    // The right token paired with some other halvik_signin cookie is refused too, so the token
    // only counts with the cookie it was issued with.
    EXPECT_EQ(
        Post("/signin",
             "csrf=" + HiddenCsrf(page.body) + "&role=" + quality_ + "&password=pw-" + quality_,
             {{"halvik_signin", web::RandomToken()}})
            .status,
        403);
    // A wrong password: said without telling whether the role exists.
    const HttpResponse wrong =
        Post("/signin", "csrf=" + HiddenCsrf(page.body) + "&role=" + quality_ + "&password=no",
             {{"halvik_signin", cookie}});
    EXPECT_EQ(wrong.status, 401);
    EXPECT_NE(wrong.body.find("wrong role or password"), std::string::npos);
    EXPECT_EQ(wrong.body.find("authentication failed"), std::string::npos);

    const HttpResponse done =
        Post("/signin",
             "csrf=" + HiddenCsrf(page.body) + "&role=" + quality_ + "&password=pw-" + quality_,
             {{"halvik_signin", cookie}});
    ASSERT_EQ(done.status, 303);
    const std::string setCookie = Header(done, "Set-Cookie");
    EXPECT_EQ(setCookie.rfind("halvik_session=", 0), 0u);
    EXPECT_NE(setCookie.find("; HttpOnly"), std::string::npos);
    EXPECT_NE(setCookie.find("; SameSite=Strict"), std::string::npos);
    // Without TLS the session cookie has no Secure attribute.
    EXPECT_EQ(setCookie.find("Secure"), std::string::npos);  // plain HTTP here
    const std::string session = CookieValue(setCookie);
    const HttpResponse overview = Get("/", session);
    EXPECT_EQ(overview.status, 200);

    // Sign-out takes the form's token too.
    EXPECT_EQ(Post("/signout", "", {{"halvik_session", session}}).status, 403);
    EXPECT_EQ(Post("/signout", "csrf=" + web::RandomToken(), {{"halvik_session", session}}).status,
              403);
    EXPECT_EQ(Get("/", session).status, 200);
    // The token from a page shown to this session is what signs it out.
    EXPECT_EQ(
        Post("/signout", "csrf=" + HiddenCsrf(overview.body), {{"halvik_session", session}}).status,
        303);
    const HttpResponse after = Get("/", session);
    EXPECT_EQ(after.status, 303);
    // Once signed out, the old token redirects to the sign-in page with ended=1.
    EXPECT_EQ(Header(after, "Location"), "/signin?ended=1");
}

TEST_F(WebPages, EachRoleSeesWhatTheDatabaseLetsItSee) {
    const std::string north = SignIn(north_, "pw-" + north_);
    const std::string quality = SignIn(quality_, "pw-" + quality_);
    ASSERT_FALSE(north.empty());
    ASSERT_FALSE(quality.empty());

    const std::string northOverview = Get("/", north).body;
    EXPECT_NE(northOverview.find("Site north"), std::string::npos);
    EXPECT_EQ(northOverview.find("Site south"), std::string::npos);
    const std::string qualityOverview = Get("/", quality).body;
    EXPECT_NE(qualityOverview.find("Site north"), std::string::npos);
    EXPECT_NE(qualityOverview.find("Site south"), std::string::npos);
    // Only the quality role's overview is checked for the "stage open" text.
    EXPECT_NE(qualityOverview.find("stage open"), std::string::npos);

    // Another site's record by its URL: not found, as one that does not exist.
    for (const std::string& path :
         {"/record/" + southDigest_, "/record/" + southDigest_ + "/report.pdf",
          "/record/" + southDigest_ + "/record.halvik", "/record/" + std::string(64, 'a'),
          std::string("/record/not-a-digest"), std::string("/record/'%20OR%201=1")}) {
        SCOPED_TRACE(path);
        const HttpResponse response = Get(path, north);
        EXPECT_EQ(response.status, 404);
        EXPECT_NE(response.body.find("Not found"), std::string::npos);
    }
    const HttpResponse record = Get("/record/" + southDigest_, quality);
    EXPECT_EQ(record.status, 200);
    EXPECT_NE(record.body.find(southDigest_), std::string::npos);
    EXPECT_NE(record.body.find("<svg"), std::string::npos);
    // The profile name with markup appears only in escaped form on the record page.
    EXPECT_NE(record.body.find("Tight &lt;fridge&gt;"), std::string::npos);
    EXPECT_EQ(record.body.find("Tight <fridge>"), std::string::npos);

    // The record file is its bytes exactly; the report a PDF.
    const HttpResponse file = Get("/record/" + northDigest_ + "/record.halvik", north);
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(Sha256Hex(file.body).size(), 64u);
    // The downloaded file parses to a record whose digest equals the published one, so the bytes
    // came back unchanged.
    EXPECT_EQ(RecordDigest(ParseRecord(file.body, "x").record), northDigest_);
    const HttpResponse report = Get("/record/" + northDigest_ + "/report.pdf", north);
    ASSERT_EQ(report.status, 200);
    EXPECT_EQ(report.contentType, "application/pdf");
    EXPECT_EQ(report.body.rfind("%PDF-", 0), 0u);

    // Waiting for acknowledgement: both sites' excursions for quality, oldest first.
    const std::string waiting = Get("/excursions", quality).body;
    const std::size_t firstNorth = waiting.find("/record/" + northDigest_);
    const std::size_t firstSouth = waiting.find("/record/" + southDigest_);
    ASSERT_NE(firstNorth, std::string::npos);
    ASSERT_NE(firstSouth, std::string::npos);
    EXPECT_LT(firstNorth, firstSouth);  // 12 January before 13 January
    // The north role's excursion list leaves the south record out.
    EXPECT_EQ(Get("/excursions", north).body.find(southDigest_), std::string::npos);
}

TEST_F(WebPages, AJournalCommentIsShownAsText) {
    // The comment mixes a script tag, a single quote, an ampersand and double quotes. The page
    // must show all of them as text, with the single quote becoming &#39;.
    AcknowledgeInStore(northDigest_, "<script>document.title='owned'</script> & \"more\"");
    const std::string quality = SignIn(quality_, "pw-" + quality_);
    const std::string page = Get("/record/" + northDigest_, quality).body;
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;document.title=&#39;owned&#39;&lt;/script&gt;"),
              std::string::npos);
    // The signer's full name is also escaped, so its <b> tags do not appear raw.
    EXPECT_EQ(page.find("<b>Manager</b>"), std::string::npos);
    EXPECT_NE(page.find("acknowledged"), std::string::npos);
}

// The first option of the select `name` after `from` in `page`.
std::string FormField(const std::string& page, const std::string& name, std::size_t from = 0) {
    // This relies on the select's opening tag being followed directly by its first option. The
    // value runs up to the next double quote, and an empty string is returned when the select is
    // not found.
    const std::string marker = "name=\"" + name + "\"><option value=\"";
    const std::size_t at = page.find(marker, from);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + marker.size();
    return page.substr(start, page.find('"', start) - start);
}

TEST_F(WebPages, AcknowledgeAndSignOffWrittenToTheStoresJournal) {
    const std::string quality = SignIn(quality_, "pw-" + quality_);
    const std::string path = "/record/" + northDigest_;
    const std::string page = Get(path, quality).body;
    // The target select is searched for only after the acknowledge form's opening tag, so another
    // select earlier on the page cannot be picked.
    const std::size_t form = page.find("action=\"" + path + "/acknowledge\"");
    ASSERT_NE(form, std::string::npos);
    const std::string label = FormField(page, "target", form);
    ASSERT_FALSE(label.empty());
    const std::string csrf = HiddenCsrf(page);
    const std::map<std::string, std::string> cookies{{"halvik_session", quality}};
    const std::string target = web::UrlEncoded(label);
    // These fields lack both the csrf token and the comment. Each refused case below adds or
    // changes one thing against them.
    const std::string fields =
        "&target=" + target + "&reason=" + DefaultReasons().front().code + "&decision=released";

    struct Case {
        std::string body;
        int status;
        const char* says;
    } refused[] = {
        {"target=" + target + "&reason=door-open&decision=released&comment=x", 403, "token"},
        {"csrf=" + csrf + fields, 400, "needs a comment"},
        {"csrf=" + csrf + fields + "&comment=x&decision=eaten", 400, "given twice"},
        {"csrf=" + csrf + "&target=x" + target + "&reason=door-open&decision=released&comment=x",
         409, "not on this record"},
        {"csrf=" + csrf + "&target=" + target + "&reason=no-such&decision=released&comment=x", 400,
         "reasons offered"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.body);
        const HttpResponse response = Post(path + "/acknowledge", c.body, cookies);
        EXPECT_EQ(response.status, c.status);
        EXPECT_NE(response.body.find(c.says), std::string::npos) << response.body.substr(0, 3000);
    }
    // None of the refused posts left an entry in the store's journal.
    EXPECT_TRUE(StoreJournal(*admin_, northDigest_).empty());

    const HttpResponse saved =
        Post(path + "/acknowledge", "csrf=" + csrf + fields + "&comment=door+left+open", cookies);
    ASSERT_EQ(saved.status, 303);
    std::vector<JournalEntry> journal = StoreJournal(*admin_, northDigest_);
    ASSERT_EQ(journal.size(), 1u);
    // The entry is recorded under the role that is signed in.
    EXPECT_EQ(journal[0].account, quality_);
    EXPECT_EQ(journal[0].Field("comment"), "door left open");
    EXPECT_EQ(journal[0].Field("decision"), "released");
    // The same form again: acknowledged already, nothing written twice.
    const HttpResponse again =
        Post(path + "/acknowledge", "csrf=" + csrf + fields + "&comment=again", cookies);
    EXPECT_EQ(again.status, 409);
    EXPECT_NE(again.body.find("acknowledged already (entry 1)"), std::string::npos);

    // Signing off asks for the signer's password again.
    EXPECT_EQ(
        Post(path + "/signoff", "csrf=" + csrf + "&meaning=reviewed&password=no", cookies).status,
        403);
    EXPECT_EQ(StoreJournal(*admin_, northDigest_).size(), 1u);
    ASSERT_EQ(Post(path + "/signoff",
                   "csrf=" + csrf + "&meaning=reviewed&comment=ok&password=pw-" + quality_, cookies)
                  .status,
              303);
    journal = StoreJournal(*admin_, northDigest_);
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1].kind, EntryKind::SignOff);
    // A sign-off that succeeds records that the password was checked again.
    EXPECT_EQ(journal[1].Field("password_checked"), "yes");
    const std::string after = Get(path, quality).body;
    EXPECT_NE(after.find("door left open"), std::string::npos);
    // The record page shows the hash of the newest entry as the journal's head.
    EXPECT_NE(after.find(journal[1].sha256), std::string::npos);  // the head

    // A site role may not write on another site's record: not found.
    const std::string north = SignIn(north_, "pw-" + north_);
    // A write to another site's record answers 404, the same as a read of it.
    EXPECT_EQ(Post("/record/" + southDigest_ + "/acknowledge",
                   "csrf=" + HiddenCsrf(Get("/", north).body) + fields + "&comment=x",
                   {{"halvik_session", north}})
                  .status,
              404);
}

TEST_F(WebPages, OverTlsTheCookieIsSecure) {
    // Rebuilds the app with TLS on, so both the sign-in cookie and the session cookie must carry
    // Secure.
    MakeApp(true);
    const HttpResponse page = Get("/signin");
    EXPECT_NE(Header(page, "Set-Cookie").find("; Secure"), std::string::npos);
    const HttpResponse done = Post(
        "/signin", "csrf=" + HiddenCsrf(page.body) + "&role=" + north_ + "&password=pw-" + north_,
        {{"halvik_signin", CookieValue(Header(page, "Set-Cookie"))}});
    ASSERT_EQ(done.status, 303);
    const std::string cookie = Header(done, "Set-Cookie");
    // The session cookie's attributes are checked in this exact order.
    EXPECT_NE(cookie.find("; HttpOnly; SameSite=Strict; Secure"), std::string::npos) << cookie;
}

TEST_F(WebPages, ARecordThatCannotBeReadIsSaidNotHidden) {
    const std::string digest(64, 'b');
    // The row is inserted straight into the store with content that is cut off mid-JSON, so
    // parsing this record fails.
    admin_->Exec(
        "INSERT INTO halvik.records (digest, site, file_name, content, pid, announced, readings, "
        "complete, downloaded_at, host, unit, profile, targets_known) VALUES ($1, 'north', "
        "'broken.halvik', $2, '01 02 03 04 09', 3, 3, true, now(), 'pc', 'C', 'Tight <fridge>', "
        "true)",
        {PgValue::Text(digest), PgValue::Bytes("{\"format\":\"halvik-record\", cut")});
    // A review target row puts the broken record on the excursions list as well.
    admin_->Exec(
        "INSERT INTO halvik.review_targets (record, position, target, side, start, "
        "profile_sha256) VALUES ($1, 1, 'excursion', 'above', '2026-01-01T00:00:00Z', $2)",
        {PgValue::Text(digest), PgValue::Text(std::string(64, 'c'))});
    const std::string quality = SignIn(quality_, "pw-" + quality_);
    for (const char* path : {"/", "/excursions"}) {
        SCOPED_TRACE(path);
        const HttpResponse page = Get(path, quality);
        EXPECT_EQ(page.status, 200);
        // Both lists still load with 200, mark the broken record as unreadable, and keep listing
        // the other records.
        EXPECT_NE(page.body.find("cannot be read"), std::string::npos);
        EXPECT_NE(page.body.find(northDigest_), std::string::npos);  // the others still listed
    }
    const HttpResponse record = Get("/record/" + digest, quality);
    // Opening the broken record answers 500 and names its file instead of hiding it.
    EXPECT_EQ(record.status, 500);
    EXPECT_NE(record.body.find("broken.halvik"), std::string::npos);
}

}  // namespace
}  // namespace halvik::test
