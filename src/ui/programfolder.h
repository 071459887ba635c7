#pragma once
#include <QString>

namespace qf {

// The folder the program keeps its tables, pick lists and help file in,
// worked out once at start: the executable's folder, or the per-user data
// folder when the executable's folder cannot be written (a system install).
// Ends with a separator.
QString programFolder();
void setProgramFolder(const QString& folder);  // tests and start-up

}  // namespace qf
