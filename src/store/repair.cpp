#include "repair.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <limits>
#include <optional>
#include <set>

#include <fcntl.h>
#include <unistd.h>

#include "clock.h"
#include "engine_error.h"
#include "sqlite_util.h"
#include "tablefile.h"

namespace qf::repair {

namespace {

// The most keys sought one by one between where two scans of a damaged
// table stopped (a second or two of seeking).
constexpr qint64 kMostSought = 4000000;
// The most times a scan of a damaged table starts again past a row it could
// not read.
constexpr int kMostRestarts = 10000;

struct Reader {
    const uchar* d;
    qsizetype n;

    quint32 be16(qsizetype o) const { return o + 2 <= n ? (quint32(d[o]) << 8) | d[o + 1] : 0; }
    quint32 be32(qsizetype o) const
    {
        return o + 4 <= n ? (quint32(d[o]) << 24) | (quint32(d[o + 1]) << 16) | (quint32(d[o + 2]) << 8) | d[o + 3] : 0;
    }
};

// SQLite varint: 1 to 9 bytes, big-endian, seven bits a byte, eight in the ninth.
bool varint(const uchar* p, qsizetype avail, quint64* v, int* len)
{
    quint64 r = 0;
    for (int i = 0; i < 9; ++i) {
        if (i >= avail) return false;
        if (i == 8) {
            r = (r << 8) | p[i];
            *v = r;
            *len = 9;
            return true;
        }
        r = (r << 7) | (p[i] & 0x7f);
        if (!(p[i] & 0x80)) {
            *v = r;
            *len = i + 1;
            return true;
        }
    }
    return false;
}

bool isBtreeType(uchar t) { return t == 2 || t == 5 || t == 10 || t == 13; }

int guessPageSize(const Reader& r)
{
    static const int candidates[] = {4096, 1024, 2048, 8192, 16384, 32768, 65536, 512};
    int best = 4096, bestScore = -1;
    for (int ps : candidates) {
        if (r.n < ps * 2) continue;
        int score = 0;
        for (qsizetype off = ps; off + ps <= r.n; off += ps) {
            const uchar t = r.d[off];
            if (!isBtreeType(t)) continue;
            const int hdr = (t == 2 || t == 5) ? 12 : 8;
            const quint32 cells = r.be16(off + 3);
            quint32 content = r.be16(off + 5);
            if (content == 0) content = 65536;
            if (hdr + cells * 2 <= quint32(ps) && content <= quint32(ps) && content >= hdr + cells * 2)
                ++score;
        }
        if (score > bestScore) {
            bestScore = score;
            best = ps;
        }
    }
    return best;
}

bool typeFits(FieldType ft, quint64 st)
{
    if (st == 0) return true;  // NULL fits any field
    const bool isInt = (st >= 1 && st <= 6) || st == 8 || st == 9;
    const bool isText = st >= 13 && (st & 1);
    const bool isBlob = st >= 12 && !(st & 1);
    switch (ft) {
    case FieldType::Date:
    case FieldType::String: return isText;
    case FieldType::Memo: return isText || isBlob;
    case FieldType::Currency: return isInt || st == 7;
    case FieldType::Integer:
    case FieldType::AutoInc: return isInt;
    }
    return false;
}

qint64 readInt(const uchar* p, int bytes)
{
    qint64 v = (p[0] & 0x80) ? -1 : 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

class Salvager {
public:
    Salvager(const QByteArray& file, const TableDef& def) : r_{reinterpret_cast<const uchar*>(file.constData()), file.size()}, def_(def)
    {
        for (const auto& f : def.fields)
            if (!f.calculated) stored_ << f;
        const bool header = file.startsWith(QByteArray("SQLite format 3\0", 16));
        if (header) {
            quint32 ps = r_.be16(16);
            if (ps == 1) ps = 65536;
            if (ps >= 512 && ps <= 65536 && (ps & (ps - 1)) == 0) pageSize_ = int(ps);
            reserved_ = header ? r_.d[20] : 0;
        }
        if (!pageSize_) {
            pageSize_ = guessPageSize(r_);
            reserved_ = 0;
        }
        usable_ = pageSize_ - reserved_;
        pages_ = quint32(r_.n / pageSize_);
        if (header) markFreelist();
    }

    qint64 lastAutoInc() const { return lastAutoInc_; }

    std::vector<SalvagedRow> run()
    {
        std::vector<SalvagedRow> rows;
        for (quint32 pg = 1; pg <= pages_; ++pg) {
            if (free_.contains(pg)) continue;
            const qsizetype base = qsizetype(pg - 1) * pageSize_;
            const qsizetype hoff = base + (pg == 1 ? 100 : 0);
            if (r_.d[hoff] != 13) continue;
            const quint32 cells = r_.be16(hoff + 3);
            if (8 + cells * 2 > quint32(usable_)) continue;
            for (quint32 c = 0; c < cells; ++c) {
                const quint32 cp = r_.be16(hoff + 8 + c * 2);
                if (cp < 8 || cp >= quint32(usable_)) continue;
                SalvagedRow row;
                if (!cell(base, base + cp, &row)) continue;
                if (row.rowid < 0) continue;  // a property row, already noted
                rows.push_back(std::move(row));
            }
        }
        return rows;
    }

private:
    void markFreelist()
    {
        quint32 trunk = r_.be32(32);
        QSet<quint32> visited;
        while (trunk >= 1 && trunk <= pages_ && !visited.contains(trunk)) {
            visited.insert(trunk);
            free_.insert(trunk);
            const qsizetype base = qsizetype(trunk - 1) * pageSize_;
            const quint32 n = r_.be32(base + 4);
            if (n > quint32(usable_ / 4)) break;
            for (quint32 i = 0; i < n; ++i) free_.insert(r_.be32(base + 8 + i * 4));
            trunk = r_.be32(base);
        }
    }

    // Decodes one table-leaf cell into a row of our shape; false if it is not one.
    bool cell(qsizetype pageBase, qsizetype off, SalvagedRow* out)
    {
        const qsizetype pageEnd = pageBase + usable_;
        quint64 payload, rowid;
        int l1, l2;
        if (!varint(r_.d + off, pageEnd - off, &payload, &l1)) return false;
        if (!varint(r_.d + off + l1, pageEnd - off - l1, &rowid, &l2)) return false;
        if (payload > quint64(1) << 31) return false;
        const qsizetype start = off + l1 + l2;
        // How much of the payload sits on the leaf page itself.
        const qint64 U = usable_, X = U - 35, M = ((U - 12) * 32 / 255) - 23;
        qint64 local = qint64(payload);
        if (qint64(payload) > X) {
            qint64 K = M + ((qint64(payload) - M) % (U - 4));
            local = K <= X ? K : M;
        }
        if (start + local > pageEnd) return false;
        QByteArray data(reinterpret_cast<const char*>(r_.d + start), local);
        bool complete = true;
        if (qint64(payload) > local) {
            quint32 next = r_.be32(start + local);
            QSet<quint32> visited;
            while (data.size() < qsizetype(payload)) {
                if (next < 1 || next > pages_ || visited.contains(next) || free_.contains(next)) {
                    complete = false;
                    break;
                }
                visited.insert(next);
                const qsizetype ob = qsizetype(next - 1) * pageSize_;
                const qsizetype take = qMin<qsizetype>(U - 4, qsizetype(payload) - data.size());
                data.append(reinterpret_cast<const char*>(r_.d + ob + 4), take);
                next = r_.be32(ob);
            }
        }
        return record(data, qint64(payload), complete, qint64(rowid), out);
    }

    bool record(const QByteArray& data, qint64 fullSize, bool complete, qint64 rowid, SalvagedRow* out)
    {
        const auto* p = reinterpret_cast<const uchar*>(data.constData());
        const qsizetype n = data.size();
        quint64 hsize;
        int l;
        if (!varint(p, n, &hsize, &l) || hsize > quint64(n) || hsize < quint64(l)) return false;
        QVector<quint64> types;
        qsizetype o = l;
        while (o < qsizetype(hsize)) {
            quint64 st;
            int sl;
            if (!varint(p + o, qsizetype(hsize) - o, &st, &sl)) return false;
            if (st == 10 || st == 11) return false;
            types << st;
            o += sl;
        }
        if (types.size() == 2 && types[0] >= 13 && (types[0] & 1) && types[1] >= 1 && types[1] <= 6) {
            // A row of the table properties: the last auto-increment value
            // must survive, or keys of lost records could be handed out again.
            static const QByteArray key("lastAutoInc");
            const qint64 klen = qint64((types[0] - 13) / 2);
            const qsizetype ko = qsizetype(hsize);
            if (klen == key.size() && ko + klen + bodySize(types[1]) <= n
                && QByteArray::fromRawData(data.constData() + ko, klen) == key) {
                lastAutoInc_ = qMax(lastAutoInc_, readInt(p + ko + klen, int(bodySize(types[1]))));
                out->rowid = -1;
                return true;
            }
        }
        if (types.size() != stored_.size()) return false;
        for (int i = 0; i < types.size(); ++i)
            if (!typeFits(stored_[i].type, types[i])) return false;
        // The declared sizes must add up to the payload the cell claims.
        qint64 body = 0;
        for (quint64 st : types) body += bodySize(st);
        if (qint64(hsize) + body != fullSize) return false;

        QVector<QVariant> vals(stored_.size());
        o = qsizetype(hsize);
        for (int i = 0; i < types.size(); ++i) {
            const quint64 st = types[i];
            const qint64 sz = bodySize(st);
            if (o + sz > n) {
                complete = false;
                if (st >= 13 && o < n)  // keep what survives of a long note
                    vals[i] = QString::fromUtf8(data.constData() + o, n - o);
                break;
            }
            const uchar* v = p + o;
            if (st == 0) vals[i] = QVariant();
            else if (st >= 1 && st <= 6) vals[i] = readInt(v, int(sz));
            else if (st == 7) {
                quint64 bits = 0;
                for (int k = 0; k < 8; ++k) bits = (bits << 8) | v[k];
                double d;
                std::memcpy(&d, &bits, 8);
                vals[i] = d;
            } else if (st == 8) vals[i] = qint64(0);
            else if (st == 9) vals[i] = qint64(1);
            else if (st & 1) vals[i] = QString::fromUtf8(reinterpret_cast<const char*>(v), sz);
            else vals[i] = QByteArray(reinterpret_cast<const char*>(v), sz);
            o += sz;
        }
        // Bytes that merely look like a row (a stale page, garbage that
        // happens to parse) are told from records by the table's own field
        // rules: text that is text, within its size, required fields given,
        // dates that are dates, amounts that are numbers.
        for (int i = 0; i < stored_.size(); ++i) {
            const FieldDef& f = stored_[i];
            const bool cutShort = !complete && vals[i].isNull() && i > 0 && types[i] != 0;
            if (f.required && !cutShort && (vals[i].isNull() || (vals[i].typeId() == QMetaType::QString && vals[i].toString().isEmpty())))
                return false;
            if (types[i] >= 13 && (types[i] & 1) && !isUtf8(vals[i])) return false;
            if (f.type == FieldType::String && f.size > 0 && vals[i].toString().size() > f.size) return false;
            if (f.type == FieldType::Date && !vals[i].isNull()
                && !QDate::fromString(vals[i].toString(), Qt::ISODate).isValid())
                return false;
            if (f.type == FieldType::Currency && vals[i].typeId() == QMetaType::Double && !std::isfinite(vals[i].toDouble()))
                return false;
            if (f.type == FieldType::AutoInc) vals[i] = rowid;
        }
        out->rowid = rowid;
        out->values = std::move(vals);
        out->complete = complete;
        return true;
    }

    // Whether text read from the page was valid UTF-8 (a bad sequence reads
    // as the replacement character, which our own writes never store).
    static bool isUtf8(const QVariant& v)
    {
        return v.isNull() || !v.toString().contains(QChar::ReplacementCharacter);
    }

    static qint64 bodySize(quint64 st)
    {
        static const int fixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
        if (st < 10) return fixed[st];
        return qint64((st - 12) / 2);
    }

    Reader r_;
    const TableDef& def_;
    QList<FieldDef> stored_;
    int pageSize_ = 0;
    int reserved_ = 0;
    int usable_ = 0;
    quint32 pages_ = 0;
    QSet<quint32> free_;
    qint64 lastAutoInc_ = 0;
};

QString freeName(const QString& base)
{
    QString name = base;
    for (int i = 2; QFileInfo::exists(name) || QFileInfo::exists(name + QStringLiteral("-journal")); ++i)
        name = base + QStringLiteral("-%1").arg(i);
    return name;
}

bool renameFile(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

}  // namespace

// Whether two rows found for one key are the same record: equal in every
// field, a note cut short by damage matching the start of the whole one.
static bool sameRecord(const SalvagedRow& a, const SalvagedRow& b)
{
    const int n = int(qMax(a.values.size(), b.values.size()));
    for (int i = 0; i < n; ++i) {
        const QVariant x = a.values.value(i), y = b.values.value(i);
        if (x.isNull() && y.isNull()) continue;
        if (!x.isNull() && !y.isNull() && x == y) continue;
        if ((!a.complete || !b.complete) && x.typeId() == QMetaType::QString && y.typeId() == QMetaType::QString) {
            const QString sx = x.toString(), sy = y.toString();
            if (sx.startsWith(sy) || sy.startsWith(sx)) continue;
        }
        return false;
    }
    return true;
}

std::vector<SalvagedRow> mergeVersions(std::vector<SalvagedRow> first, std::vector<SalvagedRow> more)
{
    std::map<qint64, std::vector<SalvagedRow>> byKey;
    for (auto* list : {&first, &more})
        for (SalvagedRow& r : *list) {
            auto& versions = byKey[r.rowid];
            auto same = std::find_if(versions.begin(), versions.end(), [&](const SalvagedRow& v) { return sameRecord(v, r); });
            if (same == versions.end()) versions.push_back(std::move(r));
            else if (!same->complete && r.complete) *same = std::move(r);
        }
    std::vector<SalvagedRow> out;
    for (auto& [key, versions] : byKey)
        for (SalvagedRow& v : versions) out.push_back(std::move(v));
    return out;
}

// The rows SQLite still reads through the table's own tree, scanned from both
// ends. A scan that meets a row it cannot read starts again just past it, so
// one damaged row hides only itself; the keys between where the two scans
// gave up are sought one by one. Every row read is kept, two rows under one
// key included: which is the record is for the merge to say.
static std::vector<SalvagedRow> readable(const QString& path, const TableDef& def, qint64 highestFound)
{
    QStringList cols;
    for (const FieldDef& f : def.fields)
        if (!f.calculated) cols << sql::quoteIdent(f.name);
    const QString list = cols.join(QLatin1Char(','));
    std::vector<SalvagedRow> out;
    std::set<qint64> seen;
    try {
        sql::Connection c;
        sql::openAsItLies(c, path);
        // Each row once, however often the scans meet it.
        QSet<QByteArray> kept;
        const auto take = [&](sql::Statement& st) {
            SalvagedRow r;
            r.rowid = st.columnInt64(0);
            QByteArray id = QByteArray::number(r.rowid);
            for (int i = 0; i < cols.size(); ++i) {
                r.values << st.column(i + 1);
                id += '\x1f' + r.values.last().toString().toUtf8();
            }
            if (kept.contains(id)) return;
            kept.insert(id);
            seen.insert(r.rowid);
            out.push_back(std::move(r));
        };
        // Scans one way; returns the last key it read, if any.
        const auto scan = [&](bool up) -> std::optional<qint64> {
            sql::Statement st(c, QStringLiteral("SELECT rowid, %1 FROM records WHERE rowid %2 ? ORDER BY rowid %3")
                                     .arg(list, up ? QLatin1String(">") : QLatin1String("<"), up ? QLatin1String("ASC") : QLatin1String("DESC")));
            std::optional<qint64> last;
            qint64 after = up ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
            qint64 skip = 1;
            for (int failures = 0; failures <= kMostRestarts;) {
                try {
                    st.reset();
                    st.bind(1, after);
                    while (st.step()) {
                        take(st);
                        // A damaged tree may give keys out of order: a
                        // restart only ever moves on.
                        const qint64 k = st.columnInt64(0);
                        if (up ? k > after : k < after) last = after = k;
                        skip = 1;
                    }
                    return last;
                } catch (const EngineError&) {
                    // Past the row that failed: the next key, then ever further
                    // apart, where keys are far apart.
                    ++failures;
                    if (after == (up ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max()))
                        after = up ? -1 : highestFound + 1;
                    after = up ? after + skip : after - skip;
                    if (failures > 16) skip = qMin<qint64>(skip * 2, qint64(1) << 40);
                }
            }
            return last;
        };
        const std::optional<qint64> lastUp = scan(true);
        const std::optional<qint64> lastDown = scan(false);
        // The keys between where the two scans ended, where few enough to seek.
        const qint64 from = lastUp ? *lastUp + 1 : 0;
        const qint64 to = lastDown ? *lastDown - 1 : highestFound;  // the far end unread: as far as the pages go
        if (to >= from && to - from <= kMostSought) {
            sql::Statement one(c, QStringLiteral("SELECT rowid, %1 FROM records WHERE rowid = ?").arg(list));
            for (qint64 k = from; k <= to; ++k) {
                if (seen.count(k)) continue;
                try {
                    one.reset();
                    one.bind(1, k);
                    if (one.step()) take(one);
                } catch (const EngineError&) {
                    // this row alone is unreadable: the pages may still give it
                }
            }
        }
    } catch (const EngineError&) {
        // not even opened: the pages give what there is
    }
    return out;
}

std::vector<SalvagedRow> salvage(const QByteArray& file, const TableDef& def, qint64* lastAutoInc)
{
    if (lastAutoInc) *lastAutoInc = 0;
    if (file.size() < 512) return {};
    Salvager s(file, def);
    auto rows = mergeVersions({}, s.run());
    if (lastAutoInc) *lastAutoInc = s.lastAutoInc();
    return rows;
}

QByteArray readTolerant(const QString& path, int* unreadable)
{
    if (unreadable) *unreadable = 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        throw EngineError(ErrorKind::AccessDenied, QStringLiteral("Cannot read %1").arg(path));
    const off_t size = ::lseek(fd, 0, SEEK_END);
    QByteArray out(qsizetype(size > 0 ? size : 0), '\0');
    constexpr qsizetype chunk = 512;
    for (qsizetype off = 0; off < out.size(); off += chunk) {
        const qsizetype want = qMin(chunk, out.size() - off);
        if (::pread(fd, out.data() + off, size_t(want), off_t(off)) != ssize_t(want)) {
            std::memset(out.data() + off, 0, size_t(want));  // an unreadable sector reads as zeros
            if (unreadable) ++*unreadable;
        }
    }
    ::close(fd);
    return out;
}

static std::function<void(const QString&)> g_stepHook;

void setStepHook(std::function<void(const QString&)> hook) { g_stepHook = std::move(hook); }

Result repairTable(const QString& path, const TableDef* fallback)
{
    // The layout: from the file's own metadata when it still reads.
    TableDef def;
    bool haveDef = false;
    // Tables a layout step added beside the records (the bank ids imports
    // remember), with whatever of their rows still reads.
    struct SideTable {
        QString name, create;
        QList<QVector<QVariant>> rows;
    };
    QList<SideTable> sides;
    try {
        sql::Connection c;
        sql::openAsItLies(c, path);  // never rolling a journal into the original
        def = tablefile::read(c);
        haveDef = true;
        sql::Statement m(c, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name LIKE 'qf\\_%' ESCAPE '\\' "
                                           "AND name NOT IN ('qf_fields', 'qf_indexes', 'qf_props')"));
        while (m.step()) sides << SideTable{m.columnText(0), m.columnText(1), {}};
        for (SideTable& side : sides) {
            try {
                sql::Statement rows(c, QStringLiteral("SELECT * FROM %1").arg(sql::quoteIdent(side.name)));
                while (rows.step()) {
                    QVector<QVariant> row(rows.columnCount());
                    for (int i = 0; i < row.size(); ++i) row[i] = rows.column(i);
                    side.rows << row;
                }
            } catch (const EngineError&) {
                // what was read before the damage is kept
            }
        }
    } catch (const EngineError&) {
        // Without its layout no side table is known: the fallback below is
        // the latest fields at version 1, whose steps make them at the next open.
    }
    if (!haveDef) {
        if (!fallback)
            throw EngineError(ErrorKind::Corrupt, QStringLiteral("Table %1 is damaged beyond repair: its layout is unknown").arg(QFileInfo(path).fileName()));
        def = *fallback;
    }

    const QByteArray bytes = readTolerant(path);
    qint64 storedLast = 0;
    // Every record SQLite still reads is kept as it reads it; the pages give
    // the rest. Two different records claiming one key are both kept, the
    // later under a new key.
    std::vector<SalvagedRow> found = salvage(bytes, def, &storedLast);
    qint64 highest = storedLast;
    for (const SalvagedRow& r : found) highest = qMax(highest, r.rowid);
    std::vector<SalvagedRow> rows = mergeVersions(readable(path, def, highest), std::move(found));
    Result res;
    qint64 maxId = storedLast;
    for (const auto& r : rows) maxId = qMax(maxId, r.rowid);
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].rowid == rows[i - 1].rowid) {
            rows[i].rowid = ++maxId;
            ++res.rekeyed;
        }
    TableDef fresh = def;
    fresh.props.lastAutoInc = qMax(def.props.lastAutoInc, maxId);

