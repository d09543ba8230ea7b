#include "korvex/store/sorted.h"

#include "parser/kinds.h"

#include "korvex/store/order.h"
#include "korvex/sys/diag.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

namespace {

constexpr char SORTED_MAGIC[8] = {'K', 'X', 'S', 'O', 'R', 'T', '0', '1'};
constexpr size_t SORTED_HEADER = 24, SORTED_ENTRY = 32;
constexpr int SORTED_LEVEL = 3;
constexpr uint8_t FLAG_OWN = 0x20, FLAG_RAW = 0x40, KIND_BITS = 0x1f;

void put_varint(std::string &out, uint64_t v)
{
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7f) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

uint64_t zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
int64_t unzigzag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

template <class T>
void put_le(std::string &out, T v)
{
    for (size_t i = 0; i < sizeof v; ++i)
        out += static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xff);
}

template <class T>
T get_le(const char *p)
{
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return static_cast<T>(v);
}

// Reads the coded chunk from AT on; false past its end or on a number
// that does not fit.
struct sorted_reader {
    const char *at, *end;
    bool get(uint64_t &v)
    {
        v = 0;
        for (int shift = 0; at < end && shift < 64; shift += 7) {
            auto b = static_cast<unsigned char>(*at++);
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (b < 0x80)
                return true;
        }
        return false;
    }
    bool bytes(std::string_view &out)
    {
        uint64_t n;
        if (!get(n) || n > static_cast<uint64_t>(end - at))
            return false;
        out = std::string_view(at, n);
        at += n;
        return true;
    }
};

// A context of each kind a thread; chunks carry a checksum of their bytes.
struct zstd_contexts {
    ZSTD_CCtx *c = ZSTD_createCCtx();
    ZSTD_DCtx *d = ZSTD_createDCtx();
    zstd_contexts()
    {
        ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, SORTED_LEVEL);
        ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    }
    ~zstd_contexts()
    {
        ZSTD_freeCCtx(c);
        ZSTD_freeDCtx(d);
    }
};

thread_local zstd_contexts zstd;

}  // namespace

[[noreturn]] static void sorted_damaged(const std::string &path)
{
    diag_die("'%s' is damaged: make the index again with 'korvex index'", diag_name(path).c_str());
}

uint64_t sorted_digest(std::string_view list) { return record_hash(list) | 1; }

static const char *sorted_entry_at(const sorted_file &f, size_t n)
{
    return f.list.data() + SORTED_HEADER + n * SORTED_ENTRY;
}

size_t sorted_chunk_records(const sorted_file &f, size_t n) { return get_le<uint32_t>(sorted_entry_at(f, n) + 12); }

std::string_view sorted_first(const sorted_file &f, size_t n)
{
    const char *e = sorted_entry_at(f, n);
    size_t heads = SORTED_HEADER + f.chunks * SORTED_ENTRY;
    return f.list.bytes().substr(heads + get_le<uint32_t>(e + 20), get_le<uint32_t>(e + 24));
}

uint32_t sorted_rank_bound(const sorted_file &f, size_t n) { return get_le<uint32_t>(sorted_entry_at(f, n) + 28); }

// Whether the list holds together: its header, its entries within the
// data and the heads, in order.
static bool sorted_list_sound(const sorted_file &f)
{
    std::string_view list = f.list.bytes();
    if (list.size() < SORTED_HEADER || std::memcmp(list.data(), SORTED_MAGIC, 8) != 0)
        return false;
    uint64_t chunks = get_le<uint64_t>(list.data() + 8);
    if (chunks > (list.size() - SORTED_HEADER) / SORTED_ENTRY)
        return false;
    size_t heads = SORTED_HEADER + chunks * SORTED_ENTRY;
    uint64_t offset = 0;
    for (size_t n = 0; n < chunks; ++n) {
        const char *e = list.data() + SORTED_HEADER + n * SORTED_ENTRY;
        if (get_le<uint64_t>(e) != offset || get_le<uint32_t>(e + 8) == 0)
            return false;
        offset += get_le<uint32_t>(e + 8);
        if (uint64_t{get_le<uint32_t>(e + 20)} + get_le<uint32_t>(e + 24) > list.size() - heads)
            return false;
    }
    return offset == f.data.size();
}

