/*
 * Runs the window that reads a bank statement, plans which ledger records it would become, lets
 * the user tick and edit them, and stores the ticked ones. Data goes from file to statement to
 * plan to table: read() fills statement_, replan() turns it into a plan under the current choices,
 * and the table model holds that plan with the user's changes laid over it. Each change in the
 * model emits ticksChanged, from which the summary line and the Import button are worked out
 * again. The long steps run through aside::run between beginWork() and endWork(), with busy_
 * barring a second start and stop_ carrying the user's wish to cancel. Importing commits a copy of
 * the model's plan, after the backups are made.
 */
#include "importfrm.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "backup/backups.h"
#include "picklists/picklist.h"
#include "store/qvldm.h"
#include "ui/aside.h"
#include "ui/dbgrid.h"
#include "ui/dialogkit.h"
#include "ui/kit.h"
#include "ui/programfolder.h"
#include "ui/prompts.h"

namespace qf {

namespace {

// The order is the order on screen, and headerData's titles are indexed by it. Tick must stay
// first, as setData and the Space key address it as column 0, and ColumnCount must stay last, as
// it is the number of columns.
enum Column { Tick, LedgerCol, DateCol, Payee, Category, Amount, Type, Duplicate, Notes, ColumnCount };

}  // namespace

void ImportModel::setPlan(const exchange::Plan& p, bool keepTicks)
{
    beginResetModel();
    // Ticks and edits are later written straight into this copy, so plan() gives what the user
    // sees, and that is what gets imported.
    plan_ = p;
    // The rows the user ticked, unticked or changed keep that when the plan
    // is made again for another choice; a new statement starts afresh.
    if (!keepTicks) {
        userTicks_.clear();
        userEdits_.clear();
    }
    // keys_ runs parallel to plan_.rows: keys_[i] names row i, and setData relies on it to file a
    // change under the right record.
    keys_.clear();
    QHash<int, int> parts;
    for (exchange::PlannedRecord& r : plan_.rows) {
        const RowKey key{r.line, parts[r.line]++};
        keys_ << key;
        if (const auto it = userTicks_.constFind(key); it != userTicks_.constEnd()) r.tick = *it;
        if (const auto it = userEdits_.constFind(key); it != userEdits_.constEnd())
            for (auto e = it->constBegin(); e != it->constEnd(); ++e) r.values.insert(e.key(), e.value());
    }
    endResetModel();
    // Sent only after the reset is complete, because the summary reads the plan back from the
    // model as soon as it hears this.
    emit ticksChanged();
}

// Turns a screen column into the field name of the row's own ledger, since rows for different
// ledgers can stand in one table. Tick, Ledger and Duplicate have no such field and give null, so
// callers must test the result before making a string of it.
const char* ImportModel::fieldOf(const exchange::PlannedRecord& r, int column) const
{
    const exchange::LedgerShape f = exchange::shapeOf(r.ledger);
    switch (column) {
    case DateCol: return f.date;
    case Payee: return f.payee;
    case Category: return f.category;
    case Amount: return f.amount;
    case Type: return f.type;
    case Notes: return f.notes;
    }
    return nullptr;
}

int ImportModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(plan_.rows.size()); }
int ImportModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// The tests run from special to general. The tick cell answers to the check state alone, then come
// alignment and colour, then the raw text for an editor, and last the text for display and
// tooltip.
QVariant ImportModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= plan_.rows.size()) return {};
    const exchange::PlannedRecord& r = plan_.rows[index.row()];
    if (index.column() == Tick) return role == Qt::CheckStateRole ? QVariant(r.tick ? Qt::Checked : Qt::Unchecked) : QVariant();
    if (role == Qt::TextAlignmentRole && index.column() == Amount) return int(Qt::AlignRight | Qt::AlignVCenter);
    const bool noCategory = index.column() == Category && exchange::lacksCategory(r);
    // Comes before the red test, so an unticked row is grey all through, even where its category
    // is lacking.
    if (role == Qt::ForegroundRole && !r.tick) return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    if (role == Qt::ForegroundRole && noCategory) return QBrush(Qt::red);
    // An editor gets the stored value and not the shown one. Otherwise "(no category)" or the
    // brackets around a transfer's account would be offered as text and saved back into the
    // record.
    if (role == Qt::EditRole) {
        const char* field = fieldOf(r, index.column());
        return field ? r.values.value(QLatin1String(field)).toString() : QString();
    }
    if (noCategory && role == Qt::DisplayRole) return QStringLiteral("(no category)");
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const exchange::LedgerShape f = exchange::shapeOf(r.ledger);
    const QList<FieldDef> layout = exchange::ledgerLayout(r.ledger);
    // Formats a value by its field's definition in the ledger's layout. A null name, or one the
    // layout does not have, shows as empty.
    auto shown = [&](const char* name) -> QString {
        if (!name) return {};
        for (const FieldDef& d : layout)
            if (d.name == QLatin1String(name)) return DbGridModel::displayText(d, r.values.value(d.name));
        return {};
    };
    switch (index.column()) {
    case LedgerCol: return dm_->ledger(r.ledger).title;
    case DateCol: return shown(f.date);
    case Payee: return shown(f.payee);
    case Category: {
        // A transfer names an account, written as the statement wrote it.
        const QString c = shown(f.category);
        if (!r.transfer) return c;
        return role == Qt::ToolTipRole ? QStringLiteral("A transfer to or from the account %1").arg(c) : QStringLiteral("[%1]").arg(c);
    }
    case Amount: return shown(f.amount);
    case Type: return shown(f.type);
    case Notes: {
        const QString n = shown(f.notes);
        // Line breaks become spaces to keep the note on one line in its cell, while the tooltip
        // keeps them.
        return role == Qt::ToolTipRole ? n : QString(n).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    case Duplicate: return r.duplicate;
    }
    return {};
}

