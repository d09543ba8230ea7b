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
// whose slots hold a group's number + 1 and, above, its key's hash. A
// thread keeps its table from shard to shard: the memory of the last one is
// ready for the next, with no fresh pages to fault in and clear.
struct shard_table {
    std::vector<shard_entry> records;
    std::vector<shard_group> groups;
    std::vector<uint32_t> group_of;  // of each record
    std::vector<uint64_t> slots;
    size_t mask = 0;
    // While each run's path sorts after the one before (the parser takes
    // the files in the order of their paths), records of one name order by
    // run and line number, known without a look at them.
    bool runs_ordered = true;

    void clear()
    {
        records.clear();
        groups.clear();
        group_of.clear();
        slots.assign(size_t{1} << 16, 0);
        mask = slots.size() - 1;
        runs_ordered = true;
    }
};

thread_local shard_table shard_scratch;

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

// Whether IMAGE is line NUMBER of FILE as the line store keeps it.
static bool shard_is_line(const shard_source &file, long number, std::string_view image)
{
    if (number < 1)
        return false;
    auto n = static_cast<size_t>(number);
    if (file.lines)
        return n <= file.lines->size() && (*file.lines)[n - 1] == image;
    return file.line_hashes && n <= file.line_hashes->size() && (*file.line_hashes)[n - 1] == record_hash(image);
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
    if (!shard_is_line(file, number, image))
        meta.flags = RECORD_OWN_IMAGE;
    return meta;
}

// Every record of BYTES into T, the records of each file of FILES after
// those of the one before, as many as the parser counted.
static void shard_read(shard_table &t, const shard_bytes &bytes, const std::vector<shard_source> &files, bool kinds,
                       std::string &made)
{
    const char *data = bytes.data();
    if (kinds) {
        made.reserve(bytes.size());
        io_huge(made.data(), made.capacity());
    }
    // The parser counted them: the tables grow once.
    long long count = 0;
    for (const shard_source &source : files)
        count += source.records;
    t.records.reserve(static_cast<size_t>(count));
    t.group_of.reserve(static_cast<size_t>(count));
    io_huge(t.records.data(), t.records.capacity() * sizeof(shard_entry));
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
        record_meta meta = shard_meta(line, files[f], kinds, made, head);
        const char *base = kinds ? made.data() : data;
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
static std::vector<uint32_t> shard_place(shard_table &t, std::vector<shard_entry> &sorted)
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
    io_huge(sorted.data(), sorted.capacity() * sizeof(shard_entry));
    sorted.resize(t.records.size());
    for (size_t r = 0; r < t.records.size(); ++r)
        sorted[t.groups[t.group_of[r]].start++] = t.records[r];
    return order;
}

// The sorted shard M into the file OUT, a block at a time.
static void shard_write_file(const std::string &out, const shard_memory &m)
{
    auto fail = [&] { diag_die("cannot write '%s': %s", diag_name(out).c_str(), std::strerror(errno)); };
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail();
    shard_file_form(m, 1 << 20, [&](std::string &part) {
        if (!io_write_all(fd, part.data(), part.size()))
            fail();
    });
    if (close(fd) != 0)
        fail();
}

bool shard_sort(const std::string &in, const std::string &out, const std::vector<shard_source> &files, bool kinds,
                const std::atomic<bool> &stop)
{
    auto memory = std::make_shared<shard_memory>();
    memory->input = shard_open(in, true);
    shard_table &t = shard_scratch;
    t.clear();
    shard_read(t, memory->input, files, kinds, memory->made);
    if (kinds)
        memory->input = shard_bytes();  // the records made over hold every line
    memory->base = kinds ? memory->made.data() : memory->input.data();
    memory->lines = kinds ? memory->made.size() : memory->input.size();  // every byte is a record's
    const char *data = memory->base;
    if (stop)
        return false;
    std::vector<shard_entry> &sorted = memory->entries;
    std::vector<uint32_t> order = shard_place(t, sorted);
    bool runs_ordered = t.runs_ordered;

    auto before = [&](const shard_entry &a, const shard_entry &b) {
        return record_compare_keys(a.keyed(data), b.keyed(data)) < 0;
    };
    // Of two records of one name in the order read: whether B sorts before A.
    auto out_of_order = [&](const shard_entry &a, const shard_entry &b) {
        if (runs_ordered && a.number != SHARD_NO_NUMBER && b.number != SHARD_NO_NUMBER) {
            if (a.run != b.run)
                return false;  // b's path sorts after a's
            if (a.number != b.number)
                return b.number < a.number;
        }
        return before(b, a);
    };
    // Group by group: checked, and sorted if need be, while its records are
    // in the cache.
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
        if (stop)
            return false;
        from = to;
    }
    // Kept in memory, split into keys for the merge, while the budget
    // holds it; else in the file.
    size_t reserved = memory->held_bytes();
    if (shard_reserve(reserved)) {
        shard_keep(out, std::move(memory), reserved);
    } else {
        shard_write_file(out, *memory);
    }
    unlink(in.c_str());
    return true;
}
