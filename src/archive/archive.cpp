#include "archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <unistd.h>

#include "store/database.h"
#include "store/engine_error.h"
#include "store/sqlite_util.h"
#include "store/tablefile.h"

namespace qf::archive {

namespace {

std::function<void(const QString&, const QString&)> g_hook;

void step(const char* name, const QString& letter)
{
    if (g_hook) g_hook(QString::fromLatin1(name), letter);
}

QString freeName(const QDir& dir, const QString& fileName)
{
    if (!dir.exists(fileName)) return fileName;
    const QFileInfo fi(fileName);
    const QString base = fi.completeBaseName(), ext = fi.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
        if (!dir.exists(candidate)) return candidate;
    }
}

// Close-out files the ledgers in this order.
const Ledger kCloseOutOrder[] = {Ledger::Expenses, Ledger::Income, Ledger::Savings};

// The number of records and the total of the money column, as stored.
std::pair<qint64, double> tally(const QString& path, const QString& money) { return tablefile::checkedTally(path, money); }

}  // namespace

void setStepHook(std::function<void(const QString&, const QString&)> hook) { g_hook = std::move(hook); }

void MoveFiles(const QString& source, const QString& target)
{
    const QFileInfo src(source);
    const QDir from(src.absolutePath());
    QDir to(target);
    if (!to.exists() && !QDir().mkpath(to.absolutePath()))
        throw EngineError(ErrorKind::WriteError, QStringLiteral("Cannot create the folder %1").arg(target));
    const QStringList names = from.entryList({src.fileName()}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString dest = to.filePath(freeName(to, name));
        if (::rename(QFile::encodeName(from.filePath(name)).constData(), QFile::encodeName(dest).constData()) != 0) {
            // Another file system: a copy made durable, then the original removed.
            if (!QFile::copy(from.filePath(name), dest))
                throw EngineError(ErrorKind::WriteError, QStringLiteral("Cannot move %1 to %2").arg(name, target));
            QFile f(dest);
            if (f.open(QIODevice::ReadWrite)) {
                ::fsync(f.handle());
                f.close();
            }
            QFile::remove(from.filePath(name));
        }
        tablefile::syncFolderOf(dest);
    }
}

QString closeOutMessage(int year)
{
    return QStringLiteral("This years files have been renamed and moved to:\r\nA sub folder named %1\r\nAnd new ones created").arg(year);
}

void openStandardLedgers(TdmQVL& dm) { dm.openStandardLedgers(); }

void closeEverything(TdmQVL& dm) { dm.closeEverything(); }

