#pragma once
// The layout of one table file: a SQLite database holding the table
// "records", its indexes, and three small metadata tables with the field
// definitions, the index definitions and the table properties.

#include <QString>
#include <functional>
#include <vector>

#include "fields.h"
#include "sqlite_util.h"

namespace qf::tablefile {

inline constexpr int kFormatVersion = 1;  // PRAGMA user_version of our files
inline constexpr int kPageSize = 4096;
inline const QString kRecords = QStringLiteral("records");

// A table layout's numbered upgrade steps: steps[i] takes a file of layout
// version i + 1 to version i + 2 (its `userMajor` property). The layout's
// version is the number of steps plus one.
using LayoutStep = std::function<void(sql::Connection&, const QString& schema)>;
using LayoutSteps = std::vector<LayoutStep>;
inline int layoutVersion(const LayoutSteps& steps) { return int(steps.size()) + 1; }

// Column type declared in the file for a field; SQLite's affinity follows it
// (dates and strings TEXT, money REAL) and query results map it back.
QString declType(const FieldDef& f);
bool fieldFromDeclType(const QString& decl, FieldDef* f);

// Creates the file whole or not at all (built beside it, then renamed in),
// at the layout's latest version: the definition is version 1, and each
// step is made on it in the same transaction.
void create(const QString& path, const TableDef& def, const LayoutSteps& steps = {});
// Builds the table inside an open, empty database (the one `create` uses).
void createIn(sql::Connection& c, const TableDef& def, const QString& schema = QStringLiteral("main"));

// Reads the definition stored in the file; throws Corrupt when the file is
// not one of ours or is damaged, Version when it is newer than we read.
TableDef read(sql::Connection& c, const QString& schema = QStringLiteral("main"));

// Brings the file open on `c` up to the layout's version: each step in a
// transaction of its own, with the version it reaches, so that a file is
// always wholly at one version. A second program upgrading the same file
// meanwhile is waited for, and a step it already made is not made again.
// Throws Version for a file newer than the layout; a step that fails rolls
// back, leaving the file at the version it had reached.
void upgrade(sql::Connection& c, const LayoutSteps& steps, const QString& fileName);
void setLayoutVersion(sql::Connection& c, const QString& schema, int version);
// Opens a small table file of its own (the recurring records, the budgets)
// to read it, refusing one of a later layout than `steps` make.
void openToRead(sql::Connection& c, const QString& path, const LayoutSteps& steps);
// The message for a file of a layout newer than this program knows.
QString newerLayoutMessage(const QString& fileName, int fileVersion, int known);

// For a step that adds a field: the column and its definition, last. Like
// every step, it may find its work done (a file rebuilt by a repair at
// version 1 with the latest fields) and then does nothing.
void addField(sql::Connection& c, const QString& schema, const FieldDef& f);
// The layout a new file has: version 1 with every step made on it.
TableDef latestLayout(const TableDef& first, const LayoutSteps& steps);

void writeLastAutoInc(sql::Connection& c, qint64 v, const QString& schema = QStringLiteral("main"));
qint64 readLastAutoInc(sql::Connection& c, const QString& schema = QStringLiteral("main"));

// The ORDER BY text for an index of the definition (empty name = primary).
QString orderBy(const TableDef& def, const IndexDef* ix, const QString& alias = {});
QString columnList(const TableDef& def, bool storedOnly = true);

// Makes a rename durable: fsyncs the folder holding `path`.
void syncFolderOf(const QString& path);

// Write whole, then replace: builds a database under `path + suffix` and
// renames it onto `path`, so that at every moment `path` is either what it
// was or the finished new file. Whatever fails, the half-built file goes.
struct WholeWrite {
    QString suffix;                 // the name it is built under: ".creating", ".saving", ...
    QString failMessage;            // the error when it cannot be put in place; %1 is the path
    bool freshTable = true;         // our page size, a rollback journal, `build` in one transaction
    bool keepExisting = false;      // never replace a file already at `path`
    bool keepIfRenameFails = false; // the new file holds what exists nowhere else
    std::function<void()> beforeRename = {};  // last step before the rename (may throw)
};
void writeWhole(const QString& path, const WholeWrite& how, const std::function<void(sql::Connection&)>& build);
// The same, `fill` writing the file under its building name itself.
void writeWholeFile(const QString& path, const WholeWrite& how, const std::function<void(const QString& building)>& fill);

// Copies the bytes of a connection's main file as they lie into `to` (made
// anew), reading through the connection's own file handle (never a
// descriptor of our own: closing one would drop every POSIX lock this
// process holds on the file); with `stop`, gives up once it is set. The
// caller holds a read transaction on `src` (in rollback-journal mode no
// writer changes the file meanwhile) and syncs `to` after (syncFile), which
// need not keep writers waiting.
void copyThrough(sql::Connection& src, const QString& to, const std::atomic<bool>* stop = nullptr);
// Makes a file's content durable (fsync); throws when it cannot.
void syncFile(const QString& path);

// A table file's integrity check, then its record count and the total of a
// money column; throws when the check fails. full: SQLite's integrity_check
// (every index checked against the records too); otherwise its quick_check
// (every page and record sound), which is linear in the file's size.
// With `stop`, gives up (EngineError Interrupted) once it is set.
std::pair<qint64, double> checkedTally(const QString& path, const QString& moneyField, bool full = true,
                                       const std::atomic<bool>* stop = nullptr);

// After a crash: a table built whole beside `path` (a repair, a creation)
// and not yet renamed is put in place when `path` is gone and the new file is
// complete (the repair had already set the damaged original aside);
// otherwise it is dropped and `path` stays as it is. True when it was put in place.
bool finishInterrupted(const QString& path);

}  // namespace qf::tablefile
