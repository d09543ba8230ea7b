#include "korvex/store/lines.h"

#include "korvex/store/record.h"
#include "korvex/sys/diag.h"
#include "korvex/sys/io.h"
#include "korvex/sys/signals.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

constexpr char LINES_MAGIC[] = "KXLINES1";
constexpr size_t LINES_HEADER = 32;
constexpr size_t LINES_FILE_ENTRY = 16;
constexpr size_t LINES_BLOCK_ENTRY = 24;
// Bytes gathered before a write to LINES.
constexpr size_t LINES_WRITE_BLOCK = 1 << 20;
// A file's compressed blocks up to this size are read at once.
constexpr uint64_t LINES_READ_FILE = 32 * 1024;
// A file's text must leave every size and line number of its blocks within
// 32 bits, compressed or not.
constexpr size_t LINES_TEXT_MAX = size_t{1} << 31;

static void lines_put_u32(std::string &out, uint32_t v)
{
    char b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>(v >> (8 * i));
    out.append(b, 4);
}

static void lines_put_u64(std::string &out, uint64_t v)
{
    lines_put_u32(out, static_cast<uint32_t>(v));
    lines_put_u32(out, static_cast<uint32_t>(v >> 32));
}

static uint32_t lines_get_u32(const char *p)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

static uint64_t lines_get_u64(const char *p) { return lines_get_u32(p) | uint64_t{lines_get_u32(p + 4)} << 32; }

