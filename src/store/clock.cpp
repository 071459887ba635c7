/*
 * Gives the current time from a moment set earlier plus the time elapsed since, or from the system
 * clock while no valid moment is set.
 */
#include "clock.h"

#include <QElapsedTimer>

namespace qf::clock {

namespace {
struct Set {
    QDateTime from;
    QElapsedTimer since;
};
Set g_set;
}  // namespace

QDateTime now()
{
    if (!g_set.from.isValid()) return QDateTime::currentDateTime();
    return g_set.from.addMSecs(g_set.since.elapsed());
}

QDate today() { return now().date(); }

void setNow(const QDateTime& t)
{
    g_set.from = t;
    g_set.since.start();
}

void setToday(const QDate& d) { setNow(d.isValid() ? QDateTime(d, QTime(12, 0)) : QDateTime()); }

}  // namespace qf::clock
