// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's logic: the handlers of the buttons, the card link's socket notifier and
// timer, and what the download flow shows. The controls themselves are made in Form3Layout.cpp.

#include "app/Form3.h"
#include "app/RecordReportButton.h"
#include "app/RecordsBrowser.h"
#include "app/ReviewPanel.h"
#include "app/SitePublishing.h"
#include "app/TimeBaseChooser.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeySequence>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <stdexcept>

#include "app/ErrorBox.h"
#include "app/UiMessages.h"
#include "app/WindowRecords.h"
#include "download/CardParse.h"
#include "download/KeptDownload.h"
#include "logger/CardIdentity.h"
#include "logger/Conversions.h"
#include "logger/Header.h"
#include "logger/LogClock.h"
#include "logger/Reading.h"
#include "report/Distributor.h"
#include "report/qt/Logo.h"
#include "views/widgets/DataGrid.h"
#include "views/widgets/SystemLocale.h"
#include "views/widgets/TemperatureChart.h"

// Resources of a static library are registered by hand (outside any namespace).
static void initHalvikResources() {
    Q_INIT_RESOURCE(app);
    halvik::registerLogoResource();
}

namespace halvik {

namespace {

// Passing the length keeps any bytes after an embedded zero byte.
QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), text.size());
}

}  // namespace

// The download flow's requests, carried out on the window.
class TForm3::FlowSink : public DownloadFlow::Sink {
  public:
    explicit FlowSink(TForm3& window) : window_(window) {}
    bool SendCommand(uint8_t command, std::string& reason) override {
        // On failure the link fills `reason` and returns false; the flow decides what to show.
        return window_.link_->SendCommand(command, reason);
    }
    void ShowHeader(const HeaderResult& header) override { window_.showHeader(header); }
    void ShowReadings(const ParseResult& result) override { window_.showReadings(result); }
    void ShowView(const DownloadView& view) override { window_.showView(view); }
    // Problems are shown later through deferError, not inside the flow's call.
    void ShowProblem(const std::string& message) override { window_.deferError(fromUtf8(message)); }
    // Each ended download goes to the window's records, which keep it.
    void DownloadEnded(const DownloadEnd& end) override { window_.records->keep(end); }

  private:
    TForm3& window_;
};

TForm3::TForm3(IHidPlatform& platform, QWidget* parent) : QMainWindow(parent), platform_(platform) {
    // Runs before createControls, so the resources are registered before any control is made.
    initHalvikResources();
    locale = systemLocaleSettings();

    // Calls handed over from reader threads (and the controller's first rebuild) run on Qt's
    // event loop. A handler that fails inside a hand-over has its message shown afterwards.
    mainThread_.SetWakeup([this] {
        // The wakeup may come from a reader thread. The queued invokeMethod moves the draining of
        // handed-over calls onto the window's thread, inside the error wrapper.
        QMetaObject::invokeMethod(
            this, [this] { runHandler(this, [this] { mainThread_.RunPending(); }); },
            Qt::QueuedConnection);
    });
    // Any exception from a handed-over call is turned into a deferred error box. Anything not
    // derived from std::exception gets a general sentence.
    mainThread_.SetExceptionHandler([this](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            deferError(QString::fromUtf8(e.what()));
        } catch (...) {
            deferError(QStringLiteral("An unexpected error occurred."));
        }
    });

    createControls();
    flowSink_ = std::make_unique<FlowSink>(*this);
    // Needs StringGrid1 from createControls and the sink made just above. The flow keeps working
    // on the grid's cells, the download state and the locale read above.
    flow_ = std::make_unique<DownloadFlow>(download, StringGrid1->cells(), locale, *flowSink_);
    userMessages_ = std::make_unique<SinkUserMessages>();
    StringGrid1->setUserMessages(userMessages_.get());

    // The card comes when the event loop first runs the hand-over's calls.
    link_ = std::make_unique<CardLink>(platform_, mainThread_, *flow_, CardLink::Choice::FirstCard);
    // Each change of the plugged-in devices comes back to the window as UpdateControls.
    link_->changed = [this] { UpdateControls(); };
    // Needs link_ made, since the notifier watches the link's descriptor.
    watchDeviceChanges();

    connectHandlers();
    // FormCreate runs at the end of construction. FormActivate waits for the first show.
    runHandler(this, [this] { FormCreate(); });
}

