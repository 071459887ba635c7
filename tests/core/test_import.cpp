#include <QFile>
#include <ctime>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTemporaryDir>

#include "exchange/exporter.h"
#include "exchange/importer.h"
#include "exchange/statement.h"
#include "fixture.h"
#include "picklists/picklist.h"
#include "store/sqlite_util.h"

using namespace qf;
using namespace qf::exchange;

namespace {

// A bank's CSV: account lines above the header, a quoted comma, a quote
// and a line break inside fields, a check number, money in and out, and
// the same payroll line twice.
const char* kBankCsv =
    "Account,0011223344\r\n"
    "\r\n"
    "Date,Description,Amount,Category,Check Number,Memo\r\n"
    "03/01/2026,\"Corner Market, Inc.\",-42.10,Food,,weekly\r\n"
    "03/02/2026,Landlord,\"-1,200.00\",,1045,\r\n"
    "03/15/2026,Acme Payroll,2500.00,,,\r\n"
    "03/15/2026,Acme Payroll,2500.00,,,\r\n"
    "03/16/2026,\"Quote \"\"Co\"\"\",-5,Food,,\"two\nlines\"\r\n";

const char* kQif =
    "!Account\nNChecking\nTBank\n^\n"
    "!Type:Bank\n"
    "D3/ 1'26\nT-42.10\nPCorner Market\nLFood\nMWeekly shop\n^\n"
    "D03/02/2026\nT-1,200.00\nN1045\nPLandlord\nLHousing\n^\n"
    "D03/15/2026\nU2,500.00\nT2,500.00\nPAcme Payroll\nC*\n^\n";

const char* kOfx =
    "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\nCHARSET:1252\n"
    "COMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n"
    "<OFX>\n<SIGNONMSGSRSV1><SONRS><STATUS><CODE>0<SEVERITY>INFO</STATUS>\n"
    "<DTSERVER>20260305120000<LANGUAGE>ENG</SONRS></SIGNONMSGSRSV1>\n"
    "<BANKMSGSRSV1><STMTTRNRS><TRNUID>1<STATUS><CODE>0<SEVERITY>INFO</STATUS>\n"
    "<STMTRS><CURDEF>USD<BANKACCTFROM><BANKID>123456789<ACCTID>0011223344<ACCTTYPE>CHECKING</BANKACCTFROM>\n"
    "<BANKTRANLIST><DTSTART>20260301<DTEND>20260305\n"
    "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20260302<TRNAMT>-42.10<FITID>A1<NAME>Corner Market<MEMO>weekly shop</STMTTRN>\n"
    "<STMTTRN><TRNTYPE>CHECK<DTPOSTED>20260303<TRNAMT>-120.00<FITID>A2<CHECKNUM>1045<NAME>Landlord</STMTTRN>\n"
    "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20260303<TRNAMT>-4.50<FITID>A4<NAME>Cafe</STMTTRN>\n"
    "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20260303<TRNAMT>-4.50<FITID>A5<NAME>Cafe</STMTTRN>\n"
    "<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20260304<TRNAMT>1500.00<FITID>A3<NAME>Acme Payroll</STMTTRN>\n"
    "</BANKTRANLIST><LEDGERBAL><BALAMT>1337.90<DTASOF>20260305</LEDGERBAL></STMTRS></STMTTRNRS></BANKMSGSRSV1>\n"
    "</OFX>\n";

QString write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Every stored field but the record number, one text per record, sorted;
// money to the cent.
QStringList contents(Table* t)
{
    QStringList out;
    const int pindex = t->fieldIndex(QStringLiteral("PIndex"));
    for (int r = 0; r < t->recordCount(); ++r) {
        const QVector<QVariant> row = t->storedRow(r);
        QStringList cells;
        for (int i = 0; i < row.size(); ++i)
            if (i != pindex && !t->fields()[i].calculated)
                cells << (t->fields()[i].type == FieldType::Currency && !row[i].isNull() ? QString::number(row[i].toDouble(), 'f', 2)
                                                                                          : row[i].toString());
        out << cells.join(QLatin1Char('|'));
    }
    out.sort();
    return out;
}

}  // namespace

