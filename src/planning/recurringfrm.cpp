/*
 * Shows the stored templates in a list beside boxes for one of them, and adds, changes or deletes
 * that one through recurring::save and recurring::remove. showTemplate fills the boxes and typed
 * reads them back into a template; save checks them first, writes, and has reload list everything
 * anew. current_ is the id being edited, 0 for one not stored yet, and changed_ tells whether the
 * boxes were touched since they were filled. Choosing another row, starting a new one or closing
 * goes through settleChanges first, which may refuse.
 */
#include "recurringfrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "store/clock.h"
#include "store/engine_error.h"
#include "ui/dbcontrols.h"
#include "ui/dialogkit.h"
#include "ui/prompts.h"

namespace qf {

namespace {

// Both arrays follow the order of Template's deductions, as the boxes are matched to them by
// index.
const char* const kDeductionLabels[] = {"FICA:", "Medicare:", "Federal tax:", "State tax:", "Local tax:", "Other:"};
const char* const kDeductionFields[] = {"ISSTax", "IMEDTax", "IFEDTax", "IStateTax", "ILocalTax", "IOtherDed"};

// A field of a ledger's layout, by name.
FieldDef fieldOf(Ledger l, const char* name)
{
    const TableDef def = facts(l).layout();
    const int i = name ? def.fieldIndex(QString::fromLatin1(name)) : -1;
    return i >= 0 ? def.fields[i] : FieldDef{QString::fromLatin1(name ? name : ""), FieldType::String};
}

// Zero is shown as an empty box. Group separators are taken out, so in a US locale 1234.5 becomes
// 1234.50 and not 1,234.50.
QString money(double d) { return d == 0 ? QString() : QLocale().toString(d, 'f', 2).remove(QLocale().groupSeparator()); }

QLineEdit* lineEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

}  // namespace

// No box is filled until all are built and connected, because the handlers read widgets that are
// made further down: the deduction boxes' handler calls typed(), which reads deEnd.
TfrmRecurring::TfrmRecurring(QWidget* owner, const QString& programFolder, std::function<void()> beforeChange)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), folder_(programFolder),
      beforeChange_(std::move(beforeChange))
{
    setObjectName(QStringLiteral("frmRecurring"));
    setWindowTitle(QStringLiteral("Recurring Records"));
    setModal(true);
    auto* whole = new QHBoxLayout(this);

    lbTemplates = new QListWidget(this);
    lbTemplates->setObjectName(QStringLiteral("lbTemplates"));
    lbTemplates->setMinimumWidth(240);
    lbTemplates->setTextElideMode(Qt::ElideRight);
    lbTemplates->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    whole->addWidget(lbTemplates, 1);

    auto* right = new QVBoxLayout;
    auto* form = new QFormLayout;
    cbLedger = new QComboBox(this);
    cbLedger->setObjectName(QStringLiteral("cbLedger"));
    // The ledger's number is kept as item data, so the choice is read by value and not by its row.
    for (Ledger l : kLedgers) cbLedger->addItem(QString::fromLatin1(facts(l).title), int(l));
    form->addRow(QStringLiteral("&Ledger:"), cbLedger);
    edPayee = lineEdit(this, "edPayee");
    form->addRow(QStringLiteral("&Payee or source:"), edPayee);
    lblCategory = new QLabel(QStringLiteral("&Category:"), this);
    edCategory = lineEdit(this, "edCategory");
    lblCategory->setBuddy(edCategory);
    form->addRow(lblCategory, edCategory);
    edType = lineEdit(this, "edType");
    form->addRow(QStringLiteral("&Type of payment:"), edType);
    lblAmount = new QLabel(QStringLiteral("&Amount:"), this);
    edAmount = lineEdit(this, "edAmount");
    lblAmount->setBuddy(edAmount);
    form->addRow(lblAmount, edAmount);
    auto* deductions = new QGridLayout;
    for (int i = 0; i < 6; ++i) {
        auto* label = new QLabel(QString::fromLatin1(kDeductionLabels[i]), this);
        edDeductions[i] = lineEdit(this, QStringLiteral("edDeduction%1").arg(i + 1).toLatin1().constData());
        label->setBuddy(edDeductions[i]);
        deductions->addWidget(label, i / 2, (i % 2) * 2);
        deductions->addWidget(edDeductions[i], i / 2, (i % 2) * 2 + 1);
        // typed() gives nothing while a box can't be read, so the label then keeps the last net
        // worked out.
        connect(edDeductions[i], &QLineEdit::textChanged, this, [this] {
            if (const auto t = typed(); t) lblNet->setText(QStringLiteral("Net amount: %1").arg(QLocale().toCurrencyString(recurring::netOf(*t))));
        });
    }
    form->addRow(deductions);
    lblNet = new QLabel(this);
    lblNet->setObjectName(QStringLiteral("lblNet"));
    form->addRow(lblNet);
    edRate = lineEdit(this, "edRate");
    form->addRow(QStringLiteral("&Interest rate:"), edRate);
    // Kept because ledgerChosen shows and hides rows through the form, and finds the deductions'
    // row by their layout.
    form_ = form;
    deductions_ = deductions;
    edNotes = new QPlainTextEdit(this);
    edNotes->setObjectName(QStringLiteral("edNotes"));
    edNotes->setTabChangesFocus(true);
    edNotes->setFixedHeight(48);
    form->addRow(QStringLiteral("&Notes:"), edNotes);

    auto* every = new QHBoxLayout;
    spEvery = new QSpinBox(this);
    spEvery->setObjectName(QStringLiteral("spEvery"));
    // Starts at 1, as occurrence gives no dates for an interval below that.
    spEvery->setRange(1, 366);
    cbUnit = new QComboBox(this);
    cbUnit->setObjectName(QStringLiteral("cbUnit"));
    // In the order of Unit: showTemplate and typed convert straight between the row and the enum.
    cbUnit->addItems({QStringLiteral("days"), QStringLiteral("weeks"), QStringLiteral("months"), QStringLiteral("years")});
    auto* onDay = new QLabel(QStringLiteral("on day"), this);
    spDay = new QSpinBox(this);
    spDay->setObjectName(QStringLiteral("spDay"));
    spDay->setRange(1, 31);
    spDay->setToolTip(QStringLiteral("31 means the month's last day"));
    every->addWidget(spEvery);
    every->addWidget(cbUnit);
    every->addWidget(onDay);
    every->addWidget(spDay);
    every->addStretch();
    monthsOnly_ << onDay << spDay;
    auto* everyLabel = new QLabel(QStringLiteral("E&very:"), this);
    everyLabel->setBuddy(spEvery);
    form->addRow(everyLabel, every);
    deFirst = dialogkit::datePicker(this, "deFirst");
    form->addRow(QStringLiteral("&First date:"), deFirst);
    deEnd = dialogkit::datePicker(this, "deEnd");
    form->addRow(QStringLiteral("&End date:"), deEnd);
    spCount = new QSpinBox(this);
    spCount->setObjectName(QStringLiteral("spCount"));
    spCount->setRange(0, 9999);
    // Shown in place of the minimum, 0, which the rule takes as no count.
    spCount->setSpecialValueText(QStringLiteral("no limit"));
    form->addRow(QStringLiteral("&How many times:"), spCount);
    chkAutoPost = new QCheckBox(QStringLiteral("P&ost without asking"), this);
    chkAutoPost->setObjectName(QStringLiteral("chkAutoPost"));
    form->addRow(chkAutoPost);
    right->addLayout(form);
    right->addStretch();  // room left over goes below the boxes, not between them

    auto* buttons = new QHBoxLayout;
    btnNew = dialogkit::pushButton(this, "btnNew", QStringLiteral("Ne&w"));
    btnSave = dialogkit::pushButton(this, "btnSave", QStringLiteral("&Save"), true);
    btnDelete = dialogkit::pushButton(this, "btnDelete", QStringLiteral("&Delete"));
    btnClose = dialogkit::pushButton(this, "btnClose", QStringLiteral("Close"));
    buttons->addStretch();
    for (QPushButton* b : {btnNew, btnSave, btnDelete, btnClose}) buttons->addWidget(b);
    right->addLayout(buttons);
    whole->addLayout(right, 2);

    connect(cbLedger, &QComboBox::currentIndexChanged, this, &TfrmRecurring::ledgerChosen);
    connect(cbUnit, &QComboBox::currentIndexChanged, this, [this] {
        for (QWidget* w : std::as_const(monthsOnly_)) w->setVisible(cbUnit->currentIndex() == int(recurring::Unit::Months));
    });
    // The list has already moved when this runs, so a refusal from settleChanges has to move it
    // back.
    connect(lbTemplates, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row == shownRow_) return;
        if (!settleChanges()) {
            // Without the blocker, setCurrentRow would call this handler again.
            const QSignalBlocker quiet(lbTemplates);
            lbTemplates->setCurrentRow(shownRow_);  // back to the record being typed
            return;
        }
        const QSignalBlocker quiet(lbTemplates);
        lbTemplates->setCurrentRow(row);  // a save may have listed them anew
        if (row >= 0 && row < templates_.size()) showTemplate(templates_[row]);
    });
    connect(btnNew, &QPushButton::clicked, this, [this] {
        if (!settleChanges()) return;
        const QSignalBlocker quiet(lbTemplates);
        // Cleared before showTemplate, which takes shownRow_ from the list's current row.
        lbTemplates->setCurrentRow(-1);
        shownRow_ = -1;
        // The id stays 0, so that save adds it. The defaults give a monthly expense from today, on
        // today's day of the month.
        showTemplate(recurring::Template{.rule = {.day = clock::today().day(), .first = clock::today()}});
        edPayee->setFocus();
    });
    connect(btnSave, &QPushButton::clicked, this, [this] { save(); });
    connect(btnDelete, &QPushButton::clicked, this, &TfrmRecurring::remove);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    // Anything typed or chosen is a change to be saved or dropped.
    const auto changed = [this] { changed_ = true; };
    // textEdited is sent for typing but not for setText, so filling these boxes isn't a change.
    // The search also finds the line edits inside the spin boxes.
    for (QLineEdit* e : findChildren<QLineEdit*>()) connect(e, &QLineEdit::textEdited, this, changed);
    for (QSpinBox* b : {spEvery, spDay, spCount}) connect(b, &QSpinBox::valueChanged, this, changed);
    for (QComboBox* b : {cbLedger, cbUnit}) connect(b, &QComboBox::activated, this, changed);
    connect(edNotes, &QPlainTextEdit::textChanged, this, changed);
    connect(chkAutoPost, &QCheckBox::toggled, this, changed);

    // No stored template has id 0, so this chooses the first row.
    reload(0);
    if (templates_.isEmpty()) btnNew->click();
    dialogkit::centreOnScreen(this);
}

