#pragma once
// Tools > Recurring Records: the templates of records that come back, for
// any ledger, each with its rule. New, Save and Delete; each field is read
// by the rules its ledger's entry controls keep.

#include <QDialog>
#include <functional>

#include "planning/recurring.h"

class QCheckBox;
class QFormLayout;
class QGridLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace qf {

class DateBox;

class TfrmRecurring : public QDialog {
    Q_OBJECT
public:
    // beforeChange runs before each save or delete (the day's backup).
    TfrmRecurring(QWidget* owner, const QString& programFolder, std::function<void()> beforeChange = {});

    QListWidget* lbTemplates;
    QComboBox *cbLedger, *cbUnit;
    QLineEdit *edPayee, *edCategory, *edType, *edAmount, *edRate;
    QLineEdit* edDeductions[6];
    QLabel *lblCategory, *lblAmount, *lblNet;
    QPlainTextEdit* edNotes;
    QSpinBox *spEvery, *spDay, *spCount;
    DateBox *deFirst, *deEnd;
    QCheckBox* chkAutoPost;
    QPushButton *btnNew, *btnSave, *btnDelete, *btnClose;

    void done(int r) override;

private:
    // A record with changes is saved or dropped as the user says before
    // another is shown or the window closes; false when the user cancels
    // or the save fails (the record stays on show).
    bool settleChanges();
    void reload(qint64 select);
    void showTemplate(const recurring::Template& t);
    void ledgerChosen();
    // The template as the boxes say, or none (having said why).
    std::optional<recurring::Template> typed();
    bool save();
    void remove();

    QString folder_;
    std::function<void()> beforeChange_;
    QList<recurring::Template> templates_;
    qint64 current_ = 0;  // the template shown; 0 for a new one
    int shownRow_ = -1;
    bool changed_ = false;
    QFormLayout* form_;
    QGridLayout* deductions_;
    QList<QWidget*> monthsOnly_;
};

}  // namespace qf
