/*
 * Builds the query windows for expenses, income and savings and carries out their Find buttons.
 * Each constructor makes its widgets, lays them out, connects Find and calls FormCreate last,
 * which fills the pick lists and, where there are dates, sets them to today. A click handler
 * gathers the choices and passes them to runFind, the one path to the query and to the main
 * window's display. The helpers in the unnamed namespace hold what the windows share.
 */
#include "searchfrm.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/mainfrm.h"
#include "querycommands.h"
#include "ui/programfolder.h"
#include "ui/prompts.h"
#include "ui/dialogkit.h"
#include "picklists/picklist.h"
#include "querytools.h"
#include "store/clock.h"

namespace qf {

using namespace dialogkit;

// Set early in each constructor and cleared by the destructor only if it still points at the
// window being destroyed, so an older window's end does not wipe out a newer one's pointer.
TfrmSearch* frmSearch = nullptr;
TfrmISearch* frmISearch = nullptr;
TfrmSSearch* frmSSearch = nullptr;

namespace {

QFrame* fillingPanel(QDialog* d, const char* name)
{
    // This becomes the dialog's own layout, and a widget takes just one, so call this once per
    // dialog. The panel comes back without a layout; the caller gives it one.
    auto* outer = new QVBoxLayout(d);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* p = new QFrame(d);
    p->setObjectName(QString::fromLatin1(name));
    p->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(p);
    return p;
}

QToolButton* findButton(QWidget* parent, const char* name)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QStringLiteral("Find"));
    // The style's own icon is the fallback for platforms whose icon theme lacks "edit-find".
    b->setIcon(QIcon::fromTheme(QStringLiteral("edit-find"), parent->style()->standardIcon(QStyle::SP_FileDialogContentsView)));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);  // flat
    return b;
}

// The query windows' guarded loading: a pick-list file that cannot be opened
// gives one warning and leaves the remaining lists empty.
void loadGuarded(QWidget* parent, std::initializer_list<std::pair<QComboBox*, const char*>> boxes)
{
    // The try surrounds the whole loop, so the first failure ends it: if the second of two files
    // fails, the first list stays filled. Only std::runtime_error is caught; other exceptions go
    // on to the caller.
    try {
        for (auto [box, file] : boxes) {
            // Cleared before loading, so a list whose file fails ends up empty and does not keep
            // its old items.
            box->clear();
            box->addItems(loadPickList(programFolder(), QString::fromLatin1(file)));
            // Filling a combo box can select its first item. Index -1 undoes that, so the text
            // stays empty and Find's check holds until the user chooses.
            box->setCurrentIndex(-1);
        }
    } catch (const std::runtime_error&) {
        prompts().warning(parent, QStringLiteral("A required file has not been created yet"));
    }
}

// The dated windows' layout: the choice and Find on top, the two dates
// under their labels, Cancel below.
void layoutDated(QWidget* panel, QWidget* label, QWidget* choice, QWidget* find, QWidget* l1, QWidget* l2,
                 QWidget* d1, QWidget* d2, QWidget* cancel)
{
    // Labels and dates pair by column: l1 stands over d1 and l2 over d2. All parameters are plain
    // widgets, so the compiler will not notice two swapped arguments.
    auto* g = new QGridLayout(panel);
    g->setVerticalSpacing(1);
    g->addWidget(label, 0, 0);
    g->addWidget(choice, 1, 0);
    g->addWidget(find, 1, 1);
    g->addWidget(l1, 2, 0);
    g->addWidget(l2, 2, 1);
    g->addWidget(d1, 3, 0);
    g->addWidget(d2, 3, 1);
    g->addWidget(cancel, 4, 1, Qt::AlignRight);
}

