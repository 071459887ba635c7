#include "pageview.h"

#include <QPainter>
#include <QScrollBar>
#include <cmath>

#include "bandreport.h"

namespace qf {

PageView::PageView(report::Pager* pager, QWidget* parent) : QAbstractScrollArea(parent), pager_(pager)
{
    setObjectName(QStringLiteral("previewWidget"));
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
    // Pages are found in short slices between events, so the view never stalls.
    more_.setInterval(0);
    connect(&more_, &QTimer::timeout, this, &PageView::findMore);
    if (!pager_->complete()) more_.start();  // after the first page is on screen
    updateBars();
}

double PageView::pageWidth() const { return pager_->setup().paper.width() * scale_; }
double PageView::pageHeight() const { return pager_->setup().paper.height() * scale_; }

int PageView::pageCount() const { return qMax(1, pager_->pagesKnown()); }
bool PageView::allPagesFound() const { return pager_->complete(); }

int PageView::currentPage() const
{
    const double middle = verticalScrollBar()->value() + viewport()->height() / 2.0;
    const int n = int(std::floor(middle / (pageHeight() + kGap))) + 1;
    return qBound(1, n, pageCount());
}

void PageView::setCurrentPage(int n)
{
    if (n > pageCount() && !pager_->complete()) {
        // Not found yet: shown once it is, and the window is not held meanwhile.
        wanted_ = n;
        viewport()->setCursor(Qt::BusyCursor);
        if (!more_.isActive()) more_.start();
        emit pagesChanged();
        return;
    }
    stopWaiting();
    scrollTo(n);
}

void PageView::lastPage() { setCurrentPage(pager_->complete() ? pageCount() : kLast); }

void PageView::stopWaiting()
{
    if (!wanted_) return;
    wanted_ = 0;
    viewport()->unsetCursor();
}

// Moves the view to page n; a page still waited for stays waited for (a
// new zoom or size keeps the place, and the request).
void PageView::scrollTo(int n)
{
    n = qBound(1, n, pageCount());
    verticalScrollBar()->setValue(int(std::lround((n - 1) * (pageHeight() + kGap))));
    viewport()->update();
    emit pagesChanged();
}

void PageView::findMore()
{
    const int before = pager_->pagesKnown();
    // Longer slices while a page is waited for: events are still seen ten
    // times a second.
    if (pager_->advance(wanted_ ? 100 : 30)) more_.stop();
    if (wanted_ && (pager_->complete() || pager_->pagesKnown() >= wanted_)) {
        const int n = wanted_ == kLast ? pageCount() : wanted_;
        stopWaiting();
        updateBars();
        scrollTo(n);
        return;
    }
    if (pager_->pagesKnown() != before) {
        updateBars();
        emit pagesChanged();
    }
}

void PageView::setScale(double pxPerMm, Fit fit)
{
    const int page = currentPage();
    scale_ = qBound(0.3, pxPerMm, 20.0);
    fit_ = fit;
    updateBars();
    scrollTo(page);
}

void PageView::refit()
{
    const QSizeF paper = pager_->setup().paper;
    const double byWidth = (viewport()->width() - 2.0 * kGap) / paper.width();
    if (fit_ == Fit::Width) setScale(byWidth, Fit::Width);
    else if (fit_ == Fit::Page) setScale(qMin(byWidth, (viewport()->height() - 2.0 * kGap) / paper.height()), Fit::Page);
}

void PageView::fitToWidth()
{
    fit_ = Fit::Width;
    refit();
}

void PageView::fitInView()
{
    fit_ = Fit::Page;
    refit();
}

void PageView::zoomIn() { setScale(scale_ * 1.25, Fit::None); }
void PageView::zoomOut() { setScale(scale_ / 1.25, Fit::None); }

void PageView::updateBars()
{
    const double total = pageCount() * (pageHeight() + kGap) + kGap;
    verticalScrollBar()->setRange(0, qMax(0, int(std::ceil(total)) - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    horizontalScrollBar()->setRange(0, qMax(0, int(std::ceil(pageWidth() + 2 * kGap)) - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    viewport()->update();
}

void PageView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    if (fit_ != Fit::None) refit();
    else updateBars();
}

void PageView::scrollContentsBy(int, int)
{
    viewport()->update();
    emit pagesChanged();
}

void PageView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double step = pageHeight() + kGap;
    const double top = verticalScrollBar()->value();
    const double left = qMax(double(kGap), (viewport()->width() - pageWidth()) / 2) - horizontalScrollBar()->value();
    // The page's own millimetres are drawn at the screen's; the painter's
    // scale makes them the zoom's, type included.
    const double screenPxPerMm = viewport()->logicalDpiX() / 25.4;
    for (int n = qMax(1, int(top / step) + 1); n <= pageCount(); ++n) {
        const double y = kGap + (n - 1) * step - top;
        if (y > viewport()->height()) break;
        const QRectF sheet(left, y, pageWidth(), pageHeight());
        p.fillRect(sheet.translated(3, 3), QColor(0, 0, 0, 80));
        p.fillRect(sheet, Qt::white);
        p.save();
        p.translate(sheet.topLeft());
        p.scale(scale_ / screenPxPerMm, scale_ / screenPxPerMm);
        report::paintPage(p, pager_->page(n), screenPxPerMm);
        p.restore();
    }
}

}  // namespace qf
