#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
// The data module: owns the database, the tables, the queries and the data
// sources for the whole run. Windows reach the data only through it.

#include <QHash>
#include <QObject>
#include <functional>

#include "database.h"
#include "ledgers.h"
#include "datasource.h"
#include "query.h"
#include "tablefile.h"
#include "table.h"

namespace qf {

struct CheckStop;


// What the data module's handlers write into the main window.
class LedgerLabels {
public:
    virtual ~LedgerLabels() = default;
    virtual void setRecNoText(Ledger l, const QString& text) = 0;
    virtual void setModeText(Ledger l, const QString& text) = 0;
    // Something the user must know about their records (a repair, a ledger
    // that cannot be opened).
    virtual void notice(const QString& text) { (void)text; }
};

// How the start-up password is asked for.
class PasswordUi {
public:
    virtual ~PasswordUi() = default;
    // Asks once; text holds the previous answer and receives the new one.
    // A cancelled question leaves text as it was.
    virtual void ask(QString* text) = 0;
    virtual void tell(const QString& message) = 0;
    // The third wrong answer: the program is to end before anything shows.
    virtual void denied() = 0;
};

// How the data module reaches the stored start-up password. The program
// points it at the password store before the module is created, so that this
// floor includes nothing above it. Unset, no password is asked for.
struct PasswordHook {
    std::function<QString()> load;                                      // the stored value; empty: none
    std::function<bool(const QString& stored, const QString& answer)> verify;
    std::function<bool(const QString& stored)> isCurrent;               // false: an older form to replace
    std::function<void(const QString& answer)> store;                   // stores a password anew
};
void setPasswordHook(PasswordHook hook);

// One ledger as the data module holds it: its table, the data source the
// tab binds to, the query of its running total and the file it lives in.
struct LedgerData {
    Ledger ledger;
    Table* table;
    DataSource* source;
    Query* total;            // qTNetAmt, qSumExp, qSavings
    DataSource* totalSource;
    Query* queryResult;      // what a query window leaves on the tab: qITmp2, qEPdTo, qSavTmp
    DataSource* queryResultSource;
    QString fileName = {};        // "income.dat", "expense.dat", "saving.dat"
    QString title = {};           // how messages name it: Income, Expenses, Savings
    QString sqlName = {};         // how the totals' SQL names the table: Income, Expense, saving
    QString letter = {};          // archive prefix: i, e, s
    QString checkField = {};      // the money an archive or backup is checked by: IGAmount, EAmount, SAmount
    DataSource* secondTotalSource = nullptr;  // income: the deductions of the whole ledger
};

class TdmQVL : public QObject {
    Q_OBJECT
public:
    // Builds the components; dmQVLCreate() then runs the creation handler.
    explicit TdmQVL(const QString& programFolder, LedgerLabels* labels = nullptr, QObject* parent = nullptr);
    ~TdmQVL() override;

    void dmQVLCreate();

    void CreateTableE(const QString& folder);
    void CreateTableI(const QString& folder);
    void CreateTableS(const QString& folder);
    void CreateTableT(const QString& folder);
    void OpenTable(Table* table);
    // The full check of each open ledger, which the open leaves out so that
    // starting stays quick: in the background on a connection of its own
    // that takes no locks, or at once. What it finds is mended (heal).
    void checkLedgers(bool background);
    void checkLedger(Ledger l, bool background);
    // From now on a ledger opens without the structural check of every page;
    // instead the full check runs in the background each time one opens, and
    // its damage is mended as soon as it is found. Opening a big ledger then
    // costs no more than reading its order of records.
    void deferStructureChecks();
    // Mends a ledger the full check finds damaged: its indexes are rebuilt
    // when only they are wrong, otherwise it is repaired. The user is told.
    // `problem`: what a check already found, so that it is not looked for
    // again; `reindexTried`: rebuilding the indexes did not mend it.
    void heal(Ledger l, QString problem = {}, bool reindexTried = false);
    bool checking() const { return !checks_.isEmpty(); }
    // Tests: run on each background check's thread before it checks (it may
    // hold the check back), with the ledger's path.
    static void setCheckHook(std::function<void(const QString& path)> hook);
    // While long work writes the ledgers from another thread (an import),
    // mending that a check asks for waits until it is done. Counted.
    void holdLedgerWork(bool on);
    void CloseAllQuerys();
    void CloseAllTables();
    // Every table, query and other dataset closed: before ledger files are
    // moved, emptied or replaced.
    void closeEverything();
    // The three ledgers opened on their standard files, in the order
    // expenses, income, savings; all are tried, the first failure thrown.
    void openStandardLedgers();

