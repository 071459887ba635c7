// Quillfen: keeps a household's income, expense and savings ledgers.

#include <QApplication>
#include <QIcon>

#include "program/application.h"
#include "app/mainfrm.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    qf::setupApplication(app);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quillfen.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tolvane.Quillfen"));
    qf::startProgram();
    const int rc = app.exec();
    qf::endProgram();
    return rc;
}
