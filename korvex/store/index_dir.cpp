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
static io_mapping store_files;
static std::vector<std::string_view> store_path_list;
static bool store_paths_read = false;
static bool store_lines_whole = false;
// The NULs of FILES before each block of STORE_PATH_BLOCK bytes, and after
// the last: a path is found by its rank in one block, without a view of
// every path made first (a query needs a few of tens of thousands).
static constexpr size_t STORE_PATH_BLOCK = 4096;
static std::vector<uint32_t> store_path_marks;
static lines_file store_lines;
static bool store_lines_open = false;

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
    store_path_list.clear();
    store_path_marks.clear();
    store_files = io_mapping{};
    store_paths_read = false;
    store_lines = lines_file{};
    store_lines_open = false;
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

sorted_file store_sorted(sorted_output output)
{
    return sorted_open(store_set + "/" + OUTPUT_NAMES[output], manifest_read_digest(store_set, store_dir, output));
}

void store_read_all() { store_lines_whole = true; }

[[noreturn]] static void store_damaged_files()
{
    diag_die("'%s/FILES' is damaged: make the index again with 'korvex index'", diag_name(store_set).c_str());
}

static void store_map_files()
{
    if (store_files.data())
        return;
    std::string path = store_set + "/FILES";
    if (!io_map_file(path, store_files, IO_MAP_POPULATE | IO_MAP_MISSING_OK))
        diag_die("cannot read '%s': %s", diag_name(path).c_str(), std::strerror(errno));
}

const std::vector<std::string_view> &store_paths()
{
    if (!store_paths_read) {
        store_map_files();
        std::string_view rest = store_files.bytes();
        // Paths average well over 16 bytes: one allocation, most often.
        store_path_list.reserve(rest.size() / 16);
        while (!rest.empty()) {
            size_t end = rest.find('\0');
            store_path_list.emplace_back(rest.substr(0, end));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        store_paths_read = true;
    }
    return store_path_list;
}


// The zero bytes among the 8 at P.
static unsigned store_zero_bytes(const char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    constexpr uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
    // The high bit of each zero byte, alone; their sum by a multiply.
    uint64_t t = ~(((v & low7) + low7) | v | low7);
    return static_cast<unsigned>(((t >> 7) * 0x0101010101010101ULL) >> 56);
}

static void store_mark_paths()
{
    store_map_files();
    std::string_view bytes = store_files.bytes();
    uint32_t nuls = 0;
    for (size_t at = 0; at < bytes.size(); at += STORE_PATH_BLOCK) {
        store_path_marks.push_back(nuls);
        size_t end = std::min(bytes.size(), at + STORE_PATH_BLOCK), i = at;
        for (; i + 8 <= end; i += 8)
            nuls += store_zero_bytes(bytes.data() + i);
        for (; i < end; ++i)
            nuls += bytes[i] == '\0';
    }
    store_path_marks.push_back(nuls);
    // A last path without its NUL is a path too.
    if (!bytes.empty() && bytes.back() != '\0')
        store_path_marks.back() = nuls + 1;
}

std::string_view store_path(uint32_t rank)
{
    if (store_paths_read) {
        if (rank >= store_path_list.size())
            store_damaged_files();
        return store_path_list[rank];
    }
    if (store_path_marks.empty())
        store_mark_paths();
    if (rank >= store_path_marks.back())
        store_damaged_files();
    std::string_view bytes = store_files.bytes();
    // The path begins after the NUL of the path before it: in the block
    // whose count of NULs before it is the last not above RANK.
    size_t at = 0;
    if (rank > 0) {
        auto block = std::upper_bound(store_path_marks.begin(), store_path_marks.end() - 1, rank - 1) - 1;
        at = static_cast<size_t>(block - store_path_marks.begin()) * STORE_PATH_BLOCK;
        for (uint32_t left = rank - *block;; --left) {
            at = bytes.find('\0', at) + 1;
            if (left == 1)
                break;
        }
    }
    size_t end = bytes.find('\0', at);
    return bytes.substr(at, end == std::string_view::npos ? bytes.size() - at : end - at);
}

std::string_view store_image(const sorted_entry &e)
{
    if (e.meta.flags & (RECORD_OWN_IMAGE | RECORD_RAW))
        return e.text;
    if (!store_lines_open) {
        store_lines = lines_open(store_set, store_lines_whole ? manifest_read_lines_digest(store_set, store_dir) : 0);
        if (!store_lines.present)
            diag_die("the index in '%s' has no line store: make it again with 'korvex index'",
                     diag_name(store_dir).c_str());
        store_lines_open = true;
    }
    std::string_view line;
    if (!lines_line(store_lines, e.meta.rank, e.line, line))
        diag_die("'%s/%s' is damaged: make the index again with 'korvex index'", diag_name(store_set).c_str(),
                 LINES_INDEX);
    return line;
}

void store_record_line(const sorted_entry &e, std::string &out)
{
    if (e.meta.flags & RECORD_RAW) {
        out.append(e.text);
        return;
    }
    sorted_head(out, e, store_path(e.meta.rank));
    out.append(store_image(e));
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