    // The original is kept byte for byte, with its journal if it has one, so
    // that nothing can ever replay that journal into the repaired file.
    const auto setAside = [&] {
        if (g_stepHook) g_stepHook(QStringLiteral("built"));
        const QString stamp = clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        res.damagedCopy = freeName(path + QStringLiteral(".damaged-") + stamp);
        // Its journal first: left beside the repaired file, it would be
        // rolled into it. Nothing is moved unless both can be.
        const QString journal = path + QStringLiteral("-journal"), keptJournal = res.damagedCopy + QStringLiteral("-journal");
        const bool hasJournal = QFileInfo::exists(journal);
        if (hasJournal && !renameFile(journal, keptJournal))
            throw EngineError(ErrorKind::WriteError, QStringLiteral("Cannot set aside the journal of the damaged table %1").arg(path));
        if (!renameFile(path, res.damagedCopy)) {
            if (hasJournal) renameFile(keptJournal, journal);
            throw EngineError(ErrorKind::WriteError, QStringLiteral("Cannot set aside the damaged table %1").arg(path));
        }
        if (g_stepHook) g_stepHook(QStringLiteral("setAside"));
    };
    tablefile::writeWhole(
        path,
        {.suffix = QStringLiteral(".repairing"), .failMessage = QStringLiteral("Cannot put the repaired table %1 in place"),
         .keepIfRenameFails = true, .beforeRename = setAside},
        [&](sql::Connection& c) {
            tablefile::createIn(c, fresh);
            QStringList cols, marks;
            QList<int> bound;
            for (int i = 0, k = 0; i < fresh.fields.size(); ++i) {
                const FieldDef& f = fresh.fields[i];
                if (f.calculated) continue;
                if (f.type != FieldType::AutoInc) {  // the row id is the key
                    cols << sql::quoteIdent(f.name);
                    marks << QStringLiteral("?");
                    bound << k;
                }
                ++k;
            }
            sql::Statement ins(c, QStringLiteral("INSERT INTO records (rowid, %1) VALUES (?, %2)")
                                      .arg(cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
            for (const auto& r : rows) {
                ins.reset();
                ins.bind(1, r.rowid);
                for (int j = 0; j < bound.size(); ++j) ins.bind(j + 2, r.values.value(bound[j]));
                ins.step();
                ++res.recovered;
                if (!r.complete) ++res.incomplete;
            }
            for (const SideTable& side : sides) {
                c.exec(side.create);
                if (side.rows.isEmpty()) continue;
                QStringList marks;
                for (qsizetype i = 0; i < side.rows.first().size(); ++i) marks << QStringLiteral("?");
                sql::Statement put(c, QStringLiteral("INSERT OR IGNORE INTO %1 VALUES (%2)").arg(sql::quoteIdent(side.name), marks.join(QLatin1Char(','))));
                for (const QVector<QVariant>& row : side.rows) {
                    put.reset();
                    for (int i = 0; i < row.size(); ++i) put.bind(i + 1, row[i]);
                    put.step();
                }
            }
        });
    return res;
}

}  // namespace qf::repair
