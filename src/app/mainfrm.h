#pragma once
// The main window: tool bar, menu, and a tab per ledger plus the charts tab.

#include <QMainWindow>

#include "store/qvldm.h"

class QLabel;
class QTabWidget;

namespace qf {

class DbGrid;

class TfrmMain : public QMainWindow, public LedgerLabels {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Binds the controls to the data module's data sources once it exists.
    void bindData(TdmQVL* dm);

    void setRecNoText(Ledger l, const QString& text) override;
    void setModeText(Ledger l, const QString& text) override;

    QTabWidget* PageControl1;
    QWidget* tsIncome;
    QWidget* tsExpenses;
    QWidget* tsSavings;
    QWidget* tsCharts;
    QLabel* lblIRecNo;
    QLabel* lblERecNo;
    QLabel* lblSRecNo;
    QLabel* lblIncMode;
    QLabel* lblExpMode;
    QLabel* lblSavMode;
    DbGrid* dbgIncome;
    DbGrid* dbgExpenses;
    DbGrid* dbgSavings;

private:
    QLabel* label(QWidget* parent, const char* name, const QString& text);
};

extern TfrmMain* frmMain;

}  // namespace qf
