#pragma once
// The bars of one chart series: a ledger's records grouped by the exact text
// of a label column, each group's value column summed, largest first. They
// always stand for the whole ledger, whatever filter or range its tab shows:
// taken from the money the table keeps per day and category when it holds
// it, or else worked out from one grouped pass the first time they are drawn
// after the table opens (or after another program changed the file), then
// kept current from each commit, posts and deletes alike, so that a change
// never sums the table again. A big ledger is grouped on threads of their
// own: the window stays free, and the bars come when counted.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "store/table.h"

namespace qf {

struct Bar {
    QString label;
    double value = 0;
};

class ChartSeriesData : public QObject {
    Q_OBJECT
public:
    ChartSeriesData(Table* table, const QString& labelField, const QString& valueField, const QString& title,
                    QObject* parent = nullptr);
    ~ChartSeriesData() override;
    QString title() const { return title_; }
    // The bars as the chart shows them now, largest first; none while they
    // are being counted (barsChanged follows).
    QList<Bar> bars();
    // Whether the bars are being counted aside: a ledger whose row ids span
    // kHalvesFrom (100,000) or more, with no money kept per day for its label.
    bool counting() const { return counting_.valid(); }
    int computations() const { return computations_; }  // grouped passes made
    static void setCountAsideFrom(qint64 span);  // tests: small ledgers counted aside too
    // Tests: run on the counting thread once a count has read, before it is told.
    static void setCountedHook(std::function<void()> hook);

signals:
    void barsChanged();

private:
    void onEvent(Dataset::Event e);
    void onCommit(const FileToken& before, const QVector<QVariant>& was, const QVector<QVariant>& now);
    bool ensureTruth();  // false while the groups are being counted
    void takeGroups(const QList<Table::Group>& groups, const FileToken& at);
    void countAside(std::function<Table::GroupsRead()> job);
    void counted(quint64 turn);
    void stopCounting();
    static QList<Bar> sorted(const QHash<QString, Table::Group>& groups);

    QPointer<Table> table_;
    QString label_, value_, title_;
    QList<Bar> shown_;          // truth_ sorted
    bool sortedValid_ = false;
    // Every group of the whole table, kept current change by change while
    // the file is in the state truthAt_.
    QHash<QString, Table::Group> truth_;
    FileToken truthAt_;
    bool truthValid_ = false;
    int computations_ = 0;
    // The count under way on a thread of its own, the flag that stops it,
    // and which count it is (a result of one let go is not taken).
    std::future<Table::GroupsRead> counting_;
    std::shared_ptr<std::atomic<bool>> stopCount_;
    quint64 countTurn_ = 0;
    FileToken countFrom_;  // the file's state as the count began
    bool countInPlace_ = false;  // the last count aside failed: the next is made in place, where its error is told
};

// A value axis from lo to hi (both widened to round numbers) with ticks a
// step of 1, 2 or 5 times a power of ten apart, and the decimals that step
// needs, so that no two tick labels read alike.
struct AxisScale {
    double min, max;
    int ticks;
    int decimals;
};
AxisScale niceScale(double lo, double hi);

// A bar's value mark: thousands grouped, always two decimals.
QString formatMark(double v);
// "##0.## %": a share of a total in percent, at most two decimals.
QString formatShare(double part, double total);

}  // namespace qf

namespace qf {

// A chart of several figures per group (a month, a category), worked out
// elsewhere: one set of bars per figure, the sets side by side in each group.
struct FigureSet {
    QString name;           // what the legend calls it
    QList<double> values;   // one a group
    int hue = 0;            // sets of one hue are one figure in different years
    bool faded = false;     // the year before
};
struct Figures {
    QStringList groups;     // along the foot, in order
    QList<FigureSet> sets;
    bool paged = false;     // eight groups to a page, as the other charts
    QString empty;          // said when there are no groups
};
// Nothing while its figures are being read; it is asked again when they are.
using FigureSource = std::function<std::optional<Figures>()>;

inline constexpr int kBarsPerPage = 8;
inline int pageCount(int bars) { return (bars + kBarsPerPage - 1) / kBarsPerPage; }
// The bars of page p (from 1); a page past the last shows the last.
QList<Bar> pageOf(const QList<Bar>& bars, int page);
}  // namespace qf
