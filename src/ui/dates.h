#pragma once
// How dates are shown and typed: mm/dd/yyyy unless the user chose the
// system's short date format (Tools menu; kept in the user's settings).
// Stored files always keep their own date form, whichever is chosen.

#include <QDate>
#include <QObject>
#include <QString>
#include <functional>

class QCalendarWidget;
class QKeyEvent;
class QLineEdit;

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

// What every date box shares: only digits and the separators of the date
// form in use are taken (following a switch of the form), and a calendar
// drops down below the box, handing the day chosen to `chosen`. The box's
// arrow asks for it (wanted); so do Alt+Down and F4 (opens), which the box
// sees first.
class DateDrop : public QObject {
    Q_OBJECT
public:
    DateDrop(QLineEdit* box, std::function<void(const QDate&)> chosen);
    // Drops down at `current` (today when invalid).
    void show(const QDate& current);
    QCalendarWidget* calendar() const { return calendar_; }
    // Whether a key press asks for the calendar.
    static bool opens(const QKeyEvent* e);

signals:
    void wanted();

private:
    QLineEdit* box_;
    QWidget* popup_;
    QCalendarWidget* calendar_;
};

}  // namespace qf
