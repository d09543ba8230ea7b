#include "korvex/shard.h"

#include "korvex/diag.h"
#include "korvex/record.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file's bytes: mapped, or read (when its last line lacks its newline,
// which is then added).
struct shard_bytes {
    size_t size = 0;
    void *map = nullptr;
    size_t map_size = 0;
    std::string copy;
    std::shared_ptr<const std::string> held;  // a sorted shard kept in memory
    const char *data() const
    {
        return held ? held->data() : map ? static_cast<const char *>(map) : copy.data();
    }
};

// A record of a shard: where it is, its length with the newline, and the
// length of its first key (the newline may be part of it).
struct shard_record {
    uint64_t offset;
    uint32_t length;
    uint32_t first, second, third;  // see record_keyed
    uint32_t run;                   // the run of records of one path that holds it, counted in the order read
    uint32_t number;                // its line number, if plain digits (else SHARD_NO_NUMBER)
};

constexpr uint32_t SHARD_NO_NUMBER = UINT32_MAX;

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

}  // namespace

static void shard_write_all(int fd, const char *data, size_t size, const std::string &path);

// Sorted shards kept in memory instead of files, by the path the file would
// have had, while the bytes they hold stay within the budget.
static std::mutex shard_held_mutex;
static std::unordered_map<std::string, std::shared_ptr<const std::string>> shard_held;
static size_t shard_held_bytes = 0;
static size_t shard_memory_budget = 0;

void shard_set_memory(size_t bytes)
{
    std::lock_guard<std::mutex> lock(shard_held_mutex);
    shard_memory_budget = bytes;
}

// Takes room for SIZE bytes in the budget; false when they do not fit.
static bool shard_reserve(size_t size)
{
    std::lock_guard<std::mutex> lock(shard_held_mutex);
    if (shard_held_bytes + size > shard_memory_budget)
        return false;
    shard_held_bytes += size;
    return true;
}

static std::shared_ptr<const std::string> shard_find(const std::string &path)
{
    std::lock_guard<std::mutex> lock(shard_held_mutex);
    auto it = shard_held.find(path);
    return it == shard_held.end() ? nullptr : it->second;
}

