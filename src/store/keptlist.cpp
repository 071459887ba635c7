#include "keptlist.h"

#include <algorithm>
#include <cstring>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

#include "engine_error.h"
#include "tablefile.h"

namespace qf::keptlist {

namespace {

constexpr quint32 kMagic = 0x51464c31;  // "QFL1"
constexpr quint32 kVersion = 3;

// The file's state as far as it can be told without reading it: its change
// counter (read through SQLite's file layer) between two looks at its inode,
// size and time of last change that must agree. Invalid when they do not,
// or when a write-ahead log beside it may hold changes the counter misses.
struct Stamp {
    FileToken token;
    qint64 size = 0, mtimeNs = 0;
    bool operator==(const Stamp& o) const { return token == o.token && size == o.size && mtimeNs == o.mtimeNs; }
};

bool statOf(const QString& path, struct stat* st) { return ::stat(QFile::encodeName(path).constData(), st) == 0; }

std::optional<Stamp> stampOf(const QString& path)
{
    struct stat a, b;
    if (!statOf(path, &a)) return std::nullopt;
    Stamp s;
    s.token = fileToken(path);
    if (!s.token.valid || !statOf(path, &b)) return std::nullopt;
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino || a.st_size != b.st_size || a.st_mtim.tv_sec != b.st_mtim.tv_sec
        || a.st_mtim.tv_nsec != b.st_mtim.tv_nsec)
        return std::nullopt;
    struct stat wal;
    if (statOf(path + QStringLiteral("-wal"), &wal) && wal.st_size > 0) return std::nullopt;
    s.size = qint64(b.st_size);
    s.mtimeNs = qint64(b.st_mtim.tv_sec) * 1000000000 + b.st_mtim.tv_nsec;
    return s;
}

// A check of the file's own bytes against a write cut short or a damaged
// disk, not against anyone forging it (the file's stamp and the confirming
// pass see to what it claims): 64 bits, a word at a time.
QByteArray checksum(const QByteArray& body)
{
    quint64 h = 0x9e3779b97f4a7c15ULL ^ quint64(body.size());
    const auto mix = [&h](quint64 w) {
        h ^= w;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 32;
    };
    const char* p = body.constData();
    const qsizetype words = body.size() / 8;
    for (qsizetype i = 0; i < words; ++i) {
        quint64 w;
        std::memcpy(&w, p + i * 8, 8);
        mix(w);
    }
    quint64 tail = 0;
    std::memcpy(&tail, p + words * 8, size_t(body.size() - words * 8));
    mix(tail);
    return QByteArray(reinterpret_cast<const char*>(&h), sizeof h);
}

}  // namespace

std::optional<Order> orderOf(const QString& orderBy)
{
    if (orderBy == QLatin1String("rowid")) return Order::Up;
    if (orderBy == QLatin1String("rowid DESC")) return Order::Down;
    return std::nullopt;
}

QString pathFor(const QString& table)
{
    const QFileInfo fi(table);
    return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".list");
}

