#include "bandreport.h"

#include <QPrinter>

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <memory>
#include <unordered_map>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QScreen>

#include "store/clock.h"
#include "store/dataset.h"
#include "ui/dates.h"
#include "ui/kit.h"

namespace qf::report {

Item labelItem(const QString& name, const QString& text, double x, double y, double w, double h, double pt, bool bold)
{
    Item i;
    i.kind = Kind::Label;
    i.name = name;
    i.text = text;
    i.x = x; i.y = y; i.w = w; i.h = h;
    i.pointSize = pt;
    i.bold = bold;
    return i;
}

Item fieldItem(const QString& name, const QString& field, double x, double y, double w, double h)
{
    Item i;
    i.kind = Kind::DBText;
    i.name = name;
    i.field = field;
    i.x = x; i.y = y; i.w = w; i.h = h;
    i.autoWidth = w <= 0;
    return i;
}

Item todayItem(const QString& name)
{
    Item i;
    i.kind = Kind::SysDate;
    i.name = name;
    i.format = QStringLiteral("m/d/yy");
    i.x = 186.532; i.y = 1.323; i.w = 11.906; i.h = 4.233;
    return i;
}

namespace {
// A date on paper: in the layout's own form, or in the system's short form
// when the user shows dates that way.
QString paperDate(const QDate& d, const QString& format)
{
    if (DateFormat::instance().systemFormat()) return DateFormat::instance().show(d);
    return d.toString(format == QLatin1String("m/d/yy") ? QStringLiteral("M/d/yy") : QStringLiteral("MM/dd/yyyy"));
}


double measureDpi()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->logicalDotsPerInchY() : 96.0;
}

double toMm(double px) { return px * 25.4 / measureDpi(); }

QFont fontOf(const Item& it)
{
    return kit::arialPt(it.pointSize, it.bold);
}

double textWidth(const QFont& f, const QString& s) { return toMm(QFontMetricsF(f).horizontalAdvance(s)); }
double lineHeight(const QFont& f) { return toMm(QFontMetricsF(f).lineSpacing()); }

// Breaks text into lines that fit a width at word boundaries, for one font.
// Each word is measured once and a line's width is the sum of its words and
// spaces; only a line that comes within a pixel of the edge is measured
// whole. Lines are handed out as views into the text, so counting the lines
// of a note builds no strings.
class LineBreaker {
public:
    // Off the window's thread, the font is made there and the resolution given.
    LineBreaker(const QFont& font, double widthMm, double dpi = measureDpi())
        : fm_(font), width_(widthMm * dpi / 25.4), space_(fm_.horizontalAdvance(QLatin1Char(' ')))
    {
        // Words come back again and again in a ledger's notes: their widths
        // are kept, by each thread for itself.
        static thread_local QHash<QString, QHash<QString, double>> known;
        widths_ = &known[font.key() + QLatin1Char('@') + QString::number(dpi)];
        if (widths_->size() > 50000) widths_->clear();
    }

