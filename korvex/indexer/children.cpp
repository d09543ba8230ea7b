/*
 * Keeps a mutex-guarded list of the pids started through children_spawn until they are reaped, so
 * that children_end_all can signal and wait for those still running. children_reap waits for any
 * child, removes its pid from the list, and checks for caught signals before returning.
 */
#include "korvex/indexer/children.h"

#include "korvex/sys/diag.h"
#include "korvex/sys/signals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <sys/resource.h>
#include <sys/wait.h>

static std::mutex children_mutex;
static std::vector<pid_t> children_running;

pid_t children_spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, const char *cwd,
                     proc_io io)
{
    pid_t pid = proc_spawn(argv, env, cwd, io);
    std::lock_guard<std::mutex> lock(children_mutex);
    children_running.push_back(pid);
    return pid;
}

pid_t children_reap(int *status, struct rusage *usage, bool nohang)
{
    for (;;) {
        struct rusage ru {};
        // A pid of -1 waits for any child of the process, so a pid that is not in the list is
        // simply not found.
        pid_t pid = wait4(-1, status, nohang ? WNOHANG : 0, &ru);
        if (pid > 0) {
            if (usage)
                *usage = ru;
            std::lock_guard<std::mutex> lock(children_mutex);
            auto it = std::find(children_running.begin(), children_running.end(), pid);
            if (it != children_running.end())
                children_running.erase(it);
        }
        // A result of 0 happens only with WNOHANG, and means no child has ended yet.
        if (pid >= 0) {
            // A child ended by the signal korvex caught too: korvex ends by it.
            signals_poll();
            return pid;
        }
        if (errno != EINTR)
            diag_die("cannot wait for a child: %s", std::strerror(errno));
        signals_poll();
    }
}

void children_end_all()
{
    std::lock_guard<std::mutex> lock(children_mutex);
    for (pid_t pid : children_running)
        kill(pid, SIGTERM);
    // Every child gets SIGTERM before any is waited for, and each wait is retried when a signal
    // interrupts it.
    for (pid_t pid : children_running)
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    children_running.clear();
}
