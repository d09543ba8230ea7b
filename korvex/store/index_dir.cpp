#include "korvex/store/index_dir.h"

#include "korvex/store/manifest.h"
#include "korvex/sys/diag.h"
#include "korvex/sys/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static std::string store_dir;
static std::string store_set;
static std::string store_tree;
static int store_set_fd = -1;  // holds the set's shared lock
static io_mapping store_files_list;
static bool store_files_mapped = false;

static bool store_has_current(const std::string &dir)
{
    struct stat st;
    return lstat((dir + "/" + STORE_CURRENT).c_str(), &st) == 0;
}

// The index directory: DIR given (--index), else the first ".korvex" with a
// ".current" in the current directory or above it.
static std::string store_locate(const char *index_dir)
{
    if (index_dir) {
        if (!store_has_current(index_dir))
            diag_die("'%s' holds no index", diag_name(index_dir).c_str());
        return index_dir;
    }
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        diag_die("cannot find the current directory: %s", std::strerror(errno));
    std::string at = cwd;
    for (;;) {
        std::string candidate = (at == "/" ? "" : at) + "/" + STORE_DIR_NAME;
        if (store_has_current(candidate))
            return candidate;
        if (at == "/")
            diag_die("no index here or above (make one with 'korvex index')");
        at = at.substr(0, std::max<size_t>(at.rfind('/'), 1));
    }
}

static std::string store_current(const std::string &dir)
{
    char target[PATH_MAX];
    ssize_t n = readlink((dir + "/" + STORE_CURRENT).c_str(), target, sizeof target - 1);
    if (n <= 0)
        diag_die("cannot read '%s/%s': %s", diag_name(dir).c_str(), STORE_CURRENT, std::strerror(errno));
    return std::string(target, static_cast<size_t>(n));
}

// The set .current names, held by a shared lock for as long as korvex
// runs: a new index that replaces it removes it only once no reader holds
// it. The lock is taken, then .current read again: a set switched away
// from meanwhile is let go and the new one taken.
static void store_hold_set(const std::string &dir)
{
    for (int tries = 0; tries < 1000; ++tries) {
        std::string name = store_current(dir);
        int fd = open((dir + "/" + name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 && errno != ENOENT)
            diag_die("cannot read '%s/%s': %s", diag_name(dir).c_str(), diag_name(name).c_str(), std::strerror(errno));
        if (fd >= 0) {
            while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
            }
            if (store_current(dir) == name) {
                store_set = dir + "/" + name;
                store_set_fd = fd;
                return;
            }
            close(fd);
        }
    }
    diag_die("the index in '%s' keeps changing: try again", diag_name(dir).c_str());
}

// The tree the index is of: its ROOT, unless the index has moved since it
// was made (HOME, where it was made, is not where it is): then, for an
// index that was inside its tree, the tree around it where it is now.
// The indexed paths that another indexed path extends (a blank and more),
// found once: the prefixes up to a blank of the paths that hold one.
static std::unordered_set<std::string> store_extended_paths;
static bool store_extended_found = false;

static bool store_extended(std::string_view path)
{
    if (!store_extended_found) {
        store_is_indexed("");  // FILES mapped
        std::string_view files = store_files_list.bytes();
        for (size_t at = 0; at < files.size();) {
            size_t end = files.find('\0', at);
            std::string_view entry = files.substr(at, end - at);
            at = end == std::string_view::npos ? files.size() : end + 1;
            for (size_t blank = entry.find(' '); blank != std::string_view::npos; blank = entry.find(' ', blank + 1))
                if (store_is_indexed(entry.substr(0, blank)))
                    store_extended_paths.emplace(entry.substr(0, blank));
        }
        store_extended_found = true;
    }
    return !store_extended_paths.empty() && store_extended_paths.count(std::string(path));
}

