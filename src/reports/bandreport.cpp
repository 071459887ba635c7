#include "bandreport.h"

#include <QPrinter>

#include <QDate>
#include <QDateTime>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QScreen>

#include "store/dataset.h"
#include "ui/dates.h"
#include "ui/kit.h"

namespace qf::report {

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

class Engine {
public:
    Engine(const Report& r, const PageSetup& s) : r_(r), s_(s)
    {
        top_ = s.margin;
        bottom_ = s.paper.height() - s.margin;
    }

    Layout run()
    {
        const int rows = r_.data.count ? r_.data.count() : 0;
        startPage();
        placeBand(r_.title, 0);
        QVariant previous[64];
        for (int row = 0; row < rows; ++row) detail(row, previous);
        if (r_.summary.present) {
            const double h = bandHeight(r_.summary, -1);
            if (y_ + h > limit()) {
                finishPage();
                startPage();
            }
            placeBand(r_.summary, -1);
        }
        finishPage();
        out_.pages = page_;
        out_.setup = s_;
        return out_;
    }

private:
    double limit() const { return bottom_ - (r_.pageFooter.present ? r_.pageFooter.height : 0); }

    void startPage()
    {
        if (started_) ++page_;
        started_ = true;
        y_ = top_;
        if (r_.pageHeader.present) placeBand(r_.pageHeader, 0);
    }

    void finishPage()
    {
        if (!r_.pageFooter.present) return;
        const double saved = y_;
        y_ = limit();
        placeBand(r_.pageFooter, -1);
        y_ = saved;
    }

    QString valueText(const Item& it, int row, QVariant* previous = nullptr)
    {
        switch (it.kind) {
        case Kind::Label: return it.text;
        case Kind::SysDate:
            return paperDate(QDate::currentDate(), it.format);
        case Kind::SysDateTime: {
            const QDateTime now = QDateTime::currentDateTime();
            return paperDate(now.date(), QString()) + QLatin1Char(' ')
                + QLocale().toString(now.time(), QStringLiteral("h:mm:ss AP"));
        }
        case Kind::Sum: {
            double sum = 0;
            const int n = r_.data.count ? r_.data.count() : 0;
            for (int i = 0; i < n; ++i) sum += r_.data.value(i, it.field).toDouble();
            return formatValue(sum, FieldType::Currency, it.format);
        }
        case Kind::RunningSum: return formatValue(running_, FieldType::Currency, it.format);
        case Kind::DBText:
        case Kind::DBMemo: {
            const int r = row < 0 ? 0 : row;
            const bool any = r_.data.count && r < r_.data.count();
            QVariant v = any ? r_.data.value(r, it.field) : QVariant();
            // A sum over no records is nothing spent: it prints as zero.
            if (v.isNull() && it.field.startsWith(QLatin1String("Sum Of "))) v = 0.0;
            QString text = formatValue(v, r_.data.type ? r_.data.type(it.field) : FieldType::String, it.format);
            if (it.blankRepeats && previous && row > 0 && *previous == v) text.clear();
            if (previous) *previous = v;
            return text;
        }
        default: return {};
        }
    }

    double itemHeight(const Item& it, const QString& text) const
    {
        if (it.kind == Kind::DBMemo) {
            const QStringList lines = wrap(text, fontOf(it), it.w);
            return qMax(it.h, lines.size() * lineHeight(fontOf(it)));
        }
        return it.h > 0 ? it.h : lineHeight(fontOf(it));
    }

    double bandHeight(const Band& b, int row)
    {
        double h = b.height;
        for (const Item& it : b.items) {
            if (it.kind == Kind::Child) {
                h = qMax(h, it.y + childHeight(r_.children[it.child]));
                continue;
            }
            if (it.kind == Kind::DBMemo) h = qMax(h, it.y + itemHeight(it, valueText(it, row)) + 1.0);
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
            if (need > it.w) p.font.setPointSizeF(qMax(6.0, p.font.pointSizeF() * it.w / need * 0.98));
            // Still too wide at the smallest type: cut, with an ellipsis.
            const double px = it.w / 25.4 * measureDpi();
            p.text = QFontMetricsF(p.font).elidedText(text, Qt::ElideRight, px);
        }
        p.rect = QRectF(x, y, width, h >= 0 ? h : (it.h > 0 ? it.h : lineHeight(p.font)));
        p.line = it.kind == Kind::Line;
        out_.items << p;
    }

