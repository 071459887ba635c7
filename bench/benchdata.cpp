#include "benchdata.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <random>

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
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    {
        TdmQVL dm(dir + QLatin1Char('/'));
        dm.dmQVLCreate();
    }
    sql::Connection c;
    c.open(dir + QStringLiteral("/expense.dat"), false);
    sql::Transaction t(c);
    sql::Statement ins(c, QStringLiteral("INSERT INTO records (EDate, PaidTo, Catagory, EAmount, TypeOfPayment, Notes, PIndex) VALUES (?,?,?,?,?,?,?)"));
    const QDate start(2016, 1, 1);
    std::mt19937 random(20261214);  // the same ledger on every machine
    std::uniform_int_distribution<int> day(0, 3649);
    for (int i = 0; i < n; ++i) {
        ins.reset();
        ins.bind(1, start.addDays(randomDates ? day(random) : i % 3650));
        ins.bind(2, QStringLiteral("Payee %1").arg(i % 500));
        ins.bind(3, QString::fromLatin1(kCats[i % 8]));
        ins.bind(4, double((i * 37) % 10000) / 100.0);
        ins.bind(5, QStringLiteral("Cash"));
        ins.bind(6, i % 10 == 0 ? QStringLiteral("receipt in the drawer") : QVariant());
        ins.bind(7, qint64(173 + i));
        ins.step();
    }
    tablefile::writeLastAutoInc(c, 173 + n - 1);
    t.commit();
    c.close();
    QFile f(done);
    f.open(QIODevice::WriteOnly);
    return dir + QLatin1Char('/');
}

}  // namespace qf::bench
