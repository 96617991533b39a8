// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf/PdfDocument.h"

#include <limits>

#include "pdf/PdfArchival.h"
#include "pdf/PdfClock.h"

namespace halvik {

namespace {
// Each name table lists the PDF names in the order of its enum. An index found by IndexOfName
// therefore casts straight to the enum value, and an enum's ordinal indexes its name.
constexpr const char* kPageLayoutNames[] = {"SinglePage", "OneColumn", "TwoColumnLeft",
                                            "TwoColumnRight"};
constexpr const char* kPageModeNames[] = {"UseNone", "UseOutlines", "UseThumbs", "FullScreen"};
// Bit i of a TPdfViewerPreferences set stands for entry i here; only these five names are ever
// read or written.
constexpr const char* kViewerPreferenceNames[] = {"HideToolbar", "HideMenubar", "HideWindowUI",
                                                  "FitWindow", "CenterWindow"};
constexpr const char* kDestinationNames[] = {"XYZ",  "Fit",  "FitH",  "FitV",
                                             "FitR", "FitB", "FitBH", "FitBV"};

// Returns the position of name by exact, case-sensitive comparison, or -1 when nothing matches.
// For example, "OneColumn" in kPageLayoutNames gives 1 and "onecolumn" gives -1.
template <std::size_t N>
int IndexOfName(const char* const (&names)[N], std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (name == names[i])
            return static_cast<int>(i);
    }
    return -1;
}
}  // namespace

// ---- information dictionary ---------------------------------------------------------------------

std::string TPdfInfo::TextOf(std::string_view key) const {
    // A wrapper with no dictionary and a key with no string both give an empty string, so callers
    // cannot tell an absent entry from an empty one.
    TPdfString* value = FData ? FData->PdfStringByName(key) : nullptr;
    return value ? value->Utf8Value() : std::string();
}

double TPdfInfo::DateOf(std::string_view key) const {
    TPdfString* value = FData ? FData->PdfStringByName(key) : nullptr;
    if (value == nullptr)
        return 0;
    // ParsePdfDate raises EPdfError on a malformed string. It is caught here, so an unreadable
    // date reads as 0, the same as an absent one.
    try {
        return ParsePdfDate(value->Utf8Value());
    } catch (const EPdfError&) {
        return 0;
    }
}

std::string TPdfInfo::Author() const {
    return TextOf("Author");
}
// Unlike the getters, which tolerate a null dictionary, each setter writes through FData and so
// needs a wrapped dictionary.
void TPdfInfo::SetAuthor(std::string_view Value) {
    FData->AddItem("Author", CreateText(Value));
}
double TPdfInfo::CreationDate() const {
    return DateOf("CreationDate");
}
// Dates are stored as PDF date text from FormatPdfDate and read back through ParsePdfDate in
// DateOf.
void TPdfInfo::SetCreationDate(double Value) {
    FData->AddItem("CreationDate", CreateText(FormatPdfDate(Value)));
}
std::string TPdfInfo::Creator() const {
    return TextOf("Creator");
}
void TPdfInfo::SetCreator(std::string_view Value) {
    FData->AddItem("Creator", CreateText(Value));
}
std::string TPdfInfo::Keywords() const {
    return TextOf("Keywords");
}
void TPdfInfo::SetKeywords(std::string_view Value) {
    FData->AddItem("Keywords", CreateText(Value));
}
double TPdfInfo::ModDate() const {
    return DateOf("ModDate");
}
void TPdfInfo::SetModDate(double Value) {
    FData->AddItem("ModDate", CreateText(FormatPdfDate(Value)));
}
std::string TPdfInfo::Subject() const {
    return TextOf("Subject");
}
void TPdfInfo::SetSubject(std::string_view Value) {
    FData->AddItem("Subject", CreateText(Value));
}
std::string TPdfInfo::Title() const {
    return TextOf("Title");
}
void TPdfInfo::SetTitle(std::string_view Value) {
    FData->AddItem("Title", CreateText(Value));
}

// ---- catalog ------------------------------------------------------------------------------------

