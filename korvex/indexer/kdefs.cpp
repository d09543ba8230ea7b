#include "korvex/indexer/kdefs.h"

#include "korvex/indexer/children.h"
#include "korvex/indexer/defined.h"
#include "korvex/indexer/timing.h"
#include "korvex/store/sorted.h"
#include "korvex/sys/diag.h"
#include "korvex/sys/io.h"
#include "korvex/sys/signals.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// mkkdefs while it runs beside the parsers of references.
struct kdefs_child {
    pid_t pid = 0;
    double from = 0, cpu = 0;  // the phase's start, and korvex's processor time in it
};

kdefs_child kdefs_running;

}  // namespace

// Writes the names of DEFS to FD, one a line, a block at a time, and into
// the names table; false on a write error.
static bool kdefs_write_names(sorted_file &defs, int fd)
{
    std::string buf;
    for (size_t c = 0; c < defs.chunks; ++c) {
        for (const sorted_entry &e : sorted_chunk(defs, c)) {
            buf.append(e.name);
            buf += '\n';
            defined_add(e.name);
        }
        if (buf.size() >= 65536 || c + 1 == defs.chunks) {
            if (!io_write_all(fd, buf.data(), buf.size()))
                return false;
            buf.clear();
        }
    }
    return true;
}

// The names mkkdefs reads: a file in memory, or in DIR where there is none.
static int kdefs_names_file(const std::string &dir)
{
    int fd = memfd_create("korvex-kdefs-names", MFD_CLOEXEC);
    if (fd >= 0)
        return fd;
    std::string path = dir + "/KDEFS.names";
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        diag_die("cannot write '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    unlink(path.c_str());
    return fd;
}

static void kdefs_ended(int status, const struct rusage &usage)
{
    kdefs_child c = kdefs_running;
    kdefs_running = kdefs_child{};
    signals_poll();
    if (status != 0)
        diag_die("KDEFS: mkkdefs failed (%s)", proc_status_text(status).c_str());
    timing_note("KDEFS", c.from, timing_now(), c.cpu + timing_cpu(usage));
}

void kdefs_make(const std::string &dir, const std::vector<std::string> &env)
{
    double from = timing_now(), cpu0 = timing_thread_cpu();
    sorted_file defs = sorted_open(dir + "/DEFS");
    int fd = kdefs_names_file(dir);
    defined_begin();
    if (!kdefs_write_names(defs, fd) || lseek(fd, 0, SEEK_SET) != 0)
        diag_die("cannot keep the names of DEFS for mkkdefs: %s", std::strerror(errno));
    defined_seal();
    pid_t pid = children_spawn({proc_path(PROC_MKKDEFS), "--", dir + "/KDEFS"}, env, nullptr, {fd, -1, -1});
    close(fd);
    kdefs_running = kdefs_child{pid, from, timing_thread_cpu() - cpu0};
    // Without a names table the parsers read KDEFS.
    if (defined_path().empty())
        kdefs_wait();
}

bool kdefs_reaped(pid_t pid, int status, const struct rusage &usage)
{
    if (pid <= 0 || pid != kdefs_running.pid)
        return false;
    kdefs_ended(status, usage);
    return true;
}

void kdefs_wait()
{
    while (kdefs_running.pid != 0) {
        int status = 0;
        struct rusage usage {};
        pid_t pid = children_reap(&status, &usage);
        if (pid == kdefs_running.pid)
            kdefs_ended(status, usage);
    }
}

void kdefs_keep(const std::string &from, const std::string &dir)
{
    defined_drop();
    std::string kdefs = dir + "/KDEFS";
    std::error_code ec;
    if (link(from.c_str(), kdefs.c_str()) != 0 && !std::filesystem::copy_file(from, kdefs, ec))
        diag_die("cannot write '%s': %s", diag_name(kdefs).c_str(), ec.message().c_str());
}
