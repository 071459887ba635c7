#include "table.h"

#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <future>
#include <string>
#include <string_view>
#include <unordered_map>

#include <QDate>
#include <QSet>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "background.h"
#include "database.h"
#include "engine_error.h"
#include "tablefile.h"
#include "bulkread.h"
#include "keptlist.h"
#include "prefetch.h"

namespace qf {

using sql::quoteIdent;

Table::Table(QObject* parent, const QString& name) : Dataset(parent)
{
    setObjectName(name);
}

Table::~Table()
{
    stopWayBack();
    stopWholeLater();
    stopDaySums();
    if (db_) db_->unregisterDataset(this);
}

// An error of the engine's own words ("database is locked") says which file
// it is about, so that the user knows what another program holds.
static EngineError namingFile(const EngineError& e, const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    if (e.text().contains(name)) return e;
    return EngineError(e.kind(), QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), e.text()), e.code());
}

void Table::setTableName(const QString& name)
{
    if (active())
        close();
    tableName_ = name;
}

QString Table::fullPath() const
{
    if (db_)
        return db_->resolveTable(tableName_);
    QString file = tableName_;
    if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".dat");
    QFileInfo fi(file);
    return resolveInFolder(fi.absolutePath(), fi.fileName());
}

bool Table::exists() const { return QFileInfo::exists(fullPath()); }

void Table::setExclusive(bool on)
{
    if (active())
        throw EngineError(ErrorKind::InvalidState, QStringLiteral("Cannot change the exclusive flag of an open table"));
    exclusive_ = on;
}

const IndexDef* Table::currentIndex() const { return def_.index(indexName_); }

void Table::setIndexName(const QString& name)
{
    if (active() && !def_.index(name))
        throw EngineError(ErrorKind::NotFound, QStringLiteral("Index %1 not found").arg(name));
    indexName_ = name;
    range_.reset();
    viewChanged(false);
}

void Table::viewChanged(bool toFirst)
{
    if (!active()) return;
    if (batch_ > 0) {
        pending_ = true;
        pendingFirst_ = pendingFirst_ || toFirst;
        return;
    }
    checkBrowseMode();
    if (!toFirst) {
        rebuildKeepingRow();
        return;
    }
    rebuild();
    pos_ = count_() == 0 ? -1 : 0;  // a new range or filter starts at its first record
    bof_ = true;
    eof_ = count_() <= 1;
    loadCurrent();
    emit changed(Event::Refreshed);
}

void Table::batch(const std::function<void()>& changes)
{
    ++batch_;
    try {
        changes();
    } catch (...) {
        --batch_;
        pending_ = false;
        if (active()) rebuildKeepingRow();
        throw;
    }
    if (--batch_ == 0 && pending_) {
        const bool first = pendingFirst_;
        pending_ = pendingFirst_ = false;
        viewChanged(first);
    }
}

void Table::setRange(const QVariant& start, const QVariant& end)
{
    range_ = Range{start, end};
    viewChanged(true);  // a range moves to its first record
}

void Table::cancelRange()
{
    if (!range_) return;
    range_.reset();
    viewChanged(false);
}

void Table::setFilter(const QString& field, const QVariant& value)
{
    filterField_ = field;
    filterValue_ = value;
    if (filtered_) viewChanged(true);
}

void Table::setFiltered(bool on)
{
    if (on == filtered_) return;
    filtered_ = on;
    viewChanged(true);
}

void Table::open()
{
    if (active()) return;
    const QString path = fullPath();
    if (!QFileInfo::exists(path))
        throw EngineError(ErrorKind::NotFound, QStringLiteral("Table %1 does not exist").arg(path));
    try {
        conn_.open(path, false, readOnly_);
        if (!readOnly_) {
            conn_.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
            conn_.exec(QStringLiteral("PRAGMA synchronous = FULL"));
            conn_.exec(QStringLiteral("PRAGMA secure_delete = ON"));
        }
        if (exclusive_) {
            conn_.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
            conn_.exec(QStringLiteral("BEGIN EXCLUSIVE"));
            conn_.exec(QStringLiteral("COMMIT"));
        }
        def_ = tablefile::read(conn_);
        if (!steps_.empty()) {
            const int latest = tablefile::layoutVersion(steps_);
            const QString name = QFileInfo(path).fileName();
            if (def_.props.userMajor > latest)
                throw EngineError(ErrorKind::Version, tablefile::newerLayoutMessage(name, def_.props.userMajor, latest));
            upgradeFailure_.clear();
            if (def_.props.userMajor < latest && !readOnly_ && upgradeAtOpen_) {
                try {
                    if (beforeChange) beforeChange();  // the day's backup holds the file as it was
                    tablefile::upgrade(conn_, steps_, name);
                } catch (const EngineError& e) {
                    if (e.kind() == ErrorKind::Version) throw;
                    // A step cut short (a full disk) left nothing: SQLite rolls
                    // it back here, or when the file is next opened for
                    // writing. The file opens as it lies, read-only, and says why.
                    conn_.close();
                    conn_.open(path, false);
                    sql::Statement settle(conn_, QStringLiteral("SELECT count(*) FROM sqlite_master"));
                    settle.step();
                    settle.finalize();
                    conn_.close();
                    conn_.open(path, false, true);
                    readOnly_ = true;
                    upgradeFailure_ = QStringLiteral("it could not be brought up to date for this version of Quillfen (%1), and nothing "
                                                     "in it was changed; make room on the disk and start Quillfen again")
                                          .arg(e.text());
                    setReadOnlyReason(QStringLiteral("%1 is read-only: %2").arg(name, upgradeFailure_));
                }
                def_ = tablefile::read(conn_);
            }
        }
        // The stored field list and the records' own columns agree, or the
        // open says which field the records lack (each read and post would
        // fail on it otherwise).
        {
            QSet<QString> columns;
            sql::Statement info(conn_, QStringLiteral("PRAGMA table_info(records)"));
            while (info.step()) columns.insert(info.columnText(1).toLower());
            for (const FieldDef& f : def_.fields)
                if (!f.calculated && !columns.contains(f.name.toLower()))
                    throw EngineError(ErrorKind::MissingField, QStringLiteral("Field '%1' not found in %2").arg(f.name, QFileInfo(path).fileName()));
        }
        if (checkAtOpen_) {
            // Cheap structural check of every page: damage shows at open, where
            // it can be repaired, rather than halfway through the user's work.
            sql::Statement qc(conn_, QStringLiteral("PRAGMA quick_check(1)"));
            if (!qc.step() || qc.columnText(0) != QLatin1String("ok"))
                throw EngineError(ErrorKind::Corrupt, QStringLiteral("Table %1 is damaged").arg(QFileInfo(path).fileName()));
        }
        fields_.clear();
        storedCols_.clear();
        autoIncField_ = -1;
        for (int i = 0; i < def_.fields.size(); ++i) {
            fields_ << def_.fields[i];
            storedCols_.push_back(i);
            if (def_.fields[i].type == FieldType::AutoInc) autoIncField_ = i;
        }
        for (const auto& d : declared_) {
            if (d.calculated) {
                fields_ << d;
                storedCols_.push_back(-1);
            } else if (def_.fieldIndex(d.name) < 0 && d.since > def_.props.userMajor) {
                fields_ << d;  // added by a later layout: empty here, and never written
                storedCols_.push_back(-1);
            } else if (def_.fieldIndex(d.name) < 0) {
                throw EngineError(ErrorKind::MissingField, QStringLiteral("Field '%1' not found in %2").arg(d.name, QFileInfo(path).fileName()));
            }
        }
        if (!indexName_.isEmpty() && !def_.index(indexName_))
            indexName_.clear();
        const QString cols = tablefile::columnList(def_);
        fetchStmt_.prepare(conn_, QStringLiteral("SELECT %1 FROM records WHERE rowid = ?").arg(cols));
        rebuild();
    } catch (const EngineError& e) {
        fetchStmt_.finalize();
        cmpStmt_.finalize();
        memberStmt_.finalize();
        conn_.close();
        rowids_.clear();
        throw namingFile(e, path);
    } catch (...) {
        fetchStmt_.finalize();
        cmpStmt_.finalize();
        memberStmt_.finalize();
        conn_.close();
        rowids_.clear();
        throw;
    }
    openPath_ = path;
    if (db_) db_->registerDataset(this);
    becomeActive(0);
}

void Table::close()
{
    if (!active()) return;
    stopFill();
    stopWayBack();
    stopWholeLater();
    if (confirmKept_) confirmKept_->stop->store(true);
    confirmKept_.reset();
    keepListForNextOpen();  // with the money per day, if it is held
    stopDaySums();
    fetchStmt_.finalize();
    cmpStmt_.finalize();
    memberStmt_.finalize();
    conn_.close();
    rowids_.clear();
    rowids_.shrink_to_fit();
    whole_ = {};
    rowidsWhole_ = false;
    filterSums_ = {};
    if (db_) db_->unregisterDataset(this);
    becomeInactive();
}

Table::View Table::view() const
{
    View v;
    v.index = indexName_;
    if (range_) {
        v.ranged = true;
        v.lo = range_->lo;
        v.hi = range_->hi;
    }
    v.filtered = filtered_ && !filterField_.isEmpty();
    v.filterField = filterField_;
    v.filterValue = filterValue_;
    return v;
}

