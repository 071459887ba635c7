// The expense report over generated ledgers: laid out whole and painted to
// PDF (10,000 records), and as the preview lays it out, a page at a time
// (10,000 to 1,000,000 records): the first page, every page found, a page in
// the middle asked for before and after the pages are all found.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <QSettings>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <sys/resource.h>

#include "reports/bandreport.h"
#include "seed.h"
#include "reports/layouts.h"
#include "store/qvldm.h"
#include "store/table.h"
#include "store/sqlite_util.h"
#include "store/tablefile.h"

using namespace qf;

namespace {
// A program folder with n generated expenses, made once into
// $QF_BENCH_DIR/report-n (default /tmp/quillfen-bench) and kept between runs.
struct Fixture {
    QString dir;
    QTemporaryDir settings;
    std::unique_ptr<TdmQVL> dm;
    explicit Fixture(int n)
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        dir = QStringLiteral("%1/report-%2").arg(qEnvironmentVariable("QF_BENCH_DIR", QStringLiteral("/tmp/quillfen-bench"))).arg(n);
        const QString done = dir + QStringLiteral("/.complete");
        if (!QFileInfo::exists(done)) {
            QDir(dir).removeRecursively();
            QDir().mkpath(dir);
            { TdmQVL first(dir + QLatin1Char('/')); first.dmQVLCreate(); }
            seed::writeExpenses(dir + QStringLiteral("/expense.dat"), n, [](qint64 i) -> std::optional<seed::RawExpense> {
                return seed::RawExpense{
                    .key = 173 + i, .date = QDate(2026, 1, 1).addDays(i % 365), .amount = 1.0 + i % 97,
                    .category = QStringLiteral("Cat %1").arg(i % 9), .paidTo = QStringLiteral("Payee %1").arg(i % 50),
                    .notes = i % 7 == 0 ? QStringLiteral("a note long enough to take two lines in the notes column of the report") : QVariant()};
            });
            QFile f(done);
            f.open(QIODevice::WriteOnly);
        }
        dm = std::make_unique<TdmQVL>(dir + QLatin1Char('/'));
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
        QPdfWriter w(f.settings.path() + QStringLiteral("/r.pdf"));
        w.setPageMargins(QMarginsF(0, 0, 0, 0));
        report::paint(l, &w);
    }
}

namespace {
// One generated ledger per size for the paged benchmarks, kept between them.
Fixture& ledger(int n)
{
    static std::map<int, std::unique_ptr<Fixture>> made;
    auto& f = made[n];
    if (!f) f = std::make_unique<Fixture>(n);
    return *f;
}

long peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}
}  // namespace

// What the preview does before it shows: the first page.
static void BM_PreviewFirstPage(benchmark::State& s)
{
    Fixture& f = ledger(int(s.range(0)));
    // Timed to the first page laid out; letting go of the pager (and of the
    // read it began for the pages further on) is not counted.
    for (auto _ : s) {
        QElapsedTimer t;
        t.start();
        report::Pager pager(reports::expenseReport(*f.dm));
        benchmark::DoNotOptimize(pager.page(1));
        s.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    s.counters["peak_rss_mb"] = double(peakRssMb());
}

// The preview's first slice of finding pages: it reads the fields that decide
// page breaks, the one pause the preview has.
static void BM_PreviewFirstSlice(benchmark::State& s)
{
    Fixture& f = ledger(int(s.range(0)));
    // Timed: how long the slice holds the window (a read it hands to another
    // thread goes on after it, and is stopped when the pager goes).
    for (auto _ : s) {
        report::Pager pager(reports::expenseReport(*f.dm));
        QElapsedTimer t;
        t.start();
        pager.advance(30);
        s.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}

// Every page found (what Last, Print and Save as PDF wait for).
static void BM_PreviewAllPages(benchmark::State& s)
{
    Fixture& f = ledger(int(s.range(0)));
    s.counters["open_rss_mb"] = double(peakRssMb());  // the program with the ledger open, before the report
    int pages = 0;
    for (auto _ : s) {
        report::Pager pager(reports::expenseReport(*f.dm));
        pages = pager.pages();
    }
    s.counters["pages"] = pages;
    s.counters["peak_rss_mb"] = double(peakRssMb());
}

// A page in the middle once every page is found: laid out from where it begins.
static void BM_PreviewMiddlePage(benchmark::State& s)
{
    Fixture& f = ledger(int(s.range(0)));
    report::Pager pager(reports::expenseReport(*f.dm));
    const int pages = pager.pages();
    int n = pages / 2;
    for (auto _ : s) {
        benchmark::DoNotOptimize(pager.page(n));
        n = n % pages + 1 == pages / 2 ? pages / 2 + 1 : n + 1;  // never one held from before
        if (n > pages) n = 1;
    }
}

// The one read that finding pages needs (notes and amounts of every record,
// in the report's order), as made on its own thread.
static void BM_PreviewFieldsRead(benchmark::State& s)
{
    Fixture& f = ledger(int(s.range(0)));
    for (auto _ : s) {
        auto read = static_cast<Dataset*>(f.dm->tblExpenses)->columnsReader({QStringLiteral("Notes"), QStringLiteral("EAmount")},
                                                     std::make_shared<std::atomic<bool>>(false));
        benchmark::DoNotOptimize(read());
    }
}

BENCHMARK(BM_PreviewFieldsRead)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
// Ten million (1.3 GB, generated once) is opt-in: QF_BENCH_10M=1.
static void firstPages(benchmark::internal::Benchmark* b)
{
    b->Arg(10000)->Arg(100000)->Arg(1000000);
    if (qEnvironmentVariableIntValue("QF_BENCH_10M") == 1) b->Arg(10000000);
    b->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
}
BENCHMARK(BM_PreviewFirstPage)->Apply(firstPages);
BENCHMARK(BM_PreviewFirstSlice)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_PreviewMiddlePage)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PreviewAllPages)->Apply([](benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000)->Arg(1000000);
    if (qEnvironmentVariableIntValue("QF_BENCH_10M") == 1) b->Arg(10000000);
    b->Unit(benchmark::kMillisecond)->Iterations(1);
});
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
