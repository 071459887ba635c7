#include "seed.h"

#include "store/table.h"

namespace seed {

void post(qf::Table* t, const Expense& e)
{
    t->insert();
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
    if (i.fedTax != 0) t->setValue(QStringLiteral("IFEDTax"), i.fedTax);
    t->post();
}

void addExpense(qf::Table* t, const QString& isoDate, const QString& paidTo, const QString& category, double amount,
                const QString& type)
{
    post(t, Expense{.date = QDate::fromString(isoDate, Qt::ISODate), .paidTo = paidTo, .category = category,
                    .amount = amount, .type = type});
}

}  // namespace seed
