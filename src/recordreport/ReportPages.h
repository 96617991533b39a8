// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The record report's page geometry and colours, and how its pages fall (page 1, pages
// continuing the excursion list, the readings pages, the review page).

#include <cstdint>

#include "pdf/PdfCanvas.h"
#include "recordreport/GatheredRecord.h"
#include "recordreport/RecordReport.h"
#include "views/ChangedRecord.h"

namespace halvik::recordreport {

inline constexpr const char* kChangedWarning = kChangedRecordWarning;
inline constexpr float kMargin = 40;
inline constexpr float kFooterHeight = 30;
inline constexpr float kRowHeight = 8.6f;
inline constexpr float kGroupWidth = 128;
inline constexpr std::uint16_t kRowScaling = 87;  // percent, the readings rows' horizontal scaling
inline constexpr int kExcursionsOnFirstPage = 20;
inline constexpr float kExcursionRowHeight = 9;
// Page 1's chart keeps at least this height; when the lines above it leave less room, page 1
// lists fewer excursions and the pages after it the rest.
inline constexpr float kChartMinHeight = 140;
inline constexpr int kExcursionsPerPage = 60;
// Colours: red in the lowest byte.
constexpr TColor Rgb(int r, int g, int b) {
    return r | (g << 8) | (b << 16);
}
inline constexpr TColor kBlack = 0;
inline constexpr TColor kRed = Rgb(200, 0, 0);
inline constexpr TColor kSeries = Rgb(0, 70, 200);
inline constexpr TColor kOutside = Rgb(230, 120, 0);
inline constexpr TColor kLimitLine = Rgb(200, 0, 0);
inline constexpr TColor kRuleLine = Rgb(120, 0, 170);
inline constexpr TColor kGrid = Rgb(210, 210, 210);

// With a journal each excursion row carries its acknowledgement on a second line.
inline float ExcursionRowHeightOf(const GatheredRecord& data) {
    return data.journal ? 2 * kExcursionRowHeight : kExcursionRowHeight;
}
inline int ExcursionsPerPageOf(const GatheredRecord& data) {
    return data.journal ? kExcursionsPerPage / 2 : kExcursionsPerPage;
}
// Page 1 lists this many of a profile's rules; pages after it the rest.
inline constexpr int kRulesOnFirstPage = 8;
// With a journal a triggered rule's row carries its acknowledgement on a second line.
inline int RulesPerPageOf(const GatheredRecord& data, PaperSize paper) {
    const float height = paper == PaperSize::Letter ? 792 : 842;
    const float row = data.journal ? 18 : 9;
    return static_cast<int>((height - 2 * kMargin - 14 - 16 - 9 - kFooterHeight) / row);
}
// The lowest baseline of a flowing section's line: clear of the footer's rule.
inline constexpr float kFlowBottom = kMargin + 8;

inline float PageWidthOf(PaperSize paper) {
    return paper == PaperSize::Letter ? 612 : 595;
}
inline float PageHeightOf(PaperSize paper) {
    return paper == PaperSize::Letter ? 792 : 842;
}

// The layout of the report of `record` gathered as `data`: page 1's excursion rows are measured
// by writing what stands above them to a scratch document.
RecordReportLayout PlanPages(const LoadedRecord& record, const GatheredRecord& data,
                             const RecordReportOptions& options);

}  // namespace halvik::recordreport