size_t shard_size(const std::string &path)
{
    if (auto held = shard_find(path))
        return held->size();
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

bool shard_move(const std::string &path, const std::string &to)
{
    std::shared_ptr<const std::string> held = shard_find(path);
    if (!held)
        return rename(path.c_str(), to.c_str()) == 0;
    int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    shard_write_all(fd, held->data(), held->size(), to);
    if (close(fd) != 0)
        return false;
    shard_remove(path);
    return true;
}

void shard_remove(const std::string &path)
{
    std::lock_guard<std::mutex> lock(shard_held_mutex);
    auto it = shard_held.find(path);
    if (it == shard_held.end()) {
        unlink(path.c_str());
        return;
    }
    shard_held_bytes -= it->second->size();
    shard_held.erase(it);
}

// POPULATE maps every page at once: for a shard, sorted whole; not for the
// inputs of a merge, together as large as the sorted file, whose pages come
// as it reads them front to back.
static shard_bytes shard_open(const std::string &path, bool populate)
{
    shard_bytes b;
    if ((b.held = shard_find(path))) {
        b.size = b.held->size();
        return b;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        diag_die("cannot read '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    b.size = static_cast<size_t>(st.st_size);
    if (b.size > 0) {
        b.map = mmap(nullptr, b.size, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
        if (b.map == MAP_FAILED)
            diag_die("cannot map '%s': %s", diag_name(path).c_str(), std::strerror(errno));
        b.map_size = b.size;
        madvise(b.map, b.size, MADV_SEQUENTIAL);
        if (b.data()[b.size - 1] != '\n') {
            b.copy.assign(b.data(), b.size);
            b.copy += '\n';
            munmap(b.map, b.map_size);
            b.map = nullptr;
            b.size = b.copy.size();
        }
    }
    close(fd);
    return b;
}

static void shard_close(shard_bytes &b)
{
    if (b.map)
        munmap(b.map, b.map_size);
    b = shard_bytes{};
}

namespace {
// Unmaps files on every way out.
struct shard_closer {
    std::vector<shard_bytes> &files;
    ~shard_closer()
    {
        for (shard_bytes &b : files)
            shard_close(b);
    }
};
}  // namespace

static uint64_t shard_prefix(std::string_view key, size_t from)
{
    uint64_t w = 0;
    if (key.size() > from)
        std::memcpy(&w, key.data() + from, std::min<size_t>(8, key.size() - from));
    return __builtin_bswap64(w);
}

static void shard_write_all(int fd, const char *data, size_t size, const std::string &path)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            diag_die("cannot write '%s': %s", diag_name(path).c_str(), std::strerror(errno));
        data += n;
        size -= static_cast<size_t>(n);
    }
}

bool shard_sort(const std::string &in, const std::string &out, const std::atomic<bool> &stop,
                std::vector<std::pair<std::string, long long>> *paths)
{
    std::vector<shard_bytes> open_files{shard_open(in, true)};
    shard_closer closer{open_files};
    const shard_bytes &bytes = open_files[0];
    const char *data = bytes.data();

    // The records, and their first keys gathered into groups by a hash
    // table (slots hold a group's number + 1 and, above, its key's hash).
    std::vector<shard_record> records;
    std::vector<shard_group> groups;
    std::vector<uint64_t> slots(size_t{1} << 16, 0);
    size_t mask = slots.size() - 1;
    std::vector<uint32_t> group_of;
    // The paths of the runs: while each sorts after the one before (the
    // parser takes the files in the order of their paths), records of one
    // name order by run and line number, known without a look at them.
    uint32_t run = 0;
    std::string_view run_path;
    bool runs_ordered = true;
    for (size_t at = 0; at < bytes.size;) {
        const char *nl = static_cast<const char *>(std::memchr(data + at, '\n', bytes.size - at));
        size_t end = static_cast<size_t>(nl - data) + 1;
        std::string_view line(data + at, end - at - 1);
        if (end - at > UINT32_MAX)
            diag_die("a record of %zu bytes is too long to sort", end - at);
        record_keyed keys = record_keys(line);
        std::string_view key(data + at, keys.first);
        // The third key, with its blanks, as record_compare sees it.
        std::string_view third(data + at + keys.second, std::max(keys.second, keys.third) - keys.second);
        if (records.empty() || third != run_path) {
            if (!records.empty()) {
                ++run;
                runs_ordered = runs_ordered && run_path < third;
            }
            run_path = third;
            if (paths)
                paths->emplace_back(record_keyed_path(keys), 1);
        } else if (paths) {
            ++paths->back().second;
        }
        uint32_t number = SHARD_NO_NUMBER;
        {
            size_t i = keys.first, to = std::min(keys.second, line.size());
            while (i < to && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            if (i < to && to - i <= 9) {
                uint32_t n = 0;
                size_t j = i;
                for (; j < to && line[j] >= '0' && line[j] <= '9'; ++j)
                    n = n * 10 + static_cast<uint32_t>(line[j] - '0');
                if (j == to)
                    number = n;
            }
        }
        records.push_back({at, static_cast<uint32_t>(end - at), static_cast<uint32_t>(keys.first),
                           static_cast<uint32_t>(keys.second), static_cast<uint32_t>(keys.third), run, number});
        uint64_t hash = record_hash(key);
        uint64_t tag = hash & 0xffffffff00000000ULL;
        uint64_t prefix = shard_prefix(key, 0), second = shard_prefix(key, 8);
        size_t h = hash & mask;
        for (;;) {
            uint64_t slot = slots[h];
            if (slot == 0) {
                groups.push_back({key, hash, prefix, second, 1, 0});
                group_of.push_back(static_cast<uint32_t>(groups.size() - 1));
                slots[h] = tag | groups.size();
                if (groups.size() * 2 > slots.size()) {
                    // Twice the slots, every group placed again.
                    slots.assign(slots.size() * 2, 0);
                    mask = slots.size() - 1;
                    for (size_t i = 0; i < groups.size(); ++i) {
                        size_t s = groups[i].hash & mask;
                        while (slots[s] != 0)
                            s = (s + 1) & mask;
                        slots[s] = (groups[i].hash & 0xffffffff00000000ULL) | (i + 1);
                    }
                }
                break;
            }
            uint32_t g = static_cast<uint32_t>(slot);
            if ((slot & 0xffffffff00000000ULL) == tag) {
                shard_group &group = groups[g - 1];
                if (group.prefix == prefix && group.second == second && group.key.size() == key.size() &&
                    (key.size() <= 16 || group.key == key)) {
                    ++group.count;
                    group_of.push_back(g - 1);
                    break;
                }
            }
            h = (h + 1) & mask;
        }
        at = end;
    }
    if (stop)
        return false;

    // The groups in the order of their keys, each record placed in its
    // group in the parser's order: then only records of one key can be out
    // of order, and they mostly are not (a file's records come in order of
    // lines, the files in order of paths).
    std::vector<uint32_t> order(groups.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const shard_group &ga = groups[a], &gb = groups[b];
        if (ga.prefix != gb.prefix)
            return ga.prefix < gb.prefix;
        if (ga.second != gb.second)
            return ga.second < gb.second;
        return ga.key < gb.key;
    });
    uint32_t start = 0;
    for (uint32_t g : order) {
        groups[g].start = start;
        start += groups[g].count;
    }
    std::vector<shard_record> sorted(records.size());
    for (size_t r = 0; r < records.size(); ++r)
        sorted[groups[group_of[r]].start++] = records[r];
    std::vector<shard_record>().swap(records);
    std::vector<uint32_t>().swap(group_of);
    auto keyed = [&](const shard_record &r) {
        return record_keyed{std::string_view(data + r.offset, r.length - 1), r.first, r.second, r.third};
    };
    auto before = [&](const shard_record &a, const shard_record &b) {
        return record_compare_keys(keyed(a), keyed(b)) < 0;
    };
    // Of two records of one name in the order read: whether B sorts
    // before A.
    auto out_of_order = [&](const shard_record &a, const shard_record &b) {
        if (runs_ordered && a.number != SHARD_NO_NUMBER && b.number != SHARD_NO_NUMBER) {
            if (a.run != b.run)
                return false;  // b's path sorts after a's
            if (a.number != b.number)
                return b.number < a.number;
        }
        return before(b, a);
    };
    // In memory when it fits the budget: the merge reads it there, and it
    // never goes through the file system.
    bool keep = shard_reserve(bytes.size);
    int fd = keep ? -1 : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (!keep && fd < 0)
        diag_die("cannot write '%s': %s", diag_name(out).c_str(), std::strerror(errno));
    constexpr size_t BLOCK = 1 << 20;
    auto kept = std::make_shared<std::string>();
    std::string written;
    std::string &buf = keep ? *kept : written;
    buf.reserve(keep ? bytes.size : BLOCK + 4096);
    // Group by group: checked, sorted if need be, and written while its
    // records are in the cache.
    size_t from = 0;
    for (uint32_t g : order) {
        size_t to = groups[g].start;  // moved to the group's end above
        for (size_t i = from + 1; i < to; ++i) {
            if (out_of_order(sorted[i - 1], sorted[i])) {
                std::stable_sort(sorted.begin() + static_cast<ptrdiff_t>(from),
                                 sorted.begin() + static_cast<ptrdiff_t>(to), before);
                break;
            }
        }
        for (size_t i = from; i < to; ++i)
            buf.append(data + sorted[i].offset, sorted[i].length);
        if (stop) {
            if (keep) {
                std::lock_guard<std::mutex> lock(shard_held_mutex);
                shard_held_bytes -= bytes.size;
            } else {
                close(fd);
            }
            return false;
        }
        if (!keep && buf.size() >= BLOCK) {
            shard_write_all(fd, buf.data(), buf.size(), out);
            buf.clear();
        }
        from = to;
    }
    if (keep) {
        // The room taken was the shard's size; a last line given its
        // newline makes the sorted bytes one more.
        std::lock_guard<std::mutex> lock(shard_held_mutex);
        shard_held_bytes += buf.size() - bytes.size;
        shard_held[out] = std::move(kept);
    } else {
        shard_write_all(fd, buf.data(), buf.size(), out);
        if (close(fd) != 0)
            diag_die("cannot write '%s': %s", diag_name(out).c_str(), std::strerror(errno));
    }
    unlink(in.c_str());
    return true;
}

namespace {

struct shard_cursor {
    const char *p, *end;
    record_keyed record;  // the current record, without its newline
    bool next()
    {
        if (p >= end)
            return false;
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        record = record_keys(std::string_view(p, static_cast<size_t>(nl - p)));
        p = nl + 1;
        return true;
    }
};

}  // namespace

bool shard_merge(const std::vector<std::string> &files, const std::function<void(const record_keyed &)> &each,
                 const std::atomic<bool> &stop, const std::string *from, const std::string *to)
{
    std::vector<shard_bytes> inputs;
    shard_closer closer{inputs};
    inputs.reserve(files.size());
    std::vector<shard_cursor> cursors;
    for (const std::string &f : files) {
        inputs.push_back(shard_open(f, false));
        const char *data = inputs.back().data();
        size_t size = inputs.back().size;
        size_t begin = from ? record_lower_bound_line(data, size, *from) : 0;
        size_t end = to ? record_lower_bound_line(data, size, *to) : size;
        cursors.push_back({data + begin, data + std::max(begin, end), {}});
    }
    // A heap of the inputs by their current records (the earlier input
    // first among equal ones). The input on top gives records as long as
    // they do not sort after the runner-up's: runs of one name and of
    // neighbouring paths come from one shard.
    auto after = [&](size_t a, size_t b) {
        int c = record_compare_keys(cursors[a].record, cursors[b].record);
        return c != 0 ? c > 0 : a > b;
    };
    std::vector<size_t> heap;
    for (size_t i = 0; i < cursors.size(); ++i)
        if (cursors[i].next())
            heap.push_back(i);
    std::make_heap(heap.begin(), heap.end(), after);
    size_t count = 0;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), after);
        size_t top = heap.back();
        heap.pop_back();
        shard_cursor &c = cursors[top];
        bool more = true;
        do {
            each(c.record);
            if ((++count & 0xffff) == 0 && stop)
                return false;
            more = c.next();
        } while (more && (heap.empty() || !after(top, heap.front())));
        if (more) {
            heap.push_back(top);
            std::push_heap(heap.begin(), heap.end(), after);
        }
    }
    return true;
}

