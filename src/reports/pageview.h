#pragma once
// The pages of a report one under another, drawn only where they show: a
// report of any length opens at once, and further pages are found while the
// view sits idle, sooner when one of them is asked for.

#include <QAbstractScrollArea>
#include <QTimer>
#include <limits>

namespace qf::report {
class Pager;
}

namespace qf {

class PageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    PageView(report::Pager* pager, QWidget* parent = nullptr);

    int currentPage() const;  // the page across the middle of the view
    int pageCount() const;    // found so far
    bool allPagesFound() const;
    // Shows page n; a page not found yet is shown as soon as it is, while
    // the view stays free to use (a later request takes its place).
    void setCurrentPage(int n);
    void lastPage();
    // The page asked for and still being found: 0 none, kLast the last one.
    int pendingPage() const { return wanted_; }
    static constexpr int kLast = std::numeric_limits<int>::max();

    bool fitsWidth() const { return fit_ == Fit::Width; }
    void fitToWidth();
    void fitInView();
    void zoomIn();
    void zoomOut();
    double pixelsPerMm() const { return scale_; }

signals:
    void pagesChanged();  // the current page or the count of pages found

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    enum class Fit { None, Width, Page };
    double pageHeight() const;
    double pageWidth() const;
    void setScale(double pxPerMm, Fit fit);
    void refit();
    void updateBars();
    void findMore();
    void scrollTo(int n);
    void stopWaiting();

    report::Pager* pager_;
    double scale_ = 3.0;
    Fit fit_ = Fit::Width;
    QTimer more_;
    int wanted_ = 0;
    static constexpr int kGap = 12;
};

}  // namespace qf