    template <class Each>
    void lines(const QString& text, Each&& each)
    {
        const QChar* d = text.constData();
        const qsizetype n = text.size();
        // Empty lines at the end are dropped, but a text always has one line.
        qsizetype emptyRun = 0;
        bool any = false;
        auto give = [&](qsizetype from, qsizetype to) {
            if (from == to) {
                ++emptyRun;
                return;
            }
            for (; emptyRun > 0; --emptyRun) each(QStringView());
            any = true;
            each(QStringView(d + from, to - from));
        };
        for (qsizetype para = 0; para <= n;) {
            qsizetype paraEnd = text.indexOf(QLatin1Char('\n'), para);
            if (paraEnd < 0) paraEnd = n;
            qsizetype lineFrom = para, lineTo = para;  // the line so far: [lineFrom, lineTo)
            double lineWidth = 0;
            for (qsizetype w = para; w <= paraEnd;) {
                qsizetype wordEnd = w;
                while (wordEnd < paraEnd && d[wordEnd] != QLatin1Char(' ')) ++wordEnd;
                const bool lineEmpty = lineFrom == lineTo;
                const qsizetype candFrom = lineEmpty ? w : lineFrom;
                double wide = (lineEmpty ? 0 : lineWidth + space_) + advance(d + w, wordEnd - w);
                if (wide > width_ - 1.0 && wide <= width_ + 1.0)
                    wide = fm_.horizontalAdvance(QString::fromRawData(d + candFrom, wordEnd - candFrom));
                if (wide <= width_) {
                    lineFrom = candFrom;
                    lineTo = wordEnd;
                    lineWidth = wide;
                } else {
                    if (!lineEmpty) give(lineFrom, lineTo);
                    // Only a word wider than the whole line is ever broken.
                    qsizetype from = w;
                    while (wordEnd - from > 1 && advance(d + from, wordEnd - from) > width_) {
                        qsizetype lo = 1, hi = wordEnd - from - 1;  // the longest head that fits
                        while (lo < hi) {
                            const qsizetype mid = (lo + hi + 1) / 2;
                            if (fm_.horizontalAdvance(QString::fromRawData(d + from, mid)) <= width_) lo = mid;
                            else hi = mid - 1;
                        }
                        give(from, from + lo);
                        from += lo;
                    }
                    lineFrom = from;
                    lineTo = wordEnd;
                    lineWidth = advance(d + from, wordEnd - from);
                }
                w = wordEnd + 1;
            }
            give(lineFrom, lineTo);
            para = paraEnd + 1;
        }
        if (!any) each(QStringView());
    }

    int count(const QString& text)
    {
        int lines = 0;
        this->lines(text, [&](QStringView) { ++lines; });
        return lines;
    }

private:
    double advance(const QChar* word, qsizetype size)
    {
        const QString key = QString::fromRawData(word, size);  // looked up without a copy
        auto it = widths_->constFind(key);
        if (it == widths_->constEnd()) it = widths_->insert(QString(word, size), fm_.horizontalAdvance(key));
        return *it;
    }

    QFontMetricsF fm_;
    double width_, space_;
    QHash<QString, double>* widths_;
};

struct Stop {};  // thrown to end a run once the pages wanted are laid out

// A note's lines as measured for finding pages: this many or more are
// counted again from the text.
constexpr int kManyLines = 255;

// Measures how many lines an item's texts take, for reading on another
// thread: each measure makes its font there.
ValueColumn::Measurer lineCounter(const Item& it, FieldType type)
{
    return [item = it, type, dpi = measureDpi()]() -> ValueColumn::Measure {
        auto breaker = std::make_shared<LineBreaker>(fontOf(item), item.w, dpi);
        return [breaker, type, format = item.format](const QString& text) {
            const QString shown = formatValue(text, type, format);
            return shown.isEmpty() ? 0 : qMin(breaker->count(shown), kManyLines);
        };
    };
}

class Engine {
public:
    Engine(const Report& r, const PageSetup& s) : r_(r), s_(s)
    {
        top_ = s.margin;
        bottom_ = s.paper.height() - s.margin;
        rows_ = r_.data.count ? r_.data.count() : 0;
        // Only the values a blanked repeat compares with carry over a page: a
        // report with none keeps nothing a page (half a million pages at ten million).
        for (int i = 0; i < qMin(64, int(r_.detail.items.size())); ++i)
            if (r_.detail.items[i].blankRepeats) carried_ = i + 1;
    }

    // Which pages' items to keep: 0 all, -1 none (pages are only counted).
    int want = 0;
    // End the run after this page (0: run to the end), or once the timer
    // passes the deadline at a page's end.
    int stopAfter = 0;
    const QElapsedTimer* timer = nullptr;
    qint64 deadlineMs = 0;
    // Told where each page after the first begins, when a run can start there.
    std::function<void(int page, const Resume&)> onPageBreak;
    // Whole columns read beforehand, used instead of reading row by row:
    // values by field, and the lines each record's note takes by item.
    const QHash<QString, ValueColumn>* columns = nullptr;
    const QHash<QString, ValueColumn>* lines = nullptr;