// Each change is written twice: into the plan, which is what gets imported, and into the user's
// own record of changes, from which setPlan restores it when another choice makes a new plan. Any
// column or role other than a tick or an editable text is refused.
bool ImportModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= plan_.rows.size()) return false;
    exchange::PlannedRecord& r = plan_.rows[index.row()];
    if (index.column() == Tick && role == Qt::CheckStateRole) {
        r.tick = value.toInt() == Qt::Checked;
        userTicks_.insert(keys_[index.row()], r.tick);
    } else if (role == Qt::EditRole && (flags(index) & Qt::ItemIsEditable)) {
        // As the ledger's field holds it: cut to its size, empty as none.
        const QString name = QLatin1String(fieldOf(r, index.column()));
        int size = 0;
        for (const FieldDef& d : exchange::ledgerLayout(r.ledger))
            if (d.name == name) size = d.size;
        // Text of spaces alone counts as empty and is stored as a null value. A size of 0, which
        // also stands when the field is not found in the layout, means the text is not cut.
        const QString text = value.toString().trimmed();
        const QVariant stored = text.isEmpty() ? QVariant() : QVariant(size > 0 ? cutToSize(text, size) : text);
        r.values.insert(name, stored);
        userEdits_[keys_[index.row()]].insert(name, stored);
    } else {
        return false;
    }
    // The whole row is announced, since a tick changes the colour of all its text and a category
    // changes from red to plain.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), ColumnCount - 1));
    // Sent for edits too, because the summary also counts the records without a category.
    emit ticksChanged();
    return true;
}

// setData asks this before it takes a text, so the columns named here are the only ones that can
// be edited. The fieldOf test also keeps out a column the row's ledger has no field for, and
// setData depends on that when it uses the name unchecked.
Qt::ItemFlags ImportModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == Tick) f |= Qt::ItemIsUserCheckable;
    // Payee or source, category and notes can be put right before importing.
    if (index.isValid() && index.row() < plan_.rows.size() && (index.column() == Payee || index.column() == Category || index.column() == Notes)
        && fieldOf(plan_.rows[index.row()], index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

namespace {

// A row's category is chosen from the category list, or typed.
class CategoryDelegate : public QStyledItemDelegate {
public:
    CategoryDelegate(const QStringList& categories, QObject* parent) : QStyledItemDelegate(parent), categories_(categories) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.column() != Category) return QStyledItemDelegate::createEditor(parent, option, index);
        auto* box = new QComboBox(parent);
        box->setObjectName(QStringLiteral("cbRowCategory"));
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->addItems(categories_);
        // Return in its text, or a choice from its list, settles the row.
        auto* self = const_cast<CategoryDelegate*>(this);
        // Shared, because each of the two connections below holds its own copy of settle and both
        // must see the same flag. The first call finds false and goes on; a second finds true and
        // returns, so the editor is not committed and closed twice.
        auto settled = std::make_shared<bool>(false);  // Return is also a choice from the list: once
        auto settle = [self, box, settled] {
            if (std::exchange(*settled, true)) return;
            // The commit must come before the close: the view answers it by calling setModelData
            // while the box still holds its text.
            emit self->commitData(box);
            emit self->closeEditor(box, QAbstractItemDelegate::NoHint);
        };
        connect(box->lineEdit(), &QLineEdit::returnPressed, box, settle);
        connect(box, &QComboBox::activated, box, settle);
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // Sets the text and not the index, so a category that is not in the list is still shown as
        // it stands.
        if (auto* box = qobject_cast<QComboBox*>(editor)) box->setEditText(index.data(Qt::EditRole).toString());
        else QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor)) model->setData(index, box->currentText(), Qt::EditRole);
        else QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    QStringList categories_;
};

}  // namespace

