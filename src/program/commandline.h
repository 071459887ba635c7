#pragma once
// Quillfen without its window, for people who script their month:
//   quillfen --export expenses|income|savings FILE
// writes that ledger's records (CSV, or QIF by the extension) and prints one
// line; on any error it prints the reason and exits non-zero.

#include <QStringList>

namespace qf {

// True when the arguments ask for a command-line run.
bool wantsCommandLine(const QStringList& arguments);
// The run itself; returns the process's exit code.
int runCommandLine(const QStringList& arguments);

}  // namespace qf
