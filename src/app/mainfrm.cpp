/*
 * Builds the main window's shell and keeps each ledger tab in step with its table. The constructor
 * creates the tool bar, menus and tabs; bindData() then connects the controls to the data module,
 * and the methods that read dm_ without checking it need that first. Navigator clicks pass through
 * navigatorClicked(), which switches a tab between its editing and browsing look. Code that closes
 * or reopens tables calls settleEdits() before and followTables() after, so that no half-typed
 * record is lost unasked and no label goes stale. Per-ledger work looks up its controls in tabs_.
 */
#include "mainfrm.h"

#include <QApplication>
#include <QPointer>
#include <QCloseEvent>
#include <QSessionManager>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include "aboutfrm.h"
#include "helpviewer.h"
#include "ui/dates.h"
#include "ui/dbgrid.h"
#include "ui/kit.h"
#include "ui/programfolder.h"
#include "ui/prompts.h"

namespace qf {

TfrmMain* frmMain = nullptr;

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quillfen"));
    setFont(kit::arial(kit::kWindowTypePx));
    buildToolBarAndMenu();
    // Ctrl+X exits from anywhere but a text box, where it cuts (or, in a
    // read-only box, does nothing).
    kit::keepCutInTextBoxes(this);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    setCentralWidget(PageControl1);
    // The page is made without a parent; addTab() gives it to the tab widget, which then owns it.
    auto tab = [this](const char* name, const char* title) {
        auto* w = new QWidget;
        w->setObjectName(QString::fromLatin1(name));
        w->setFont(kit::arial(kit::kWindowTypePx));
        PageControl1->addTab(w, QString::fromLatin1(title));
        return w;
    };
    tsIncome = tab("tsIncome", "Income");
    tsExpenses = tab("tsExpenses", "Expenses");
    tsSavings = tab("tsSavings", "Savings");
    tsCharts = tab("tsCharts", "Charts");
    buildIncomeTab();
    buildExpensesTab();
    buildSavingsTab();
    wirePickLists();
    // The build functions fill tabs_. A control missing from the entry would otherwise show up
    // only as a null pointer when first used, so construction stops here and names the ledger.
    // Members that a tab may lack, such as secondTotal and queryNote, are not tested.
    for (const LedgerTab& t : tabs_)
        if (!t.page || !t.grid || !t.total || !t.query || !t.rangeButton || !t.filterButton || !t.resetButton)
            throw std::logic_error(std::string("The main window has no complete tab for the ledger ") + facts(t.ledger).title
                                   + ": build it as the other ledgers' tabs are built.");
    // Entry controls start in the button-face colour of their parent.
    for (Ledger l : {Ledger::Income, Ledger::Expenses, Ledger::Savings}) colourEntryControls(l, false);
    PageControl1->setCurrentWidget(tsIncome);
    // The charts page matches none of the branches, so showing it leaves the focus to Qt.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int i) {
        QWidget* w = PageControl1->widget(i);
        if (w == tsIncome) tsIncomeShow();
        else if (w == tsExpenses) tsExpensesShow();
        else if (w == tsSavings) tsSavingsShow();
    });
    connect(dbnIncome, &DBNavigator::clicked, this, &TfrmMain::dbnIncomeClick);
    connect(dbnExpenses, &DBNavigator::clicked, this, &TfrmMain::dbnExpensesClick);
    connect(dbnSavings, &DBNavigator::clicked, this, &TfrmMain::dbnSavingsClick);
    // The data set is looked up when the deletion is asked for, not here: no data source is bound
    // yet, and a query can point the grid at another one later.
    for (const LedgerTab& t : tabs_) {
        DbGrid* g = t.grid;
        connect(g, &DbGrid::deleteRequested, this, [this, g] {
            safely(this, [&] { confirmAndDelete(this, g->dataSource() ? g->dataSource()->dataSet() : nullptr); });
        });
    }

    // A session ending asks about unsaved work as closing the window does.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        // settleEdits() may open a dialog, which a program may do at session end only after
        // allowsInteraction() has agreed. release() hands that permission back, and cancel() then
        // stops the session from ending if the user backed out.
        if (manager.allowsInteraction()) {
            const bool settled = settleEdits();
            manager.release();
            if (!settled) manager.cancel();
        }
    });

    resize(544, 466);
    if (QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

TfrmMain::~TfrmMain()
{
    if (frmMain == this) frmMain = nullptr;  // FormDestroy
}

void TfrmMain::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (!sized_) {
        // Size the window so that each tab page has exactly its designed size.
        sized_ = true;
        // The layout must be up to date before the page is measured, or the difference below is
        // taken from an old size.
        if (layout()) layout()->activate();
        const QSize page = PageControl1->currentWidget()->size();
        // Only the difference is applied, so the frame, menus and tab bar keep their room: a page
        // measured at 530 by 360 changes the window by -2 and +6 to reach 528 by 366.
        if (!page.isEmpty()) resize(size() + (designPageSize() - page));
    }
}

