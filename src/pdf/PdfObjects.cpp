// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf/PdfObjects.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace halvik {

// ---- objects ----------------------------------------------------------------------------------

namespace {
// 24 characters hold any 64-bit integer with its sign. to_chars writes no terminator, so the
// length comes from the result pointer.
void WriteInt(TPdfOutputStream& s, std::int64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    s.Write(digits, static_cast<std::size_t>(result.ptr - digits));
}

constexpr char kHex[] = "0123456789ABCDEF";

// Uppercase hexadecimal with at least two digits.
void AppendHexMin2(std::string& out, unsigned value) {
    // Digits are collected lowest first and then pushed in reverse. For example, 0x5 gives "05"
    // and 0x1A3 gives "1A3". Eight slots cover any 32-bit value.
    char digits[8];
    int n = 0;
    do {
        digits[n++] = kHex[value & 0xF];
        value >>= 4;
    } while (value != 0);
    if (n < 2)
        digits[n++] = '0';
    while (n > 0)
        out.push_back(digits[--n]);
}
}  // namespace

// A positive number makes the object indirect, and zero or a negative number makes it direct. The
// cross-reference table numbers from 1, so only objects it holds become indirect.
void TPdfObject::SetObjectNumber(std::int32_t Value) {
    FObjectNumber = Value;
    FObjectType = Value > 0 ? TPdfObjectType::otIndirectObject : TPdfObjectType::otDirectObject;
}

// Direct objects write their value inline. Any other object, virtual references included, writes a
// reference such as "5 0 R" for object 5, generation 0.
void TPdfObject::WriteToStream(TPdfOutputStream& AStream) {
    if (FObjectType == TPdfObjectType::otDirectObject) {
        WriteValue(AStream);
        return;
    }
    WriteInt(AStream, FObjectNumber);
    AStream.Write(" ", 1);
    WriteInt(AStream, FGenerationNumber);
    AStream.Write(" R");
}

// This writes the full definition, for example "5 0 obj" CR LF, the value, then CR LF "endobj" CR
// LF. Only indirect objects may be written this way.
void TPdfObject::WriteValueToStream(TPdfOutputStream& AStream) {
    if (FObjectType != TPdfObjectType::otIndirectObject) {
        throw EPdfInvalidOperation("internal error wrong object type");
    }
    WriteInt(AStream, FObjectNumber);
    AStream.Write(" ", 1);
    WriteInt(AStream, FGenerationNumber);
    AStream.Write(" obj\r\n");
    WriteValue(AStream);
    AStream.Write("\r\nendobj\r\n");
}

void TPdfObject::WriteValue(TPdfOutputStream&) {}

void TPdfNull::WriteValue(TPdfOutputStream& AStream) {
    AStream.Write("null");
}

void TPdfBoolean::WriteValue(TPdfOutputStream& AStream) {
    AStream.Write(FValue ? std::string_view("true") : std::string_view("false"));
}

void TPdfNumber::WriteValue(TPdfOutputStream& AStream) {
    WriteInt(AStream, FValue);
}

void TPdfReal::WriteValue(TPdfOutputStream& AStream) {
    AStream.Write(GeneralDecimal(FValue));
}

void TPdfString::WriteValue(TPdfOutputStream& AStream) {
    // Text that is not wide becomes a literal string, escaped and written through WriteText. Wide
    // text becomes a hex string, with each UTF-16 code unit given as at least two digits.
    if (!IsWideText(FValue)) {
        TPdfByteBuffer out;
        out.AppendByte('(');
        WriteText(std::u16string_view(EscapeText(FValue)), out);
        out.AppendByte(')');
        AStream.Write(out.Data(), out.Size());
        return;
    }
    std::string out = "<";
    for (char16_t c : FValue)
        AppendHexMin2(out, c);
    out.push_back('>');
    AStream.Write(out);
}

