#pragma once
// Importing a statement: each line becomes the record it will be stored
// as (a plan, which the window shows and the user may tick or untick),
// duplicates are found, and the ticked records are stored in one
// transaction across the ledgers, all or none.

#include <QHash>
#include <QString>
#include <functional>

#include "statement.h"

namespace qf {

enum class Ledger;
class TdmQVL;

namespace exchange {

// Where a statement's money goes: money out to the expense ledger (or
// nowhere), money in to income, savings or nowhere.
enum class Credits { Income, Savings, Skip };

struct ImportChoices {
    bool debits = true;            // money out becomes expenses
    Credits credits = Credits::Skip;
    QString category;              // for money out the file gives no category for, and no earlier record of its payee
    QString type = QStringLiteral("Cash");  // how it was paid, where no check number says "Check"
    bool uncategorised = false;    // such money out may stay without a category (the window asks for one on Import)
};

struct PlannedRecord {
    Ledger ledger;
    FieldValues values;               // the stored fields by name
    bool tick = true;
    QString duplicate;                // why it is taken for a duplicate; empty when it is not
    int line = 0;                     // where it is in the file
    QString id;                       // the bank's transaction id, remembered once imported
    bool transfer = false;            // to or from another account ([Checking]): shown so, and can be left out
};

struct Plan {
    QList<PlannedRecord> rows;
    int leftOut = 0;                  // lines whose kind of money was chosen to be left out
    QStringList leftOutOfFile;        // what the file held that the ledgers cannot (Statement::leftOut)
    QStringList warnings;             // what the reader saw that the user should check (Statement::warnings)
};

// Where each ledger's file is (absent: that ledger is not imported into).
using LedgerPaths = QHash<int, QString>;  // by int(Ledger)

// Which fields of a ledger's records an import fills with a line's date,
// amount, payee or source, category (or institution), payment type and
// notes; null where the ledger has no such field.
struct LedgerShape {
    const char *date, *amount, *payee, *category, *type, *notes;
};
LedgerShape shapeOf(Ledger l);

// The files of the data module's three ledgers.
LedgerPaths ledgerPaths(const TdmQVL& dm);

// Every line as it will be stored; duplicates (already in the ledger with
// the same date, amount and payee; earlier in the file; or a transaction id
// imported before) are unticked, and so are possible ones (a ledger record
// of that date and amount under another payee, named in `duplicate`).
// Money out the file gives no category for takes the category its payee's
// latest ledger record has, or the default. Throws StatementError when a line cannot
// be stored as asked (no category for an expense, and no default); Stopped
// when progress says so.
Plan plan(const Statement& s, const ImportChoices& how, const LedgerPaths& paths, const Progress& progress = {});

struct ImportResult {
    int imported = 0;
    int skipped = 0;                  // duplicates left unticked
    bool cancelled = false;
    QStringList leftOutOfFile;        // told with the summary
    QStringList warnings;
};

// The columns a user chose for CSV files with this header, remembered in
// the program's settings; nothing when none were.
std::optional<CsvColumns> rememberedColumns(const QStringList& header);
void rememberColumns(const QStringList& header, const CsvColumns& columns);

// An expense with no category yet (none may be stored so), and how many
// ticked ones a plan holds.
bool lacksCategory(const PlannedRecord& r);
int uncategorised(const Plan& p);

// What plan() throws for money out that has no category from anywhere and
// may not stay without one: the caller says how to give one.
class MissingCategory : public StatementError {
public:
    using StatementError::StatementError;
};

// Stores the ticked records in one transaction over every ledger they go
// to; progress(done, total) returning false cancels and stores nothing.
// Throws with the reason on failure, having stored nothing.
ImportResult commit(const Plan& p, const LedgerPaths& paths, const std::function<bool(int, int)>& progress = {});

// After a commit: the data module's ledgers show the new records, and
// their totals count them.
void showImported(TdmQVL& dm);

// "N records imported, M duplicates skipped", and what the file held that
// was left out.
QString summary(const ImportResult& r);

// Adds the plan's new payees, categories and sources to the pick-list files
// of the program folder.
void learnPickLists(const Plan& p, const QString& folder);

}  // namespace exchange
}  // namespace qf
