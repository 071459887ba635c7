// Ledger operations at 10,000, 100,000 and 1,000,000 expenses, each beside
// the same work done directly with SQLite's C API on the same file.
// Data is generated once into $QF_BENCH_DIR (default /tmp/quillfen-bench).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QThread>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <map>
#include <random>
#include <memory>

#include "backup/backups.h"
#include "planning/budgets.h"
#include "planning/recurring.h"
#include "benchdata.h"
#include "seed.h"
#include "store/qvldm.h"
#include "store/schemas.h"
#include "store/sqlite_util.h"
#include "store/tablefile.h"
#include "query/querytools.h"
#include "analysis/averages.h"
#include "analysis/chartdata.h"
#include "exchange/exporter.h"
#include "exchange/importer.h"
#include "exchange/statement.h"

using namespace qf;
using qf::bench::folderFor;
using qf::bench::kCats;

namespace {

struct NullLabels : LedgerLabels {
    QString rec, mode;
    void setRecNoText(Ledger, const QString& t) override { rec = t; }
    void setModeText(Ledger, const QString& t) override { mode = t; }
};

struct Program {
    NullLabels labels;
    std::unique_ptr<TdmQVL> dm;
    explicit Program(int n, bool randomDates = false)
    {
        dm = std::make_unique<TdmQVL>(folderFor(n, randomDates), &labels);
        dm->dmQVLCreate();
    }
};

// A benchmark's own expense: durable commit, labels and totals.
void postBenchExpense(Table* t) { seed::post(t, {.paidTo = QStringLiteral("Bench"), .category = QStringLiteral("Bench"), .amount = 1.0}); }

// Leaves the generated ledger as it was for the other benchmarks.
void removeBenchExpenses(Table* t)
{
    sql::Connection c;
    c.open(t->fullPath(), false);
    c.exec(QStringLiteral("DELETE FROM records WHERE Catagory = 'Bench' OR PaidTo = 'Bench'"));
}

// The raw baseline: one SQL sum on its own connection, prepared each time.
double rawSum(const QString& path, const char* sqlText, const char* p1 = nullptr, const char* p2 = nullptr)
{
    static std::map<QString, sqlite3*> conns;
    sqlite3*& db = conns[path];
    if (!db) sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sqlText, -1, &st, nullptr);
    if (p1) sqlite3_bind_text(st, 1, p1, -1, SQLITE_STATIC);
    if (p2) sqlite3_bind_text(st, 2, p2, -1, SQLITE_STATIC);
    sqlite3_step(st);
    const double v = sqlite3_column_double(st, 0);
    sqlite3_finalize(st);
    return v;
}

// Our total, forced to run for real (no cached result).
double ourTotal(Query& q)
{
    q.unprepare();
    q.open();
    return q.value(0).toDouble();
}

void openLedger(benchmark::State& s, bool checked)
{
    const QString dir = folderFor(int(s.range(0)));
    Database db(nullptr, QStringLiteral("dnQVL"));
    db.setDirectory(dir);
    for (auto _ : s) {
        Table t;
        t.setDatabase(&db);
        t.setTableName(QStringLiteral("expense.dat"));
        t.setDeclaredFields(schemas::declaredExpense());
        t.setCheckAtOpen(checked);
        t.open();
        benchmark::DoNotOptimize(t.recordCount());
    }
}

// Opening with SQLite's structural check, and as the program opens (the
// check left to the background).
void BM_Open(benchmark::State& s) { openLedger(s, true); }
void BM_OpenUnchecked(benchmark::State& s) { openLedger(s, false); }

void BM_MoveNext(benchmark::State& s)
{
    Program p(int(s.range(0)));
    Table* t = p.dm->tblExpenses;
    t->first();
    for (auto _ : s) {
        if (t->eof()) t->first();
        t->next();  // labels rewritten and the total current after every move
        benchmark::DoNotOptimize(p.labels.rec);
    }
}

void BM_Post(benchmark::State& s)
{
    Program p(int(s.range(0)));
    Table* t = p.dm->tblExpenses;
    int i = 0;
    for (auto _ : s) {
        postBenchExpense(t);  // durable commit, then the total re-run
        benchmark::DoNotOptimize(p.dm->qSumExp->value(0));
        ++i;
    }
    removeBenchExpenses(t);
}

// A post while the background full check reads the whole ledger, as in the
// first seconds after start: the check takes no locks, so the post does not
// wait for it. `checking` counts the posts made while a check still ran (a
// new one is started whenever the last has ended).
void BM_PostDuringCheck(benchmark::State& s)
{
    Program p(int(s.range(0)));
    Table* t = p.dm->tblExpenses;
    int during = 0;
    for (auto _ : s) {
        s.PauseTiming();
        QCoreApplication::processEvents();  // a check that ended is known to have
        if (!p.dm->checking()) p.dm->checkLedger(Ledger::Expenses, true);
        QThread::msleep(20);  // the check under way
        s.ResumeTiming();
        postBenchExpense(t);
        if (p.dm->checking()) ++during;
    }
    s.counters["checking"] = during;
    while (p.dm->checking()) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    removeBenchExpenses(t);
}

