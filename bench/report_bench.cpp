// Laying out the expense report for 10,000 expenses (about 250 pages), and
// painting it to PDF.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QPdfWriter>
#include <QSettings>
#include <QTemporaryDir>

#include "reports/bandreport.h"
#include "reports/layouts.h"
#include "store/qvldm.h"
#include "store/sqlite_util.h"
#include "store/tablefile.h"

using namespace qf;

namespace {
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<TdmQVL> dm;
    explicit Fixture(int n)
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path() + QStringLiteral("/settings"));
        { TdmQVL first(dir.path() + QLatin1Char('/')); first.dmQVLCreate(); }
        sql::Connection c;
        c.open(dir.path() + QStringLiteral("/expense.dat"), false);
        sql::Transaction t(c);
        sql::Statement ins(c, QStringLiteral("INSERT INTO records (EDate, PaidTo, Catagory, EAmount, TypeOfPayment, Notes, PIndex) VALUES (?,?,?,?,?,?,?)"));
        for (int i = 0; i < n; ++i) {
            ins.reset();
            ins.bind(1, QDate(2026, 1, 1).addDays(i % 365));
            ins.bind(2, QStringLiteral("Payee %1").arg(i % 50));
            ins.bind(3, QStringLiteral("Cat %1").arg(i % 9));
            ins.bind(4, 1.0 + i % 97);
            ins.bind(5, QStringLiteral("Cash"));
            ins.bind(6, i % 7 == 0 ? QStringLiteral("a note long enough to take two lines in the notes column of the report") : QVariant());
            ins.bind(7, qint64(173 + i));
            ins.step();
        }
        t.commit();
        dm = std::make_unique<TdmQVL>(dir.path() + QLatin1Char('/'));
        dm->dmQVLCreate();
    }
};
}  // namespace

static void BM_ExpenseReportLayout(benchmark::State& s)
{
    Fixture f(int(s.range(0)));
    int pages = 0;
    for (auto _ : s) {
        const report::Layout l = report::layout(reports::expenseReport(*f.dm));
        pages = l.pages;
    }
    s.counters["pages"] = pages;
}

static void BM_ExpenseReportToPdf(benchmark::State& s)
{
    Fixture f(int(s.range(0)));
    for (auto _ : s) {
        const report::Layout l = report::layout(reports::expenseReport(*f.dm));
        QPdfWriter w(f.dir.path() + QStringLiteral("/r.pdf"));
        w.setPageMargins(QMarginsF(0, 0, 0, 0));
        report::paint(l, &w);
    }
}

BENCHMARK(BM_ExpenseReportLayout)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpenseReportToPdf)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
