/*
 * Declares one dialog per ledger, alike in structure: the constructor builds the widgets and calls
 * FormCreate, and the click handler reads them back to run the query. Expenses match on two
 * choices, income and savings on one choice and two dates.
 */
#pragma once
// The query windows: pick what to match, Find runs the query, saves the
// result as "results.dat" and shows it on the ledger tab.

#include <QDialog>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

namespace qf {

class DateBox;

class TfrmMain;

class TfrmSearch : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSearch(TfrmMain* owner);
    ~TfrmSearch() override;
    void FormCreate();
    void SpeedButton1Click();

    // Qt parents own these widgets, so the destructor deletes none of them.
    QFrame* pnlSearch;
    QLabel *lblSrchCat, *lblSrcPdTo;
    QComboBox *cbCatItms, *cbPdToItms;
    QToolButton* SpeedButton1;
    QPushButton* bbECancel;

private:
    // Also the dialog's parent; used to reach the data and to show the result.
    TfrmMain* main_;
};

class TfrmISearch : public QDialog {
    Q_OBJECT
public:
    explicit TfrmISearch(TfrmMain* owner);
    ~TfrmISearch() override;
    void FormCreate();
    void SpeedButton1Click();

    QFrame* Panel1;
    QLabel *Label1, *Label2, *Label3;
    QComboBox* cbIncSrch;
    DateBox *dtpIncSrch, *dtpIncSrchEd;
    QToolButton* SpeedButton1;
    QPushButton* bbICancel;

private:
    TfrmMain* main_;
};

class TfrmSSearch : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSSearch(TfrmMain* owner);
    ~TfrmSSearch() override;
    void FormCreate();
    void sbSSearchClick();

    QFrame* Panel1;
    QLabel *lblInstitution, *lblBDate, *lblEDate;
    QComboBox* cbSavSrch;
    DateBox *dtpSavSrchB, *dtpSavSrchE;
    QToolButton* sbSSearch;
    QPushButton* bbSCancel;

private:
    TfrmMain* main_;
};

// Null until the first window of that kind is constructed.
extern TfrmSearch* frmSearch;
extern TfrmISearch* frmISearch;
extern TfrmSSearch* frmSSearch;

}  // namespace qf
