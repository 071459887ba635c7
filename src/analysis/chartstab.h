#pragma once
// The Charts tab: a drop-down of bar charts over the ledgers (four that may
// be shown side by side, and charts of figures other rooms add), paging
// eight bars or groups at a time, closing, printing, and saving as PNG or PDF.

#include <QObject>
#include <QPointer>

#include "chartdata.h"

class QComboBox;
class QFrame;
class QTimer;
class QToolButton;
class QWidget;
class QGraphicsSimpleTextItem;
QT_FORWARD_DECLARE_CLASS(QChart)
QT_FORWARD_DECLARE_CLASS(QChartView)
QT_FORWARD_DECLARE_CLASS(QBarSeries)
QT_FORWARD_DECLARE_CLASS(QBarCategoryAxis)

namespace qf {

class TdmQVL;
class ChartLegend;

class ChartsTab : public QObject {
    Q_OBJECT
public:
    explicit ChartsTab(QWidget* tab);
    void bind(TdmQVL* dm);

    // The handlers' work
    void choose(int index);  // cbSeriesClick
    void nextPage();         // sbMovFor1Click
    void priorPage();        // sbMovBk1Click
    void clear();            // sbClearSeriesClick
    void print();            // sbPrintChartClick; throws when there is no printer
    void save(const QString& path);  // PNG or PDF, by the file's extension

    // A chart of figures worked out elsewhere, shown on its own: its item in
    // the drop-down (after those there), its heading and its figures.
    void addChart(const QString& item, const QString& heading, FigureSource source);
    // The chart of figures shown, if any, is worked out again (soon, once).
    void refigure();
    int figureChart() const { return shownAdded_; }  // which added chart shows, or -1
    const std::optional<Figures>& figures() const { return figures_; }  // as last worked out
    QString note() const { return note_; }  // said in place of bars ("Working out the figures...")
    QStringList groupsShown() const { return groupsShown_; }  // along the foot of the chart of figures drawn

    int page() const { return page_; }
    int pages();
    QStringList titleLines() const { return title_; }
    QString axisTitle() const { return axisTitle_; }
    bool isActive(int i) const { return active_[i]; }
    ChartSeriesData* series(int i) const { return series_[i]; }
    QList<Bar> barsOnPage(int i);  // what series i draws now
    QStringList legendTexts() const;  // label and share of each entry, in series order
    QList<QRectF> legendLabelRects() const;  // where the labels are written, in the chart
    QFont legendFont() const;
    QRectF plotArea() const;
    static const QColor kPalette[8];
    QStringList markTexts() const;
    QStringList tickTexts() const;  // the value axis's labels, bottom to top

    QFrame* pnlChartBtn;
    QToolButton *sbMovBk1, *sbMovFor1, *sbClearSeries, *sbPrintChart;
    QComboBox* cbSeries;
    QChartView* DBChart1;

private:
    QFont type(int px, bool bold = false) const;  // scaled with the tab
    void redraw();
    void workOutFigures();
    void drawFigures(QBarSeries* series);
    // The category axis given along the foot, a value axis up the side
    // holding bottom to top (and room for the marks), both on the series.
    void attachAxes(QBarSeries* series, QBarCategoryAxis* x, double bottom, double top);
    void addMark(double x, double value);  // a value mark above (or below) a bar
    void placeMarks();
    QChart* chart_;
    ChartLegend* legend_;
    double typeScale_ = 1.0;
    QPointer<QBarSeries> bars_;
    QList<QPair<QPointF, QGraphicsSimpleTextItem*>> marks_;  // (bar position, its mark)
    ChartSeriesData* series_[4] = {};
    bool active_[4] = {false, false, false, false};
    int page_ = 1;
    QStringList title_{QString()};
    QString axisTitle_;
    struct Added {
        QString item, heading;
        FigureSource source;
    };
    QList<Added> added_;
    int shownAdded_ = -1;
    std::optional<Figures> figures_;
    QString note_;
    int setsSideBySide_ = 1;  // bars in each group of the figures drawn
    QStringList groupsShown_;
    QTimer* refigure_ = nullptr;
    QPointer<TdmQVL> dm_;
};

}  // namespace qf