    void LoadStoredPW();
    void DB1BeforeConnect(Database& db);

    void tblIncomeCalcFields(Dataset& ds);
    void tblIncomeBeforePost(Dataset& ds);
    void tblIncomeNewRecord(Dataset& ds);
    void tblExpensesNewRecord(Dataset& ds);
    void tblTmpDatCalcFields(Dataset& ds);
    void dsIncomeDataChange(int field);
    void dsExpensesDataChange(int field);
    void dsSavingsDataChange(int field);
    void dsQITmp2DataChange(int field);
    void dsQEPdToDataChange(int field);
    void dsQSavTmpDataChange(int field);

    const LedgerData& ledger(Ledger l) const { return ledgers_[l]; }

    // Whether a ledger tab shows the result of a query window.
    void setQueryMode(Ledger l, bool on);
    bool queryMode(Ledger l) const { return queryMode_[l]; }

    QString programFolder() const { return folder_; }
    void setLabels(LedgerLabels* l) { labels_ = l; }
    void setPasswordUi(PasswordUi* ui) { pwUi_ = ui; }
    bool accessDenied() const { return denied_; }
    bool passwordSet() const { return !StoredPW.isEmpty(); }
    const TableDef* layoutFor(Table* t) const;  // for repairs of a ledger or its archives

    DataSource* dataSource(const QString& name) const;
    Dataset* dataSet(const QString& name) const;
    QList<Query*> queries() const { return queries_; }

    Database* DB1;
    Table* tblIncome;
    Table* tblExpenses;
    Table* tblSavings;
    Table* tblTmpResults;
    Table* tblTmpDat;

    Query* qIDedTot;
    Query* qTNetAmt;
    Query* qSumExp;
    Query* qSavings;
    Query* qETmp;
    Query* qETmp2;
    Query* qEPdTo;
    Query* qITmp;
    Query* qITmp2;
    Query* qSavTmp;
    Query* qTmpResults;
    Query* qTmpEResults;
    Query* qTmpIResults;
    Query* qRBI;
    Query* qRBE;
    Query* qIG;
    Query* qET;

    DataSource* dsIncome;
    DataSource* dsExpenses;
    DataSource* dsSavings;
    DataSource* dsIQDedTot;
    DataSource* dsQTNetAmt;
    DataSource* dsQSumExp;
    DataSource* dsQSavings;
    DataSource* dsQETmp;
    DataSource* dsQETmp2;
    DataSource* dsQEPdTo;
    DataSource* dsQITmp;
    DataSource* dsQITmp2;
    DataSource* dsQSavTmp;
    DataSource* dsTmpResults;
    DataSource* dsQTmpResults;
    DataSource* dsQTmpEResults;
    DataSource* dsQTmpIResults;
    DataSource* dsTmpDat;
    DataSource* dsQRBI;
    DataSource* dsQRBE;
    DataSource* dsQIG;
    DataSource* dsQET;

private:
    Query* makeQuery(const char* name, DataSource* master, const QStringList& sql);
    DataSource* makeSource(const char* name, Dataset* ds);
    void createTable(const QString& folder, const QString& file, const TableDef& def, const tablefile::LayoutSteps& steps = {});
    void createLedgerTable(const QString& folder, Ledger l);
    void ledgerChanged(Ledger l, Table* t, Query* total);
    QString describe(const Table* t) const;
    void repairAndTell(Table* t);
    static void rerun(Query* q);

    QString folder_;
    LedgerLabels* labels_;
    PasswordUi* pwUi_ = nullptr;
    // While the ledgers open at start: the read-only ones, told together.
    std::optional<QList<std::pair<QString, QString>>> readOnlyNotes_;
    bool denied_ = false;
    QString StoredPW;  // the stored value (a hash); empty: no password
    QList<Query*> queries_;
    mutable QHash<Table*, TableDef> layouts_;
    PerLedger<bool> queryMode_{};
    PerLedger<LedgerData> ledgers_{};
    QList<class QThread*> checks_;
    bool deferred_ = false;  // deferStructureChecks
    std::shared_ptr<CheckStop> stopChecks_;
    // A check whose file was written to while it read is made again later,
    // a few times at most.
    static constexpr int kMaxRechecks = 20, kRecheckAfterMs = 3000;
    std::array<int, std::size(kLedgers)> rechecks_{};
    int ledgerWorkHeld_ = 0;  // tells full checks still running to stop
    QHash<QString, QString> notCreated_;  // ledger path -> why it could not be created
};

extern TdmQVL* dmQVL;

}  // namespace qf