sorted_file sorted_open(const std::string &path, uint64_t digest)
{
    sorted_file f;
    f.path = path;
    std::string list_path = path + ".list";
    if (!io_map_file(list_path, f.list, IO_MAP_MISSING_OK))
        diag_die("cannot read '%s': %s", diag_name(list_path).c_str(), std::strerror(errno));
    if (!f.list.present())
        return f;
    if (!io_map_file(path, f.data))
        diag_die("cannot read '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    if (digest && sorted_digest(f.list.bytes()) != digest)
        sorted_damaged(list_path);
    f.present = true;
    if (!sorted_list_sound(f))
        sorted_damaged(list_path);
    f.chunks = get_le<uint64_t>(f.list.data() + 8);
    f.records = get_le<int64_t>(f.list.data() + 16);
    return f;
}

// The records coded in F's PLAIN into its entries; false when they are not.
static bool sorted_decode(sorted_chunk_buf &f, size_t expected)
{
    f.entries.clear();
    f.names.clear();
    sorted_reader r{f.plain.data(), f.plain.data() + f.plain.size()};
    std::vector<std::pair<size_t, size_t>> name_at;  // in names, made views once it stops growing
    uint32_t rank = 0;
    long line = 0;
    size_t last = 0, last_size = 0;
    while (r.at < r.end) {
        sorted_entry e;
        auto flags = static_cast<uint8_t>(*r.at++);
        e.meta.kind = flags & KIND_BITS;
        if (e.meta.kind >= KIND_COUNT || (flags & 0x80))
            return false;  // no kind or flag of this format
        uint64_t v = 0, shared = 0;
        std::string_view rest;
        if (flags & FLAG_RAW) {
            if (!r.get(v) || !r.bytes(e.text))
                return false;
            e.meta.rank = static_cast<uint32_t>(v);
            e.meta.flags = RECORD_RAW;
            name_at.emplace_back(0, 0);
        } else {
            if (!r.get(shared) || shared > last_size || !r.bytes(rest) || !r.get(v))
                return false;
            size_t at = f.names.size();
            if (f.names.capacity() < at + shared + rest.size())
                f.names.reserve(2 * (at + shared + rest.size()));  // the shared bytes are copied from within
            f.names.append(f.names.data() + last, shared).append(rest);
            last = at;
            last_size = f.names.size() - at;
            name_at.emplace_back(at, last_size);
            rank = static_cast<uint32_t>(rank + unzigzag(v));
            if (!r.get(v))
                return false;
            line += unzigzag(v);
            e.meta.rank = rank;
            e.line = line;
            if ((flags & FLAG_OWN) && !r.bytes(e.text))
                return false;
            e.meta.flags = (flags & FLAG_OWN) ? RECORD_OWN_IMAGE : 0;
        }
        f.entries.push_back(e);
    }
    for (size_t i = 0; i < f.entries.size(); ++i)
        if (!(f.entries[i].meta.flags & RECORD_RAW))
            f.entries[i].name = std::string_view(f.names).substr(name_at[i].first, name_at[i].second);
        else {
            f.entries[i].name = record_name(f.entries[i].text);
            f.entries[i].line = record_number(f.entries[i].text);
        }
    return f.entries.size() == expected;
}

const std::vector<sorted_entry> &sorted_chunk_into(const sorted_file &f, size_t n, sorted_chunk_buf &buf)
{
    if (buf.decoded == n)
        return buf.entries;
    const char *e = sorted_entry_at(f, n);
    std::string_view frame = f.data.bytes().substr(get_le<uint64_t>(e), get_le<uint32_t>(e + 8));
    unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > (size_t{1} << 31))
        sorted_damaged(f.path);
    buf.plain.resize(size);
    size_t got = ZSTD_decompressDCtx(zstd.d, buf.plain.data(), buf.plain.size(), frame.data(), frame.size());
    buf.decoded = SIZE_MAX;
    if (ZSTD_isError(got) || got != size || !sorted_decode(buf, sorted_chunk_records(f, n)))
        sorted_damaged(f.path);
    buf.decoded = n;
    return buf.entries;
}

