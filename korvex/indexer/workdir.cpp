#include "korvex/indexer/workdir.h"

#include "korvex/store/index_dir.h"
#include "korvex/store/manifest.h"
#include "korvex/sys/diag.h"
#include "korvex/sys/io.h"
#include "korvex/sys/proc.h"
#include "korvex/sys/signals.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static std::string workdir_dir;

const std::string &workdir() { return workdir_dir; }

std::string workdir_path(const char *name) { return workdir_dir + "/" + name; }

void workdir_make(const std::string &out, bool default_dir)
{
    std::error_code ec;
    bool made = std::filesystem::create_directories(out, ec);
    if (ec)
        diag_die("cannot make '%s': %s", diag_name(out).c_str(), ec.message().c_str());
    // The default index directory keeps itself out of git's way.
    if (made && default_dir) {
        int fd = open((out + "/.gitignore").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (!io_write_all(fd, "*\n", 2))
                diag_die("cannot write .gitignore: %s", std::strerror(errno));
            close(fd);
        }
    }
    std::string work = out + "/.work.XXXXXX";
    if (!mkdtemp(work.data()))
        diag_die("cannot make a work directory in '%s': %s", diag_name(out).c_str(), std::strerror(errno));
    workdir_dir = work;
    chmod(workdir_dir.c_str(), 0755);
}

void workdir_remove()
{
    if (workdir_dir.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(workdir_dir, ec);
    workdir_dir.clear();
}

// Makes LINK a symbolic link to TARGET, by a rename of a new one (TEMP).
static void workdir_link(const std::string &link, const std::string &target, const std::string &temp)
{
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0)
        diag_die("cannot write '%s': %s", diag_name(link).c_str(), std::strerror(errno));
}

static std::string workdir_read_link(const std::string &link)
{
    char buf[PATH_MAX];
    ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

void workdir_commit(const std::string &out)
{
    signals_block(true);
    std::string set_name = ".tags." + workdir_dir.substr(workdir_dir.rfind('.') + 1);
    std::string set_dir = out + "/" + set_name;
    if (rename(workdir_dir.c_str(), set_dir.c_str()) != 0)
        diag_die("cannot write '%s': %s", diag_name(set_dir).c_str(), std::strerror(errno));
    workdir_dir = set_dir;
    for (const char *f : {"DEFS", "KDEFS", "REFS", "SYMS"}) {
        std::string link = out + "/" + f;
        std::string target = std::string(STORE_CURRENT) + "/" + f;
        if (workdir_read_link(link) != target)
            workdir_link(link, target, set_dir + "/link." + f);
    }
    std::string current = out + "/" + STORE_CURRENT;
    std::string old_set = workdir_read_link(current);
    workdir_link(current, set_name, set_dir + "/current");
    workdir_dir.clear();
    if (old_set.starts_with(".tags.") && old_set.find('/') == std::string::npos) {
        std::error_code ec;
        std::filesystem::remove_all(out + "/" + old_set, ec);
    }
    signals_block(false);
}
