#pragma once
// How dates are shown and typed: mm/dd/yyyy unless the user chose the
// system's short date format (Tools menu; kept in the user's settings).
// Stored files always keep their own date form, whichever is chosen.

#include <QDate>
#include <QObject>
#include <QString>

namespace qf {

class DateFormat : public QObject {
    Q_OBJECT
public:
    static DateFormat& instance();

    // The pattern in use, for QDate::toString/fromString and QDateEdit.
    QString pattern() const;
    bool systemFormat() const;
    // Switches and remembers the choice; every date on screen follows.
    void setSystemFormat(bool on);
    // Reads the choice back from the user's settings.
    void reload();

    QString show(const QDate& d) const { return d.toString(pattern()); }
    // A date typed in the pattern in use; day and month may drop their
    // leading zeros. Invalid when it is not one.
    QDate parse(const QString& text) const;
    // What may be typed into a date box besides digits.
    QString separators() const;

signals:
    void changed();

private:
    DateFormat();
    bool system_ = false;
};

}  // namespace qf
