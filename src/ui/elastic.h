#pragma once
// Proportional layout: every registered child keeps its designed place and
// size in proportion to its container's designed size as the window resizes.
// Type grows and shrinks with it: a font set on the container or on a child
// in pixels is scaled by the smaller of the two stretch factors, so a bigger
// window reads bigger and text keeps to the room it was designed for.

#include <QHash>
#include <QObject>
#include <QRect>
#include <QSize>
#include <functional>

class QWidget;

namespace qf {

class Elastic : public QObject {
public:
    Elastic(QWidget* container, QSize design);
    void place(QWidget* w, int x, int y, int wdt, int hgt);
    void place(QWidget* w, int x, int y);  // at its own size hint
    QRect designRect(QWidget* w) const { return placed_.value(w).rect; }
    // How much type is scaled now: 1 at the designed size.
    double fontScale() const { return fontScale_; }
    // A designed pixel size of type at a scale (never below 6 px).
    static int scaledPx(int px, double scale);
    // Called after each change of fontScale().
    void onFontScale(std::function<void(double)> fn) { fontScaled_ = std::move(fn); }
    void apply();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    struct Placed {
        QRect rect;
        int designPx = -1;  // -1: not looked at yet; 0: the font is inherited
        int shownPx = 0;
    };
    void scaleFont(QWidget* w, Placed& p) const;

    QWidget* container_;
    QSize design_;
    QHash<QWidget*, Placed> placed_;
    Placed containerFont_;
    int inheritedPx_;  // the container's type when the layout was made
    double fontScale_ = 1.0;
    std::function<void(double)> fontScaled_;
};

}  // namespace qf
