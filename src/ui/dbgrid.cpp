/*
 * Shows a dataset as table rows and keeps the view's current row and the dataset's current record
 * in step, in both directions. Signals from the data source reach the model, which repaints or
 * resets itself and then emits currentRowChanged; the view moves its current index with syncing_
 * set, so that this move is not sent back. A move made in the view goes the other way, through
 * followDataset() to the dataset. rows_ and insertAt_ hold what the views were last told, and
 * reset() brings them up to date. While the grid is hidden the model is held: signals then merely
 * set stale_, and showing the grid makes up for them.
 */
#include "dbgrid.h"

#include <QDate>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <cmath>

#include "dates.h"
#include "prompts.h"

namespace qf {

namespace {
// The row given to the record being inserted, or -1 when no insert is under way. recNo() counts
// from 1, so 5 gives row 4. The floor of 0 matters when recNo() is 0: without it the result would
// be -1, which reads as no insert.
int insertRowFor(Dataset* d)
{
    if (!d || !d->active() || d->state() != Dataset::State::Insert) return -1;
    return qMax(0, d->recNo() - 1);
}
}  // namespace

void DbGridModel::setDataSource(DataSource* ds)
{
    // The old source's connections go first, or the model would answer to both sources, or twice
    // to the same one.
    for (auto& c : links_) disconnect(c);
    links_.clear();
    ds_ = ds;
    if (ds) {
        links_ << connect(ds, &DataSource::dataChange, this, [this](int field) {
            if (held_) {
                stale_ = true;
                return;
            }
            Dataset* d = dataset();
            // A field index of 0 or more takes the repaint path without comparing rows. Otherwise
            // the dataset is compared with what the views were last told: an insert at row 4 among
            // 10 records gives 11 rows and 4 against the stored 10 and -1, so the model resets.
            if (field >= 0 || (rowsFor(d) == rows_ && insertRowFor(d) == insertAt_)) {
                // Same rows: repaint what may have changed, keep the view where it is.
                cache_.clear();
                // With no rows the lower corner would be row -1, which is no valid index.
                if (rows_ > 0)
                    emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
            } else {
                reset();
            }
            if (d) emit currentRowChanged(currentRow());
        });
        links_ << connect(ds, &DataSource::stateChange, this, [this] {
            if (held_) {
                stale_ = true;
                return;
            }
            Dataset* d = dataset();
            // Going from browsing to editing changes neither number, so the view is not reset,
            // which would lose its place; the signal below still has the row marker redrawn.
            if (!d || !d->active() || rowsFor(d) != rows_ || insertRowFor(d) != insertAt_) reset();
            if (d) emit currentRowChanged(currentRow());
        });
        links_ << connect(ds, &DataSource::dataSetChanged, this, [this] { reset(); });
    }
    reset();
}

void DbGridModel::setHeld(bool held)
{
    held_ = held;
    // held_ is already cleared here because reset() under hold would just set stale_ again. When
    // nothing changed during the hold, the views are left untouched.
    if (held_ || !stale_) return;
    stale_ = false;
    reset();
    if (dataset()) emit currentRowChanged(currentRow());
}

void DbGridModel::setColumns(const QList<GridColumn>& cols)
{
    beginResetModel();
    cols_ = cols;
    cache_.clear();
    endResetModel();
}

int DbGridModel::rowsFor(Dataset* d) const
{
    if (!d || !d->active()) return 0;
    // The row being inserted is not in recordCount(), so 10 records show as 11 rows meanwhile.
    return d->recordCount() + (insertRowFor(d) >= 0 ? 1 : 0);
}

void DbGridModel::reset()
{
    if (held_) {
        stale_ = true;
        return;
    }
    beginResetModel();
    cache_.clear();
    Dataset* d = dataset();
    // rowCount() answers from rows_, not from the dataset, so the count a view sees changes only
    // between beginResetModel() and endResetModel(), as Qt's model rules require.
    rows_ = rowsFor(d);
    insertAt_ = insertRowFor(d);
    endResetModel();
}

int DbGridModel::currentRow() const
{
    Dataset* d = dataset();
    if (!d) return -1;
    return insertAt_ >= 0 ? insertAt_ : d->recNo() - 1;
}

// Grid rows below the inserted one sit one further down than their records. With insertAt_ at 4,
// grid row 3 is record row 3, row 4 gives -1, and row 5 is record row 4.
int DbGridModel::datasetRow(int gridRow) const
{
    if (insertAt_ < 0 || gridRow < insertAt_) return gridRow;
    return gridRow == insertAt_ ? -1 : gridRow - 1;
}

int DbGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int DbGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(cols_.size()); }

