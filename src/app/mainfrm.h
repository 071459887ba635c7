#pragma once
// The main window: tool bar, menu, a tab per ledger and the charts tab.
//
// Its members are defined in src/app only: app/mainfrm.cpp builds the window
// and keeps the ledger tabs' labels, colours, figures and navigators;
// app/mainfrm_<ledger>.cpp lays out each ledger tab; app/mainfrm_picklists.cpp
// runs the learning pick lists. The window names no subsystem: each one
// (queries, charts, reports, close-out, exchange, backups, password) is an
// object of its own folder, made by the program after the window, that
// connects its handlers to the buttons and actions below and works through
// the public members of this class (see app/commands.h).

#include <QMainWindow>

#include "store/qvldm.h"
#include "ui/dbcontrols.h"

class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class QFrame;

namespace qf {

class DbGrid;
namespace kit {
class DesignPage;
}

// One ledger tab's controls, gathered once so that code working on "the
// ledger l" looks them up instead of choosing among three named members.
struct LedgerTab {
    Ledger ledger;
    QWidget* page = nullptr;         // tsIncome, tsExpenses, tsSavings
    DBNavigator* navigator = nullptr;
    DbGrid* grid = nullptr;
    QFrame* tools = nullptr;         // the tool-button panel
    QLabel* recNo = nullptr;
    QLabel* mode = nullptr;
    QLabel* filtered = nullptr;
    QLabel* range = nullptr;
    DBText* total = nullptr;         // the figure filters, ranges and queries re-point
    QLabel* totalCaption = nullptr;  // expenses: a filter writes its value here
    QString totalCaptionText = {};
    QToolButton* query = nullptr;
    QToolButton* fireQuery = nullptr;  // hidden; clicked when a query result is shown
    DBText* secondTotal = nullptr;   // income: the deductions beside the net amount
    QString secondTotalField = {};   // the field it reads in every totals query
    QToolButton* rangeButton = nullptr;
    QToolButton* filterButton = nullptr;
    QToolButton* resetButton = nullptr;
    QList<QWidget*> recordFigures = {};  // the current record's figures, hidden in query mode
    QLabel* queryNote = nullptr;         // says so meanwhile
    QStatusBar* status = nullptr;
    QList<FieldLink*> fields = {};     // every entry control's link
    QList<QWidget*> entryControls = {};  // entry controls other than the edit boxes

    // Names the field each entry control shows and gathers its link.
    void addFields(std::initializer_list<std::pair<FieldLink*, const char*>> links)
    {
        for (const auto& [link, field] : links) {
            link->setFieldName(QString::fromLatin1(field));
            fields << link;
        }
    }
};

class TfrmMain : public QMainWindow, public LedgerLabels {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Binds the data-aware controls to the data module's data sources.
    void bindData(TdmQVL* dm);
    TdmQVL* dm() const { return dm_; }
    const LedgerTab& tab(Ledger l) const { return tabs_[l]; }
    // The ledger tab showing, if a ledger's tab shows.
    const LedgerTab* shownLedgerTab() const;

    void setRecNoText(Ledger l, const QString& text) override;
    void setModeText(Ledger l, const QString& text) override;
    void notice(const QString& text) override;

    // What the subsystems change on a tab. The entry controls, grid and
    // navigator show ds; the tab's figures read a filter's, range's or
    // query's totals, or the ledger's own.
    void bindLedgerControls(Ledger l, DataSource* ds);
    void showTotals(Ledger l, DataSource* totals);
    void showLedgerTotals(Ledger l);
    void showRecordFigures(Ledger l, bool on);  // hidden while a query result shows
    void UpdateRecNoLbls();
    // After tables were closed and opened behind the tabs' backs (Open Table,
    // close-out): each tab's labels, colours and buttons follow its table.
    void followTables();
    // Work that closes and reopens the ledgers (close-out, restore): under
    // the wait cursor, the tabs following the tables afterwards whatever
    // happened; false, having shown the error, when it failed.
    bool reopeningLedgers(const std::function<void()>& work);

    static QSize designPageSize() { return QSize(528, 366); }

    // Before anything that would drop a record being typed (leaving the
    // program, close-out, Open Table): a record with changes is posted or
    // cancelled as the user says; false when the user cancels or the post
    // fails, and the record then stays on screen.
    bool settleEdits();

    // Controls that tests and tool windows reach by name.
    QToolButton* sbGridHide;
    QToolButton* sbPrintRpt;
    QToolButton* sbHelp;
    QAction* Exit1;
    QAction* OpenTable1;
    QAction* Export1;
    QAction* ImportStatement1;
    QAction* RestoreBackup1;
    QAction* CloseOutTheYear1;
    QAction* SetPassword1;
    QAction* RecurringRecords1;
    QAction* Budgets1;
    QAction* Contents1;
    QTabWidget* PageControl1;
    QWidget* tsIncome;
    QWidget* tsExpenses;
    QWidget* tsSavings;
    QWidget* tsCharts;

    QWidget* pnlIncome;
    QLabel* lblINA;
    DBNavigator* dbnIncome;
    DBDateEdit* dbdeIncome;
    DBComboBox* dbcbIncSource;
    DBEdit *dbeIGrossAmt, *dbeFICA, *dbeMedicade, *dbeFedTax, *dbeStateTax, *dbeLocalTax, *dbeOtherDed;
    DBMemo* dbmIncNotes;
    DBText *dbtCTotDed, *dbtTranTotNetAmt, *dbtYTDTotDed, *dbtYTDNetAmt;
    QToolButton *sbIncQuery, *sbIncReset;
    DbGrid* dbgIncome;

