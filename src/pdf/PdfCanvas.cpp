// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf/PdfCanvas.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "pdf/PdfDocument.h"
#include "pdf/PdfTrueTypeFont.h"

namespace halvik {

namespace {
// The message Page() throws when no page is set.
constexpr const char* kNoPage = "GetPage --the Page is nil";

// Every long double step is narrowed back to float here, so sums and widths are rounded to float
// precision at the same points each time.
float ToFloat(long double v) {
    return static_cast<float>(v);
}

// Rounds to the nearest integer, halves to the even one.
long double RoundHalfEven(long double v) {
    // std::nearbyintl follows the current rounding mode, which is to-nearest with ties to even by
    // default: 2.5 gives 2 and 3.5 gives 4.
    return std::nearbyintl(v);
}
}  // namespace

// ---- text state -------------------------------------------------------------------------------

void TPdfCanvasAttribute::SetWordSpace(float Value) {
    // An equal value returns before the range check, so setting the current value again never
    // throws.
    if (Value == FWordSpace)
        return;
    // The negated test also rejects NaN, because every comparison with NaN is false.
    if (!(Value >= 0))
        throw EPdfInvalidValue("SetWordSpace --invalid word space");
    // No ForgetWidths here: CharWidth adds the word space after reading the cache, so the cached
    // widths stay valid when it changes.
    FWordSpace = Value;
}

void TPdfCanvasAttribute::SetCharSpace(float Value) {
    if (Value == FCharSpace)
        return;
    // Character spacing from -30 to 300 is accepted. It is part of every cached width, so a change
    // forgets them.
    if (!(Value >= -30 && Value <= 300))
        throw EPdfInvalidValue("SetCharSpace --invalid char space");
    FCharSpace = Value;
    ForgetWidths();
}

void TPdfCanvasAttribute::SetFont(TPdfFont* Value) {
    // Always forgotten, even for the same pointer: a font made after another was freed may have
    // its address.
    FFont = Value;
    ForgetWidths();
}

void TPdfCanvasAttribute::SetFontSize(float Value) {
    if (Value == FFontSize)
        return;
    // A size of 0 is accepted; every measured width is then 0 and gets no character spacing (see
    // CharWidth).
    if (!(Value >= 0 && Value <= 300))
        throw EPdfInvalidValue("SetCharSpace --invalid font size");
    FFontSize = Value;
    ForgetWidths();
}

void TPdfCanvasAttribute::SetLeading(float Value) {
    if (Value == FLeading)
        return;
    if (!(Value >= 0 && Value <= 300))
        throw EPdfInvalidValue("SetLeading --invalid font size");
    FLeading = Value;
}

void TPdfCanvasAttribute::SetHorizontalScaling(std::uint16_t Value) {
    if (Value == FHorizontalScaling)
        return;
    // Horizontal scaling is a percentage; 100 leaves widths unscaled.
    if (Value < 10 || Value > 300) {
        throw EPdfInvalidValue("SetHorizontalScaling --invalid font size");
    }
    FHorizontalScaling = Value;
    ForgetWidths();
}

// Index is 0-based, but the font is asked for position index + 1. Worked example: font width 500,
// size 10, scaling 100 and char space 1 give 500 * 10 / 1000 = 5, then 5 + 1 = 6. At scaling 50
// the same character gives 2.5 + 1 = 3.5.
float TPdfCanvasAttribute::CharWidth(std::u16string_view Text, std::size_t index) const {
    if (FFont == nullptr)
        throw EPdfInvalidOperation("TextWidth --there is no current font.");
    const char16_t c = Text[index];
    float w;
    // Only code units below 256 are cached. Others are measured again on every call.
    if (c < FWidths.size() && FKnownWidths[c]) {
        w = FWidths[c];
    } else {
        w = ToFloat(
            static_cast<long double>(FFont->GetCharWidth(Text, static_cast<int>(index) + 1)) *
            FFontSize / 1000);
        if (FHorizontalScaling != 100)
            w = ToFloat(static_cast<long double>(FHorizontalScaling) * w / 100);
        // A glyph of zero or negative width counts as 0 and gets no character spacing.
        w = w > 0 ? ToFloat(static_cast<long double>(w) + FCharSpace) : 0.0f;
        if (c < FWidths.size()) {
            FWidths[c] = w;
            FKnownWidths[c] = true;
        }
    }
    // A space gets the word space only when it is not the last unit of Text. This is why a
    // trailing space in MultilineTextRect's words needs the word space added by hand.
    if (c == u' ' && FWordSpace > 0 && index + 1 != Text.size()) {
        w = ToFloat(static_cast<long double>(w) + FWordSpace);
    }
    return w;
}

// Sums CharWidth over the text and takes off one character spacing. Example: "ab" with raw widths
// 5 and 6 and char space 1 sums 6 + 7 = 13, giving 12.
float TPdfCanvasAttribute::TextWidth(std::u16string_view Text) const {
    if (FFont == nullptr)
        throw EPdfInvalidOperation("TextWidth --there is no current font.");
    // A shaped text's glyphs are not its characters: the font measures it whole.
    if (const std::optional<double> shaped = FFont->ShapedWidth(Text)) {
        // A shaped width, given in thousandths of the size, is scaled like a single character's
        // width. It gets no character or word spacing.
        return ToFloat(*shaped * FFontSize / 1000 * FHorizontalScaling / 100);
    }
    float result = 0;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        result = ToFloat(static_cast<long double>(result) + CharWidth(Text, i));
    }
    return ToFloat(static_cast<long double>(result) - FCharSpace);
}

