// The sort of one shard: records gathered into groups of one name by a
// hash table, the groups ordered by name, and within a group the records
// kept in the order read, which is mostly their order already (a file's
// records come in order of lines, the files in order of paths).
#include "korvex/store/record.h"
#include "parser/kinds.h"
#include "korvex/store/shard.h"
#include "korvex/sys/diag.h"
#include "korvex/sys/io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A record of a shard: where it is, its length with the newline, and the
// ends of its first three keys (see record_keyed).
struct shard_record {
    uint64_t offset;
    uint32_t length;
    uint32_t first, second, third;
    uint32_t run;     // the run of records of one path that holds it, counted in the order read
    uint32_t number;  // its line number, if plain digits (else SHARD_NO_NUMBER)
    record_meta meta;
};

constexpr uint32_t SHARD_NO_NUMBER = UINT32_MAX;
constexpr uint64_t SHARD_TAG_BITS = 0xffffffff00000000ULL;

// Records of one first key, in the order the parser wrote them.
struct shard_group {
    std::string_view key;
    uint64_t hash = 0;
    // The key's first 16 bytes, big-endian: they order and tell apart most
    // pairs without a look at the records.
    uint64_t prefix = 0, second = 0;
    uint32_t count = 0;
    uint32_t start = 0;
};

// A shard's records as read, and their groups, found through a hash table
// whose slots hold a group's number + 1 and, above, its key's hash.
struct shard_table {
    std::vector<shard_record> records;
    std::vector<shard_group> groups;
    std::vector<uint32_t> group_of;  // of each record
    std::vector<uint64_t> slots = std::vector<uint64_t>(size_t{1} << 16, 0);
    size_t mask = (size_t{1} << 16) - 1;
    // While each run's path sorts after the one before (the parser takes
    // the files in the order of their paths), records of one name order by
    // run and line number, known without a look at them.
    bool runs_ordered = true;
    // The records made over (with their kinds taken out), when they are.
    std::string made;
};

}  // namespace

static uint64_t shard_prefix(std::string_view key, size_t from)
{
    uint64_t w = 0;
    if (key.size() > from)
        std::memcpy(&w, key.data() + from, std::min<size_t>(8, key.size() - from));
    return __builtin_bswap64(w);
}

// Twice the slots, every group placed again.
static void shard_grow(shard_table &t)
{
    t.slots.assign(t.slots.size() * 2, 0);
    t.mask = t.slots.size() - 1;
    for (size_t i = 0; i < t.groups.size(); ++i) {
        size_t s = t.groups[i].hash & t.mask;
        while (t.slots[s] != 0)
            s = (s + 1) & t.mask;
        t.slots[s] = (t.groups[i].hash & SHARD_TAG_BITS) | (i + 1);
    }
}

// The group of a record's first key KEY, made if it is new; the record counted in it.
static void shard_group_record(shard_table &t, std::string_view key)
{
    uint64_t hash = record_hash(key);
    uint64_t tag = hash & SHARD_TAG_BITS;
    uint64_t prefix = shard_prefix(key, 0), second = shard_prefix(key, 8);
    for (size_t h = hash & t.mask;; h = (h + 1) & t.mask) {
        uint64_t slot = t.slots[h];
        if (slot == 0) {
            t.groups.push_back({key, hash, prefix, second, 1, 0});
            t.group_of.push_back(static_cast<uint32_t>(t.groups.size() - 1));
            t.slots[h] = tag | t.groups.size();
            if (t.groups.size() * 2 > t.slots.size())
                shard_grow(t);
            return;
        }
        uint32_t g = static_cast<uint32_t>(slot);
        if ((slot & SHARD_TAG_BITS) != tag)
            continue;
        shard_group &group = t.groups[g - 1];
        if (group.prefix == prefix && group.second == second && group.key.size() == key.size() &&
            (key.size() <= 16 || group.key == key)) {
            ++group.count;
            t.group_of.push_back(g - 1);
            return;
        }
    }
}

