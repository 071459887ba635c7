#pragma once
// The main window: tool bar, menu, a tab per ledger and the charts tab. Its
// members are defined across several files, one per tab.

#include <QMainWindow>

#include "store/qvldm.h"
#include "dbcontrols.h"

class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class QFrame;

namespace qf {

class ChartsTab;
class DbGrid;
class Elastic;

class TfrmMain : public QMainWindow, public LedgerLabels {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Binds the data-aware controls to the data module's data sources.
    void bindData(TdmQVL* dm);
    TdmQVL* dm() const { return dm_; }

    void setRecNoText(Ledger l, const QString& text) override;
    void setModeText(Ledger l, const QString& text) override;

    // Handlers
    void sbCloseClick();
    void Contents1Click();
    void sbExpCalculatorClick();
    void sbGridHideClick();
    void About1Click();
    void UpdateRecNoLbls();
    void DisableBtns(QWidget* panel);
    void EnableBtns(QWidget* panel);
    void dbnIncomeClick(DBNavigator::Button b);
    void dbnExpensesClick(DBNavigator::Button b);
    void dbnSavingsClick(DBNavigator::Button b);
    void tsIncomeShow();
    void tsExpensesShow();
    void tsSavingsShow();
    void AddStrings(DBComboBox* box);
    void dbcbECatagoryEnter();
    void dbcbEPaidToEnter();
    void dbcbIncSourceEnter();
    void dbcbSSourceEnter();
    void dbcbSInstitutionEnter();

    // Query tools: query windows, query mode and reset, filters, ranges
    void sbExpQueryClick();
    void sbIncQueryClick();
    void sbSQueryClick();
    void sbEFireQueryClick();
    void sbIFireQueryClick();
    void sbSFireQueryClick();
    void sbExpResetClick();
    void sbIncResetClick();
    void sbSResetClick();
    void sbExpFilterClick();
    void sbFilterIncClick();
    void sbSFilterClick();
    void sbExpRangeClick();
    void sbIncRangeClick();
    void sbSRangeClick();
    void sbExpAvgClick();

    // Charts tab
    void cbSeriesClick();
    void sbMovFor1Click();
    void sbMovBk1Click();
    void sbClearSeriesClick();
    void sbPrintChartClick();
    ChartsTab* charts() const { return charts_; }

    void SetPassword1Click();
    void CloseOutTheYear1Click();
    void OpenTable1Click();
    void sbPrintRptClick();
    // After a successful Find: the tab's controls show the result, then its totals.
    void showQueryResult(Ledger l);
    void applyFilter(Ledger l, const QString& value);
    void applyRange(Ledger l, const QDate& b, const QDate& e);
    void bindLedgerControls(Ledger l, DataSource* ds);

    // Tool bar and menu
    QToolBar* tbMain;
    QToolButton* sbClose;
    QToolButton* sbGridHide;
    QToolButton* sbPrintRpt;
    QToolButton* sbHelp;
    QMenuBar* mmFrmMain;
    QAction* Exit1;
    QAction* OpenTable1;
    QAction* CloseOutTheYear1;
    QAction* SetPassword1;
    QAction* About1;
    QAction* Contents1;
    QTabWidget* PageControl1;
    QWidget* tsIncome;
    QWidget* tsExpenses;
    QWidget* tsSavings;
    QWidget* tsCharts;

    // Income tab
    QWidget* pnlIncome;
    QLabel *lblIRecNo, *lblIncMode, *lblTransDate, *lblIncSrc, *lblIgrossAmt, *lblIncNotes, *lblDeductions;
    QLabel *lblFICA, *lblMedicade, *lblFedTax, *lblStateTax, *lblLocalTax, *lblOtherDed;
    QLabel *lblTransTotals, *lblTranTotDed, *lblTranNetAmt, *lblINA, *lblIncIsFlt, *lblIgrdControl, *lblRange;
    QLabel *lblYTDTotals, *lblYTDTotDed, *lblYTDTNetAmt;
    DBNavigator* dbnIncome;
    QToolButton* sbIncomeCalculator;
    DBDateEdit* dbdeIncome;
    DBComboBox* dbcbIncSource;
    DBEdit *dbeIGrossAmt, *dbeFICA, *dbeMedicade, *dbeFedTax, *dbeStateTax, *dbeLocalTax, *dbeOtherDed;
    DBMemo* dbmIncNotes;
    DBText *dbtCTotDed, *dbtTranTotNetAmt, *dbtYTDTotDed, *dbtYTDNetAmt;
    QFrame* pnlBtnsInc;
    QToolButton *sbIncQuery, *sbIncRange, *sbFilterInc, *sbIncReset, *sbIFireQuery;
    DbGrid* dbgIncome;
    QStatusBar* sbIncome;

