#pragma once
// How a long piece of file work (a close-out, a backup of every ledger, a
// restore) is run and how far it is told. The work itself never touches a
// window: the caller says where it runs (`aside`: on another thread while
// the window stays painted) and who hears how far it is (`progress`, called
// on the thread the work runs on). Left empty, the work runs in place.

#include <QString>
#include <functional>

namespace qf {

struct LongWork {
    std::function<void(const std::function<void()>& job)> aside;
    std::function<void(int done, int total, const QString& what)> progress;

    void run(const std::function<void()>& job) const { aside ? aside(job) : job(); }
    void tell(int done, int total, const QString& what) const
    {
        if (progress) progress(done, total, what);
    }
};

}  // namespace qf
