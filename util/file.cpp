/*
 * Opens a path only when it names a regular file, and reads a descriptor into a caller's buffer
 * until the room fills, the file ends, a read fails, or a short read comes once the expected size
 * is in.
 */
#include "util/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int open_regular_file(const char *path, off_t *size)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // O_NONBLOCK stays: it changes nothing in reading a regular file.
    if (size != nullptr)
        *size = st.st_size;
    return fd;
}

size_t read_up_to(int fd, char *buf, size_t room, size_t expect, bool *failed)
{
    size_t got = 0;
    *failed = false;
    while (got < room) {
        ssize_t n = ::read(fd, buf + got, room - got);
        if (n < 0) {
            // An interrupted read is retried; only other errors set *failed and end the loop.
            if (errno == EINTR)
                continue;
            *failed = true;
            break;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
        if (expect > 0 && got >= expect && got < room)
            break;
    }
    return got;
}