    // Expenses tab
    QWidget* pnlExpenses;
    QLabel *lblERecNo, *lblExpMode, *lblEDate, *lblECatagory, *lblEPaidTo, *lblEAmount, *lblType, *lblNotes;
    QLabel *lblExpIsFlt, *lblGrdControls, *lblExpRange, *lblTotalExp;
    DBNavigator* dbnExpenses;
    QToolButton* sbExpCalculator;
    DBDateEdit* dbdeExpense;
    DBComboBox *dbcbECatagory, *dbcbEPaidTo, *dbcbType;
    DBEdit* dbeEAmount;
    DBMemo* dbmExpense;
    QFrame* pnlGrdBtns;
    QToolButton *sbExpQuery, *sbExpRange, *sbExpFilter, *sbExpReset, *sbExpAvg, *sbEFireQuery;
    DBText* dbtTotExp;
    DbGrid* dbgExpenses;
    QStatusBar* sbExpenses;

    // Savings tab
    QLabel *lblSRecNo, *lblSavMode, *lblSDate, *lblSSource, *lblSAmount, *lblSInstitution, *lblInterestRate;
    QLabel *lblSNotes, *lblSFilter, *lblSGrdCtrls, *lblSRange, *lblTotDeposits;
    DBNavigator* dbnSavings;
    QToolButton* sbSCalculator;
    DBDateEdit* dbdeSavings;
    DBComboBox *dbcbSSource, *dbcbSInstitution;
    DBEdit *dbeSAmount, *dbeSInterestRate;
    DBMemo* dbmSNotes;
    QFrame* pnlSGrdBtns;
    QToolButton *sbSQuery, *sbSRange, *sbSFilter, *sbSReset, *sbSFireQuery;
    DBText* dbtTotDeposits;
    DbGrid* dbgSavings;
    QStatusBar* sbSavings;

    static QSize designPageSize() { return QSize(528, 366); }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildToolBarAndMenu();
    void buildIncomeTab();
    void buildExpensesTab();
    void buildSavingsTab();
    void buildChartsTab();
    void bindCharts();
    void bindIncome();
    void bindExpenses();
    void bindSavings();
    void wirePickLists();
    void wireQueryTools();
    void resetExpenses();
    void resetIncome();
    void resetSavings();
    void resetTab(Ledger l);
    void loadPickList(DBComboBox* box, const QString& file);

    // Builders for the tab layouts, in design pixels.
    QLabel* label(Elastic* e, QWidget* parent, const char* name, const QString& text, int x, int y,
                  int px = 12, bool bold = true, int width = 0);
    QLabel* indicator(Elastic* e, QWidget* parent, const char* name, const QString& text, int x, int y, int width);
    QToolButton* toolButton(QWidget* parent, const char* name, const QString& hint, const QIcon& icon);
    QFrame* buttonPanel(Elastic* e, QWidget* parent, const char* name, int x, int y, int w,
                        std::initializer_list<QToolButton*> buttons);
    QStatusBar* statusBar(Elastic* e, QWidget* parent, const char* name, int x, int y);
    DBNavigator* navigator(Elastic* e, QWidget* parent, const char* name, int x, int y);
    QToolButton* calculatorButton(Elastic* e, QWidget* parent, const char* name, int x, int y, bool hint);
    void setHint(QWidget* w, const QString& hint);
    void colourEntryControls(Ledger l, bool white);
    QList<QWidget*> entryControls(Ledger l) const;
    void navigatorClicked(Ledger l, DBNavigator::Button b);

    TdmQVL* dm_ = nullptr;
    ChartsTab* charts_ = nullptr;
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
