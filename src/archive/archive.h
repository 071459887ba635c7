#pragma once
// The year archive: closing out the year (each ledger copied into an
// archive table in a folder named after the year, checked, then emptied),
// and opening an archived table, or a ledger file, in place of its ledger.

#include <QString>
#include <functional>
#include <optional>

#include "store/longwork.h"
#include "store/qvldm.h"

namespace qf::archive {

// Moves every file (never a folder) matching source, a path whose last part
// is a pattern with * and ?, into the folder target, creating it when
// missing. A name already taken there gets a free one ("e2026 (2).dat");
// the file already there is left as it was. Throws when a move fails.
void MoveFiles(const QString& source, const QString& target);

// Closes out the year: steps 3 to 7 of the menu command. The files are
// copied, checked and emptied as `how` says (aside, telling how far); the
// ledgers are reopened in every case; an error is thrown after that.
void closeOutYear(TdmQVL& dm, int year, const LongWork& how = {});
QString closeOutMessage(int year);

// At start, before the ledgers open: a close-out a crash interrupted is
// finished (its archive was complete under its name: the ledger is emptied)
// or undone (a copy that never took its name is removed), so that every
// record is in exactly one of its ledger or one complete archive. Returns
// what the user is to be told.
QStringList finishInterruptedCloseOut(const QString& programFolder);

// For tests: called at each step ("copy", "check", "place", "empty", "move") of
// each ledger ("e", "i", "s"); may throw to simulate a failure there.
void setStepHook(std::function<void(const QString& step, const QString& letter)> hook);

// Which ledger a file's name part leads to (the six rules, in order).
struct Rule {
    int number;        // 1 to 6
    Ledger ledger;
    bool archive;      // rules 1 to 3
};
std::optional<Rule> ruleFor(const QString& fileName);

// Opens a chosen file in place of its ledger after every table and query
// was closed. Returns the rule that held, if any; throws when the file
// cannot be opened as that ledger.
std::optional<Rule> openTable(TdmQVL& dm, const QString& path);
void closeEverything(TdmQVL& dm);
// Opens the three ledgers' standard files, each in turn; throws the first
// failure once all were tried.
void openStandardLedgers(TdmQVL& dm);

}  // namespace qf::archive
