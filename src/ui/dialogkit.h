#pragma once
// Small builders shared by the query, filter and range windows.

#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

class QCalendarWidget;

namespace qf {

class DateDrop;

// A date box that takes a date typed in full, as every date box of the
// program does: 06/30/2026, 6/30/2026 or 06302026 in the date form in use
// (no part moves on by itself). A calendar drops down with Alt+Down, F4 or
// its arrow. The first digit typed into a date not being typed replaces it,
// unless part of it is selected: a selection is replaced as in any box.
class DateBox : public QLineEdit {
    Q_OBJECT
public:
    explicit DateBox(QWidget* parent = nullptr);
    // The date typed; invalid when the text is none.
    QDate date() const;
    void setDate(const QDate& d);
    QString displayFormat() const;
    void showCalendar();
    QCalendarWidget* calendar() const;

signals:
    void dateChanged(const QDate& d);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    DateDrop* drop_;
    QDate last_;           // the last text that read as a date
    bool typing_ = false;  // typed into since it took the focus
};

}  // namespace qf

namespace qf::dialogkit {

enum class Frame {
    Fixed,        // single border, system menu (close box) only
    FixedNoIcons, // single border, no border icons at all
    Sizeable,     // sizeable, standard border icons
    SizeableMenu, // sizeable, system menu only
};
void setFrame(QDialog* d, Frame f, QSize size);  // size: client area
QLabel* boldLabel(QWidget* parent, const char* name, const QString& text);
QComboBox* pickCombo(QWidget* parent, const char* name, const QString& hint = {});
DateBox* datePicker(QWidget* parent, const char* name);
// True when every box holds a date; else says which text is none (in the
// date form in use) and puts the cursor there.
bool datesTyped(QWidget* owner, std::initializer_list<DateBox*> boxes);
QPushButton* okButton(QWidget* parent, const char* name, const QString& hint = {});
// A named button: the default one (Enter) or one Enter never presses.
QPushButton* pushButton(QWidget* parent, const char* name, const QString& text, bool isDefault = false);
QPushButton* cancelButton(QDialog* d, QWidget* parent, const char* name);
// Sizes a window to its layout and places it over the window it belongs to
// (the screen's centre without one), wholly on the screen and no bigger.
void centreOnScreen(QWidget* w);

}  // namespace qf::dialogkit
