#include "mainfrm.h"

#include <QApplication>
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
#include "dbgrid.h"
#include "elastic.h"
#include "helpviewer.h"
#include "programfolder.h"
#include "prompts.h"
#include "reports/reportfrm.h"
#include "security/setpwfrm.h"

namespace qf {

TfrmMain* frmMain = nullptr;

static QFont arial(int px, bool bold)
{
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quillfen"));
    setFont(arial(11, false));
    buildToolBarAndMenu();

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    setCentralWidget(PageControl1);
    auto tab = [this](const char* name, const char* title) {
        auto* w = new QWidget;
        w->setObjectName(QString::fromLatin1(name));
        w->setFont(arial(11, false));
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
    buildChartsTab();
    wirePickLists();
    wireQueryTools();
    // Entry controls start in the button-face colour of their parent.
    for (Ledger l : {Ledger::Income, Ledger::Expenses, Ledger::Savings}) colourEntryControls(l, false);
    PageControl1->setCurrentWidget(tsIncome);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int i) {
        QWidget* w = PageControl1->widget(i);
        if (w == tsIncome) tsIncomeShow();
        else if (w == tsExpenses) tsExpensesShow();
        else if (w == tsSavings) tsSavingsShow();
    });
    connect(dbnIncome, &DBNavigator::clicked, this, &TfrmMain::dbnIncomeClick);
    connect(dbnExpenses, &DBNavigator::clicked, this, &TfrmMain::dbnExpensesClick);
    connect(dbnSavings, &DBNavigator::clicked, this, &TfrmMain::dbnSavingsClick);
    for (DbGrid* g : {dbgIncome, dbgExpenses, dbgSavings})
        connect(g, &DbGrid::deleteRequested, this, [this, g] {
            safely(this, [&] { confirmAndDelete(this, g->dataSource() ? g->dataSource()->dataSet() : nullptr); });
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
        if (layout()) layout()->activate();
        const QSize page = PageControl1->currentWidget()->size();
        if (!page.isEmpty()) resize(size() + (designPageSize() - page));
    }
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
        b->setIcon(QIcon::fromTheme(QString::fromLatin1(theme), style()->standardIcon(px)));
        b->setFixedSize(23, 22);
        b->setAutoRaise(true);
        setHint(b, QString::fromLatin1(hint));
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
    connect(sbPrintRpt, &QToolButton::clicked, this, &TfrmMain::sbPrintRptClick);

    mmFrmMain = menuBar();
    mmFrmMain->setObjectName(QStringLiteral("mmFrmMain"));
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
    QMenu* tools = mmFrmMain->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("Tools1"));
    CloseOutTheYear1 = item(tools, "CloseOutTheYear1", "&Close Out The Year", {});
    SetPassword1 = item(tools, "SetPassword1", "&Set Password", {});
    QMenu* help = mmFrmMain->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    About1 = item(help, "About1", "About", QKeySequence(Qt::Key_F2));
    Contents1 = item(help, "Contents1", "Contents", QKeySequence(Qt::Key_F1));
    connect(Exit1, &QAction::triggered, this, &TfrmMain::sbCloseClick);
    connect(About1, &QAction::triggered, this, &TfrmMain::About1Click);
    connect(Contents1, &QAction::triggered, this, &TfrmMain::Contents1Click);
    connect(SetPassword1, &QAction::triggered, this, &TfrmMain::SetPassword1Click);
    connect(CloseOutTheYear1, &QAction::triggered, this, &TfrmMain::CloseOutTheYear1Click);
    connect(OpenTable1, &QAction::triggered, this, &TfrmMain::OpenTable1Click);
}

void TfrmMain::sbPrintRptClick()
{
    TfrmReport w(this, dm_);
    w.exec();
}

void TfrmMain::SetPassword1Click()
{
    // A stored value that cannot be read fails the window's creation: the
    // error is shown and no window opens.
    std::unique_ptr<TfrmSetPW> w;
    if (!safely(this, [&] { w = std::make_unique<TfrmSetPW>(this); })) return;
    w->exec();
}

