#include "picklist.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <stdexcept>

namespace qf {

bool PickListFile::exists() const { return QFileInfo(path_).isFile(); }

QStringList PickListFile::splitLines(const QByteArray& bytes, QHash<QString, QByteArray>* raw)
{
    QStringList out;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    auto take = [&](qsizetype end) {
        const QByteArray line = bytes.mid(start, end - start);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString s = utf8(line);
        if (utf8.hasError()) {
            // Not UTF-8: show it byte for byte, remember the bytes for writing.
            s = QString::fromLatin1(line);
            if (raw) raw->insert(s, line);
        }
        out << s;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            take(i);
            if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    if (start < n) take(n);
    return out;
}

QStringList PickListFile::load()
{
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open file %1").arg(path_).toStdString());
    raw_.clear();
    return splitLines(f.readAll(), &raw_);
}

void PickListFile::save(const QStringList& entries)
{
    QByteArray out;
    for (const QString& e : entries) {
        auto it = raw_.constFind(e);
        out += it != raw_.constEnd() ? *it : e.toUtf8();
        out += "\r\n";
    }
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit())
        throw std::runtime_error(QStringLiteral("Cannot write file %1").arg(path_).toStdString());
}

bool isNewEntry(const QStringList& entries, const QString& text)
{
    for (const QString& e : entries)
        if (e.compare(text, Qt::CaseInsensitive) == 0) return false;
    return true;
}

}  // namespace qf

namespace qf {
QStringList loadPickList(const QString& folder, const QString& fileName)
{
    PickListFile f(folder + fileName);
    return f.load();
}
}  // namespace qf
