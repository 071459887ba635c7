#pragma once
// Data-aware controls: each shows one field of its data source's current
// record. Typing puts the dataset into edit mode; what was typed reaches the
// field when the control is left, or when the record is posted or moved from.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>

#include "store/datasource.h"

class QCalendarWidget;
class QMimeData;

namespace qf {

// What text typed into a box becomes in a field of this definition, by the
// rules every entry control keeps (money as typed or in the currency form, a
// one-line text cut to its field in whole characters, a 32-bit integer);
// throws EngineError with the box's own message when it cannot.
QVariant typedValue(const FieldDef& f, const QString& text);

class DateDrop;

// The binding shared by the controls: a data source and a field name.
class FieldLink : public QObject {
    Q_OBJECT
public:
    explicit FieldLink(QWidget* owner);
    void setDataSource(DataSource* ds);
    DataSource* dataSource() const { return ds_; }
    void setFieldName(const QString& f);
    QString fieldName() const { return field_; }

    Dataset* dataset() const { return ds_ ? ds_->dataSet() : nullptr; }
    const FieldDef* field() const;
    QVariant value() const;
    bool canModify() const;
    bool startEdit();  // puts the dataset into edit mode; false when it cannot be
    void write(const QVariant& v);
    QString displayText(bool editing) const;

    bool modified = false;  // typed but not yet written

signals:
    void refresh();         // show the field's current value
    void flush();           // write what was typed (may throw)
    void focusRequested();  // the field failed the required check

private:
    void attach();
    QWidget* owner_;
    bool starting_ = false;
    QPointer<DataSource> ds_;
    QString field_;
    QList<QMetaObject::Connection> dsLinks_, setLinks_;
};

class DBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DBEdit(QWidget* parent = nullptr);
    FieldLink* link() const { return link_; }
    void commit();  // writes what was typed; throws on a bad value

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void load();
    FieldLink* link_;
};

class DBComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DBComboBox(QWidget* parent = nullptr);
    FieldLink* link() const { return link_; }
    void setSorted(bool on) { sorted_ = on; }
    bool sorted() const { return sorted_; }
    // Adds an entry: at its alphabetical place in a sorted box, else at the end.
    void addEntry(const QString& s);
    void setEntries(const QStringList& entries);  // keeps the shown text
    QStringList entries() const;
    void commit();

signals:
    void entered();  // the box received the focus
    void exited();   // the box lost it, after its text reached the field

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void load();
    FieldLink* link_;
    bool sorted_ = false;
    bool loading_ = false;
    bool inside_ = false;
};

class DBDateEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DBDateEdit(QWidget* parent = nullptr);
    FieldLink* link() const { return link_; }
    // Fill in today when the record enters insert or edit with the date empty.
    void setFillToday(bool on) { fillToday_ = on; }
    void setWeekendMarked(bool on) { markWeekend_ = on; }
    void commit();
    void showCalendar();
    QCalendarWidget* calendar() const;

protected:
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void load();
    void dateChosen(const QDate& d);  // from the calendar
    FieldLink* link_;
    DateDrop* drop_;
    bool fillToday_ = false;
    bool markWeekend_ = false;
};

class DBMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DBMemo(QWidget* parent = nullptr);
    FieldLink* link() const { return link_; }
    void commit();

protected:
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void load();
    void learnBreaks(const QString& text);
    QString noteText() const;  // what the box holds, as it is to be stored
    FieldLink* link_;
    bool loading_ = false;
    // Notes keep their own line breaks: a note stored (or first pasted) with
    // CR LF or CR goes on using them; Enter otherwise gives LF.
    QString break_ = QStringLiteral("\n");
    QStringList breaks_;  // the note's own breaks, in order
};

class DBText : public QLabel {
    Q_OBJECT
public:
    explicit DBText(QWidget* parent = nullptr);
    FieldLink* link() const { return link_; }

private:
    FieldLink* link_;
};

class DBNavigator : public QWidget {
    Q_OBJECT
public:
    enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };
    Q_ENUM(Button)
    explicit DBNavigator(QWidget* parent = nullptr);
    void setDataSource(DataSource* ds);
    DataSource* dataSource() const { return ds_; }
    QToolButton* button(Button b) const { return buttons_[b]; }
    // Carries out the button's action, then emits clicked; an action that
    // fails shows the error and emits nothing.
    void click(Button b);
    static QString hint(Button b);

signals:
    void clicked(qf::DBNavigator::Button b);

private:
    void updateButtons();
    QPointer<DataSource> ds_;
    QList<QMetaObject::Connection> links_;
    QToolButton* buttons_[10];
};

// Asks "Delete record?" and deletes the current record on OK.
bool confirmAndDelete(QWidget* parent, Dataset* ds);

}  // namespace qf
