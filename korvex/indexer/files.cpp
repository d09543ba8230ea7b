/*
 * files_list opens the tree and gathers candidate paths from a --files-from list, from git
 * ls-files, or from a recursive walk. It keeps the paths with a listed suffix that are not
 * excluded, then sorts them and removes repeats. files_check then removes what cannot be read or
 * is not a regular file, recording a size and time stamp for each file kept. dropped starts all
 * false and runs parallel to paths, and files_ranks numbers the files that are not dropped.
 * files_load_suffixes must run before files_list, or no file matches.
 */
#include "korvex/indexer/files.h"

#include "korvex/sys/diag.h"
#include "korvex/sys/io.h"
#include "korvex/sys/proc.h"
#include "korvex/sys/signals.h"
#include "parser/language_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static std::vector<std::string> files_suffixes;  // lower case, with their "."

static std::string files_find_git()
{
    const char *path = std::getenv("PATH");
    // When PATH is unset, these two directories are searched.
    std::string_view dirs(path ? path : "/usr/bin:/bin");
    while (true) {
        size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        // An empty PATH entry stands for the current directory.
        std::string candidate = (dir.empty() ? "." : dir) + "/git";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return "";
        dirs.remove_prefix(colon + 1);
    }
}

void files_load_suffixes()
{
    language_each_default_suffix([](std::string_view suffix) {
        std::string lower(suffix);
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Suffixes that are equal once lowered are kept once, in their first order.
        if (std::find(files_suffixes.begin(), files_suffixes.end(), lower) == files_suffixes.end())
            files_suffixes.push_back(lower);
    });
}

