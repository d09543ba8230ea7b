#include "korvex/index.h"

#include "korvex/chunk.h"
#include "korvex/diag.h"
#include "korvex/proc.h"
#include "korvex/record.h"
#include "korvex/shard.h"
#include "korvex/store.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <getopt.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

const char INDEX_HELP[] =
    "usage: korvex index [-j N] [--exclude GLOB]... [--files-from FILE|-] [--no-symbols]\n"
    "                    [--no-gitignore] [--classic] [--output DIR] [TREE]\n"
    "\n"
    "Tags every source file of TREE (default: the current directory) into the index\n"
    "directory TREE/.korvex: DEFS (definitions), KDEFS (their names), REFS\n"
    "(references) and SYMS (other symbols), each sorted by name, path and line.\n"
    "A new index replaces the old one only once it is complete.\n"
    "\n"
    "  -j, --jobs N          run N parsers side by side (default: every core)\n"
    "  -x, --exclude GLOB    leave out files and directories matching GLOB: a GLOB\n"
    "                        without '/' is matched against each name in a path,\n"
    "                        one with '/' against the path from TREE\n"
    "  -T, --files-from FILE take the files listed in FILE ('-': standard input),\n"
    "                        paths relative to TREE, one a line or NUL-separated\n"
    "      --no-symbols      make no SYMS (the largest file)\n"
    "      --no-gitignore    in a git work tree, take every file, not only those\n"
    "                        git does not ignore\n"
    "      --classic         the classic rules only (kdefs-parser without -x):\n"
    "                        no struct, enum, constructor, operator ... definitions\n"
    "  -o, --output DIR      write the index to DIR instead of TREE/.korvex\n"
    "  -h, --help            show this help\n";

// A shard's file names together stay far below the kernel's argument limit.
constexpr size_t INDEX_SHARD_BYTES = 256 * 1024;
constexpr const char *INDEX_OUTPUTS[] = {"DEFS", "KDEFS", "REFS", "SYMS"};

namespace {

struct index_shard {
    std::vector<size_t> files;  // indexes into index_files
    pid_t parser = 0;
    int parser_status = 0;
    unsigned number = 0;
    std::string output, errors;
};

// What says whether a file changed since the last index.
struct index_stamp {
    long long size = 0, sec = 0, nsec = 0;
};

struct index_options {
    int jobs = 0;
    std::vector<std::string> excludes;
    const char *files_from = nullptr;
    bool symbols = true;
    bool gitignore = true;
    bool extended = true;  // kdefs-parser -x
    const char *output = nullptr;
    const char *tree = ".";
};

}  // namespace

static index_options index_opts;

// The argument of -j: a number from 1 to 1024, else a usage error.
static int index_jobs(const char *arg, const char *usage, const char *command)
{
    char *end;
    errno = 0;
    long n = std::strtol(arg, &end, 10);
    if (*arg < '0' || *arg > '9' || *end || errno || n < 1 || n > 1024) {
        std::fprintf(stderr, "korvex: -j needs a number from 1 to 1024: '%s'\n", arg);
        diag_usage(usage, command);
    }
    return static_cast<int>(n);
}
static std::string index_tree;                   // absolute
static std::string index_out;                    // absolute
static std::string index_out_rel;                // the index directory relative to the tree, if inside it
static std::string index_work;                   // the work directory, removed unless it became the new set
static std::vector<std::string> index_suffixes;  // lower case, with their "."
static std::vector<std::string> index_files;     // relative to the tree, without "./"
static std::vector<bool> index_dropped;
static std::vector<index_stamp> index_stamps;  // of index_files, taken before they are parsed
static struct timespec index_started;          // on the clock of file times
static size_t index_skipped = 0;
static std::vector<pid_t> index_children;
static bool index_progress = false;
static unsigned index_shard_count = 0;

// The threads that sort shards and merge them, and their queue of tasks.
// They never take signals (korvex's main thread does) and stop early once
// index_stop is set.
static std::vector<std::thread> index_threads;
static std::thread::id index_main_thread;
static std::mutex index_mutex;
static std::condition_variable index_wake;  // a task queued, or one done
static std::deque<std::function<void()>> index_tasks;
static size_t index_busy = 0;  // tasks queued or running
static bool index_quit = false;
static std::atomic<bool> index_stop{false};

static void index_worker()
{
    std::unique_lock<std::mutex> lock(index_mutex);
    for (;;) {
        index_wake.wait(lock, [] { return index_quit || !index_tasks.empty(); });
        if (index_tasks.empty())
            return;
        std::function<void()> task = std::move(index_tasks.front());
        index_tasks.pop_front();
        lock.unlock();
        if (!index_stop)
            task();
        lock.lock();
        --index_busy;
        index_wake.notify_all();
    }
}

static void index_queue(std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(index_mutex);
    if (index_threads.empty()) {
        // Started with the signals blocked, which they keep.
        index_main_thread = std::this_thread::get_id();
        proc_block_signals(true);
        for (int i = 0; i < std::max(1, index_opts.jobs); ++i)
            index_threads.emplace_back(index_worker);
        proc_block_signals(false);
    }
    ++index_busy;
    index_tasks.push_back(std::move(task));
    index_wake.notify_all();
}

// Ends the threads (their tasks cut short): none writes in the work
// directory afterwards. From a thread itself, only the others are told.
static void index_stop_threads()
{
    index_stop = true;
    {
        std::lock_guard<std::mutex> lock(index_mutex);
        index_quit = true;
        index_tasks.clear();
    }
    index_wake.notify_all();
    if (std::this_thread::get_id() != index_main_thread && !index_threads.empty())
        return;
    for (std::thread &t : index_threads)
        t.join();
    index_threads.clear();
}

static std::mutex index_children_mutex;

static void index_cleanup()
{
    static std::mutex once;
    if (!once.try_lock())
        return;  // another thread failed at the same time
    bool main_thread = index_threads.empty() || std::this_thread::get_id() == index_main_thread;
    index_stop_threads();
    {
        std::lock_guard<std::mutex> lock(index_children_mutex);
        for (pid_t pid : index_children)
            kill(pid, SIGTERM);
        if (main_thread) {
            for (pid_t pid : index_children)
                while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            index_children.clear();
        }
    }
    if (!index_work.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(index_work, ec);
        index_work.clear();
    }
    if (index_progress)
        std::fputs("\r\033[K", stderr);
    if (!main_thread) {
        // The main thread may be anywhere: the process ends here, without
        // the destructors that would find the threads still running.
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(1);
    }
}

[[noreturn]] static void index_interrupted()
{
    int sig = proc_signal();
    index_cleanup();
    proc_die_by_signal(sig);
}

static void index_check_signal()
{
    if (proc_signal())
        index_interrupted();
}

static pid_t index_spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, const char *cwd,
                         proc_io io)
{
    pid_t pid = proc_spawn(argv, env, cwd, io);
    std::lock_guard<std::mutex> lock(index_children_mutex);
    index_children.push_back(pid);
    return pid;
}

// Waits for any child; returns its pid, or dies if korvex was interrupted.
// USAGE, if given, gets the child's processor time.
static pid_t index_reap(int *status, struct rusage *usage = nullptr)
{
    for (;;) {
        struct rusage ru;
        pid_t pid = wait4(-1, status, 0, &ru);
        if (pid > 0 && usage)
            *usage = ru;
        if (pid > 0) {
            {
                std::lock_guard<std::mutex> lock(index_children_mutex);
                index_children.erase(std::find(index_children.begin(), index_children.end(), pid));
            }
            index_check_signal();
            return pid;
        }
        if (errno != EINTR)
            diag_die("cannot wait for a child: %s", std::strerror(errno));
        index_check_signal();
    }
}

static void index_show(const char *stage, size_t done, size_t total)
{
    if (index_progress)
        std::fprintf(stderr, "\r\033[Kkorvex: %s: %zu/%zu files", stage, done, total);
}

static std::string index_find_git()
{
    const char *path = std::getenv("PATH");
    std::string_view dirs(path ? path : "/usr/bin:/bin");
    while (true) {
        size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        std::string candidate = (dir.empty() ? "." : dir) + "/git";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return "";
        dirs.remove_prefix(colon + 1);
    }
}

// The suffixes of the parser's default language map, from its help text
// ("Default mapping is 'c:.c.h,yacc:.y,...'."), which the parser then uses.
static void index_read_suffixes(const std::vector<std::string> &env)
{
    int status = 0;
    std::string help = proc_capture({proc_path(PROC_PARSER), "--help"}, env, nullptr, &status, false);
    index_check_signal();
    const std::string_view lead = "Default mapping is '";
    size_t at = help.find(lead);
    size_t end = at == std::string::npos ? at : help.find("'.", at + lead.size());
    if (status != 0 || end == std::string::npos)
        diag_die("'%s' gave no default language map", diag_name(proc_path(PROC_PARSER)).c_str());
    std::string_view map = std::string_view(help).substr(at + lead.size(), end - at - lead.size());
    while (!map.empty()) {
        size_t comma = map.find(',');
        std::string_view entry = map.substr(0, comma);
        size_t colon = entry.find(':');
        if (colon != std::string_view::npos) {
            std::string_view list = entry.substr(colon + 1);
            while (!list.empty()) {
                size_t dot = list.find('.', 1);
                std::string suffix(list.substr(0, dot));
                if (suffix.size() > 1 && suffix[0] == '.') {
                    for (char &c : suffix)
                        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    if (std::find(index_suffixes.begin(), index_suffixes.end(), suffix) == index_suffixes.end())
                        index_suffixes.push_back(suffix);
                }
                list.remove_prefix(dot == std::string_view::npos ? list.size() : dot);
            }
        }
        map.remove_prefix(comma == std::string_view::npos ? map.size() : comma + 1);
    }
    if (index_suffixes.empty())
        diag_die("'%s' gave no default language map", diag_name(proc_path(PROC_PARSER)).c_str());
}

