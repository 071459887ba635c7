/*
 * Draws bar charts on a tab, with a chart box, page buttons, its own legend, printing and saving.
 * Choosing a chart, turning a page or a change in the data ends in one complete rebuild, which
 * drops the old series, axes and marks and makes new ones. The four ledger charts can stand side
 * by side and get their bars from the series objects, while an added chart shows alone and gets
 * its figures from a function. A note under the title stands in for the bars while they are being
 * worked out or cannot be had. The data module must be bound before a ledger chart has bars to
 * show.
 */
#include "chartstab.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsSimpleTextItem>
#include <QKeyEvent>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QCursor>
#include <QToolButton>
#include <QValueAxis>
#include <QGraphicsObject>
#include <cmath>

#include "ui/elastic.h"
#include "ui/prompts.h"
#include "store/clock.h"
#include "store/qvldm.h"
#include "ui/kit.h"

namespace qf {

namespace {
// The position in this list is the chart's number throughout: the headings, the series colours,
// the series objects and the active flags are indexed by it, so their orders must stay the same.
// Added charts follow from 4 on.
const char* const kItems[] = {"Expenses-Catagory", "Expenses-Paid To", "Income-Source", "Savings"};
const char* const kHeadings[] = {"Expenses by Catagory", "Expenses by Paid To", "Income by Source",
                                 "Savings by Institution"};
// Used when several ledger charts stand side by side; a ledger chart on its own colours its bars
// from the palette instead.
const QColor kSeriesColours[] = {Qt::red, Qt::green, Qt::yellow, Qt::yellow};
const char* const kWorkingOut = "Working out the figures...";

// Typing into the chart box and pressing Enter must not choose a chart.
class SwallowEnter : public QObject {
public:
    using QObject::QObject;
    // Returning true ends the key press here, so the line edit does not see Return or Enter. Other
    // events go on to it unchanged.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent*>(e)->key();
            return k == Qt::Key_Return || k == Qt::Key_Enter;
        }
        return false;
    }
};
}  // namespace

// One colour per bar, in turn: deep colours that stand out against both ends
// of the green-to-yellow background and from each other.
const QColor ChartsTab::kPalette[] = {QColor(0x1a, 0x23, 0x7e), QColor(0xb7, 0x1c, 0x1c), QColor(0x4a, 0x14, 0x8c),
                                      QColor(0x00, 0x60, 0x64), QColor(0xbf, 0x36, 0x0c), QColor(0x88, 0x0e, 0x4f),
                                      QColor(0x3e, 0x27, 0x23), QColor(0x26, 0x32, 0x38)};

// The legend under the bars. Qt's own legend puts its entries in one row and
// cuts their labels short; this one lays them out in columns, wraps a long
// label inside its column and grows downwards, so that every entry shows its
// whole label and share.
class ChartLegend : public QGraphicsObject {
public:
    struct Entry {
        QString label, share;
        QColor colour;
    };
    // As a child item of the chart, the legend is placed in the chart's coordinates and goes when
    // the chart goes. Its z value of 5 keeps it beneath the value marks, which are at 10.
    explicit ChartLegend(QChart* chart) : QGraphicsObject(chart), chart_(chart) { setZValue(5); }

    // `lastFirst`: the entries are listed from the last one up (the bars of
    // one chart), otherwise in their order (the sets of a chart of figures).
    void setEntries(const QList<Entry>& entries, const QFont& font, bool lastFirst = true)
    {
        entries_ = entries;
        font_ = font;
        lastFirst_ = lastFirst;
        layOut();
    }
    const QList<Entry>& entries() const { return entries_; }
    QFont font() const { return font_; }
    // Where each entry's label is written, in the chart's coordinates.
    QList<QRectF> labelRects() const
    {
        QList<QRectF> out;
        for (const Slot& s : slots_) out << mapRectToParent(s.label);
        return out;
    }