// True means that the caller may replace the boxes or close. On Yes that depends on save, so a box
// that fails its check keeps the user where they are. On No only the flag is cleared: the boxes
// keep their text until the caller refills them.
bool TfrmRecurring::settleChanges()
{
    if (!changed_) return true;
    switch (prompts().ask(this, QStringLiteral("Save changes to the recurring record?"))) {
    case Answer::Yes: return save();
    case Answer::No:
        changed_ = false;
        return true;
    default: return false;
    }
}

// QDialog's accept and reject both end here, so the Close button, Escape and the title bar's close
// all ask about unsaved changes.
void TfrmRecurring::done(int r)
{
    if (!settleChanges()) return;  // cancelled, or the save failed: the window stays
    QDialog::done(r);
}

// Lists the templates again and shows the one with id `select`, or the first if it isn't there.
// With an empty list the boxes are left as they are, and the constructor and remove then press
// New.
void TfrmRecurring::reload(qint64 select)
{
    // If load throws, the assignment isn't reached and templates_ keeps its former list.
    safely(this, [&] { templates_ = recurring::load(folder_); });
    // clear and setCurrentRow would otherwise run the row handler, which could ask about changes
    // in the middle of the rebuild.
    const QSignalBlocker quiet(lbTemplates);
    lbTemplates->clear();
    int row = -1;
    for (const recurring::Template& t : std::as_const(templates_)) {
        lbTemplates->addItem(QStringLiteral("%1 (%2): %3")
                                 .arg(t.payee.isEmpty() ? QStringLiteral("(no payee)") : t.payee, QString::fromLatin1(facts(t.ledger).title),
                                      recurring::describe(t.rule)));
        if (t.id == select) row = lbTemplates->count() - 1;
    }
    if (row < 0 && !templates_.isEmpty()) row = 0;
    lbTemplates->setCurrentRow(row);
    if (row >= 0) showTemplate(templates_[row]);
}

