#pragma once
// Tools > Budgets: a monthly amount per expense category, a different
// amount for any month where it differs, and the year's total worked out.

#include <QDialog>
#include <functional>

class QPushButton;
class QTableWidget;

namespace qf {

class TfrmBudgets : public QDialog {
    Q_OBJECT
public:
    // beforeChange runs before a save (the day's backup).
    TfrmBudgets(QWidget* owner, const QString& programFolder, std::function<void()> beforeChange = {});

    void done(int r) override;

    QTableWidget* twBudgets;  // category, monthly, January to December, the year
    QPushButton *btnAdd, *btnSave, *btnClose;

    static constexpr int kMonthly = 1, kFirstMonth = 2, kYear = 14;

private:
    void fill();
    void showYear(int row);
    bool save();

    QString folder_;
    std::function<void()> beforeChange_;
    bool changed_ = false;
};

}  // namespace qf
