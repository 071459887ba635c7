/*
 * Runs an export, an import or the posting of due recurring records from the process's arguments,
 * with no window. runCommandLine() picks one of three run functions, and each opens the ledgers
 * through openLedgers(), which asks for the password on the terminal when one is set. Failures
 * travel as exceptions up to runCommandLine(), which prints the text to stderr and returns 1. The
 * two runs that write to the ledgers have backups::makeAll() copy them first.
 */
#include "commandline.h"

#include <QFile>
#include <QTextStream>
#include <cstdio>
#include <memory>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "exchange/exporter.h"
#include "exchange/importer.h"
#include "backup/backups.h"
#include "planning/recurring.h"
#include "store/clock.h"
#include "security/passwordstore.h"
#include "store/qvldm.h"
#include "ui/programfolder.h"

namespace qf {

namespace {

// Text goes out in the locale's encoding, and the flush makes each line appear at once even when
// stdout is a pipe or a file.
void say(FILE* to, const QString& text)
{
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), to);
    std::fflush(to);
}

// The start-up password, asked on the terminal with echo off (three tries,
// as the window asks).
class TerminalPrompt : public PasswordUi {
public:
    // Leaves *text untouched when there is no terminal; otherwise sets it to the line typed, which
    // may be empty.
    void ask(QString* text) override
    {
        // The controlling terminal is opened directly, so the question reaches the user even with
        // stdin or stdout redirected.
        const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
        if (tty < 0) return;  // no terminal: the question counts as not answered
        termios before{};
        // Echo is changed, and later restored, only if the present settings could be read;
        // otherwise there would be nothing valid to put back.
        const bool quiet = ::tcgetattr(tty, &before) == 0;
        if (quiet) {
            termios off = before;
            off.c_lflag &= ~tcflag_t(ECHO);
            ::tcsetattr(tty, TCSAFLUSH, &off);
        }
        // sizeof counts the closing NUL, so 11 - 1 = 10 bytes are written.
        const char prompt[] = "Password: ";
        (void)!::write(tty, prompt, sizeof prompt - 1);
        // Reading byte by byte ends at the newline, at end of input or on an error; whatever came
        // before that is the answer.
        QByteArray line;
        char c;
        while (::read(tty, &c, 1) == 1 && c != '\n') line += c;
        // Restored before the terminal is closed, or the user's shell would be left without echo.
        // The line break is then written by hand, since the user's own Enter was not echoed.
        if (quiet) ::tcsetattr(tty, TCSAFLUSH, &before);
        (void)!::write(tty, "\n", 1);
        ::close(tty);
        *text = QString::fromLocal8Bit(line);
    }
    void tell(const QString& message) override { say(stderr, message); }
    // Nothing to hide or quit here: openLedgers() asks accessDenied() afterwards and throws.
    void denied() override {}
};

// The match is exact, case included; a name that fits no ledger throws instead of falling back to
// one.
Ledger ledgerNamed(const QString& name)
{
    for (Ledger l : kLedgers)
        if (name == QLatin1String(facts(l).commandName)) return l;
    throw std::runtime_error(QStringLiteral("Unknown ledger \"%1\": say expenses, income or savings.").arg(name).toStdString());
}

}  // namespace

bool wantsCommandLine(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--export")) || arguments.contains(QStringLiteral("--import"))
        || arguments.contains(QStringLiteral("--post-due"));
}

