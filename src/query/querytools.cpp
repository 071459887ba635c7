#include "querytools.h"

#include <QFile>

namespace qf::querytools {

LedgerParts parts(TdmQVL& dm, Ledger l)
{
    const LedgerData& d = dm.ledger(l);
    const LedgerFacts& f = facts(l);
    LedgerParts p{d.table, d.queryResult, d.queryResultSource};
    p.filterField = QString::fromLatin1(f.filterField);
    p.dateField = QString::fromLatin1(f.dateField);
    p.dateIndex = QString::fromLatin1(f.dateIndex);
    p.totalField = QString::fromLatin1(f.totalField);
    p.filterParam = QString::fromLatin1(f.filterParam);
    // The data module's queries each ledger's tools use.
    switch (l) {
    case Ledger::Expenses:
        p.resultsTotal = dm.qTmpEResults;
        p.resultsTotalSource = dm.dsQTmpEResults;
        p.filterTotal = dm.qETmp;
        p.filterTotalSource = dm.dsQETmp;
        p.rangeTotal = dm.qETmp2;
        p.rangeTotalSource = dm.dsQETmp2;
        break;
    case Ledger::Income:
        p.resultsTotal = dm.qTmpIResults;
        p.resultsTotalSource = dm.dsQTmpIResults;
        p.filterTotal = p.rangeTotal = dm.qITmp;
        p.filterTotalSource = p.rangeTotalSource = dm.dsQITmp;
        break;
    case Ledger::Savings:
        // qSavTmp serves the query window, the filter and the range alike.
        p.resultsTotal = dm.qTmpResults;
        p.resultsTotalSource = dm.dsQTmpResults;
        p.filterTotal = p.rangeTotal = dm.qSavTmp;
        p.filterTotalSource = p.rangeTotalSource = dm.dsQSavTmp;
        break;
    }
    return p;
}

void releaseResultsTotal(TdmQVL& dm, Ledger l)
{
    Query* q = parts(dm, l).resultsTotal;
    q->close();
    q->unprepare();
}

void find(TdmQVL& dm, Ledger l, const QString& text, const QString& paidTo, const QDate& d1, const QDate& d2)
{
    const LedgerParts p = parts(dm, l);
    // Whatever still reads the old results table lets go of it first, so that
    // the new result is the one saved and shown. Each tab in query mode keeps
    // the figure it shows until its own Reset, also when this Find fails.
    for (Ledger any : kLedgers) parts(dm, any).resultsTotal->detach();
    const QString results = dm.DB1->resolveTable(QStringLiteral("results.dat"));
    dm.DB1->forget(results);
    QFile::remove(results);

    Query* q = p.find;
    // A Find that fails (results.dat cannot be written) leaves the tab with
    // the rows it showed: the query as it was is put back where it was.
    struct Was {
        QString sql;
        QHash<QString, QVariant> params;
        bool active;
        int recNo;
    };
    const Was was{q->sqlText(), q->params(), q->active(), q->active() ? q->recNo() : 0};
    auto putBack = [&] {
        q->close();
        q->setSQL(was.sql);
        for (auto it = was.params.constBegin(); it != was.params.constEnd(); ++it) q->setParam(it.key(), *it);
        if (!was.active || was.sql.isEmpty()) return;
        q->prepare();
        q->open();
        if (was.recNo > 0) q->moveTo(was.recNo - 1);
    };
    q->close();
    switch (l) {
    case Ledger::Expenses:
        q->setSQL(QStringLiteral("SELECT * FROM {Expense} WHERE (Catagory = :Cat) AND (PaidTo = :PdTo)"));
        q->setParam(QStringLiteral("Cat"), text);
        q->setParam(QStringLiteral("PdTo"), paidTo);
        break;
    case Ledger::Income:
        q->setSQL(QStringLiteral("SELECT * FROM {Income} WHERE (IDate BETWEEN (:d1) AND (:d2)) AND (ISource = :is)"));
        q->setParam(QStringLiteral("d1"), d1);
        q->setParam(QStringLiteral("d2"), d2);
        q->setParam(QStringLiteral("is"), text);
        break;
    case Ledger::Savings:
        q->setSQL(QStringLiteral("SELECT * FROM {saving} WHERE (SDate BETWEEN (:d1) AND (:d2)) AND (SInstitution = :is)"));
        q->setParam(QStringLiteral("d1"), d1);
        q->setParam(QStringLiteral("d2"), d2);
        q->setParam(QStringLiteral("is"), text);
        break;
    }
    try {
        q->prepare();
        q->open();
        q->saveAsTable(QStringLiteral("results.dat"));
    } catch (...) {
        try {
            putBack();
        } catch (...) {
            // the first error is the one to tell
        }
        throw;
    }
}

void fireTotals(TdmQVL& dm, Ledger l)
{
    Query* q = parts(dm, l).resultsTotal;
    q->close();
    q->prepare();
    q->open();
}

void resetTable(TdmQVL& dm, Ledger l)
{
    Table* t = parts(dm, l).table;
    t->batch([&] {
        if (l == Ledger::Expenses) {
            t->cancelRange();
            t->setFiltered(false);
        } else {
            t->setFiltered(false);
            t->cancelRange();
        }
    });
}

void filterTable(TdmQVL& dm, Ledger l, const QString& value)
{
    const LedgerParts p = parts(dm, l);
    p.table->batch([&] {
        p.table->setFiltered(false);
        p.table->setIndexName(QString());  // the primary index; ends a range
        p.table->setFilter(p.filterField, value);
        p.table->setFiltered(true);
    });
}

// What a filter or range total adds up: the ledger's money, and on income
// the deductions beside the net, so that both figures cover what the tab shows.
static KeptTotal total(Ledger l, const LedgerParts& p)
{
    KeptTotal k{.columns = {p.totalField}};
    if (const char* second = facts(l).secondTotalField) k.columns << QString::fromLatin1(second);
    return k;
}

// The totals read the file the ledger is showing, attached by its path.
static void openTotal(Query* q, Table* t, const KeptTotal& k)
{
    q->close();
    q->clearTableBindings();
    q->setKeptTotal(QStringLiteral("Ledger"), k);
    q->bindTable(QStringLiteral("Ledger"), t->fullPath());
}

void openFilterTotal(TdmQVL& dm, Ledger l, const QString& value)
{
    const LedgerParts p = parts(dm, l);
    Query* q = p.filterTotal;
    KeptTotal k = total(l, p);
    k.filterField = p.filterField;
    k.filterParam = p.filterParam;
    openTotal(q, p.table, k);
    q->setParam(p.filterParam, value);
    q->prepare();
    q->open();
}

void rangeTable(TdmQVL& dm, Ledger l, const QDate& b, const QDate& e)
{
    const LedgerParts p = parts(dm, l);
    p.table->batch([&] {
        p.table->setIndexName(p.dateIndex);  // ends any range; a filter stays on
        p.table->setRange(b, e);
    });
}

void openRangeTotal(TdmQVL& dm, Ledger l, const QDate& b, const QDate& e)
{
    const LedgerParts p = parts(dm, l);
    Query* q = p.rangeTotal;
    KeptTotal k = total(l, p);
    k.rangeField = p.dateField;
    k.fromParam = QStringLiteral("d1");
    k.toParam = QStringLiteral("d2");
    const bool filtered = p.table->filtered();
    if (filtered) {  // the figure sums exactly the records the tab shows
        k.filterField = p.filterField;
        k.filterParam = p.filterParam;
    }
    openTotal(q, p.table, k);
    q->setParam(QStringLiteral("d1"), b);
    q->setParam(QStringLiteral("d2"), e);
    if (filtered) q->setParam(p.filterParam, p.table->filterValue());
    q->prepare();
    q->open();
}

QString filterLabel(const QString& value) { return QStringLiteral("Filtered by: ") + value; }

QString rangeLabel(const QDate& b, const QDate& e, const QString& pattern)
{
    return QStringLiteral("Range: ") + b.toString(pattern) + QLatin1Char('-') + e.toString(pattern);
}

}  // namespace qf::querytools