TPdfPageLayout TPdfCatalog::PageLayout() const {
    // An absent PageLayout, or a name not in the table, falls back to plSinglePage.
    TPdfName* name = FData->PdfNameByName("PageLayout");
    int index = name ? IndexOfName(kPageLayoutNames, name->Value()) : -1;
    return index < 0 ? TPdfPageLayout::plSinglePage : static_cast<TPdfPageLayout>(index);
}

void TPdfCatalog::SetPageLayout(TPdfPageLayout Value) {
    const char* name = kPageLayoutNames[static_cast<int>(Value)];
    // An existing name object is changed in place so the entry keeps its object; otherwise a new
    // name item is added.
    if (TPdfName* held = FData->PdfNameByName("PageLayout")) {
        held->SetValue(name);
    } else {
        FData->AddNameItem("PageLayout", name);
    }
}

TPdfPageMode TPdfCatalog::PageMode() const {
    // An absent PageMode, or a name not in the table, falls back to pmUseNone.
    TPdfName* name = FData->PdfNameByName("PageMode");
    int index = name ? IndexOfName(kPageModeNames, name->Value()) : -1;
    return index < 0 ? TPdfPageMode::pmUseNone : static_cast<TPdfPageMode>(index);
}

void TPdfCatalog::SetPageMode(TPdfPageMode Value) {
    const char* name = kPageModeNames[static_cast<int>(Value)];
    if (TPdfName* held = FData->PdfNameByName("PageMode")) {
        held->SetValue(name);
    } else {
        FData->AddNameItem("PageMode", name);
    }
}

namespace {
// Returns the catalog's ViewerPreferences dictionary, adding an empty one when it is absent. The
// new dictionary is handed over as a unique_ptr, so its pointer is fetched back from the catalog
// by a second lookup.
TPdfDictionary& ViewerPreferences(TPdfDictionary* catalog) {
    TPdfDictionary* prefs = catalog->PdfDictionaryByName("ViewerPreferences");
    if (prefs == nullptr) {
        catalog->AddItem("ViewerPreferences",
                         std::make_unique<TPdfDictionary>(catalog->ObjectMgr()));
        prefs = catalog->PdfDictionaryByName("ViewerPreferences");
    }
    return *prefs;
}
}  // namespace

// A missing preferences dictionary, a missing key or an unknown name all read as pmUseNone.
TPdfPageMode TPdfCatalog::NonFullScreenPageMode() const {
    TPdfDictionary* prefs = FData->PdfDictionaryByName("ViewerPreferences");
    TPdfName* name = prefs ? prefs->PdfNameByName("NonFullScreenPageMode") : nullptr;
    int index = name ? IndexOfName(kPageModeNames, name->Value()) : -1;
    return index < 0 ? TPdfPageMode::pmUseNone : static_cast<TPdfPageMode>(index);
}

void TPdfCatalog::SetNonFullScreenPageMode(TPdfPageMode Value) {
    TPdfDictionary& prefs = ViewerPreferences(FData);
    // pmUseNone and pmFullScreen are not stored: the key is removed, so reading back either gives
    // pmUseNone. The preferences dictionary has still been created by the call above.
    if (Value == TPdfPageMode::pmUseNone || Value == TPdfPageMode::pmFullScreen) {
        prefs.RemoveItem("NonFullScreenPageMode");
        return;
    }
    const char* name = kPageModeNames[static_cast<int>(Value)];
    if (TPdfName* held = prefs.PdfNameByName("NonFullScreenPageMode")) {
        held->SetValue(name);
    } else {
        prefs.AddNameItem("NonFullScreenPageMode", name);
    }
}

// Rebuilds the bit set from the five boolean entries; a flag that is present but false leaves its
// bit clear. Example: HideMenubar and FitWindow true set bits 1 and 3, giving 2 + 8 = 10.
TPdfViewerPreferences TPdfCatalog::ViewerPreference() const {
    TPdfDictionary* prefs = FData->PdfDictionaryByName("ViewerPreferences");
    TPdfViewerPreferences result = 0;
    if (prefs == nullptr)
        return result;
    for (int i = 0; i < 5; ++i) {
        TPdfBoolean* flag = prefs->PdfBooleanByName(kViewerPreferenceNames[i]);
        if (flag != nullptr && flag->Value())
            result |= 1u << i;
    }
    return result;
}

