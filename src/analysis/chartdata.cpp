#include "chartdata.h"

#include "store/bulkread.h"

#include <QLocale>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>

namespace qf {

ChartSeriesData::ChartSeriesData(Table* table, const QString& labelField, const QString& valueField,
                                 const QString& title, QObject* parent)
    : QObject(parent), table_(table), label_(labelField), value_(valueField), title_(title)
{
    connect(table, &Dataset::changed, this, &ChartSeriesData::onEvent);
    connect(table, &Table::committed, this, &ChartSeriesData::onCommit);
    connect(table, &Table::invalidated, this, [this] { truthValid_ = false; });
    if (table->active()) onEvent(Dataset::Event::Opened);
}

namespace {
qint64 gCountAsideFrom = kHalvesFrom;
std::function<void()> gCountedHook;
}

void ChartSeriesData::setCountAsideFrom(qint64 span) { gCountAsideFrom = span; }
void ChartSeriesData::setCountedHook(std::function<void()> hook) { gCountedHook = std::move(hook); }

ChartSeriesData::~ChartSeriesData() { stopCounting(); }

void ChartSeriesData::stopCounting()
{
    ++countTurn_;
    if (stopCount_) stopCount_->store(true);
    if (counting_.valid()) counting_.wait();  // stopped: it ends at its next step
    counting_ = {};
}

void ChartSeriesData::onEvent(Dataset::Event e)
{
    switch (e) {
    case Dataset::Event::Opened:
        stopCounting();
        truthValid_ = false;  // possibly another file now
        emit barsChanged();
        break;
    case Dataset::Event::Posted:
    case Dataset::Event::Deleted:
        emit barsChanged();  // the commit has already brought the groups up to date
        break;
    case Dataset::Event::Closed:
        stopCounting();
        truthValid_ = false;
        truth_.clear();
        shown_.clear();
        emit barsChanged();
        break;
    case Dataset::Event::Refreshed:
        // Read afresh: when another writer (an import) changed the file, the
        // bars are worked out again and redrawn; a filter or a range changes
        // what the tab shows, not the ledger, and leaves them be.
        if (truthValid_ && !(truthAt_ == fileToken(table_->fullPath()))) {
            truthValid_ = false;
            emit barsChanged();
        }
        break;
    default:
        break;
    }
}

void ChartSeriesData::onCommit(const FileToken& before, const QVector<QVariant>& was, const QVector<QVariant>& now)
{
    if (!truthValid_ || !(truthAt_ == before)) {
        truthValid_ = false;
        return;
    }
    const int lf = table_->fieldIndex(label_), vf = table_->fieldIndex(value_);
    auto apply = [&](const QVector<QVariant>& row, int sign) {
        if (row.isEmpty()) return;
        const QString key = row.value(lf).toString();
        Table::Group& g = truth_[key];
        g.label = key;
        g.rows += sign;
        const QVariant v = row.value(vf);
        if (!v.isNull()) sign > 0 ? g.sum.addReal(v.toDouble()) : g.sum.removeReal(v.toDouble());
        if (g.rows == 0) truth_.remove(key);
    };
    apply(was, -1);
    apply(now, +1);
    ++truthAt_.counter;
    sortedValid_ = false;
}

bool ChartSeriesData::ensureTruth()
{
    if (truthValid_ && truthAt_ == fileToken(table_->fullPath())) return true;
    FileToken at;
    // From the money the table keeps per day and category, when it keeps it
    // for this label: no read of the ledger at all.
    if (const auto kept = table_->wholeLabelSums({value_}, label_, &at)) {
        ++computations_;
        truth_.clear();
        for (auto it = kept->cbegin(); it != kept->cend(); ++it) {
            const ExactSum& sum = it.value()[0];
            if (sum.count() == 0) continue;  // every record of it has gone
            truth_.insert(it.key(), Table::Group{it.key(), sum, sum.count()});
        }
        truthAt_ = at;
        truthValid_ = at.valid;
        sortedValid_ = false;
        return true;
    }
    if (counting_.valid()) return false;
    if (!std::exchange(countInPlace_, false)) {
        stopCount_ = std::make_shared<std::atomic<bool>>(false);
        if (auto job = table_->groupSumsAside(label_, value_, stopCount_, gCountAsideFrom)) {
            countAside(std::move(*job));
            return false;
        }
    }
    const QList<Table::Group> groups = table_->groupSums(label_, value_, Table::View{}, &at);
    takeGroups(groups, at);
    return true;
}

void ChartSeriesData::takeGroups(const QList<Table::Group>& groups, const FileToken& at)
{
    ++computations_;
    truth_.clear();
    for (const Table::Group& g : groups) truth_.insert(g.label, g);
    truthAt_ = at;
    truthValid_ = at.valid;
    sortedValid_ = false;
}

void ChartSeriesData::countAside(std::function<Table::GroupsRead()> job)
{
    const quint64 turn = ++countTurn_;
    countFrom_ = fileToken(table_->fullPath());
    // The user waits for these bars: the count does not give way. This
    // object waits for it before it goes, so the word can be left for it.
    counting_ = std::async(std::launch::async, [this, turn, job = std::move(job), hook = gCountedHook] {
        const auto told = qScopeGuard([this, turn] {
            QMetaObject::invokeMethod(this, [this, turn] { counted(turn); }, Qt::QueuedConnection);
        });
        Table::GroupsRead read = job();
        if (hook) hook();
        return read;
    });
}

void ChartSeriesData::counted(quint64 turn)
{
    if (turn != countTurn_ || !counting_.valid()) return;  // let go meanwhile
    Table::GroupsRead read;
    try {
        read = counting_.get();
    } catch (...) {
        // Read without locks, a file changed under the read may look damaged:
        // that is counted again aside. Otherwise the next count is made in
        // place, which tells what is wrong.
        countInPlace_ = table_ && countFrom_ == fileToken(table_->fullPath());
    }
    counting_ = {};
    // Taken for the state the file was in as it was read; when it has moved
    // on since (a post of ours, another program), asking for the bars counts
    // them again.
    if (read.at.valid && table_ && table_->active()) takeGroups(read.groups, read.at);
    emit barsChanged();
}

QList<Bar> ChartSeriesData::sorted(const QHash<QString, Table::Group>& groups)
{
    QList<Bar> out;
    for (const Table::Group& g : groups) out << Bar{g.label, g.sum.count() ? g.sum.value() : 0.0};
    std::stable_sort(out.begin(), out.end(), [](const Bar& a, const Bar& b) {
        return a.value != b.value ? a.value > b.value : a.label < b.label;
    });
    return out;
}

QList<Bar> ChartSeriesData::bars()
{
    if (!table_ || !table_->active() || !ensureTruth()) return {};
    if (!sortedValid_) {
        shown_ = sorted(truth_);
        sortedValid_ = true;
    }
    return shown_;
}

AxisScale niceScale(double lo, double hi)
{
    if (!(hi > lo)) hi = lo + 1;
    const double rough = (hi - lo) / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    const double n = rough / magnitude;
    const double step = (n <= 1 ? 1 : n <= 2 ? 2 : n <= 5 ? 5 : 10) * magnitude;
    AxisScale s;
    s.min = std::floor(lo / step + 1e-9) * step;
    s.max = std::ceil(hi / step - 1e-9) * step;
    s.ticks = int(std::lround((s.max - s.min) / step)) + 1;
    s.decimals = qMax(0, int(-std::floor(std::log10(step) + 1e-9)));
    return s;
}

QString formatMark(double v)
{
    // Every bar is money: its mark shows cents, so that marks side by side
    // read alike ("117.50", "45.00", "1,000.00").
    return QLocale().toString(v, 'f', 2);
}

QString formatShare(double part, double total)
{
    const double pct = total != 0 ? part / total * 100.0 : 0.0;
    QString s = QLocale().toString(pct, 'f', 2);
    const QChar dp = QLocale().decimalPoint().at(0);
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(dp)) s.chop(1);
    return s + QStringLiteral(" %");
}

}  // namespace qf

namespace qf {
QList<Bar> pageOf(const QList<Bar>& bars, int page)
{
    const int pages = pageCount(int(bars.size()));
    if (pages == 0) return {};
    const int p = qBound(1, page, pages);
    return bars.mid((p - 1) * kBarsPerPage, kBarsPerPage);
}
}  // namespace qf
