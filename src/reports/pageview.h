#pragma once
// The pages of a report one under another, drawn only where they show: a
// report of any length opens at once, and further pages are found while the
// view sits idle.

#include <QAbstractScrollArea>
#include <QTimer>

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
    void setCurrentPage(int n);  // finds pages up to n first
    void lastPage();             // finds every page first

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

    report::Pager* pager_;
    double scale_ = 3.0;
    Fit fit_ = Fit::Width;
    QTimer more_;
    static constexpr int kGap = 12;
};

}  // namespace qf
