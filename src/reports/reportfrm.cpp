/*
 * Lets the user choose a report and shows it in a maximised preview, from which it is printed or
 * saved as a PDF. Checking a radio button runs show(), which gets a pager for that report and
 * gives it to a ReportPreview; the page view, the printer and the PDF writer then all draw from
 * that one pager. The chooser refills the scratch table as it is created, because the income
 * report opens that table later. Closing the chooser brings back the expense total which that
 * preparation closed.
 */
#include "reportfrm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QLabel>
#include <QElapsedTimer>
#include <QLocale>
#include <QProgressDialog>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

#include "ui/prompts.h"
#include "layouts.h"
#include "ui/dialogkit.h"
#include "reportdata.h"
#include "store/qvldm.h"

namespace qf {

// The reports window now open, or null: set by the constructor and cleared by the destructor.
TfrmReport* frmReport = nullptr;

namespace {
// Shared by all reports windows. While it is set, show() hands each preview to it instead of
// running the preview modally.
std::function<void(ReportPreview*)> g_previewHook;
}

// The dialog owns the pager and the view only borrows it. The parameter has been moved from by the
// time the body runs, so the view must be given pager_.get().
ReportPreview::ReportPreview(QWidget* parent, std::unique_ptr<report::Pager> pager, bool allowPrintToFile)
    : QDialog(parent, Qt::Window), pager_(std::move(pager)), allowFile_(allowPrintToFile), printer_(QPrinter::HighResolution)
{
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(QStringLiteral("Print Preview"));
    printer_.setDocName(QStringLiteral("Report"));
    printer_.setFullPage(true);  // the layout places everything from the paper's corner
    printer_.setPageSize(QPageSize(QPageSize::Letter));
    printer_.setPageOrientation(QPageLayout::Portrait);
    view_ = new PageView(pager_.get(), this);
    auto* bar = new QToolBar(this);
    // Page numbers need no check here, as the view bounds them: Prior on page 1 asks for 0 and
    // stays on 1. Next on page 5 of "5 so far" asks for 6, which the view shows once it is found.
    auto pageAction = [&](const char* name, const QString& text, const QKeySequence& key, auto fn) {
        QAction* a = bar->addAction(text, view_, fn);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        return a;
    };
    pageAction("actFirst", QStringLiteral("First"), QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { view_->setCurrentPage(1); });
    pageAction("actPrior", QStringLiteral("Prior"), QKeySequence(Qt::Key_PageUp), [this] { view_->setCurrentPage(view_->currentPage() - 1); });
    pageAction("actNext", QStringLiteral("Next"), QKeySequence(Qt::Key_PageDown), [this] { view_->setCurrentPage(view_->currentPage() + 1); });
    pageAction("actLast", QStringLiteral("Last"), QKeySequence(Qt::CTRL | Qt::Key_End), [this] { view_->lastPage(); });
    pageLabel_ = new QLabel(bar);
    pageLabel_->setObjectName(QStringLiteral("lblPage"));
    pageLabel_->setContentsMargins(8, 0, 8, 0);
    bar->addWidget(pageLabel_);
    // The view emits this on scrolling too, so the label follows the scroll bar as well as the
    // buttons. The first text is set by hand below, since nothing has been emitted since the
    // connection was made.
    connect(view_, &PageView::pagesChanged, this, [this] { pageLabel_->setText(pageText()); });
    pageLabel_->setText(pageText());
    bar->addSeparator();
    bar->addAction(QStringLiteral("Zoom In"), view_, &PageView::zoomIn)->setShortcut(QKeySequence::ZoomIn);
    bar->addAction(QStringLiteral("Zoom Out"), view_, &PageView::zoomOut)->setShortcut(QKeySequence::ZoomOut);
    bar->addAction(QStringLiteral("Whole Page"), view_, &PageView::fitInView);
    bar->addAction(QStringLiteral("Page Width"), view_, &PageView::fitToWidth);
    bar->addSeparator();
    QAction* pdf = bar->addAction(QStringLiteral("Save as PDF..."), this, &ReportPreview::saveAsPdf);
    pdf->setObjectName(QStringLiteral("actSavePdf"));
    pdf->setShortcut(QKeySequence::Save);
    QAction* print = bar->addAction(QStringLiteral("Print..."), this, &ReportPreview::printReport);
    print->setObjectName(QStringLiteral("actPrint"));
    print->setShortcut(QKeySequence::Print);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(bar);
    lay->addWidget(view_, 1);
    setWindowState(Qt::WindowMaximized);  // the preview opens maximised
}

void ReportPreview::printReport()
{
    // With no printer the dialog is still of use if the report may go to a file, so only the two
    // together end here.
    if (QPrinterInfo::availablePrinters().isEmpty() && !allowFile_) {
        prompts().error(this, QStringLiteral("No printer is installed, so the report cannot be printed."));
        return;
    }
    QPrintDialog dlg(&printer_, this);
    dlg.setOption(QAbstractPrintDialog::PrintToFile, allowFile_);
    // The dialog's range needs the total, not just the pages found so far. Getting it can take a
    // while for a long report, hence the wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int pages = pager_->pages();
    QApplication::restoreOverrideCursor();
    dlg.setMinMax(1, pages);
    if (dlg.exec() != QDialog::Accepted) return;
    int from = printer_.fromPage(), to = printer_.toPage();
    // Qt gives 0 for both ends when no range was chosen. The start becomes 1 and the end stays 0,
    // the same pair saveAsPdf() passes for the whole report.
    if (from == 0) from = 1;
    safely(this, [&] { report::paint(*pager_, &printer_, from, to, progress(QStringLiteral("Printing the report..."))); });  // a refused job is reported
}

void ReportPreview::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Maximised as designed; where the window manager will not, the whole
    // screen all the same, never the dialog's own small size.
    if (!isMaximized())
        if (QScreen* s = screen()) setGeometry(s->availableGeometry());
    view_->fitToWidth();  // the first page readable at once
}

