#pragma once
// The data side of the reports window: the report scratch table refilled
// with one record holding the current income and expense totals.

#include "store/qvldm.h"

namespace qf::reports {

// The reports window's preparation, in its order; throws at the first
// step that fails (the steps after it are skipped).
void prepareScratch(TdmQVL& dm);

}  // namespace qf::reports
