// The program run from the command line: quillfen --export and --import.

#include <QProcess>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include "backup/backups.h"
#include "fulldisk.h"
#include "picklists/picklist.h"
#include "planning/recurring.h"
#include "security/passwordstore.h"
#include "store/sqlite_util.h"
#include "ui_fixture.h"
#include "window_test_main.h"

namespace {
struct Run {
    int code;
    QString out, err;
};

// Runs a copy of the program kept in `folder` (its program folder), with no
// terminal to ask anything on and no display at all, as a script on a
// server runs it. `fileBytes`: the most any file it writes may hold, as on a
// disk that is full.
Run quillfen(const QString& folder, const QStringList& args, rlim_t fileBytes = RLIM_INFINITY)
{
    const QString exe = folder + "/quillfen";
    if (!QFile::exists(exe)) QFile::copy(QStringLiteral(QUILLFEN_EXE), exe);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* display : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(display);
    env.insert("XDG_CONFIG_HOME", folder + "/settings");
    p.setProcessEnvironment(env);
    limitFileSize(p, fileBytes, true);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(exe, args);
    if (!p.waitForFinished(30000)) return {-1, {}, "did not end"};
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed(),
            QString::fromLocal8Bit(p.readAllStandardError())};
}
}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void exportWritesALedgerOrSaysWhyNot();
    void importStoresAStatementOnceOrNothing();
    void postDueStoresWhatHasFallenDueOnce();
};

void CommandLineTest::exportWritesALedgerOrSaysWhyNot()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("expenses.csv");
    Run r = quillfen(dir.path(), {"--export", "expenses", out});  // a first run sets the folder up
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, "0 records exported to " + out);
    {
        qf::sql::Connection c;
        c.open(dir.filePath("expense.dat"), false);
        c.exec("INSERT INTO records (EDate, PaidTo, Catagory, EAmount, TypeOfPayment, PIndex) "
               "VALUES ('2026-03-01', 'Corner Market', 'Food', 12.5, 'Cash', 173)");
    }
    r = quillfen(dir.path(), {"--export", "expenses", out});
    QCOMPARE(r.out, "1 records exported to " + out);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("2026-03-01,Corner Market,Food,12.50,Cash"));
    f.close();

    // What a spreadsheet would run as a formula is written as text; an
    // amount is written as stored, every decimal kept.
    {
        qf::sql::Connection c;
        c.open(dir.filePath("expense.dat"), false);
        c.exec("INSERT INTO records (EDate, PaidTo, Catagory, EAmount, TypeOfPayment, Notes, PIndex) "
               "VALUES ('2026-03-02', '=HYPERLINK(\"x\")', 'Food', 1.005, 'Cash', '+1 and more', 174)");
        for (int i = 0; i < 300; ++i)
            c.exec(QString("INSERT INTO records (EDate, PaidTo, Catagory, EAmount, TypeOfPayment, PIndex) "
                           "VALUES ('2026-04-01', 'Shop %1', 'Food', 2, 'Cash', %2)").arg(i).arg(175 + i));
    }
    r = quillfen(dir.path(), {"--export", "expenses", out});
    QCOMPARE(r.out, "302 records exported to " + out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    f.close();
    QVERIFY2(whole.contains("2026-03-02,\"'=HYPERLINK(\"\"x\"\")\",Food,1.005,Cash,\"'+1 and more\""), whole.left(400).constData());

    // A disk too full for the file: nothing is exported, the earlier file
    // stays as it was, and the exit says so.
    r = quillfen(dir.path(), {"--export", "expenses", out}, 4096);
    QVERIFY(r.code != 0);
    QVERIFY2(r.err.contains("Nothing was exported"), qPrintable(r.err));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), whole);
    f.close();
    QCOMPARE(QDir(dir.path()).entryList({"expenses.csv*"}), QStringList{"expenses.csv"});

    r = quillfen(dir.path(), {"--export", "groceries", out});
    QVERIFY(r.code != 0);
    QVERIFY2(r.err.contains("Unknown ledger \"groceries\""), qPrintable(r.err));

    // A password is set and there is no terminal to give it on: nothing is written.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
    qf::password::store("secret");
    QFile::remove(out);
    r = quillfen(dir.path(), {"--export", "expenses", out});
    QVERIFY(r.code != 0);
    QVERIFY2(r.err.contains("A password is set"), qPrintable(r.err));
    QVERIFY(!QFile::exists(out));
}

