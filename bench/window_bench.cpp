// The real main window's own steps, offscreen, over a generated ledger (a
// million expenses in random date order unless the arguments say otherwise):
// a range with its total, Reset after a range and after a post under a
// filter, a filter with its total, the first chart, the charts of figures
// (budgets, months), a post right after the start (while the background
// check and the day's backup run), leaving.
// Each step's time is its wall time; the counter cpu_ms is the CPU time of
// the whole process over the step (background threads included), which a
// busy machine inflates least.
//
//     QT_QPA_PLATFORM=offscreen build/bench/window_bench

#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <QToolButton>

#include "analysis/chartstab.h"
#include "app/mainfrm.h"
#include "archive/archive.h"
#include "benchdata.h"
#include "program/application.h"
#include "query/filterfrm.h"
#include "query/rangefrm.h"
#include "planning/budgets.h"
#include "seed.h"
#include "backup/backups.h"
#include "store/clock.h"
#include "store/qvldm.h"
#include "ui/dialogkit.h"
#include "ui/programfolder.h"
#include "ui/prompts.h"

using namespace qf;

namespace {

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Nobody to answer: every question gets its safe answer, and a step that
// shows anything is reported as failed.
struct QuietPrompts : Prompts {
    QStringList shown;
    std::optional<Answer> yes;  // a confirmation to answer so (and not count as shown)
    void message(QWidget*, const QString& t) override
    {
        if (!t.startsWith(QLatin1String("This years files"))) shown << t;  // the close-out's own report
    }
    void warning(QWidget*, const QString& t) override { shown << t; }
    void error(QWidget*, const QString& t) override { shown << t; }
    Answer confirm(QWidget*, const QString& t, const QString&, bool okCancel) override
    {
        if (yes) return *std::exchange(yes, std::nullopt);
        shown << t;
        return okCancel ? Answer::Cancel : Answer::No;
    }
    Answer ask(QWidget*, const QString& t) override
    {
        shown << t;
        return Answer::Cancel;
    }
    bool input(QWidget*, const QString&, const QString&, QString*, bool, int) override { return false; }
    QString openFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
};

void settle()
{
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The program started over a copy of a generated ledger folder, as on the
// day's first start (its backup is made in the background); or, `again`,
// as on an ordinary start: the program has run on the folder before, until
// its start's work was done, and left (its list and money per day kept, the
// day's backup made).
struct Window {
    QuietPrompts prompts;
    QString folder;
    TfrmMain* m = nullptr;
    Window(int n, bool randomDates, bool again = false)
    {
        const QString from = bench::folderFor(n, randomDates);
        // A folder of its own each time: each start is the day's first, with its backup.
        static int starts = 0;
        folder = qEnvironmentVariable("QF_BENCH_DIR", QStringLiteral("/tmp/quillfen-bench")) + QStringLiteral("/window-%1/").arg(++starts);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (const QString& f : QDir(from).entryList({QStringLiteral("*.dat"), QStringLiteral("*.txt")}, QDir::Files))
            QFile::copy(from + f, folder + f);
        QFile cats(folder + QStringLiteral("ECat.txt"));  // the category pick list, as typing would have made it
        if (cats.open(QIODevice::WriteOnly))
            for (const char* c : bench::kCats) cats.write(QByteArray(c) + "\r\n");
        setProgramFolder(folder);
        setPrompts(&prompts);
        m = startProgram();
        settle();
        if (!again) return;
        QElapsedTimer waited;
        waited.start();
        while (!(dmQVL->tblExpenses->wantDaySums() && !dmQVL->checking()) && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        backups::settle();
        endProgram();
        m = startProgram();
        settle();
    }
    ~Window()
    {
        if (m) endProgram();
        setPrompts(nullptr);
        setProgramFolder({});
        QDir(folder).removeRecursively();
    }
    void leave()
    {
        endProgram();
        m = nullptr;
    }
};

// Waits, with the window's event loop turning, until the start's own
// background work is done: the full check of each ledger, the day's backup,
// and the expenses' money per day, read ahead once their check is done (a
// fixed wait of 8 s missed that read on a busy machine, and the ranges
// timed then read the ledger). At most two minutes.
void quietAfterStart()
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 120000) {
        settle();
        if (!dmQVL->checking() && dmQVL->tblExpenses->wantDaySums()) break;
        QThread::msleep(50);
    }
    backups::settle();
    settle();
}

// Times one step of an iteration: wall time as the iteration's, CPU time
// added to the counter.
template <class Step>
void timed(benchmark::State& s, double* cpu, Step&& step)
{
    QElapsedTimer wall;
    const double c0 = cpuMs();
    wall.start();
    step();
    settle();
    s.SetIterationTime(wall.nsecsElapsed() / 1e9);
    *cpu += cpuMs() - c0;
}

void finish(benchmark::State& s, const Window& w, double cpu)
{
    s.counters["cpu_ms"] = cpu / double(s.iterations());
    if (!w.prompts.shown.isEmpty()) s.SkipWithError(qPrintable(w.prompts.shown.join(QStringLiteral(" | "))));
}

void setRange(TfrmMain* m, const QDate& b, const QDate& e)
{
    TfrmExpRange w(m);
    w.beginPicker()->setDate(b);
    w.endPicker()->setDate(e);
    w.okButton()->click();
}

void setFilter(TfrmMain* m, const QString& category)
{
    TfrmExpFilter w(m);
    w.list()->setEditText(category);
    w.okButton()->click();
}

// args: n, random date order, months from January 2020 (11: to November; 1:
// June only), 1 to begin once the start's background work is done
void BM_WindowRange(benchmark::State& s)
{
    Window w(int(s.range(0)), s.range(1) == 1);
    w.m->PageControl1->setCurrentWidget(w.m->tsExpenses);
    if (s.range(3) == 1) quietAfterStart();
    const QDate b = s.range(2) == 1 ? QDate(2020, 6, 1) : QDate(2020, 1, 1);
    const QDate e = s.range(2) == 1 ? QDate(2020, 6, 30) : QDate(2020, 11, 30);
    double cpu = 0;
    for (auto _ : s) {
        timed(s, &cpu, [&] { setRange(w.m, b, e); });
        // The next range's total as if it were the first: not kept. (The
        // whole ledger's total goes too; Reset works it out again, untimed:
        // dropped inside the timed step, it was worked out there, 30 ms of
        // each range at a million, which no range of a user's costs.)
        dmQVL->DB1->invalidateSums(dmQVL->tblExpenses->fullPath());
        w.m->sbExpReset->click();
        settle();
    }
    finish(s, w, cpu);
}

// Waits, with the window's event loop turning, until the expenses' money
// per day (and per category) is held, asking nothing of it; the time that
// took from `since`, at most two minutes.
double daysHeld(const QElapsedTimer& since)
{
    while (since.elapsed() < 120000) {
        settle();
        if (dmQVL->tblExpenses->wholeLabelSums({QStringLiteral("EAmount")}, QStringLiteral("Catagory"))) break;
        QThread::msleep(20);
    }
    return double(since.elapsed());
}

// args: n, random date order, 1 to begin once the start's background work
// is done, 2 once the money per day is held (the counter days_ms: how long
// after the window was up, on the day's first start, that was)
void BM_WindowFilter(benchmark::State& s)
{
    Window w(int(s.range(0)), s.range(1) == 1);
    QElapsedTimer started;  // from the window being up
    started.start();
    w.m->PageControl1->setCurrentWidget(w.m->tsExpenses);
    if (s.range(2) == 1) quietAfterStart();
    if (s.range(2) == 2) s.counters["days_ms"] = daysHeld(started);
    double cpu = 0;
    for (auto _ : s) {
        timed(s, &cpu, [&] { setFilter(w.m, QStringLiteral("Food")); });
        // The next filter's total as if it were the first: not kept. (The
        // whole ledger's total goes too; Reset works it out again, untimed.)
        dmQVL->DB1->invalidateSums(dmQVL->tblExpenses->fullPath());
        w.m->sbExpReset->click();
        settle();
    }
    finish(s, w, cpu);
}

// args: n, random date order
void BM_WindowResetAfterPostUnderFilter(benchmark::State& s)
{
    Window w(int(s.range(0)), s.range(1) == 1);
    w.m->PageControl1->setCurrentWidget(w.m->tsExpenses);
    double cpu = 0;
    for (auto _ : s) {
        setFilter(w.m, QStringLiteral("Food"));
        seed::post(dmQVL->tblExpenses, {.paidTo = QStringLiteral("Bench"), .category = QStringLiteral("Food"), .amount = 1.0});
        settle();
        timed(s, &cpu, [&] { w.m->sbExpReset->click(); });
    }
    finish(s, w, cpu);
}

// Each iteration on a fresh start (args: n, random date order): `ready`
// sets the window up untimed, `step` is timed; anything shown fails the run.
// `timedStep`, when given, times its own part of the step (timed), in
// place of the whole of `step`.
void onFreshStarts(benchmark::State& s, const std::function<void(Window&)>& ready, const std::function<void(Window&)>& step,
                   bool again = false, const std::function<void(Window&, double* cpu)>& timedStep = {})
{
    double cpu = 0;
    for (auto _ : s) {
        s.PauseTiming();
        auto w = std::make_unique<Window>(int(s.range(0)), s.range(1) == 1, again);
        if (ready) ready(*w);
        s.ResumeTiming();
        if (timedStep) timedStep(*w, &cpu);
        else timed(s, &cpu, [&] { step(*w); });
        s.PauseTiming();
        if (!w->prompts.shown.isEmpty()) s.SkipWithError(qPrintable(w->prompts.shown.join(QStringLiteral(" | "))));
        w.reset();
        s.ResumeTiming();
    }
    s.counters["cpu_ms"] = cpu / double(s.iterations());
}

// args: n, random date order, milliseconds between the range and Reset, 1
// for an ordinary start (0: the day's first over a copied folder, each
// iteration on a start of its own, before any money per day is read)
void BM_WindowResetAfterRange(benchmark::State& s)
{
    const auto resetAfterRange = [&s](Window& w, double* cpu) {
        setRange(w.m, QDate(2020, 1, 1), QDate(2020, 11, 30));
        settle();
        QThread::msleep(s.range(2));
        timed(s, cpu, [&] { w.m->sbExpReset->click(); });
    };
    if (s.range(3) == 0) {
        onFreshStarts(s, [](Window& w) { w.m->PageControl1->setCurrentWidget(w.m->tsExpenses); }, {}, false,
                      resetAfterRange);
        return;
    }
    Window w(int(s.range(0)), s.range(1) == 1, true);
    w.m->PageControl1->setCurrentWidget(w.m->tsExpenses);
    double cpu = 0;
    for (auto _ : s) resetAfterRange(w, &cpu);
    finish(s, w, cpu);
}

// The first drawing of a chart after the start, until its bars are drawn
// (args: n, random date order, 1 to begin once the start's own work is
// done, when the ledger's money per day and category has been read ahead, 2
// right after an ordinary start, which takes them back from the last run;
// the chart: 0 by category, 1 by payee, whose bars are always counted).
// Counters: window_ms, the choice's own step on the window's thread (a big
// ledger's bars are counted aside meanwhile); stall_ms, the longest the
// window's event loop went without a turn while waiting for the bars.
void BM_WindowFirstChart(benchmark::State& s)
{
    double window = 0, stall = 0;
    onFreshStarts(
        s,
        [&s](Window& w) {
            if (s.range(2) == 1) quietAfterStart();
            w.m->PageControl1->setCurrentWidget(w.m->tsCharts);
            settle();
        },
        [&](Window& w) {
            auto* charts = w.m->findChild<ChartsTab*>();
            const int chart = int(s.range(3));
            QElapsedTimer t;
            t.start();
            charts->cbSeries->setCurrentIndex(chart);
            emit charts->cbSeries->activated(chart);  // as a pick from its list
            w.m->findChild<QWidget*>(QStringLiteral("DBChart1"))->grab();
            window += t.nsecsElapsed() / 1e6;
            qint64 last = t.elapsed(), longest = 0;
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [&] {
                longest = qMax(longest, t.elapsed() - last);
                last = t.elapsed();
            });
            tick.start(5);
            while (charts->series(chart)->counting()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            stall = qMax(stall, double(longest));
            w.m->findChild<QWidget*>(QStringLiteral("DBChart1"))->grab();  // drawn, as a person sees it
        },
        s.range(2) == 2);
    s.counters["window_ms"] = window / double(s.iterations());
    s.counters["stall_ms"] = stall;
}

// The charts of figures: the first drawing right after the start (it waits
// for the ledger's money per day, read beside the start's own background
// work), then as counters: the same chart chosen again (again_ms) and a post
// (not the day's first) shown in it (post_ms). The clock is set in the generated ledgers' last
// year, so that this year and the one before are full (about 100,000
// records a year at a million). args: n, random date order, chart (0 Budget
// vs Spent, 1 Expenses by Month, 2 Income and Expenses by Month)
void BM_WindowFigureChart(benchmark::State& s)
{
    clock::setToday(QDate(2025, 6, 15));
    const char* const items[] = {"Budget vs Spent", "Expenses by Month", "Income and Expenses by Month"};
    const QString item = QString::fromLatin1(items[s.range(2)]);
    ChartsTab* charts = nullptr;
    double again = 0, post = 0;
    auto choose = [&](Window& w) {
        charts->clear();
        const int index = charts->cbSeries->findText(item);
        charts->cbSeries->setCurrentIndex(index);
        emit charts->cbSeries->activated(index);
        while (!charts->figures()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        w.m->findChild<QWidget*>(QStringLiteral("DBChart1"))->grab();  // drawn, as a person sees it
    };
    auto ms = [](const std::function<void()>& f) {
        QElapsedTimer t;
        t.start();
        f();
        return t.nsecsElapsed() / 1e6;
    };
    double cpu = 0;
    for (auto _ : s) {
        s.PauseTiming();
        auto w = std::make_unique<Window>(int(s.range(0)), s.range(1) == 1);
        QList<budgets::Budget> all;
        for (const char* c : bench::kCats) all << budgets::Budget{.category = QString::fromLatin1(c), .monthly = 5000};
        budgets::save(w->folder, all);
        w->m->PageControl1->setCurrentWidget(w->m->tsCharts);
        charts = w->m->findChild<ChartsTab*>();
        settle();
        s.ResumeTiming();
        timed(s, &cpu, [&] { choose(*w); });
        s.PauseTiming();
        again += ms([&] { choose(*w); });
        auto postOne = [&] {
            seed::post(dmQVL->tblExpenses, {.date = QDate(2025, 6, 14), .paidTo = QStringLiteral("Bench"),
                                            .category = QString::fromLatin1(bench::kCats[0]), .amount = 1.0});
            settle();
            w->m->findChild<QWidget*>(QStringLiteral("DBChart1"))->grab();
        };
        postOne();  // the day's first change waits for the day's backup: not the chart's doing
        post += ms(postOne);
        if (!w->prompts.shown.isEmpty()) s.SkipWithError(qPrintable(w->prompts.shown.join(QStringLiteral(" | "))));
        w.reset();
        s.ResumeTiming();
    }
    s.counters["cpu_ms"] = cpu / double(s.iterations());
    s.counters["again_ms"] = again / double(s.iterations());
    s.counters["post_ms"] = post / double(s.iterations());
    clock::setToday({});
}

// A post at once after the start, while the start's background work runs.
void BM_WindowPostAfterStart(benchmark::State& s)
{
    onFreshStarts(s, {}, [](Window&) {
        seed::post(dmQVL->tblExpenses, {.paidTo = QStringLiteral("Bench"), .category = QStringLiteral("Food"), .amount = 1.0});
    });
}

// Leaving at once after the day's first start, while its backup is made.
void BM_WindowLeave(benchmark::State& s)
{
    onFreshStarts(s, {}, [](Window& w) { w.leave(); });
}

// Tools > Close Out The Year, answered Yes, once the start's own background
// work is done: the counters give each step's wall time in ms, added over
// the three ledgers (backup: the backups before it; copy, check, empty: the
// archive's steps; reopen: the ledgers opened again).
void BM_WindowCloseOut(benchmark::State& s)
{
    std::map<std::string, double> steps;
    QElapsedTimer clock;
    std::string last;
    onFreshStarts(
        s,
        [&](Window& w) {
            quietAfterStart();
            last = "backup";
            archive::setStepHook([&](const QString& step, const QString&) {
                steps[last] += clock.nsecsElapsed() / 1e6;
                clock.restart();
                last = step == QLatin1String("copy") ? "copy" : step == QLatin1String("check") ? "check"
                    : step == QLatin1String("place") || step == QLatin1String("empty") ? "empty" : "reopen";
            });
            w.prompts.yes = Answer::Yes;
        },
        [&](Window& w) {
            clock.start();
            w.m->CloseOutTheYear1->trigger();
            steps[last] += clock.nsecsElapsed() / 1e6;
            archive::setStepHook({});
        });
    for (const auto& [name, ms] : steps) s.counters[name + "_ms"] = ms / double(s.iterations());
}

// Ten million records in random date order are opt-in (QF_BENCH_10M=1).
bool tenMillion() { return qEnvironmentVariableIntValue("QF_BENCH_10M") == 1; }

void orders(benchmark::internal::Benchmark* b)
{
    b->Args({1000000, 0})->Args({1000000, 1})->UseManualTime()->Unit(benchmark::kMillisecond);
    if (tenMillion()) b->Args({10000000, 1});
}

void ranges(benchmark::internal::Benchmark* b)
{
    for (int quiet : {0, 1}) {
        b->Args({1000000, 1, 11, quiet})->Args({1000000, 1, 1, quiet})->Args({1000000, 0, 11, quiet});
        if (tenMillion()) b->Args({10000000, 1, 11, quiet})->Args({10000000, 1, 1, quiet});
    }
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

void filters(benchmark::internal::Benchmark* b)
{
    for (int quiet : {0, 1, 2}) {
        b->Args({1000000, 0, quiet})->Args({1000000, 1, quiet});
        if (tenMillion()) b->Args({10000000, 1, quiet});
    }
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

// args: n, random date order, 0 right after the day's first start, 1 once
// its work is done, 2 right after an ordinary start (see Window)
void firstCharts(benchmark::internal::Benchmark* b)
{
    for (int quiet : {0, 1, 2}) {
        b->Args({1000000, 0, quiet, 0})->Args({1000000, 1, quiet, 0});
        if (tenMillion()) b->Args({10000000, 1, quiet, 0});
    }
    b->Args({1000000, 1, 2, 1});
    if (tenMillion()) b->Args({10000000, 1, 2, 1});
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

void figureCharts(benchmark::internal::Benchmark* b)
{
    for (int chart : {0, 1, 2}) {
        b->Args({1000000, 1, chart});
        if (tenMillion()) b->Args({10000000, 1, chart});
    }
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

void resetsAfterRange(benchmark::internal::Benchmark* b)
{
    b->Args({1000000, 1, 0, 0})->Args({1000000, 1, 1000, 0})->Args({1000000, 1, 0, 1});
    if (tenMillion()) b->Args({10000000, 1, 0, 0})->Args({10000000, 1, 5000, 0})->Args({10000000, 1, 0, 1});
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_WindowRange)->Apply(ranges)->Iterations(10);
BENCHMARK(BM_WindowResetAfterRange)->Apply(resetsAfterRange)->Iterations(3);
BENCHMARK(BM_WindowFilter)->Apply(filters)->Iterations(10);
BENCHMARK(BM_WindowResetAfterPostUnderFilter)->Apply(orders)->Iterations(3);
BENCHMARK(BM_WindowFirstChart)->Apply(firstCharts)->Iterations(2);
BENCHMARK(BM_WindowFigureChart)->Apply(figureCharts)->Iterations(3);
BENCHMARK(BM_WindowPostAfterStart)->Apply(orders)->Iterations(3);
BENCHMARK(BM_WindowLeave)->Apply(orders)->Iterations(3);
BENCHMARK(BM_WindowCloseOut)->Args({1000000, 1})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);


int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    setupApplication(app);
    if (tenMillion())
        benchmark::RegisterBenchmark("BM_WindowCloseOut", BM_WindowCloseOut)
            ->Args({10000000, 1})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
