/*
 * Edits the budgets in a grid, one row per category, with columns for the monthly amount, the
 * twelve months and a worked-out year total. fill() loads the stored budgets and adds unbudgeted
 * pick-list categories; from then on the cells' text is the working copy. Each edit marks the
 * window changed and has showYear() total that row again. save() reads the whole grid back, writes
 * it and refills the grid, and done() asks about unsaved changes before the window closes.
 */
#include "budgetsfrm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include "picklists/picklist.h"
#include "planning/budgets.h"
#include "store/engine_error.h"
#include "ui/dbcontrols.h"
#include "ui/dialogkit.h"
#include "ui/prompts.h"

namespace qf {

namespace {
const FieldDef kMoney{QStringLiteral("BAmount"), FieldType::Currency};

// Group separators are taken out because the text is edited in the cell and read back by
// typedValue: in an English locale 1234.5 shows as 1234.50.
QString amountText(double d) { return QLocale().toString(d, 'f', 2).remove(QLocale().groupSeparator()); }
}  // namespace

TfrmBudgets::TfrmBudgets(QWidget* owner, const QString& programFolder, std::function<void()> beforeChange)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), folder_(programFolder),
      beforeChange_(std::move(beforeChange))
{
    setObjectName(QStringLiteral("frmBudgets"));
    setWindowTitle(QStringLiteral("Budgets"));
    setModal(true);
    auto* lay = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("A monthly amount for each category. A month's own amount, where one is "
                                            "given, takes its place for that month; leave it empty to use the monthly one."),
                             this);
    intro->setWordWrap(true);
    lay->addWidget(intro);
    twBudgets = new QTableWidget(0, kYear + 1, this);
    twBudgets->setObjectName(QStringLiteral("twBudgets"));
    QStringList heads{QStringLiteral("Category"), QStringLiteral("Monthly")};
    for (int m = 1; m <= 12; ++m) heads << QLocale().standaloneMonthName(m, QLocale::ShortFormat);
    heads << QStringLiteral("Year");
    twBudgets->setHorizontalHeaderLabels(heads);
    twBudgets->verticalHeader()->hide();
    twBudgets->setMinimumSize(760, 260);
    lay->addWidget(twBudgets);
    auto* buttons = new QHBoxLayout;
    btnAdd = dialogkit::pushButton(this, "btnAdd", QStringLiteral("&Add Category"));
    btnSave = dialogkit::pushButton(this, "btnSave", QStringLiteral("&Save"), true);
    btnClose = dialogkit::pushButton(this, "btnClose", QStringLiteral("Close"));
    buttons->addWidget(btnAdd);
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    lay->addLayout(buttons);

    // Filled before cellChanged is connected, so loading does not count as an edit.
    fill();
    connect(twBudgets, &QTableWidget::cellChanged, this, [this](int row, int column) {
        // The year column is worked out, not typed, so a change there is no edit.
        if (column == kYear) return;
        changed_ = true;
        showYear(row);
    });
    connect(btnAdd, &QPushButton::clicked, this, [this] {
        const int row = twBudgets->rowCount();
        {
            // Adding the row must not mark the window as changed; only typing in it does.
            const QSignalBlocker quiet(twBudgets);
            twBudgets->insertRow(row);
            twBudgets->setItem(row, 0, new QTableWidgetItem);
        }
        showYear(row);
        twBudgets->setCurrentCell(row, 0);
        twBudgets->setFocus();
        twBudgets->editItem(twBudgets->item(row, 0));
    });
    connect(btnSave, &QPushButton::clicked, this, [this] { save(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    dialogkit::centreOnScreen(this);
}

void TfrmBudgets::fill()
{
    QList<budgets::Budget> all;
    safely(this, [&] { all = budgets::load(folder_); });
    // Every category of the pick list has its row, budgeted or not.
    QSet<QString> known;
    for (const budgets::Budget& b : std::as_const(all)) known.insert(b.category.toLower());
    PickListFile list(folder_ + QStringLiteral("/ECat.txt"));
    QStringList picked;
    if (list.exists()) safely(this, [&] { picked = list.load(); });
    // Each name taken is added to `known`, so an entry repeated in the list in another letter case
    // gets no second row. These rows follow the stored budgets, in the list's order.
    for (const QString& c : std::as_const(picked))
        if (!c.trimmed().isEmpty() && !known.contains(c.trimmed().toLower())) {
            known.insert(c.trimmed().toLower());
            all << budgets::Budget{c.trimmed()};
        }
    // save() calls this when cellChanged is already connected, and without the block every cell
    // set would mark the window changed and total its row again.
    const QSignalBlocker quiet(twBudgets);
    twBudgets->setRowCount(int(all.size()));
    for (int r = 0; r < all.size(); ++r) {
        const budgets::Budget& b = all[r];
        twBudgets->setItem(r, 0, new QTableWidgetItem(b.category));
        // A monthly amount of 0 shows as empty, but a month's own 0 shows as an amount, because an
        // empty month cell means the monthly amount applies.
        twBudgets->setItem(r, kMonthly, new QTableWidgetItem(b.monthly == 0 ? QString() : amountText(b.monthly)));
        for (int m = 0; m < 12; ++m)
            twBudgets->setItem(r, kFirstMonth + m, new QTableWidgetItem(b.months[size_t(m)] ? amountText(*b.months[size_t(m)]) : QString()));
        showYear(r);
    }
    twBudgets->resizeColumnsToContents();
    twBudgets->setColumnWidth(0, qMax(twBudgets->columnWidth(0), 120));
    changed_ = false;
}

// Rebuilds a Budget from the row's text, so the total follows edits not yet saved. An empty month
// cell stays unset and takes the monthly amount: 20 monthly with 0 typed for July gives 220.
void TfrmBudgets::showYear(int row)
{
    budgets::Budget b;
    // A row added by the button starts with an item in column 0 only, so the other cells may have
    // none and read as empty.
    auto cell = [&](int column) { return twBudgets->item(row, column) ? twBudgets->item(row, column)->text() : QString(); };
    QString text;
    try {
        b.monthly = typedValue(kMoney, cell(kMonthly)).toDouble();
        for (int m = 0; m < 12; ++m)
            if (const QVariant v = typedValue(kMoney, cell(kFirstMonth + m)); !v.isNull()) b.months[size_t(m)] = v.toDouble();
        text = QLocale().toCurrencyString(budgets::yearTotal(b));
    } catch (const EngineError&) {
        text = QStringLiteral("?");  // said when saved
    }
    // setItem would otherwise emit cellChanged for the year cell. The table owns the new item and
    // deletes the one it replaces.
    const QSignalBlocker quiet(twBudgets);
    auto* year = new QTableWidgetItem(text);
    year->setFlags(year->flags() & ~Qt::ItemIsEditable);
    year->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    twBudgets->setItem(row, kYear, year);
}

// Checks the whole grid before anything is written. The first cell that cannot be accepted is
// reported and made current, and the result is false with the file untouched.
bool TfrmBudgets::save()
{
    QList<budgets::Budget> all;
    for (int r = 0; r < twBudgets->rowCount(); ++r) {
        auto cell = [&](int column) { return twBudgets->item(r, column) ? twBudgets->item(r, column)->text() : QString(); };
        budgets::Budget b{cell(0).trimmed()};
        for (int column = kMonthly; column < kYear; ++column) {
            QVariant v;
            try {
                v = typedValue(kMoney, cell(column));
            } catch (const EngineError& e) {
                prompts().error(this, e.text());
                twBudgets->setCurrentCell(r, column);
                return false;
            }
            if (column == kMonthly) b.monthly = v.toDouble();
            else if (!v.isNull()) b.months[size_t(column - kFirstMonth)] = v.toDouble();
        }
        if (b.category.isEmpty()) {
            // A nameless row with no amounts, such as one added and left empty, is skipped. Once
            // it holds an amount it needs a category.
            if (b.monthly == 0 && std::none_of(b.months.begin(), b.months.end(), [](const auto& m) { return m.has_value(); })) continue;
            prompts().error(this, QStringLiteral("Field 'Category' must have a value"));
            twBudgets->setCurrentCell(r, 0);
            return false;
        }
        // A category without amounts is kept as well, as a budget of 0.
        all << b;
    }
    // Runs only after every row has passed, so a refused save does not set it off.
    if (beforeChange_) beforeChange_();
    if (!safely(this, [&] { budgets::save(folder_, all); })) return false;
    // Reading back shows the budgets as stored, trimmed, cut and without duplicates, and clears
    // changed_.
    fill();
    return true;
}

// Close, Escape and the title bar's button all end here through QDialog, so the question covers
// each way out. A failed save, or an answer other than Yes or No, returns early and leaves the
// window open.
void TfrmBudgets::done(int r)
{
    if (changed_) {
        switch (prompts().ask(this, QStringLiteral("Save changes to the budgets?"))) {
        case Answer::Yes:
            if (!save()) return;
            break;
        case Answer::No: break;
        default: return;
        }
    }
    QDialog::done(r);
}

}  // namespace qf
