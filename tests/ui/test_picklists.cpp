/*
 * Checks how the combo boxes on the ledger tabs learn new entries and keep them in text files, one
 * entry a line. A test may lay down a file first; it then starts the main window, types into a box
 * through the fixture and compares the file's raw bytes, so that line ends, order and encoding all
 * count. The record's own field is checked apart from the list, because the two can rightly
 * differ.
 */
#include <QFile>

#include "ui/dbcontrols.h"
#include "ui_fixture.h"
#include "window_test_main.h"

using qf::DBNavigator;

class PickListTest : public QObject {
    Q_OBJECT
private slots:
    void firstDepartureCreatesTheFileAndLearnsWithoutCase();
    void sortedBoxRewritesAHandMadeFileSorted();
    void unsortedBoxAppends();
    void unwritableFolderGivesTheMessage();
    void longAndWindowsEntriesAreLearntOnceAndShownAsWritten();
};

void PickListTest::firstDepartureCreatesTheFileAndLearnsWithoutCase()
{
    UiFixture f;
    auto* m = f.start();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    f.nav("dbnExpenses", DBNavigator::Insert);
    f.focus(m->dbcbECatagory);
    QCOMPARE(m->dbcbECatagory->count(), 0);  // no file yet: an empty list
    QVERIFY(!QFile::exists(f.file("ECat.txt")));
    f.type(m->dbcbECatagory, "Groceries");
    QCOMPARE(f.bytes("ECat.txt"), QByteArray("Groceries\r\n"));
    f.type(m->dbcbECatagory, "groceries");  // already known, whatever its case
    QCOMPARE(f.bytes("ECat.txt"), QByteArray("Groceries\r\n"));
    // The record keeps the spelling just typed, while the list keeps the one it learnt first.
    QCOMPARE(qf::dmQVL->tblExpenses->value("Catagory").toString(), QStringLiteral("groceries"));
    f.type(m->dbcbEPaidTo, "");  // leaving an empty box still writes the file
    QVERIFY(QFile::exists(f.file("PdToItms.txt")));
    QCOMPARE(QFile(f.file("PdToItms.txt")).size(), 0);
    QCOMPARE(f.prompts.shown, QStringList());
}

void PickListTest::sortedBoxRewritesAHandMadeFileSorted()
{
    UiFixture f;
    {
        // The inner block closes the file, and so flushes it, before the program starts and reads
        // it.
        QFile h(f.file("ECat.txt"));
        QVERIFY(h.open(QIODevice::WriteOnly));
        // Bare line feeds, a blank line and no line end after the last entry: all of it must be
        // read.
        h.write("pear\nApple\n\nbanana");
    }
    auto* m = f.start();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    f.focus(m->dbcbECatagory);
    QCOMPARE(m->dbcbECatagory->entries(), QStringList({"", "Apple", "banana", "pear"}));
    f.type(m->dbcbECatagory, "Cherry");
    // The blank line is an entry too and sorts first. Case is ignored in the order: by character
    // code Cherry would come before banana. The rewrite gives each line a CR LF end.
    QCOMPARE(f.bytes("ECat.txt"), QByteArray("\r\nApple\r\nbanana\r\nCherry\r\npear\r\n"));
    f.nav("dbnExpenses", DBNavigator::Cancel);
}

void PickListTest::unsortedBoxAppends()
{
    UiFixture f;
    {
        QFile h(f.file("IncSrc.txt"));
        QVERIFY(h.open(QIODevice::WriteOnly));
        h.write("Zeta Corp\r\nAcme\r\n");
    }
    auto* m = f.start();
    f.nav("dbnIncome", DBNavigator::Insert);
    f.type(m->dbcbIncSource, "Bonus");
    // This box keeps the order of its file, so Zeta Corp stays ahead of Acme and the new entry
    // goes last.
    QCOMPARE(f.bytes("IncSrc.txt"), QByteArray("Zeta Corp\r\nAcme\r\nBonus\r\n"));
}

void PickListTest::unwritableFolderGivesTheMessage()
{
    UiFixture f;
    auto* m = f.start();
    // A pick-list file that cannot be written (here its name is taken by a folder).
    QVERIFY(QDir(f.dir.path()).mkdir("SInst.txt"));
    m->PageControl1->setCurrentWidget(m->tsSavings);
    f.nav("dbnSavings", DBNavigator::Insert);
    f.type(m->dbcbSInstitution, "First Bank");
    // The failed write costs one message and nothing more: the checks below find the value in the
    // box and in the record.
    QCOMPARE(f.prompts.shown, QStringList({"message: A needed text file is missing, see ERRORS in Help file"}));
    QVERIFY(m->dbcbSInstitution->entries().contains("First Bank"));  // offered until the next reload
    QCOMPARE(qf::dmQVL->tblSavings->value("SInstitution").toString(), QStringLiteral("First Bank"));
}

void PickListTest::longAndWindowsEntriesAreLearntOnceAndShownAsWritten()
{
    UiFixture f;
    const QByteArray file = "Household cleaning supplies\r\nMacy\x92s\r\n";  // 0x92: a curly apostrophe
    {
        QFile h(f.file("ECat.txt"));
        QVERIFY(h.open(QIODevice::WriteOnly));
        h.write(file);
    }
    auto* m = f.start();
    m->PageControl1->setCurrentWidget(m->tsExpenses);
    f.nav("dbnExpenses", DBNavigator::Insert);
    f.focus(m->dbcbECatagory);
    QVERIFY(m->dbcbECatagory->entries().contains(QString::fromUtf8("Macy\u2019s")));
    // Picking the long entry stores it cut to the field (20 characters); the
    // cut copy is not learnt beside it.
    f.type(m->dbcbECatagory, "Household cleaning supplies");
    QCOMPARE(qf::dmQVL->tblExpenses->value("Catagory").toString(), QStringLiteral("Household cleaning s"));
    // The file is unchanged to the byte, so the 0x92 was not rewritten in another encoding either.
    QCOMPARE(f.bytes("ECat.txt"), file);
    // A new long value is learnt once, as stored.
    f.type(m->dbcbECatagory, "Garden tools and seeds for spring");
    f.type(m->dbcbECatagory, "Garden tools and seeds for spring");
    // The first 20 characters are kept, ending in "see". The file was rewritten to put them first,
    // and the old lines came through with their bytes intact.
    QCOMPARE(f.bytes("ECat.txt"), "Garden tools and see\r\n" + file);  // the box is sorted
    f.nav("dbnExpenses", DBNavigator::Cancel);
}

QF_WINDOW_TEST_MAIN(PickListTest)

#include "test_picklists.moc"
