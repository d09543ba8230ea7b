/*
 * Keeps one writer per index directory and the work directory where it writes. workdir_make
 * (through workdir_lock) takes an exclusive flock on OUT/.lock and reclaims what killed runs left.
 * It then makes a .work.XXXXXX directory. workdir_commit renames that to a .tags. set and repoints
 * the STORE_CURRENT link by an atomic rename. Only after that does it remove the set that was
 * replaced. workdir_dir holds this state: empty when there is no work directory, so workdir_remove
 * after a commit does nothing. The lock's descriptor is never closed, so the lock lasts until the
 * process exits.
 */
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
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The work directory, then the set it became during workdir_commit; cleared once committed or
// removed.
static std::string workdir_dir;
// The index directory held, known by its file (the same directory may be
// named otherwise: relative, or through a link, by --index and by the set).
static dev_t workdir_locked_dev = 0;
static ino_t workdir_locked_ino = 0;
static bool workdir_locked = false;

const std::string &workdir() { return workdir_dir; }

std::string workdir_path(const char *name) { return workdir_dir + "/" + name; }

void workdir_make(const std::string &out, bool default_dir)
{
    std::error_code ec;
    // create_directories returns false for a directory that already exists, so .gitignore is
    // written only into one this call made.
    bool made = std::filesystem::create_directories(out, ec);
    if (ec)
        diag_die("cannot make '%s': %s", diag_name(out).c_str(), ec.message().c_str());
    // The default index directory keeps itself out of git's way.
    if (made && default_dir) {
        // O_EXCL leaves an existing .gitignore as it is, and a failed open is passed over.
        int fd = open((out + "/.gitignore").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (!io_write_all(fd, "*\n", 2))
                diag_die("cannot write .gitignore: %s", std::strerror(errno));
            close(fd);
        }
    }
    // The lock, and the reclaim of .work. directories that follows it, must come before mkdtemp,
    // or the reclaim would remove this run's own work directory.
    workdir_lock(out);
    std::string work = out + "/.work.XXXXXX";
    if (!mkdtemp(work.data()))
        diag_die("cannot make a work directory in '%s': %s", diag_name(out).c_str(), std::strerror(errno));
    workdir_dir = work;
    // mkdtemp makes the directory with mode 0700; widened so the committed set is readable beyond
    // its owner.
    chmod(workdir_dir.c_str(), 0755);
}