    // Lays out from a page's beginning; true when the report ended.
    bool run(const Resume& at, int page)
    {
        page_ = page;
        running_ = at.running;
        for (int i = 0; i < at.previous.size() && i < 64; ++i) previous_[i] = at.previous[i];
        const std::shared_ptr<void> held = r_.data.hold ? r_.data.hold() : nullptr;
        try {
            y_ = top_;
            if (r_.pageHeader.present) placeBand(r_.pageHeader, 0);
            if (at.phase == Phase::Title) placeBand(r_.title, 0);
            if (at.phase <= Phase::Details)
                for (int row = at.phase == Phase::Details ? at.row : 0; row < rows_; ++row) detail(row);
            if (r_.summary.present) {
                const double h = bandHeight(r_.summary, -1);
                if (y_ + h > limit()) {
                    resume_ = here(Phase::Summary, rows_);
                    nextPage();
                }
                placeBand(r_.summary, -1);
            }
            finishPage(true);
        } catch (const Stop&) {
            return false;
        }
        return true;
    }

    QList<Placed> items;
    int page() const { return page_; }

private:
    bool keeping() const { return want == 0 || want == page_; }

    // What an item needs again on every line, looked up once.
    struct Known {
        const ValueColumn* column = nullptr;  // its field read whole beforehand
        const ValueColumn* lines = nullptr;   // a note's lines, measured beforehand
        FieldType type = FieldType::String;
        QFont font;
        double lineHeight = 0;
        std::unique_ptr<LineBreaker> breaker;  // notes only
    };
    Known& known(const Item& it)
    {
        auto& k = known_[&it];
        if (!k) {
            k = std::make_unique<Known>();
            if (columns && !it.field.isEmpty()) {
                const auto c = columns->constFind(it.field);
                if (c != columns->constEnd()) k->column = &*c;
            }
            if (lines && it.kind == Kind::DBMemo) {
                const auto c = lines->constFind(it.name);
                if (c != lines->constEnd()) k->lines = &*c;
            }
            if (!it.field.isEmpty() && r_.data.type) k->type = r_.data.type(it.field);
            k->font = fontOf(it);
            k->lineHeight = lineHeight(k->font);
            if (it.kind == Kind::DBMemo) k->breaker = std::make_unique<LineBreaker>(k->font, it.w);
        }
        return *k;
    }

    QVariant fieldValue(int row, const Item& it)
    {
        const Known& k = known(it);
        return k.column ? k.column->value(row) : r_.data.value(row, it.field);
    }
    // The value as compared for blanked repeats.
    QVariant rawValue(const Item& it, int row)
    {
        const int r = row < 0 ? 0 : row;
        QVariant v = r < rows_ ? fieldValue(r, it) : QVariant();
        // A sum over no records is nothing spent: it prints as zero.
        if (v.isNull() && it.field.startsWith(QLatin1String("Sum Of "))) v = 0.0;
        return v;
    }
    double limit() const { return bottom_ - (r_.pageFooter.present ? r_.pageFooter.height : 0); }

    Resume here(Phase phase, int row) const
    {
        Resume r{phase, row, running_, {}, true};
        r.previous.reserve(carried_);
        for (int i = 0; i < carried_; ++i) r.previous << previous_[i];
        return r;
    }

    // A page break: the footer of this page, then the header of the next.
    void nextPage()
    {
        finishPage(false);
        if (onPageBreak) onPageBreak(page_ + 1, resume_);
        if ((stopAfter > 0 && page_ >= stopAfter) || (timer && timer->hasExpired(deadlineMs))) throw Stop{};
        ++page_;
        y_ = top_;
        if (r_.pageHeader.present) placeBand(r_.pageHeader, 0);
    }

    void finishPage(bool last)
    {
        last_ = last;
        if (!r_.pageFooter.present) return;
        const double saved = y_;
        y_ = limit();
        placeBand(r_.pageFooter, -1);
        y_ = saved;
    }