// Find's common steps: validate, run and save the query, close the window,
// show the result on the tab. An engine error keeps the window open.
void runFind(QDialog* w, TfrmMain* main, Ledger l, const QString& emptyMessage, bool empty, const QString& text,
             const QString& paidTo, const QDate& d1, const QDate& d2)
{
    // The caller works out what counts as empty, since the windows differ in how many choices they
    // require.
    if (empty) {
        prompts().message(w, emptyMessage);
        return;
    }
    // The query must finish before the window closes and before the tab is told to show its
    // result; a false return skips both.
    if (!safely(w, [&] { querytools::find(*main->dm(), l, text, paidTo, d1, d2); })) return;
    w->accept();
    QueryCommands::of(main)->showQueryResult(l);
}

}  // namespace

// ---- Expenses ---------------------------------------------------------------

TfrmSearch::TfrmSearch(TfrmMain* owner) : QDialog(owner), main_(owner)
{
    // The widget members are not set yet at this point, so they must not be reached through
    // frmSearch until the constructor is done.
    frmSearch = this;
    setObjectName(QStringLiteral("frmSearch"));
    setWindowTitle(QStringLiteral("Query Expenses"));
    setFrame(this, Frame::Fixed, QSize(266, 108));
    pnlSearch = fillingPanel(this, "pnlSearch");
    lblSrchCat = boldLabel(pnlSearch, "lblSrchCat", QStringLiteral("Choose a catagory"));
    cbCatItms = pickCombo(pnlSearch, "cbCatItms", QStringLiteral("Choose a catagory to querry"));
    lblSrcPdTo = boldLabel(pnlSearch, "lblSrcPdTo", QStringLiteral("Choose paid to"));
    cbPdToItms = pickCombo(pnlSearch, "cbPdToItms", QStringLiteral("Choose \"Paid To to querry"));
    SpeedButton1 = findButton(pnlSearch, "SpeedButton1");
    bbECancel = cancelButton(this, pnlSearch, "bbECancel");
    // This window has two choices and no dates, so it has its own grid instead of using
    // layoutDated.
    auto* g = new QGridLayout(pnlSearch);
    g->addWidget(lblSrchCat, 0, 0);
    g->addWidget(lblSrcPdTo, 0, 1);
    g->addWidget(cbCatItms, 1, 0);
    g->addWidget(cbPdToItms, 1, 1);
    g->addWidget(SpeedButton1, 2, 0, Qt::AlignLeft);
    g->addWidget(bbECancel, 2, 1, Qt::AlignRight);
    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmSearch::SpeedButton1Click);
    centreOnScreen(this);
    // Must follow the creation of the combo boxes it fills. A missing list file therefore shows
    // its warning while the window is still being constructed.
    FormCreate();
}

TfrmSearch::~TfrmSearch()
{
    if (frmSearch == this) frmSearch = nullptr;
}

void TfrmSearch::FormCreate()
{
    // Calling this again reloads both lists and drops the current choices.
    loadGuarded(this, {{cbCatItms, "ECat.txt"}, {cbPdToItms, "PdToItms.txt"}});
}

void TfrmSearch::SpeedButton1Click()
{
    // Both choices are required: a category without a payee makes the empty flag true, and the
    // message appears instead of a query. The two dates are passed as null QDate values.
    runFind(this, main_, Ledger::Expenses, QStringLiteral("All edit boxes must have values"),
            cbCatItms->currentText().isEmpty() || cbPdToItms->currentText().isEmpty(), cbCatItms->currentText(),
            cbPdToItms->currentText(), {}, {});
}

// ---- Income -----------------------------------------------------------------

TfrmISearch::TfrmISearch(TfrmMain* owner) : QDialog(owner), main_(owner)
{
    frmISearch = this;
    setObjectName(QStringLiteral("frmISearch"));
    setWindowTitle(QStringLiteral("Query Income"));
    setFrame(this, Frame::Fixed, QSize(266, 108));
    Panel1 = fillingPanel(this, "Panel1");
    Label1 = boldLabel(Panel1, "Label1", QStringLiteral("Choose source"));
    cbIncSrch = pickCombo(Panel1, "cbIncSrch");
    Label2 = boldLabel(Panel1, "Label2", QStringLiteral("Choose beginning date"));
    dtpIncSrch = datePicker(Panel1, "dtpIncSrch");
    Label3 = boldLabel(Panel1, "Label3", QStringLiteral("Choose ending date"));
    dtpIncSrchEd = datePicker(Panel1, "dtpIncSrchEd");
    SpeedButton1 = findButton(Panel1, "SpeedButton1");
    bbICancel = cancelButton(this, Panel1, "bbICancel");
    layoutDated(Panel1, Label1, cbIncSrch, SpeedButton1, Label2, Label3, dtpIncSrch, dtpIncSrchEd, bbICancel);
    connect(SpeedButton1, &QToolButton::clicked, this, &TfrmISearch::SpeedButton1Click);
    centreOnScreen(this);
    FormCreate();
}

