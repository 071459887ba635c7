// The Income tab of the main window.

#include <QFrame>
#include <QLabel>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "mainfrm.h"
#include "ui/dbgrid.h"
#include "ui/kit.h"

namespace qf {

namespace {
// Supplies the tool button icons that the three ledger tabs share, and builds the income entry
// page. The icon functions differ only in the theme name and the fallback they pass to one helper.
// The page is built in the same order as the other ledger pages: controls, tab order, then the
// LedgerTab entry for Ledger::Income, which can only take pointers to controls that already exist.
// Beside the year's totals it shows two figures for the current record, and these are registered
// separately because a query treats them differently.
QIcon themed(QWidget* w, const char* name, QStyle::StandardPixmap px)
{
    // The fallback is looked up on each call, even when the theme has the icon, so w must be a
    // live widget.
    return QIcon::fromTheme(QString::fromLatin1(name), w->style()->standardIcon(px));
}
}  // namespace

// These four stay outside the unnamed namespace because the Expenses and Savings pages, in files
// of their own, call them too.
QIcon queryIcon(QWidget* w) { return themed(w, "edit-find", QStyle::SP_FileDialogContentsView); }
QIcon rangeIcon(QWidget* w) { return themed(w, "x-office-calendar", QStyle::SP_FileDialogInfoView); }
QIcon filterIcon(QWidget* w) { return themed(w, "view-filter", QStyle::SP_FileDialogListView); }
QIcon resetIcon(QWidget* w) { return themed(w, "view-refresh", QStyle::SP_BrowserReload); }

// Must run before wirePickLists, which connects dbcbIncSource, and before AddStrings, which finds
// that box's file through the field link registered at the end.
void TfrmMain::buildIncomeTab()
{
    pnlIncome = new QWidget(tsIncome);
    pnlIncome->setObjectName(QStringLiteral("pnlIncome"));
    auto* lay = new QVBoxLayout(tsIncome);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(pnlIncome);
    kit::DesignPage pg(pnlIncome, designPageSize());

    lblIRecNo = pg.label("lblIRecNo", QStringLiteral("lblIRecNo"), 5, 8, 11, true, 136);
    lblIncMode = pg.modeLabel("lblIncMode", 5, 27);
    dbnIncome = pg.navigator("dbnIncome", 143, 8);
    sbIncomeCalculator = calculatorButton(pg, "sbIncomeCalculator", 400, 8, true);

    lblTransDate = pg.label("lblTransDate", QStringLiteral("Date:"), 5, 46);
    dbdeIncome = pg.add<DBDateEdit>("dbdeIncome", 5, 62, 115, 21);
    lblIncSrc = pg.label("lblIncSrc", QStringLiteral("Income Source:"), 130, 46);
    dbcbIncSource = pg.add<DBComboBox>("dbcbIncSource", 130, 62, 100, 22);
    dbcbIncSource->setMaxVisibleItems(7);
    lblIgrossAmt = pg.label("lblIgrossAmt", QStringLiteral("Amount:"), 240, 46);
    // Amount boxes all measure 75 by 22, so a caller gives only the name and the position.
    auto edit = [&](const char* name, int x, int y) { return pg.add<DBEdit>(name, x, y, 75, 22); };
    dbeIGrossAmt = edit("dbeIGrossAmt", 240, 62);
    lblIncNotes = pg.label("lblIncNotes", QStringLiteral("Notes:"), 328, 46);
    dbmIncNotes = pg.add<DBMemo>("dbmIncNotes", 328, 62, 185, 41);

    lblDeductions = pg.label("lblDeductions", QStringLiteral("Deductions:"), 5, 96);
    // The six deductions stand 83 apart, a 75 wide box and a gap of 8: 5, 88, 171, 254, 337, 420.
    // The last one ends at 495.
    lblFICA = pg.label("lblFICA", QStringLiteral("F.I.C.A.:"), 5, 116);
    dbeFICA = edit("dbeFICA", 5, 132);
    lblMedicade = pg.label("lblMedicade", QStringLiteral("Medicade:"), 88, 116);
    dbeMedicade = edit("dbeMedicade", 88, 132);
    lblFedTax = pg.label("lblFedTax", QStringLiteral("FederalTax:"), 171, 116);
    dbeFedTax = edit("dbeFedTax", 171, 132);
    lblStateTax = pg.label("lblStateTax", QStringLiteral("State Tax:"), 254, 116);
    dbeStateTax = edit("dbeStateTax", 254, 132);
    lblLocalTax = pg.label("lblLocalTax", QStringLiteral("Local Tax:"), 337, 116);
    dbeLocalTax = edit("dbeLocalTax", 337, 132);
    lblOtherDed = pg.label("lblOtherDed", QStringLiteral("Other:"), 420, 116);
    dbeOtherDed = edit("dbeOtherDed", 420, 132);

    lblTransTotals = pg.label("lblTransTotals", QStringLiteral("Transaction Totals:"), 5, 166);
    lblTranTotDed = pg.label("lblTranTotDed", QStringLiteral("Deductions:"), 5, 184);
    dbtCTotDed = pg.figure("dbtCTotDed", 5, 201, 95, 11);
    lblTranNetAmt = pg.label("lblTranNetAmt", QStringLiteral("Net Amount:"), 104, 184);
    dbtTranTotNetAmt = pg.figure("dbtTranTotNetAmt", 104, 201, 95, 11);
    // Lies over the two transaction figures: it spans 5 to 195 at y 201, and they span 5 to 100
    // and 104 to 199. Show either the note or the figures, not both.
    lblINA = pg.indicator("lblINA", QString(), 5, 201, 190);
    lblIncIsFlt = pg.indicator("lblIncIsFlt", QStringLiteral("Filtered"), 205, 155, 140);
    lblIgrdControl = pg.label("lblIgrdControl", QStringLiteral("Manipulate Data:"), 205, 172);
    QWidget* p = pnlIncome;
    sbIncQuery = kit::toolButton(p, "sbIncQuery", QStringLiteral("Query data"), queryIcon(this));
    sbIncRange = kit::toolButton(p, "sbIncRange", QStringLiteral("Set income range"), rangeIcon(this));
    sbFilterInc = kit::toolButton(p, "sbFilterInc", QStringLiteral("Filter data"), filterIcon(this));
    sbIncReset = kit::toolButton(p, "sbIncReset", QStringLiteral("Reset data"), resetIcon(this));
    // Panel width follows the number of buttons: 103 for the four here, 126 for the five on the
    // Expenses page, so one more button takes 23.
    pnlBtnsInc = pg.buttonPanel("pnlBtnsInc", 205, 188, 103, {sbIncQuery, sbIncRange, sbFilterInc, sbIncReset});
    sbIFireQuery = kit::toolButton(p, "sbIFireQuery", QString(), QIcon());
    pg.place(sbIFireQuery, 310, 190, 23, 22);
    // Created and placed like the others but kept from view; t.fireQuery is how other code reaches
    // it.
    sbIFireQuery->hide();
    lblRange = pg.indicator("lblRange", QString(), 205, 219, 200);
    lblYTDTotals = pg.label("lblYTDTotals", QStringLiteral("Year To Date Totals:"), 346, 166);
    lblYTDTotDed = pg.label("lblYTDTotDed", QStringLiteral("Deductions:"), 346, 184);
    dbtYTDTotDed = pg.figure("dbtYTDTotDed", 346, 201, 95, 11);
    lblYTDTNetAmt = pg.label("lblYTDTNetAmt", QStringLiteral("Net Amount:"), 442, 184);
    dbtYTDNetAmt = pg.figure("dbtYTDNetAmt", 443, 201, 95, 11);

    dbgIncome = pg.add<DbGrid>("dbgIncome", 1, 234, 524, 107);
    // The widths come to 794 in a grid 524 wide, so the columns do not all fit at once at design
    // size.
    dbgIncome->setColumns({{"IDate", "Date", 70}, {"ISource", "Source", 96}, {"IGAmount", "Gross Amount", 86},
                           {"ISSTax", "SS Tax", 62}, {"IMEDTax", "Medicare Tax", 84}, {"IFEDTax", "Federal Tax", 78},
                           {"IStateTax", "State Tax", 66}, {"ILocalTax", "Local Tax", 66}, {"IOtherDed", "Other Ded", 66},
                           {"INotes", "Notes", 120}});
    sbIncome = pg.statusBar("sbIncome", 1, 343);

    // The chain follows the order of entry: date, source, amount, notes, then the deductions from
    // left to right, and the grid last. A control added to the page needs its own link in the
    // chain, with the next call starting from it.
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

    LedgerTab& t = tabs_[Ledger::Income];
    t.page = tsIncome;
    t.navigator = dbnIncome;
    t.grid = dbgIncome;
    t.tools = pnlBtnsInc;
    t.recNo = lblIRecNo;
    t.mode = lblIncMode;
    t.filtered = lblIncIsFlt;
    t.range = lblRange;
    // The net amount is the main total here; the deductions go in as the second total, which the
    // other two ledger pages do not set.
    t.total = dbtYTDNetAmt;
    t.query = sbIncQuery;
    t.fireQuery = sbIFireQuery;
    t.rangeButton = sbIncRange;
    t.filterButton = sbFilterInc;
    t.resetButton = sbIncReset;
    t.secondTotal = dbtYTDTotDed;
    // Builds a name of the same "Sum Of " form as the one given to the dbtYTDTotDed link below.
    // The field part comes from facts() here and is spelled out there, so a renamed field has to
    // be changed in both places.
    t.secondTotalField = QStringLiteral("Sum Of ") + QLatin1String(facts(Ledger::Income).secondTotalField);
    // Kept apart from the totals because they belong to the current record; t.queryNote is the
    // label that shares their place.
    t.recordFigures = {dbtCTotDed, dbtTranTotNetAmt};
    t.queryNote = lblINA;
    t.status = sbIncome;
    t.entryControls = {dbcbIncSource, dbdeIncome, dbmIncNotes};
    // Column names do not always follow the control names: dbeFICA edits ISSTax and dbeMedicade
    // edits IMEDTax. The strings must match the table's fields exactly.
    t.addFields({
        {dbdeIncome->link(), "IDate"},     {dbcbIncSource->link(), "ISource"}, {dbeIGrossAmt->link(), "IGAmount"},
        {dbmIncNotes->link(), "INotes"},   {dbeFICA->link(), "ISSTax"},        {dbeMedicade->link(), "IMEDTax"},
        {dbeFedTax->link(), "IFEDTax"},    {dbeStateTax->link(), "IStateTax"}, {dbeLocalTax->link(), "ILocalTax"},
        {dbeOtherDed->link(), "IOtherDed"}});
    // The per-slip figures read the ledger too, but no query re-points them.
    dbtCTotDed->link()->setFieldName(QStringLiteral("CITotDed"));
    dbtTranTotNetAmt->link()->setFieldName(QStringLiteral("CITotNetAmt"));
    // The year's figures read summed columns, while the two above read fields of a single record.
    dbtYTDTotDed->link()->setFieldName(QStringLiteral("Sum Of ITotDed"));
    dbtYTDNetAmt->link()->setFieldName(QStringLiteral("Sum Of ITotNetAmt"));
}

}  // namespace qf
