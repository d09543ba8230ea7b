/*
 * Stores a sorted file as numbered chunk files in a directory, plus a list file whose lines give
 * each chunk's size, record count and first record (possibly cut), and reads it back. A writer is
 * fed with chunk_begin, then chunk_add and chunk_take in record order, then chunk_end, which
 * writes the list and keeps its digest in the writer. Chunk ends depend only on each record's hash
 * and length and the chunk's size, so equal runs of records tend to end in equal places, and
 * chunk_take can hard-link an old chunk instead of copying it. A reader gets a chunk_file from
 * chunk_open, finds a chunk_pos with chunk_lower_bound, chunk_first_past or chunk_upper_bound, and
 * steps with chunk_next. Chunks are mapped and checked against the list on first use and stay
 * mapped until chunk_unmap or the destructor.
 */
#include "korvex/store/chunk.h"

#include "korvex/store/order.h"
#include "korvex/store/record.h"
#include "korvex/sys/diag.h"
#include "korvex/sys/io.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Bytes gathered before a write to the chunk file.
constexpr size_t CHUNK_WRITE_BLOCK = 1 << 16;

// Eight digits with leading zeros, so chunk 3 is the file "00000003".
std::string chunk_name(size_t n)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%08zu", n);
    return buf;
}

// Whether a chunk of W's of SIZE bytes ends before LINE. Past a quarter of
// the average, a record ends it with a chance proportional to its length,
// so that chunks average the average size whatever their records' lengths.
static bool chunk_ends_before(const chunk_writer &w, size_t size, std::string_view line)
{
    // A chunk never ends before its first record, so each chunk holds at least one.
    if (size == 0)
        return false;
    // If adding the line with its newline would pass eight times the average, the chunk ends
    // whatever the hash says.
    if (size + line.size() + 1 > w.average * 8)
        return true;
    if (size < w.average / 4)
        return false;
    // The hash's top 32 bits are compared with per_byte times the length with its newline. Since
    // per_byte is 2^34 / (3 × average), a record ends the chunk with chance 4 × length / (3 ×
    // average), so about three quarters of the average is added past the quarter. For example,
    // with average 65536 a 100-byte record (101 with its newline) ends a chunk with a chance of
    // about 0.002.
    return (record_hash(line) >> 32) < w.per_byte * (line.size() + 1);
}

// Setting the low bit keeps a digest from being 0, which chunk_open takes to mean that there is no
// digest to check.
uint64_t chunk_digest(std::string_view list) { return record_hash(list) | 1; }

[[noreturn]] static void chunk_damaged(const std::string &path)
{
    diag_die("'%s' is damaged: make the index again with 'korvex index'", diag_name(path).c_str());
}

