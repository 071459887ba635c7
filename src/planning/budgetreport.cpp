/*
 * Lays out the category standings as a banded report: a page header, a detail band repeated for
 * each category, and a summary with totals. The rows are copied once into shared storage that the
 * data callbacks hold, so the report does not depend on the caller's list staying alive. One
 * column number, 0 to 5, ties the parts together: it picks the heading, the field name, the figure
 * and the place across the page.
 */
#include "budgetreport.h"

#include <QLocale>
#include <memory>

namespace qf::budgets {

using report::Item;
using report::Kind;

namespace {
// The report's columns: the category, then the month's three figures and
// the year's three, right-aligned in columns of equal width (millimetres).
constexpr double kLeft = 2.646, kFirstMoney = 58, kMoneyWidth = 24;
// The order here must match kHeads and the cases of figure(), as the three are joined by position
// alone.
const char* const kFields[] = {"MBudget", "MSpent", "MLeft", "YBudget", "YSpent", "YLeft"};
const char* const kHeads[] = {"Budget", "Spent", "Left", "Budget", "Spent", "Left"};

// Column 3, the first of the year's, starts at 58 + 3 * 24 = 130 mm.
double columnX(int k) { return kFirstMoney + k * kMoneyWidth; }

Item text(const QString& name, const QString& words, double x, double y, double w, double pt = 10, bool bold = false)
{
    return report::labelItem(name, words, x, y, w, pt > 10 ? 5.821 : 4.233, pt, bold);
}

// What is left is worked out here and goes below zero when overspent: a budget of 100 with 130
// spent gives -30.
double figure(const Standing& s, int k)
{
    switch (k) {
    case 0: return s.monthBudget;
    case 1: return s.monthSpent;
    case 2: return s.monthBudget - s.monthSpent;
    case 3: return s.yearBudget;
    case 4: return s.yearSpent;
    default: return s.yearBudget - s.yearSpent;
    }
}
}  // namespace

report::Report budgetReport(const Standings& rows, int month, int year)
{
    report::Report r;
    r.name = QStringLiteral("ppBudgetReport");
    auto data = std::make_shared<Standings>(rows);
    r.data.count = [data] { return int(data->size()); };
    r.data.type = [](const QString& f) { return f == QLatin1String("Category") ? FieldType::String : FieldType::Currency; };
    r.data.value = [data](int row, const QString& f) -> QVariant {
        const Standing& s = data->at(row);
        if (f == QLatin1String("Category")) return s.category;
        // Fields are asked for by name, so the name is turned back into its column number; an
        // unknown name gives an invalid QVariant.
        for (int k = 0; k < 6; ++k)
            if (f == QLatin1String(kFields[k])) return figure(s, k);
        return {};
    };

    const QString monthName = QLocale().standaloneMonthName(month) + QLatin1Char(' ') + QString::number(year);
    r.pageHeader.present = true;
    r.pageHeader.height = 24;
    r.pageHeader.items << text(QStringLiteral("ppBudgetTitle"), QStringLiteral("Budget Report"), kLeft, 1.323, 60, 14, true)
                       << report::todayItem(QStringLiteral("ppBudgetDate"))
                       << text(QStringLiteral("ppBudgetMonth"), monthName, kFirstMoney, 11, 3 * kMoneyWidth, 10, true)
                       << text(QStringLiteral("ppBudgetYear"), QStringLiteral("Year to date"), columnX(3), 11, 3 * kMoneyWidth, 10, true)
                       << text(QStringLiteral("ppBudgetCat"), QStringLiteral("Category"), kLeft, 17, 40, 10, true);
    // Each figure's column: its heading, its value on each line, its total.
    auto column = [](Item i, int k, double y) {
        // Place and size given when the item was made are overwritten, which is why callers pass
        // zeros for them.
        i.x = columnX(k);
        i.y = y;
        // The 1.5 mm held back keeps right-aligned figures off the next column: the first ends at
        // 80.5 and the second starts at 82.
        i.w = kMoneyWidth - 1.5;
        i.autoWidth = false;  // the column's width
        i.h = 4.233;
        i.align = Qt::AlignRight;
        i.shrinkToFit = true;
        return i;
    };
    for (int k = 0; k < 6; ++k)
        r.pageHeader.items << column(text(QStringLiteral("ppBudgetHead%1").arg(k + 1), QString::fromLatin1(kHeads[k]), 0, 0, 0, 10, true), k, 17);

    r.detail.present = true;
    r.detail.height = 6.35;
    Item category = report::fieldItem(QStringLiteral("ppBudgetCatText"), QStringLiteral("Category"), kLeft, 1, kFirstMoney - kLeft - 1.5);
    category.shrinkToFit = true;
    r.detail.items << category;
    for (int k = 0; k < 6; ++k)
        r.detail.items << column(report::fieldItem(QStringLiteral("ppBudgetFig%1").arg(k + 1), QString::fromLatin1(kFields[k]), 0, 0), k, 1);

    r.summary.present = true;
    r.summary.height = 12;
    Item rule;
    rule.kind = Kind::Line;
    rule.name = QStringLiteral("ppBudgetRule");
    // Runs from 58 to 200.5 mm, the right edge of the last column (178 + 22.5).
    rule.x = kFirstMoney; rule.y = 0.794; rule.w = 6 * kMoneyWidth - 1.5; rule.h = 1;
    r.summary.items << rule << text(QStringLiteral("ppBudgetTotal"), QStringLiteral("Total"), kLeft, 3, 40, 10, true);
    for (int k = 0; k < 6; ++k) {
        Item sum;
        sum.kind = Kind::Sum;
        sum.name = QStringLiteral("ppBudgetSum%1").arg(k + 1);
        // The total names the same field as the detail column above it, so both read their figures
        // through r.data.value.
        sum.field = QString::fromLatin1(kFields[k]);
        sum.format = QStringLiteral("$#,0.00;($#,0.00)");
        sum.bold = true;
        r.summary.items << column(sum, k, 3);
    }
    return r;
}

}  // namespace qf::budgets
