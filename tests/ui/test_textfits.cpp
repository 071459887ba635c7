// Every text a window shows fits the control that shows it: captions,
// labels, buttons, check boxes, group titles, tab titles and grid captions.
// CTest runs this at 100 %, 125 % and 150 % text scale (a screen of 96, 120
// and 144 dots per inch, the way desktops scale text).

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QToolBar>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>

#include "planning/budgetsfrm.h"
#include "planning/duefrm.h"
#include "planning/recurringfrm.h"
#include "analysis/expavgfrm.h"
#include "app/aboutfrm.h"
#include "app/helpviewer.h"
#include "query/filterfrm.h"
#include "query/rangefrm.h"
#include "query/searchfrm.h"
#include "reports/reportfrm.h"
#include "security/passwordstore.h"
#include "security/setpwfrm.h"
#include "ui/kit.h"
#include "seed.h"
#include "backup/restorefrm.h"
#include "exchange/importfrm.h"
#include "ui_fixture.h"
#include "window_test_main.h"
#include "ui/aside.h"
#include <QProgressDialog>

using namespace qf;

namespace {

QString plain(QString s)
{
    s.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    s.remove(QLatin1Char('&'));
    s.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return s;
}

QString name(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// The width the widest line of a text needs, and how many lines it has.
QSize textSize(const QFontMetrics& fm, const QString& text)
{
    int wide = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& l : lines) wide = qMax(wide, fm.horizontalAdvance(l));
    return {wide, int(lines.size()) * fm.height()};
}

QString tooSmall(const QWidget* w, const QString& text, QSize need, QSize room)
{
    if (need.width() <= room.width() && need.height() <= room.height()) return {};
    return QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
        .arg(name(w), text)
        .arg(need.width()).arg(need.height()).arg(room.width()).arg(room.height());
}

QString checkLabel(const QLabel* l)
{
    if (l->text().isEmpty() || !l->pixmap().isNull() || Qt::mightBeRichText(l->text())) return {};
    QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    if (l->wordWrap()) {
        const int need = l->heightForWidth(l->width());
        return need > l->height() ? QStringLiteral("%1 \"%2\": wraps to %3 px high, has %4")
                                         .arg(name(l), l->text()).arg(need).arg(l->height())
                                  : QString();
    }
    const QString text = l->textFormat() == Qt::PlainText ? l->text() : plain(l->text());
    return tooSmall(l, text, textSize(l->fontMetrics(), text), room.size());
}

QString checkButton(const QAbstractButton* b)
{
    const QString text = plain(b->text());
    if (text.isEmpty()) return {};
    const QFontMetrics fm = b->fontMetrics();
    QSize need = textSize(fm, text);
    if (auto* tool = qobject_cast<const QToolButton*>(b)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !b->icon().isNull()) return {};
        // A tool button draws its text over its whole face but the frame.
        const int frame = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
        return tooSmall(b, text, need, b->size() - QSize(2 * frame, 2 * frame));
    }
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(b)) contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(b)) contents = QStyle::SE_RadioButtonContents;
    else if (!b->icon().isNull()) need.rwidth() += b->iconSize().width() + 4;
    const QRect room = b->style()->subElementRect(contents, &opt, b);
    return tooSmall(b, text, need, room.size());
}

QString checkGroupBox(const QGroupBox* g)
{
    if (g->title().isEmpty()) return {};
    const QString text = plain(g->title());
    const int need = g->fontMetrics().horizontalAdvance(text);
    // The title is drawn inside the frame, a little in from each side.
    return tooSmall(g, text, {need, 0}, {g->width() - 12, 1});
}

QStringList checkTabs(const QTabBar* t)
{
    QStringList out;
    for (int i = 0; i < t->count(); ++i) {
        const QString text = plain(t->tabText(i));
        const int need = t->fontMetrics().horizontalAdvance(text);
        const QString bad = tooSmall(t, text, {need, 0}, {t->tabRect(i).width() - 8, 1});
        if (!bad.isEmpty()) out << bad;
    }
    return out;
}