// Counts the leading code units whose running width stays within Width. Widths 6, 6 and 6 against
// Width 13 sum to 12 at i = 1 and 18 at i = 2, so the result is 2. Unlike TextWidth, it keeps the
// last character spacing and never asks for a shaped width.
int TPdfCanvasAttribute::MeasureText(std::u16string_view Text, float Width) const {
    if (FFont == nullptr)
        throw EPdfInvalidOperation("TextWidth --there is no current font.");
    float sum = 0;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        sum = ToFloat(static_cast<long double>(sum) + CharWidth(Text, i));
        if (sum > Width)
            return static_cast<int>(i);
    }
    return static_cast<int>(Text.size());
}

// ---- canvas: operators ------------------------------------------------------------------------

void TPdfCanvas::WriteContents(std::string_view line) {
    // Without a content stream, or on a virtual canvas, operators are dropped. State setters such
    // as SetCharSpace still update FAttr.
    if (!Writing())
        return;
    WriteText(line, FContents->Stream());
}

void TPdfCanvas::WriteOperator(std::initializer_list<double> reals, std::string_view op) {
    if (!Writing())
        return;
    TPdfByteBuffer& out = FContents->Stream();
    // A page holds tens of thousands of these lines: each is put together on the stack and
    // appended at once. A number beyond the short form sends the line the long way.
    constexpr std::size_t kMaxReals = 6, kMaxOperator = 3;
    if (reals.size() <= kMaxReals && op.size() <= kMaxOperator) {
        // Room for six numbers of at most kShortRealChars characters, each with its space, plus up
        // to three operator characters and the newline.
        char line[kMaxReals * (kShortRealChars + 1) + kMaxOperator + 1];
        char* p = line;
        for (double v : reals) {
            p = FormatShortReal(p, v);
            // Null means this number has no short form. The partly built stack line is dropped and
            // the whole line is written again below.
            if (p == nullptr)
                break;
            *p++ = ' ';
        }
        if (p != nullptr) {
            p = std::copy(op.begin(), op.end(), p);
            *p++ = '\n';
            out.Append(line, static_cast<std::size_t>(p - line));
            return;
        }
    }
    // This long path is also taken for more than six numbers or for an operator longer than three
    // characters.
    for (double v : reals) {
        AppendReal(out, v);
        out.AppendByte(' ');
    }
    out.Append(op);
    out.AppendByte('\n');
}

// Integer operands have no stack path; each one is appended straight to the stream.
void TPdfCanvas::WriteIntegers(std::initializer_list<std::int64_t> values, std::string_view op) {
    if (!Writing())
        return;
    TPdfByteBuffer& out = FContents->Stream();
    for (std::int64_t v : values) {
        AppendInteger(out, v);
        out.AppendByte(' ');
    }
    out.Append(op);
    out.AppendByte('\n');
}