chunk_file chunk_open(const std::string &dir, uint64_t digest)
{
    chunk_file f;
    f.dir = dir;
    std::string path = dir + "/" + CHUNK_LIST;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing list or directory gives a chunk_file with present false and no chunks, not an
        // error.
        if (errno == ENOENT || errno == ENOTDIR)
            return f;
        diag_die("cannot open '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    }
    std::string list;
    if (!io_read_all(fd, list))
        diag_die("cannot read '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    close(fd);
    if (digest && chunk_digest(list) != digest)
        chunk_damaged(path);
    f.present = true;
    // Each list line is "size records first"; a last line without its newline is read as well.
    for (size_t at = 0; at < list.size();) {
        size_t nl = list.find('\n', at);
        if (nl == std::string::npos)
            nl = list.size();
        std::string_view line = std::string_view(list).substr(at, nl - at);
        at = nl + 1;
        size_t numbers[2] = {0, 0};
        bool good = true;
        for (size_t &number : numbers) {
            size_t digits = 0;
            // Taking at most 18 digits keeps each number below 10^18. A longer number leaves a
            // digit where the blank should be, so the list counts as damaged.
            while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9' && digits < 18)
                number = number * 10 + static_cast<size_t>(line[digits++] - '0');
            good = good && digits > 0 && digits < line.size() && line[digits] == ' ';
            line.remove_prefix(good ? digits + 1 : line.size());
        }
        // A chunk of zero bytes cannot hold a record, so a listed size of 0 marks the list as
        // damaged.
        if (!good || numbers[0] == 0)
            chunk_damaged(path);
        size_t size = numbers[0];
        long long records = static_cast<long long>(numbers[1]);
        f.sizes.push_back(static_cast<size_t>(size));
        f.records.push_back(records);
        f.firsts.emplace_back(line);
    }
    // Chunks are mapped only when chunk_data first reads them.
    f.maps.assign(f.sizes.size(), nullptr);
    return f;
}

std::string_view chunk_data(chunk_file &f, size_t n)
{
    if (!f.maps[n]) {
        std::string path = f.dir + "/" + chunk_name(n);
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0)
            diag_die("cannot read '%s': %s", diag_name(path).c_str(), std::strerror(errno));
        // The file's size must match the listed size before the file is mapped.
        if (static_cast<size_t>(st.st_size) != f.sizes[n])
            chunk_damaged(path);
        void *p = mmap(nullptr, f.sizes[n], PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED)
            diag_die("cannot map '%s': %s", diag_name(path).c_str(), std::strerror(errno));
        close(fd);
        std::string_view data(static_cast<const char *>(p), f.sizes[n]);
        const std::string &first = f.firsts[n];
        // A first record of CHUNK_FIRST_MAX bytes or more was cut by chunk_listed, so only its
        // prefix is checked. A first record that is whole must be followed by the record's
        // newline.
        bool cut = first.size() >= CHUNK_FIRST_MAX;
        // The check also requires that the newline count equals the listed records and that the
        // data ends in a newline, which chunk_next relies on to find each record's end.
        if (!data.starts_with(first) || (!cut && data.substr(first.size(), 1) != "\n") ||
            std::count(data.begin(), data.end(), '\n') != f.records[n] || data.back() != '\n') {
            munmap(p, f.sizes[n]);
            chunk_damaged(path);
        }
        f.maps[n] = data.data();
    }
    return {f.maps[n], f.sizes[n]};
}

std::string_view chunk_first(chunk_file &f, size_t n)
{
    // A first record shorter than CHUNK_FIRST_MAX is stored whole in the list; otherwise the full
    // record is read from the mapped chunk.
    if (f.firsts[n].size() < CHUNK_FIRST_MAX)
        return f.firsts[n];
    std::string_view data = chunk_data(f, n);
    return data.substr(0, data.find('\n'));
}

void chunk_unmap(chunk_file &f, size_t n)
{
    if (f.maps[n])
        munmap(const_cast<char *>(f.maps[n]), f.sizes[n]);
    f.maps[n] = nullptr;
}

chunk_file::~chunk_file()
{
    for (size_t n = 0; n < maps.size(); ++n)
        chunk_unmap(*this, n);
}

chunk_pos chunk_lower_bound(chunk_file &f, std::string_view name)
{
    // The records of NAME begin in the last chunk whose first name is below
    // it (or in the first chunk).
    size_t lo = 0, hi = f.sizes.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (record_name(chunk_first(f, mid)) < name)
            lo = mid + 1;
        else
            hi = mid;
    }
    // With no chunks this position is {0, 0}, which chunk_next reports as the end.
    chunk_pos pos{lo > 0 ? lo - 1 : 0, 0};
    if (pos.chunk < f.sizes.size()) {
        std::string_view data = chunk_data(f, pos.chunk);
        pos.offset = record_lower_bound(data.data(), data.size(), name);
        // When every record of the chunk is below NAME, the place is the start of the next chunk,
        // whose first name is not below it.
        if (pos.offset == data.size() && pos.chunk + 1 < f.sizes.size())
            pos = {pos.chunk + 1, 0};
    }
    return pos;
}