// A running total as the program gets it after a change: kept current.
void BM_TotalOurs(benchmark::State& s)
{
    Program p(int(s.range(0)));
    for (auto _ : s) benchmark::DoNotOptimize(ourTotal(*p.dm->qSumExp));
}

// The same total worked out from scratch (first open, or after another
// program changed the file): the full exact sum.
void BM_TotalOursCold(benchmark::State& s)
{
    Program p(int(s.range(0)));
    const QString path = p.dm->tblExpenses->fullPath();
    for (auto _ : s) {
        p.dm->DB1->invalidateSums(path);
        benchmark::DoNotOptimize(ourTotal(*p.dm->qSumExp));
    }
}

void BM_TotalRaw(benchmark::State& s)
{
    const QString path = folderFor(int(s.range(0))) + QStringLiteral("expense.dat");
    for (auto _ : s) benchmark::DoNotOptimize(rawSum(path, "SELECT SUM(EAmount) FROM records"));
}

void BM_RangeOurs(benchmark::State& s)
{
    Program p(int(s.range(0)));
    Table* t = p.dm->tblExpenses;
    Query q(nullptr, QStringLiteral("qETmp2"));
    q.setDatabase(p.dm->DB1);
    q.setKeptTotal(QStringLiteral("Expense"), {.columns = {QStringLiteral("EAmount")}, .rangeField = QStringLiteral("EDate"),
                                              .fromParam = QStringLiteral("d1"), .toParam = QStringLiteral("d2")});
    q.bindTable(QStringLiteral("Expense"), t->fullPath());
    q.setParam(QStringLiteral("d1"), QDate(2020, 1, 1));
    q.setParam(QStringLiteral("d2"), QDate(2020, 12, 31));
    for (auto _ : s) {
        t->setIndexName(QStringLiteral("fbedate"));
        t->setRange(QDate(2020, 1, 1), QDate(2020, 12, 31));
        benchmark::DoNotOptimize(ourTotal(q));
        s.PauseTiming();
        t->setIndexName(QString());
        s.ResumeTiming();
    }
}

void BM_RangeRaw(benchmark::State& s)
{
    const QString path = folderFor(int(s.range(0))) + QStringLiteral("expense.dat");
    for (auto _ : s)
        benchmark::DoNotOptimize(rawSum(path, "SELECT SUM(EAmount) FROM records WHERE EDate BETWEEN ? AND ?", "2020-01-01", "2020-12-31"));
}

void BM_RangeTotalOnly(benchmark::State& s)
{
    Program p(int(s.range(0)));
    Query q(nullptr, QStringLiteral("qETmp2"));
    q.setDatabase(p.dm->DB1);
    q.setKeptTotal(QStringLiteral("Expense"), {.columns = {QStringLiteral("EAmount")}, .rangeField = QStringLiteral("EDate"),
                                              .fromParam = QStringLiteral("d1"), .toParam = QStringLiteral("d2")});
    q.setParam(QStringLiteral("d1"), QDate(2020, 1, 1));
    q.setParam(QStringLiteral("d2"), QDate(2020, 12, 31));
    for (auto _ : s) benchmark::DoNotOptimize(ourTotal(q));
}

void BM_FilterOurs(benchmark::State& s)
{
    Program p(int(s.range(0)));
    Table* t = p.dm->tblExpenses;
    for (auto _ : s) {
        t->setFilter(QStringLiteral("Catagory"), QStringLiteral("Food"));
        t->setFiltered(true);
        benchmark::DoNotOptimize(t->recordCount());
        s.PauseTiming();
        t->setFiltered(false);
        s.ResumeTiming();
    }
}

// Reset after a filter: every record back, in order (the filter is put on
// again, untimed, before each Reset); args (n, random date order, a post
// under the filter before the Reset).
void BM_ResetAfterFilter(benchmark::State& s)
{
    Program p(int(s.range(0)), s.range(1) == 1);
    for (auto _ : s) {
        s.PauseTiming();
        querytools::filterTable(*p.dm, Ledger::Expenses, QStringLiteral("Food"));
        if (s.range(2) == 1)
            seed::post(p.dm->tblExpenses, {.paidTo = QStringLiteral("Bench"), .category = QStringLiteral("Food"), .amount = 1.0});
        s.ResumeTiming();
        querytools::resetTable(*p.dm, Ledger::Expenses);
        benchmark::DoNotOptimize(p.dm->tblExpenses->recordCount());
    }
    removeBenchExpenses(p.dm->tblExpenses);
}