    // Places the legend along the chart's foot and keeps the plot above it.
    void layOut()
    {
        // Qt's scene must be told before the bounding rectangle changes, and that rectangle comes
        // from box_, so this comes ahead of both branches that set it.
        prepareGeometryChange();
        slots_.clear();
        const QRectF area = chart_->rect();
        // With nothing to list, or no width to list it in, the box becomes empty, which paint
        // takes as its sign to draw nothing, and the plot gets back the room the legend held.
        if (entries_.isEmpty() || area.width() < 40) {
            box_ = {};
            chart_->setMargins(QMargins(8, 8, 8, 8));
            return;
        }
        const QFontMetricsF fm(font_);
        const double pad = 4, symbol = 10, gap = 6;
        // The widest share sets one width for the whole legend, so that shares line up at the
        // right. It stays 0 when the entries have no shares, and the label then gets that room as
        // well.
        double shareWidth = 0;
        for (const Entry& e : entries_) shareWidth = qMax(shareWidth, fm.horizontalAdvance(e.share));
        const double width = area.width() - 16;
        const int n = int(entries_.size());
        // Two columns need at least two entries and 340 pixels. Five entries at a width of 400
        // make two columns of 200 and (5 + 1) / 2 = 3 rows, with the second column one entry
        // short.
        const int columns = n > 1 && width >= 340 ? 2 : 1;
        const int rows = (n + columns - 1) / columns;
        const double columnWidth = width / columns;
        // What is left of a column once padding, share, symbol and gaps are taken off: a column of
        // 200 with shares 40 wide leaves 200 - 8 - 46 - 10 - 6 = 130 for the label.
        const double labelWidth = columnWidth - 2 * pad - (shareWidth > 0 ? shareWidth + gap : 0) - symbol - gap;
        // Entries down the first column, then the second.
        auto entryAt = [&](int k) { return lastFirst_ ? n - 1 - k : k; };
        QList<double> rowHeight(rows, 0);
        QList<QRectF> labels;
        for (int k = 0; k < n; ++k) {
            const Entry& e = entries_[entryAt(k)];
            // Measures the wrapped label in a rectangle of practically unlimited height. The flags
            // must be those paint uses, or the text drawn would break into other lines than the
            // ones measured here.
            const QRectF need = fm.boundingRect(QRectF(0, 0, labelWidth, 1e6), kWrap, e.label);
            labels << QRectF(0, 0, labelWidth, need.height());
            // Entries k and k + rows share a row, so the taller of the two sets its height; 2
            // pixels are added above and below.
            rowHeight[k % rows] = qMax(rowHeight[k % rows], qMax(need.height(), symbol) + 2 * 2);
        }
        double height = 2;
        QList<double> rowTop;
        for (double h : rowHeight) {
            rowTop << height;
            height += h + 2;  // a dividing line between rows
        }
        box_ = QRectF(0, 0, width, height);
        // The chart's foot is fixed and the height varies, so the legend is hung from the bottom:
        // more rows move its top edge up.
        setPos(area.left() + 8, area.bottom() - height - 6);
        for (int k = 0; k < n; ++k) {
            // With 3 rows, entry 4 gives row 1 and column 1: the second column starts once the
            // first is full.
            const int row = k % rows, column = k / rows;
            const double x = column * columnWidth + pad, y = rowTop[row] + 2;
            Slot s;
            // Keeps the entry's own index, not its place on screen, because the two differ when
            // the list runs from the last entry up.
            s.entry = entryAt(k);
            s.label = QRectF(x, y, labelWidth, labels[k].height());
            s.share = QRectF(x + labelWidth + gap, y, shareWidth, fm.height());
            s.symbol = QRectF(x + columnWidth - 2 * pad - symbol, y + (fm.height() - symbol) / 2, symbol, symbol);
            slots_ << s;
        }
        // A dividing line belongs above each row but the first, so the first row's top is dropped.
        rowLines_ = rowTop.mid(1);
        const QMargins want(8, 8, 8, int(std::ceil(height)) + 10);
        // The bottom margin is what holds the plot clear of the legend. New margins make the chart
        // lay itself out again, so they are set only when they differ.
        if (chart_->margins() != want) chart_->setMargins(want);
        update();
    }

    // One pixel larger to the right and below than the box, because the shadow is drawn shifted by
    // that much; without it Qt would leave traces of the shadow when repainting.
    QRectF boundingRect() const override { return box_.adjusted(0, 0, 1, 1); }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        if (box_.isEmpty()) return;
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0, 0, 0, 90));
        p->drawRect(box_.translated(1, 1));  // the shadow
        QLinearGradient bg(box_.topLeft(), box_.bottomLeft());
        bg.setColorAt(0, Qt::white);
        bg.setColorAt(1, QColor(0xe8, 0xe8, 0xe8));
        p->setBrush(bg);
        p->setPen(QPen(Qt::black, 1));
        p->drawRect(box_);
        p->setPen(QPen(Qt::gray, 2));
        // The rows stand 2 pixels apart, and y - 1 is the middle of that gap.
        for (double y : rowLines_) p->drawLine(QPointF(box_.left() + 2, y - 1), QPointF(box_.right() - 2, y - 1));
        p->setFont(font_);
        for (const Slot& s : slots_) {
            const Entry& e = entries_[s.entry];
            p->setPen(Qt::black);
            p->drawText(s.label, kWrap, e.label);
            p->drawText(s.share, Qt::AlignRight | Qt::AlignTop, e.share);
            p->setPen(QPen(Qt::black, 1));
            p->setBrush(e.colour);
            p->drawRect(s.symbol);
        }
    }

private:
    // Wrapping anywhere lets a long name without spaces break too, where wrapping at words would
    // run it into the share beside it.
    static constexpr int kWrap = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;
    struct Slot {
        int entry;
        QRectF label, share, symbol;
    };
    QChart* chart_;
    QList<Entry> entries_;
    QFont font_;
    bool lastFirst_ = true;
    QList<Slot> slots_;
    QList<double> rowLines_;
    QRectF box_;
};