std::optional<OrderScan> load(sql::Connection& c, const QString& table, Order order, const QStringList& money, FileToken* at,
                              QByteArray* extra)
{
    QFile f(pathFor(table));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray all = f.readAll();
    f.close();
    constexpr int kSum = 8;
    if (all.size() <= kSum) return std::nullopt;
    const QByteArray body = all.left(all.size() - kSum);
    if (checksum(body) != all.right(kSum)) return std::nullopt;

    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0;
    Stamp was;
    QStringList columns;
    quint32 sumCount = 0;
    quint8 keptOrder = 0;
    in >> magic >> version;
    if (magic != kMagic || version != kVersion) return std::nullopt;
    in >> was.token.dev >> was.token.ino >> was.token.counter >> was.size >> was.mtimeNs >> keptOrder >> columns >> sumCount;
    was.token.valid = true;
    if (in.status() != QDataStream::Ok || keptOrder != quint8(order) || columns != money || sumCount != quint32(money.size()))
        return std::nullopt;
    const std::optional<Stamp> now = stampOf(table);
    if (!now || !(*now == was)) return std::nullopt;

    OrderScan scan;
    for (quint32 k = 0; k < sumCount; ++k) {
        QByteArray saved;
        in >> saved;
        ExactSum s;
        if (in.status() != QDataStream::Ok || !ExactSum::load(saved, &s)) return std::nullopt;
        scan.sums << s;
    }
    quint64 count = 0;
    quint32 stretches = 0;
    in >> count >> stretches;
    if (in.status() != QDataStream::Ok || stretches > kMaxStretches || count > quint64(50000000)) return std::nullopt;
    std::vector<std::pair<qint64, qint64>> runs(stretches);
    quint64 inRuns = 0;
    for (auto& [first, last] : runs) {
        in >> first >> last;
        // Nothing in it may make more ids than it claims to hold.
        if (first < 0 || last < first || quint64(last - first) >= count) return std::nullopt;
        inRuns += quint64(last - first) + 1;
        if (inRuns > count) return std::nullopt;
    }
    QByteArray keptWith;
    in >> keptWith;
    if (in.status() != QDataStream::Ok || !in.atEnd() || inRuns != count) return std::nullopt;
    for (size_t i = 1; i < runs.size(); ++i)
        if (runs[i].first <= runs[i - 1].second) return std::nullopt;
    // The file's own ends must be the list's (two look-ups of its tree).
    const auto [lo, hi] = rowidEnds(c);
    if (runs.empty() ? (lo != 0 || hi != 0) : (lo != runs.front().first || hi != runs.back().second)) return std::nullopt;

    scan.ids.reserve(size_t(count));
    preferHugePages(scan.ids.data(), size_t(count) * sizeof(qint64));
    for (const auto& [first, last] : runs)
        for (qint64 id = first; id <= last; ++id) scan.ids.push_back(id);
    if (order == Order::Down) std::reverse(scan.ids.begin(), scan.ids.end());
    if (at) *at = now->token;
    if (extra) *extra = std::move(keptWith);
    return scan;
}

bool save(const QString& table, const FileToken& at, Order order, const RowIds& ids, const QStringList& money,
          const QVector<ExactSum>& sums, const QByteArray& extra)
{
    if (sums.size() != money.size()) return false;
    // Stretches of consecutive ids, in ascending order whichever way the list runs.
    std::vector<std::pair<qint64, qint64>> runs;
    const auto add = [&](qint64 id) {
        if (!runs.empty() && id == runs.back().second + 1) {
            runs.back().second = id;
            return true;
        }
        if (!runs.empty() && id <= runs.back().second) return false;  // not in that order: not this kind of list
        if (qint64(runs.size()) >= kMaxStretches) return false;
        runs.emplace_back(id, id);
        return true;
    };
    if (order == Order::Up) {
        for (auto it = ids.begin(); it != ids.end(); ++it)
            if (!add(*it)) return false;
    } else {
        for (auto it = ids.rbegin(); it != ids.rend(); ++it)
            if (!add(*it)) return false;
    }
    const std::optional<Stamp> now = stampOf(table);
    if (!now || !(now->token == at)) return false;

    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << kMagic << kVersion << now->token.dev << now->token.ino << now->token.counter << now->size << now->mtimeNs
            << quint8(order) << money << quint32(sums.size());
        for (const ExactSum& s : sums) out << s.save();
        out << quint64(ids.size()) << quint32(runs.size());
        for (const auto& [first, last] : runs) out << first << last;
        out << extra;
    }
    body += checksum(body);
    try {
        tablefile::writeWholeFile(pathFor(table), {.suffix = QStringLiteral(".saving"), .failMessage = QStringLiteral("Cannot keep %1")},
                                  [&](const QString& building) {
                                      QFile f(building);
                                      const bool written = f.open(QIODevice::WriteOnly | QIODevice::Truncate)
                                          && f.write(body) == body.size() && f.flush();
                                      f.close();
                                      if (!written || f.error() != QFileDevice::NoError)
                                          throw EngineError(ErrorKind::WriteError, QStringLiteral("Cannot write %1").arg(building));
                                  });
    } catch (const std::exception&) {
        forget(table);  // an older list never counts for this state anyway; gone is clearer
        return false;
    }
    return true;
}

void forget(const QString& table) { QFile::remove(pathFor(table)); }

}  // namespace qf::keptlist
