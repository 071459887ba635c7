// The Income tab of the main window.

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

namespace {
QIcon themed(QWidget* w, const char* name, QStyle::StandardPixmap px)
{
    return QIcon::fromTheme(QString::fromLatin1(name), w->style()->standardIcon(px));
}
}  // namespace

QIcon queryIcon(QWidget* w) { return themed(w, "edit-find", QStyle::SP_FileDialogContentsView); }
QIcon rangeIcon(QWidget* w) { return themed(w, "x-office-calendar", QStyle::SP_FileDialogInfoView); }
QIcon filterIcon(QWidget* w) { return themed(w, "view-filter", QStyle::SP_FileDialogListView); }
QIcon resetIcon(QWidget* w) { return themed(w, "view-refresh", QStyle::SP_BrowserReload); }

void TfrmMain::buildIncomeTab()
{
    pnlIncome = new QWidget(tsIncome);
    pnlIncome->setObjectName(QStringLiteral("pnlIncome"));
    auto* lay = new QVBoxLayout(tsIncome);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(pnlIncome);
    QWidget* p = pnlIncome;
    auto* e = new Elastic(p, designPageSize());

    lblIRecNo = label(e, p, "lblIRecNo", QStringLiteral("lblIRecNo"), 5, 8, 11, true, 136);
    lblIncMode = label(e, p, "lblIncMode", QString(), 5, 27, 13, true, 130);
    {
        QPalette pal = lblIncMode->palette();
        pal.setColor(QPalette::WindowText, Qt::red);
        lblIncMode->setPalette(pal);
    }
    dbnIncome = navigator(e, p, "dbnIncome", 143, 8);
    sbIncomeCalculator = calculatorButton(e, p, "sbIncomeCalculator", 400, 8, true);

    lblTransDate = label(e, p, "lblTransDate", QStringLiteral("Date:"), 5, 46);
    dbdeIncome = new DBDateEdit(p);
    dbdeIncome->setObjectName(QStringLiteral("dbdeIncome"));
    e->place(dbdeIncome, 5, 62, 115, 21);
    lblIncSrc = label(e, p, "lblIncSrc", QStringLiteral("Income Source:"), 130, 46);
    dbcbIncSource = new DBComboBox(p);
    dbcbIncSource->setObjectName(QStringLiteral("dbcbIncSource"));
    dbcbIncSource->setMaxVisibleItems(7);
    e->place(dbcbIncSource, 130, 62, 100, 22);
    lblIgrossAmt = label(e, p, "lblIgrossAmt", QStringLiteral("Amount:"), 240, 46);
    auto edit = [&](const char* name, int x, int y, int w = 75) {
        auto* ed = new DBEdit(p);
        ed->setObjectName(QString::fromLatin1(name));
        e->place(ed, x, y, w, 22);
        return ed;
    };
    dbeIGrossAmt = edit("dbeIGrossAmt", 240, 62);
    lblIncNotes = label(e, p, "lblIncNotes", QStringLiteral("Notes:"), 328, 46);
    dbmIncNotes = new DBMemo(p);
    dbmIncNotes->setObjectName(QStringLiteral("dbmIncNotes"));
    e->place(dbmIncNotes, 328, 62, 185, 41);

    lblDeductions = label(e, p, "lblDeductions", QStringLiteral("Deductions:"), 5, 96);
    lblFICA = label(e, p, "lblFICA", QStringLiteral("F.I.C.A.:"), 5, 116);
    dbeFICA = edit("dbeFICA", 5, 132);
    lblMedicade = label(e, p, "lblMedicade", QStringLiteral("Medicade:"), 88, 116);
    dbeMedicade = edit("dbeMedicade", 88, 132);
    lblFedTax = label(e, p, "lblFedTax", QStringLiteral("FederalTax:"), 171, 116);
    dbeFedTax = edit("dbeFedTax", 171, 132);
    lblStateTax = label(e, p, "lblStateTax", QStringLiteral("State Tax:"), 254, 116);
    dbeStateTax = edit("dbeStateTax", 254, 132);
    lblLocalTax = label(e, p, "lblLocalTax", QStringLiteral("Local Tax:"), 337, 116);
    dbeLocalTax = edit("dbeLocalTax", 337, 132);
    lblOtherDed = label(e, p, "lblOtherDed", QStringLiteral("Other:"), 420, 116);
    dbeOtherDed = edit("dbeOtherDed", 420, 132);

    auto dataText = [&](const char* name, int x, int y, int px) {
        auto* t = new DBText(p);
        t->setObjectName(QString::fromLatin1(name));
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(px);
        f.setBold(true);
        t->setFont(f);
        e->place(t, x, y, 95, px + 5);
        return t;
    };
    lblTransTotals = label(e, p, "lblTransTotals", QStringLiteral("Transaction Totals:"), 5, 166);
    lblTranTotDed = label(e, p, "lblTranTotDed", QStringLiteral("Deductions:"), 5, 184);
    dbtCTotDed = dataText("dbtCTotDed", 5, 201, 11);
    lblTranNetAmt = label(e, p, "lblTranNetAmt", QStringLiteral("Net Amount:"), 104, 184);
    dbtTranTotNetAmt = dataText("dbtTranTotNetAmt", 104, 201, 11);
    lblINA = indicator(e, p, "lblINA", QString(), 5, 201, 190);
    lblIncIsFlt = indicator(e, p, "lblIncIsFlt", QStringLiteral("Filtered"), 205, 155, 140);
    lblIgrdControl = label(e, p, "lblIgrdControl", QStringLiteral("Manipulate Data:"), 205, 172);
    sbIncQuery = toolButton(p, "sbIncQuery", QStringLiteral("Query data"), queryIcon(this));
    sbIncRange = toolButton(p, "sbIncRange", QStringLiteral("Set income range"), rangeIcon(this));
    sbFilterInc = toolButton(p, "sbFilterInc", QStringLiteral("Filter data"), filterIcon(this));
    sbIncReset = toolButton(p, "sbIncReset", QStringLiteral("Reset data"), resetIcon(this));
    pnlBtnsInc = buttonPanel(e, p, "pnlBtnsInc", 205, 188, 103, {sbIncQuery, sbIncRange, sbFilterInc, sbIncReset});
    sbIFireQuery = toolButton(p, "sbIFireQuery", QString(), QIcon());
    e->place(sbIFireQuery, 310, 190, 23, 22);
    sbIFireQuery->hide();
    lblRange = indicator(e, p, "lblRange", QString(), 205, 219, 200);
    lblYTDTotals = label(e, p, "lblYTDTotals", QStringLiteral("Year To Date Totals:"), 346, 166);
    lblYTDTotDed = label(e, p, "lblYTDTotDed", QStringLiteral("Deductions:"), 346, 184);
    dbtYTDTotDed = dataText("dbtYTDTotDed", 346, 201, 11);
    lblYTDTNetAmt = label(e, p, "lblYTDTNetAmt", QStringLiteral("Net Amount:"), 442, 184);
    dbtYTDNetAmt = dataText("dbtYTDNetAmt", 443, 201, 11);

    dbgIncome = new DbGrid(p);
    dbgIncome->setObjectName(QStringLiteral("dbgIncome"));
    e->place(dbgIncome, 1, 234, 524, 107);
    sbIncome = statusBar(e, p, "sbIncome", 1, 343);

    setTabOrder(dbnIncome, dbdeIncome);
    setTabOrder(dbdeIncome, dbcbIncSource);
    setTabOrder(dbcbIncSource, dbeIGrossAmt);
    setTabOrder(dbeIGrossAmt, dbmIncNotes);
    setTabOrder(dbmIncNotes, dbeFICA);
    setTabOrder(dbeFICA, dbeMedicade);
    setTabOrder(dbeMedicade, dbeFedTax);
    setTabOrder(dbeFedTax, dbeStateTax);
    setTabOrder(dbeStateTax, dbeLocalTax);
    setTabOrder(dbeLocalTax, dbeOtherDed);
    setTabOrder(dbeOtherDed, dbgIncome);
}