QString ReportPreview::pageText() const
{
    const QString text = QStringLiteral("Page %1 of %2%3")
                             .arg(view_->currentPage())
                             .arg(view_->pageCount())
                             .arg(view_->allPagesFound() ? QString() : QStringLiteral(" so far"));
    // Something like "Page 3 of 40 so far; finding page 41..." while a page is awaited. The kLast
    // marker is tested first, so its huge number never reaches the label.
    const int wanted = view_->pendingPage();
    if (!wanted) return text;
    return text + (wanted == PageView::kLast ? QStringLiteral("; finding the last page...")
                                             : QStringLiteral("; finding page %1...").arg(wanted));
}

void ReportPreview::saveAsPdf()
{
    QString path = prompts().saveFile(this, QStringLiteral("Save Report"), QString(), QStringLiteral("PDF documents (*.pdf)"));
    if (path.isEmpty()) return;
    // "income" becomes "income.pdf" and "income.txt" becomes "income.txt.pdf", while "income.PDF"
    // is kept as it is.
    if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0) path += QStringLiteral(".pdf");
    // Stays false if painting throws or is stopped, so both cases reach the removal at the end.
    bool finished = false;
    safely(this, [&] {
        QPdfWriter w(path);
        w.setTitle(windowTitle());
        // Letter paper without margins matches the printer's full-page setting, so the layout's
        // positions from the paper's corner hold here too.
        w.setPageSize(QPageSize(QPageSize::Letter));
        w.setPageMargins(QMarginsF(0, 0, 0, 0));
        try {
            finished = report::paint(*pager_, &w, 1, 0, progress(QStringLiteral("Saving the report...")));
        } catch (const std::exception&) {
            throw std::runtime_error(QStringLiteral("Cannot write %1").arg(path).toStdString());
        }
    });
    if (!finished) QFile::remove(path);  // stopped or failed: no half a report left behind
}

