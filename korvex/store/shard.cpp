/*
 * Keeps sorted shards either in a process-wide map in memory or as files, and gives the sort and
 * merge one way to size, move, remove and read a shard wherever it is. The map, its byte count and
 * the budget share one mutex, so threads may call these functions together. A sort first reserves
 * room with shard_reserve, then either hands the built shard to shard_keep or gives the room back
 * with shard_release. Readers use shard_open, which turns a held shard into its file's bytes or
 * maps the file, and then shard_view and shard_meta_of to find the count, the 8-byte metas and the
 * lines in those bytes.
 */
#include "korvex/store/shard.h"

#include "korvex/sys/diag.h"
#include "korvex/sys/io.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Sorted shards kept in memory instead of files, by the path the file would
// have had, while the bytes they hold stay within the budget.
static std::mutex shard_held_mutex;
// Keyed by the path the shard's file would have; shard_held_bytes counts the held shards'
// held_bytes() plus the rooms reserved and not yet kept or released.
static std::unordered_map<std::string, std::shared_ptr<const shard_memory>> shard_held;
static size_t shard_held_bytes = 0;
static size_t shard_memory_budget = 0;

void shard_set_memory(size_t bytes)
{
    std::lock_guard<std::mutex> lock(shard_held_mutex);
    shard_memory_budget = bytes;
}

bool shard_reserve(size_t size)
{
    std::lock_guard<std::mutex> lock(shard_held_mutex);
    // With a budget of 100 and 70 bytes counted, reserving 40 fails and reserving 30 succeeds;
    // with the budget at 0, any positive size fails.
    if (shard_held_bytes + size > shard_memory_budget)
        return false;
    shard_held_bytes += size;
    return true;
}

void shard_release(size_t size)
{
    std::lock_guard<std::mutex> lock(shard_held_mutex);
    shard_held_bytes -= size;
}

void shard_keep(const std::string &path, std::shared_ptr<const shard_memory> memory, size_t reserved)
{
    std::lock_guard<std::mutex> lock(shard_held_mutex);
    // The reservation is swapped for what the shard really takes, which can be more than was
    // reserved, so the count may go past the budget here.
    shard_held_bytes += memory->held_bytes();
    shard_held_bytes -= reserved;
    shard_held[path] = std::move(memory);
}

std::shared_ptr<const shard_memory> shard_held_memory(const std::string &path)
{
    std::lock_guard<std::mutex> lock(shard_held_mutex);
    auto it = shard_held.find(path);
    return it == shard_held.end() ? nullptr : it->second;
}

void shard_file_form(const shard_memory &m, size_t block, const std::function<void(std::string &)> &flush)
{
    // The head is the record count and then 8 bytes of meta per record, and the lines follow it;
    // when the last line triggered a flush, the final call gets an empty part.
    std::string out(8 + 8 * m.entries.size(), '\0');
    uint64_t n = m.entries.size();
    std::memcpy(out.data(), &n, 8);
    for (size_t i = 0; i < m.entries.size(); ++i)
        shard_pack_meta(out.data() + 8 + 8 * i, m.entries[i].meta);
    for (const shard_entry &e : m.entries) {
        out.append(m.base + e.offset, e.length);
        if (out.size() >= block) {
            flush(out);
            out.clear();
        }
    }
    flush(out);
}

// The sorted shard M in the form of its file, whole.
static std::string shard_file_form(const shard_memory &m)
{
    std::string whole;
    whole.reserve(8 + 8 * m.entries.size() + m.lines);
    shard_file_form(m, SIZE_MAX, [&](std::string &part) { whole += part; });
    return whole;
}

