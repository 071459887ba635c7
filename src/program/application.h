#pragma once
// Program entry steps shared by main() and the window tests.

class QApplication;

namespace qf {

class TfrmMain;
class TdmQVL;

// Title, settings names, balloon hints.
void setupApplication(QApplication& app);
// Creates and shows the main window, then creates the data module and runs
// its creation handler; an error that escapes it goes to the error box.
TfrmMain* startProgram();
// Destroys the data module and the main window, if still there.
void endProgram();

}  // namespace qf