const std::vector<sorted_entry> &sorted_chunk(sorted_file &f, size_t n) { return sorted_chunk_into(f, n, f.buf); }

void sorted_head(std::string &out, const sorted_entry &entry, std::string_view path)
{
    if (entry.meta.flags & RECORD_RAW) {
        out.append(entry.text);
        return;
    }
    record_head(out, entry.name, entry.line, path);
}

void sorted_head(std::string &out, const sorted_entry &entry, const sorted_paths &paths)
{
    sorted_head(out, entry, entry.meta.flags & RECORD_RAW ? std::string_view() : std::string_view(paths[entry.meta.rank]));
}

sorted_pos sorted_lower_bound(sorted_file &f, std::string_view name)
{
    // The records of NAME begin in the last chunk whose first name is below
    // it (or in the first chunk).
    size_t lo = 0, hi = f.chunks;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (record_name(sorted_first(f, mid)) < name)
            lo = mid + 1;
        else
            hi = mid;
    }
    sorted_pos pos{lo > 0 ? lo - 1 : 0, 0};
    if (pos.chunk < f.chunks) {
        const std::vector<sorted_entry> &entries = sorted_chunk(f, pos.chunk);
        while (pos.index < entries.size() && entries[pos.index].name < name)
            ++pos.index;
    }
    return pos;
}

sorted_pos sorted_first_past(sorted_file &f, const sorted_paths &paths,
                             const std::function<bool(std::string_view head)> &past)
{
    size_t lo = 0, hi = f.chunks;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (!past(sorted_first(f, mid)))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return {0, 0};
    sorted_pos pos{lo - 1, 0};
    const std::vector<sorted_entry> &entries = sorted_chunk(f, pos.chunk);
    std::string head;
    size_t lo_i = 0, hi_i = entries.size();
    while (lo_i < hi_i) {
        size_t mid = lo_i + (hi_i - lo_i) / 2;
        head.clear();
        sorted_head(head, entries[mid], paths);
        if (!past(head))
            lo_i = mid + 1;
        else
            hi_i = mid;
    }
    pos.index = lo_i;
    return pos;
}

bool sorted_next(sorted_file &f, sorted_pos &pos, sorted_entry &entry)
{
    while (pos.chunk < f.chunks && pos.index >= sorted_chunk_records(f, pos.chunk)) {
        ++pos.chunk;
        pos.index = 0;
    }
    if (pos.chunk >= f.chunks)
        return false;
    entry = sorted_chunk(f, pos.chunk)[pos.index++];
    return true;
}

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
    const char *e = sorted_entry_at(old, n);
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
    w.size = get_le<uint32_t>(sorted_entry_at(old, n) + 16);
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
    return w.held ? get_le<uint32_t>(sorted_entry_at(*w.held, w.held_chunk) + 16) : w.size;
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

void sorted_add(sorted_writer &w, std::string_view line, const record_meta &meta)
{
    sorted_entry e;
    e.meta = meta;
    e.name = record_name(line);
    e.line = record_number(line);
    w.head.clear();
    if (!(meta.flags & RECORD_RAW) && e.line >= 0)
        record_head(w.head, e.name, e.line, (*w.paths)[meta.rank]);
    if ((meta.flags & RECORD_RAW) || e.line < 0 || !line.starts_with(w.head)) {
        // Not the parser's format of its parts: kept whole.
        e.meta.flags = RECORD_RAW;
        e.text = line;
        w.head.assign(line);
    } else if (meta.flags & RECORD_OWN_IMAGE) {
        e.text = line.substr(w.head.size());
    }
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
