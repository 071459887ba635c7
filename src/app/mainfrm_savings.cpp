// The Savings tab of the main window; its controls sit directly on the tab.

#include <QFrame>
#include <QLabel>
#include <QStatusBar>
#include <QToolButton>

#include "mainfrm.h"
#include "ui/dbgrid.h"
#include "ui/kit.h"

namespace qf {

// Builds the savings entry page straight on tsSavings, with no panel or layout between, and fills
// in the LedgerTab entry for Ledger::Savings. As on the other ledger pages the controls come
// first, then the tab order, then the entry that holds their pointers and field links. Both combo
// boxes learn new entries: wirePickLists connects them once they exist, and AddStrings later finds
// their files through the fields bound here. Changing a field name therefore affects the stored
// data shown and the pick list used.
void TfrmMain::buildSavingsTab()
{
    kit::DesignPage pg(tsSavings, designPageSize());

    lblSRecNo = pg.label("lblSRecNo", QStringLiteral("lblSRecNo"), 5, 8, 11, true, 136);
    lblSavMode = pg.modeLabel("lblSavMode", 5, 26);
    dbnSavings = pg.navigator("dbnSavings", 143, 8);
    sbSCalculator = calculatorButton(pg, "sbSCalculator", 400, 8, false);

    lblSDate = pg.label("lblSDate", QStringLiteral("Date:"), 5, 46);
    dbdeSavings = pg.add<DBDateEdit>("dbdeSavings", 5, 62, 106, 21);
    dbdeSavings->setFillToday(true);
    kit::setHint(dbdeSavings, QStringLiteral("Date of deposit"));
    lblSSource = pg.label("lblSSource", QStringLiteral("Source:"), 120, 46);
    dbcbSSource = pg.add<DBComboBox>("dbcbSSource", 120, 62, 100, 22);
    // Only the source list is set to sort; the institution box below keeps the control's default.
    dbcbSSource->setSorted(true);
    dbcbSSource->setMaxVisibleItems(8);
    kit::setHint(dbcbSSource, QStringLiteral("Source of deposit"));
    lblSAmount = pg.label("lblSAmount", QStringLiteral("Amount:"), 228, 46);
    dbeSAmount = pg.add<DBEdit>("dbeSAmount", 228, 62, 75, 22);
    kit::setHint(dbeSAmount, QStringLiteral("Amount of deposit"));
    lblSInstitution = pg.label("lblSInstitution", QStringLiteral("Institution:"), 311, 46);
    dbcbSInstitution = pg.add<DBComboBox>("dbcbSInstitution", 311, 62, 100, 22);
    dbcbSInstitution->setMaxVisibleItems(8);
    kit::setHint(dbcbSInstitution, QStringLiteral("Name of institution"));
    lblInterestRate = pg.label("lblInterestRate", QStringLiteral("Interest Rate:"), 418, 46);
    dbeSInterestRate = pg.add<DBEdit>("dbeSInterestRate", 418, 62, 100, 22);
    lblSNotes = pg.label("lblSNotes", QStringLiteral("Notes:"), 5, 88);
    dbmSNotes = pg.add<DBMemo>("dbmSNotes", 5, 104, 249, 41);

    // Starts without text, unlike the "Filtered" labels of the other two pages, so whatever shows
    // it has to supply the words.
    lblSFilter = pg.indicator("lblSFilter", QString(), 264, 86, 150);
    lblSGrdCtrls = pg.label("lblSGrdCtrls", QStringLiteral("Manulipate Data:"), 264, 100);
    QWidget* p = tsSavings;
    sbSQuery = kit::toolButton(p, "sbSQuery", QStringLiteral("Query data"), queryIcon(this));
    sbSRange = kit::toolButton(p, "sbSRange", QStringLiteral("Set savings range"), rangeIcon(this));
    sbSFilter = kit::toolButton(p, "sbSFilter", QStringLiteral("Filter data"), filterIcon(this));
    sbSReset = kit::toolButton(p, "sbSReset", QStringLiteral("Reset data"), resetIcon(this));
    // Four buttons, so the same width of 103 as on the Income page.
    pnlSGrdBtns = pg.buttonPanel("pnlSGrdBtns", 264, 116, 103, {sbSQuery, sbSRange, sbSFilter, sbSReset});
    sbSFireQuery = kit::toolButton(p, "sbSFireQuery", QString(), QIcon());
    pg.place(sbSFireQuery, 370, 90, 23, 22);
    // Stays hidden; t.fireQuery below is the way to it.
    sbSFireQuery->hide();
    lblSRange = pg.indicator("lblSRange", QString(), 264, 150, 200);
    lblTotDeposits = pg.label("lblTotDeposits", QStringLiteral("Total Deposits:"), 421, 99);
    dbtTotDeposits = pg.figure("dbtTotDeposits", 421, 116, 105, 12);

    dbgSavings = pg.add<DbGrid>("dbgSavings", -4, 170, 524, 176);
    dbgSavings->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
    // The interest rate has no column here, so the entry box above is where this page shows it.
    dbgSavings->setColumns({{"SDate", "Date", 62}, {"SSource", "Deposit Source", 91},
                            {"SAmount", "Deposit Amount", 96}, {"SInstitution", "Name of Institution", 108},
                            {"SNotes", "Notes", 44}});
    sbSavings = pg.statusBar("sbSavings", 0, 344);

    // The chain stops at the notes, since a grid that takes focus by click alone cannot be reached
    // with Tab. Each call starts from the control the last one ended on, and that order has to be
    // kept.
    setTabOrder(dbnSavings, dbdeSavings);
    setTabOrder(dbdeSavings, dbcbSSource);
    setTabOrder(dbcbSSource, dbeSAmount);
    setTabOrder(dbeSAmount, dbcbSInstitution);
    setTabOrder(dbcbSInstitution, dbeSInterestRate);
    setTabOrder(dbeSInterestRate, dbmSNotes);

    // A reference into tabs_, so the lines below write to the window's own entry and not to a
    // copy.
    LedgerTab& t = tabs_[Ledger::Savings];
    t.page = tsSavings;
    t.navigator = dbnSavings;
    t.grid = dbgSavings;
    t.tools = pnlSGrdBtns;
    t.recNo = lblSRecNo;
    t.mode = lblSavMode;
    t.filtered = lblSFilter;
    t.range = lblSRange;
    t.total = dbtTotDeposits;
    t.query = sbSQuery;
    t.fireQuery = sbSFireQuery;
    t.rangeButton = sbSRange;
    t.filterButton = sbSFilter;
    t.resetButton = sbSReset;
    t.status = sbSavings;
    // The amount and the interest rate, both DBEdits, are not listed, but they are bound as fields
    // below like the rest.
    t.entryControls = {dbdeSavings, dbcbSSource, dbcbSInstitution, dbmSNotes};
    // Each link is paired with the table field it shows and edits. SInterestRate is bound here
    // even though the grid leaves it out, so the rate still follows the current record.
    t.addFields({
        {dbdeSavings->link(), "SDate"},           {dbcbSSource->link(), "SSource"},
        {dbeSAmount->link(), "SAmount"},          {dbcbSInstitution->link(), "SInstitution"},
        {dbeSInterestRate->link(), "SInterestRate"}, {dbmSNotes->link(), "SNotes"}});
    // Names the summed column, which no single deposit record holds, so this link is set apart
    // from the entry fields above.
    dbtTotDeposits->link()->setFieldName(QStringLiteral("Sum Of SAmount"));
}

}  // namespace qf
