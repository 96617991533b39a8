// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf/PdfArchival.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>

#include "pdf/PdfDocument.h"

namespace halvik {

namespace {
// Replaces &, <, > and " with entities so the text can sit in element content or a quoted
// attribute; control characters below 0x20 other than tab and line ends become a space, because
// XML 1.0 allows none of them.
std::string EscapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // Control characters other than tab and line ends are not XML.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    out += ' ';
                else
                    out += c;
        }
    }
    return out;
}

// The UTF-8 text of `key` in the info dictionary, or empty when it is absent; callers treat empty
// as "leave the element out".
std::string InfoText(const TPdfInfo& info, std::string_view key) {
    TPdfString* value = info.Data()->PdfStringByName(key);
    return value ? value->Utf8Value() : std::string();
}
}  // namespace

// Turns a PDF date into XMP form: "D:" followed by 14 digits gives YYYY-MM-DDTHH:mm:SS. Anything
// after the seconds, such as a time zone, is dropped. Shorter input or a non-digit among those 14
// gives empty.
std::string XmpDate(std::string_view APdfDate) {
    if (APdfDate.size() < 16 || APdfDate.substr(0, 2) != "D:")
        return {};
    for (std::size_t i = 2; i < 16; ++i) {
        if (APdfDate[i] < '0' || APdfDate[i] > '9')
            return {};
    }
    // `d` begins after "D:", so offsets 0 to 13 of `d` are exactly the 14 digits checked above.
    const std::string_view d = APdfDate.substr(2);
    std::string out;
    out.append(d.substr(0, 4)).append("-").append(d.substr(4, 2)).append("-");
    out.append(d.substr(6, 2)).append("T").append(d.substr(8, 2)).append(":");
    out.append(d.substr(10, 2)).append(":").append(d.substr(12, 2));
    return out;
}

// Builds the XMP packet that declares PDF/A-2 level B and mirrors each non-empty entry of the info
// dictionary; empty entries and unparsable dates add no element at all.
std::string ArchivalMetadata(const TPdfInfo& AInfo) {
    std::string x =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"\n"
        "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
        "   <pdfaid:part>2</pdfaid:part>\n"
        "   <pdfaid:conformance>B</pdfaid:conformance>\n";
    // Title and Subject go in as language alternatives with only the x-default entry; Author is
    // wrapped in an ordered sequence further down.
    auto alt = [&](const char* element, const std::string& value) {
        x += "   <" + std::string(element) + "><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
             EscapeXml(value) + "</rdf:li></rdf:Alt></" + element + ">\n";
    };
    auto simple = [&](const char* element, const std::string& value) {
        x += "   <" + std::string(element) + ">" + EscapeXml(value) + "</" + element + ">\n";
    };
    if (const std::string title = InfoText(AInfo, "Title"); !title.empty())
        alt("dc:title", title);
    if (const std::string author = InfoText(AInfo, "Author"); !author.empty()) {
        x += "   <dc:creator><rdf:Seq><rdf:li>" + EscapeXml(author) +
             "</rdf:li></rdf:Seq></dc:creator>\n";
    }
    if (const std::string subject = InfoText(AInfo, "Subject"); !subject.empty())
        alt("dc:description", subject);
    if (const std::string keywords = InfoText(AInfo, "Keywords"); !keywords.empty())
        simple("pdf:Keywords", keywords);
    if (const std::string producer = InfoText(AInfo, "Producer"); !producer.empty())
        simple("pdf:Producer", producer);
    if (const std::string creator = InfoText(AInfo, "Creator"); !creator.empty())
        simple("xmp:CreatorTool", creator);
    // A date that XmpDate cannot read comes back empty and is left out rather than written
    // malformed.
    if (const std::string created = XmpDate(InfoText(AInfo, "CreationDate")); !created.empty())
        simple("xmp:CreateDate", created);
    if (const std::string modified = XmpDate(InfoText(AInfo, "ModDate")); !modified.empty())
        simple("xmp:ModifyDate", modified);
    // end="w" marks the packet as one that may be rewritten in place.
    x += "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return x;
}

// Reads the whole file as bytes and checks its 128-byte ICC header before returning it: "acsp"
// signature at 36, major version byte at 8 below 5, device class at 12 of display or printer,
// colour space at 16 of RGB. Each failure throws EPdfError naming the file.
std::string ReadOutputProfile(const std::string& AFileName) {
    std::ifstream in(AFileName, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error other than reaching the end clears the bytes, so it is reported as "cannot be
    // read". A missing file also reads as empty and gets the same message.
    if (!in.good() && !in.eof())
        bytes.clear();
    auto fail = [&](const std::string& why) {
        return EPdfError("The colour profile " + AFileName + " " + why + ".");
    };
    if (bytes.size() < 128)
        throw fail("cannot be read");
    const std::string_view header(bytes.data(), 128);
    if (header.substr(36, 4) != "acsp")
        throw fail("is no ICC profile");
    if (static_cast<unsigned char>(header[8]) >= 5)
        throw fail("is of ICC version 5 or later");
    const std::string_view cls = header.substr(12, 4);
    if (cls != "mntr" && cls != "prtr")
        throw fail("is no display or printer profile");
    if (header.substr(16, 4) != "RGB ")
        throw fail("is no RGB profile");
    return bytes;
}

// The MD5 digest of `ASeed` as uppercase hex inside angle brackets, a PDF hex string: 16 bytes
// give 32 digits. Throws EPdfError when the digest cannot be computed.
std::string FileIdentifier(std::string_view ASeed) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(ASeed.data(), ASeed.size(), digest, &size, EVP_md5(), nullptr) != 1)
        throw EPdfError("The file identifier cannot be made.");
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex = "<";
    for (unsigned i = 0; i < size; ++i) {
        // High nibble first, so byte 0x3A gives "3A".
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0xF]);
    }
    hex.push_back('>');
    return hex;
}

}  // namespace halvik
