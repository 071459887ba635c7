#pragma once
// A small band-report engine, in millimetres: page header, title, detail,
// summary and page footer bands; text, data text, memo, sum, running sum,
// rule and date/time items; child reports placed in a band; bands that grow
// with their content and notes that wrap and run on over pages. Laying out
// gives a model of placed items; painting draws that model on any paged device.

#include <QFont>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QVariant>
#include <atomic>
#include <functional>
#include <future>
#include <optional>

#include "store/fields.h"
#include "store/valuecolumn.h"

class QPagedPaintDevice;
class QPainter;

namespace qf {
class Dataset;
}

namespace qf::report {

struct RowSource {
    std::function<int()> count;
    std::function<QVariant(int row, const QString& field)> value;
    std::function<FieldType(const QString& field)> type;
    // Optional: holds the source steady for a run of reads (see Dataset::holdReads).
    std::function<std::shared_ptr<void>()> hold;
    // Optional: every row's value of some fields at once, a list a field, in
    // row order; finding the pages of a long report then reads them in one
    // pass. A field given a measurer comes back measured (how many lines a
    // note takes), not as its texts (see Dataset::columnsInOrder).
    std::function<QList<ValueColumn>(const QStringList& fields, const QList<ValueColumn::Measurer>& measurers)> columns;
    // Optional: the same as work for another thread (see Dataset::columnsReader).
    std::function<std::function<std::optional<QList<ValueColumn>>()>(
        const QStringList& fields, const QList<ValueColumn::Measurer>& measurers, std::shared_ptr<std::atomic<bool>> stop)>
        columnsLater;
    static RowSource of(Dataset* ds);  // as the dataset presents it, in its order
};

enum class Kind { Label, DBText, DBMemo, Sum, RunningSum, Line, SysDate, SysDateTime, Child };

struct Item {
    Kind kind = Kind::Label;
    QString name;
    double x = 0, y = 0, w = 0, h = 0;
    bool autoWidth = false;   // sizes to its text
    QString text;             // a label's text
    QString field;            // the data field
    QString format;           // display format
    double pointSize = 10;
    bool bold = false;
    Qt::Alignment align = Qt::AlignLeft;
    bool blankRepeats = false;  // a value equal to the previous line's is left blank
    QString textBeforeLastPage;  // a label that reads otherwise on every page but the last
    bool shrinkToFit = false;   // text wider than w prints smaller (down to 6 pt), never over its neighbour
    int child = -1;             // Kind::Child: which child report
};

// The items every layout makes: a label of fixed text, today's date at the
// top right of a page header, a field's value.
Item labelItem(const QString& name, const QString& text, double x, double y, double w, double h, double pt = 10,
               bool bold = false);
Item todayItem(const QString& name);
// A field's value; w of 0 or less sizes it to its text.
Item fieldItem(const QString& name, const QString& field, double x, double y, double w = 0, double h = 4.233);

struct Band {
    bool present = false;
    double height = 0;
    QList<Item> items;
};

struct Report {
    QString name;
    Band pageHeader, title, detail, summary, pageFooter;
    RowSource data;
    QList<Report> children;
};

struct Placed {
    int page = 1;
    QString item;  // the design item's name
    QRectF rect;   // millimetres from the paper's top left corner
    QString text;
    QFont font;
    Qt::Alignment align = Qt::AlignLeft;
    bool line = false;
};

struct PageSetup {
    QSizeF paper{215.9, 279.401};  // Letter, portrait
    double margin = 6.35;
};

struct Layout {
    QList<Placed> items;
    int pages = 0;
    PageSetup setup;
    QList<Placed> named(const QString& item) const;
    QList<Placed> onPage(int page) const;
};

// Lays out the whole report at once (small reports, tests).
Layout layout(const Report& r, const PageSetup& setup = {});

// Where a page begins: enough to lay the report out from there on.
enum class Phase { Title, Details, Summary };
struct Resume {
    Phase phase = Phase::Title;
    int row = 0;             // the next record to print
    double running = 0;      // the running sum before it
    QList<QVariant> previous;  // the last values printed, for blanked repeats
    bool clean = true;       // false: the page begins inside a note that runs on
};

// A report laid out a page at a time, for reports of any length: pages are
// found in slices (advance) or as they are asked for, where each begins is
// kept, and only the last few pages asked for are held laid out.
class Pager {
public:
    explicit Pager(Report r, const PageSetup& setup = {});
    explicit Pager(const Layout& laidOut);  // a report laid out whole already
    ~Pager();  // a read still going on is stopped
    // Finds further pages for about budgetMs (0: to the end); true once all are found.
    bool advance(int budgetMs);
    bool complete() const { return complete_; }
    int pagesKnown() const;  // found so far; all of them once complete()
    int pages();             // finds them all
    QList<Placed> page(int n);  // the items of page n (empty past the end)
    const PageSetup& setup() const { return s_; }

private:
    Report r_;
    PageSetup s_;
    QList<Resume> starts_;  // starts_[i]: where page i + 1 begins
    bool complete_ = false;
    QList<QPair<int, QList<Placed>>> cache_;  // most recent first
    QHash<QString, ValueColumn> columns_;  // what finding pages reads, read once, by field
    QHash<QString, ValueColumn> lines_;    // the lines each record's note takes, by item
    // ...on another thread, while the preview stays free to use.
    std::future<std::optional<QList<ValueColumn>>> reading_;
    std::shared_ptr<std::atomic<bool>> stopReading_ = std::make_shared<std::atomic<bool>>(false);
    QStringList readingFields_;
    QList<ValueColumn::Measurer> readingMeasurers_;  // at a field's place: it is read measured...
    QStringList readingItems_;                       // ...for this item
    bool readingStarted_ = false, columnsRead_ = false;
    void startReading();            // on another thread where the source can
    bool fieldsRead(int budgetMs);  // false while still being read (past the budget)
    std::optional<Layout> fixed_;
};

// Draws items placed in millimetres with the painter's scale.
void paintPage(QPainter& p, const QList<Placed>& items, double pxPerMm);
// Draws the pages (all, or from..to) on a paged device, one sheet a page.
void paint(const Layout& l, QPagedPaintDevice* device, int from = 1, int to = 0);
// `going` is told of each page drawn (pages drawn, pages in all); answering
// false stops the job there and makes paint return false.
bool paint(Pager& pager, QPagedPaintDevice* device, int from = 1, int to = 0,
           const std::function<bool(int done, int all)>& going = {});

QString formatValue(const QVariant& v, FieldType type, const QString& format);
// Splits text into lines that fit a width (mm), breaking at word boundaries;
// a single word wider than a line is the only thing ever broken.
QStringList wrap(const QString& text, const QFont& font, double widthMm);

}  // namespace qf::report
