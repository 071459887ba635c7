#pragma once
// Long work off the window's thread: the job runs on a thread of its own
// while the window stays painted and answers (a modal window's own buttons,
// Cancel among them). What the job returns, or throws, comes back to the
// caller as if it had run in place. The one way the program does such work.

#include <QEventLoop>
#include <QThread>
#include <exception>
#include <optional>
#include <type_traits>

#include <QPointer>
#include <QString>

#include "store/longwork.h"

class QProgressDialog;
class QWidget;

namespace qf::aside {

template <class Job>
auto run(Job&& job) -> std::invoke_result_t<Job>
{
    using Result = std::invoke_result_t<Job>;
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    QEventLoop loop;
    QThread* th = QThread::create([&] {
        try {
            if constexpr (std::is_void_v<Result>) job();
            else result.emplace(job());
        } catch (...) {
            failure = std::current_exception();
        }
    });
    QObject::connect(th, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    th->start();
    loop.exec();
    th->wait();
    delete th;
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

// A modal window over `parent` saying how far long work is, for as long as
// it lives: the window behind it stays painted but takes no input, so
// nothing can touch the ledgers under work. `work()` runs jobs aside and
// tells this window how far they are.
class WorkWindow {
public:
    WorkWindow(QWidget* parent, const QString& title);
    ~WorkWindow();
    WorkWindow(const WorkWindow&) = delete;
    WorkWindow& operator=(const WorkWindow&) = delete;
    LongWork work() const;

private:
    QPointer<QProgressDialog> window_;
};

// Runs jobs aside and tells nobody: for work that has its own bar.
LongWork quietly();

}  // namespace qf::aside
