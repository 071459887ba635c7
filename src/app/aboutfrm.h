#pragma once
#include <QDialog>

namespace qf {

// "About Quillfen": no title-bar buttons; OK closes it.
class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);
    ~TfrmAbout() override;
};

extern TfrmAbout* frmAbout;

}  // namespace qf
