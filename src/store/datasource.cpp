/*
 * Forwards a dataset's signals to bound controls as its own, so that switching to another dataset
 * only means replacing the links held here.
 */
#include "datasource.h"

namespace qf {

DataSource::DataSource(QObject* parent, const QString& name) : QObject(parent)
{
    setObjectName(name);
}

void DataSource::setDataSet(Dataset* ds)
{
    if (ds_ == ds) return;
    for (auto& c : links_) disconnect(c);
    links_.clear();
    ds_ = ds;
    if (ds) {
        links_ << connect(ds, &Dataset::changed, this, [this](Dataset::Event e) {
            emit recordEvent(e);
            // Closing sends no dataChange, since no record is left to show; stateChange reports
            // it.
            if (e != Dataset::Event::Closed)
                emit dataChange(-1);
        });
        links_ << connect(ds, &Dataset::fieldChanged, this, [this](int f) { emit dataChange(f); });
        links_ << connect(ds, &Dataset::stateChanged, this, &DataSource::stateChange);
    }
    emit dataSetChanged();
    emit stateChange();
    if (ds && ds->active())
        emit dataChange(-1);
}

}  // namespace qf
