#include "aboutfrm.h"
#include "ui/kit.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qf {

TfrmAbout* frmAbout = nullptr;

TfrmAbout::TfrmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    frmAbout = this;
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Quillfen"));
    auto* outer = new QVBoxLayout(this);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(panel);
    auto* lay = new QVBoxLayout(panel);
    auto* product = new QLabel(QStringLiteral("Quillfen"), panel);
    product->setObjectName(QStringLiteral("ProductName"));
    product->setFont(kit::arial(19, true));
    auto* version = new QLabel(QStringLiteral("Version 1.0"), panel);
    version->setObjectName(QStringLiteral("Version"));
    auto* ok = new QPushButton(QStringLiteral("OK"), panel);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setFont(kit::arial(13, true));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    lay->addWidget(product, 0, Qt::AlignHCenter);
    lay->addWidget(version, 0, Qt::AlignHCenter);
    lay->addSpacing(12);
    lay->addWidget(ok, 0, Qt::AlignHCenter);
    setFixedSize(260, 150);
}

TfrmAbout::~TfrmAbout()
{
    if (frmAbout == this) frmAbout = nullptr;
}

}  // namespace qf