// The list's row must be set before the call, since shownRow_ is taken from it at the end.
void TfrmRecurring::showTemplate(const recurring::Template& t)
{
    current_ = t.id;
    cbLedger->setCurrentIndex(cbLedger->findData(int(t.ledger)));
    // Called directly because setCurrentIndex sends no signal when the ledger stays the same.
    ledgerChosen();
    edPayee->setText(t.payee);
    edCategory->setText(t.category);
    edType->setText(t.type);
    edAmount->setText(money(t.amount));
    for (int i = 0; i < 6; ++i) edDeductions[i]->setText(money(t.deductions[size_t(i)]));
    edRate->setText(t.interestRate ? QString::number(t.interestRate) : QString());
    edNotes->setPlainText(t.notes);
    spEvery->setValue(t.rule.every);
    cbUnit->setCurrentIndex(int(t.rule.unit));
    spDay->setValue(qBound(1, t.rule.day, 31));
    deFirst->setDate(t.rule.first);
    deEnd->setDate(t.rule.end);
    spCount->setValue(t.rule.count);
    chkAutoPost->setChecked(t.autoPost);
    btnDelete->setEnabled(t.id != 0);
    shownRow_ = lbTemplates->currentRow();
    // Has to come last: filling the spin boxes, the notes and the check box sends the signals that
    // set changed_.
    changed_ = false;  // as stored
}

