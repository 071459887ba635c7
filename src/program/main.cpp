// Quillfen: keeps a household's income, expense and savings ledgers.

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "program/application.h"
#include "program/commandline.h"
#include "app/mainfrm.h"

int main(int argc, char* argv[])
{
    bool window = true;
    for (int i = 1; i < argc; ++i)
        for (const char* command : {"--export", "--import", "--post-due"})
            if (std::strcmp(argv[i], command) == 0) window = false;
    if (!window) {
        // No window is made: a script on a server or over SSH has no display.
        QCoreApplication app(argc, argv);
        qf::setupProgram();
        return qf::runCommandLine(app.arguments());
    }
    // The ledgers are read while Qt starts and the window is built.
    qf::readLedgersAheadFromStart();
    qf::Application app(argc, argv);
    qf::setupApplication(app);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillfen.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tolvane.Quillfen"));
    qf::startProgram();
    // For the start-up benchmark: end at the first turn of the event loop,
    // when the window has been shown and can take input.
    if (app.arguments().contains(QStringLiteral("--quit-when-ready")))
        QTimer::singleShot(0, &app, [] {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    const int rc = app.exec();
    qf::endProgram();
    return rc;
}