static bool index_has_suffix(std::string_view rel)
{
    for (const std::string &s : index_suffixes) {
        if (rel.size() < s.size())
            continue;
        std::string_view tail = rel.substr(rel.size() - s.size());
        bool same = true;
        for (size_t i = 0; i < s.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(tail[i])) == static_cast<unsigned char>(s[i]);
        if (same)
            return true;
    }
    return false;
}

// Whether REL (relative to the tree) or a directory above it is left out:
// the index directory itself, or a match of an --exclude GLOB.
static bool index_excluded(const std::string &rel)
{
    if (!index_out_rel.empty() && rel.starts_with(index_out_rel) &&
        (rel.size() == index_out_rel.size() || rel[index_out_rel.size()] == '/'))
        return true;
    for (const std::string &glob : index_opts.excludes) {
        bool whole = glob.find('/') != std::string::npos;
        size_t start = 0;
        while (start <= rel.size()) {
            size_t slash = rel.find('/', start);
            size_t end = slash == std::string::npos ? rel.size() : slash;
            if (whole) {
                if (fnmatch(glob.c_str(), rel.substr(0, end).c_str(), FNM_PATHNAME) == 0)
                    return true;
            } else if (fnmatch(glob.c_str(), rel.substr(start, end - start).c_str(), 0) == 0) {
                return true;
            }
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
    }
    return false;
}

static void index_walk(int dirfd, const std::string &rel)
{
    index_check_signal();
    int fd = openat(dirfd, rel.empty() ? "." : rel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
        diag_warn("skipping './%s': %s", diag_name(rel).c_str(), std::strerror(errno));
        if (fd >= 0)
            close(fd);
        return;
    }
    std::vector<std::string> subdirs;
    while (struct dirent *e = readdir(dir)) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..")
            continue;
        std::string path = rel.empty() ? std::string(name) : rel + "/" + std::string(name);
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirfd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            if (!index_excluded(path))
                subdirs.push_back(std::move(path));
        } else if (type == DT_REG && index_has_suffix(name) && !index_excluded(path)) {
            index_files.push_back(std::move(path));
        }
    }
    closedir(dir);
    for (const std::string &sub : subdirs)
        index_walk(dirfd, sub);
}

// Splits a list into names: at NUL bytes if it has any, else at newlines.
static std::vector<std::string> index_split(const std::string &list)
{
    char sep = list.find('\0') != std::string::npos ? '\0' : '\n';
    std::vector<std::string> names;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(sep, start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            names.emplace_back(list, start, end - start);
        start = end + 1;
    }
    return names;
}

static std::string index_read_list(const char *file)
{
    bool stdin_list = std::strcmp(file, "-") == 0;
    int fd = stdin_list ? 0 : open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        diag_die("cannot open '%s': %s", diag_name(file).c_str(), std::strerror(errno));
    std::string list;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            list.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno == EINTR) {
            index_check_signal();
        } else {
            diag_die("cannot read '%s': %s", diag_name(file).c_str(), std::strerror(errno));
        }
    }
    if (!stdin_list)
        close(fd);
    return list;
}

// A name of the list as a path relative to the tree ("" when it is not in it).
static std::string index_relative(std::string name)
{
    if (name.starts_with("/")) {
        std::string root = index_tree == "/" ? "/" : index_tree + "/";
        if (!name.starts_with(root))
            return "";
        name.erase(0, root.size());
    }
    while (name.starts_with("./"))
        name.erase(0, 2);
    return name;
}

// Fills index_files: from --files-from, git or a walk of the tree; sorted,
// each once. Whether a file can be read is checked afterwards.
static void index_list_files(int treefd, const std::vector<std::string> &env)
{
    if (index_opts.files_from) {
        for (std::string &name : index_split(index_read_list(index_opts.files_from))) {
            std::string rel = index_relative(name);
            if (rel.empty()) {
                diag_warn("skipping '%s': not in the tree", diag_name(name).c_str());
                ++index_skipped;
            } else if (index_has_suffix(rel) && !index_excluded(rel)) {
                index_files.push_back(std::move(rel));
            }
        }
    } else {
        bool listed = false;
        std::string git = index_opts.gitignore ? index_find_git() : "";
        if (!git.empty()) {
            int status = 0;
            std::string list = proc_capture({git, "ls-files", "-co", "--exclude-standard", "-z"}, env,
                                            index_tree.c_str(), &status, true);
            index_check_signal();
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                listed = true;
                for (std::string &rel : index_split(list)) {
                    if (index_has_suffix(rel) && !index_excluded(rel)) {
                        // git lists symbolic links and submodules too; a walk
                        // takes regular files only.
                        struct stat st;
                        if (fstatat(treefd, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
                            continue;
                        index_files.push_back(std::move(rel));
                    }
                }
            }
        }
        if (!listed)
            index_walk(treefd, "");
    }
    std::sort(index_files.begin(), index_files.end());
    index_files.erase(std::unique(index_files.begin(), index_files.end()), index_files.end());
}

// Leaves out, with a warning each, the files that cannot be read now: the
// parser would end its whole run on them.
static void index_check_files(int treefd)
{
    std::vector<std::string> kept;
    kept.reserve(index_files.size());
    index_stamps.clear();
    for (std::string &rel : index_files) {
        if (rel.find('\n') != std::string::npos) {
            diag_warn("skipping './%s': a newline in its name would split its records", diag_name(rel).c_str());
            ++index_skipped;
            continue;
        }
        // Asked without opening the file: the same answer in two system calls
        // instead of three, and no file to set up and tear down.
        struct stat st;
        const char *problem = nullptr;
        if (faccessat(treefd, rel.c_str(), R_OK, AT_EACCESS) != 0 || fstatat(treefd, rel.c_str(), &st, 0) != 0)
            problem = std::strerror(errno);
        else if (!S_ISREG(st.st_mode))
            problem = "not a regular file";
        if (problem) {
            diag_warn("skipping './%s': %s", diag_name(rel).c_str(), problem);
            ++index_skipped;
            continue;
        }
        kept.push_back(std::move(rel));
        index_stamps.push_back({static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                                static_cast<long long>(st.st_mtim.tv_nsec)});
    }
    index_files = std::move(kept);
}

static std::string index_read_file(const std::string &path)
{
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

static void index_write_all(int fd, const char *data, size_t size, const char *what)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                index_check_signal();
                continue;
            }
            diag_die("cannot write %s: %s", what, std::strerror(errno));
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

static void index_start_shard(index_shard &shard, const char *flag, const std::vector<std::string> &env,
                              index_shard *also)
{
    shard.number = index_shard_count++;
    shard.output = index_work + "/shard." + std::to_string(shard.number);
    shard.errors = shard.output + ".err";
    if (also) {
        also->number = index_shard_count++;
        also->output = index_work + "/shard." + std::to_string(also->number);
    }
    int out = open(shard.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open(shard.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || err < 0)
        diag_die("cannot write in '%s': %s", diag_name(index_work).c_str(), std::strerror(errno));
    std::vector<std::string> argv{proc_path(PROC_PARSER)};
    if (index_opts.extended)
        argv.emplace_back("-x");
    if (*flag)
        argv.emplace_back(flag);
    if (also)
        argv.push_back("--output-symbols=" + also->output);
    for (size_t f : shard.files)
        argv.push_back("./" + index_files[f]);
    shard.parser = index_spawn(argv, env, index_tree.c_str(), {-1, out, err});
    close(out);
    close(err);
}

// The file of SHARD that the parser could not open, when that ended it.
static long index_unopenable(const index_shard &shard, const std::string &errors)
{
    if (!WIFEXITED(shard.parser_status) || WEXITSTATUS(shard.parser_status) != 1)
        return -1;
    const std::string_view lead = "kdefs-parser: '", tail = "' cannot open.\n";
    if (!errors.ends_with(tail))
        return -1;
    size_t at = errors.rfind(lead, errors.size() - tail.size());
    if (at == std::string::npos || (at > 0 && errors[at - 1] != '\n'))
        return -1;
    std::string_view name =
        std::string_view(errors).substr(at + lead.size(), errors.size() - tail.size() - at - lead.size());
    for (size_t f : shard.files)
        if (name.starts_with("./") && name.substr(2) == index_files[f])
            return static_cast<long>(f);
    return -1;
}

// The average chunk size of the sorted files (OPTIONS keeps one that is not
// the default, so that an update chunks as its index did).
static size_t index_chunk_average = CHUNK_AVERAGE;
// Per sorted file (the slots of INDEX_OUTPUTS), the records of each path as
// the sorter's third key sees it (up to its first blank), which STATS keeps
// for korvex update to know when it has found all of a file's old records.
namespace {
struct index_key_hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using index_key_counts = std::unordered_map<std::string, long long, index_key_hash, std::equal_to<>>;
}  // namespace
static index_key_counts index_path_counts[4];
// Whether a file's counts are all of its records (a full pass), else the
// changes to the last index's (korvex update's index_base_counts, one a
// file of index_files).
static bool index_counts_whole[4];
static std::vector<std::array<long long, 4>> index_base_counts;
static void index_add_count(index_key_counts &counts, std::string_view key, long long n)
{
    auto it = counts.find(key);
    if (it == counts.end())
        counts.emplace(std::string(key), n);
    else
        it->second += n;
}

// The place of NAME, one of INDEX_OUTPUTS, in the tables below; every
// caller names one of them.
static int index_slot(const char *name)
{
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(INDEX_OUTPUTS[i], name) == 0)
            return i;
    std::abort();
}

// The records and bytes of each sorted file written; -1: not written.
static long long index_known[4] = {-1, -1, -1, -1};
static long long index_known_bytes[4] = {0, 0, 0, 0};

// The average chunk size given as TEXT, if it is a number from 64 to 1 GiB.
// TEXT as a size in bytes from LEAST to MOST: digits only.
static bool index_size(std::string_view text, size_t least, size_t most, size_t *n)
{
    *n = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || *n > most)
            return false;
        *n = *n * 10 + static_cast<size_t>(c - '0');
    }
    return !text.empty() && *n >= least && *n <= most;
}

