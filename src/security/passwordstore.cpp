#include "passwordstore.h"

#include <sodium.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>

#include "store/qvldm.h"

namespace qf::password {

namespace {

// A small deterministic generator, restarted from the same seed by every call.
class Draws {
public:
    int next()
    {
        state_ = state_ * 1103515245u + 12345u;
        return int((state_ >> 16) & 0x7f);  // 0 to 127
    }

private:
    quint32 state_ = 0x51EDu;
};

const char* const kValue = "Pval";

QSettings settings() { return QSettings(QStringLiteral("Tolvane"), QStringLiteral("Quillfen")); }

// True when the file reads as QSettings writes an INI file: UTF-8 text of
// section lines and key=value lines. Anything else (random bytes, a file
// cut into or overwritten) could hide a password, so it is no answer.
bool looksAsWritten(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (utf8.hasError()) return false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.trimmed().isEmpty()) continue;
        for (QChar ch : line)
            if (ch.unicode() < 0x20 && ch != u'\t') return false;
        const bool section = line.startsWith(u'[') && line.endsWith(u']');
        const bool entry = line.indexOf(u'=') > 0;
        if (!section && !entry) return false;
    }
    return true;
}

void ensureSodium()
{
    if (sodium_init() < 0) throw std::runtime_error("The password library could not start");
}

}  // namespace

QString ScramblePW(const QString& pw)
{
    Draws d;
    QString out;
    for (QChar ch : pw) {
        int v = ch.unicode() + d.next();
        if (v > 127) v -= 128;
        out += QChar(char16_t(v));
    }
    return out;
}

QString UnscramblePW(const QString& scrambled)
{
    Draws d;
    QString out;
    for (QChar ch : scrambled) {
        int w = ch.unicode() - d.next();
        if (w < 0) w += 128;
        out += QChar(char16_t(w));
    }
    return out;
}

bool isHash(const QString& stored) { return stored.startsWith(QLatin1String("$argon2")); }

QString hash(const QString& pw)
{
    ensureSodium();
    const QByteArray p = pw.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, p.constData(), quint64(p.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("Not enough memory to protect the password");
    return QString::fromLatin1(out);
}

bool verify(const QString& stored, const QString& answer)
{
    if (stored.isEmpty()) return false;
    if (isHash(stored)) {
        ensureSodium();
        const QByteArray h = stored.toLatin1();
        const QByteArray a = answer.toUtf8();
        return crypto_pwhash_str_verify(h.constData(), a.constData(), quint64(a.size())) == 0;
    }
    return UnscramblePW(stored) == answer;  // an older settings file
}

QString load()
{
    QSettings s = settings();
    // A settings file that exists but cannot be read may hold a password:
    // that is an error, never "no password".
    const QFileInfo file(s.fileName());
    if (file.exists() && (!file.isFile() || !file.isReadable() || s.status() != QSettings::NoError || !looksAsWritten(file.filePath())))
        throw std::runtime_error(QStringLiteral("The settings file %1 cannot be read").arg(file.filePath()).toStdString());
    if (!s.contains(QLatin1String(kValue))) return {};
    const QVariant v = s.value(QLatin1String(kValue));
    if (v.typeId() != QMetaType::QString)
        throw std::runtime_error("Invalid data type for 'Pval'");
    const QString raw = v.toString();
    QString text = raw;
    const qsizetype nul = text.indexOf(QChar(u'\0'));  // a string value ends at its first NUL
    if (nul >= 0) text.truncate(nul);
    // Neither a hash we can check nor a value the old scrambling could have
    // written: damaged, and so no way in.
    bool valid = true;
    if (text.isEmpty()) {
        valid = raw.isEmpty();
    } else if (isHash(text)) {
        ensureSodium();
        const QByteArray h = text.toLatin1();
        valid = crypto_pwhash_str_needs_rehash(h.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                               crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
    } else {
        for (QChar ch : text) valid = valid && ch.unicode() < 128;
    }
    if (!valid) throw std::runtime_error("The stored value 'Pval' is damaged");
    return text;
}

static void writeValue(const QVariant* value)
{
    QSettings s = settings();
    if (value) s.setValue(QLatin1String(kValue), *value);
    else s.remove(QLatin1String(kValue));
    s.sync();
    if (s.status() != QSettings::NoError || !s.isWritable())
        throw std::runtime_error("Failed to set data for 'Pval'");
    QFile::setPermissions(s.fileName(), QFile::ReadOwner | QFile::WriteOwner);  // the owner's eyes only
}

void store(const QString& pw)
{
    const QVariant h(hash(pw));
    writeValue(&h);
}

void remove()
{
    QSettings s = settings();
    if (!s.contains(QLatin1String(kValue))) return;
    writeValue(nullptr);
}

QString settingsFile() { return settings().fileName(); }

void installHook()
{
    setPasswordHook({.load = [] { return load(); },
                     .verify = [](const QString& stored, const QString& answer) { return verify(stored, answer); },
                     .isCurrent = [](const QString& stored) { return isHash(stored); },
                     .store = [](const QString& answer) { store(answer); }});
}

}  // namespace qf::password