TEST(StatementAmounts, ReadAsBanksWriteThem)
{
    struct Case { const char* text; bool comma; std::optional<qint64> cents; };
    const Case cases[] = {
        {"-42.10", false, -4210}, {"1,234.56", false, 123456}, {"(7.00)", false, -700}, {"12.5-", false, -1250},
        {"$ 3", false, 300}, {"+.99", false, 99}, {"1.234,56", true, 123456}, {"-3,5", true, -350},
        {"0.125", false, 13}, {"abc", false, std::nullopt}, {"1.2.3", false, std::nullopt}, {"", false, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseAmount(QString::fromLatin1(c.text), c.comma), c.cents) << c.text;
}

// Each format gives the same lines: dates in the file's order, amounts in
// cents, payee, category, memo and check number as written.
TEST(StatementFormats, ReadEveryField)
{
    const Statement csv = parseCsv(kBankCsv);
    ASSERT_EQ(csv.lines.size(), 5);
    EXPECT_FALSE(csv.datesUnsure);  // the 15th decides: month first
    EXPECT_EQ(csv.lines[0].line, 4);
    EXPECT_EQ(csv.lines[0].payee, "Corner Market, Inc.");
    EXPECT_EQ(csv.lines[0].date, QDate(2026, 3, 1));
    EXPECT_EQ(csv.lines[1].cents, -120000);
    EXPECT_EQ(csv.lines[1].number, "1045");
    EXPECT_EQ(csv.lines[2].cents, 250000);
    EXPECT_EQ(csv.lines[4].payee, "Quote \"Co\"");
    EXPECT_EQ(csv.lines[4].memo, "two\nlines");

    const Statement qif = parseQif(kQif);
    ASSERT_EQ(qif.lines.size(), 3);
    EXPECT_EQ(qif.lines[0].date, QDate(2026, 3, 1));
    EXPECT_EQ(qif.lines[0].memo, "Weekly shop");
    EXPECT_EQ(qif.lines[1].cents, -120000);
    EXPECT_EQ(qif.lines[1].category, "Housing");
    EXPECT_EQ(qif.lines[2].cents, 250000);

    QTemporaryDir dir;
    const Statement ofx = readStatement(write(dir.filePath("march.qfx"), kOfx));
    ASSERT_EQ(ofx.lines.size(), 5);
    EXPECT_EQ(ofx.lines[0].date, QDate(2026, 3, 2));
    EXPECT_EQ(ofx.lines[0].cents, -4210);
    EXPECT_EQ(ofx.lines[0].payee, "Corner Market");
    EXPECT_EQ(ofx.lines[0].memo, "weekly shop");
    EXPECT_EQ(ofx.lines[1].number, "1045");
    EXPECT_EQ(ofx.lines[4].cents, 150000);
    EXPECT_TRUE(ofx.lines[4].id.endsWith(":A3"));

    // European: semicolons, day first, decimal commas, Debit and Credit.
    const Statement eu = parseCsv("Date;Payee;Debit;Credit\n15.03.2026;B\xc3\xa4" "ckerei;3,50;\n16.03.2026;Arbeitgeber;;1.234,56\n");
    ASSERT_EQ(eu.lines.size(), 2);
    EXPECT_EQ(eu.lines[0].date, QDate(2026, 3, 15));
    EXPECT_EQ(eu.lines[0].payee, QString::fromUtf8("B\xc3\xa4" "ckerei"));
    EXPECT_EQ(eu.lines[0].cents, -350);
    EXPECT_EQ(eu.lines[1].cents, 123456);

    // Dates that read either way: the reader says so, and takes the order it is given.
    const QByteArray unsure = "Date,Payee,Amount\n03/04/2026,Shop,-1\n";
    EXPECT_TRUE(parseCsv(unsure).datesUnsure);
    EXPECT_EQ(parseCsv(unsure, DateOrder::DayFirst).lines[0].date, QDate(2026, 4, 3));
    EXPECT_EQ(parseCsv(unsure, DateOrder::MonthFirst).lines[0].date, QDate(2026, 3, 4));
}

// A statement longer than the library reads quickly at once is read in
// parts: every line, in order, with its account.
TEST(StatementFormats, ALongOfxStatementIsReadWhole)
{
    QByteArray ofx = kOfx;
    const qsizetype at = ofx.indexOf("</BANKTRANLIST>");
    QByteArray lines;
    for (int i = 0; i < 4500; ++i)
        lines += "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20260305<TRNAMT>-" + QByteArray::number(i + 1) + ".00<FITID>L" +
                 QByteArray::number(i) + "<NAME>Shop</STMTTRN>\n";
    ofx.insert(at, lines);
    QTemporaryDir dir;
    const Statement s = readStatement(write(dir.filePath("year.ofx"), ofx));
    ASSERT_EQ(s.lines.size(), 4505);
    EXPECT_EQ(s.lines[0].payee, "Corner Market");
    EXPECT_EQ(s.lines[5].cents, -100);
    EXPECT_EQ(s.lines[4504].cents, -450000);
    EXPECT_EQ(s.lines[4504].id, s.lines[0].id.section(':', 0, 0) + ":L4499");
}

// A file that cannot be read says which line and why.
TEST(StatementFormats, FaultsNameTheLine)
{
    struct Case { QByteArray text; bool qif; int line; const char* why; };
    const Case cases[] = {
        {"Date,Payee,Amount\n03/01/2026,Shop,-1\n03/02/2026,Shop,abc\n", false, 3, "\"abc\" is not an amount"},
        {"Date,Payee,Amount\n03/01/2026,Shop,-1\n02/30/2026,Shop,-2\n", false, 3, "is not a date"},
        {"Date,Payee,Amount\n13/01/2026,Shop,-1\n01/13/2026,Shop,-2\n", false, 3, "mix day-first and month-first"},
        {"Date,Payee,Amount\n03/01/2026,\"Shop,-1\n", false, 2, "never closed"},
        {"Payee,Amount\nShop,-1\n", false, 0, "columns (Payee, Amount) are not ones the importer knows"},
        {"!Type:Bank\nD03/01/2026\nT-1\n^\nD03/02/2026\nXoops\n^\n", true, 6, "is not a QIF line"},
        {"!Type:Bank\nD03/01/2026\nPShop\n^\n", true, 2, "no amount"},
    };
    for (const Case& c : cases) {
        try {
            c.qif ? parseQif(c.text) : parseCsv(c.text);
            ADD_FAILURE() << "read: " << c.text.constData();
        } catch (const StatementError& e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromLatin1(c.why))) << e.what();
        }
    }
    QTemporaryDir dir;
    EXPECT_THROW(readStatement(write(dir.filePath("bad.ofx"), "not a statement")), StatementError);
    // A file with no transaction in it is no success of nothing: it is refused, saying so.
    for (const char* empty : {"Date,Payee,Amount\n", "!Type:Bank\n"}) {
        try {
            readStatement(write(dir.filePath(QString(empty).startsWith('!') ? "empty.qif" : "empty.csv"), empty));
            ADD_FAILURE() << "read: " << empty;
        } catch (const StatementError& e) {
            EXPECT_STREQ(e.what(), "No transaction was found in this file.");
        }
    }
}