QStringList checkHeader(const QHeaderView* h)
{
    QStringList out;
    if (h->orientation() != Qt::Horizontal || !h->model()) return out;
    for (int i = 0; i < h->count(); ++i) {
        if (h->isSectionHidden(i)) continue;
        const QString text = h->model()->headerData(i, Qt::Horizontal).toString();
        const int need = h->sectionSizeHint(i);
        // The last section stretches over what is left; it is checked too.
        const QString bad = tooSmall(h, text, {need, 0}, {h->sectionSize(i), 1});
        if (!bad.isEmpty()) out << bad;
    }
    return out;
}

// What does not fit anywhere in a window and its visible children.
QStringList clipped(QWidget* top)
{
    QStringList out;
    QList<QWidget*> all = top->findChildren<QWidget*>();
    all.prepend(top);
    for (QWidget* w : all) {
        if (!w->isVisibleTo(top) && w != top) continue;
        if (w->window() != top) continue;  // pop-ups and other windows are checked on their own
        QString bad;
        if (auto* l = qobject_cast<QLabel*>(w)) bad = checkLabel(l);
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) bad = checkButton(b);
        else if (auto* g = qobject_cast<QGroupBox*>(w)) bad = checkGroupBox(g);
        else if (auto* t = qobject_cast<QTabBar*>(w)) out << checkTabs(t);
        else if (auto* h = qobject_cast<QHeaderView*>(w)) out << checkHeader(h);
        if (!bad.isEmpty()) out << top->objectName() + QStringLiteral(": ") + bad;
    }
    return out;
}

// Shows a window as a user would see it and lists what does not fit.
QStringList clippedWhenShown(QWidget* w)
{
    w->show();
    if (!QTest::qWaitForWindowExposed(w)) return {QStringLiteral("%1 was not shown").arg(name(w))};
    QStringList out = clipped(w);
    w->close();
    return out;
}

}  // namespace

class TextFitsTest : public QObject {
    Q_OBJECT
private slots:
    void theCheckSeesCutTexts();
    void everyWindowFitsItsTexts();
    void aBiggerWindowHasBiggerType();
};

void TextFitsTest::theCheckSeesCutTexts()
{
    QWidget w;
    w.setObjectName("w");
    w.resize(400, 300);
    auto* label = new QLabel("Beginning date", &w);
    auto* button = new QPushButton("Remove Password Protection", &w);
    auto* check = new QCheckBox("New Password (First Time)", &w);
    auto* box = new QGroupBox("Choose the dates", &w);
    const QList<QWidget*> controls{label, button, check, box};
    for (QWidget* c : controls) c->setGeometry(0, controls.indexOf(c) * 40, c->sizeHint().width() + 12, 30);
    box->resize(box->fontMetrics().horizontalAdvance(box->title()) + 40, 30);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY2(clipped(&w).isEmpty(), qPrintable(clipped(&w).join('\n')));
    for (QWidget* c : controls) {
        const int wide = c->width();
        c->resize(wide / 2, c->height());
        QCOMPARE(clipped(&w).size(), 1);
        c->resize(wide, c->height());
    }
    label->resize(label->width(), 5);  // too low for its type
    QCOMPARE(clipped(&w).size(), 1);
}

