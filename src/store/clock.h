#pragma once
// The one source of "today" in the program, so that tests can set the date.

#include <QDate>

namespace qf::clock {

QDate today();
void setToday(const QDate& d);  // an invalid date returns to the system clock

}  // namespace qf::clock