static bool index_chunk_bytes(std::string_view text)
{
    size_t n;
    if (!index_size(text, 64, size_t{1} << 30, &n))
        return false;
    index_chunk_average = n;
    return true;
}

static void index_set_known(const char *name, long long records, long long bytes)
{
    int i = index_slot(name);
    index_known[i] = records;
    index_known_bytes[i] = bytes;
}

// Phase times, printed on standard error when KORVEX_TIMING is set: each
// phase's span on the clock of the run and its processor time (the
// parsers', korvex's threads' or mkkdefs's).
namespace {
struct index_phase {
    std::string name;
    double from = -1, to = -1, cpu = 0;
};
}  // namespace
static bool index_timing = false;
static struct timespec index_clock0;
static std::vector<index_phase> index_phases;

static double index_since(const struct timespec &t0)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec - t0.tv_sec) + static_cast<double>(t.tv_nsec - t0.tv_nsec) / 1e9;
}

static double index_now() { return index_since(index_clock0); }

// The processor time (user and system) in USAGE, in seconds.
static double index_cpu(const struct rusage &usage)
{
    auto secs = [](const struct timeval &tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
    };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

static double index_thread_cpu()
{
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Adds a span and processor time to the phase NAME.
static void index_note(const std::string &name, double from, double to, double cpu)
{
    if (!index_timing)
        return;
    std::lock_guard<std::mutex> lock(index_mutex);
    auto it =
        std::find_if(index_phases.begin(), index_phases.end(), [&](const index_phase &p) { return p.name == name; });
    if (it == index_phases.end()) {
        index_phases.push_back({name, from, to, cpu});
        return;
    }
    it->from = std::min(it->from, from);
    it->to = std::max(it->to, to);
    it->cpu += cpu;
}

static void index_print_timing()
{
    if (!index_timing)
        return;
    std::sort(index_phases.begin(), index_phases.end(),
              [](const index_phase &a, const index_phase &b) { return a.from < b.from; });
    for (const index_phase &p : index_phases)
        std::fprintf(stderr, "korvex: time: %-15s %7.2f s to %7.2f s, processor %7.2f s\n", p.name.c_str(), p.from,
                     p.to, p.cpu);
    struct rusage self, children;
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    std::fprintf(stderr, "korvex: time: %-15s %7.2f s to %7.2f s, processor %7.2f s\n", "all", 0.0, index_now(),
                 index_cpu(self) + index_cpu(children));
}

namespace {
// The records of one kind (a sorted file) made in a run: its shards, each
// parsed into a file and sorted into another, and then the sorted shards
// merged.
struct index_kind {
    const char *name, *flag, *stage;
    const std::vector<bool> *only = nullptr;  // the files taken (all if null): merged into one plain file
    std::vector<index_shard> shards;
    size_t total = 0, done = 0;
    size_t pending = 0;   // shards not yet sorted, + 1 until all are queued (index_mutex)
    bool queued = false;  // every shard in the queue
    std::vector<std::pair<unsigned, std::string>> sorted;  // by shard number (index_mutex)
    // The kind whose records the same parsers write besides (the symbols,
    // with the references), shard for shard: its shards are never queued.
    index_kind *also = nullptr;
};

}  // namespace

namespace {
// A part of a merge that another thread may take: its state changes under
// index_mutex, and index_wake tells when it is done.
struct index_merge_part {
    bool taken = false, done = false, whole = false;
};
}  // namespace

// Merges of this many bytes and more are cut into parts
// (KORVEX_MERGE_PART_BYTES sets another size, for tests).
static size_t index_merge_part_bytes = size_t{64} << 20;

// The sorted shards OUTPUTS of KIND merged into the sorted file TARGET. A
// large merge is cut into parts by record (shard_cuts): this thread merges
// the first part into TARGET while the other threads merge the others into
// sorted files of their own, which are then taken into TARGET chunk by
// chunk (chunk_take). Chunk ends depend only on the records, so past the
// first chunk end the two share, each part's chunks are TARGET's as they
// are, and linked: the result is that of one merge. False when stopped.
static bool index_merge_chunks(index_kind &kind, const std::vector<std::string> &outputs, const std::string &target)
{
    size_t bytes = 0;
    for (const std::string &o : outputs)
        bytes += shard_size(o);
    // Two parts a thread, so that a thread free early takes more than one.
    size_t jobs = static_cast<size_t>(std::max(1, index_opts.jobs));
    size_t parts = jobs > 1 ? std::min(2 * jobs, bytes / index_merge_part_bytes) : 1;
    std::vector<std::string> cuts = parts > 1 ? shard_cuts(outputs, parts) : std::vector<std::string>{};
    auto part_dir = [target](size_t k) { return target + ".part" + std::to_string(k); };
    // Part k runs from cut k - 1 to cut k. On another thread its time is
    // noted here; this thread's is noted with the whole merge's.
    auto merge_part = [&kind, outputs, cuts, part_dir](size_t k, bool other_thread) {
        double from = index_now(), cpu0 = index_thread_cpu();
        chunk_writer w;
        chunk_begin(w, part_dir(k), index_chunk_average);
        bool whole = shard_merge(
            outputs, [&](const record_keyed &record) { chunk_add(w, record.line); }, index_stop, &cuts[k - 1],
            k < cuts.size() ? &cuts[k] : nullptr);
        if (whole)
            chunk_end(w);
        if (other_thread)
            index_note(std::string(kind.name) + " merge", from, index_now(), index_thread_cpu() - cpu0);
        return whole;
    };
    std::vector<std::shared_ptr<index_merge_part>> states;
    for (size_t k = 1; k <= cuts.size(); ++k) {
        auto state = std::make_shared<index_merge_part>();
        states.push_back(state);
        index_queue([state, merge_part, k] {
            {
                std::lock_guard<std::mutex> lock(index_mutex);
                if (state->taken)
                    return;
                state->taken = true;
            }
            bool whole = merge_part(k, true);
            std::lock_guard<std::mutex> lock(index_mutex);
            state->done = true;
            state->whole = whole;
            index_wake.notify_all();
        });
    }

    chunk_writer w;
    chunk_begin(w, target, index_chunk_average);
    bool whole = shard_merge(
        outputs, [&](const record_keyed &record) { chunk_add(w, record.line); }, index_stop, nullptr,
        cuts.empty() ? nullptr : &cuts[0]);
    // The parts no thread has taken yet are merged here; then each part in
    // turn, once done (every part taken is waited for, even once stopped),
    // is taken into TARGET.
    for (size_t k = 1; k <= cuts.size(); ++k) {
        index_merge_part &state = *states[k - 1];
        {
            std::lock_guard<std::mutex> lock(index_mutex);
            if (state.taken)
                continue;
            state.taken = true;
        }
        state.whole = whole && merge_part(k, false);
        std::lock_guard<std::mutex> lock(index_mutex);
        state.done = true;
    }
    for (size_t k = 1; k <= cuts.size(); ++k) {
        index_merge_part &state = *states[k - 1];
        {
            std::unique_lock<std::mutex> lock(index_mutex);
            while (!state.done)
                index_wake.wait(lock);
        }
        whole = whole && state.whole;
        if (!whole)
            continue;
        chunk_file part = chunk_open(part_dir(k));
        for (size_t c = 0; c < part.sizes.size(); ++c) {
            chunk_take(w, part, c);
            chunk_unmap(part, c);
        }
        chunk_close(part);
    }
    if (whole) {
        chunk_end(w);
        index_set_known(kind.name, w.records, w.bytes);
    }
    for (size_t k = 1; k <= cuts.size(); ++k) {
        std::error_code ec;
        std::filesystem::remove_all(part_dir(k), ec);
    }
    return whole;
}

// The sorted shards of KIND merged into its file in the work directory: a
// sorted file in chunks, or one plain file of the records of the files
// taken. Runs on a thread.
static void index_merge(index_kind &kind)
{
    double from = index_now(), cpu0 = index_thread_cpu();
    std::string target = index_work + "/" + kind.name;
    std::sort(kind.sorted.begin(), kind.sorted.end());
    std::vector<std::string> outputs;
    for (auto &[number, path] : kind.sorted)
        outputs.push_back(path);
    bool plain = kind.only != nullptr;
    if (plain && outputs.size() <= 1) {
        if (outputs.empty()) {
            int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                diag_die("cannot write '%s': %s", diag_name(target).c_str(), std::strerror(errno));
            close(fd);
        } else if (!shard_move(outputs[0], target)) {
            diag_die("cannot write '%s': %s", diag_name(target).c_str(), std::strerror(errno));
        }
        return;
    }
    if (plain) {
        int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            diag_die("cannot write '%s': %s", diag_name(target).c_str(), std::strerror(errno));
        std::string buf;
        auto flush = [&]() {
            index_write_all(fd, buf.data(), buf.size(), kind.name);
            buf.clear();
        };
        bool whole = shard_merge(
            outputs,
            [&](const record_keyed &record) {
                buf.append(record.line);
                buf += '\n';
                if (buf.size() >= (1 << 20))
                    flush();
            },
            index_stop);
        flush();
        if (close(fd) != 0)
            diag_die("cannot write '%s': %s", diag_name(target).c_str(), std::strerror(errno));
        if (!whole)
            return;
    } else if (!index_merge_chunks(kind, outputs, target)) {
        return;
    }
    for (const std::string &o : outputs)
        shard_remove(o);
    index_note(std::string(kind.name) + " merge", from, index_now(), index_thread_cpu() - cpu0);
}

// Sorts and merges queued or running (index_mutex).
static size_t index_sorting = 0;
static size_t index_merging = 0;

static size_t index_sorted_pending()
{
    std::lock_guard<std::mutex> lock(index_mutex);
    return index_sorting + index_merging;
}

// A shard of KIND is sorted, or gone: the last one starts the merge.
static void index_shard_settled(index_kind &kind)
{
    bool last;
    {
        std::lock_guard<std::mutex> lock(index_mutex);
        last = --kind.pending == 0;
        index_merging += last;
    }
    if (last) {
        index_queue([&kind] {
            index_merge(kind);
            std::lock_guard<std::mutex> lock(index_mutex);
            --index_merging;
        });
    }
}

// Runs the passes of KINDS over the files (those of each kind's ONLY, if
// given), one queue of shards in the order given: up to -j parsers side by
// side, each writing its records to a file, which a thread then sorts; once
// a kind's shards are all sorted a thread merges them into its file, while
// the parsers go on with the next kinds. Returns when every file is made.
static void index_run(const std::vector<index_kind *> &kinds, const std::vector<std::string> &env)
{
    size_t jobs = static_cast<size_t>(index_opts.jobs);
    std::vector<std::pair<index_kind *, size_t>> queue;
    for (index_kind *kind : kinds) {
        auto taken = [&](size_t f) { return !index_dropped[f] && (!kind->only || (*kind->only)[f]); };
        kind->total = 0;
        for (size_t f = 0; f < index_files.size(); ++f)
            kind->total += taken(f);
        // Many shards per job: the shards of large files do not hold up the
        // end of the pass, and the sorts run beside the parsers.
        size_t per = std::max<size_t>(1, (kind->total + 8 * jobs - 1) / (8 * jobs));
        size_t bytes = 0;
        for (size_t f = 0; f < index_files.size(); ++f) {
            if (!taken(f))
                continue;
            if (kind->shards.empty() || kind->shards.back().files.size() >= per ||
                bytes + index_files[f].size() > INDEX_SHARD_BYTES) {
                kind->shards.emplace_back();
                bytes = 0;
            }
            kind->shards.back().files.push_back(f);
            bytes += index_files[f].size() + 3;
        }
        if (kind->also) {
            kind->also->only = kind->only;
            kind->also->total = kind->total;
            for (const index_shard &shard : kind->shards)
                kind->also->shards.emplace_back().files = shard.files;
        }
        for (index_kind *k : {kind, kind->also}) {
            if (!k)
                continue;
            k->pending = k->shards.size() + 1;  // + 1 until every shard is in the queue
            if (!k->only) {
                index_path_counts[index_slot(k->name)].clear();
                index_counts_whole[index_slot(k->name)] = true;
            }
        }
        for (size_t s = 0; s < kind->shards.size(); ++s)
            queue.emplace_back(kind, s);
    }
    // Every shard of KIND (and of the kind it writes besides) queued.
    auto all_queued = [](index_kind *kind) {
        kind->queued = true;
        index_shard_settled(*kind);
        if (kind->also) {
            kind->also->queued = true;
            index_shard_settled(*kind->also);
        }
    };
    for (index_kind *kind : kinds)
        if (kind->shards.empty())
            all_queued(kind);
    // The parse of a kind, in the timing.
    auto parse_phase = [](const index_kind *kind) {
        return std::string(kind->name) + (kind->also ? std::string("+") + kind->also->name : "") + " parse";
    };
    // A shard's records sorted on a thread; the last of a kind starts its
    // merge.
    auto sort_shard = [](index_kind *kind, const index_shard &shard) {
        std::string output = shard.output;
        unsigned number = shard.number;
        {
            std::lock_guard<std::mutex> lock(index_mutex);
            ++index_sorting;
        }
        index_queue([kind, output, number] {
            double from = index_now(), cpu0 = index_thread_cpu();
            std::string sorted = output + ".sorted";
            // The records of each path, counted here where a file's records
            // come together.
            std::vector<std::pair<std::string, long long>> paths;
            bool whole = shard_sort(output, sorted, index_stop, kind->only ? nullptr : &paths);
            if (whole && !kind->only) {
                std::lock_guard<std::mutex> lock(index_mutex);
                for (auto &[path, n] : paths)
                    index_add_count(index_path_counts[index_slot(kind->name)], path, n);
            }
            {
                std::lock_guard<std::mutex> lock(index_mutex);
                --index_sorting;
            }
            if (!whole)
                return;
            index_note(std::string(kind->name) + " sort", from, index_now(), index_thread_cpu() - cpu0);
            {
                std::lock_guard<std::mutex> lock(index_mutex);
                kind->sorted.emplace_back(number, sorted);
            }
            index_shard_settled(*kind);
        });
    };

    size_t next = 0, running = 0;
    index_kind *shown = nullptr;
    while (next < queue.size() || running > 0) {
        // The sorts and merges go first: a parser starts when a core is
        // free of them, so that a kind's merge starts as soon as its
        // parsers are done and the merge of the symbols, the longest, does
        // not share its core with the parsers of references.
        while (running < jobs && next < queue.size() && running + index_sorted_pending() < jobs) {
            auto [kind, s] = queue[next++];
            index_start_shard(kind->shards[s], kind->flag, env, kind->also ? &kind->also->shards[s] : nullptr);
            index_note(parse_phase(kind), index_now(), index_now(), 0);
            if (kind != shown)
                index_show(kind->stage, kind->done, kind->total);
            shown = kind;
            ++running;
            // The last shard of a kind started: only the shards count now.
            if (!kind->queued && (next == queue.size() || queue[next].first != kind))
                all_queued(kind);
        }
        // A parser ended, or a sort (which then leaves room for a parser).
        int status = 0;
        struct rusage usage {};
        pid_t pid = 0;
        for (;;) {
            if (running > 0) {
                pid = wait4(-1, &status, WNOHANG, &usage);
                if (pid > 0) {
                    std::lock_guard<std::mutex> lock(index_children_mutex);
                    index_children.erase(std::find(index_children.begin(), index_children.end(), pid));
                    break;
                }
                if (pid < 0 && errno != EINTR)
                    diag_die("cannot wait for a child: %s", std::strerror(errno));
            }
            index_check_signal();
            std::unique_lock<std::mutex> lock(index_mutex);
            if (next < queue.size() && running < jobs && running + index_sorting + index_merging < jobs)
                break;
            index_wake.wait_for(lock, std::chrono::milliseconds(5));
        }
        index_check_signal();
        if (pid <= 0)
            continue;
        index_kind *kind = nullptr;
        size_t s = 0;
        for (index_kind *k : kinds) {
            for (s = 0; s < k->shards.size() && k->shards[s].parser != pid; ++s) {
            }
            if (s < k->shards.size()) {
                kind = k;
                break;
            }
        }
        if (!kind)
            continue;
        --running;
        index_shard &shard = kind->shards[s];
        shard.parser = 0;
        shard.parser_status = status;
        index_note(parse_phase(kind), index_now(), index_now(), index_cpu(usage));
        index_shard *also = kind->also ? &kind->also->shards[s] : nullptr;
        std::string errors = index_read_file(shard.errors);
        unlink(shard.errors.c_str());
        if (shard.parser_status != 0) {
            long bad = index_unopenable(shard, errors);
            if (bad < 0) {
                std::fwrite(errors.data(), 1, errors.size(), stderr);
                diag_die("%s: kdefs-parser failed (%s)", kind->name, proc_status_text(shard.parser_status).c_str());
            }
            // The file went away or became unreadable since the check: the
            // shard is done again without it.
            diag_warn("skipping './%s': kdefs-parser cannot open it", diag_name(index_files[bad]).c_str());
            ++index_skipped;
            index_dropped[bad] = true;
            std::vector<size_t> rest;
            for (size_t f : shard.files)
                if (f != static_cast<size_t>(bad))
                    rest.push_back(f);
            unlink(shard.output.c_str());
            if (also)
                unlink(also->output.c_str());
            for (index_kind *k : {kind, kind->also}) {
                if (!k)
                    continue;
                --k->total;
                if (!rest.empty()) {
                    {
                        std::lock_guard<std::mutex> lock(index_mutex);
                        ++k->pending;
                    }
                    k->shards.emplace_back().files = rest;
                }
            }
            if (!rest.empty())
                queue.emplace(queue.begin() + static_cast<ptrdiff_t>(next), kind, kind->shards.size() - 1);
            index_shard_settled(*kind);
            if (kind->also)
                index_shard_settled(*kind->also);
            continue;
        }
        std::fwrite(errors.data(), 1, errors.size(), stderr);
        kind->done += shard.files.size();
        index_show(kind->stage, kind->done, kind->total);
        sort_shard(kind, shard);
        if (also)
            sort_shard(kind->also, *also);
    }

    // The sorts and merges left: the main thread waits for them, and for
    // signals.
    std::unique_lock<std::mutex> lock(index_mutex);
    while (index_busy > 0) {
        index_wake.wait_for(lock, std::chrono::milliseconds(100));
        if (proc_signal()) {
            lock.unlock();
            index_interrupted();
        }
    }
    index_quit = true;
    index_wake.notify_all();
    lock.unlock();
    for (std::thread &t : index_threads)
        t.join();
    index_threads.clear();
    index_quit = false;
}

// One kind over the files still taken (those of ONLY, if given).
static void index_pass(const char *name, const char *flag, const char *stage, const std::vector<std::string> &env,
                       const std::vector<bool> *only = nullptr)
{
    index_kind kind{name, flag, stage, only, {}, 0, 0, 0, false, {}};
    index_run({&kind}, env);
}

// REFS and, unless left out, SYMS over every file taken (those of ONLY, if
// given), from one run of the parsers: each reads a file once for both.
static void index_refs_syms(const std::vector<std::string> &env, const std::vector<bool> *only = nullptr)
{
    index_kind refs{"REFS", "-r", "references", only, {}, 0, 0, 0, false, {}};
    index_kind syms{"SYMS", "-s", "symbols", only, {}, 0, 0, 0, false, {}};
    if (index_opts.symbols) {
        refs.also = &syms;
        refs.stage = "references and symbols";
    }
    index_run({&refs}, env);
}

// The clock of the run, and the sizes its sorts and merges work with,
// which the environment may set.
static void index_start_clock(const struct timespec &t0)
{
    index_clock0 = t0;
    const char *timing = std::getenv("KORVEX_TIMING");
    index_timing = timing && *timing;
    if (const char *bytes = std::getenv("KORVEX_MERGE_PART_BYTES");
        bytes && !index_size(bytes, 1, size_t{1} << 40, &index_merge_part_bytes))
        diag_die("KORVEX_MERGE_PART_BYTES is not a size from 1 to 1099511627776: '%s'", diag_name(bytes).c_str());
    // Sorted shards stay in memory up to a quarter of the machine's
    // (KORVEX_SORT_MEMORY bytes, if set: 0 writes every one to a file).
    size_t memory = static_cast<size_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<size_t>(sysconf(_SC_PAGESIZE)) / 4;
    if (const char *bytes = std::getenv("KORVEX_SORT_MEMORY"); bytes && !index_size(bytes, 0, size_t{1} << 50, &memory))
        diag_die("KORVEX_SORT_MEMORY is not a size in bytes: '%s'", diag_name(bytes).c_str());
    shard_set_memory(memory);
}

// KDEFS: the names of DEFS, one a line, through mkkdefs.
static void index_kdefs(const std::vector<std::string> &env)
{
    double from = index_now(), cpu0 = index_thread_cpu();
    chunk_file defs = chunk_open(index_work + "/DEFS");
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        diag_die("cannot make a pipe: %s", std::strerror(errno));
    index_spawn({proc_path(PROC_MKKDEFS), "--", index_work + "/KDEFS"}, env, nullptr, {pipe_fds[0], -1, -1});
    close(pipe_fds[0]);
    std::string buf;
    bool broken = false;
    chunk_pos pos;
    std::string_view line;
    bool more = chunk_next(defs, pos, line);
    while (more && !broken) {
        buf.append(line.substr(0, line.find(' ')));
        buf += '\n';
        size_t was = pos.chunk;
        more = chunk_next(defs, pos, line);
        if (pos.chunk != was)
            chunk_unmap(defs, was);
        if (buf.size() >= 65536 || !more) {
            const char *p = buf.data();
            size_t left = buf.size();
            while (left > 0) {
                ssize_t n = write(pipe_fds[1], p, left);
                if (n < 0 && errno == EINTR) {
                    index_check_signal();
                    continue;
                }
                if (n < 0) {
                    broken = true;  // mkkdefs ended early: its status tells
                    break;
                }
                p += n;
                left -= static_cast<size_t>(n);
            }
            buf.clear();
        }
    }
    close(pipe_fds[1]);
    chunk_close(defs);
    int status = 0;
    struct rusage usage {};
    index_reap(&status, &usage);
    if (status != 0 || broken)
        diag_die("KDEFS: mkkdefs failed (%s)", proc_status_text(status).c_str());
    index_note("KDEFS", from, index_now(), index_thread_cpu() - cpu0 + index_cpu(usage));
}

static void index_write(const char *name, const std::string &data)
{
    std::string path = index_work + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        diag_die("cannot write '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    index_write_all(fd, data.data(), data.size(), name);
    if (close(fd) != 0)
        diag_die("cannot write '%s': %s", diag_name(path).c_str(), std::strerror(errno));
}

// Records and bytes of a file of the work directory: counted as the sorted
// files were written; KDEFS has no records, only bytes.
static void index_count(const char *name, size_t *lines, size_t *bytes)
{
    *lines = *bytes = 0;
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(INDEX_OUTPUTS[i], name) == 0 && index_known[i] >= 0) {
            *lines = static_cast<size_t>(index_known[i]);
            *bytes = static_cast<size_t>(index_known_bytes[i]);
            return;
        }
    }
    struct stat st;
    if (stat((index_work + "/" + name).c_str(), &st) == 0)
        *bytes = static_cast<size_t>(st.st_size);
}

static void index_link(const std::string &link, const std::string &target, const std::string &temp)
{
    unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), link.c_str()) != 0)
        diag_die("cannot write '%s': %s", diag_name(link).c_str(), std::strerror(errno));
}