TForm3::~TForm3() {
    // A viewer still being started reports to the window when it ends: not to one that is going
    // (its status label may be gone before the viewer's process object is).
    for (QProcess* viewer : findChildren<QProcess*>()) {
        // Disconnects each child viewer process from the window, so a viewer ending later reports
        // to nothing.
        viewer->disconnect(this);
    }
    // Waits for a download still being kept before the link is closed.
    records->waitForKeeping();
    // closeEvent may already have run FormDestroy. Its destroyed_ flag makes this second call do
    // nothing.
    FormDestroy();
    // Releases the link inside the destructor body, before the members and child widgets are torn
    // down.
    link_.reset();
}

void TForm3::watchDeviceChanges() {
    const int fd = link_->NotificationFd();
    // A negative descriptor means the platform gives no notifications. Device changes are then not
    // watched through a notifier.
    if (fd < 0) {
        return;
    }
    deviceNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(deviceNotifier_, &QSocketNotifier::activated, this,
            [this] { runHandler(this, [this] { link_->HandleNotification(); }); });
}

void TForm3::connectHandlers() {
    // Every button handler is entered through runHandler, the error wrapper, and is called by
    // member pointer.
    auto on = [this](QPushButton* button, void (TForm3::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { runHandler(this, [this, handler] { (this->*handler)(); }); });
    };
    on(BitBtn1, &TForm3::BitBtn1Click);
    on(BitBtn2, &TForm3::BitBtn2Click);
    on(BitBtn3, &TForm3::BitBtn3Click);
    on(BitBtn4, &TForm3::BitBtn4Click);
    on(BitBtn5, &TForm3::BitBtn5Click);
    on(BitBtn6, &TForm3::BitBtn6Click);
    on(BitBtn9, &TForm3::BitBtn9Click);
    on(BitBtn10, &TForm3::BitBtn10Click);
    on(BitBtn11, &TForm3::BitBtn11Click);
    on(BitBtn12, &TForm3::BitBtn12Click);
    // These helpers are made here, after the buttons exist. Each takes the whole window.
    records = new WindowRecords(*this);
    recordReport = new RecordReportButton(*this);
    timeBase = new TimeBaseChooser(*this);
    reviewPanel = new ReviewPanel(*this);
    // A record kept and a journal entry written wait for the site store (when one is set up).
    sitePublishing = new SitePublishing(*this);
    // Both a kept record and a written journal entry nudge the site publishing.
    connect(records, &WindowRecords::kept, sitePublishing, &SitePublishing::nudge);
    connect(reviewPanel, &ReviewPanel::journalWritten, sitePublishing, &SitePublishing::nudge);
    // When the publishing takes journals, the review panel reloads its journal.
    connect(sitePublishing, &SitePublishing::journalsTaken, reviewPanel,
            [this] { runHandler(this, [this] { reviewPanel->refreshJournal(); }); });
    connect(RadioButton1, &QRadioButton::clicked, this,
            [this] { runHandler(this, [this] { RadioButton1Click(); }); });
    connect(RadioButton2, &QRadioButton::clicked, this,
            [this] { runHandler(this, [this] { RadioButton2Click(); }); });
    connect(Timer1, &QTimer::timeout, this,
            [this] { runHandler(this, [this] { Timer1Timer(); }); });

    // Records: open (Ctrl+O), export the readings as CSV (Ctrl+E), or drop a record file.
    setAcceptDrops(true);
    // QKeySequence::Open is the platform's standard open key.
    auto* open = new QShortcut(QKeySequence::Open, this);
    connect(open, &QShortcut::activated, this,
            [this] { runHandler(this, [this] { records->openDialog(); }); });
    AddRecordsBrowserControls(*this);  // Ctrl+L and the Records button
    auto* exportKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    connect(exportKey, &QShortcut::activated, this,
            [this] { runHandler(this, [this] { records->exportCsv(); }); });
}

void TForm3::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // activated_ limits FormActivate to the first show. The logo is placed again on every show.
    if (!activated_) {
        activated_ = true;
        runHandler(this, [this] { FormActivate(); });
    }
    placeLogo();
}

void TForm3::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    placeLogo();
}

void TForm3::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // FormDestroy runs only when the close was accepted. A refused close leaves the link and timer
    // running.
    if (event->isAccepted()) {
        runHandler(this, [this] { FormDestroy(); });
    }
}

// ---- Life of the window ----

void TForm3::FormCreate() {
    // The status bar's third panel shows the distributor's address followed by a space.
    StatusBar1Panels[2]->setText(QString::fromUtf8(kDistributorWebAddress) + " ");
}

