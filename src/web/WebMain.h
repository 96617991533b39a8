// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace halvik::web {

// halvik-web's whole run: options, config, the server until SIGTERM or SIGINT. The exit status.
int RunWebServer(int argc, char** argv);

}  // namespace halvik::web
