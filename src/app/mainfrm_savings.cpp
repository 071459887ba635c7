// The Savings tab of the main window; its controls sit directly on the tab.

#include <QFrame>
#include <QLabel>
#include <QStatusBar>
#include <QToolButton>

#include "dbgrid.h"
#include "elastic.h"
#include "mainfrm.h"

namespace qf {

void TfrmMain::buildSavingsTab()
{
    QWidget* p = tsSavings;
    auto* e = new Elastic(p, designPageSize());

    lblSRecNo = label(e, p, "lblSRecNo", QStringLiteral("lblSRecNo"), 5, 8, 11, true, 136);
    lblSavMode = label(e, p, "lblSavMode", QString(), 5, 26, 13, true, 130);
    {
        QPalette pal = lblSavMode->palette();
        pal.setColor(QPalette::WindowText, Qt::red);
        lblSavMode->setPalette(pal);
    }
    dbnSavings = navigator(e, p, "dbnSavings", 143, 8);
    sbSCalculator = calculatorButton(e, p, "sbSCalculator", 400, 8, false);

    lblSDate = label(e, p, "lblSDate", QStringLiteral("Date:"), 5, 46);
    dbdeSavings = new DBDateEdit(p);
    dbdeSavings->setObjectName(QStringLiteral("dbdeSavings"));
    dbdeSavings->setFillToday(true);
    setHint(dbdeSavings, QStringLiteral("Date of deposit"));
    e->place(dbdeSavings, 5, 62, 106, 21);
    lblSSource = label(e, p, "lblSSource", QStringLiteral("Source:"), 120, 46);
    dbcbSSource = new DBComboBox(p);
    dbcbSSource->setObjectName(QStringLiteral("dbcbSSource"));
    dbcbSSource->setSorted(true);
    dbcbSSource->setMaxVisibleItems(8);
    setHint(dbcbSSource, QStringLiteral("Source of deposit"));
    e->place(dbcbSSource, 120, 62, 100, 22);
    lblSAmount = label(e, p, "lblSAmount", QStringLiteral("Amount:"), 228, 46);
    dbeSAmount = new DBEdit(p);
    dbeSAmount->setObjectName(QStringLiteral("dbeSAmount"));
    setHint(dbeSAmount, QStringLiteral("Amount of deposit"));
    e->place(dbeSAmount, 228, 62, 75, 22);
    lblSInstitution = label(e, p, "lblSInstitution", QStringLiteral("Institution:"), 311, 46);
    dbcbSInstitution = new DBComboBox(p);
    dbcbSInstitution->setObjectName(QStringLiteral("dbcbSInstitution"));
    dbcbSInstitution->setMaxVisibleItems(8);
    setHint(dbcbSInstitution, QStringLiteral("Name of institution"));
    e->place(dbcbSInstitution, 311, 62, 100, 22);
    lblInterestRate = label(e, p, "lblInterestRate", QStringLiteral("Interest Rate:"), 418, 46);
    dbeSInterestRate = new DBEdit(p);
    dbeSInterestRate->setObjectName(QStringLiteral("dbeSInterestRate"));
    e->place(dbeSInterestRate, 418, 62, 100, 22);
    lblSNotes = label(e, p, "lblSNotes", QStringLiteral("Notes:"), 5, 88);
    dbmSNotes = new DBMemo(p);
    dbmSNotes->setObjectName(QStringLiteral("dbmSNotes"));
    e->place(dbmSNotes, 5, 104, 249, 41);

    lblSFilter = indicator(e, p, "lblSFilter", QString(), 264, 86, 150);
    lblSGrdCtrls = label(e, p, "lblSGrdCtrls", QStringLiteral("Manulipate Data:"), 264, 100);
    sbSQuery = toolButton(p, "sbSQuery", QStringLiteral("Query data"), queryIcon(this));
    sbSRange = toolButton(p, "sbSRange", QStringLiteral("Set savings range"), rangeIcon(this));
    sbSFilter = toolButton(p, "sbSFilter", QStringLiteral("Filter data"), filterIcon(this));
    sbSReset = toolButton(p, "sbSReset", QStringLiteral("Reset data"), resetIcon(this));
    pnlSGrdBtns = buttonPanel(e, p, "pnlSGrdBtns", 264, 116, 103, {sbSQuery, sbSRange, sbSFilter, sbSReset});
    sbSFireQuery = toolButton(p, "sbSFireQuery", QString(), QIcon());
    e->place(sbSFireQuery, 370, 90, 23, 22);
    sbSFireQuery->hide();
    lblSRange = indicator(e, p, "lblSRange", QString(), 264, 150, 200);
    lblTotDeposits = label(e, p, "lblTotDeposits", QStringLiteral("Total Deposits:"), 421, 99);
    dbtTotDeposits = new DBText(p);
    dbtTotDeposits->setObjectName(QStringLiteral("dbtTotDeposits"));
    {
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(12);
        f.setBold(true);
        dbtTotDeposits->setFont(f);
    }
    e->place(dbtTotDeposits, 421, 116, 105, 17);

    dbgSavings = new DbGrid(p);
    dbgSavings->setObjectName(QStringLiteral("dbgSavings"));
    dbgSavings->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
    e->place(dbgSavings, -4, 170, 524, 176);
    sbSavings = statusBar(e, p, "sbSavings", 0, 344);

    setTabOrder(dbnSavings, dbdeSavings);
    setTabOrder(dbdeSavings, dbcbSSource);
    setTabOrder(dbcbSSource, dbeSAmount);
    setTabOrder(dbeSAmount, dbcbSInstitution);
    setTabOrder(dbcbSInstitution, dbeSInterestRate);
    setTabOrder(dbeSInterestRate, dbmSNotes);
}

void TfrmMain::bindSavings()
{
    auto bind = [](FieldLink* l, DataSource* ds, const char* field) {
        l->setFieldName(QString::fromLatin1(field));
        l->setDataSource(ds);
    };
    DataSource* ds = dm_->dsSavings;
    dbnSavings->setDataSource(ds);
    bind(dbdeSavings->link(), ds, "SDate");
    bind(dbcbSSource->link(), ds, "SSource");
    bind(dbeSAmount->link(), ds, "SAmount");
    bind(dbcbSInstitution->link(), ds, "SInstitution");
    bind(dbeSInterestRate->link(), ds, "SInterestRate");
    bind(dbmSNotes->link(), ds, "SNotes");
    bind(dbtTotDeposits->link(), dm_->dsQSavings, "Sum Of SAmount");
    dbgSavings->setColumns({{"SDate", "Date", 62}, {"SSource", "Deposit Source", 91},
                            {"SAmount", "Deposit Amount", 96}, {"SInstitution", "Name of Institution", 108},
                            {"SNotes", "Notes", 44}});
    dbgSavings->setDataSource(ds);
}

}  // namespace qf
