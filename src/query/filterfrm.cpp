/*
 * Lets the user choose a value from a pick list and hands it to QueryCommands, which filters one
 * ledger's table by it. The base class builds the widgets, loads the list and handles OK; the
 * three subclasses supply their ledger, texts and pick file, then set their own frame and size. On
 * OK the text in the list goes to applyFilter together with the ledger fixed at construction. Each
 * subclass also keeps a global pointer to its live window, set in its constructor and cleared in
 * its destructor.
 */
#include "filterfrm.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/mainfrm.h"
#include "querycommands.h"
#include "ui/programfolder.h"
#include "ui/prompts.h"
#include "ui/dialogkit.h"
#include "picklists/picklist.h"

namespace qf {

using namespace dialogkit;

TfrmExpFilter* frmExpFilter = nullptr;
TfrmIncFilter* frmIncFilter = nullptr;
TfrmSavFilter* frmSavFilter = nullptr;

// Of the settings only the ledger is kept; the rest is read here, so a caller may pass a
// temporary, as the subclasses do.
FilterWindow::FilterWindow(TfrmMain* owner, const FilterWindowSettings& settings)
    : QDialog(owner), main_(owner), ledger_(settings.ledger)
{
    setObjectName(QString::fromLatin1(settings.name));
    setWindowTitle(settings.caption);
    auto* outer = new QVBoxLayout(this);
    box_ = new QGroupBox(settings.boxCaption, this);
    box_->setObjectName(QString::fromLatin1(settings.boxName));
    outer->addWidget(box_);
    list_ = pickCombo(box_, settings.listName);
    ok_ = dialogkit::okButton(box_, settings.okName, settings.okHint);
    auto* lay = new QVBoxLayout(box_);
    lay->addWidget(list_);
    lay->addStretch();
    lay->addWidget(ok_, 0, Qt::AlignHCenter);
    // OK closes the window even when filtering fails; the error is shown first.
    connect(ok_, &QPushButton::clicked, this, [this] {
        okClick();
        accept();
    });
    // Unguarded: a file that cannot be opened reaches the error box, and the
    // window opens with an empty list.
    safely(this, [&] { list_->addItems(loadPickList(programFolder(), QString::fromLatin1(settings.pickList))); });
    // Adding items to an empty combo box makes Qt select the first one, so the selection is
    // cleared after loading. The prompt text has to come after this, because clearing the index
    // also clears the edit text.
    list_->setCurrentIndex(-1);
    list_->setEditText(QStringLiteral("Pick a filter"));
}

void FilterWindow::okClick()
{
    // The text is read at the click, not stored earlier. An error from applyFilter stops at
    // safely, so the accept() that follows in the click handler still runs.
    safely(this, [this] { QueryCommands::of(main_)->applyFilter(ledger_, list_->currentText()); });
}

TfrmExpFilter::TfrmExpFilter(TfrmMain* owner)
    : FilterWindow(owner, {.ledger = Ledger::Expenses,
                           .name = "frmExpFilter",
                           .caption = QStringLiteral("Expense Filters"),
                           .boxName = "gbExpFilters",
                           .boxCaption = QStringLiteral("Filter by Catagory..."),
                           .listName = "cbExpFilters",
                           .okName = "bbtnFilter",
                           .okHint = QStringLiteral("Click to filter data"),
                           .pickList = "ECat.txt"})
{
    // The base constructor has finished by now, so whoever reads the global finds the list and
    // button in place.
    frmExpFilter = this;
    setFrame(this, Frame::SizeableMenu, QSize(255, 174));
    // Centring comes after the size is set, since the position depends on it.
    centreOnScreen(this);
}

TfrmExpFilter::~TfrmExpFilter()
{
    // Clears the global only while it still names this window. If a second window were made before
    // this one went, the global would name the second and must stay.
    if (frmExpFilter == this) frmExpFilter = nullptr;
}

TfrmIncFilter::TfrmIncFilter(TfrmMain* owner)
    : FilterWindow(owner, {.ledger = Ledger::Income,
                           .name = "frmIncFilter",
                           .caption = QStringLiteral("Income Filters"),
                           .boxName = "gbIncFlt",
                           .boxCaption = QStringLiteral("Choose a Filter"),
                           .listName = "cbIncFlt",
                           .okName = "bbIncFlt",
                           .okHint = {},
                           .pickList = "IncSrc.txt"})
{
    frmIncFilter = this;
    setFrame(this, Frame::Fixed, QSize(239, 147));
    centreOnScreen(this);
}

TfrmIncFilter::~TfrmIncFilter()
{
    if (frmIncFilter == this) frmIncFilter = nullptr;
}

TfrmSavFilter::TfrmSavFilter(TfrmMain* owner)
    : FilterWindow(owner, {.ledger = Ledger::Savings,
                           .name = "frmSavFilter",
                           .caption = QStringLiteral("Savings Filters"),
                           .boxName = "GroupBox1",
                           .boxCaption = QStringLiteral("Choose a Filter"),
                           .listName = "cbSavFlt",
                           .okName = "bbSavFlt",
                           .okHint = {},
                           .pickList = "SInst.txt"})
{
    // Set anew for each showing, as the window is made afresh every time its button is clicked.
    frmSavFilter = this;
    setFrame(this, Frame::Sizeable, QSize(247, 174));
    centreOnScreen(this);
}

TfrmSavFilter::~TfrmSavFilter()
{
    if (frmSavFilter == this) frmSavFilter = nullptr;
}

}  // namespace qf