// Builds the controls and an empty chart. The ledger series come later with bind, so the drawing
// done at the end here finds no active chart and leaves the plot bare.
ChartsTab::ChartsTab(QWidget* tab) : QObject(tab)
{
    auto* e = new Elastic(tab, QSize(528, 366));
    // The chart's type grows and shrinks with the tab, as the ledgers' does.
    e->onFontScale([this](double scale) {
        typeScale_ = scale;
        redraw();
    });
    pnlChartBtn = new QFrame(tab);
    pnlChartBtn->setObjectName(QStringLiteral("pnlChartBtn"));
    pnlChartBtn->setFrameShape(QFrame::StyledPanel);
    e->place(pnlChartBtn, 0, 0, 331, 33);
    auto* inner = new Elastic(pnlChartBtn, QSize(331, 33));
    auto button = [&](const char* name, const QString& hint, const QIcon& icon, int x) {
        auto* b = new QToolButton(pnlChartBtn);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(icon);
        b->setAutoRaise(true);
        b->setToolTip(hint);
        b->setToolTipDuration(5000);
        inner->place(b, x, 6, 23, 22);
        return b;
    };
    QStyle* st = tab->style();
    sbMovBk1 = button("sbMovBk1", QStringLiteral("Move back 1 page"), st->standardIcon(QStyle::SP_ArrowLeft), 5);
    sbMovFor1 = button("sbMovFor1", QStringLiteral("Move forward 1 page"), st->standardIcon(QStyle::SP_ArrowRight), 30);
    cbSeries = new QComboBox(pnlChartBtn);
    cbSeries->setObjectName(QStringLiteral("cbSeries"));
    // The box is editable so that it can show "Choose Chart", which is not one of its items. The
    // insert policy keeps typed text from becoming an item, and without a completer typing is not
    // filled in.
    cbSeries->setEditable(true);
    cbSeries->setInsertPolicy(QComboBox::NoInsert);
    cbSeries->setCompleter(nullptr);
    for (const char* item : kItems) cbSeries->addItem(QString::fromLatin1(item));
    cbSeries->setCurrentIndex(-1);
    cbSeries->setEditText(QStringLiteral("Choose Chart"));
    cbSeries->setToolTip(QStringLiteral("Choose chart to view"));
    // The filter sits on the line edit because that is where the keys arrive; its parent, the box,
    // deletes it.
    cbSeries->lineEdit()->installEventFilter(new SwallowEnter(cbSeries));
    inner->place(cbSeries, 56, 6, 215, 22);  // room for the longest chart's name
    sbClearSeries = button("sbClearSeries", QStringLiteral("Close chart"), QIcon(), 274);
    sbClearSeries->setText(QStringLiteral("C"));
    sbClearSeries->setFont(kit::arial(13, true));
    sbPrintChart = button("sbPrintChart", QStringLiteral("Print current chart"),
                          QIcon::fromTheme(QStringLiteral("document-print"), st->standardIcon(QStyle::SP_FileDialogContentsView)), 302);

    chart_ = new QChart;
    chart_->setObjectName(QStringLiteral("chart"));
    QLinearGradient bg(0, 1, 0, 0);  // yellow at the bottom to green at the top
    bg.setCoordinateMode(QGradient::ObjectBoundingMode);
    bg.setColorAt(0, Qt::yellow);
    bg.setColorAt(1, Qt::green);
    chart_->setBackgroundBrush(bg);
    chart_->setTitleBrush(Qt::black);
    chart_->legend()->hide();
    legend_ = new ChartLegend(chart_);
    // The legend's width and position follow from the chart's rectangle, so it is laid out afresh
    // when the chart is resized.
    connect(chart_, &QGraphicsWidget::geometryChanged, legend_, [this] { legend_->layOut(); });
    // The view takes ownership of the chart, and with it of the legend and the marks, which are
    // the chart's child items.
    DBChart1 = new QChartView(chart_, tab);
    DBChart1->setObjectName(QStringLiteral("DBChart1"));
    DBChart1->setRenderHint(QPainter::Antialiasing);
    DBChart1->setRubberBand(QChartView::NoRubberBand);  // no mouse zoom
    e->place(DBChart1, 0, 34, 526, 329);
    auto* png = new QAction(QStringLiteral("Save Chart as PNG..."), DBChart1);
    auto* pdf = new QAction(QStringLiteral("Save Chart as PDF..."), DBChart1);
    DBChart1->addAction(png);
    DBChart1->addAction(pdf);
    DBChart1->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto saveAs = [this](const QString& filter, const QString& extension) {
        // An empty path means that no file was chosen, and nothing is written.
        QString path = prompts().saveFile(DBChart1->window(), QStringLiteral("Save Chart"), QString(), filter);
        if (path.isEmpty()) return;
        // A name typed without the format's extension gets it.
        if (QFileInfo(path).suffix().compare(extension, Qt::CaseInsensitive) != 0)
            path += QLatin1Char('.') + extension;
        // save reports a file it cannot write by throwing, and this runs from a menu action, so
        // the call is wrapped here instead of letting the exception travel into Qt's event loop.
        safely(DBChart1->window(), [&] { save(path); });
    };
    connect(png, &QAction::triggered, this, [saveAs] { saveAs(QStringLiteral("PNG pictures (*.png)"), QStringLiteral("png")); });
    connect(pdf, &QAction::triggered, this, [saveAs] { saveAs(QStringLiteral("PDF documents (*.pdf)"), QStringLiteral("pdf")); });
    // The marks are separate items that Qt does not move with the bars, so they are placed again
    // when the plot area changes.
    connect(chart_, &QChart::plotAreaChanged, this, &ChartsTab::placeMarks);
    // One post can send several signals that ask for new figures. A single-shot timer of 0 ms
    // gathers them: restarting it while it is pending leaves one run, made once control is back in
    // the event loop.
    refigure_ = new QTimer(this);
    refigure_->setSingleShot(true);
    refigure_->setInterval(0);
    connect(refigure_, &QTimer::timeout, this, [this] {
        // The chart may have been closed or replaced by a ledger chart between the start of the
        // timer and now, and the index into the added charts would then be -1.
        if (shownAdded_ < 0) return;
        workOutFigures();
        redraw();
    });
    redraw();
}

