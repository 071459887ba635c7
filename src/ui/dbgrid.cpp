#include "dbgrid.h"

#include <QDate>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>

#include "prompts.h"
#include "kit.h"

namespace qf {

void DbGridModel::setDataSource(DataSource* ds)
{
    for (auto& c : links_) disconnect(c);
    links_.clear();
    ds_ = ds;
    if (ds) {
        links_ << connect(ds, &DataSource::dataChange, this, [this](int field) {
            Dataset* d = dataset();
            const int n = d ? d->recordCount() : 0;
            if (field >= 0 || n == rows_) {
                // Same rows: repaint what may have changed, keep the view where it is.
                cache_.clear();
                if (rows_ > 0)
                    emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
            } else {
                reset();
            }
            if (d) emit currentRowChanged(d->recNo() - 1);
        });
        links_ << connect(ds, &DataSource::stateChange, this, [this] {
            Dataset* d = dataset();
            if ((d ? d->recordCount() : 0) != rows_ || !d || !d->active()) reset();
        });
        links_ << connect(ds, &DataSource::dataSetChanged, this, [this] { reset(); });
    }
    reset();
}

void DbGridModel::setColumns(const QList<GridColumn>& cols)
{
    beginResetModel();
    cols_ = cols;
    cache_.clear();
    endResetModel();
}

void DbGridModel::reset()
{
    beginResetModel();
    cache_.clear();
    Dataset* d = dataset();
    rows_ = d && d->active() ? d->recordCount() : 0;
    endResetModel();
}

int DbGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int DbGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(cols_.size()); }

QString DbGridModel::displayText(const FieldDef& f, const QVariant& v)
{
    if (v.isNull() || !v.isValid()) return {};
    switch (f.type) {
    case FieldType::Date: return v.toDate().toString(QStringLiteral("MM/dd/yyyy"));
    case FieldType::Currency: return QLocale().toCurrencyString(v.toDouble());
    case FieldType::Integer:
    case FieldType::AutoInc: return QString::number(v.toLongLong());
    default: return v.toString();
    }
}

QVariant DbGridModel::data(const QModelIndex& index, int role) const
{
    Dataset* d = dataset();
    if (!d || !index.isValid() || index.row() >= rows_ || !d->active()) return {};
    const int field = d->fieldIndex(cols_[index.column()].field);
    if (field < 0) return {};
    const FieldDef& f = d->fields()[field];
    if (role == Qt::TextAlignmentRole)
        return f.type == FieldType::Currency || f.type == FieldType::Integer
            ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    QVariant v;
    if (index.row() == d->recNo() - 1 && d->state() != Dataset::State::Browse) {
        v = d->value(field);
    } else {
        auto it = cache_.find(index.row());
        if (it == cache_.end()) {
            if (cache_.size() > 512) cache_.clear();
            QVector<QVariant> row(d->fields().size());
            for (int i = 0; i < row.size(); ++i) row[i] = d->rowValue(index.row(), i);
            it = cache_.insert(index.row(), row);
        }
        v = it->value(field);
    }
    QString text = displayText(f, v);
    if (role == Qt::DisplayRole && f.type == FieldType::Memo) text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QVariant DbGridModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && section < cols_.size()) {
        if (role == Qt::DisplayRole)
            return cols_[section].title.isEmpty() ? cols_[section].field : cols_[section].title;
        if (role == Qt::FontRole) return kit::arial(11, true);
    }
    if (o == Qt::Vertical && role == Qt::DisplayRole) {
        Dataset* d = dataset();
        return d && section == d->recNo() - 1 ? QStringLiteral("\u25B6") : QString();
    }
    return {};
}

DbGrid::DbGrid(QWidget* parent) : QTableView(parent), model_(new DbGridModel(this))
{
    setModel(model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(true);
    setShowGrid(true);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setFixedWidth(14);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    connect(model_, &DbGridModel::currentRowChanged, this, [this](int row) {
        syncing_ = true;
        if (row >= 0 && row < model_->rowCount()) {
            const int col = currentIndex().isValid() ? currentIndex().column() : 0;
            setCurrentIndex(model_->index(row, col));
            scrollTo(model_->index(row, col));
        }
        syncing_ = false;
        viewport()->update();
        verticalHeader()->viewport()->update();
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        Dataset* d = dataSource() ? dataSource()->dataSet() : nullptr;
        if (d && d->recNo() > 0) emit model_->currentRowChanged(d->recNo() - 1);
    });
}

void DbGrid::setDataSource(DataSource* ds)
{
    model_->setDataSource(ds);
    disconnect(selectionModel(), nullptr, this, nullptr);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& cur) {
        if (!syncing_) followDataset();
        (void)cur;
    });
}

void DbGrid::setColumns(const QList<GridColumn>& cols)
{
    model_->setColumns(cols);
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].width > 0) setColumnWidth(i, cols[i].width);
}

// Moving in the grid moves the dataset to the same record.
void DbGrid::followDataset()
{
    Dataset* d = dataSource() ? dataSource()->dataSet() : nullptr;
    const int row = currentIndex().row();
    if (!d || !d->active() || row < 0 || row == d->recNo() - 1) return;
    // Leaving a record posts it; when that fails the grid stays where the dataset is.
    if (!safely(window(), [&] { d->moveTo(row); }) && d->recNo() > 0)
        emit model_->currentRowChanged(d->recNo() - 1);
}

void DbGrid::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier)) {
        emit deleteRequested();
        return;
    }
    QTableView::keyPressEvent(e);
}

}  // namespace qf
