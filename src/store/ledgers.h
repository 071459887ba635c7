#pragma once
// Everything the program knows about each ledger that is not an object of
// the data module, in one table. Subsystems look a ledger up here instead of
// choosing among the three themselves; a fourth ledger is a fourth row (see
// "Add a ledger" in docs/HACKING.md).

#include <QList>
#include <array>
#include <cstddef>

#include "fields.h"
#include "tablefile.h"

namespace qf {

enum class Ledger { Income, Expenses, Savings };

inline constexpr std::array kLedgers{Ledger::Income, Ledger::Expenses, Ledger::Savings};
inline constexpr std::size_t kLedgerCount = kLedgers.size();

// One value per ledger, indexed by the ledger: perLedger[l].
template <class T>
struct PerLedger : std::array<T, kLedgerCount> {
    using std::array<T, kLedgerCount>::operator[];
    T& operator[](Ledger l) { return (*this)[std::size_t(l)]; }
    const T& operator[](Ledger l) const { return (*this)[std::size_t(l)]; }
};

// A field whose entries the user picks from a list kept in a text file.
struct PickListFact {
    const char* field = nullptr;
    const char* file = nullptr;
};

struct LedgerFacts {
    Ledger ledger;
    const char* file;           // "income.dat": the ledger's table file
    const char* letter;         // "i": the archive's prefix
    const char* title;          // "Income": how messages name it
    const char* sqlName;        // "Income": how the totals' SQL names the table
    const char* commandName;    // "income": how the command line names it
    const char* dateField;      // "IDate"
    const char* dateIndex;      // "fbdate"
    const char* checkField;     // "IGAmount": the money an archive or backup is checked by
    const char* totalField;     // "ITotNetAmt": the money the tab's total adds up
    const char* secondTotalField;  // "ITotDed": a second figure beside it, or none
    const char* filterField;    // "ISource": what Filter chooses
    const char* filterParam;    // "Isrc": the parameter the filter's total binds
    const char* payeeField;     // "ISource": who paid or was paid
    const char* categoryField;  // "Catagory", "SInstitution", or none
    const char* typeField;      // "TypeOfPayment", or none
    const char* notesField;     // "INotes"
    bool moneyOut;              // its amounts leave the household
    std::array<PickListFact, 2> pickLists;  // the fields with learning pick lists
    TableDef (*layout)();       // the table's definition (version 1 of its layout)
    tablefile::LayoutSteps (*steps)();  // the steps from there to its latest layout
    QList<FieldDef> (*declared)();  // the fields the ledger's table requires, or none
};

const LedgerFacts& facts(Ledger l);

// Files kept beside the ledgers, backed up and restored with them: the
// recurring records and the budgets, each with the money column a copy is
// checked by.
struct KeptFileFacts {
    const char* file;
    const char* money;
    const char* title;
};
inline constexpr KeptFileFacts kRecurringFile{"recurring.dat", "RAmount", "Recurring Records"};
inline constexpr KeptFileFacts kBudgetsFile{"budgets.dat", "BAmount", "Budgets"};
inline constexpr std::array kKeptFiles{kRecurringFile, kBudgetsFile};
// The pick list file of one of the ledger's fields, or nullptr.
const char* pickListOf(Ledger l, const QString& field);

}  // namespace qf