// The complete set takes its final name, .current is switched to it by a
// rename, and only then is the set it replaced removed. No signal stops it
// half-way.
static void index_commit()
{
    proc_block_signals(true);
    std::string set_name = ".tags." + index_work.substr(index_work.rfind('.') + 1);
    std::string set_dir = index_out + "/" + set_name;
    if (rename(index_work.c_str(), set_dir.c_str()) != 0)
        diag_die("cannot write '%s': %s", diag_name(set_dir).c_str(), std::strerror(errno));
    index_work = set_dir;
    for (const char *f : INDEX_OUTPUTS) {
        std::string link = index_out + "/" + f;
        std::string target = std::string(STORE_CURRENT) + "/" + f;
        char buf[PATH_MAX];
        ssize_t n = readlink(link.c_str(), buf, sizeof buf);
        if (n < 0 || std::string_view(buf, static_cast<size_t>(n)) != target)
            index_link(link, target, set_dir + "/link." + f);
    }
    std::string current = index_out + "/" + STORE_CURRENT;
    char old[PATH_MAX];
    ssize_t n = readlink(current.c_str(), old, sizeof old);
    std::string old_set = n > 0 ? std::string(old, static_cast<size_t>(n)) : "";
    index_link(current, set_name, set_dir + "/current");
    index_work.clear();
    if (old_set.starts_with(".tags.") && old_set.find('/') == std::string::npos) {
        std::error_code ec;
        std::filesystem::remove_all(index_out + "/" + old_set, ec);
    }
    proc_block_signals(false);
}

