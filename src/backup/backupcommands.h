#pragma once
// The backups' side of the main window: File > Restore From Backup.

#include "app/commands.h"

namespace qf {

class BackupCommands : public WindowCommands {
    Q_OBJECT
public:
    BackupCommands(TfrmMain* window, TdmQVL* dm);

public slots:
    void RestoreBackup1Click();
};

}  // namespace qf