size_t shard_size(const std::string &path)
{
    // This is the size of the file form, worked out without building it, and it matches the
    // reserve in the whole-form shard_file_form.
    if (auto held = shard_held_memory(path))
        return 8 + 8 * held->entries.size() + held->lines;
    struct stat st;
    // A file that cannot be found counts as 0 bytes.
    return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

bool shard_move(const std::string &path, const std::string &to)
{
    std::shared_ptr<const shard_memory> held = shard_held_memory(path);
    if (!held)
        return rename(path.c_str(), to.c_str()) == 0;
    // A held shard is written out whole to TO and then dropped, which gives its bytes back to the
    // budget; only a file is renamed.
    if (!io_write_file(to, shard_file_form(*held)))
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
    shard_held_bytes -= it->second->held_bytes();
    shard_held.erase(it);
}

shard_bytes &shard_bytes::operator=(shard_bytes &&other) noexcept
{
    if (this != &other) {
        // The old mapping is released first, and OTHER is left empty so that its destructor unmaps
        // nothing.
        if (map_)
            munmap(map_, map_size_);
        size_ = other.size_;
        map_ = other.map_;
        map_size_ = other.map_size_;
        copy_ = std::move(other.copy_);
        other.map_ = nullptr;
        other.size_ = other.map_size_ = 0;
    }
    return *this;
}

shard_bytes::~shard_bytes()
{
    if (map_)
        munmap(map_, map_size_);
    map_ = nullptr;
}

const char *shard_bytes::data() const
{
    return map_ ? static_cast<const char *>(map_) : copy_.data();
}

shard_bytes shard_open(const std::string &path, bool input)
{
    shard_bytes b;
    if (auto held = shard_held_memory(path)) {
        // The handle gets its own copy in file form, so it stays valid if the shard is later
        // removed from the map.
        b.copy_ = shard_file_form(*held);
        b.size_ = b.copy_.size();
        return b;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        diag_die("cannot read '%s': %s", diag_name(path).c_str(), std::strerror(errno));
    b.size_ = static_cast<size_t>(st.st_size);
    if (b.size_ > 0) {
        b.map_ = mmap(nullptr, b.size_, PROT_READ, MAP_PRIVATE | (input ? MAP_POPULATE : 0), fd, 0);
        if (b.map_ == MAP_FAILED) {
            b.map_ = nullptr;
            close(fd);
            diag_die("cannot map '%s': %s", diag_name(path).c_str(), std::strerror(errno));
        }
        b.map_size_ = b.size_;
        madvise(b.map_, b.size_, MADV_SEQUENTIAL);
        // An input of 10 bytes ending in 'x' becomes an 11-byte copy ending in '\n'; with map_ set
        // to null, data() then reads the copy.
        if (input && b.data()[b.size_ - 1] != '\n') {
            b.copy_.assign(b.data(), b.size_);
            b.copy_ += '\n';
            munmap(b.map_, b.map_size_);
            b.map_ = nullptr;
            b.size_ = b.copy_.size();
        }
    }
    close(fd);
    return b;
}

shard_records shard_view(const shard_bytes &b)
{
    shard_records r;
    if (b.size() < 8)
        diag_die("a sorted shard of %zu bytes is damaged", b.size());
    uint64_t count;
    std::memcpy(&count, b.data(), 8);
    // Dividing instead of multiplying avoids overflow; for example, 40 bytes allow at most 4
    // metas.
    if (count > (b.size() - 8) / 8)
        diag_die("a sorted shard of %zu bytes is damaged", b.size());
    r.count = count;
    r.metas = b.data() + 8;
    r.lines = b.bytes().substr(8 + 8 * count);
    return r;
}

void shard_pack_meta(char *to, const record_meta &meta)
{
    // The layout is the rank in 4 bytes of native order, then kind, then flags, then two zero
    // bytes; shard_meta_of reads it back.
    std::memcpy(to, &meta.rank, 4);
    to[4] = static_cast<char>(meta.kind);
    to[5] = static_cast<char>(meta.flags);
    to[6] = to[7] = 0;
}

record_meta shard_meta_of(const shard_records &r, size_t i)
{
    record_meta meta;
    const char *m = r.metas + 8 * i;
    std::memcpy(&meta.rank, m, 4);
    meta.kind = static_cast<uint8_t>(m[4]);
    meta.flags = static_cast<uint8_t>(m[5]);
    return meta;
}
