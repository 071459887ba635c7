#include "background.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qf::background {

void yieldToTheWindow()
{
    // On Linux a thread has a nice value of its own, set through its id.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, tid, 10);
}

}  // namespace qf::background