void TPdfCatalog::SetViewerPreference(TPdfViewerPreferences Value) {
    // A nonzero set creates the dictionary if needed. A zero set only touches an existing one, so
    // clearing every flag on a catalog without preferences adds nothing.
    TPdfDictionary* prefs =
        Value != 0 ? &ViewerPreferences(FData) : FData->PdfDictionaryByName("ViewerPreferences");
    if (prefs == nullptr)
        return;
    // Only bits 0 to 4 are examined and higher bits are ignored. A set bit writes true; a clear
    // bit removes the key rather than writing false.
    for (int i = 0; i < 5; ++i) {
        if (Value & (1u << i)) {
            prefs->AddItem(kViewerPreferenceNames[i], CreateBoolean(true));
        } else {
            prefs->RemoveItem(kViewerPreferenceNames[i]);
        }
    }
}

TPdfDictionary* TPdfCatalog::Pages() const {
    TPdfDictionary* pages = FData->PdfDictionaryByName("Pages");
    if (pages == nullptr)
        throw EPdfInvalidOperation("GetPages --page object is null..");
    return pages;
}

void TPdfCatalog::SetPages(TPdfDictionary* Value) {
    // Null and direct dictionaries are ignored without error, and so is one whose Type is not
    // Pages. Only an indirect /Pages dictionary replaces the entry.
    if (Value == nullptr || Value->IsDirect())
        return;
    TPdfName* type = Value->PdfNameByName("Type");
    if (type != nullptr && type->Value() == "Pages")
        FData->AddItem("Pages", Value);
}

// SaveToStream calls this at each save, and the array is rebuilt from FOpenAction each time. Edits
// to the destination after SetOpenAction therefore still reach the file, and a null action removes
// any earlier entry.
void TPdfCatalog::SaveOpenAction() {
    if (FOpenAction != nullptr) {
        FData->AddItem("OpenAction", FOpenAction->GetValue());
    } else {
        FData->RemoveItem("OpenAction");
    }
}

// ---- destinations and outlines ------------------------------------------------------------------

TPdfDestination::TPdfDestination(TPdfDocument* APdfDoc) : FPage(nullptr) {
    // A destination binds to the canvas's current page when it is constructed, so it needs an open
    // document; later page changes do not move it.
    if (APdfDoc == nullptr || !APdfDoc->HasDoc()) {
        throw EPdfInvalidOperation("TPdfDestination --cannot destination object.");
    }
    FPage = APdfDoc->Canvas().Page();
}

void TPdfDestination::SetZoom(float Value) {
    // The negated comparison also rejects NaN, which fails every comparison. The bounds 0 and 10
    // themselves are accepted.
    if (!(Value >= 0))
        throw EPdfInvalidValue("Zoom property cannot set to under 0.");
    if (Value > 10)
        throw EPdfInvalidValue("Zoom property cannot set to over 10.");
    FZoom = Value;
}

// Builds the array anew on each call. For example, dtFitH with Top 700 gives [page /FitH 700].
std::unique_ptr<TPdfArray> TPdfDestination::GetValue() const {
    auto array = std::make_unique<TPdfArray>(FPage->ObjectMgr());
    array->AddItem(FPage);
    array->AddItem(CreateName(kDestinationNames[static_cast<int>(FType)]));
    // A position under -100 is written as null instead of a number. For example, Left -101 with
    // dtXYZ gives [page /XYZ null top zoom].
    auto position = [&](float v) -> std::unique_ptr<TPdfObject> {
        if (v < -100)
            return std::make_unique<TPdfNull>();
        return CreateReal(v);
    };
    switch (FType) {
        case TPdfDestinationType::dtXYZ:
            array->AddItem(position(Left()));
            array->AddItem(position(Top()));
            // Zoom is always written as a number, never as null.
            array->AddItem(CreateReal(FZoom));
            break;
        case TPdfDestinationType::dtFitH:
        case TPdfDestinationType::dtFitBH:
            array->AddItem(position(Top()));
            break;
        case TPdfDestinationType::dtFitV:
        case TPdfDestinationType::dtFitBV:
            array->AddItem(position(Left()));
            break;
        // FitR values follow the order left, bottom, right, top, and only left and top can become
        // null.
        case TPdfDestinationType::dtFitR:
            array->AddItem(position(Left()));
            array->AddItem(CreateReal(Bottom()));
            array->AddItem(CreateReal(Right()));
            array->AddItem(position(Top()));
            break;
        // Fit and FitB carry nothing beyond the page and the type name.
        case TPdfDestinationType::dtFit:
        case TPdfDestinationType::dtFitB:
            break;
    }
    return array;
}