// q pushes the graphics state and Q pops it. TextRect and DrawXObjectImpl each restore what they
// save before returning.
void TPdfCanvas::GSave() {
    WriteOperator({}, "q");
}
void TPdfCanvas::GRestore() {
    WriteOperator({}, "Q");
}
// cm multiplies the current matrix. DrawXObjectImpl passes width, 0, 0, height, X and Y to scale
// and place the XObject.
void TPdfCanvas::Concat(float a, float b, float c, float d, float e, float f) {
    WriteOperator({a, b, c, d, e, f}, "cm");
}
void TPdfCanvas::SetFlat(std::uint8_t flatness) {
    WriteIntegers({flatness}, "i");
}
void TPdfCanvas::SetLineCap(TLineCapStyle linecap) {
    WriteIntegers({static_cast<int>(linecap)}, "J");
}
void TPdfCanvas::SetLineJoin(TLineJoinStyle linejoin) {
    WriteIntegers({static_cast<int>(linejoin)}, "j");
}
void TPdfCanvas::SetDash(const std::vector<std::uint8_t>& dashes, std::uint8_t phase) {
    // Dashes {3, 2} with phase 1 give "[3 2 ] 1 d". An empty list gives "[] 0 d", a solid line.
    std::string line = "[";
    for (std::uint8_t d : dashes)
        line += std::to_string(d) + " ";
    line += "] " + std::to_string(phase) + " d\n";
    WriteContents(line);
}
void TPdfCanvas::SetLineWidth(float linewidth) {
    WriteOperator({linewidth}, "w");
}
void TPdfCanvas::SetMiterLimit(std::uint8_t miterlimit) {
    WriteIntegers({miterlimit}, "M");
}
void TPdfCanvas::MoveTo(float x, float y) {
    WriteOperator({x, y}, "m");
}
void TPdfCanvas::LineTo(float x, float y) {
    WriteOperator({x, y}, "l");
}
void TPdfCanvas::Rectangle(float x, float y, float width, float height) {
    WriteOperator({x, y, width, height}, "re");
}
void TPdfCanvas::Closepath() {
    WriteOperator({}, "h");
}
void TPdfCanvas::NewPath() {
    WriteOperator({}, "n");
}
void TPdfCanvas::Stroke() {
    WriteOperator({}, "S");
}
void TPdfCanvas::ClosePathStroke() {
    WriteOperator({}, "s");
}
void TPdfCanvas::Fill() {
    WriteOperator({}, "f");
}
void TPdfCanvas::Eofill() {
    WriteOperator({}, "f*");
}
void TPdfCanvas::FillStroke() {
    WriteOperator({}, "B");
}
void TPdfCanvas::ClosepathFillStroke() {
    WriteOperator({}, "b");
}
void TPdfCanvas::EofillStroke() {
    WriteOperator({}, "B*");
}
void TPdfCanvas::ClosepathEofillStroke() {
    WriteOperator({}, "b*");
}
void TPdfCanvas::Clip() {
    WriteOperator({}, "W");
}
void TPdfCanvas::Eoclip() {
    WriteOperator({}, "W*");
}

void TPdfCanvas::WriteColor(TColor Value, std::string_view op) {
    // Example: 0x336699 gives red 0x99 / 255 = 0.6, green 0x66 / 255 = 0.4 and blue 0x33 / 255 =
    // 0.2. Zero and negative values give 0 0 0, black.
    const std::uint32_t v = Value <= 0 ? 0u : static_cast<std::uint32_t>(Value);
    WriteOperator({(v & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, ((v >> 16) & 0xFF) / 255.0}, op);
}
void TPdfCanvas::SetRGBFillColor(TColor Value) {
    WriteColor(Value, "rg");
}
void TPdfCanvas::SetRGBStrokeColor(TColor Value) {
    WriteColor(Value, "RG");
}

void TPdfCanvas::BeginText() {
    WriteOperator({}, "BT");
}
void TPdfCanvas::EndText() {
    WriteOperator({}, "ET");
}
void TPdfCanvas::MoveTextPoint(float tx, float ty) {
    WriteOperator({tx, ty}, "Td");
}
void TPdfCanvas::SetTextMatrix(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d,
                               std::uint16_t x, std::uint16_t y) {
    WriteIntegers({a, b, c, d, x, y}, "Tm");
}
void TPdfCanvas::MoveToNextLine() {
    WriteOperator({}, "T*");
}

// Fonts that write glyphs take WriteGlyphs. Other text goes either as an escaped literal string in
// parentheses or, when IsWideText holds, as a hex string.
void TPdfCanvas::WriteString(std::u16string_view s, std::string_view op) {
    if (!Writing())
        return;
    if (FAttr.Font() != nullptr && FAttr.Font()->WritesGlyphs()) {
        WriteGlyphs(s, op);
        return;
    }
    TPdfByteBuffer& out = FContents->Stream();
    if (!IsWideText(s)) {
        out.AppendByte('(');
        WriteText(std::u16string_view(EscapeText(s)), out);
        out.AppendByte(')');
    } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out.AppendByte('<');
        for (char16_t c : s) {
            char digits[4];
            int n = 0;
            // The hex digits are collected lowest first and written back in reverse, padded to at
            // least two. The unit 0x0A gives 'A', then the pad '0', and is written as "0A".
            unsigned v = c;
            do {
                digits[n++] = kHex[v & 0xF];
                v >>= 4;
            } while (v != 0);
            if (n < 2)
                digits[n++] = '0';
            while (n > 0)
                out.AppendByte(static_cast<std::uint8_t>(digits[--n]));
        }
        out.AppendByte('>');
    }
    out.AppendByte(' ');
    out.Append(op);
    out.AppendByte('\n');
}