void TForm3::FormActivate() {
    link_->Announce();
    UpdateControls();
    WriteGridCaptions(StringGrid1->cells(), TemperatureUnit::Celsius);
    // Sets each of CellStore::kColumns columns to its entry in DataGrid::kColumnWidths.
    for (int column = 0; column < CellStore::kColumns; ++column) {
        StringGrid1->setGridColumnWidth(column, DataGrid::kColumnWidths[column]);
    }
    StringGrid1->refresh();
    // The chart and unit labels start in Celsius, like the grid captions written above.
    setUnitCaptions(true);
}

void TForm3::FormDestroy() {
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    // Stops the timer first, so no tick reaches a link that is closing.
    Timer1->stop();
    // Giving the card back stops its reader while running handed-over calls; the handlers must
    // no longer touch the window's controls then.
    link_->Close();
}

// ---- The card ----

// After each change of the devices plugged in: the timer runs only while the download wants it.
void TForm3::UpdateControls() {
    // Only stops the timer; BitBtn1Click is what starts it.
    if (!link_->TicksWanted()) {
        Timer1->stop();
    }
}

void TForm3::showHeader(const HeaderResult& header) {
    // A header that is not accepted leaves the PID and data-point labels as they were.
    if (header.accepted) {
        // shownTexts_ keeps copies of the shown texts for the report pages.
        shownTexts_.pid = header.pidLabel;
        shownTexts_.dataPoints = header.dataPointsLabel;
        setCaption(Label6, fromUtf8(header.pidLabel));
        setCaption(Label9, fromUtf8(header.dataPointsLabel));
        StringGrid1->refresh();
        timeBase->headerShown();
    }
}

// ---- The download ----

void TForm3::BitBtn1Click() {
    // Celsius when RadioButton1 is checked, Fahrenheit otherwise.
    const TemperatureUnit unit =
        RadioButton1->isChecked() ? TemperatureUnit::Celsius : TemperatureUnit::Fahrenheit;
    // When the link refuses to start, the records are not told and no timer starts.
    if (!link_->Download(unit)) {
        return;
    }
    records->downloadStarted();
    StringGrid1->refresh();
    // The readings may all have arrived already (a card as fast as the bus): tick only while
    // the download still waits for them.
    if (link_->TicksWanted()) {
        Timer1->start(DownloadFlow::kTickMs);
    }
}

void TForm3::Timer1Timer() {
    // Each tick advances the download. The timer stops itself once the link no longer wants ticks.
    link_->Tick();
    if (!link_->TicksWanted()) {
        Timer1->stop();
    }
}

void TForm3::showReadings(const ParseResult& result) {
    StringGrid1->refresh();
    // The chart receives the readings as the time base presents them.
    Chart1->setReadings(timeBase->readingsShown(result));
    // The review panel is cleared for each new set of readings.
    reviewPanel->clear();
    if (result.hasStatistics) {
        const StatisticsCaptions& s = result.statistics;
        shownTexts_.statistics = s;
        setCaption(Label12, fromUtf8(s.maximum));
        setCaption(Label13, fromUtf8(s.minimum));
        setCaption(Label14, fromUtf8(s.mkt));
        setCaption(Label7, fromUtf8(s.startDate));
        setCaption(Label8, fromUtf8(s.startTime));
        setCaption(Label1, fromUtf8(s.stopDate));
        setCaption(Label11, fromUtf8(s.stopTime));
        setCaption(Label19, fromUtf8(s.elapsed));
        setCaption(Label23, fromUtf8(s.leftOut));
        // Runs after the value labels have taken their new texts and sizes.
        placeUnitCaptions();
        // A message about impossible values is shown after this call returns.
        if (!s.impossibleMessage.empty()) {
            deferError(fromUtf8(s.impossibleMessage));
        }
    }
}

void TForm3::showView(const DownloadView& view) {
    setStatusText(QString::fromStdString(view.connection));
    // The status label is only reset when its text changed, which avoids a resize on every view.
    if (Label10->text() != fromUtf8(view.status)) {
        setCaption(Label10, fromUtf8(view.status));
    }
    ProgressBar1->setValue(view.progress);
    if (view.busy) {
        setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
    }
    BitBtn1->setEnabled(view.downloadEnabled);
    setResultButtonsEnabled(view.resultsEnabled);
    RadioButton1->setEnabled(view.unitEnabled);
    RadioButton2->setEnabled(view.unitEnabled);
    // The timer can be stopped here, by a tick or by UpdateControls: whichever first sees no ticks
    // wanted.
    if (!flow_->TicksWanted()) {
        Timer1->stop();
    }
}

