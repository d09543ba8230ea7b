#include "util/dbop.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kdefs/db185.h"
#include "kdefs/dbcheck.h"
#include "kdefs/names_table.h"
#include "util/diag.h"
#include "util/file.h"
#include "util/strbuf.h"

namespace {

constexpr int MAXPATHLEN = 512;
constexpr unsigned int DB_PAGE_SIZE = 8192;
constexpr unsigned int DB_MIN_CACHE = 500000;

constexpr unsigned int DB_FILE_CACHE_CAP = 8u << 20;

// KDEFSCACHE the way atoi reads it: leading blanks, a sign, digits. A value
// that is negative or too small gives the minimum cache; one too large for
// the library's field is capped. Unset, the cache holds the whole file, up
// to 8 MiB: every page is read from the copy once at most (each read is a
// seek and a read). Past that size the library's chains of cached pages
// grow long enough to cost what the reads saved.
unsigned int cache_size_from_env(uint64_t file_size)
{
    const char *s = std::getenv("KDEFSCACHE");
    if (s == nullptr)
        return static_cast<unsigned int>(std::clamp<uint64_t>(file_size, DB_MIN_CACHE, DB_FILE_CACHE_CAP));
    long long v = std::strtoll(s, nullptr, 10);
    if (v < DB_MIN_CACHE)
        return DB_MIN_CACHE;
    if (v > UINT_MAX)
        return UINT_MAX;
    return static_cast<unsigned int>(v);
}

// Answers already given: the database is read only for the whole run, so a
// name asked again (most are) costs one hash probe instead of a B-tree walk.
// A slot is 8 bytes (high half of the hash, place of the name), the names
// follow each other in one array: fresh pages cost a fault each, so the
// table touches as few as it can.
class answer_cache {
public:
    // -1 when unknown, else 0 or 1.
    int find(const char *name, size_t len, uint64_t hash) const
    {
        if (slots_.empty())
            return -1;
        const auto tag = static_cast<uint32_t>(hash >> 32);
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const uint64_t s = slots_[i];
            if (s == 0)
                return -1;
            if (static_cast<uint32_t>(s >> 32) == tag) {
                const char *entry = &names_[static_cast<uint32_t>(s) >> 1];
                if (entry_len(entry) == len && std::memcmp(entry + 2, name, len) == 0)
                    return static_cast<int>(s & 1);
            }
        }
    }

    void insert(const char *name, size_t len, uint64_t hash, int defined)
    {
        // Names are at most 511 bytes; past 2 GiB of names, stop remembering.
        if (len > UINT16_MAX || names_.size() + len + 2 > INT32_MAX)
            return;
        if (names_.empty()) {
            names_.reserve(1 << 16);
            names_.push_back('\0');  // place 0 would read as an empty slot
        }
        if ((used_ + 1) * 2 > slots_.size())
            grow();
        const auto place = static_cast<uint32_t>(names_.size());
        names_.push_back(static_cast<char>(len & 0xff));
        names_.push_back(static_cast<char>(len >> 8));
        names_.insert(names_.end(), name, name + len);
        put((hash & ~uint64_t{0xffffffff}) | (uint64_t{place} << 1) | (defined != 0), hash);
        used_++;
    }

    void clear()
    {
        slots_ = std::vector<uint64_t>();
        names_ = std::vector<char>();
        mask_ = 0;
        used_ = 0;
    }

    static uint64_t hash_of(const char *name, size_t len) { return names_table_hash(name, len); }

private:
    static size_t entry_len(const char *entry)
    {
        return static_cast<unsigned char>(entry[0]) | size_t{static_cast<unsigned char>(entry[1])} << 8;
    }

    void put(uint64_t s, uint64_t hash)
    {
        size_t i = hash & mask_;
        while (slots_[i] != 0)
            i = (i + 1) & mask_;
        slots_[i] = s;
    }

    void grow()
    {
        std::vector<uint64_t> old(slots_.empty() ? 8192 : slots_.size() * 2);
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        for (uint64_t s : old) {
            if (s == 0)
                continue;
            const char *entry = &names_[static_cast<uint32_t>(s) >> 1];
            put(s, hash_of(entry + 2, entry_len(entry)));
        }
    }

    std::vector<uint64_t> slots_;
    std::vector<char> names_;
    size_t mask_ = 0;
    size_t used_ = 0;
};

dbop *tag_db;
answer_cache answers;
// The names of --index-names, when given: then KDEFS is never opened.
names_table_view index_names;
bool have_index_names;

