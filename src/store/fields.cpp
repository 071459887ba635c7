#include "fields.h"

namespace qf {

int TableDef::fieldIndex(const QString& name) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const IndexDef* TableDef::primary() const
{
    for (const auto& ix : indexes)
        if (ix.options & ixPrimary)
            return &ix;
    return nullptr;
}

const IndexDef* TableDef::index(const QString& name) const
{
    if (name.isEmpty())
        return primary();
    for (const auto& ix : indexes)
        if (!(ix.options & ixPrimary) && ix.name.compare(name, Qt::CaseInsensitive) == 0)
            return &ix;
    return nullptr;
}

static const char* const kTypeNames[] = {"date", "string", "currency", "memo", "integer", "autoinc"};

QString fieldTypeName(FieldType t)
{
    return QString::fromLatin1(kTypeNames[static_cast<int>(t)]);
}

bool fieldTypeFromName(const QString& s, FieldType* out)
{
    for (int i = 0; i < 6; ++i)
        if (s == QLatin1String(kTypeNames[i])) {
            *out = static_cast<FieldType>(i);
            return true;
        }
    return false;
}

QString cutToSize(const QString& text, int size)
{
    if (size <= 0 || text.size() <= size) return text;
    int n = size;
    if (text.at(n - 1).isHighSurrogate()) --n;  // both halves of a pair go, or neither
    // A character with combining marks after it (e and an accent) is one
    // character: it goes whole, or not at all.
    while (n > 0 && n < text.size() && text.at(n).isMark()) --n;
    return text.left(n);
}

}  // namespace qf