void TPdfCanvas::WriteString(std::string_view utf8, std::string_view op) {
    if (FAttr.Font() != nullptr && FAttr.Font()->WritesGlyphs()) {
        // A short ASCII text, what pages show most, goes without a temporary string.
        char16_t units[64];
        // Each ASCII byte is one UTF-16 unit, so a plain copy converts it. At most 64 units fit on
        // the stack.
        if (utf8.size() <= std::size(units) && IsAsciiText(utf8)) {
            std::copy(utf8.begin(), utf8.end(), units);
            WriteString(std::u16string_view(units, utf8.size()), op);
        } else {
            WriteString(Utf8ToUtf16(utf8), op);
        }
        return;
    }
    // Non-ASCII text goes through the UTF-16 overload, which makes its own Writing check.
    if (!IsAsciiText(utf8)) {
        WriteString(Utf8ToUtf16(utf8), op);
        return;
    }
    // Plain ASCII, most of what pages show, is its own code page form: escaped straight in.
    if (!Writing())
        return;
    TPdfByteBuffer& out = FContents->Stream();
    out.AppendByte('(');
    AppendEscapedAscii(out, utf8);
    out.AppendByte(')');
    out.AppendByte(' ');
    out.Append(op);
    out.AppendByte('\n');
}

namespace {
// The font dictionary's /Name value, or an empty string when it has none.
std::string ResourceNameOf(const TPdfDictionary* font) {
    TPdfName* name = font->PdfNameByName("Name");
    return name ? name->Value() : std::string();
}
// Declared ahead because WriteGlyphs uses it above its definition.
TPdfDictionary& ResourceDictionary(TPdfDictionary* page, const char* kind);
}  // namespace

// Reached through the UTF-16 WriteString after its Writing check, so the content stream is present
// here.
void TPdfCanvas::WriteGlyphs(std::u16string_view s, std::string_view op) {
    // An embedded font writes two-byte codes of its own, one run per face: a character its
    // first face lacks comes from a fallback face, set for that run and set back after it.
    auto& font = static_cast<TPdfTrueTypeFont&>(*FAttr.Font());
    const std::vector<TPdfGlyphRun> runs = font.Layout(s, true);
    TPdfByteBuffer& out = FContents->Stream();
    // The ' operator is T* followed by Tj. Here T* is written once up front, and each run is then
    // shown with Tj or TJ.
    if (op == "'")
        out.Append("T*\n");
    // Two bytes a code in a literal string, escaped where a literal string needs it.
    auto appendCode = [&](std::uint16_t cid) {
        for (const auto byte :
             {static_cast<std::uint8_t>(cid >> 8), static_cast<std::uint8_t>(cid & 0xFF)}) {
            if (byte == '(' || byte == ')' || byte == '\\') {
                out.AppendByte('\\');
                out.AppendByte(byte);
            } else if (byte == '\r') {
                out.Append("\\r");
            } else {
                out.AppendByte(byte);
            }
        }
    };
    for (const TPdfGlyphRun& run : runs) {
        if (run.Cids.empty())
            continue;
        // The first face is the page's font already (SetFont put it there).
        if (run.Face != 0) {
            // A fallback face is added to the page's Font resources under its own /Name before Tf
            // selects it. Its size is the current size times the face's SizeScale.
            TPdfDictionary* face = font.Face(run.Face).Data();
            const std::string name = ResourceNameOf(face);
            TPdfDictionary& fonts = ResourceDictionary(Page(), "Font");
            if (fonts.ValueByName(name) == nullptr)
                fonts.AddItem(name, face);
            SetFontAndSize("/" + name, FAttr.FontSize() * font.Face(run.Face).SizeScale());
        }
        if (run.Plain()) {
            out.AppendByte('(');
            for (std::uint16_t cid : run.Cids)
                appendCode(cid);
            out.Append(") Tj\n");
        } else {
            // Codes of one rise go in one TJ; a mark raised or lowered from its base ends the
            // array, sets the text rise (in unscaled text space: points of this face's size) and
            // starts the next, whose first adjustment is the one after the code before.
            const auto riseAt = [&](std::size_t i) { return run.Rise.empty() ? 0 : run.Rise[i]; };
            // Rises are thousandths of this size. A rise of 300 at size 10 gives Ts 300 * 10 /
            // 1000 = 3 points.
            const float size =
                FAttr.FontSize() * (run.Face != 0 ? font.Face(run.Face).SizeScale() : 1);
            // Tracks the Ts in force; it starts at 0, the rise assumed at entry.
            double rise = 0;
            out.AppendByte('[');
            // A nonzero Before adjustment opens the array ahead of the first string.
            if (run.Before != 0) {
                AppendReal(out, run.Before);
                out.AppendByte(' ');
            }
            out.AppendByte('(');
            for (std::size_t i = 0; i < run.Cids.size(); ++i) {
                if (riseAt(i) != rise) {
                    out.Append(")] TJ\n");
                    rise = riseAt(i);
                    AppendReal(out, rise * size / 1000.0);
                    out.Append(" Ts\n[(");
                }
                appendCode(run.Cids[i]);
                // Adjust[i] is the adjustment after code i, and missing entries count as 0. After
                // the last code it is not written.
                const double after = i < run.Adjust.size() ? run.Adjust[i] : 0;
                if (i + 1 < run.Cids.size() && after != 0) {
                    out.Append(") ");
                    AppendReal(out, after);
                    out.Append(" (");
                }
            }
            out.Append(")] TJ\n");
            // The rise is set back to 0 so that later text is not raised.
            if (rise != 0)
                out.Append("0 Ts\n");
        }
        // After a fallback run, the main font is selected again at the unscaled size, under its
        // dictionary's /Name.
        if (run.Face != 0)
            SetFontAndSize("/" + ResourceNameOf(font.Data()), FAttr.FontSize());
    }
}