lines_fd &lines_fd::operator=(lines_fd &&other) noexcept
{
    if (this != &other) {
        if (fd >= 0)
            close(fd);
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

lines_fd::~lines_fd()
{
    if (fd >= 0)
        close(fd);
}

// ---- compressing

namespace {
struct lines_cctx_free {
    void operator()(ZSTD_CCtx *cctx) const { ZSTD_freeCCtx(cctx); }
};
}  // namespace

void lines_dctx_free::operator()(ZSTD_DCtx_s *dctx) const { ZSTD_freeDCtx(dctx); }

// Compresses the lines of a block onto P. The parameters are set anew each
// time, so that a block's bytes never depend on what the thread's context
// compressed before.
static void lines_seal(lines_piece &p, std::string_view text, uint64_t first, uint64_t lines, int level)
{
    thread_local std::unique_ptr<ZSTD_CCtx, lines_cctx_free> cctx;
    if (!cctx) {
        cctx.reset(ZSTD_createCCtx());
        if (!cctx)
            throw std::bad_alloc();
    }
    ZSTD_CCtx_reset(cctx.get(), ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
    size_t at = p.bytes.size();
    size_t bound = ZSTD_compressBound(text.size());
    p.bytes.resize(at + bound);
    size_t n = ZSTD_compress2(cctx.get(), p.bytes.data() + at, bound, text.data(), text.size());
    if (ZSTD_isError(n))
        diag_die("cannot compress lines: %s", ZSTD_getErrorName(n));
    p.bytes.resize(at + n);
    p.blocks.push_back({static_cast<uint32_t>(n), static_cast<uint32_t>(text.size()), static_cast<uint32_t>(first),
                        static_cast<uint32_t>(lines)});
}

lines_piece lines_compress(std::string_view text, size_t block, int level)
{
    if (text.size() >= LINES_TEXT_MAX)
        diag_die("a file of %zu bytes is too large to index", text.size());
    lines_piece p;
    std::string buf;  // the lines of the block being filled, each with its newline
    buf.reserve(block);
    uint64_t first = 1, lines = 0;
    for (size_t at = 0; at < text.size();) {
        const char *nl = static_cast<const char *>(std::memchr(text.data() + at, '\n', text.size() - at));
        size_t end = nl ? static_cast<size_t>(nl - text.data()) : text.size();
        size_t next = nl ? end + 1 : end;
        if (nl && end > at && text[end - 1] == '\r')
            --end;
        if (!buf.empty() && buf.size() + (end - at) + 1 > block) {
            lines_seal(p, buf, first, lines, level);
            first += lines;
            lines = 0;
            buf.clear();
        }
        buf.append(text.data() + at, end - at);
        buf += '\n';
        ++lines;
        at = next;
    }
    if (!buf.empty())
        lines_seal(p, buf, first, lines, level);
    p.lines = first + lines - 1;
    return p;
}

// ---- writing

[[noreturn]] static void lines_write_failed(const std::string &path)
{
    diag_die("cannot write '%s': %s", diag_name(path).c_str(), std::strerror(errno));
}

static std::string lines_path(const std::string &dir, const char *name) { return dir + "/" + name; }

void lines_begin(lines_writer &w, const std::string &dir)
{
    w.dir = dir;
    std::string path = lines_path(dir, LINES_DATA);
    w.data.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (w.data.fd < 0)
        lines_write_failed(path);
}

static void lines_flush(lines_writer &w, std::string_view bytes)
{
    if (!io_write_all(w.data.fd, bytes.data(), bytes.size()))
        lines_write_failed(lines_path(w.dir, LINES_DATA));
}

static void lines_read(lines_file &f, uint64_t offset, size_t size, std::string &out);

// Copies the blocks taken and not yet copied (after the bytes buffered):
// by copy_file_range, the kernel's copy, else through a buffer.
static void lines_copy_taken(lines_writer &w)
{
    if (!w.copy_from)
        return;
    lines_flush(w, w.buf);
    w.buf.clear();
    auto in = static_cast<loff_t>(w.copy_start);
    uint64_t left = w.copy_end - w.copy_start;
    while (left > 0) {
        ssize_t n = copy_file_range(w.copy_from->data.fd, &in, w.data.fd, nullptr, left, 0);
        if (n < 0 && errno == EINTR) {
            signals_poll();
            continue;
        }
        if (n <= 0)
            break;
        left -= static_cast<uint64_t>(n);
    }
    if (left > 0) {
        // No copy between these files (another file system, an old kernel):
        // the rest through memory, a piece at a time.
        std::string bytes;
        for (uint64_t at = w.copy_end - left; at < w.copy_end;) {
            size_t piece = static_cast<size_t>(std::min<uint64_t>(w.copy_end - at, 8 * LINES_WRITE_BLOCK));
            lines_read(*w.copy_from, at, piece, bytes);
            lines_flush(w, bytes);
            at += piece;
        }
    }
    w.copy_from = nullptr;
}

static void lines_append(lines_writer &w, std::string_view bytes)
{
    lines_copy_taken(w);
    if (w.buf.size() + bytes.size() > LINES_WRITE_BLOCK) {
        lines_flush(w, w.buf);
        w.buf.clear();
    }
    if (bytes.size() >= LINES_WRITE_BLOCK)
        lines_flush(w, bytes);
    else
        w.buf.append(bytes);
    w.offset += bytes.size();
}

static void lines_add_file(lines_writer &w, uint64_t lines)
{
    lines_put_u64(w.files, w.block_count);
    lines_put_u64(w.files, lines);
    ++w.file_count;
}

static void lines_add_block(lines_writer &w, uint64_t offset, const lines_block &b)
{
    lines_put_u64(w.blocks, offset);
    lines_put_u32(w.blocks, b.size);
    lines_put_u32(w.blocks, b.text_size);
    lines_put_u32(w.blocks, b.first_line);
    lines_put_u32(w.blocks, b.lines);
    ++w.block_count;
}

void lines_put(lines_writer &w, lines_piece piece)
{
    lines_add_file(w, piece.lines);
    uint64_t offset = w.offset;
    for (const lines_block &b : piece.blocks) {
        lines_add_block(w, offset, b);
        offset += b.size;
    }
    lines_append(w, piece.bytes);
}

void lines_end(lines_writer &w)
{
    lines_copy_taken(w);
    lines_flush(w, w.buf);
    w.buf.clear();
    int fd = std::exchange(w.data.fd, -1);
    if (close(fd) != 0)
        lines_write_failed(lines_path(w.dir, LINES_DATA));
    std::string table(LINES_MAGIC, 8);
    lines_put_u64(table, w.file_count);
    lines_put_u64(table, w.block_count);
    lines_put_u64(table, w.offset);
    table += w.files;
    table += w.blocks;
    w.digest = record_hash(table) | 1;
    std::string path = lines_path(w.dir, LINES_INDEX);
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        lines_write_failed(path);
    bool good = io_write_all(fd, table.data(), table.size());
    if (close(fd) != 0 || !good)
        lines_write_failed(path);
}

uint64_t lines_digest(const lines_writer &w) { return w.digest; }

// ---- reading

[[noreturn]] static void lines_damaged(const lines_file &f, const char *name)
{
    diag_die("'%s' is damaged: make the index again with 'korvex index'",
             diag_name(lines_path(f.dir, name)).c_str());
}

lines_file lines_open(const std::string &dir, uint64_t digest)
{
    lines_file f;
    f.dir = dir;
    std::string path = lines_path(dir, LINES_INDEX);
    if (!io_map_file(path, f.table, IO_MAP_MISSING_OK))
        diag_die("cannot read '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    if (!f.table.present())
        return f;
    path = lines_path(dir, LINES_DATA);
    f.data.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (f.data.fd < 0 || fstat(f.data.fd, &st) != 0) {
        if (errno == ENOENT)
            lines_damaged(f, LINES_DATA);
        diag_die("cannot read '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    }
    f.data_size = static_cast<uint64_t>(st.st_size);
    std::string_view table = f.table.bytes();
    if (table.size() < LINES_HEADER || !table.starts_with(std::string_view(LINES_MAGIC, 8)))
        lines_damaged(f, LINES_INDEX);
    f.files = lines_get_u64(table.data() + 8);
    f.blocks = lines_get_u64(table.data() + 16);
    // The counts are checked one at a time so that no product overflows.
    size_t room = table.size() - LINES_HEADER;
    if (f.files > room / LINES_FILE_ENTRY || f.blocks > (room - f.files * LINES_FILE_ENTRY) / LINES_BLOCK_ENTRY ||
        f.files * LINES_FILE_ENTRY + f.blocks * LINES_BLOCK_ENTRY != room)
        lines_damaged(f, LINES_INDEX);
    if (digest && (record_hash(table) | 1) != digest)
        lines_damaged(f, LINES_INDEX);
    if (lines_get_u64(table.data() + 24) != f.data_size)
        lines_damaged(f, LINES_DATA);
    f.checked.assign(f.files, false);
    f.dctx.reset(ZSTD_createDCtx());
    if (!f.dctx)
        throw std::bad_alloc();
    f.present = true;
    return f;
}

// SIZE bytes of LINES at OFFSET into OUT.
static void lines_read(lines_file &f, uint64_t offset, size_t size, std::string &out)
{
    out.resize(size);
    for (size_t done = 0; done < size;) {
        ssize_t n = pread(f.data.fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            signals_poll();
            continue;
        }
        if (n < 0)
            diag_die("cannot read '%s': %s", diag_name(lines_path(f.dir, LINES_DATA)).c_str(), std::strerror(errno));
        if (n == 0)
            lines_damaged(f, LINES_DATA);
        done += static_cast<size_t>(n);
    }
}

size_t lines_files(const lines_file &f) { return f.files; }

namespace {
// A file's entry: its blocks first to end, and its lines.
struct lines_span {
    uint64_t first = 0, end = 0, lines = 0;
};
// A block's entry.
struct lines_entry {
    uint64_t offset = 0;
    lines_block block;
};
}  // namespace

static lines_span lines_span_of(const lines_file &f, size_t rank)
{
    if (rank >= f.files)
        lines_damaged(f, LINES_INDEX);
    const char *e = f.table.data() + LINES_HEADER + rank * LINES_FILE_ENTRY;
    lines_span s;
    s.first = lines_get_u64(e);
    s.lines = lines_get_u64(e + 8);
    s.end = rank + 1 < f.files ? lines_get_u64(e + LINES_FILE_ENTRY) : f.blocks;
    if (s.first > s.end || s.end > f.blocks || (s.lines == 0) != (s.first == s.end))
        lines_damaged(f, LINES_INDEX);
    return s;
}

static lines_entry lines_entry_of(const lines_file &f, uint64_t n)
{
    const char *e = f.table.data() + LINES_HEADER + f.files * LINES_FILE_ENTRY + n * LINES_BLOCK_ENTRY;
    lines_entry b;
    b.offset = lines_get_u64(e);
    b.block = {lines_get_u32(e + 8), lines_get_u32(e + 12), lines_get_u32(e + 16), lines_get_u32(e + 20)};
    return b;
}

// The span of the file of rank RANK, its blocks checked the first time: they
// lie back to back in LINES and number its lines from 1 without a gap, so
// that a search by first line finds the block of any line.
static lines_span lines_checked_span(lines_file &f, size_t rank)
{
    lines_span s = lines_span_of(f, rank);
    if (f.checked[rank])
        return s;
    uint64_t at = s.first < s.end ? lines_entry_of(f, s.first).offset : 0, next = 1;
    for (uint64_t n = s.first; n < s.end; ++n) {
        lines_entry b = lines_entry_of(f, n);
        if (b.offset != at || at > f.data_size || b.block.size > f.data_size - at || b.block.first_line != next ||
            b.block.lines == 0)
            lines_damaged(f, LINES_INDEX);
        at += b.block.size;
        next += b.block.lines;
    }
    if (next - 1 != s.lines)
        lines_damaged(f, LINES_INDEX);
    f.checked[rank] = true;
    return s;
}

// Decompresses block N of the file of span S (checked) into F's text, unless
// it is there. A small file's blocks are read all at once, since a read costs
// about the same whatever its size and lookups often go on in the same file.
static lines_block lines_load(lines_file &f, const lines_span &s, uint64_t n)
{
    lines_entry b = lines_entry_of(f, n);
    if (f.cached == n)
        return b.block;
    f.cached = UINT64_MAX;
    if (b.offset < f.held || b.offset + b.block.size > f.held + f.compressed.size()) {
        uint64_t start = lines_entry_of(f, s.first).offset;
        lines_entry last = lines_entry_of(f, s.end - 1);
        uint64_t end = last.offset + last.block.size;
        bool whole = end - start <= LINES_READ_FILE;
        f.held = whole ? start : b.offset;
        lines_read(f, f.held, whole ? end - start : b.block.size, f.compressed);
    }
    const char *src = f.compressed.data() + (b.offset - f.held);
    // The frame's own size is checked before anything is made that large.
    if (ZSTD_getFrameContentSize(src, b.block.size) != b.block.text_size)
        lines_damaged(f, LINES_DATA);
    f.text.resize(b.block.text_size);
    size_t got = ZSTD_decompressDCtx(f.dctx.get(), f.text.data(), f.text.size(), src, b.block.size);
    if (ZSTD_isError(got) || got != f.text.size())
        lines_damaged(f, LINES_DATA);
    f.starts.assign(1, 0);
    f.cached = n;
    return b.block;
}

// Line K (from 0) of block B, in F's text: a lookup finds the block's lines
// up to the one it needs, and the block's last line must end its text.
static std::string_view lines_find(lines_file &f, const lines_block &b, uint64_t k)
{
    const char *text = f.text.data();
    size_t size = f.text.size();
    while (f.starts.size() < k + 2) {
        size_t at = f.starts.back();
        const void *nl = at < size ? std::memchr(text + at, '\n', size - at) : nullptr;
        if (!nl)
            lines_damaged(f, LINES_DATA);
        f.starts.push_back(static_cast<uint32_t>(static_cast<const char *>(nl) - text) + 1);
    }
    if (k + 1 == b.lines && f.starts[k + 1] != size)
        lines_damaged(f, LINES_DATA);
    return std::string_view(text + f.starts[k], f.starts[k + 1] - 1 - f.starts[k]);
}

size_t lines_count(const lines_file &f, size_t rank) { return lines_span_of(f, rank).lines; }

bool lines_line(lines_file &f, size_t rank, long line, std::string_view &out)
{
    out = {};
    lines_span s = lines_checked_span(f, rank);
    if (line < 1 || static_cast<uint64_t>(line) > s.lines)
        return false;
    // The last of the file's blocks that begins at or before LINE holds it.
    uint64_t lo = s.first + 1, hi = s.end;
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo) / 2;
        if (lines_entry_of(f, mid).block.first_line <= static_cast<uint64_t>(line))
            lo = mid + 1;
        else
            hi = mid;
    }
    lines_block b = lines_load(f, s, lo - 1);
    out = lines_find(f, b, static_cast<uint64_t>(line) - b.first_line);
    return true;
}

void lines_text(lines_file &f, size_t rank, std::string &out)
{
    out.clear();
    lines_span s = lines_checked_span(f, rank);
    for (uint64_t n = s.first; n < s.end; ++n) {
        lines_block b = lines_load(f, s, n);
        if (static_cast<size_t>(std::count(f.text.begin(), f.text.end(), '\n')) != b.lines || f.text.back() != '\n')
            lines_damaged(f, LINES_DATA);
        out += f.text;
    }
}

void lines_take(lines_writer &w, lines_file &old, size_t old_rank)
{
    lines_span s = lines_checked_span(old, old_rank);
    lines_add_file(w, s.lines);
    if (s.first == s.end)
        return;
    // A file's blocks lie back to back in LINES: they go over in one copy.
    uint64_t start = lines_entry_of(old, s.first).offset, at = start;
    for (uint64_t n = s.first; n < s.end; ++n) {
        lines_block b = lines_entry_of(old, n).block;
        lines_add_block(w, w.offset + (at - start), b);
        at += b.size;
    }
    if (w.copy_from != &old || w.copy_end != start) {
        lines_copy_taken(w);
        w.copy_from = &old;
        w.copy_start = start;
    }
    w.copy_end = at;
    w.offset += at - start;
}
