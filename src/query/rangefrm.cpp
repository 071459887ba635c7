/*
 * Asks for a beginning and an ending date and applies them as a range to one ledger. The base
 * constructor builds the whole window from a settings struct, and the three derived windows supply
 * the ledger, names and caption, then set their own frame and size. A click on OK checks the
 * dates, applies the range through okClick and closes the window, in that order.
 */
#include "rangefrm.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/mainfrm.h"
#include "querycommands.h"
#include "ui/prompts.h"
#include "ui/dialogkit.h"
#include "store/clock.h"

namespace qf {

using namespace dialogkit;

// Each points at the window of its kind built last, and is null before the first one and after
// that one is destroyed. They own nothing: a window belongs to its Qt parent.
TfrmExpRange* frmExpRange = nullptr;
TfrmIncRange* frmIncRange = nullptr;
TfrmSavRange* frmSavRange = nullptr;

// The derived constructors pass a temporary, so settings must not be kept by reference; the ledger
// is copied because okClick needs it later.
RangeWindow::RangeWindow(TfrmMain* owner, const RangeWindowSettings& settings)
    : QDialog(owner), main_(owner), ledger_(settings.ledger)
{
    setObjectName(QString::fromLatin1(settings.name));
    setWindowTitle(settings.caption);
    auto* outer = new QVBoxLayout(this);
    box_ = new QGroupBox(QStringLiteral("Set range of dates"), this);
    box_->setObjectName(QString::fromLatin1(settings.boxName));
    outer->addWidget(box_);
    label1_ = boldLabel(box_, "Label1", QStringLiteral("Beginning date:"));
    begin_ = datePicker(box_, settings.beginName);
    label2_ = boldLabel(box_, "Label2", QStringLiteral("Ending date:"));
    end_ = datePicker(box_, settings.endName);
    ok_ = dialogkit::okButton(box_, settings.okName);
    cancel_ = dialogkit::cancelButton(this, box_, settings.cancelName);
    auto* g = new QGridLayout(box_);
    g->addWidget(label1_, 0, 0);
    g->addWidget(begin_, 0, 1);
    g->addWidget(label2_, 1, 0);
    g->addWidget(end_, 1, 1);
    g->addWidget(ok_, 2, 0);
    g->addWidget(cancel_, 2, 1);
    // The date check and the closing live here, not in okClick, so code that calls okClick
    // directly gets neither.
    connect(ok_, &QPushButton::clicked, this, [this] {
        if (!datesTyped(this, {begin_, end_})) return;  // kept open to be put right
        okClick();
        accept();  // the window closes even when the range fails
    });
    // With both dates on the current day, pressing OK at once asks for a range of one day.
    begin_->setDate(clock::today());  // FormCreate
    end_->setDate(clock::today());
}

void RangeWindow::okClick()
{
    // The result of safely is dropped, which is why the caller closes the window either way.
    safely(this, [this] { QueryCommands::of(main_)->applyRange(ledger_, begin_->date(), end_->date()); });
}

TfrmExpRange::TfrmExpRange(TfrmMain* owner)
    : RangeWindow(owner, {.ledger = Ledger::Expenses,
                          .name = "frmExpRange",
                          .caption = QStringLiteral("Set Expense Range"),
                          .boxName = "gbExpRange",
                          .beginName = "dtpExpRangeB",
                          .endName = "dtpExpRangeE",
                          .okName = "bbExpRange",
                          .cancelName = "bbExpRangeCancel"})
{
    // By now the base constructor has made every widget, so the pickers can be reached through
    // this pointer.
    frmExpRange = this;
    setFrame(this, Frame::FixedNoIcons, QSize(239, 147));
    centreOnScreen(this);
}

TfrmExpRange::~TfrmExpRange()
{
    // A newer window may have taken the pointer over: with A built, then B, destroying A must
    // leave it at B.
    if (frmExpRange == this) frmExpRange = nullptr;
}

TfrmIncRange::TfrmIncRange(TfrmMain* owner)
    : RangeWindow(owner, {.ledger = Ledger::Income,
                          .name = "frmIncRange",
                          .caption = QStringLiteral("Set Range"),
                          .boxName = "gbIncRange",
                          .beginName = "dtpIncRangeBeg",
                          .endName = "dtpIncRangeEnd",
                          .okName = "bbIncRange",
                          .cancelName = "bbIncRangeCancel"})
{
    frmIncRange = this;
    setFrame(this, Frame::FixedNoIcons, QSize(239, 147));
    centreOnScreen(this);
}

TfrmIncRange::~TfrmIncRange()
{
    if (frmIncRange == this) frmIncRange = nullptr;
}

TfrmSavRange::TfrmSavRange(TfrmMain* owner)
    : RangeWindow(owner, {.ledger = Ledger::Savings,
                          .name = "frmSavRange",
                          .caption = QStringLiteral("Set Range"),
                          .boxName = "gbSavRange",
                          .beginName = "dtpSavRangeB",
                          .endName = "dtpSavRangeE",
                          .okName = "bbSavRange",
                          .cancelName = "bbSavRangeCancel"})
{
    frmSavRange = this;
    setFrame(this, Frame::Sizeable, QSize(247, 174));
    centreOnScreen(this);
}

TfrmSavRange::~TfrmSavRange()
{
    if (frmSavRange == this) frmSavRange = nullptr;
}

}  // namespace qf