// The close-out of one ledger in progress, kept in the program folder from
// just before its archive takes its name until its ledger is emptied, so that
// a start after a crash can finish it (or see there is nothing to finish).
namespace {
const char kJournal[] = "closeout.pending";
struct Pending {
    QString ledger, archive, money;
    qint64 count = 0;
    double total = 0;
};

// A small record file of the close-out, written whole and durably, a line
// an entry; and its removal, made durable too.
void writeLines(const QString& folder, const char* name, const QStringList& lines)
{
    QSaveFile f(QDir(folder).filePath(QLatin1String(name)));
    const QByteArray text = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
        throw EngineError(ErrorKind::WriteError, QStringLiteral("Cannot write %1").arg(f.fileName()));
    tablefile::syncFolderOf(f.fileName());
}

void dropFile(const QString& folder, const char* name)
{
    const QString path = QDir(folder).filePath(QLatin1String(name));
    QFile::remove(path);
    tablefile::syncFolderOf(path);
}

void writeJournal(const QString& folder, const Pending& p)
{
    writeLines(folder, kJournal, {p.ledger, p.archive, p.money, QString::number(p.count), QString::number(p.total, 'g', 17)});
}

std::optional<Pending> readJournal(const QString& folder)
{
    QFile f(QDir(folder).filePath(QLatin1String(kJournal)));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QStringList l = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (l.size() < 5) return Pending{};  // cut short before it was complete: nothing was placed
    return Pending{l[0], l[1], l[2], l[3].toLongLong(), l[4].toDouble()};
}

void dropJournal(const QString& folder) { dropFile(folder, kJournal); }

// The whole close-out, kept from before its first ledger until its last is
// done: the year, and each ledger's file, letter, money field and whether it
// is done. A start after a crash finishes the ledgers not done.
const char kPlan[] = "closeout.plan";
struct PlanEntry {
    QString ledger, letter, money, title;
    bool done = false;
    QString archive;  // where its records went, once done
};
struct Plan {
    QString year;
    QList<PlanEntry> ledgers;
};

void writePlan(const QString& folder, const Plan& plan)
{
    QStringList lines{plan.year};
    for (const PlanEntry& e : plan.ledgers)
        lines << QStringList{e.ledger, e.letter, e.money, e.title, e.done ? QStringLiteral("done") : QStringLiteral("open"), e.archive}
                     .join(QLatin1Char('\t'));
    writeLines(folder, kPlan, lines);
}

std::optional<Plan> readPlan(const QString& folder)
{
    QFile f(QDir(folder).filePath(QLatin1String(kPlan)));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    static const QRegularExpression yearRule(QStringLiteral("^\\d{4}$"));
    if (lines.isEmpty() || !yearRule.match(lines[0]).hasMatch()) return std::nullopt;
    Plan plan{lines[0], {}};
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList parts = lines[i].split(QLatin1Char('\t'));
        if (parts.size() != 6) return std::nullopt;
        plan.ledgers << PlanEntry{parts[0], parts[1], parts[2], parts[3], parts[4] == QLatin1String("done"), parts[5]};
    }
    return plan;
}

void dropPlan(const QString& folder) { dropFile(folder, kPlan); }

// Whether a file is a sound table holding exactly these records.
bool holds(const QString& path, const QString& money, qint64 count, double total)
{
    try {
        return QFileInfo::exists(path) && tally(path, money) == std::make_pair(count, total);
    } catch (const std::exception&) {
        return false;
    }
}
}  // namespace

// Files one ledger's records into the year's archive and empties it; with
// `markDone`, the plan is told just before the step that ends it.
// Returns the archive's path.
static QString archiveFile(const QString& folder, const QString& ledgerPath, const QString& letter, const QString& money,
                           const QString& yearText, const QString& yearFolder, const std::function<void(const QString&)>& markDone,
                           const std::function<void(int step, const QString& what)>& stepDone = {})
{
    const auto told = [&](int step, const QString& what) {
        if (stepDone) stepDone(step, what);
    };
    const QString archiveName = letter + yearText + QStringLiteral(".dat");
    // An archive left in the program folder by an older version is filed
    // first, so that nothing is overwritten.
    MoveFiles(folder + letter + yearText + QStringLiteral(".*"), yearFolder);

    // The copy and the emptying work on a table object of their own, held
    // exclusively: nobody writes between them, and nothing that watches the
    // ledger runs meanwhile.
    Table work;
    work.setTableName(ledgerPath);
    work.setExclusive(true);
    work.open();
    // The copy is made under a name of its own in the year folder and takes
    // the archive's name only once checked: a partial copy is never taken
    // for an archive.
    const QString closing = QDir(yearFolder).filePath(archiveName + QStringLiteral(".closing"));
    QFile::remove(closing);
    told(0, QStringLiteral("copying its records"));
    step("copy", letter);
    work.copyTo(closing);  // backup API, synced, renamed into place whole
    const auto mine = work.countAndTotal(money);
    const QString fileName = QFileInfo(ledgerPath).fileName();
    told(1, QStringLiteral("checking the copy"));
    try {
        step("check", letter);
        // The copy's every page, its record count and its money total, as a
        // backup's copy is checked: a page-for-page copy of a ledger whose
        // indexes the background check keeps sound (and the backup made just
        // before, kept beside it) need not have every index checked again.
        if (tablefile::checkedTally(closing, money, false) != mine)
            throw EngineError(ErrorKind::Generic, QStringLiteral("The archive copy of %1 does not match it; the ledger was left as it was").arg(fileName));
    } catch (...) {
        QFile::remove(closing);
        throw;
    }
    const QString archivePath = QDir(yearFolder).filePath(freeName(QDir(yearFolder), archiveName));
    writeJournal(folder, {work.fullPath(), archivePath, money, mine.first, mine.second});
    try {
        step("place", letter);
        if (::rename(QFile::encodeName(closing).constData(), QFile::encodeName(archivePath).constData()) != 0)
            throw EngineError(ErrorKind::WriteError, QStringLiteral("Cannot create %1").arg(archivePath));
        tablefile::syncFolderOf(archivePath);
        told(2, QStringLiteral("emptying the ledger"));
        step("empty", letter);
        work.emptyTable();
    } catch (...) {
        // Not done: the records stay in the ledger alone.
        QFile::remove(closing);
        if (work.recordCount() > 0 || !work.active()) QFile::remove(archivePath);
        dropJournal(folder);
        throw;
    }
    // Done before the journal goes: a crash between the two finds the
    // archive complete and the ledger empty, which is this ledger done.
    if (markDone) markDone(archivePath);
    dropJournal(folder);
    work.close();
    step("move", letter);
    return archivePath;
}