// Hidden boxes keep their text. typed and save read only those the ledger has, so leftovers aren't
// stored.
void TfrmRecurring::ledgerChosen()
{
    const Ledger l = Ledger(cbLedger->currentData().toInt());
    const LedgerFacts& f = facts(l);
    const bool income = l == Ledger::Income;
    // Rows a ledger has no field for are left out, not left blank.
    form_->setRowVisible(deductions_, income);
    form_->setRowVisible(lblNet, income);
    form_->setRowVisible(edType, f.typeField != nullptr);
    form_->setRowVisible(edRate, l == Ledger::Savings);
    form_->setRowVisible(edCategory, f.categoryField != nullptr);
    lblCategory->setText(l == Ledger::Savings ? QStringLiteral("&Institution:") : QStringLiteral("&Category:"));
    lblAmount->setText(income ? QStringLiteral("&Gross amount:") : QStringLiteral("&Amount:"));
}

// Gives nothing, without a message, if a box can't be read: it also runs at each change of a
// deduction box, where half-typed figures are normal. save tells the user what is wrong.
std::optional<recurring::Template> TfrmRecurring::typed()
{
    recurring::Template t;
    t.id = current_;
    t.ledger = Ledger(cbLedger->currentData().toInt());
    const LedgerFacts& f = facts(t.ledger);
    try {
        t.payee = typedValue(fieldOf(t.ledger, f.payeeField), edPayee->text()).toString();
        if (f.categoryField) t.category = typedValue(fieldOf(t.ledger, f.categoryField), edCategory->text()).toString();
        if (f.typeField) t.type = typedValue(fieldOf(t.ledger, f.typeField), edType->text()).toString();
        t.amount = typedValue(fieldOf(t.ledger, f.checkField), edAmount->text()).toDouble();
        if (t.ledger == Ledger::Income)
            for (int i = 0; i < 6; ++i)
                t.deductions[size_t(i)] = typedValue(fieldOf(t.ledger, kDeductionFields[i]), edDeductions[i]->text()).toDouble();
        if (t.ledger == Ledger::Savings) t.interestRate = typedValue(fieldOf(t.ledger, "SInterestRate"), edRate->text()).toInt();
    } catch (const EngineError&) {
        return std::nullopt;
    }
    t.notes = edNotes->toPlainText();
    t.rule = {.every = spEvery->value(), .unit = recurring::Unit(cbUnit->currentIndex()), .day = spDay->value(),
              .first = deFirst->date(), .end = deEnd->date(), .count = spCount->value()};
    t.autoPost = chkAutoPost->isChecked();
    // The boxes don't show the done count, yet recurring::save writes it. Without this, changing a
    // template would set it back to 0 and its past dates would fall due again.
    for (const recurring::Template& was : std::as_const(templates_))
        if (was.id == t.id) t.done = was.done;
    return t;
}

