/*
 * Checks the start-up password from scrambled text to opened ledgers. The plain tests call the
 * password functions directly and look at the value or error that comes back; the DataModuleTest
 * ones put a value in the settings, queue answers for the prompt, and run dmQVLCreate to see
 * whether the ledgers open. Both kinds depend on a Settings object made before anything is stored
 * or loaded, since the place QSettings writes to is shared by the whole process.
 */
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <QSettings>
#include <QTemporaryDir>

#include "fixture.h"
#include "security/passwordstore.h"

using namespace qf;
namespace pw = qf::password;

namespace {
// Each test gets settings of its own.
struct Settings {
    QTemporaryDir dir;
    // The path is process-wide, so the destructor sets it back to the test run's folder. That
    // happens before the member dir goes and takes the temporary folder with it.
    Settings() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path()); }
    ~Settings() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qEnvironmentVariable("QF_TEST_SETTINGS")); }
    QByteArray bytes() const
    {
        QFile f(pw::settingsFile());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

// Plays the user at the prompt: answers are handed out from the front, one for each question, and
// what the program says is kept in order.
struct Answers : PasswordUi {
    QStringList answers, told;
    bool wasDenied = false;
    void ask(QString* text) override
    {
        // With no answers left, or on "<cancel>", the text stays as the caller passed it.
        if (!answers.isEmpty()) {
            const QString a = answers.takeFirst();
            if (a != "<cancel>") *text = a;
        }
    }
    void tell(const QString& m) override { told << m; }
    void denied() override { wasDenied = true; }
};
}  // namespace

TEST(Password, ScramblingRoundTripsEveryCode)
{
    QString all;
    for (int c = 0; c < 128; ++c) {
        // Built from a QChar so that code 0 is a text of one character; a C string would end
        // there.
        const QString one{QChar(char16_t(c))};
        EXPECT_EQ(pw::UnscramblePW(pw::ScramblePW(one)), one) << c;
        all += one;
    }
    const QString s = pw::ScramblePW(all);
    EXPECT_EQ(s.size(), all.size());
    EXPECT_EQ(pw::UnscramblePW(s), all);
    EXPECT_EQ(pw::ScramblePW(all), s);  // the same every time
    for (QChar ch : s) EXPECT_LT(ch.unicode(), 128);
    // The scrambled form of a text begins with that of its prefix, which the search for a
    // scrambled password in the settings file relies on.
    EXPECT_TRUE(pw::ScramblePW("secret-one").startsWith(pw::ScramblePW("secret")));
    EXPECT_EQ(pw::ScramblePW(""), "");
}