std::vector<std::string> shard_cuts(const std::vector<std::string> &files, size_t parts)
{
    // Records at even steps through each file, each standing for the bytes
    // of its step; the cuts are the samples where the bytes before them
    // reach each part's share.
    constexpr size_t STEPS = 256;
    std::vector<shard_bytes> inputs;
    shard_closer closer{inputs};
    std::vector<std::pair<std::string, size_t>> samples;
    size_t total = 0;
    for (const std::string &f : files) {
        inputs.push_back(shard_open(f, false));
        const shard_bytes &b = inputs.back();
        total += b.size;
        size_t step = std::max<size_t>(1, b.size / STEPS);
        for (size_t at = 0; at < b.size; at += step) {
            const char *data = b.data();
            size_t start = at;
            while (start > 0 && data[start - 1] != '\n')
                --start;
            const char *nl = static_cast<const char *>(std::memchr(data + start, '\n', b.size - start));
            samples.emplace_back(std::string(data + start, static_cast<size_t>(nl - (data + start))),
                                 std::min(step, b.size - at));
        }
    }
    std::sort(samples.begin(), samples.end(), [](const auto &a, const auto &b) {
        return record_compare(a.first, b.first) < 0;
    });
    std::vector<std::string> cuts;
    size_t before = 0;
    for (const auto &[record, bytes] : samples) {
        if (cuts.size() + 1 >= parts)
            break;
        if (before >= total / parts * (cuts.size() + 1) &&
            (cuts.empty() ? before > 0 : record_compare(cuts.back(), record) < 0))
            cuts.push_back(record);
        before += bytes;
    }
    return cuts;
}