void TPdfCanvas::ShowText(std::string_view s) {
    WriteString(s, "Tj");
}
void TPdfCanvas::ShowTextNextLine(std::string_view s) {
    WriteString(s, "'");
}

// Writes "fontname size Tf" as given. FAttr is left unchanged.
void TPdfCanvas::SetFontAndSize(std::string_view fontname, float size) {
    if (!Writing())
        return;
    TPdfByteBuffer& out = FContents->Stream();
    WriteText(fontname, out);
    out.AppendByte(' ');
    AppendReal(out, size);
    out.Append(" Tf\n");
}

void TPdfCanvas::SetCharSpace(float charSpace) {
    // An unchanged value writes nothing. The FAttr setter throws on an out-of-range value before
    // the operator is written, so a rejected value changes neither the stream nor the state.
    if (charSpace == FAttr.CharSpace())
        return;
    FAttr.SetCharSpace(charSpace);
    WriteOperator({charSpace}, "Tc");
}

void TPdfCanvas::SetWordSpace(float wordSpace) {
    if (wordSpace == FAttr.WordSpace())
        return;
    FAttr.SetWordSpace(wordSpace);
    WriteOperator({wordSpace}, "Tw");
}

void TPdfCanvas::SetHorizontalScaling(std::uint16_t hScaling) {
    if (hScaling == FAttr.HorizontalScaling())
        return;
    FAttr.SetHorizontalScaling(hScaling);
    WriteIntegers({hScaling}, "Tz");
}

void TPdfCanvas::SetLeading(float leading) {
    if (leading == FAttr.Leading())
        return;
    FAttr.SetLeading(leading);
    WriteOperator({leading}, "TL");
}

// No state is kept for the rendering mode or the rise, so these are always written.
void TPdfCanvas::SetTextRenderingMode(TTextRenderingMode mode) {
    WriteIntegers({static_cast<int>(mode)}, "Tr");
}

void TPdfCanvas::SetTextRise(std::uint16_t rise) {
    WriteIntegers({rise}, "Ts");
}

void TPdfCanvas::ExecuteXObject(std::string_view xObject) {
    if (!Writing())
        return;
    TPdfByteBuffer& out = FContents->Stream();
    out.AppendByte('/');
    // The name is given without its solidus; "/name Do" is written.
    WriteText(xObject, out);
    out.Append(" Do\n");
}

// ---- canvas: pages, fonts, text ---------------------------------------------------------------

TPdfDictionary* TPdfCanvas::Page() const {
    if (FPage == nullptr)
        throw EPdfInvalidOperation(kNoPage);
    return FPage;
}

// Clearing the font also forgets the cached widths.
void TPdfCanvas::Detach() {
    FPage = nullptr;
    FContents = nullptr;
    FAttr.SetFont(nullptr);
}

