// The Expenses tab of the main window.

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

// Lays out the expense entry page, then hands its controls to the LedgerTab entry kept for
// Ledger::Expenses. Controls are created first, at fixed design coordinates, then chained in tab
// order, and last their pointers and field links go into the entry, so each step needs the one
// before it. wirePickLists connects two of the combo boxes made here and so has to run after this
// method. The field names bound at the end also decide which pick list file AddStrings saves a box
// to.
void TfrmMain::buildExpensesTab()
{
    pnlExpenses = new QWidget(tsExpenses);
    pnlExpenses->setObjectName(QStringLiteral("pnlExpenses"));
    auto* lay = new QVBoxLayout(tsExpenses);
    // With no margins pnlExpenses fills the whole tab, so the coordinates given to pg count from
    // the tab's own corner.
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(pnlExpenses);
    kit::DesignPage pg(pnlExpenses, designPageSize());

    lblERecNo = pg.label("lblERecNo", QStringLiteral("lblERecNo"), 5, 8, 11, true, 136);
    lblExpMode = pg.modeLabel("lblExpMode", 5, 26);
    dbnExpenses = pg.navigator("dbnExpenses", 143, 8);
    sbExpCalculator = calculatorButton(pg, "sbExpCalculator", 400, 8, true);

    lblEDate = pg.label("lblEDate", QStringLiteral("Date:"), 5, 46);
    dbdeExpense = pg.add<DBDateEdit>("dbdeExpense", 5, 62, 106, 21);
    dbdeExpense->setFillToday(true);
    dbdeExpense->setWeekendMarked(true);
    // Boxes made here share y 62 and height 22. Only the type box passes its own width: 90, which
    // ends it at 422 + 90 = 512.
    auto combo = [&](const char* name, int x, int rows, bool sorted, int w = 100) {
        auto* c = pg.add<DBComboBox>(name, x, 62, w, 22);
        c->setMaxVisibleItems(rows);
        c->setSorted(sorted);
        return c;
    };
    lblECatagory = pg.label("lblECatagory", QStringLiteral("Catagory:"), 120, 46);
    dbcbECatagory = combo("dbcbECatagory", 120, 12, true);
    lblEPaidTo = pg.label("lblEPaidTo", QStringLiteral("Paid To:"), 228, 46);
    dbcbEPaidTo = combo("dbcbEPaidTo", 228, 8, true);
    lblEAmount = pg.label("lblEAmount", QStringLiteral("Amount:"), 337, 46);
    dbeEAmount = pg.add<DBEdit>("dbeEAmount", 337, 62, 75, 22);
    lblType = pg.label("lblType", QStringLiteral("Type:"), 422, 46);
    dbcbType = combo("dbcbType", 422, 8, false, 90);
    // The entries are fixed here: wirePickLists does not connect this box, so leaving it adds
    // nothing to the list.
    dbcbType->addItems({QStringLiteral("Cash"), QStringLiteral("Check"), QStringLiteral("Credit")});
    lblNotes = pg.label("lblNotes", QStringLiteral("Notes:"), 8, 88);
    dbmExpense = pg.add<DBMemo>("dbmExpense", 8, 104, 249, 41);

    // The current record's category against its budget this month (planning fills it in).
    lblBudget = pg.label("lblBudget", QString(), 8, 148, 11, false, 262);
    lblExpIsFlt = pg.indicator("lblExpIsFlt", QStringLiteral("Filtered"), 275, 86, 140);
    lblGrdControls = pg.label("lblGrdControls", QStringLiteral("Manipulate Data:"), 275, 99);
    QWidget* p = pnlExpenses;
    sbExpQuery = kit::toolButton(p, "sbExpQuery", QStringLiteral("Query Data"), queryIcon(this));
    sbExpRange = kit::toolButton(p, "sbExpRange", QStringLiteral("Set expenses range"), rangeIcon(this));
    sbExpFilter = kit::toolButton(p, "sbExpFilter", QStringLiteral("Filter Data"), filterIcon(this));
    sbExpReset = kit::toolButton(p, "sbExpReset", QStringLiteral("Reset Data"), resetIcon(this));
    // The style's icon stands in when the icon theme has no office-chart-bar.
    sbExpAvg = kit::toolButton(p, "sbExpAvg", QStringLiteral("Expense averages"),
                               QIcon::fromTheme(QStringLiteral("office-chart-bar"),
                                                style()->standardIcon(QStyle::SP_FileDialogDetailedView)));
    pnlGrdBtns = pg.buttonPanel("pnlGrdBtns", 275, 116, 126, {sbExpQuery, sbExpRange, sbExpFilter, sbExpReset, sbExpAvg});
    sbEFireQuery = kit::toolButton(p, "sbEFireQuery", QString(), QIcon());
    pg.place(sbEFireQuery, 220, 145, 23, 22);
    // Out of the user's reach, but code can still get at the button through t.fireQuery.
    sbEFireQuery->hide();
    lblExpRange = pg.indicator("lblExpRange", QString(), 275, 150, 200);
    lblTotalExp = pg.label("lblTotalExp", QStringLiteral("Total Expenses:"), 421, 99, 12, true, 105);
    dbtTotExp = pg.figure("dbtTotExp", 421, 116, 105, 11);

    // The five widths set below add up to 420 of the 524, which leaves about 104 for Notes at
    // design size.
    dbgExpenses = pg.add<DbGrid>("dbgExpenses", 1, 168, 524, 173);
    // The category column has no title of its own: the field name shows.
    // Widths leave the notes the rest of the grid.
    dbgExpenses->setColumns({{"EDate", "Date", 70}, {"PaidTo", "Paid To", 96}, {"Catagory", "", 86},
                             {"EAmount", "Amount", 68}, {"TypeOfPayment", "Type of Payment", 100}, {"Notes", "Notes"}});
    sbExpenses = pg.statusBar("sbExpenses", 1, 343);

    // Each call puts its second control right after its first, so the calls must stay a chain, run
    // from front to back.
    setTabOrder(dbnExpenses, dbdeExpense);
    setTabOrder(dbdeExpense, dbcbECatagory);
    setTabOrder(dbcbECatagory, dbcbEPaidTo);
    setTabOrder(dbcbEPaidTo, dbeEAmount);
    setTabOrder(dbeEAmount, dbcbType);
    setTabOrder(dbcbType, dbmExpense);
    setTabOrder(dbmExpense, dbgExpenses);

    LedgerTab& t = tabs_[Ledger::Expenses];
    t.page = tsExpenses;
    t.navigator = dbnExpenses;
    t.grid = dbgExpenses;
    t.tools = pnlGrdBtns;
    t.recNo = lblERecNo;
    t.mode = lblExpMode;
    t.filtered = lblExpIsFlt;
    t.range = lblExpRange;
    t.total = dbtTotExp;
    t.totalCaption = lblTotalExp;
    // Copied while the label still has its first text, so the plain caption stays known if the
    // label is changed later.
    t.totalCaptionText = lblTotalExp->text();
    t.query = sbExpQuery;
    t.fireQuery = sbEFireQuery;
    t.rangeButton = sbExpRange;
    t.filterButton = sbExpFilter;
    t.resetButton = sbExpReset;
    t.status = sbExpenses;
    // The amount is a DBEdit and is not in this list, though its field is bound below; the other
    // two tabs leave their DBEdits out as well.
    t.entryControls = {dbcbECatagory, dbdeExpense, dbcbEPaidTo, dbcbType, dbmExpense};
    t.addFields({
        {dbdeExpense->link(), "EDate"},   {dbcbECatagory->link(), "Catagory"},  {dbcbEPaidTo->link(), "PaidTo"},
        {dbeEAmount->link(), "EAmount"},  {dbcbType->link(), "TypeOfPayment"}, {dbmExpense->link(), "Notes"}});
    // The total reads a summed column, not a field of one expense record, so its link is named
    // here and kept out of addFields.
    dbtTotExp->link()->setFieldName(QStringLiteral("Sum Of EAmount"));
}

}  // namespace qf