    QString valueText(const Item& it, int row, QVariant* previous = nullptr)
    {
        switch (it.kind) {
        case Kind::Label: return !last_ && !it.textBeforeLastPage.isEmpty() ? it.textBeforeLastPage : it.text;
        case Kind::SysDate:
            return paperDate(clock::today(), it.format);
        case Kind::SysDateTime: {
            const QDateTime now = clock::now();
            return paperDate(now.date(), QString()) + QLatin1Char(' ')
                + QLocale().toString(now.time(), QStringLiteral("h:mm:ss AP"));
        }
        case Kind::Sum: {
            double sum = 0;
            for (int i = 0; i < rows_; ++i) sum += fieldValue(i, it).toDouble();
            return formatValue(sum, FieldType::Currency, it.format);
        }
        case Kind::RunningSum: return formatValue(running_, FieldType::Currency, it.format);
        case Kind::DBText:
        case Kind::DBMemo: {
            const QVariant v = rawValue(it, row);
            const bool repeat = it.blankRepeats && previous && row > 0 && *previous == v;
            if (previous) *previous = v;
            if (repeat) return {};
            return formatValue(v, known(it).type, it.format);
        }
        default: return {};
        }
    }

    double itemHeight(const Item& it, const QString& text)
    {
        Known& k = known(it);
        if (it.kind == Kind::DBMemo) {
            if (text.isEmpty()) return it.h;
            return qMax(it.h, k.breaker->count(text) * k.lineHeight);
        }
        return it.h > 0 ? it.h : k.lineHeight;
    }

    // A note's height on its line: an empty note keeps the item's own.
    double memoHeight(const Item& it, int row)
    {
        Known& k = known(it);
        if (k.lines && row >= 0 && row < rows_) {
            const int n = k.lines->measure(row);
            if (n == 0) return it.h;
            if (n < kManyLines) return qMax(it.h, n * k.lineHeight);
        }
        if (k.column && row >= 0 && row < rows_ && k.column->isNull(row)) return it.h;
        return itemHeight(it, valueText(it, row));
    }

    double bandHeight(const Band& b, int row)
    {
        double h = b.height;
        for (const Item& it : b.items) {
            if (it.kind == Kind::Child) {
                h = qMax(h, it.y + childHeight(r_.children[it.child]));
                continue;
            }
            if (it.kind == Kind::DBMemo) h = qMax(h, it.y + memoHeight(it, row) + 1.0);
        }
        return h;
    }

    static double childHeight(const Report& c)
    {
        double h = 0;
        for (const Item& it : c.title.items) h = qMax(h, it.y + (it.h > 0 ? it.h : 4.233));
        return h;
    }

    void put(const Item& it, double x, double y, const QString& text, double w = -1, double h = -1)
    {
        Placed p;
        p.page = page_;
        p.item = it.name;
        p.font = fontOf(it);
        p.align = it.align;
        p.text = text;
        const double width = w >= 0 ? w : (it.autoWidth ? textWidth(p.font, text) : it.w);
        if (it.shrinkToFit && it.w > 0) {
            const double need = textWidth(p.font, text);
            if (need > it.w) {
                p.font.setPointSizeF(qMax(6.0, p.font.pointSizeF() * it.w / need * 0.98));
                // Still too wide at the smallest type: cut, with an ellipsis.
                const double px = it.w / 25.4 * measureDpi();
                p.text = QFontMetricsF(p.font).elidedText(text, Qt::ElideRight, px);
            }
        }
        p.rect = QRectF(x, y, width, h >= 0 ? h : (it.h > 0 ? it.h : lineHeight(p.font)));
        p.line = it.kind == Kind::Line;
        items << p;
    }

