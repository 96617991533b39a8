// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The parts of an archival (PDF/A-2b) document that the page writer does not make: the XMP
// metadata packet that repeats the document information, the sRGB output intent's profile and
// the file identifier.

#include <string>
#include <string_view>

namespace halvik {

class TPdfInfo;

// The XMP packet (UTF-8) of an archival document: the PDF/A identification (part 2,
// conformance B) and the information's title, author, subject, keywords, creator, producer and
// dates, each as the information dictionary states it.
std::string ArchivalMetadata(const TPdfInfo& AInfo);
// An information date "D:YYYYMMDDHHmmSS" in XMP's form "YYYY-MM-DDTHH:mm:SS"; empty when the
// text is not of that form.
std::string XmpDate(std::string_view APdfDate);
// The bytes of an ICC profile file; fails with EPdfError naming the file when it cannot be
// read or is no RGB display or printer profile of a version below 5.
std::string ReadOutputProfile(const std::string& AFileName);
// The sRGB profile the program ships with (icc-profiles-free's).
constexpr const char* kSrgbProfile = "/usr/share/color/icc/sRGB.icc";
// Two equal hexadecimal file identifiers ("<...>") made from the text given.
std::string FileIdentifier(std::string_view ASeed);

}  // namespace halvik
