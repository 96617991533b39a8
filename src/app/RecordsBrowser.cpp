// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecordsBrowser.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <optional>

#include "analysis/Statistics.h"
#include "app/ErrorBox.h"
#include "app/Form3.h"
#include "app/SitePublishing.h"
#include "app/TimeBaseChooser.h"
#include "app/WindowRecords.h"
#include "fileio/HalvikFolders.h"
#include "fileio/PublishFile.h"
#include "journal/JournalActions.h"
#include "library/RecordsIndex.h"
#include "logger/Conversions.h"
#include "records/RecordStore.h"
#include "review/Profiles.h"
#include "review/Review.h"
#include "shown/ShownReadings.h"
#include "sitestore/PgConnection.h"
#include "sitestore/SiteSchema.h"
#include "timebase/TimeBase.h"

namespace halvik {

namespace {

// Readings lie six minutes apart: SeriesOf places reading i at the first reading's time plus 360 ×
// i seconds, so reading 10 falls 3600 seconds after the first.
constexpr int kReadingSeconds = 6 * 60;
// The item role that holds a row's index into records_ and the sort keys of number columns.
constexpr int kRecordRole = Qt::UserRole + 1;
// The proxy sorts by this role, not by the shown text, so numbers and times sort by value: a
// readings count of 10 sorts after 9, where as text "10" would sort before "9".
constexpr int kSortRole = Qt::UserRole + 2;
// On a row's first item: true unless the record's review is closed.
constexpr int kNeedsReviewRole = Qt::UserRole + 3;
// FactsItems fills columns 0 to 7, so the review item appended next lands at index 8, the "Review"
// header; a change to either list must keep them in step.
constexpr int kReviewColumn = 8;
// Applied after the dark red of changed or incomplete records, so a journal fault's colour wins
// over it.
const QColor kJournalFaultColour(200, 0, 0);

QString FromUtf8(const std::string& text) {
    // The explicit length keeps any embedded NUL and does not depend on a terminator.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// "2026-01-12 09:00": a moment as the window's time base shows it.
QString TimeText(const TimeBase& base, const std::optional<std::int64_t>& time) {
    // A record with no known moment shows "unknown" instead of a time.
    if (!time)
        return "unknown";
    std::string iso;
    try {
        iso = IsoTimeText(base, std::chrono::sys_seconds{std::chrono::seconds{*time}});
    } catch (const TimeBaseError&) {
        // The zone left the database since it was chosen: the card's clock is always there.
        iso = IsoTimeText(TimeBase(), std::chrono::sys_seconds{std::chrono::seconds{*time}});
    }
    // Takes the date from characters 0 to 9 and hours and minutes from 11 to 15 of the ISO text,
    // so "2026-01-12T09:00:00" becomes "2026-01-12 09:00"; seconds and any offset are dropped.
    return QString::fromStdString(iso.substr(0, 10) + " " + iso.substr(11, 5));
}

QString Statistic(const std::optional<double>& value, TemperatureUnit unit) {
    if (!value)
        return "n/a";
    // One decimal and the unit, e.g. 4.27 in Celsius shows as "4.3" followed by the unit text; a
    // missing statistic shows "n/a".
    return QString::number(*value, 'f', 1) + " " + UnitText(unit);
}

QStandardItem* Item(const QString& text, const QVariant& sortKey = {}) {
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    // Without an explicit key the text itself is the sort key, so text columns sort alphabetically
    // under kSortRole.
    item->setData(sortKey.isValid() ? sortKey : QVariant(text), kSortRole);
    return item;
}

// The columns a record's facts fill: first and last reading, PID, readings, maximum, minimum,
// MKT and verdict.
QList<QStandardItem*> FactsItems(const RecordFacts& r, const TimeBase& base) {
    QString readings = QString::number(r.count);
    // An incomplete record shows how many of the announced readings arrived, e.g. "95 of 120".
    if (!r.complete)
        readings += " of " + QString::number(r.announced);
    // Missing times sort as -1 and missing statistics as -1e300, so records lacking them come
    // below all real values in ascending order.
    return {Item(TimeText(base, r.firstReading), qint64(r.firstReading.value_or(-1))),
            Item(TimeText(base, r.lastReading), qint64(r.lastReading.value_or(-1))),
            Item(FromUtf8(r.pid)),
            Item(readings, r.count),
            Item(Statistic(r.maximum, r.unit), r.maximum.value_or(-1e300)),
            Item(Statistic(r.minimum, r.unit), r.minimum.value_or(-1e300)),
            Item(Statistic(r.mkt, r.unit), r.mkt.value_or(-1e300)),
            Item(r.verdict ? FromUtf8(*r.verdict) : "-")};
}

// A series for the chart: the readings as the grid shows them in `unit`, one every six minutes;
// readings that are not real temperatures are left out.
struct Series {
    QString name;
    // Seconds since the epoch of the first and last reading slots; RecordsBrowser::compareSelected
    // compares them to find records that overlap in time.
    std::int64_t first = 0, last = 0;
    std::vector<std::pair<std::int64_t, double>> points;
};

std::optional<Series> SeriesOf(const Record& record, const QString& name, TemperatureUnit unit) {
    // ShownReadings gives the readings in `unit` with a flag saying whether each is a possible
    // temperature.
    const ShownReadings shown(record.header, record.readings, unit);
    const auto first = shown.header().first;
    // Without a first reading's time no point can be placed, so there is no series.
    if (!first)
        return std::nullopt;
    Series series;
    series.name = name;
    series.first = first->time_since_epoch().count();
    const int count = shown.count();
    // Skipped readings still advance i, so the points after a gap keep their real moments and the
    // line shows a jump, not a shift.
    for (int i = 0; i < count; ++i)
        if (shown[i].possible)
            series.points.emplace_back(series.first + kReadingSeconds * std::int64_t(i),
                                       static_cast<double>(shown[i].value));
    // A record with no possible reading at all yields no series, so every returned series has at
    // least one point.
    if (series.points.empty())
        return std::nullopt;
    // Taken from the count, not the last point, so a trailing impossible reading still widens the
    // span: 11 readings give last = first + 3600.
    series.last = series.first + kReadingSeconds * std::int64_t(count - 1);
    return series;
}

// A time axis whose labels are the time base's clock: the points stay at their real moments
// (six minutes apart across a daylight-saving change), only the labels are local times.
QCategoryAxis* TimeAxis(const TimeBase& base, std::int64_t start, std::int64_t end) {
    // Indexed by (month + 11) % 12, so month 1 gives "Jan" and 12 gives "Dec".
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    TimeBase shown = base;
    std::optional<TimeConverter> converter;
    // If the chosen zone cannot be converted, the default time base is used; labels and the axis
    // title both come from `shown`, so they always agree.
    try {
        converter.emplace(shown);
    } catch (const TimeBaseError&) {
        shown = TimeBase();
        converter.emplace(shown);
    }
    auto* axis = new QCategoryAxis;
    // Labels sit on the tick values, not between them, so each label names the moment at its tick.
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setMin(double(start));
    axis->setMax(double(end));
    axis->setStartValue(double(start));
    // Seven ticks, at the start, each sixth of the span and the end: start 0 and end 3600 give
    // ticks at 0, 600, ..., 3600; multiplying before dividing keeps the integer steps exact.
    constexpr int kTicks = 6;
    QStringList used;
    for (int i = 0; i <= kTicks; ++i) {
        const std::int64_t at = start + (end - start) * i / kTicks;
        const LocalTime local =
            converter->Convert(std::chrono::sys_seconds{std::chrono::seconds{at}});
        const QString label =
            QString::asprintf("%02d %s %02d:%02d", local.day, kMonths[(local.month + 11) % 12],
                              local.hour, local.minute);
        // Labels are to the minute, so over a span of a few minutes several ticks would share a
        // label; the category axis needs distinct labels, so a repeat is skipped.
        if (used.contains(label))
            continue;  // a short span: labels must differ
        used << label;
        axis->append(label, double(at));
    }
    // The zone name is taken at the start moment, so across a daylight-saving change the title
    // names the start's offset while the labels follow the local clock.
    const std::string zone =
        TimeBaseName(shown, std::chrono::sys_seconds{std::chrono::seconds{start}});
    axis->setTitleText("Time, " + QString::fromStdString(zone));
    return axis;
}

// The review's stage of a listed record and why (a tooltip): from the index for a journal it
// found broken or for no journal at all (nothing acknowledged, nothing approved), else from the
// record and its journal read again, as `halvik-cli records --open` does.
std::pair<ReviewStage, QString> StageOf(const std::filesystem::path& folder, const RecordFacts& r) {
    // A journal the index found broken decides the stage at once, with its fault text as the
    // tooltip.
    if (!r.journalFault.empty())
        return {ReviewStage::JournalFault, FromUtf8(r.journalFault)};
    // No journal entries means nothing acknowledged or approved, so the record is open without
    // reading its file.
    if (r.journalEntries == 0)
        return {ReviewStage::Open, "No journal entries yet"};
    try {
        // Reads the record file and its journal again for each such row; any failure, such as a
        // file gone since indexing, lists it as open with the error's text as the reason.
        const ReviewStage stage = RecordFileStage(folder / r.name, r.profile, ProfileFolderPath());
        return {stage, r.profile ? "Reviewed under the profile " + FromUtf8(*r.profile)
                                 : QString("The card has no profile: an approval closes it")};
    } catch (const std::exception& e) {
        return {ReviewStage::Open, FromUtf8(e.what())};
    }
}

}  // namespace

// The text filter, and "Needs review" leaving out the closed records.
class ReviewFilter : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setNeedsReviewOnly(bool only) {
        needsReviewOnly_ = only;
        // Makes the proxy run filterAcceptsRow again over every row, so the table follows the
        // checkbox at once.
        invalidateFilter();
    }

  protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        // The flag sits only on a row's first item; a row lacking it reads false and is hidden
        // while "Needs review" is on, which is why unreadable rows set it explicitly.
        if (needsReviewOnly_ &&
            !sourceModel()->index(row, 0, parent).data(kNeedsReviewRole).toBool())
            return false;
        // Then the text filter applies, over every column as the constructor sets it.
        return QSortFilterProxyModel::filterAcceptsRow(row, parent);
    }

  private:
    bool needsReviewOnly_ = false;
};

RecordsBrowser::RecordsBrowser(TForm3& window) : QDialog(&window), window_(window) {
    setObjectName("RecordsBrowser");
    setWindowTitle("Records");
    resize(1100, 520);
    filter = new QLineEdit(this);
    filter->setPlaceholderText("Filter: PID, date, host, verdict or file name");
    filter->setClearButtonEnabled(true);
    needsReview = new QCheckBox("Needs review", this);
    needsReview->setObjectName("NeedsReview");
    needsReview->setToolTip(
        "Only records not closed: an excursion or triggered rule not yet "
        "acknowledged, no approved sign-off, or a journal that fails its check");
    table = new QTableView(this);
    compare = new QPushButton("Compare", this);
    compare->setToolTip("Draw the selected records and the one shown in the window on one chart");
    auto* reload = new QPushButton("Refresh", this);
    status = new QLabel(this);
    status->setWordWrap(true);

    // Eleven columns: the eight from FactsItems, then review, host and file, in the order refresh
    // and listSite append them.
    model_ = new QStandardItemModel(0, 11, this);
    model_->setHorizontalHeaderLabels({"First reading", "Last reading", "PID", "Readings",
                                       "Maximum", "Minimum", "MKT", "Verdict", "Review", "Host",
                                       "File"});
    proxy_ = new ReviewFilter(this);
    proxy_->setSourceModel(model_);
    proxy_->setSortRole(kSortRole);
    // A key column of -1 lets the filter text match in any column.
    proxy_->setFilterKeyColumn(-1);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    table->setModel(proxy_);
    table->setSortingEnabled(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);

    auto* buttons = new QHBoxLayout;
    // The scope chooser exists only when site publishing is configured; elsewhere `scope` stays
    // null and siteScope is false.
    if (window_.sitePublishing && window_.sitePublishing->config()) {
        scope = new QComboBox(this);
        scope->setObjectName("Scope");
        scope->addItem("This computer");
        scope->addItem("Site " + FromUtf8(window_.sitePublishing->config()->site) + " (store)");
        scope->setToolTip(
            "This computer's records folder, or the site store's records this login may see");
        buttons->addWidget(scope);
        // Changing scope lists again, locally or from the site store as siteScope now says.
        connect(scope, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    }
    buttons->addWidget(filter, 1);
    buttons->addWidget(needsReview);
    buttons->addWidget(reload);
    buttons->addWidget(compare);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(table, 1);
    layout->addWidget(status);

    // The proxy is connected before the count lambda below, so sayCount sees the filtered row
    // count.
    connect(filter, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);
    connect(needsReview, &QCheckBox::toggled, proxy_, &ReviewFilter::setNeedsReviewOnly);
    // After the filter took the change: the count follows what is shown.
    connect(filter, &QLineEdit::textChanged, this, [this] { sayCount(); });
    connect(needsReview, &QCheckBox::toggled, this, [this] { sayCount(); });
    connect(reload, &QPushButton::clicked, this, [this] { refresh(); });
    connect(compare, &QPushButton::clicked, this, [this] { compareSelected(); });
    // The index is of the proxy's row; openRow maps it back to the source row.
    connect(table, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { openRow(index.row()); });
}

RecordsBrowser::~RecordsBrowser() {
    // A listing still running uses `this` to queue its answer, so the browser must not be gone
    // before the task ends.
    if (listing_.valid())
        listing_.wait();
}

bool RecordsBrowser::siteScope() const {
    // Index 1 is the site store entry; without a scope box it is always the local folder.
    return scope && scope->currentIndex() == 1;
}

void RecordsBrowser::refresh() {
    // Comparing loads files from this computer's folder, so the button is off for the site store.
    compare->setEnabled(!siteScope());
    if (siteScope()) {
        // A zero wait only polls: a finished future is replaced by a new request, a running one is
        // left to answer.
        if (listing_.valid() &&
            listing_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;  // asked already: its answer comes
        status->setText("Asking the site store...");
        // Connecting may take the network's time: never on the window's thread.
        listing_ =
            std::async(std::launch::async, [this, config = *window_.sitePublishing->config()] {
                std::vector<SiteRecord> records;
                std::string problem;
                try {
                    PgConnection connection(config.database);
                    CheckSiteSchema(connection);
                    records = ListSiteRecords(connection, {});
                } catch (const std::exception& e) {
                    problem = e.what();
                }
                // Queued onto this object's thread, so listSite runs on the window's thread and
                // not on the worker's; the records are moved, not copied.
                QMetaObject::invokeMethod(
                    this,
                    [this, records = std::move(records), problem]() mutable {
                        listSite(std::move(records), problem);
                    },
                    Qt::QueuedConnection);
            });
        return;
    }
    folder_ = RecordFolderPath();
    QString said;
    try {
        RecordsIndex index(RecordsIndexPath(), folder_, ProfileFolderPath());
        std::error_code error;
        // The error_code form of exists does not throw, so a missing folder just skips the update
        // and lists what the index holds.
        if (std::filesystem::exists(folder_, error)) {
            const IndexUpdate update = index.Update();
            if (!update.rebuilt.empty())
                said = "The records index was built again: " + FromUtf8(update.rebuilt) + ". ";
        }
        if (!index.InMemoryReason().empty())
            said += FromUtf8(index.InMemoryReason()) + " ";
        // records_ changes only after every step succeeded; on an exception the table and records_
        // stay as they were.
        records_ = index.List();
    } catch (const std::exception& e) {
        // The folder went away or cannot be read: say so and keep the list as it was.
        status->setText(FromUtf8(e.what()));
        return;
    }

    // Without a time base chooser the default time base is used.
    const TimeBase base = window_.timeBase ? window_.timeBase->base() : TimeBase();
    // Sorting is off while rows are added, so each append does not sort again; it is turned back
    // on after the last row.
    table->setSortingEnabled(false);
    model_->removeRows(0, model_->rowCount());
    int unreadable = 0;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const RecordFacts& r = records_[i];
        QList<QStandardItem*> row;
        if (!r.problem.empty()) {
            ++unreadable;
            // An unreadable record fills only the first and last columns: "cannot be read" and the
            // file name with its problem.
            row = {Item("cannot be read", QVariant(qint64(-1))),
                   Item(""),
                   Item(""),
                   Item("", 0),
                   Item(""),
                   Item(""),
                   Item(""),
                   Item(""),
                   Item(""),
                   Item(""),
                   Item(FromUtf8(r.name) + ": " + FromUtf8(r.problem))};
            // Its review is not known: it is listed as the CLI lists it, never left out.
            row.front()->setData(true, kNeedsReviewRole);
        } else {
            // May read the record file and journal for this row, so a refresh of many records
            // reads many files.
            const auto [stage, why] = StageOf(folder_, r);
            QString name = FromUtf8(r.name);
            if (!r.intact)
                name += "  (changed after download)";
            row = FactsItems(r, base);
            row << Item(ReviewStageText(stage)) << Item(FromUtf8(r.host)) << Item(name);
            row[kReviewColumn]->setToolTip(why);
            row.front()->setData(stage != ReviewStage::Closed, kNeedsReviewRole);
            // A record changed after download or missing readings shows in dark red.
            if (!r.intact || !r.complete)
                for (QStandardItem* item : row)
                    item->setForeground(Qt::darkRed);
            // A broken journal colours the whole row, puts the fault on every cell's tooltip and
            // bolds the review cell.
            if (stage == ReviewStage::JournalFault) {
                for (QStandardItem* item : row) {
                    item->setForeground(kJournalFaultColour);
                    item->setToolTip(why);
                }
                QFont bold = row[kReviewColumn]->font();
                bold.setBold(true);
                row[kReviewColumn]->setFont(bold);
            }
        }
        // The index into records_ travels with the row, so it still finds its record after the
        // proxy reorders rows.
        row.front()->setData(qulonglong(i), kRecordRole);
        model_->appendRow(row);
    }
    table->setSortingEnabled(true);
    // Newest last reading first.
    table->sortByColumn(1, Qt::DescendingOrder);
    table->resizeColumnsToContents();
    // Kept so sayCount can rebuild the status whenever the filter changes how many rows show.
    countBefore_ = said;
    countAfter_ = " in " + FromUtf8(folder_.string()) +
                  (unreadable ? ", " + QString::number(unreadable) + " cannot be read" : QString());
    sayCount();
}

void RecordsBrowser::sayCount() {
    // Shows the rows the filter lets through against all rows in the model.
    status->setText(
        countBefore_ +
        FromUtf8(RecordsCountText(static_cast<std::size_t>(proxy_->rowCount()),
                                  static_cast<std::size_t>(model_->rowCount()), window_.locale)) +
        countAfter_);
}

void RecordsBrowser::listSite(std::vector<SiteRecord> records, const std::string& problem) {
    // The answer is dropped when the scope went back to this computer; then siteListed is not
    // emitted.
    if (!siteScope())
        return;  // the scope changed back meanwhile
    // On failure siteListed is still emitted, so anything waiting on the listing learns it ended.
    if (!problem.empty()) {
        // The list stays as it was; the reason is said.
        status->setText("The site store cannot be listed: " + FromUtf8(problem));
        emit siteListed();
        return;
    }
    // A separate vector from records_: kRecordRole indexes whichever one the current scope uses,
    // so openRow checks siteScope first.
    siteRecords_ = std::move(records);
    const TimeBase base = window_.timeBase ? window_.timeBase->base() : TimeBase();
    table->setSortingEnabled(false);
    model_->removeRows(0, model_->rowCount());
    for (std::size_t i = 0; i < siteRecords_.size(); ++i) {
        const SiteRecord& s = siteRecords_[i];
        const RecordFacts& r = s.facts;
        // Closed, open with the count of targets not acknowledged, or plainly open.
        const QString review = s.closed ? ReviewStageText(ReviewStage::Closed)
                               : s.openTargets > 0
                                   ? QString("open (%1 not acknowledged)").arg(s.openTargets)
                                   : ReviewStageText(ReviewStage::Open);
        QList<QStandardItem*> row = FactsItems(r, base);
        // The host column names the site as well, as "site / host".
        row << Item(review) << Item(FromUtf8(s.site + " / " + r.host)) << Item(FromUtf8(r.name));
        row[kReviewColumn]->setToolTip(QString::number(s.journalEntries) +
                                       " journal entries in the site store");
        // Only the store's closed flag decides whether the record needs review.
        row.front()->setData(!s.closed, kNeedsReviewRole);
        if (!r.complete)
            for (QStandardItem* item : row)
                item->setForeground(Qt::darkRed);
        row.front()->setData(qulonglong(i), kRecordRole);
        model_->appendRow(row);
    }
    table->setSortingEnabled(true);
    table->sortByColumn(1, Qt::DescendingOrder);
    table->resizeColumnsToContents();
    countBefore_.clear();
    countAfter_ = " in the site store";
    sayCount();
    emit siteListed();
}

void RecordsBrowser::openSiteRecord(const SiteRecord& s) {
    // This computer's own copy when it holds the same record; else the store's bytes, kept in
    // the cache folder under a name of their own (never over a file that is there).
    // The name comes from the store: one file name, never a path.
    const std::string& given = s.facts.name;
    // A store name that is empty, "." or "..", or holds a slash or a NUL, is replaced by the
    // digest with ".halvik", so it can only name a file in the folder.
    const std::string name = given.empty() || given == "." || given == ".." ||
                                     given.find('/') != std::string::npos ||
                                     given.find('\0') != std::string::npos
                                 ? s.digest + ".halvik"
                                 : given;
    const std::filesystem::path local = RecordFolderPath() / name;
    try {
        // The local file is used only when its record has the store's digest; a missing or
        // unreadable file throws and falls through to the store.
        if (RecordDigest(LoadRecord(local).record) == s.digest) {
            window_.openRecordFile(local);
            return;
        }
    } catch (const std::exception&) {
        // Not here, or another file by that name: the store's copy is shown.
    }
    try {
        PgConnection connection(window_.sitePublishing->config()->database);
        const std::optional<std::string> bytes = SiteRecordBytes(connection, s.digest);
        // The store gave no bytes: thrown so the catch below says why in the status.
        if (!bytes)
            throw SiteError("the site store no longer lets this login see the record");
        const std::filesystem::path folder = HalvikCacheFolder() / "site-records";
        std::filesystem::create_directories(folder);
        // The first 16 characters of the digest keep copies of different records with one name
        // apart in the cache.
        const std::filesystem::path copy = folder / (s.digest.substr(0, 16) + "-" + name);
        // The return value is ignored: the copy is opened whether it was just written or already
        // there.
        PublishNewFile(copy, *bytes);  // false: the same digest is there already
        window_.openRecordFile(copy);
    } catch (const std::exception& e) {
        status->setText("The record " + FromUtf8(s.facts.name) +
                        " cannot be fetched from the site store: " + FromUtf8(e.what()));
    }
}

void RecordsBrowser::openRow(int row) {
    // Maps the proxy row to the model's row, whose first item holds the index into the scope's
    // vector.
    const QModelIndex index = proxy_->mapToSource(proxy_->index(row, 0));
    const auto i = model_->item(index.row(), 0)->data(kRecordRole).toULongLong();
    if (siteScope()) {
        if (i < siteRecords_.size())
            openSiteRecord(siteRecords_[i]);
        return;
    }
    // An index out of range or a row that could not be read opens nothing.
    if (i >= records_.size() || !records_[i].problem.empty())
        return;
    window_.openRecordFile(folder_ / records_[i].name);  // says why when it is gone by now
}

// Returns the new chart dialog, or null when nothing was drawn.
QDialog* RecordsBrowser::compareSelected() {
    if (siteScope()) {
        status->setText("Compare draws this computer's records: choose \"This computer\".");
        return nullptr;
    }
    // The window's unit and time base, as its own chart.
    const TemperatureUnit unit =
        window_.RadioButton2->isChecked() ? TemperatureUnit::Fahrenheit : TemperatureUnit::Celsius;
    const TimeBase base = window_.timeBase ? window_.timeBase->base() : TimeBase();
    std::vector<Series> series;
    QStringList problems;
    std::vector<Record> drawn;
    // One index per selected row, in the proxy's terms, mapped to the model below.
    for (const QModelIndex& selected : table->selectionModel()->selectedRows()) {
        const QModelIndex index = proxy_->mapToSource(selected);
        const auto i = model_->item(index.row(), 0)->data(kRecordRole).toULongLong();
        if (i >= records_.size() || !records_[i].problem.empty())
            continue;
        try {
            // Each record is loaded from its file again, so one deleted since listing lands in the
            // notes and the rest are still drawn.
            const LoadedRecord loaded = LoadRecord(folder_ / records_[i].name);
            // A record without a first time or any possible reading yields no series and is left
            // out without a note.
            if (auto s = SeriesOf(
                    loaded.record,
                    FromUtf8(records_[i].pid) + "  " + TimeText(base, records_[i].firstReading),
                    unit)) {
                series.push_back(std::move(*s));
                drawn.push_back(loaded.record);
            }
        } catch (const std::exception& e) {
            problems << FromUtf8(e.what());
        }
    }
    const std::optional<Record>& shown = window_.records->shown();
    // The window's record is added unless a selected one has the same header and readings, so it
    // is never drawn twice.
    if (shown && std::none_of(drawn.begin(), drawn.end(), [&](const Record& r) {
            return r.header == shown->header && r.readings == shown->readings;
        }))
        if (auto s = SeriesOf(*shown, "shown in the window", unit))
            series.push_back(std::move(*s));
    // Fewer than two series: the reason goes first, then any load errors.
    if (series.size() < 2) {
        problems.prepend(
            "Select at least two records with readings to compare (the record "
            "shown in the window counts as one).");
        status->setText(problems.join(" "));
        return nullptr;
    }
    // Records whose readings do not overlap any other's are still drawn, and named.
    for (const Series& s : series)
        if (std::none_of(series.begin(), series.end(), [&](const Series& o) {
                // Two spans overlap when each starts no later than the other ends; comparing
                // addresses skips the series itself.
                return &o != &s && o.first <= s.last && s.first <= o.last;
            }))
            problems << s.name + " does not overlap the others in time.";

    // End starts at 0 since every last time is a positive epoch second.
    std::int64_t start = series.front().first, end = 0;
    for (const Series& s : series) {
        start = std::min(start, s.first);
        end = std::max(end, s.last);
    }
    auto* chart = new QChart;
    // At least a minute of span, so one reading where first equals last still gives the axis a
    // width.
    QCategoryAxis* time = TimeAxis(base, start, std::max(end, start + 60));
    auto* value = new QValueAxis;
    value->setTitleText(UnitText(unit));
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(value, Qt::AlignLeft);
    // Safe: SeriesOf never returns a series without points.
    double low = series.front().points.front().second, high = low;
    for (const Series& s : series) {
        auto* line = new QLineSeries;
        line->setName(s.name);
        QList<QPointF> points;
        points.reserve(qsizetype(s.points.size()));
        for (const auto& [at, reading] : s.points) {
            points.append(QPointF(double(at), reading));
            low = std::min(low, reading);
            high = std::max(high, reading);
        }
        line->replace(points);
        chart->addSeries(line);
        line->attachAxis(time);
        line->attachAxis(value);
    }
    // Padded to whole degrees plus one: readings from 2.3 to 7.8 give an axis from 1 to 9.
    value->setRange(std::floor(low) - 1, std::ceil(high) + 1);
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setTitle("Records compared");

    auto* dialog = new QDialog(this);
    dialog->setObjectName("RecordsCompare");
    // The chart dialog is deleted when closed; several can be open at once.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle("Compare records");
    dialog->resize(1000, 560);
    auto* view = new QChartView(chart, dialog);
    view->setRenderHint(QPainter::Antialiasing);
    auto* note = new QLabel(problems.join(" "), dialog);
    note->setWordWrap(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(view, 1);
    layout->addWidget(note);
    dialog->show();
    // The same notes show in the browser's status, so they stay after the chart is closed.
    status->setText(problems.join(" "));
    return dialog;
}

RecordsBrowser* ShowRecordsBrowser(TForm3& window) {
    // One browser per window, found by its object name; each call lists the records again before
    // showing it.
    auto* browser = window.findChild<RecordsBrowser*>("RecordsBrowser");
    if (browser == nullptr)
        browser = new RecordsBrowser(window);
    browser->refresh();
    browser->show();
    browser->raise();
    browser->activateWindow();
    return browser;
}

void AddRecordsBrowserControls(TForm3& window) {
    // Both the shortcut and the button run through runHandler, as the constructor's button
    // handlers do.
    auto show = [&window] { runHandler(&window, [&window] { ShowRecordsBrowser(window); }); };
    auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), &window);
    QObject::connect(key, &QShortcut::activated, &window, show);
    auto* button = new QPushButton("Records", window.BitBtn9->parentWidget());
    button->setObjectName("RecordsButton");
    // 45 pixels above the Record Report button's place at y 523, in the same parent and font as
    // BitBtn9.
    button->setGeometry(362, 478, 112, 39);
    button->setFont(window.BitBtn9->font());
    button->setToolTip("Browse, filter and compare the kept records (Ctrl+L)");
    QObject::connect(button, &QPushButton::clicked, &window, show);
    button->show();
}

}  // namespace halvik
