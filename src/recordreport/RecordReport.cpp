// SPDX-License-Identifier: GPL-3.0-or-later
#include "recordreport/RecordReport.h"

#include "pdf/PdfArchival.h"
#include "pdf/PdfDocument.h"
#include "recordreport/GatheredRecord.h"
#include "recordreport/ReportPages.h"
#include "recordreport/ReportTexts.h"
#include "recordreport/ReportWriter.h"
#include "records/Csv.h"
#include "shown/ShownReadings.h"

namespace halvik {

using namespace recordreport;

// Built from the same ShownReadings construction Gather uses, so its readingCount matches the
// count Gather checks a review against.
ReviewResult ReviewForRecordReport(const Record& record, const LimitProfile& profile) {
    return Review(ShownReadings(record.header, record.readings, record.unit), profile);
}

RecordReportLayout PlanRecordReport(const LoadedRecord& record,
                                    const RecordReportOptions& options) {
    // The separators are made drawable before gathering, so every text Gather formats already uses
    // them.
    const RecordReportOptions drawable = Drawable(options);
    GatheredRecord data = Gather(record, drawable);
    // Gather leaves the digest empty; it is set before planning because page 1 is measured with
    // it.
    data.digest = RecordDigest(record.record);
    return PlanPages(record, data, drawable);
}

std::vector<RecordReportRow> RecordReportRows(const LoadedRecord& record,
                                              const RecordReportOptions& given) {
    const RecordReportOptions options = Drawable(given);
    // Rows show no digest, so it is not worked out here.
    return RowsOf(Gather(record, options), options);
}

RecordReportLayout SaveRecordReport(const LoadedRecord& record, const RecordReportOptions& given,
                                    TPdfOutputStream& out, bool compress) {
    const RecordReportOptions options = Drawable(given);
    GatheredRecord data = Gather(record, options);
    data.digest = RecordDigest(record.record);
    // The layout is planned from the same gathered data the writer then draws, so page counts and
    // content agree.
    RecordReportLayout layout = PlanPages(record, data, options);
    TPdfDocument doc;
    doc.SetCompressionMethod(compress ? TPdfCompressionMethod::cmFlateDecode
                                      : TPdfCompressionMethod::cmNone);
    doc.SetArchival(kSrgbProfile);
    doc.SetDefaultPageWidth(static_cast<int>(PageWidthOf(options.paper)));
    doc.SetDefaultPageHeight(static_cast<int>(PageHeightOf(options.paper)));
    doc.NewDoc();
    doc.Info().SetTitle("Record Report " + options.recordName);
    doc.Info().SetCreator("Halvik");
    ReportWriter(record, options, data, layout, doc).Write();
    doc.SaveToStream(out);
    // Warnings are read only after saving, because a missing glyph is known only once the text has
    // been written.
    layout.warnings = doc.Warnings();
    return layout;
}

std::vector<std::string> WriteRecordReport(const LoadedRecord& record,
                                           const RecordReportOptions& options,
                                           const std::string& fileName) {
    // Built in memory first: nothing touches the file system until the report is whole.
    TPdfMemoryStream memory;
    // Compression takes its default here.
    RecordReportLayout layout = SaveRecordReport(record, options, memory);
    // The finished bytes are handed to ReplaceFile in one write, so a failure while building the
    // report never reaches the file.
    ReplaceFile(fileName, [&](TPdfOutputStream& stream) {
        stream.Write(memory.Buffer().Data(), memory.Buffer().Size());
    });
    return std::move(layout.warnings);
}

}  // namespace halvik