QString Table::whereClause(const View& v) const
{
    QStringList conds;
    if (v.ranged) {
        const IndexDef* ix = def_.index(v.index);
        QString col = ix ? quoteIdent(ix->field) : QStringLiteral("rowid");
        if (ix && def_.fields.value(def_.fieldIndex(ix->field)).type == FieldType::AutoInc)
            col = QStringLiteral("rowid");
        if (ix && (ix->options & ixCaseInsensitive)) col += QStringLiteral(" COLLATE NOCASE");
        conds << col + QStringLiteral(" BETWEEN ? AND ?");
    }
    if (v.filtered)
        conds << quoteIdent(v.filterField) + QStringLiteral(" = ?");
    return conds.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
}

void Table::bindWhere(const View& v, sql::Statement& st, int first) const
{
    auto keyValue = [this](const QString& field, const QVariant& val) {
        int fi = def_.fieldIndex(field);
        return fi >= 0 ? Dataset::coerce(def_.fields[fi], val) : val;
    };
    int i = first;
    if (v.ranged) {
        const IndexDef* ix = def_.index(v.index);
        const QString f = ix ? ix->field : QString();
        st.bind(i++, keyValue(f, v.lo));
        st.bind(i++, keyValue(f, v.hi));
    }
    if (v.filtered)
        st.bind(i++, keyValue(v.filterField, v.filterValue));
}

namespace {
// Labels and their sums, one pass over the rows a statement gives (its first
// row already stepped to when `has` is true). Labels compare byte for byte,
// as in SQLite's GROUP BY.
struct LabelSum {
    ExactSum sum;
    qint64 rows = 0;
};
using LabelSums = std::unordered_map<std::string, LabelSum, LabelBytes, std::equal_to<>>;

void groupRows(sql::Statement& st, bool has, LabelSums& groups)
{
    sqlite3_stmt* h = st.handle();
    for (; has; has = st.step()) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(h, 0));
        const std::string_view label(text ? text : "", size_t(sqlite3_column_bytes(h, 0)));
        auto it = groups.find(label);
        if (it == groups.end()) it = groups.emplace(std::string(label), LabelSum{}).first;
        LabelSum& a = it->second;
        ++a.rows;
        sql::addAsSum(a.sum, sqlite3_column_value(h, 1));
    }
}

// The other half's groups joined into these, then all as groups of text.
QList<Table::Group> joinedGroups(LabelSums& groups, const LabelSums& other)
{
    for (const auto& [label, a] : other) {
        LabelSum& into = groups[label];
        into.sum.add(a.sum);
        into.rows += a.rows;
    }
    QList<Table::Group> out;
    for (const auto& [label, a] : groups) out << Table::Group{QString::fromUtf8(label.data(), qsizetype(label.size())), a.sum, a.rows};
    return out;
}
}  // namespace

QList<Table::Group> Table::groupSums(const QString& labelField, const QString& valueField, const View& v, FileToken* at)
{
    if (!active() || !db_)
        throw EngineError(ErrorKind::InvalidState, QStringLiteral("Table %1 is not open").arg(tableName_));
    const QString schema = db_->attach(openPath_);
    QList<Group> out;
    try {
        // One pass over the records into a table of labels (SQLite's GROUP BY
        // would sort them all first).
        const QString columns = QStringLiteral("SELECT ifnull(%1, ''), %2 FROM ").arg(quoteIdent(labelField), quoteIdent(valueField));
        const QString where = whereClause(v);
        const FileToken before = fileToken(openPath_);
        if (at) *at = before;
        LabelSums groups;
        bool done = false;
        if (where.isEmpty() && before.valid) {
            // A big file is grouped in two halves of its row ids at once, the
            // upper on a second connection; both reads begin while the file
            // is as it was (neither lets a change in until it ends), or the
            // whole is grouped in one pass after all.
            const auto [lo, hi] = rowidEnds(db_->queryConnection(), quoteIdent(schema) + QStringLiteral(".records"));
            if (hi - lo >= kHalvesFrom) {
                const qint64 middle = lo + (hi - lo) / 2;
                // The lower half's read begins (its first step) before the
                // upper's connection is made, so both see the file as it was.
                sql::Statement lower(db_->queryConnection(), columns + quoteIdent(schema) + QStringLiteral(".records WHERE rowid <= ?"));
                lower.bind(1, middle);
                const bool lowerHas = lower.step();
                LabelSums above;
                done = readInHalves(
                    openPath_, before, [&] { groupRows(lower, lowerHas, groups); },
                    [&](sql::Connection& c2) {
                        sql::Statement upper(c2, columns + QStringLiteral("records WHERE rowid > ?"));
                        upper.bind(1, middle);
                        const bool upperHas = upper.step();
                        groupRows(upper, upperHas, above);
                    });
                if (done) out = joinedGroups(groups, above);
            }
        }
        if (!done) {
            groups.clear();
            sql::Statement st(db_->queryConnection(), columns + quoteIdent(schema) + QStringLiteral(".records") + where);
            bindWhere(v, st, 1);
            groupRows(st, st.step(), groups);
            out = joinedGroups(groups, {});
        }
        if (at && !(*at == fileToken(openPath_))) *at = FileToken{};  // changed meanwhile: not a steady state
    } catch (...) {
        db_->release(openPath_);
        throw;
    }
    db_->release(openPath_);
    return out;
}

std::optional<std::function<Table::GroupsRead()>> Table::groupSumsAside(const QString& labelField, const QString& valueField,
                                                                        std::shared_ptr<std::atomic<bool>> stop, qint64 from)
{
    if (!active() || !db_)
        throw EngineError(ErrorKind::InvalidState, QStringLiteral("Table %1 is not open").arg(tableName_));
    const QString schema = db_->attach(openPath_);
    std::pair<qint64, qint64> ends;
    try {
        ends = rowidEnds(db_->queryConnection(), quoteIdent(schema) + QStringLiteral(".records"));
    } catch (...) {
        db_->release(openPath_);
        throw;
    }
    db_->release(openPath_);
    const auto [lo, hi] = ends;
    if (hi - lo < from) return std::nullopt;
    const QString columns =
        QStringLiteral("SELECT ifnull(%1, ''), %2 FROM records WHERE rowid ").arg(quoteIdent(labelField), quoteIdent(valueField));
    return [path = openPath_, columns, stop, middle = lo + (hi - lo) / 2]() -> GroupsRead {
        GroupsRead out;
        const FileToken before = fileToken(path);
        if (!before.valid) return out;
        auto half = [&](const QString& side, LabelSums& into) {
            sql::Connection c;
            sql::openAsItLies(c, path);
            sql::stopWhen(c, stop.get());
            sql::Statement st(c, columns + side);
            st.bind(1, middle);
            groupRows(st, st.step(), into);
        };
        LabelSums groups, above;
        auto upper = std::async(std::launch::async, [&] { half(QStringLiteral("> ?"), above); });
        try {
            half(QStringLiteral("<= ?"), groups);
        } catch (...) {
            upper.wait();  // it writes into what is about to go
            throw;
        }
        upper.get();
        // Read without locks: only a file that stayed as it was counts.
        if (stop->load() || !(fileToken(path) == before)) return out;
        out.groups = joinedGroups(groups, above);
        out.at = before;
        return out;
    };
}

