// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "web/WebApp.h"
#include "web/WebConfig.h"

struct MHD_Daemon;

namespace halvik::web {

class ServerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The HTTP server (GNU libmicrohttpd) carrying requests to a WebApp: a thread per connection, as
// each request may wait on the person's database connection; TLS through GnuTLS with the
// config's certificate and key. Stops when it goes.
class WebServer {
  public:
    // Listens at once. Throws ServerError when the address cannot be taken or the TLS files
    // cannot be read.
    WebServer(const WebConfig& config, WebApp& app);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // The port listened on (the one chosen by the system for a config's port 0).
    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:8080" or "https://[::1]:8443".
    std::string Url() const;

  private:
    const WebConfig& config_;
    MHD_Daemon* daemon_ = nullptr;
    std::uint16_t port_ = 0;
};

}  // namespace halvik::web
