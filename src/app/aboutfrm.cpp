/*
 * Lays out the About box in its constructor: program name, version, the folder that holds the
 * records, and an OK button that accepts the dialog. The global frmAbout points at the instance
 * built last and is cleared when that instance goes.
 */
#include "aboutfrm.h"

#include <QDir>
#include <QLayout>
#include "ui/kit.h"
#include "ui/programfolder.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qf {

TfrmAbout* frmAbout = nullptr;

// CustomizeWindowHint turns off the default title-bar hints, so only the title asked for beside it
// remains.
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
#ifndef QUILLFEN_VERSION
#define QUILLFEN_VERSION "1.0"
#endif
    // The preprocessor joins two adjacent literals here, so QUILLFEN_VERSION must be defined as a
    // quoted string; with the fallback the label reads "Version 1.0".
    auto* version = new QLabel(QStringLiteral("Version " QUILLFEN_VERSION), panel);
    version->setObjectName(QStringLiteral("Version"));
    // Where this copy keeps its records, so that they can be found and backed up.
    auto* data = new QLabel(QStringLiteral("Data folder:\n%1").arg(QDir::toNativeSeparators(programFolder())), panel);
    data->setObjectName(QStringLiteral("DataFolder"));
    data->setAlignment(Qt::AlignHCenter);
    data->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* ok = new QPushButton(QStringLiteral("OK"), panel);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setFont(kit::arial(13, true));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    lay->addWidget(product, 0, Qt::AlignHCenter);
    lay->addWidget(version, 0, Qt::AlignHCenter);
    lay->addWidget(data, 0, Qt::AlignHCenter);
    lay->addSpacing(12);
    lay->addWidget(ok, 0, Qt::AlignHCenter);
    layout()->setSizeConstraint(QLayout::SetFixedSize);  // as wide as the folder's name needs
}

TfrmAbout::~TfrmAbout()
{
    // A later instance may have taken over the pointer; clearing it then would lose a dialog that
    // still exists.
    if (frmAbout == this) frmAbout = nullptr;
}

}  // namespace qf
