/*
 * Drives controls by focus changes and key clicks, then runs pending events so the program has
 * reacted before the test reads the result.
 */
#include "ui_fixture.h"

#include <QLabel>
#include <QPlainTextEdit>

#include "ui/dbcontrols.h"

QString UiFixture::text(const char* label) const { return find<QLabel>(label)->text(); }

void UiFixture::focus(QWidget* w)
{
    w->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
}

void UiFixture::type(QWidget* w, const QString& s, bool leave)
{
    focus(w);
    QWidget* target = w;
    if (auto* c = qobject_cast<QComboBox*>(w)) target = c->lineEdit();
    // Selecting everything makes the keys replace the old text; with an empty string no key is
    // sent and the old text stays.
    if (auto* le = qobject_cast<QLineEdit*>(target)) le->selectAll();
    if (auto* pe = qobject_cast<QPlainTextEdit*>(target)) pe->selectAll();
    QTest::keyClicks(target, s);
    if (leave) {
        // Move the focus to the tab's grid, as a click elsewhere would.
        qf::DbGrid* grid = nullptr;
        // Climbs from the control's parent and stops at the nearest ancestor holding a grid
        // directly; without one, the focus stays put.
        for (QWidget* p = w->parentWidget(); p && !grid; p = p->parentWidget())
            for (auto* g : p->findChildren<qf::DbGrid*>(Qt::FindDirectChildrenOnly)) grid = g;
        if (grid) grid->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
    }
}

void UiFixture::nav(const char* navigator, int button)
{
    auto* n = find<qf::DBNavigator>(navigator);
    n->click(qf::DBNavigator::Button(button));
    QApplication::processEvents();
}

QByteArray UiFixture::bytes(const QString& name) const
{
    QFile f(file(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}
