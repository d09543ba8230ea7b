// Writing a sorted output: records coded into chunks that end where their
// heads say, each compressed and listed; chunks of another output taken
// whole (their ranks coded anew where a remap moves them).
#include "korvex/store/sorted.h"
#include "korvex/store/sorted_coding.h"

#include "parser/kinds.h"

#include "korvex/store/order.h"
#include "korvex/sys/diag.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

using namespace sorted_coding;

sorted_writer::~sorted_writer()
{
    if (fd >= 0)
        close(fd);
}

void sorted_begin(sorted_writer &w, const std::string &path, size_t average, const sorted_paths &paths)
{
    w.path = path;
    w.average = average;
    w.per_byte = (uint64_t{1} << 34) / (3 * static_cast<uint64_t>(average));
    w.paths = &paths;
    w.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (w.fd < 0)
        diag_die("cannot write '%s': %s", diag_name(path).c_str(), std::strerror(errno));
}

// Whether a chunk whose heads have SIZE bytes ends before a record of head
// HEAD. Past a quarter of the average, a record ends it with a chance
// proportional to its head's length, so that chunks average the average
// whatever their records.
static bool sorted_ends_before(const sorted_writer &w, size_t size, std::string_view head)
{
    if (size == 0)
        return false;
    if (size + head.size() > w.average * 8)
        return true;
    if (size < w.average / 4)
        return false;
    return (record_hash(head) >> 32) < w.per_byte * head.size();
}

static void sorted_write(sorted_writer &w, std::string_view bytes)
{
    if (!io_write_all(w.fd, bytes.data(), bytes.size()))
        diag_die("cannot write '%s': %s", diag_name(w.path).c_str(), std::strerror(errno));
    w.written += bytes.size();
}

// Lists a chunk of FRAME bytes just written.
static void sorted_list(sorted_writer &w, size_t frame, uint32_t records, size_t heads, std::string_view first,
                        uint32_t rank_bound)
{
    put_le<uint64_t>(w.entries, w.written - frame);
    put_le<uint32_t>(w.entries, static_cast<uint32_t>(frame));
    put_le<uint32_t>(w.entries, records);
    put_le<uint32_t>(w.entries, static_cast<uint32_t>(heads));
    put_le<uint32_t>(w.entries, static_cast<uint32_t>(w.heads.size()));
    put_le<uint32_t>(w.entries, static_cast<uint32_t>(first.size()));
    put_le<uint32_t>(w.entries, rank_bound);
    w.heads.append(first);
    ++w.chunks;
    w.records += records;
}

// Ends the current chunk: compressed and written.
static void sorted_close_chunk(sorted_writer &w)
{
    if (w.chunk_records == 0)
        return;
    std::string frame(ZSTD_compressBound(w.plain.size()), '\0');
    size_t n = ZSTD_compress2(zstd.c, frame.data(), frame.size(), w.plain.data(), w.plain.size());
    if (ZSTD_isError(n))
        diag_die("cannot compress '%s': %s", diag_name(w.path).c_str(), ZSTD_getErrorName(n));
    sorted_write(w, std::string_view(frame).substr(0, n));
    sorted_list(w, n, w.chunk_records, w.size, w.first, w.rank_bound);
    w.plain.clear();
    w.size = 0;
    w.chunk_records = 0;
    w.rank_bound = 0;
}

// Codes one record into the current chunk.
static void sorted_code(sorted_writer &w, const sorted_entry &e)
{
    auto flags = static_cast<uint8_t>(e.meta.kind & KIND_BITS);
    if (e.meta.flags & RECORD_RAW) {
        w.plain += static_cast<char>(flags | FLAG_RAW);
        put_varint(w.plain, e.meta.rank);
        put_varint(w.plain, e.text.size());
        w.plain.append(e.text);
    } else {
        bool own = e.meta.flags & RECORD_OWN_IMAGE;
        w.plain += static_cast<char>(flags | (own ? FLAG_OWN : 0));
        size_t shared = 0;
        while (shared < w.last_name.size() && shared < e.name.size() && w.last_name[shared] == e.name[shared])
            ++shared;
        put_varint(w.plain, shared);
        put_varint(w.plain, e.name.size() - shared);
        w.plain.append(e.name.substr(shared));
        put_varint(w.plain, zigzag(static_cast<int64_t>(e.meta.rank) - static_cast<int64_t>(w.last_rank)));
        put_varint(w.plain, zigzag(e.line - w.last_line));
        if (own) {
            put_varint(w.plain, e.text.size());
            w.plain.append(e.text);
        }
        w.last_name.assign(e.name);
        w.last_rank = e.meta.rank;
        w.last_line = e.line;
    }
    w.rank_bound = std::max(w.rank_bound, e.meta.rank + 1);
}

// Whether the writer's remap keeps every rank below BOUND as it is (the
// ranks a remap moves begin at one rank, found once).
static bool sorted_ranks_stay(sorted_writer &w, uint32_t bound)
{
    const std::vector<uint32_t> *remap = w.held_remap;
    if (!remap)
        return true;
    if (w.remap_seen != remap) {
        w.remap_seen = remap;
        w.remap_stay = 0;
        while (w.remap_stay < remap->size() &&
               ((*remap)[w.remap_stay] == w.remap_stay || (*remap)[w.remap_stay] == UINT32_MAX))
            ++w.remap_stay;
    }
    return bound <= w.remap_stay;
}

