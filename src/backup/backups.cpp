#include "backups.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QScopeGuard>
#include <QStorageInfo>
#include <atomic>
#include <memory>
#include <future>
#include <optional>
#include <map>

#include "store/background.h"
#include "store/clock.h"
#include "store/database.h"
#include "store/engine_error.h"
#include "store/qvldm.h"
#include "store/snapshot.h"
#include "store/sqlite_util.h"
#include "store/tablefile.h"

namespace qf::backups {

namespace {

const QString kStamp = QStringLiteral("yyyyMMdd-HHmmss");

// "expense-20261213-183000.dat", and "-2" before the extension when two
// fall in one second.
const QRegularExpression& nameRule()
{
    static const QRegularExpression re(QStringLiteral("^(.+)-(\\d{8}-\\d{6})(?:-(\\d+))?\\.dat$"));
    return re;
}

// Each backup's count and total, written beside it once checked, so that
// the list need not read every copy.
QString sumsOf(const QString& path) { return path + QStringLiteral(".sum"); }

void writeSums(const QString& path, qint64 records, double total)
{
    QSaveFile f(sumsOf(path));
    const QByteArray text = QByteArray::number(records) + ' ' + QByteArray::number(total, 'g', 17) + '\n';
    if (!f.open(QIODevice::WriteOnly)) return;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (f.write(text) == text.size()) f.commit();
}

// A backup found damaged is marked so, beside it, and listed so.
QString damagedMark(const QString& path) { return path + QStringLiteral(".damaged"); }
void markDamaged(const QString& path)
{
    QFile f(damagedMark(path));
    if (f.open(QIODevice::WriteOnly)) f.close();
}

bool readSums(const QString& path, qint64* records, double* total)
{
    QFile f(sumsOf(path));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QList<QByteArray> parts = f.readAll().trimmed().split(' ');
    bool a = false, b = false;
    if (parts.size() == 2) {
        *records = parts[0].toLongLong(&a);
        *total = parts[1].toDouble(&b);
    }
    return a && b;
}

// The amount a ledger file is totalled by: its first money field (the
// gross amount, the expense, the deposit), as its own layout says.
QString moneyFieldOf(sql::Connection& c)
{
    for (const FieldDef& f : tablefile::read(c).fields)
        if (f.type == FieldType::Currency && !f.calculated) return f.name;
    throw EngineError(ErrorKind::MissingField, QStringLiteral("no money field"));
}

const QString kBuilding = QStringLiteral(".copying");
constexpr qint64 kSpareBytes = 20 * 1000 * 1000;  // left free beyond a copy, for the ledgers' own journals

std::function<qint64(const QString&)> g_freeSpace;

// A backup not made for want of room: told once a run, not at every ledger.
struct NoRoom : EngineError {
    explicit NoRoom(const QString& text) : EngineError(ErrorKind::WriteError, text) {}
};
std::atomic<bool> g_toldNoRoom{false};

// Tells of a backup that failed, unless it is the want of room told already.
void tellFailure(const std::function<void(const QString&)>& tell, const std::exception& e)
{
    if (dynamic_cast<const NoRoom*>(&e) && g_toldNoRoom.exchange(true)) return;
    if (tell) tell(QString::fromUtf8(e.what()));
}

// Bytes free where a folder lies; -1 when that cannot be told.
qint64 freeSpace(const QString& folder)
{
    if (g_freeSpace) return g_freeSpace(folder);
    const QStorageInfo disk(folder);
    return disk.isValid() ? disk.bytesAvailable() : -1;
}

QDateTime clockNow() { return clock::now(); }

std::function<void(const QString&)>& copiedHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// The ledger changed by another program while it was copied, after its
// lock was let go for a change of ours: the copy is not made, and is tried
// again.
struct Overtaken : EngineError {
    explicit Overtaken(const QString& ledger)
        : EngineError(ErrorKind::WriteError, QStringLiteral("The backup of %1 was not made: another program changed it while it was "
                                                            "being copied. It is made at the next start.").arg(ledger)) {}
};

// `mayChange`, when given, is called as soon as a change of this program
// may go ahead without spoiling the copy: once the ledger is held as it is
// (its pages kept for the copy as they are changed), or else once it has
// been read whole. The copy is then checked and takes its name.

Backup makeIn(const QString& folder, const QString& ledgerPath, const QString& money, const QDateTime& now, bool pruneAfter,
              const std::atomic<bool>* stop = nullptr, const std::function<void()>& mayChange = {})
{
    const QString dir = folderOf(folder);
    if (!QDir().mkpath(dir))
        throw EngineError(ErrorKind::WriteError, QStringLiteral("Cannot create the backup folder %1").arg(dir));
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString base = QFileInfo(ledgerPath).completeBaseName();
    QString path = QDir(dir).filePath(base + QLatin1Char('-') + now.toString(kStamp) + QStringLiteral(".dat"));
    int seq = 1;
    while (QFileInfo::exists(path))
        path = QDir(dir).filePath(QStringLiteral("%1-%2-%3.dat").arg(base, now.toString(kStamp)).arg(++seq));

    // Room for the copy and some to spare, or none is made: a backup must
    // never take the last of the disk from the change it comes before.
    const qint64 size = QFileInfo(ledgerPath).size();
    const qint64 room = freeSpace(dir);
    if (room >= 0 && room < size + size / 10 + kSpareBytes)
        throw NoRoom(QStringLiteral("There is no room on the disk for a backup of %1 (%2 MB free, %3 MB needed). "
                                                                "Your records are kept; free some space so that backups can be made again.")
                                                     .arg(QFileInfo(ledgerPath).fileName())
                                                     .arg(room / 1000000)
                                                     .arg((size + size / 10 + kSpareBytes) / 1000000 + 1));

    // The count and total are read in the same read transaction as the
    // copy is made in: they describe exactly what was copied. The copy is
    // built under a temporary name and takes its own only once checked, so
    // a backup with a backup's name is always whole.
    sql::Connection src;
    src.open(ledgerPath, false, true);
    src.exec(QStringLiteral("PRAGMA mmap_size = 0"));
    if (stop) sql::stopWhen(src, stop);  // leaving gives the count up too, not only the copy
    src.exec(QStringLiteral("BEGIN"));
    // In rollback-journal mode the read transaction keeps every other
    // writer off the file, so its bytes are copied as they lie, beside the
    // count (a quarter of the time SQLite's page-by-page copy takes); a file
    // in WAL mode is copied page by page, and the day's first change waits
    // for that.
    bool asItLies = false;
    {
        sql::Statement lock(src, QStringLiteral("SELECT count(*) FROM sqlite_master"));  // the read begins here
        lock.step();
        sql::Statement mode(src, QStringLiteral("PRAGMA journal_mode"));
        asItLies = mode.step() && mode.columnText(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0;
    }
    // Held as it is: a change of ours need not wait for the copy and count,
    // which go on seeing the ledger as it was (another program still waits).
    std::optional<snapshot::Hold> held;
    if (asItLies) {
        held.emplace(src);
        if (mayChange) mayChange();
    }
    std::pair<qint64, double> mine;
    const auto tally = [&] {
        sql::Statement st(src, QStringLiteral("SELECT count(*), total(%1) FROM records").arg(sql::quoteIdent(money)));
        st.step();
        mine = {st.columnInt64(0), st.columnDouble(1)};
    };
    const QString building = path + kBuilding;
    const tablefile::WholeWrite how{.suffix = kBuilding, .failMessage = QStringLiteral("Cannot create %1"),
                                    .freshTable = false, .keepExisting = true,
                                    .beforeRename = [&] {
                                        QFile::setPermissions(building, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                                        if (tablefile::checkedTally(building, money, false, stop) != mine)
                                            throw EngineError(ErrorKind::Corrupt, QStringLiteral("its records do not match the ledger's"));
                                    }};
    // Read whole: the ledger is free for changes while the copy is checked.
    const auto readWhole = [&] {
        const bool overtaken = held && held->broken();
        held.reset();
        src.exec(QStringLiteral("COMMIT"));
        if (overtaken) throw Overtaken(QFileInfo(ledgerPath).fileName());
        if (mayChange) mayChange();
    };
    try {
        if (asItLies)
            tablefile::writeWholeFile(path, how, [&](const QString& tmp) {
                // The count runs on the connection while the copy reads its
                // file (positioned reads only: the connection maps no memory).
                auto copying = std::async(std::launch::async, [&] { tablefile::copyThrough(src, tmp, stop); });
                // The copy is over before anything it uses goes, whatever the count does.
                const auto join = qScopeGuard([&copying] {
                    if (copying.valid()) copying.wait();
                });
                tally();
                copying.get();
                if (copiedHook()) copiedHook()(ledgerPath);
                readWhole();
                tablefile::syncFile(tmp);  // the ledger is free for changes meanwhile
            });
        else {
            tally();
            tablefile::writeWhole(path, how, [&](sql::Connection& dst) {
                sql::backup(src, dst, QFileInfo(ledgerPath).fileName(), stop);
                readWhole();
            });
        }
    } catch (const Overtaken&) {
        throw;
    } catch (const std::exception& e) {
        // What failed read a ledger no longer held as it was: made again, not told.
        if (held && held->broken()) throw Overtaken(QFileInfo(ledgerPath).fileName());
        throw EngineError(ErrorKind::WriteError, QStringLiteral("The backup of %1 failed and was removed: %2")
                                                     .arg(QFileInfo(ledgerPath).fileName(), QString::fromUtf8(e.what())));
    }
    src.close();
    writeSums(path, mine.first, mine.second);
    if (pruneAfter) prune(folder, base + QStringLiteral(".dat"), now);
    return {path, base + QStringLiteral(".dat"), now, seq, mine.first, mine.second};
}

QHash<QString, QDate>& dailyDone()
{
    static QHash<QString, QDate> done;
    return done;
}

// The day's backups being made in the background, by ledger file; touched
// on the main thread only.
struct Running {
    std::future<void> done;
    std::shared_future<void> copied;  // the ledger held or read whole: a change may go ahead
    std::shared_ptr<std::atomic<bool>> stop;
};
std::map<QString, Running>& running()
{
    static std::map<QString, Running> r;
    return r;
}

bool hasBackupOn(const QString& folder, const QString& ledgerFile, const QDate& day)
{
    const QString prefix = QFileInfo(ledgerFile).completeBaseName() + QLatin1Char('-') + day.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-');
    for (const QString& n : QDir(folderOf(folder)).entryList({QStringLiteral("*.dat")}, QDir::Files))
        if (n.startsWith(prefix) && nameRule().match(n).hasMatch()) return true;
    return false;
}

}  // namespace

void setFreeSpaceProbe(std::function<qint64(const QString& folder)> probe) { g_freeSpace = std::move(probe); }

void removeLeftovers(const QString& programFolder)
{
    // Copies a crash cut short, with their journals, and figures whose copy is gone.
    const QDir dir(folderOf(programFolder));
    for (const QString& n : dir.entryList(QDir::Files | QDir::Hidden)) {
        const bool halfMade = n.endsWith(kBuilding) || n.endsWith(kBuilding + QStringLiteral("-journal"));
        const bool orphanSums = (n.endsWith(QStringLiteral(".sum")) && !dir.exists(n.chopped(4)))
            || (n.endsWith(QStringLiteral(".damaged")) && !dir.exists(n.chopped(8)));
        if (halfMade || orphanSums) QFile::remove(dir.filePath(n));
    }
}

QString folderOf(const QString& programFolder) { return QDir(programFolder).filePath(QStringLiteral("backups")) + QLatin1Char('/'); }

Backup make(const QString& programFolder, const QString& ledgerPath, const QString& moneyField, const QDateTime& now)
{
    return makeIn(programFolder, ledgerPath, moneyField, now, true);
}

void makeAll(TdmQVL& dm, const LongWork& how)
{
    settle();
    const QDateTime now = clockNow();
    struct Copy { QString path, money, title; };
    QList<Copy> copies;
    for (Ledger l : kLedgers) {
        const LedgerData& d = dm.ledger(l);
        // Always the standard ledger, whatever the tab shows (a close-out
        // empties it even with an archive open, or nothing open at all),
        // and the file the tab shows as well when that is another.
        QStringList files{resolveInFolder(dm.programFolder(), d.fileName)};
        if (d.table->active() && canonicalTablePath(d.table->fullPath()) != canonicalTablePath(files[0]))
            files << d.table->fullPath();
        for (const QString& path : std::as_const(files))
            if (QFileInfo::exists(path)) copies << Copy{path, d.checkField, d.title};
    }
    // The plans are kept with the ledgers they are made for.
    for (const KeptFile& k : keptWithLedgers(dm.programFolder()))
        if (QFileInfo::exists(k.path)) copies << Copy{k.path, k.money, k.title};
    const QString folder = dm.programFolder();
    how.run([&] {
        for (int i = 0; i < copies.size(); ++i) {
            how.tell(i, int(copies.size()), QStringLiteral("Backing up %1").arg(copies[i].title));
            make(folder, copies[i].path, copies[i].money, now);
        }
        how.tell(int(copies.size()), int(copies.size()), QString());
    });
    for (const Copy& c : copies) dailyDone().insert(c.path, now.date());
}

QList<Backup> list(const QString& programFolder)
{
    QList<Backup> out;
    const QDir dir(folderOf(programFolder));
    for (const QString& n : dir.entryList({QStringLiteral("*.dat")}, QDir::Files)) {
        const auto m = nameRule().match(n);
        if (!m.hasMatch()) continue;
        Backup b;
        b.path = dir.filePath(n);
        b.ledgerFile = m.captured(1) + QStringLiteral(".dat");
        b.when = QDateTime::fromString(m.captured(2), kStamp);
        b.seq = m.captured(3).isEmpty() ? 1 : m.captured(3).toInt();
        b.damaged = QFileInfo::exists(damagedMark(b.path));
        if (!readSums(b.path, &b.records, &b.total)) {
            try {
                sql::Connection c;
                c.open(b.path, false, true);
                sql::Statement st(c, QStringLiteral("SELECT count(*), total(%1) FROM records").arg(sql::quoteIdent(moneyFieldOf(c))));
                st.step();
                b.records = st.columnInt64(0);
                b.total = st.columnDouble(1);
            } catch (const std::exception&) {
                b.records = -1;  // unreadable: listed, so that it can be seen
            }
        }
        out << b;
    }
    std::sort(out.begin(), out.end(), [](const Backup& a, const Backup& b) {
        return a.when != b.when ? a.when > b.when : a.seq > b.seq;
    });
    return out;
}

void prune(const QString& programFolder, const QString& ledgerFile, const QDateTime& now)
{
    QList<Backup> mine;
    for (const Backup& b : list(programFolder))
        if (b.ledgerFile == ledgerFile) mine << b;  // newest first
    QSet<QString> keep;
    for (int i = 0; i < mine.size() && i < 14; ++i) keep.insert(mine[i].path);
    // The newest of each month, for the twelve months up to this one.
    const QDate firstKept = QDate(now.date().year(), now.date().month(), 1).addMonths(-11);
    QSet<int> months;
    for (const Backup& b : mine) {
        const QDate d = b.when.date();
        if (d < firstKept) continue;
        const int month = d.year() * 12 + d.month();
        if (!months.contains(month)) {
            months.insert(month);
            keep.insert(b.path);
        }
    }
    for (const Backup& b : mine)
        if (!keep.contains(b.path)) {
            QFile::remove(b.path);
            QFile::remove(sumsOf(b.path));
            QFile::remove(damagedMark(b.path));
        }
}

QList<KeptFile> keptWithLedgers(const QString& programFolder)
{
    QList<KeptFile> out;
    for (const KeptFileFacts& k : kKeptFiles)
        out << KeptFile{QDir(programFolder).filePath(QString::fromLatin1(k.file)), QString::fromLatin1(k.money), QString::fromLatin1(k.title)};
    return out;
}

void beforeChange(const QString& programFolder, const QString& path, const QString& money, const std::function<void(const QString&)>& tell)
{
    // The day's backup under way in the background holds the file as it was,
    // or has read it whole (its copy, check and naming go on meanwhile).
    if (auto it = running().find(path); it != running().end()) it->second.copied.wait();
    const QDate today = clock::today();
    if (dailyDone().value(path) == today || !QFileInfo::exists(path)) return;
    dailyDone().insert(path, today);  // tried once a day, whatever happens
    if (hasBackupOn(programFolder, QFileInfo(path).fileName(), today)) return;
    try {
        make(programFolder, path, money, clockNow());
    } catch (const std::exception& e) {
        tellFailure(tell, e);
    }
}

void watch(TdmQVL& dm, std::function<void(const QString&)> tell)
{
    for (Ledger l : kLedgers) {
        Table* t = dm.ledger(l).table;
        const QString money = dm.ledger(l).checkField;
        t->beforeChange = [&dm, t, money, tell] { beforeChange(dm.programFolder(), t->fullPath(), money, tell); };
    }
}

void backUpTodayInBackground(TdmQVL& dm, std::function<void(const QString&)> tell)
{
    const QDateTime now = clockNow();
    for (Ledger l : kLedgers) {
        const LedgerData& d = dm.ledger(l);
        if (!d.table->active() || d.table->readOnly()) continue;
        const QString path = d.table->fullPath();
        if (dailyDone().value(path) == now.date() || running().count(path)) continue;
        dailyDone().insert(path, now.date());
        if (hasBackupOn(dm.programFolder(), QFileInfo(path).fileName(), now.date())) continue;
        // Its own connections; a change meanwhile waits until the ledger is
        // held (the hook above), so the copy is still the ledger before the
        // day's changes.
        QObject* home = &dm;
        auto stop = std::make_shared<std::atomic<bool>>(false);
        auto copiedSignal = std::make_shared<std::promise<void>>();
        std::shared_future<void> copied = copiedSignal->get_future().share();
        running().emplace(path, Running{std::async(std::launch::async, [folder = dm.programFolder(), path, money = d.checkField, now, home, tell, stop,
                                                                         copiedSignal] {
            background::yieldToTheWindow();
            bool told = false;
            const auto tellCopied = [&] {
                if (!std::exchange(told, true)) copiedSignal->set_value();
            };
            const auto atEnd = qScopeGuard(tellCopied);  // failed before the copy: nothing to wait for
            try {
                try {
                    makeIn(folder, path, money, now, true, stop.get(), tellCopied);
                } catch (const Overtaken&) {
                    // Another program wrote the ledger once it was let go: the
                    // copy is made again of the ledger as it now is.
                    makeIn(folder, path, money, now, true, stop.get(), tellCopied);
                }
            } catch (const std::exception& e) {
                if (stop->load()) return;  // given up as the program ended: nothing to tell
                tellFailure([home, tell](const QString& why) {
                    if (tell) QMetaObject::invokeMethod(home, [tell, why] { tell(why); }, Qt::QueuedConnection);
                }, e);
            }
        }), copied, stop});
    }
}

void settle()
{
    for (auto& [path, r] : running())
        if (r.done.valid()) r.done.wait();
    running().clear();
}

void abandon()
{
    for (auto& [path, r] : running()) r.stop->store(true);
    settle();
}

void restore(TdmQVL& dm, const Backup& b, const LongWork& how)
{
    QString money, ledgerFile;
    for (Ledger l : kLedgers)
        if (dm.ledger(l).fileName.compare(b.ledgerFile, Qt::CaseInsensitive) == 0) {
            money = dm.ledger(l).checkField;
            ledgerFile = dm.ledger(l).fileName;
        }
    // The files kept with the ledgers are put back the same way.
    for (const KeptFile& k : keptWithLedgers(dm.programFolder()))
        if (QFileInfo(k.path).fileName().compare(b.ledgerFile, Qt::CaseInsensitive) == 0) {
            money = k.money;
            ledgerFile = QFileInfo(k.path).fileName();
        }
    if (ledgerFile.isEmpty())
        throw EngineError(ErrorKind::Generic, QStringLiteral("%1 is not a backup of a ledger: nothing was restored.").arg(QFileInfo(b.path).fileName()));
    const QString folder = dm.programFolder();
    // The copy must be sound before anything is touched: SQLite's full check
    // (indexes against records too), and the count and total it had when it
    // was made. One that fails is marked damaged and never put back.
    std::pair<qint64, double> wanted;
    qint64 recordedCount = 0;
    double recordedTotal = 0;
    const bool recorded = readSums(b.path, &recordedCount, &recordedTotal);
    try {
        how.run([&] {
            how.tell(0, 3, QStringLiteral("Checking the backup"));
            wanted = tablefile::checkedTally(b.path, money, true);
        });
        if (recorded && (wanted.first != recordedCount || qAbs(wanted.second - recordedTotal) >= 0.005))
            throw EngineError(ErrorKind::Corrupt, QStringLiteral("it holds %1 records totalling %2, not the %3 totalling %4 it had when it was made")
                                                      .arg(wanted.first).arg(wanted.second, 0, 'f', 2)
                                                      .arg(recordedCount).arg(recordedTotal, 0, 'f', 2));
    } catch (const std::exception& e) {
        markDamaged(b.path);
        throw EngineError(ErrorKind::Corrupt, QStringLiteral("The backup %1 is damaged (%2): nothing was restored.")
                                                  .arg(QFileInfo(b.path).fileName(), QString::fromUtf8(e.what())));
    }
    const QString ledgerPath = resolveInFolder(folder, ledgerFile);
    const QDateTime now = clockNow();
    std::exception_ptr failure;
    settle();
    dm.holdLedgerWork(true);
    dm.closeEverything();
    try {
        if (!dm.DB1->forget(ledgerPath))
            throw EngineError(ErrorKind::AccessDenied, QStringLiteral("%1 is still in use: nothing was restored.").arg(ledgerFile));
        how.run([&] {
            // The ledger as it is now, first, kept until the restore is done.
            how.tell(1, 3, QStringLiteral("Backing up the ledger as it is"));
            if (QFileInfo::exists(ledgerPath)) makeIn(folder, ledgerPath, money, now, false);
            how.tell(2, 3, QStringLiteral("Putting the backup in place"));
            tablefile::writeWhole(ledgerPath,
                                  {.suffix = QStringLiteral(".restoring"), .failMessage = QStringLiteral("Cannot restore %1"),
                                   .freshTable = false, .keepExisting = false},
                                  [&](sql::Connection& dst) {
                                      sql::Connection from;
                                      from.open(b.path, false, true);
                                      sql::backup(from, dst, QFileInfo(b.path).fileName());
                                  });
            if (tablefile::checkedTally(ledgerPath, money, false) != wanted)
                throw EngineError(ErrorKind::Corrupt, QStringLiteral("The restored %1 does not match its backup").arg(ledgerFile));
            prune(folder, b.ledgerFile, now);
            how.tell(3, 3, QString());
        });
        dm.DB1->invalidateSums(ledgerPath);
        dailyDone().insert(ledgerPath, now.date());
    } catch (...) {
        failure = std::current_exception();
    }
    dm.holdLedgerWork(false);
    try {
        dm.openStandardLedgers();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

void forgetDailyBackups()
{
    settle();
    dailyDone().clear();
    g_toldNoRoom = false;
}

void setCopiedHook(std::function<void(const QString& ledgerPath)> hook) { copiedHook() = std::move(hook); }

}  // namespace qf::backups
