#pragma once
// Proportional layout: every registered child keeps its designed place and
// size in proportion to its container's designed size as the window resizes.

#include <QHash>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace qf {

class Elastic : public QObject {
public:
    Elastic(QWidget* container, QSize design);
    void place(QWidget* w, int x, int y, int wdt, int hgt);
    void place(QWidget* w, int x, int y);  // at its own size hint
    QRect designRect(QWidget* w) const { return rects_.value(w); }
    void apply();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QWidget* container_;
    QSize design_;
    QHash<QWidget*, QRect> rects_;
};

}  // namespace qf
