#pragma once
// A child process that writes as on a full disk: no file it writes may grow
// past `fileBytes`, and a write past it fails (EFBIG) instead of killing it.
// With `awayFromTerminal`, it runs in a session of its own, as a script on a
// server runs it.

#include <QProcess>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

inline void limitFileSize(QProcess& p, rlim_t fileBytes, bool awayFromTerminal = false)
{
    p.setChildProcessModifier([fileBytes, awayFromTerminal] {
        if (awayFromTerminal) ::setsid();
        if (fileBytes == RLIM_INFINITY) return;
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{fileBytes, fileBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
}
