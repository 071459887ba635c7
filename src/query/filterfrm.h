#pragma once
// The filter windows: the ledger shows only the records of one category,
// income source or institution, with their total.

#include <QDialog>
#include <QString>

class QComboBox;
class QGroupBox;
class QPushButton;

namespace qf {

class TfrmMain;
enum class Ledger;

// What tells one ledger's filter window from another's.
struct FilterWindowSettings {
    Ledger ledger;
    const char* name;        // the window's object name
    QString caption;
    const char* boxName;
    QString boxCaption;
    const char* listName;
    const char* okName;
    QString okHint;
    const char* pickList;    // the file its choices come from
};

class FilterWindow : public QDialog {
    Q_OBJECT
public:
    QGroupBox* box() const { return box_; }
    QComboBox* list() const { return list_; }
    QPushButton* okButton() const { return ok_; }
    void okClick();  // the OK button's handler

protected:
    FilterWindow(TfrmMain* owner, const FilterWindowSettings& settings);
    TfrmMain* main_;
    Ledger ledger_;
    QGroupBox* box_;
    QComboBox* list_;
    QPushButton* ok_;
};

class TfrmExpFilter : public FilterWindow {
    Q_OBJECT
public:
    explicit TfrmExpFilter(TfrmMain* owner);
    ~TfrmExpFilter() override;
    void bbtnFilterClick() { okClick(); }
};

class TfrmIncFilter : public FilterWindow {
    Q_OBJECT
public:
    explicit TfrmIncFilter(TfrmMain* owner);
    ~TfrmIncFilter() override;
    void bbIncFltClick() { okClick(); }
};

class TfrmSavFilter : public FilterWindow {
    Q_OBJECT
public:
    explicit TfrmSavFilter(TfrmMain* owner);
    ~TfrmSavFilter() override;
    void bbSavFltClick() { okClick(); }
};

extern TfrmExpFilter* frmExpFilter;
extern TfrmIncFilter* frmIncFilter;
extern TfrmSavFilter* frmSavFilter;

}  // namespace qf
