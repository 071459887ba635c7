#include "filterfrm.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/mainfrm.h"
#include "ui/programfolder.h"
#include "ui/prompts.h"
#include "ui/dialogkit.h"
#include "picklists/picklist.h"

namespace qf {

using namespace dialogkit;

TfrmExpFilter* frmExpFilter = nullptr;
TfrmIncFilter* frmIncFilter = nullptr;
TfrmSavFilter* frmSavFilter = nullptr;

FilterWindow::FilterWindow(TfrmMain* owner, Ledger l, const char* name, const QString& caption, const char* boxName,
                           const QString& boxCaption, const char* listName, const char* okName,
                           const QString& okHint, const char* file)
    : QDialog(owner), main_(owner), ledger_(l)
{
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(caption);
    auto* outer = new QVBoxLayout(this);
    box_ = new QGroupBox(boxCaption, this);
    box_->setObjectName(QString::fromLatin1(boxName));
    outer->addWidget(box_);
    list_ = pickCombo(box_, listName);
    ok_ = dialogkit::okButton(box_, okName, okHint);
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
    safely(this, [&] { list_->addItems(loadPickList(programFolder(), QString::fromLatin1(file))); });
    list_->setCurrentIndex(-1);
    list_->setEditText(QStringLiteral("Pick a filter"));
}

void FilterWindow::okClick()
{
    safely(this, [this] { main_->applyFilter(ledger_, list_->currentText()); });
}

TfrmExpFilter::TfrmExpFilter(TfrmMain* owner)
    : FilterWindow(owner, Ledger::Expenses, "frmExpFilter", QStringLiteral("Expense Filters"), "gbExpFilters",
                   QStringLiteral("Filter by Catagory..."), "cbExpFilters", "bbtnFilter",
                   QStringLiteral("Click to filter data"), "ECat.txt")
{
    frmExpFilter = this;
    setFrame(this, Frame::SizeableMenu, QSize(255, 174));
    centreOnScreen(this);
}

TfrmExpFilter::~TfrmExpFilter()
{
    if (frmExpFilter == this) frmExpFilter = nullptr;
}

TfrmIncFilter::TfrmIncFilter(TfrmMain* owner)
    : FilterWindow(owner, Ledger::Income, "frmIncFilter", QStringLiteral("Income Filters"), "gbIncFlt",
                   QStringLiteral("Choose a Filter"), "cbIncFlt", "bbIncFlt", QString(), "IncSrc.txt")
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
    : FilterWindow(owner, Ledger::Savings, "frmSavFilter", QStringLiteral("Savings Filters"), "GroupBox1",
                   QStringLiteral("Choose a Filter"), "cbSavFlt", "bbSavFlt", QString(), "SInst.txt")
{
    frmSavFilter = this;
    setFrame(this, Frame::Sizeable, QSize(247, 174));
    centreOnScreen(this);
}

TfrmSavFilter::~TfrmSavFilter()
{
    if (frmSavFilter == this) frmSavFilter = nullptr;
}

}  // namespace qf