// What the household ledgers cannot hold is never stored as something it is
// not: an investment account's transactions and a QIF opening balance are
// left out and named, and a file of nothing else is refused, saying why.
TEST(StatementFormats, WhatTheLedgersCannotHoldIsLeftOutAndTold)
{
    const QByteArray ofxHead = QByteArray(kOfx).left(QByteArray(kOfx).indexOf("<BANKMSGSRSV1>"));
    const QByteArray investment =
        "<INVSTMTMSGSRSV1><INVSTMTTRNRS><TRNUID>2<STATUS><CODE>0<SEVERITY>INFO</STATUS>\n"
        "<INVSTMTRS><DTASOF>20260305<CURDEF>USD<INVACCTFROM><BROKERID>broker.example<ACCTID>77</INVACCTFROM>\n"
        "<INVTRANLIST><DTSTART>20260301<DTEND>20260305\n"
        "<SELLMF><INVSELL><INVTRAN><FITID>S1<DTTRADE>20260303</INVTRAN><SECID><UNIQUEID>123456789<UNIQUEIDTYPE>CUSIP</SECID>"
        "<UNITS>-10<UNITPRICE>50<TOTAL>500<SUBACCTSEC>CASH<SUBACCTFUND>CASH</INVSELL><SELLTYPE>SELL</SELLMF>\n"
        "<INVBANKTRAN><STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20260304<TRNAMT>12.00<FITID>D1<NAME>Dividend</STMTTRN><SUBACCTFUND>CASH</INVBANKTRAN>\n"
        "</INVTRANLIST></INVSTMTRS></INVSTMTTRNRS></INVSTMTMSGSRSV1>\n";
    const QByteArray bank = QByteArray(kOfx).mid(QByteArray(kOfx).indexOf("<BANKMSGSRSV1>"));
    QTemporaryDir dir;
    struct Case { const char* name; QByteArray text; int lines; const char* said; };
    const Case cases[] = {
        {"invest.ofx", ofxHead + investment + "</OFX>\n", -1, "investment transactions"},
        {"both.ofx", ofxHead + investment + bank, 5, "investment transactions"},
        {"invest.qif", "!Type:Invst\nD03/03/2026\nNSell\nYFund\nT500.00\n^\n", -1, "investment account"},
        {"opening.qif", "!Type:Bank\nD03/01/2026\nT1000.00\nPOpening Balance\nL[Checking]\n^\nD03/02/2026\nT-5\nPShop\n^\n", 1,
         "the opening balance"},
    };
    for (const Case& c : cases) {
        const QString path = write(dir.filePath(c.name), c.text);
        try {
            const Statement st = readStatement(path);
            EXPECT_EQ(st.lines.size(), c.lines) << c.name;
            EXPECT_TRUE(st.leftOut.join(' ').contains(c.said)) << c.name << ": " << st.leftOut.join(" | ").toStdString();
        } catch (const StatementError& e) {
            EXPECT_EQ(c.lines, -1) << c.name << ": " << e.what();
            EXPECT_TRUE(QString(e.what()).startsWith("Nothing in this file can be imported")) << e.what();
            EXPECT_TRUE(QString(e.what()).contains(c.said)) << e.what();
        }
    }
}

// Bank CSVs as banks write them: the sign from a Debit/Credit or Af/Bij
// column, payee and check number by their own names in several languages,
// a balance line without an amount passed over.
TEST(StatementFormats, BankCsvLayoutsReadAsMeant)
{
    struct Case { const char* bank; const char* text; const char* want; };
    const Case cases[] = {
        {"type column", "Date,Description,Amount,Transaction Type\n03/01/2026,Shop,12.50,Debit\n03/02/2026,Employer,100,Credit\n",
         "Shop -1250 | Employer 10000"},
        {"Dutch", "Datum;Naam / Omschrijving;Af Bij;Bedrag (EUR);Mededelingen\n13-03-2026;Bakker;Af;12,50;brood\n14-03-2026;Werkgever;Bij;1.000,00;salaris\n",
         "Bakker -1250 brood | Werkgever 100000 salaris"},
        {"details first", "Details,Posting Date,Description,Amount,Type,Balance,Check or Slip #\n"
                          "DEBIT,03/01/2026,CORNER MARKET,-12.50,DEBIT_CARD,100.00,\nCHECK,03/02/2026,CHECK 1045,-300.00,CHECK_PAID,50.00,1045\n",
         "CORNER MARKET -1250 | CHECK 1045 -30000 #1045"},
        {"German", "Buchungstag;Verwendungszweck;Beguenstigter/Zahlungspflichtiger;Betrag\n13.03.2026;Miete;Vermieter;-800,00\n",
         "Vermieter -80000 Miete"},
        {"balance line", "Date,Description,Amount\n,Beginning balance as of 03/01/2026,\n03/02/2026,Shop,-5\n", "Shop -500"},
    };
    for (const Case& c : cases) {
        QStringList got;
        try {
            for (const StatementLine& l : parseCsv(c.text).lines)
                got << (QStringList{l.payee, QString::number(l.cents)} + (l.memo.isEmpty() ? QStringList() : QStringList{l.memo})
                        + (l.number.isEmpty() ? QStringList() : QStringList{"#" + l.number})).join(' ');
        } catch (const StatementError& e) {
            got << QString("refused: ") + e.what();
        }
        EXPECT_EQ(got.join(" | ").toStdString(), c.want) << c.bank;
    }
}

