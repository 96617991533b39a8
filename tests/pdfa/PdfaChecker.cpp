// SPDX-License-Identifier: GPL-3.0-or-later
#include "PdfaChecker.h"

#include <hb.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace halvik::testing {

namespace {

using nlohmann::json;

// exitCode stays -1 when the pipe cannot be opened or the child does not exit normally, so callers
// that test for 0 treat both as failure.
struct Run {
    int exitCode = -1;
    std::string out;
};

// Runs the command through the shell with popen and reads its whole standard output in 64 KiB
// chunks until end of file. Standard error is only captured when the command string redirects it
// with 2>&1.
Run RunCommand(const std::string& command) {
    Run result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    // A child killed by a signal has no exit status and is reported as -1, like a failed popen.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Wraps the path in single quotes for the shell. Each embedded quote becomes '\'' (close quote,
// escaped quote, reopen), so a'b turns into 'a'\''b'.
std::string Quoted(const std::string& path) {
    std::string q = "'";
    for (char c : path) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Accumulates six bits per alphabet character and emits a byte once eight or more bits are
// pending. Starting bits at -8 means the first byte comes out after two characters: -8+6+6 gives
// 4, so it emits (value>>4)&0xFF and bits drops to -4. Only the low twelve bits are ever read, so
// the high bits that unsigned shifting drops do not matter.
std::string Base64Decode(const std::string& in) {
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = -8;
    for (char c : in) {
        const std::size_t d = kAlphabet.find(c);
        if (d == std::string::npos)
            continue;  // padding and line ends
        value = (value << 6) | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 0) {
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

// One qpdf JSON (version 2) of the file: objects by "N 0 R" and the trailer.
struct PdfJson {
    // Keys are the qpdf keys with their "obj:" prefix stripped. Each value is the whole qpdf
    // entry, so callers look inside for "value" or "stream".
    std::map<std::string, json> objects;  // "N 0 R" -> {"value": ...} or {"stream": ...}
    json trailer;
};

// The options go to qpdf unchanged and its standard error is discarded. In qpdf JSON version 2,
// the second element of the "qpdf" array maps "trailer" and "obj:N G R" keys to objects. Other
// keys are skipped. Existing entries in out are overwritten, not cleared.
bool ReadJson(const std::string& path, const std::string& options, PdfJson& out,
              std::string& error) {
    const Run run = RunCommand("qpdf --json=2 " + options + " " + Quoted(path) + " 2>/dev/null");
    // Empty output covers both a missing qpdf and a file qpdf cannot open at all.
    if (run.out.empty()) {
        error = "qpdf --json gives nothing (is qpdf installed?)";
        return false;
    }
    // With no callback and exceptions off, malformed output yields a discarded value instead of
    // throwing.
    const json doc = json::parse(run.out, nullptr, false);
    if (doc.is_discarded() || !doc.contains("qpdf") || doc["qpdf"].size() < 2) {
        error = "qpdf --json gives no object list";
        return false;
    }
    for (const auto& [key, value] : doc["qpdf"][1].items()) {
        if (key == "trailer")
            out.trailer = value.value("value", json::object());
        else if (key.rfind("obj:", 0) == 0)
            out.objects[key.substr(4)] = value;
    }
    return true;
}

// A reference is a string of more than four characters ending in " R", such as "12 0 R". Names
// like "/Font" fail this test and are treated as plain values.
bool IsReference(const json& v) {
    return v.is_string() && v.get<std::string>().size() > 4 &&
           v.get<std::string>().compare(v.get<std::string>().size() - 2, 2, " R") == 0;
}

// A value with references followed; for a stream, its dictionary.
json Resolve(const PdfJson& pdf, const json& v) {
    // A direct value is returned unchanged, so callers may pass either form. Only one level of
    // reference is followed.
    if (!IsReference(v))
        return v;
    auto it = pdf.objects.find(v.get<std::string>());
    // An unknown object gives JSON null, which callers reject through their is_object or is_array
    // tests.
    if (it == pdf.objects.end())
        return json();
    // For a stream, only its dictionary is returned, never its data.
    if (it->second.contains("stream"))
        return it->second["stream"].value("dict", json::object());
    return it->second.value("value", json());
}

// The decoded data of a referenced stream, or false.
bool StreamData(const PdfJson& pdf, const json& ref, std::string& data) {
    // Data is present only when qpdf ran with --json-stream-data=inline. With the raw read, which
    // uses none, this always returns false.
    if (!IsReference(ref))
        return false;
    auto it = pdf.objects.find(ref.get<std::string>());
    if (it == pdf.objects.end() || !it->second.contains("stream"))
        return false;
    const json& stream = it->second["stream"];
    if (!stream.contains("data") || !stream["data"].is_string())
        return false;
    data = Base64Decode(stream["data"].get<std::string>());
    return true;
}

// Strings qpdf marks with "u:" are returned without that prefix. Any other string is returned
// whole, and a non-string gives an empty string.
std::string TextOf(const json& v) {
    if (!v.is_string())
        return {};
    std::string s = v.get<std::string>();
    if (s.rfind("u:", 0) == 0)
        return s.substr(2);
    return s;
}

// An unreadable file yields an empty string, which CheckArchivalPdf reports the same way as an
// empty file.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- the rules --------------------------------------------------------------------------------

void CheckFrame(const std::string& bytes, std::vector<std::string>& failures) {
    // "%PDF-1.x" is eight bytes, so nine or more also require at least one byte after the version
    // digit.
    if (bytes.rfind("%PDF-1.", 0) != 0 || bytes.size() < 9) {
        failures.push_back("the file does not start with %PDF-1.x");
        return;
    }
    // All consecutive CR and LF bytes after the header line are skipped, so the binary comment is
    // expected at the start of the following line.
    const std::size_t eol = bytes.find_first_of("\r\n");
    std::size_t next = eol;
    while (next < bytes.size() && (bytes[next] == '\r' || bytes[next] == '\n'))
        ++next;
    // The five bytes '%' plus four high bytes must all lie inside the file before any of them is
    // indexed.
    bool binary = next + 5 <= bytes.size() && bytes[next] == '%';
    for (std::size_t i = 1; binary && i <= 4; ++i)
        binary = static_cast<unsigned char>(bytes[next + i]) > 127;
    if (!binary)
        failures.push_back("no comment of four bytes above 127 after the header");
    // rfind takes the last %%EOF, so in a file with appended updates, only the final marker's tail
    // is judged.
    const std::size_t eof = bytes.rfind("%%EOF");
    if (eof == std::string::npos) {
        failures.push_back("no %%EOF");
        return;
    }
    // Only nothing or exactly one CR, LF or CRLF may follow the final marker.
    const std::string tail = bytes.substr(eof + 5);
    if (!(tail.empty() || tail == "\n" || tail == "\r\n" || tail == "\r"))
        failures.push_back("bytes after %%EOF besides one end of line (" +
                           std::to_string(tail.size()) + " bytes)");
}

// Every stream's /Length is the number of bytes between "stream" EOL and the EOL before
// "endstream".
void CheckStreamLengths(const std::string& bytes, const PdfJson& raw,
                        std::vector<std::string>& failures) {
    // Iterates the undecoded JSON, because /Length counts the bytes as stored in the file.
    for (const auto& [ref, object] : raw.objects) {
        if (!object.contains("stream"))
            continue;
        const json dict = object["stream"].value("dict", json::object());
        // /Length may be an indirect integer, which is resolved within the same raw objects.
        json length = Resolve(raw, dict.value("/Length", json()));
        if (!length.is_number_integer()) {
            failures.push_back("stream " + ref + " has no /Length");
            continue;
        }
        // The object number is taken from "N 0 R", and the header searched for always has
        // generation 0.
        const std::string number = ref.substr(0, ref.find(' '));
        const std::string header = number + " 0 obj";
        std::size_t at = 0;
        std::size_t found = std::string::npos;
        // The header must start a line. Otherwise, searching for "2 0 obj" would also match inside
        // "12 0 obj". The first such occurrence in the file is used.
        while ((at = bytes.find(header, at)) != std::string::npos) {
            if (at == 0 || bytes[at - 1] == '\n' || bytes[at - 1] == '\r') {
                found = at;
                break;
            }
            at += header.size();
        }
        if (found == std::string::npos) {
            failures.push_back("stream " + ref + " not found in the file");
            continue;
        }
        std::size_t keyword = bytes.find("stream", found + header.size());
        if (keyword == std::string::npos) {
            failures.push_back("stream " + ref + " has no stream keyword");
            continue;
        }
        // Six is the length of "stream". A lone CR after the keyword is rejected, while CRLF and
        // LF are accepted.
        std::size_t data = keyword + 6;
        if (bytes.compare(data, 2, "\r\n") == 0)
            data += 2;
        else if (bytes.compare(data, 1, "\n") == 0)
            data += 1;
        else {
            failures.push_back("stream " + ref + ": stream keyword not followed by CRLF or LF");
            continue;
        }
        // The data runs from the byte after that end of line for /Length bytes. Then CRLF, LF or
        // CR must come, followed directly by "endstream".
        std::size_t end = data + static_cast<std::size_t>(length.get<long long>());
        if (end > bytes.size()) {
            failures.push_back("stream " + ref + ": /Length runs past the file's end");
            continue;
        }
        if (bytes.compare(end, 2, "\r\n") == 0)
            end += 2;
        else if (end < bytes.size() && (bytes[end] == '\n' || bytes[end] == '\r'))
            end += 1;
        else
            end = std::string::npos;  // PDF/A wants an end of line before endstream
        if (end == std::string::npos || bytes.compare(end, 9, "endstream") != 0)
            failures.push_back("stream " + ref + ": /Length " +
                               std::to_string(length.get<long long>()) +
                               " does not end at an end of line and endstream");
    }
}

// The text of the first element named `local` in namespace `ns`, or of an attribute so named.
bool FindXmp(xmlNode* node, const char* ns, const char* local, std::string& value) {
    // Walks depth-first in document order through siblings and their descendants. At each element
    // it checks the element itself, then its attributes (the attribute form of rdf:Description),
    // then its children, and returns the first match. xmlNodeGetContent joins the text of all
    // descendants, so a dc:title holding rdf:Alt and rdf:li yields the li text with surrounding
    // whitespace.
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (node->ns != nullptr && xmlStrEqual(node->ns->href, BAD_CAST ns) &&
            xmlStrEqual(node->name, BAD_CAST local)) {
            xmlChar* content = xmlNodeGetContent(node);
            value = content ? reinterpret_cast<const char*>(content) : "";
            xmlFree(content);
            return true;
        }
        for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
            if (a->ns != nullptr && xmlStrEqual(a->ns->href, BAD_CAST ns) &&
                xmlStrEqual(a->name, BAD_CAST local)) {
                // An attribute's value is read from its text child.
                xmlChar* content = xmlNodeGetContent(a->children);
                value = content ? reinterpret_cast<const char*>(content) : "";
                xmlFree(content);
                return true;
            }
        }
        if (FindXmp(node->children, ns, local, value))
            return true;
    }
    return false;
}

// Removes whitespace from both ends, so values that XMP wraps in indentation or newlines compare
// equal to /Info values.
std::string Trimmed(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && std::isspace(static_cast<unsigned char>(s[start])))
        ++start;
    return s.substr(start);
}

// "D:YYYYMMDDHHmmSS..." as XMP writes it, for comparing.
std::string XmpFormOf(const std::string& pdfDate) {
    // Needs "D:" followed by fourteen digits, and anything shorter or unprefixed is returned
    // unchanged. For example, "D:YYYYMMDDHHmmSS+hh'mm'" becomes "YYYY-MM-DDTHH:mm:SS". The zone
    // part is dropped, so the XMP value must end at the seconds to compare equal.
    if (pdfDate.size() < 16 || pdfDate.rfind("D:", 0) != 0)
        return pdfDate;
    const std::string d = pdfDate.substr(2);
    return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + "T" + d.substr(8, 2) +
           ":" + d.substr(10, 2) + ":" + d.substr(12, 2);
}

// The XMP must come from the catalog's /Metadata stream with inline, decoded data. It is parsed
// without network access and with libxml2's messages silenced, and the document is freed only at
// the end, after every check.
void CheckMetadata(const PdfJson& pdf, const json& catalog, std::vector<std::string>& failures) {
    std::string xmp;
    if (!catalog.contains("/Metadata") || !StreamData(pdf, catalog["/Metadata"], xmp)) {
        failures.push_back("no XMP metadata stream in the catalog");
        return;
    }
    xmlDoc* doc = xmlReadMemory(xmp.data(), static_cast<int>(xmp.size()), "metadata.xmp", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) {
        failures.push_back("the XMP metadata is not well-formed XML");
        return;
    }
    xmlNode* root = xmlDocGetRootElement(doc);
    constexpr const char* kPdfaId = "http://www.aiim.org/pdfa/ns/id/";
    std::string part, conformance;
    // Both values are trimmed and must equal exactly "2" and "B".
    if (!FindXmp(root, kPdfaId, "part", part) || Trimmed(part) != "2")
        failures.push_back("XMP has no pdfaid:part 2");
    if (!FindXmp(root, kPdfaId, "conformance", conformance) || Trimmed(conformance) != "B")
        failures.push_back("XMP has no pdfaid:conformance B");
    // What the information dictionary says, the metadata must say alike.
    const json info = pdf.trailer.contains("/Info") ? Resolve(pdf, pdf.trailer["/Info"]) : json();
    struct Pair {
        const char* infoKey;
        const char* ns;
        const char* local;
        bool date;
    };
    // Each entry pairs an /Info key with the XMP namespace and local name that must carry the same
    // text. The date flag marks the pairs whose PDF date is converted first.
    static const Pair kPairs[] = {
        {"/Title", "http://purl.org/dc/elements/1.1/", "title", false},
        {"/Producer", "http://ns.adobe.com/pdf/1.3/", "Producer", false},
        {"/Creator", "http://ns.adobe.com/xap/1.0/", "CreatorTool", false},
        {"/CreationDate", "http://ns.adobe.com/xap/1.0/", "CreateDate", true},
        {"/ModDate", "http://ns.adobe.com/xap/1.0/", "ModifyDate", true},
    };
    for (const Pair& p : kPairs) {
        if (!info.is_object() || !info.contains(p.infoKey))
            continue;
        std::string expected = TextOf(info[p.infoKey]);
        if (p.date)
            expected = XmpFormOf(expected);
        std::string found;
        if (!FindXmp(root, p.ns, p.local, found))
            failures.push_back(std::string("XMP lacks ") + p.local + " that /Info states");
        else if (Trimmed(found) != expected)
            failures.push_back(std::string("XMP ") + p.local + " \"" + Trimmed(found) +
                               "\" differs from /Info's \"" + expected + "\"");
    }
    xmlFreeDoc(doc);
}

// /OutputIntents may be direct or indirect, and so may each of its entries. Every intent whose /S
// is /GTS_PDFA1 is checked on its own, and intents of other subtypes are ignored.
void CheckOutputIntent(const PdfJson& pdf, const json& catalog,
                       std::vector<std::string>& failures) {
    const json intents =
        catalog.contains("/OutputIntents") ? Resolve(pdf, catalog["/OutputIntents"]) : json();
    if (!intents.is_array() || intents.empty()) {
        failures.push_back("no /OutputIntents in the catalog");
        return;
    }
    bool found = false;
    for (const json& item : intents) {
        const json intent = Resolve(pdf, item);
        if (!intent.is_object() || intent.value("/S", std::string()) != "/GTS_PDFA1")
            continue;
        found = true;
        std::string icc;
        if (!intent.contains("/DestOutputProfile") ||
            !StreamData(pdf, intent["/DestOutputProfile"], icc)) {
            failures.push_back("the PDF/A output intent has no ICC profile");
            continue;
        }
        // An ICC header is 128 bytes, with the signature "acsp" at offset 36.
        if (icc.size() < 128 || icc.compare(36, 4, "acsp") != 0) {
            failures.push_back("the output intent's profile is no ICC profile");
            continue;
        }
        // Header offsets 12 and 16 hold the four-byte profile class and data colour space, and
        // byte 8 holds the major version.
        const std::string cls = icc.substr(12, 4);
        const std::string space = icc.substr(16, 4);
        if (cls != "mntr" && cls != "prtr")
            failures.push_back("the output intent's profile class is " + cls +
                               ", not mntr or prtr");
        if (space != "RGB " && space != "CMYK" && space != "GRAY")
            failures.push_back("the output intent's profile colour space is " + space);
        if (static_cast<unsigned char>(icc[8]) >= 5)
            failures.push_back("the output intent's profile is of ICC version 5 or later");
        // /N must match the channels of the colour space: 3 for RGB, 4 for CMYK and 1 otherwise.
        const json dict = Resolve(pdf, intent["/DestOutputProfile"]);
        const int n = dict.value("/N", 0);
        const int expected = space == "RGB " ? 3 : space == "CMYK" ? 4 : 1;
        if (n != expected)
            failures.push_back("the output intent's profile /N is " + std::to_string(n) +
                               " for colour space " + space);
    }
    if (!found)
        failures.push_back("no output intent of subtype GTS_PDFA1");
}

// Widths of a CIDFontType2 against the hmtx of the embedded program.
void CheckCidWidths(const PdfJson& pdf, const std::string& name, const json& cidFont,
                    const std::string& program, std::vector<std::string>& failures) {
    // The blob points into program without copying, which holds because program outlives the font,
    // face and blob destroyed at the end.
    hb_blob_t* blob = hb_blob_create(program.data(), static_cast<unsigned>(program.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    const unsigned upem = hb_face_get_upem(face);
    const unsigned glyphs = hb_face_get_glyph_count(face);
    std::string map;
    const json toGid = cidFont.value("/CIDToGIDMap", json());
    // An absent map or /Identity means CID equals glyph id. Otherwise, the map stream gives two
    // big-endian bytes per CID. If the stream is unreadable, map stays empty and every CID is
    // reported without a glyph.
    const bool identity = !toGid.is_string() || toGid.get<std::string>() == "/Identity";
    if (!identity && !StreamData(pdf, toGid, map))
        failures.push_back("font " + name + ": CIDToGIDMap unreadable");
    auto glyphOf = [&](long long cid) -> long long {
        if (identity)
            return cid;
        // CID 3, for example, reads bytes 6 and 7. The pair must lie wholly inside the map.
        const auto at = static_cast<std::size_t>(cid) * 2;
        if (at + 1 >= map.size())
            return -1;
        return (static_cast<unsigned char>(map[at]) << 8) | static_cast<unsigned char>(map[at + 1]);
    };
    auto compare = [&](long long cid, double stated) {
        const long long glyph = glyphOf(cid);
        if (glyph < 0 || static_cast<unsigned long long>(glyph) >= glyphs) {
            failures.push_back("font " + name + ": CID " + std::to_string(cid) +
                               " has no glyph in the program");
            return;
        }
        // The advance is taken at the font's default scale and converted to 1000-unit glyph space.
        // An advance of 1024 in a 2048-unit face gives 500, and it must match /W within 1.0.
        const double actual =
            hb_font_get_glyph_h_advance(font, static_cast<hb_codepoint_t>(glyph)) * 1000.0 / upem;
        if (std::fabs(actual - stated) > 1.0) {
            failures.push_back("font " + name + ": CID " + std::to_string(cid) + " width " +
                               std::to_string(stated) + " but the program's is " +
                               std::to_string(actual));
        }
    };
    // /W mixes two forms: "c [w1 w2 ...]" gives widths to consecutive CIDs, and "c1 c2 w" gives
    // one width to a range. [1 [500 600] 10 12 250] checks CID 1 as 500, CID 2 as 600 and CIDs 10
    // to 12 as 250. The walk stops at a non-integer start or a truncated tail, and a missing /W
    // checks nothing.
    const json w = Resolve(pdf, cidFont.value("/W", json::array()));
    for (std::size_t i = 0; i < w.size();) {
        if (!w[i].is_number_integer())
            break;
        const long long first = w[i].get<long long>();
        if (i + 1 < w.size() && w[i + 1].is_array()) {
            long long cid = first;
            for (const json& width : w[i + 1])
                compare(cid++, width.get<double>());
            i += 2;
        } else if (i + 2 < w.size()) {
            for (long long cid = first; cid <= w[i + 1].get<long long>(); ++cid)
                compare(cid, w[i + 2].get<double>());
            i += 3;
        } else {
            break;
        }
    }
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}

// Scans every non-stream object of /Type /Font in the decoded JSON. For a simple font, the font
// itself supplies the descriptor. A Type 0 font must have /ToUnicode, and only its first
// descendant is examined. A font without a readable program in /FontFile2, /FontFile or
// /FontFile3, tried in that order, counts as not embedded. Widths are checked only for a TrueType
// program under a CIDFontType2.
void CheckFonts(const PdfJson& pdf, std::vector<std::string>& failures) {
    for (const auto& [ref, object] : pdf.objects) {
        if (!object.contains("value") || !object["value"].is_object())
            continue;
        const json& font = object["value"];
        if (font.value("/Type", std::string()) != "/Font")
            continue;
        const std::string subtype = font.value("/Subtype", std::string());
        const std::string name = font.value("/BaseFont", std::string("?")) + " (" + ref + ")";
        if (subtype == "/CIDFontType0" || subtype == "/CIDFontType2")
            continue;  // checked through their Type 0 font
        if (subtype == "/Type3")
            continue;  // its glyphs are content streams
        json descendant = font;
        if (subtype == "/Type0") {
            if (!font.contains("/ToUnicode"))
                failures.push_back("font " + name + " has no ToUnicode map");
            const json kids = Resolve(pdf, font.value("/DescendantFonts", json::array()));
            if (!kids.is_array() || kids.empty()) {
                failures.push_back("font " + name + " has no descendant font");
                continue;
            }
            descendant = Resolve(pdf, kids[0]);
        }
        const json descriptor = Resolve(pdf, descendant.value("/FontDescriptor", json()));
        std::string program;
        const char* kinds[] = {"/FontFile2", "/FontFile", "/FontFile3"};
        bool embedded = false;
        for (const char* kind : kinds) {
            if (descriptor.is_object() && descriptor.contains(kind) &&
                StreamData(pdf, descriptor[kind], program)) {
                embedded = true;
                if (std::string(kind) == "/FontFile2" &&
                    descendant.value("/Subtype", std::string()) == "/CIDFontType2")
                    CheckCidWidths(pdf, name, descendant, program, failures);
                break;
            }
        }
        if (!embedded)
            failures.push_back("font " + name + " is not embedded");
    }
}

// Cross-checks embedding with the pdffonts tool, whose two merged output streams also form the
// failure text when it exits non-zero.
void CheckPdffonts(const std::string& path, std::vector<std::string>& failures) {
    const Run run = RunCommand("pdffonts " + Quoted(path) + " 2>&1");
    if (run.exitCode != 0) {
        failures.push_back("pdffonts fails (is poppler-utils installed?): " + run.out);
        return;
    }
    // name, type words, encoding, then emb sub uni and the object id: the "emb" column is the
    // fifth word from the end.
    std::size_t start = 0;
    // Counts every line so that the two heading lines, the column titles and the dashes, are
    // skipped.
    int line = 0;
    while (start < run.out.size()) {
        std::size_t end = run.out.find('\n', start);
        if (end == std::string::npos)
            end = run.out.size();
        const std::string text = run.out.substr(start, end - start);
        start = end + 1;
        if (++line <= 2 || text.empty())
            continue;
        std::vector<std::string> words;
        std::size_t p = 0;
        while (p < text.size()) {
            while (p < text.size() && text[p] == ' ')
                ++p;
            std::size_t q = text.find(' ', p);
            if (q == std::string::npos)
                q = text.size();
            if (q > p)
                words.push_back(text.substr(p, q - p));
            p = q;
        }
        // A line such as "... yes yes yes 12 0" has its emb column as the fifth word from the end.
        // Fewer than six words also counts as not embedded.
        if (words.size() < 6 || words[words.size() - 5] != "yes")
            failures.push_back("pdffonts: not embedded: " + text);
    }
}

}  // namespace

// One line per failure, indented by two spaces, and an empty string when there are none.
std::string PdfaFindings::Text() const {
    std::string text;
    for (const std::string& f : failures)
        text += "  " + f + "\n";
    return text;
}

// The file is read once, and a read failure or empty file stops everything at once. Header and
// trailer framing come first, then qpdf's own check. Next come two JSON reads: undecoded without
// data, for comparing /Length against the raw bytes, and decoded with inline data, for the content
// rules. A failed read or a missing catalog stops the later checks, but failures already found are
// kept.
PdfaFindings CheckArchivalPdf(const std::string& path) {
    PdfaFindings findings;
    auto& failures = findings.failures;
    const std::string bytes = ReadAll(path);
    if (bytes.empty()) {
        failures.push_back("the file cannot be read or is empty");
        return findings;
    }
    CheckFrame(bytes, failures);

    const Run check = RunCommand("qpdf --check " + Quoted(path) + " 2>&1");
    // Any WARNING in the output fails the file, even when the exit code is 0.
    if (check.exitCode != 0 || check.out.find("WARNING") != std::string::npos)
        failures.push_back("qpdf --check does not pass: " + check.out);

    PdfJson raw, decoded;
    std::string error;
    if (!ReadJson(path, "--decode-level=none --json-stream-data=none", raw, error) ||
        !ReadJson(path, "--decode-level=generalized --json-stream-data=inline", decoded, error)) {
        failures.push_back(error);
        return findings;
    }
    CheckStreamLengths(bytes, raw, failures);

    if (decoded.trailer.contains("/Encrypt"))
        failures.push_back("the file is encrypted (/Encrypt in the trailer)");
    // Only the shape is checked here, an array of two, not the strings it holds.
    const json id = decoded.trailer.value("/ID", json());
    if (!id.is_array() || id.size() != 2)
        failures.push_back("no /ID of two strings in the trailer");

    const json catalog = Resolve(decoded, decoded.trailer.value("/Root", json()));
    if (!catalog.is_object()) {
        failures.push_back("no catalog");
        return findings;
    }
    CheckMetadata(decoded, catalog, failures);
    CheckOutputIntent(decoded, catalog, failures);
    CheckFonts(decoded, failures);
    CheckPdffonts(path, failures);
    return findings;
}

}  // namespace halvik::testing
