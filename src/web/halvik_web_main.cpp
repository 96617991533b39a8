// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/WebMain.h"

// Passes the arguments to RunWebServer and returns its exit status.
int main(int argc, char** argv) {
    return halvik::web::RunWebServer(argc, argv);
}
