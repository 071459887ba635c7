#include "qvldm.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QThread>
#include <cstdio>
#include <QTimer>

#include "background.h"
#include "clock.h"
#include "engine_error.h"
#include "ledgercheck.h"
#include "repair.h"
#include "schemas.h"
#include "sqlite_util.h"
#include "tablefile.h"

namespace qf {

TdmQVL* dmQVL = nullptr;

static PasswordHook g_passwordHook;

void setPasswordHook(PasswordHook hook) { g_passwordHook = std::move(hook); }

TdmQVL::TdmQVL(const QString& programFolder, LedgerLabels* labels, QObject* parent)
    : QObject(parent), folder_(programFolder), labels_(labels), stopChecks_(std::make_shared<CheckStop>())
{
    setObjectName(QStringLiteral("dmQVL"));
    DB1 = new Database(this, QStringLiteral("dnQVL"));
    DB1->beforeConnect = [this](Database& db) { DB1BeforeConnect(db); };

    auto table = [this](const char* name, const char* file) {
        auto* t = new Table(this, QString::fromLatin1(name));
        t->setDatabase(DB1);
        t->setTableName(QString::fromLatin1(file));
        return t;
    };
    // Each ledger's table: its file, the fields it requires, its layout's steps.
    auto ledgerTable = [&](const char* name, Ledger l) {
        Table* t = table(name, facts(l).file);
        if (facts(l).declared) t->setDeclaredFields(facts(l).declared());
        t->setLayoutSteps(facts(l).steps());
        if (facts(l).categoryField) t->keepDaySumsPer(QString::fromLatin1(facts(l).categoryField));
        t->setKeepList(true);  // a big ledger left unchanged opens without a read
        return t;
    };
    tblIncome = ledgerTable("tblIncome", Ledger::Income);
    tblIncome->onCalcFields = [this](Dataset& d) { tblIncomeCalcFields(d); };
    tblIncome->beforePost = [this](Dataset& d) { tblIncomeBeforePost(d); };
    tblIncome->onNewRecord = [this](Dataset& d) { tblIncomeNewRecord(d); };
    tblExpenses = ledgerTable("tblExpenses", Ledger::Expenses);
    tblExpenses->onNewRecord = [this](Dataset& d) { tblExpensesNewRecord(d); };
    tblSavings = ledgerTable("tblSavings", Ledger::Savings);
    tblTmpResults = table("tblTmpResults", "results.dat");
    tblTmpDat = table("tblTmpDat", "tmpDat.DAT");
    {
        QList<FieldDef> f = schemas::tmpDat().fields;
        f << FieldDef{QStringLiteral("cfImE"), FieldType::Currency, 0, false, true};
        tblTmpDat->setDeclaredFields(f);
        tblTmpDat->onCalcFields = [this](Dataset& d) { tblTmpDatCalcFields(d); };
    }
    layouts_.insert(tblTmpDat, schemas::tmpDat());

    dsIncome = makeSource("dsIncome", tblIncome);
    dsExpenses = makeSource("dsExpenses", tblExpenses);
    dsSavings = makeSource("dsSavings", tblSavings);
    dsTmpResults = makeSource("dsTmpResults", tblTmpResults);
    dsTmpDat = makeSource("dsTmpDat", tblTmpDat);

    const auto L = [](std::initializer_list<const char*> lines) {
        QStringList l;
        for (auto s : lines) l << QString::fromLatin1(s);
        return l;
    };
    // The running totals, kept change by change (KeptTotal).
    const auto kept = [this](const char* name, DataSource* master, const char* table, QStringList columns) {
        Query* q = makeQuery(name, master, {});
        q->setKeptTotal(QString::fromLatin1(table), KeptTotal{.columns = std::move(columns)});
        return q;
    };
    qIDedTot = kept("qIDedTot", dsIncome, "Income", {QStringLiteral("ITotDed")});
    qTNetAmt = kept("qTNetAmt", dsIncome, "Income", {QStringLiteral("ITotNetAmt")});
    qSumExp = kept("qSumExp", dsExpenses, "Expense", {QStringLiteral("EAmount")});
    qSavings = kept("qSavings", dsSavings, "saving", {QStringLiteral("SAmount")});
    qETmp = makeQuery("qETmp", dsExpenses, {});
    qETmp2 = makeQuery("qETmp2", dsExpenses, {});
    qEPdTo = makeQuery("qEPdTo", dsExpenses, {});
    qITmp = makeQuery("qITmp", dsIncome, {});
    qITmp2 = makeQuery("qITmp2", dsIncome, {});
    qSavTmp = makeQuery("qSavTmp", dsSavings, {});
    qTmpResults = kept("qTmpResults", dsTmpResults, "results", {QStringLiteral("SAmount")});
    qTmpEResults = kept("qTmpEResults", dsTmpResults, "results", {QStringLiteral("EAmount")});
    qTmpIResults = kept("qTmpIResults", dsTmpResults, "results", {QStringLiteral("ITotNetAmt"), QStringLiteral("ITotDed")});
    qRBI = makeQuery("qRBI", dsIncome, L({"SELECT ISource,", "SUM(IGAmount)", "FROM {income}", "GROUP BY ISource"}));
    qRBE = kept("qRBE", dsExpenses, "Expense", {QStringLiteral("EAmount")});
    qIG = makeQuery("qIG", dsIncome, L({"SELECT SUM(IGAmount) AS Total", "FROM {income}", "", ""}));
    qET = makeQuery("qET", nullptr, L({"SELECT SUM(EAmount) AS Total", "FROM {Expense}", ""}));

    dsIQDedTot = makeSource("dsIQDedTot", qIDedTot);
    dsQTNetAmt = makeSource("dsQTNetAmt", qTNetAmt);
    dsQSumExp = makeSource("dsQSumExp", qSumExp);
    dsQSavings = makeSource("dsQSavings", qSavings);
    dsQETmp = makeSource("dsQETmp", qETmp);
    dsQETmp2 = makeSource("dsQETmp2", qETmp2);
    dsQEPdTo = makeSource("dsQEPdTo", qEPdTo);
    dsQITmp = makeSource("dsQITmp", qITmp);
    dsQITmp2 = makeSource("dsQITmp2", qITmp2);
    dsQSavTmp = makeSource("dsQSavTmp", qSavTmp);
    dsQTmpResults = makeSource("dsQTmpResults", qTmpResults);
    dsQTmpEResults = makeSource("dsQTmpEResults", qTmpEResults);
    dsQTmpIResults = makeSource("dsQTmpIResults", qTmpIResults);
    dsQRBI = makeSource("dsQRBI", qRBI);
    dsQRBE = makeSource("dsQRBE", qRBE);
    dsQIG = makeSource("dsQIG", qIG);
    dsQET = makeSource("dsQET", nullptr);

    ledgers_[Ledger::Income] = {Ledger::Income, tblIncome, dsIncome, qTNetAmt, dsQTNetAmt, qITmp2, dsQITmp2};
    ledgers_[Ledger::Expenses] = {Ledger::Expenses, tblExpenses, dsExpenses, qSumExp, dsQSumExp, qEPdTo, dsQEPdTo};
    ledgers_[Ledger::Savings] = {Ledger::Savings, tblSavings, dsSavings, qSavings, dsQSavings, qSavTmp, dsQSavTmp};
    ledgers_[Ledger::Income].secondTotalSource = dsIQDedTot;
    for (Ledger l : kLedgers)
        if (!ledgers_[l].table || !ledgers_[l].total || !ledgers_[l].queryResult)
            throw std::logic_error(std::string("The data module has no table, total or query for the ledger ") + facts(l).title
                                   + ": make them in TdmQVL's constructor.");
    for (Ledger l : kLedgers) {
        const LedgerFacts& f = facts(l);
        LedgerData& d = ledgers_[l];
        d.fileName = QString::fromLatin1(f.file);
        d.title = QString::fromLatin1(f.title);
        d.sqlName = QString::fromLatin1(f.sqlName);
        d.letter = QString::fromLatin1(f.letter);
        d.checkField = QString::fromLatin1(f.checkField);
    }

    // SQLite calling a ledger damaged while a record is written: the full
    // check and its mending follow at once, after the failed step is over.
    for (const LedgerData& d : ledgers_) {
        const Ledger l = d.ledger;
        // Looked at in the background first: no full check on the window's thread.
        connect(d.table, &Table::corruptionFound, this, [this, l] { checkLedger(l, true); }, Qt::QueuedConnection);
    }

    connect(dsIncome, &DataSource::dataChange, this, &TdmQVL::dsIncomeDataChange);
    connect(dsExpenses, &DataSource::dataChange, this, &TdmQVL::dsExpensesDataChange);
    connect(dsSavings, &DataSource::dataChange, this, &TdmQVL::dsSavingsDataChange);
    connect(dsQITmp2, &DataSource::dataChange, this, &TdmQVL::dsQITmp2DataChange);
    connect(dsQEPdTo, &DataSource::dataChange, this, &TdmQVL::dsQEPdToDataChange);
    connect(dsQSavTmp, &DataSource::dataChange, this, &TdmQVL::dsQSavTmpDataChange);

    // The stored form loads connected: the first connect has no folder yet
    // and, with no password loaded, asks nothing.
    DB1->setConnected(true);
}

TdmQVL::~TdmQVL()
{
    // A full check still running reads files about to close: it is told to
    // stop (at its next step) and ends first, so leaving never waits on it.
    // Told again while it runs on: a check stopped just as its step began
    // would miss the first word.
    stopChecks_->stopAll();
    for (QThread* th : std::as_const(checks_))
        while (!th->wait(QDeadlineTimer(50))) stopChecks_->stopAll();
    // Closing drops any unposted insert or edit, as at the end of the program.
    for (Query* q : std::as_const(queries_)) {
        q->setMasterSource(nullptr);
        q->unprepare();
    }
    for (Table* t : {tblIncome, tblExpenses, tblSavings, tblTmpResults, tblTmpDat}) {
        t->disconnect();
        t->close();
    }
    if (dmQVL == this) dmQVL = nullptr;
}

Query* TdmQVL::makeQuery(const char* name, DataSource* master, const QStringList& sql)
{
    auto* q = new Query(this, QString::fromLatin1(name));
    q->setDatabase(DB1);
    if (!sql.isEmpty()) q->setSQL(sql);
    if (master) q->setMasterSource(master);
    queries_ << q;
    return q;
}

DataSource* TdmQVL::makeSource(const char* name, Dataset* ds)
{
    auto* s = new DataSource(this, QString::fromLatin1(name));
    s->setDataSet(ds);
    return s;
}

DataSource* TdmQVL::dataSource(const QString& name) const
{
    return findChild<DataSource*>(name, Qt::FindDirectChildrenOnly);
}

Dataset* TdmQVL::dataSet(const QString& name) const
{
    return findChild<Dataset*>(name, Qt::FindDirectChildrenOnly);
}

const TableDef* TdmQVL::layoutFor(Table* t) const
{
    auto it = layouts_.constFind(t);
    if (it != layouts_.constEnd()) return &*it;
    // A ledger's: its latest fields at version 1 (its steps make the side
    // tables again at the next open), worked out when a repair first needs it.
    for (const LedgerData& d : ledgers_)
        if (d.table == t) {
            TableDef latest = tablefile::latestLayout(facts(d.ledger).layout(), facts(d.ledger).steps());
            latest.props.userMajor = 1;
            return &*layouts_.insert(t, latest);
        }
    return nullptr;
}

void TdmQVL::dmQVLCreate()
{
    try {
        LoadStoredPW();
    } catch (const std::exception& e) {
        // A password may be set but cannot be read or checked: nothing of
        // the ledgers is shown. Say why, and end.
        denied_ = true;
        if (pwUi_) {
            pwUi_->tell(QStringLiteral("The start-up password cannot be checked (%1). Quillfen will close.")
                            .arg(QString::fromUtf8(e.what())));
            pwUi_->denied();
        }
        return;
    }
    const QString folder = folder_;
    // A repair or creation cut short by a crash is finished or undone before
    // anything is created anew, so that no repaired ledger is left unused.
    for (Ledger l : kLedgers) tablefile::finishInterrupted(resolveInFolder(folder, QString::fromLatin1(facts(l).file)));
    tablefile::finishInterrupted(resolveInFolder(folder, QStringLiteral("tmpDat.DAT")));
    CreateTableE(folder);
    CreateTableI(folder);
    CreateTableS(folder);
    CreateTableT(folder);
    DB1->setConnected(false);
    DB1->setDirectory(folder);
    DB1->setConnected(true);
    if (denied_)
        return;  // three wrong answers: no ledger is opened, the program ends
    // Read-only ledgers are told in one notice, not one each.
    readOnlyNotes_.emplace();
    OpenTable(tblIncome);
    OpenTable(tblExpenses);
    OpenTable(tblSavings);
    const QList<std::pair<QString, QString>> readOnly = *std::exchange(readOnlyNotes_, std::nullopt);
    if (labels_ && readOnly.size() == 1) {
        labels_->notice(QStringLiteral("%1 is shown read-only: %2. Its records can be read, but no change can be saved.")
                            .arg(readOnly[0].first, readOnly[0].second));
    } else if (labels_ && readOnly.size() > 1) {
        QStringList lines;
        for (const auto& [which, why] : readOnly) lines << QStringLiteral("%1: %2").arg(which, why);
        labels_->notice(QStringLiteral("These ledgers are shown read-only; their records can be read, but no change can be saved.\n%1")
                            .arg(lines.join(QLatin1Char('\n'))));
    }
    qTNetAmt->prepare();
    qTNetAmt->open();
    qIDedTot->prepare();
    qIDedTot->open();
}

void TdmQVL::createTable(const QString& folder, const QString& file, const TableDef& def, const tablefile::LayoutSteps& steps)
{
    // Only the data file's presence is tested; an existing table is never altered.
    if (QFileInfo::exists(resolveInFolder(folder, file)))
        return;
    const QString path = QDir(folder).filePath(file);
    try {
        tablefile::create(path, def, steps);
    } catch (const EngineError& e) {
        notCreated_.insert(path, e.text());  // said when the ledger is to open
    }
}

void TdmQVL::createLedgerTable(const QString& folder, Ledger l)
{
    createTable(folder, QString::fromLatin1(facts(l).file), facts(l).layout(), facts(l).steps());
}
void TdmQVL::CreateTableE(const QString& folder) { createLedgerTable(folder, Ledger::Expenses); }
void TdmQVL::CreateTableI(const QString& folder) { createLedgerTable(folder, Ledger::Income); }
void TdmQVL::CreateTableS(const QString& folder) { createLedgerTable(folder, Ledger::Savings); }
void TdmQVL::CreateTableT(const QString& folder) { createTable(folder, QStringLiteral("tmpdat.dat"), schemas::tmpDat()); }

QString TdmQVL::describe(const Table* t) const
{
    for (const LedgerData& d : ledgers_)
        if (d.table == t) return QStringLiteral("The %1 ledger (%2)").arg(d.title, t->fullPath());
    return QStringLiteral("The table %1").arg(t->fullPath());
}

// Repairs a closed table in place, opens it and tells the user what came
// back; throws when it cannot be done.
void TdmQVL::repairAndTell(Table* table)
{
    const repair::Result r = repair::repairTable(table->fullPath(), layoutFor(table));
    table->open();
    QString text = QStringLiteral("%1 was damaged and has been repaired: %2 records recovered")
                       .arg(describe(table), QLocale().toString(r.recovered));
    if (r.incomplete) text += QStringLiteral(", %1 of them with a note cut short").arg(r.incomplete);
    if (r.rekeyed) text += QStringLiteral(", %1 given a new number because another record had theirs").arg(r.rekeyed);
    text += QStringLiteral(". The damaged original is kept as %1.").arg(r.damagedCopy);
    if (labels_) labels_->notice(text);
}

void TdmQVL::OpenTable(Table* table)
{
    const LedgerData* ledger = nullptr;
    for (const LedgerData& d : ledgers_)
        if (d.table == table) ledger = &d;
    QString failure;
    const QString path = table->fullPath();
    // A ledger that cannot be written where it lies is shown read-only, and
    // the user is told why; no change is taken that could not be kept.
    const QString cannotWrite = ledger && QFileInfo::exists(path) ? whyNotWritable(path) : QString();
    table->setReadOnly(!cannotWrite.isEmpty());
    table->setUpgradeAtOpen(true);
    table->setReadOnlyReason(cannotWrite.isEmpty() ? QString()
                                                   : QStringLiteral("%1 is read-only: %2").arg(describe(table), cannotWrite));
    try {
        if (notCreated_.contains(path)) throw EngineError(ErrorKind::WriteError, notCreated_.value(path));
        table->open();
        const QString why = cannotWrite.isEmpty() ? table->upgradeFailure() : cannotWrite;
        if (!why.isEmpty() && readOnlyNotes_)
            readOnlyNotes_->append({describe(table), why});
        else if (!why.isEmpty() && labels_)
            labels_->notice(QStringLiteral("%1 is shown read-only: %2. Its records can be read, but no change can be saved.")
                                .arg(describe(table), why));
        return;
    } catch (const EngineError& e) {
        failure = e.text();
        if (e.repairable()) {
            try {
                repairAndTell(table);
                return;
            } catch (const EngineError& again) {
                failure = again.text();
            }
        }
    }
    // It stays closed: say which and why, and let its tab show nothing.
    if (ledger && labels_) labels_->setRecNoText(ledger->ledger, QStringLiteral("Record 0 of 0"));
    if (labels_) labels_->notice(QStringLiteral("%1 cannot be opened: %2").arg(describe(table), failure));
}

void TdmQVL::CloseAllQuerys()
{
    for (Query* q : std::as_const(queries_)) {
        try {
            q->close();
            q->unprepare();
        } catch (...) {
            q->Dataset::close();
            throw;
        }
    }
}

void TdmQVL::CloseAllTables()
{
    const auto list = DB1->datasets();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        (*it)->close();
}

void TdmQVL::closeEverything()
{
    CloseAllTables();
    CloseAllQuerys();
    const auto rest = DB1->datasets();
    for (Dataset* d : rest) d->close();
}

void TdmQVL::openStandardLedgers()
{
    std::exception_ptr failure;
    for (Ledger l : {Ledger::Expenses, Ledger::Income, Ledger::Savings}) {
        Table* t = ledger(l).table;
        t->setTableName(ledger(l).fileName);
        try {
            t->open();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void TdmQVL::LoadStoredPW()
{
    StoredPW.clear();
    if (g_passwordHook.load) StoredPW = g_passwordHook.load();
}

void TdmQVL::DB1BeforeConnect(Database&)
{
    if (StoredPW.isEmpty()) return;
    if (!pwUi_) {  // nobody to ask: nobody gets in
        denied_ = true;
        return;
    }
    QString text;
    for (int i = 0; i < 3; ++i) {
        pwUi_->ask(&text);
        if (g_passwordHook.verify && g_passwordHook.verify(StoredPW, text)) {
            pwUi_->tell(QStringLiteral("Password Valid"));
            if (g_passwordHook.isCurrent && !g_passwordHook.isCurrent(StoredPW) && g_passwordHook.store) {
                // An older, scrambled value: replace it by a hash at once.
                try {
                    g_passwordHook.store(text);
                    StoredPW = g_passwordHook.load();
                } catch (const std::exception&) {
                }
            }
            return;
        }
        pwUi_->tell(QStringLiteral("Password Invalid"));
    }
    denied_ = true;
    pwUi_->denied();
}

void TdmQVL::tblIncomeCalcFields(Dataset& ds)
{
    long double sum = 0;  // added in extended precision, then kept as summed
    for (const char* f : {"ISSTax", "IMEDTax", "IFEDTax", "IStateTax", "ILocalTax", "IOtherDed"})
        sum += ds.value(QString::fromLatin1(f)).toDouble();
    const double ded = double(sum);
    ds.setValue(QStringLiteral("CITotDed"), ded);
    ds.setValue(QStringLiteral("CITotNetAmt"), ds.value(QStringLiteral("IGAmount")).toDouble() - ded);
}

void TdmQVL::tblIncomeBeforePost(Dataset& ds)
{
    ds.setValue(QStringLiteral("ITotDed"), ds.value(QStringLiteral("CITotDed")));
    ds.setValue(QStringLiteral("ITotNetAmt"), ds.value(QStringLiteral("CITotNetAmt")));
}

void TdmQVL::tblIncomeNewRecord(Dataset& ds) { ds.setValue(QStringLiteral("IDate"), clock::today()); }
void TdmQVL::tblExpensesNewRecord(Dataset& ds) { ds.setValue(QStringLiteral("EDate"), clock::today()); }

// The surplus (or deficit) of gross income over expenses.
void TdmQVL::tblTmpDatCalcFields(Dataset& ds)
{
    ds.setValue(QStringLiteral("cfImE"), ds.value(QStringLiteral("IGAmount")).toDouble() - ds.value(QStringLiteral("EAmount")).toDouble());
}

void TdmQVL::rerun(Query* q)
{
    q->close();
    q->prepare();
    q->open();
}

void TdmQVL::ledgerChanged(Ledger l, Table* t, Query* total)
{
    if (labels_) labels_->setRecNoText(l, recordNumberText(*t));
    // This runs inside a field's or a record's change: a total that cannot
    // be read now (another program holding the file too long) is told, and
    // the change itself goes on with the record on screen.
    if (total) {
        try {
            rerun(total);
        } catch (const EngineError& e) {
            total->Dataset::close();
            const QString text = QStringLiteral("The total of %1 could not be worked out: %2").arg(describe(t), e.text());
            if (labels_) QTimer::singleShot(0, this, [this, text] { if (labels_) labels_->notice(text); });
        }
    }
    if (labels_) {
        const auto s = t->state();
        labels_->setModeText(l, s == Dataset::State::Insert ? QStringLiteral("Inserting")
                                : s == Dataset::State::Edit ? QStringLiteral("Editing")
                                                            : QString());
    }
}

void TdmQVL::setQueryMode(Ledger l, bool on)
{
    queryMode_[l] = on;
    if (on && labels_) labels_->setRecNoText(l, recordNumberText(*ledger(l).queryResult, true));
}

// In query mode the record label counts the query's records. qSavTmp also
// serves the savings filter and range totals, which leave the label alone.
void TdmQVL::dsQITmp2DataChange(int)
{
    if (queryMode(Ledger::Income) && labels_) labels_->setRecNoText(Ledger::Income, recordNumberText(*qITmp2, true));
}

void TdmQVL::dsQEPdToDataChange(int)
{
    if (queryMode(Ledger::Expenses) && labels_) labels_->setRecNoText(Ledger::Expenses, recordNumberText(*qEPdTo, true));
}

void TdmQVL::dsQSavTmpDataChange(int)
{
    if (queryMode(Ledger::Savings) && labels_) labels_->setRecNoText(Ledger::Savings, recordNumberText(*qSavTmp, true));
}

void TdmQVL::dsIncomeDataChange(int) { ledgerChanged(Ledger::Income, tblIncome, nullptr); }
void TdmQVL::dsExpensesDataChange(int) { ledgerChanged(Ledger::Expenses, tblExpenses, qSumExp); }
void TdmQVL::dsSavingsDataChange(int) { ledgerChanged(Ledger::Savings, tblSavings, qSavings); }

}  // namespace qf
