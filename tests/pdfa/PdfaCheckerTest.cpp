// SPDX-License-Identifier: GPL-3.0-or-later
// The checker passes an archival document of the writer and fails each way one can be broken.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "PdfaChecker.h"
#include "pdf/PdfArchival.h"
#include "pdf/PdfClock.h"
#include "pdf/PdfDocument.h"

namespace halvik::testing {
namespace {

std::string TempPath(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/halvik-pdfa-XXXXXX";
    char* made = ::mkdtemp(pattern.data());
    return std::string(made ? made : "/tmp") + "/" + name;
}

// An archival document with embedded text in several scripts and, when asked, one line in a
// standard font that is not embedded.
std::string ArchivalDocument(bool withStandardFont, bool archival = true) {
    ScopedPdfClock clock(EncodeDateTime(2026, 1, 12, 8, 0, 0));
    TPdfDocument doc;
    doc.SetCompressionMethod(TPdfCompressionMethod::cmFlateDecode);
    if (archival)
        doc.SetArchival(kSrgbProfile);
    doc.NewDoc();
    doc.Info().SetTitle("Record Report Küchen-PC-東京");
    doc.Info().SetCreator("Halvik");
    doc.AddPage();
    TPdfCanvas& canvas = doc.Canvas();
    canvas.SetFont("DejaVuSans", 12);
    canvas.TextOut(50, 700, "Küchen-PC-東京 یخچال ۳ Ψυγείο");
    canvas.SetFont("DejaVuSansMono-Bold", 10);
    canvas.TextOut(50, 680, "12.5 °C");
    if (withStandardFont) {
        canvas.SetFont("Arial", 10);
        canvas.TextOut(50, 660, "standard");
    }
    TPdfMemoryStream out;
    doc.SaveToStream(out);
    return out.ToString();
}

std::string Saved(const std::string& bytes, const std::string& name) {
    const std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Replaces the first `from` by `to` of the same length, so every offset stays right.
std::string Patched(std::string bytes, const std::string& from, const std::string& to) {
    const std::size_t at = bytes.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    EXPECT_EQ(from.size(), to.size());
    if (at != std::string::npos)
        bytes.replace(at, from.size(), to);
    return bytes;
}

TEST(PdfaChecker, PassesTheWritersArchivalDocument) {
    const std::string path = Saved(ArchivalDocument(false), "good.pdf");
    const PdfaFindings findings = CheckArchivalPdf(path);
    EXPECT_TRUE(findings.Passed()) << findings.Text();
}

TEST(PdfaChecker, FailsEachBrokenRule) {
    const std::string good = ArchivalDocument(false);
    struct Case {
        const char* name;
        std::string bytes;
        const char* expected;  // a part of one failure
    };
    const std::string withLength = [&] {
        // The metadata stream is stored plain: one byte more in its /Length.
        const std::size_t at = good.find("/Subtype /XML");
        const std::size_t length = good.rfind("/Length ", at);
        std::string bytes = good;
        if (length != std::string::npos) {
            std::size_t digit = length + 8;
            while (bytes[digit + 1] >= '0' && bytes[digit + 1] <= '9')
                ++digit;
            bytes[digit] = bytes[digit] == '9' ? '8' : static_cast<char>(bytes[digit] + 1);
        }
        return bytes;
    }();
    const Case cases[] = {
        {"one font not embedded", ArchivalDocument(true), "is not embedded"},
        {"without XMP", Patched(good, "/Metadata", "/Metadatx"), "no XMP metadata"},
        {"without the output intent", Patched(good, "/OutputIntents", "/OutputIntentX"),
         "no /OutputIntents"},
        {"not archival at all", ArchivalDocument(false, false), "no /ID"},
        {"font program missing", Patched(good, "/FontFile2", "/FontFileX"), "is not embedded"},
        {"no ToUnicode", Patched(good, "/ToUnicode", "/ToUnicodX"), "no ToUnicode"},
        {"XMP claims part 1", Patched(good, "<pdfaid:part>2<", "<pdfaid:part>1<"), "pdfaid:part 2"},
        {"XMP not well-formed", Patched(good, "</x:xmpmeta>", "</x:xmpmetx>"), "not well-formed"},
        {"a stream length off by one", withLength, "/Length"},
        {"junk after %%EOF", good + "junk\n", "after %%EOF"},
        {"no binary comment", Patched(good, "%\xE2\xE3\xCF\xD3", "%abcd"), "above 127"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PdfaFindings findings = CheckArchivalPdf(Saved(c.bytes, "broken.pdf"));
        ASSERT_FALSE(findings.Passed());
        EXPECT_NE(findings.Text().find(c.expected), std::string::npos) << findings.Text();
    }
}

TEST(PdfaChecker, OutputProfileMustBeAnRgbDisplayProfile) {
    // The writer refuses a profile the checker would fail: a grey profile and a non-profile.
    EXPECT_NO_THROW(ReadOutputProfile(kSrgbProfile));
    EXPECT_THROW(ReadOutputProfile("/usr/share/color/icc/Gray.icc"), EPdfError);
    EXPECT_THROW(ReadOutputProfile("/nonexistent/sRGB.icc"), EPdfError);
    EXPECT_THROW(ReadOutputProfile("/etc/hostname"), EPdfError);
}

}  // namespace
}  // namespace halvik::testing
