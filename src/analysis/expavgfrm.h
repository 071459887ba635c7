#pragma once
// "Averages": how much is spent on one expense category per day, week or
// month of this year, or so far this year.

#include <QDialog>
#include <QPointer>

#include "averages.h"

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace qf {

class DBText;
class DataSource;
class Query;
class TdmQVL;

class TfrmExpAvg : public QDialog {
    Q_OBJECT
public:
    TfrmExpAvg(QWidget* owner, TdmQVL* dm);
    ~TfrmExpAvg() override;

    void FormCreate();
    void cbExpAvgClick();
    void rbDayEnter() { compute(averages::Period::Day); }
    void rbWeekEnter() { compute(averages::Period::Week); }
    void rbMonthEnter() { compute(averages::Period::Month); }
    void rbYearEnter() { compute(averages::Period::Year); }
    void sbEAClearClick();
    void btnCloseClick();
    unsigned ThisDayOfYear() const;
    int ThisWeekNo() const;
    unsigned Date2Month(const QDate& d) const;

    QFrame* Panel1;
    QGroupBox* RadioGroup1;
    QRadioButton *rbDay, *rbWeek, *rbMonth, *rbYear;
    QLabel *Label1, *Label2, *Label3;
    QComboBox* cbExpAvg;
    QPushButton* sbEAClear;
    DBText *DBText1, *DBText2;
    QPushButton* btnClose;

    // Escape and the close box do what Close does: nothing while it is disabled.
    void reject() override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void compute(averages::Period p);
    QList<QRadioButton*> radios() const { return {rbDay, rbWeek, rbMonth, rbYear}; }
    TdmQVL* dm_;
    QPointer<Query> result_;        // the current result query
    QPointer<DataSource> source_;   // and its data source
};

extern TfrmExpAvg* frmExpAvg;

}  // namespace qf