// With 120 of 58,824 pages done in 1.2 seconds, a page takes 10 ms and the other 58,704 about 587
// seconds, shown as "about 9 min 47 s left".
QString pagesLeftText(int done, int all, qint64 elapsedMs)
{
    QString text = QStringLiteral("Page %1 of %2").arg(QLocale().toString(done), QLocale().toString(all));
    // The first test also keeps the division below from dividing by zero. Within the first second
    // the pace is too rough to judge by.
    if (done <= 0 || done >= all || elapsedMs < 1000) return text;
    // The pages so far at the pace so far; rounded as a person would say it.
    qint64 left = qint64(double(elapsedMs) / done * (all - done) / 1000.0 + 0.5);
    // From an hour up, whole minutes: 3,630 seconds become 3,660, "1 h 1 min". From ten minutes
    // up, tens of seconds: 604 become 600, "10 min".
    if (left >= 3600) left = (left + 30) / 60 * 60;
    else if (left >= 600) left = (left + 5) / 10 * 10;
    const qint64 h = left / 3600, m = left % 3600 / 60, sec = left % 60;
    QStringList parts;
    if (h) parts << QStringLiteral("%1 h").arg(h);
    if (m) parts << QStringLiteral("%1 min").arg(m);
    // Zero parts are left out, but something must be said: with under half a second to go the text
    // is "0 s".
    if (sec || parts.isEmpty()) parts << QStringLiteral("%1 s").arg(sec);
    return text + QStringLiteral(", about %1 left").arg(parts.join(QLatin1Char(' ')));
}