void TfrmMain::setHint(QWidget* w, const QString& hint)
{
    w->setToolTip(hint);
    w->setToolTipDuration(5000);
}

QLabel* TfrmMain::label(Elastic* e, QWidget* parent, const char* name, const QString& text, int x, int y,
                        int px, bool bold, int width)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(arial(px, bold));
    l->adjustSize();
    e->place(l, x, y, width > 0 ? width : l->width() + 2, l->height());
    return l;
}

QLabel* TfrmMain::indicator(Elastic* e, QWidget* parent, const char* name, const QString& text, int x, int y, int width)
{
    QLabel* l = label(e, parent, name, text, x, y, 11, false, width);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    l->setPalette(p);
    l->hide();
    return l;
}

QToolButton* TfrmMain::toolButton(QWidget* parent, const char* name, const QString& hint, const QIcon& icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(icon);
    b->setIconSize(QSize(16, 16));
    setHint(b, hint);
    return b;
}

QFrame* TfrmMain::buttonPanel(Elastic* e, QWidget* parent, const char* name, int x, int y, int w,
                              std::initializer_list<QToolButton*> buttons)
{
    auto* p = new QFrame(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setFrameShape(QFrame::StyledPanel);
    e->place(p, x, y, w, 29);
    auto* inner = new Elastic(p, QSize(w, 29));
    const int bw = qMin(25, (w - 4) / int(buttons.size()));
    int bx = 2;
    for (QToolButton* b : buttons) {
        b->setParent(p);
        inner->place(b, bx, 2, bw, 25);
        bx += bw;
    }
    return p;
}

QStatusBar* TfrmMain::statusBar(Elastic* e, QWidget* parent, const char* name, int x, int y)
{
    auto* s = new QStatusBar(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setSizeGripEnabled(false);
    e->place(s, x, y, 524, 19);
    return s;
}

DBNavigator* TfrmMain::navigator(Elastic* e, QWidget* parent, const char* name, int x, int y)
{
    auto* n = new DBNavigator(parent);
    n->setObjectName(QString::fromLatin1(name));
    e->place(n, x, y, 240, 25);
    return n;
}

QToolButton* TfrmMain::calculatorButton(Elastic* e, QWidget* parent, const char* name, int x, int y, bool hint)
{
    QToolButton* b = toolButton(parent, name, hint ? QStringLiteral("Open Windows Calculator") : QString(),
                                QIcon::fromTheme(QStringLiteral("accessories-calculator"),
                                                 style()->standardIcon(QStyle::SP_ComputerIcon)));
    e->place(b, x, y, 23, 25);
    connect(b, &QToolButton::clicked, this, &TfrmMain::sbExpCalculatorClick);
    return b;
}

void TfrmMain::bindData(TdmQVL* dm)
{
    dm_ = dm;
    bindIncome();
    bindExpenses();
    bindSavings();
    bindCharts();
}

void TfrmMain::setRecNoText(Ledger l, const QString& text)
{
    (l == Ledger::Income ? lblIRecNo : l == Ledger::Expenses ? lblERecNo : lblSRecNo)->setText(text);
}

void TfrmMain::setModeText(Ledger l, const QString& text)
{
    (l == Ledger::Income ? lblIncMode : l == Ledger::Expenses ? lblExpMode : lblSavMode)->setText(text);
}

void TfrmMain::sbCloseClick() { close(); }

void TfrmMain::Contents1Click()
{
    HelpViewer::showTopics(this, programFolder() + QStringLiteral("qvl.hlp"));
}

QStringList calculatorPrograms()
{
    return {QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"), QStringLiteral("mate-calc"),
            QStringLiteral("galculator"), QStringLiteral("qalculate-gtk"), QStringLiteral("speedcrunch"),
            QStringLiteral("xcalc")};
}

void TfrmMain::sbExpCalculatorClick()
{
    for (const QString& p : calculatorPrograms()) {
        const QString exe = QStandardPaths::findExecutable(p);
        if (!exe.isEmpty() && QProcess::startDetached(exe, {}))
            return;
    }
    // Nothing is reported when no calculator can be started.
}

void TfrmMain::sbGridHideClick()
{
    QWidget* t = PageControl1->currentWidget();
    DbGrid* g = t == tsIncome ? dbgIncome : t == tsExpenses ? dbgExpenses : t == tsSavings ? dbgSavings : nullptr;
    if (g) g->setVisible(!g->isVisible());
}

void TfrmMain::About1Click()
{
    TfrmAbout about(this);
    about.exec();
}

void TfrmMain::UpdateRecNoLbls()
{
    if (!dm_) return;
    lblERecNo->setText(recordNumberText(*dm_->tblExpenses));
    lblSRecNo->setText(recordNumberText(*dm_->tblSavings));
    lblIRecNo->setText(recordNumberText(*dm_->tblIncome));
}

void TfrmMain::DisableBtns(QWidget* panel)
{
    for (QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->setEnabled(false);
}

void TfrmMain::EnableBtns(QWidget* panel)
{
    for (QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->setEnabled(true);
}

QList<QWidget*> TfrmMain::entryControls(Ledger l) const
{
    QList<QWidget*> all = {dbeIGrossAmt, dbeFICA, dbeMedicade, dbeFedTax, dbeStateTax, dbeLocalTax,
                           dbeOtherDed, dbeEAmount, dbeSAmount, dbeSInterestRate};
    switch (l) {
    case Ledger::Income: all << dbcbIncSource << dbdeIncome << dbmIncNotes; break;
    case Ledger::Expenses: all << dbcbECatagory << dbdeExpense << dbcbEPaidTo << dbcbType << dbmExpense; break;
    case Ledger::Savings: all << dbdeSavings << dbcbSSource << dbcbSInstitution << dbmSNotes; break;
    }
    return all;
}

void TfrmMain::colourEntryControls(Ledger l, bool white)
{
    const QColor c = white ? QColor(255, 255, 255) : palette().color(QPalette::Button);
    for (QWidget* w : entryControls(l)) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, c);
        w->setPalette(p);
    }
}

void TfrmMain::navigatorClicked(Ledger l, DBNavigator::Button b)
{
    DBNavigator* nav = l == Ledger::Income ? dbnIncome : l == Ledger::Expenses ? dbnExpenses : dbnSavings;
    QWidget* panel = l == Ledger::Income ? pnlBtnsInc : l == Ledger::Expenses ? pnlGrdBtns : pnlSGrdBtns;
    switch (b) {
    case DBNavigator::Insert:
    case DBNavigator::Edit:
        colourEntryControls(l, true);
        DisableBtns(panel);
        break;
    case DBNavigator::Post:
    case DBNavigator::Cancel:
    case DBNavigator::Refresh:
        colourEntryControls(l, false);
        nav->setFocus(Qt::OtherFocusReason);
        EnableBtns(panel);
        break;
    default:
        break;
    }
}

void TfrmMain::dbnIncomeClick(DBNavigator::Button b) { navigatorClicked(Ledger::Income, b); }
void TfrmMain::dbnExpensesClick(DBNavigator::Button b) { navigatorClicked(Ledger::Expenses, b); }
void TfrmMain::dbnSavingsClick(DBNavigator::Button b) { navigatorClicked(Ledger::Savings, b); }

void TfrmMain::tsIncomeShow() { dbnIncome->setFocus(Qt::OtherFocusReason); }
void TfrmMain::tsExpensesShow() { dbnExpenses->setFocus(Qt::OtherFocusReason); }
void TfrmMain::tsSavingsShow() { dbnSavings->setFocus(Qt::OtherFocusReason); }

}  // namespace qf