namespace {

// The value after an option, or def when the option is not given.
QString option(const QStringList& args, const char* name, const QString& def = {})
{
    const int at = int(args.indexOf(QString::fromLatin1(name)));
    if (at < 0) return def;
    // A following word that begins with "--" counts as the next option, so "--category --type
    // Cash" is refused rather than taking "--type" as the category.
    if (at + 1 >= args.size() || args[at + 1].startsWith(QLatin1String("--")))
        throw std::runtime_error(QStringLiteral("%1 needs a value.").arg(QString::fromLatin1(name)).toStdString());
    return args[at + 1];
}

// The ledgers, opened as the window opens them, once the password (if one
// is set) was given on the terminal.
std::unique_ptr<TdmQVL> openLedgers(TerminalPrompt& prompt, const char* nothingDone)
{
    ::umask(077);  // as the window: every file made is its owner's alone
    password::installHook();
    // With a password set, nothing happens without someone to give it.
    if (!password::load().isEmpty()) {
        // Opened only to learn whether a terminal exists, then closed; the prompt opens its own
        // when it asks.
        const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
        if (tty < 0) throw std::runtime_error("A password is set: run this from a terminal to give it.");
        ::close(tty);
    }
    auto dm = std::make_unique<TdmQVL>(programFolder());
    // The prompt must be in place before dmQVLCreate(), and must outlive the module that is given
    // its address: callers declare it first, so it is destroyed last.
    dm->setPasswordUi(&prompt);
    dm->dmQVLCreate();
    if (dm->accessDenied())
        throw std::runtime_error(QStringLiteral("The password was not given: nothing was %1.").arg(QLatin1String(nothingDone)).toStdString());
    return dm;
}

int runExport(const QStringList& args)
{
    const int at = int(args.indexOf(QStringLiteral("--export")));
    // Both words after --export must exist: with "quillfen --export income", at is 1 and the size
    // 3, so 1 + 2 >= 3 gives the usage line.
    if (at + 2 >= args.size()) throw std::runtime_error("Usage: quillfen --export expenses|income|savings FILE");
    const Ledger ledger = ledgerNamed(args[at + 1]);
    const QString path = args[at + 2];
    TerminalPrompt prompt;
    const auto dm = openLedgers(prompt, "exported");
    Table* table = dm->ledger(ledger).table;
    // Opening the ledgers can succeed as a whole while this one table stays closed, so it is
    // checked by itself.
    if (!table->active()) throw std::runtime_error("The ledger could not be opened: nothing was exported.");
    const int n = exchange::exportTo(*table, ledger, path);
    say(stdout, QStringLiteral("%1 records exported to %2").arg(n).arg(path));
    return 0;
}

// Checks the options and reads the statement before opening any ledger, so a mistyped option or an
// unclear date order is reported before a password is asked for.
int runImport(const QStringList& args)
{
    const QString path = option(args, "--import");
    const QString to = option(args, "--to");
    if (path.isEmpty() || to.isEmpty())
        throw std::runtime_error("Usage: quillfen --import FILE --to expenses|income|savings [--credits income|savings|skip] "
                                 "[--category NAME] [--type Cash|Check|Credit] [--dates mdy|dmy] "
                                 "[--columns date=N,payee=N,amount=N,...] [--decimal comma|point]");
    const Ledger ledger = ledgerNamed(to);
    exchange::ImportChoices how;
    how.category = option(args, "--category");
    how.type = option(args, "--type", QStringLiteral("Cash"));
    if (how.type != QLatin1String("Cash") && how.type != QLatin1String("Check") && how.type != QLatin1String("Credit"))
        throw std::runtime_error(QStringLiteral("Unknown type \"%1\": say Cash, Check or Credit.").arg(how.type).toStdString());
    // Checked even when the switch below overrides it: with "--to income --credits savings"
    // credits still go to income, but a misspelled value is refused.
    const QString credits = option(args, "--credits", QStringLiteral("skip"));
    if (credits == QLatin1String("income")) how.credits = exchange::Credits::Income;
    else if (credits == QLatin1String("savings")) how.credits = exchange::Credits::Savings;
    else if (credits != QLatin1String("skip"))
        throw std::runtime_error(QStringLiteral("Unknown --credits \"%1\": say income, savings or skip.").arg(credits).toStdString());
    // Into income or savings a statement brings its money in; money out is left out.
    switch (ledger) {
    case Ledger::Expenses: break;
    case Ledger::Income:
        how.debits = false;
        how.credits = exchange::Credits::Income;
        break;
    case Ledger::Savings:
        how.debits = false;
        how.credits = exchange::Credits::Savings;
        break;
    }
    const QString dates = option(args, "--dates");
    exchange::DateOrder order = exchange::DateOrder::Unknown;
    if (dates == QLatin1String("mdy")) order = exchange::DateOrder::MonthFirst;
    else if (dates == QLatin1String("dmy")) order = exchange::DateOrder::DayFirst;
    else if (!dates.isEmpty())
        throw std::runtime_error(QStringLiteral("Unknown --dates \"%1\": say mdy or dmy.").arg(dates).toStdString());

    // A CSV's columns: as --columns names them (remembered for files with
    // this header), else as remembered, else as the header names them.
    const QStringList header = exchange::statementFormatOf(path, {}) == exchange::StatementFormat::Csv ? exchange::csvHeaderOf(path) : QStringList();
    std::optional<exchange::CsvColumns> columns = exchange::rememberedColumns(header);
    const QString named = option(args, "--columns");
    if (!named.isEmpty()) {
        try {
            columns = exchange::CsvColumns::fromArguments(named, header);
        } catch (const std::invalid_argument& e) {
            throw std::runtime_error(QString::fromUtf8(e.what()).append(QStringLiteral(" Nothing was imported.")).toStdString());
        }
    }
    if (const QString mark = option(args, "--decimal"); !mark.isEmpty()) {
        if (mark != QLatin1String("comma") && mark != QLatin1String("point"))
            throw std::runtime_error(QStringLiteral("Unknown --decimal \"%1\": say comma or point.").arg(mark).toStdString());
        // Columns remembered for this header are enough here too; --decimal then changes them for
        // this run only, as they are stored again only when --columns was given.
        if (!columns) throw std::runtime_error("--decimal goes with --columns.");
        columns->decimalComma = mark == QLatin1String("comma") ? 1 : 0;
    }
    exchange::Statement st = exchange::readStatement(path, order, {}, columns);
    // Remembered only after readStatement() has returned, so columns that make it throw are not
    // kept for the next file with this header.
    if (columns && !named.isEmpty()) {
        if (order != exchange::DateOrder::Unknown) columns->order = order;
        exchange::rememberColumns(header, *columns);
    }
    // A date such as 03/04/2024 fits both orders, and a wrong guess would file records under the
    // wrong month.
    if (st.datesUnsure && order == exchange::DateOrder::Unknown)
        throw std::runtime_error("The file's dates read either month first or day first: say which with --dates mdy "
                                 "or --dates dmy. Nothing was imported.");
    if (st.ledgerFile && *st.ledgerFile != ledger)
        throw std::runtime_error(QStringLiteral("%1 holds records of another ledger: import it with --to %2.")
                                     .arg(path, QString::fromLatin1(facts(*st.ledgerFile).commandName))
                                     .toStdString());
    TerminalPrompt prompt;
    const auto dm = openLedgers(prompt, "imported");
    const exchange::LedgerPaths paths = exchange::ledgerPaths(*dm);
    exchange::Plan plan;
    try {
        plan = exchange::plan(st, how, paths);
    } catch (const exchange::MissingCategory& e) {
        // The one choice a line can lack: say how to give it here.
        throw std::runtime_error((QString::fromUtf8(e.what()) + QStringLiteral(" Give one with --category NAME. Nothing was imported.")).toStdString());
    }
    st = {};  // the plan holds every line now: a long statement is not kept twice
    // Must come before commit(): if the backup throws, the ledgers have not been written to.
    backups::makeAll(*dm);  // the ledgers as they were, first; no import without
    const exchange::ImportResult r = exchange::commit(plan, paths);
    exchange::learnPickLists(plan, dm->programFolder());
    say(stdout, exchange::summary(r));
    return 0;
}

// Every recurring record due by today, posted as the window's Post would,
// after the ledgers' backup.
int runPostDue()
{
    TerminalPrompt prompt;
    const auto dm = openLedgers(prompt, "posted");
    QList<recurring::Due> due = recurring::dueBy(recurring::load(dm->programFolder()), clock::today());
    PerLedger<QString> paths;
    // A ledger that did not open is given no path.
    for (Ledger l : kLedgers)
        if (dm->ledger(l).table->active()) paths[l] = dm->ledger(l).table->fullPath();
    recurring::markStored(paths, due);
    // One whose like is in its ledger already waits for the window, where it is asked about.
    QList<recurring::Due> post;
    for (const recurring::Due& d : std::as_const(due))
        if (!d.inLedger) post << d;
    // With nothing to post no backup is made, and the run still reports its count.
    if (!post.isEmpty()) backups::makeAll(*dm);
    const int n = recurring::settle(dm->programFolder(), paths, post, {});
    say(stdout, QStringLiteral("%1 recurring records posted").arg(n));
    // With five due and two already in a ledger, three are handed to settle() and this line
    // reports 5 - 3 = 2. Records left due are not an error, so the exit code stays 0.
    if (post.size() < due.size())
        say(stdout, QStringLiteral("%1 left due: a record of the same date, payee and amount is in the ledger already; "
                                   "start Quillfen to post or skip them").arg(due.size() - post.size()));
    return 0;
}

}  // namespace

// Call only when wantsCommandLine() is true, since export is what remains when neither other
// option is present. If several are given, --post-due wins over --import, and --import over
// --export.
int runCommandLine(const QStringList& arguments)
{
    try {
        if (arguments.contains(QStringLiteral("--post-due"))) return runPostDue();
        if (arguments.contains(QStringLiteral("--import"))) return runImport(arguments);
        return runExport(arguments);
    } catch (const std::exception& e) {
        say(stderr, QString::fromUtf8(e.what()));
        return 1;
    }
}

}  // namespace qf
