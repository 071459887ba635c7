#pragma once
// A pick-list file: one entry per line, lines ending in CR, LF or CR LF,
// written back whole with CR LF after every entry. Text is UTF-8; a line that
// is not valid UTF-8 is read as Windows-1252 (what older editors wrote) and
// kept as its own bytes, so that nothing a user wrote by hand is lost when
// the list is rewritten.

#include <QHash>
#include <QStringList>

namespace qf {

class PickListFile {
public:
    explicit PickListFile(const QString& path = {}) : path_(path) {}
    void setPath(const QString& p) { path_ = p; }
    QString path() const { return path_; }
    bool exists() const;

    // The file's lines in file order; throws std::runtime_error when the
    // file exists but cannot be read ("Cannot open file %s").
    QStringList load();
    // Writes the entries whole (replacing the file at once); throws on failure.
    void save(const QStringList& entries);

    static QStringList splitLines(const QByteArray& bytes, QHash<QString, QByteArray>* raw = nullptr);

private:
    QString path_;
    QHash<QString, QByteArray> raw_;  // entries that were not valid UTF-8 -> their bytes
};

// True when no entry equals text, compared without regard to letter case.
// With a field size, entries compare as the field would store them, so that a
// long entry picked and stored cut is not learnt a second time.
bool isNewEntry(const QStringList& entries, const QString& text, int fieldSize = 0);

}  // namespace qf

namespace qf {
// The lines of a pick-list file in the program folder, for the tool windows.
QStringList loadPickList(const QString& folder, const QString& fileName);
}  // namespace qf
