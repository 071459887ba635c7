#include "aside.h"

#include <atomic>
#include <memory>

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
    // Each word numbered as the work says it. A modal progress window's
    // setValue turns the event loop, so a later word can be shown inside an
    // earlier one's: the earlier must not then put its step back.
    auto said = std::make_shared<std::atomic<int>>(0);
    auto shown = std::make_shared<int>(-1);  // only touched on the window's thread
    return LongWork{
        .aside = [](const std::function<void()>& job) { run(job); },
        .progress = [w, said, shown](int done, int total, const QString& what) {
            // Called on the work's thread: the window is moved on its own.
            const int n = said->fetch_add(1);
            QMetaObject::invokeMethod(w, [w, n, shown, done, total, what] {
                if (!w || n < *shown) return;
                *shown = n;
                if (!what.isEmpty()) w->setLabelText(what + QStringLiteral("..."));
                w->setRange(0, total);
                w->setValue(done);
            }, Qt::QueuedConnection);
        }};
}

LongWork quietly()
{
    return LongWork{.aside = [](const std::function<void()>& job) { run(job); }, .progress = {}};
}

}  // namespace qf::aside
