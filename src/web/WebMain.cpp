// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/WebMain.h"

#include <signal.h>
#include <time.h>

#include <cstring>
#include <filesystem>
#include <iostream>

#include "journal/Reasons.h"
#include "records/Record.h"
#include "sitestore/SiteSchema.h"
#include "web/WebApp.h"
#include "web/WebConfig.h"
#include "web/WebServer.h"

namespace halvik::web {

namespace fs = std::filesystem;

namespace {

// Printed to standard output for --help and to standard error after an unknown argument.
constexpr const char* kUsage =
    "Usage: halvik-web [--config FILE] [--check]\n"
    "Serves the site store's sites, cards, excursions, records and reports to a browser.\n"
    "  --config FILE  the settings (default /etc/halvik/web.toml)\n"
    "  --check        read the settings, say what is wrong, and stop\n";

}  // namespace

// Exits 0 after --help, after a good --check or after a stop by signal, 2 for a bad argument or
// unreadable settings, and 1 when the server cannot start or fails while running.
int RunWebServer(int argc, char** argv) {
    fs::path configPath = "/etc/halvik/web.toml";
    bool checkOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A trailing --config with no file after it fails this test, so it is reported as an
        // unknown argument and exits 2.
        if (arg == "--config" && i + 1 < argc) {
            configPath = argv[++i];
        } else if (arg == "--check") {
            checkOnly = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "halvik-web: unknown argument '" << EscapedExcerpt(arg) << "'\n" << kUsage;
            return 2;
        }
    }
    WebConfig config;
    WebAppSettings settings;
    // The reasons file is loaded here, before anything listens, so --check reports its faults
    // together with the config's.
    try {
        config = LoadWebConfig(configPath);
        if (config.reasons)
            settings.reasons = LoadReasons(*config.reasons);
    } catch (const std::exception& e) {
        std::cerr << "halvik-web: " << e.what() << "\n";
        return 2;
    }
    // Stops here, so --check never binds the port or opens the database.
    if (checkOnly) {
        std::cout << "halvik-web: " << EscapedName(configPath.string()) << " is good\n";
        return 0;
    }

    // The signals that end the server are taken in turn below, never by a handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    // Blocked before the server starts its threads, which inherit this mask, so none of the three
    // signals can reach a connection thread; sigtimedwait below is the only place they are taken.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // Cookies are marked Secure when TLS is served here or when a proxy in front serves HTTPS.
    settings.tls = config.tls() || config.secureCookies;
    settings.idleTimeout = config.idleTimeout;
    settings.profiles = config.profiles;
    int status = 0;
    {
        const std::string database = config.database;
        // The lambda keeps its own copy of the database string. Each sign-in opens a connection
        // under the person's own role, and a connection whose schema check throws is not returned.
        WebApp app(settings, [database](const std::string& role, const std::string& password) {
            auto connection =
                std::make_unique<PgConnection>(PersonalConninfo(database, role, password));
            CheckSiteSchema(*connection);
            return connection;
        });
        try {
            // The server lives inside this block, so it is destroyed before app, which its request
            // threads reach through a pointer.
            WebServer server(config, app);
            std::cout << "halvik-web: listening on " << server.Url() << std::endl;
            while (true) {
                // Idle sessions are closed within a minute of their timeout.
                const timespec minute{60, 0};
                // The call returns -1 after a minute with no signal, and the loop then sweeps the
                // sessions. A minute-long wait is why idle sessions close up to a minute late.
                const int signal = ::sigtimedwait(&signals, nullptr, &minute);
                if (signal == SIGTERM || signal == SIGINT || signal == SIGHUP)
                    break;
                app.sessions().Sweep();
            }
        } catch (const std::exception& e) {
            std::cerr << "halvik-web: " << e.what() << "\n";
            status = 1;
        }
    }
    return status;
}

}  // namespace halvik::web
