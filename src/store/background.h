#pragma once
// Work that runs beside the window without anyone waiting for it (the
// background check, the day's backup, reading ahead the way back from a
// range) runs on threads that yield to the window's: on a machine with few
// cores, what the user asks for comes first.

namespace qf::background {

// Lowers the calling thread's scheduling priority (nice 10); harmless where
// the system refuses it.
void yieldToTheWindow();

}  // namespace qf::background