    QLabel *lblExpIsFlt, *lblExpRange, *lblTotalExp;
    QLabel* lblBudget;  // the current record's category against its budget this month
    DBNavigator* dbnExpenses;
    DBDateEdit* dbdeExpense;
    DBComboBox *dbcbECatagory, *dbcbEPaidTo, *dbcbType;
    DBEdit* dbeEAmount;
    DBMemo* dbmExpense;
    QToolButton *sbExpQuery, *sbExpRange, *sbExpFilter, *sbExpReset, *sbExpAvg;
    DBText* dbtTotExp;
    DbGrid* dbgExpenses;

    QLabel* lblSGrdCtrls;
    DBDateEdit* dbdeSavings;
    DBComboBox *dbcbSSource, *dbcbSInstitution;
    DBEdit *dbeSAmount, *dbeSInterestRate;
    DBMemo* dbmSNotes;
    QToolButton* sbSFilter;
    DBText* dbtTotDeposits;
    DbGrid* dbgSavings;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // Handlers: shell (app/mainfrm.cpp)
    void sbCloseClick();
    void Contents1Click();
    void sbExpCalculatorClick();
    void sbGridHideClick();
    void About1Click();
    void DisableBtns(QWidget* panel);
    void EnableBtns(QWidget* panel);
    void dbnIncomeClick(DBNavigator::Button b);
    void dbnExpensesClick(DBNavigator::Button b);
    void dbnSavingsClick(DBNavigator::Button b);
    void tsIncomeShow();
    void tsExpensesShow();
    void tsSavingsShow();
    // Pick lists (app/mainfrm_picklists.cpp)
    void AddStrings(DBComboBox* box);
    void dbcbECatagoryEnter();
    void dbcbEPaidToEnter();
    void dbcbIncSourceEnter();
    void dbcbSSourceEnter();
    void dbcbSInstitutionEnter();
    void buildToolBarAndMenu();
    void buildIncomeTab();
    void buildExpensesTab();
    void buildSavingsTab();
    void bindLedger(Ledger l);
    void wirePickLists();
    void loadPickList(DBComboBox* box, const QString& file);
    QToolButton* calculatorButton(kit::DesignPage& page, const char* name, int x, int y, bool hint);
    void colourEntryControls(Ledger l, bool white);
    void navigatorClicked(Ledger l, DBNavigator::Button b);

    QToolBar* tbMain;
    QToolButton* sbClose;
    QMenuBar* mmFrmMain;
    QAction* SystemDates1;  // dates in the system's short format
    QAction* About1;

    // Income tab
    QLabel *lblIRecNo, *lblIncMode, *lblTransDate, *lblIncSrc, *lblIgrossAmt, *lblIncNotes, *lblDeductions;
    QLabel *lblFICA, *lblMedicade, *lblFedTax, *lblStateTax, *lblLocalTax, *lblOtherDed;
    QLabel *lblTransTotals, *lblTranTotDed, *lblTranNetAmt, *lblIncIsFlt, *lblIgrdControl, *lblRange;
    QLabel *lblYTDTotals, *lblYTDTotDed, *lblYTDTNetAmt;
    QToolButton* sbIncomeCalculator;
    QFrame* pnlBtnsInc;
    QToolButton *sbIncRange, *sbFilterInc, *sbIFireQuery;
    QStatusBar* sbIncome;

    // Expenses tab
    QWidget* pnlExpenses;
    QLabel *lblERecNo, *lblExpMode, *lblEDate, *lblECatagory, *lblEPaidTo, *lblEAmount, *lblType, *lblNotes;
    QLabel* lblGrdControls;
    QToolButton* sbExpCalculator;
    QFrame* pnlGrdBtns;
    QToolButton* sbEFireQuery;
    QStatusBar* sbExpenses;

    // Savings tab
    QLabel *lblSRecNo, *lblSavMode, *lblSDate, *lblSSource, *lblSAmount, *lblSInstitution, *lblInterestRate;
    QLabel *lblSNotes, *lblSFilter, *lblSRange, *lblTotDeposits;
    DBNavigator* dbnSavings;
    QToolButton* sbSCalculator;
    QFrame* pnlSGrdBtns;
    QToolButton *sbSQuery, *sbSRange, *sbSReset, *sbSFireQuery;
    QStatusBar* sbSavings;

    PerLedger<LedgerTab> tabs_ = [] {
        PerLedger<LedgerTab> t;
        for (Ledger l : kLedgers) t[l].ledger = l;
        return t;
    }();
    TdmQVL* dm_ = nullptr;
    QSize designWindow_;
    bool sized_ = false;
};

extern TfrmMain* frmMain;

// Pictures of the tool-panel buttons.
QIcon queryIcon(QWidget* w);
QIcon rangeIcon(QWidget* w);
QIcon filterIcon(QWidget* w);
QIcon resetIcon(QWidget* w);

// The calculator programs tried in turn, first installed one wins.
QStringList calculatorPrograms();

}  // namespace qf
