#include "passwordcommands.h"

#include <QAction>
#include <memory>

#include "setpwfrm.h"
#include "ui/prompts.h"

namespace qf {

PasswordCommands::PasswordCommands(TfrmMain* window, TdmQVL* dm) : WindowCommands(window, dm)
{
    setObjectName(QStringLiteral("PasswordCommands"));
    connect(window->SetPassword1, &QAction::triggered, this, &PasswordCommands::SetPassword1Click);
}

void PasswordCommands::SetPassword1Click()
{
    // A stored value that cannot be read fails the window's creation: the
    // error is shown and no window opens.
    std::unique_ptr<TfrmSetPW> w;
    if (!safely(window(), [&] { w = std::make_unique<TfrmSetPW>(window()); })) return;
    w->exec();
}

}  // namespace qf