// A long job shows how far it is, about how long is left, and can be
// stopped; a short one shows nothing.
std::function<bool(int, int)> ReportPreview::progress(const QString& label)
{
    // The returned function outlives this call and std::function must be copyable, so the dialog
    // and clock are shared and go with its last copy. The maximum of 1 only serves until the first
    // call brings the real page count.
    auto dialog = std::make_shared<QProgressDialog>(label, QStringLiteral("Stop"), 0, 1, this);
    dialog->setObjectName(QStringLiteral("progressReport"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(500);
    // Setting the minimum starts the dialog's half-second wait before it appears.
    dialog->setValue(0);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    return [dialog, clock, label](int done, int all) {
        dialog->setMaximum(all);
        dialog->setLabelText(label + QLatin1Char('\n') + pagesLeftText(done, all, clock->elapsed()));
        // For a modal progress dialog setValue() also handles pending events, so a click on Stop
        // is noticed before the next line asks about it. Returning false ends the job.
        dialog->setValue(done);
        return !dialog->wasCanceled();
    };
}

// No radio button starts out checked, so opening the window shows no report until the user picks
// one.
TfrmReport::TfrmReport(QWidget* owner, TdmQVL* dm, const QList<ExtraReport>& extra) : QDialog(owner), dm_(dm), extra_(extra)
{
    frmReport = this;
    setObjectName(QStringLiteral("frmReport"));
    setWindowTitle(QStringLiteral("Reports"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Each extra report adds 40 pixels for its button and spacing: two of them make the window 254
    // high.
    resize(247, 174 + 40 * int(extra.size()));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    lay->addWidget(Panel1);
    auto* inner = new QVBoxLayout(Panel1);
    RadioGroup1 = new QGroupBox(QStringLiteral("Available Reports"), Panel1);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    inner->addWidget(RadioGroup1);
    auto* g = new QVBoxLayout(RadioGroup1);
    RadioButton1 = new QRadioButton(QStringLiteral("Income Report"), RadioGroup1);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(QStringLiteral("Expense Report"), RadioGroup1);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    g->addWidget(RadioButton1);
    g->addSpacing(20);
    g->addWidget(RadioButton2);
    // Extra reports are numbered from 3 in list order, and build() takes the 3 off again. Each
    // handler keeps its own copy of k, and ignores the signal sent when its button is unchecked.
    for (int k = 0; k < extra_.size(); ++k) {
        auto* b = new QRadioButton(extra_[k].text, RadioGroup1);
        b->setObjectName(extra_[k].name);
        g->addSpacing(20);
        g->addWidget(b);
        connect(b, &QRadioButton::toggled, this, [this, k](bool on) { if (on) show(3 + k); });
    }
    g->addStretch();
    // A button already checked shows nothing when clicked again.
    connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) { if (on) RadioButton1Click(); });
    connect(RadioButton2, &QRadioButton::toggled, this, [this](bool on) { if (on) RadioButton2Click(); });
    dialogkit::centreOnScreen(this);
    FormCreate();
}

// Errors here are shown over the parent, as this window is already being destroyed.
TfrmReport::~TfrmReport()
{
    // A later window may have taken the pointer over, and then it must be left alone.
    if (frmReport == this) frmReport = nullptr;
    // The expense total the scratch work closed is back once the window is
    // gone, not at the ledger's next change.
    if (dm_ && dm_->tblExpenses->active() && !dm_->qSumExp->active())
        safely(parentWidget(), [this] {
            dm_->qSumExp->prepare();
            dm_->qSumExp->open();
        });
}

void TfrmReport::FormCreate()
{
    // Another program may hold the scratch table: the wait shows.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The cursor is restored as the lambda is left, even by an exception, so it is normal again
    // before an error is shown. The result is not checked: the window opens even if the
    // preparation failed.
    safely(this, [this] {
        struct Restore {
            ~Restore() { QApplication::restoreOverrideCursor(); }
        } restore;
        reports::prepareScratch(*dm_);
    });
}

// An empty function brings back modal previews.
void TfrmReport::setPreviewHook(std::function<void(ReportPreview*)> hook) { g_previewHook = std::move(hook); }

report::Layout TfrmReport::build(int which)
{
    // A number past the last extra report yields an empty entry, whose missing build function
    // throws when called.
    if (which >= 3) return report::layout(extra_.value(which - 3).build());
    if (which == 1) {
        // The report reads its data afresh, and lets go of it when done.
        for (Query* q : {dm_->qRBI, dm_->qRBE}) {
            q->close();
            q->prepare();
            q->open();
        }
        dm_->tblTmpDat->open();
        // Laid out in full while the queries and the scratch table are open, because they are
        // closed before the layout is returned.
        const report::Layout l = report::layout(reports::incomeReport(*dm_));
        dm_->qRBI->close();
        dm_->qRBE->close();
        dm_->tblTmpDat->close();
        return l;
    }
    return report::layout(reports::expenseReport(*dm_));
}

std::unique_ptr<report::Pager> TfrmReport::pager(int which)
{
    // The income report is a page and reads tables it lets go of: laid out
    // whole. The expense report has a line a record: laid out as it is read.
    if (which == 1 || which >= 3) return std::make_unique<report::Pager>(build(which));
    // The pager gets the report itself, not a finished layout, so records are still being read
    // while the preview is open.
    return std::make_unique<report::Pager>(reports::expenseReport(*dm_));
}

// The pager is made first, so a report that fails to build opens no preview. The preview lives
// only until this returns, so a hook must not keep the pointer.
void TfrmReport::show(int which)
{
    std::unique_ptr<report::Pager> pages;
    if (!safely(this, [&] { pages = pager(which); })) return;
    ReportPreview preview(this, std::move(pages), which != 2);  // the expense report alone prints to no file
    if (g_previewHook) {
        g_previewHook(&preview);
        return;
    }
    preview.exec();
}

// Called directly, these open a preview whichever button is checked, and leave the buttons as they
// are.
void TfrmReport::RadioButton1Click() { show(1); }
void TfrmReport::RadioButton2Click() { show(2); }

}  // namespace qf