QStringList finishInterruptedCloseOut(const QString& folder)
{
    QStringList told;
    // Copies that never took an archive's name: dropped.
    const QDir dir(folder);
    static const QRegularExpression yearName(QStringLiteral("^\\d{4}$"));
    for (const QString& year : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!yearName.match(year).hasMatch()) continue;
        const QDir y(dir.filePath(year));
        for (const QString& f : y.entryList({QStringLiteral("*.closing"), QStringLiteral("*.closing-journal"),
                                             QStringLiteral("*.closing.copying"), QStringLiteral("*.closing.copying-journal")},
                                            QDir::Files))
            QFile::remove(y.filePath(f));
    }
    // The ledger a crash cut short: finished when its archive is complete
    // under its name, undone otherwise.
    QString finishedLedger, finishedArchive;
    if (const auto p = readJournal(folder)) {
        if (!p->ledger.isEmpty() && holds(p->archive, p->money, p->count, p->total)) {
            // The archive is complete: the ledger is emptied, as the close-out
            // was about to do, if it still holds those records.
            Table work;
            work.setTableName(p->ledger);
            work.setExclusive(true);
            work.open();
            if (work.countAndTotal(p->money) == std::make_pair(p->count, p->total)) work.emptyTable();
            work.close();
            finishedLedger = p->ledger;
            finishedArchive = p->archive;
        }
        dropJournal(folder);
    }
    const auto filed = [](const QString& what, const QString& archive) {
        return QStringLiteral("%1: its records are in %2.").arg(what, QDir::toNativeSeparators(archive));
    };
    const auto plan = readPlan(folder);
    if (!plan) {
        // From a version that kept no plan: that one ledger only.
        if (!finishedLedger.isEmpty())
            told << QStringLiteral("The close-out that was interrupted has been finished. %1").arg(filed(QFileInfo(finishedLedger).fileName(), finishedArchive));
        return told;
    }
    // The rest of the close-out: every ledger it was to file and had not.
    Plan rest = *plan;
    const QString yearFolder = QDir(folder).filePath(rest.year) + QLatin1Char('/');
    QDir().mkpath(yearFolder);
    QStringList lines;
    for (PlanEntry& e : rest.ledgers) {
        if (!e.done && canonicalTablePath(e.ledger) == canonicalTablePath(finishedLedger)) {
            e.done = true;
            e.archive = finishedArchive;
            writePlan(folder, rest);
        }
        if (!e.done)
            archiveFile(folder, e.ledger, e.letter, e.money, rest.year, yearFolder, [&](const QString& archive) {
                e.done = true;
                e.archive = archive;
                writePlan(folder, rest);
            });
        lines << filed(e.title, e.archive);
    }
    dropPlan(folder);
    told << QStringLiteral("The close-out of %1 that was interrupted has been finished.\n%2").arg(rest.year, lines.join(QLatin1Char('\n')));
    return told;
}