QString DbGridModel::displayText(const FieldDef& f, const QVariant& v)
{
    // A null shows as an empty cell, so it can be told from a stored zero.
    if (v.isNull() || !v.isValid()) return {};
    switch (f.type) {
    case FieldType::Date: return DateFormat::instance().show(v.toDate());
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
    // Columns are tied to fields by name, looked up at each call; a name the dataset does not have
    // leaves its cells blank.
    const int field = d->fieldIndex(cols_[index.column()].field);
    if (field < 0) return {};
    const FieldDef& f = d->fields()[field];
    if (role == Qt::TextAlignmentRole)
        return f.type == FieldType::Currency || f.type == FieldType::Integer
            ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    QVariant v;
    const int r = datasetRow(index.row());
    // These values come from the dataset's current record and bypass the cache, so a half-typed
    // record is not kept there as if it were stored.
    if (r < 0 || (r == d->recNo() - 1 && d->state() == Dataset::State::Edit)) {
        v = d->value(field);  // the record being typed
    } else {
        auto it = cache_.find(r);
        if (it == cache_.end()) {
            // The whole record is read at once because a painted row asks for its cells one by
            // one. The cache is emptied outright once it is past 512 records, so it never holds
            // more than 513, however far the grid is scrolled.
            if (cache_.size() > 512) cache_.clear();
            QVector<QVariant> row(d->fields().size());
            for (int i = 0; i < row.size(); ++i) row[i] = d->rowValue(r, i);
            it = cache_.insert(r, row);
        }
        v = it->value(field);
    }
    QString text = displayText(f, v);
    // Line breaks become spaces in the cell alone; the tooltip keeps them.
    if (role == Qt::DisplayRole && f.type == FieldType::Memo) text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QVariant DbGridModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && section < cols_.size()) {
        if (role == Qt::DisplayRole)
            return cols_[section].title.isEmpty() ? cols_[section].field : cols_[section].title;
    }
    if (o == Qt::Vertical && role == Qt::DisplayRole) {
        Dataset* d = dataset();
        if (!d) return QString();
        // Must come before the current-row test: during an insert currentRow() is the inserted row
        // too, and the arrow would hide the star.
        if (section == insertAt_) return QStringLiteral("*");
        return section == currentRow() ? QStringLiteral("\u25B6") : QString();
    }
    return {};
}

DbGrid::DbGrid(QWidget* parent) : QTableView(parent), model_(new DbGridModel(this))
{
    model_->setHeld(true);  // until first shown
    setModel(model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(true);
    setShowGrid(true);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(true);  // the columns fill the grid; the last (notes) takes the rest
    horizontalHeader()->setHighlightSections(false);
    // The column is kept, so the view does not jump sideways as records change. syncing_ must
    // cover setCurrentIndex(), which otherwise leads back into followDataset(). The row header is
    // repainted separately because its marker moves without any change in the model's data.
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
    // A repaint is enough: the cache holds values, and their text is made anew in data().
    connect(&DateFormat::instance(), &DateFormat::changed, viewport(), qOverload<>(&QWidget::update));
    // A reset leaves the view with no current index, so the row is announced again. This is
    // connected after setModel(), so the view's own handling of the reset has already run.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        if (model_->currentRow() >= 0) emit model_->currentRowChanged(model_->currentRow());
    });
}

void DbGrid::setDataSource(DataSource* ds)
{
    model_->setDataSource(ds);
    disconnect(selectionModel(), nullptr, this, nullptr);
    // Listens for a change of row, so stepping between columns of one record does not touch the
    // dataset.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& cur) {
        if (!syncing_) followDataset();
        (void)cur;
    });
}

void DbGrid::setColumns(const QList<GridColumn>& cols)
{
    model_->setColumns(cols);
    // Taken from the first usable font and then kept, so later calls scale from that same base.
    if (designPx_ <= 0) designPx_ = font().pixelSize();
    designWidths_.clear();
    for (const GridColumn& c : cols) designWidths_ << c.width;
    fitToFont();
}

// Column widths, row height and the bold captions follow the grid's type, so a
// grid whose font grows with the window keeps its proportions.
void DbGrid::fitToFont()
{
    // Set at 12 pixels and now at 18, k is 1.5: a width of 80 becomes 120 and a row of 18 becomes
    // 27. pixelSize() is -1 for a font sized in points, and k then stays 1.
    const double k = designPx_ > 0 && font().pixelSize() > 0 ? double(font().pixelSize()) / designPx_ : 1.0;
    QFont caption = font();
    caption.setBold(true);
    horizontalHeader()->setFont(caption);
    verticalHeader()->setDefaultSectionSize(qMax(18, int(std::lround(18 * k))));
    verticalHeader()->setFixedWidth(qMax(14, int(std::lround(14 * k))));
    // Read once, before the line below overwrites it; read again each time, the scaling would
    // compound.
    if (designDefaultWidth_ <= 0) designDefaultWidth_ = horizontalHeader()->defaultSectionSize();
    const int fallback = int(std::lround(designDefaultWidth_ * k));
    horizontalHeader()->setDefaultSectionSize(fallback);
    // The last column takes what is left, so it is not given a width.
    for (int i = 0; i + 1 < designWidths_.size(); ++i)
        setColumnWidth(i, designWidths_[i] > 0 ? int(std::lround(designWidths_[i] * k)) : fallback);
}

void DbGrid::showEvent(QShowEvent* e)
{
    model_->setHeld(false);  // gathers what changed meanwhile, before the first paint
    QTableView::showEvent(e);
}

void DbGrid::hideEvent(QHideEvent* e)
{
    QTableView::hideEvent(e);
    model_->setHeld(true);
}

void DbGrid::changeEvent(QEvent* e)
{
    QTableView::changeEvent(e);
    if (e->type() == QEvent::FontChange) fitToFont();
}

// Moving in the grid moves the dataset to the same record.
void DbGrid::followDataset()
{
    Dataset* d = dataSource() ? dataSource()->dataSet() : nullptr;
    const int grid = currentIndex().row();
    // The last test stops a move to the row the dataset is already on.
    if (!d || !d->active() || grid < 0 || grid == model_->currentRow()) return;
    const int row = model_->datasetRow(grid);
    if (row < 0) return;
    // Leaving a record posts it; when that fails the grid stays where the dataset is.
    if (!safely(window(), [&] { d->moveTo(row); }) && model_->currentRow() >= 0)
        emit model_->currentRowChanged(model_->currentRow());
}

void DbGrid::keyPressEvent(QKeyEvent* e)
{
    // Handled here without the base class; Delete without Ctrl goes on to the table view.
    if (e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier)) {
        emit deleteRequested();
        return;
    }
    QTableView::keyPressEvent(e);
}

}  // namespace qf
