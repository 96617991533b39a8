// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "library/RecordFacts.h"
#include "sitestore/SiteQuery.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace halvik {

class TForm3;

// The records library in the window (Ctrl+L): every record of the records folder from its
// index, sortable by any column and filtered by a text; a double click opens a record in the
// window, "Compare" draws the selected records (and the one the window shows) on one chart.
// The Review column says how far each record's review has come (open, acknowledged, closed);
// "Needs review" leaves out the closed ones. A journal that fails its check is shown in red.
// Records that cannot be read are listed with the reason. With a site store configured, the
// scope "Site" lists the store's records instead (what this computer's login may see, asked
// off the window's thread); a double click opens one from the store.
class RecordsBrowser : public QDialog {
    Q_OBJECT

  public:
    explicit RecordsBrowser(TForm3& window);
    ~RecordsBrowser() override;  // waits for a listing of the site store under way

    // Brings the index up to date and lists the folder again; in the site scope, asks the
    // store (the list follows when it answers: siteListed).
    void refresh();
    bool siteScope() const;
    // Opens the record of a row of the table (as shown, after sorting and filtering).
    void openRow(int row);
    // Draws the selected rows' records and the window's shown record on one chart, each a
    // series of its own; the chart's window, or nullptr (with the reason in the status line)
    // when fewer than two records are left to compare.
    QDialog* compareSelected();

    QLineEdit* filter = nullptr;
    QCheckBox* needsReview = nullptr;
    QTableView* table = nullptr;
    QPushButton* compare = nullptr;
    QLabel* status = nullptr;
    // "This computer" / "Site": only when a site store is configured, else null.
    QComboBox* scope = nullptr;

  signals:
    // The site store's records were listed (or why not, in the status line).
    void siteListed();

  private:
    void listSite(std::vector<SiteRecord> records, const std::string& problem);
    // The status line: what was said before the count, the count of the rows the filters
    // leave of all listed, and where they are.
    void sayCount();
    void openSiteRecord(const SiteRecord& record);

    TForm3& window_;
    std::filesystem::path folder_;
    std::vector<RecordFacts> records_;
    std::vector<SiteRecord> siteRecords_;
    QString countBefore_, countAfter_;
    std::future<void> listing_;
    QStandardItemModel* model_ = nullptr;
    class ReviewFilter* proxy_ = nullptr;
};

// Shows the window's records browser, made on first use.
RecordsBrowser* ShowRecordsBrowser(TForm3& window);

// What opens the browser: Ctrl+L, and a "Records" button in the free space above Record
// Report (named "RecordsButton").
void AddRecordsBrowserControls(TForm3& window);

}  // namespace halvik