    // Places a band at y_ and moves y_ below it; row -1 for bands without a
    // record. On a page not kept only the values that carry over are read.
    void placeBand(const Band& b, int row, bool carry = false, double height = -1)
    {
        const double x0 = s_.margin;
        double childShift = 0;
        int k = 0;
        const bool keep = keeping();
        for (const Item& it : b.items) {
            QVariant* prev = carry ? &previous_[k++ % 64] : nullptr;
            if (it.kind == Kind::Child) {
                const Report& c = r_.children[it.child];
                const double cy = qMax(y_ + it.y, y_ + childShift);
                if (keep) {
                    Engine sub(c, s_);
                    for (const Item& ci : c.title.items) {
                        Placed p;
                        p.page = page_;
                        p.item = ci.name;
                        p.font = fontOf(ci);
                        p.text = sub.valueText(ci, 0);
                        p.align = ci.align;
                        p.rect = QRectF(x0 + it.x + ci.x, cy + ci.y,
                                        ci.autoWidth || ci.w <= 0 ? textWidth(p.font, p.text) : ci.w,
                                        ci.h > 0 ? ci.h : lineHeight(p.font));
                        items << p;
                    }
                }
                childShift = cy - y_ + childHeight(c);
                continue;
            }
            if (!keep) {
                if (prev && it.blankRepeats) *prev = rawValue(it, row);
                continue;
            }
            const QString text = valueText(it, row, prev);
            if (it.kind == Kind::DBMemo) {
                if (text.isEmpty()) continue;  // an empty note prints nothing
                // One placed line per wrapped line, growing downward.
                const QFont f = fontOf(it);
                const double lh = lineHeight(f);
                double ly = y_ + it.y;
                for (const QString& line : wrap(text, f, it.w)) {
                    put(it, x0 + it.x, ly, line, it.w, lh);
                    ly += lh;
                }
                continue;
            }
            put(it, x0 + it.x, y_ + it.y, text);
        }
        y_ += qMax(height >= 0 ? height : bandHeight(b, row), childShift);
    }

    void detail(int row)
    {
        const Band& b = r_.detail;
        const double h = bandHeight(b, row);
        const double capacity = limit() - (top_ + (r_.pageHeader.present ? r_.pageHeader.height : 0));
        if (y_ + h > limit() && h <= capacity) {
            resume_ = here(Phase::Details, row);
            nextPage();
        }
        // The running sum counts the record from the page its line prints on,
        // also when its note then runs on over further pages.
        for (const Item& it : r_.pageFooter.items)
            if (it.kind == Kind::RunningSum) {
                running_ += fieldValue(row, it).toDouble();
                break;
            }
        if (h <= capacity) {
            placeBand(b, row, true, h);  // its height is known: notes are wrapped once
            return;
        }
        // Taller than a whole page: the note runs on over the pages. A page
        // that begins inside it cannot be laid out on its own. The line's
        // other items (a wrapped payee among them) stay together on the page
        // it starts on; when they would not fit there, it starts on the next.
        double together = 0;
        for (const Item& it : b.items) {
            if (it.kind == Kind::Child) continue;
            const double ih = it.kind == Kind::DBMemo ? memoHeight(it, row) : itemHeight(it, QString());
            together = qMax(together, it.y + (ih <= capacity ? ih : lineHeight(fontOf(it))));
        }
        if (y_ + together > limit()) {
            resume_ = here(Phase::Details, row);
            nextPage();
        }
        const double x0 = s_.margin;
        const double startY = y_;
        double memoEnd = y_;
        // What stays on the first page goes first, the note that runs on last.
        QList<int> order;
        for (int i = 0; i < b.items.size(); ++i)
            if (b.items[i].kind != Kind::DBMemo || memoHeight(b.items[i], row) <= capacity) order << i;
        for (int i = 0; i < b.items.size(); ++i)
            if (!order.contains(i)) order << i;
        for (const int i : std::as_const(order)) {
            const Item& it = b.items[i];
            QVariant* prev = &previous_[i % 64];
            const QString text = valueText(it, row, prev);
            if (it.kind != Kind::DBMemo) {
                if (keeping()) put(it, x0 + it.x, startY + it.y, text);
                continue;
            }
            const QFont f = fontOf(it);
            const double lh = lineHeight(f);
            double ly = startY + it.y;
            const bool runsOn = memoHeight(it, row) > capacity;
            for (const QString& line : wrap(text, f, it.w)) {
                if (runsOn && ly + lh > limit()) {
                    resume_.clean = false;
                    nextPage();
                    ly = y_;
                }
                if (keeping()) put(it, x0 + it.x, ly, line, it.w, lh);
                ly += lh;
            }
            if (runsOn) memoEnd = qMax(memoEnd, ly);
        }
        y_ = memoEnd + 1.0;
    }

