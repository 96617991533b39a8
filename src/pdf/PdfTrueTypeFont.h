// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Embedded TrueType fonts: a font family (DejaVu Sans, DejaVu Sans Mono) with fallback faces for
// the scripts it lacks (Arabic script, CJK), each face written as a Type 0 font over a
// CIDFontType2 with Identity-H encoding, a subset of the glyphs used, widths from the font's
// horizontal metrics and a ToUnicode map. Texts are shaped with HarfBuzz and put in visual order
// with FriBidi where they need it.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdf/PdfFonts.h"
#include "pdf/PdfObjects.h"

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace halvik {

// One font program of a family, embedded as one Type 0 font.
class TPdfTrueTypeFace {
  public:
    // Reads the font file; fails with EPdfError naming the file when it cannot be read or is not
    // a font. The Type 0 font and its descendants are numbered in AXref now and filled by Save.
    TPdfTrueTypeFace(TPdfXref* AXref, const std::string& AFileName, std::string AResourceName);
    ~TPdfTrueTypeFace();
    TPdfTrueTypeFace(const TPdfTrueTypeFace&) = delete;
    TPdfTrueTypeFace& operator=(const TPdfTrueTypeFace&) = delete;

    // The glyph the font's character map gives `c`, or false when it has none.
    bool GlyphOf(char32_t c, std::uint32_t& AGlyph) const;
    // The advance of a glyph in the font's horizontal metrics, in font units.
    int Advance(std::uint32_t AGlyph) const;
    unsigned UnitsPerEm() const { return FUnitsPerEm; }
    // The size this face is set at against the family's size: a fallback face whose letters
    // are drawn small for their em is set larger, so that its text matches the first face's.
    double SizeScale() const { return FSizeScale; }
    void SetSizeScale(double Value) { FSizeScale = Value; }
    hb_font_t* HbFont() const { return FFont; }
    // The character code (CID) that shows glyph AGlyph and stands for AText in the ToUnicode
    // map; a glyph shown for two texts gets two codes, so a text read back is the text written.
    // A character drawn by its own glyph takes its code point as its code where that is free
    // (APreferred), which keeps the page's strings small and plain.
    std::uint16_t Cid(std::uint32_t AGlyph, std::u32string_view AText,
                      std::uint16_t APreferred = 0);
    TPdfDictionary* Data() const { return FType0; }
    const std::string& ResourceName() const { return FResourceName; }
    const std::string& FileName() const { return FFileName; }
    // Subsets the font program to the glyphs used and writes the font's objects.
    void Save();

  private:
    std::string FFileName;
    std::string FResourceName;
    TPdfXref* FXref;
    hb_blob_t* FBlob = nullptr;
    hb_face_t* FFace = nullptr;
    hb_font_t* FFont = nullptr;
    unsigned FUnitsPerEm = 1000;
    double FSizeScale = 1;
    std::map<std::pair<std::uint32_t, std::u32string>, std::uint16_t> FCids;
    std::map<std::uint16_t, std::pair<std::uint32_t, std::u32string>> FCidGlyphs;
    std::vector<bool> FTaken = std::vector<bool>(65536, false);
    std::uint32_t FNextFree = 1;
    TPdfDictionary* FType0 = nullptr;
    TPdfDictionary* FCidFont = nullptr;
    TPdfDictionary* FDescriptor = nullptr;
    TPdfStream* FFontFile = nullptr;
    TPdfStream* FToUnicode = nullptr;
    TPdfStream* FCidToGid = nullptr;
};

// A text laid out in one face: character codes in visual order with the TJ adjustments
// (thousandths of the font size, subtracted from the position) after each.
struct TPdfGlyphRun {
    int Face = 0;
    std::vector<std::uint16_t> Cids;
    std::vector<double> Adjust;  // after each code, or empty when there is none
    std::vector<double> Rise;    // each code's raise above the baseline, or empty when none is
    double Before = 0;           // before the first code
    double Width = 0;            // the advance, thousandths of the family's font size
    bool Plain() const;          // no adjustment at all: Tj suffices
};

// The font files of a family.
struct TPdfFontFiles {
    std::string Primary;
    std::vector<std::string> Fallbacks;  // tried in order for characters the primary lacks
    std::vector<double> FallbackScales;  // each fallback's SizeScale (1 when not given)
};

// A family of embedded TrueType faces that the canvas uses as one font.
class TPdfTrueTypeFont : public TPdfFont {
  public:
    TPdfTrueTypeFont(TPdfXref* AXref, std::string AName, TPdfFontFiles AFiles);
    ~TPdfTrueTypeFont() override;

    void SetData(TPdfDictionary* Value) override;
    int GetCharWidth(std::u16string_view AText, int APos) const override;
    bool WritesGlyphs() const override { return true; }
    // The shaped width (thousandths) of a text that needs shaping or reordering.
    std::optional<double> ShapedWidth(std::u16string_view AText) const override;
    void BeforeSave() override;
    std::vector<std::string> Warnings() const override;

    // Lays out a text and notes the codes used (AWriting) for the subsets and ToUnicode maps.
    std::vector<TPdfGlyphRun> Layout(std::u16string_view AText, bool AWriting);
    TPdfTrueTypeFace& Face(int AIndex) { return *FFaces[static_cast<std::size_t>(AIndex)]; }
    // The characters no face has, in the order first met.
    const std::vector<char32_t>& Missing() const { return FMissingOrder; }

  private:
    struct CharEntry {
        int Face = -1;
        std::uint32_t Glyph = 0;
        double Width = 0;       // thousandths
        std::uint16_t Cid = 0;  // its code in its face once written; 0 before
    };
    // A character's face, glyph and width, worked out once: a page of readings draws the same
    // few characters tens of thousands of times.
    CharEntry& EntryOf(char32_t c) const;
    int FaceIndexFor(char32_t c) const;
    TPdfTrueTypeFace* FaceAt(int AIndex) const;  // opens a fallback face on first use
    std::vector<TPdfGlyphRun> LayoutComplex(const std::u32string& text, bool AWriting);
    void NoteMissing(char32_t c);

    TPdfXref* FXref;
    TPdfFontFiles FFiles;
    mutable std::vector<std::unique_ptr<TPdfTrueTypeFace>> FFaces;  // [0] primary
    mutable std::vector<bool> FFallbackTried;
    mutable std::unordered_map<char32_t, CharEntry> FEntries;  // references stay valid
    mutable std::array<CharEntry*, 256> FLowEntries{};         // the same, for codes below 256
    std::set<char32_t> FMissing;
    std::vector<char32_t> FMissingOrder;
};

// True when a text needs shaping or bidi ordering (anything beyond simple left-to-right
// characters that map one to one onto glyphs).
bool NeedsShaping(std::u16string_view AText);

// The embedded font kinds by name ("DejaVuSans", "DejaVuSans-Bold", "DejaVuSansMono",
// "DejaVuSansMono-Bold"), or null.
TPdfFontFactory FindEmbeddedFontClass(std::string_view AName);
std::vector<std::string> EmbeddedFontNames();
// The font files of an embedded kind (for tests and the checker).
TPdfFontFiles EmbeddedFontFiles(std::string_view AName);

}  // namespace halvik