void ChartsTab::addChart(const QString& item, const QString& heading, FigureSource source)
{
    // choose finds an added chart by its place in the box less 4, so this list and the box's items
    // must grow together and in the same order.
    added_ << Added{item, heading, std::move(source)};
    const QString text = cbSeries->currentText();
    const int index = cbSeries->currentIndex();
    cbSeries->addItem(item);
    // Adding an item leaves what the box shows as it was.
    cbSeries->setCurrentIndex(index);
    // The text goes back last, because setting the index rewrites what the edit field shows.
    cbSeries->setEditText(text);
}

void ChartsTab::refigure()
{
    if (shownAdded_ >= 0) refigure_->start();
}

void ChartsTab::workOutFigures()
{
    // Cleared first, so that an early return or a failure below leaves no old figures behind; with
    // figures_ unset, the drawing shows the note alone.
    figures_.reset();
    note_.clear();
    // Not while the ledgers are closed (a close-out or a restore works on
    // their files): their opening brings the chart back.
    if (dm_)
        for (Table* t : {dm_->tblIncome, dm_->tblExpenses, dm_->tblSavings})
            if (!t->active()) {
                // Checked before the source is asked, so the source is not run while one of the
                // three ledgers is closed.
                note_ = QStringLiteral("The ledgers are not open.");
                return;
            }
    try {
        // Three outcomes are told apart: no value means the figures are still being read, a value
        // without groups brings its own message, and one with groups leaves the note empty so that
        // the bars are drawn.
        figures_ = added_[shownAdded_].source();
        if (!figures_) note_ = QString::fromLatin1(kWorkingOut);
        else if (figures_->groups.isEmpty()) note_ = figures_->empty;
    } catch (const std::exception& e) {
        // A failing source becomes a note in the chart. This also runs from a timer, where no
        // caller could take the exception.
        figures_.reset();
        note_ = QStringLiteral("The figures could not be read: %1").arg(QString::fromUtf8(e.what()));
    }
}

void ChartsTab::bind(TdmQVL* dm)
{
    dm_ = dm;
    // The order must match the chart names at the top. The first two series read the same expenses
    // table and differ in the label by which they group it.
    series_[0] = new ChartSeriesData(dm->tblExpenses, QStringLiteral("Catagory"), QStringLiteral("EAmount"), QStringLiteral("Expenses - Catagory"), this);
    series_[1] = new ChartSeriesData(dm->tblExpenses, QStringLiteral("PaidTo"), QStringLiteral("EAmount"), QStringLiteral("Expenses - Paid To"), this);
    series_[2] = new ChartSeriesData(dm->tblIncome, QStringLiteral("ISource"), QStringLiteral("IGAmount"), QStringLiteral("Income-Source"), this);
    series_[3] = new ChartSeriesData(dm->tblSavings, QStringLiteral("SInstitution"), QStringLiteral("SAmount"), QStringLiteral("Savings"), this);
    for (int i = 0; i < 4; ++i)
        connect(series_[i], &ChartSeriesData::barsChanged, this, [this, i] {
            // Redrawing asks the series for its bars, which may start a count of the ledger, so a
            // series that is not shown is left alone.
            if (active_[i]) redraw();  // hidden series are worked out when shown
        });
    // A chart of figures follows every change of the ledgers, and the end
    // of a read it waits for.
    for (Table* t : {dm->tblIncome, dm->tblExpenses, dm->tblSavings}) {
        connect(t, &Dataset::changed, this, [this](Dataset::Event e) {
            // What changes the ledger or which file it is; not a move or a keystroke.
            switch (e) {
            case Dataset::Event::Opened:
            case Dataset::Event::Posted:
            case Dataset::Event::Deleted:
            case Dataset::Event::Refreshed:
            case Dataset::Event::Closed: refigure(); break;
            default: break;
            }
        });
        connect(t, &Table::committed, this, &ChartsTab::refigure);
        connect(t, &Table::invalidated, this, &ChartsTab::refigure);
        connect(t, &Table::daySumsRead, this, &ChartsTab::refigure);
    }
}

