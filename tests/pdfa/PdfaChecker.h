// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A checker of the archival (PDF/A-2b) rules that Halvik's PDF writer can break, over the file's
// bytes, qpdf's JSON and pdffonts (a test tool; not shipped). The rules it covers and those it
// does not are listed in HACKING.md.

#include <string>
#include <vector>

namespace halvik::testing {

struct PdfaFindings {
    std::vector<std::string> failures;  // one line per broken rule, naming the object
    bool Passed() const { return failures.empty(); }
    std::string Text() const;
};

// Checks the PDF file at `path`. Needs qpdf and pdffonts on the PATH (a missing tool is a
// failure naming it).
PdfaFindings CheckArchivalPdf(const std::string& path);

}  // namespace halvik::testing