// The tabs scale their type with the window (see Elastic); the menus, tool
// bar and tab titles, and dialogs opened from it, take the same scale.
void TfrmMain::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    const QSize page = PageControl1->currentWidget()->size();
    const QSize design = designPageSize();
    // Until showEvent() has given the window its designed size, the page's size says nothing about
    // the scale the user wants.
    if (!sized_ || page.isEmpty()) return;
    // The smaller ratio is taken so that the type fits both ways: a page of 1056 by 549 gives 2.0
    // and 1.5, hence 1.5.
    const double scale = qMin(double(page.width()) / design.width(), double(page.height()) / design.height());
    kit::setDialogTypeScale(scale);
    // Scaled from the base size, not from the current font, so rounding does not add up over many
    // resizes.
    const int px = Elastic::scaledPx(kit::kWindowTypePx, scale);
    // Many resize steps round to the same pixel size; the test spares the window a font change for
    // each of them.
    if (font().pixelSize() != px) setFont(kit::arial(px));
}

void TfrmMain::closeEvent(QCloseEvent* e)
{
    // Ignoring the event keeps the window open, with the record still in its boxes.
    if (!settleEdits()) {
        e->ignore();
        return;
    }
    QMainWindow::closeEvent(e);
}

// Ledgers are settled one after another, and a false return does not undo those already posted or
// cancelled. With no data module bound there is nothing to settle and the answer is true.
bool TfrmMain::settleEdits()
{
    if (!dm_) return true;
    for (Ledger l : kLedgers) {
        Table* t = dm_->ledger(l).table;
        // A closed table or one that is only browsing holds no typed record.
        if (!t->active() || t->state() == Dataset::State::Browse) continue;
        const LedgerTab& tb = tab(l);
        // What is still in a box counts as typed. A value the box refuses
        // (02/30/2026) cannot be saved, but the record can still be dropped:
        // the question is asked, and Yes tells why it cannot be saved.
        QString unreadable;
        try {
            t->gatherTyping();
        } catch (const EngineError& e) {
            unreadable = e.text();
        } catch (const std::exception& e) {
            unreadable = QString::fromUtf8(e.what());
        }
        // The boxes hand over what they hold now, while the record is still
        // being edited: a box left afterwards (an editable list choosing its
        // entry as it loses the focus) would start a new edit of a record
        // just saved or dropped.
        QPointer<QWidget> had = QApplication::focusWidget();
        if (unreadable.isEmpty()) tb.navigator->setFocus(Qt::OtherFocusReason);
        Answer a = Answer::No;  // nothing changed: cancelled without asking
        // A value that could not be read also counts as a change, since the table may not have
        // been marked modified by it. The tab is brought to the front so that the user sees which
        // record the question is about.
        if (t->modified() || !unreadable.isEmpty()) {
            PageControl1->setCurrentWidget(tb.page);
            a = prompts().ask(this, QStringLiteral("Save changes to the record being edited?"));
        }
        if (a == Answer::Cancel) {
            if (had) had->setFocus(Qt::OtherFocusReason);  // back to typing where it was
            return false;
        }
        // Posting now would save the record without the value the box refused, so the reason is
        // shown and the record stays in editing.
        if (a == Answer::Yes && !unreadable.isEmpty()) {
            prompts().error(this, unreadable);
            return false;
        }
        if (a == Answer::Yes) {
            // A failed post ends the whole call, so the caller does not go on to close the program
            // or the tables.
            if (!safely(this, [t] { t->post(); })) return false;
            // The record was posted here without a click on the navigator, so the tab's colours
            // and tool buttons are set back by hand. The cancel branch does the same.
            navigatorClicked(l, DBNavigator::Post);
        } else {
            t->cancel();
            navigatorClicked(l, DBNavigator::Cancel);
        }
    }
    return true;
}