// Columns the reader does not know, or a file with no header at all: it
// says so with the header it found, and reads as the user names them.
TEST(StatementFormats, ChosenColumnsReadAnyLayout)
{
    struct Case { const char* name; QByteArray text; const char* header; const char* columns; const char* want; };
    const Case cases[] = {
        {"unknown names", "Kontoauszug 03/2026\n\nValuta;Text;Belastung;Gutschrift CHF\n13.03.2026;Baeckerei;3,50;\n14.03.2026;Lohn;;1.200,00\n",
         "Valuta|Text|Belastung|Gutschrift CHF", "date=0;payee=1;debit=2;credit=3;order=dmy", "13.3 Baeckerei -350 | 14.3 Lohn 120000"},
        {"no header", "2026-03-13,-3.50,Bakery\n2026-03-14,-1.00,Shop\n", "Column 1|Column 2|Column 3", "date=0;payee=2;amount=1",
         "13.3 Bakery -350 | 14.3 Shop -100"},
        {"decimal mark given", "Datum;Omschrijving;Waarde\n13-03-2026;Bakker;-1.000\n", "Datum|Omschrijving|Waarde",
         "date=0;payee=1;amount=2;comma=1", "13.3 Bakker -100000"},
    };
    for (const Case& c : cases) {
        try {
            parseCsv(c.text);
            ADD_FAILURE() << c.name << ": read without columns";
        } catch (const UnknownColumns& e) {
            EXPECT_EQ(e.header().join('|').toStdString(), c.header) << c.name;
        }
        QTemporaryDir dir;
        const QString path = write(dir.filePath("statement.csv"), c.text);
        EXPECT_EQ(csvHeaderOf(path).join('|').toStdString(), c.header) << c.name;
        const auto columns = CsvColumns::fromText(c.columns);
        ASSERT_TRUE(columns) << c.name;
        EXPECT_EQ(columns->toText().toStdString(), c.columns) << c.name;
        QStringList got;
        for (const StatementLine& l : readStatement(path, DateOrder::Unknown, {}, columns).lines)
            got << QStringLiteral("%1.%2 %3 %4").arg(l.date.day()).arg(l.date.month()).arg(l.payee).arg(l.cents);
        EXPECT_EQ(got.join(" | ").toStdString(), c.want) << c.name;
    }
    // From the command line: by name or number; a column the file lacks is named.
    const QStringList header{"Valuta", "Text", "Betrag"};
    EXPECT_EQ(CsvColumns::fromArguments("date=valuta,payee=2,amount=Betrag", header).toText(), "date=0;payee=1;amount=2");
    EXPECT_THROW(CsvColumns::fromArguments("date=1,amount=Saldo", header), std::invalid_argument);
    EXPECT_THROW(CsvColumns::fromArguments("date=1,payee=2", header), std::invalid_argument);  // no amount
    EXPECT_THROW(CsvColumns::fromArguments("when=1,amount=3", header), std::invalid_argument);
}

// An OFX date is the bank's own day, whatever this computer's zone: a
// midnight in New Zealand is still that day in Honolulu.
TEST(StatementFormats, OfxDatesAreTheBanksOwnDay)
{
    QByteArray text = kOfx;
    text.replace("<DTPOSTED>20260302<", "<DTPOSTED>20260302000000[+12:NZST]<");
    text.replace("<DTPOSTED>20260304<", "<DTPOSTED>20260304235900[-10:HST]<");
    QTemporaryDir dir;
    const QString path = write(dir.filePath("far.ofx"), text);
    const QByteArray zone = qgetenv("TZ");
    for (const char* tz : {"Pacific/Honolulu", "Pacific/Auckland", "UTC"}) {
        qputenv("TZ", tz);
        ::tzset();
        const Statement st = readStatement(path);
        ASSERT_EQ(st.lines.size(), 5);
        EXPECT_EQ(st.lines[0].date, QDate(2026, 3, 2)) << tz;
        EXPECT_EQ(st.lines[4].date, QDate(2026, 3, 4)) << tz;
    }
    if (zone.isNull()) qunsetenv("TZ");
    else qputenv("TZ", zone);
    ::tzset();
}

// Lines end with CR LF, LF or a CR alone, as the program that wrote the file chose.
TEST(StatementFormats, EveryLineEndEndsALine)
{
    for (const char* end : {"\r\n", "\n", "\r"}) {
        const QByteArray text = QByteArray("Date,Payee,Amount") + end + "03/01/2026,A,-1" + end + "03/02/2026,B,-2" + end
                                + "03/03/2026,\"C" + end + "D\",-3" + end + "03/04/2026,E,4" + end;
        const Statement s = parseCsv(text);
        ASSERT_EQ(s.lines.size(), 4) << QByteArray(end).toHex().constData();
        EXPECT_EQ(s.lines[3].cents, 400);
        EXPECT_EQ(s.lines[2].payee.left(1), "C");
    }
}

