#include "korvex/store/index_dir.h"

#include "korvex/store/manifest.h"
#include "korvex/sys/diag.h"
#include "korvex/sys/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static std::string store_dir;
static std::string store_set;
static io_mapping store_files_list;
static bool store_files_mapped = false;

static bool store_has_current(const std::string &dir)
{
    struct stat st;
    return lstat((dir + "/" + STORE_CURRENT).c_str(), &st) == 0;
}

void store_open(const char *index_dir)
{
    std::string dir;
    if (index_dir) {
        dir = index_dir;
        if (!store_has_current(dir))
            diag_die("'%s' holds no index", diag_name(dir).c_str());
    } else {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            diag_die("cannot find the current directory: %s", std::strerror(errno));
        std::string at = cwd;
        for (;;) {
            std::string candidate = (at == "/" ? "" : at) + "/" + STORE_DIR_NAME;
            if (store_has_current(candidate)) {
                dir = candidate;
                break;
            }
            if (at == "/")
                diag_die("no index here or above (make one with 'korvex index')");
            at = at.substr(0, std::max<size_t>(at.rfind('/'), 1));
        }
    }
    char target[PATH_MAX];
    ssize_t n = readlink((dir + "/" + STORE_CURRENT).c_str(), target, sizeof target - 1);
    if (n <= 0)
        diag_die("cannot read '%s/%s': %s", diag_name(dir).c_str(), STORE_CURRENT, std::strerror(errno));
    store_dir = dir;
    store_set = dir + "/" + std::string(target, static_cast<size_t>(n));
    manifest_check_format(store_set);
}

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

chunk_file store_sorted(const char *name) { return chunk_open(store_set + "/" + name); }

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

static std::string store_root()
{
    io_mapping f = store_map("ROOT");
    if (!f.present())
        diag_die("the index in '%s' has no ROOT", diag_name(store_set).c_str());
    return std::string(f.bytes());
}

std::string store_path_prefix(const std::string &base)
{
    std::string root = store_root();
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
