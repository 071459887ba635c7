#include "commandline.h"

#include <QFile>
#include <QTextStream>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "exchange/exporter.h"
#include "security/passwordstore.h"
#include "store/qvldm.h"
#include "ui/programfolder.h"

namespace qf {

namespace {

void say(FILE* to, const QString& text)
{
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), to);
    std::fflush(to);
}

// The start-up password, asked on the terminal with echo off (three tries,
// as the window asks).
class TerminalPrompt : public PasswordUi {
public:
    void ask(QString* text) override
    {
        const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
        if (tty < 0) return;  // no terminal: the question counts as not answered
        termios before{};
        const bool quiet = ::tcgetattr(tty, &before) == 0;
        if (quiet) {
            termios off = before;
            off.c_lflag &= ~tcflag_t(ECHO);
            ::tcsetattr(tty, TCSAFLUSH, &off);
        }
        const char prompt[] = "Password: ";
        (void)!::write(tty, prompt, sizeof prompt - 1);
        QByteArray line;
        char c;
        while (::read(tty, &c, 1) == 1 && c != '\n') line += c;
        if (quiet) ::tcsetattr(tty, TCSAFLUSH, &before);
        (void)!::write(tty, "\n", 1);
        ::close(tty);
        *text = QString::fromLocal8Bit(line);
    }
    void tell(const QString& message) override { say(stderr, message); }
    void denied() override {}
};

Ledger ledgerNamed(const QString& name)
{
    if (name == QLatin1String("expenses")) return Ledger::Expenses;
    if (name == QLatin1String("income")) return Ledger::Income;
    if (name == QLatin1String("savings")) return Ledger::Savings;
    throw std::runtime_error(QStringLiteral("Unknown ledger \"%1\": say expenses, income or savings.").arg(name).toStdString());
}

}  // namespace

bool wantsCommandLine(const QStringList& arguments) { return arguments.contains(QStringLiteral("--export")); }

int runCommandLine(const QStringList& arguments)
{
    try {
        const int at = int(arguments.indexOf(QStringLiteral("--export")));
        if (at < 0 || at + 2 >= arguments.size())
            throw std::runtime_error("Usage: quillfen --export expenses|income|savings FILE");
        const Ledger ledger = ledgerNamed(arguments[at + 1]);
        const QString path = arguments[at + 2];
        ::umask(077);  // as the window: every file made is its owner's alone
        password::installHook();
        // With a password set, nothing happens without someone to give it.
        if (!password::load().isEmpty()) {
            const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
            if (tty < 0) throw std::runtime_error("A password is set: run this from a terminal to give it.");
            ::close(tty);
        }
        TerminalPrompt prompt;
        TdmQVL dm(programFolder());
        dm.setPasswordUi(&prompt);
        dm.dmQVLCreate();
        if (dm.accessDenied()) throw std::runtime_error("The password was not given: nothing was exported.");
        Table* table = dm.ledger(ledger).table;
        if (!table->active()) throw std::runtime_error("The ledger could not be opened: nothing was exported.");
        const int n = exchange::exportTo(*table, ledger, path);
        say(stdout, QStringLiteral("%1 records exported to %2").arg(n).arg(path));
        return 0;
    } catch (const std::exception& e) {
        say(stderr, QString::fromUtf8(e.what()));
        return 1;
    }
}

}  // namespace qf