// UTF-16 (told by its byte-order mark) reads as the same text; a QIF's
// lines may end with a CR alone.
TEST(StatementFormats, UnicodeAndOldMacFilesRead)
{
    auto utf16 = [](const QByteArray& utf8, bool little) {
        const QString text = QString::fromUtf8(utf8);
        QByteArray out = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (QChar c : text) {
            const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
            out.append(little ? lo : hi).append(little ? hi : lo);
        }
        return out;
    };
    const QByteArray csv = "Date;Empf\xc3\xa4" "nger;Betrag\r\n13.03.2026;B\xc3\xa4" "ckerei;-3,50\r\n";
    QTemporaryDir dir;
    struct Case { const char* name; QByteArray bytes; };
    const Case cases[] = {
        {"le.csv", utf16(csv, true)},
        {"be.csv", utf16(csv, false)},
        {"le.qif", utf16("!Type:Bank\r\nD13.03.2026\r\nT-3,50\r\nPB\xc3\xa4" "ckerei\r\n^\r\n", true)},
        {"mac.qif", "!Type:Bank\rD13.03.2026\rT-3,50\rPB\xc3\xa4" "ckerei\r^\r"},
        {"le.ofx", utf16(QByteArray(kOfx).replace("Corner Market", "B\xc3\xa4" "ckerei"), true)},
    };
    for (const Case& c : cases) {
        try {
            const Statement st = readStatement(write(dir.filePath(c.name), c.bytes));
            ASSERT_FALSE(st.lines.isEmpty()) << c.name;
            EXPECT_EQ(st.lines[0].payee, QString::fromUtf8("B\xc3\xa4" "ckerei")) << c.name;
            EXPECT_TRUE(st.lines[0].cents == -350 || st.lines[0].cents == -4210) << c.name;
        } catch (const StatementError& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }
}

// A QIF split purchase is one line per category, the rest (when the splits
// do not add up to the whole) under the record's own category.
TEST(StatementFormats, QifSplitsAreOneLineEach)
{
    const Statement s = parseQif("!Type:Bank\nD03/05/2026\nT-100.00\nPMegastore\nLMisc\nMreceipt 7\n"
                                 "SFood\n$-60.00\nSHome\nEcurtains\n$-30.00\n^\n"
                                 "D03/06/2026\nT-10.00\nPCafe\nSFood\n$-4.00\nSFun\n$-6.00\n^\n");
    QStringList got;
    for (const StatementLine& l : s.lines)
        got << QStringLiteral("%1 %2 %3 %4 %5").arg(l.date.day()).arg(l.payee, l.category).arg(l.cents).arg(QString(l.memo).replace('\n', '/'));
    EXPECT_EQ(got.join(" | ").toStdString(),
              "5 Megastore Food -6000 receipt 7 | 5 Megastore Home -3000 curtains/receipt 7 | 5 Megastore Misc -1000 receipt 7 | "
              "6 Cafe Food -400  | 6 Cafe Fun -600 ");
}

// A statement cut short is refused with the line where it ends, unless
// every record in it is whole; then it is read and the user is told.
TEST(StatementFormats, CutShortFilesAreRefusedOrTold)
{
    const QByteArray ofx = kOfx;
    const qsizetype inside = ofx.indexOf("<TRNAMT>-4.50");
    const qsizetype afterThird = ofx.indexOf("</STMTTRN>", inside) + 11;
    QByteArray unclosed = "!Type:Bank\n";
    for (int i = 1; i <= 20; ++i) unclosed += "D03/" + QByteArray::number(i) + "/2026\nT-" + QByteArray::number(i) + "\nPShop\n";
    struct Case { const char* name; QByteArray text; int lines; const char* said; int line; };
    const Case cases[] = {
        {"cut.ofx", ofx.left(inside + 5), -1, "ends inside a transaction (2 of 3 are whole)", 19},
        {"tagless.ofx", ofx.left(afterThird), 3, "ends before its closing tags, but each of its 3 transactions is whole", 0},
        {"unclosed.qif", unclosed, -1, "second date before its end", 5},
        {"lastopen.qif", "!Type:Bank\nD03/01/2026\nT-1\n^\nD03/02/2026\nT-2\nPShop\n", 2, "line 5) is not closed by a ^ line", 0},
        {"cut.qif", "!Type:Bank\nD03/01/2026\nT-1\n^\nD03/02/2026\nPSh", -1, "ends inside a record that has no amount", 5},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        try {
            const Statement st = readStatement(write(dir.filePath(c.name), c.text));
            EXPECT_EQ(st.lines.size(), c.lines) << c.name;
            EXPECT_TRUE(st.warnings.join(' ').contains(c.said)) << c.name << ": " << st.warnings.join(" | ").toStdString();
        } catch (const StatementError& e) {
            EXPECT_EQ(c.lines, -1) << c.name << ": " << e.what();
            EXPECT_EQ(e.line(), c.line) << c.name << ": " << e.what();
            EXPECT_TRUE(QString(e.what()).contains(c.said)) << c.name << ": " << e.what();
        }
    }
    // Far larger than any statement: refused before it is read.
    QFile huge(dir.filePath("huge.csv"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(kLargestStatement + 1));  // sparse: no room taken
    huge.close();
    try {
        readStatement(huge.fileName());
        ADD_FAILURE() << "a 100 MB file was read";
    } catch (const StatementError& e) {
        EXPECT_TRUE(QString(e.what()).contains("far larger than any bank statement")) << e.what();
    }
}

// The plan stores each line where its money goes, cuts long texts (keeping
// them whole in the notes), and unticks duplicates; storing it twice adds
// nothing; new payees and categories join the pick lists.
TEST_F(DataModuleTest, ImportingTwiceStoresOnce)
{
    auto& d = start();
    seed::post(d.tblExpenses, {.date = QDate(2026, 3, 16), .paidTo = "Quote \"Co\"", .category = "Food", .amount = 5});
    const LedgerPaths paths = ledgerPaths(d);
    const ImportChoices how{.debits = true, .credits = Credits::Income, .category = "Housing", .type = "Credit"};

    Plan p = plan(parseCsv(kBankCsv), how, paths);
    ASSERT_EQ(p.rows.size(), 5);
    const PlannedRecord& rent = p.rows[1];
    EXPECT_EQ(rent.ledger, Ledger::Expenses);
    EXPECT_EQ(rent.values.value("Catagory").toString(), "Housing");
    EXPECT_EQ(rent.values.value("TypeOfPayment").toString(), "Check");
    EXPECT_EQ(rent.values.value("EAmount").toDouble(), 1200.0);
    EXPECT_TRUE(rent.values.value("Notes").toString().contains("1045"));
    EXPECT_EQ(p.rows[0].values.value("TypeOfPayment").toString(), "Credit");
    EXPECT_EQ(p.rows[2].ledger, Ledger::Income);
    EXPECT_EQ(p.rows[2].values.value("ITotNetAmt").toDouble(), 2500.0);
    // Two equal lines of one file are two records; a line the ledger holds is not.
    EXPECT_TRUE(p.rows[3].tick);
    EXPECT_EQ(p.rows[4].duplicate, "Already in the ledger");
    EXPECT_FALSE(p.rows[4].tick);

    const ImportResult r = commit(p, paths);
    EXPECT_EQ(summary(r), "4 records imported, 1 duplicates skipped");
    learnPickLists(p, folder());
    showImported(d);
    EXPECT_EQ(d.tblExpenses->recordCount(), 3);
    EXPECT_EQ(d.tblIncome->recordCount(), 2);
    EXPECT_TRUE(PickListFile(folder() + "PdToItms.txt").load().contains("Corner Market, Inc."));
    EXPECT_TRUE(PickListFile(folder() + "ECat.txt").load().contains("Housing"));
    EXPECT_TRUE(PickListFile(folder() + "IncSrc.txt").load().contains("Acme Payroll"));

    EXPECT_EQ(summary(commit(plan(parseCsv(kBankCsv), how, paths), paths)), "0 records imported, 5 duplicates skipped");

    // Each ledger record answers for one line only, and a check number
    // that differs is another check: 1045 is held, 1046 and the second 2500
    // of the same day are new; a card's check number 0 is no check.
    const Plan more = plan(parseCsv("Date,Description,Amount,Check Number\n"
                                    "03/02/2026,Landlord,-1200.00,1046\n"
                                    "03/02/2026,Landlord,-1200.00,1045\n"
                                    "03/15/2026,Acme Payroll,2500.00,\n"
                                    "03/15/2026,Acme Payroll,2500.00,\n"
                                    "03/15/2026,Acme Payroll,2500.00,\n"
                                    "03/20/2026,Card,-3.00,0\n"),
                           how, paths);
    QStringList got;
    for (const PlannedRecord& row : more.rows) got << (row.tick ? "new" : row.duplicate);
    EXPECT_EQ(got.join(',').toStdString(), "new,Already in the ledger,Already in the ledger,Already in the ledger,new,new");
    EXPECT_EQ(more.rows[5].values.value("TypeOfPayment").toString(), "Credit");

    // A bank's ids: two equal coffees are two records; once imported, an id
    // is not imported again.
    const QString qfx = write(file("march.qfx"), kOfx);
    const Plan o = plan(readStatement(qfx), how, paths);
    EXPECT_TRUE(o.rows[2].tick && o.rows[3].tick);
    EXPECT_EQ(summary(commit(o, paths)), "5 records imported, 0 duplicates skipped");
    const Plan again = plan(readStatement(qfx), how, paths);
    for (const PlannedRecord& row : again.rows) EXPECT_EQ(row.duplicate, "Imported before");
    showImported(d);
    EXPECT_EQ(d.tblExpenses->recordCount(), 7);
    EXPECT_EQ(d.tblIncome->recordCount(), 3);

    // The same purchase as another file names it: the same day and amount
    // under another payee is a possible duplicate, unticked, naming the
    // ledger's record; a sure match has first claim on a record.
    QStringList judged;
    for (const char* rows : {"03/01/2026,CORNER MKT #12,-42.10\n",
                             "03/01/2026,CORNER MKT #12,-42.10\n03/01/2026,\"Corner Market, Inc.\",-42.10\n03/01/2026,Other,-42.10\n"})
        for (const PlannedRecord& row : plan(parseCsv(QByteArray("Date,Description,Amount\n") + rows), how, paths).rows)
            judged << (row.tick ? "new" : row.duplicate);
    EXPECT_EQ(judged.join(',').toStdString(), "Possibly \"Corner Market, Inc.\" (Food) in the ledger,new,Already in the ledger,new");

    // Credits left out; no category and no default is refused.
    const Plan outOnly = plan(parseQif(kQif), {.credits = Credits::Skip, .category = {}}, paths);
    EXPECT_EQ(outOnly.rows.size(), 2);
    EXPECT_EQ(outOnly.leftOut, 1);
    EXPECT_THROW(plan(parseCsv("Date,Description,Amount\n03/05/2026,Newcomer,-5\n"), {.category = ""}, paths), StatementError);
    // A payee known from before brings its latest category: the landlord's
    // 1045 went under Housing; the window may leave the rest to be chosen.
    const Plan habits = plan(parseCsv("Date,Description,Amount\n04/02/2026,LANDLORD,-1200\n04/05/2026,Newcomer,-5\n"),
                             {.category = "", .uncategorised = true}, paths);
    EXPECT_EQ(habits.rows[0].values.value("Catagory").toString(), "Housing");
    EXPECT_TRUE(habits.rows[1].values.value("Catagory").isNull());
    EXPECT_EQ(uncategorised(habits), 1);
    EXPECT_THROW(commit(habits, paths), std::runtime_error);
    // Money into savings: the statement's category is no institution; the notes keep it.
    const Plan saved = plan(parseCsv("Date,Description,Amount,Category\n03/05/2026,Transfer,50,Rainy day\n"),
                            {.credits = Credits::Savings, .category = "Food"}, paths);
    ASSERT_EQ(saved.rows.size(), 1);
    EXPECT_TRUE(saved.rows[0].values.value("SInstitution").isNull());
    EXPECT_EQ(saved.rows[0].values.value("SNotes").toString(), "Rainy day");

    // Too long for the field: cut at a character boundary, whole in the notes.
    const QString longName = QString(24, 'x') + QString::fromUtf8("\xf0\x9f\x98\x80") + "tail";
    const Plan cut = plan(parseCsv(("Date,Payee,Amount\n03/20/2026," + longName + ",-1\n").toUtf8()), how, paths);
    EXPECT_EQ(cut.rows[0].values.value("PaidTo").toString(), QString(24, 'x'));
    EXPECT_TRUE(cut.rows[0].values.value("Notes").toString().contains(longName));
}

// Stopped or failing part-way, an import stores nothing in any ledger.
TEST_F(DataModuleTest, AnInterruptedImportChangesNothing)
{
    auto& d = start();
    seed::post(d.tblExpenses, {.date = QDate(2026, 1, 5), .paidTo = "Kept", .amount = 9});
    const LedgerPaths paths = ledgerPaths(d);
    QByteArray big = "Date,Payee,Amount\n";
    for (int i = 0; i < 2000; ++i) big += "03/01/2026,Payee " + QByteArray::number(i) + "," + (i % 2 ? "-" : "") + "1.00\n";
    const Plan p = plan(parseCsv(big), {.credits = Credits::Savings, .category = "Misc"}, paths);
    const auto before = d.tblExpenses->countAndTotal("EAmount");
    const ImportResult stopped = commit(p, paths, [](int done, int total) { return done < total / 2; });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.imported, 0);
    EXPECT_THROW(commit(p, paths, [](int done, int) -> bool {
                     if (done > 1000) throw std::runtime_error("disk full");
                     return true;
                 }),
                 std::runtime_error);
    showImported(d);
    EXPECT_EQ(d.tblExpenses->countAndTotal("EAmount"), before);
    EXPECT_EQ(d.tblSavings->recordCount(), 0);
    EXPECT_EQ(summary(commit(p, paths)), "2000 records imported, 0 duplicates skipped");
    showImported(d);
    EXPECT_EQ(d.tblSavings->recordCount(), 1000);
}

// What is exported imports into empty ledgers as the same records: CSV
// keeps every field of all three ledgers, QIF every field of an expense.
TEST_F(DataModuleTest, ExportThenImportRoundTrips)
{
    auto& d = start();
    seed::post(d.tblExpenses, {.date = QDate(2026, 3, 1), .paidTo = "Corner, Market", .category = "Food", .amount = 1234.5,
                               .type = "Check", .notes = "said \"thanks\""});
    seed::post(d.tblExpenses, {.date = QDate(2026, 3, 1), .paidTo = "Corner, Market", .category = "Food", .amount = 1234.5,
                               .type = "Check", .notes = "said \"thanks\""});
    seed::post(d.tblExpenses, {.date = QDate(2026, 3, 2), .paidTo = "Fuel", .category = "Car", .amount = 0.1, .type = "Credit"});
    // Written so that no spreadsheet runs it, read back as typed.
    seed::post(d.tblExpenses, {.date = QDate(2026, 3, 2), .paidTo = "=1+1", .category = "-Misc", .amount = 2.5, .notes = "@home"});
    seed::post(d.tblIncome, {.date = QDate(2026, 3, 3), .source = "Acme", .gross = 2000.01, .fedTax = 312.4});
    Table* s = d.tblSavings;
    s->insert();
    s->setValue("SDate", QDate(2026, 3, 4));
    s->setValue("SSource", "Pay, part");
    s->setValue("SAmount", 100.0);
    s->setValue("SToaltAmt", 1100.0);
    s->setValue("SInstitution", "Credit Union");
    s->setValue("SInterestRate", 3);
    s->setValue("SNotes", "two\nlines");
    s->post();

    QTemporaryDir other;
    TdmQVL empty(other.path() + "/");
    empty.dmQVLCreate();
    const LedgerPaths to = ledgerPaths(empty);
    for (Ledger l : kLedgers) {
        const QString path = file(QStringLiteral("out%1.csv").arg(int(l)));
        exportTo(*d.ledger(l).table, l, path);
        const Statement st = readStatement(path);
        ASSERT_EQ(st.ledgerFile, l);
        EXPECT_EQ(commit(plan(st, {}, to), to).imported, d.ledger(l).table->recordCount());
    }
    showImported(empty);
    for (Ledger l : kLedgers)
        EXPECT_EQ(contents(empty.ledger(l).table).join('\n').toStdString(), contents(d.ledger(l).table).join('\n').toStdString());

    QTemporaryDir third;
    TdmQVL viaQif(third.path() + "/");
    viaQif.dmQVLCreate();
    const QString qifPath = file("out.qif");
    exportTo(*d.tblExpenses, Ledger::Expenses, qifPath);
    Plan q = plan(readStatement(qifPath), {}, ledgerPaths(viaQif));
    for (PlannedRecord& r : q.rows) r.tick = true;  // the two equal records are both wanted
    commit(q, ledgerPaths(viaQif));
    showImported(viaQif);
    EXPECT_EQ(contents(viaQif.tblExpenses).join('\n').toStdString(), contents(d.tblExpenses).join('\n').toStdString());
}

// Killed at random moments while importing into two ledgers at once, the
// ledgers are always sound and hold whole imports only: each import's
// expenses and its income together, or neither.
// An export writes the rows as the tab shows them: in record order (read
// in one pass), in reverse, by another index, and only those a filter or
// range shows.
TEST_F(DataModuleTest, ExportWritesTheRowsAsShown)
{
    auto& d = start();
    const char* payees[] = {"Delta", "Alpha", "Echo", "Bravo", "Charlie"};
    for (int i = 0; i < 5; ++i)
        seed::post(d.tblExpenses, {.date = QDate(2026, 3, 5 - i), .paidTo = payees[i], .category = i % 2 ? "Car" : "Food", .amount = 1.0 + i});
    Table* t = d.tblExpenses;
    auto shown = [&] {  // the payees as the tab shows them, row by row
        QStringList out;
        const int f = t->fieldIndex("PaidTo");
        for (int pos = 0; pos < t->recordCount(); ++pos) out << t->storedRow(pos)[f].toString();
        return out.join(' ');
    };
    auto exported = [&] {
        QStringList out;
        const QList<QByteArray> lines = csv(*t).split('\n');
        for (int i = 1; i < lines.size(); ++i)
            if (!lines[i].trimmed().isEmpty()) out << QString::fromUtf8(lines[i].split(',')[1]);
        return out.join(' ');
    };
    struct View { const char* index; const char* filter; bool range; };
    const View views[] = {{"", nullptr, false}, {"PmtTo", nullptr, false}, {"fbedate", nullptr, true}, {"", "Car", false}};
    for (const View& v : views) {
        t->setIndexName(v.index);
        if (v.range) t->setRange(QDate(2026, 3, 2), QDate(2026, 3, 4));
        if (v.filter) {
            t->setFilter("Catagory", v.filter);
            t->setFiltered(true);
        }
        EXPECT_EQ(exported().toStdString(), shown().toStdString()) << v.index << (v.filter ? v.filter : "");
        EXPECT_FALSE(shown().isEmpty());
        t->setFiltered(false);
    }
}

TEST_F(DataModuleTest, AKilledImportLeavesWholeImportsOnly)
{
    { start(); dm.reset(); }
    QRandomGenerator rng(20261214);
    qint64 reported = -1;
    for (int run = 0; run < 10; ++run) {
        QProcess p;
        p.start(CRASH_WRITER, {dir.path(), "import"});
        ASSERT_TRUE(p.waitForStarted());
        // Killed at a random moment once the run's first import is stored,
        // however slowly a loaded machine gets there: every run adds one.
        while (!p.canReadLine() && p.state() == QProcess::Running) p.waitForReadyRead(1000);
        QThread::msleep(rng.bounded(0, 750));
        p.kill();
        p.waitForFinished();
        for (const QByteArray& l : p.readAllStandardOutput().split('\n'))
            if (!l.isEmpty()) reported = qMax(reported, l.toLongLong());
        qint64 rows[2] = {0, 0};
        const char* files[2] = {"expense.dat", "income.dat"};
        for (int i = 0; i < 2; ++i) {
            qf::sql::Connection c;
            c.open(file(files[i]), false);  // a hot journal is rolled back here
            qf::sql::Statement ic(c, "PRAGMA integrity_check");
            ASSERT_TRUE(ic.step());
            ASSERT_EQ(ic.columnText(0), "ok") << files[i] << " run " << run;
            qf::sql::Statement n(c, "SELECT count(*) FROM records");
            n.step();
            rows[i] = n.columnInt64(0);
        }
        EXPECT_EQ(rows[0] % 1800, 0) << "run " << run;
        EXPECT_EQ(rows[0] / 1800, rows[1] / 200) << "run " << run;
        EXPECT_EQ(rows[1] % 200, 0) << "run " << run;
        EXPECT_GE(rows[1] / 200, reported + 1) << "run " << run;  // every import reported done is there
        if (qEnvironmentVariableIsSet("QF_SHOW_KILLS")) std::printf("run %d: %lld imports\n", run, (long long)rows[1] / 200);
    }
    EXPECT_GE(reported, 5);  // the kills came while imports were going on
}