    const Report& r_;
    PageSetup s_;
    double top_, bottom_, y_ = 0;
    int rows_ = 0;
    int carried_ = 0;  // the detail items whose last values a page carries over
    int page_ = 1;
    bool last_ = false;
    double running_ = 0;
    QVariant previous_[64];
    Resume resume_;
    std::unordered_map<const Item*, std::unique_ptr<Known>> known_;
};

}  // namespace

RowSource RowSource::of(Dataset* ds)
{
    RowSource r;
    r.count = [ds] { return ds && ds->active() ? ds->recordCount() : 0; };
    r.hold = [ds] { return ds && ds->active() ? ds->holdReads() : std::shared_ptr<void>(); };
    r.columns = [ds](const QStringList& fields, const QList<ValueColumn::Measurer>& measurers) {
        return ds && ds->active() ? ds->columnsInOrder(fields, measurers) : QList<ValueColumn>();
    };
    r.columnsLater = [ds](const QStringList& fields, const QList<ValueColumn::Measurer>& measurers,
                          std::shared_ptr<std::atomic<bool>> stop) {
        return ds ? ds->columnsReader(fields, std::move(stop), measurers) : Dataset::ColumnsReader();
    };
    // A line reads several fields of one record: the record is read once.
    struct Last {
        int pos = -1;
        QVector<QVariant> row;
    };
    auto last = std::make_shared<Last>();
    r.value = [ds, last](int row, const QString& field) {
        const int i = ds->fieldIndex(field);
        if (i < 0 || ds->fields()[i].calculated) return ds->rowValue(row, i);
        if (last->pos != row) {
            last->row = ds->storedRow(row);
            last->pos = row;
        }
        return last->row.value(i);
    };
    r.type = [ds](const QString& field) {
        const int i = ds->fieldIndex(field);
        return i >= 0 ? ds->fields()[i].type : FieldType::String;
    };
    return r;
}

QString formatValue(const QVariant& v, FieldType type, const QString& format)
{
    if (format.contains(QLatin1Char('$'))) {
        // Any format with a dollar sign prints in the currency format, with
        // the decimals it shows; a negative amount in parentheses.
        const QString first = format.section(QLatin1Char(';'), 0, 0);
        const int dot = first.indexOf(QLatin1Char('.'));
        const int decimals = dot < 0 ? 0 : int(first.size() - dot - 1);
        if (v.isNull() || !v.isValid()) return {};
        const double d = v.toDouble();
        const QString s = QLocale().toCurrencyString(std::abs(d), QLocale().currencySymbol(), decimals);
        return d < 0 ? QLatin1Char('(') + s + QLatin1Char(')') : s;
    }
    if (v.isNull() || !v.isValid()) return {};
    switch (type) {
    case FieldType::Currency: {
        // The currency format, a negative amount in parentheses as printed
        // money is written in the United States.
        const double d = v.toDouble();
        const QString s = QLocale().toCurrencyString(std::abs(d));
        return d < 0 ? QLatin1Char('(') + s + QLatin1Char(')') : s;
    }
    case FieldType::Date:
        return paperDate(v.toDate(), format);
    case FieldType::Integer:
    case FieldType::AutoInc: return QString::number(v.toLongLong());
    default: return v.toString();
    }
}

QStringList wrap(const QString& text, const QFont& font, double widthMm)
{
    QStringList out;
    LineBreaker(font, widthMm).lines(text, [&](QStringView line) { out << line.toString(); });
    return out;
}

Layout layout(const Report& r, const PageSetup& setup)
{
    Engine e(r, setup);
    e.run(Resume{}, 1);
    Layout l;
    l.items = std::move(e.items);
    l.pages = e.page();
    l.setup = setup;
    return l;
}

QList<Placed> Layout::named(const QString& item) const
{
    QList<Placed> out;
    for (const Placed& p : items)
        if (p.item == item) out << p;
    return out;
}

QList<Placed> Layout::onPage(int page) const
{
    QList<Placed> out;
    for (const Placed& p : items)
        if (p.page == page) out << p;
    return out;
}

// ---- Pager ------------------------------------------------------------------

