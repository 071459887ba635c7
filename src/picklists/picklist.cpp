/*
 * Reads pick lists, text files with one entry per line, and writes them back without re-encoding
 * lines that were not valid UTF-8. Loading splits the bytes into lines and decodes each by itself,
 * so one file may mix encodings. Lines that fail as UTF-8 leave their original bytes in raw_,
 * keyed by the decoded text, and saving looks entries up there. Load before saving through the
 * same object, or such entries go out as UTF-8.
 */
#include "picklist.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <stdexcept>

#include "store/fields.h"

namespace qf {

namespace {
// Windows-1252 is Latin-1 but for 0x80-0x9F; the five codes it leaves
// undefined read as the Latin-1 control characters.
QString fromWindows1252(const QByteArray& bytes)
{
    static const char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString s;
    s.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        s += QChar(b >= 0x80 && b < 0xA0 ? high[b - 0x80] : char16_t(b));
    }
    return s;
}
}  // namespace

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
            // Not UTF-8: shown as Windows-1252, the bytes remembered for writing.
            s = fromWindows1252(line);
            if (raw) raw->insert(s, line);
        }
        out << s;
    };
    // Splits on CR, LF or CRLF: "a\r\n\r\nb" gives "a", "" and "b", so blank lines stay as
    // entries.
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            take(i);
            if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    // Only an unterminated last line is left here; a final line break adds no empty entry.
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
        // The match is on exact text, so an edited entry is written as UTF-8.
        auto it = raw_.constFind(e);
        out += it != raw_.constEnd() ? *it : e.toUtf8();
        out += "\r\n";
    }
    // QSaveFile replaces the old file only at commit, so a failed write leaves it intact.
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit())
        throw std::runtime_error(QStringLiteral("Cannot write file %1").arg(path_).toStdString());
}

// Ignores case, and compares entries in their cut form but text as given.
bool isNewEntry(const QStringList& entries, const QString& text, int fieldSize)
{
    for (const QString& e : entries)
        if (cutToSize(e, fieldSize).compare(text, Qt::CaseInsensitive) == 0) return false;
    return true;
}

}  // namespace qf

namespace qf {
// The two parts are joined as they are, so folder must end with a separator.
QStringList loadPickList(const QString& folder, const QString& fileName)
{
    PickListFile f(folder + fileName);
    return f.load();
}
}  // namespace qf
