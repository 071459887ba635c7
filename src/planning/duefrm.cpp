/*
 * Shows the due records as a list with tick boxes and notes which button closed the window. The
 * window itself stores nothing: the caller runs it, then reads choice() and, for Post or Skip,
 * ticked(). List rows and due_ share one order, and that is how a ticked row finds its record
 * again.
 */
#include "duefrm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/dates.h"
#include "ui/dialogkit.h"

namespace qf {

TfrmDue::TfrmDue(QWidget* owner, const QList<recurring::Due>& due)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), due_(due)
{
    setObjectName(QStringLiteral("frmDue"));
    setWindowTitle(QStringLiteral("Recurring Records Due"));
    setModal(true);
    auto* lay = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("These recurring records have fallen due. Post stores the ticked ones in their "
                                            "ledgers; Skip passes over the ticked ones; Later asks again at the next start."),
                             this);
    intro->setWordWrap(true);
    lay->addWidget(intro);
    lvDue = new QTreeWidget(this);
    lvDue->setObjectName(QStringLiteral("lvDue"));
    lvDue->setRootIsDecorated(false);
    lvDue->setAllColumnsShowFocus(true);
    lvDue->setHeaderLabels({QStringLiteral("Date"), QStringLiteral("Ledger"), QStringLiteral("Payee or source"), QStringLiteral("Amount")});
    lvDue->setMinimumSize(480, 220);
    // Items are appended in the order of due_ and must stay so, as ticked() goes by position;
    // sorting the list would break the match.
    for (const recurring::Due& d : due_) {
        auto* item = new QTreeWidgetItem(lvDue);
        item->setText(0, DateFormat::instance().show(d.date));
        item->setText(1, QString::fromLatin1(facts(d.ledger).title));
        item->setText(2, d.inLedger ? d.payee + QStringLiteral(" (already in the ledger)") : d.payee);
        item->setText(3, QLocale().toCurrencyString(d.amount));
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // A record already found in the ledger starts unticked, so that pressing Post at once does
        // not store it twice. Setting a state is also what makes the box appear.
        item->setCheckState(0, d.inLedger ? Qt::Unchecked : Qt::Checked);
        if (d.inLedger)
            item->setToolTip(2, QStringLiteral("A record of this date, payee and amount is in the ledger already: tick it to post another."));
    }
    for (int c = 0; c < 4; ++c) lvDue->resizeColumnToContents(c);
    if (lvDue->topLevelItemCount() > 0) lvDue->setCurrentItem(lvDue->topLevelItem(0));
    lay->addWidget(lvDue);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnPost = dialogkit::pushButton(this, "btnPost", QStringLiteral("&Post"), true);
    btnSkip = dialogkit::pushButton(this, "btnSkip", QStringLiteral("&Skip"));
    btnLater = dialogkit::pushButton(this, "btnLater", QStringLiteral("&Later"));
    for (QPushButton* b : {btnPost, btnSkip, btnLater}) buttons->addWidget(b);
    lay->addLayout(buttons);
    connect(btnPost, &QPushButton::clicked, this, [this] {
        // Post and Skip both close with accept(), so the dialog's result cannot tell them apart;
        // choice_ does, and is set first.
        choice_ = Choice::Post;
        accept();
    });
    connect(btnSkip, &QPushButton::clicked, this, [this] {
        choice_ = Choice::Skip;
        accept();
    });
    // Later leaves choice_ at its starting value, and closing the window by Escape or the title
    // bar comes to the same.
    connect(btnLater, &QPushButton::clicked, this, &QDialog::reject);
    dialogkit::centreOnScreen(this);
    lvDue->setFocus();
}

// With the first and third of three rows ticked, gives due_[0] and due_[2], in list order. With
// nothing ticked the list is empty.
QList<recurring::Due> TfrmDue::ticked() const
{
    QList<recurring::Due> out;
    for (int i = 0; i < lvDue->topLevelItemCount(); ++i)
        if (lvDue->topLevelItem(i)->checkState(0) == Qt::Checked) out << due_[i];
    return out;
}

}  // namespace qf