Pager::Pager(Report r, const PageSetup& setup) : r_(std::move(r)), s_(setup)
{
    starts_ << Resume{};
    startReading();  // while the first page is laid out and shown
}

Pager::Pager(const Layout& laidOut) : s_(laidOut.setup), complete_(true), fixed_(laidOut)
{
    for (int i = 0; i < laidOut.pages; ++i) starts_ << Resume{};
}

Pager::~Pager()
{
    stopReading_->store(true);
    if (reading_.valid()) reading_.wait();
}

void Pager::startReading()
{
    if (readingStarted_ || !r_.data.columns || fixed_) return;
    readingStarted_ = true;
    // What decides where pages break, and what a page carries over: the
    // notes (their height), the running sum and the values blanked when
    // repeated. All of them are read in one pass, on another thread where
    // the source can. Of a note only how many lines it takes is kept, a
    // byte a record: a page shown reads its own records' texts.
    for (const Item& it : r_.detail.items)
        if (it.blankRepeats) readingFields_ << it.field;
    for (const Item& it : r_.pageFooter.items)
        if (it.kind == Kind::RunningSum) readingFields_ << it.field;
    for (const Band* b : {&r_.pageHeader, &r_.title, &r_.summary, &r_.pageFooter})
        for (const Item& it : b->items)
            if (it.kind == Kind::Sum) readingFields_ << it.field;
    readingFields_.removeDuplicates();
    const QStringList values = readingFields_;  // a note among them is measured from its values
    readingItems_ = QStringList(values.size());
    readingMeasurers_ = QList<ValueColumn::Measurer>(values.size());
    for (const Item& it : r_.detail.items)
        if (it.kind == Kind::DBMemo && !it.field.isEmpty() && !values.contains(it.field)) {
            readingFields_ << it.field;
            readingItems_ << it.name;
            readingMeasurers_ << lineCounter(it, r_.data.type ? r_.data.type(it.field) : FieldType::Memo);
        }
    auto later = r_.data.columnsLater && !readingFields_.isEmpty()
                     ? r_.data.columnsLater(readingFields_, readingMeasurers_, stopReading_)
                     : nullptr;
    if (later) reading_ = std::async(std::launch::async, std::move(later));
}

bool Pager::fieldsRead(int budgetMs)
{
    if (columnsRead_ || !r_.data.columns || fixed_) return true;
    startReading();
    std::optional<QList<ValueColumn>> read;
    if (reading_.valid()) {
        if (budgetMs > 0 && reading_.wait_for(std::chrono::milliseconds(budgetMs)) != std::future_status::ready) return false;
        read = reading_.get();  // nothing when the file changed meanwhile: read here instead
    }
    if (!read && !readingFields_.isEmpty()) {
        const std::shared_ptr<void> held = r_.data.hold ? r_.data.hold() : nullptr;
        read = r_.data.columns(readingFields_, readingMeasurers_);
    }
    if (read)
        for (int i = 0; i < read->size() && i < readingFields_.size(); ++i) {
            ValueColumn& c = (*read)[i];
            // Moved in, not copied (QHash::insert copies): no field is held twice.
            if (c.isMeasured()) lines_.emplace(readingItems_[i], std::move(c));
            else columns_.emplace(readingFields_[i], std::move(c));
        }
    columnsRead_ = true;
    return true;
}

bool Pager::advance(int budgetMs)
{
    if (complete_) return true;
    QElapsedTimer timer;
    timer.start();
    if (!fieldsRead(budgetMs)) return false;  // asked again later; the window meanwhile is free
    // From the last page a run can begin at.
    int from = int(starts_.size()) - 1;
    while (from > 0 && !starts_[from].clean) --from;
    const std::shared_ptr<void> held = r_.data.hold ? r_.data.hold() : nullptr;
    Engine e(r_, s_);
    e.want = -1;
    e.columns = &columns_;
    e.lines = &lines_;
    e.timer = budgetMs > 0 ? &timer : nullptr;
    e.deadlineMs = budgetMs;
    e.onPageBreak = [this](int page, const Resume& at) {
        if (page - 1 < starts_.size()) starts_[page - 1] = at;
        else starts_ << at;
    };
    if (e.run(starts_[from], from + 1)) {
        complete_ = true;
        starts_.resize(e.page());  // the last run may have ended on a page it had begun
    }
    return complete_;
}

