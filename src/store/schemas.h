#pragma once
// The definitions of the program's table files.

#include "fields.h"
#include "tablefile.h"

namespace qf::schemas {

TableDef income();
TableDef expense();
TableDef saving();
TableDef tmpDat();

// Each ledger's layout upgrade steps. Each step makes a version of the
// layout; files keep theirs (see tablefile::upgrade).
//   1 -> 2 (all three): the bank ids of imported records (qf_imported),
//           which imports made in place before.
// A step is added at the end, never changed once released; a field it adds
// is declared with `since` set to the version it reaches.
tablefile::LayoutSteps incomeSteps();
tablefile::LayoutSteps expenseSteps();
tablefile::LayoutSteps savingSteps();

// The table of bank ids an import remembers, in the file attached as `schema`.
void createImportedIds(sql::Connection& c, const QString& schema);

// The persistent fields each ledger component declares (open fails without them).
QList<FieldDef> declaredIncome();   // with the calculated CITotDed, CITotNetAmt
QList<FieldDef> declaredExpense();

}  // namespace qf::schemas