// Writes the chunk held whole: its frame as it is, or coded anew when its
// ranks change.
static void sorted_put_held(sorted_writer &w)
{
    sorted_file &old = *w.held;
    size_t n = w.held_chunk;
    const char *e = entry_at(old.list.data(), n);
    w.held = nullptr;
    if (sorted_ranks_stay(w, sorted_rank_bound(old, n))) {
        std::string_view frame = old.data.bytes().substr(get_le<uint64_t>(e), get_le<uint32_t>(e + 8));
        sorted_write(w, frame);
        sorted_list(w, frame.size(), get_le<uint32_t>(e + 12), get_le<uint32_t>(e + 16), sorted_first(old, n),
                    sorted_rank_bound(old, n));
        return;
    }
    w.first.assign(sorted_first(old, n));
    w.size = get_le<uint32_t>(e + 16);
    w.last_name.clear();
    w.last_rank = 0;
    w.last_line = 0;
    w.held_buf.decoded = SIZE_MAX;
    for (sorted_entry entry : sorted_chunk_into(old, n, w.held_buf)) {
        entry.meta.rank = (*w.held_remap)[entry.meta.rank];
        sorted_code(w, entry);
        ++w.chunk_records;
    }
    sorted_close_chunk(w);
}

// The held chunk becomes the start of the current one, its records decoded.
static void sorted_unhold(sorted_writer &w)
{
    sorted_file &old = *w.held;
    size_t n = w.held_chunk;
    const std::vector<uint32_t> *remap = w.held_remap;
    w.held = nullptr;
    w.first.assign(sorted_first(old, n));
    w.size = get_le<uint32_t>(entry_at(old.list.data(), n) + 16);
    w.last_name.clear();
    w.last_rank = 0;
    w.last_line = 0;
    w.held_buf.decoded = SIZE_MAX;
    for (sorted_entry entry : sorted_chunk_into(old, n, w.held_buf)) {
        if (remap)
            entry.meta.rank = (*remap)[entry.meta.rank];
        sorted_code(w, entry);
        ++w.chunk_records;
    }
}

static size_t sorted_current_size(const sorted_writer &w)
{
    return w.held ? get_le<uint32_t>(entry_at(w.held->list.data(), w.held_chunk) + 16) : w.size;
}

// A record of head HEAD comes: the current (or held) chunk ends before it,
// or takes it.
static void sorted_place(sorted_writer &w, std::string_view head)
{
    if (sorted_ends_before(w, sorted_current_size(w), head)) {
        if (w.held)
            sorted_put_held(w);
        else
            sorted_close_chunk(w);
    } else if (w.held) {
        sorted_unhold(w);
    }
    if (w.chunk_records == 0) {
        w.first.assign(head);
        w.last_name.clear();
        w.last_rank = 0;
        w.last_line = 0;
    }
    w.size += head.size();
}

void sorted_add_entry(sorted_writer &w, const sorted_entry &entry)
{
    w.head.clear();
    sorted_head(w.head, entry, *w.paths);
    sorted_place(w, w.head);
    sorted_code(w, entry);
    ++w.chunk_records;
}

sorted_entry sorted_parts(std::string_view line, const record_meta &meta, const sorted_paths &paths,
                          std::string &head)
{
    sorted_entry e;
    e.meta = meta;
    e.name = record_name(line);
    e.line = record_number(line);
    head.clear();
    if (!(meta.flags & RECORD_RAW) && e.line >= 0)
        record_head(head, e.name, e.line, paths[meta.rank]);
    if ((meta.flags & RECORD_RAW) || e.line < 0 || !line.starts_with(head)) {
        // Not the parser's format of its parts: kept whole.
        e.meta.flags = RECORD_RAW;
        e.text = line;
        head.assign(line);
    } else if (meta.flags & RECORD_OWN_IMAGE) {
        e.text = line.substr(head.size());
    }
    return e;
}

void sorted_add(sorted_writer &w, std::string_view line, const record_meta &meta)
{
    sorted_entry e = sorted_parts(line, meta, *w.paths, w.head);
    sorted_place(w, w.head);
    sorted_code(w, e);
    ++w.chunk_records;
}

void sorted_take(sorted_writer &w, sorted_file &old, size_t n, const std::vector<uint32_t> *remap)
{
    std::string_view first = sorted_first(old, n);
    if (sorted_current_size(w) > 0 && !sorted_ends_before(w, sorted_current_size(w), first)) {
        // The chunk does not stay whole: its records go in one by one, since
        // the chunk they join may end among them. The chunk held (perhaps of
        // OLD) is settled first, before OLD's chunk N is decoded.
        sorted_place(w, first);
        w.size -= first.size();
        for (sorted_entry entry : sorted_chunk(old, n)) {
            if (remap)
                entry.meta.rank = (*remap)[entry.meta.rank];
            sorted_add_entry(w, entry);
        }
        return;
    }
    if (w.held)
        sorted_put_held(w);
    else
        sorted_close_chunk(w);
    w.held = &old;
    w.held_chunk = n;
    w.held_remap = remap;
}

void sorted_end(sorted_writer &w)
{
    if (w.held)
        sorted_put_held(w);
    else
        sorted_close_chunk(w);
    std::string list(SORTED_MAGIC, sizeof SORTED_MAGIC);
    put_le<uint64_t>(list, w.chunks);
    put_le<uint64_t>(list, static_cast<uint64_t>(w.records));
    list += w.entries;
    list += w.heads;
    w.digest = sorted_digest(list);
    int was = w.fd;
    w.fd = -1;
    if (close(was) != 0)
        diag_die("cannot write '%s': %s", diag_name(w.path).c_str(), std::strerror(errno));
    if (!io_write_file(w.path + ".list", list))
        diag_die("cannot write '%s.list': %s", diag_name(w.path).c_str(), std::strerror(errno));
}