// The line number of a record split into KEYS, if it is plain digits.
static uint32_t shard_number(std::string_view line, const record_keyed &keys)
{
    size_t i = keys.first, to = std::min(keys.second, line.size());
    while (i < to && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (i >= to || to - i > 9)
        return SHARD_NO_NUMBER;
    uint32_t n = 0;
    for (; i < to; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return SHARD_NO_NUMBER;
        n = n * 10 + static_cast<uint32_t>(line[i] - '0');
    }
    return n;
}

// What the index keeps of a record of FILE besides its line, and the line
// as the sorter sees it: with KINDS, the kind after the path is taken out
// (into MADE, whose offset AT gets); an image that is not the file's line
// makes an own image, a record that is not as the parser formats it a raw
// one.
static record_meta shard_meta(std::string_view &line, const shard_source &file, bool kinds, std::string &made,
                              std::string &head)
{
    record_meta meta{file.rank, 0, 0};
    long number = record_number(line);
    head.clear();
    if (number >= 0)
        record_head(head, record_name(line), number, file.path);
    if (number < 0 || !line.starts_with(head)) {
        meta.flags = RECORD_RAW;
        if (kinds) {
            size_t at = made.size();
            made.append(line) += '\n';
            line = std::string_view(made).substr(at, line.size());
        }
        return meta;
    }
    std::string_view image = line.substr(head.size());
    if (kinds) {
        size_t blank = image.find(' ');
        std::string_view kind = image.substr(0, blank);
        image = blank == std::string_view::npos ? std::string_view() : image.substr(blank + 1);
        meta.kind = kind_named(kind);
        size_t at = made.size();
        made.append(head).append(image) += '\n';
        line = std::string_view(made).substr(at, made.size() - at - 1);  // made is sized before: it does not move
        image = line.substr(head.size());
    }
    if (!file.lines || number < 1 || static_cast<size_t>(number) > file.lines->size() ||
        (*file.lines)[static_cast<size_t>(number) - 1] != image)
        meta.flags = RECORD_OWN_IMAGE;
    return meta;
}

// Every record of BYTES into T, the records of each file of FILES after
// those of the one before, as many as the parser counted.
static void shard_read(shard_table &t, const shard_bytes &bytes, const std::vector<shard_source> &files, bool kinds)
{
    const char *data = bytes.data();
    if (kinds) {
        t.made.reserve(bytes.size());
        io_huge(t.made.data(), t.made.capacity());
    }
    // The parser counted them: the tables grow once.
    long long count = 0;
    for (const shard_source &source : files)
        count += source.records;
    t.records.reserve(static_cast<size_t>(count));
    t.group_of.reserve(static_cast<size_t>(count));
    io_huge(t.records.data(), t.records.capacity() * sizeof(shard_record));
    io_huge(t.group_of.data(), t.group_of.capacity() * sizeof(uint32_t));
    uint32_t run = 0;
    std::string_view run_path;
    std::string head;
    size_t at = 0, f = 0;
    long long left = files.empty() ? 0 : files[0].records;
    while (at < bytes.size()) {
        while (left == 0 && f + 1 < files.size())
            left = files[++f].records;
        if (left-- <= 0)
            diag_die("kdefs-parser gave more records than it counted");
        const char *nl = static_cast<const char *>(std::memchr(data + at, '\n', bytes.size() - at));
        size_t end = static_cast<size_t>(nl - data) + 1;
        if (end - at > UINT32_MAX)
            diag_die("a record of %zu bytes is too long to sort", end - at);
        std::string_view line(data + at, end - at - 1);
        record_meta meta = shard_meta(line, files[f], kinds, t.made, head);
        const char *base = kinds ? t.made.data() : data;
        size_t offset = static_cast<size_t>(line.data() - base);
        record_keyed keys = record_keys(line);
        // The third key, with its blanks, as record_compare sees it.
        std::string_view third(line.data() + keys.second, std::max(keys.second, keys.third) - keys.second);
        if (t.records.empty() || third != run_path) {
            if (!t.records.empty()) {
                ++run;
                t.runs_ordered = t.runs_ordered && run_path < third;
            }
            run_path = third;
        }
        t.records.push_back({offset, static_cast<uint32_t>(line.size() + 1), static_cast<uint32_t>(keys.first),
                             static_cast<uint32_t>(keys.second), static_cast<uint32_t>(keys.third), run,
                             shard_number(line, keys), meta});
        shard_group_record(t, line.substr(0, keys.first));
        at = end;
    }
    while (left == 0 && f + 1 < files.size())
        left = files[++f].records;
    if (left > 0)
        diag_die("kdefs-parser gave fewer records than it counted");
}

// The records by group, the groups in the order of their keys, each
// record placed in its group in the order read; each group's start is
// moved to its end. Returns the groups in order.
static std::vector<uint32_t> shard_place(shard_table &t, std::vector<shard_record> &sorted)
{
    std::vector<uint32_t> order(t.groups.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const shard_group &ga = t.groups[a], &gb = t.groups[b];
        if (ga.prefix != gb.prefix)
            return ga.prefix < gb.prefix;
        if (ga.second != gb.second)
            return ga.second < gb.second;
        return ga.key < gb.key;
    });
    uint32_t start = 0;
    for (uint32_t g : order) {
        t.groups[g].start = start;
        start += t.groups[g].count;
    }
    sorted.reserve(t.records.size());
    io_huge(sorted.data(), sorted.capacity() * sizeof(shard_record));
    sorted.resize(t.records.size());
    for (size_t r = 0; r < t.records.size(); ++r)
        sorted[t.groups[t.group_of[r]].start++] = t.records[r];
    std::vector<shard_record>().swap(t.records);
    std::vector<uint32_t>().swap(t.group_of);
    return order;
}

