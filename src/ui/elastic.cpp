#include "elastic.h"

#include <QEvent>
#include <QWidget>
#include <cmath>

namespace qf {

Elastic::Elastic(QWidget* container, QSize design)
    : QObject(container), container_(container), design_(design), inheritedPx_(qMax(0, container->font().pixelSize()))
{
    container->installEventFilter(this);
}

void Elastic::place(QWidget* w, int x, int y, int wdt, int hgt)
{
    placed_.insert(w, Placed{QRect(x, y, wdt, hgt)});
    QObject::connect(w, &QObject::destroyed, this, [this, w] { placed_.remove(w); });
    w->setGeometry(x, y, wdt, hgt);
}

void Elastic::place(QWidget* w, int x, int y)
{
    w->adjustSize();
    place(w, x, y, w->width(), w->height());
}

int Elastic::scaledPx(int px, double scale) { return qMax(6, int(std::lround(px * scale))); }

// The designed size of a widget's font is taken the first time the layout is
// applied, when the builders have set every font. The container's font is
// always scaled; a child's only when set on the child itself, in pixels (the
// others follow the container). A container that inherits its type takes
// the size it had when the layout was made: a panel laid out inside a page
// that was already scaled would otherwise scale its type twice.
void Elastic::scaleFont(QWidget* w, Placed& p) const
{
    if (p.designPx < 0) {
        if (w == container_) p.designPx = w->testAttribute(Qt::WA_SetFont) ? qMax(0, w->font().pixelSize()) : inheritedPx_;
        else p.designPx = w->testAttribute(Qt::WA_SetFont) ? qMax(0, w->font().pixelSize()) : 0;
        p.shownPx = p.designPx;
    }
    if (p.designPx == 0) return;
    const int px = scaledPx(p.designPx, fontScale_);
    if (px == p.shownPx) return;
    QFont f = w->font();
    f.setPixelSize(px);
    w->setFont(f);
    p.shownPx = px;
}

void Elastic::apply()
{
    const QSize now = container_->size();
    if (now.isEmpty()) return;
    const double sx = double(now.width()) / design_.width();
    const double sy = double(now.height()) / design_.height();
    const double before = fontScale_;
    fontScale_ = qMin(sx, sy);
    scaleFont(container_, containerFont_);
    for (auto it = placed_.begin(); it != placed_.end(); ++it) {
        const QRect& r = it.value().rect;
        QWidget* w = it.key();
        scaleFont(w, it.value());
        w->setGeometry(qRound(r.x() * sx), qRound(r.y() * sy), qRound(r.width() * sx), qRound(r.height() * sy));
    }
    if (fontScaled_ && !qFuzzyCompare(before, fontScale_)) fontScaled_(fontScale_);
}

bool Elastic::eventFilter(QObject* o, QEvent* e)
{
    if (o == container_ && e->type() == QEvent::Resize) apply();
    return false;
}

}  // namespace qf
