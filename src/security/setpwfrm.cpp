#include "setpwfrm.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/prompts.h"
#include "passwordstore.h"
#include "ui/dialogkit.h"

namespace qf {

TfrmSetPW* frmSetPW = nullptr;

TfrmSetPW::TfrmSetPW(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmSetPW"));
    setWindowTitle(QStringLiteral("Password Maintainance"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(352, 215);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    pnlSetPW = new QFrame(this);
    pnlSetPW->setObjectName(QStringLiteral("pnlSetPW"));
    lay->addWidget(pnlSetPW);

    bbOK = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), pnlSetPW);
    bbOK->setObjectName(QStringLiteral("bbOK"));
    bbOK->setGeometry(135, 150, 75, 25);
    bbOK->setDefault(true);
    rgPWMaintainance = new QGroupBox(QStringLiteral("Choose Operation"), pnlSetPW);
    rgPWMaintainance->setObjectName(QStringLiteral("rgPWMaintainance"));
    rgPWMaintainance->setGeometry(10, 15, 191, 101);
    auto* group = new QButtonGroup(this);
    auto radio = [&](const char* name, const char* text, int y, int w) {
        auto* r = new QRadioButton(QString::fromLatin1(text), pnlSetPW);
        r->setObjectName(QString::fromLatin1(name));
        r->setGeometry(15, y, w + 20, 17);
        group->addButton(r);
        return r;
    };
    rbNew = radio("rbNew", "New Password (First Time)", 35, 151);
    rbChange = radio("rbChange", "Change Existing Password", 60, 156);
    edtPW = new QLineEdit(pnlSetPW);
    edtPW->setObjectName(QStringLiteral("edtPW"));
    edtPW->setGeometry(210, 33, 121, 21);
    edtPW->setMaxLength(password::kMaxLength);
    edtPW->setEchoMode(QLineEdit::Password);  // masked in every flow
    edtPW->hide();
    rbRemove = radio("rbRemove", "Remove Password Protection", 87, 166);
    btnRemovePW = new QPushButton(QStringLiteral("Remove Protection"), pnlSetPW);
    btnRemovePW->setObjectName(QStringLiteral("btnRemovePW"));
    btnRemovePW->setGeometry(222, 90, 111, 25);
    btnRemovePW->setAutoDefault(false);
    btnRemovePW->hide();
    lblPW = new QLabel(QStringLiteral("Enter Password"), pnlSetPW);
    lblPW->setObjectName(QStringLiteral("lblPW"));
    lblPW->setGeometry(210, 15, 100, 13);
    lblPW->hide();
    setTabOrder(bbOK, rbNew);
    setTabOrder(rbNew, rbChange);
    setTabOrder(rbChange, edtPW);
    setTabOrder(edtPW, rbRemove);
    setTabOrder(rbRemove, btnRemovePW);

    connect(rbNew, &QRadioButton::clicked, this, &TfrmSetPW::rbNewClick);
    connect(rbChange, &QRadioButton::clicked, this, &TfrmSetPW::rbChangeClick);
    connect(rbRemove, &QRadioButton::clicked, this, &TfrmSetPW::rbRemoveClick);
    connect(btnRemovePW, &QPushButton::clicked, this, &TfrmSetPW::btnRemovePWClick);
    connect(bbOK, &QPushButton::clicked, this, [this] {
        bbOKClick();
        accept();  // the window closes even when storing failed
    });
    dialogkit::centreOnScreen(this);
    FormCreate();
    frmSetPW = this;
    bbOK->setFocus();
}

TfrmSetPW::~TfrmSetPW()
{
    if (frmSetPW == this) frmSetPW = nullptr;
}

void TfrmSetPW::FormCreate() { StoredPW = password::load(); }

bool TfrmSetPW::challenge()
{
    QString text;
    for (int i = 0; i < 3; ++i) {
        prompts().input(this, QStringLiteral("Enter Password"), QStringLiteral("Prompt"), &text, true, password::kMaxLength);
        if (password::verify(StoredPW, text)) return true;
        prompts().message(this, QStringLiteral("Password Invalid"));
    }
    return false;
}

void TfrmSetPW::rbNewClick()
{
    if (!StoredPW.isEmpty()) {
        prompts().message(this, QStringLiteral("There is a password"));
        return;
    }
    lblPW->show();
    edtPW->show();
    edtPW->setFocus();
}

void TfrmSetPW::rbChangeClick()
{
    if (StoredPW.isEmpty()) {
        prompts().message(this, QStringLiteral("No password is set yet"));
        return;
    }
    if (!challenge()) return;
    // The new password goes into an empty, masked box: the current one is
    // never shown (nor could it be: only its hash is kept).
    edtPW->clear();
    lblPW->show();
    edtPW->show();
    edtPW->setFocus();
}

void TfrmSetPW::rbRemoveClick()
{
    if (StoredPW.isEmpty()) {
        prompts().message(this, QStringLiteral("No password is set yet"));
        return;
    }
    if (challenge()) btnRemovePW->show();
}

void TfrmSetPW::btnRemovePWClick()
{
    safely(this, [] { password::remove(); });
    btnRemovePW->hide();
    prompts().message(this, QStringLiteral("Protection has been removed"));
}

void TfrmSetPW::bbOKClick()
{
    const QString text = edtPW->text();
    if (text.isEmpty()) {
        prompts().message(this, QStringLiteral("No value has been set"));
        return;
    }
    safely(this, [&] { password::store(text); });
}

}  // namespace qf
