#include "programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace qf {

static QString g_folder;

static bool writable(const QString& dir)
{
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".quillfen-probe-XXXXXX")));
    return probe.open();
}

QString programFolder()
{
    if (g_folder.isEmpty()) {
        QString dir = QCoreApplication::applicationDirPath();
        if (!writable(dir)) {
            dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
            QDir().mkpath(dir);
        }
        g_folder = QDir(dir).absolutePath() + QLatin1Char('/');
    }
    return g_folder;
}

void setProgramFolder(const QString& folder)
{
    g_folder = folder.isEmpty() ? QString() : QDir(folder).absolutePath() + QLatin1Char('/');
}

}  // namespace qf