TPdfOutlineEntry::TPdfOutlineEntry(TPdfDocument* ADoc, TPdfOutlineEntry* AParent)
    : FDoc(ADoc), FParent(AParent) {}

// The entry object is owned by the document's FObjectList, and its dictionary is numbered in the
// document's Xref. FChildren keeps only a raw pointer, in insertion order, which Save uses for
// First, Last, Prev and Next.
TPdfOutlineEntry* TPdfOutlineEntry::AddChild() {
    auto entry = std::make_unique<TPdfOutlineEntry>(FDoc, this);
    entry->SetData(FDoc->Xref().Add(std::make_unique<TPdfDictionary>(&FDoc->Xref())));
    TPdfOutlineEntry* raw = entry.get();
    FDoc->FObjectList.push_back(std::move(entry));
    FChildren.push_back(raw);
    return raw;
}

// Counts every entry below this one, at any depth. Example: two children, the first with three of
// its own, give (1 + 3) + (1 + 0) = 5.
int TPdfOutlineEntry::DescendantCount() const {
    int count = 0;
    for (const TPdfOutlineEntry* child : FChildren)
        count += 1 + child->DescendantCount();
    return count;
}

void TPdfOutlineEntry::Save() {
    // Only entries made through AddChild have a parent. The root overrides Save, so a null parent
    // here means the entry was not made through AddChild.
    if (FParent == nullptr)
        throw EPdfError("CreateEntry --invalid parent.");
    const int count = DescendantCount();
    // An open entry writes its descendant count as positive and a closed one as negative. For
    // example, a closed entry with 5 descendants writes Count -5, while a leaf writes 0 either
    // way.
    FData->AddNumberItem("Count", FOpened ? count : -count);
    FData->AddItem("Title", CreateText(FTitle));
    if (FDest != nullptr)
        FData->AddItem("Dest", FDest->GetValue());
    // Readers need the way up as much as the way down.
    FData->AddItem("Parent", FParent->Data());
    if (!FChildren.empty()) {
        FData->AddItem("First", FChildren.front()->Data());
        FData->AddItem("Last", FChildren.back()->Data());
    }
    // Prev and Next come from this entry's position among its parent's children: the first child
    // gets no Prev and the last gets no Next.
    const auto& siblings = FParent->Children();
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i] != this)
            continue;
        if (i > 0)
            FData->AddItem("Prev", siblings[i - 1]->Data());
        if (i + 1 < siblings.size())
            FData->AddItem("Next", siblings[i + 1]->Data());
    }
    // Children are saved depth-first after their parent, so one call on the root writes the whole
    // tree.
    for (TPdfOutlineEntry* child : FChildren)
        child->Save();
}

TPdfOutlineRoot::TPdfOutlineRoot(TPdfDocument* ADoc) : TPdfOutlineEntry(ADoc, nullptr) {}

// The root writes a non-negative Count covering entries at every depth. It writes no Title, Dest,
// Parent, Prev or Next.
void TPdfOutlineRoot::Save() {
    FData->AddNumberItem("Count", DescendantCount());
    if (!FChildren.empty()) {
        FData->AddItem("First", FChildren.front()->Data());
        FData->AddItem("Last", FChildren.back()->Data());
    }
    for (TPdfOutlineEntry* child : FChildren)
        child->Save();
}

// ---- document -----------------------------------------------------------------------------------

TPdfDocument::TPdfDocument() : FCanvas(std::make_unique<TPdfCanvas>(this)) {}

// The current document is released through FreeDoc; the canvas itself goes with its unique_ptr.
TPdfDocument::~TPdfDocument() {
    FreeDoc();
}

