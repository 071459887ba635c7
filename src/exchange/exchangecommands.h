#pragma once
// Exchanging records with other programs, the main window's side: File >
// Export writes the active tab's records as shown; File > Import Statement
// brings a bank's statement in.

#include "app/commands.h"

namespace qf {

class ExchangeCommands : public WindowCommands {
    Q_OBJECT
public:
    ExchangeCommands(TfrmMain* window, TdmQVL* dm);

public slots:
    void Export1Click();
    void ImportStatement1Click();
};

}  // namespace qf