// Whether the file of SPLIT's path holds its text at its line, as read
// now (the file read last is kept).
static bool store_pick(const record_fields &split)
{
    static std::string path, text;
    static std::vector<size_t> starts;
    std::string file = store_tree + "/" + std::string(split.path.substr(split.path.starts_with("./") ? 2 : 0));
    if (file != path) {
        path = file;
        text.clear();
        starts.assign(1, 0);
        if (io_read_file(file, text))
            for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', nl + 1))
                starts.push_back(nl + 1);
    }
    if (split.line < 1 || static_cast<size_t>(split.line) > starts.size())
        return false;
    size_t n = static_cast<size_t>(split.line);
    size_t from = starts[n - 1], to = n < starts.size() ? starts[n] - 1 : text.size();
    std::string_view at = std::string_view(text).substr(from, to - from);
    if (at.ends_with('\r'))
        at.remove_suffix(1);
    return at == split.text;
}

bool store_parse(std::string_view line, record_fields &fields)
{
    return record_parse(line, fields, store_is_indexed, store_extended, store_pick);
}

static std::string store_find_tree(const std::string &dir)
{
    manifest_place place = manifest_read_place(store_set, dir);
    char real[PATH_MAX];
    if (!realpath(dir.c_str(), real))
        diag_die("cannot find '%s': %s", diag_name(dir).c_str(), std::strerror(errno));
    std::string here = real;
    if (place.home.empty() || here == place.home)
        return place.root;
    std::string inside = place.root == "/" ? "/" : place.root + "/";
    if (place.home.starts_with(inside)) {
        std::string rel = place.home.substr(inside.size());
        if (here.size() > rel.size() && here.ends_with("/" + rel)) {
            std::string tree = here.substr(0, here.size() - rel.size() - 1);
            return tree.empty() ? "/" : tree;
        }
    }
    diag_die("the index in '%s' was made in '%s', for '%s': make it again with 'korvex index'", diag_name(dir).c_str(),
             diag_name(place.home).c_str(), diag_name(place.root).c_str());
}

void store_release()
{
    if (store_set_fd >= 0) {
        close(store_set_fd);
        store_set_fd = -1;
    }
    store_files_list.reset();
    store_files_mapped = false;
    store_extended_paths.clear();
    store_extended_found = false;
}

void store_open(const char *index_dir)
{
    store_release();
    store_dir = store_locate(index_dir);
    store_hold_set(store_dir);
    manifest_check_format(store_set, store_dir);
    store_tree = store_find_tree(store_dir);
}

const std::string &store_tree_dir() { return store_tree; }

const std::string &store_index_dir() { return store_dir; }

const std::string &store_set_dir() { return store_set; }

std::string store_set_path(const char *name) { return store_set + "/" + name; }

io_mapping store_map(const char *name)
{
    io_mapping f;
    std::string path = store_set + "/" + name;
    if (!io_map_file(path, f, IO_MAP_MISSING_OK))
        diag_die("cannot read '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    return f;
}

chunk_file store_sorted(sorted_output output)
{
    return chunk_open(store_set + "/" + OUTPUT_NAMES[output], manifest_read_digest(store_set, store_dir, output));
}

bool store_is_indexed(std::string_view path)
{
    if (!store_files_mapped) {
        store_files_list = store_map("FILES");
        store_files_mapped = true;
    }
    // FILES is in byte order, its entries ended by NUL bytes.
    std::string_view files = store_files_list.bytes();
    size_t at = text_first_where(files, '\0', [path](std::string_view entry) { return !(entry < path); });
    size_t end = files.find('\0', at);
    return at < files.size() && end != std::string_view::npos && files.substr(at, end - at) == path;
}

std::string store_path_prefix(const std::string &base)
{
    const std::string &root = store_tree;
    if (base == root)
        return "";
    if (base.starts_with(root) && (root == "/" || base[root.size()] == '/')) {
        std::string up;
        for (size_t i = root.size(); i < base.size(); ++i)
            if (base[i] == '/')
                up += "../";
        return up;
    }
    return root == "/" ? "/" : root + "/";
}

void store_append_path(std::string &out, const std::string &prefix, std::string_view path)
{
    if (path.starts_with("./")) {
        out += prefix;
        path.remove_prefix(2);
        if (prefix.empty() && path.empty())
            out += '.';
    }
    out.append(path);
}
