// The full check of each ledger beside the user's work, and mending what it
// finds (docs/HACKING.md, "Keeping records safe"); members of TdmQVL.

#include "qvldm.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "background.h"
#include "engine_error.h"
#include "ledgercheck.h"
#include "repair.h"
#include "sqlite_util.h"

namespace qf {

namespace {
// What a full check of a file found.
struct CheckResult {
    QString problem;     // empty: sound, or nothing could be told
    bool corrupt = false;  // SQLite found damage (not a lock, not a read failing)
    bool moved = false;    // the file changed while it was read: ask again later
    bool mended = false;   // only its indexes were wrong, and they were rebuilt
};

// Rebuilds a damaged file's indexes on a connection of its own, and checks it
// again in the same transaction: kept only if that mends it. A file that is
// still damaged, or whose records are, is left exactly as found.
CheckResult reindexFile(const QString& path, CheckResult found)
{
    try {
        sql::Connection c;
        c.open(path, false);
        sql::Transaction t(c);
        c.exec(QStringLiteral("REINDEX"));
        if (const QString problem = sql::integrityProblem(c); !problem.isEmpty()) {
            found.problem = problem;
            return found;  // rolled back
        }
        t.commit();
        found.mended = true;
        return found;
    } catch (const EngineError& e) {
        // Records too damaged to index: the repair. A lock, or a file that
        // cannot be written: nothing now; a later check looks again.
        if (e.kind() != ErrorKind::Corrupt) return CheckResult{};
        return found;
    }
}

// SQLite's full check of a file on a connection of its own. `locked` false:
// the connection takes no locks (so nobody's post waits for it), and a
// result counts only if the file was the same before and after; true: a
// read transaction holds the file steady while it is checked. Stops at once
// when told to.
CheckResult checkFile(const QString& path, CheckStop* stop, bool locked)
{
    CheckResult r;
    const FileToken before = fileToken(path);
    try {
        sql::Connection c;
        if (locked)
            c.open(path, false, true);
        else
            sql::openAsItLies(c, path);
        // Known while it runs, so that a stop reaches it at once.
        struct Running {
            CheckStop* s;
            sql::Connection* c;
            Running(CheckStop* s, sql::Connection* c) : s(s), c(c)
            {
                std::lock_guard<std::mutex> hold(s->lock);
                s->running.push_back(c);
            }
            ~Running()
            {
                std::lock_guard<std::mutex> hold(s->lock);
                s->running.erase(std::find(s->running.begin(), s->running.end(), c));
            }
        } running(stop, &c);
        sql::stopWhen(c, &stop->stop);
        if (stop->stop.load()) return {};
        if (locked) sql::beginRead(c);
        r.problem = sql::integrityProblem(c);
        if (locked) c.exec(QStringLiteral("COMMIT"));
        if (stop->stop.load()) return {};
        r.corrupt = !r.problem.isEmpty();
    } catch (const EngineError& e) {
        if (stop->stop.load()) return {};
        // Only damage is damage: a lock held elsewhere or a read that failed
        // says nothing about the records, and nothing is mended for it.
        if (e.kind() != ErrorKind::Corrupt) return {};
        r.problem = e.text();
        r.corrupt = true;
    }
    if (!locked && !(fileToken(path) == before)) return CheckResult{.problem = {}, .moved = true};
    return r;
}
}  // namespace

namespace {
std::function<void(const QString&)> gCheckHook;
}

void TdmQVL::setCheckHook(std::function<void(const QString& path)> hook) { gCheckHook = std::move(hook); }

void TdmQVL::deferStructureChecks()
{
    if (deferred_) return;
    deferred_ = true;
    for (const LedgerData& d : ledgers_) {
        d.table->setCheckAtOpen(false);
        const Ledger l = d.ledger;
        connect(d.table, &Dataset::changed, this, [this, l](Dataset::Event e) {
            if (e != Dataset::Event::Opened) return;
            QTimer::singleShot(0, this, [this, l] {
                checkLedger(l, true);
                // Money per day that did not come with the kept list (another
                // program wrote the ledger, or it is new here) is read at once,
                // beside the check: at ten million records the check takes a
                // minute, and ranges, filters and charts would read the
                // ledger until it ends.
                if (ledger(l).table->active()) ledger(l).table->readDaySumsAhead();
            });
        });
    }
}

void TdmQVL::checkLedgers(bool background)
{
    for (const LedgerData& d : ledgers_) checkLedger(d.ledger, background);
}

void TdmQVL::checkLedger(Ledger l, bool background)
{
    const LedgerData& d = ledger(l);
    if (!d.table->active()) return;
    if (!background) {
        heal(l);
        return;
    }
    const QString path = d.table->fullPath();
    QThread* th = QThread::create([this, l, path, stop = stopChecks_, hook = gCheckHook] {
        background::yieldToTheWindow();
        if (hook) hook(path);
        CheckResult r = checkFile(path, stop.get(), false);
        // Damage seen without locks is looked at again with the file held
        // steady (a commit under way, or one a crash left to roll back, only
        // looks like damage to a reader that takes no locks).
        if (r.corrupt) r = checkFile(path, stop.get(), true);
        // Indexes are rebuilt here too, off the window's thread; only what
        // that does not mend goes to the repair.
        if (r.corrupt && !stop->stop.load()) r = reindexFile(path, r);
        if (!r.moved && !r.corrupt) return;
        QMetaObject::invokeMethod(this, [this, l, path, r] {
            Table* t = ledger(l).table;
            if (t->fullPath() != path || !t->active()) return;
            if (r.moved) {
                // Written to while it was read: checked again once it is quiet.
                if (++rechecks_[int(l)] <= kMaxRechecks)
                    QTimer::singleShot(kRecheckAfterMs, this, [this, l] { checkLedger(l, true); });
                return;
            }
            if (r.mended) {
                DB1->invalidateSums(path);
                if (labels_)
                    labels_->notice(QStringLiteral("%1 had damaged indexes; they have been rebuilt from its records, and no record was lost.")
                                        .arg(describe(t)));
                return;
            }
            heal(l, r.problem, true);
        }, Qt::QueuedConnection);
    });
    th->setParent(this);  // goes with the module, after the wait in its destructor
    checks_ << th;
    connect(th, &QThread::finished, this, [this, th, l, path] {
        checks_.removeAll(th);
        th->deleteLater();
        // Once checked, the ledger's money per day is read ahead if it is
        // not held (a check begun again after a change of another program),
        // so that a range's total, a chart of figures and the budgets cost
        // no read when they come. A list kept from the last run is
        // confirmed against the file then too.
        Table* t = ledger(l).table;
        if (t->active() && t->fullPath() == path && !stopChecks_->stop.load()) {
            t->confirmKeptList();
            t->readDaySumsAhead();
        }
    });
    th->start(QThread::LowPriority);
}

void TdmQVL::holdLedgerWork(bool on) { ledgerWorkHeld_ = qMax(0, ledgerWorkHeld_ + (on ? 1 : -1)); }

void TdmQVL::heal(Ledger l, QString problem, bool reindexTried)
{
    if (ledgerWorkHeld_ > 0) {
        QTimer::singleShot(500, this, [this, l, problem, reindexTried] { heal(l, problem, reindexTried); });
        return;
    }
    Table* t = ledger(l).table;
    if (!t->active()) return;
    const QString path = t->fullPath();
    try {
        if (problem.isEmpty()) problem = t->integrityProblem();
        if (problem.isEmpty()) return;
        // Kept only if it mends the file; otherwise the file stays as found,
        // which is what the repair below must start from.
        if (!reindexTried && t->reindex().isEmpty()) {
            if (labels_)
                labels_->notice(QStringLiteral("%1 had damaged indexes; they have been rebuilt from its records, and no record was lost.")
                                    .arg(describe(t)));
            return;
        }
    } catch (const EngineError& e) {
        // A lock another program holds, or a read that failed, is no damage:
        // nothing is mended for it, and a later check looks again.
        if (e.kind() != ErrorKind::Corrupt) return;
        // the records themselves are damaged: the repair below
    }
    if (t->state() != Dataset::State::Browse) {
        // A record is being typed: it is not dropped for the repair, which
        // the next start makes.
        if (labels_)
            labels_->notice(QStringLiteral("%1 is damaged. Save or cancel the record being edited and restart Quillfen to repair it.")
                                .arg(describe(t)));
        return;
    }
    t->close();
    DB1->forget(path);
    try {
        repairAndTell(t);
    } catch (const EngineError& e) {
        if (labels_) labels_->notice(QStringLiteral("%1 cannot be opened: %2").arg(describe(t), e.text()));
    }
}

}  // namespace qf
