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
#include <sys/resource.h>
#include <unistd.h>

// Writes the names of DEFS to FD, a block at a time, and into the names
// table; false when the reader went away (mkkdefs ended early: its status
// tells why).
static bool kdefs_send_names(sorted_file &defs, int fd)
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

void kdefs_make(const std::string &dir, const std::vector<std::string> &env)
{
    double from = timing_now(), cpu0 = timing_thread_cpu();
    sorted_file defs = sorted_open(dir + "/DEFS");
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        diag_die("cannot make a pipe: %s", std::strerror(errno));
    children_spawn({proc_path(PROC_MKKDEFS), "--", dir + "/KDEFS"}, env, nullptr, {pipe_fds[0], -1, -1});
    close(pipe_fds[0]);
    defined_begin();
    bool sent = kdefs_send_names(defs, pipe_fds[1]);
    close(pipe_fds[1]);
    defined_seal();
    int status = 0;
    struct rusage usage {};
    children_reap(&status, &usage);
    signals_poll();
    if (status != 0 || !sent)
        diag_die("KDEFS: mkkdefs failed (%s)", proc_status_text(status).c_str());
    timing_note("KDEFS", from, timing_now(), timing_thread_cpu() - cpu0 + timing_cpu(usage));
}

void kdefs_keep(const std::string &from, const std::string &dir)
{
    defined_drop();
    std::string kdefs = dir + "/KDEFS";
    std::error_code ec;
    if (link(from.c_str(), kdefs.c_str()) != 0 && !std::filesystem::copy_file(from, kdefs, ec))
        diag_die("cannot write '%s': %s", diag_name(kdefs).c_str(), ec.message().c_str());
}