TEST(Password, StoredAsAHashThatOnlyThePasswordVerifies)
{
    Settings s;
    EXPECT_EQ(pw::load(), "");
    pw::store("Tr0ub4dor & ünïcode");
    const QString stored = pw::load();
    EXPECT_TRUE(pw::isHash(stored));
    EXPECT_TRUE(pw::verify(stored, "Tr0ub4dor & ünïcode"));
    EXPECT_FALSE(pw::verify(stored, "tr0ub4dor & ünïcode"));
    EXPECT_FALSE(pw::verify(stored, ""));
    EXPECT_FALSE(s.bytes().contains("Tr0ub4dor"));
    // Scrambling keeps prefixes, so looking for the first nine characters scrambled would also
    // find the whole password scrambled.
    EXPECT_FALSE(s.bytes().contains(pw::ScramblePW("Tr0ub4dor").toUtf8()));
    EXPECT_EQ(QFile::permissions(pw::settingsFile()) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    pw::remove();
    EXPECT_EQ(pw::load(), "");
    pw::remove();  // nothing there: nothing happens
    EXPECT_FALSE(pw::verify("$argon2id$v=19$m=65536,t=2", "anything"));  // a cut hash lets nobody in
}

TEST(Password, UnreadableAndUnwritableSettingsAreErrors)
{
    Settings s;
    {
        // The inner block ends q, whose destructor writes the value out before it is loaded.
        QSettings q("Tolvane", "Quillfen");
        q.setValue("Pval", QStringList({"a", "b"}));
    }
    try {
        pw::load();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'Pval'");
    }
    // A file that is not what the program writes (random bytes, say) may
    // have held a password: it is an error, never "no password".
    QByteArray noise(512, '\0');
    // A fixed seed gives the same bytes on each run. The product wraps at 32 bits, being unsigned,
    // and the top byte of each step is used.
    quint32 x = 2026;
    for (char& c : noise) c = char((x = x * 1664525u + 1013904223u) >> 24);
    for (const QByteArray& bytes : {noise, QByteArray("[General]\nPval\n"), QByteArray("\xff\xfe[General]\n")}) {
        QFile f(pw::settingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        // Closed first, so that the buffered bytes are in the file when load reads it.
        f.close();
        EXPECT_THROW(pw::load(), std::runtime_error) << bytes.left(20).toHex().toStdString();
    }
    // No settings file can be made beneath a plain file, so the store has to fail.
    QFile blocker(s.dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, s.dir.filePath("blocked"));  // a file, not a folder
    try {
        pw::store("x");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'Pval'");
    }
}

TEST_F(DataModuleTest, StartUpPromptLetsTheRightAnswerInAndEndsAfterThree)
{
    Settings s;
    pw::store("open sesame");
    Answers right;
    right.answers = {"open sesame"};
    dm = std::make_unique<TdmQVL>(folder(), &labels);
    dm->setPasswordUi(&right);
    dm->dmQVLCreate();
    EXPECT_EQ(right.told, QStringList({"Password Valid"}));
    EXPECT_TRUE(dm->tblExpenses->active());

    Answers wrong;
    // The start of the password, a cancelled prompt and the wrong case: cancelling uses up a try
    // like a wrong answer, hence three messages.
    wrong.answers = {"open", "<cancel>", "Open Sesame"};
    dm = std::make_unique<TdmQVL>(folder(), &labels);
    dm->setPasswordUi(&wrong);
    dm->dmQVLCreate();
    EXPECT_EQ(wrong.told, QStringList({"Password Invalid", "Password Invalid", "Password Invalid"}));
    EXPECT_TRUE(wrong.wasDenied);
    EXPECT_FALSE(dm->tblIncome->active());  // nothing of the ledgers is opened
    EXPECT_FALSE(dm->tblExpenses->active());
}

TEST_F(DataModuleTest, OlderScrambledValueIsAcceptedOnceAndReplacedByAHash)
{
    Settings s;
    {
        QSettings q("Tolvane", "Quillfen");
        // Written straight to the settings, since pw::store would save a hash.
        q.setValue("Pval", pw::ScramblePW("legacy"));
    }
    Answers a;
    a.answers = {"legacy"};
    dm = std::make_unique<TdmQVL>(folder(), &labels);
    dm->setPasswordUi(&a);
    dm->dmQVLCreate();
    EXPECT_EQ(a.told, QStringList({"Password Valid"}));
    EXPECT_TRUE(pw::isHash(pw::load()));
    EXPECT_TRUE(pw::verify(pw::load(), "legacy"));
}

TEST_F(DataModuleTest, APasswordThatCannotBeReadOrCheckedLetsNobodyIn)
{
    const struct {
        const char* name;
        std::function<void(Settings&)> damage;
    } cases[] = {
        {"a value of another type", [](Settings&) { QSettings("Tolvane", "Quillfen").setValue("Pval", 42); }},
        {"a hash that is not one", [](Settings&) { QSettings("Tolvane", "Quillfen").setValue("Pval", "$argon2id$garbage"); }},
        {"text the old scrambling never wrote", [](Settings&) { QSettings("Tolvane", "Quillfen").setValue("Pval", QString::fromUtf8("gärbage")); }},
        {"nothing but what follows a NUL", [](Settings&) { QSettings("Tolvane", "Quillfen").setValue("Pval", QString(QChar(u'\0')) + "abc"); }},
        {"a folder where the settings file belongs",
         [](Settings& s) { ASSERT_TRUE(QDir().mkpath(QFileInfo(pw::settingsFile()).filePath())); (void)s; }},
    };
    for (const auto& c : cases) {
        Settings s;
        // Runs once s has redirected the settings, so the damage lands in this case's own folder.
        c.damage(s);
        Answers a;
        a.answers = {"anything"};
        dm = std::make_unique<TdmQVL>(folder(), &labels);
        dm->setPasswordUi(&a);
        dm->dmQVLCreate();
        EXPECT_TRUE(a.wasDenied) << c.name;
        EXPECT_TRUE(dm->accessDenied()) << c.name;
        EXPECT_FALSE(dm->tblExpenses->active()) << c.name;
        // One message, not three: a value that cannot be checked ends the matter at once instead
        // of counting tries.
        ASSERT_EQ(a.told.size(), 1) << c.name;
        EXPECT_TRUE(a.told[0].startsWith("The start-up password cannot be checked")) << c.name;
        // The module was given the address of a, so it ends while a and the settings folder still
        // exist.
        dm.reset();
    }
    // An absent or empty value is still no password.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        Settings s;
        // The null pointer writes nothing, leaving the value absent; "" stores an empty one.
        if (value) QSettings("Tolvane", "Quillfen").setValue("Pval", value);
        Answers a;
        dm = std::make_unique<TdmQVL>(folder(), &labels);
        dm->setPasswordUi(&a);
        dm->dmQVLCreate();
        EXPECT_FALSE(a.wasDenied);
        EXPECT_TRUE(dm->tblExpenses->active());
        dm.reset();
    }
}