void TfrmMain::buildToolBarAndMenu()
{
    tbMain = new QToolBar(this);
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->setMovable(false);
    tbMain->setFloatable(false);
    tbMain->setFixedHeight(26);
    tbMain->setIconSize(QSize(16, 16));
    addToolBar(Qt::TopToolBarArea, tbMain);
    auto button = [this](const char* name, const char* hint, QStyle::StandardPixmap px, const char* theme) {
        auto* b = new QToolButton(tbMain);
        b->setObjectName(QString::fromLatin1(name));
        // The desktop theme's icon is preferred; the style's own picture is the fallback where the
        // theme has none.
        b->setIcon(QIcon::fromTheme(QString::fromLatin1(theme), style()->standardIcon(px)));
        b->setFixedSize(23, 22);
        b->setAutoRaise(true);
        kit::setHint(b, QString::fromLatin1(hint));
        tbMain->addWidget(b);
        return b;
    };
    sbClose = button("sbClose", "Exit", QStyle::SP_DialogCloseButton, "application-exit");
    sbGridHide = button("sbGridHide", "Show/Hide Grid", QStyle::SP_FileDialogDetailedView, "view-list-details");
    sbPrintRpt = button("sbPrintRpt", "Print Reports", QStyle::SP_FileDialogContentsView, "document-print");
    sbHelp = button("sbHelp", "Help File", QStyle::SP_DialogHelpButton, "help-contents");
    connect(sbClose, &QToolButton::clicked, this, &TfrmMain::sbCloseClick);
    connect(sbGridHide, &QToolButton::clicked, this, &TfrmMain::sbGridHideClick);
    connect(sbHelp, &QToolButton::clicked, this, &TfrmMain::Contents1Click);

    mmFrmMain = menuBar();
    mmFrmMain->setObjectName(QStringLiteral("mmFrmMain"));
    // An empty key, passed as {}, leaves the item without a shortcut.
    auto item = [this](QMenu* m, const char* name, const char* caption, const QKeySequence& key) {
        QAction* a = m->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) a->setShortcut(key);
        addAction(a);  // shortcuts work wherever the focus is in the window
        return a;
    };
    QMenu* file = mmFrmMain->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    Exit1 = item(file, "Exit1", "E&xit", QKeySequence(Qt::CTRL | Qt::Key_X));
    OpenTable1 = item(file, "OpenTable1", "&Open Table", QKeySequence(Qt::CTRL | Qt::Key_O));
    ImportStatement1 = item(file, "ImportStatement1", "&Import Statement...", {});
    Export1 = item(file, "Export1", "&Export...", {});
    RestoreBackup1 = item(file, "RestoreBackup1", "&Restore From Backup...", {});
    QMenu* tools = mmFrmMain->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("Tools1"));
    CloseOutTheYear1 = item(tools, "CloseOutTheYear1", "&Close Out The Year", {});
    SetPassword1 = item(tools, "SetPassword1", "&Set Password", {});
    RecurringRecords1 = item(tools, "RecurringRecords1", "&Recurring Records...", {});
    Budgets1 = item(tools, "Budgets1", "&Budgets...", {});
    tools->addSeparator();
    // For households outside the US: dates shown and typed in the system's
    // short format. Stored files keep theirs.
    SystemDates1 = item(tools, "SystemDates1", "Show Dates in the System's &Short Format", {});
    SystemDates1->setCheckable(true);
    // The stored setting is put in before the signal is connected, so building the menu does not
    // write it back.
    SystemDates1->setChecked(DateFormat::instance().systemFormat());
    connect(SystemDates1, &QAction::toggled, this, [](bool on) { DateFormat::instance().setSystemFormat(on); });
    QMenu* help = mmFrmMain->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    About1 = item(help, "About1", "About", QKeySequence(Qt::Key_F2));
    Contents1 = item(help, "Contents1", "Contents", QKeySequence(Qt::Key_F1));
    // Only the shell's own commands are connected here. Items such as Export1 and Budgets1 get no
    // handler in this function.
    connect(Exit1, &QAction::triggered, this, &TfrmMain::sbCloseClick);
    connect(About1, &QAction::triggered, this, &TfrmMain::About1Click);
    connect(Contents1, &QAction::triggered, this, &TfrmMain::Contents1Click);
}

// Buttons made here share one click handler, whichever tab they sit on; without hint the button
// has an empty tip.
QToolButton* TfrmMain::calculatorButton(kit::DesignPage& page, const char* name, int x, int y, bool hint)
{
    QToolButton* b = kit::toolButton(page.page(), name, hint ? QStringLiteral("Open Windows Calculator") : QString(),
                                     QIcon::fromTheme(QStringLiteral("accessories-calculator"),
                                                      style()->standardIcon(QStyle::SP_ComputerIcon)));
    page.place(b, x, y, 23, 25);
    connect(b, &QToolButton::clicked, this, &TfrmMain::sbExpCalculatorClick);
    return b;
}

