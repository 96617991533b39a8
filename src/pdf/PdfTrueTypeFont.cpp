// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf/PdfTrueTypeFont.h"

#include <fribidi.h>
#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>

#include "pdf/PdfText.h"

namespace halvik {

namespace {

// Thousandths of the font size of `units` font units, as the /W array states them.
int Thousandths(int units, unsigned unitsPerEm) {
    return static_cast<int>(std::lround(static_cast<double>(units) * 1000.0 / unitsPerEm));
}

// Decodes UTF-16 into code points. A high surrogate followed by a low one becomes one code point:
// D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any surrogate without its partner
// becomes U+FFFD.
std::u32string ToUtf32(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                          (static_cast<char32_t>(text[i + 1]) - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Appends the UTF-16 form of one code point as upper-case hex, as the ToUnicode CMap writes it.
// 0x1F600 gives v = 0xF600, so "D83DDE00"; a BMP character gives four digits. The 16-byte buffer
// holds the eight digits and the terminator.
void AppendUtf16Hex(std::string& out, char32_t c) {
    char digits[16];
    if (c >= 0x10000) {
        const char32_t v = c - 0x10000;
        std::snprintf(digits, sizeof digits, "%04X%04X", static_cast<unsigned>(0xD800 + (v >> 10)),
                      static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    } else {
        std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(c));
    }
    out += digits;
}

// Characters that map one to one onto glyphs and run left to right: no shaping, no reordering.
bool SimpleChar(char32_t c) {
    // Anything outside the listed ranges returns false and so goes through shaping, including
    // Hebrew, Arabic and all supplementary planes.
    if (c < 0x0300)
        return true;
    if (c < 0x0370)
        return false;  // combining marks
    if (c < 0x0483)
        return true;  // Greek, Cyrillic
    if (c < 0x048A)
        return false;
    if (c < 0x0590)
        return true;  // Cyrillic, Armenian
    if (c >= 0x1E00 && c < 0x2000)
        return true;  // Latin and Greek extended
    if ((c >= 0x2010 && c < 0x2028) || (c >= 0x2030 && c < 0x205F))
        return true;  // punctuation, without the bidi controls
    if (c >= 0x20A0 && c < 0x2C00)
        return true;  // currency, letterlike, arrows, mathematics, boxes, symbols
    if (c >= 0x3000 && c < 0x3099)
        return true;  // CJK punctuation, hiragana
    if (c >= 0x30A0 && c < 0x3100)
        return true;  // katakana
    if ((c >= 0x3400 && c < 0x4DC0) || (c >= 0x4E00 && c < 0xA000) || (c >= 0xAC00 && c < 0xD7A4) ||
        (c >= 0xF900 && c < 0xFB00) || (c >= 0xFF01 && c < 0xFF61))
        return true;  // ideographs, hangul syllables, full-width forms
    return false;
}

// Arabic, its supplement and extended blocks, and both presentation-form blocks. FaceIndexFor
// looks for these in the fallback faces before the primary one.
bool ArabicScript(char32_t c) {
    return (c >= 0x0600 && c < 0x0700) || (c >= 0x0750 && c < 0x0780) ||
           (c >= 0x08A0 && c < 0x0900) || (c >= 0xFB50 && c < 0xFE00) ||
           (c >= 0xFE70 && c < 0xFF00);
}

// Invisible format characters: drawn as nothing on purpose, never reported missing.
bool DefaultIgnorable(char32_t c) {
    // Soft hyphen, zero-width spaces and joiners, direction marks, embedding controls, the U+2060
    // block and the byte order mark. When no face has one, it measures zero wide and is left out
    // of the warnings.
    return c == 0x00AD || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

// A PostScript name made of characters a PDF name keeps plain.
std::string PlainName(std::string name) {
    // Keeps only ASCII letters, digits, hyphen and underscore, so "My Font,Bold" becomes
    // "MyFontBold". A name that loses every character becomes "Font".
    name.erase(std::remove_if(name.begin(), name.end(),
                              [](char c) {
                                  return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                           (c >= '0' && c <= '9') || c == '-' || c == '_');
                              }),
               name.end());
    return name.empty() ? std::string("Font") : name;
}

// A font file is read (mapped) once per process and its face shared by every document: both
// are immutable in HarfBuzz and safe to use from several threads. Each user holds a reference
// of its own; the cache's reference lasts as long as the process.
struct SharedFont {
    // The file's bytes, created once and never destroyed while the entry exists.
    hb_blob_t* blob = nullptr;
    // The face parsed from the first font in the blob (index 0).
    hb_face_t* face = nullptr;
};
// Guards every read and write of the map below.
std::mutex sharedFontsLock;
std::map<std::string, SharedFont>& SharedFonts() {
    // Never destroyed: the fonts stay reachable to the end (a map destroyed at exit would
    // leave its faces behind as leaks, and a document saved by another static's destructor
    // could still need them).
    static auto* fonts = new std::map<std::string, SharedFont>;
    return *fonts;
}

// Gives the caller a reference of its own, which the caller must destroy. The first call for a
// file reads it and builds the shared face; later calls only add a reference.
hb_blob_t* SharedFontBlob(const std::string& fileName) {
    std::lock_guard<std::mutex> hold(sharedFontsLock);
    // operator[] inserts an empty entry for a new name, which is why a failed read must erase it
    // again.
    SharedFont& shared = SharedFonts()[fileName];
    if (shared.blob == nullptr) {
        shared.blob = hb_blob_create_from_file_or_fail(fileName.c_str());
        if (shared.blob == nullptr) {
            SharedFonts().erase(fileName);  // tried again next time: it may be installed by then
            return nullptr;
        }
        shared.face = hb_face_create(shared.blob, 0);
    }
    return hb_blob_reference(shared.blob);
}

// Hands out the cached face only when the blob passed in is the one cached for that name;
// otherwise it makes a new face over the blob. In both cases the caller owns one reference.
hb_face_t* SharedFontFace(const std::string& fileName, hb_blob_t* blob) {
    std::lock_guard<std::mutex> hold(sharedFontsLock);
    const auto it = SharedFonts().find(fileName);
    if (it != SharedFonts().end() && it->second.blob == blob)
        return hb_face_reference(it->second.face);
    return hb_face_create(blob, 0);
}

std::unique_ptr<TPdfArray> NumberArray(TPdfXref* xref, std::initializer_list<int> values) {
    auto array = std::make_unique<TPdfArray>(xref);
    for (int v : values)
        array->AddItem(CreateNumber(v));
    return array;
}

}  // namespace

// Decides between the plain path and the shaping path for a whole string. Any surrogate forces
// shaping, so every supplementary character is shaped.
bool NeedsShaping(std::u16string_view AText) {
    for (char16_t c : AText) {
        if (!SimpleChar(c) || (c >= 0xD800 && c <= 0xDFFF))
            return true;
    }
    return false;
}

// True when the run can be drawn as a bare string of codes: no shift before the first code, no
// raised marks, and every adjustment between codes zero.
bool TPdfGlyphRun::Plain() const {
    if (Before != 0 || !Rise.empty())
        return false;
    if (Adjust.empty())
        return true;
    for (std::size_t i = 0; i + 1 < Adjust.size(); ++i) {
        if (Adjust[i] != 0)
            return false;
    }
    return true;  // the adjustment after the last code moves nothing that is drawn
}

// ---- one face ---------------------------------------------------------------------------------

TPdfTrueTypeFace::TPdfTrueTypeFace(TPdfXref* AXref, const std::string& AFileName,
                                   std::string AResourceName)
    : FFileName(AFileName), FResourceName(std::move(AResourceName)), FXref(AXref) {
    // On success this holds a blob reference of its own, released by the destructor.
    FBlob = SharedFontBlob(AFileName);
    if (FBlob == nullptr)
        throw EPdfError("The font file " + AFileName + " cannot be read.");
    FFace = SharedFontFace(AFileName, FBlob);
    FUnitsPerEm = hb_face_get_upem(FFace);
    // A file with no glyphs or no units per em is rejected. The destructor will not run after a
    // throw, so the references taken so far are released here.
    if (hb_face_get_glyph_count(FFace) == 0 || FUnitsPerEm == 0) {
        hb_face_destroy(FFace);
        hb_blob_destroy(FBlob);
        throw EPdfError("The font file " + AFileName + " holds no TrueType font.");
    }
    // A font made with hb_font_create keeps the face's units per em as its scale, so advances and
    // extents below are in font units.
    FFont = hb_font_create(FFace);

    // All six objects are registered with the cross-reference table now, so the dictionaries can
    // refer to each other at once; Save fills in their contents.
    FType0 = AXref->Add(std::make_unique<TPdfDictionary>(AXref));
    FCidFont = AXref->Add(std::make_unique<TPdfDictionary>(AXref));
    FDescriptor = AXref->Add(std::make_unique<TPdfDictionary>(AXref));
    FFontFile = AXref->Add(std::make_unique<TPdfStream>(AXref));
    FToUnicode = AXref->Add(std::make_unique<TPdfStream>(AXref));
    FCidToGid = AXref->Add(std::make_unique<TPdfStream>(AXref));
    FFontFile->SetCompressed(true);
    FToUnicode->SetCompressed(true);
    FCidToGid->SetCompressed(true);

    FType0->AddNameItem("Type", "Font");
    FType0->AddNameItem("Subtype", "Type0");
    // Stands in until Save sets BaseFont again with the subset tag and the PostScript name.
    FType0->AddNameItem("BaseFont", "Font");
    // With Identity-H, each two-byte code in the content stream is the CID itself.
    FType0->AddNameItem("Encoding", "Identity-H");
    auto descendants = std::make_unique<TPdfArray>(AXref);
    descendants->AddItem(static_cast<TPdfObject*>(FCidFont));
    FType0->AddItem("DescendantFonts", std::move(descendants));
    FType0->AddItem("ToUnicode", FToUnicode);
    // FaceAt reads this name back to build the resource names of the fallback faces.
    FType0->AddNameItem("Name", FResourceName);
}

TPdfTrueTypeFace::~TPdfTrueTypeFace() {
    hb_font_destroy(FFont);
    hb_face_destroy(FFace);
    hb_blob_destroy(FBlob);
}

// Looks up the font's character map only, with no shaping. Glyph 0 (.notdef) counts as missing,
// and AGlyph is left untouched when false is returned.
bool TPdfTrueTypeFace::GlyphOf(char32_t c, std::uint32_t& AGlyph) const {
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(FFont, c, &glyph) || glyph == 0)
        return false;
    AGlyph = glyph;
    return true;
}

int TPdfTrueTypeFace::Advance(std::uint32_t AGlyph) const {
    return hb_font_get_glyph_h_advance(FFont, AGlyph);
}

// Gives each distinct pair of glyph and text its own two-byte code, so the same glyph reached from
// different text still maps back to the right text in ToUnicode. A free preferred code is used as
// is; Layout passes the character, so 'A' gets code 0x41. A preferred code of 0, or one already
// taken, falls back to a scan from FNextFree, which only ever grows; the scan throws once it
// reaches 0xFFFF.
std::uint16_t TPdfTrueTypeFace::Cid(std::uint32_t AGlyph, std::u32string_view AText,
                                    std::uint16_t APreferred) {
    auto key = std::make_pair(AGlyph, std::u32string(AText));
    auto it = FCids.find(key);
    if (it != FCids.end())
        return it->second;
    std::uint32_t cid = APreferred;
    if (cid == 0 || FTaken[cid]) {
        while (FNextFree < 0xFFFF && FTaken[FNextFree])
            ++FNextFree;
        if (FNextFree >= 0xFFFF)
            throw EPdfError("The font " + FFileName + " has run out of character codes.");
        cid = FNextFree;
    }
    FTaken[cid] = true;
    // FCidGlyphs is walked in code order by Save; FCids answers repeat lookups.
    FCidGlyphs.emplace(static_cast<std::uint16_t>(cid), key);
    FCids.emplace(std::move(key), static_cast<std::uint16_t>(cid));
    return static_cast<std::uint16_t>(cid);
}

void TPdfTrueTypeFace::Save() {
    // The subset: the glyphs used, renumbered by HarfBuzz; the CIDToGIDMap carries each code
    // to its new glyph, so codes stay ours and glyph ids the subset's.
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (input == nullptr)
        throw EPdfError("The font " + FFileName + " cannot be subset.");
    hb_set_t* glyphs = hb_subset_input_glyph_set(input);
    // Glyph 0 is always in the subset, since unused codes and missing glyphs map to it.
    hb_set_add(glyphs, 0);
    for (const auto& used : FCidGlyphs)
        hb_set_add(glyphs, used.second.first);
    // The .notdef outline is kept: it is the box drawn for a character no font has.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
    // The plan copies what it needs, so the input can be destroyed right after.
    hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(FFace, input);
    hb_subset_input_destroy(input);
    if (plan == nullptr)
        throw EPdfError("The font " + FFileName + " cannot be subset.");
    hb_face_t* subset = hb_subset_plan_execute_or_fail(plan);
    if (subset == nullptr) {
        hb_subset_plan_destroy(plan);
        throw EPdfError("The font " + FFileName + " cannot be subset.");
    }
    // Maps each original glyph id to its id in the subset.
    const hb_map_t* oldToNew = hb_subset_plan_old_to_new_glyph_mapping(plan);
    // Covers every code from 0 to the highest one used: if the highest is 0x41, there are 66
    // entries and 132 bytes.
    const std::size_t codes = FCidGlyphs.empty() ? 1 : FCidGlyphs.rbegin()->first + 1u;
    std::string map(2 * codes, '\0');  // CID 0 and unused codes: .notdef
    for (const auto& [cid, used] : FCidGlyphs) {
        const hb_codepoint_t glyph = hb_map_get(oldToNew, used.first);
        // A glyph the subset dropped maps to .notdef.
        const unsigned g = glyph == HB_MAP_VALUE_INVALID ? 0 : glyph;
        // Two bytes per code, high byte first: code 0x41 fills bytes 130 and 131.
        map[2u * cid] = static_cast<char>(g >> 8);
        map[2u * cid + 1] = static_cast<char>(g & 0xFF);
    }
    // The subset's bytes become the embedded program, and Length1 gives their length before
    // compression.
    hb_blob_t* program = hb_face_reference_blob(subset);
    unsigned length = 0;
    const char* bytes = hb_blob_get_data(program, &length);
    FFontFile->Stream().Clear();
    FFontFile->Stream().Append(bytes, length);
    FFontFile->Attributes().AddNumberItem("Length1", static_cast<std::int32_t>(length));
    hb_blob_destroy(program);
    hb_face_destroy(subset);
    hb_subset_plan_destroy(plan);
    FCidToGid->Stream().Clear();
    FCidToGid->Stream().Append(map);

    // A subset's name carries a tag of six capitals that depends only on the glyphs it holds.
    std::uint32_t hash = 2166136261u;
    // Mixes each code and its glyph into the hash in code order, so the same subset always gives
    // the same tag.
    for (const auto& [cid, used] : FCidGlyphs)
        hash = ((hash ^ cid) * 16777619u ^ used.first) * 16777619u;
    std::string tag;
    for (int i = 0; i < 6; ++i) {
        // Six base-26 digits, lowest first, each written as a letter A to Z.
        tag.push_back(static_cast<char>('A' + hash % 26));
        hash /= 26;
    }
    // The name is written into the zeroed buffer, cut to fit its 128 bytes.
    char psName[128] = {0};
    unsigned psLength = sizeof psName;
    hb_ot_name_get_utf8(FFace, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &psLength,
                        psName);
    // A tag such as "QWERTY" and a name "Foo-Bold" give "QWERTY+Foo-Bold".
    const std::string baseFont = tag + "+" + PlainName(psName);
    FType0->AddNameItem("BaseFont", baseFont);

    FCidFont->AddNameItem("Type", "Font");
    FCidFont->AddNameItem("Subtype", "CIDFontType2");
    FCidFont->AddNameItem("BaseFont", baseFont);
    auto system = std::make_unique<TPdfDictionary>(FXref);
    system->AddItem("Registry", CreateString("Adobe"));
    system->AddItem("Ordering", CreateString("Identity"));
    system->AddNumberItem("Supplement", 0);
    FCidFont->AddItem("CIDSystemInfo", std::move(system));
    FCidFont->AddItem("FontDescriptor", FDescriptor);
    // The default width is that of .notdef, for codes the W array leaves out.
    FCidFont->AddNumberItem("DW", Thousandths(Advance(0), FUnitsPerEm));
    // Runs of consecutive codes: "first [w1 w2 ...]".
    auto widths = std::make_unique<TPdfArray>(FXref);
    std::unique_ptr<TPdfArray> run;
    std::uint32_t expected = 0;
    for (const auto& [cid, used] : FCidGlyphs) {
        // A new group starts whenever a code does not follow the last one: codes 0x41, 0x42, 0x45
        // give 65 [w w] 69 [w].
        if (run == nullptr || cid != expected) {
            if (run != nullptr)
                widths->AddItem(std::move(run));
            widths->AddItem(CreateNumber(cid));
            run = std::make_unique<TPdfArray>(FXref);
        }
        // These are the face's own widths in thousandths, without SizeScale.
        run->AddItem(CreateNumber(Thousandths(Advance(used.first), FUnitsPerEm)));
        expected = cid + 1u;
    }
    if (run != nullptr)
        widths->AddItem(std::move(run));
    FCidFont->AddItem("W", std::move(widths));
    FCidFont->AddItem("CIDToGIDMap", FCidToGid);

    hb_font_extents_t extents{};
    hb_font_get_h_extents(FFont, &extents);
    hb_glyph_extents_t box{};
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    // The box is the union of the used glyphs' boxes; it starts at zero, so it always contains the
    // origin. Glyphs with no extents are skipped.
    for (const auto& [cid, used] : FCidGlyphs) {
        if (!hb_font_get_glyph_extents(FFont, used.first, &box))
            continue;
        xMin = std::min(xMin, static_cast<int>(box.x_bearing));
        xMax = std::max(xMax, static_cast<int>(box.x_bearing + box.width));
        yMax = std::max(yMax, static_cast<int>(box.y_bearing));
        // HarfBuzz gives height as a negative number here, so y_bearing plus height is the glyph's
        // bottom.
        yMin = std::min(yMin, static_cast<int>(box.y_bearing + box.height));
    }
    hb_position_t capHeight = 0;
    // Without a cap height in the font, the ascender is used.
    if (!hb_ot_metrics_get_position(FFont, HB_OT_METRICS_TAG_CAP_HEIGHT, &capHeight))
        capHeight = extents.ascender;
    FDescriptor->AddNameItem("Type", "FontDescriptor");
    FDescriptor->AddNameItem("FontName", baseFont);
    FDescriptor->AddNumberItem("Flags", 4);  // symbolic: the codes are no standard encoding
    FDescriptor->AddItem(
        "FontBBox",
        NumberArray(FXref, {Thousandths(xMin, FUnitsPerEm), Thousandths(yMin, FUnitsPerEm),
                            Thousandths(xMax, FUnitsPerEm), Thousandths(yMax, FUnitsPerEm)}));
    FDescriptor->AddNumberItem("ItalicAngle", 0);
    FDescriptor->AddNumberItem("Ascent", Thousandths(extents.ascender, FUnitsPerEm));
    FDescriptor->AddNumberItem("Descent", Thousandths(extents.descender, FUnitsPerEm));
    FDescriptor->AddNumberItem("CapHeight", Thousandths(capHeight, FUnitsPerEm));
    FDescriptor->AddNumberItem("StemV", 80);
    FDescriptor->AddItem("FontFile2", FFontFile);

    // A ToUnicode CMap whose code space is every two-byte code.
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // Only codes that carry text get an entry. Glyphs after the first in a shaped cluster carry
    // none.
    std::vector<std::uint16_t> mapped;
    for (const auto& [cid, used] : FCidGlyphs) {
        if (!used.second.empty())
            mapped.push_back(cid);
    }
    // At most 100 entries per bfchar block, so 250 codes give blocks of 100, 100 and 50.
    for (std::size_t start = 0; start < mapped.size(); start += 100) {
        const std::size_t end = std::min(mapped.size(), start + 100);
        cmap += std::to_string(end - start) + " beginbfchar\n";
        for (std::size_t k = start; k < end; ++k) {
            char code[16];
            // An entry reads "<0041> <0041>"; a code for the "fi" ligature cluster reads "<0102>
            // <00660069>".
            std::snprintf(code, sizeof code, "<%04X> <", static_cast<unsigned>(mapped[k]));
            cmap += code;
            for (char32_t c : FCidGlyphs.at(mapped[k]).second)
                AppendUtf16Hex(cmap, c);
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    FToUnicode->Stream().Clear();
    FToUnicode->Stream().Append(cmap);
}

// ---- the family -------------------------------------------------------------------------------

TPdfTrueTypeFont::TPdfTrueTypeFont(TPdfXref* AXref, std::string AName, TPdfFontFiles AFiles)
    : TPdfFont(AXref, std::move(AName)), FXref(AXref), FFiles(std::move(AFiles)) {
    // The primary face is loaded at once, and its failure throws out of the constructor.
    FFaces.push_back(std::make_unique<TPdfTrueTypeFace>(AXref, FFiles.Primary, FName));
    // One flag per fallback, so each one is tried at most once.
    FFallbackTried.assign(FFiles.Fallbacks.size(), false);
    // The fallback slots stay null until FaceAt loads them.
    FFaces.resize(1 + FFiles.Fallbacks.size());
    // The font's dictionary is the primary face's Type0 dictionary.
    SetData(FFaces[0]->Data());
}

TPdfTrueTypeFont::~TPdfTrueTypeFont() = default;

void TPdfTrueTypeFont::SetData(TPdfDictionary* Value) {
    TPdfFont::SetData(Value);
}

// Loads a fallback on first use. After a failed load the slot stays null with its flag set, so
// this returns null from then on without reading the file again. Index 0 is always the primary
// face.
TPdfTrueTypeFace* TPdfTrueTypeFont::FaceAt(int AIndex) const {
    const auto index = static_cast<std::size_t>(AIndex);
    if (FFaces[index] == nullptr && index > 0 && !FFallbackTried[index - 1]) {
        FFallbackTried[index - 1] = true;
        TPdfName* name = FData->PdfNameByName("Name");
        // Fallback resources take the font's name and the slot, e.g. "F1_2" for the second
        // fallback.
        std::string resource = (name ? name->Value() : FName) + "_" + std::to_string(index);
        try {
            FFaces[index] = std::make_unique<TPdfTrueTypeFace>(FXref, FFiles.Fallbacks[index - 1],
                                                               std::move(resource));
            // A fallback with no scale listed keeps its face's default.
            if (index - 1 < FFiles.FallbackScales.size())
                FFaces[index]->SetSizeScale(FFiles.FallbackScales[index - 1]);
        } catch (const EPdfError&) {
            // A fallback font that is not installed: its characters get the replacement box
            // and a warning, the rest of the text prints.
        }
    }
    return FFaces[index].get();
}

// Returns the first face whose character map has the character, or -1 when none does. Asking may
// load fallback files.
int TPdfTrueTypeFont::FaceIndexFor(char32_t c) const {
    std::uint32_t glyph;
    const int count = static_cast<int>(FFaces.size());
    // Arabic-script characters come from the Arabic face first: a word drawn from two fonts
    // would not join.
    if (ArabicScript(c)) {
        for (int i = 1; i < count; ++i) {
            TPdfTrueTypeFace* face = FaceAt(i);
            if (face != nullptr && face->GlyphOf(c, glyph))
                return i;
        }
    }
    for (int i = 0; i < count; ++i) {
        TPdfTrueTypeFace* face = FaceAt(i);
        if (face != nullptr && face->GlyphOf(c, glyph))
            return i;
    }
    return -1;
}

// Computes a character's face, glyph and width once and caches the result. FLowEntries is a
// direct-index shortcut for small code points, pointing into FEntries.
TPdfTrueTypeFont::CharEntry& TPdfTrueTypeFont::EntryOf(char32_t c) const {
    if (c < FLowEntries.size() && FLowEntries[c] != nullptr)
        return *FLowEntries[c];
    auto it = FEntries.find(c);
    if (it != FEntries.end())
        return it->second;
    CharEntry entry;
    entry.Face = FaceIndexFor(c);
    // A character no face has is measured with the primary face; its glyph stays as the new entry
    // made it.
    const TPdfTrueTypeFace& face = *FFaces[static_cast<std::size_t>(std::max(entry.Face, 0))];
    if (entry.Face >= 0)
        face.GlyphOf(c, entry.Glyph);
    // An ignorable character that no face has is zero wide. Otherwise the width is scaled by the
    // face's SizeScale, so 500 in a fallback scaled 1.5 becomes 750.
    entry.Width =
        DefaultIgnorable(c) && entry.Face < 0
            ? 0
            : Thousandths(face.Advance(entry.Glyph), face.UnitsPerEm()) * face.SizeScale();
    CharEntry& made = FEntries.emplace(c, entry).first->second;
    if (c < FLowEntries.size())
        FLowEntries[c] = &made;
    return made;
}

// APos counts from 1. A high surrogate takes the width of the whole pair; if it has no low
// surrogate after it, it takes the width of U+FFFD.
int TPdfTrueTypeFont::GetCharWidth(std::u16string_view AText, int APos) const {
    if (APos < 1 || static_cast<std::size_t>(APos) > AText.size())
        return 0;
    const char16_t c = AText[static_cast<std::size_t>(APos) - 1];
    if (c >= 0xDC00 && c <= 0xDFFF)
        return 0;  // the second half of a pair: its width went with the first
    if (c >= 0xD800 && c <= 0xDBFF) {
        const std::u32string full = ToUtf32(AText.substr(static_cast<std::size_t>(APos) - 1, 2));
        return static_cast<int>(EntryOf(full.front()).Width);
    }
    return static_cast<int>(EntryOf(c).Width);
}

// An empty result tells the caller that the text is simple and can be measured by summing
// GetCharWidth.
std::optional<double> TPdfTrueTypeFont::ShapedWidth(std::u16string_view AText) const {
    if (!NeedsShaping(AText))
        return std::nullopt;
    // Layout notes nothing when not writing; it is const in all but its caches.
    auto runs = const_cast<TPdfTrueTypeFont*>(this)->Layout(AText, false);
    double width = 0;
    for (const auto& run : runs)
        width += run.Width;
    return width;
}

// Keeps each missing character once, in the order first seen, for Warnings.
void TPdfTrueTypeFont::NoteMissing(char32_t c) {
    if (FMissing.insert(c).second)
        FMissingOrder.push_back(c);
}

// Splits text into runs of one face, and assigns codes only when writing. Text that needs shaping
// goes whole to LayoutComplex.
std::vector<TPdfGlyphRun> TPdfTrueTypeFont::Layout(std::u16string_view AText, bool AWriting) {
    std::vector<TPdfGlyphRun> runs;
    if (NeedsShaping(AText))
        return LayoutComplex(ToUtf32(AText), AWriting);
    for (char16_t c : AText) {
        CharEntry& entry = EntryOf(c);
        // Characters no face has go into runs of the primary face and are drawn as its .notdef.
        const int face = std::max(entry.Face, 0);
        if (runs.empty() || runs.back().Face != face) {
            runs.emplace_back();
            runs.back().Face = face;
            if (AWriting)
                runs.back().Cids.reserve(AText.size());
        }
        TPdfGlyphRun& run = runs.back();
        if (AWriting) {
            // A cached code of 0 means none has been assigned yet. Once assigned, the code is
            // reused by every later call for this character, so each missing character is noted at
            // its first write.
            if (entry.Cid == 0) {
                if (entry.Face < 0)
                    NoteMissing(c);
                const char32_t text[1] = {c};
                entry.Cid = FFaces[static_cast<std::size_t>(face)]->Cid(
                    entry.Glyph, std::u32string_view(text, 1), c);
            }
            run.Cids.push_back(entry.Cid);  // no adjustments: Adjust stays empty
        }
        run.Width += entry.Width;
    }
    return runs;
}

// Splits text by bidi level and face, puts the pieces in visual order, and shapes each one with
// HarfBuzz. Every glyph gets a code, and any position the shaper wants but the PDF widths do not
// give goes into Before, Adjust or Rise.
std::vector<TPdfGlyphRun> TPdfTrueTypeFont::LayoutComplex(const std::u32string& text,
                                                          bool AWriting) {
    const auto length = static_cast<FriBidiStrIndex>(text.size());
    std::vector<FriBidiCharType> types(text.size());
    std::vector<FriBidiBracketType> brackets(text.size());
    std::vector<FriBidiLevel> levels(text.size());
    std::vector<FriBidiChar> chars(text.begin(), text.end());
    fribidi_get_bidi_types(chars.data(), length, types.data());
    fribidi_get_bracket_types(chars.data(), length, types.data(), brackets.data());
    // Paragraph direction comes from the first strong character. If FriBidi fails, every level is
    // set to 0, so the text is laid out left to right.
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (length > 0 && fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length,
                                                          &direction, levels.data()) == 0) {
        std::fill(levels.begin(), levels.end(), 0);
    }

    // Logical runs of one level and one face.
    struct Piece {
        std::size_t start, end;
        int face;
        int level;  // FriBidi's level (a signed char, 0 to 125) as a number
    };
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const CharEntry& entry = EntryOf(text[i]);
        int face = std::max(entry.Face, 0);
        // Invisible format characters and spaces stay in the run around them.
        if (entry.Face < 0 && DefaultIgnorable(text[i]) && !pieces.empty())
            face = pieces.back().face;
        // Levels pass through unsigned char, so they are counted from 0 upward.
        const int level = static_cast<unsigned char>(levels[i]);
        if (pieces.empty() || pieces.back().face != face || pieces.back().level != level) {
            pieces.push_back({i, i + 1, face, level});
        } else {
            pieces.back().end = i + 1;
        }
        // Missing characters are noted only when writing; ignorable ones are never noted.
        if (AWriting && entry.Face < 0 && !DefaultIgnorable(text[i]))
            NoteMissing(text[i]);
    }
    // Visual order: from the highest level down to the lowest odd one, every sequence of
    // pieces at that level or above is reversed.
    int highest = 0, lowestOdd = 255;
    for (const Piece& p : pieces) {
        highest = std::max(highest, p.level);
        if (p.level % 2 == 1)
            lowestOdd = std::min(lowestOdd, p.level);
    }
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        for (std::size_t i = 0; i < pieces.size();) {
            if (pieces[i].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < pieces.size() && pieces[j].level >= level)
                ++j;
            std::reverse(pieces.begin() + static_cast<std::ptrdiff_t>(i),
                         pieces.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }

    std::vector<TPdfGlyphRun> runs;
    hb_buffer_t* buffer = hb_buffer_create();
    // Turns the kern feature off for every glyph in the buffer.
    static const hb_feature_t kNoKerning = {HB_TAG('k', 'e', 'r', 'n'), 0, 0, ~0u};
    for (const Piece& piece : pieces) {
        TPdfTrueTypeFace& face = *FFaces[static_cast<std::size_t>(piece.face)];
        hb_buffer_clear_contents(buffer);
        // The whole text goes in as context, but only the piece's range is shaped. Cluster values
        // therefore index the full text.
        hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text.data()),
                            static_cast<int>(text.size()), static_cast<unsigned>(piece.start),
                            static_cast<int>(piece.end - piece.start));
        // Odd levels shape right to left, and HarfBuzz then returns their glyphs in visual order.
        hb_buffer_set_direction(buffer, piece.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(face.HbFont(), buffer, &kNoKerning, 1);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        // Each cluster's characters reach from its start to the next cluster's start.
        std::vector<unsigned> starts;
        for (unsigned g = 0; g < count; ++g)
            starts.push_back(infos[g].cluster);
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        // Records the clusters whose text has already been given to a code, so that later glyphs
        // of the same cluster get empty text.
        std::set<unsigned> given;

        TPdfGlyphRun run;
        run.Face = piece.face;
        // Converts font units to thousandths of the font size.
        const double scale = 1000.0 / face.UnitsPerEm();
        double pending = 0;  // adjustment before the next code
        for (unsigned g = 0; g < count; ++g) {
            const unsigned cluster = infos[g].cluster;
            const auto next = std::upper_bound(starts.begin(), starts.end(), cluster);
            // With starts {3, 5} and a piece from 3 to 7, cluster 3 covers 3 to 5 and cluster 5
            // covers 5 to 7.
            const std::size_t end = next == starts.end() ? piece.end : *next;
            std::u32string_view clusterText;
            if (given.insert(cluster).second)
                clusterText = std::u32string_view(text).substr(cluster, end - cluster);
            const std::uint32_t glyph = infos[g].codepoint;
            const int nominal = Thousandths(face.Advance(glyph), face.UnitsPerEm());
            const double advance = positions[g].x_advance * scale;
            const double offset = positions[g].x_offset * scale;
            // The run's width follows the shaper's advances, not the stated widths.
            run.Width += advance * face.SizeScale();
            // Shift by the glyph's offset before it and back after, then make up the difference
            // between the shaped advance and the width the PDF states.
            const double before = pending - offset;
            if (AWriting) {
                if (run.Cids.empty()) {
                    run.Before += before;
                } else {
                    run.Adjust.back() += before;
                }
                run.Cids.push_back(face.Cid(glyph, clusterText));
                run.Adjust.push_back(0);
                // A mark set above or below its base: raised by the text rise as it is drawn.
                const double rise = positions[g].y_offset * scale;
                // Rise is created only when the first raised glyph appears. It is padded with
                // zeros for the codes before it so that it stays parallel to Cids.
                if (rise != 0 && run.Rise.empty())
                    run.Rise.assign(run.Cids.size() - 1, 0);
                if (!run.Rise.empty())
                    run.Rise.push_back(rise);
            }
            // Carried into the adjustment before the next code. With offset 20, a stated width of
            // 600 and a shaped advance of 550, pending is 70, and the next glyph with offset 0
            // gets 70 before it.
            pending = offset + nominal - advance;
        }
        if (AWriting && !run.Adjust.empty())
            run.Adjust.back() += pending;
        runs.push_back(std::move(run));
    }
    hb_buffer_destroy(buffer);
    return runs;
}

// Writes out every face that was loaded; fallbacks never loaded are left out.
void TPdfTrueTypeFont::BeforeSave() {
    for (auto& face : FFaces) {
        if (face != nullptr)
            face->Save();
    }
}

// One sentence per missing character, in the order first met. Control characters show only their
// U+ code, with no quoted glyph.
std::vector<std::string> TPdfTrueTypeFont::Warnings() const {
    std::vector<std::string> warnings;
    for (char32_t c : FMissingOrder) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
        std::u16string unit;
        if (c >= 0x10000) {
            unit.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            unit.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            unit.push_back(static_cast<char16_t>(c));
        }
        const std::string shown =
            c < 0x20 || c == 0x7F ? std::string() : " \"" + Utf16ToUtf8(unit) + "\"";
        warnings.push_back("No font has the character " + std::string(code) + shown +
                           "; it is printed as a box.");
    }
    return warnings;
}

// ---- the kinds --------------------------------------------------------------------------------

namespace {
constexpr const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kArabicRegular =
    "/usr/share/fonts/truetype/scheherazade/Scheherazade-Regular.ttf";
constexpr const char* kArabicBold = "/usr/share/fonts/truetype/scheherazade/Scheherazade-Bold.ttf";
constexpr const char* kCjk = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

// A font kind that can be embedded: its public name, the file under the font folder, and whether
// it takes the bold Arabic-script fallback.
struct EmbeddedKind {
    const char* name;
    const char* file;
    bool bold;
};
constexpr EmbeddedKind kEmbeddedKinds[] = {
    {"DejaVuSans", "DejaVuSans.ttf", false},
    {"DejaVuSans-Bold", "DejaVuSans-Bold.ttf", true},
    {"DejaVuSansMono", "DejaVuSansMono.ttf", false},
    {"DejaVuSansMono-Bold", "DejaVuSansMono-Bold.ttf", true},
};

const EmbeddedKind* FindKind(std::string_view AName) {
    for (const auto& kind : kEmbeddedKinds) {
        if (AName == kind.name)
            return &kind;
    }
    return nullptr;
}

// Each factory builds the kind at index I. kEmbeddedFactories must list one entry per element of
// kEmbeddedKinds, in the same order.
template <std::size_t I>
std::unique_ptr<TPdfFont> MakeEmbedded(TPdfXref* AXref, std::string AName) {
    return std::make_unique<TPdfTrueTypeFont>(AXref, std::move(AName),
                                              EmbeddedFontFiles(kEmbeddedKinds[I].name));
}
constexpr TPdfFontFactory kEmbeddedFactories[] = {&MakeEmbedded<0>, &MakeEmbedded<1>,
                                                  &MakeEmbedded<2>, &MakeEmbedded<3>};
}  // namespace

// Throws for a name that is not an embedded kind. Every kind gets the same two fallbacks, except
// that bold kinds take the bold file for the first one.
TPdfFontFiles EmbeddedFontFiles(std::string_view AName) {
    const EmbeddedKind* kind = FindKind(AName);
    if (kind == nullptr)
        throw EPdfError("Class " + std::string(AName) + " not found");
    TPdfFontFiles files;
    files.Primary = std::string(kDejaVuFolder) + kind->file;
    files.Fallbacks = {kind->bold ? kArabicBold : kArabicRegular, kCjk};
    // Scheherazade's letters are small for its em beside DejaVu's: set half as large again, its
    // Arabic-script text reads at the size of the Latin around it.
    files.FallbackScales = {1.5, 1.0};
    return files;
}

// Returns null for an unknown name.
TPdfFontFactory FindEmbeddedFontClass(std::string_view AName) {
    for (std::size_t i = 0; i < std::size(kEmbeddedKinds); ++i) {
        if (AName == kEmbeddedKinds[i].name)
            return kEmbeddedFactories[i];
    }
    return nullptr;
}

// Lists the kind names in table order.
std::vector<std::string> EmbeddedFontNames() {
    std::vector<std::string> names;
    for (const auto& kind : kEmbeddedKinds)
        names.emplace_back(kind.name);
    return names;
}

}  // namespace halvik
