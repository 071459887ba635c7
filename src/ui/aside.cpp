#include "aside.h"

#include <QLabel>
#include <QWidget>
#include <QProgressDialog>

namespace qf::aside {

WorkWindow::WorkWindow(QWidget* parent, const QString& title)
{
    window_ = new QProgressDialog(parent);
    window_->setObjectName(QStringLiteral("frmWork"));
    window_->setWindowTitle(title);
    window_->setWindowModality(Qt::ApplicationModal);
    window_->setCancelButton(nullptr);  // half a close-out or restore is worse than waiting
    window_->setAutoClose(false);
    window_->setAutoReset(false);
    window_->setMinimumDuration(0);
    window_->setMinimumWidth(360);
    window_->setRange(0, 0);  // busy until the work says how far it is
    window_->setLabelText(QStringLiteral("Working..."));
    window_->show();
}

WorkWindow::~WorkWindow()
{
    QWidget* owner = window_ ? window_->parentWidget() : nullptr;
    delete window_;
    // The keyboard goes back to the window the work was done for.
    if (owner) owner->activateWindow();
}

LongWork WorkWindow::work() const
{
    QPointer<QProgressDialog> w = window_;
    return LongWork{
        .aside = [](const std::function<void()>& job) { run(job); },
        .progress = [w](int done, int total, const QString& what) {
            // Called on the work's thread: the window is moved on its own.
            QMetaObject::invokeMethod(w, [w, done, total, what] {
                if (!w) return;
                w->setRange(0, total);
                w->setValue(done);
                if (!what.isEmpty()) w->setLabelText(what + QStringLiteral("..."));
            }, Qt::QueuedConnection);
        }};
}

LongWork quietly()
{
    return LongWork{.aside = [](const std::function<void()>& job) { run(job); }, .progress = {}};
}

}  // namespace qf::aside
