#pragma once
// A test's step run in a child process under an alarm, so that a read that
// blocks (a FIFO opened for reading) fails the test instead of hanging it,
// and a step that gives up file access rights gives them up only there.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>

#include <sys/fsuid.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarvel::testing {

// The child's exit status from `step` (0 to 255); -1 when the child died of a
// signal (the alarm included, or an abort) or could not be started. The
// child leaves with _Exit, so nothing of the parent's runs twice.
inline int run_in_child(std::function<int()> const& step, unsigned seconds = 30) {
    pid_t const pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::signal(SIGALRM, SIG_DFL);
        ::alarm(seconds);
        std::_Exit(step());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// From here on the calling thread's file access is checked as for an
// unprivileged user and group (65534), as a player's program meets a file of
// another owner or of mode 000; for an unprivileged user the checks are its
// own already. Meant for a child of run_in_child.
inline void lose_file_access() {
    (void)::setfsgid(65534);
    (void)::setfsuid(65534);
}

// Undoes lose_file_access, so that the same process can then try to write.
inline void regain_file_access() {
    (void)::setfsuid(::geteuid());
    (void)::setfsgid(::getegid());
}

}  // namespace quarvel::testing