void TfrmMain::bindIncome()
{
    auto bind = [](FieldLink* l, DataSource* ds, const char* field) {
        l->setFieldName(QString::fromLatin1(field));
        l->setDataSource(ds);
    };
    DataSource* ds = dm_->dsIncome;
    dbnIncome->setDataSource(ds);
    bind(dbdeIncome->link(), ds, "IDate");
    bind(dbcbIncSource->link(), ds, "ISource");
    bind(dbeIGrossAmt->link(), ds, "IGAmount");
    bind(dbmIncNotes->link(), ds, "INotes");
    bind(dbeFICA->link(), ds, "ISSTax");
    bind(dbeMedicade->link(), ds, "IMEDTax");
    bind(dbeFedTax->link(), ds, "IFEDTax");
    bind(dbeStateTax->link(), ds, "IStateTax");
    bind(dbeLocalTax->link(), ds, "ILocalTax");
    bind(dbeOtherDed->link(), ds, "IOtherDed");
    bind(dbtCTotDed->link(), ds, "CITotDed");
    bind(dbtTranTotNetAmt->link(), ds, "CITotNetAmt");
    bind(dbtYTDTotDed->link(), dm_->dsIQDedTot, "Sum Of ITotDed");
    bind(dbtYTDNetAmt->link(), dm_->dsQTNetAmt, "Sum Of ITotNetAmt");
    dbgIncome->setColumns({{"IDate", "Date"}, {"ISource", "Source"}, {"IGAmount", "Gross Amount"},
                           {"ISSTax", "SS Tax"}, {"IMEDTax", "Medicare Tax"}, {"IFEDTax", "Federal Tax"},
                           {"IStateTax", "State Tax"}, {"ILocalTax", "Local Tax"}, {"IOtherDed", "Other Ded"},
                           {"INotes", "Notes"}});
    dbgIncome->setDataSource(ds);
}

}  // namespace qf