// Checks the boxes in turn and stops at the first that fails. beforeChange_ and the write come
// only after the checks have passed.
bool TfrmRecurring::save()
{
    const Ledger l = Ledger(cbLedger->currentData().toInt());
    const LedgerFacts& f = facts(l);
    // Each box read by its field's rules, so that the message is the entry controls' own.
    const std::pair<QLineEdit*, const char*> boxes[] = {{edPayee, f.payeeField},   {edCategory, f.categoryField},
                                                        {edType, f.typeField},     {edAmount, f.checkField},
                                                        {edRate, l == Ledger::Savings ? "SInterestRate" : nullptr}};
    for (const auto& [box, field] : boxes) {
        // A null field means that this ledger has no such box, so its hidden text isn't checked.
        if (!field) continue;
        const FieldDef def = fieldOf(l, field);
        try {
            const QVariant v = typedValue(def, box->text());
            if (def.required && (v.isNull() || v.toString().trimmed().isEmpty()))
                throw EngineError(ErrorKind::RequiredField, QStringLiteral("Field '%1' must have a value").arg(def.name));
        } catch (const EngineError& e) {
            prompts().error(this, e.text());
            box->setFocus();
            return false;
        }
    }
    if (l == Ledger::Income)
        for (int i = 0; i < 6; ++i) {
            try {
                typedValue(fieldOf(l, kDeductionFields[i]), edDeductions[i]->text());
            } catch (const EngineError& e) {
                prompts().error(this, e.text());
                edDeductions[i]->setFocus();
                return false;
            }
        }
    if (!dialogkit::datesTyped(this, {deFirst})) return false;
    // An empty end date is allowed and means no end; only text that is there gets checked.
    if (!deEnd->text().trimmed().isEmpty() && !dialogkit::datesTyped(this, {deEnd})) return false;
    // The same day for both is accepted and gives a single occurrence.
    if (deEnd->date().isValid() && deEnd->date() < deFirst->date()) {
        prompts().error(this, QStringLiteral("The end date comes before the first date."));
        deEnd->setFocus();
        return false;
    }
    const std::optional<recurring::Template> t = typed();
    if (!t) return false;
    qint64 id = 0;
    // Runs ahead of the write, while the file still holds the old state.
    if (beforeChange_) beforeChange_();
    if (!safely(this, [&] { id = recurring::save(folder_, *t); })) return false;
    changed_ = false;
    reload(id);
    return true;
}

void TfrmRecurring::remove()
{
    // A template not stored yet has id 0, so there is nothing to delete.
    if (current_ == 0) return;
    if (prompts().confirm(this, QStringLiteral("Delete this recurring record? Records it has posted stay in their ledger."),
                          QStringLiteral("Confirm"), false)
        != Answer::Yes)
        return;
    if (beforeChange_) beforeChange_();
    if (!safely(this, [&] { recurring::remove(folder_, current_); })) return;
    // The first template left, if there is one, takes the place of the deleted one in the boxes.
    reload(0);
    if (templates_.isEmpty()) btnNew->click();
}

}  // namespace qf