// Until this has run, dm_ is null, and settleEdits(), UpdateRecNoLbls() and followTables() return
// at once.
void TfrmMain::bindData(TdmQVL* dm)
{
    dm_ = dm;
    for (Ledger l : kLedgers) bindLedger(l);
}

// recordFigures is a list of plain widgets; those that are no DBText have no link to bind and are
// passed over.
void TfrmMain::bindLedger(Ledger l)
{
    const LedgerData& d = dm_->ledger(l);
    bindLedgerControls(l, d.source);
    // The current record's figures read the ledger too; no query re-points them.
    for (QWidget* w : tab(l).recordFigures)
        if (auto* figure = dynamic_cast<DBText*>(w)) figure->link()->setDataSource(d.source);
    showLedgerTotals(l);
}

// One source feeds both figures here. Only the second figure's field name is set; the first keeps
// its own, so the totals passed in must carry a field of that name.
void TfrmMain::showTotals(Ledger l, DataSource* totals)
{
    const LedgerTab& t = tab(l);
    t.total->link()->setDataSource(totals);
    if (t.secondTotal) {
        t.secondTotal->link()->setDataSource(totals);
        t.secondTotal->link()->setFieldName(t.secondTotalField);
    }
}

// Unlike in showTotals(), the second figure has a source of its own among the ledger's totals.
void TfrmMain::showLedgerTotals(Ledger l)
{
    const LedgerTab& t = tab(l);
    const LedgerData& d = dm_->ledger(l);
    t.total->link()->setDataSource(d.totalSource);
    if (t.secondTotal) {
        t.secondTotal->link()->setDataSource(d.secondTotalSource);
        t.secondTotal->link()->setFieldName(t.secondTotalField);
    }
}

void TfrmMain::showRecordFigures(Ledger l, bool on)
{
    const LedgerTab& t = tab(l);
    for (QWidget* w : t.recordFigures) w->setVisible(on);
    // A tab without a note just hides or shows its figures.
    if (!t.queryNote) return;
    t.queryNote->setText(on ? QString() : QStringLiteral("Figures n/a in query mode"));
    t.queryNote->setVisible(!on);
}

// Null while the charts tab is showing, so callers must test the result.
const LedgerTab* TfrmMain::shownLedgerTab() const
{
    for (const LedgerTab& t : tabs_)
        if (PageControl1->currentWidget() == t.page) return &t;
    return nullptr;
}

// The totals and the current record's figures are left as they are; showTotals() and bindLedger()
// point those.
void TfrmMain::bindLedgerControls(Ledger l, DataSource* ds)
{
    const LedgerTab& t = tab(l);
    for (FieldLink* f : t.fields) f->setDataSource(ds);
    t.grid->setDataSource(ds);
    t.navigator->setDataSource(ds);
}

void TfrmMain::setRecNoText(Ledger l, const QString& text)
{
    tab(l).recNo->setText(text);
}

void TfrmMain::setModeText(Ledger l, const QString& text)
{
    tab(l).mode->setText(text);
}

void TfrmMain::notice(const QString& text) { prompts().message(this, text); }

bool TfrmMain::reopeningLedgers(const std::function<void()>& work)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    try {
        work();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // The cursor is restored and the tabs are brought up to date before the error box opens, so
    // the box does not appear under a wait cursor and over stale labels. The error was kept as
    // text for this reason.
    QApplication::restoreOverrideCursor();
    followTables();
    if (error.isEmpty()) return true;
    prompts().error(this, error);
    return false;
}

// Going through close() raises closeEvent(), so leaving by the button or the menu asks about
// unsaved work too.
void TfrmMain::sbCloseClick() { close(); }

void TfrmMain::Contents1Click()
{
    HelpViewer::showTopics(this, helpFile());
}

QStringList calculatorPrograms()
{
    return {QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"), QStringLiteral("mate-calc"),
            QStringLiteral("galculator"), QStringLiteral("qalculate-gtk"), QStringLiteral("speedcrunch"),
            QStringLiteral("xcalc")};
}

void TfrmMain::sbExpCalculatorClick()
{
    // A program that is installed but fails to start does not end the search; the next name is
    // tried.
    for (const QString& p : calculatorPrograms()) {
        const QString exe = QStandardPaths::findExecutable(p);
        if (!exe.isEmpty() && QProcess::startDetached(exe, {}))
            return;
    }
    // Nothing is reported when no calculator can be started.
}