void TPdfText::WriteValue(TPdfOutputStream& AStream) {
    if (!IsWideText(FValue)) {
        // A '?' already in the text is below 0x80, so it passes this test. Only characters that
        // AnsiByte maps to '?' send the text to the UTF-16 form.
        const bool inCodePage = std::all_of(FValue.begin(), FValue.end(), [](char16_t c) {
            return c < 0x80 || AnsiByte(c) != '?';
        });
        if (inCodePage) {
            TPdfString::WriteValue(AStream);
            return;
        }
        // A character the code page lacks would turn into "?": the text goes as UTF-16 with
        // its byte order mark instead, every character kept.
        std::string out = "<FEFF";
        for (char16_t c : FValue) {
            for (int shift = 12; shift >= 0; shift -= 4)
                out.push_back(kHex[(c >> shift) & 0xF]);
        }
        out.push_back('>');
        AStream.Write(out);
        return;
    }
    // Byte order mark, then the language escape for "en".
    std::string out = "<FEFF001B656E001B";
    for (char16_t c : FValue) {
        for (int shift = 12; shift >= 0; shift -= 4)
            out.push_back(kHex[(c >> shift) & 0xF]);
    }
    out.push_back('>');
    AStream.Write(out);
}

namespace {
// Characters a name spells as #xx: delimiters, "#", and everything outside 21 to 7E.
constexpr bool NeedsNameEscape(char16_t c) {
    // Characters outside 0x21 to 0x7E include the space and every byte above 0x7E.
    if (c < 0x21 || c > 0x7E)
        return true;
    switch (c) {
        case '#':
        case '%':
        case '(':
        case ')':
        case '/':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
            return true;
        default:
            return false;
    }
}
}  // namespace

