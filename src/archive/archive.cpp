#include "archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <unistd.h>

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

void writeJournal(const QString& folder, const Pending& p)
{
    QSaveFile f(QDir(folder).filePath(QLatin1String(kJournal)));
    const QByteArray text = (QStringList{p.ledger, p.archive, p.money, QString::number(p.count),
                                         QString::number(p.total, 'g', 17)}.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
        throw EngineError(ErrorKind::WriteError, QStringLiteral("Cannot write %1").arg(f.fileName()));
    tablefile::syncFolderOf(f.fileName());
}

std::optional<Pending> readJournal(const QString& folder)
{
    QFile f(QDir(folder).filePath(QLatin1String(kJournal)));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QStringList l = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (l.size() < 5) return Pending{};  // cut short before it was complete: nothing was placed
    return Pending{l[0], l[1], l[2], l[3].toLongLong(), l[4].toDouble()};
}

void dropJournal(const QString& folder)
{
    QFile::remove(QDir(folder).filePath(QLatin1String(kJournal)));
    tablefile::syncFolderOf(QDir(folder).filePath(QLatin1String(kJournal)));
}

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

static void archiveOne(TdmQVL& dm, const LedgerData& l, const QString& yearText, const QString& yearFolder)
{
    const QString folder = dm.programFolder();
    const QString& letter = l.letter;
    Table* t = l.table;
    t->close();
    // Always the standard ledger file: an archived table is never emptied.
    t->setTableName(l.fileName);
    const QString archiveName = letter + yearText + QStringLiteral(".dat");
    // An archive left in the program folder by an older version is filed
    // first, so that nothing is overwritten.
    MoveFiles(folder + letter + yearText + QStringLiteral(".*"), yearFolder);

    // The copy and the emptying work on a table object of their own, held
    // exclusively: nobody writes between them, and nothing that watches the
    // ledger runs meanwhile.
    Table work;
    work.setTableName(t->fullPath());
    work.setExclusive(true);
    work.open();
    // The copy is made under a name of its own in the year folder and takes
    // the archive's name only once checked: a partial copy is never taken
    // for an archive.
    const QString closing = QDir(yearFolder).filePath(archiveName + QStringLiteral(".closing"));
    QFile::remove(closing);
    step("copy", letter);
    work.copyTo(closing);  // backup API, synced, renamed into place whole
    const auto mine = work.countAndTotal(l.moneyField);
    try {
        step("check", letter);
        if (tally(closing, l.moneyField) != mine)
            throw EngineError(ErrorKind::Generic, QStringLiteral("The archive copy of %1 does not match it; the ledger was left as it was").arg(l.fileName));
    } catch (...) {
        QFile::remove(closing);
        throw;
    }
    const QString archivePath = QDir(yearFolder).filePath(freeName(QDir(yearFolder), archiveName));
    writeJournal(folder, {work.fullPath(), archivePath, l.moneyField, mine.first, mine.second});
    try {
        step("place", letter);
        if (::rename(QFile::encodeName(closing).constData(), QFile::encodeName(archivePath).constData()) != 0)
            throw EngineError(ErrorKind::WriteError, QStringLiteral("Cannot create %1").arg(archivePath));
        tablefile::syncFolderOf(archivePath);
        step("empty", letter);
        work.emptyTable();
    } catch (...) {
        // Not done: the records stay in the ledger alone.
        QFile::remove(closing);
        if (work.recordCount() > 0 || !work.active()) QFile::remove(archivePath);
        dropJournal(folder);
        throw;
    }
    dropJournal(folder);
    work.close();
    dm.DB1->invalidateSums(t->fullPath());
    step("move", letter);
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
    const auto p = readJournal(folder);
    if (!p) return told;
    if (!p->ledger.isEmpty() && holds(p->archive, p->money, p->count, p->total)) {
        // The archive is complete under its name: the ledger is emptied, as
        // the close-out was about to do, if it still holds those records.
        Table work;
        work.setTableName(p->ledger);
        work.setExclusive(true);
        work.open();
        if (work.countAndTotal(p->money) == std::make_pair(p->count, p->total)) {
            work.emptyTable();
            told << QStringLiteral("The close-out of %1 that was interrupted has been finished: its records are in %2.")
                        .arg(QFileInfo(p->ledger).fileName(), p->archive);
        }
        work.close();
    }
    dropJournal(folder);
    return told;
}

void closeOutYear(TdmQVL& dm, int year)
{
    const QString yearText = QString::number(year);
    const QString yearFolder = dm.programFolder() + yearText + QLatin1Char('/');
    std::exception_ptr failure;
    try {
        QDir().mkpath(yearFolder);
        closeEverything(dm);
        // The totals sum the standard ledgers again.
        for (Ledger l : kCloseOutOrder) dm.ledger(l).total->clearTableBindings();
        for (Ledger l : kCloseOutOrder) archiveOne(dm, dm.ledger(l), yearText, yearFolder);
    } catch (...) {
        failure = std::current_exception();
    }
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
