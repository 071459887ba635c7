#include "application.h"

#include <QApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QLocale>
#include <QProxyStyle>
#include <QTimer>
#include <QToolTip>

#include <sys/stat.h>

#include "analysis/analysiscommands.h"
#include "app/mainfrm.h"
#include "archive/archivecommands.h"
#include "backup/backupcommands.h"
#include "exchange/exchangecommands.h"
#include "planning/planningcommands.h"
#include "query/querycommands.h"
#include "reports/reportcommands.h"
#include "security/passwordcommands.h"
#include "archive/archive.h"
#include "backup/backups.h"
#include "ui/programfolder.h"
#include "ui/prompts.h"
#include "security/passwordstore.h"
#include "store/prefetch.h"
#include "store/qvldm.h"
#include "ui/dates.h"
#include "ui/kit.h"

namespace qf {

namespace {
// Hints show after 400 ms.
class HintStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* opt, const QWidget* w, QStyleHintReturn* ret) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay) return 400;
        return QProxyStyle::styleHint(hint, opt, w, ret);
    }
};
// The start-up password is asked for over the main window.
class StartPrompt : public PasswordUi {
public:
    void ask(QString* text) override
    {
        prompts().input(frmMain, QStringLiteral("Enter Password"), QStringLiteral("Prompt"), text, true, 255);
    }
    void tell(const QString& message) override { prompts().message(frmMain, message); }
    void denied() override
    {
        // Nothing of the ledgers is to show: the window goes, the program ends
        // as soon as its event loop starts.
        if (frmMain) frmMain->hide();
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
};
StartPrompt g_startPrompt;

}  // namespace

bool Application::notify(QObject* receiver, QEvent* event)
{
    QString what;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        what = QString::fromUtf8(e.what());
    } catch (...) {
        what = QStringLiteral("An unexpected error occurred.");
    }
    // Told once the event is over, not from inside whatever handler threw.
    QTimer::singleShot(0, this, [what] { prompts().error(QApplication::activeWindow(), what); });
    return false;
}

void setupProgram()
{
    // Money shows in the system's currency; a system that names none (the C
    // or POSIX locale of a bare install) gets US dollars, as the printed
    // reports have, so that screen and paper agree.
    if (QLocale().currencySymbol().isEmpty())
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCoreApplication::setApplicationName(QStringLiteral("Quillfen"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tolvane"));
}

void setupApplication(QApplication& app)
{
    setupProgram();
    app.setStyle(new HintStyle);
    kit::setDialogTypeScale(1.0);
    // Balloon hints: button-face background, red Arial text 12 px high.
    QPalette tip = QToolTip::palette();
    tip.setColor(QPalette::ToolTipBase, app.palette().color(QPalette::Button));
    tip.setColor(QPalette::ToolTipText, Qt::red);
    QToolTip::setPalette(tip);
    QToolTip::setFont(kit::arial(12));
}

void readLedgersAhead(const QString& folder)
{
    // Each table's open takes what was read (prefetch.h); a second call for
    // the same files starts nothing.
    QStringList paths;
    for (Ledger l : kLedgers) paths << resolveInFolder(folder, QString::fromLatin1(facts(l).file));
    prefetch::start(paths);
}

void readLedgersAheadFromStart()
{
    // Before the application object exists: the folder as programFolder()
    // will choose it, from the executable's own path.
    QCoreApplication::setOrganizationName(QStringLiteral("Tolvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Quillfen"));
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (exe.isEmpty()) return;
    readLedgersAhead(chooseProgramFolder(QFileInfo(exe).absolutePath(),
                                         QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
}

TfrmMain* startProgram()
{
    // Money records are private: every file the program makes (ledgers,
    // archives, kept damaged copies, results, settings) is its owner's alone
    // from its first byte. A user may still open a shared folder up by hand.
    ::umask(077);
    readLedgersAhead(programFolder());  // at once, when main() did not start it
    password::installHook();
    DateFormat::instance().reload();
    frmMain = new TfrmMain;
    frmMain->show();
    dmQVL = new TdmQVL(programFolder(), frmMain);
    dmQVL->setPasswordUi(&g_startPrompt);
    // Each ledger is backed up before its first change of the day. A backup
    // that fails is told once the change is done, never in the middle of it.
    const auto tellLater = [](const QString& why) {
        QTimer::singleShot(0, frmMain, [why] { prompts().warning(frmMain, why); });
    };
    backups::watch(*dmQVL, tellLater);
    frmMain->bindData(dmQVL);
    // Each subsystem's commands, connected to the window's buttons and menus.
    new QueryCommands(frmMain, dmQVL);
    new AnalysisCommands(frmMain, dmQVL);
    new ReportCommands(frmMain, dmQVL);
    new ArchiveCommands(frmMain, dmQVL);
    new ExchangeCommands(frmMain, dmQVL);
    new BackupCommands(frmMain, dmQVL);
    new PasswordCommands(frmMain, dmQVL);
    new PlanningCommands(frmMain, dmQVL);
    backups::removeLeftovers(programFolder());
    // A close-out a crash cut short is finished or undone before any ledger opens.
    QStringList told;
    safely(frmMain, [&] { told = archive::finishInterruptedCloseOut(programFolder()); });
    // Ledgers open without the structural check of every page; the full
    // check runs in the background as each opens, once the window is in use.
    dmQVL->deferStructureChecks();
    safely(frmMain, [] { dmQVL->dmQVLCreate(); });
    prefetch::discard();  // what no open took (a password refused, a file that failed)
    // The day's first backup of each ledger, made while the window is in use.
    if (!dmQVL->accessDenied()) backups::backUpTodayInBackground(*dmQVL, tellLater);
    if (!dmQVL->accessDenied())
        for (const QString& t : told) prompts().message(frmMain, t);
    return frmMain;
}

void endProgram()
{
    backups::abandon();  // a copy under way is given up, not waited for
    // The data module goes first: every table and query is closed, and an
    // unposted insert or edit is dropped.
    delete dmQVL;
    dmQVL = nullptr;
    delete frmMain;
    frmMain = nullptr;
}

}  // namespace qf