// ---- Unit switch and chart ----

void TForm3::RadioButton1Click() {
    // Replaces only the caption in row 0, column 3. The readings already in the grid are left
    // unchanged.
    StringGrid1->cells().setCell(3, 0, TemperatureCaption(TemperatureUnit::Celsius));
    StringGrid1->refresh();
    setUnitCaptions(true);
}

void TForm3::RadioButton2Click() {
    StringGrid1->cells().setCell(3, 0, TemperatureCaption(TemperatureUnit::Fahrenheit));
    StringGrid1->refresh();
    setUnitCaptions(false);
}

void TForm3::setUnitCaptions(bool celsius) {
    const TemperatureUnit unit = celsius ? TemperatureUnit::Celsius : TemperatureUnit::Fahrenheit;
    Chart1->setUnit(unit);
    // reviewPanel stays null until connectHandlers makes it; the guard allows calls before then.
    if (reviewPanel) {
        reviewPanel->redraw();
    }
    const QString text = QString::fromUtf8(UnitText(unit));
    setCaption(Label4, text);
    setCaption(Label5, text);
    setCaption(Label20, text);
    // The report export reads these copies of the unit text.
    RpLabel24 = text;
    RpLabel25 = text;
    RpLabel29 = text;
}

void TForm3::BitBtn3Click() {
    Chart1->undoZoom();
}
void TForm3::BitBtn4Click() {
    Chart1->zoomIn();
}
void TForm3::BitBtn5Click() {
    Chart1->zoomOut();
}

// ---- Copy ----

void TForm3::BitBtn11Click() {
    // Copies as many rows as the download's record count text gives, converted by TextToInt.
    StringGrid1->copyAll(TextToInt(download.RecordCountText));
}
void TForm3::BitBtn12Click() {
    StringGrid1->copySelection();
}

// ---- Records ----

bool TForm3::openRecord(const QString& path, std::optional<TemperatureUnit> unit) {
    // QFile::encodeName turns the text into the file system's name bytes.
    return records->open(QFile::encodeName(path).toStdString(), unit);
}

bool TForm3::openRecordFile(const std::filesystem::path& path,
                            std::optional<TemperatureUnit> unit) {
    return records->open(path, unit);
}

void TForm3::showKept(const Record& record, TemperatureUnit unit) {
    const bool celsius = unit == TemperatureUnit::Celsius;
    // setChecked does not emit clicked, so the radio handlers do not run. The captions are set
    // directly below instead.
    RadioButton1->setChecked(celsius);
    RadioButton2->setChecked(!celsius);
    setUnitCaptions(celsius);
    flow_->ShowKept(HeaderReportOf(record), record.readings, unit);
    reviewPanel->setShown(record, unit, false);
}

void TForm3::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first URL counts, and only when it names a local file.
    if (!urls.isEmpty() && urls.first().isLocalFile()) {
        event->acceptProposedAction();
    }
}

void TForm3::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) {
        return;
    }
    event->acceptProposedAction();
    const QUrl& url = urls.first();
    // The URL is copied into the lambda, and the open runs through the error wrapper.
    runHandler(this, [this, url] { records->openUrl(url); });
}

void TForm3::showStatusMessage(const QString& text) {
    StatusMessage->setText(" " + text + " ");
}

// ---- Helpers ----

void TForm3::setCaption(QLabel* label, const QString& text) {
    label->setText(text);
    // adjustSize makes the label fit its new text.
    label->adjustSize();
}

void TForm3::setStatusText(const QString& text) {
    StatusBar1Panels[1]->setText(text);
}

void TForm3::setResultButtonsEnabled(bool enabled) {
    // Leaves out BitBtn1, which the view enables on its own, and the hidden BitBtn8.
    for (QPushButton* button :
         {BitBtn2, BitBtn3, BitBtn4, BitBtn5, BitBtn6, BitBtn9, BitBtn10, BitBtn11, BitBtn12}) {
        button->setEnabled(enabled);
    }
}

void TForm3::deferError(const QString& text) {
    // A zero-delay single shot opens the box after the current handler returns. Bound to the
    // window, it does not fire once the window is gone.
    QTimer::singleShot(0, this, [this, text] { showMessage(this, MessageKind::Error, text); });
}

}  // namespace halvik
