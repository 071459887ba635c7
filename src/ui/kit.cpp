/*
 * Makes the fonts, hints and controls that windows share and lays out pages in design pixels. A
 * DesignPage builder creates its control as a child of the page, names it, gives it a font where
 * it needs its own, and hands its rectangle to the page's Elastic, which scales place and type
 * from then on. Apart from the pages, an application-wide event filter keeps Cut inside text
 * boxes.
 */
#include "kit.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QIcon>
#include <QLabel>
#include <QStatusBar>
#include <QToolButton>

#include "store/datasource.h"

namespace qf::kit {

QFont arial(int px, bool bold)
{
    QFont f(QStringLiteral("Arial"));
    // Pixels, not points: Elastic reads pixelSize() and leaves a child whose font has none
    // unscaled.
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

void setDialogTypeScale(double scale)
{
    const int px = Elastic::scaledPx(kWindowTypePx, scale);
    // Skipped when the rounded size is unchanged, since setting the application font makes widgets
    // restyle. At 11 px a scale of 1.5 gives 17, while 1.0 and 1.02 both give 11.
    if (QApplication::font().pixelSize() != px) QApplication::setFont(arial(px));
}

QFont arialPt(double pt, bool bold)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(pt);
    f.setBold(bold);
    return f;
}

void setHint(QWidget* w, const QString& hint)
{
    w->setToolTip(hint);
    w->setToolTipDuration(5000);
}

void paintRed(QWidget* w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    w->setPalette(p);
}

void bind(FieldLink* link, DataSource* ds, const QString& field)
{
    // The field name goes in first, so the link already knows its field when the source is
    // attached.
    link->setFieldName(field);
    link->setDataSource(ds);
}

namespace {
class CutGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // The type test must come first: only then is the cast to QKeyEvent valid.
        if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(e)->matches(QKeySequence::Cut)
            && isTextBox(o))
            e->accept();  // delivered to the box as a key press; no shortcut fires
        // Accepting is enough; the event still travels on to the box.
        return false;
    }

private:
    static bool isTextBox(QObject* o)
    {
        if (qobject_cast<QLineEdit*>(o) || qobject_cast<QPlainTextEdit*>(o) || qobject_cast<QTextEdit*>(o)
            || qobject_cast<QAbstractSpinBox*>(o))
            return true;
        // A combo box counts only when editable, as otherwise it holds no text to cut.
        auto* c = qobject_cast<QComboBox*>(o);
        return c && c->isEditable();
    }
};
}  // namespace

void keepCutInTextBoxes(QObject* owner)
{
    // Owned by `owner`, so the filter goes when the owner is destroyed.
    qApp->installEventFilter(new CutGuard(owner));
}

QToolButton* toolButton(QWidget* parent, const char* name, const QString& hint, const QIcon& icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(icon);
    b->setIconSize(QSize(16, 16));
    setHint(b, hint);
    return b;
}

// The Elastic is a child of the page and lives as long as it does, not as long as this object.
DesignPage::DesignPage(QWidget* page, QSize design) : page_(page), e_(new Elastic(page, design)) {}

QLabel* DesignPage::label(const char* name, const QString& text, int x, int y, int px, bool bold, int width)
{
    auto* l = new QLabel(text, page_);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(arial(px, bold));
    l->adjustSize();
    // The size is measured after the font is set. Without a given width, two spare pixels are
    // added to the measured one.
    e_->place(l, x, y, width > 0 ? width : l->width() + 2, l->height());
    return l;
}

QLabel* DesignPage::indicator(const char* name, const QString& text, int x, int y, int width)
{
    QLabel* l = label(name, text, x, y, 11, false, width);
    paintRed(l);
    l->hide();
    return l;
}

QLabel* DesignPage::modeLabel(const char* name, int x, int y)
{
    // The text starts empty, so the width has to be fixed here rather than measured.
    QLabel* l = label(name, QString(), x, y, 13, true, 130);
    paintRed(l);
    return l;
}

DBText* DesignPage::figure(const char* name, int x, int y, int width, int px)
{
    auto* t = new DBText(page_);
    t->setObjectName(QString::fromLatin1(name));
    t->setFont(arial(px, true));
    e_->place(t, x, y, width, px + 5);
    return t;
}

QFrame* DesignPage::buttonPanel(const char* name, int x, int y, int w, std::initializer_list<QToolButton*> buttons)
{
    auto* p = new QFrame(page_);
    p->setObjectName(QString::fromLatin1(name));
    p->setFrameShape(QFrame::StyledPanel);
    e_->place(p, x, y, w, 29);
    // The panel gets an Elastic of its own: the page's one resizes the panel, and that resize
    // makes this one scale the buttons.
    auto* inner = new Elastic(p, QSize(w, 29));
    // Buttons share the width inside a 2-pixel margin, up to 25 each: w = 104 gives five buttons
    // 20 each, ending at 102. The list must not be empty, as its size is the divisor.
    const int bw = qMin(25, (w - 4) / int(buttons.size()));
    int bx = 2;
    for (QToolButton* b : buttons) {
        b->setParent(p);
        inner->place(b, bx, 2, bw, 25);
        bx += bw;
    }
    return p;
}

QStatusBar* DesignPage::statusBar(const char* name, int x, int y)
{
    auto* s = new QStatusBar(page_);
    s->setObjectName(QString::fromLatin1(name));
    s->setSizeGripEnabled(false);
    e_->place(s, x, y, 524, 19);
    return s;
}

DBNavigator* DesignPage::navigator(const char* name, int x, int y)
{
    return add<DBNavigator>(name, x, y, 240, 25);
}

}  // namespace qf::kit
