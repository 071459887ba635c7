/*
 * Builds a ledger folder for each size and date order on first request, and returns the existing
 * one afterwards. The tables are created first, then the expenses are written straight to their
 * file, and an empty marker file goes in last.
 */
#include "benchdata.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <random>

#include "seed.h"
#include "store/qvldm.h"
#include "store/sqlite_util.h"
#include "store/tablefile.h"

namespace qf::bench {

const char* const kCats[8] = {"Food", "Car", "Home", "Fun", "Health", "Gifts", "Travel", "Utilities"};

QString folderFor(int n, bool randomDates)
{
    const QString base = qEnvironmentVariable("QF_BENCH_DIR", QStringLiteral("/tmp/quillfen-bench"));
    const QString dir = QStringLiteral("%1/%2%3").arg(base).arg(n).arg(randomDates ? QStringLiteral("-random") : QString());
    const QString done = dir + QStringLiteral("/.complete");
    if (QFileInfo::exists(done)) return dir + QLatin1Char('/');
    // Without the marker an earlier run may have stopped halfway, so its leftovers are cleared and
    // generation starts over.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    {
        TdmQVL dm(dir + QLatin1Char('/'));
        dm.dmQVLCreate();
    }
    const QDate start(2016, 1, 1);
    std::mt19937 random(20261214);  // the same ledger on every machine
    std::uniform_int_distribution<int> day(0, 3649);
    seed::writeExpenses(dir + QStringLiteral("/expense.dat"), n, [&](qint64 i) -> std::optional<seed::RawExpense> {
        // In date order, record 3650 wraps to 2016-01-01. Record 271 costs 0.27, since 271 * 37 =
        // 10027 leaves 27 cents.
        return seed::RawExpense{.key = 173 + i, .date = start.addDays(randomDates ? day(random) : int(i % 3650)),
                                .amount = double((i * 37) % 10000) / 100.0, .category = QString::fromLatin1(kCats[i % 8]),
                                .paidTo = QStringLiteral("Payee %1").arg(i % 500),
                                .notes = i % 10 == 0 ? QStringLiteral("receipt in the drawer") : QVariant()};
    });
    QFile f(done);
    f.open(QIODevice::WriteOnly);
    return dir + QLatin1Char('/');
}

}  // namespace qf::bench