int Pager::pagesKnown() const { return complete_ ? int(starts_.size()) : int(starts_.size()) - 1; }

int Pager::pages()
{
    while (!advance(0)) {}
    return int(starts_.size());
}

QList<Placed> Pager::page(int n)
{
    if (n < 1) return {};
    for (const auto& [number, items] : cache_)
        if (number == n) return items;
    if (fixed_) return n <= fixed_->pages ? fixed_->onPage(n) : QList<Placed>();
    while (!complete_ && starts_.size() < n) advance(200);
    if (n > starts_.size()) return {};
    int from = n - 1;
    while (from > 0 && !starts_[from].clean) --from;
    Engine e(r_, s_);
    e.want = n;
    e.stopAfter = n;
    e.columns = &columns_;
    e.lines = &lines_;
    e.run(starts_[from], from + 1);
    cache_.prepend({n, e.items});
    if (cache_.size() > 16) cache_.removeLast();  // what a screen shows, and a little more
    return e.items;
}

// ---- Painting ---------------------------------------------------------------

void paintPage(QPainter& p, const QList<Placed>& items, double pxPerMm)
{
    const double k = pxPerMm;
    for (const Placed& it : items) {
        const QRectF r(it.rect.x() * k, it.rect.y() * k, it.rect.width() * k, it.rect.height() * k);
        if (it.line) {
            p.setPen(QPen(Qt::black, 0.75 * k * 25.4 / 72.0));
            p.drawLine(r.topLeft(), r.topRight());
            continue;
        }
        p.setFont(it.font);
        p.setPen(Qt::black);
        p.drawText(r, int(it.align | Qt::AlignTop) | Qt::TextSingleLine | Qt::TextDontClip, it.text);
    }
}

namespace {
// Draws pages from..to, each given by `pageItems`, one sheet a page; false
// when `going` stopped it.
bool paintPages(QPagedPaintDevice* device, int from, int to, const std::function<QList<Placed>(int)>& pageItems,
                const std::function<bool(int, int)>& going = {})
{
    auto* printer = dynamic_cast<QPrinter*>(device);
    const QString where = printer ? (printer->outputFileName().isEmpty() ? printer->printerName() : printer->outputFileName())
                                  : QString();
    const auto refused = [&] {
        return std::runtime_error(
            (where.isEmpty() ? QStringLiteral("The report could not be printed")
                             : QStringLiteral("The report could not be printed on %1").arg(where))
                .toStdString());
    };
    QPainter p;
    if (!p.begin(device)) throw refused();
    const double k = device->logicalDpiX() / 25.4;  // millimetres to device pixels
    for (int page = from; page <= to; ++page) {
        if (page > from && !device->newPage()) throw refused();
        paintPage(p, pageItems(page), k);
        if (going && !going(page - from + 1, to - from + 1)) {
            if (printer) printer->abort();
            p.end();
            return false;
        }
    }
    if (!p.end() || (printer && printer->printerState() == QPrinter::Error)) throw refused();
    return true;
}
}  // namespace

void paint(const Layout& l, QPagedPaintDevice* device, int from, int to)
{
    if (to <= 0 || to > l.pages) to = l.pages;
    from = qMax(1, from);
    // The items of each page found in one pass, not one pass a page.
    QVector<QList<Placed>> byPage(l.pages + 1);
    for (const Placed& it : l.items)
        if (it.page >= 1 && it.page <= l.pages) byPage[it.page] << it;
    paintPages(device, from, to, [&](int page) { return byPage[page]; });
}

bool paint(Pager& pager, QPagedPaintDevice* device, int from, int to, const std::function<bool(int, int)>& going)
{
    const int pages = pager.pages();
    if (to <= 0 || to > pages) to = pages;
    from = qMax(1, from);
    // A page at a time: nothing but the page being drawn is held.
    return paintPages(device, from, to, [&](int page) { return pager.page(page); }, going);
}

}  // namespace qf::report