namespace {

// Where the sorted records go, after a header of their number (u64) and
// each one's meta (8 bytes: rank u32, kind, flags, two zero bytes): into
// memory when they fit the budget (the merge reads them there, and they
// never go through the file system), else into the file, a block at a time.
struct shard_output {
    std::string path;
    size_t reserved = 0;
    bool keep = false;
    int fd = -1;
    size_t count = 0, header = 0, next = 0;
    std::shared_ptr<std::string> kept = std::make_shared<std::string>();
    std::string block, metas;
    static constexpr size_t BLOCK = 1 << 20;

    shard_output(const std::string &out, size_t size, size_t records)
        : path(out), count(records), header(8 + 8 * records)
    {
        reserved = size + header;
        keep = shard_reserve(reserved);
        if (keep) {
            kept->reserve(reserved);
            io_huge(kept->data(), kept->capacity());
            kept->assign(header, '\0');
        } else {
            fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || lseek(fd, static_cast<off_t>(header), SEEK_SET) < 0)
                diag_die("cannot write '%s': %s", diag_name(path).c_str(), std::strerror(errno));
            block.reserve(BLOCK + 4096);
            metas.assign(header, '\0');
        }
    }
    ~shard_output()
    {
        if (fd >= 0)
            close(fd);
        if (keep && reserved)
            shard_release(reserved);
    }
    void write()
    {
        if (!io_write_all(fd, block.data(), block.size()))
            diag_die("cannot write '%s': %s", diag_name(path).c_str(), std::strerror(errno));
        block.clear();
    }
    void append(const char *data, size_t size, const record_meta &meta)
    {
        char *m = (keep ? kept->data() : metas.data()) + 8 + 8 * next++;
        std::memcpy(m, &meta.rank, 4);
        m[4] = static_cast<char>(meta.kind);
        m[5] = static_cast<char>(meta.flags);
        (keep ? *kept : block).append(data, size);
        if (!keep && block.size() >= BLOCK)
            write();
    }
    void finish()
    {
        uint64_t n = count;
        std::memcpy((keep ? kept->data() : metas.data()), &n, 8);
        if (keep) {
            shard_keep(path, std::move(kept), reserved);
            reserved = 0;
            return;
        }
        write();
        if (pwrite(fd, metas.data(), metas.size(), 0) != static_cast<ssize_t>(metas.size()))
            diag_die("cannot write '%s': %s", diag_name(path).c_str(), std::strerror(errno));
        int was = fd;
        fd = -1;
        if (close(was) != 0)
            diag_die("cannot write '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    }
};

}  // namespace

bool shard_sort(const std::string &in, const std::string &out, const std::vector<shard_source> &files, bool kinds,
                const std::atomic<bool> &stop)
{
    shard_bytes bytes = shard_open(in, true);
    shard_table t;
    shard_read(t, bytes, files, kinds);
    const char *data = kinds ? t.made.data() : bytes.data();
    if (stop)
        return false;
    std::vector<shard_record> sorted;
    std::vector<uint32_t> order = shard_place(t, sorted);
    bool runs_ordered = t.runs_ordered;

    auto keyed = [&](const shard_record &r) {
        return record_keyed{std::string_view(data + r.offset, r.length - 1), r.first, r.second, r.third};
    };
    auto before = [&](const shard_record &a, const shard_record &b) {
        return record_compare_keys(keyed(a), keyed(b)) < 0;
    };
    // Of two records of one name in the order read: whether B sorts before A.
    auto out_of_order = [&](const shard_record &a, const shard_record &b) {
        if (runs_ordered && a.number != SHARD_NO_NUMBER && b.number != SHARD_NO_NUMBER) {
            if (a.run != b.run)
                return false;  // b's path sorts after a's
            if (a.number != b.number)
                return b.number < a.number;
        }
        return before(b, a);
    };
    shard_output output(out, bytes.size(), sorted.size());
    // Group by group: checked, sorted if need be, and written while its
    // records are in the cache.
    size_t from = 0;
    for (uint32_t g : order) {
        size_t to = t.groups[g].start;
        for (size_t i = from + 1; i < to; ++i) {
            if (out_of_order(sorted[i - 1], sorted[i])) {
                std::stable_sort(sorted.begin() + static_cast<ptrdiff_t>(from),
                                 sorted.begin() + static_cast<ptrdiff_t>(to), before);
                break;
            }
        }
        for (size_t i = from; i < to; ++i)
            output.append(data + sorted[i].offset, sorted[i].length, sorted[i].meta);
        if (stop)
            return false;
        from = to;
    }
    output.finish();
    unlink(in.c_str());
    return true;
}