void BM_FilterTotalOurs(benchmark::State& s)
{
    Program p(int(s.range(0)));
    Query q(nullptr, QStringLiteral("qETmp"));
    q.setDatabase(p.dm->DB1);
    q.setKeptTotal(QStringLiteral("Expense"), {.columns = {QStringLiteral("EAmount")}, .filterField = QStringLiteral("Catagory"),
                                              .filterParam = QStringLiteral("ICat")});
    q.setParam(QStringLiteral("ICat"), QStringLiteral("Food"));
    for (auto _ : s) benchmark::DoNotOptimize(ourTotal(q));
}

void BM_FilterTotalRaw(benchmark::State& s)
{
    const QString path = folderFor(int(s.range(0))) + QStringLiteral("expense.dat");
    for (auto _ : s)
        benchmark::DoNotOptimize(rawSum(path, "SELECT SUM(EAmount) FROM records WHERE Catagory = ?", "Food"));
}

// What the windows do, end to end without the windows: Find with its
// results table and total; a filter with its total; a range with its total.
void BM_FindWithTotal(benchmark::State& s)
{
    Program p(int(s.range(0)));
    for (auto _ : s) {
        querytools::find(*p.dm, Ledger::Expenses, QStringLiteral("Food"), QStringLiteral("Payee 8"), {}, {});
        querytools::fireTotals(*p.dm, Ledger::Expenses);
        benchmark::DoNotOptimize(p.dm->qTmpEResults->value(0));
    }
}

// A filter with its total, each time afresh; after a change, no total is kept
// for it yet. A third argument of 1: once the money per day is read (as it
// is a while after the start), so the filter's records are counted from it
// and its list read in pieces; the time is then until the first page shows.
void filterWithTotal(benchmark::State& s, bool afterChange)
{
    Program p(int(s.range(0)), s.range(1) == 1);
    if (s.range(2) == 1) {
        QElapsedTimer waited;
        waited.start();
        while (!p.dm->tblExpenses->wantDaySums() && waited.elapsed() < 120000) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        s.counters["day_sums_read_ms"] = double(waited.elapsed());
    }
    for (auto _ : s) {
        if (afterChange) {
            s.PauseTiming();
            postBenchExpense(p.dm->tblExpenses);
            s.ResumeTiming();
        }
        querytools::filterTable(*p.dm, Ledger::Expenses, QStringLiteral("Food"));
        querytools::openFilterTotal(*p.dm, Ledger::Expenses, QStringLiteral("Food"));
        benchmark::DoNotOptimize(p.dm->qETmp->value(0));
        for (int i = 0; i < 30; ++i) benchmark::DoNotOptimize(p.dm->tblExpenses->rowValue(i, 0));  // the first page
        s.PauseTiming();
        querytools::resetTable(*p.dm, Ledger::Expenses);
        s.ResumeTiming();
    }
    if (afterChange) removeBenchExpenses(p.dm->tblExpenses);
}
void BM_FilterWithTotal(benchmark::State& s) { filterWithTotal(s, false); }
void BM_FilterWithTotalAfterChange(benchmark::State& s) { filterWithTotal(s, true); }

// A range with its total, as the Range window sets it: args (n, random
// date order, months from January 2020: 11 is January to November, 1 is June,
// 1 to let the money per day be read first).
void BM_RangeWithTotal(benchmark::State& s)
{
    Program p(int(s.range(0)), s.range(1) == 1);
    const QDate b = s.range(2) == 1 ? QDate(2020, 6, 1) : QDate(2020, 1, 1);
    const QDate e = s.range(2) == 1 ? QDate(2020, 6, 30) : QDate(2020, 11, 30);
    // As in the window, whose event loop turns: after the first range the
    // money per day is read on its own thread (args with a fourth of 1 wait
    // for it; without, the range's own records are summed).
    if (s.range(3) == 1) {
        querytools::rangeTable(*p.dm, Ledger::Expenses, b, e);  // the first range starts the read
        const QStringList money{QStringLiteral("EAmount")};
        QElapsedTimer waited;
        waited.start();
        while (!p.dm->tblExpenses->dayRangeSums(money, QStringLiteral("EDate"), b, b) && waited.elapsed() < 60000) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        s.counters["day_sums_read_ms"] = double(waited.elapsed());
    }
    // Each range as if it were the first: a day later each time, so that no
    // total is kept for it.
    int later = 0;
    for (auto _ : s) {
        const QDate from = b.addDays(later), to = e.addDays(later);
        ++later;
        querytools::rangeTable(*p.dm, Ledger::Expenses, from, to);
        querytools::openRangeTotal(*p.dm, Ledger::Expenses, from, to);
        benchmark::DoNotOptimize(p.dm->qETmp2->value(0));
        for (int i = 0; i < 30; ++i) benchmark::DoNotOptimize(p.dm->tblExpenses->rowValue(i, 0));  // the first page
        s.PauseTiming();
        querytools::resetTable(*p.dm, Ledger::Expenses);
        p.dm->tblExpenses->setIndexName(QString());
        s.ResumeTiming();
    }
}

