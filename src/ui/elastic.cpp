#include "elastic.h"

#include <QEvent>
#include <QWidget>

namespace qf {

Elastic::Elastic(QWidget* container, QSize design) : QObject(container), container_(container), design_(design)
{
    container->installEventFilter(this);
}

void Elastic::place(QWidget* w, int x, int y, int wdt, int hgt)
{
    rects_.insert(w, QRect(x, y, wdt, hgt));
    QObject::connect(w, &QObject::destroyed, this, [this, w] { rects_.remove(w); });
    w->setGeometry(x, y, wdt, hgt);
}

void Elastic::place(QWidget* w, int x, int y)
{
    w->adjustSize();
    place(w, x, y, w->width(), w->height());
}

void Elastic::apply()
{
    const QSize now = container_->size();
    if (now.isEmpty()) return;
    const double sx = double(now.width()) / design_.width();
    const double sy = double(now.height()) / design_.height();
    for (auto it = rects_.constBegin(); it != rects_.constEnd(); ++it) {
        const QRect& r = it.value();
        it.key()->setGeometry(qRound(r.x() * sx), qRound(r.y() * sy), qRound(r.width() * sx), qRound(r.height() * sy));
    }
}

bool Elastic::eventFilter(QObject* o, QEvent* e)
{
    if (o == container_ && e->type() == QEvent::Resize) apply();
    return false;
}

}  // namespace qf