void TPdfDocument::NewDoc() {
    // Any previous document is released first, so a second NewDoc starts from an empty xref.
    FreeDoc();
    // The xref is created before the trailer and the XObject array, because both are given its
    // pointer.
    FXref = std::make_unique<TPdfXref>();
    FHeader = std::make_unique<TPdfHeader>();
    FTrailer = std::make_unique<TPdfTrailer>(FXref.get());
    FXObjectList = std::make_unique<TPdfArray>(FXref.get());
    FCanvas->SetIsVirtual(false);
    // The header's archival setting is fixed here, whereas SaveToStream checks Archival() again at
    // save time.
    FHeader->SetArchival(Archival());

    auto catalog = std::make_unique<TPdfCatalog>();
    // Each part is a numbered dictionary added to FXref, while its wrapper goes into FObjectList.
    // The raw pointers FRoot, FOutlineRoot and FInfo point into that list until FreeDoc.
    TPdfDictionary* root = FXref->Add(std::make_unique<TPdfDictionary>(FXref.get()));
    root->AddNameItem("Type", "Catalog");
    FTrailer->Attributes().AddItem("Root", root);
    catalog->SetData(root);
    FRoot = catalog.get();
    FObjectList.push_back(std::move(catalog));

    // The outline root exists only when UseOutlines was set before this call; setting it later
    // leaves OutlineRoot throwing.
    if (FUseOutlines) {
        auto outlineRoot = std::make_unique<TPdfOutlineRoot>(this);
        TPdfDictionary* outlines = FXref->Add(std::make_unique<TPdfDictionary>(FXref.get()));
        outlines->AddNameItem("Type", "Outlines");
        root->AddItem("Outlines", outlines);
        outlineRoot->SetData(outlines);
        FOutlineRoot = outlineRoot.get();
        FObjectList.push_back(std::move(outlineRoot));
    }

    auto info = std::make_unique<TPdfInfo>();
    TPdfDictionary* infoData = FXref->Add(std::make_unique<TPdfDictionary>(FXref.get()));
    infoData->AddItem("Producer", CreateText("Halvik PDF version 1"));
    FTrailer->Attributes().AddItem("Info", infoData);
    info->SetData(infoData);
    FInfo = info.get();
    FObjectList.push_back(std::move(info));
    // The creation date is stamped once here, whereas ModDate is set at each save.
    FInfo->SetCreationDate(PdfNow());

    // The page tree starts with empty Kids and Count 0; AddPage appends pages and updates Count.
    TPdfDictionary* pages = FXref->Add(std::make_unique<TPdfDictionary>(FXref.get()));
    pages->AddNameItem("Type", "Pages");
    pages->AddItem("Kids", std::make_unique<TPdfArray>(FXref.get()));
    pages->AddNumberItem("Count", 0);
    root->AddItem("Pages", pages);
    FCurrentPages = pages;
    // FHasDoc gates the accessors and is set only after every part exists.
    FHasDoc = true;
}

void TPdfDocument::FreeDoc() {
    // Returns at once when no document is held, so calling FreeDoc again, or destroying the
    // document after a FreeDoc, does nothing more.
    if (!FHasDoc)
        return;
    // The canvas is detached from its page before the objects that page lives among are destroyed.
    FCanvas->Detach();
    FXObjectList.reset();
    FXObjectIndex.clear();
    // Fonts and wrappers are destroyed newest first, and before FXref, whose numbered objects they
    // refer to.
    while (!FFontList.empty())
        FFontList.pop_back();
    FDestinations.clear();
    while (!FObjectList.empty())
        FObjectList.pop_back();
    FXref.reset();
    FHeader.reset();
    FTrailer.reset();
    FInfo = nullptr;
    FMetadata = nullptr;
    FRoot = nullptr;
    FOutlineRoot = nullptr;
    FCurrentPages = nullptr;
    FHasDoc = false;
}

