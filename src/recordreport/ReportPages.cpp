// SPDX-License-Identifier: GPL-3.0-or-later
#include "recordreport/ReportPages.h"

#include <algorithm>
#include <cmath>

#include "pdf/PdfDocument.h"
#include "recordreport/ReportWriter.h"

namespace halvik::recordreport {

RecordReportLayout PlanPages(const LoadedRecord& record, const GatheredRecord& data,
                             const RecordReportOptions& options) {
    RecordReportLayout layout;
    const float height = PageHeightOf(options.paper);
    const float width = PageWidthOf(options.paper);
    layout.columnGroups = std::max(1, static_cast<int>((width - 2 * kMargin) / kGroupWidth));
    layout.rowsPerColumn = static_cast<int>(
        (height - 2 * kMargin - 14 - 18 - kRowHeight - 2 - kFooterHeight) / kRowHeight);
    const int perPage = layout.rowsPerColumn * layout.columnGroups;
    const int n = static_cast<int>(data.points.size());
    layout.readingPages = (n + perPage - 1) / perPage;
    if (data.judged && data.judged->review) {
        const int rules = static_cast<int>(data.judged->review->rules.size());
        layout.firstPageRules = std::min(rules, kRulesOnFirstPage);
        const int rest = rules - layout.firstPageRules,
                  perRulePage = RulesPerPageOf(data, options.paper);
        layout.rulePages = (rest + perRulePage - 1) / perRulePage;
    }
    if (data.judged && !data.judged->runs.empty()) {
        // Page 1's lines above the list are written once to a scratch document to learn where
        // the list begins: they grow with a changed record, readings that are no temperature and
        // a profile's rules.
        TPdfDocument scratch;
        scratch.SetDefaultPageWidth(static_cast<int>(width));
        scratch.SetDefaultPageHeight(static_cast<int>(height));
        scratch.NewDoc();
        const float top = ReportWriter(record, options, data, layout, scratch).ExcursionListTop();
        // The list's title and column heading, the "continued" line, and the chart's title.
        const float room = top - 3 - 11 - kExcursionRowHeight - kExcursionRowHeight - 6 - 20 -
                           (kMargin + 34) - kChartMinHeight;
        const int runs = static_cast<int>(data.judged->runs.size());
        layout.firstPageExcursions = std::min(
            {runs, kExcursionsOnFirstPage,
             std::max(0, static_cast<int>(std::floor(room / ExcursionRowHeightOf(data))))});
        const int rest = runs - layout.firstPageExcursions;
        const int perPage = ExcursionsPerPageOf(data);
        if (rest > 0)
            layout.excursionPages = (rest + perPage - 1) / perPage;
    }
    if (data.journal) {
        // The sign-offs and the journal's entries are wrapped and measured as they are written.
        TPdfDocument scratch;
        scratch.SetDefaultPageWidth(static_cast<int>(width));
        scratch.SetDefaultPageHeight(static_cast<int>(height));
        scratch.NewDoc();
        ReportWriter writer(record, options, data, layout, scratch);
        layout.reviewPages = writer.ReviewPageCount();
        layout.journalPages = writer.JournalPageCount();
    }
    return layout;
}

}  // namespace halvik::recordreport
