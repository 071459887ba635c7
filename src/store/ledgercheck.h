#pragma once
// The data module's full check of each ledger, run beside the user's work
// (see TdmQVL::checkLedger in ledgercheck.cpp): what stops the checks still
// running when the data module goes.

#include <atomic>
#include <mutex>
#include <vector>

#include "sqlite_util.h"

namespace qf {

// Full checks still running, and the word to stop them: a check of a big
// table is one long step, so it is interrupted, not merely asked.
struct CheckStop {
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<sql::Connection*> running;
    void stopAll()
    {
        stop.store(true);
        std::lock_guard<std::mutex> hold(lock);
        for (sql::Connection* c : running) c->interrupt();
    }
};

}  // namespace qf