void TPdfDocument::AddPage() {
    if (FCurrentPages == nullptr)
        throw EPdfInvalidOperation("AddPage --current pages null.");
    TPdfDictionary* page = FXref->Add(std::make_unique<TPdfDictionary>(FXref.get()));
    TPdfArray* kids = FCurrentPages->PdfArrayByName("Kids");
    kids->AddItem(page);
    // Count is set to the Kids length after the append; for example, the third page makes Count 3.
    FCurrentPages->AddNumberItem("Count", kids->ItemCount());

    page->AddNameItem("Type", "Page");
    page->AddItem("Parent", FCurrentPages);
    // MediaBox takes the default size in force at this call, 596 by 842 unless changed, so later
    // changes affect only later pages.
    page->AddItem("MediaBox",
                  CreateNumArray(FXref.get(), {0, 0, FDefaultPageWidth, FDefaultPageHeight}));
    auto resources = std::make_unique<TPdfDictionary>(FXref.get());
    resources->AddItem("Font", std::make_unique<TPdfDictionary>(FXref.get()));
    resources->AddItem("XObject", std::make_unique<TPdfDictionary>(FXref.get()));
    auto procSet = std::make_unique<TPdfArray>(FXref.get());
    for (const char* name : {"PDF", "Text", "ImageC"})
        procSet->AddItem(CreateName(name));
    resources->AddItem("ProcSet", std::move(procSet));
    page->AddItem("Resources", std::move(resources));
    TPdfStream* contents = FXref->Add(std::make_unique<TPdfStream>(FXref.get()));
    // The compression setting is read when each page is created, so changing it affects only pages
    // added afterwards.
    contents->SetCompressed(FCompressionMethod == TPdfCompressionMethod::cmFlateDecode);
    page->AddItem("Contents", contents);

    // The new page becomes the canvas's current page, so drawing and new destinations apply to it.
    FCanvas->SetPage(page);
}

std::unique_ptr<TPdfFont> TPdfDocument::CreateFont(std::string_view FontName) {
    TPdfFontFactory factory = FindFontClass(FontName);
    std::unique_ptr<TPdfFont> font = factory(FXref.get(), std::string(FontName));
    // The resource name is F plus the number of fonts already held; for example, the third font
    // gets F2. GetFont pushes the font right after creating it, so each new font gets a higher
    // number.
    std::string name = std::to_string(FFontList.size());
    name.insert(name.begin(), 'F');
    font->Data()->AddNameItem("Name", std::move(name));
    return font;
}

TPdfFont* TPdfDocument::GetFont(std::string_view FontName) {
    if (!FHasDoc)
        throw EPdfInvalidOperation("GetFont --document is null.");
    // Fonts are matched by Name(), so each font name is created once per document and reused after
    // that.
    for (const auto& font : FFontList) {
        if (font->Name() == FontName)
            return font.get();
    }
    FFontList.push_back(CreateFont(FontName));
    return FFontList.back().get();
}

TPdfStream* TPdfDocument::GetXObject(std::string_view AName) const {
    // A name never registered gives null.
    auto it = FXObjectIndex.find(std::string(AName));
    return it == FXObjectIndex.end() ? nullptr : it->second;
}

void TPdfDocument::AddXObject(std::string_view AName, std::unique_ptr<TPdfStream> AXObject) {
    if (!FHasDoc)
        throw EPdfInvalidOperation("AddImage --document is null.");
    if (GetXObject(AName) != nullptr) {
        throw EPdfError("AddImage --the image named " + std::string(AName) +
                        " is already exists..");
    }
    // A null stream fails the same check as one with the wrong Type or Subtype; only /XObject
    // /Image streams pass.
    TPdfName* type = AXObject ? AXObject->Attributes().PdfNameByName("Type") : nullptr;
    TPdfName* subtype = AXObject ? AXObject->Attributes().PdfNameByName("Subtype") : nullptr;
    if (type == nullptr || type->Value() != "XObject" || subtype == nullptr ||
        subtype->Value() != "Image") {
        throw EPdfError("AddImage --the image is not valid TPdfImage..");
    }
    // The xref takes ownership and numbers the stream, which RegisterXObject then requires.
    TPdfStream* xObject = FXref->Add(std::move(AXObject));
    RegisterXObject(xObject, AName);
}

