#pragma once
// "Password Maintainance": set a first password, change it, or remove it.

#include <QDialog>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qf {

class TfrmSetPW : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSetPW(QWidget* owner);  // throws when the stored value cannot be read
    ~TfrmSetPW() override;

    void FormCreate();
    void rbNewClick();
    void rbChangeClick();
    void rbRemoveClick();
    void btnRemovePWClick();
    void bbOKClick();

    QFrame* pnlSetPW;
    QPushButton* bbOK;
    QGroupBox* rgPWMaintainance;
    QRadioButton *rbNew, *rbChange, *rbRemove;
    QLineEdit* edtPW;
    QPushButton* btnRemovePW;
    QLabel* lblPW;

private:
    bool challenge();  // at most three questions
    QString StoredPW;  // as stored when the window opened; it does not change while open
};

extern TfrmSetPW* frmSetPW;

}  // namespace qf
