/*
 * Fills ledgers with records in two ways. The post functions go through a Table with insert(),
 * setValue() and post(), while writeExpenses() puts rows into the file with SQL and keeps the
 * last-key counter in step itself.
 */
#include "seed.h"

#include "store/sqlite_util.h"
#include "store/table.h"
#include "store/tablefile.h"

namespace seed {

void post(qf::Table* t, const Expense& e)
{
    t->insert();
    // Optional fields are set only when given; otherwise the record keeps what insert() put there.
    if (e.date.isValid()) t->setValue(QStringLiteral("EDate"), e.date);
    t->setValue(QStringLiteral("PaidTo"), e.paidTo);
    t->setValue(QStringLiteral("Catagory"), e.category);
    t->setValue(QStringLiteral("EAmount"), e.amount);
    t->setValue(QStringLiteral("TypeOfPayment"), e.type);
    if (!e.notes.isEmpty()) t->setValue(QStringLiteral("Notes"), e.notes);
    t->post();
}

void post(qf::Table* t, const Income& i)
{
    t->insert();
    if (i.date.isValid()) t->setValue(QStringLiteral("IDate"), i.date);
    t->setValue(QStringLiteral("ISource"), i.source);
    t->setValue(QStringLiteral("IGAmount"), i.gross);
    // Zero means not given, so an explicit 0 is not written either.
    if (i.fedTax != 0) t->setValue(QStringLiteral("IFEDTax"), i.fedTax);
    t->post();
}

void postSaving(qf::Table* t, const Saving& s)
{
    t->insert();
    if (s.date.isValid()) t->setValue(QStringLiteral("SDate"), s.date);
    t->setValue(QStringLiteral("SSource"), s.source);
    t->setValue(QStringLiteral("SAmount"), s.amount);
    t->setValue(QStringLiteral("SInstitution"), s.institution);
    if (s.interestRate != 0) t->setValue(QStringLiteral("SInterestRate"), s.interestRate);
    if (!s.notes.isEmpty()) t->setValue(QStringLiteral("SNotes"), s.notes);
    t->post();
}

void writeExpenses(const QString& path, qint64 count, const std::function<std::optional<RawExpense>(qint64 i)>& row)
{
    qf::sql::Connection c;
    c.open(path, false);
    qf::sql::Transaction t(c);
    qf::sql::Statement ins(c, QStringLiteral("INSERT INTO records (EDate, PaidTo, Catagory, EAmount, TypeOfPayment, Notes, PIndex) "
                                             "VALUES (?,?,?,?,?,?,?)"));
    // Starting from the stored key means the counter never moves back: with 50 stored, keys up to
    // 10 leave it at 50 and keys up to 60 make it 60.
    qint64 highest = qf::tablefile::readLastAutoInc(c);
    for (qint64 i = 0; i < count; ++i) {
        const std::optional<RawExpense> e = row(i);
        // A gap uses up an i but no key, because keys come from the row itself.
        if (!e) continue;
        // SQLite refuses new bindings on a stepped statement until it is reset.
        ins.reset();
        // Parameters count from 1, in the order of the column list above.
        ins.bind(1, e->date);
        ins.bind(2, e->paidTo);
        ins.bind(3, e->category);
        ins.bind(4, e->amount);
        ins.bind(5, e->type);
        ins.bind(6, e->notes);
        ins.bind(7, e->key);
        ins.step();
        highest = qMax(highest, e->key);
    }
    // Written before the commit, so the rows and the counter belong to the same transaction.
    qf::tablefile::writeLastAutoInc(c, highest);
    t.commit();
}

void addExpense(qf::Table* t, const QString& isoDate, const QString& paidTo, const QString& category, double amount,
                const QString& type)
{
    // An empty or unreadable date string gives an invalid QDate, which post() leaves out. Notes
    // stay empty and are left out too.
    post(t, Expense{.date = QDate::fromString(isoDate, Qt::ISODate), .paidTo = paidTo, .category = category,
                    .amount = amount, .type = type});
}

}  // namespace seed
