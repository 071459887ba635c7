// Quillfen: keeps a household's income, expense and savings ledgers.

#include <QApplication>
#include <QMessageBox>

#include "app/mainfrm.h"
#include "app/programfolder.h"
#include "store/qvldm.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillfen"));
    QApplication::setOrganizationName(QStringLiteral("Tolvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillfen"));

    qf::frmMain = new qf::TfrmMain;
    // The window deletes itself once a close is accepted, so nothing here deletes it.
    qf::frmMain->setAttribute(Qt::WA_DeleteOnClose);
    qf::frmMain->show();

    qf::dmQVL = new qf::TdmQVL(qf::programFolder(), qf::frmMain);
    // The controls are bound before dmQVLCreate() runs. If that throws, the message is shown and
    // the event loop still starts, with the window open.
    qf::frmMain->bindData(qf::dmQVL);
    try {
        qf::dmQVL->dmQVLCreate();
    } catch (const std::exception& e) {
        QMessageBox::critical(qf::frmMain, QStringLiteral("Quillfen"), QString::fromUtf8(e.what()));
    }
    const int rc = app.exec();
    delete qf::dmQVL;
    return rc;
}