// The old page's text state is stored under underscore keys on its dictionary. A new page that
// carries such keys gets its state back from them. Any other page starts from the defaults.
void TPdfCanvas::SetPage(TPdfDictionary* APage) {
    if (FPage != nullptr) {
        if (FAttr.Font() != nullptr) {
            FPage->AddInternalItem("_Font", std::make_unique<TPdfName>(FAttr.Font()->Name()));
        }
        FPage->AddInternalItem("_Font_Size", std::make_unique<TPdfReal>(FAttr.FontSize()));
        FPage->AddInternalItem("_Word_Space", std::make_unique<TPdfReal>(FAttr.WordSpace()));
        FPage->AddInternalItem("_Char_Space", std::make_unique<TPdfReal>(FAttr.CharSpace()));
        FPage->AddInternalItem("_HScalling",
                               std::make_unique<TPdfNumber>(FAttr.HorizontalScaling()));
        FPage->AddInternalItem("_Leading", std::make_unique<TPdfReal>(FAttr.Leading()));
    }
    FPage = APage;
    FContents = APage ? PdfCast<TPdfStream>(APage->ValueByName("Contents")) : nullptr;
    if (APage == nullptr)
        return;
    // The state is restored only into FAttr, so no Tf or spacing operators are written. Missing
    // reals read as 0 and missing scaling as 100.
    if (TPdfName* font = APage->PdfNameByName("_Font")) {
        auto real = [&](const char* key) {
            TPdfReal* r = APage->PdfRealByName(key);
            return r ? static_cast<float>(r->Value()) : 0.0f;
        };
        FAttr.SetFont(FPdfDocument->GetFont(font->Value()));
        FAttr.SetFontSize(real("_Font_Size"));
        FAttr.SetWordSpace(real("_Word_Space"));
        FAttr.SetCharSpace(real("_Char_Space"));
        TPdfNumber* scaling = APage->PdfNumberByName("_HScalling");
        FAttr.SetHorizontalScaling(static_cast<std::uint16_t>(scaling ? scaling->Value() : 100));
        FAttr.SetLeading(real("_Leading"));
        return;
    }
    // The font is cleared first so that SetFont's same-font-and-size shortcut cannot skip writing
    // Tf and adding the font to this page's resources.
    FAttr.SetFont(nullptr);
    // An archival document embeds every font, the page's first one too.
    SetFont(FPdfDocument->Archival() ? "DejaVuSans" : "Arial", 10);
    // Set on FAttr only: these values equal PDF's initial text state (Tc 0, Tw 0, Tz 100, TL 0),
    // so no operators are needed.
    FAttr.SetCharSpace(0);
    FAttr.SetWordSpace(0);
    FAttr.SetHorizontalScaling(100);
    FAttr.SetLeading(0);
}

namespace {
// Finds or adds /Resources and its kind sub-dictionary. After AddItem takes ownership, each is
// looked up again to get its pointer.
TPdfDictionary& ResourceDictionary(TPdfDictionary* page, const char* kind) {
    TPdfDictionary* resources = page->PdfDictionaryByName("Resources");
    if (resources == nullptr) {
        page->AddItem("Resources", std::make_unique<TPdfDictionary>(page->ObjectMgr()));
        resources = page->PdfDictionaryByName("Resources");
    }
    TPdfDictionary* dictionary = resources->PdfDictionaryByName(kind);
    if (dictionary == nullptr) {
        resources->AddItem(kind, std::make_unique<TPdfDictionary>(page->ObjectMgr()));
        dictionary = resources->PdfDictionaryByName(kind);
    }
    return *dictionary;
}
}  // namespace

// Adds the font to the page's Font resources under its dictionary's /Name, or its own name if
// there is none. Tf is written only when there is a content stream. FAttr is always updated.
// Page() throws before any state changes when no page is set.
void TPdfCanvas::SetFont(std::string_view AName, float ASize) {
    // GetFont creates a font not used before; a null here would be the document's own fault.
    TPdfFont* found = FPdfDocument->GetFont(AName);
    if (found == nullptr)
        throw EPdfInvalidOperation("SetFont --no font " + std::string(AName) + ".");
    TPdfFont& font = *found;
    if (&font == FAttr.Font() && ASize == FAttr.FontSize())
        return;
    TPdfDictionary& fonts = ResourceDictionary(Page(), "Font");
    TPdfName* resourceName = font.Data()->PdfNameByName("Name");
    const std::string name = resourceName ? resourceName->Value() : font.Name();
    if (fonts.ValueByName(name) == nullptr)
        fonts.AddItem(name, font.Data());
    if (FContents != nullptr)
        SetFontAndSize("/" + name, ASize);
    FAttr.SetFont(&font);
    FAttr.SetFontSize(ASize);
}

float TPdfCanvas::TextWidth(std::string_view Text) const {
    // A short ASCII text, what layouts measure most, is measured from a copy on the stack.
    char16_t units[64];
    // Each ASCII byte is one UTF-16 unit; longer or non-ASCII text is converted in full.
    if (Text.size() <= std::size(units) && IsAsciiText(Text)) {
        std::copy(Text.begin(), Text.end(), units);
        return FAttr.TextWidth(std::u16string_view(units, Text.size()));
    }
    return FAttr.TextWidth(Utf8ToUtf16(Text));
}