void TPdfDocument::RegisterXObject(TPdfStream* AObject, std::string_view AName) {
    if (AObject == nullptr)
        throw EPdfInvalidValue("RegisterXObject --AObject is null");
    TPdfName* type = AObject->Attributes().PdfNameByName("Type");
    if (type == nullptr || type->Value() != "XObject") {
        throw EPdfInvalidValue("RegisterXObject --not XObject");
    }
    if (!FHasDoc)
        throw EPdfInvalidOperation("AddImage --document is null.");
    // The object must be indirect and must be the very object stored under its number in this
    // document's xref, so a stream numbered elsewhere is refused.
    if (AObject->ObjectType() != TPdfObjectType::otIndirectObject ||
        FXref->GetObject(AObject->ObjectNumber()) != AObject) {
        throw EPdfInvalidValue("RegisterXObject --the object is not numbered in this document");
    }
    // A stream that already carries a Name is left unchanged and AName is not recorded, so
    // registering one stream twice under different names keeps the first name.
    if (AObject->Attributes().ValueByName("Name") != nullptr)
        return;
    if (GetXObject(AName) != nullptr) {
        throw EPdfInvalidValue("RegisterXObject --dupulicate name: " + std::string(AName));
    }
    // Registration adds a reference to FXObjectList, writes AName as the stream's Name and indexes
    // it for GetXObject.
    FXObjectList->AddItem(static_cast<TPdfObject*>(AObject));
    AObject->Attributes().AddNameItem("Name", std::string(AName));
    FXObjectIndex.emplace(std::string(AName), AObject);
}

void TPdfDocument::SaveToStream(TPdfOutputStream& AStream) {
    if (!FHasDoc)
        throw EPdfInvalidOperation("SaveToStream --there is no document to save.");
    (void)FCanvas->Page();  // a document needs a page
    // ModDate is set before AddArchivalParts so the XMP metadata repeats the date of this save.
    FInfo->SetModDate(PdfNow());
    FRoot->SaveOpenAction();
    // Every dictionary update (open action, outlines, fonts, archival parts) happens before any
    // byte is written, because objects are written as they stand.
    if (FUseOutlines && FOutlineRoot != nullptr)
        FOutlineRoot->Save();
    for (const auto& font : FFontList)
        font->BeforeSave();
    // Archival parts join the xref before its count is read below, so they are numbered and
    // written with everything else.
    if (Archival())
        AddArchivalParts();

    AStream.Rewind();
    FHeader->WriteToStream(AStream);
    auto offset = [&]() {
        const std::int64_t position = AStream.Position();
        // Byte offsets are kept as 32-bit values; a position beyond 2,147,483,647 aborts the save
        // with EPdfInvalidOperation.
        if (position > std::numeric_limits<std::int32_t>::max()) {
            throw EPdfInvalidOperation("SaveToStream --the document is too large.");
        }
        return static_cast<std::int32_t>(position);
    };
    const int count = FXref->ItemCount();
    // Entry 0 is skipped. Every other numbered object is written in number order, and its entry
    // records the offset where it starts.
    for (int i = 1; i < count; ++i) {
        TPdfXrefEntry& entry = FXref->Items(i);
        entry.SetByteOffset(offset());
        entry.Value()->WriteValueToStream(AStream);
    }
    // The xref table's own offset is recorded before the table is written.
    FTrailer->SetXrefAddress(offset());
    FXref->WriteToStream(AStream);
    // Size counts all entries including entry 0; for example, 12 written objects give Size 13.
    if (TPdfNumber* size = FTrailer->Attributes().PdfNumberByName("Size")) {
        size->SetValue(count);  // keeps its place before Root and Info
    } else {
        FTrailer->Attributes().AddNumberItem("Size", count);
    }
    FTrailer->WriteToStream(AStream);
}

