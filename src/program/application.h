#pragma once
// Program entry steps shared by main() and the window tests.

#include <QApplication>

class QString;

namespace qf {

// The program's application object. An error thrown by a handler that does
// not catch it itself is shown in the error box and the program carries on:
// nothing thrown may unwind through Qt's event loop.
class Application : public QApplication {
public:
    Application(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

class TfrmMain;
class TdmQVL;

// Starts reading the ledgers' order of records in the program folder on
// other threads (a big ledger then opens without waiting for its file); the
// first form works before the application object exists.
void readLedgersAheadFromStart();
void readLedgersAhead(const QString& folder);
// Settings names and the money locale: what the program needs with or
// without a window.
void setupProgram();
// That, and the window's style and balloon hints.
void setupApplication(QApplication& app);
// Creates and shows the main window, then creates the data module and runs
// its creation handler; an error that escapes it goes to the error box.
TfrmMain* startProgram();
// Destroys the data module and the main window, if still there.
void endProgram();

}  // namespace qf