void Table::rebuild(qint64 keep)
{
    if (filtered_ && !filterField_.isEmpty() && def_.fieldIndex(filterField_) < 0)
        throw EngineError(ErrorKind::MissingField, QStringLiteral("Field '%1' not found").arg(filterField_));
    const QString where = whereClause();
    // A list of every record already read to its end is kept as the way back
    // from a range or filter; one still being read reads on as the way back.
    if (filling_ && rowidsWhole_ && fillDone_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) settleList();
    if (filling_ && rowidsWhole_ && !where.isEmpty()) {
        stopWayBack();
        filling_->aside.store(true);
        wayBack_ = WayBack{std::move(filling_), std::move(fillDone_), rowidsIndex_, rowidsAt_};
        filling_.reset();
        fillDone_ = {};
        placedInFill_.reset();
        rowids_.clear();
        rowidsWhole_ = false;
    }
    stopFill();
    cmpStmt_.finalize();
    memberStmt_.finalize();
    // Back to every record (Reset): the order read meanwhile for the range's
    // index, or the order kept from before the filter or range, unless a
    // record changed since, here or in another program.
    if (wayBack_ && (!where.isEmpty() || wayBack_->index != indexName_)) {
        if (!(range_ && wayBack_->index == indexName_)) stopWayBack();  // another view: not wanted
    } else if (wayBack_) {
        // Still as it was read: taken when whole, or shown again while it
        // is read on, on the record Reset keeps.
        WayBack& back = *wayBack_;
        if (back.at.valid && back.at == fileToken(openPath_)) {
            if (back.done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                if (back.done.get() == Filled::AsCounted) {
                    takeWhole(std::move(back.filling->ids), back.at);
                    wayBack_.reset();
                    return;
                }
            } else if (const IndexDef* ix = currentIndex()) {
                // Its records were counted as it began, in this very state.
                const auto placed = placeInWhole(*ix, keep, qint64(back.filling->ids.size()));
                if (placed && placed->at == back.at) {
                    filling_ = std::move(back.filling);
                    fillDone_ = std::move(back.done);
                    wayBack_.reset();
                    if (keep >= 0) placedInFill_ = {keep, int(placed->place)};
                    wholeFilling(back.at);
                    return;
                }
            }
        }
        stopWayBack();
    }
    if (wholeLater_ && (!where.isEmpty() || wholeLater_->index != indexName_)) {
        if (!(range_ && wholeLater_->index == indexName_)) stopWholeLater();  // another view: not wanted
    } else if (wholeLater_) {
        // Still being read (Reset at once after a range): shown in parts from
        // the record kept instead, where the money per day can say.
        if (wholeLater_->list.wait_for(std::chrono::seconds(0)) != std::future_status::ready && startWholeFill(keep)) {
            letWholeLaterGo();
            return;
        }
        auto list = wholeLater_->list.get();
        wholeLater_.reset();
        if (list && list->first == fileToken(active() ? openPath_ : fullPath())) {
            takeWhole(std::move(list->second), list->first);
            return;
        }
    }
    if (where.isEmpty() && whole_.valid && whole_.index == indexName_ && whole_.stamp == changeStamp()) {
        rowids_ = std::move(whole_.ids);
        whole_ = {};
        rowidsWhole_ = true;
        rowidsAt_ = {};
        return;
    }
    // A filter (and no range) reads every record anyway: its money columns
    // are summed in the same pass, for the filter's total (filterSum).
    const View v = view();
    const bool sumFilter = v.filtered && !v.ranged && db_;
    // So does every record in the file's own order (opening, Reset): the
    // running totals are summed on the way and kept, so opening a ledger reads
    // it once, not twice.
    const QString order = tablefile::orderBy(def_, currentIndex());
    const bool sumAll = where.isEmpty() && db_ && !exclusive_ && order.startsWith(QLatin1String("rowid"));
    QStringList money;
    if (sumFilter || sumAll) money = moneyColumns();
    // While opening, the file is the one being opened, not the one open before.
    const QString file = active() ? openPath_ : fullPath();
    const QString query = orderQuery(money, where, order);
    filterSums_ = {};
    // The records of a range or filter that the money kept per day counts
    // are shown at once, their list read in pieces meanwhile (a filter's
    // total comes from the days too).
    if (!where.isEmpty() && db_ && !exclusive_ && !noFill_ && sqlite3_get_autocommit(conn_.handle())) {
        const std::optional<qint64> n = countFromDays(v);
        std::optional<QHash<QString, QVector<ExactSum>>> labels;
        FileToken at;
        if (n && sumFilter) labels = labelSumsOver(money, v.filterField, std::nullopt, std::nullopt, &at);
        if (n && (!sumFilter || labels) && (*n == 0 || startFill(v, *n, order))) {
            if (sumFilter) {
                const int fi = def_.fieldIndex(v.filterField);
                const QVariant value = Dataset::coerce(def_.fields[fi], v.filterValue);
                filterSums_ = {v.filterField, value, {}, labels->value(value.toString(), QVector<ExactSum>(money.size())), at, true};
                for (const QString& m : std::as_const(money)) filterSums_.columns << m.toLower();
            }
            if (rowidsWhole_) whole_ = {std::move(rowids_), rowidsIndex_, changeStamp(), true};  // kept for the way back
            rowids_.clear();
            rowidsWhole_ = false;
            rowidsIndex_ = indexName_;
            rowidsAt_ = daySums_->at;
            afterRange(v);
            return;
        }
    }
    OrderScan scan;
    FileToken at;
    bool fromKept = false;
    QByteArray keptWith;  // the money per day kept with the list
    const FileToken listFrom = fileToken(file);
    // The whole file in its own order may have been read ahead at start.
    std::optional<prefetch::Taken> ahead;
    if (where.isEmpty()) ahead = prefetch::take(file, query);
    // Every record in date order: shown at once, read in parts meanwhile.
    if (!ahead && where.isEmpty() && active() && !order.startsWith(QLatin1String("rowid")) && startWholeFill(keep)) return;
    if (ahead) {
        scan = std::move(ahead->scan);
        at = ahead->at;
        fromKept = ahead->fromKept;
        keptWith = std::move(ahead->keptWith);
    } else {
        // Room for every record at once: a million ids are not copied again
        // and again as the list grows.
        size_t room = 0;
        if (where.isEmpty()) room = rowids_.empty() ? roomForAll(conn_) : rowids_.size();
        at = sumFilter || sumAll ? fileToken(file) : FileToken{};
        std::optional<OrderScan> halves;
        if (db_ && !exclusive_ && sqlite3_get_autocommit(conn_.handle())) {
            // A big file in the order of its row ids is read in two halves
            // at once (scanOrderInHalves), inside one read transaction.
            try {
                sql::beginRead(conn_);
                const FileToken now = fileToken(file);
                const int binds = (v.ranged ? 2 : 0) + (v.filtered ? 1 : 0);
                // Unchanged since the program last left it: its list was kept.
                if (const auto kept = keptlist::orderOf(order); sumAll && keepList_ && kept) {
                    halves = keptlist::load(conn_, file, *kept, money, nullptr, &keptWith);
                    fromKept = halves.has_value();
                }
                if (!halves)
                    halves = scanOrderInHalves(conn_, file, now, money, where,
                                               [this, binds](sql::Statement& st) { bindWhere(st, 1); return binds + 1; },
                                               order, room);
                if (halves && at.valid) at = now;
                conn_.exec(QStringLiteral("COMMIT"));
            } catch (const std::exception&) {
                halves.reset();  // read in one pass below, which says what is wrong if anything is
                if (!sqlite3_get_autocommit(conn_.handle())) conn_.exec(QStringLiteral("ROLLBACK"));
            }
        }
        if (halves) {
            scan = std::move(*halves);
        } else {
            sql::Statement st(conn_, query);
            bindWhere(st, 1);
            scan = scanOrder(st, int(money.size()), room);
        }
    }
    RowIds& ids = scan.ids;
    const QVector<ExactSum>& sums = scan.sums;
    if (sumAll && at == fileToken(file))
        for (int k = 0; k < money.size(); ++k) db_->storeSum(file, money[k], at, sums[k]);
    if (sumFilter && at == fileToken(file)) {
        const int fi = def_.fieldIndex(v.filterField);
        filterSums_ = {v.filterField, fi >= 0 ? Dataset::coerce(def_.fields[fi], v.filterValue) : v.filterValue, {}, sums, at, true};
        for (const QString& m : std::as_const(money)) filterSums_.columns << m.toLower();
    }
    if (!where.isEmpty() && rowidsWhole_)
        whole_ = {std::move(rowids_), rowidsIndex_, changeStamp(), true};  // kept for the way back
    else if (where.isEmpty())
        whole_ = {};
    rowids_ = std::move(ids);
    rowidsWhole_ = where.isEmpty();
    rowidsIndex_ = indexName_;
    // Nothing committed while the list was read: it is the file's as it is.
    rowidsAt_ = (!ahead || ahead->at == listFrom) && listFrom == fileToken(file) ? listFrom : FileToken{};
    listKeptAt_ = fromKept ? rowidsAt_ : FileToken{};
    keptHadDays_ = false;
    if (fromKept && rowidsAt_.valid) takeDaySumsKept(std::move(keptWith), rowidsAt_, qint64(rowids_.size()), sums);
    afterRange(v);
}

void Table::afterRange(const View& v)
{
    // A range in an order other than the kept one: the way back is read
    // meanwhile, once the range's total is worked out (rangeSums), or as soon
    // as the window has nothing else to do. So is the money per day, for
    // the ranges that follow (not at the start, where the check and the
    // day's backup are read).
    if (v.ranged && (wayBackUnread() || (!daySums_ && !daySumsLater_.valid())))
        QTimer::singleShot(0, this, [this] {
            if (!active() || !range_) return;
            if (wayBackUnread()) readWholeLater();
            if (!daySums_ && !daySumsLater_.valid()) readDaySumsLater();
        });
}

void Table::readWholeLater()
{
    if (!db_ || exclusive_ || !active()) return;
    const QString path = openPath_;
    const QString query = orderQuery({}, QString(), tablefile::orderBy(def_, currentIndex()));
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto read = [path, query, stop]() -> std::optional<std::pair<FileToken, RowIds>> {
        background::yieldToTheWindow();
        try {
            const FileToken before = fileToken(path);
            sql::Connection c;
            sql::openAsItLies(c, path);
            sql::stopWhen(c, stop.get());
            RowIds ids;
            ids.reserve(roomForAll(c));
            sql::Statement st(c, query);
            while (st.step()) ids.push_back(st.columnInt64(0));
            st.finalize();
            if (stop->load() || !(fileToken(path) == before)) return std::nullopt;
            return std::make_pair(before, std::move(ids));
        } catch (...) {
            return std::nullopt;  // the way back is then read as it is wanted
        }
    };
    wholeLater_ = WholeLater{indexName_, stop, std::async(std::launch::async, read)};
}

QStringList Table::moneyColumns() const
{
    QStringList money;
    for (int i = 0; i < fields_.size(); ++i)
        if (storedCols_[i] >= 0 && fields_[i].type == FieldType::Currency) money << fields_[i].name;
    return money;
}

void Table::keepListForNextOpen()
{
    if (!keepList_ || readOnly_ || exclusive_ || !db_ || !rowidsWhole_ || !rowidsAt_.valid) return;
    // What is kept holds this very state already (and its money per day, if held).
    const bool days = daySumsReady() && daySums_->at == rowidsAt_;
    if (listKeptAt_ == rowidsAt_ && (keptHadDays_ || !days)) return;
    const auto order = keptlist::orderOf(tablefile::orderBy(def_, currentIndex()));
    if (rowidsIndex_ != indexName_ || !order) return;
    const QStringList money = moneyColumns();
    QVector<ExactSum> sums;
    for (const QString& m : money) {
        ExactSum s;
        if (!db_->cachedSum(openPath_, m, &s)) return;  // only totals kept for the file as it is
        sums << s;
    }
    keptlist::save(openPath_, rowidsAt_, *order, rowids_, money, sums, days ? saveDaySums() : QByteArray());  // checks the file is still in that state
}