static bool files_has_suffix(std::string_view rel)
{
    for (const std::string &s : files_suffixes) {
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
static bool files_excluded(const file_selection &sel, const std::string &rel)
{
    // With out_rel "build", both "build" and "build/x" are excluded, but "buildx" is not.
    if (!sel.out_rel.empty() && rel.starts_with(sel.out_rel) &&
        (rel.size() == sel.out_rel.size() || rel[sel.out_rel.size()] == '/'))
        return true;
    for (const std::string &glob : sel.excludes) {
        // A glob with a slash is matched against each leading prefix of the path, with
        // FNM_PATHNAME. Any other glob is matched against each single component. So "*.o" excludes
        // "a/b.o", and "src/gen*" excludes "src/gen1/x.c".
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

static void files_walk(const file_selection &sel, file_list &list, int dirfd, const std::string &rel)
{
    signals_poll();
    // Each directory is opened by its path relative to the tree descriptor, which stays the same
    // through the recursion.
    int fd = openat(dirfd, rel.empty() ? "." : rel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
        diag_warn("skipping './%s': %s", diag_name(rel).c_str(), std::strerror(errno));
        if (fd >= 0)
            close(fd);
        return;
    }
    std::vector<std::string> subdirs;
    // Subdirectories are collected and walked only after closedir, so one directory stream is open
    // at a time.
    while (struct dirent *e = readdir(dir)) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..")
            continue;
        std::string path = rel.empty() ? std::string(name) : rel + "/" + std::string(name);
        unsigned char type = e->d_type;
        // fstatat does not follow links, so a symbolic link stays DT_UNKNOWN and is skipped, as
        // are other special files.
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirfd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            if (!files_excluded(sel, path))
                subdirs.push_back(std::move(path));
        } else if (type == DT_REG && files_has_suffix(name) && !files_excluded(sel, path)) {
            list.paths.push_back(std::move(path));
        }
    }
    closedir(dir);
    for (const std::string &sub : subdirs)
        files_walk(sel, list, dirfd, sub);
}

// Splits a list into names: at NUL bytes if it has any, else at newlines.
static std::vector<std::string> files_split(const std::string &list)
{
    // The NUL-separated output of git ls-files -z splits at NULs. A plain typed list splits at
    // newlines. Empty names from repeated separators are dropped.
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

static std::string files_read_list(const char *file)
{
    bool stdin_list = std::strcmp(file, "-") == 0;
    // "-" reads descriptor 0, which is left open afterwards.
    int fd = stdin_list ? 0 : open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        diag_die("cannot open '%s': %s", diag_name(file).c_str(), std::strerror(errno));
    std::string list;
    if (!io_read_all(fd, list))
        diag_die("cannot read '%s': %s", diag_name(file).c_str(), std::strerror(errno));
    if (!stdin_list)
        close(fd);
    return list;
}

// A name of the list as a path relative to the tree, its "." and ".."
// resolved by name ("" when it is not in the tree).
static std::string files_relative(const file_selection &sel, std::string_view name)
{
    // An absolute name must lie under the tree. With tree "/src", "/src/a.c" becomes "a.c" and
    // "/srcx/a.c" gives "".
    if (name.starts_with("/")) {
        std::string root = sel.tree == "/" ? "/" : sel.tree + "/";
        if (!name.starts_with(root))
            return "";
        name.remove_prefix(root.size());
    }
    std::vector<std::string_view> parts;
    while (!name.empty()) {
        size_t slash = name.find('/');
        std::string_view part = name.substr(0, slash);
        name.remove_prefix(slash == std::string_view::npos ? name.size() : slash + 1);
        if (part == "..") {
            // A ".." above the tree's top gives "": "x/../../y" is not in the tree. A name that
            // resolves to the tree itself, such as ".", also gives "".
            if (parts.empty())
                return "";
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
    }
    std::string rel;
    for (std::string_view part : parts)
        rel.append(rel.empty() ? "" : "/").append(part);
    return rel;
}

// Fills LIST: from --files-from, git or a walk of the tree; sorted,
// each once. Whether a file can be read is checked afterwards.
static void files_gather(const file_selection &sel, file_list &list, int treefd, const std::vector<std::string> &env)
{
    if (sel.files_from) {
        for (std::string &name : files_split(files_read_list(sel.files_from))) {
            std::string rel = files_relative(sel, name);
            if (rel.empty()) {
                diag_warn("skipping '%s': not in the tree", diag_name(name).c_str());
                ++list.skipped;
            } else if (files_has_suffix(rel) && !files_excluded(sel, rel)) {
                list.paths.push_back(std::move(rel));
            }
        }
    } else {
        bool listed = false;
        std::string git = sel.gitignore ? files_find_git() : "";
        if (!git.empty()) {
            int status = 0;
            // -co lists tracked and untracked files, and --exclude-standard leaves out ignored
            // ones. Any failure of git falls back to the walk.
            std::string listed_by_git = proc_capture({git, "ls-files", "-co", "--exclude-standard", "-z"}, env,
                                                     sel.tree.c_str(), &status, true);
            signals_poll();
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                listed = true;
                for (std::string &rel : files_split(listed_by_git)) {
                    if (files_has_suffix(rel) && !files_excluded(sel, rel)) {
                        // git lists symbolic links and submodules too; a walk
                        // takes regular files only.
                        struct stat st;
                        // When the stat fails, the path is kept, and files_check reports it.
                        if (fstatat(treefd, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
                            continue;
                        list.paths.push_back(std::move(rel));
                    }
                }
            }
        }
        if (!listed)
            files_walk(sel, list, treefd, "");
    }
    // Sorting and then unique removes names given more than once, such as repeats in a
    // --files-from list.
    std::sort(list.paths.begin(), list.paths.end());
    list.paths.erase(std::unique(list.paths.begin(), list.paths.end()), list.paths.end());
}

// Leaves out, with a warning each, the files that cannot be read now: the
// parser would end its whole run on them.
static void files_check(file_list &list, int treefd)
{
    std::vector<std::string> kept;
    kept.reserve(list.paths.size());
    list.stamps.clear();
    for (std::string &rel : list.paths) {
        if (rel.find('\n') != std::string::npos) {
            diag_warn("skipping './%s': a newline in its name would split its records", diag_name(rel).c_str());
            ++list.skipped;
            continue;
        }
        // Asked without opening the file: the same answer in two system calls
        // instead of three, and no file to set up and tear down.
        struct stat st;
        const char *problem = nullptr;
        // AT_EACCESS checks with the effective ids. This fstatat follows links, so a listed link
        // to a regular file is kept. errno comes from whichever call failed.
        if (faccessat(treefd, rel.c_str(), R_OK, AT_EACCESS) != 0 || fstatat(treefd, rel.c_str(), &st, 0) != 0)
            problem = std::strerror(errno);
        else if (!S_ISREG(st.st_mode))
            problem = "not a regular file";
        if (problem) {
            diag_warn("skipping './%s': %s", diag_name(rel).c_str(), problem);
            ++list.skipped;
            continue;
        }
        kept.push_back(std::move(rel));
        // One stamp is pushed for each kept path, so stamps stays index-aligned with paths.
        list.stamps.push_back({static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                               static_cast<long long>(st.st_mtim.tv_nsec)});
    }
    list.paths = std::move(kept);
}

void files_list(const file_selection &sel, const std::vector<std::string> &env, file_list &list)
{
    int treefd = open(sel.tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (treefd < 0)
        diag_die("cannot open '%s': %s", diag_name(sel.tree).c_str(), std::strerror(errno));
    files_gather(sel, list, treefd, env);
    files_check(list, treefd);
    close(treefd);
    // dropped starts all false, one entry for each checked path.
    list.dropped.assign(list.paths.size(), false);
}

size_t files_taken(const file_list &list)
{
    return static_cast<size_t>(std::count(list.dropped.begin(), list.dropped.end(), false));
}

std::string files_suffix_text()
{
    std::string text;
    for (const std::string &suffix : files_suffixes)
        text += (text.empty() ? "" : " ") + suffix;
    return text;
}

void files_ranks(const file_list &list, std::vector<uint32_t> &ranks, std::vector<std::string> &paths)
{
    // With dropped {false, true, false} for a, b, c, ranks is {0, UINT32_MAX, 1} and paths is
    // {"./a", "./c"}.
    ranks.assign(list.paths.size(), UINT32_MAX);
    paths.clear();
    for (size_t f = 0; f < list.paths.size(); ++f) {
        if (list.dropped[f])
            continue;
        ranks[f] = static_cast<uint32_t>(paths.size());
        paths.push_back("./" + list.paths[f]);
    }
}
