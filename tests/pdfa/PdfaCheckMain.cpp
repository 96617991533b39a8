// SPDX-License-Identifier: GPL-3.0-or-later
// pdfa-check FILE...: prints what each file breaks of the archival rules the checker covers;
// exit status 1 when any file fails.
#include <cstdio>

#include "PdfaChecker.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pdfa-check FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const halvik::testing::PdfaFindings findings = halvik::testing::CheckArchivalPdf(argv[i]);
        std::printf("%s: %s\n", argv[i], findings.Passed() ? "passes" : "FAILS");
        if (!findings.Passed()) {
            std::printf("%s", findings.Text().c_str());
            status = 1;
        }
    }
    return status;
}
