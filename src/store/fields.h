#pragma once
// Field, index and table definitions shared by the engine layer and its callers.

#include <QList>
#include <QString>

namespace qf {

enum class FieldType { Date, String, Currency, Memo, Integer, AutoInc };

struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;          // strings only
    bool required = false;
    bool calculated = false;  // computed per record, never stored
    int since = 1;            // the layout version that added it: a file of an earlier one reads it as empty
};

enum IndexOption : unsigned {
    ixPrimary = 1,
    ixUnique = 2,
    ixDescending = 4,
    ixCaseInsensitive = 8,
};

struct IndexDef {
    QString name;  // empty for the primary index
    QString field;
    unsigned options = 0;
    bool fullCompression = true;
};

struct TableProps {
    int languageId = 0;
    int sortId = 0;
    int userMajor = 1;        // the version of the table's layout, which upgrade steps raise
    int userMinor = 0;
    int memoBlockSize = 512;
    qint64 lastAutoInc = 0;
    QString description;
};

struct TableDef {
    QList<FieldDef> fields;
    QList<IndexDef> indexes;
    TableProps props;

    int fieldIndex(const QString& name) const;
    const IndexDef* index(const QString& name) const;  // "" finds the primary
    const IndexDef* primary() const;
};

QString fieldTypeName(FieldType t);
// Text cut to at most `size` characters of storage (0: no limit), never
// in the middle of a character.
QString cutToSize(const QString& text, int size);
bool fieldTypeFromName(const QString& s, FieldType* out);

}  // namespace qf