void TPdfDocument::AddArchivalParts() {
    // The profile is read on every archival save, even after the intent exists, so a read failure
    // aborts each such save.
    const std::string profile = ReadOutputProfile(FOutputProfile);
    // The metadata stream and the output intent are built on the first archival save only. Later
    // saves reuse them and refresh just the XMP content and the ID.
    if (FMetadata == nullptr) {
        FMetadata = FXref->Add(std::make_unique<TPdfStream>(FXref.get()));
        FMetadata->Attributes().AddNameItem("Type", "Metadata");
        FMetadata->Attributes().AddNameItem("Subtype", "XML");
        FRoot->Data()->AddItem("Metadata", FMetadata);

        TPdfStream* icc = FXref->Add(std::make_unique<TPdfStream>(FXref.get()));
        // N 3 declares a three-component colour profile for the output intent.
        icc->Attributes().AddNumberItem("N", 3);
        icc->SetCompressed(true);
        icc->Stream().Append(profile);
        auto intent = std::make_unique<TPdfDictionary>(FXref.get());
        intent->AddNameItem("Type", "OutputIntent");
        intent->AddNameItem("S", "GTS_PDFA1");
        intent->AddItem("OutputConditionIdentifier", CreateString("sRGB IEC61966-2.1"));
        intent->AddItem("Info", CreateString("sRGB IEC61966-2.1"));
        intent->AddItem("DestOutputProfile", icc);
        auto intents = std::make_unique<TPdfArray>(FXref.get());
        intents->AddItem(std::move(intent));
        FRoot->Data()->AddItem("OutputIntents", std::move(intents));
    }
    // The metadata repeats the information as it is now, dates included.
    const std::string xmp = ArchivalMetadata(*FInfo);
    // The stream is cleared before the append, so a repeated save replaces the metadata rather
    // than extending it.
    FMetadata->Stream().Clear();
    FMetadata->Stream().Append(xmp);

    // The identifier depends on what the document says and holds, not on the moment alone.
    auto ids = std::make_unique<TPdfArray>(FXref.get());
    // The identifier is derived from the XMP text together with the current object count.
    const std::string id = FileIdentifier(xmp + std::to_string(FXref->ItemCount()));
    // Both ID entries carry the same identifier.
    for (int i = 0; i < 2; ++i) {
        auto item = std::make_unique<TPdfBinary>();
        item->Stream().Append(id);
        ids->AddItem(std::move(item));
    }
    FTrailer->Attributes().AddItem("ID", std::move(ids));
}

// Gathers warnings font by font in creation order, keeping each font's own order.
std::vector<std::string> TPdfDocument::Warnings() const {
    std::vector<std::string> warnings;
    for (const auto& font : FFontList) {
        for (std::string& w : font->Warnings())
            warnings.push_back(std::move(w));
    }
    return warnings;
}

void TPdfDocument::SetVirtualMode() {
    // Starts a new document with one page and then marks the canvas virtual. The order matters
    // because NewDoc sets the canvas back to non-virtual.
    NewDoc();
    AddPage();
    FCanvas->SetIsVirtual(true);
}

TPdfDestination* TPdfDocument::CreateDestination() {
    // The document owns the destination until FreeDoc. It refers to the current page, and its
    // constructor throws when there is no document.
    FDestinations.push_back(std::make_unique<TPdfDestination>(this));
    return FDestinations.back().get();
}

TPdfCanvas& TPdfDocument::Canvas() {
    // Canvas, Info, Root, OutlineRoot and Xref all throw EPdfInvalidOperation before NewDoc and
    // after FreeDoc.
    if (!FHasDoc)
        throw EPdfInvalidOperation("GetCanvas --Document is null");
    return *FCanvas;
}

TPdfInfo& TPdfDocument::Info() {
    if (!FHasDoc)
        throw EPdfInvalidOperation("GetInfo --this method can not use this state..");
    return *FInfo;
}

TPdfCatalog& TPdfDocument::Root() {
    if (!FHasDoc)
        throw EPdfInvalidOperation("GetRoot --this method can not use this state..");
    return *FRoot;
}

TPdfOutlineRoot& TPdfDocument::OutlineRoot() {
    if (!FHasDoc)
        throw EPdfInvalidOperation("GetOutlineRoot --document is null..");
    // OutlineRoot also throws when outlines were off at the last NewDoc.
    if (!FUseOutlines || FOutlineRoot == nullptr) {
        throw EPdfInvalidOperation("GetOutlineRoot --not use outline mode..");
    }
    return *FOutlineRoot;
}

TPdfXref& TPdfDocument::Xref() {
    if (!FHasDoc)
        throw EPdfInvalidOperation("GetXref --document is null.");
    return *FXref;
}

}  // namespace halvik
