#pragma once
// A subsystem's side of the main window. Each subsystem (queries, charts,
// reports, close-out, exchange, backups, password) is an object derived from
// this one, made by the program once the window and the data module exist
// and owned by the window. It connects its handlers, as its own slots, to the
// window's public buttons and actions, and changes the tabs only through the
// window's public members (tab(l), settleEdits(), showTotals(),
// reopeningLedgers() and the like). The window itself names none of them.

#include <QObject>

#include "app/mainfrm.h"

namespace qf {

class WindowCommands : public QObject {
public:
    WindowCommands(TfrmMain* window, TdmQVL* dm) : QObject(window), window_(window), dm_(dm) {}

protected:
    TfrmMain* window() const { return window_; }
    TdmQVL* dm() const { return dm_; }

private:
    TfrmMain* window_;
    TdmQVL* dm_;
};

}  // namespace qf