void closeOutYear(TdmQVL& dm, int year, const LongWork& how)
{
    const QString yearText = QString::number(year);
    const QString yearFolder = dm.programFolder() + yearText + QLatin1Char('/');
    const QString folder = dm.programFolder();
    // A mending the background check asks for waits until the ledgers are filed.
    dm.holdLedgerWork(true);
    std::exception_ptr failure;
    try {
        QDir().mkpath(yearFolder);
        closeEverything(dm);
        // The totals sum the standard ledgers again.
        for (Ledger l : kCloseOutOrder) dm.ledger(l).total->clearTableBindings();
        Plan plan{yearText, {}};
        for (Ledger l : kCloseOutOrder) {
            const LedgerData& d = dm.ledger(l);
            // Always the standard ledger file: an archived table is never emptied.
            d.table->setTableName(d.fileName);
            plan.ledgers << PlanEntry{resolveInFolder(folder, d.fileName), d.letter, d.checkField, d.title, false, {}};
        }
        writePlan(folder, plan);
        // The files are copied, checked and emptied away from the window's
        // thread: nothing here touches the data module.
        how.run([&] {
            const int steps = int(plan.ledgers.size()) * 3;
            for (int i = 0; i < plan.ledgers.size(); ++i) {
                const PlanEntry& e = plan.ledgers[i];
                archiveFile(folder, e.ledger, e.letter, e.money, yearText, yearFolder,
                            [&](const QString& archive) {
                                plan.ledgers[i].done = true;
                                plan.ledgers[i].archive = archive;
                                writePlan(folder, plan);
                            },
                            [&](int step, const QString& what) { how.tell(i * 3 + step, steps, e.title + QStringLiteral(": ") + what); });
            }
            how.tell(steps, steps, QString());
        });
    } catch (...) {
        failure = std::current_exception();
    }
    // Done, or stopped by an error the user is told of: nothing to finish later.
    dropPlan(folder);
    for (Ledger l : kCloseOutOrder) dm.DB1->invalidateSums(resolveInFolder(folder, dm.ledger(l).fileName));
    dm.holdLedgerWork(false);
    // In every case the ledgers are opened again, plainly: the standard files.
    try {
        openStandardLedgers(dm);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

std::optional<Rule> ruleFor(const QString& fileName)
{
    auto has = [&](char a, char b) {
        return fileName.contains(QLatin1Char(a), Qt::CaseSensitive) && fileName.contains(QLatin1Char(b), Qt::CaseSensitive);
    };
    if (has('i', '0')) return Rule{1, Ledger::Income, true};
    if (has('e', '0')) return Rule{2, Ledger::Expenses, true};
    if (has('s', '0')) return Rule{3, Ledger::Savings, true};
    if (has('e', 'x')) return Rule{4, Ledger::Expenses, false};
    if (has('s', 'v')) return Rule{5, Ledger::Savings, false};
    if (has('i', 'm')) return Rule{6, Ledger::Income, false};
    return std::nullopt;
}

std::optional<Rule> openTable(TdmQVL& dm, const QString& path)
{
    if (path.isEmpty()) return std::nullopt;
    const auto rule = ruleFor(QFileInfo(path).fileName());
    if (!rule) return std::nullopt;
    const LedgerData& l = dm.ledger(rule->ledger);
    Table* t = l.table;
    t->close();
    t->setTableName(QFileInfo(path).absoluteFilePath());
    t->setUpgradeAtOpen(false);  // an archive keeps the layout it was closed out with
    t->open();
    // The total sums the file the tab shows, named by a bound path.
    Query* q = l.total;
    q->close();
    q->clearTableBindings();
    q->bindTable(l.sqlName, t->fullPath());
    q->prepare();
    q->open();
    return rule;
}

}  // namespace qf::archive
