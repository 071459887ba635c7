#pragma once
// Builders every window uses: the program's fonts, red indicator labels,
// balloon hints, field bindings, and a page laid out in design pixels.
//
// Layout rule: the main window's tabs place their controls in design pixels
// through DesignPage (an Elastic underneath), so they keep their designed
// proportions as the window grows; tool windows use Qt layouts.

#include <QFont>
#include <QSize>
#include <QString>
#include <initializer_list>

#include "dbcontrols.h"
#include "elastic.h"

class QFrame;
class QIcon;
class QLabel;
class QStatusBar;
class QToolButton;
class QWidget;

namespace qf {

class DataSource;

namespace kit {

// The program's face: Arial at a pixel size.
QFont arial(int px, bool bold = false);
// The type of the main window and of every dialog at the designed size.
constexpr int kWindowTypePx = 11;
// Dialogs take the main window's type: called as the window's type scales.
void setDialogTypeScale(double scale);
// The same face at a point size, for paper.
QFont arialPt(double pt, bool bold = false);
// A balloon hint that stays five seconds.
void setHint(QWidget* w, const QString& hint);
// Red text, as the mode and indicator labels have.
void paintRed(QWidget* w);
// Points a data-aware control at a field of a data source.
void bind(FieldLink* link, DataSource* ds, const QString& field);
// While `owner` lives, Cut (Ctrl+X) pressed in any text box goes to that box,
// read-only or not, and never to a window shortcut bound to the same keys.
void keepCutInTextBoxes(QObject* owner);
// A small flat button with a 16-pixel picture and a hint.
QToolButton* toolButton(QWidget* parent, const char* name, const QString& hint, const QIcon& icon);

// A page whose controls sit at designed places, scaled in proportion to the
// page as it resizes.
class DesignPage {
public:
    DesignPage(QWidget* page, QSize design);
    QWidget* page() const { return page_; }
    Elastic* elastic() const { return e_; }

    // A named control of type W at a designed rectangle.
    template <class W> W* add(const char* name, int x, int y, int w, int h)
    {
        auto* c = new W(page_);
        c->setObjectName(QString::fromLatin1(name));
        e_->place(c, x, y, w, h);
        return c;
    }
    void place(QWidget* w, int x, int y, int wdt, int hgt) { e_->place(w, x, y, wdt, hgt); }

    // A caption sized to its text unless a width is given.
    QLabel* label(const char* name, const QString& text, int x, int y, int px = 12, bool bold = true, int width = 0);
    // A red label, hidden until there is something to say (filter, range).
    QLabel* indicator(const char* name, const QString& text, int x, int y, int width);
    // The red "Inserting"/"Editing" label.
    QLabel* modeLabel(const char* name, int x, int y);
    // A bold data-aware figure, as tall as its type.
    DBText* figure(const char* name, int x, int y, int width, int px);
    // A framed panel holding a row of tool buttons.
    QFrame* buttonPanel(const char* name, int x, int y, int w, std::initializer_list<QToolButton*> buttons);
    QStatusBar* statusBar(const char* name, int x, int y);
    DBNavigator* navigator(const char* name, int x, int y);

private:
    QWidget* page_;
    Elastic* e_;
};

}  // namespace kit
}  // namespace qf
