#pragma once
// Quillfen without its window, for people who script their month:
//   quillfen --export expenses|income|savings FILE
// writes that ledger's records (CSV, or QIF by the extension);
//   quillfen --import FILE --to expenses|income|savings [--credits income|savings|skip]
//            [--category NAME] [--type Cash|Check|Credit] [--dates mdy|dmy]
// imports a statement as the Import window does, duplicates left out;
//   quillfen --post-due
// posts every recurring record that has fallen due. Each
// prints one line; on any error it prints the reason, changes nothing and
// exits non-zero.

#include <QStringList>

namespace qf {

// True when the arguments ask for a command-line run.
bool wantsCommandLine(const QStringList& arguments);
// The run itself; returns the process's exit code.
int runCommandLine(const QStringList& arguments);

}  // namespace qf
