/*
 * Keeps one compile-time row of constants per ledger and answers lookups from it. A ledger's enum
 * value is used directly as its row index, with no search or run-time check, so the compile-time
 * checks on row count and order are what keep a lookup on the right row. Pick list lookups fetch
 * the row the same way, then search its field names.
 */
#include "ledgers.h"

#include <QString>
#include <iterator>

#include "schemas.h"

namespace qf {

namespace {
// A null pointer means the ledger has no such thing, as with Income's categoryField or Savings'
// declared, so users of a row must test for it.
constexpr LedgerFacts kRows[] = {
    {.ledger = Ledger::Income,
     .file = "income.dat",
     .letter = "i",
     .title = "Income",
     .sqlName = "Income",
     .commandName = "income",
     .dateField = "IDate",
     .dateIndex = "fbdate",
     .checkField = "IGAmount",
     .totalField = "ITotNetAmt",
     .secondTotalField = "ITotDed",
     .filterField = "ISource",
     .filterParam = "Isrc",
     .payeeField = "ISource",
     .categoryField = nullptr,
     .typeField = nullptr,
     .notesField = "INotes",
     .moneyOut = false,
     .pickLists = {{{"ISource", "IncSrc.txt"}, {}}},
     .layout = schemas::income,
     .steps = schemas::incomeSteps,
     .declared = schemas::declaredIncome},
    {.ledger = Ledger::Expenses,
     .file = "expense.dat",
     .letter = "e",
     .title = "Expenses",
     .sqlName = "Expense",
     .commandName = "expenses",
     .dateField = "EDate",
     .dateIndex = "fbedate",
     .checkField = "EAmount",
     .totalField = "EAmount",
     .secondTotalField = nullptr,
     .filterField = "Catagory",
     .filterParam = "ICat",
     .payeeField = "PaidTo",
     .categoryField = "Catagory",
     .typeField = "TypeOfPayment",
     .notesField = "Notes",
     .moneyOut = true,
     .pickLists = {{{"PaidTo", "PdToItms.txt"}, {"Catagory", "ECat.txt"}}},
     .layout = schemas::expense,
     .steps = schemas::expenseSteps,
     .declared = schemas::declaredExpense},
    {.ledger = Ledger::Savings,
     .file = "saving.dat",
     .letter = "s",
     .title = "Savings",
     .sqlName = "saving",
     .commandName = "savings",
     .dateField = "SDate",
     .dateIndex = "fbsdate",
     .checkField = "SAmount",
     .totalField = "SAmount",
     .secondTotalField = nullptr,
     .filterField = "SInstitution",
     .filterParam = "Isrc",
     .payeeField = "SSource",
     .categoryField = "SInstitution",
     .typeField = nullptr,
     .notesField = "SNotes",
     .moneyOut = false,
     .pickLists = {{{"SSource", "SSource.txt"}, {"SInstitution", "SInst.txt"}}},
     .layout = schemas::saving,
     .steps = schemas::savingSteps,
     .declared = nullptr},
};
// One row per ledger, in the enum's order: a ledger added to the enum and
// kLedgers fails here until its row is written.
static_assert(std::size(kRows) == kLedgerCount, "every ledger needs its row of facts");
// Swapping the Expenses and Savings rows would keep the count right but fail here at i = 1.
constexpr bool rowsInOrder()
{
    for (std::size_t i = 0; i < kLedgerCount; ++i)
        if (kRows[i].ledger != kLedgers[i]) return false;
    return true;
}
static_assert(rowsInOrder(), "the rows of facts are in the order of kLedgers");
}  // namespace

const LedgerFacts& facts(Ledger l)
{
    // Ledger::Savings has the value 2 and so gets the saving.dat row; the reference stays valid
    // for the whole run.
    return kRows[std::size_t(l)];
}

const char* pickListOf(Ledger l, const QString& field)
{
    // Income leaves its second entry blank, hence the null test before comparing. Case is ignored:
    // "paidto" in Expenses gives PdToItms.txt, "Notes" gives nullptr.
    for (const PickListFact& p : facts(l).pickLists)
        if (p.field && field.compare(QLatin1String(p.field), Qt::CaseInsensitive) == 0) return p.file;
    return nullptr;
}

}  // namespace qf