// A chart of figures has at least one page, even while it has no figures. Ledger charts go by the
// longest active series: 20 bars beside 5 give (20 + 7) / 8 = 3 pages, and with no bars the answer
// is 0.
int ChartsTab::pages()
{
    if (shownAdded_ >= 0) return figures_ && figures_->paged ? qMax(1, pageCount(int(figures_->groups.size()))) : 1;
    int most = 0;
    for (int i = 0; i < 4; ++i)
        if (active_[i] && series_[i]) most = qMax(most, int(series_[i]->bars().size()));
    return pageCount(most);
}

QList<Bar> ChartsTab::barsOnPage(int i)
{
    if (!active_[i] || !series_[i]) return {};
    // Limits the page for this call without changing page_, so the count of pages may shrink under
    // it. A series shorter than the others stays on its own last page while they go on.
    return pageOf(series_[i]->bars(), qMin(page_, qMax(1, pages())));
}

// Takes the chart's position in the box. An added chart replaces what is shown, whereas a ledger
// chart joins the ledger charts already active; positions outside both ranges change nothing.
void ChartsTab::choose(int index)
{
    const QString year = QStringLiteral("Year: ") + QString::number(clock::today().year());
    if (index >= 4 && index < 4 + added_.size()) {
        // A chart of figures shows on its own.
        for (bool& a : active_) a = false;
        shownAdded_ = index - 4;
        // Page and figures must be settled before redraw, which draws from the stored figures and
        // does not ask the source itself.
        page_ = 1;
        title_ = {added_[shownAdded_].heading, year};
        axisTitle_ = QStringLiteral("Dollar Value");
        workOutFigures();
        redraw();
        return;
    }
    if (index < 0 || index > 3) return;
    // Coming from a chart of figures, its page number means nothing here, so paging starts over.
    // Adding a ledger chart to others keeps the current page.
    if (shownAdded_ >= 0) {
        shownAdded_ = -1;
        figures_.reset();
        note_.clear();
        page_ = 1;
    }
    // The heading is that of the ledger chart chosen last, even when several are shown; the legend
    // then names them one by one.
    title_ = {QString::fromLatin1(kHeadings[index]), year};
    axisTitle_ = QStringLiteral("Dollar Value");
    active_[index] = true;
    redraw();
}

void ChartsTab::nextPage()
{
    if (page_ < pages()) {
        ++page_;
        redraw();
    }
}

void ChartsTab::priorPage()
{
    if (page_ > 1) {
        --page_;
        redraw();
    }
}

void ChartsTab::clear()
{
    for (bool& a : active_) a = false;
    shownAdded_ = -1;
    figures_.reset();
    note_.clear();
    title_ = {};
    axisTitle_.clear();
    redraw();
}