void Table::confirmKeptList()
{
    if (!active() || !listKeptAt_.valid || confirmKept_ || !db_ || !rowidsWhole_) return;
    const QString path = openPath_;
    const FileToken at = rowidsAt_;
    if (!at.valid || !(fileToken(path) == at)) return;
    const QStringList money = moneyColumns();
    QVector<ExactSum> shown;
    for (const QString& m : money) {
        ExactSum s;
        if (!db_->cachedSum(path, m, &s)) return;
        shown << s;
    }
    const qint64 count = qint64(rowids_.size());
    QStringList cols{QStringLiteral("rowid")};
    for (const QString& m : money) cols << quoteIdent(m);
    const QString query = QStringLiteral("SELECT %1 FROM records").arg(cols.join(QLatin1Char(',')));
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The table waits for the pass when it closes, so the answer can be left
    // for the window's thread.
    auto pass = std::async(std::launch::async, [this, path, at, query, shown, count, stop] {
        background::yieldToTheWindow();
        std::optional<bool> agreed;
        try {
            sql::Connection c;
            sql::openAsItLies(c, path);
            sql::stopWhen(c, stop.get());
            if (fileToken(path) == at) {
                QVector<ExactSum> sums(shown.size());
                qint64 rows = 0;
                sql::Statement st(c, query);
                while (st.step()) {
                    ++rows;
                    for (int k = 0; k < sums.size(); ++k) sql::addAsSum(sums[k], sqlite3_column_value(st.handle(), k + 1));
                }
                st.finalize();
                if (fileToken(path) == at) {
                    agreed = rows == count;
                    for (int k = 0; k < sums.size() && *agreed; ++k)
                        agreed = sums[k].count() == shown[k].count()
                            && std::bit_cast<quint64>(sums[k].value()) == std::bit_cast<quint64>(shown[k].value());
                }
            }
        } catch (const std::exception&) {
            // stopped, or the file could not be read now: asked again below
        }
        QMetaObject::invokeMethod(this, [this, agreed, at] { keptListChecked(agreed, at); }, Qt::QueuedConnection);
    });
    confirmKept_ = Confirming{stop, std::move(pass)};
}

void Table::keptListChecked(std::optional<bool> agreed, const FileToken& at)
{
    if (confirmKept_) confirmKept_->pass.wait();
    confirmKept_.reset();
    if (!active() || !listKeptAt_.valid) return;
    if (!agreed) {
        // Changed while it was read, or not readable now: once more, later.
        if (++confirmTries_ <= 3) QTimer::singleShot(2000, this, [this] { confirmKeptList(); });
        return;
    }
    if (*agreed) {
        listKeptAt_ = {};  // confirmed: nothing more to ask of it
        emit keptListConfirmed(true);
        return;
    }
    // What was kept does not describe the file: it is forgotten, and the
    // list and totals are read from the file itself.
    keptlist::forget(openPath_);
    if (db_) db_->invalidateSums(openPath_);
    if (state() != State::Browse) {  // a record being typed is not thrown away: once it is posted
        QTimer::singleShot(500, this, [this, at] { keptListChecked(false, at); });
        return;
    }
    listKeptAt_ = {};
    rowidsAt_ = {};
    whole_ = {};
    if (keptHadDays_ || parsingKeptDays_) stopDaySums();  // kept with the list: read again too
    keptHadDays_ = false;
    rebuildKeepingRow();
    readDaySumsAhead();
    emit keptListConfirmed(false);
}

