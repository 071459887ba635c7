// Posts expenses into the ledger in the given folder until killed, printing
// each record's key once its post (and so its commit) has returned.
// With "closeout STEP LETTER": closes out the year and dies at that step.
// With "repair STEP": opens the (damaged) ledgers and dies at that step of
// the repair.
// With "backups": backs up the ledgers one after another until killed,
// printing each backup's name once it is made.
// With "open": opens the ledgers (upgrading an earlier layout) and prints
// "open" or "closed" for each of income, expenses and savings.
// With "postdue DATE": posts every recurring record due by DATE and prints
// how many it stored (exit status 1 and the error when it could not).
// With "trywrite FILE": changes a record of FILE at once, waiting for no
// lock: prints "written", or "busy" when another holds the file.
// With "import": imports statements of 2,000 lines (1,800 expenses, 200
// income) one after another until killed, printing each one's number once
// its commit has returned.

#include <QCoreApplication>
#include <QDate>
#include <QSettings>
#include <cstdio>

#include <unistd.h>

#include "archive/archive.h"
#include "backup/backups.h"
#include "exchange/importer.h"
#include "planning/recurring.h"
#include "store/qvldm.h"
#include "store/repair.h"
#include "store/sqlite_util.h"

namespace {
// What the data module tells the user goes to the standard error.
struct ToStderr : qf::LedgerLabels {
    void notice(const QString& t) override { std::fprintf(stderr, "%s\n", qPrintable(t)); }
    void setRecNoText(qf::Ledger, const QString&) override {}
    void setModeText(qf::Ledger, const QString&) override {}
};
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromLocal8Bit(argv[1]) + QStringLiteral("/settings"));
    if (argc >= 4 && QByteArray(argv[2]) == "repair") {
        const QString stepName = QString::fromLocal8Bit(argv[3]);
        qf::repair::setStepHook([stepName](const QString& s) {
            if (s == stepName) ::_exit(9);
        });
    }
    if (argc >= 4 && QByteArray(argv[2]) == "trywrite") {
        try {
            qf::sql::Connection c;
            c.open(QString::fromLocal8Bit(argv[3]), false);
            c.exec(QStringLiteral("PRAGMA busy_timeout = 0"));
            c.exec(QStringLiteral("UPDATE records SET rowid = rowid WHERE rowid = (SELECT min(rowid) FROM records)"));
            std::printf("written\n");
        } catch (const std::exception&) {
            std::printf("busy\n");
        }
        return 0;
    }
    ToStderr labels;
    qf::TdmQVL dm(QString::fromLocal8Bit(argv[1]) + QLatin1Char('/'), &labels);
    dm.dmQVLCreate();
    if (argc >= 4 && QByteArray(argv[2]) == "postdue") {
        const QDate today = QDate::fromString(QString::fromLatin1(argv[3]), Qt::ISODate);
        try {
            qf::PerLedger<QString> paths;
            for (qf::Ledger l : qf::kLedgers) paths[l] = dm.ledger(l).table->fullPath();
            const auto due = qf::recurring::dueBy(qf::recurring::load(dm.programFolder()), today);
            std::printf("%d\n", qf::recurring::settle(dm.programFolder(), paths, due, {}));
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    if (argc >= 3 && QByteArray(argv[2]) == "open") {
        QStringList states;
        for (qf::Ledger l : qf::kLedgers) states << (dm.ledger(l).table->active() ? QStringLiteral("open") : QStringLiteral("closed"));
        std::printf("%s\n", qPrintable(states.join(QLatin1Char(' '))));
        return 0;
    }
    if (argc >= 5 && QByteArray(argv[2]) == "closeout") {
        const QString stepName = QString::fromLocal8Bit(argv[3]), letter = QString::fromLocal8Bit(argv[4]);
        qf::archive::setStepHook([&](const QString& s, const QString& l) {
            if (s == stepName && l == letter) ::_exit(9);  // as a kill would: nothing runs after
        });
        qf::archive::closeOutYear(dm, 2026);
        return 0;
    }
    if (argc >= 3 && QByteArray(argv[2]) == "backups") {
        for (int k = 0;; ++k)
            for (qf::Ledger l : qf::kLedgers) {
                const auto& d = dm.ledger(l);
                const auto b = qf::backups::make(dm.programFolder(), d.table->fullPath(), d.checkField,
                                                 QDateTime(QDate(2026, 12, 13), QTime(0, 0).addSecs(k)));
                std::printf("%s\n", qPrintable(b.path));
                std::fflush(stdout);
            }
    }
    if (argc >= 3 && QByteArray(argv[2]) == "import") {
        const qf::exchange::LedgerPaths paths = qf::exchange::ledgerPaths(dm);
        const qf::exchange::ImportChoices how{.debits = true, .credits = qf::exchange::Credits::Income, .category = QStringLiteral("Food"), .type = QStringLiteral("Cash")};
        // Numbered on from the imports already stored, so that each run adds new ones
        // (new amounts too: the same day and amount would be a possible duplicate).
        for (int k = dm.tblIncome->recordCount() / 200;; ++k) {
            QByteArray csv = "Date,Payee,Amount\n";
            for (int i = 0; i < 2000; ++i)
                csv += "03/" + QByteArray::number(1 + i % 28) + "/2026,P" + QByteArray::number(k) + "-" + QByteArray::number(i) + "," +
                       (i % 10 == 0 ? "" : "-") + QByteArray::number((k * 2000 + i + 1) / 100.0, 'f', 2) + "\n";
            const auto plan = qf::exchange::plan(qf::exchange::parseCsv(csv), how, paths);
            qf::exchange::commit(plan, paths);
            std::printf("%d\n", k);
            std::fflush(stdout);
        }
    }
    qf::Table* t = dm.tblExpenses;
    for (int i = 0;; ++i) {
        t->insert();
        t->setValue(QStringLiteral("PaidTo"), QStringLiteral("Payee %1").arg(i));
        t->setValue(QStringLiteral("Catagory"), QStringLiteral("Food"));
        t->setValue(QStringLiteral("EAmount"), 1.0 + i);
        t->setValue(QStringLiteral("TypeOfPayment"), QStringLiteral("Cash"));
        t->setValue(QStringLiteral("Notes"), QString(i % 5 == 0 ? 5000 : 20, QLatin1Char('n')));
        t->post();
        std::printf("%lld\n", t->value(QStringLiteral("PIndex")).toLongLong());
        std::fflush(stdout);
        if (i % 7 == 3) {  // deletes and edits are commits too
            t->first();
            t->edit();
            t->setValue(QStringLiteral("Notes"), QStringLiteral("edited"));
            t->post();
        }
    }
}