// Rebuilds the picture from the current state. It can be called at any time once the constructor
// has made the chart, and it does not ask an added chart's source again.
void ChartsTab::redraw()
{
    // The marks are children of the chart and not of the series, so removing the series would
    // leave them standing over the next chart.
    for (auto& m : marks_) delete m.second;
    marks_.clear();
    chart_->removeAllSeries();
    // axes() returns a list of its own, so axes can be removed while it is walked. removeAxis
    // hands the axis back to the caller, hence the delete.
    for (QAbstractAxis* a : chart_->axes()) {
        chart_->removeAxis(a);
        delete a;
    }
    QList<int> shown;
    if (shownAdded_ < 0) {
        // A big ledger's bars are counted on threads of their own: said
        // meanwhile, drawn when they come (barsChanged).
        bool counting = false;
        for (int i = 0; i < 4; ++i)
            if (active_[i] && series_[i]) {
                shown << i;
                // Called for its effect: asking for the bars is what starts a count when one is
                // needed, so counting() gives the right answer only after it.
                series_[i]->bars();
                counting = counting || series_[i]->counting();
            }
        // Worked out anew at each drawing, so the note goes once the bars are there. A chart of
        // figures keeps the note that workOutFigures left.
        note_ = counting ? QString::fromLatin1(kWorkingOut) : QString();
    }
    chart_->setTitleFont(type(13, true));
    // The title is rich text, with <br> between its lines. The note is escaped because it can hold
    // an exception's message, whose characters must not be read as markup.
    chart_->setTitle(title_.join(QStringLiteral("<br>")) + (note_.isEmpty() ? QString() : QStringLiteral("<br><br>") + note_.toHtmlEscaped()));
    setsSideBySide_ = 0;
    groupsShown_.clear();
    if (shownAdded_ >= 0) {
        auto* series = new QBarSeries;
        drawFigures(series);
        return;
    }
    QList<ChartLegend::Entry> legend;
    // No active chart, or one still being counted: an empty legend gives its margin back and the
    // plot stays without series or axes.
    if (shown.isEmpty() || !note_.isEmpty()) {
        legend_->setEntries(legend, type(11));
        return;
    }

    auto* series = new QBarSeries;
    series->setBarWidth(0.8);
    // Starting both at 0 keeps zero on the axis even when the values all lie on one side of it.
    double top = 0, bottom = 0;  // the axis always holds zero, and every bar
    struct Mark { double x, value; };
    QList<Mark> marks;
    int categories = 1;
    if (shown.size() == 1) {
        // One chart: a colour per bar, the legend lists the bars and their shares.
        const QList<Bar> all = series_[shown[0]]->bars();
        // The total runs over the whole series and not just this page, so a bar's share stays the
        // same whichever page it is on: 30 out of 60 + 30 + 10 is 30 %.
        double total = 0;
        for (const Bar& b : all) total += b.value;
        const QList<Bar> bars = barsOnPage(shown[0]);
        for (int k = 0; k < bars.size(); ++k) {
            // A bar set has one colour, so each bar becomes a set of its own within a single
            // category.
            auto* set = new QBarSet(bars[k].label);
            set->append(bars[k].value);
            set->setColor(kPalette[k % std::size(kPalette)]);
            legend << ChartLegend::Entry{bars[k].label, formatShare(bars[k].value, total), set->color()};
            series->append(set);
            top = qMax(top, bars[k].value);
            bottom = qMin(bottom, bars[k].value);
            // The category is centred on 0 and its bars fill 0.8 of it. Of four bars the first has
            // its middle at -0.4 + 0.8 * 0.5 / 4 = -0.3 and the last at 0.3. The 0.8 must equal
            // the bar width set above.
            marks << Mark{-0.4 + 0.8 * (k + 0.5) / bars.size(), bars[k].value};
        }
    } else {
        // Several charts side by side: the legend lists the charts by title.
        categories = 0;
        // The pages are fetched before any set is filled, because the longest one decides how many
        // values every set needs.
        QList<QList<Bar>> pagesOf;
        for (int i : shown) {
            pagesOf << barsOnPage(i);
            categories = qMax(categories, int(pagesOf.last().size()));
        }
        for (int s = 0; s < shown.size(); ++s) {
            auto* set = new QBarSet(series_[shown[s]]->title());
            set->setColor(kSeriesColours[shown[s]]);
            legend << ChartLegend::Entry{set->label(), QString(), set->color()};
            for (int c = 0; c < categories; ++c) {
                // A shorter series is filled up with zeros to keep the sets equally long. Such a
                // place gets no mark, so it does not read as an amount of 0.00.
                const double v = c < pagesOf[s].size() ? pagesOf[s][c].value : 0.0;
                set->append(v);
                top = qMax(top, v);
                bottom = qMin(bottom, v);
                if (c < pagesOf[s].size())
                    marks << Mark{c - 0.4 + 0.8 * (s + 0.5) / shown.size(), v};
            }
            series->append(set);
        }
    }
    bars_ = series;
    chart_->addSeries(series);
    legend_->setEntries(legend, type(11));
    auto* x = new QBarCategoryAxis;
    QStringList cats;
    // The names are not shown, but a category axis needs them to be distinct, and numbers are. One
    // place may hold different labels in different series, so a bar's label would not serve.
    for (int c = 0; c < qMax(1, categories); ++c) cats << QString::number(c + 1);
    x->append(cats);
    x->setLabelsVisible(false);
    attachAxes(series, x, bottom, top);
    for (const Mark& m : marks) addMark(m.x, m.value);
    // Comes after the axes are attached, because the positions are worked out from the series'
    // axes.
    placeMarks();
}

// Shared by both kinds of chart. An axis has to be added to the chart before a series can be
// attached to it, so the two calls for each axis keep this order.
void ChartsTab::attachAxes(QBarSeries* series, QBarCategoryAxis* x, double bottom, double top)
{
    x->setGridLineVisible(false);
    chart_->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto* y = new QValueAxis;
    // Room for the value marks beyond the longest bars, then round ticks.
    const AxisScale scale = niceScale(bottom * 1.15, top * 1.15);
    // A top of 1000 becomes 1150; a fifth of that, 230, is rounded up to a step of 500, so the
    // axis runs from 0 to 1500 with 4 ticks and no decimals.
    y->setRange(scale.min, scale.max);
    y->setTickCount(scale.ticks);
    y->setTitleText(axisTitle_);
    y->setTitleFont(type(13, true));
    y->setLabelsFont(type(11));
    // A printf format made from the decimals the step needs: "%.0f" for steps of 500, "%.1f" for
    // steps of 0.5.
    y->setLabelFormat(QStringLiteral("%.") + QString::number(scale.decimals) + QStringLiteral("f"));
    chart_->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
}

