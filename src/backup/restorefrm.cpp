/*
 * Shows the backups in a table, newest first, and hands back the one picked. The constructor reads
 * the list once into list_ and adds one row for each entry in the same order, so a row's index is
 * also its index in list_; sorting or filtering the tree alone would make the window return the
 * wrong backup. Selecting a row decides whether Restore is enabled, and chosen() answers only
 * after the window has been accepted.
 */
#include "restorefrm.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "store/qvldm.h"
#include "ui/dates.h"
#include "ui/dialogkit.h"

namespace qf {

TfrmRestore::TfrmRestore(QWidget* owner, const TdmQVL& dm)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmRestore"));
    setWindowTitle(QStringLiteral("Restore From Backup"));
    setModal(true);
    auto* lay = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Choose the backup to put in place of its ledger. "
                                            "The ledger as it is now is backed up first."), this);
    intro->setWordWrap(true);
    lay->addWidget(intro);

    lvBackups = new QTreeWidget(this);
    lvBackups->setObjectName(QStringLiteral("lvBackups"));
    lvBackups->setRootIsDecorated(false);
    lvBackups->setAllColumnsShowFocus(true);
    lvBackups->setHeaderLabels({QStringLiteral("Ledger"), QStringLiteral("Date"), QStringLiteral("Time"),
                                QStringLiteral("Records"), QStringLiteral("Total")});
    lvBackups->setMinimumSize(520, 280);
    list_ = backups::list(dm.programFolder());
    // Times to the minute, or to the second where two of a ledger share a
    // minute (they would look the same).
    QSet<QString> minutes, shared;
    for (const backups::Backup& b : list_) {
        // The key is the ledger file and the minute: copies of expense.dat made at 14:07:10 and
        // 14:07:45 on one day both give the same key, so the second puts it in shared and both
        // rows later show seconds.
        const QString key = b.ledgerFile.toLower() + b.when.toString(QStringLiteral("yyyyMMddHHmm"));
        if (minutes.contains(key)) shared.insert(key);
        minutes.insert(key);
    }
    for (const backups::Backup& b : list_) {
        auto* item = new QTreeWidgetItem(lvBackups);
        // The file name stays as the label when neither loop below finds a title for it.
        item->setText(0, b.ledgerFile);  // an archive's, say
        for (Ledger l : kLedgers)
            if (dm.ledger(l).fileName.compare(b.ledgerFile, Qt::CaseInsensitive) == 0) item->setText(0, dm.ledger(l).title);
        for (const backups::KeptFile& k : backups::keptWithLedgers(dm.programFolder()))
            if (QFileInfo(k.path).fileName().compare(b.ledgerFile, Qt::CaseInsensitive) == 0) item->setText(0, k.title);
        item->setText(1, DateFormat::instance().show(b.when.date()));
        const bool seconds = shared.contains(b.ledgerFile.toLower() + b.when.toString(QStringLiteral("yyyyMMddHHmm")));
        QString pattern = QLocale().timeFormat(QLocale::ShortFormat);
        // Seconds go into the locale's own pattern, so "h:mm AP" becomes "h:mm:ss AP"; a pattern
        // that already has them is left alone.
        if (seconds && !pattern.contains(QLatin1Char('s'))) pattern.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
        item->setText(2, QLocale().toString(b.when.time(), pattern));
        // Damaged is tested first, so it is what shows even when the count is negative, the mark
        // of an unreadable copy. In both cases the total is left blank.
        item->setText(3, b.damaged ? QStringLiteral("damaged") : b.records < 0 ? QStringLiteral("unreadable") : QLocale().toString(b.records));
        item->setText(4, b.records < 0 || b.damaged ? QString() : QLocale().toCurrencyString(b.total));
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(0, b.path);
    }
    for (int c = 0; c < 4; ++c) lvBackups->resizeColumnToContents(c);
    lay->addWidget(lvBackups, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnRestore = dialogkit::pushButton(this, "btnRestore", QStringLiteral("&Restore"), true);
    btnRestore->setEnabled(false);
    btnClose = dialogkit::pushButton(this, "btnClose", QStringLiteral("Close"));
    buttons->addWidget(btnRestore);
    buttons->addWidget(btnClose);
    lay->addLayout(buttons);

    connect(lvBackups, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now) {
        // With no current item the index is -1 and value() gives a default Backup, whose 0 records
        // and unset damaged flag would pass the test below; hence the check of now as well.
        const backups::Backup b = list_.value(lvBackups->indexOfTopLevelItem(now));
        btnRestore->setEnabled(now && b.records >= 0 && !b.damaged);
    });
    connect(lvBackups, &QTreeWidget::itemActivated, this, [this] {
        // Activating a row (a double click or Enter) doesn't go through the button, so its state
        // is checked here to keep damaged and unreadable backups from being accepted.
        if (btnRestore->isEnabled()) accept();
    });
    connect(btnRestore, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // Done after the connections, so that this first selection sets the state of the Restore
    // button.
    if (lvBackups->topLevelItemCount() > 0) lvBackups->setCurrentItem(lvBackups->topLevelItem(0));
    dialogkit::centreOnScreen(this);
    lvBackups->setFocus();
}

std::optional<backups::Backup> TfrmRestore::chosen() const
{
    const int row = lvBackups->currentItem() ? lvBackups->indexOfTopLevelItem(lvBackups->currentItem()) : -1;
    if (result() != QDialog::Accepted || row < 0 || row >= list_.size()) return std::nullopt;
    return list_[row];
}

}  // namespace qf
