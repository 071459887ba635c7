/*
 * Exports a small expense ledger as CSV and QIF and compares the text, first in memory and then as
 * a file on disk. The filter set between the two formats narrows what the later exports write.
 */
#include <QFile>
#include <QFileInfo>

#include "exchange/exporter.h"
#include "fixture.h"
#include "query/querytools.h"

using namespace qf;

// Export writes the records as the ledger shows them, the same in any
// locale: CSV with every field, quoted where it must be; QIF with money out
// as negative.
TEST_F(DataModuleTest, ExportWritesTheRecordsAsShown)
{
    auto& d = start();
    Table* t = d.tblExpenses;
    seed::post(t, {.date = QDate(2026, 3, 1), .paidTo = "Corner, Market", .category = "Food", .amount = 1234.5,
                   .notes = "said \"thanks\"\nsecond line"});
    seed::post(t, {.date = QDate(2026, 3, 2), .paidTo = "Fuel Stop", .category = "Car", .amount = 40});
    // A German locale would write 1234,50, whose comma splits the CSV field. The default is
    // process-wide, so it is set again right after the export.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));  // no effect on files
    const QString all = QString::fromUtf8(exchange::csv(*t));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Records end with CR LF but the note holds a bare LF, so splitting on CR LF keeps it whole: a
    // header and two records.
    const QStringList lines = all.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("EDate,PaidTo,Catagory,EAmount,TypeOfPayment,Notes")) << lines[0].toStdString();
    EXPECT_TRUE(all.contains("2026-03-01,\"Corner, Market\",Food,1234.50,")) << all.toStdString();
    EXPECT_TRUE(all.contains("\"said \"\"thanks\"\"\nsecond line\"")) << all.toStdString();

    querytools::filterTable(d, Ledger::Expenses, "Car");
    const QString qif = QString::fromUtf8(exchange::qif(*t, Ledger::Expenses));
    EXPECT_EQ(qif, "!Type:Bank\nD03/02/2026\nT-40.00\nNCash\nPFuel Stop\nLCar\n^\n");

    const QString path = file("out.qif");
    EXPECT_EQ(exchange::exportTo(*t, Ledger::Expenses, path), 1);
    // Neither the group nor others may read the exported file.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), qif);
    EXPECT_THROW(exchange::exportTo(*t, Ledger::Expenses, file("no/such/folder/out.csv")), std::runtime_error);
}
