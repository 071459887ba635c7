#pragma once
// Program entry steps shared by main() and the window tests.

class QApplication;
class QString;

namespace qf {

class TfrmMain;
class TdmQVL;

// Starts reading the ledgers' order of records in the program folder on
// other threads (a big ledger then opens without waiting for its file); the
// first form works before the application object exists.
void readLedgersAheadFromStart();
void readLedgersAhead(const QString& folder);
// Title, settings names, balloon hints.
void setupApplication(QApplication& app);
// Creates and shows the main window, then creates the data module and runs
// its creation handler; an error that escapes it goes to the error box.
TfrmMain* startProgram();
// Destroys the data module and the main window, if still there.
void endProgram();

}  // namespace qf
