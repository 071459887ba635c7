/*
 * Drives the password window and the prompt at program start through the real main window, with
 * scripted replies in place of a user. Each test builds its own UiFixture, queues what will be
 * typed before the step that asks for it, and then reads prompts.shown as the log of what was
 * asked and said. The window and the password namespace share one stored value, so a test can
 * store a password directly and watch the window or the start react to it.
 */
#include <QSettings>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "security/passwordstore.h"
#include "security/setpwfrm.h"
#include "ui_fixture.h"
#include "window_test_main.h"

using namespace qf;

class PasswordWindowTest : public QObject {
    Q_OBJECT
private slots:
    void okAtOnceStoresNothing();
    void newPasswordIsMaskedAndStoredAsAHash();
    void changeAndRemoveNeedThePassword();
    void startUpPrompt();
    void damagedPasswordShowsNothing();
    void filesAreTheOwnersAlone();
};

void PasswordWindowTest::okAtOnceStoresNothing()
{
    UiFixture f;
    auto* m = f.start();
    TfrmSetPW w(m);
    QCOMPARE(w.windowTitle(), QStringLiteral("Password Maintainance"));
    QCOMPARE(w.focusWidget(), w.bbOK);
    w.bbOK->click();
    QCOMPARE(f.prompts.shown, QStringList({"message: No value has been set"}));
    QCOMPARE(w.result(), int(QDialog::Accepted));
    // Accepted says only that the window closed by OK; the empty load() is what shows that no
    // password was kept.
    QCOMPARE(password::load(), QString());
    w.rbChange->click();
    w.rbRemove->click();
    // mid(1) skips the message from the OK click, which leaves one refusal for each of the two
    // radio buttons.
    QCOMPARE(f.prompts.shown.mid(1), QStringList({"message: No password is set yet", "message: No password is set yet"}));
}

void PasswordWindowTest::newPasswordIsMaskedAndStoredAsAHash()
{
    UiFixture f;
    auto* m = f.start();
    {
        TfrmSetPW w(m);
        w.rbNew->click();
        QVERIFY(w.edtPW->isVisibleTo(&w) && w.lblPW->isVisibleTo(&w));
        QCOMPARE(w.edtPW->echoMode(), QLineEdit::Password);
        QTest::keyClicks(w.edtPW, "hunter2");
        w.bbOK->click();
    }
    QVERIFY(password::verify(password::load(), "hunter2"));
    // A second window is needed here, because a window goes by the password it read when it
    // opened.
    TfrmSetPW again(m);
    again.rbNew->click();
    QCOMPARE(f.prompts.shown, QStringList({"message: There is a password"}));
    QVERIFY(!again.edtPW->isVisibleTo(&again));
}

void PasswordWindowTest::changeAndRemoveNeedThePassword()
{
    UiFixture f;
    auto* m = f.start();
    password::store("old one");
    TfrmSetPW w(m);
    f.prompts.inputs << "wrong" << "\x1b" << "also wrong";  // three misses, a cancelled one among them
    w.rbChange->click();
    QCOMPARE(f.prompts.shown.count("message: Password Invalid"), 3);
    QVERIFY(!w.edtPW->isVisibleTo(&w));
    f.prompts.shown.clear();
    f.prompts.inputs << "nope" << "old one";
    w.rbChange->click();
    QCOMPARE(f.prompts.shown, QStringList({"input: Enter Password", "message: Password Invalid", "input: Enter Password"}));
    QVERIFY(w.edtPW->isVisibleTo(&w));
    QCOMPARE(w.edtPW->text(), QString());  // never the current password in clear
    QCOMPARE(w.edtPW->echoMode(), QLineEdit::Password);

    f.prompts.shown.clear();
    f.prompts.inputs << "old one";
    w.rbRemove->click();
    QVERIFY(w.btnRemovePW->isVisibleTo(&w));
    w.btnRemovePW->click();
    QVERIFY(!w.btnRemovePW->isVisibleTo(&w));
    QCOMPARE(f.prompts.shown.last(), QStringLiteral("message: Protection has been removed"));
    QCOMPARE(password::load(), QString());
    w.rbNew->click();  // the window keeps what it read when it opened
    QCOMPARE(f.prompts.shown.last(), QStringLiteral("message: There is a password"));
}

void PasswordWindowTest::startUpPrompt()
{
    UiFixture f;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, f.dir.path() + "/settings");
    password::store("letmein");
    f.prompts.inputs << "letmein";
    auto* m = f.start();
    QCOMPARE(f.prompts.shown, QStringList({"input: Enter Password", "message: Password Valid"}));
    QVERIFY(m->isVisible());
    QCOMPARE(f.text("lblIRecNo"), QStringLiteral("Record 0 of 0"));
    // Ends the first run, so that the next start() has to ask again; the stored password stays.
    endProgram();

    f.prompts.shown.clear();
    f.prompts.inputs << "a" << "b" << "c";
    m = f.start();
    QCOMPARE(f.prompts.shown.count("message: Password Invalid"), 3);
    QVERIFY(!m->isVisible());
    QCOMPARE(f.text("lblIRecNo"), QStringLiteral("lblIRecNo"));  // no ledger was opened
    QVERIFY(!dmQVL->tblIncome->active());
}

void PasswordWindowTest::damagedPasswordShowsNothing()
{
    UiFixture f;
    QSettings("Tolvane", "Quillfen").setValue("Pval", "$argon2id$garbage");
    auto* m = f.start();
    // Exactly one entry means that no password was asked for: no reply could be checked against
    // this value.
    QCOMPARE(f.prompts.shown.size(), 1);
    QVERIFY(f.prompts.shown.first().startsWith("message: The start-up password cannot be checked"));
    QVERIFY(!m->isVisible());
    QVERIFY(!dmQVL->tblExpenses->active());
    // A file is queued so that the open command would have one to open if it were let through.
    f.prompts.files.enqueue(f.file("expense.dat"));
    m->OpenTable1->trigger();  // nothing opens behind the password
    QVERIFY(!dmQVL->tblExpenses->active());
}

void PasswordWindowTest::filesAreTheOwnersAlone()
{
    UiFixture f;
    auto* m = f.start();
    {
        // Setting a password first makes sure the settings file exists for the loop below.
        TfrmSetPW w(m);
        w.rbNew->click();
        QTest::keyClicks(w.edtPW, "hunter2");
        w.bbOK->click();
    }
    // Only read and write bits count: mode 0600 passes, 0640 fails on ReadGroup, and execute bits
    // are not looked at.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    for (const QString& path : {f.file("expense.dat"), f.file("income.dat"), f.file("saving.dat"),
                                dmQVL->tblTmpDat->fullPath(), password::settingsFile()}) {
        // Existence is checked first, since a missing file has no permission bits and would pass
        // the next check.
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QVERIFY2(!(QFileInfo(path).permissions() & others), qPrintable(path));
    }
}

QF_WINDOW_TEST_MAIN(PasswordWindowTest)

#include "test_password.moc"
