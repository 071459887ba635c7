#include "mainfrm.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "dbgrid.h"

namespace qf {

TfrmMain* frmMain = nullptr;

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quillfen"));
    resize(544, 466);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    setCentralWidget(PageControl1);

    auto tab = [this](const char* name, const char* title) {
        auto* w = new QWidget;
        w->setObjectName(QString::fromLatin1(name));
        PageControl1->addTab(w, QString::fromLatin1(title));
        return w;
    };
    tsIncome = tab("tsIncome", "Income");
    tsExpenses = tab("tsExpenses", "Expenses");
    tsSavings = tab("tsSavings", "Savings");
    tsCharts = tab("tsCharts", "Charts");

    auto ledgerTab = [this](QWidget* t, const char* rec, const char* mode, const char* grid,
                            QLabel** recL, QLabel** modeL, DbGrid** g) {
        auto* lay = new QVBoxLayout(t);
        *recL = label(t, rec, QString::fromLatin1(rec));
        *modeL = label(t, mode, QString());
        *g = new DbGrid(t);
        (*g)->setObjectName(QString::fromLatin1(grid));
        lay->addWidget(*recL);
        lay->addWidget(*modeL);
        lay->addWidget(*g, 1);
    };
    ledgerTab(tsIncome, "lblIRecNo", "lblIncMode", "dbgIncome", &lblIRecNo, &lblIncMode, &dbgIncome);
    ledgerTab(tsExpenses, "lblERecNo", "lblExpMode", "dbgExpenses", &lblERecNo, &lblExpMode, &dbgExpenses);
    ledgerTab(tsSavings, "lblSRecNo", "lblSavMode", "dbgSavings", &lblSRecNo, &lblSavMode, &dbgSavings);
    PageControl1->setCurrentWidget(tsIncome);
}

TfrmMain::~TfrmMain()
{
    if (frmMain == this) frmMain = nullptr;
}

QLabel* TfrmMain::label(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

void TfrmMain::bindData(TdmQVL* dm)
{
    dbgIncome->setColumns({{"IDate", "Date"}, {"ISource", "Source"}, {"IGAmount", "Gross Amount"},
                           {"ISSTax", "SS Tax"}, {"IMEDTax", "Medicare Tax"}, {"IFEDTax", "Federal Tax"},
                           {"IStateTax", "State Tax"}, {"ILocalTax", "Local Tax"}, {"IOtherDed", "Other Ded"},
                           {"INotes", "Notes"}});
    dbgExpenses->setColumns({{"EDate", "Date"}, {"PaidTo", "Paid To"}, {"Catagory", ""}, {"EAmount", "Amount"},
                             {"TypeOfPayment", "Type of Payment"}, {"Notes", "Notes"}});
    dbgSavings->setColumns({{"SDate", "Date", 62}, {"SSource", "Deposit Source", 91},
                            {"SAmount", "Deposit Amount", 96}, {"SInstitution", "Name of Institution", 108},
                            {"SNotes", "Notes", 44}});
    dbgIncome->setDataSource(dm->dsIncome);
    dbgExpenses->setDataSource(dm->dsExpenses);
    dbgSavings->setDataSource(dm->dsSavings);
}

void TfrmMain::setRecNoText(Ledger l, const QString& text)
{
    (l == Ledger::Income ? lblIRecNo : l == Ledger::Expenses ? lblERecNo : lblSRecNo)->setText(text);
}

void TfrmMain::setModeText(Ledger l, const QString& text)
{
    (l == Ledger::Income ? lblIncMode : l == Ledger::Expenses ? lblExpMode : lblSavMode)->setText(text);
}

}  // namespace qf