void TPdfName::WriteValue(TPdfOutputStream& AStream) {
    // Each byte is tested, so any UTF-8 lead or continuation byte above 0x7F rules out the plain
    // path.
    bool plain = true;
    for (char c : FValue) {
        if (NeedsNameEscape(static_cast<unsigned char>(c)))
            plain = false;
    }
    if (plain) {
        char small[64];
        // The fast path needs the slash plus the name to fit the 64-byte buffer, which means names
        // of at most 63 bytes.
        if (FValue.size() < sizeof small) {
            small[0] = '/';
            std::memcpy(small + 1, FValue.data(), FValue.size());
            AStream.Write(small, FValue.size() + 1);
            return;
        }
    }
    std::string out = "/";
    // The slow path works on UTF-16 code units, so, for example, "A B" is written as "/A#20B".
    for (char16_t c : Utf8ToUtf16(FValue)) {
        if (NeedsNameEscape(c)) {
            out.push_back('#');
            AppendHexMin2(out, c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    AStream.Write(out);
}

TPdfVirtualObject::TPdfVirtualObject() {
    // A bare virtual object is refused here. Only CreateVirtual, through the Tag constructor,
    // makes one with an object number.
    throw EPdfError("virtualObject must be create by CreateVirtual method.");
}

// A virtual object stands for an indirect object by number alone, and lookups resolve it through
// the object manager.
TPdfVirtualObject::TPdfVirtualObject(Tag, std::int32_t AObjectId) {
    FObjectNumber = AObjectId;
    FObjectType = TPdfObjectType::otVirtualObject;
}

std::unique_ptr<TPdfVirtualObject> TPdfVirtualObject::CreateVirtual(std::int32_t AObjectId) {
    return std::unique_ptr<TPdfVirtualObject>(new TPdfVirtualObject(Tag{}, AObjectId));
}

// Nothing is written as a value. WriteToStream still writes the object as a reference, because its
// type is not direct.
void TPdfVirtualObject::WriteValue(TPdfOutputStream&) {}

// ---- array ------------------------------------------------------------------------------------

void TPdfArray::MakeNumberObjects() const {
    // Numbers added by AddNumbers wait in FNumbers and always come logically after the items in
    // FArray. Turning them into objects before any other item is appended keeps that order. This
    // is a const method that still changes both lists.
    if (FNumbers.empty())
        return;
    FArray.reserve(FArray.size() + FNumbers.size());
    for (std::int32_t v : FNumbers)
        FArray.push_back(std::make_unique<TPdfNumber>(v));
    FNumbers.clear();
}

void TPdfArray::AddNumbers(const std::int32_t* values, std::size_t count) {
    // Only the pending buffer grows here, so a long run of numbers costs no object per value until
    // something forces MakeNumberObjects.
    FNumbers.insert(FNumbers.end(), values, values + count);
}

void TPdfArray::AddItem(std::unique_ptr<TPdfObject> AItem) {
    // A uniquely owned item cannot be in the list already, so there is nothing to look for.
    if (!AItem)
        throw EPdfInvalidValue("internal error. wrong object.");
    MakeNumberObjects();
    // An indirect item is replaced by a reference carrying its object number. The object passed in
    // goes away with AItem, and only the number is kept.
    if (!AItem->IsDirect()) {
        FArray.push_back(TPdfVirtualObject::CreateVirtual(AItem->ObjectNumber()));
        return;
    }
    FArray.push_back(std::move(AItem));
}

void TPdfArray::AddItem(TPdfObject* AItem) {
    // Only indirect objects, which are owned elsewhere, may be passed by pointer. Each one is
    // stored as a reference by number.
    if (AItem == nullptr || AItem->IsDirect()) {
        throw EPdfInvalidValue("internal error. wrong object.");
    }
    MakeNumberObjects();
    FArray.push_back(TPdfVirtualObject::CreateVirtual(AItem->ObjectNumber()));
}

TPdfObject* TPdfArray::Items(int Index) const {
    if (Index < 0 || Index >= ItemCount())
        return nullptr;
    // An index past FArray falls among the pending numbers, so those are turned into objects first
    // and the pointer can be returned.
    if (static_cast<std::size_t>(Index) >= FArray.size())
        MakeNumberObjects();
    TPdfObject* item = FArray[Index].get();
    if (item->ObjectType() != TPdfObjectType::otVirtualObject)
        return item;
    // A reference is resolved through the object manager. With no manager the result is null.
    return FObjectMgr ? FObjectMgr->GetObject(item->ObjectNumber()) : nullptr;
}

bool TPdfArray::NumberAt(int Index, std::int32_t& AValue) const {
    if (Index < 0 || Index >= ItemCount())
        return false;
    // Pending numbers are read in place without making objects. For example, with 2 items in
    // FArray and 3 pending numbers, index 3 reads FNumbers[1].
    if (static_cast<std::size_t>(Index) >= FArray.size()) {
        AValue = FNumbers[Index - FArray.size()];
        return true;
    }
    // An item that is not a number, including an unresolved reference, gives false.
    TPdfNumber* number = PdfCast<TPdfNumber>(FArray[Index].get());
    if (number == nullptr)
        return false;
    AValue = number->Value();
    return true;
}

TPdfName* TPdfArray::FindName(std::string_view AName) const {
    // Only FArray is scanned. Pending entries are all numbers, and references are not resolved
    // here.
    for (const auto& item : FArray) {
        auto* name = PdfCast<TPdfName>(item.get());
        if (name != nullptr && name->Value() == AName)
            return name;
    }
    return nullptr;
}

bool TPdfArray::RemoveName(std::string_view AName) {
    // Only the first matching name is removed.
    for (auto it = FArray.begin(); it != FArray.end(); ++it) {
        auto* name = PdfCast<TPdfName>(it->get());
        if (name != nullptr && name->Value() == AName) {
            FArray.erase(it);
            return true;
        }
    }
    return false;
}

void TPdfArray::WriteValue(TPdfOutputStream& AStream) {
    // Items are written first and pending numbers after them, matching their logical order. Each
    // value is followed by a space, as in "[1 2 3 ]".
    AStream.Write("[", 1);
    for (const auto& item : FArray) {
        item->WriteToStream(AStream);
        AStream.Write(" ", 1);
    }
    for (std::int32_t v : FNumbers) {
        WriteInt(AStream, v);
        AStream.Write(" ", 1);
    }
    AStream.Write("]", 1);
}

// ---- dictionary -------------------------------------------------------------------------------

TPdfDictionaryElement::TPdfDictionaryElement(std::string AKey, std::unique_ptr<TPdfObject> AValue,
                                             bool AIsInternal)
    : FKey(std::move(AKey)), FValue(std::move(AValue)), FIsInternal(AIsInternal) {
    if (!FValue)
        throw EPdfInvalidValue("internal error. wrong object.");
}

void TPdfDictionary::Put(std::string_view AKey, std::unique_ptr<TPdfObject> AValue,
                         bool AIsInternal) {
    // An indirect value is stored as a reference by its number. Removing the key first keeps every
    // key once, and a re-added key moves to the end.
    if (!AValue)
        throw EPdfInvalidValue("internal error. wrong object.");
    if (!AValue->IsDirect()) {
        AValue = TPdfVirtualObject::CreateVirtual(AValue->ObjectNumber());
    }
    RemoveItem(AKey);
    FArray.push_back(
        std::make_unique<TPdfDictionaryElement>(std::string(AKey), std::move(AValue), AIsInternal));
}

void TPdfDictionary::AddItem(std::string_view AKey, std::unique_ptr<TPdfObject> AValue) {
    Put(AKey, std::move(AValue), false);
}

void TPdfDictionary::AddItem(std::string_view AKey, TPdfObject* AIndirectValue) {
    // Only an indirect object may be passed by pointer, and it is stored as a reference.
    if (AIndirectValue == nullptr || AIndirectValue->IsDirect()) {
        throw EPdfInvalidValue("internal error. wrong object.");
    }
    Put(AKey, TPdfVirtualObject::CreateVirtual(AIndirectValue->ObjectNumber()), false);
}

void TPdfDictionary::AddNumberItem(std::string_view AKey, std::int32_t AValue) {
    Put(AKey, std::make_unique<TPdfNumber>(AValue), false);
}

void TPdfDictionary::AddNameItem(std::string_view AKey, std::string AValue) {
    Put(AKey, std::make_unique<TPdfName>(std::move(AValue)), false);
}

void TPdfDictionary::AddInternalItem(std::string_view AKey, std::unique_ptr<TPdfObject> AValue) {
    // Internal items can be found by the lookups below, but WriteValue leaves them out of the
    // output.
    Put(AKey, std::move(AValue), true);
}

void TPdfDictionary::RemoveItem(std::string_view AKey) {
    // Only the first match is removed. Put keeps keys unique, so this is enough.
    for (auto it = FArray.begin(); it != FArray.end(); ++it) {
        if ((*it)->Key().Value() == AKey) {
            FArray.erase(it);
            return;
        }
    }
}

TPdfObject* TPdfDictionary::Resolve(TPdfObject* AValue) const {
    // Only references are looked up. Any other object, or null, is returned as it is.
    if (AValue == nullptr || AValue->ObjectType() != TPdfObjectType::otVirtualObject)
        return AValue;
    return FObjectMgr ? FObjectMgr->GetObject(AValue->ObjectNumber()) : nullptr;
}

TPdfObject* TPdfDictionary::ValueByName(std::string_view AKey) const {
    // The lookup is linear and takes the first key that matches, resolving references before they
    // are returned.
    for (const auto& element : FArray) {
        if (element->Key().Value() == AKey)
            return Resolve(element->Value());
    }
    return nullptr;
}

#define HALVIK_TYPED_LOOKUP(Method, Type)                       \
    Type* TPdfDictionary::Method(std::string_view AKey) const { \
        return PdfCast<Type>(ValueByName(AKey));                \
    }
// Each typed lookup gives the PdfCast of the resolved value. Callers such as SetData check the
// result against null before use.
HALVIK_TYPED_LOOKUP(PdfNumberByName, TPdfNumber)
HALVIK_TYPED_LOOKUP(PdfTextByName, TPdfText)
HALVIK_TYPED_LOOKUP(PdfRealByName, TPdfReal)
HALVIK_TYPED_LOOKUP(PdfStringByName, TPdfString)
HALVIK_TYPED_LOOKUP(PdfNameByName, TPdfName)
HALVIK_TYPED_LOOKUP(PdfDictionaryByName, TPdfDictionary)
HALVIK_TYPED_LOOKUP(PdfArrayByName, TPdfArray)
HALVIK_TYPED_LOOKUP(PdfBooleanByName, TPdfBoolean)
#undef HALVIK_TYPED_LOOKUP

void TPdfDictionary::WriteValue(TPdfOutputStream& AStream) {
    // Each written element goes on its own CR LF line. The key's WriteValue is not const, hence
    // the cast on the const key.
    AStream.Write("<<\r\n");
    for (const auto& element : FArray) {
        if (element->IsInternal())
            continue;
        const_cast<TPdfName&>(element->Key()).WriteValue(AStream);
        AStream.Write(" ", 1);
        element->Value()->WriteToStream(AStream);
        AStream.Write("\r\n");
    }
    AStream.Write(">>");
}

namespace {

// The zlib (RFC 1950) form of `data`, as a FlateDecode filter reads it. The writer always has
// a stream whole in memory, so libdeflate's whole-buffer compressor does it: at its fastest
// level it is about two and a half times as fast as zlib's fastest and its output smaller
// (text and paths compress well even so). One compressor per thread, made on first use.
std::string DeflateBytes(std::string_view data) {
    struct CompressorFree {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    // Level 1 is libdeflate's fastest. The compressor lives per thread and is freed when the
    // thread ends.
    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(1));
    if (compressor == nullptr)
        throw EPdfInvalidOperation("SaveToStream --the stream cannot be compressed.");
    // The buffer is sized to the compressor's worst-case bound, so a result of 0 means compression
    // failed rather than the buffer being too small.
    std::string out(libdeflate_zlib_compress_bound(compressor.get(), data.size()), '\0');
    const std::size_t size = libdeflate_zlib_compress(compressor.get(), data.data(), data.size(),
                                                      out.data(), out.size());
    if (size == 0)
        throw EPdfInvalidOperation("SaveToStream --the stream cannot be compressed.");
    out.resize(size);
    return out;
}

}  // namespace

// ---- streams ----------------------------------------------------------------------------------

TPdfStream::TPdfStream(TPdfObjectMgr* AObjectMgr) : FAttributes(AObjectMgr) {
    // Length and Filter start as placeholders, and WriteValue sets both on every save.
    FAttributes.AddItem("Length", std::make_unique<TPdfNumber>(0));
    FAttributes.AddItem("Filter", std::make_unique<TPdfArray>(AObjectMgr));
}

void TPdfStream::Materialize() const {
    // A pending source is copied into the byte buffer once and then dropped, so later calls only
    // return the buffer.
    if (!FSource)
        return;
    FStream.Clear();
    FStream.AppendSource(*FSource);
    FSource.reset();
}

TPdfByteBuffer& TPdfStream::Stream() {
    Materialize();
    return FStream;
}

const TPdfByteBuffer& TPdfStream::Stream() const {
    Materialize();
    return FStream;
}

void TPdfStream::SetSource(std::unique_ptr<TPdfStreamSource> ASource) {
    // Setting a source empties the buffer. Its bytes are read only when Stream() is called or the
    // stream is written.
    FStream.Clear();
    FSource = std::move(ASource);
}

void TPdfStream::WriteValue(TPdfOutputStream& AStream) {
    TPdfArray* filter = FAttributes.PdfArrayByName("Filter");
    // A FlateDecode filter is named only when the bytes written really are deflated.
    if (filter != nullptr)
        filter->RemoveName("FlateDecode");
    std::string deflated;
    if (FCompressed) {
        // Compression goes through Stream(), which copies any pending source into the buffer
        // first.
        deflated = DeflateBytes(Stream().View());
        if (filter != nullptr) {
            filter->AddItem(CreateName("FlateDecode"));
        } else {
            FAttributes.AddNameItem("Filter", "FlateDecode");
        }
    }
    const std::size_t size = FCompressed ? deflated.size() : DataSize();
    // Length is stored as a 32-bit number, so larger streams are refused.
    if (size > 0x7FFFFFFF)
        throw EPdfInvalidOperation("SaveToStream --the document is too large.");
    if (TPdfNumber* length = FAttributes.PdfNumberByName("Length")) {
        length->SetValue(static_cast<std::int32_t>(size));
    } else {
        FAttributes.AddNumberItem("Length", static_cast<std::int32_t>(size));
    }
    FAttributes.WriteValue(AStream);
    AStream.Write("\r\nstream\r\n");
    if (FCompressed) {
        AStream.Write(deflated);
    } else if (FSource) {
        AStream.WriteSource(*FSource);
    } else {
        AStream.Write(FStream.Data(), FStream.Size());
    }
    AStream.Write("\nendstream");
}

void TPdfBinary::WriteValue(TPdfOutputStream& AStream) {
    AStream.Write(FStream.Data(), FStream.Size());
}

// ---- constructors -----------------------------------------------------------------------------

std::unique_ptr<TPdfBoolean> CreateBoolean(bool AValue) {
    return std::make_unique<TPdfBoolean>(AValue);
}
std::unique_ptr<TPdfNumber> CreateNumber(std::int32_t AValue) {
    return std::make_unique<TPdfNumber>(AValue);
}
std::unique_ptr<TPdfReal> CreateReal(double AValue) {
    return std::make_unique<TPdfReal>(AValue);
}
std::unique_ptr<TPdfString> CreateString(std::string_view AValue) {
    return std::make_unique<TPdfString>(AValue);
}
std::unique_ptr<TPdfText> CreateText(std::string_view AValue) {
    return std::make_unique<TPdfText>(AValue);
}
std::unique_ptr<TPdfName> CreateName(std::string_view AValue) {
    return std::make_unique<TPdfName>(std::string(AValue));
}
std::unique_ptr<TPdfArray> CreateArray(TPdfObjectMgr* AObjectMgr) {
    return std::make_unique<TPdfArray>(AObjectMgr);
}
std::unique_ptr<TPdfArray> CreateNumArray(TPdfObjectMgr* AObjectMgr,
                                          std::initializer_list<std::int32_t> values) {
    auto array = std::make_unique<TPdfArray>(AObjectMgr);
    // The values go into the array's pending number buffer rather than becoming one object each.
    array->AddNumbers(values.begin(), values.size());
    return array;
}
std::unique_ptr<TPdfDictionary> CreateDictionary(TPdfObjectMgr* AObjectMgr) {
    return std::make_unique<TPdfDictionary>(AObjectMgr);
}
std::unique_ptr<TPdfStream> CreateStream(TPdfObjectMgr* AObjectMgr) {
    return std::make_unique<TPdfStream>(AObjectMgr);
}

// ---- cross-reference table, header, trailer ---------------------------------------------------

TPdfXrefEntry::TPdfXrefEntry(std::string AEntryType, std::int32_t AGenerationNumber,
                             std::unique_ptr<TPdfObject> AValue)
    : FEntryType(std::move(AEntryType)),
      FGenerationNumber(AGenerationNumber),
      FValue(std::move(AValue)) {}

std::string TPdfXrefEntry::AsString() const {
    // "oooooooooo ggggg t" CR LF, built by hand: this runs once per object on every save.
    std::string line = "0000000000 00000 n\r\n";
    // The offset fills positions 9 down to 0 and the generation fills 15 down to 11, with negative
    // values written as 0. For example, offset 1234 at generation 0 gives "0000001234 00000 n" CR
    // LF, 20 bytes in all.
    std::uint32_t offset = FByteOffset < 0 ? 0u : static_cast<std::uint32_t>(FByteOffset);
    for (int i = 9; i >= 0; --i, offset /= 10)
        line[i] = static_cast<char>('0' + offset % 10);
    std::uint32_t generation =
        FGenerationNumber < 0 ? 0u : static_cast<std::uint32_t>(FGenerationNumber);
    for (int i = 15; i >= 11; --i, generation /= 10) {
        line[i] = static_cast<char>('0' + generation % 10);
    }
    // Only the first character of the entry type is used. An empty type is written as 'n'.
    line[17] = FEntryType.empty() ? 'n' : FEntryType[0];
    return line;
}

TPdfXref::TPdfXref() {
    // Entry 0 is the free entry with generation 65535 and holds no object, so added objects are
    // numbered from 1.
    FXrefEntries.push_back(std::make_unique<TPdfXrefEntry>("f", 65535, nullptr));
}

void TPdfXref::AddObject(std::unique_ptr<TPdfObject> AObject) {
    if (!AObject || !AObject->IsDirect()) {
        throw EPdfInvalidOperation("AddObject --wrong object type.");
    }
    // The new object's number is the current entry count. It becomes indirect through
    // SetObjectNumber, since the count is always at least 1.
    const auto number = static_cast<std::int32_t>(FXrefEntries.size());
    const std::int32_t generation = AObject->GenerationNumber();
    AObject->SetObjectNumber(number);
    FXrefEntries.push_back(std::make_unique<TPdfXrefEntry>("n", generation, std::move(AObject)));
}

TPdfObject* TPdfXref::GetObject(std::int32_t ObjectID) const {
    // Object 0 returns its null value, the same result as an out-of-range number.
    if (ObjectID < 0 || ObjectID >= ItemCount())
        return nullptr;
    return FXrefEntries[ObjectID]->Value();
}

void TPdfXref::WriteToStream(TPdfOutputStream& AStream) {
    // The section header gives the range, starting at 0, and every entry adds 20 bytes, which is
    // the reserve made here.
    std::string section = "xref\r\n0 " + std::to_string(FXrefEntries.size()) + "\r\n";
    section.reserve(section.size() + FXrefEntries.size() * 20);
    for (const auto& entry : FXrefEntries)
        section += entry->AsString();
    AStream.Write(section);
}

void TPdfHeader::WriteToStream(TPdfOutputStream& AStream) {
    if (FArchival) {
        // The archival form names the version its parts need, and a comment of bytes above 127
        // tells file transfers that the file is binary.
        AStream.Write("%PDF-1.7\r\n%\xE2\xE3\xCF\xD3\r\n");
        return;
    }
    AStream.Write("%PDF-1.2 \r\n");
}

TPdfTrailer::TPdfTrailer(TPdfObjectMgr* AObjectMgr) : FAttributes(AObjectMgr) {
    // Size starts as a placeholder of 0.
    FAttributes.AddNumberItem("Size", 0);
}

void TPdfTrailer::WriteToStream(TPdfOutputStream& AStream) {
    AStream.Write("trailer\r\n");
    FAttributes.WriteValue(AStream);
    AStream.Write("\r\nstartxref\r\n");
    // FXrefAddress is written after startxref as the byte offset of the cross-reference section.
    WriteInt(AStream, FXrefAddress);
    AStream.Write("\r\n%%EOF\r\n");
}

}  // namespace halvik