// Reset after a range: every record back, in the tab's own order (the range
// is put on again, untimed, before each Reset); args (n, random date order,
// milliseconds between the range and the Reset: 0 presses Reset while the
// way back is still being read).
void BM_ResetAfterRange(benchmark::State& s)
{
    Program p(int(s.range(0)), s.range(1) == 1);
    const QDate b(2020, 1, 1), e(2020, 11, 30);
    for (auto _ : s) {
        s.PauseTiming();
        p.dm->tblExpenses->setIndexName(QString());
        querytools::rangeTable(*p.dm, Ledger::Expenses, b, e);
        querytools::openRangeTotal(*p.dm, Ledger::Expenses, b, e);
        QCoreApplication::processEvents();  // the window's turn of its event loop, as before any click
        QThread::msleep(s.range(2));
        s.ResumeTiming();
        querytools::resetTable(*p.dm, Ledger::Expenses);
        benchmark::DoNotOptimize(p.dm->tblExpenses->recordCount());
    }
}

// A post while a filter (or a range) is on, with what the window then shows:
// the record label, the filter's total and the chart's bars.
void postUnder(benchmark::State& s, bool range)
{
    Program p(int(s.range(0)));
    const QDate b(2020, 1, 1), e(2020, 12, 31);
    Query* total = range ? p.dm->qETmp2 : p.dm->qETmp;
    if (range) {
        querytools::rangeTable(*p.dm, Ledger::Expenses, b, e);
        querytools::openRangeTotal(*p.dm, Ledger::Expenses, b, e);
    } else {
        querytools::filterTable(*p.dm, Ledger::Expenses, QStringLiteral("Food"));
        querytools::openFilterTotal(*p.dm, Ledger::Expenses, QStringLiteral("Food"));
    }
    ChartSeriesData cat(p.dm->tblExpenses, QStringLiteral("Catagory"), QStringLiteral("EAmount"), QStringLiteral("c"));
    benchmark::DoNotOptimize(cat.bars());
    Table* t = p.dm->tblExpenses;
    for (auto _ : s) {
        seed::post(t, {.date = QDate(2020, 6, 1), .paidTo = QStringLiteral("Bench"), .category = QStringLiteral("Food"), .amount = 1.0});
        benchmark::DoNotOptimize(total->value(0));
        benchmark::DoNotOptimize(cat.bars());
    }
    querytools::resetTable(*p.dm, Ledger::Expenses);
    t->setIndexName(QString());
    removeBenchExpenses(t);
}
void BM_PostUnderFilter(benchmark::State& s) { postUnder(s, false); }
void BM_PostUnderRange(benchmark::State& s) { postUnder(s, true); }

// The check of recurring records at the start, with a year of a monthly
// record due: read the templates, work out what is due, post it into a
// ledger of n records (random date order) with the template moving on.
void BM_PostDue(benchmark::State& s)
{
    Program p(int(s.range(0)), true);
    const QString folder = p.dm->programFolder();
    PerLedger<QString> paths;
    for (Ledger l : kLedgers) paths[l] = p.dm->ledger(l).table->fullPath();
    for (auto _ : s) {
        s.PauseTiming();
        QFile::remove(recurring::fileIn(folder));
        recurring::save(folder, {.ledger = Ledger::Expenses, .payee = QStringLiteral("Bench"), .category = QStringLiteral("Bench"),
                                 .type = QStringLiteral("Cash"), .amount = 1.0,
                                 .rule = {.every = 1, .unit = recurring::Unit::Months, .day = 1, .first = QDate::currentDate().addMonths(-11)}});
        s.ResumeTiming();
        const auto due = recurring::dueBy(recurring::load(folder), QDate::currentDate());
        benchmark::DoNotOptimize(recurring::settle(folder, paths, due, {}));
        s.PauseTiming();
        removeBenchExpenses(p.dm->tblExpenses);
        s.ResumeTiming();
    }
    QFile::remove(recurring::fileIn(folder));
}

// The Expenses tab's budget line after a record move: the budgets read, and
// a month's spending per category from a ledger of n records in random
// date order.
void BM_BudgetLine(benchmark::State& s)
{
    Program p(int(s.range(0)), true);
    const QString folder = p.dm->programFolder();
    budgets::save(folder, {{.category = QString::fromLatin1(kCats[0]), .monthly = 400}});
    const QString ledger = p.dm->tblExpenses->fullPath();
    for (auto _ : s) {
        const auto all = budgets::load(folder);
        benchmark::DoNotOptimize(budgets::spent(ledger, QDate(2020, 6, 1), QDate(2020, 6, 30)).value(all[0].category.toLower()).amount);
    }
    QFile::remove(budgets::fileIn(folder));
}

