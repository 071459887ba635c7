#pragma once
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

#include "store/clock.h"
#include "store/qvldm.h"
#include "store/schemas.h"
#include "store/table.h"
#include "store/tablefile.h"
#include "seed.h"

using seed::addExpense;

// A ledger's layout as a new file has it: its first version and every step.
inline qf::TableDef latestLayoutOf(qf::Ledger l)
{
    return qf::tablefile::latestLayout(qf::facts(l).layout(), qf::facts(l).steps());
}

// Turns the event loop until the table holds its money per day (asked for
// by this), for at most 10 s; whether it does.
inline bool waitForDaySums(qf::Table* t)
{
    QElapsedTimer waited;
    waited.start();
    while (!t->wantDaySums() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return t->wantDaySums();
}

// A data module over a fresh, empty program folder, with labels captured.
struct Labels : qf::LedgerLabels {
    std::map<qf::Ledger, QString> recNo, mode;
    QStringList notices;
    void notice(const QString& t) override { notices << t; }
    void setRecNoText(qf::Ledger l, const QString& t) override { recNo[l] = t; }
    void setModeText(qf::Ledger l, const QString& t) override { mode[l] = t; }
};

class DataModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qf::clock::setToday(QDate(2026, 12, 13));
    }
    void TearDown() override
    {
        dm.reset();
        qf::clock::setToday({});
    }
    qf::TdmQVL& start()
    {
        dm = std::make_unique<qf::TdmQVL>(folder(), &labels);
        dm->dmQVLCreate();
        return *dm;
    }
    QString folder() const { return dir.path() + QLatin1Char('/'); }
    QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
    Labels labels;
    std::unique_ptr<qf::TdmQVL> dm;
};
