/*
 * Builds the table definitions of the three ledgers and of one small scratch table as plain
 * values, afresh on each call, so a caller may alter its copy freely. Small helpers turn literals
 * into fields and indexes, and an index finds its field by name alone, so both strings must change
 * together. The same definitions feed the lists of declared fields, while the upgrade steps lead
 * to the one function here that touches a database.
 */
#include "schemas.h"

namespace qf::schemas {

namespace {
FieldDef date(const char* n, bool req = false) { return {QString::fromLatin1(n), FieldType::Date, 0, req}; }
FieldDef str(const char* n, int size, bool req = false) { return {QString::fromLatin1(n), FieldType::String, size, req}; }
FieldDef money(const char* n, bool req = false) { return {QString::fromLatin1(n), FieldType::Currency, 0, req}; }
FieldDef memo(const char* n) { return {QString::fromLatin1(n), FieldType::Memo}; }
FieldDef integer(const char* n) { return {QString::fromLatin1(n), FieldType::Integer}; }
FieldDef autoinc(const char* n) { return {QString::fromLatin1(n), FieldType::AutoInc}; }
IndexDef ix(const char* name, const char* field, unsigned opts, bool full = true)
{
    return {QString::fromLatin1(name), QString::fromLatin1(field), opts, full};
}
}  // namespace

TableDef income()
{
    TableDef d;
    // The order matters: stored values are read back in definition order, so a field moved here
    // would pair old values with the wrong names.
    d.fields = {date("IDate", true), str("ISource", 20), money("IGAmount"), money("ISSTax"),
                money("IMEDTax"), money("IFEDTax"), money("IStateTax"), money("ILocalTax"),
                money("IOtherDed"), money("ITotDed"), money("ITotNetAmt"), memo("INotes"),
                autoinc("PIndex")};
    d.indexes = {ix("", "PIndex", ixPrimary | ixUnique | ixDescending),
                 ix("fbdate", "IDate", 0),
                 ix("fbisource", "ISource", ixCaseInsensitive),
                 ix("fbigamt", "IGAmount", ixCaseInsensitive)};
    d.props.languageId = 0;
    d.props.lastAutoInc = 48;
    return d;
}

TableDef expense()
{
    TableDef d;
    // Five of the seven fields are required; Notes and the auto-increment key are not.
    d.fields = {date("EDate", true), str("PaidTo", 25, true), str("Catagory", 20, true),
                money("EAmount", true), str("TypeOfPayment", 6, true), memo("Notes"), autoinc("PIndex")};
    d.indexes = {ix("", "PIndex", ixPrimary | ixUnique | ixDescending | ixCaseInsensitive),
                 ix("PmtTo", "PaidTo", ixCaseInsensitive),
                 ix("Cat", "Catagory", ixCaseInsensitive),
                 ix("fbedate", "EDate", 0),
                 ix("tyopmt", "TypeOfPayment", ixCaseInsensitive),
                 ix("eeamt", "EAmount", 0)};
    d.props.languageId = 0;
    d.props.lastAutoInc = 172;
    return d;
}

TableDef saving()
{
    TableDef d;
    d.fields = {date("SDate", true), str("SSource", 20), money("SAmount"), money("SToaltAmt"),
                str("SInstitution", 20), integer("SInterestRate"), memo("SNotes"), autoinc("PIndex")};
    d.indexes = {ix("", "PIndex", ixPrimary | ixUnique | ixDescending, false),
                 ix("fbsdate", "SDate", 0),
                 ix("fbsinst", "SInstitution", ixCaseInsensitive),
                 ix("fbssource", "SSource", ixCaseInsensitive),
                 ix("fbamt", "SAmount", 0),
                 ix("fbintrate", "SInterestRate", 0)};
    d.props.languageId = 1033;
    d.props.lastAutoInc = 12;
    return d;
}

TableDef tmpDat()
{
    TableDef d;
    d.fields = {autoinc("PKey"), money("IGAmount"), money("EAmount")};
    d.indexes = {ix("", "PKey", ixPrimary | ixUnique, false)};
    d.props.languageId = 0;
    d.props.lastAutoInc = 0;
    return d;
}

namespace {
// Goes through the public function so that an upgraded file and an import get the same table from
// one statement.
void importedIds(sql::Connection& c, const QString& schema) { createImportedIds(c, schema); }
}  // namespace

// One step in the list takes a file from version 1 to 2; a second one appended would reach 3.
tablefile::LayoutSteps incomeSteps() { return {importedIds}; }
tablefile::LayoutSteps expenseSteps() { return {importedIds}; }
tablefile::LayoutSteps savingSteps() { return {importedIds}; }

void createImportedIds(sql::Connection& c, const QString& schema)
{
    // An in-place import may have made the table already, so IF NOT EXISTS leaves it and its ids
    // alone. The primary key admits each id once. A schema name cannot be bound as a parameter,
    // hence the quoting.
    c.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1.qf_imported (id TEXT PRIMARY KEY) WITHOUT ROWID").arg(sql::quoteIdent(schema)));
}

QList<FieldDef> declaredIncome()
{
    // Works on a copy: the 13 stored fields plus two calculated ones make 15, and income() itself
    // stays without the two, which have no place in the file.
    QList<FieldDef> f = income().fields;
    f << FieldDef{QStringLiteral("CITotDed"), FieldType::Currency, 0, false, true}
      << FieldDef{QStringLiteral("CITotNetAmt"), FieldType::Currency, 0, false, true};
    return f;
}

QList<FieldDef> declaredExpense() { return expense().fields; }

}  // namespace qf::schemas
