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

}  // namespace qf::aside
