#pragma once
// The password's side of the main window: Tools > Set Password.

#include "app/commands.h"

namespace qf {

class PasswordCommands : public WindowCommands {
    Q_OBJECT
public:
    PasswordCommands(TfrmMain* window, TdmQVL* dm);

public slots:
    void SetPassword1Click();
};

}  // namespace qf