TfrmISearch::~TfrmISearch()
{
    if (frmISearch == this) frmISearch = nullptr;
}

void TfrmISearch::FormCreate()
{
    loadGuarded(this, {{cbIncSrch, "IncSrc.txt"}});
    // Reached even when the source list could not be read, because loadGuarded handles that error
    // itself.
    dtpIncSrch->setDate(clock::today());
    dtpIncSrchEd->setDate(clock::today());
}

void TfrmISearch::SpeedButton1Click()
{
    // The dates are checked before the source, so with both wrong the user hears about the dates
    // first. The payee argument stays empty; only the expense window fills it.
    if (!datesTyped(this, {dtpIncSrch, dtpIncSrchEd})) return;
    runFind(this, main_, Ledger::Income, QStringLiteral("You must choose a source"), cbIncSrch->currentText().isEmpty(),
            cbIncSrch->currentText(), {}, dtpIncSrch->date(), dtpIncSrchEd->date());
}

// ---- Savings ----------------------------------------------------------------

TfrmSSearch::TfrmSSearch(TfrmMain* owner) : QDialog(owner), main_(owner)
{
    frmSSearch = this;
    setObjectName(QStringLiteral("frmSSearch"));
    setWindowTitle(QStringLiteral("Query Savings"));
    // Unlike the other two query windows this one can be resized, and the panel follows because it
    // sits in the dialog's layout.
    setFrame(this, Frame::Sizeable, QSize(274, 135));
    Panel1 = fillingPanel(this, "Panel1");
    lblInstitution = boldLabel(Panel1, "lblInstitution", QStringLiteral("Choose institution"));
    cbSavSrch = pickCombo(Panel1, "cbSavSrch");
    lblBDate = boldLabel(Panel1, "lblBDate", QStringLiteral("Choose beginning date"));
    dtpSavSrchB = datePicker(Panel1, "dtpSavSrchB");
    lblEDate = boldLabel(Panel1, "lblEDate", QStringLiteral("Choose ending date"));
    dtpSavSrchE = datePicker(Panel1, "dtpSavSrchE");
    sbSSearch = findButton(Panel1, "sbSSearch");
    bbSCancel = cancelButton(this, Panel1, "bbSCancel");
    layoutDated(Panel1, lblInstitution, cbSavSrch, sbSSearch, lblBDate, lblEDate, dtpSavSrchB, dtpSavSrchE, bbSCancel);
    connect(sbSSearch, &QToolButton::clicked, this, &TfrmSSearch::sbSSearchClick);
    centreOnScreen(this);
    FormCreate();
}

TfrmSSearch::~TfrmSSearch()
{
    if (frmSSearch == this) frmSSearch = nullptr;
}

void TfrmSSearch::FormCreate()
{
    loadGuarded(this, {{cbSavSrch, "SInst.txt"}});
    dtpSavSrchB->setDate(clock::today());
    dtpSavSrchE->setDate(clock::today());
}

void TfrmSSearch::sbSSearchClick()
{
    // Takes the same steps as the income window, with the institution as the text to match and the
    // savings ledger as the target.
    if (!datesTyped(this, {dtpSavSrchB, dtpSavSrchE})) return;
    runFind(this, main_, Ledger::Savings, QStringLiteral("You must choose an institution"), cbSavSrch->currentText().isEmpty(),
            cbSavSrch->currentText(), {}, dtpSavSrchB->date(), dtpSavSrchE->date());
}

}  // namespace qf
