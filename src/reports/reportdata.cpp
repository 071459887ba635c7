#include "reportdata.h"

#include "store/sqlite_util.h"

namespace qf::reports {

void prepareScratch(TdmQVL& dm)
{
    Table* t = dm.tblTmpDat;
    t->close();
    dm.qIG->close();
    dm.qIG->prepare();
    dm.qIG->open();
    dm.qET->close();
    dm.qET->prepare();
    dm.qET->open();
    // Another copy of the program printing holds the scratch table: told
    // at once, not after the usual wait for a lock.
    const sql::NoLockWait impatient;
    t->setExclusive(true);
    t->open();
    try {
        t->emptyTable();
    } catch (...) {
        t->close();
        t->setExclusive(false);
        throw;
    }
    t->close();
    t->setExclusive(false);
    t->open();
    dm.qSumExp->close();  // the main window's expense total waits for the next change
    t->insert();
    t->setValue(QStringLiteral("IGAmount"), dm.qIG->value(QStringLiteral("Total")).toDouble());  // empty: 0
    t->setValue(QStringLiteral("EAmount"), dm.qET->value(QStringLiteral("Total")).toDouble());
    t->post();
    t->close();
    dm.qIG->close();
    dm.qET->close();
}

}  // namespace qf::reports
