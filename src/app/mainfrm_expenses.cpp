// The Expenses tab of the main window.

#include <QFrame>
#include <QLabel>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "dbgrid.h"
#include "elastic.h"
#include "mainfrm.h"

namespace qf {

void TfrmMain::buildExpensesTab()
{
    pnlExpenses = new QWidget(tsExpenses);
    pnlExpenses->setObjectName(QStringLiteral("pnlExpenses"));
    auto* lay = new QVBoxLayout(tsExpenses);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(pnlExpenses);
    QWidget* p = pnlExpenses;
    auto* e = new Elastic(p, designPageSize());

    lblERecNo = label(e, p, "lblERecNo", QStringLiteral("lblERecNo"), 5, 8, 11, true, 136);
    lblExpMode = label(e, p, "lblExpMode", QString(), 5, 26, 13, true, 130);
    {
        QPalette pal = lblExpMode->palette();
        pal.setColor(QPalette::WindowText, Qt::red);
        lblExpMode->setPalette(pal);
    }
    dbnExpenses = navigator(e, p, "dbnExpenses", 143, 8);
    sbExpCalculator = calculatorButton(e, p, "sbExpCalculator", 400, 8, true);

    lblEDate = label(e, p, "lblEDate", QStringLiteral("Date:"), 5, 46);
    dbdeExpense = new DBDateEdit(p);
    dbdeExpense->setObjectName(QStringLiteral("dbdeExpense"));
    dbdeExpense->setFillToday(true);
    dbdeExpense->setWeekendMarked(true);
    e->place(dbdeExpense, 5, 62, 106, 21);
    auto combo = [&](const char* name, int x, int rows, bool sorted, int w = 100) {
        auto* c = new DBComboBox(p);
        c->setObjectName(QString::fromLatin1(name));
        c->setMaxVisibleItems(rows);
        c->setSorted(sorted);
        e->place(c, x, 62, w, 22);
        return c;
    };
    lblECatagory = label(e, p, "lblECatagory", QStringLiteral("Catagory:"), 120, 46);
    dbcbECatagory = combo("dbcbECatagory", 120, 12, true);
    lblEPaidTo = label(e, p, "lblEPaidTo", QStringLiteral("Paid To:"), 228, 46);
    dbcbEPaidTo = combo("dbcbEPaidTo", 228, 8, true);
    lblEAmount = label(e, p, "lblEAmount", QStringLiteral("Amount:"), 337, 46);
    dbeEAmount = new DBEdit(p);
    dbeEAmount->setObjectName(QStringLiteral("dbeEAmount"));
    e->place(dbeEAmount, 337, 62, 75, 22);
    lblType = label(e, p, "lblType", QStringLiteral("Type:"), 422, 46);
    dbcbType = combo("dbcbType", 422, 8, false, 90);
    dbcbType->addItems({QStringLiteral("Cash"), QStringLiteral("Check"), QStringLiteral("Credit")});
    lblNotes = label(e, p, "lblNotes", QStringLiteral("Notes:"), 8, 88);
    dbmExpense = new DBMemo(p);
    dbmExpense->setObjectName(QStringLiteral("dbmExpense"));
    e->place(dbmExpense, 8, 104, 249, 41);

    lblExpIsFlt = indicator(e, p, "lblExpIsFlt", QStringLiteral("Filtered"), 275, 86, 140);
    lblGrdControls = label(e, p, "lblGrdControls", QStringLiteral("Manipulate Data:"), 275, 99);
    sbExpQuery = toolButton(p, "sbExpQuery", QStringLiteral("Query Data"), queryIcon(this));
    sbExpRange = toolButton(p, "sbExpRange", QStringLiteral("Set expenses range"), rangeIcon(this));
    sbExpFilter = toolButton(p, "sbExpFilter", QStringLiteral("Filter Data"), filterIcon(this));
    sbExpReset = toolButton(p, "sbExpReset", QStringLiteral("Reset Data"), resetIcon(this));
    sbExpAvg = toolButton(p, "sbExpAvg", QStringLiteral("Expense averages"),
                          QIcon::fromTheme(QStringLiteral("office-chart-bar"), style()->standardIcon(QStyle::SP_FileDialogDetailedView)));
    pnlGrdBtns = buttonPanel(e, p, "pnlGrdBtns", 275, 116, 126, {sbExpQuery, sbExpRange, sbExpFilter, sbExpReset, sbExpAvg});
    sbEFireQuery = toolButton(p, "sbEFireQuery", QString(), QIcon());
    e->place(sbEFireQuery, 220, 145, 23, 22);
    sbEFireQuery->hide();
    lblExpRange = indicator(e, p, "lblExpRange", QString(), 275, 150, 200);
    lblTotalExp = label(e, p, "lblTotalExp", QStringLiteral("Total Expenses:"), 421, 99, 12, true, 105);
    dbtTotExp = new DBText(p);
    dbtTotExp->setObjectName(QStringLiteral("dbtTotExp"));
    {
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(11);
        f.setBold(true);
        dbtTotExp->setFont(f);
    }
    e->place(dbtTotExp, 421, 116, 105, 16);

    dbgExpenses = new DbGrid(p);
    dbgExpenses->setObjectName(QStringLiteral("dbgExpenses"));
    e->place(dbgExpenses, 1, 168, 524, 173);
    sbExpenses = statusBar(e, p, "sbExpenses", 1, 343);

    setTabOrder(dbnExpenses, dbdeExpense);
    setTabOrder(dbdeExpense, dbcbECatagory);
    setTabOrder(dbcbECatagory, dbcbEPaidTo);
    setTabOrder(dbcbEPaidTo, dbeEAmount);
    setTabOrder(dbeEAmount, dbcbType);
    setTabOrder(dbcbType, dbmExpense);
    setTabOrder(dbmExpense, dbgExpenses);
}

void TfrmMain::bindExpenses()
{
    auto bind = [](FieldLink* l, DataSource* ds, const char* field) {
        l->setFieldName(QString::fromLatin1(field));
        l->setDataSource(ds);
    };
    DataSource* ds = dm_->dsExpenses;
    dbnExpenses->setDataSource(ds);
    bind(dbdeExpense->link(), ds, "EDate");
    bind(dbcbECatagory->link(), ds, "Catagory");
    bind(dbcbEPaidTo->link(), ds, "PaidTo");
    bind(dbeEAmount->link(), ds, "EAmount");
    bind(dbcbType->link(), ds, "TypeOfPayment");
    bind(dbmExpense->link(), ds, "Notes");
    bind(dbtTotExp->link(), dm_->dsQSumExp, "Sum Of EAmount");
    // The category column has no title of its own: the field name shows.
    dbgExpenses->setColumns({{"EDate", "Date"}, {"PaidTo", "Paid To"}, {"Catagory", ""}, {"EAmount", "Amount"},
                             {"TypeOfPayment", "Type of Payment"}, {"Notes", "Notes"}});
    dbgExpenses->setDataSource(ds);
}

}  // namespace qf