void CommandLineTest::importStoresAStatementOnceOrNothing()
{
    QTemporaryDir dir;
    const QString csv = dir.filePath("march.csv");
    auto write = [&](const QByteArray& text) {
        QFile f(csv);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("Date,Description,Amount\n03/14/2026,Corner Market,-12.50\n03/15/2026,Acme Payroll,900\n");
    const QStringList args{"--import", csv, "--to", "expenses", "--credits", "income", "--category", "Food"};
    Run r = quillfen(dir.path(), args);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, "2 records imported, 0 duplicates skipped");
    r = quillfen(dir.path(), args);
    QCOMPARE(r.out, "0 records imported, 2 duplicates skipped");
    QVERIFY(qf::PickListFile(dir.filePath("ECat.txt")).load().contains("Food"));

    // Any error: its message, a failing exit and nothing stored.
    write("Date,Description,Amount\n03/16/2026,Shop,-1\n03/17/2026,Shop,lots\n");
    r = quillfen(dir.path(), args);
    QVERIFY(r.code != 0);
    QVERIFY2(r.err.contains("Line 3: \"lots\" is not an amount."), qPrintable(r.err));
    write("Date,Description,Amount\n03/04/2026,Shop,-1\n");
    r = quillfen(dir.path(), args);
    QVERIFY(r.code != 0);
    QVERIFY2(r.err.contains("--dates"), qPrintable(r.err));
    r = quillfen(dir.path(), args + QStringList{"--dates", "dmy"});
    QCOMPARE(r.out, "1 records imported, 0 duplicates skipped");
    {  // read and let go: the program below must be able to write
        qf::sql::Connection c;
        c.open(dir.filePath("expense.dat"), false);
        qf::sql::Statement n(c, "SELECT count(*), min(EDate) FROM records");
        QVERIFY(n.step());
        QCOMPARE(n.columnInt64(0), 2);
        QCOMPARE(n.columnText(1), "2026-03-14");
        qf::sql::Statement d(c, "SELECT EDate FROM records WHERE PaidTo = 'Shop'");
        QVERIFY(d.step());
        QCOMPARE(d.columnText(0), "2026-04-03");
    }

    // Columns it does not know: refused, saying how to name them; named,
    // they are remembered for the next file with the same header.
    write("Valuta;Text;Betrag CHF\n13.03.2026;Baeckerei;-3,50\n");
    const QStringList swiss{"--import", csv, "--to", "expenses", "--category", "Food"};
    r = quillfen(dir.path(), swiss);
    QVERIFY(r.code != 0);
    QVERIFY2(r.err.contains("--columns date=1,payee=2,amount=3"), qPrintable(r.err));
    r = quillfen(dir.path(), swiss + QStringList{"--columns", "date=Valuta,payee=2,amount=Gewinn"});
    QVERIFY(r.code != 0);
    QVERIFY2(r.err.contains("no column \"Gewinn\"; its columns are: Valuta, Text, Betrag CHF"), qPrintable(r.err));
    r = quillfen(dir.path(), swiss + QStringList{"--columns", "date=Valuta,payee=2,amount=Betrag CHF", "--decimal", "comma"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(r.out, "1 records imported, 0 duplicates skipped");
    write("Valuta;Text;Betrag CHF\n14.03.2026;Metzgerei;-12,00\n");
    r = quillfen(dir.path(), swiss);
    QCOMPARE(r.out, "1 records imported, 0 duplicates skipped");
    // Money out with no category from the file or from before, and none given: how to give one.
    write("Date,Description,Amount\n03/20/2026,Newcomer,-1\n");
    r = quillfen(dir.path(), {"--import", csv, "--to", "expenses"});
    QVERIFY(r.code != 0);
    QVERIFY2(r.err.contains("Give one with --category NAME. Nothing was imported."), qPrintable(r.err));
    qf::sql::Connection c;
    c.open(dir.filePath("expense.dat"), false);
    qf::sql::Statement cut(c, "SELECT EAmount FROM records WHERE PaidTo = 'Metzgerei'");
    QVERIFY(cut.step());
    QCOMPARE(cut.columnDouble(0), 12.0);
}

void CommandLineTest::postDueStoresWhatHasFallenDueOnce()
{
    QTemporaryDir dir;
    Run r = quillfen(dir.path(), {"--post-due"});  // a first run sets the folder up
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, "0 recurring records posted");
    const QDate today = QDate::currentDate();
    qf::recurring::save(dir.path(), {.ledger = qf::Ledger::Expenses, .payee = "Landlord", .category = "Housing", .type = "Check",
                                     .amount = 950, .rule = {.every = 1, .unit = qf::recurring::Unit::Months, .day = today.day(),
                                                             .first = today.addMonths(-2)}});
    r = quillfen(dir.path(), {"--post-due"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, "3 recurring records posted");
    r = quillfen(dir.path(), {"--post-due"});
    QCOMPARE(r.out, "0 recurring records posted");
    qf::sql::Connection c;
    c.open(dir.filePath("expense.dat"), false, true);
    qf::sql::Statement n(c, "SELECT count(*), sum(EAmount) FROM records WHERE PaidTo = 'Landlord'");
    QVERIFY(n.step());
    QCOMPARE(n.columnInt64(0), 3);
    QCOMPARE(n.column(1).toDouble(), 2850.0);
    // The ledgers were backed up before the first post.
    QVERIFY(!QDir(qf::backups::folderOf(dir.path() + "/")).entryList({"expense*"}, QDir::Files).isEmpty());
}

QF_WINDOW_TEST_MAIN(CommandLineTest)
#include "test_commandline.moc"
