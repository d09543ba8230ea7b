/*
 * Finds the programs installed beside korvex's own executable, builds environments for them, and
 * runs them. proc_spawn builds every argument and environment array before fork. In the child it
 * resets signals, ties its life to korvex, redirects descriptors, changes directory and calls
 * execve. Failures inside the child are written straight to descriptor 2, and the child exits with
 * status 127. proc_capture spawns with standard output on a pipe, reads everything, waits, and
 * returns the output with the wait status for proc_status_text.
 */
#include "korvex/sys/proc.h"

#include "korvex/sys/diag.h"
#include "korvex/sys/io.h"
#include "korvex/sys/signals.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

static std::string proc_own_dir()
{
    char buf[PATH_MAX];
    // readlink writes no NUL terminator, so one byte of the buffer stays free, and only n bytes
    // are used.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        diag_die("cannot find my own executable (/proc/self/exe): %s", std::strerror(errno));
    std::string self(buf, static_cast<size_t>(n));
    // The program's name is cut off at the last slash, so "/usr/bin/korvex" gives "/usr/bin".
    return self.substr(0, self.rfind('/'));
}

static bool proc_is_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

const std::string &proc_path(proc_program program)
{
    // Each program's path is found once and then returned from this cache.
    static std::string paths[2];
    std::string &path = paths[program];
    if (!path.empty())
        return path;
    static const std::string dir = proc_own_dir();
    switch (program) {
    case PROC_PARSER:
        path = dir + "/kdefs-parser";
        break;
    case PROC_MKKDEFS:
        path = dir + "/mkkdefs";
        break;
    }
    // The path must be a regular file that this process can execute.
    if (!proc_is_file(path))
        diag_die("cannot find '%s' (korvex runs the programs installed with it)", diag_name(path).c_str());
    return path;
}

std::vector<std::string> proc_environment(const std::vector<std::string> &drop)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        std::string_view entry(*e);
        bool dropped = false;
        // A name matches only when followed by '='. Dropping "PATH" removes "PATH=/bin" but keeps
        // "PATHEXT=x".
        for (const std::string &name : drop)
            if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
                dropped = true;
        if (!dropped)
            env.emplace_back(entry);
    }
    return env;
}

// In the child: a line on standard error, with the system's reason when
// ERR is not 0, then the end (only async-signal-safe calls).
[[noreturn]] static void proc_child_fails(const char *what, const char *program, int err)
{
    const char *reason = err ? strerrordesc_np(err) : nullptr;
    // Absent parts are empty strings, so the line reads "korvex: what 'program': reason" with only
    // the parts given.
    for (const char *part : {"korvex: ", what, program ? " '" : "", program ? program : "", program ? "'" : "",
                             reason ? ": " : "", reason ? reason : "", "\n"}) {
        ssize_t ignored = write(2, part, std::strlen(part));
        (void)ignored;
    }
    // Status 127 follows the shell's convention for a command that could not be run.
    _exit(127);
}

static void proc_move_fd(int from, int to, const char *program)
{
    // A negative descriptor leaves the inherited one in place. The copy that dup2 makes lacks
    // O_CLOEXEC, so it survives execve.
    if (from >= 0 && from != to && dup2(from, to) < 0)
        proc_child_fails("cannot start", program, errno);
}

pid_t proc_spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, const char *cwd, proc_io io)
{
    // Everything the child needs is built before fork: it only calls
    // async-signal-safe functions.
    std::vector<char *> args, envp;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    // Standard input, unless given: /dev/null, opened here, where a failure
    // (no descriptor left) can be told.
    int null_in = io.in >= 0 ? -1 : open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (io.in < 0 && null_in < 0)
        diag_die("cannot start '%s': %s", diag_name(argv[0]).c_str(), std::strerror(errno));
    // The parent's pid is taken before fork so the child can compare it against getppid.
    pid_t parent = getpid();
    pid_t pid = fork();
    // Both parent and child reach this check. The parent closes its copy of /dev/null, while the
    // child keeps its copy until it is moved to descriptor 0.
    if (pid != 0 && null_in >= 0)
        close(null_in);
    if (pid < 0)
        diag_die("cannot start '%s': %s", diag_name(argv[0]).c_str(), std::strerror(errno));
    if (pid > 0)
        return pid;

    // The child ends with korvex, even when korvex is killed outright.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
        _exit(127);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // Ignored signals and the blocked mask survive execve, so the child restores default
    // dispositions and unblocks everything before running the program.
    for (int sig : SIGNALS_CAUGHT)
        sigaction(sig, &dfl, nullptr);
    sigaction(SIGPIPE, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    proc_move_fd(io.in >= 0 ? io.in : null_in, 0, args[0]);
    proc_move_fd(io.out, 1, args[0]);
    proc_move_fd(io.err, 2, args[0]);
    // The directory changes after the redirects, so a failure here is reported on the child's own
    // standard error.
    if (cwd && chdir(cwd) != 0)
        proc_child_fails("cannot enter the tree's directory", nullptr, errno);
    execve(args[0], args.data(), envp.data());
    // execve returns only when it fails.
    const char msg[] = "korvex: cannot run a program: ";
    ssize_t ignored = write(2, msg, sizeof msg - 1);
    ignored = write(2, args[0], std::strlen(args[0]));
    ignored = write(2, "\n", 1);
    (void)ignored;
    _exit(127);
}

std::string proc_capture(const std::vector<std::string> &argv, const std::vector<std::string> &env, const char *cwd,
                         int *status, bool quiet_stderr)
{
    int fds[2];
    // Both pipe ends are close-on-exec. The child keeps only the copy of the write end moved to
    // descriptor 1.
    if (pipe2(fds, O_CLOEXEC) != 0)
        diag_die("cannot make a pipe: %s", std::strerror(errno));
    int null_fd = -1;
    if (quiet_stderr)
        null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = proc_spawn(argv, env, cwd, {-1, fds[1], null_fd});
    // The parent's write end must be closed, or the read would never see end of file.
    close(fds[1]);
    if (null_fd >= 0)
        close(null_fd);
    std::string out;
    // A signal caught meanwhile ends korvex there (signals_poll).
    io_read_all(fds[0], out);
    close(fds[0]);
    // waitpid is retried after interruptions until it fills status.
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
    return out;
}

std::string proc_status_text(int status)
{
    char buf[64];
    // A child killed by a signal is described by that signal, and any other child by its exit
    // status.
    if (WIFSIGNALED(status))
        std::snprintf(buf, sizeof buf, "signal %d", WTERMSIG(status));
    else
        std::snprintf(buf, sizeof buf, "exit status %d", WEXITSTATUS(status));
    return buf;
}
