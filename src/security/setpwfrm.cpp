/*
 * Builds the password dialog in code and runs its three operations on the stored password: setting
 * a first one, changing it and removing it. The constructor reads the stored value once, and the
 * radio button handlers decide from that copy whether an operation may begin; changing and
 * removing must also pass a challenge. Passing reveals further controls and writes nothing yet: a
 * new password is hashed and stored when OK is pressed, while removal waits for its own button. OK
 * closes the window whatever the outcome.
 */
#include "setpwfrm.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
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
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSizeConstraint(QLayout::SetFixedSize);  // as big as its texts need, never resized
    pnlSetPW = new QFrame(this);
    pnlSetPW->setObjectName(QStringLiteral("pnlSetPW"));
    lay->addWidget(pnlSetPW);
    auto* grid = new QGridLayout(pnlSetPW);

    bbOK = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), pnlSetPW);
    bbOK->setObjectName(QStringLiteral("bbOK"));
    bbOK->setDefault(true);
    rgPWMaintainance = new QGroupBox(QStringLiteral("Choose Operation"), pnlSetPW);
    rgPWMaintainance->setObjectName(QStringLiteral("rgPWMaintainance"));
    auto* radios = new QVBoxLayout(rgPWMaintainance);
    auto* group = new QButtonGroup(this);
    auto radio = [&](const char* name, const char* text) {
        auto* r = new QRadioButton(QString::fromLatin1(text), rgPWMaintainance);
        r->setObjectName(QString::fromLatin1(name));
        group->addButton(r);
        radios->addWidget(r);
        return r;
    };
    rbNew = radio("rbNew", "New Password (First Time)");
    rbChange = radio("rbChange", "Change Existing Password");
    rbRemove = radio("rbRemove", "Remove Password Protection");
    lblPW = new QLabel(QStringLiteral("Enter Password"), pnlSetPW);
    lblPW->setObjectName(QStringLiteral("lblPW"));
    lblPW->hide();
    edtPW = new QLineEdit(pnlSetPW);
    edtPW->setObjectName(QStringLiteral("edtPW"));
    edtPW->setMaxLength(password::kMaxLength);
    edtPW->setEchoMode(QLineEdit::Password);  // masked in every flow
    edtPW->setMinimumWidth(121);
    edtPW->hide();
    btnRemovePW = new QPushButton(QStringLiteral("Remove Protection"), pnlSetPW);
    btnRemovePW->setObjectName(QStringLiteral("btnRemovePW"));
    // Push buttons in a dialog are auto-default, so Enter would press this one while it has the
    // focus. With that turned off Enter goes to OK, and removal takes a click or the space bar.
    btnRemovePW->setAutoDefault(false);
    btnRemovePW->hide();
    // The group on the left; the password box or the remove button on the right.
    auto* right = new QVBoxLayout;
    right->addWidget(lblPW);
    right->addWidget(edtPW);
    right->addStretch();
    right->addWidget(btnRemovePW);
    grid->addWidget(rgPWMaintainance, 0, 0);
    grid->addLayout(right, 0, 1);
    grid->setColumnMinimumWidth(1, 121);
    grid->addWidget(bbOK, 1, 0, 1, 2, Qt::AlignHCenter);
    setTabOrder(bbOK, rbNew);
    setTabOrder(rbNew, rbChange);
    setTabOrder(rbChange, edtPW);
    setTabOrder(edtPW, rbRemove);
    setTabOrder(rbRemove, btnRemovePW);

    // clicked, unlike toggled, also fires when the button is already checked, so after a failed
    // challenge the same choice can be clicked again.
    connect(rbNew, &QRadioButton::clicked, this, &TfrmSetPW::rbNewClick);
    connect(rbChange, &QRadioButton::clicked, this, &TfrmSetPW::rbChangeClick);
    connect(rbRemove, &QRadioButton::clicked, this, &TfrmSetPW::rbRemoveClick);
    connect(btnRemovePW, &QPushButton::clicked, this, &TfrmSetPW::btnRemovePWClick);
    connect(bbOK, &QPushButton::clicked, this, [this] {
        bbOKClick();
        accept();  // the window closes even when storing failed
    });
    dialogkit::centreOnScreen(this);
    // Reads the stored value and may throw. Coming before frmSetPW is set, it leaves no pointer to
    // a half-built window: the destructor, which clears the pointer, does not run when a
    // constructor throws.
    FormCreate();
    frmSetPW = this;
    bbOK->setFocus();
}

TfrmSetPW::~TfrmSetPW()
{
    // A window built later may have taken over the pointer, and must keep it when this one goes.
    if (frmSetPW == this) frmSetPW = nullptr;
}

void TfrmSetPW::FormCreate() { StoredPW = password::load(); }

// Checks up to three answers against the copy read at opening. After the third wrong one the
// caller leaves its controls as they were, and a new click starts again from three.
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

// An existing password is refused here, or it could be replaced without passing the challenge that
// changing demands.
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

// Goes by the text in the box, not by the chosen radio button. The box stays hidden until a
// handler allows it, so OK pressed before that finds it empty and leaves the stored value alone.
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