static std::string index_size_text(size_t bytes)
{
    const char *units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double v = static_cast<double>(bytes);
    int u = 0;
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    char buf[32];
    if (u == 0)
        std::snprintf(buf, sizeof buf, "%zu B", bytes);
    else
        std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}

static void index_parse_options(int argc, char **argv)
{
    enum { OPT_NO_SYMBOLS = 256, OPT_NO_GITIGNORE, OPT_CLASSIC };
    static const struct option longs[] = {
        {"jobs", required_argument, nullptr, 'j'},
        {"exclude", required_argument, nullptr, 'x'},
        {"files-from", required_argument, nullptr, 'T'},
        {"no-symbols", no_argument, nullptr, OPT_NO_SYMBOLS},
        {"no-gitignore", no_argument, nullptr, OPT_NO_GITIGNORE},
        {"classic", no_argument, nullptr, OPT_CLASSIC},
        {"output", required_argument, nullptr, 'o'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    const char *usage =
        "korvex index [-j N] [--exclude GLOB]... [--files-from FILE|-] [--no-symbols]"
        " [--no-gitignore] [--classic] [--output DIR] [TREE]";
    opterr = 0;
    optind = 1;
    int c;
    while ((c = getopt_long(argc, argv, "+j:x:T:o:h", longs, nullptr)) != -1) {
        switch (c) {
        case 'j':
            index_opts.jobs = index_jobs(optarg, usage, "index");
            break;
        case 'x': {
            std::string glob = optarg;
            while (glob.starts_with("./"))
                glob.erase(0, 2);
            while (glob.size() > 1 && glob.ends_with("/"))
                glob.pop_back();
            index_opts.excludes.push_back(glob);
            break;
        }
        case 'T':
            index_opts.files_from = optarg;
            break;
        case OPT_NO_SYMBOLS:
            index_opts.symbols = false;
            break;
        case OPT_NO_GITIGNORE:
            index_opts.gitignore = false;
            break;
        case OPT_CLASSIC:
            index_opts.extended = false;
            break;
        case 'o':
            index_opts.output = optarg;
            break;
        case 'h':
            std::fputs(INDEX_HELP, stdout);
            std::exit(0);
        default:
            if (optopt && std::strchr("jxTo", optopt))
                std::fprintf(stderr, "korvex: option -%c needs a value\n", optopt);
            else if (optopt)
                std::fprintf(stderr, "korvex: unknown option '-%c'\n", optopt);
            else
                std::fprintf(stderr, "korvex: unknown option or missing value: '%s'\n", argv[optind - 1]);
            diag_usage(usage, "index");
        }
    }
    if (argc - optind > 1)
        diag_usage(usage, "index");
    if (optind < argc)
        index_opts.tree = argv[optind];
    if (index_opts.jobs == 0) {
        long cores = sysconf(_SC_NPROCESSORS_ONLN);
        index_opts.jobs = cores > 0 ? static_cast<int>(std::min(cores, 1024L)) : 1;
    }
}

static std::string index_realpath(const char *path)
{
    char buf[PATH_MAX];
    if (!realpath(path, buf))
        diag_die("cannot find '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    return buf;
}

// PATH made absolute: resolved if it exists, else its nearest existing
// directory resolved and the rest appended as given.
static std::string index_absolute(const std::string &path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ec);
    if (ec)
        diag_die("cannot find '%s': %s", diag_name(path).c_str(), ec.message().c_str());
    std::string s = p.string();
    while (s.size() > 1 && s.ends_with("/"))
        s.pop_back();
    return s;
}

// Resolves the tree and the index directory, finds the programs and lists
// the files to index (dies when there is none).
static std::vector<std::string> index_prepare()
{
    proc_catch_signals();
    diag_cleanup = index_cleanup;
    clock_gettime(CLOCK_REALTIME_COARSE, &index_started);

    struct stat st;
    if (stat(index_opts.tree, &st) != 0 || !S_ISDIR(st.st_mode))
        diag_die("'%s' is not a directory", diag_name(index_opts.tree).c_str());
    index_tree = index_realpath(index_opts.tree);
    // The index directory is made only once there are files to index; until
    // then its path is only compared with the files'.
    std::string out = index_opts.output ? index_opts.output : index_tree + "/" + STORE_DIR_NAME;
    index_out = index_absolute(out);
    if (index_out.starts_with(index_tree + "/"))
        index_out_rel = index_out.substr(index_tree.size() + 1);
    else if (index_tree == "/")
        index_out_rel = index_out.substr(1);
    else if (index_out == index_tree)
        diag_die("the index directory cannot be the tree itself");

    // The parser runs with its default map and reads KDEFS from the work directory.
    std::vector<std::string> env = proc_environment({"KDEFSLANGMAP", "KDEFSDBPATH"});
    proc_path(PROC_MKKDEFS);
    index_read_suffixes(env);
    index_progress = isatty(2);

    int treefd = open(index_tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (treefd < 0)
        diag_die("cannot open '%s': %s", diag_name(index_tree).c_str(), std::strerror(errno));
    if (index_progress)
        std::fputs("\r\033[Kkorvex: listing files", stderr);
    double from = index_now(), cpu0 = index_thread_cpu();
    index_list_files(treefd, env);
    index_check_files(treefd);
    index_note("files", from, index_now(), index_thread_cpu() - cpu0);
    close(treefd);
    if (index_files.empty()) {
        if (index_progress)
            std::fputs("\r\033[K", stderr);
        std::string suffixes;
        for (const std::string &suffix : index_suffixes)
            suffixes += (suffixes.empty() ? "" : " ") + suffix;
        diag_die("no source files to index in '%s' (suffixes: %s)", diag_name(index_opts.tree).c_str(),
                 suffixes.c_str());
    }
    index_dropped.assign(index_files.size(), false);
    return env;
}

static void index_make_work()
{
    std::error_code ec;
    bool made = std::filesystem::create_directories(index_out, ec);
    if (ec)
        diag_die("cannot make '%s': %s", diag_name(index_out).c_str(), ec.message().c_str());
    // The default index directory keeps itself out of git's way.
    if (made && !index_opts.output) {
        int fd = open((index_out + "/.gitignore").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            index_write_all(fd, "*\n", 2, ".gitignore");
            close(fd);
        }
    }
    std::string work = index_out + "/.work.XXXXXX";
    if (!mkdtemp(work.data()))
        diag_die("cannot make a work directory in '%s': %s", diag_name(index_out).c_str(), std::strerror(errno));
    index_work = work;
    chmod(index_work.c_str(), 0755);
}

// Writes FILES, STATS (when the index was started, then each file's size,
// modification time and records in DEFS, REFS and SYMS, those of its path
// up to its first blank), OPTIONS (what korvex update needs to list the
// files again: NUL-ended entries) and ROOT, switches to the new set and
// prints the summary, which begins with LEAD.
static void index_finish(const std::string &lead, const struct timespec &t0)
{
    double from = index_now(), cpu0 = index_thread_cpu();
    std::string files, stamps, options;
    char buf[96];
    std::snprintf(buf, sizeof buf, "started %lld %ld\n", static_cast<long long>(index_started.tv_sec),
                  index_started.tv_nsec);
    stamps += buf;
    for (size_t f = 0; f < index_files.size(); ++f) {
        if (index_dropped[f])
            continue;
        files += "./" + index_files[f];
        files += '\0';
        const index_stamp &t = index_stamps[f];
        std::string_view key = index_files[f];
        key = key.substr(0, key.find_first_of(" \t"));
        long long n[4] = {0, 0, 0, 0};
        std::string dotted = "./" + std::string(key);
        for (int i : {0, 2, 3}) {
            if (!index_counts_whole[i] && !index_base_counts.empty())
                n[i] = index_base_counts[f][i];
            auto it = index_path_counts[i].find(dotted);
            if (it != index_path_counts[i].end())
                n[i] += it->second;
        }
        std::snprintf(buf, sizeof buf, "%lld %lld %lld %lld %lld %lld\n", t.size, t.sec, t.nsec, n[0], n[2], n[3]);
        stamps += buf;
    }
    for (const std::string &glob : index_opts.excludes)
        options += "exclude=" + glob + '\0';
    if (!index_opts.symbols)
        options += std::string("no-symbols") + '\0';
    if (!index_opts.gitignore)
        options += std::string("no-gitignore") + '\0';
    if (!index_opts.extended)
        options += std::string("classic") + '\0';
    if (index_opts.files_from)
        options += std::string("files-from") + '\0';
    if (index_chunk_average != CHUNK_AVERAGE)
        options += "chunk=" + std::to_string(index_chunk_average) + '\0';
    index_write("FILES", files);
    index_write("STATS", stamps);
    index_write("OPTIONS", options);
    index_write("ROOT", index_tree);

    size_t counts[4], sizes[4], total = 0;
    std::string count_text;
    for (int i = 0; i < 4; ++i) {
        index_count(INDEX_OUTPUTS[i], &counts[i], &sizes[i]);
        total += sizes[i];
        if (i != 1)
            count_text += std::string(INDEX_OUTPUTS[i]) + " " + std::to_string(counts[i]) + "\n";
    }
    // The records of each file, which korvex update adjusts.
    index_write("COUNTS", count_text);
    total += files.size() + stamps.size() + options.size() + index_tree.size() + count_text.size();
    index_check_signal();
    index_commit();
    if (index_progress)
        std::fputs("\r\033[K", stderr);
    int sig = proc_signal();
    if (sig)
        proc_die_by_signal(sig);

    struct timespec t1;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    double secs = static_cast<double>(t1.tv_sec - t0.tv_sec) + static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e9;
    std::printf("%s", lead.c_str());
    if (index_skipped)
        std::printf(" (%zu skipped)", index_skipped);
    std::printf(" in %.1f s: %zu definitions, %zu references, ", secs, counts[0], counts[2]);
    if (index_opts.symbols)
        std::printf("%zu symbols", counts[3]);
    else
        std::printf("no symbols");
    std::printf("; %s in %s\n", index_size_text(total).c_str(), diag_name(index_out).c_str());
    index_note("finish", from, index_now(), index_thread_cpu() - cpu0);
    std::fflush(stdout);
    index_print_timing();
}

static size_t index_taken()
{
    size_t taken = 0;
    for (size_t f = 0; f < index_files.size(); ++f)
        taken += !index_dropped[f];
    return taken;
}

int index_main(int argc, char **argv)
{
    index_parse_options(argc, argv);
    if (const char *bytes = std::getenv("KORVEX_CHUNK_BYTES"); bytes && !index_chunk_bytes(bytes))
        diag_die("KORVEX_CHUNK_BYTES is not a size from 64 to 1073741824: '%s'", diag_name(bytes).c_str());
    struct timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    index_start_clock(t0);
    std::vector<std::string> env = index_prepare();
    index_make_work();

    index_pass("DEFS", "", "definitions", env);
    index_kdefs(env);
    env.push_back("KDEFSDBPATH=" + index_work);
    index_refs_syms(env);

    size_t taken = index_taken();
    index_finish("indexed " + std::to_string(taken) + (taken == 1 ? " file" : " files"), t0);
    return 0;
}

const char UPDATE_HELP[] =
    "usage: korvex update [-j N] [--index DIR]\n"
    "\n"
    "Brings an index up to date with its tree: the files added or changed (by size\n"
    "and modification time) since it was made are tagged again, those removed\n"
    "leave, and the records are merged with the others; KDEFS is made again, and\n"
    "every file's references and symbols redone, only when the set of defined names\n"
    "changed. The result is the index that 'korvex index' would make now, with the\n"
    "options the index was made with.\n"
    "\n"
    "  -j, --jobs N        run N parsers side by side (default: every core)\n"
    "  -i, --index DIR     the index directory (default: the nearest .korvex here\n"
    "                      or above)\n"
    "  -h, --help          show this help\n";

static void update_parse_options(int argc, char **argv, const char **index_dir)
{
    static const struct option longs[] = {
        {"jobs", required_argument, nullptr, 'j'},
        {"index", required_argument, nullptr, 'i'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    const char *usage = "korvex update [-j N] [--index DIR]";
    opterr = 0;
    optind = 1;
    int c;
    while ((c = getopt_long(argc, argv, "+j:i:h", longs, nullptr)) != -1) {
        switch (c) {
        case 'j':
            index_opts.jobs = index_jobs(optarg, usage, "update");
            break;
        case 'i':
            *index_dir = optarg;
            break;
        case 'h':
            std::fputs(UPDATE_HELP, stdout);
            std::exit(0);
        default:
            if (optopt == 'j' || optopt == 'i')
                std::fprintf(stderr, "korvex: option -%c needs a value\n", optopt);
            else if (optopt)
                std::fprintf(stderr, "korvex: unknown option '-%c'\n", optopt);
            else
                std::fprintf(stderr, "korvex: unknown option or missing value: '%s'\n", argv[optind - 1]);
            diag_usage(usage, "update");
        }
    }
    if (optind != argc)
        diag_usage(usage, "update");
    if (index_opts.jobs == 0) {
        long cores = sysconf(_SC_NPROCESSORS_ONLN);
        index_opts.jobs = cores > 0 ? static_cast<int>(std::min(cores, 1024L)) : 1;
    }
}

// The options the index was made with, from its OPTIONS.
static void update_read_options()
{
    store_file f = store_map("OPTIONS");
    if (!f.present)
        diag_die("the index in '%s' does not say how it was made: make it again with 'korvex index'",
                 diag_name(store_index_dir()).c_str());
    std::string_view rest(f.data ? f.data : "", f.size);
    while (!rest.empty()) {
        size_t end = rest.find('\0');
        std::string_view entry = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (entry.starts_with("exclude="))
            index_opts.excludes.emplace_back(entry.substr(8));
        else if (entry == "no-symbols")
            index_opts.symbols = false;
        else if (entry == "no-gitignore")
            index_opts.gitignore = false;
        else if (entry == "classic")
            index_opts.extended = false;
        else if (entry.starts_with("chunk=") && index_chunk_bytes(entry.substr(6)))
            ;
        else if (entry == "files-from")
            diag_die("the index was made from a list of files (--files-from): make it again with 'korvex index'");
        else
            diag_die("the index in '%s' does not say how it was made: make it again with 'korvex index'",
                     diag_name(store_index_dir()).c_str());
    }
}

// The next line of F from AT (without its newline); AT moves past it.
static std::string_view update_line(const store_file &f, size_t &at)
{
    const char *nl = static_cast<const char *>(std::memchr(f.data + at, '\n', f.size - at));
    size_t end = nl ? static_cast<size_t>(nl - f.data) : f.size;
    std::string_view line(f.data + at, end - at);
    at = end + 1;
    return line;
}

// Whether LINE, a record of the last index, is one of a path of DROPPED.
static bool update_is_dropped(std::string_view line, const std::unordered_set<std::string_view> &dropped)
{
    record_fields fields;
    return record_parse(line, fields) && dropped.count(fields.path);
}

// The records of OLD whose path is one of DROPPED: for each chunk, their
// byte ranges [first, second) in order. With a few paths each is looked for
// as " PATH " (the blank before a path and the padding or blank after it),
// and only the lines found are parsed; with many, every line is. Chunks
// without any are unmapped.
static std::vector<std::vector<std::pair<size_t, size_t>>>
update_dropped_lines(chunk_file &old, const std::unordered_set<std::string_view> &dropped)
{
    std::vector<std::vector<std::pair<size_t, size_t>>> all(old.sizes.size());
    std::vector<std::string> needles;
    if (dropped.size() <= 16)
        for (std::string_view path : dropped) {
            std::string needle(1, ' ');
            needle.append(path);
            needle += ' ';
            needles.push_back(std::move(needle));
        }
    // Paths are long and their bytes varied: a Horspool search skips most
    // of the file's bytes.
    std::vector<std::boyer_moore_horspool_searcher<std::string::const_iterator>> searchers;
    for (const std::string &needle : needles)
        searchers.emplace_back(needle.begin(), needle.end());
    for (size_t c = 0; c < old.sizes.size(); ++c) {
        index_check_signal();
        std::string_view data = chunk_data(old, c);
        std::vector<std::pair<size_t, size_t>> &lines = all[c];
        auto line_at = [&](size_t at) {
            size_t start = at;
            while (start > 0 && data[start - 1] != '\n')
                --start;
            size_t nl = data.find('\n', at);
            size_t end = nl == std::string_view::npos ? data.size() : nl + 1;
            return std::pair<size_t, size_t>(start, end);
        };
        if (!needles.empty()) {
            for (const auto &search : searchers) {
                size_t at = 0;
                while (at < data.size()) {
                    const char *hit = std::search(data.data() + at, data.data() + data.size(), search);
                    if (hit == data.data() + data.size())
                        break;
                    auto [start, end] = line_at(static_cast<size_t>(hit - data.data()));
                    std::string_view line = data.substr(start, end - start - (data[end - 1] == '\n'));
                    if (update_is_dropped(line, dropped))
                        lines.emplace_back(start, end);
                    at = end;
                }
            }
            std::sort(lines.begin(), lines.end());
            lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        } else {
            size_t at = 0;
            while (at < data.size()) {
                size_t nl = data.find('\n', at);
                size_t end = nl == std::string_view::npos ? data.size() : nl + 1;
                if (update_is_dropped(data.substr(at, end - at - (data[end - 1] == '\n')), dropped))
                    lines.emplace_back(at, end);
                at = end;
            }
        }
        if (lines.empty())
            chunk_unmap(old, c);
    }
    return all;
}

static store_file update_map_work(const std::string &path)
{
    store_file f;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        diag_die("cannot read '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    f.present = true;
    f.size = static_cast<size_t>(st.st_size);
    if (f.size > 0) {
        void *p = mmap(nullptr, f.size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED)
            diag_die("cannot map '%s': %s", diag_name(path).c_str(), std::strerror(errno));
        f.data = static_cast<const char *>(p);
    }
    close(fd);
    return f;
}

// Of the names whose records an update drops or adds ({dropped, added}):
// whether one of them is defined now and was not before, or the reverse.
static bool update_names_differ(chunk_file &old, const std::unordered_map<std::string, std::pair<long, long>> &names)
{
    for (const auto &[name, delta] : names) {
        long before = 0;
        chunk_pos pos = chunk_lower_bound(old, name);
        std::string_view line;
        while (chunk_next(old, pos, line) && record_name(line) == name)
            ++before;
        if ((before > 0) != (before - delta.first + delta.second > 0))
            return true;
    }
    return false;
}

// The sort keys (up to the first blank) of the last index's paths that hold
// a blank: a path that is one of them shares its key with another path.
static std::vector<std::string_view> update_shared_keys;
// The records of each dropped path in the last index, per sorted file.
static std::unordered_map<std::string, long long> update_expected[4];

// The records of OLD whose path is one of DROPPED, found without reading
// every chunk: under each name of the new records (ADDED), those of each
// path, by binary search. That is all of them when their number is the one
// COUNTS has for the path; false (GONE left empty) when it is not, or when
// a path has no key of its own or is one of many.
static bool update_find_dropped(chunk_file &old, const store_file &added,
                                const std::unordered_set<std::string_view> &dropped,
                                const std::unordered_map<std::string, long long> &counts,
                                std::vector<std::vector<std::pair<size_t, size_t>>> &gone)
{
    if (dropped.size() > 16)
        return false;
    for (std::string_view path : dropped)
        if (path.find_first_of(" \t") != std::string_view::npos ||
            std::find(update_shared_keys.begin(), update_shared_keys.end(), path) != update_shared_keys.end())
            return false;
    std::vector<std::string_view> names;
    for (size_t at = 0; at < added.size;) {
        std::string_view name = record_name(update_line(added, at));
        if (names.empty() || names.back() != name)
            names.push_back(name);
    }
    gone.assign(old.sizes.size(), {});
    for (std::string_view path : dropped) {
        auto want = counts.find(std::string(path));
        long long found = 0;
        for (std::string_view name : names) {
            chunk_pos pos = chunk_first_past(old, [&](std::string_view record) {
                std::string_view n = record_name(record);
                return n != name ? n > name : record_sort_path(record) >= path;
            });
            std::string_view line;
            while (chunk_next(old, pos, line) && record_name(line) == name && record_sort_path(line) == path) {
                size_t start = static_cast<size_t>(line.data() - chunk_data(old, pos.chunk).data());
                gone[pos.chunk].emplace_back(start, std::min(pos.offset, old.sizes[pos.chunk]));
                ++found;
            }
        }
        if (found != (want == counts.end() ? 0 : want->second)) {
            gone.clear();
            return false;
        }
    }
    for (auto &lines : gone) {
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    }
    return true;
}

// The update of one sorted file, NAME, whose records of the files tagged
// again index_pass or index_refs_syms has written (a plain file in the work
// directory, under NAME): each of their records is put where it sorts
// among the last index's records (found by binary search), whose records of
// DROPPED paths leave. The chunks where nothing changed are linked from the
// last index as they are, the others made again. With NAMES_DIFFER, tells
// whether the set of names in the file changed.
static void update_splice(const char *name, const std::unordered_set<std::string_view> &dropped,
                          bool *names_differ = nullptr)
{
    std::string target = index_work + "/" + name;
    std::string fresh = target + ".new";
    if (rename(target.c_str(), fresh.c_str()) != 0)
        diag_die("cannot write '%s': %s", diag_name(fresh).c_str(), std::strerror(errno));

    chunk_file old = chunk_open(store_set_path(name));
    if (!old.present)
        diag_die("the index has no %s: make it again with 'korvex index'", name);
    store_file added = update_map_work(fresh);
    index_key_counts &counts = index_path_counts[index_slot(name)];  // what changes
    std::vector<std::vector<std::pair<size_t, size_t>>> gone;
    if (!update_find_dropped(old, added, dropped, update_expected[index_slot(name)], gone))
        gone = update_dropped_lines(old, dropped);
    std::unordered_map<std::string, std::pair<long, long>> names;

    // The next new record, and the place among the old ones where it goes.
    size_t next = 0;
    std::string_view add;
    chunk_pos add_at;
    bool adding = false;
    auto advance = [&]() {
        adding = next < added.size;
        if (!adding)
            return;
        add = update_line(added, next);
        add_at = chunk_upper_bound(old, add);
        index_add_count(counts, record_sort_path(add), 1);
        if (names_differ)
            ++names[std::string(record_name(add))].second;
    };
    advance();

    chunk_writer w;
    chunk_begin(w, target, index_chunk_average);
    long long count = 0;
    for (size_t c = 0; c < old.sizes.size(); ++c) {
        if ((c & 0xff) == 0)
            index_check_signal();
        if (gone[c].empty() && !(adding && add_at.chunk == c)) {
            chunk_take(w, old, c);
            chunk_unmap(old, c);
            continue;
        }
        std::string_view data = chunk_data(old, c);
        size_t at = 0, g = 0;
        for (;;) {
            while (adding && add_at.chunk == c && add_at.offset <= at) {
                chunk_add(w, add);
                advance();
                if ((++count & 0xfff) == 0)
                    index_check_signal();
            }
            if (at >= data.size())
                break;
            size_t nl = data.find('\n', at);
            size_t end = nl == std::string_view::npos ? data.size() : nl + 1;
            std::string_view line = data.substr(at, end - at - (data[end - 1] == '\n'));
            if (g < gone[c].size() && gone[c][g].first == at) {
                ++g;
                index_add_count(counts, record_sort_path(line), -1);
                if (names_differ)
                    ++names[std::string(record_name(line))].first;
            } else {
                chunk_add(w, line);
            }
            at = end;
        }
        chunk_unmap(old, c);
    }
    while (adding) {
        chunk_add(w, add);
        advance();
    }
    chunk_end(w);
    index_set_known(name, w.records, w.bytes);
    if (names_differ)
        *names_differ = update_names_differ(old, names);
    chunk_close(old);
    if (added.data)
        munmap(const_cast<char *>(added.data), added.size);
    unlink(fresh.c_str());
}

int index_update_main(int argc, char **argv)
{
    const char *index_dir = nullptr;
    update_parse_options(argc, argv, &index_dir);
    struct timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    index_start_clock(t0);
    store_open(index_dir);
    update_read_options();
    store_file root = store_map("ROOT");
    store_file files = store_map("FILES");
    store_file stats = store_map("STATS");
    if (!root.present || !files.present || !stats.present)
        diag_die("the index in '%s' does not say how it was made: make it again with 'korvex index'",
                 diag_name(store_index_dir()).c_str());
    static std::string tree(root.data ? root.data : "", root.size);
    static std::string out = store_index_dir();
    index_opts.tree = tree.c_str();
    index_opts.output = out.c_str();

    // The last index's files (in byte order, as FILES has them), their
    // stamps and records. A file changed in the same tick of the file clock
    // as that index started may show the stamp it had then: it counts as
    // changed.
    struct update_old_file {
        std::string_view path;  // with its "./"
        index_stamp stamp;
        long long counts[4] = {0, 0, 0, 0};
    };
    std::vector<update_old_file> before;
    long long started_sec = 0, started_nsec = 0;
    {
        size_t at = 0, f = 0;
        std::string_view head = update_line(stats, at);
        if (std::sscanf(std::string(head).c_str(), "started %lld %lld", &started_sec, &started_nsec) != 2)
            diag_die("the index in '%s' does not say how it was made: make it again with 'korvex index'",
                     diag_name(store_index_dir()).c_str());
        while (f < files.size && at < stats.size) {
            const char *end = static_cast<const char *>(std::memchr(files.data + f, '\0', files.size - f));
            if (!end)
                break;
            update_old_file old;
            old.path = std::string_view(files.data + f, static_cast<size_t>(end - (files.data + f)));
            f = static_cast<size_t>(end - files.data) + 1;
            index_stamp &t = old.stamp;
            if (std::sscanf(std::string(update_line(stats, at)).c_str(), "%lld %lld %lld %lld %lld %lld", &t.size,
                            &t.sec, &t.nsec, &old.counts[0], &old.counts[2], &old.counts[3]) != 6)
                diag_die("the index in '%s' does not say how it was made: make it again with 'korvex index'",
                         diag_name(store_index_dir()).c_str());
            size_t blank = old.path.find_first_of(" \t");
            if (blank != std::string_view::npos)
                update_shared_keys.push_back(old.path.substr(0, blank));
            before.push_back(old);
        }
    }

    // Both lists are in byte order: walked side by side.
    std::vector<std::string> env = index_prepare();
    std::vector<bool> changed(index_files.size(), false);
    std::unordered_set<std::string> dropped_paths;  // "./" and the path, records to leave out
    index_base_counts.assign(index_files.size(), {0, 0, 0, 0});
    bool added_files = false;
    size_t again = 0, removed = 0, b = 0;
    auto drop = [&](const update_old_file &old) {
        dropped_paths.insert(std::string(old.path));
        for (int i : {0, 2, 3})
            update_expected[i][std::string(old.path)] = old.counts[i];
    };
    for (size_t f = 0; f < index_files.size(); ++f) {
        std::string_view path = index_files[f];
        while (b < before.size() && before[b].path.substr(2) < path) {
            drop(before[b++]);
            ++removed;
        }
        bool known = b < before.size() && before[b].path.substr(2) == path;
        const index_stamp &t = index_stamps[f];
        bool racy = t.sec > started_sec || (t.sec == started_sec && t.nsec >= started_nsec);
        if (known) {
            const update_old_file &old = before[b++];
            for (int i : {0, 2, 3})
                index_base_counts[f][i] = old.counts[i];
            if (old.stamp.size == t.size && old.stamp.sec == t.sec && old.stamp.nsec == t.nsec && !racy)
                continue;
            drop(old);
        } else {
            added_files = true;
        }
        changed[f] = true;
        ++again;
    }
    for (; b < before.size(); ++b) {
        drop(before[b]);
        ++removed;
    }
    size_t total = index_files.size();
    if (again == 0 && removed == 0) {
        std::printf("up to date: %zu %s\n", total, total == 1 ? "file" : "files");
        return 0;
    }
    std::unordered_set<std::string_view> dropped(dropped_paths.begin(), dropped_paths.end());
    if (added_files) {
        // A new file's path may share its key with an old one's: it starts
        // from that one's records.
        index_key_counts keys[4];
        for (const update_old_file &old : before)
            for (int i : {0, 2, 3})
                keys[i][std::string(old.path.substr(0, old.path.find_first_of(" \t")))] = old.counts[i];
        for (size_t f = 0; f < index_files.size(); ++f) {
            std::string key = "./" + index_files[f].substr(0, index_files[f].find_first_of(" \t"));
            for (int i : {0, 2, 3}) {
                auto it = keys[i].find(key);
                if (it != keys[i].end())
                    index_base_counts[f][i] = it->second;
            }
        }
    }

    index_make_work();
    bool names_changed = false;
    index_pass("DEFS", "", "definitions", env, &changed);
    update_splice("DEFS", dropped, &names_changed);
    if (names_changed) {
        index_kdefs(env);
    } else {
        std::string kdefs = index_work + "/KDEFS";
        std::error_code ec;
        if (link(store_set_path("KDEFS").c_str(), kdefs.c_str()) != 0 &&
            !std::filesystem::copy_file(store_set_path("KDEFS"), kdefs, ec))
            diag_die("cannot write '%s': %s", diag_name(kdefs).c_str(), ec.message().c_str());
    }
    env.push_back("KDEFSDBPATH=" + index_work);
    // Another set of defined names changes what any file refers to.
    if (names_changed) {
        index_refs_syms(env);
    } else {
        index_refs_syms(env, &changed);
        update_splice("REFS", dropped);
        if (index_opts.symbols)
            update_splice("SYMS", dropped);
    }
    size_t taken = index_taken();
    index_finish("updated " + std::to_string(taken) + (taken == 1 ? " file" : " files") + ": " + std::to_string(again) +
                     " tagged again, " + std::to_string(removed) + " removed",
                 t0);
    return 0;
}
