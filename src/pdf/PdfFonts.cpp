// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf/PdfFonts.h"

#include "pdf/PdfTrueTypeFont.h"

#include <array>

namespace halvik {

TPdfFont::TPdfFont(TPdfXref*, std::string AName) : FName(std::move(AName)) {}

int TPdfFont::GetCharWidth(std::u16string_view, int) const {
    return 0;
}

TPdfType1Font::TPdfType1Font(TPdfXref* AXref, std::string AName)
    : TPdfFont(AXref, std::move(AName)) {}

// Build creates the font dictionary and passes ownership of it to AXref through Add, keeping only
// the returned pointer. Every entry is then added to that stored dictionary.
void TPdfType1Font::Build(TPdfXref* AXref, std::string_view baseFont,
                          const std::uint16_t* widths224) {
    auto dictionary = std::make_unique<TPdfDictionary>(AXref);
    TPdfDictionary* data = AXref->Add(std::move(dictionary));
    // These fixed names are written as PDF names. The encoding tells a reader to take the text's
    // own bytes as WinAnsiEncoding codes.
    static constexpr std::array<std::pair<const char*, const char*>, 3> kNames = {{
        {"Type", "Font"},
        {"Subtype", "Type1"},
        {"Encoding", "WinAnsiEncoding"},
    }};
    for (const auto& [key, value] : kNames)
        data->AddNameItem(key, value);
    // FirstChar 32 and LastChar 255 cover 224 codes (255 - 32 + 1). That is exactly the number of
    // entries in widths224, so the Widths array lines up code for code.
    static constexpr std::array<std::pair<const char*, int>, 2> kIntegers = {{
        {"FirstChar", 32},
        {"LastChar", 255},
    }};
    for (const auto& [key, value] : kIntegers)
        data->AddNumberItem(key, value);
    data->AddNameItem("BaseFont", std::string(baseFont));
    auto widths = std::make_unique<TPdfArray>(AXref);
    // AddNumbers takes 32-bit integers, so the 16-bit table is widened into a local buffer first.
    std::int32_t values[224];
    for (int i = 0; i < 224; ++i)
        values[i] = widths224[i];
    widths->AddNumbers(values, 224);
    data->AddInternalItem("Widths", std::move(widths));
    // FArray is not filled from widths224 directly: SetData reads the widths back out of the
    // dictionary just built. Build and later SetData calls therefore fill FArray the same way.
    SetData(data);
}

// Every code first gets MissingWidth, or 0 when it is absent. With a null dictionary the method
// stops there, and FFirstChar and FLastChar keep whatever values they had.
void TPdfType1Font::SetData(TPdfDictionary* Value) {
    TPdfFont::SetData(Value);
    std::uint16_t missing = 0;
    if (TPdfNumber* missingWidth = Value ? Value->PdfNumberByName("MissingWidth") : nullptr) {
        missing = static_cast<std::uint16_t>(missingWidth->Value());
    }
    FArray.fill(missing);
    if (Value == nullptr)
        return;
    TPdfNumber* first = Value->PdfNumberByName("FirstChar");
    TPdfNumber* last = Value->PdfNumberByName("LastChar");
    FFirstChar = static_cast<std::uint8_t>(first ? first->Value() : 0);
    FLastChar = static_cast<std::uint8_t>(last ? last->Value() : 0);
    if (TPdfArray* widths = Value->PdfArrayByName("Widths")) {
        // A run of widths starts at FFirstChar, and the 256 bound keeps writes inside FArray. With
        // FirstChar 32 and 224 widths, codes 32 to 255 are set. Entries that are not numbers leave
        // the missing width in place.
        for (int i = 0; i < widths->ItemCount() && FFirstChar + i < 256; ++i) {
            std::int32_t width;
            if (widths->NumberAt(i, width))
                FArray[FFirstChar + i] = static_cast<std::uint16_t>(width);
        }
    }
}

// APos counts from 1, and positions outside the text give 0. For example, with "AB" and APos 2 the
// width of 'B' is returned.
int TPdfType1Font::GetCharWidth(std::u16string_view AText, int APos) const {
    if (APos < 1 || static_cast<std::size_t>(APos) > AText.size())
        return 0;
    char16_t c = AText[APos - 1];
    // Beyond Latin-1 the character is drawn as its code page byte.
    return FArray[c <= 0xFF ? c : AnsiByte(c)];
}

namespace {
// Built once on first call, this table holds 224 entries that are all 600. The returned pointer
// stays valid for the life of the process.
const std::uint16_t* FixedWidths() {
    static const std::array<std::uint16_t, 224> widths = [] {
        std::array<std::uint16_t, 224> w{};
        w.fill(600);
        return w;
    }();
    return widths.data();
}
}  // namespace

// Each generated constructor calls Build. Making any standard font therefore adds its dictionary
// to the cross-reference table at once.
#define HALVIK_PDF_FONT_KIND(ClassName, BaseFont, Widths)    \
    ClassName::ClassName(TPdfXref* AXref, std::string AName) \
        : TPdfType1Font(AXref, std::move(AName)) {           \
        Build(AXref, BaseFont, Widths);                      \
    }
// All four Courier kinds share the one fixed-width table.
HALVIK_PDF_FONT_KIND(TPdfFixedWidth, "Courier", FixedWidths())
HALVIK_PDF_FONT_KIND(TPdfFixedWidthBold, "Courier-Bold", FixedWidths())
HALVIK_PDF_FONT_KIND(TPdfFixedWidthItalic, "Courier-Oblique", FixedWidths())
HALVIK_PDF_FONT_KIND(TPdfFixedWidthBoldItalic, "Courier-BoldOblique", FixedWidths())
HALVIK_PDF_FONT_KIND(TPdfArial, "Helvetica", kHelveticaWidths)
HALVIK_PDF_FONT_KIND(TPdfArialBold, "Helvetica-Bold", kHelveticaBoldWidths)
HALVIK_PDF_FONT_KIND(TPdfArialItalic, "Helvetica-Oblique", kHelveticaWidths)
HALVIK_PDF_FONT_KIND(TPdfArialBoldItalic, "Helvetica-BoldOblique", kHelveticaBoldWidths)
HALVIK_PDF_FONT_KIND(TPdfTimesRoman, "Times-Roman", kTimesRomanWidths)
HALVIK_PDF_FONT_KIND(TPdfTimesBold, "Times-Bold", kTimesBoldWidths)
HALVIK_PDF_FONT_KIND(TPdfTimesItalic, "Times-Italic", kTimesItalicWidths)
HALVIK_PDF_FONT_KIND(TPdfTimesBoldItalic, "Times-BoldItalic", kTimesBoldItalicWidths)
#undef HALVIK_PDF_FONT_KIND

namespace {
// Make matches TPdfFontFactory's signature, so each registry entry can point at one instantiation.
template <class T>
std::unique_ptr<TPdfFont> Make(TPdfXref* AXref, std::string AName) {
    return std::make_unique<T>(AXref, std::move(AName));
}

struct RegistryEntry {
    const char* name;
    TPdfFontFactory factory;  // null for the image creator
};

// The order of these entries is the order RegisteredFontNames reports. The "Pdf-Bitmap" entry has
// no factory and is skipped by both lookups.
constexpr RegistryEntry kRegistry[] = {
    {"FixedWidth", &Make<TPdfFixedWidth>},
    {"FixedWidth-Bold", &Make<TPdfFixedWidthBold>},
    {"FixedWidth-Italic", &Make<TPdfFixedWidthItalic>},
    {"FixedWidth-BoldItalic", &Make<TPdfFixedWidthBoldItalic>},
    {"Arial", &Make<TPdfArial>},
    {"Arial-Bold", &Make<TPdfArialBold>},
    {"Arial-Italic", &Make<TPdfArialItalic>},
    {"Arial-BoldItalic", &Make<TPdfArialBoldItalic>},
    {"Times-Roman", &Make<TPdfTimesRoman>},
    {"Times-Bold", &Make<TPdfTimesBold>},
    {"Times-Italic", &Make<TPdfTimesItalic>},
    {"Times-BoldItalic", &Make<TPdfTimesBoldItalic>},
    {"Pdf-Bitmap", nullptr},
};
}  // namespace

// Names must match exactly, case included. A name that is not found here, including "Pdf-Bitmap",
// is passed on to the embedded-font lookup before the error is thrown.
TPdfFontFactory FindFontClass(std::string_view AName) {
    for (const auto& entry : kRegistry) {
        if (entry.factory != nullptr && AName == entry.name)
            return entry.factory;
    }
    if (TPdfFontFactory embedded = FindEmbeddedFontClass(AName))
        return embedded;
    throw EPdfError("Class " + std::string(AName) + " not found");
}

// Only entries with a factory are listed, giving the twelve standard kinds.
std::vector<std::string> RegisteredFontNames() {
    std::vector<std::string> names;
    for (const auto& entry : kRegistry) {
        if (entry.factory != nullptr)
            names.emplace_back(entry.name);
    }
    return names;
}

}  // namespace halvik
