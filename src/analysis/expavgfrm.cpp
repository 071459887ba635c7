/*
 * Shows what one expense category costs by day, week, month or year, one figure at a time. Picking
 * a category enables the period radios; a radio that takes the focus runs compute, which opens a
 * query and binds its result to a data-aware text. A finished calculation disables the other
 * radios and Close, and Clear drops the query and enables them again. Close's enabled state is the
 * gate that the button, Escape and the close event all obey.
 */
#include "expavgfrm.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QGridLayout>
#include <QVBoxLayout>

#include "ui/dbcontrols.h"
#include "ui/programfolder.h"
#include "ui/prompts.h"
#include "picklists/picklist.h"
#include "ui/dialogkit.h"
#include "ui/kit.h"
#include "store/clock.h"
#include "store/qvldm.h"

namespace qf {

// The window now open, or null: set by the constructor, cleared by the destructor and used by
// btnCloseClick.
TfrmExpAvg* frmExpAvg = nullptr;

TfrmExpAvg::TfrmExpAvg(QWidget* owner, TdmQVL* dm)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), dm_(dm)
{
    frmExpAvg = this;
    setObjectName(QStringLiteral("frmExpAvg"));
    setWindowTitle(QStringLiteral("Averages"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSizeConstraint(QLayout::SetFixedSize);  // as big as its texts need, never resized
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFont(kit::arial(11, true));
    lay->addWidget(Panel1);
    auto* grid = new QGridLayout(Panel1);

    RadioGroup1 = new QGroupBox(QStringLiteral("Period to average by"), Panel1);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    auto* radios = new QVBoxLayout(RadioGroup1);
    auto* group = new QButtonGroup(this);
    auto radio = [&](const char* name, const char* text) {
        auto* r = new QRadioButton(QString::fromLatin1(text), RadioGroup1);
        r->setObjectName(QString::fromLatin1(name));
        r->setFocusPolicy(Qt::StrongFocus);
        // The filter is what starts a calculation: the radios have no clicked connection, so
        // without it choosing one would only mark it.
        r->installEventFilter(this);
        group->addButton(r);
        radios->addWidget(r);
        return r;
    };
    rbDay = radio("rbDay", "Daily");
    rbWeek = radio("rbWeek", "Weekly");
    rbMonth = radio("rbMonth", "Monthly");
    rbYear = radio("rbYear", "Yearly");
    grid->addWidget(RadioGroup1, 0, 0);

    auto* right = new QVBoxLayout;
    Label1 = new QLabel(QStringLiteral("Choose Catagory:"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    cbExpAvg = dialogkit::pickCombo(Panel1, "cbExpAvg");
    cbExpAvg->setMinimumWidth(145);
    sbEAClear = new QPushButton(style()->standardIcon(QStyle::SP_DialogResetButton), QStringLiteral("Clear Calculation"), Panel1);
    sbEAClear->setObjectName(QStringLiteral("sbEAClear"));
    sbEAClear->setFlat(true);
    sbEAClear->setFocusPolicy(Qt::NoFocus);  // the focus stays where it was
    right->addWidget(Label1);
    right->addWidget(cbExpAvg);
    right->addStretch();
    right->addWidget(sbEAClear);
    grid->addLayout(right, 0, 1);

    // The two captions share a place, as do the two figures: one of each shows.
    auto text = [&](const char* name) {
        auto* l = new QLabel(Panel1);
        l->setObjectName(QString::fromLatin1(name));
        grid->addWidget(l, 1, 0, 1, 2);
        return l;
    };
    // Label2 and DBText1 serve the daily, weekly and monthly results; Label3 and DBText2 serve the
    // yearly one and stay hidden until then.
    Label2 = text("Label2");
    Label3 = text("Label3");
    Label3->hide();
    auto figure = [&](const char* name) {
        auto* t = new DBText(Panel1);
        t->setObjectName(QString::fromLatin1(name));
        t->setMinimumWidth(140);
        grid->addWidget(t, 2, 0, 1, 2, Qt::AlignHCenter);
        return t;
    };
    DBText1 = figure("DBText1");
    DBText2 = figure("DBText2");
    DBText2->hide();
    btnClose = new QPushButton(QStringLiteral("Close"), Panel1);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);
    grid->addWidget(btnClose, 3, 0, 1, 2, Qt::AlignHCenter);

    // activated fires only for a user's pick, so the setCurrentIndex(-1) in FormCreate does not
    // enable the radios.
    connect(cbExpAvg, QOverload<int>::of(&QComboBox::activated), this, &TfrmExpAvg::cbExpAvgClick);
    connect(sbEAClear, &QPushButton::clicked, this, &TfrmExpAvg::sbEAClearClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmExpAvg::btnCloseClick);
    dialogkit::centreOnScreen(this);
    FormCreate();
    cbExpAvg->setFocus();
}

TfrmExpAvg::~TfrmExpAvg()
{
    // A newer window may have taken the pointer over, and then it is left alone.
    if (frmExpAvg == this) frmExpAvg = nullptr;
}

void TfrmExpAvg::FormCreate()
{
    // A disabled radio cannot take the focus, so no calculation can start before a category is
    // picked.
    for (QRadioButton* r : findChildren<QRadioButton*>()) r->setEnabled(false);
    // Unguarded: a file that cannot be opened reaches the error box and the
    // window opens with Clear and Close left enabled, so it can be left.
    const bool loaded = safely(this, [&] {
        cbExpAvg->clear();
        cbExpAvg->addItems(loadPickList(programFolder(), QStringLiteral("ECat.txt")));
        cbExpAvg->setCurrentIndex(-1);
    });
    if (!loaded) return;
    sbEAClear->setEnabled(false);
    // With no category to choose nothing could ever enable Close, and the
    // window has no close box: keep a way out.
    btnClose->setEnabled(cbExpAvg->count() == 0);
}

// Enables all four radios, including those an earlier calculation disabled. Close is left as it
// is, so a result on show still has to be cleared before leaving.
void TfrmExpAvg::cbExpAvgClick()
{
    for (QRadioButton* r : findChildren<QRadioButton*>()) r->setEnabled(true);
}

// Turns a radio's gain of focus, by mouse or keyboard, into its calculation. The event is passed
// on, so the radio still handles its focus as usual.
bool TfrmExpAvg::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::FocusIn) {
        if (o == rbDay) rbDayEnter();
        else if (o == rbWeek) rbWeekEnter();
        else if (o == rbMonth) rbMonthEnter();
        else if (o == rbYear) rbYearEnter();
    }
    return QDialog::eventFilter(o, e);
}

unsigned TfrmExpAvg::ThisDayOfYear() const { return unsigned(averages::divisor(averages::Period::Day, clock::today())); }
int TfrmExpAvg::ThisWeekNo() const { return averages::divisor(averages::Period::Week, clock::today()); }
unsigned TfrmExpAvg::Date2Month(const QDate& d) const { return unsigned(averages::divisor(averages::Period::Month, d)); }

// Runs the query for one period and shows its figure and sentence. After a weekly result, say,
// DBText1 and Label2 are filled, rbWeek stays enabled, the other three radios and Close are
// disabled, and Clear is enabled. If the query fails, none of that switching happens.
void TfrmExpAvg::compute(averages::Period p)
{
    using averages::Period;
    const bool year = p == Period::Year;
    // The yearly pair lies in the same grid cells, so it is hidden before another period's figure
    // takes its place.
    if (!year) {
        Label3->hide();
        DBText2->hide();
    }
    // Each computation has its own query and source, owned by the window.
    result_ = new Query(this, QStringLiteral("qExpAvg"));
    result_->setDatabase(dm_->DB1);
    source_ = new DataSource(this, QStringLiteral("dsExpAvg"));
    source_->setDataSet(result_);
    const QString category = cbExpAvg->currentText();
    const bool ok = safely(this, [&] {
        result_->setSQL(averages::statement(p, clock::today()));
        result_->setParam(QStringLiteral("Cat"), category);
        result_->prepare();
        result_->open();
    });
    if (!ok) return;
    DBText* amount = year ? DBText2 : DBText1;
    QLabel* sentence = year ? Label3 : Label2;
    if (year) {
        DBText1->hide();
        Label2->hide();
    }
    amount->link()->setFieldName(averages::resultColumn(p));
    amount->link()->setDataSource(source_);
    amount->show();
    sentence->setText(averages::sentence(p, category));
    sentence->adjustSize();
    sentence->show();
    // The radio in use stays enabled, because disabling the focused widget would push the focus on
    // to another control.
    QRadioButton* entered = year ? rbYear : p == Period::Day ? rbDay : p == Period::Week ? rbWeek : rbMonth;
    btnClose->setEnabled(false);
    for (QRadioButton* r : radios())
        if (r != entered) r->setEnabled(false);
    sbEAClear->setEnabled(true);
}

// The texts are unbound before the source and query are deleted, so neither is left with a deleted
// source. source_ and result_ are guarded pointers that turn null, so a second Clear deletes
// nothing.
void TfrmExpAvg::sbEAClearClick()
{
    for (QRadioButton* r : findChildren<QRadioButton*>()) r->setEnabled(true);
    DBText1->link()->setDataSource(nullptr);
    DBText2->link()->setDataSource(nullptr);
    delete source_;
    delete result_;
    DBText1->hide();
    DBText2->hide();
    Label2->hide();
    Label3->hide();
    btnClose->setEnabled(true);
}

void TfrmExpAvg::reject()
{
    if (btnClose->isEnabled()) QDialog::reject();
}

// QDialog::closeEvent calls reject for a visible window, so a close passes both guards, and they
// agree because they look at the same button.
void TfrmExpAvg::closeEvent(QCloseEvent* e)
{
    if (!btnClose->isEnabled()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void TfrmExpAvg::btnCloseClick()
{
    if (frmExpAvg) frmExpAvg->close();
}

}  // namespace qf