int TPdfCanvas::MeasureText(std::string_view Text, float AWidth) const {
    // The result counts UTF-16 code units, not bytes of Text.
    return FAttr.MeasureText(Utf8ToUtf16(Text), AWidth);
}

// A complete text object at X, Y, so it leaves no text state open.
void TPdfCanvas::TextOut(float X, float Y, std::string_view Text) {
    BeginText();
    MoveTextPoint(X, Y);
    ShowText(Text);
    EndText();
}

// Example with Left 100 and Right 300 and a text 50.4 wide. Right-justified, the offset is 200 -
// 50 = 150, so x is 250. Centered, it is round(149.6 / 2) = 75, so x is 175. The baseline sits
// 0.85 times the font size below Top: 691.5 for Top 700 and size 10.
void TPdfCanvas::TextRect(const TPdfRect& ARect, std::string_view Text, TPdfAlignment Alignment,
                          bool Clipping) {
    const std::u16string text = Utf8ToUtf16(Text);
    // The width matters only to the other alignments.
    const float w = Alignment == TPdfAlignment::paLeftJustify ? 0.0f : FAttr.TextWidth(text);
    float offset = 0;
    if (Alignment == TPdfAlignment::paRightJustify) {
        offset = ToFloat(static_cast<long double>(ARect.Right - ARect.Left) - RoundHalfEven(w));
    } else if (Alignment == TPdfAlignment::paCenter) {
        offset =
            ToFloat(RoundHalfEven((static_cast<long double>(ARect.Right) - ARect.Left - w) / 2));
    }
    if (Clipping) {
        GSave();
        MoveTo(ARect.Left, ARect.Top);
        LineTo(ARect.Left, ARect.Bottom);
        LineTo(ARect.Right, ARect.Bottom);
        LineTo(ARect.Right, ARect.Top);
        Closepath();
        Clip();
        // W only marks the path as the clip. n then ends the path without painting it.
        NewPath();
    }
    BeginText();
    MoveTextPoint(ToFloat(static_cast<long double>(ARect.Left) + offset),
                  ToFloat(ARect.Top - static_cast<long double>(FAttr.FontSize()) * 0.85L));
    WriteString(text, "Tj");
    EndText();
    if (Clipping)
        GRestore();
}

// From "ab cd\r\nef", the calls give "ab " (Index 3), then "cd\r\n" (Index 7), then "ef" (Index
// 9). A lone CR or LF does not end a word.
std::u16string TPdfCanvas::GetNextWord(std::u16string_view S, std::size_t& Index) {
    const std::size_t start = Index;
    while (Index < S.size()) {
        const char16_t c = S[Index++];
        if (c == u' ')
            break;
        if (c == u'\n' && Index >= 2 && S[Index - 2] == u'\r')
            break;
    }
    return std::u16string(S.substr(start, Index - start));
}

// Words gather into a line until, with WordWrap, the next word would overflow, or until a CRLF
// ends the line. Each line moves down by FAttr's leading through T*, so the leading must already
// be set. With leading 0, every line lands on the first baseline and the bottom test never stops.
void TPdfCanvas::MultilineTextRect(const TPdfRect& ARect, std::string_view Text, bool WordWrap) {
    const std::u16string text = Utf8ToUtf16(Text);
    const float width = ARect.Right - ARect.Left;
    float top = ARect.Top;
    BeginText();
    MoveTextPoint(ARect.Left, ToFloat(top - static_cast<long double>(FAttr.FontSize()) * 0.85L));
    std::u16string line;
    float lineWidth = 0;
    // Shows the collected line cut to the rectangle's width; false once the next line would
    // fall below the rectangle.
    auto emit = [&]() {
        const int fits = FAttr.MeasureText(line, width);
        WriteString(std::u16string_view(line).substr(0, static_cast<std::size_t>(fits)), "Tj");
        MoveToNextLine();
        top -= FAttr.Leading();
        line.clear();
        lineWidth = 0;
        // Example: Bottom 100, size 10 and leading 12 from top 130. After the first line top is
        // 118 and 110 > 118 is false, so it goes on. After the second, top is 106 and 110 > 106
        // stops it.
        return !(ARect.Bottom + FAttr.FontSize() > top);
    };
    bool stopped = false;
    std::size_t index = 0;
    while (index < text.size()) {
        std::u16string word = GetNextWord(text, index);
        if (WordWrap && !line.empty() && lineWidth + FAttr.TextWidth(word) > width) {
            if (!emit()) {
                stopped = true;
                break;
            }
        }
        // The CRLF is cut off before the word joins the line, so the break is never shown.
        const bool lineBreak = word.size() >= 2 && word.compare(word.size() - 2, 2, u"\r\n") == 0;
        if (lineBreak)
            word.resize(word.size() - 2);
        line += word;
        lineWidth += FAttr.TextWidth(word);
        // TextWidth gives a space at the end of the text no word space, so a word's trailing space
        // gets it here.
        if (!word.empty() && word.back() == u' ')
            lineWidth += FAttr.WordSpace();
        if (lineBreak && !emit()) {
            stopped = true;
            break;
        }
    }
    // A line still collected is shown unless the bottom test already stopped.
    if (!stopped && !line.empty())
        emit();
    EndText();
}