// x is in category units and value in those of the value axis. The mark has no position on screen
// until placeMarks turns the pair into pixels.
void ChartsTab::addMark(double x, double value)
{
    // A mark above the bar with its value.
    auto* t = new QGraphicsSimpleTextItem(formatMark(value), chart_);
    t->setFont(type(10));
    t->setZValue(10);
    marks_ << qMakePair(QPointF(x, value), t);
}

namespace {
// Each figure its own deep colour; the year before the same, paler.
const QColor kHues[] = {QColor(0x1a, 0x23, 0x7e), QColor(0xb7, 0x1c, 0x1c), QColor(0x00, 0x60, 0x64), QColor(0xbf, 0x36, 0x0c)};
QColor colourOf(const FigureSet& set)
{
    // Hues beyond the fourth start again from the first, so 5 gives the same colour as 1.
    const QColor c = kHues[size_t(set.hue) % std::size(kHues)];
    if (!set.faded) return c;
    // Moves a channel 11/20 of the way to 255, in whole numbers: 0 becomes 140, and 26 becomes 26
    // + 125 = 151.
    auto pale = [](int v) { return v + (255 - v) * 11 / 20; };
    return QColor(pale(c.red()), pale(c.green()), pale(c.blue()));
}
}  // namespace

// Draws one set per figure, with the groups as categories. It takes over the series it is given:
// the series goes to the chart or is deleted here.
void ChartsTab::drawFigures(QBarSeries* series)
{
    QList<ChartLegend::Entry> legend;
    if (!figures_ || figures_->groups.isEmpty() || figures_->sets.isEmpty()) {
        // The series has not been added to the chart yet, so nothing else would delete it.
        delete series;
        legend_->setEntries(legend, type(11));
        return;
    }
    const Figures& f = *figures_;
    int from = 0, count = int(f.groups.size());
    if (f.paged) {
        // New figures may have fewer groups than before, so page_ itself is brought back into
        // range; otherwise the slice below could begin past the end.
        page_ = qBound(1, page_, pages());
        from = (page_ - 1) * kBarsPerPage;
        // With 12 groups, page 2 starts at 8 and holds min(8, 12 - 8) = 4.
        count = qMin(kBarsPerPage, count - from);
    }
    const QStringList groups = f.groups.mid(from, count);
    groupsShown_ = groups;
    setsSideBySide_ = int(f.sets.size());
    series->setBarWidth(0.8);
    double top = 0, bottom = 0;
    for (int s = 0; s < f.sets.size(); ++s) {
        const FigureSet& fs = f.sets[s];
        auto* set = new QBarSet(fs.name);
        set->setColor(colourOf(fs));
        set->setBorderColor(colourOf(fs).darker(130));
        legend << ChartLegend::Entry{fs.name, QString(), set->color()};
        for (int c = 0; c < groups.size(); ++c) {
            // The values cover the whole chart, not the page, hence from + c. A set with fewer
            // values than groups yields 0 for the rest.
            const double v = fs.values.value(from + c);
            set->append(v);
            top = qMax(top, v);
            bottom = qMin(bottom, v);
            // The same placing as for ledger charts, shifted by the group: in group 2 the first of
            // two sets has its middle at 2 - 0.4 + 0.2 = 1.8.
            addMark(c - 0.4 + 0.8 * (s + 0.5) / f.sets.size(), v);
        }
        // Where the bars are too narrow for their marks, a bar says its figure when pointed at.
        connect(set, &QBarSet::hovered, this, [this, set, groups](bool on, int c) {
            if (on && c >= 0 && c < groups.size())
                QToolTip::showText(QCursor::pos(), QStringLiteral("%1, %2: %3").arg(groups[c], set->label(), formatMark(set->at(c))), DBChart1);
            else
                QToolTip::hideText();
        });
        series->append(set);
    }
    bars_ = series;
    chart_->addSeries(series);
    // The entries keep the order of the sets, which is the order of the bars from left to right
    // within a group.
    legend_->setEntries(legend, type(11), false);
    auto* x = new QBarCategoryAxis;
    // Qt requires the names on a category axis to be unique, so the groups of one page must differ
    // for the names to stay in line with the values.
    x->append(groups);
    x->setLabelsFont(type(10));
    attachAxes(series, x, bottom, top);
    placeMarks();
}