chunk_pos chunk_first_past(chunk_file &f, const std::function<bool(std::string_view)> &past)
{
    // The last chunk whose first record is not past holds the place.
    size_t lo = 0, hi = f.sizes.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (!past(chunk_first(f, mid)))
            lo = mid + 1;
        else
            hi = mid;
    }
    // When even the first chunk's first record is past (or there are no chunks), the place is the
    // very start.
    if (lo == 0)
        return {0, 0};
    chunk_pos pos{lo - 1, 0};
    std::string_view data = chunk_data(f, pos.chunk);
    pos.offset = record_first_past(data.data(), data.size(), past);
    if (pos.offset == data.size() && pos.chunk + 1 < f.sizes.size())
        pos = {pos.chunk + 1, 0};
    return pos;
}

chunk_pos chunk_upper_bound(chunk_file &f, std::string_view line)
{
    // LINE is split into its keys once, not at every comparison.
    record_keyed keys = record_keys(line);
    return chunk_first_past(
        f, [&keys](std::string_view record) { return record_compare_keys(record_keys(record), keys) > 0; });
}

bool chunk_next(chunk_file &f, chunk_pos &pos, std::string_view &line)
{
    // A position at a chunk's end moves to the start of the next chunk; at the last chunk's end
    // there is no record left.
    while (pos.chunk < f.sizes.size() && pos.offset >= f.sizes[pos.chunk]) {
        if (pos.chunk + 1 == f.sizes.size())
            return false;
        pos = {pos.chunk + 1, 0};
    }
    if (pos.chunk >= f.sizes.size())
        return false;
    std::string_view data = chunk_data(f, pos.chunk);
    const char *start = data.data() + pos.offset;
    const char *nl = static_cast<const char *>(std::memchr(start, '\n', data.size() - pos.offset));
    size_t end = nl ? static_cast<size_t>(nl - data.data()) : data.size();
    line = std::string_view(start, end - pos.offset);
    // The new offset may equal the chunk's size; the loop above moves on to the next chunk at the
    // next call.
    pos.offset = end + 1;
    return true;
}

static void chunk_write_all(int fd, const char *data, size_t size, const std::string &path)
{
    if (!io_write_all(fd, data, size))
        diag_die("cannot write '%s': %s", diag_name(path).c_str(), std::strerror(errno));
}

chunk_writer::~chunk_writer()
{
    if (fd >= 0)
        close(fd);
}

static std::string chunk_current_path(const chunk_writer &w) { return w.dir + "/" + chunk_name(w.count); }

