#include "clock.h"

namespace qf::clock {

static QDate g_fixed;

QDate today() { return g_fixed.isValid() ? g_fixed : QDate::currentDate(); }
void setToday(const QDate& d) { g_fixed = d; }

}  // namespace qf::clock
