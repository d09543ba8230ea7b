#include "util/dbop.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "parser/driver.h"
#include "util/db185.h"
#include "util/dbcheck.h"
#include "util/strbuf.h"

namespace {

constexpr int MAXPATHLEN = 512;
constexpr unsigned int DB_PAGE_SIZE = 8192;
constexpr unsigned int DB_MIN_CACHE = 500000;

// KDEFSCACHE the way atoi reads it: leading blanks, a sign, digits. A value
// that is negative, absent or too small gives the minimum cache; one too
// large for the library's field is capped.
unsigned int cache_size_from_env()
{
    const char *s = std::getenv("KDEFSCACHE");
    if (s == nullptr)
        return DB_MIN_CACHE;
    long long v = std::strtoll(s, nullptr, 10);
    if (v < DB_MIN_CACHE)
        return DB_MIN_CACHE;
    if (v > UINT_MAX)
        return UINT_MAX;
    return static_cast<unsigned int>(v);
}

// Answers already given: the database is read only for the whole run, so a
// name asked again (most are) costs one hash probe instead of a B-tree walk.
// Slots are kept small so that the table stays in cache as long as it can.
class answer_cache {
public:
    // -1 when unknown, else 0 or 1.
    int find(const char *name, size_t len, uint64_t hash) const
    {
        if (slots_.empty())
            return -1;
        const auto tag = static_cast<uint32_t>(hash >> 32);
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const slot &s = slots_[i];
            if (s.len == 0)
                return -1;
            if (s.tag == tag && s.len == len + 1 && std::memcmp(&names_[s.offset], name, len) == 0)
                return s.defined;
        }
    }

    void insert(const char *name, size_t len, uint64_t hash, int defined)
    {
        // Names are at most 511 bytes; past 4 GiB of names, stop remembering.
        if (len + 1 > UINT16_MAX || names_.size() + len > UINT32_MAX)
            return;
        if ((used_ + 1) * 2 > slots_.size())
            grow();
        size_t i = hash & mask_;
        while (slots_[i].len != 0)
            i = (i + 1) & mask_;
        slots_[i] = slot{static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(names_.size()),
                         static_cast<uint16_t>(len + 1), static_cast<uint16_t>(defined)};
        names_.insert(names_.end(), name, name + len);
        used_++;
    }

    void clear()
    {
        slots_.clear();
        names_.clear();
        mask_ = 0;
        used_ = 0;
    }

    static uint64_t hash_of(const char *name, size_t len)
    {
        uint64_t h = 1469598103934665603ULL;  // FNV-1a
        for (size_t i = 0; i < len; i++)
            h = (h ^ static_cast<unsigned char>(name[i])) * 1099511628211ULL;
        return h ^ (h >> 29);
    }

private:
    struct slot {
        uint32_t tag;     // high half of the hash
        uint32_t offset;  // of the name in names_
        uint16_t len;     // name length + 1; 0 marks an empty slot
        uint16_t defined;
    };

    void grow()
    {
        std::vector<slot> old(slots_.empty() ? 4096 : slots_.size() * 2);
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        for (const slot &s : old) {
            if (s.len == 0)
                continue;
            size_t i = hash_of(&names_[s.offset], s.len - 1U) & mask_;
            while (slots_[i].len != 0)
                i = (i + 1) & mask_;
            slots_[i] = s;
        }
    }

    std::vector<slot> slots_;
    std::vector<char> names_;
    size_t mask_ = 0;
    size_t used_ = 0;
};

dbop *tag_db;
answer_cache answers;

}  // namespace

struct dbop {
    DB *db;
    char dbname[MAXPATHLEN + 1];
    int openflags;
    DBT lastdat;
};

dbop *dbop_open(const char *path, int mode, int perm, int flags)
{
    (void)mode;  // read only is the one mode there is
    // The library believes every page number, offset and size in the file;
    // it only ever sees one whose tree holds together. An empty file is the
    // library's own empty tree: every name is undefined.
    if (dbop_check_file(path) == DBCHECK_BAD)
        return nullptr;
    BTREEINFO info{};
    info.psize = DB_PAGE_SIZE;
    info.cachesize = cache_size_from_env();
    DB *db = dbopen(path, O_RDONLY, perm ? perm : 0600, DB_BTREE, &info);
    if (db == nullptr)
        return nullptr;
    auto *d = static_cast<dbop *>(std::calloc(1, sizeof(dbop)));
    if (d == nullptr)
        die("short of memory.");
    strlimcpy(d->dbname, path, sizeof d->dbname);
    d->db = db;
    d->openflags = flags;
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
    d->lastdat = dat;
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
        die("path name too long. '%s'\n", dir);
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
        die("path name too long. '%s'\n", strbuf_value(sb));
    return strbuf_value(sb);
}

int is_defined(const char *name)
{
    if (tag_db == nullptr) {
        const char *dir = std::getenv("KDEFSDBPATH");
        if (dir == nullptr)
            dir = ".";
        tag_db = dbop_open(makepath(dir, "KDEFS", nullptr), 0, 0, 0);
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