// The whole of fd, of size bytes, in memory that nobody else can change: the
// file itself when it is sealed against writing and shrinking (a memory file
// that korvex made), else a copy.
const unsigned char *steady_bytes(int fd, size_t size)
{
    if (size == 0)
        return nullptr;
    int seals = fcntl(fd, F_GET_SEALS);
    if (seals >= 0 && (seals & (F_SEAL_WRITE | F_SEAL_SHRINK)) == (F_SEAL_WRITE | F_SEAL_SHRINK)) {
        void *p = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        return p != MAP_FAILED ? static_cast<const unsigned char *>(p) : nullptr;
    }
    auto *copy = static_cast<unsigned char *>(std::malloc(size));
    if (copy == nullptr)
        die_short_of_memory();
    bool failed = false;
    if (read_up_to(fd, reinterpret_cast<char *>(copy), size, size, &failed) != size || failed) {
        std::free(copy);
        return nullptr;
    }
    return copy;
}

// Copies the first size bytes of fd to the end of copy; false when fd ends
// before them.
bool copy_bytes(int fd, int copy, uint64_t size)
{
    off_t at = 0;
    while (static_cast<uint64_t>(at) < size) {
        uint64_t left = size - static_cast<uint64_t>(at);
        ssize_t n = sendfile(copy, fd, &at, left < (1 << 30) ? left : (1 << 30));
        if (n > 0)
            continue;
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        break;  // no sendfile between these two: copy through a buffer
    }
    static char buf[1 << 16];
    while (static_cast<uint64_t>(at) < size) {
        uint64_t left = size - static_cast<uint64_t>(at);
        ssize_t n = pread(fd, buf, left < sizeof buf ? left : sizeof buf, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(copy, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
        at += n;
    }
    return true;
}

// A run out of file descriptors is no missing KDEFS: said as such.
void check_descriptors(int error)
{
    if (error == EMFILE || error == ENFILE)
        die("cannot open 'KDEFS': %s", std::strerror(error));
}

// Whether the file, of st.st_size bytes, may be a database, from its meta
// page and its blocks, before it is copied: no more bytes than whole pages of
// the meta page's size, and not mostly holes, which the library never
// leaves. A file of a few blocks and gigabytes of holes would otherwise be
// copied whole, into memory, before the check turns it down.
bool worth_copying(int fd, const struct stat &st)
{
    if (st.st_size == 0)
        return true;
    unsigned char head[DBCHECK_META_SIZE];
    if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
        !dbcheck_meta(head, static_cast<uint64_t>(st.st_size)))
        return false;
    // A file system that counts no blocks at all (some do) shows its holes
    // to SEEK_HOLE, or has none.
    uint64_t allocated = static_cast<uint64_t>(st.st_blocks) * 512;
    if (allocated >= static_cast<uint64_t>(st.st_size) / 8)
        return true;
    off_t hole = lseek(fd, 0, SEEK_HOLE);
    return hole < 0 || hole >= st.st_size;
}

// A private file in memory (or, failing that, a temporary file of mode 0600
// that dbop_open removes once the library holds it open) with what path held
// when it was opened, or -1; name is the name the library opens it by. The
// library reads the copy, never path: a KDEFS replaced or rewritten while the
// run goes on cannot show it pages other than those that were checked. Only
// the bytes the file had when it was opened are copied, and only from a file
// that may be a database.
int private_copy(const char *path, char (&name)[MAXPATHLEN + 32])
{
    // A FIFO under that name must not hold the run.
    errno = 0;
    int fd = open_regular_file(path);
    if (fd < 0) {
        check_descriptors(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !worth_copying(fd, st)) {
        close(fd);
        return -1;
    }
    int copy = access("/proc/self/fd", X_OK) == 0 ? memfd_create("KDEFS", MFD_CLOEXEC) : -1;
    if (copy >= 0) {
        std::snprintf(name, sizeof name, "/proc/self/fd/%d", copy);
    } else {
        check_descriptors(errno);
        const char *dir = std::getenv("TMPDIR");
        if (dir == nullptr || *dir == '\0')
            dir = "/tmp";
        int n = std::snprintf(name, sizeof name, "%s/kdefs.XXXXXX", dir);
        copy = n > 0 && static_cast<size_t>(n) < sizeof name ? mkostemp(name, O_CLOEXEC) : -1;
        if (copy < 0) {
            check_descriptors(errno);
            close(fd);
            return -1;
        }
    }
    bool copied = copy_bytes(fd, copy, static_cast<uint64_t>(st.st_size));
    int error = errno;
    close(fd);
    if (!copied) {
        close(copy);
        if (std::strncmp(name, "/proc/", 6) != 0)
            unlink(name);
        if (error == ENOMEM)
            die_short_of_memory();
        return -1;
    }
    return copy;
}

}  // namespace

struct dbop {
    DB *db;
};

dbop *dbop_open(const char *path)
{
    char name[MAXPATHLEN + 32];
    int copy = private_copy(path, name);
    if (copy < 0)
        return nullptr;
    // The library believes every page number, offset and size in the file;
    // it only ever sees one whose tree holds together. An empty file is the
    // library's own empty tree: every name is undefined. Nobody else can
    // write the copy: what the library reads stays what was checked.
    struct stat st;
    int status = DBCHECK_BAD;
    int error = 0;
    if (fstat(copy, &st) != 0) {
        status = DBCHECK_BAD;
    } else if (st.st_size == 0) {
        status = DBCHECK_EMPTY;
    } else {
        auto size = static_cast<size_t>(st.st_size);
        void *bytes = mmap(nullptr, size, PROT_READ, MAP_SHARED, copy, 0);
        if (bytes == MAP_FAILED) {
            error = errno;
        } else {
            status = dbop_check(static_cast<const unsigned char *>(bytes), size);
            munmap(bytes, size);
        }
    }
    DB *db = nullptr;
    if (status != DBCHECK_BAD) {
        BTREEINFO info{};
        info.psize = DB_PAGE_SIZE;
        info.cachesize = cache_size_from_env(static_cast<uint64_t>(st.st_size));
        errno = 0;
        db = dbopen(name, O_RDONLY, 0600, DB_BTREE, &info);
        if (db == nullptr)
            error = errno;
    }
    close(copy);
    if (std::strncmp(name, "/proc/", 6) != 0)
        unlink(name);
    // The copy is gone before any fatal end.
    if (error == ENOMEM)
        die_short_of_memory();
    if (db == nullptr) {
        check_descriptors(error);
        return nullptr;
    }
    auto *d = static_cast<dbop *>(std::calloc(1, sizeof(dbop)));
    if (d == nullptr)
        die_short_of_memory();
    d->db = db;
    return d;
}

const char *dbop_get(dbop *d, const char *name)
{
    DBT key{const_cast<char *>(name), std::strlen(name) + 1};
    DBT dat{};
    int status = d->db->get(d->db, &key, &dat, 0);
    if (status == -1)
        die("cannot read from database.");
    if (status != 0)
        return nullptr;
    // Data is opaque to us; an empty record still means "present".
    return dat.data != nullptr ? static_cast<const char *>(dat.data) : "";
}

const char *makepath(const char *dir, const char *file, const char *suffix)
{
    static strbuf *sb;
    if (sb == nullptr)
        sb = strbuf_open(0);
    size_t length = std::strlen(dir);
    if (length > MAXPATHLEN)
        die("path name too long. '%s'", dir);
    // A DOS path (\dir or C:\dir) is joined with a backslash.
    char sep = (dir[0] == '\\' || (length >= 3 && dir[2] == '\\')) ? '\\' : '/';
    strbuf_reset(sb);
    strbuf_putn(sb, dir, length);
    strbuf_unputc(sb, sep);
    strbuf_putc(sb, sep);
    strbuf_puts(sb, file);
    if (suffix != nullptr) {
        if (*suffix != '.')
            strbuf_putc(sb, '.');
        strbuf_puts(sb, suffix);
    }
    if (strbuf_getlen(sb) > MAXPATHLEN)
        die("path name too long. '%s'", strbuf_value(sb));
    return strbuf_value(sb);
}

bool dbop_use_names(const char *path)
{
    off_t size = 0;
    int fd = open_regular_file(path, &size);
    if (fd < 0)
        return false;
    const unsigned char *bytes = steady_bytes(fd, static_cast<size_t>(size));
    close(fd);
    have_index_names = bytes != nullptr && index_names.open(bytes, static_cast<size_t>(size));
    return have_index_names;
}

int is_defined(const char *name)
{
    // The table answers in one probe; a cache of answers in front of it
    // measured slower: it misses as often as the table does.
    if (have_index_names)
        return index_names.contains(name, std::strlen(name));
    if (tag_db == nullptr) {
        // Set but empty is unset: the current directory, not the root.
        const char *dir = std::getenv("KDEFSDBPATH");
        if (dir == nullptr || *dir == '\0')
            dir = ".";
        tag_db = dbop_open(makepath(dir, "KDEFS", nullptr));
        if (tag_db == nullptr)
            die("'KDEFS' not found.");
    }
    size_t len = std::strlen(name);
    uint64_t hash = answer_cache::hash_of(name, len);
    int defined = answers.find(name, len, hash);
    if (defined < 0) {
        defined = dbop_get(tag_db, name) != nullptr;
        answers.insert(name, len, hash, defined);
    }
    return defined;
}

void dbop_reset()
{
    if (tag_db != nullptr) {
        tag_db->db->close(tag_db->db);
        std::free(tag_db);
        tag_db = nullptr;
    }
    answers.clear();
}
