// SPDX-License-Identifier: GPL-3.0-or-later
// Embedded TrueType fonts: every script comes back out of the file as written, every font is
// embedded, a character no font has is printed as a box and named, and the standard fonts stay
// as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PdfTools.h"
#include "pdf/PdfArchival.h"
#include "pdf/PdfClock.h"
#include "pdf/PdfDocument.h"
#include "pdf/PdfTrueTypeFont.h"

namespace halvik {
namespace {

using testing::PdfText;
using testing::Quote;
using testing::RunTool;

struct Line {
    const char* font;
    std::string text;
    std::string readBack = {};  // in visual word order where it differs from `text`
};

std::string SaveLines(const std::vector<Line>& lines, TPdfDocument& doc) {
    ScopedPdfClock clock(EncodeDateTime(2026, 1, 12, 8, 0, 0));
    doc.SetCompressionMethod(TPdfCompressionMethod::cmFlateDecode);
    doc.SetArchival(kSrgbProfile);
    doc.NewDoc();
    doc.AddPage();
    float y = 780;
    for (const Line& line : lines) {
        doc.Canvas().SetFont(line.font, 12);
        doc.Canvas().TextOut(40, y, line.text);
        y -= 24;
    }
    const std::string path = testing::MakeTempDir() + "/scripts.pdf";
    TPdfMemoryStream out;
    doc.SaveToStream(out);
    testing::WriteFile(path, out.ToString());
    return path;
}

// Each line of the page as pdftotext reads it, spaces around trimmed. pdftotext gives a page that
// runs left to right in visual word order and wraps each right-to-left word (its letters in
// reading order) in U+202B ... U+202C, a space between words sometimes inside the marks; the
// marks become word breaks and spaces are collapsed, so that a line reads as a left-to-right
// reader sees it.
std::vector<std::string> TextLines(const std::string& path) {
    const testing::ToolResult r = RunTool("pdftotext -enc UTF-8 " + Quote(path) + " -");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < r.output.size()) {
        std::size_t end = r.output.find('\n', start);
        if (end == std::string::npos)
            end = r.output.size();
        std::string line = r.output.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\f'))
            line.pop_back();
        while (!line.empty() && (line.front() == ' ' || line.front() == '\f'))
            line.erase(0, 1);
        for (const char* mark : {"\u202B", "\u202C"}) {
            for (std::size_t at; (at = line.find(mark)) != std::string::npos;)
                line.replace(at, 3, " ");
        }
        for (std::size_t at; (at = line.find("  ")) != std::string::npos;)
            line.erase(at, 1);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        while (!line.empty() && line.front() == ' ')
            line.erase(0, 1);
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

TEST(PdfEmbeddedFont, EveryScriptReadsBackAsWritten) {
    HALVIK_REQUIRE_TOOL("pdftotext", "poppler-utils");
    const std::vector<Line> lines = {
        {"DejaVuSans", "یخچال ۳", "۳ یخچال"},
        {"DejaVuSans", "Küchen-PC-東京"},
        {"DejaVuSans", "Θερμοκρασία ψυγείου: 4,5 °C"},
        {"DejaVuSans-Bold", "Profile: یخچال ۳ Küche", "Profile: ۳ یخچال Küche"},
        {"DejaVuSansMono", "2026-01-12 08:00 -18.5 H"},
        {"DejaVuSansMono-Bold", "東京 Ψ ü"},
    };
    TPdfDocument doc;
    const std::string path = SaveLines(lines, doc);
    EXPECT_TRUE(doc.Warnings().empty());
    std::vector<std::string> expected;
    for (const Line& line : lines)
        expected.push_back(line.readBack.empty() ? line.text : line.readBack);
    EXPECT_EQ(TextLines(path), expected);
}

TEST(PdfEmbeddedFont, EveryFontEmbeddedWithToUnicode) {
    HALVIK_REQUIRE_TOOL("pdffonts", "poppler-utils");
    TPdfDocument doc;
    const std::string path = SaveLines({{"DejaVuSans", "Küchen-PC-東京 یخچال ۳"}}, doc);
    const testing::ToolResult r = RunTool("pdffonts " + Quote(path));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // DejaVu Sans, the Arabic-script face and the CJK face: three CID TrueType fonts, each
    // embedded as a subset with a ToUnicode map.
    int fonts = 0;
    std::size_t at = 0;
    while ((at = r.output.find("CID TrueType", at)) != std::string::npos) {
        ++fonts;
        const std::size_t end = r.output.find('\n', at);
        EXPECT_NE(r.output.substr(at, end - at).find("yes yes yes"), std::string::npos) << r.output;
        at = end;
    }
    EXPECT_EQ(fonts, 3) << r.output;
    testing::ExpectQpdfClean(path);
}

TEST(PdfEmbeddedFont, CharacterNoFontHasIsABoxAndNamed) {
    HALVIK_REQUIRE_TOOL("pdftotext", "poppler-utils");
    // An Egyptian hieroglyph (beyond the BMP) and a private-use character: no font has them.
    const std::string text =
        "A\xF0\x93\x80\x80"
        "B\xEE\x80\x81"
        "C";
    TPdfDocument doc;
    const std::string path = SaveLines({{"DejaVuSans", text}}, doc);
    const std::vector<std::string> warnings = doc.Warnings();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("U+13000"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("U+E001"), std::string::npos) << warnings[1];
    // Not dropped: the box stands where the character was, and reads back as it.
    EXPECT_EQ(TextLines(path), std::vector<std::string>{text});
    // The box is drawn: the page shows ink between A and C beyond the three letters' own.
    TPdfDocument plain;
    const std::string lettersOnly = SaveLines({{"DejaVuSans", "ABC"}}, plain);
    testing::Ppm withBoxes, without;
    ASSERT_TRUE(withBoxes.Parse(testing::RenderPpm(path, path + "-page", 72)));
    ASSERT_TRUE(without.Parse(testing::RenderPpm(lettersOnly, lettersOnly + "-page", 72)));
    auto ink = [](const testing::Ppm& p) {
        int dark = 0;
        for (int y = 50; y < 70; ++y) {
            for (int x = 30; x < 200; ++x)
                dark += p.At(x, y, 0) < 128;
        }
        return dark;
    };
    EXPECT_GT(ink(withBoxes), ink(without) + 10);
}

// The first row from the top of the page with ink in it, or -1 for a blank page.
int TopInkRow(const testing::Ppm& p) {
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (p.At(x, y, 0) < 128)
                return y;
        }
    }
    return -1;
}

// A mark the font positions above or below its base is drawn there: an acute over a capital is
// raised clear of it, a dot below goes under the letter.
TEST(PdfEmbeddedFont, MarksAreRaisedAndLoweredAsShaped) {
    HALVIK_REQUIRE_TOOL("pdftoppm", "poppler-utils");
    const auto render = [](const std::string& text) {
        TPdfDocument doc;
        doc.SetArchival(kSrgbProfile);
        doc.NewDoc();
        doc.AddPage();
        doc.Canvas().SetFont("DejaVuSans", 100);
        doc.Canvas().TextOut(100, 500, text);
        const std::string path = testing::MakeTempDir() + "/mark.pdf";
        TPdfMemoryStream out;
        doc.SaveToStream(out);
        testing::WriteFile(path, out.ToString());
        testing::Ppm page;
        EXPECT_TRUE(page.Parse(testing::RenderPpm(path, path + "-page", 72)));
        return page;
    };
    // DejaVu Sans raises the acute over a capital by 373 units of 2048, 18 points at 100: its
    // top then stands about 20 rows above the X's (without the raise, 2 rows).
    const int letterTop = TopInkRow(render("X"));
    const int acuteTop = TopInkRow(render("X\xCC\x81"));
    ASSERT_GT(letterTop, 0);
    EXPECT_GT(letterTop - acuteTop, 12) << letterTop << " " << acuteTop;
    // A dot below: lowered 429 units, under the q's descender (without it, level with it).
    const testing::Ppm dotted = render("q\xCC\xA3");
    const testing::Ppm plain = render("q");
    int lowest = 0, plainLowest = 0;
    for (int y = 0; y < dotted.height; ++y) {
        for (int x = 0; x < dotted.width; ++x) {
            if (dotted.At(x, y, 0) < 128)
                lowest = y;
            if (plain.At(x, y, 0) < 128)
                plainLowest = y;
        }
    }
    EXPECT_GT(lowest, plainLowest + 5) << lowest << " " << plainLowest;
}

TEST(PdfEmbeddedFont, ShapedTextIsMeasuredAsDrawn) {
    TPdfDocument doc;
    doc.NewDoc();
    doc.AddPage();
    TPdfCanvas& canvas = doc.Canvas();
    canvas.SetFont("DejaVuSans", 10);
    // Joined Arabic letters take other glyphs (and widths) than the letters alone: the text is
    // measured as shaped, not as the sum of its characters.
    const std::string word = "یخچال";
    float letters = 0;
    for (const std::string letter : {"ی", "خ", "چ", "ا", "ل"})
        letters += canvas.TextWidth(letter);
    const float shaped = canvas.TextWidth(word);
    EXPECT_GT(shaped, 0);
    EXPECT_NE(shaped, letters);
    // Simple text: the characters' widths add up (DejaVu Sans "A" is 684/1000).
    EXPECT_FLOAT_EQ(canvas.TextWidth("AA"), 13.68f);
}

TEST(PdfEmbeddedFont, NamesOfTheKinds) {
    EXPECT_EQ(EmbeddedFontNames(),
              (std::vector<std::string>{"DejaVuSans", "DejaVuSans-Bold", "DejaVuSansMono",
                                        "DejaVuSansMono-Bold"}));
    EXPECT_EQ(FindEmbeddedFontClass("Arial"), nullptr);
    EXPECT_NE(FindFontClass("DejaVuSans"), nullptr);
}

TEST(PdfEmbeddedFont, MissingFontFileIsAnErrorNamingIt) {
    TPdfXref xref;
    TPdfFontFiles files;
    files.Primary = "/nonexistent/DejaVuSans.ttf";
    try {
        TPdfTrueTypeFont font(&xref, "Broken", files);
        FAIL() << "no error";
    } catch (const EPdfError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/DejaVuSans.ttf"), std::string::npos);
    }
    // A missing fallback font only costs its characters: they are boxes and warnings.
    files.Primary = EmbeddedFontFiles("DejaVuSans").Primary;
    files.Fallbacks = {"/nonexistent/Cjk.ttf"};
    TPdfTrueTypeFont font(&xref, "F0", files);
    const auto runs = font.Layout(u"a\u6771", true);
    ASSERT_EQ(font.Missing().size(), 1u);
    EXPECT_EQ(font.Missing()[0], U'\u6771');
}

}  // namespace
}  // namespace halvik
