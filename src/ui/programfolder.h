#pragma once
#include <QString>

namespace qf {

// The folder the program keeps its tables and pick lists in, worked out once
// at start: the executable's folder, or the per-user data folder when the
// executable's folder cannot be written and holds no ledgers (a system-wide
// install). Ends with a separator.
QString programFolder();
QString chooseProgramFolder(const QString& exeDir, const QString& perUserDir);
// The help file: beside the executable, or in its install's data folder.
QString helpFile();
void setProgramFolder(const QString& folder);  // tests and start-up

}  // namespace qf
