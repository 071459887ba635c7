// The main window's Tools > Set Password.

#include <memory>

#include "app/mainfrm.h"
#include "setpwfrm.h"
#include "ui/prompts.h"

namespace qf {

void TfrmMain::SetPassword1Click()
{
    // A stored value that cannot be read fails the window's creation: the
    // error is shown and no window opens.
    std::unique_ptr<TfrmSetPW> w;
    if (!safely(this, [&] { w = std::make_unique<TfrmSetPW>(this); })) return;
    w->exec();
}

}  // namespace qf
