#pragma once
// The one source of "now" and "today" in the program, so that tests can set
// the clock: a set clock starts at the moment given and runs on from there,
// so that times still follow one another, and no test depends on the hour at
// which it happens to run.

#include <QDate>
#include <QDateTime>

namespace qf::clock {

QDateTime now();
QDate today();
// Sets the clock to a moment; an invalid one returns to the system clock.
void setNow(const QDateTime& t);
// Sets the clock to noon of a day; an invalid date returns to the system clock.
void setToday(const QDate& d);

}  // namespace qf::clock