// The XObject is found in the document and added to the page's XObject resources under
// AXObjectName. Do uses its own /Name when it has one. The clip rectangle comes before cm, so it
// is in unscaled page space. q and Q keep both the clip and the matrix from reaching later
// drawing.
void TPdfCanvas::DrawXObjectImpl(const char* caller, float X, float Y, float AWidth, float AHeight,
                                 const float* clip, std::string_view AXObjectName) {
    TPdfStream* xObject = FPdfDocument->GetXObject(AXObjectName);
    if (xObject == nullptr) {
        throw EPdfInvalidValue(std::string(caller) +
                               " --XObject not found: " + std::string(AXObjectName));
    }
    TPdfDictionary& xObjects = ResourceDictionary(Page(), "XObject");
    if (xObjects.ValueByName(AXObjectName) == nullptr)
        xObjects.AddItem(AXObjectName, xObject);
    GSave();
    if (clip != nullptr) {
        Rectangle(clip[0], clip[1], clip[2], clip[3]);
        Clip();
        NewPath();
    }
    Concat(AWidth, 0, 0, AHeight, X, Y);
    TPdfName* name = xObject->Attributes().PdfNameByName("Name");
    ExecuteXObject(name ? name->Value() : std::string(AXObjectName));
    GRestore();
}

void TPdfCanvas::DrawXObject(float X, float Y, float AWidth, float AHeight,
                             std::string_view AXObjectName) {
    DrawXObjectImpl("DrawXObject", X, Y, AWidth, AHeight, nullptr, AXObjectName);
}

void TPdfCanvas::DrawXObjectEx(float X, float Y, float AWidth, float AHeight, float ClipX,
                               float ClipY, float ClipWidth, float ClipHeight,
                               std::string_view AXObjectName) {
    const float clip[4] = {ClipX, ClipY, ClipWidth, ClipHeight};
    DrawXObjectImpl("DrawXObjectEx", X, Y, AWidth, AHeight, clip, AXObjectName);
}

int TPdfCanvas::PageWidth() const {
    // MediaBox item 2 is the upper-right x. It equals the width for a box starting at 0, as
    // MediaBox below makes it. Without a box or a number there, the document default is used.
    TPdfArray* box = Page()->PdfArrayByName("MediaBox");
    std::int32_t value;
    return box && box->NumberAt(2, value) ? value : FPdfDocument->DefaultPageWidth();
}

int TPdfCanvas::PageHeight() const {
    TPdfArray* box = Page()->PdfArrayByName("MediaBox");
    std::int32_t value;
    return box && box->NumberAt(3, value) ? value : FPdfDocument->DefaultPageHeight();
}

namespace {
// A missing box, or one with fewer than four items, is replaced with 0 0 and the document's
// default width and height.
TPdfArray& MediaBox(TPdfDictionary* page, const TPdfDocument& doc) {
    TPdfArray* box = page->PdfArrayByName("MediaBox");
    if (box == nullptr || box->ItemCount() < 4) {
        page->AddItem("MediaBox", CreateNumArray(page->ObjectMgr(), {0, 0, doc.DefaultPageWidth(),
                                                                     doc.DefaultPageHeight()}));
        box = page->PdfArrayByName("MediaBox");
    }
    return *box;
}
}  // namespace

void TPdfCanvas::SetPageWidth(int AValue) {
    // Only a number item is changed. A box of some other kind keeps its width.
    if (auto* n = PdfCast<TPdfNumber>(MediaBox(Page(), *FPdfDocument).Items(2))) {
        n->SetValue(AValue);
    }
}

void TPdfCanvas::SetPageHeight(int AValue) {
    if (auto* n = PdfCast<TPdfNumber>(MediaBox(Page(), *FPdfDocument).Items(3))) {
        n->SetValue(AValue);
    }
}

}  // namespace halvik
