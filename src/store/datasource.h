#pragma once
// A data source connects one dataset to the controls bound to it and passes
// on its notifications: dataChange for a record-level change (field -1) or a
// single field's change, stateChange for browse/edit/insert/inactive.

#include <QObject>
#include <QPointer>

#include "dataset.h"

namespace qf {

class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr, const QString& name = {});
    void setDataSet(Dataset* ds);
    Dataset* dataSet() const { return ds_; }
    Dataset::State state() const { return ds_ ? ds_->state() : Dataset::State::Inactive; }

signals:
    void dataChange(int field);
    void stateChange();
    void recordEvent(qf::Dataset::Event e);  // every record-level event, Closed included
    void dataSetChanged();

private:
    QPointer<Dataset> ds_;
    QList<QMetaObject::Connection> links_;
};

}  // namespace qf
