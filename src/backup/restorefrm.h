#pragma once
// The Restore From Backup window: every backup with its ledger, date and
// time, record count and amount total; the one chosen is restored by the
// main window.

#include <QDialog>
#include <optional>

#include "backups.h"

class QPushButton;
class QTreeWidget;

namespace qf {

class TdmQVL;

class TfrmRestore : public QDialog {
    Q_OBJECT
public:
    TfrmRestore(QWidget* owner, const TdmQVL& dm);

    // The backup chosen, once the window was accepted.
    std::optional<backups::Backup> chosen() const;

    QTreeWidget* lvBackups;
    QPushButton* btnRestore;
    QPushButton* btnClose;

private:
    QList<backups::Backup> list_;
};

}  // namespace qf
