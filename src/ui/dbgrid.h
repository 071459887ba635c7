#pragma once
// The data-aware grid: a table view over a data source's dataset. Rows are
// read on demand as they are painted, so a ledger of any size scrolls at once.
// The grid never edits in place; Ctrl+Delete asks before deleting.

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>

#include "store/datasource.h"

namespace qf {

struct GridColumn {
    QString field;
    QString title;  // empty: the field name
    int width = 0;  // 0: the view's default
};

class DbGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DbGridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void setDataSource(DataSource* ds);
    DataSource* dataSource() const { return ds_; }
    void setColumns(const QList<GridColumn>& cols);
    const QList<GridColumn>& columns() const { return cols_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    static QString displayText(const FieldDef& f, const QVariant& v);

    // While a record is being inserted it has a row of its own, just above the
    // record that was current; the grid's rows then count it.
    int currentRow() const;              // the grid row of the dataset's record
    int datasetRow(int gridRow) const;   // -1: the row being inserted

    // While its grid is hidden the model follows nothing: it keeps the rows
    // it last announced, and gathers them again once shown. A million-record
    // ledger on another tab then costs nothing until it is looked at.
    void setHeld(bool held);

signals:
    void currentRowChanged(int row);

private:
    void reset();
    int rowsFor(Dataset* d) const;
    Dataset* dataset() const { return ds_ ? ds_->dataSet() : nullptr; }
    QPointer<DataSource> ds_;
    QList<GridColumn> cols_;
    QList<QMetaObject::Connection> links_;
    int rows_ = 0;
    int insertAt_ = -1;  // the row of the record being inserted, or -1
    bool held_ = false;
    bool stale_ = false;  // something changed while held
    mutable QHash<int, QVector<QVariant>> cache_;
};

class DbGrid : public QTableView {
    Q_OBJECT
public:
    explicit DbGrid(QWidget* parent = nullptr);
    void setDataSource(DataSource* ds);
    DataSource* dataSource() const { return model_->dataSource(); }
    void setColumns(const QList<GridColumn>& cols);
    DbGridModel* gridModel() const { return model_; }

signals:
    void deleteRequested();  // Ctrl+Delete: the owner asks and deletes

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void followDataset();
    void fitToFont();
    DbGridModel* model_;
    bool syncing_ = false;
    QList<int> designWidths_;  // column widths at the font the columns were set under
    int designPx_ = 0;
    int designDefaultWidth_ = 0;  // of a column given no width
};

}  // namespace qf