QVariant ImportModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Nine titles for the nine columns, in the order of the Column enum; a column added or moved
    // there must be added or moved here.
    static const char* titles[] = {"Import", "Ledger", "Date", "Paid To / Source", "Category", "Amount", "Type", "Duplicate", "Notes"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section]) : QVariant();
}

// Builds the window with no statement loaded, so Columns and Import start disabled. The
// connections are made last, after the boxes have their starting values.
TfrmImport::TfrmImport(QWidget* owner, TdmQVL* dm)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), dm_(dm)
{
    setObjectName(QStringLiteral("frmImport"));
    setWindowTitle(QStringLiteral("Import Statement"));
    setModal(true);
    auto* lay = new QVBoxLayout(this);

    auto* fileRow = new QHBoxLayout;
    auto* fileLabel = new QLabel(QStringLiteral("&Statement:"), this);
    edFile = new QLineEdit(this);
    edFile->setObjectName(QStringLiteral("edFile"));
    edFile->setReadOnly(true);
    fileLabel->setBuddy(edFile);
    btnBrowse = dialogkit::pushButton(this, "btnBrowse", QStringLiteral("&Browse..."));
    btnColumns = dialogkit::pushButton(this, "btnColumns", QStringLiteral("Co&lumns..."));
    btnColumns->setEnabled(false);
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(edFile, 1);
    fileRow->addWidget(btnBrowse);
    fileRow->addWidget(btnColumns);
    lay->addLayout(fileRow);

    auto* choices = new QGridLayout;
    auto combo = [&](const char* name, const char* label, int col) {
        auto* l = new QLabel(QString::fromLatin1(label), this);
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        l->setBuddy(c);
        choices->addWidget(l, 0, col);
        choices->addWidget(c, 1, col);
        return c;
    };
    cbCredits = combo("cbCredits", "Money &in goes to:", 0);
    // choices() reads this box by position, so the order of the items matters: 0 is Income, 1 is
    // Savings and anything else leaves the money out.
    cbCredits->addItems({QStringLiteral("Income"), QStringLiteral("Savings"), QStringLiteral("Leave out")});
    cbCredits->setCurrentIndex(2);
    cbCategory = combo("cbCategory", "Default &category:", 1);
    cbCategory->setEditable(true);
    cbCategory->setInsertPolicy(QComboBox::NoInsert);
    cbCategory->setMinimumWidth(160);
    QStringList categories;
    if (PickListFile list(programFolder() + QStringLiteral("ECat.txt")); list.exists())
        safely(this, [&] { categories = list.load(); });  // an unreadable list only leaves the box to be typed in
    categories.sort(Qt::CaseInsensitive);
    cbCategory->addItems(categories);
    // Empty until chosen: no file is filed under a category nobody picked.
    cbCategory->setCurrentIndex(-1);
    cbCategory->setEditText(QString());
    cbType = combo("cbType", "Money out &paid by:", 2);
    cbType->addItems({QStringLiteral("Cash"), QStringLiteral("Check"), QStringLiteral("Credit")});
    choices->setColumnStretch(3, 1);
    lay->addLayout(choices);

    model_ = new ImportModel(dm_, this);
    dbgImport = new QTableView(this);
    dbgImport->setObjectName(QStringLiteral("dbgImport"));
    dbgImport->setModel(model_);
    dbgImport->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgImport->setAlternatingRowColors(true);
    dbgImport->verticalHeader()->hide();
    dbgImport->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    dbgImport->horizontalHeader()->setStretchLastSection(true);
    dbgImport->setMinimumSize(760, 300);
    dbgImport->installEventFilter(this);  // Space ticks or unticks the chosen rows
    // Typing on a cell is not among the triggers, so a stray key does not open an editor over a
    // row's text.
    dbgImport->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    dbgImport->setItemDelegate(new CategoryDelegate(categories, dbgImport));
    lay->addWidget(dbgImport, 1);

    lblSummary = new QLabel(QStringLiteral("Choose a statement: OFX, QFX, QIF or CSV."), this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lblSummary->setWordWrap(true);
    lay->addWidget(lblSummary);

    auto* buttons = new QHBoxLayout;
    pbImport = new QProgressBar(this);
    pbImport->setObjectName(QStringLiteral("pbImport"));
    pbImport->hide();
    btnCancel = dialogkit::pushButton(this, "btnCancel", QStringLiteral("Cancel"));
    btnCancel->hide();
    // Not the default button: Return (in the category box, say) never
    // imports; only the Import button does.
    btnImport = dialogkit::pushButton(this, "btnImport", QStringLiteral("&Import"));
    btnImport->setEnabled(false);
    btnClose = dialogkit::pushButton(this, "btnClose", QStringLiteral("Close"));
    buttons->addWidget(pbImport, 1);
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    buttons->addWidget(btnImport);
    buttons->addWidget(btnClose);
    lay->addLayout(buttons);

    connect(btnBrowse, &QPushButton::clicked, this, &TfrmImport::btnBrowseClick);
    connect(btnColumns, &QPushButton::clicked, this, &TfrmImport::btnColumnsClick);
    connect(btnImport, &QPushButton::clicked, this, &TfrmImport::btnImportClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // Only raises the flag. The work learns of it from the false that its next progress call
    // returns.
    connect(btnCancel, &QPushButton::clicked, this, [this] { stop_ = true; });
    // activated comes only from the user's own choice, not from an index set in code, so filling
    // the boxes does not start a plan.
    connect(cbCredits, QOverload<int>::of(&QComboBox::activated), this, &TfrmImport::replan);
    connect(cbType, QOverload<int>::of(&QComboBox::activated), this, &TfrmImport::replan);
    connect(cbCategory, QOverload<int>::of(&QComboBox::activated), this, &TfrmImport::replan);
    // A typed category need not be in the list, so leaving the box or pressing Return plans again
    // as well.
    connect(cbCategory->lineEdit(), &QLineEdit::editingFinished, this, &TfrmImport::replan);
    connect(model_, &ImportModel::ticksChanged, this, &TfrmImport::showSummary);
    dialogkit::centreOnScreen(this);
    btnBrowse->setFocus();
}

exchange::ImportChoices TfrmImport::choices() const
{
    exchange::ImportChoices c;
    c.credits = cbCredits->currentIndex() == 0 ? exchange::Credits::Income
                : cbCredits->currentIndex() == 1 ? exchange::Credits::Savings
                                                 : exchange::Credits::Skip;
    c.category = cbCategory->currentText().trimmed();
    c.type = cbType->currentText();
    c.uncategorised = true;  // shown as such, and asked for on Import
    return c;
}

void TfrmImport::btnBrowseClick()
{
    const QString path = prompts().openFile(this, QStringLiteral("Import Statement"), QString(),
                                            QStringLiteral("Statements (*.ofx *.qfx *.qif *.csv);;All files (*)"));
    if (!path.isEmpty()) load(path);
}

// Opens a stretch of long work and hands back the progress function for it. Each call needs an
// endWork() on every way out, before a question or an error is shown, or the window stays locked
// and the ledger work stays held.
exchange::Progress TfrmImport::beginWork()
{
    // Set before the widgets are disabled. Disabling the category box while it has the focus can
    // make it report that editing is finished, and the replan this calls must find busy_ set and
    // return.
    busy_ = true;
    // Cleared for each piece of work, so that an earlier Cancel does not stop the next one at its
    // first step.
    stop_ = false;
    for (QWidget* w : std::initializer_list<QWidget*>{btnImport, btnBrowse, btnClose, cbCredits, cbCategory, cbType})
        w->setEnabled(false);
    pbImport->setValue(0);
    pbImport->show();
    btnCancel->show();
    // Called on the work's own thread: the bar is moved on the window's, at
    // most once for each thousandth of the way.
    auto shown = std::make_shared<std::atomic<int>>(-1);
    QPointer<QProgressBar> bar = pbImport;
    // Anything queued meanwhile that would touch a ledger (a repair the
    // background check asks for) waits until the work is done.
    dm_->holdLedgerWork(true);
    return [this, shown, bar](int done, int total) {
        // The product is taken in 64 bits, as a done above about 2.1 million times 1000 would
        // overflow an int. With 1,500 of 200,000 done the step is 7, and the bar is not moved
        // again until it reaches 8, at 1,600. A total of 0 counts as step 0.
        const int step = total > 0 ? int(qint64(done) * 1000 / total) : 0;
        // The last step starts at -1, so the first call always moves the bar and gives it its
        // maximum.
        if (shown->exchange(step) != step)
            QMetaObject::invokeMethod(bar, [bar, done, total] {
                if (!bar) return;
                bar->setMaximum(total);
                bar->setValue(done);
            }, Qt::QueuedConnection);
        return !stop_.load();
    };
}

void TfrmImport::endWork()
{
    // The hold is released only if it was taken, so a second endWork() after the work has ended
    // does no harm.
    if (busy_) dm_->holdLedgerWork(false);
    busy_ = false;
    pbImport->hide();
    btnCancel->hide();
    // The Import button is left out on purpose: whether it may be used depends on the ticks, and
    // showSummary decides that.
    for (QWidget* w : std::initializer_list<QWidget*>{btnBrowse, btnClose, cbCredits, cbCategory, cbType}) w->setEnabled(true);
}

bool TfrmImport::load(const QString& path) { return read(path, false); }

void TfrmImport::btnColumnsClick()
{
    // beginWork does not disable this button, so a click can come during a plan or an import; the
    // busy_ test makes it do nothing.
    if (!path_.isEmpty() && !busy_) read(path_, true);
}

// Builds a dialog with one box for each part of a statement line, filled in from now if there is
// one, and returns the choice, or nothing if the user backs out. It only asks: remembering the
// answer is left to read().
std::optional<exchange::CsvColumns> TfrmImport::chooseColumns(const QStringList& header, const std::optional<exchange::CsvColumns>& now)
{
    QDialog d(this, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    d.setObjectName(QStringLiteral("frmColumns"));
    d.setWindowTitle(QStringLiteral("Columns"));
    auto* lay = new QVBoxLayout(&d);
    auto* intro = new QLabel(QStringLiteral("Which column holds what? The date and the amount (or debit and credit) are needed; "
                                            "the choice is remembered for files with the same columns."), &d);
    intro->setWordWrap(true);
    lay->addWidget(intro);
    auto* form = new QFormLayout;
    // Matched by position with CsvColumns::parts(), so both must have the same order and length.
    static const char* const titles[] = {"&Date:", "&Payee:", "&Amount:", "De&bit (money out):", "C&redit (money in):", "Ca&tegory:",
                                         "&Notes:", "Check n&umber:"};
    QList<QComboBox*> boxes;
    const auto& parts = exchange::CsvColumns::parts();
    for (int i = 0; i < parts.size(); ++i) {
        auto* box = new QComboBox(&d);
        box->setObjectName(QStringLiteral("cbColumn_%1").arg(QLatin1String(parts[i].first)));
        // Takes place 0 in each box, so the file's column c stands at c + 1, and a part with no
        // column is held as -1. The third column has index 2, is shown at place 3, and chosen()
        // takes 1 off again to store 2.
        box->addItem(QStringLiteral("(none)"));
        // A column with a blank heading is named by its place counted from 1, so the one at index
        // 2 reads "Column 3".
        for (int c = 0; c < header.size(); ++c)
            box->addItem(header[c].trimmed().isEmpty() ? QStringLiteral("Column %1").arg(c + 1) : header[c].trimmed());
        if (now) box->setCurrentIndex((*now).*(parts[i].second) + 1);
        form->addRow(QString::fromLatin1(titles[i]), box);
        boxes << box;
    }
    auto* order = new QComboBox(&d);
    order->setObjectName(QStringLiteral("cbDateOrder"));
    order->addItems({QStringLiteral("As the dates show"), QStringLiteral("Month first (03/31/2026)"), QStringLiteral("Day first (31/03/2026)")});
    if (now) order->setCurrentIndex(now->order == exchange::DateOrder::MonthFirst ? 1 : now->order == exchange::DateOrder::DayFirst ? 2 : 0);
    form->addRow(QStringLiteral("Date &order:"), order);
    auto* mark = new QComboBox(&d);
    mark->setObjectName(QStringLiteral("cbDecimalMark"));
    mark->addItems({QStringLiteral("As the amounts show"), QStringLiteral("Point (1,234.56)"), QStringLiteral("Comma (1.234,56)")});
    // The mark is held as -1 for as the amounts show, 0 for a point and 1 for a comma, one less
    // than its place in the box.
    if (now) mark->setCurrentIndex(now->decimalComma + 1);
    form->addRow(QStringLiteral("Decimal &mark:"), mark);
    lay->addLayout(form);
    auto* row = new QHBoxLayout;
    auto* ok = dialogkit::pushButton(&d, "btnOk", QStringLiteral("OK"), true);
    auto* cancel = dialogkit::pushButton(&d, "btnCancel", QStringLiteral("Cancel"));
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    lay->addLayout(row);
    // Reads the boxes as they stand now. It serves both the check that enables OK and the final
    // result, so what was checked is what is returned.
    auto chosen = [&] {
        exchange::CsvColumns c;
        for (int i = 0; i < parts.size(); ++i) c.*(parts[i].second) = boxes[i]->currentIndex() - 1;
        c.order = order->currentIndex() == 1 ? exchange::DateOrder::MonthFirst
                  : order->currentIndex() == 2 ? exchange::DateOrder::DayFirst
                                               : exchange::DateOrder::Unknown;
        c.decimalComma = mark->currentIndex() - 1;
        return c;
    };
    auto update = [&] { ok->setEnabled(chosen().usable()); };
    for (QComboBox* b : boxes) connect(b, QOverload<int>::of(&QComboBox::currentIndexChanged), &d, update);
    // Needed once by hand, since the starting values were set before the connections were made.
    update();
    connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
    dialogkit::centreOnScreen(&d);
    if (d.exec() != QDialog::Accepted) return std::nullopt;
    return chosen();
}

// Reads the file into statement_ and goes on to plan it. Columns come from the user if asked for,
// else from what is remembered for this header, else from a question when the reader does not know
// them. Returns whether a statement is loaded at the end.
bool TfrmImport::read(const QString& path, bool askColumns)
{
    if (busy_) return false;
    const bool csv = exchange::statementFormatOf(path, {}) == exchange::StatementFormat::Csv;
    QStringList header = csv ? exchange::csvHeaderOf(path) : QStringList();
    std::optional<exchange::CsvColumns> columns = exchange::rememberedColumns(header);
    bool chosen = false;
    // Asked before anything is changed, so that backing out leaves the window, its ticks and its
    // edits as they were.
    if (askColumns) {
        const auto c = chooseColumns(header, columns);
        if (!c) return loaded_;  // the statement as it was read stays
        columns = c;
        chosen = true;
    }
    loaded_ = false;
    path_ = path;
    // Drops the old rows with the user's ticks and edits. loaded_ is already false, so the summary
    // this sets off asks for a statement and disables Import.
    model_->setPlan({});
    edFile->setText(QDir::toNativeSeparators(path));
    btnColumns->setEnabled(false);
    bool stopped = false;
    try {
        // Goes round at most twice. If the reader does not know the columns, the work is ended so
        // that the user can be asked, and the file is read again with the answer; if it fails on
        // columns after the user has chosen them, the error is passed on.
        for (;;) {
            try {
                const exchange::Progress first = beginWork();
                const exchange::DateOrder given = columns ? columns->order : exchange::DateOrder::Unknown;
                statement_ = aside::run([&] { return exchange::readStatement(path, given, first, columns); });
                break;
            } catch (const exchange::UnknownColumns& e) {
                // Columns the reader does not know: the user says which is which.
                endWork();
                if (chosen) throw;
                // The header as the reader saw it replaces the earlier one, and it is the one the
                // choice is remembered under.
                header = e.header();
                columns = chooseColumns(header, std::nullopt);
                if (!columns) throw;
                chosen = true;
            }
        }
        // The reader could not tell the order of the dates, so the file is read a second time with
        // the order fixed by the answer. Any answer but Yes means day first.
        if (statement_.datesUnsure) {
            endWork();
            const Answer a = prompts().confirm(this,
                QStringLiteral("The dates in this file can be read month first or day first "
                               "(03/04 is March 4, or 3 April). Are they month first?"),
                QStringLiteral("Dates"), false);
            const exchange::DateOrder order = a == Answer::Yes ? exchange::DateOrder::MonthFirst : exchange::DateOrder::DayFirst;
            const exchange::Progress again = beginWork();
            statement_ = aside::run([&] { return exchange::readStatement(path, order, again, columns); });
        }
    } catch (const exchange::Stopped&) {
        // Only noted here, so that a stopped read shares the clean-up below with a finished one.
        stopped = true;
    } catch (const std::exception& e) {
        endWork();
        prompts().error(this, QString::fromUtf8(e.what()) + QStringLiteral("\nNothing was imported."));
        statement_ = {};
        // path_ still names the file, so after a failed read of a CSV the user can pick other
        // columns and have it read again.
        btnColumns->setEnabled(csv);
        showSummary();
        return false;
    }
    endWork();
    btnColumns->setEnabled(csv && !statement_.ledgerFile);
    if (stopped) {
        statement_ = {};
        showSummary();
        // Must follow showSummary, which writes its own text into the label.
        lblSummary->setText(QStringLiteral("Reading was stopped: nothing was read."));
        return false;
    }
    // Done only after the read went through, so a choice of columns that failed is not kept for
    // later files.
    if (chosen) safely(this, [&] { exchange::rememberColumns(header, *columns); });
    // Must be set before replan, which returns at once while no statement is loaded.
    loaded_ = true;
    replan();
    // Not simply true: replan clears loaded_ when the user stops it.
    return loaded_;
}

// Makes the plan again from the statement already in memory; the file is not read a second time.
// It runs after each read and whenever one of the choices changes.
void TfrmImport::replan()
{
    if (!loaded_ || busy_) return;
    try {
        // The choices come from widgets, which may be touched only on the window's thread, so they
        // are gathered before the work starts.
        const exchange::ImportChoices how = choices();
        const exchange::LedgerPaths paths = exchange::ledgerPaths(*dm_);
        const exchange::Progress progress = beginWork();
        exchange::Plan p = aside::run([&] { return exchange::plan(statement_, how, paths, progress); });
        // Must come before setPlan, whose signal leads to showSummary: that enables Import only
        // when busy_ is false.
        endWork();
        model_->setPlan(std::move(p), true);
    } catch (const exchange::Stopped&) {
        endWork();
        // What would be imported is not known: the statement is chosen again.
        loaded_ = false;
        statement_ = {};
        model_->setPlan({});
        lblSummary->setText(QStringLiteral("Reading was stopped: nothing was read."));
        return;
    } catch (const std::exception& e) {
        endWork();
        // Takes the user's ticks and edits away with the rows. loaded_ stays true, so changing a
        // choice tries the plan again.
        model_->setPlan({});
        lblSummary->setText(QString::fromUtf8(e.what()));
        btnImport->setEnabled(false);
        return;
    }
    dbgImport->resizeColumnsToContents();
}

void TfrmImport::showSummary()
{
    const exchange::Plan& p = model_->plan();
    int ticked = 0, duplicates = 0;
    // A duplicate the user has ticked counts as a record to import. Of 10 rows with 3 duplicates,
    // one of them ticked by hand and the other 7 ticked, it shows 8 to import and 2 duplicates
    // unticked. A row unticked by hand that is no duplicate is in neither number.
    for (const exchange::PlannedRecord& r : p.rows) {
        if (r.tick) ++ticked;
        else if (!r.duplicate.isEmpty()) ++duplicates;
    }
    btnImport->setEnabled(loaded_ && ticked > 0 && !busy_);
    if (!loaded_) {
        lblSummary->setText(QStringLiteral("Choose a statement: OFX, QFX, QIF or CSV."));
        return;
    }
    QString text = QStringLiteral("%1 records to import, %2 duplicates unticked").arg(ticked).arg(duplicates);
    if (p.leftOut > 0) text += QStringLiteral(", %1 left out").arg(p.leftOut);
    if (const int n = exchange::uncategorised(p)) text += QStringLiteral(", %1 without a category").arg(n);
    text += QLatin1Char('.');
    if (!p.leftOutOfFile.isEmpty()) text += QStringLiteral(" Left out of the file: %1.").arg(p.leftOutOfFile.join(QStringLiteral("; ")));
    if (!p.warnings.isEmpty()) text += QStringLiteral(" Note: %1.").arg(p.warnings.join(QStringLiteral("; ")));
    lblSummary->setText(text);
}

void TfrmImport::btnImportClick()
{
    if (busy_ || !loaded_) return;
    // A copy, so the work does not share its rows with the model, which the table can still change
    // meanwhile.
    const exchange::Plan p = model_->plan();
    if (const int n = exchange::uncategorised(p)) {
        // Takes the user to the first ticked row at fault, so that its category can be put right
        // at once.
        for (int i = 0; i < p.rows.size(); ++i)
            if (p.rows[i].tick && exchange::lacksCategory(p.rows[i])) {
                dbgImport->setCurrentIndex(model_->index(i, Category));
                break;
            }
        prompts().error(this, QStringLiteral("%1 of the records to import %2 no category. Choose a default category, or double-click "
                                             "a row's category to choose one.").arg(n).arg(n == 1 ? QStringLiteral("has") : QStringLiteral("have")));
        return;
    }
    const exchange::Progress progress = beginWork();
    exchange::ImportResult r;
    const bool ok = safely(this, [&] {
        backups::makeAll(*dm_, aside::quietly());  // the ledgers as they were, first; no import without
        // Asked for again and not kept from the plan, so the commit uses the ledgers' places as
        // they are now.
        const exchange::LedgerPaths paths = exchange::ledgerPaths(*dm_);
        r = aside::run([&] { return exchange::commit(p, paths, progress); });
    });
    endWork();
    // The rows and ticks are untouched, and showSummary enables Import again, so the user can
    // retry.
    if (!ok) {
        showSummary();
        return;
    }
    // Cancelling a commit is reported in its result, where a stopped read or plan throws
    // exchange::Stopped.
    if (r.cancelled) {
        prompts().message(this, QStringLiteral("The import was cancelled: nothing was imported."));
        showSummary();
        return;
    }
    // Guarded apart from the commit, because by now the records are stored: an error while
    // refreshing the window or the pick lists must not make the import look failed, and the
    // summary still follows.
    safely(this, [&] {
        exchange::showImported(*dm_);
        exchange::learnPickLists(p, programFolder());
    });
    prompts().message(this, exchange::summary(r));
    accept();
}

bool TfrmImport::eventFilter(QObject* o, QEvent* e)
{
    if (o == dbgImport && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space && !busy_) {
        const QModelIndexList rows = dbgImport->selectionModel()->selectedRows();
        if (rows.isEmpty()) return true;
        // All take the opposite of the current row's tick.
        const QModelIndex current = dbgImport->currentIndex().isValid() ? dbgImport->currentIndex() : rows.first();
        // Worked out once before the loop, which may change the current row itself. With the
        // current row unticked and the others mixed, all the chosen rows end up ticked.
        const bool tick = model_->index(current.row(), 0).data(Qt::CheckStateRole).toInt() != Qt::Checked;
        // Goes through setData so that each tick is also remembered and outlasts a new plan.
        for (const QModelIndex& r : rows) model_->setData(model_->index(r.row(), 0), tick ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        // Swallows the key, or the table would act on Space as well and could turn the current
        // cell's tick back.
        return true;
    }
    return QDialog::eventFilter(o, e);
}

// The Close button, Escape and the window's own close all come through here. During work they only
// ask it to stop and the window stays open, since the work still uses this object; closing takes
// another try once it has ended.
void TfrmImport::reject()
{
    if (busy_) {
        stop_ = true;  // closing stops the import first
        return;
    }
    QDialog::reject();
}

}  // namespace qf