void TfrmMain::sbGridHideClick()
{
    // Only the grid of the tab in front is switched. On the charts tab no page matches and the
    // click does nothing.
    for (const LedgerTab& t : tabs_)
        if (t.page == PageControl1->currentWidget()) t.grid->setVisible(!t.grid->isVisible());
}

void TfrmMain::About1Click()
{
    TfrmAbout about(this);
    about.exec();
}

void TfrmMain::UpdateRecNoLbls()
{
    if (!dm_) return;
    // Each label describes what its own tab shows: a tab still in query mode
    // keeps counting its query's records.
    for (Ledger l : {Ledger::Expenses, Ledger::Savings, Ledger::Income}) {
        const LedgerData& d = dm_->ledger(l);
        tab(l).recNo->setText(dm_->queryMode(l) ? recordNumberText(*d.queryResult, true) : recordNumberText(*d.table));
    }
}

void TfrmMain::followTables()
{
    if (!dm_) return;
    for (Ledger l : kLedgers) {
        const LedgerTab& t = tab(l);
        const LedgerData& d = dm_->ledger(l);
        // A closed table gets a zero count, an empty mode label and disabled tools. An open one
        // outside query mode has its count refreshed and its tools enabled, while its mode text is
        // kept.
        const bool open = d.table->active();
        if (open && dm_->queryMode(l)) continue;  // a shown query result stays until its Reset
        t.recNo->setText(open ? recordNumberText(*d.table) : QStringLiteral("Record 0 of 0"));
        if (!open) t.mode->clear();
        colourEntryControls(l, false);
        if (open) EnableBtns(t.tools);
        else DisableBtns(t.tools);
    }
}

void TfrmMain::DisableBtns(QWidget* panel)
{
    // Direct children are enough, since Qt disables whatever lies inside a disabled widget. The
    // panel itself stays enabled.
    for (QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->setEnabled(false);
}

void TfrmMain::EnableBtns(QWidget* panel)
{
    for (QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->setEnabled(true);
}

// White marks a record being edited, the button colour one that is only shown. The ledger chooses
// just the controls in entryControls; the listed edit boxes of the three ledgers change together.
// They must exist by the first call, so the constructor makes it after building the tabs.
void TfrmMain::colourEntryControls(Ledger l, bool white)
{
    const QColor c = white ? QColor(255, 255, 255) : palette().color(QPalette::Button);
    // Every edit box of the window changes with the ledger's other entry controls.
    QList<QWidget*> all = {dbeIGrossAmt, dbeFICA, dbeMedicade, dbeFedTax, dbeStateTax, dbeLocalTax,
                           dbeOtherDed, dbeEAmount, dbeSAmount, dbeSInterestRate};
    all << tab(l).entryControls;
    for (QWidget* w : all) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, c);
        w->setPalette(p);
    }
}

// Starting an edit locks the tab's tools, so that no filter or query is started from them halfway
// through a record; Post, Cancel or Refresh unlocks them. Other buttons, such as the moves between
// records, change nothing here.
void TfrmMain::navigatorClicked(Ledger l, DBNavigator::Button b)
{
    const LedgerTab& t = tab(l);
    switch (b) {
    case DBNavigator::Insert:
    case DBNavigator::Edit:
        colourEntryControls(l, true);
        DisableBtns(t.tools);
        break;
    case DBNavigator::Post:
    case DBNavigator::Cancel:
    case DBNavigator::Refresh:
        colourEntryControls(l, false);
        t.navigator->setFocus(Qt::OtherFocusReason);
        EnableBtns(t.tools);
        break;
    default:
        break;
    }
}

// The navigator's signal carries only the button, so each navigator has its own slot to add the
// ledger.
void TfrmMain::dbnIncomeClick(DBNavigator::Button b) { navigatorClicked(Ledger::Income, b); }
void TfrmMain::dbnExpensesClick(DBNavigator::Button b) { navigatorClicked(Ledger::Expenses, b); }
void TfrmMain::dbnSavingsClick(DBNavigator::Button b) { navigatorClicked(Ledger::Savings, b); }

// With the focus on the navigator, keys pressed right after a change of tab do not land in an
// entry box.
void TfrmMain::tsIncomeShow() { dbnIncome->setFocus(Qt::OtherFocusReason); }
void TfrmMain::tsExpensesShow() { dbnExpenses->setFocus(Qt::OtherFocusReason); }
void TfrmMain::tsSavingsShow() { dbnSavings->setFocus(Qt::OtherFocusReason); }

}  // namespace qf
