#pragma once
// The archive's side of the main window: Tools > Close Out The Year and
// File > Open Table.

#include "app/commands.h"

namespace qf {

class ArchiveCommands : public WindowCommands {
    Q_OBJECT
public:
    ArchiveCommands(TfrmMain* window, TdmQVL* dm);

public slots:
    void CloseOutTheYear1Click();
    void OpenTable1Click();
};

}  // namespace qf