static void chunk_flush(chunk_writer &w)
{
    if (w.buf.empty())
        return;
    if (w.fd < 0) {
        std::string path = chunk_current_path(w);
        // With O_EXCL, a chunk file that already exists under this number is an error and is never
        // overwritten.
        w.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (w.fd < 0)
            diag_die("cannot write '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    }
    chunk_write_all(w.fd, w.buf.data(), w.buf.size(), chunk_current_path(w));
    w.buf.clear();
}

static void chunk_listed(chunk_writer &w, size_t size, long long records, std::string_view first)
{
    w.list += std::to_string(size);
    w.list += ' ';
    w.list += std::to_string(records);
    w.list += ' ';
    // Only the first CHUNK_FIRST_MAX bytes of the first record go into the list; chunk_first reads
    // the rest from the chunk.
    w.list.append(first.substr(0, CHUNK_FIRST_MAX));
    w.list += '\n';
    ++w.count;
}

// Ends the current chunk: the one held, linked, or the one written.
static void chunk_close_current(chunk_writer &w)
{
    if (!w.held_path.empty()) {
        std::string path = chunk_current_path(w);
        // A hard link shares the old chunk's bytes instead of copying them; link requires both
        // directories to be on one file system.
        if (link(w.held_path.c_str(), path.c_str()) != 0)
            diag_die("cannot write '%s': %s", diag_name(path).c_str(), std::strerror(errno));
        chunk_listed(w, w.held_size, w.held_records, w.first);
        w.held_path.clear();
        w.records += w.held_records;
        w.bytes += static_cast<long long>(w.held_size);
        w.size = 0;
        return;
    }
    if (w.size == 0)
        return;
    chunk_flush(w);
    if (close(w.fd) != 0)
        diag_die("cannot write '%s': %s", diag_name(chunk_current_path(w)).c_str(), std::strerror(errno));
    w.fd = -1;
    chunk_listed(w, w.size, w.chunk_records, w.first);
    w.records += w.chunk_records;
    w.bytes += static_cast<long long>(w.size);
    w.size = 0;
}

// The held chunk becomes the start of the current one, its bytes copied.
static void chunk_unhold(chunk_writer &w)
{
    // This is reached when a record joins the held chunk. The old file is not written to; instead
    // its bytes are copied into a new file under the current number, and the record is then
    // appended after them.
    int in = open(w.held_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        diag_die("cannot read '%s': %s", diag_name(w.held_path).c_str(), std::strerror(errno));
    std::string path = chunk_current_path(w);
    w.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (w.fd < 0)
        diag_die("cannot write '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    size_t left = w.held_size;
    while (left > 0) {
        ssize_t n = copy_file_range(in, nullptr, w.fd, nullptr, left, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            diag_die("cannot copy '%s': %s", diag_name(w.held_path).c_str(),
                     n < 0 ? std::strerror(errno) : "it is shorter than its list says");
        left -= static_cast<size_t>(n);
    }
    close(in);
    w.held_path.clear();
    // w.first keeps the held chunk's first record, set by chunk_take; because the size is now
    // above zero, chunk_add does not reset it.
    w.size = w.held_size;
    w.chunk_records = w.held_records;
}

void chunk_begin(chunk_writer &w, const std::string &dir, size_t average)
{
    w.dir = dir;
    w.average = average;
    // The value is scaled by 2^32 so that chunk_ends_before can compare it with 32 hash bits; for
    // example, average 65536 gives 87381.
    w.per_byte = (uint64_t{1} << 34) / (3 * static_cast<uint64_t>(average));
    // The directory must not exist yet, because mkdir fails on an existing one.
    if (mkdir(dir.c_str(), 0755) != 0)
        diag_die("cannot make '%s': %s", diag_name(dir).c_str(), std::strerror(errno));
}

void chunk_add(chunk_writer &w, std::string_view line)
{
    // While a chunk is held, its size is what the next record would be added to.
    size_t size = w.held_path.empty() ? w.size : w.held_size;
    if (chunk_ends_before(w, size, line))
        chunk_close_current(w);
    else if (!w.held_path.empty())
        chunk_unhold(w);
    // This record starts a new chunk, so it becomes the first record that is listed and later
    // checked by chunk_data.
    if (w.size == 0) {
        w.first = line;
        w.chunk_records = 0;
    }
    w.buf.append(line);
    w.buf += '\n';
    w.size += line.size() + 1;
    ++w.chunk_records;
    if (w.buf.size() >= CHUNK_WRITE_BLOCK)
        chunk_flush(w);
}

void chunk_take(chunk_writer &w, chunk_file &old, size_t n)
{
    size_t size = w.held_path.empty() ? w.size : w.held_size;
    // An old chunk is taken whole only when the current chunk would end before its first record
    // anyway, or when there is no current chunk, so the result matches adding its records one by
    // one.
    if (size > 0 && !chunk_ends_before(w, size, chunk_first(old, n))) {
        // The chunk does not stay whole: its records go in one by one, since
        // the chunk they join may end among them.
        chunk_pos pos{n, 0};
        std::string_view line;
        // chunk_next goes on into the next chunk at this one's end: its
        // first record is not this chunk's.
        while (chunk_next(old, pos, line) && pos.chunk == n)
            chunk_add(w, line);
        return;
    }
    // The held chunk is not linked yet, because the next record may still join it through
    // chunk_unhold; it is listed at the next chunk_close_current.
    chunk_close_current(w);
    w.held_path = old.dir + "/" + chunk_name(n);
    w.held_size = old.sizes[n];
    w.held_records = old.records[n];
    w.first = chunk_first(old, n);
}

void chunk_end(chunk_writer &w)
{
    chunk_close_current(w);
    std::string path = w.dir + "/" + CHUNK_LIST;
    // This is the digest that a reader later passes to chunk_open to check the list.
    w.digest = chunk_digest(w.list);
    if (!io_write_file(path, w.list))
        diag_die("cannot write '%s': %s", diag_name(path).c_str(), std::strerror(errno));
}