void ChartsTab::placeMarks()
{
    // The plot area can change while no series is shown, and there is then nothing to measure
    // positions against.
    if (!bars_) return;
    // Bars of a chart of figures may be too narrow for their marks: a mark
    // wider than its bar and the gaps beside it is left out.
    double room = 1e9;
    if (setsSideBySide_ > 0) {
        // The pixels between the middles of two neighbouring groups. At 80 pixels and two sets a
        // mark may be 40 wide: its bar of 32 and a share of the gap.
        const double group = chart_->mapToPosition(QPointF(1, 0), bars_).x() - chart_->mapToPosition(QPointF(0, 0), bars_).x();
        room = group / setsSideBySide_;
    }
    for (auto& m : marks_) {
        const QPointF p = chart_->mapToPosition(m.first, bars_);
        const QRectF r = m.second->boundingRect();
        // Set both ways, so a mark hidden in a narrow window comes back when the window grows.
        // Ledger charts leave setsSideBySide_ at 0 and keep the huge room, so their marks stay
        // visible.
        m.second->setVisible(r.width() <= room);
        // Above a bar that rises, below one that falls under zero.
        const double y = m.first.y() < 0 ? p.y() + 4 : p.y() - r.height() - 4;
        m.second->setPos(p.x() - r.width() / 2, y);
    }
}

QFont ChartsTab::type(int px, bool bold) const
{
    // px is the size at scale 1; text made with it must be made again when the scale changes,
    // which the redraw on a new scale does.
    return kit::arial(Elastic::scaledPx(px, typeScale_), bold);
}

QStringList ChartsTab::legendTexts() const
{
    QStringList out;
    for (const ChartLegend::Entry& e : legend_->entries())
        out << (e.share.isEmpty() ? e.label : e.label + QStringLiteral("   ") + e.share);
    return out;
}

QList<QRectF> ChartsTab::legendLabelRects() const { return legend_->labelRects(); }
QFont ChartsTab::legendFont() const { return legend_->font(); }
QRectF ChartsTab::plotArea() const { return chart_->plotArea(); }

QStringList ChartsTab::tickTexts() const
{
    QStringList out;
    const auto axes = chart_->axes(Qt::Vertical);
    auto* y = axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first());
    // A tick count below 2 would make the division below one by zero.
    if (!y || y->tickCount() < 2) return out;
    // The axis does not hand out its label texts, so they are worked out again from range, count
    // and format: 0 to 1500 with 4 ticks gives steps of 500.
    const double step = (y->max() - y->min()) / (y->tickCount() - 1);
    for (int i = 0; i < y->tickCount(); ++i)
        out << QString::asprintf(y->labelFormat().toLatin1().constData(), y->min() + i * step);
    return out;
}

QStringList ChartsTab::markTexts() const
{
    QStringList out;
    for (const auto& m : marks_)
        if (m.second->isVisible()) out << m.second->text();
    return out;
}

// The chart as shown, scaled to the page, keeping its proportions.
static void paintChart(QChartView* view, QPaintDevice* device, QPainter& p)
{
    // A chart on a tab never shown has not been laid out yet; grabbing it
    // sends the pending resize events, as showing it would.
    (void)view->grab();
    const QRect page(0, 0, device->width(), device->height());
    QSize size = view->size();
    // The largest size with the view's proportions that fits the page: a view of 526 by 329 on a
    // page of 5260 by 5000 is drawn at 5260 by 3290, from the top left corner.
    size.scale(page.size(), Qt::KeepAspectRatio);
    view->render(&p, QRectF(QPointF(0, 0), size), view->rect());
}

// Prints to the default printer without a dialog. Both failures are thrown, so the caller has to
// catch them and tell the user.
void ChartsTab::print()
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        throw std::runtime_error("There is no default printer. Install a printer, or save the chart as PDF from its context menu.");
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("DBChart1"));
    printer.setPageOrientation(QPageLayout::Landscape);  // this job only: the printer's own setting is untouched
    QPainter p;
    if (!p.begin(&printer))
        throw std::runtime_error("The printer could not be started.");
    paintChart(DBChart1, &printer, p);
    p.end();
}

void ChartsTab::save(const QString& path)
{
    // The extension picks the format, in upper or lower case. A PDF is drawn through a painter,
    // while other names are saved as a picture of the view in the format Qt derives from the
    // extension.
    if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        QPdfWriter w(path);
        // value(0) gives an empty title when no chart has been chosen, where indexing the empty
        // list would be out of bounds.
        w.setTitle(title_.value(0));
        w.setPageOrientation(QPageLayout::Landscape);
        QPainter p;
        if (!p.begin(&w)) throw std::runtime_error(QStringLiteral("Cannot write %1").arg(path).toStdString());
        paintChart(DBChart1, &w, p);
        p.end();
        return;
    }
    // save returns false for an extension Qt cannot write as well as for a file it cannot create,
    // and both end in the same exception.
    if (!DBChart1->grab().save(path))
        throw std::runtime_error(QStringLiteral("Cannot write %1").arg(path).toStdString());
}

}  // namespace qf