    // Places a band at y_ and moves y_ below it; row -1 for bands without a record.
    void placeBand(const Band& b, int row, QVariant* previous = nullptr)
    {
        const double x0 = s_.margin;
        double childShift = 0;
        int k = 0;
        for (const Item& it : b.items) {
            QVariant* prev = previous ? &previous[k++ % 64] : nullptr;
            if (it.kind == Kind::Child) {
                const Report& c = r_.children[it.child];
                const double cy = qMax(y_ + it.y, y_ + childShift);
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
                    out_.items << p;
                }
                childShift = cy - y_ + childHeight(c);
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
        y_ += qMax(bandHeight(b, row), childShift);
    }

    void detail(int row, QVariant* previous)
    {
        const Band& b = r_.detail;
        const double h = bandHeight(b, row);
        const double capacity = limit() - (top_ + (r_.pageHeader.present ? r_.pageHeader.height : 0));
        if (y_ + h > limit() && h <= capacity) {
            finishPage();
            startPage();
        }
        // The running sum counts the record from the page its line prints on,
        // also when its note then runs on over further pages.
        for (const Item& it : r_.pageFooter.items)
            if (it.kind == Kind::RunningSum) {
                running_ += r_.data.value(row, it.field).toDouble();
                break;
            }
        if (h <= capacity) {
            placeBand(b, row, previous);
        } else {
            // Taller than a whole page: the note runs on over the pages.
            const double x0 = s_.margin;
            const double startY = y_;
            double memoEnd = y_;
            int k = 0;
            for (const Item& it : b.items) {
                QVariant* prev = &previous[k++ % 64];
                const QString text = valueText(it, row, prev);
                if (it.kind != Kind::DBMemo) {
                    put(it, x0 + it.x, startY + it.y, text);
                    continue;
                }
                const QFont f = fontOf(it);
                const double lh = lineHeight(f);
                double ly = startY + it.y;
                for (const QString& line : wrap(text, f, it.w)) {
                    if (ly + lh > limit()) {
                        finishPage();
                        startPage();
                        ly = y_;
                    }
                    put(it, x0 + it.x, ly, line, it.w, lh);
                    ly += lh;
                }
                memoEnd = ly;
            }
            y_ = memoEnd + 1.0;
        }
    }

    const Report& r_;
    PageSetup s_;
    Layout out_;
    double top_, bottom_, y_ = 0;
    int page_ = 1;
    bool started_ = false;
    double running_ = 0;
};

}  // namespace

RowSource RowSource::of(Dataset* ds)
{
    RowSource r;
    r.count = [ds] { return ds && ds->active() ? ds->recordCount() : 0; };
    r.value = [ds](int row, const QString& field) { return ds->rowValue(row, ds->fieldIndex(field)); };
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
    const QFontMetricsF fm(font);
    const double width = widthMm * measureDpi() / 25.4;
    for (const QString& para : text.split(QLatin1Char('\n'))) {
        QString line;
        const QStringList words = para.split(QLatin1Char(' '));
        for (QString word : words) {
            const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (fm.horizontalAdvance(candidate) <= width) {
                line = candidate;
                continue;
            }
            if (!line.isEmpty()) out << line;
            line.clear();
            // Only a word wider than the whole line is ever broken.
            while (fm.horizontalAdvance(word) > width && word.size() > 1) {
                int lo = 1, hi = int(word.size()) - 1;  // the longest head that fits
                while (lo < hi) {
                    const int mid = (lo + hi + 1) / 2;
                    if (fm.horizontalAdvance(word.left(mid)) <= width) lo = mid;
                    else hi = mid - 1;
                }
                out << word.left(lo);
                word = word.mid(lo);
            }
            line = word;
        }
        out << line;
    }
    while (!out.isEmpty() && out.last().isEmpty() && out.size() > 1) out.removeLast();
    return out;
}

Layout layout(const Report& r, const PageSetup& setup)
{
    Layout l = Engine(r, setup).run();
    for (const Item& it : r.pageFooter.items)
        if (!it.textBeforeLastPage.isEmpty())
            for (Placed& p : l.items)
                if (p.item == it.name && p.page < l.pages) p.text = it.textBeforeLastPage;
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

void paint(const Layout& l, QPagedPaintDevice* device, int from, int to)
{
    if (to <= 0 || to > l.pages) to = l.pages;
    from = qMax(1, from);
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
        for (const Placed& it : l.onPage(page)) {
            const QRectF r(it.rect.x() * k, it.rect.y() * k, it.rect.width() * k, it.rect.height() * k);
            if (it.line) {
                p.setPen(QPen(Qt::black, 0.75 * device->logicalDpiX() / 72.0));
                p.drawLine(r.topLeft(), r.topRight());
                continue;
            }
            p.setFont(it.font);
            p.setPen(Qt::black);
            p.drawText(r, int(it.align | Qt::AlignTop) | Qt::TextSingleLine | Qt::TextDontClip, it.text);
        }
    }
    if (!p.end() || (printer && printer->printerState() == QPrinter::Error)) throw refused();
}

}  // namespace qf::report
