// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/WebServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "records/Record.h"
#include "web/Html.h"

namespace halvik::web {

namespace {

// Sign-in, sign-off and acknowledgement forms are small; anything larger is refused unread.
constexpr std::size_t kMaxBody = 64 * 1024;

// This is the daemon's closure for Access. tls is config.tls(), so a proxy-only secureCookies
// setup sends no HSTS header.
struct Context {
    WebApp* app = nullptr;
    bool tls = false;
};

// What arrives of one request's body, across the handler's calls.
struct Pending {
    // The body is cleared once it overflows, so a refused body holds no memory.
    std::string body;
    bool tooLarge = false;
};

// Because emplace keeps the first value, a repeated key such as ?a=1&a=2 yields a=1. A key sent
// without '=' gets an empty value.
MHD_Result CollectArgument(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* query = static_cast<std::map<std::string, std::string>*>(cls);
    if (key != nullptr)
        query->emplace(key, value ? value : "");
    return MHD_YES;
}

// The body is copied into the response, so reply may go out of scope. Releasing our reference
// right after queueing is how libmicrohttpd expects responses to be handled.
MHD_Result Send(MHD_Connection* connection, const HttpResponse& reply, bool tls) {
    MHD_Response* response = MHD_create_response_from_buffer(
        reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return MHD_NO;
    MHD_add_response_header(response, "Content-Type", reply.contentType.c_str());
    // Nothing of a page comes from elsewhere, runs as a script or shows inside another site.
    MHD_add_response_header(response, "Content-Security-Policy",
                            "default-src 'none'; style-src 'self'; img-src 'self'; "
                            "form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "X-Frame-Options", "DENY");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(response, "Cache-Control", "no-store");
    if (tls)
        MHD_add_response_header(response, "Strict-Transport-Security", "max-age=31536000");
    // The app's headers are added after the fixed security headers.
    for (const auto& [name, value] : reply.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

// libmicrohttpd calls this several times per request. The first call only attaches a Pending, each
// later call with data appends a chunk, and the final call, with *uploadSize 0, answers. For a
// 70,000-byte body, the chunk that takes the total past 65,536 sets tooLarge, the remaining chunks
// are dropped, and the answer is 413.
MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char* uploadData, size_t* uploadSize, void** state) {
    const auto* context = static_cast<const Context*>(cls);
    if (*state == nullptr) {
        *state = new Pending;
        return MHD_YES;
    }
    auto* pending = static_cast<Pending*>(*state);
    if (*uploadSize != 0) {
        if (pending->body.size() + *uploadSize > kMaxBody) {
            pending->tooLarge = true;
            pending->body.clear();
        } else if (!pending->tooLarge) {
            pending->body.append(uploadData, *uploadSize);
        }
        *uploadSize = 0;
        return MHD_YES;
    }
    if (pending->tooLarge)
        return Send(connection, MessagePage(413, "Too large", "The form sent was too large."),
                    context->tls);
    HttpRequest request;
    request.method = method;
    request.path = url;
    request.body = std::move(pending->body);
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, CollectArgument, &request.query);
    if (const char* cookie = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Cookie"))
        request.cookies = ParseCookies(cookie);
    if (const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Type"))
        request.contentType = type;
    HttpResponse reply;
    try {
        // Any exception from the app becomes a 500 page carrying its message text.
        reply = context->app->Handle(request);
    } catch (const std::exception& e) {
        reply = MessagePage(500, "Error", e.what());
    }
    return Send(connection, reply, context->tls);
}

// Runs when the request ends, whether it was answered or cut off, and frees its Pending.
void Completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    delete static_cast<Pending*>(*state);
    *state = nullptr;
}

// Reads the whole file into memory. A missing, unreadable or empty file throws ServerError.
std::string FileText(const std::filesystem::path& path, const char* what) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || text.str().empty())
        throw ServerError("cannot read the TLS " + std::string(what) + " " +
                          EscapedName(path.string()));
    return text.str();
}

// The daemon's context lives as long as the process's servers do (one, normally).
Context* NewContext(WebApp& app, bool tls) {
    // Each WebServer adds one Context that is never freed, so the pointer held by the daemon stays
    // valid for the life of the process.
    static std::vector<std::unique_ptr<Context>> contexts;
    contexts.push_back(std::make_unique<Context>(Context{&app, tls}));
    return contexts.back().get();
}

}  // namespace

// config_ is a reference, so the WebConfig passed in must outlive the server.
WebServer::WebServer(const WebConfig& config, WebApp& app) : config_(config) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* address = nullptr;
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD |
                     MHD_USE_POLL | MHD_USE_ERROR_LOG;
    if (config.ipv6) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(config.port);
        ::inet_pton(AF_INET6, config.address.c_str(), &v6.sin6_addr);
        address = reinterpret_cast<const sockaddr*>(&v6);
        flags |= MHD_USE_IPv6;
    } else {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(config.port);
        ::inet_pton(AF_INET, config.address.c_str(), &v4.sin_addr);
        address = reinterpret_cast<const sockaddr*>(&v4);
    }
    // The certificate and key text are read before the daemon starts, so an unreadable file throws
    // before the port is taken.
    Context* context = NewContext(app, config.tls());
    if (config.tls()) {
        const std::string certificate = FileText(*config.tlsCertificate, "certificate");
        const std::string key = FileText(*config.tlsKey, "key");
        flags |= MHD_USE_TLS;
        // The daemon allows at most 256 connections and drops any connection idle for 60 seconds.
        daemon_ = MHD_start_daemon(
            flags, config.port, nullptr, nullptr, Access, context, MHD_OPTION_SOCK_ADDR, address,
            MHD_OPTION_NOTIFY_COMPLETED, Completed, nullptr, MHD_OPTION_CONNECTION_LIMIT, 256u,
            MHD_OPTION_CONNECTION_TIMEOUT, 60u, MHD_OPTION_HTTPS_MEM_CERT, certificate.c_str(),
            MHD_OPTION_HTTPS_MEM_KEY, key.c_str(), MHD_OPTION_END);
    } else {
        daemon_ = MHD_start_daemon(flags, config.port, nullptr, nullptr, Access, context,
                                   MHD_OPTION_SOCK_ADDR, address, MHD_OPTION_NOTIFY_COMPLETED,
                                   Completed, nullptr, MHD_OPTION_CONNECTION_LIMIT, 256u,
                                   MHD_OPTION_CONNECTION_TIMEOUT, 60u, MHD_OPTION_END);
    }
    if (daemon_ == nullptr)
        throw ServerError("cannot listen on " + EscapedName(config.address) + " port " +
                          std::to_string(config.port) +
                          " (taken, not this computer's address, or the TLS files are not a "
                          "certificate and its key)");
    // With port 0 in the config, the port the system chose (say 41523) is read back here; if that
    // lookup fails, Url() shows 0.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info != nullptr ? info->port : config.port;
}

WebServer::~WebServer() {
    if (daemon_ != nullptr)
        MHD_stop_daemon(daemon_);
}

std::string WebServer::Url() const {
    const std::string host = config_.ipv6 ? "[" + config_.address + "]" : config_.address;
    return std::string(config_.tls() ? "https" : "http") + "://" + host + ":" +
           std::to_string(port_);
}

}  // namespace halvik::web
