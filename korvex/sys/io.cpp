/*
 * Wraps POSIX read, write, open and mmap for whole buffers and whole files. The read and write
 * loops retry after EINTR once signals_poll has run. Each function keeps errno across its closing
 * calls, so a caller's message names the first cause. io_mapping owns one mmap region, which
 * io_map_file fills and reset unmaps. io_huge advises only the aligned 2 MiB span inside a buffer.
 */
#include "korvex/sys/io.h"

#include "korvex/sys/signals.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

bool io_read_all(int fd, std::string &out)
{
    // Read straight into OUT: a regular file in room made once for its
    // size (and one byte more, for the read that sees its end), anything
    // else, or a file that grew, in room that grows by halves.
    struct stat st;
    size_t used = out.size();
    // For a 1000-byte regular file, room is 1001. The first read takes 1000 bytes, and the next
    // read returns 0 into the spare byte, so the buffer never grows.
    size_t room = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) + 1 : 65536;
    out.resize(used + room);
    for (;;) {
        if (used == out.size())
            out.resize(used + std::max<size_t>(65536, used / 2));
        ssize_t n = read(fd, out.data() + used, out.size() - used);
        if (n > 0) {
            used += static_cast<size_t>(n);
        } else if (n == 0) {
            out.resize(used);
            return true;
        } else if (errno == EINTR) {
            signals_poll();
        } else {
            int saved = errno;
            out.resize(used);
            errno = saved;
            return false;
        }
    }
}

bool io_read_file(const std::string &path, std::string &out)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool good = io_read_all(fd, out);
    // errno is saved because close may overwrite it.
    int saved = errno;
    close(fd);
    errno = saved;
    return good;
}

bool io_write_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno != EINTR)
                return false;
            signals_poll();
            continue;
        }
        data += n;
        // A partial write advances the pointer, and the loop writes the rest.
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool io_write_file(const std::string &path, std::string_view data)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool good = io_write_all(fd, data.data(), data.size());
    int saved = errno;
    // A close that fails after good writes still fails the call. If a write had already failed,
    // that write's errno is kept.
    if (close(fd) != 0 && good) {
        saved = errno;
        good = false;
    }
    errno = saved;
    return good;
}

io_mapping &io_mapping::operator=(io_mapping &&other) noexcept
{
    if (this != &other) {
        // The old region is unmapped before this mapping takes the other's region, and the other
        // is left empty so that it unmaps nothing.
        reset();
        data_ = other.data_;
        size_ = other.size_;
        present_ = other.present_;
        other.data_ = nullptr;
        other.size_ = 0;
        other.present_ = false;
    }
    return *this;
}

void io_mapping::reset()
{
    if (data_)
        munmap(const_cast<char *>(data_), size_);
    data_ = nullptr;
    size_ = 0;
    present_ = false;
}

bool io_map_file(const std::string &path, io_mapping &map, int flags)
{
    map.reset();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file under IO_MAP_MISSING_OK returns true, but the mapping stays not present
    // because reset has run.
    if (fd < 0)
        return errno == ENOENT && (flags & IO_MAP_MISSING_OK);
    struct stat st;
    bool good = fstat(fd, &st) == 0;
    // An empty file is not mapped. It is present, its data pointer is null and its size is 0.
    if (good && st.st_size > 0) {
        size_t size = static_cast<size_t>(st.st_size);
        void *p =
            mmap(nullptr, size, PROT_READ,
                 ((flags & IO_MAP_PRIVATE) ? MAP_PRIVATE : MAP_SHARED) | ((flags & IO_MAP_POPULATE) ? MAP_POPULATE : 0),
                 fd, 0);
        good = p != MAP_FAILED;
        if (good) {
            map.data_ = static_cast<const char *>(p);
            map.size_ = size;
        }
    }
    int saved = errno;
    close(fd);
    errno = saved;
    map.present_ = good;
    return good;
}

void io_huge(const void *data, size_t size)
{
    constexpr uintptr_t HUGE = uintptr_t{2} << 20;
    // The start rounds up and the end rounds down to 2 MiB. With data at 1 MiB and a size of 4
    // MiB, from is 2 MiB and to is 4 MiB, so one page is advised.
    uintptr_t from = (reinterpret_cast<uintptr_t>(data) + HUGE - 1) & ~(HUGE - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(data) + size) & ~(HUGE - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
}