// The money per day (and per category) read for a chart that waits for it,
// from a freshly opened ledger of n records in random date order; arg 1 is
// 1 to keep it per category as the program does, 0 without.
void BM_MoneyPerDayRead(benchmark::State& s)
{
    Program p(int(s.range(0)), true);
    Table* t = p.dm->tblExpenses;
    t->keepDaySumsPer(s.range(1) == 1 ? QStringLiteral("Catagory") : QString());
    for (auto _ : s) {
        s.PauseTiming();
        t->close();
        t->open();
        s.ResumeTiming();
        while (!t->wantDaySums()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

// The day's backup of a ledger of n records in random date order: its time
// is the whole backup (copy, sync, check); the counter locked_ms is how long
// other programs were kept off the ledger for it (a change of this program
// need not wait: the copy goes on from the ledger as it was held).
void BM_BackupOurs(benchmark::State& s)
{
    const QString folder = folderFor(int(s.range(0)), true);
    const QString ledger = folder + QStringLiteral("expense.dat");
    QElapsedTimer clock;
    double locked = 0;
    backups::setCopiedHook([&](const QString&) { locked += clock.nsecsElapsed() / 1e6; });
    int k = 0;
    for (auto _ : s) {
        clock.start();
        const auto b = backups::make(folder, ledger, QStringLiteral("EAmount"), QDateTime(QDate(2026, 12, 14), QTime(2, 0).addSecs(++k)));
        s.PauseTiming();
        QFile::remove(b.path);
        s.ResumeTiming();
    }
    backups::setCopiedHook({});
    s.counters["locked_ms"] = locked / double(s.iterations());
    QDir(backups::folderOf(folder)).removeRecursively();
}

// The same as it was made before: in one read transaction, the count and
// total, then SQLite's page-by-page copy (synced as it ends); locked_ms as above.
void BM_BackupRaw(benchmark::State& s)
{
    const QString folder = folderFor(int(s.range(0)), true);
    const QByteArray ledger = (folder + QStringLiteral("expense.dat")).toUtf8();
    const QByteArray copy = (folder + QStringLiteral("raw-backup.dat")).toUtf8();
    double locked = 0;
    for (auto _ : s) {
        QElapsedTimer clock;
        clock.start();
        sqlite3 *src = nullptr, *dst = nullptr;
        sqlite3_open_v2(ledger.constData(), &src, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(src, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_exec(src, "SELECT count(*), total(EAmount) FROM records", nullptr, nullptr, nullptr);
        QFile::remove(QString::fromUtf8(copy));
        sqlite3_open(copy.constData(), &dst);
        sqlite3_exec(dst, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
        while (sqlite3_backup_step(b, 1024) == SQLITE_OK) {}
        sqlite3_backup_finish(b);
        sqlite3_exec(src, "COMMIT", nullptr, nullptr, nullptr);
        locked += clock.nsecsElapsed() / 1e6;
        sqlite3_close(dst);
        sqlite3_close(src);
    }
    QFile::remove(QString::fromUtf8(copy));
    s.counters["locked_ms"] = locked / double(s.iterations());
}

void BM_AverageDaily(benchmark::State& s)
{
    Program p(int(s.range(0)));
    for (auto _ : s) {
        Query q(nullptr, QStringLiteral("avg"));
        q.setDatabase(p.dm->DB1);
        q.setSQL(averages::statement(averages::Period::Day, QDate(2026, 12, 13)));
        q.setParam(QStringLiteral("Cat"), QStringLiteral("Food"));
        q.open();
        benchmark::DoNotOptimize(q.value(0));
    }
}

// A post while the category chart is drawn: the bars after it.
void BM_ChartBarsAfterPost(benchmark::State& s)
{
    Program p(int(s.range(0)));
    ChartSeriesData cat(p.dm->tblExpenses, QStringLiteral("Catagory"), QStringLiteral("EAmount"), QStringLiteral("c"));
    benchmark::DoNotOptimize(cat.bars());  // first drawing: one grouped query
    Table* t = p.dm->tblExpenses;
    for (auto _ : s) {
        postBenchExpense(t);
        benchmark::DoNotOptimize(cat.bars());
    }
    removeBenchExpenses(t);
}

void BM_ChartBarsFirstDrawing(benchmark::State& s)
{
    Program p(int(s.range(0)), s.range(1) == 1);
    for (auto _ : s) {
        ChartSeriesData cat(p.dm->tblExpenses, QStringLiteral("Catagory"), QStringLiteral("EAmount"), QStringLiteral("c"));
        benchmark::DoNotOptimize(cat.bars());
    }
}

// A whole ledger written to CSV as the command line does, against the
// sqlite3 shell's own CSV of the same table (`shell_ms`), read in file order.
void BM_Export(benchmark::State& s)
{
    Program p(int(s.range(0)));
    const QString out = QDir::temp().filePath(QStringLiteral("quillfen-bench-export.csv"));
    auto shell = [&] {
        QElapsedTimer t;
        t.start();
        QProcess sh;
        sh.setStandardOutputFile(out + QStringLiteral(".shell"));
        sh.start(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), QStringLiteral("-header"), p.dm->tblExpenses->fullPath(),
                                             QStringLiteral("SELECT * FROM records")});
        sh.waitForFinished(-1);
        return double(t.elapsed());
    };
    shell();  // both read the ledger from the page cache, not the first from the disk
    for (auto _ : s) exchange::exportTo(*p.dm->tblExpenses, Ledger::Expenses, out);
    s.counters["shell_ms"] = shell();
    QFile::remove(out);
    QFile::remove(out + QStringLiteral(".shell"));
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

// Ten million records in random date order are opt-in (QF_BENCH_10M=1): the
// ledger (1.3 GB) takes minutes to generate, once.
bool tenMillion() { return qEnvironmentVariableIntValue("QF_BENCH_10M") == 1; }

// The sizes in date order, and a million (and ten) in random date order.
void bothOrders(benchmark::internal::Benchmark* b)
{
    b->Args({10000, 0})->Args({100000, 0})->Args({1000000, 0})->Args({1000000, 1})->Unit(benchmark::kMillisecond);
    if (tenMillion()) b->Args({10000000, 1});
}

void resets(benchmark::internal::Benchmark* b)
{
    b->Args({10000, 0, 0})->Args({100000, 0, 0});
    for (int random : {0, 1})
        for (int third : {0, 1}) b->Args({1000000, random, third});
    if (tenMillion()) b->Args({10000000, 1, 1});
    b->Unit(benchmark::kMillisecond);
}

void resetsAfterRange(benchmark::internal::Benchmark* b)
{
    b->Args({10000, 0, 1000})->Args({100000, 0, 1000});
    for (int random : {0, 1})
        for (int wait : {0, 1000}) b->Args({1000000, random, wait});
    if (tenMillion()) b->Args({10000000, 1, 1000});
    b->Unit(benchmark::kMillisecond);
}

void rangesBothOrders(benchmark::internal::Benchmark* b)
{
    for (int perDay : {0, 1})
        for (int months : {11, 1}) {
            for (int random : {0, 1}) b->Args({1000000, random, months, perDay});
            if (tenMillion()) b->Args({10000000, 1, months, perDay});
        }
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

// The real program from process start to the first turn of its event loop
// (window shown, ledgers open), offscreen, over a folder of n expenses (0: an
// empty folder the program sets up for itself on its first run); the second
// argument 1 for dates in random order.
void BM_ProgramStart(benchmark::State& s)
{
    const int n = int(s.range(0));
    QString folder;
    if (n > 0) {
        folder = folderFor(n, s.range(1) == 1);
    } else {
        folder = qEnvironmentVariable("QF_BENCH_DIR", QStringLiteral("/tmp/quillfen-bench")) + QStringLiteral("/empty/");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    // The program keeps its files beside itself: a copy of it in the folder.
    const QString exe = folder + QStringLiteral("quillfen");
    QFile::remove(exe);
    QFile::copy(QStringLiteral(QUILLFEN_EXE), exe);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral(".config"));
    // Timed to the moment the program says it is ready; its ending (from
    // then to the process's end) is the counter exit_ms.
    double ending = 0;
    for (auto _ : s) {
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(exe, {QStringLiteral("--quit-when-ready")});
        while (!p.canReadLine() && p.waitForReadyRead(60000)) {}
        const qint64 ready = t.nsecsElapsed();
        s.SetIterationTime(ready / 1e9);
        if (!p.readLine().startsWith("ready") || !p.waitForFinished(60000) || p.exitCode() != 0)
            s.SkipWithError("the program did not start and end cleanly");
        ending += (t.nsecsElapsed() - ready) / 1e6;
    }
    s.counters["exit_ms"] = ending / double(s.iterations());
}

// A bank statement of n lines in one of three formats: money out to 500
// payees in 8 categories, every tenth line money in, each with its own id.
QString statementFor(const QString& ext, int n)
{
    const QString base = qEnvironmentVariable("QF_BENCH_DIR", QStringLiteral("/tmp/quillfen-bench"));
    const QString path = QStringLiteral("%1/statements/%2.%3").arg(base).arg(n).arg(ext);
    if (QFileInfo::exists(path)) return path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray out;
    if (ext == QLatin1String("csv")) out = "Date,Description,Amount,Category,Transaction ID\n";
    if (ext == QLatin1String("qif")) out = "!Type:Bank\n";
    if (ext == QLatin1String("ofx"))
        out = "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\nCHARSET:1252\nCOMPRESSION:NONE\n"
              "OLDFILEUID:NONE\nNEWFILEUID:NONE\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><TRNUID>1<STATUS><CODE>0<SEVERITY>INFO</STATUS>"
              "<STMTRS><CURDEF>USD<BANKACCTFROM><BANKID>1<ACCTID>2<ACCTTYPE>CHECKING</BANKACCTFROM><BANKTRANLIST><DTSTART>20160101<DTEND>20261231\n";
    const QDate start(2016, 1, 1);
    for (int i = 0; i < n; ++i) {
        const QDate d = start.addDays(i % 3650);
        const QByteArray amount = (i % 10 == 0 ? "" : "-") + QByteArray::number(1 + (i * 37) % 50000 / 100.0, 'f', 2);
        const QByteArray payee = "Payee " + QByteArray::number(i % 500);
        const QByteArray cat = kCats[i % 8];
        if (ext == QLatin1String("csv"))
            out += d.toString(QStringLiteral("MM/dd/yyyy")).toLatin1() + ',' + payee + ',' + amount + ',' + cat + ",T" + QByteArray::number(i) + '\n';
        else if (ext == QLatin1String("qif"))
            out += 'D' + d.toString(QStringLiteral("MM/dd/yyyy")).toLatin1() + "\nT" + amount + "\nP" + payee + "\nL" + cat + "\n^\n";
        else
            out += "<STMTTRN><TRNTYPE>OTHER<DTPOSTED>" + d.toString(QStringLiteral("yyyyMMdd")).toLatin1() + "<TRNAMT>" + amount +
                   "<FITID>T" + QByteArray::number(i) + "<NAME>" + payee + "</STMTTRN>\n";
    }
    if (ext == QLatin1String("ofx")) out += "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(out);
    return path;
}

const char* const kFormats[] = {"csv", "qif", "ofx"};

// An import's program folder, emptied (or a copy of `from`'s files).
QString freshFolder(const QString& name, const QString& from = {})
{
    const QString dir = qEnvironmentVariable("QF_BENCH_DIR", QStringLiteral("/tmp/quillfen-bench")) + QLatin1Char('/') + name + QLatin1Char('/');
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    if (!from.isEmpty())
        for (const QString& f : QDir(from).entryList(QDir::Files)) QFile::copy(from + f, dir + f);
    return dir;
}

// Reading a statement of 100,000 lines: CSV, QIF, OFX.
void BM_ImportRead(benchmark::State& s)
{
    const QString path = statementFor(QString::fromLatin1(kFormats[s.range(0)]), int(s.range(1)));
    for (auto _ : s)
        if (exchange::readStatement(path).lines.size() != s.range(1)) s.SkipWithError("lines lost");
    s.SetLabel(kFormats[s.range(0)]);
}

// The plan (each line as stored, duplicates looked up) into empty ledgers,
// then into ledgers that already hold every line.
void BM_ImportPlanAndStore(benchmark::State& s)
{
    const int n = int(s.range(0));
    const exchange::Statement st = exchange::readStatement(statementFor(QStringLiteral("csv"), n));
    const exchange::ImportChoices how{.debits = true, .credits = exchange::Credits::Income, .category = {}, .type = QStringLiteral("Cash")};
    for (auto _ : s) {
        s.PauseTiming();
        const QString dir = freshFolder(QStringLiteral("import"));
        TdmQVL dm(dir);
        dm.dmQVLCreate();
        const exchange::LedgerPaths paths = exchange::ledgerPaths(dm);
        s.ResumeTiming();
        QElapsedTimer t;
        t.start();
        const exchange::Plan p = exchange::plan(st, how, paths);
        s.counters["plan_ms"] = double(t.restart()) ;
        const exchange::ImportResult r = exchange::commit(p, paths);
        s.counters["store_ms"] = double(t.restart());
        exchange::showImported(dm);
        s.counters["show_ms"] = double(t.restart());
        const exchange::Plan again = exchange::plan(st, how, paths);
        s.counters["replan_ms"] = double(t.elapsed());
        if (r.imported != n || exchange::commit(again, paths).skipped != n) s.SkipWithError("not every line stored once");
    }
}

// A statement of 100,000 lines into a ledger of a million (a copy of the
// generated one, its dates over the same ten years), then the same file
// again: every line then a duplicate, found in one pass over the ledger.
void BM_ImportIntoMillion(benchmark::State& s)
{
    const QString source = folderFor(1000000);
    const exchange::Statement st = exchange::readStatement(statementFor(QStringLiteral("csv"), 100000));
    const exchange::ImportChoices how{.debits = true, .credits = exchange::Credits::Income, .category = {}, .type = QStringLiteral("Cash")};
    for (auto _ : s) {
        s.PauseTiming();
        const QString dir = freshFolder(QStringLiteral("import-1m"), source);
        TdmQVL dm(dir);
        dm.dmQVLCreate();
        const exchange::LedgerPaths paths = exchange::ledgerPaths(dm);
        s.ResumeTiming();
        QElapsedTimer t;
        t.start();
        const exchange::Plan p = exchange::plan(st, how, paths);
        s.counters["plan_ms"] = double(t.restart());
        const exchange::ImportResult r = exchange::commit(p, paths);
        s.counters["store_ms"] = double(t.restart());
        const exchange::Plan again = exchange::plan(st, how, paths);
        s.counters["replan_ms"] = double(t.elapsed());
        int unticked = 0;
        for (const exchange::PlannedRecord& row : again.rows) unticked += row.tick ? 0 : 1;
        s.counters["imported"] = r.imported;
        s.counters["possible_dups_first"] = double(r.skipped);
        if (unticked != again.rows.size()) s.SkipWithError("a line stored before was offered again");
    }
}

BENCHMARK(BM_Export)->Apply(sizes)->Iterations(1);
BENCHMARK(BM_ImportIntoMillion)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportRead)->Args({0, 100000})->Args({1, 100000})->Args({2, 100000})->Args({0, 1000000})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPlanAndStore)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Open)->Apply(sizes);
BENCHMARK(BM_OpenUnchecked)->Apply(sizes);
BENCHMARK(BM_MoveNext)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Post)->Apply(sizes)->Iterations(50);
BENCHMARK(BM_PostDue)->Apply(sizes)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BudgetLine)->Apply(sizes)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostDuringCheck)->Apply(sizes)->Iterations(20);
BENCHMARK(BM_TotalOurs)->Apply(sizes);
BENCHMARK(BM_TotalOursCold)->Apply(sizes);
BENCHMARK(BM_TotalRaw)->Apply(sizes);
BENCHMARK(BM_RangeOurs)->Apply(sizes);
BENCHMARK(BM_BackupOurs)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackupRaw)->Arg(1000000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoneyPerDayRead)->Args({1000000, 0})->Args({1000000, 1})->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_RangeTotalOnly)->Apply(sizes);
BENCHMARK(BM_RangeRaw)->Apply(sizes);
BENCHMARK(BM_FilterOurs)->Apply(sizes);
BENCHMARK(BM_FilterTotalOurs)->Apply(sizes);
BENCHMARK(BM_FilterTotalRaw)->Apply(sizes);
BENCHMARK(BM_FindWithTotal)->Apply(sizes);
static void filters(benchmark::internal::Benchmark* b)
{
    for (int perDay : {0, 1}) {
        b->Args({10000, 0, perDay})->Args({100000, 0, perDay})->Args({1000000, 0, perDay})->Args({1000000, 1, perDay});
        if (tenMillion()) b->Args({10000000, 1, perDay});
    }
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_FilterWithTotal)->Apply(filters);
BENCHMARK(BM_RangeWithTotal)->Apply(rangesBothOrders)->Iterations(10);
BENCHMARK(BM_ResetAfterRange)->Apply(resetsAfterRange)->Iterations(5);
BENCHMARK(BM_AverageDaily)->Apply(sizes);
BENCHMARK(BM_ChartBarsAfterPost)->Apply(sizes)->Iterations(30);
BENCHMARK(BM_ChartBarsFirstDrawing)->Apply(bothOrders);
BENCHMARK(BM_FilterWithTotalAfterChange)->Apply(filters)->Iterations(5);
BENCHMARK(BM_PostUnderFilter)->Apply(sizes)->Iterations(10);
BENCHMARK(BM_PostUnderRange)->Apply(sizes)->Iterations(10);
BENCHMARK(BM_ResetAfterFilter)->Apply(resets)->Iterations(10);
static void starts(benchmark::internal::Benchmark* b)
{
    b->Args({0, 0})->Args({10000, 0})->Args({100000, 0})->Args({1000000, 0})->Args({1000000, 1});
    if (tenMillion()) b->Args({10000000, 1});
    b->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ProgramStart)->Apply(starts);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       qEnvironmentVariable("QF_BENCH_DIR", QStringLiteral("/tmp/quillfen-bench")) + QStringLiteral("/settings"));
    // Ten million records in random date order are opt-in (QF_BENCH_10M=1).
    if (qEnvironmentVariableIntValue("QF_BENCH_10M") == 1)
        benchmark::RegisterBenchmark("BM_MoneyPerDayRead", BM_MoneyPerDayRead)->Args({10000000, 1})->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