void Table::letWholeLaterGo()
{
    if (!wholeLater_) return;
    wholeLater_->stop->store(true);
    // Not waited for: it ends at its next look at the flag, and is joined
    // when another is let go, or with the table.
    std::erase_if(wholeLetGo_, [](const auto& list) { return list.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    wholeLetGo_.push_back(std::move(wholeLater_->list));
    wholeLater_.reset();
}

void Table::stopWholeLater()
{
    if (!wholeLater_) return;
    wholeLater_->stop->store(true);
    wholeLater_->list.wait();
    wholeLater_.reset();
}

void Table::keepWhole(const QPair<qint64, qint64>& stampBefore, qint64 removed, qint64 added)
{
    if (!whole_.valid) return;
    const QString order = tablefile::orderBy(def_, def_.index(whole_.index));
    const bool up = order == QLatin1String("rowid"), down = order == QLatin1String("rowid DESC");
    if (!(up || down) || whole_.stamp != stampBefore) {
        whole_ = {};
        return;
    }
    RowIds& ids = whole_.ids;
    auto before = [down](qint64 a, qint64 b) { return down ? a > b : a < b; };
    if (removed >= 0) {
        const auto at = std::lower_bound(ids.begin(), ids.end(), removed, before);
        if (at != ids.end() && *at == removed) ids.erase(at);
    }
    if (added >= 0) {
        const auto at = std::lower_bound(ids.begin(), ids.end(), added, before);
        if (at == ids.end() || *at != added) ids.insert(at, added);
    }
    whole_.stamp = changeStamp();
}

bool Table::startFill(const View& v, qint64 count, const QString& order)
{
    FillPart whole;
    whole.query = orderQuery({}, whereClause(v), order);
    whole.bind = [this, v](sql::Statement& st) { bindWhere(v, st, 1); };
    whole.room = size_t(count);
    return startFill({whole}, daySums_->at);
}

bool Table::startFill(QList<FillPart> parts, const FileToken& at)
{
    auto f = std::make_shared<Filling>();
    size_t count = 0;
    f->partCount = int(qMin(parts.size(), qsizetype(2)));
    for (int i = 0; i < f->partCount; ++i) {
        f->parts[i].from = count;
        f->parts[i].room = parts[i].room;
        f->parts[i].backward = parts[i].backward;
        count += parts[i].room;
    }
    // Ten million ids are 80 MB: faulted in huge pages, not 20,000 small ones.
    f->ids.reserve(count);
    preferHugePages(f->ids.data(), count * sizeof(qint64));
    f->ids.resize(count);
    struct Reading {
        std::unique_ptr<sql::Connection> c;
        std::unique_ptr<sql::Statement> st;
    };
    auto reads = std::make_shared<std::vector<Reading>>(size_t(f->partCount));
    try {
        // Each read begins here, and only while the file is as its records were counted.
        for (int i = 0; i < f->partCount; ++i) {
            Reading& r = (*reads)[size_t(i)];
            r.c = std::make_unique<sql::Connection>();
            r.c->open(openPath_, false, true);
            sql::stopWhen(*r.c, &f->stop);
            sql::beginRead(*r.c);
            if (!at.valid || !(fileToken(openPath_) == at)) return false;
            r.st = std::make_unique<sql::Statement>(*r.c, parts[i].query);
            if (parts[i].bind) parts[i].bind(*r.st);
        }
    } catch (const std::exception&) {
        return false;
    }
    auto readPart = [f](Filling::Part& p, Reading& r) {
        bool failed = false, yielded = false;
        size_t n = 0;
        try {
            while (r.st->step()) {
                const qint64 id = r.st->columnInt64(0);
                if ((n & 4095) == 0 && !yielded && f->aside.load(std::memory_order_relaxed)) {
                    background::yieldToTheWindow();
                    yielded = true;
                }
                if (n == p.room) {
                    p.more.push_back(id);
                    continue;
                }
                f->ids[p.backward ? p.from + p.room - 1 - n : p.from + n] = id;
                ++n;
                // Often at first (the window waits for the first page), then now and then.
                if (n < 256 || (n & 4095) == 0) {
                    p.filled.store(n, std::memory_order_release);
                    p.filled.notify_all();
                }
            }
            r.st.reset();
            r.c->exec(QStringLiteral("COMMIT"));
        } catch (const std::exception&) {
            failed = true;  // stopped, or the file could not be read
        }
        r.st.reset();
        r.c.reset();
        p.filled.store(n | kOver, std::memory_order_release);
        p.filled.notify_all();
        return failed ? Filled::Failed : (n == p.room && p.more.empty() ? Filled::AsCounted : Filled::NotAsCounted);
    };
    fillDone_ = std::async(std::launch::async, [this, f, reads, readPart] {
        // A second part on a thread of its own beside the first.
        std::future<Filled> second;
        if (f->partCount > 1) second = std::async(std::launch::async, [f, reads, readPart] { return readPart(f->parts[1], (*reads)[1]); });
        Filled how = readPart(f->parts[0], (*reads)[0]);
        if (second.valid()) {
            const Filled other = second.get();
            if (other == Filled::Failed || (other == Filled::NotAsCounted && how == Filled::AsCounted)) how = other;
        }
        // Taken at once when it did not come out as counted (it never should).
        if (how != Filled::AsCounted && !f->stop.load())
            QMetaObject::invokeMethod(this, [this, f] { if (filling_ == f) settleList(); }, Qt::QueuedConnection);
        return how;
    });
    filling_ = std::move(f);
    return true;
}

bool Table::startWholeFill(qint64 keep)
{
    // Only an index's ascending order, of a field compared as stored (a
    // date's: placeInWhole counts it from the days, or only where every
    // entry is text).
    const IndexDef* ix = currentIndex();
    if (!ix || (ix->options & (ixCaseInsensitive | ixDescending)) || !db_ || exclusive_ || noFill_
        || !sqlite3_get_autocommit(conn_.handle()))
        return false;
    const std::optional<WholePlace> w = placeInWhole(*ix, keep);
    if (!w) return false;
    const QString date = quoteIdent(ix->field);
    const QByteArray day = w->day;
    QList<FillPart> parts;
    const QString order = tablefile::orderBy(def_, ix);
    if (w->before > 0) {
        FillPart earlier;
        earlier.query = QStringLiteral("SELECT rowid FROM records WHERE %1 < ? ORDER BY %1 DESC, rowid DESC").arg(date);
        earlier.bind = [day](sql::Statement& st) { st.bind(1, QString::fromUtf8(day)); };
        earlier.room = size_t(w->before);
        earlier.backward = true;
        parts << earlier;
    }
    FillPart rest;
    rest.query = day.isEmpty() ? orderQuery({}, QString(), order)
                               : QStringLiteral("SELECT rowid FROM records WHERE %1 >= ? ORDER BY %2").arg(date, order);
    if (!day.isEmpty()) rest.bind = [day](sql::Statement& st) { st.bind(1, QString::fromUtf8(day)); };
    rest.room = size_t(w->count - w->before);
    parts << rest;
    if (!startFill(parts, w->at)) return false;
    if (keep >= 0) placedInFill_ = {keep, int(w->place)};
    wholeFilling(w->at);
    return true;
}

std::optional<Table::WholePlace> Table::placeInWhole(const IndexDef& ix, qint64 keep, std::optional<qint64> known)
{
    // Its counts are made in a read transaction of their own: not inside
    // one already open on the connection (a report's held reads).
    if (!sqlite3_get_autocommit(conn_.handle())) return std::nullopt;
    WholePlace w;
    if (daySumsAtHand()) {
        const DaySums& d = *daySums_;
        if (fieldIndex(ix.field) == d.dateField && d.everyRecord && d.at == fileToken(openPath_)) {
            for (const auto& [day, kept] : d.days) w.count += kept.rows;
            if (keep >= 0 && !placeByDays(keep, &w.day, &w.before, &w.place)) return std::nullopt;
            w.at = d.at;
            return w;
        }
    }
    // Counted through the index, in one read transaction: how many records
    // lie before the record's day (or, nearer the end, from it on, taken
    // from the number of every record), and how many of its day come first.
    const QString date = quoteIdent(ix.field);
    auto counted = [&]() -> bool {
        if (!known && whole_.valid && whole_.stamp == changeStamp()) known = qint64(whole_.ids.size());
        if (!known) return false;
        w.count = *known;
        // Every record has a text date: NULL and numbers sort before any
        // text in the index, blobs after it.
        QString ends[2];
        for (int e = 0; e < 2; ++e) {
            sql::Statement st(conn_, QStringLiteral("SELECT typeof(%1), %1 FROM records ORDER BY %1 %2 LIMIT 1")
                                         .arg(date, e == 0 ? QStringLiteral("ASC") : QStringLiteral("DESC")));
            if (!st.step()) return w.count == 0;
            if (st.columnText(0) != QLatin1String("text")) return false;
            ends[e] = st.columnText(1);
        }
        if (keep < 0) return true;
        sql::Statement of(conn_, QStringLiteral("SELECT typeof(%1), %1 FROM records WHERE rowid = ?").arg(date));
        of.bind(1, keep);
        if (!of.step() || of.columnText(0) != QLatin1String("text")) return false;
        const QString day = of.columnText(1);
        w.day = day.toUtf8();
        const QDate first = QDate::fromString(ends[0], Qt::ISODate), last = QDate::fromString(ends[1], Qt::ISODate),
                    at = QDate::fromString(day, Qt::ISODate);
        const bool dated = first.isValid() && last.isValid() && at.isValid();
        const bool nearerTheEnd = dated && first.daysTo(at) * 2 > first.daysTo(last);
        auto count = [&](sql::Connection& c, const QString& where, const QVariantList& values) {
            sql::Statement st(c, QStringLiteral("SELECT count(*) FROM records WHERE ") + where);
            for (int i = 0; i < values.size(); ++i) st.bind(i + 1, values[i]);
            return st.step() ? st.columnInt64(0) : qint64(-1);
        };
        // The records on the nearer side of its day; a long stretch of
        // dates is counted in two halves at once, split at its middle day.
        const QString lo = nearerTheEnd ? day : ends[0], hi = nearerTheEnd ? ends[1] : day;
        const QDate from = nearerTheEnd ? at : first, to = nearerTheEnd ? last : at;
        const QString middle = from.addDays(from.daysTo(to) / 2).toString(Qt::ISODate);
        const QString upTo = nearerTheEnd ? QStringLiteral(" <= ?") : QStringLiteral(" < ?");
        qint64 side = -1;
        if (dated && middle > lo && middle < hi) {
            qint64 lower = -1, upper = -1;
            if (!readInHalves(
                    openPath_, w.at, [&] { lower = count(conn_, date + QStringLiteral(" >= ? AND ") + date + QStringLiteral(" < ?"), {lo, middle}); },
                    [&](sql::Connection& c2) { upper = count(c2, date + QStringLiteral(" >= ? AND ") + date + upTo, {middle, hi}); }))
                return false;
            if (lower >= 0 && upper >= 0) side = lower + upper;
        } else {
            side = count(conn_, date + QStringLiteral(" >= ? AND ") + date + upTo, {lo, hi});
        }
        const qint64 within = count(conn_, date + QStringLiteral(" = ? AND rowid < ?"), {day, keep});
        if (side < 0 || within < 0) return false;
        w.before = nearerTheEnd ? w.count - side : side;
        w.place = w.before + within;
        return w.before >= 0 && w.place < w.count;
    };
    try {
        sql::beginRead(conn_);
        w.at = fileToken(openPath_);
        const bool ok = w.at.valid && counted();
        conn_.exec(QStringLiteral("COMMIT"));
        if (ok) return w;
    } catch (const std::exception&) {
        if (!sqlite3_get_autocommit(conn_.handle())) conn_.exec(QStringLiteral("ROLLBACK"));
    }
    return std::nullopt;
}

bool Table::placeByDays(qint64 keep, QByteArray* day, qint64* before, qint64* place)
{
    // The records of the days before its own, then those of its day with lower ids.
    const DaySums& d = *daySums_;
    const QString date = quoteIdent(fields_[d.dateField].name);
    const auto placed = [&] {
        if (!(fileToken(openPath_) == d.at)) return false;
        sql::Statement of(conn_, QStringLiteral("SELECT %1 FROM records WHERE rowid = ?").arg(date));
        of.bind(1, keep);
        if (!of.step() || sqlite3_column_type(of.handle(), 0) != SQLITE_TEXT) return false;
        *day = of.columnText(0).toUtf8();
        const auto at = d.days.find(*day);
        if (at == d.days.end()) return false;
        *before = 0;
        for (auto it = d.days.begin(); it != at; ++it) *before += it->second.rows;
        sql::Statement within(conn_, QStringLiteral("SELECT count(*) FROM records WHERE %1 = ? AND rowid < ?").arg(date));
        within.bind(1, QString::fromUtf8(*day));
        within.bind(2, keep);
        if (!within.step()) return false;
        *place = *before + within.columnInt64(0);
        return true;
    };
    try {
        sql::beginRead(conn_);
        const bool ok = placed();
        conn_.exec(QStringLiteral("COMMIT"));
        return ok;
    } catch (const std::exception&) {
        if (!sqlite3_get_autocommit(conn_.handle())) conn_.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
}

void Table::stopWayBack()
{
    if (!wayBack_) return;
    if (wayBack_->done.valid()) {
        wayBack_->filling->stop.store(true);
        wayBack_->done.wait();
    }
    wayBack_.reset();
}

bool Table::wayBackUnread() const
{
    return !(whole_.valid && whole_.index == indexName_) && !wholeLater_ && !(wayBack_ && wayBack_->index == indexName_);
}

void Table::takeWhole(RowIds ids, const FileToken& at)
{
    rowids_ = std::move(ids);
    whole_ = {};
    rowidsWhole_ = true;
    rowidsIndex_ = indexName_;
    rowidsAt_ = at;
}

void Table::wholeFilling(const FileToken& at)
{
    takeWhole({}, at);
    listKeptAt_ = {};
    keptHadDays_ = false;
    filterSums_ = {};
}

qint64 Table::idAt(int pos) const
{
    if (!filling_) return rowids_[size_t(pos)];
    const Filling& f = *filling_;
    const Filling::Part& p = f.partCount > 1 && size_t(pos) >= f.parts[1].from ? f.parts[1] : f.parts[0];
    const size_t need = p.backward ? p.from + p.room - size_t(pos) : size_t(pos) - p.from + 1;  // ids the part must have read
    size_t have = p.filled.load(std::memory_order_acquire);
    while ((have & ~kOver) < need && !(have & kOver)) {
        p.filled.wait(have, std::memory_order_acquire);
        have = p.filled.load(std::memory_order_acquire);
    }
    return (have & ~kOver) >= need ? f.ids[size_t(pos)] : -1;
}

void Table::settleList()
{
    if (!filling_) return;
    const Filled how = fillDone_.get();
    const std::shared_ptr<Filling> f = std::move(filling_);
    filling_.reset();
    placedInFill_.reset();
    if (how == Filled::AsCounted) {
        rowids_ = std::move(f->ids);
        return;
    }
    // Each part's ids as read, in the list's order, and those beyond its count.
    RowIds ids;
    for (int i = 0; i < f->partCount; ++i) {
        const Filling::Part& p = f->parts[i];
        const size_t n = p.filled.load() & ~kOver;
        const auto first = f->ids.begin() + qsizetype(p.from);
        if (p.backward) {
            ids.insert(ids.end(), p.more.rbegin(), p.more.rend());
            ids.insert(ids.end(), first + qsizetype(p.room - n), first + qsizetype(p.room));
        } else {
            ids.insert(ids.end(), first, first + qsizetype(n));
            ids.insert(ids.end(), p.more.begin(), p.more.end());
        }
    }
    rowids_ = std::move(ids);
    // Found otherwise than counted: the records found are the view's, and
    // the tab is told of their number. A read that failed is done again.
    if (how == Filled::Failed) rowidsAt_ = {};
    pos_ = qMin(pos_, count_() - 1);
    bof_ = pos_ <= 0;
    eof_ = pos_ == count_() - 1;
    // Not in the middle of whatever asked for the list.
    QTimer::singleShot(0, this, [this, failed = how == Filled::Failed] { fillEndedOtherwise(failed); });
}

void Table::fillEndedOtherwise(bool failed)
{
    if (!active()) return;
    if (state() != State::Browse) {  // a record being typed: once it is posted or given up
        QTimer::singleShot(200, this, [this, failed] { fillEndedOtherwise(failed); });
        return;
    }
    if (!failed) {
        loadCurrent();
        emit changed(Event::Refreshed);
        return;
    }
    noFill_ = true;
    const auto after = qScopeGuard([this] { noFill_ = false; });
    rebuildKeepingRow();
}

void Table::stopFill()
{
    if (!filling_) return;
    filling_->stop.store(true);
    fillDone_.wait();
    fillDone_ = {};
    filling_.reset();
    placedInFill_.reset();
    // What was read of it is no list of every record to come back to.
    rowids_.clear();
    rowidsWhole_ = false;
}

std::optional<QVector<ExactSum>> Table::rangeSums(const QStringList& columns, const QString& rangeField, const QVariant& lo,
                                                  const QVariant& hi, const QString& filterField, const QVariant& filterValue,
                                                  FileToken* at)
{
    const View v = view();
    const IndexDef* ix = currentIndex();
    if (!active() || !v.ranged || !ix || ix->field.compare(rangeField, Qt::CaseInsensitive) != 0) return std::nullopt;
    const int rf = def_.fieldIndex(rangeField);
    if (rf < 0 || def_.fields[rf].type != FieldType::Date) return std::nullopt;
    // The total's query binds its values as given: only the very values the
    // view bound (after their coercion) give the same records.
    auto same = [](const QVariant& a, const QVariant& b) { return a.typeId() == b.typeId() && a == b; };
    const FieldDef& df = def_.fields[rf];
    if (!same(Dataset::coerce(df, lo), Dataset::coerce(df, v.lo)) || !same(Dataset::coerce(df, hi), Dataset::coerce(df, v.hi)))
        return std::nullopt;
    if (v.filtered != !filterField.isEmpty()) return std::nullopt;
    if (v.filtered) {
        const int ff = def_.fieldIndex(filterField);
        if (ff < 0 || filterField.compare(v.filterField, Qt::CaseInsensitive) != 0
            || !same(Dataset::coerce(def_.fields[ff], filterValue), Dataset::coerce(def_.fields[ff], v.filterValue)))
            return std::nullopt;
    }
    QStringList cols;
    for (const QString& c : columns) {
        const int fi = def_.fieldIndex(c);
        if (fi < 0 || def_.fields[fi].type != FieldType::Currency || def_.fields[fi].calculated) return std::nullopt;
        cols << quoteIdent(def_.fields[fi].name);
    }
    if (!sqlite3_get_autocommit(conn_.handle())) return std::nullopt;
    settleList();
    RowIds ids(rowids_);
    std::sort(ids.begin(), ids.end());
    const QString select = QStringLiteral("SELECT %1 FROM records WHERE rowid = ?").arg(cols.join(QLatin1Char(',')));
    auto sumOf = [&select, n = int(cols.size())](sql::Connection& c, const qint64* from, const qint64* to) {
        QVector<ExactSum> out(n);
        sql::Statement st(c, select);
        for (const qint64* id = from; id != to; ++id) {
            st.reset();
            st.bind(1, *id);
            if (!st.step()) continue;
            for (int k = 0; k < n; ++k) sql::addAsSum(out[k], sqlite3_column_value(st.handle(), k));
        }
        return out;
    };
    QVector<ExactSum> sums;
    sql::beginRead(conn_);
    try {
        const FileToken now = fileToken(openPath_);
        if (!(now == rowidsAt_)) {
            conn_.exec(QStringLiteral("COMMIT"));
            return std::nullopt;
        }
        // A long list is read in two halves at once, the second on a
        // connection of its own whose read begins while the file is still
        // in the same state; the halves' exact sums add up exactly.
        const qint64* const begin = ids.data();
        const qint64* const end = ids.data() + ids.size();
        const qint64* const middle = begin + ids.size() / 2;
        QVector<ExactSum> rest;
        // Below 20,000, a second connection costs more than it saves.
        const bool halves = ids.size() >= 20000
            && readInHalves(openPath_, now, [&] { sums = sumOf(conn_, begin, middle); },
                            [&](sql::Connection& c2) { rest = sumOf(c2, middle, end); });
        if (halves)
            for (int k = 0; k < sums.size(); ++k) sums[k].add(rest[k]);
        else
            sums = sumOf(conn_, begin, end);
        conn_.exec(QStringLiteral("COMMIT"));
        if (at) *at = now;
    } catch (...) {
        if (!sqlite3_get_autocommit(conn_.handle())) conn_.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    // The way back (Reset) is read once the figure is out, not while it is worked out.
    if (wayBackUnread()) readWholeLater();
    return sums;
}

std::optional<ExactSum> Table::filterSum(const QString& column, const QString& field, const QVariant& value)
{
    const FilterSums& f = filterSums_;
    if (!active() || !f.valid || !filtered_ || range_ || f.field.compare(field, Qt::CaseInsensitive) != 0) return std::nullopt;
    // The total's query binds its value as given: only the very value the
    // filter bound (after its coercion) gives the same records.
    if (value.typeId() != f.value.typeId() || value != f.value) return std::nullopt;
    const int k = int(f.columns.indexOf(column.toLower()));
    if (k < 0 || !(f.at == fileToken(openPath_))) return std::nullopt;
    return f.sums[k];
}

// Changes whenever a record changes: by this connection (its count of rows
// written) or by any other (SQLite's data version).
QPair<qint64, qint64> Table::changeStamp()
{
    sql::Statement v(conn_, QStringLiteral("PRAGMA data_version"));
    const qint64 others = v.step() ? v.columnInt64(0) : -1;
    return {sqlite3_total_changes64(conn_.handle()), others};
}

void Table::rebuildKeepingRow()
{
    const qint64 keep = currentRowid();
    rebuild(keep);
    int p = keep >= 0 ? positionOf(keep) : -1;
    pos_ = count_() == 0 ? -1 : (p >= 0 ? p : 0);
    bof_ = pos_ <= 0;
    eof_ = pos_ == count_() - 1;
    loadCurrent();
    emit changed(Event::Refreshed);
}

void Table::reload_() { rebuildKeepingRow(); }

qint64 Table::currentRowid() const
{
    return (pos_ >= 0 && pos_ < count_()) ? idAt(pos_) : -1;
}

int Table::positionOf(qint64 rowid)
{
    if (filling_ && placedInFill_ && placedInFill_->first == rowid) return placedInFill_->second;
    settleList();
    auto it = std::find(rowids_.begin(), rowids_.end(), rowid);
    return it == rowids_.end() ? -1 : int(it - rowids_.begin());
}

bool Table::locate(qint64 rowid)
{
    int p = positionOf(rowid);
    if (p < 0) return false;
    moveTo(p);
    return true;
}


namespace {

// A stored value as its field presents it.
QVariant fieldValue(const FieldDef& f, const QVariant& raw)
{
    if (raw.isNull() || !raw.isValid()) return {};
    switch (f.type) {
    case FieldType::Date: {
        QDate d = QDate::fromString(raw.toString(), Qt::ISODate);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldType::Currency: return raw.toDouble();
    case FieldType::Integer:
    case FieldType::AutoInc: return raw.toLongLong();
    case FieldType::String:
    case FieldType::Memo: return raw.toString();
    }
    return raw;
}

// Where each row id stands in an order. Row ids are handed out in turn, so
// they are dense: a flat table indexed by id is quicker to build and to ask
// than a hash, and half the size of the ids themselves (a hash is kept for
// sparse ids).
struct Positions {
    qint64 first = 0, last = -1;
    qsizetype count = 0;
    std::vector<int> flat;
    std::unordered_map<qint64, int> sparse;

    explicit Positions(const RowIds& rowids) : count(qsizetype(rowids.size()))
    {
        if (rowids.empty()) return;
        const auto [lo, hi] = std::minmax_element(rowids.begin(), rowids.end());
        first = *lo;
        last = *hi;
        const qint64 span = last - first + 1;
        if (span <= qint64(rowids.size()) * 4 + 1024) {
            flat.reserve(size_t(span));
            preferHugePages(flat.data(), size_t(span) * sizeof(int));
            flat.assign(size_t(span), -1);
            for (int i = 0; i < int(rowids.size()); ++i) flat[size_t(rowids[i] - first)] = i;
        } else {
            sparse.reserve(rowids.size());
            for (int i = 0; i < int(rowids.size()); ++i) sparse.emplace(rowids[i], i);
        }
    }
    int of(qint64 id) const
    {
        if (!flat.empty()) return id < first || id > last ? -1 : flat[size_t(id - first)];
        const auto it = sparse.find(id);
        return it == sparse.end() ? -1 : it->second;
    }
};

// One pass over the file for all the fields, then each value into the order
// the positions give. Given a second connection (reading the file in the same
// state), a big table is read in two halves at once, the upper on another thread.
QList<ValueColumn> readColumns(sql::Connection& c, const Positions& at, const QList<FieldDef>& defs,
                               const QList<ValueColumn::Measurer>& measurers, const std::atomic<bool>* stop = nullptr,
                               sql::Connection* second = nullptr)
{
    QList<ValueColumn> out;
    for (int k = 0; k < defs.size(); ++k) {
        const ValueColumn::Measurer& m = measurers.value(k);
        out << (m ? ValueColumn::measured(at.count, m) : ValueColumn(defs[k].type, at.count));
    }
    if (defs.isEmpty() || at.count == 0) return out;
    QStringList cols;
    for (const FieldDef& d : defs) cols << quoteIdent(d.name);
    const QString select = QStringLiteral("SELECT rowid, %1 FROM records WHERE rowid BETWEEN ? AND ?").arg(cols.join(QLatin1Char(',')));
    std::vector<ValueColumn*> columns;
    for (ValueColumn& column : out) columns.push_back(&column);
    // Each half writes only the places of its own rows, as a writer of its own.
    auto readIds = [&](sql::Connection& on, qint64 from, qint64 to, int writer) {
        // However it ends, what the writer made for itself (a measure) goes
        // on the thread that made it.
        struct Done {
            std::vector<ValueColumn*>& columns;
            int writer;
            ~Done()
            {
                for (ValueColumn* column : columns) column->doneWriting(writer);
            }
        } done{columns, writer};
        sql::Statement st(on, select);
        st.bind(1, from);
        st.bind(2, to);
        for (qint64 n = 0; st.step(); ++n) {
            if (stop && (n & 4095) == 0 && stop->load()) return false;
            const int place = at.of(st.columnInt64(0));
            if (place < 0) continue;
            for (int k = 0; k < defs.size(); ++k) columns[k]->set(writer, place, fieldValue(defs[k], st.column(k + 1)));
        }
        return true;
    };
    const auto finished = [&out] {
        for (ValueColumn& column : out) column.finish();
        return out;
    };
    if (!second || at.last - at.first < kHalvesFrom) return readIds(c, at.first, at.last, 0) ? finished() : QList<ValueColumn>();
    const qint64 middle = at.first + (at.last - at.first) / 2;
    auto upper = std::async(std::launch::async, [&] { return readIds(*second, middle + 1, at.last, 1); });
    bool whole = false;
    try {
        whole = readIds(c, at.first, middle, 0);
    } catch (...) {
        upper.wait();  // it writes into what is about to go
        throw;
    }
    whole = upper.get() && whole;
    return whole ? finished() : QList<ValueColumn>();
}

}  // namespace

QVariant Table::toFieldValue(int field, const QVariant& raw) const { return fieldValue(fields_[field], raw); }

QList<ValueColumn> Table::columnsInOrder(const QStringList& fields, const QList<ValueColumn::Measurer>& measurers)
{
    QList<FieldDef> defs;
    for (const QString& field : fields) {
        const int f = fieldIndex(field);
        if (f < 0 || storedCols_[f] < 0 || f == autoIncField_) return Dataset::columnsInOrder(fields, measurers);
        defs << fields_[f];
    }
    settleList();
    return readColumns(conn_, Positions(rowids_), defs, measurers);
}

Dataset::ColumnsReader Table::columnsReader(const QStringList& fields, std::shared_ptr<std::atomic<bool>> stop,
                                            const QList<ValueColumn::Measurer>& measurers)
{
    if (!active() || state() != State::Browse) return {};
    QList<FieldDef> defs;
    for (const QString& field : fields) {
        const int f = fieldIndex(field);
        if (f < 0 || storedCols_[f] < 0 || f == autoIncField_) return {};
        defs << fields_[f];
    }
    const FileToken at = fileToken(openPath_);
    if (!at.valid) return {};
    settleList();
    // Handed over as where each id stands, not as the ids: half the memory.
    auto positions = std::make_shared<const Positions>(rowids_);
    return [path = openPath_, positions, defs, at, stop, measurers]() -> std::optional<QList<ValueColumn>> {
        try {
            // A big table is read on two connections at once, each reading
            // the file as it was when the order was taken, or nothing is read.
            sql::Connection c, c2;
            const bool halves = positions->count >= kHalvesFrom;  // their ids span as many
            for (sql::Connection* on : {&c, &c2}) {
                if (on == &c2 && !halves) break;
                on->open(path, false, true);
                sql::beginRead(*on);
                // The order given is the file's only while the file is as it was.
                if (!(fileToken(path) == at)) return std::nullopt;
            }
            auto out = readColumns(c, *positions, defs, measurers, stop.get(), halves ? &c2 : nullptr);
            c.exec(QStringLiteral("COMMIT"));
            if (halves) c2.exec(QStringLiteral("COMMIT"));
            if (stop && stop->load()) return std::nullopt;
            return out;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
}

std::shared_ptr<void> Table::holdReads()
{
    if (!conn_.isOpen() || !sqlite3_get_autocommit(conn_.handle())) return {};  // closed, or inside a transaction already
    conn_.exec(QStringLiteral("BEGIN"));
    sql::Connection* c = &conn_;
    return std::shared_ptr<void>(c, [](sql::Connection* held) {
        try {
            if (held->isOpen() && !sqlite3_get_autocommit(held->handle())) held->exec(QStringLiteral("COMMIT"));
        } catch (...) {
            // A read transaction has nothing to lose; the next statement starts afresh.
        }
    });
}

void Table::readRows(const std::function<void(int pos, const QVector<QVariant>& row)>& each)
{
    // Rows in record-number order (the usual order, or its reverse) are
    // read in one pass over the file, merged with the rows shown (a filter
    // or range shows some); any other order reads row by row.
    settleList();
    const bool up = std::is_sorted(rowids_.begin(), rowids_.end());
    const bool down = !up && std::is_sorted(rowids_.rbegin(), rowids_.rend());
    if ((!up && !down) || state() != State::Browse) {
        Dataset::readRows(each);
        return;
    }
    sql::Statement scan(conn_, QStringLiteral("SELECT rowid, %1 FROM records ORDER BY rowid %2")
                                   .arg(tablefile::columnList(def_), up ? QStringLiteral("ASC") : QStringLiteral("DESC")));
    const int n = int(rowids_.size());
    bool more = scan.step();
    for (int pos = 0; pos < n; ++pos) {
        const qint64 want = rowids_[pos];
        while (more && (up ? scan.columnInt64(0) < want : scan.columnInt64(0) > want)) more = scan.step();
        QVector<QVariant> row(fields_.size());
        if (more && scan.columnInt64(0) == want) {  // else deleted meanwhile by another program: empty, as a read would give
            for (int i = 0; i < fields_.size(); ++i)
                if (storedCols_[i] >= 0) row[i] = toFieldValue(i, scan.column(storedCols_[i] + 1));
            if (autoIncField_ >= 0) row[autoIncField_] = want;
        }
        each(pos, row);
    }
}

QVector<QVariant> Table::fetch_(int pos)
{
    QVector<QVariant> row(fields_.size());
    qint64 id = idAt(pos);
    if (id < 0 && filling_) {  // the list read in pieces came out otherwise than counted
        settleList();
        id = pos < count_() ? rowids_[size_t(pos)] : -1;
    }
    if (id < 0) return row;
    fetchStmt_.reset();
    fetchStmt_.bind(1, id);
    if (fetchStmt_.step()) {
        for (int i = 0; i < fields_.size(); ++i) {
            int c = storedCols_[i];
            if (c >= 0) row[i] = toFieldValue(i, fetchStmt_.column(c));
        }
        if (autoIncField_ >= 0) row[autoIncField_] = id;
    }
    fetchStmt_.reset();
    return row;
}

bool Table::isMember(qint64 rowid)
{
    const QString w = whereClause();
    if (w.isEmpty()) return true;
    if (!memberStmt_.isPrepared())
        memberStmt_.prepare(conn_, QStringLiteral("SELECT 1 FROM records%1 AND rowid = ?").arg(w));
    memberStmt_.reset();
    int n = (range_ ? 2 : 0) + (filtered_ && !filterField_.isEmpty() ? 1 : 0);
    bindWhere(memberStmt_, 1);
    memberStmt_.bind(n + 1, rowid);
    bool r = memberStmt_.step();
    memberStmt_.reset();
    return r;
}

// Compares two records in the current order the way SQLite's ORDER BY does,
// so that a posted record lands exactly where a full re-read would put it.
bool Table::sortsBefore(qint64 a, qint64 b)
{
    const IndexDef* ix = currentIndex();
    const int fi = ix ? def_.fieldIndex(ix->field) : -1;
    if (!ix || fi < 0 || def_.fields[fi].type == FieldType::AutoInc) {
        const bool desc = ix && (ix->options & ixDescending);
        return desc ? a > b : a < b;
    }
    if (!cmpStmt_.isPrepared()) {
        const QString f = quoteIdent(ix->field);
        const QString coll = (ix->options & ixCaseInsensitive) ? QStringLiteral(" COLLATE NOCASE") : QString();
        cmpStmt_.prepare(conn_, QStringLiteral(
            "SELECT CASE WHEN a.%1 IS NULL AND b.%1 IS NULL THEN 0 "
            "WHEN a.%1 IS NULL THEN -1 WHEN b.%1 IS NULL THEN 1 "
            "WHEN a.%1%2 < b.%1 THEN -1 WHEN a.%1%2 > b.%1 THEN 1 ELSE 0 END "
            "FROM records a, records b WHERE a.rowid = ? AND b.rowid = ?").arg(f, coll));
    }
    cmpStmt_.reset();
    cmpStmt_.bind(1, a);
    cmpStmt_.bind(2, b);
    int c = cmpStmt_.step() ? int(cmpStmt_.columnInt64(0)) : 0;
    cmpStmt_.reset();
    if (ix->options & ixDescending) c = -c;
    return c != 0 ? c < 0 : a < b;
}

void Table::insertOrdered(qint64 rowid)
{
    auto it = std::upper_bound(rowids_.begin(), rowids_.end(), rowid,
                               [this](qint64 x, qint64 y) { return sortsBefore(x, y); });
    rowids_.insert(it, rowid);
}

QList<std::optional<double>> Table::moneyOf(qint64 rowid)
{
    QList<std::optional<double>> out;
    const int pos = positionOf(rowid);
    const QVector<QVariant> row = pos >= 0 ? fetch_(pos) : QVector<QVariant>(fields_.size());
    for (int i = 0; i < fields_.size(); ++i)
        if (storedCols_[i] >= 0 && fields_[i].type == FieldType::Currency)
            out << (row[i].isNull() ? std::nullopt : std::optional<double>(row[i].toDouble()));
    return out;
}

// Tells the database what a commit did to the money columns, so that running
// totals stay current without summing the table again.
QHash<QString, bool> Table::conditionsMet(qint64 rowid)
{
    return db_ && !exclusive_ ? db_->conditionsMet(openPath_, conn_, rowid) : QHash<QString, bool>();
}

void Table::reportCommit(const FileToken& before, const QList<std::optional<double>>& was,
                         const QList<std::optional<double>>& now, const QHash<QString, bool>& metBefore,
                         const QHash<QString, bool>& metAfter)
{
    if (!db_) return;
    if (exclusive_) {  // the change counter is not kept in exclusive mode
        db_->invalidateSums(openPath_);
        emit invalidated();
        return;
    }
    QList<ColumnDelta> deltas;
    int k = 0;
    for (int i = 0; i < fields_.size(); ++i) {
        if (storedCols_[i] < 0 || fields_[i].type != FieldType::Currency) continue;
        deltas << ColumnDelta{fields_[i].name, was.value(k), now.value(k)};
        ++k;
    }
    db_->applyDeltas(openPath_, before, deltas, metBefore, metAfter);
}

int Table::write_(bool inserting)
{
    try {
        return writeRow(inserting);
    } catch (const EngineError& e) {
        if (e.kind() == ErrorKind::Corrupt) emit corruptionFound();
        throw;
    }
}

void Table::remove_(int pos)
{
    try {
        removeRow(pos);
    } catch (const EngineError& e) {
        if (e.kind() == ErrorKind::Corrupt) emit corruptionFound();
        throw;
    }
}

QString Table::integrityProblem()
{
    if (!active()) return {};
    return sql::integrityProblem(conn_);
}

QString Table::reindex()
{
    sql::Transaction t(conn_);
    conn_.exec(QStringLiteral("REINDEX"));
    const QString problem = integrityProblem();
    if (!problem.isEmpty()) return problem;  // rolled back
    t.commit();
    if (db_) db_->invalidateSums(openPath_);
    return {};
}

int Table::writeRow(bool inserting)
{
    settleList();
    if (beforeChange) beforeChange();
    QStringList cols, marks, sets;
    QList<int> bound;
    for (int i = 0; i < fields_.size(); ++i) {
        if (storedCols_[i] < 0 || i == autoIncField_) continue;
        cols << quoteIdent(fields_[i].name);
        marks << QStringLiteral("?");
        sets << quoteIdent(fields_[i].name) + QStringLiteral(" = ?");
        bound << i;
    }
    qint64 rowid;
    FileToken before;
    const QPair<qint64, qint64> stampBefore = whole_.valid ? changeStamp() : QPair<qint64, qint64>();
    QList<std::optional<double>> was, now;
    QHash<QString, bool> metBefore, metAfter;
    QVector<QVariant> oldRow;
    for (int i = 0; i < fields_.size(); ++i)
        if (storedCols_[i] >= 0 && fields_[i].type == FieldType::Currency)
            now << (buf_[i].isNull() ? std::nullopt : std::optional<double>(buf_[i].toDouble()));
    {
        sql::Transaction t(conn_);
        before = fileToken(openPath_);  // steady while this transaction holds the write lock
        if (inserting) {
            qint64 id = -1;
            if (autoIncField_ >= 0) {
                sql::Statement mx(conn_, QStringLiteral("SELECT max(rowid) FROM records"));
                mx.step();
                id = qMax(tablefile::readLastAutoInc(conn_), mx.columnInt64(0)) + 1;
                cols << quoteIdent(fields_[autoIncField_].name);
                marks << QStringLiteral("?");
            }
            sql::Statement ins(conn_, QStringLiteral("INSERT INTO records (%1) VALUES (%2)")
                                          .arg(cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
            int k = 1;
            for (int i : bound) ins.bind(k++, buf_[i]);
            if (id >= 0) ins.bind(k++, id);
            ins.step();
            rowid = conn_.lastInsertRowid();
            if (id >= 0) tablefile::writeLastAutoInc(conn_, id);
            metAfter = conditionsMet(rowid);
            for (auto it = metAfter.cbegin(); it != metAfter.cend(); ++it) metBefore.insert(it.key(), false);
        } else {
            rowid = currentRowid();
            was = moneyOf(rowid);
            metBefore = conditionsMet(rowid);
            oldRow = fetch_(pos_);
            sql::Statement up(conn_, QStringLiteral("UPDATE records SET %1 WHERE rowid = ?").arg(sets.join(QLatin1Char(','))));
            int k = 1;
            for (int i : bound) up.bind(k++, buf_[i]);
            up.bind(k, rowid);
            up.step();
            if (conn_.changes() == 0) {
                // Deleted meanwhile by another copy of the program: nothing is
                // written, and nothing typed is thrown away.
                rowids_.erase(rowids_.begin() + pos_);
                pos_ = qMin(pos_, int(rowids_.size()));
                keepAsNewRecord();
                // What shows the ledger follows it as it now is: the mode
                // says Inserting, and the totals lose the deleted record.
                if (db_) db_->invalidateSums(openPath_);
                emit changed(Event::Refreshed);
                throw EngineError(ErrorKind::NotFound,
                                  QStringLiteral("This record was deleted by another program while you were editing it. "
                                                 "What you typed is still on screen: post it to store it as a new record, "
                                                 "or cancel it."));
            }
            metAfter = conditionsMet(rowid);
        }
        t.commit();
    }
    rowidsAt_ = before == rowidsAt_ ? fileToken(openPath_) : FileToken{};
    keepWhole(stampBefore, inserting ? -1 : rowid, rowid);
    keepDaySums(before, oldRow, buf_);
    reportCommit(before, was, now, metBefore, metAfter);
    emit committed(before, oldRow, buf_);
    if (!inserting && pos_ >= 0)
        rowids_.erase(rowids_.begin() + pos_);
    if (isMember(rowid)) {
        insertOrdered(rowid);
        return positionOf(rowid);
    }
    return rowids_.empty() ? -1 : qBound(0, pos_, int(rowids_.size()) - 1);
}

void Table::removeRow(int pos)
{
    settleList();
    if (beforeChange) beforeChange();
    FileToken before;
    const QPair<qint64, qint64> stampBefore = whole_.valid ? changeStamp() : QPair<qint64, qint64>();
    const qint64 removed = rowids_[pos];
    QList<std::optional<double>> was;
    QHash<QString, bool> metBefore;
    QVector<QVariant> oldRow;
    {
        sql::Transaction t(conn_);
        before = fileToken(openPath_);
        was = moneyOf(rowids_[pos]);
        metBefore = conditionsMet(rowids_[pos]);
        oldRow = fetch_(pos);
        sql::Statement del(conn_, QStringLiteral("DELETE FROM records WHERE rowid = ?"));
        del.bind(1, rowids_[pos]);
        del.step();
        t.commit();
    }
    rowidsAt_ = before == rowidsAt_ ? fileToken(openPath_) : FileToken{};
    keepWhole(stampBefore, removed, -1);
    keepDaySums(before, oldRow, {});
    QHash<QString, bool> metAfter;
    for (auto it = metBefore.cbegin(); it != metBefore.cend(); ++it) metAfter.insert(it.key(), false);
    reportCommit(before, was, QList<std::optional<double>>(was.size()), metBefore, metAfter);
    rowids_.erase(rowids_.begin() + pos);
    emit committed(before, oldRow, {});
}

std::pair<qint64, double> Table::countAndTotal(const QString& field)
{
    if (!active())
        throw EngineError(ErrorKind::InvalidState, QStringLiteral("Table %1 is not open").arg(tableName_));
    sql::Statement st(conn_, QStringLiteral("SELECT count(*), total(%1) FROM records").arg(quoteIdent(field)));
    st.step();
    return {st.columnInt64(0), st.columnDouble(1)};
}

void Table::emptyTable()
{
    if (!active() || !exclusive_)
        throw EngineError(ErrorKind::AccessDenied, QStringLiteral("Table %1 must be opened exclusively to empty it").arg(tableName_));
    checkBrowseMode();
    try {
        sql::Transaction t(conn_);
        conn_.exec(QStringLiteral("DELETE FROM records"));
        t.commit();
    } catch (const EngineError& e) {
        throw namingFile(e, openPath_);
    }
    if (db_) db_->invalidateSums(openPath_);
    emit invalidated();
    rowids_.clear();
    pos_ = -1;
    bof_ = eof_ = true;
    loadCurrent();
    emit changed(Event::Refreshed);
}

void Table::copyTo(const QString& path)
{
    if (!active())
        throw EngineError(ErrorKind::InvalidState, QStringLiteral("Table not open"));
    tablefile::writeWhole(path,
                          {.suffix = QStringLiteral(".copying"), .failMessage = QStringLiteral("Cannot create %1"),
                           .freshTable = false, .keepExisting = true},
                          [&](sql::Connection& dst) { sql::backup(conn_, dst, tableName_); });
}

}  // namespace qf
