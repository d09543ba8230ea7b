// lseek and read, defined here, come first in the program's lookup order, so
// the library's calls arrive here as well as the program's own. This file
// includes no header that declares them.
#include "util/dbimage.h"

#include <dlfcn.h>
#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

extern "C" {
ssize_t read(int fd, void *buf, size_t count);
off_t lseek(int fd, off_t offset, int whence);
}

namespace {

using read_fn = ssize_t (*)(int, void *, size_t);
using lseek_fn = off_t (*)(int, off_t, int);

struct image {
    int fd = -1;
    const unsigned char *bytes = nullptr;
    size_t size = 0;
    size_t pos = 0;
} I;

// The definitions that come after these, the C library's (or a sanitizer's
// in front of it).
read_fn next_read()
{
    static const auto fn = reinterpret_cast<read_fn>(dlsym(RTLD_NEXT, "read"));
    return fn;
}

lseek_fn next_lseek()
{
    static const auto fn = reinterpret_cast<lseek_fn>(dlsym(RTLD_NEXT, "lseek"));
    return fn;
}

constexpr int SEEK_SET_ = 0;
constexpr int SEEK_CUR_ = 1;
constexpr int SEEK_END_ = 2;

}  // namespace

void dbop_image_serve(int fd, const unsigned char *bytes, size_t size)
{
    off_t pos = next_lseek()(fd, 0, SEEK_CUR_);
    I.pos = pos > 0 ? static_cast<size_t>(pos) : 0;
    I.bytes = bytes;
    I.size = size;
    I.fd = fd;
}

void dbop_image_stop()
{
    if (I.fd < 0)
        return;
    next_lseek()(I.fd, static_cast<off_t>(I.pos), SEEK_SET_);
    I = image{};
}

extern "C" ssize_t read(int fd, void *buf, size_t count)
{
    if (fd != I.fd || fd < 0)
        return next_read()(fd, buf, count);
    size_t n = I.pos < I.size ? I.size - I.pos : 0;
    if (n > count)
        n = count;
    if (n > SSIZE_MAX)
        n = SSIZE_MAX;
    if (n > 0) {
        std::memcpy(buf, I.bytes + I.pos, n);
        I.pos += n;
    }
    return static_cast<ssize_t>(n);
}

extern "C" off_t lseek(int fd, off_t offset, int whence)
{
    if (fd != I.fd || fd < 0)
        return next_lseek()(fd, offset, whence);
    off_t base;
    switch (whence) {
    case SEEK_SET_:
        base = 0;
        break;
    case SEEK_CUR_:
        base = static_cast<off_t>(I.pos);
        break;
    case SEEK_END_:
        base = static_cast<off_t>(I.size);
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) {
        errno = offset < 0 ? EINVAL : EOVERFLOW;
        return -1;
    }
    I.pos = static_cast<size_t>(base + offset);
    return base + offset;
}