void TextFitsTest::everyWindowFitsItsTexts()
{
    UiFixture f;
    for (const char* list : {"ECat.txt", "PdToItms.txt", "IncSrc.txt", "SInst.txt"}) {
        QFile h(f.file(list));
        QVERIFY(h.open(QIODevice::WriteOnly));
        h.write("Groceries\r\n");
    }
    auto* m = f.start();
    qInfo("text scale %.0f %%", m->screen()->logicalDotsPerInchY() / 96.0 * m->devicePixelRatioF() * 100);
    // Totals as wide as a household's figures get.
    seed::addExpense(dmQVL->tblExpenses, "2026-03-01", "Groceries", "Groceries", 99999.99);
    seed::addExpense(dmQVL->tblExpenses, "2026-03-02", "Groceries", "Groceries", 99999.99);

    QStringList bad;
    for (QWidget* page : {m->tsIncome, m->tsExpenses, m->tsSavings, m->tsCharts}) {
        m->PageControl1->setCurrentWidget(page);
        QCoreApplication::processEvents();
        bad << clipped(m);
    }
    // Each tool window, in each state it has texts for.
    auto check = [&](QWidget* w) {
        bad << clippedWhenShown(w);
        delete w;
    };
    check(new TfrmSearch(m));
    check(new TfrmISearch(m));
    check(new TfrmSSearch(m));
    check(new TfrmExpFilter(m));
    check(new TfrmIncFilter(m));
    check(new TfrmSavFilter(m));
    check(new TfrmExpRange(m));
    check(new TfrmIncRange(m));
    check(new TfrmSavRange(m));
    check(new TfrmExpAvg(m, dmQVL));
    check(new TfrmAbout(m));
    check(new TfrmImport(m, dmQVL));
    check(new TfrmRestore(m, *dmQVL));
    check(new TfrmReport(m, dmQVL));
    check(new TfrmRecurring(m, f.dir.path()));
    check(new TfrmBudgets(m, f.dir.path()));  // a new record: the expense's boxes
    check(new TfrmDue(m, {{.templateId = 1, .date = QDate(2026, 12, 1), .ledger = Ledger::Savings,
                           .payee = QStringLiteral("A source of twenty"), .amount = 123456.78}}));
    check(new ReportPreview(m, std::make_unique<report::Pager>(report::Layout{}), false));
    check(HelpViewer::showTopics(m, QStringLiteral(HELP_FILE)));
    check(new TfrmSetPW(m));  // no password yet: the first-time texts
    password::store(QStringLiteral("secret"));
    f.prompts.inputs << QStringLiteral("secret");
    check(new TfrmSetPW(m));  // a password: change and remove
    {
        // The window over long work, with the longest of its texts.
        aside::WorkWindow work(m, QStringLiteral("Close Out The Year"));
        work.work().tell(4, 9, QStringLiteral("Expenses: checking the copy"));
        QCoreApplication::processEvents();
        bad << clipped(m->findChild<QProgressDialog*>(QStringLiteral("frmWork")));
    }
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
}

void TextFitsTest::aBiggerWindowHasBiggerType()
{
    UiFixture f;
    auto* m = f.start();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    const int before = f.find<QLabel>("lblERecNo")->fontInfo().pixelSize();
    const int grid = m->dbgExpenses->horizontalHeader()->sectionSize(0);
    m->resize(m->size() * 2);
    QCoreApplication::processEvents();
    // The menus and tool bar grow too and take some of the height, so the
    // page's type grows a little less than twice; the grid's columns follow it.
    const int after = f.find<QLabel>("lblERecNo")->fontInfo().pixelSize();
    QVERIFY2(after >= before * 17 / 10, qPrintable(QStringLiteral("%1 -> %2 px").arg(before).arg(after)));
    QVERIFY(qAbs(m->dbgExpenses->horizontalHeader()->sectionSize(0) - grid * after / before) <= grid / 10 + 2);
    QVERIFY(QApplication::font().pixelSize() >= 2 * kit::kWindowTypePx - 1);  // dialogs follow
    QCOMPARE(clipped(m), QStringList());
    // One scale for all of the window's text: menus, tool bar and tabs too,
    // and the Charts tab, first shown at this size, scales its chooser once.
    m->PageControl1->setCurrentWidget(m->tsCharts);
    QCoreApplication::processEvents();
    const int page = f.find<QWidget>("pnlExpenses")->fontInfo().pixelSize();
    auto* series = f.find<QComboBox>("cbSeries");
    for (QWidget* w : std::initializer_list<QWidget*>{m->menuBar(), m->PageControl1->tabBar(), m->findChild<QToolBar*>(), series})
        QVERIFY2(qAbs(w->fontInfo().pixelSize() - page) <= 1,
                 qPrintable(QStringLiteral("%1: %2 px, the page %3 px").arg(w->metaObject()->className()).arg(w->fontInfo().pixelSize()).arg(page)));
    series->showPopup();
    QCoreApplication::processEvents();
    for (int i = 0; i < series->count(); ++i) {
        const QString item = series->itemText(i);
        QVERIFY2(series->fontMetrics().horizontalAdvance(item) <= series->lineEdit()->width(), qPrintable(item));
        QVERIFY2(series->view()->fontMetrics().horizontalAdvance(item) < series->view()->viewport()->width(), qPrintable(item));
    }
    series->hidePopup();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    m->resize(m->size() / 2);
    QCoreApplication::processEvents();
    QCOMPARE(f.find<QLabel>("lblERecNo")->fontInfo().pixelSize(), before);
}

QF_WINDOW_TEST_MAIN(TextFitsTest)
#include "test_textfits.moc"