static std::string workdir_read_link(const std::string &link)
{
    char buf[PATH_MAX];
    ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    // readlink writes no NUL, so the string is built from the count n; a missing link or an error
    // gives "".
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// Removes the set directory PATH unless a reader holds it.
static void workdir_remove_set(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Another descriptor's flock on the set directory makes this non-blocking exclusive lock fail,
    // and the set is left for a later run.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    close(fd);
}

// What runs killed outright left in OUT, which this run holds.
static void workdir_reclaim(const std::string &out)
{
    // The bare name of the current set, compared with directory entries so the live set is never
    // reclaimed.
    std::string current = workdir_read_link(out + "/" + STORE_CURRENT);
    DIR *dir = opendir(out.c_str());
    if (!dir)
        return;
    // Names are gathered first and removed only after closedir, so readdir never walks a directory
    // being changed.
    std::vector<std::string> stale;
    while (struct dirent *e = readdir(dir)) {
        std::string_view name = e->d_name;
        if (name.starts_with(".work.") || (name.starts_with(".tags.") && name != current))
            stale.emplace_back(name);
    }
    closedir(dir);
    for (const std::string &name : stale) {
        // Work directories belong only to a writer holding .lock, which this run now is, so they
        // go outright; sets go through workdir_remove_set so a reader's lock spares them.
        if (name.starts_with(".work.")) {
            std::error_code ec;
            std::filesystem::remove_all(out + "/" + name, ec);
        } else {
            workdir_remove_set(out + "/" + name);
        }
    }
}

void workdir_lock(const std::string &out)
{
    struct stat st;
    // A second call for a directory already held returns at once. A flock on a fresh descriptor
    // would conflict with this process's own lock and wait forever. Device and inode match the
    // directory even when it is named by another path.
    if (workdir_locked && stat(out.c_str(), &st) == 0 && st.st_dev == workdir_locked_dev &&
        st.st_ino == workdir_locked_ino)
        return;
    std::string path = out + "/.lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        diag_die("cannot write '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    // Tried without blocking first, so the run can say whom it waits for; EWOULDBLOCK means
    // another process holds the lock.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            diag_die("cannot lock '%s': %s", diag_name(path).c_str(), std::strerror(errno));
        std::string holder;
        // The holder's process id is the file's first line; an empty file shows "?".
        io_read_all(fd, holder);
        diag_note("waiting for process %s, which is writing the index in '%s'",
                  holder.empty() ? "?" : std::string(holder.substr(0, holder.find('\n'))).c_str(),
                  diag_name(out).c_str());
        // The blocking wait is retried after EINTR, with signals_poll between tries.
        while (flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR)
                diag_die("cannot lock '%s': %s", diag_name(path).c_str(), std::strerror(errno));
            signals_poll();
        }
    }
    std::string pid = std::to_string(getpid()) + "\n";
    // Truncating before writing at offset 0 leaves no trailing digits from a longer id: "42\n"
    // over "1234567\n" would otherwise read "42\n4567\n".
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        diag_die("cannot write '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    // The descriptor stays open, and the lock held, until korvex ends.
    if (stat(out.c_str(), &st) == 0) {
        workdir_locked_dev = st.st_dev;
        workdir_locked_ino = st.st_ino;
        workdir_locked = true;
    }
    workdir_reclaim(out);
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
    // A stale TEMP would make symlink fail, so it goes first. The rename replaces LINK atomically:
    // a reader sees the old target or the new one, never none.
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0)
        diag_die("cannot write '%s': %s", diag_name(link).c_str(), std::strerror(errno));
}

void workdir_commit(const std::string &out)
{
    // Blocked for the whole commit, so it cannot stop between renaming the set and switching the
    // current link.
    signals_block(true);
    // The set keeps mkdtemp's six-character suffix: ".work.XXXXXX" becomes ".tags.XXXXXX" with the
    // same six characters.
    std::string set_name = ".tags." + workdir_dir.substr(workdir_dir.rfind('.') + 1);
    std::string set_dir = out + "/" + set_name;
    if (rename(workdir_dir.c_str(), set_dir.c_str()) != 0)
        diag_die("cannot write '%s': %s", diag_name(set_dir).c_str(), std::strerror(errno));
    workdir_dir = set_dir;
    // KDEFS is a link through .current, for kdefs-parser (KDEFSDBPATH);
    // the links to sorted files of older indexes go.
    std::string kdefs = out + "/KDEFS", target = std::string(STORE_CURRENT) + "/KDEFS";
    // The link is rewritten only when its target differs. Because it goes through STORE_CURRENT,
    // each later switch of the current link moves it too.
    if (workdir_read_link(kdefs) != target)
        workdir_link(kdefs, target, set_dir + "/link.KDEFS");
    // Only links whose target begins with STORE_CURRENT are removed; plain files or other links
    // under these names stay.
    for (const char *f : {"DEFS", "REFS", "SYMS"})
        if (workdir_read_link(out + "/" + f).starts_with(STORE_CURRENT))
            unlink((out + "/" + f).c_str());
    std::string current = out + "/" + STORE_CURRENT;
    // The old target is read before the switch, so the set it replaced is still known afterwards.
    std::string old_set = workdir_read_link(current);
    workdir_link(current, set_name, set_dir + "/current");
    // Cleared so that a later workdir_remove cannot delete the set now current.
    workdir_dir.clear();
    // Only a bare ".tags." name inside OUT is removed; a target holding a slash, or with another
    // name, is left alone.
    if (old_set.starts_with(".tags.") && old_set.find('/') == std::string::npos)
        workdir_remove_set(out + "/" + old_set);
    signals_block(false);
}
