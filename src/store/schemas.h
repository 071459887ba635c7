#pragma once
// The definitions of the program's table files.

#include "fields.h"

namespace qf::schemas {

TableDef income();
TableDef expense();
TableDef saving();
TableDef tmpDat();

// The persistent fields each ledger component declares (open fails without them).
QList<FieldDef> declaredIncome();   // with the calculated CITotDed, CITotNetAmt
QList<FieldDef> declaredExpense();

}  // namespace qf::schemas
