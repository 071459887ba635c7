#pragma once
// A dataset is a cursor over records: a current position, a record buffer,
// the states browse/edit/insert, and notifications that data sources pass on
// to the controls bound to them. Tables and queries derive from it.

#include <QObject>
#include <QVariant>
#include <QVector>
#include <memory>
#include <atomic>
#include <functional>
#include <optional>

#include "fields.h"
#include "valuecolumn.h"

namespace qf {

class Dataset : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    enum class Event { Opened, Scrolled, Inserted, Edited, Posted, Cancelled, Deleted, Refreshed, Closed };
    Q_ENUM(Event)

    explicit Dataset(QObject* parent = nullptr) : QObject(parent) {}

    State state() const { return state_; }
    bool active() const { return state_ != State::Inactive; }
    virtual void open() = 0;
    virtual void close();
    void setActive(bool on) { on ? open() : close(); }

    const QList<FieldDef>& fields() const { return fields_; }
    int fieldIndex(const QString& name) const;
    int fieldIndexOrThrow(const QString& name) const;
    QVariant value(int field) const;
    QVariant value(const QString& name) const { return value(fieldIndexOrThrow(name)); }
    // Puts a browsing dataset into edit mode, converts the value to the
    // field's type, recomputes calculated fields and notifies.
    void setValue(int field, const QVariant& v);
    void setValue(const QString& name, const QVariant& v) { setValue(fieldIndexOrThrow(name), v); }
    // A value filled in for the user (today's date in a new record): like the
    // new-record defaults, it alone does not make the record worth posting.
    // Has the bound controls hand over what was typed and not yet written.
    void gatherTyping() { emit updateRecord(); }
    void setDefaultValue(const QString& name, const QVariant& v)
    {
        const bool was = modified_;
        setValue(name, v);
        modified_ = was;
    }
    double asFloat(const QString& name) const { return value(name).toDouble(); }

    int recNo() const;  // 1-based position in the current order; 0 when empty
    int recordCount() const { return active() ? count_() : 0; }
    bool isEmpty() const { return recordCount() == 0; }
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }
    void first();
    void last();
    void next();
    void prior();
    void moveBy(int delta);
    void moveTo(int pos);  // 0-based

    virtual bool readOnly() const { return false; }
    // What a change of a read-only dataset is told (empty: the general text).
    void setReadOnlyReason(const QString& why) { readOnlyReason_ = why; }
    bool modified() const { return modified_; }
    void insert();
    void edit();
    void post();
    void cancel();
    void del();
    void refresh();
    void checkBrowseMode();

    // A stored value of the record at a position, for grids; does not move.
    virtual QVariant rowValue(int pos, int field);
    // Every stored field of a row at once (calculated fields left empty).
    QVector<QVariant> storedRow(int pos);
    // Every row's stored fields in the order presented, one after another
    // (each(pos, row)); a dataset that can reads them in one pass.
    virtual void readRows(const std::function<void(int pos, const QVector<QVariant>& row)>& each);
    // While the token lives, reads of many rows share one read transaction
    // (one file lock, not one a row). Nothing may be written meanwhile.
    virtual std::shared_ptr<void> holdReads() { return {}; }
    // Fields of every record, one list a field, in the order presented (a
    // calculated field, or a dataset that cannot do better, reads record by
    // record). A field with a measurer (at its place in `measurers`) comes
    // back measured (ValueColumn::measured), not as its texts.
    virtual QList<ValueColumn> columnsInOrder(const QStringList& fields, const QList<ValueColumn::Measurer>& measurers = {});
    // The same, as work that may run on another thread: it reads the file on
    // a connection of its own and answers nothing when the file is no longer
    // as it was when the work was made, or once stop is set. Empty when the
    // dataset cannot.
    using ColumnsReader = std::function<std::optional<QList<ValueColumn>>()>;
    virtual ColumnsReader columnsReader(const QStringList& fields, std::shared_ptr<std::atomic<bool>> stop,
                                        const QList<ValueColumn::Measurer>& measurers = {})
    {
        (void)fields;
        (void)stop;
        (void)measurers;
        return {};
    }

    std::function<void(Dataset&)> onNewRecord;
    std::function<void(Dataset&)> beforePost;
    std::function<void(Dataset&)> onCalcFields;

    static QVariant coerce(const FieldDef& f, const QVariant& v);

signals:
    void changed(qf::Dataset::Event e);
    void fieldChanged(int field);
    void stateChanged();
    void focusFieldRequested(int field);
    // Before a post, and before a move decides between post and cancel:
    // bound controls write what the user typed but has not yet handed over.
    void updateRecord();

protected:
    virtual int count_() const = 0;
    virtual QVector<QVariant> fetch_(int pos) = 0;
    // Stores the buffer; returns the position of the stored record afterwards.
    virtual int write_(bool inserting) = 0;
    virtual void remove_(int pos) = 0;
    virtual void reload_() {}

    void becomeActive(int startPos = 0);  // after a subclass opened its data
    void becomeInactive();
    void loadCurrent();
    void runCalc();
    [[noreturn]] void throwReadOnly() const;
    // The record being edited is gone from the file: what was typed stays in
    // the buffer, now a new record to post or cancel.
    void keepAsNewRecord();

    QList<FieldDef> fields_;
    QVector<QVariant> buf_;
    int pos_ = -1;
    State state_ = State::Inactive;
    bool modified_ = false;
    QString readOnlyReason_;
    bool bof_ = true;
    bool eof_ = true;

private:
    void setState(State s);
    bool inCalc_ = false;
};

// "Record n of m", or "Query Record n of m" for a query shown on a ledger tab.
QString recordNumberText(const Dataset& ds, bool query = false);

}  // namespace qf
