#pragma once
// The range windows: the ledger shows only the records dated from the
// beginning date through the ending date, with their total.

#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QPushButton;

namespace qf {

class DateBox;

class TfrmMain;
enum class Ledger;

// What tells one ledger's range window from another's.
struct RangeWindowSettings {
    Ledger ledger;
    const char* name;        // the window's object name
    QString caption;
    const char* boxName;
    const char* beginName;
    const char* endName;
    const char* okName;
    const char* cancelName;
};

class RangeWindow : public QDialog {
    Q_OBJECT
public:
    DateBox* beginPicker() const { return begin_; }
    DateBox* endPicker() const { return end_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    void okClick();

protected:
    RangeWindow(TfrmMain* owner, const RangeWindowSettings& settings);
    TfrmMain* main_;
    Ledger ledger_;
    QGroupBox* box_;
    QLabel *label1_, *label2_;
    DateBox *begin_, *end_;
    QPushButton *ok_, *cancel_;
};

class TfrmExpRange : public RangeWindow {
    Q_OBJECT
public:
    explicit TfrmExpRange(TfrmMain* owner);
    ~TfrmExpRange() override;
    void bbExpRangeClick() { okClick(); }
};

class TfrmIncRange : public RangeWindow {
    Q_OBJECT
public:
    explicit TfrmIncRange(TfrmMain* owner);
    ~TfrmIncRange() override;
    void bbIncRangeClick() { okClick(); }
};

class TfrmSavRange : public RangeWindow {
    Q_OBJECT
public:
    explicit TfrmSavRange(TfrmMain* owner);
    ~TfrmSavRange() override;
    void bbSavRangeClick() { okClick(); }
};

extern TfrmExpRange* frmExpRange;
extern TfrmIncRange* frmIncRange;
extern TfrmSavRange* frmSavRange;

}  // namespace qf
