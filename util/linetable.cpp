#include "util/linetable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/bytes.h"
#include "util/diag.h"
#include "util/file.h"
#include "util/strbuf.h"
#include "util/varray.h"

namespace {

constexpr int LINETABLE_EXPAND = 1024;  // offsets added at a time
constexpr size_t READ_MIN = 1 << 16;    // least room asked of read()

struct linetable_state {
    strbuf *text = nullptr;     // the whole file and a NUL
    varray *offsets = nullptr;  // int64_t: element n - 1 is where line n starts
    int64_t length = 0;         // bytes of text
    int64_t pos = 0;            // next byte linetable_read hands out
} LT;

// Reads the whole of fd, which the system says holds size bytes, into sb;
// false on a read error. Room for one byte more than the size makes a file
// that is what it says one read.
bool read_all(int fd, off_t size, strbuf *sb)
{
    size_t expect = size > 0 ? static_cast<size_t>(size) : 0;
    for (;;) {
        size_t room = static_cast<size_t>(sb->endp - sb->curp);
        if (room == 0) {
            // The file grew, or gave no size: grow by what is there, so
            // growth stays geometric.
            strbuf_expand(sb, sb->sbufsize > READ_MIN ? sb->sbufsize : READ_MIN);
            room = static_cast<size_t>(sb->endp - sb->curp);
        }
        size_t got = strbuf_getlen(sb);
        bool failed;
        size_t n = read_up_to(fd, sb->curp, room, got < expect ? expect - got : 0, &failed);
        sb->curp += n;
        if (failed)
            return false;
        if (n < room)
            return true;
    }
}

// Records every line of the loaded text, dropping the carriage return of
// each CR LF line end. Text after a dropped byte moves down in place, so a
// file without CR LF is never copied.
void index_lines()
{
    char *text = LT.text->sbuf;
    const size_t len = strbuf_getlen(LT.text);
    size_t r = 0, w = 0;
    long lineno = 1;
    varray *vb = LT.offsets;
    while (r < len) {
        const char *nl = bytes_find(text + r, text + len, '\n');
        size_t end = nl != nullptr ? static_cast<size_t>(nl - text) + 1 : len;
        size_t n = end - r;
        bool crlf = nl != nullptr && n >= 2 && text[end - 2] == '\r';
        // linetable_put, without its call while the array has room
        if (lineno <= vb->alloced) {
            reinterpret_cast<int64_t *>(vb->vbuf)[lineno - 1] = static_cast<int64_t>(w);
            vb->length = lineno++;
        } else {
            linetable_put(static_cast<int64_t>(w), lineno++);
        }
        if (crlf) {
            if (w != r)
                std::memmove(text + w, text + r, n - 2);
            text[w + n - 2] = '\n';
            w += n - 1;
        } else {
            if (w != r)
                std::memmove(text + w, text + r, n);
            w += n;
        }
        r = end;
    }
    LT.text->curp = text + w;
    *LT.text->curp = '\0';
    LT.length = static_cast<int64_t>(w);
}

}  // namespace

int linetable_open(const char *path)
{
    off_t size = 0;
    int fd = open_regular_file(path, &size);
    if (fd < 0)
        return -1;
    // One allocation sized to the file, a byte more, and a NUL.
    LT.text = strbuf_open(size >= 0 ? static_cast<long>(size) + 1 : 0);
    LT.offsets = varray_open(sizeof(int64_t), LINETABLE_EXPAND);
    bool ok = read_all(fd, size, LT.text);
    ::close(fd);
    if (!ok) {
        linetable_close();
        return -1;
    }
    index_lines();
    LT.pos = 0;
    return 0;
}

int64_t linetable_read(char *buf, int64_t size)
{
    int64_t left = LT.length - LT.pos;
    if (left <= 0)
        return -1;
    int64_t n = size < left ? size : left;
    std::memcpy(buf, LT.text->sbuf + LT.pos, static_cast<size_t>(n));
    LT.pos += n;
    return n;
}

int64_t linetable_left() { return LT.length > LT.pos ? LT.length - LT.pos : 0; }

void linetable_put(int64_t offset, long lineno)
{
    if (lineno < 1)
        die("linetable_put: line number must >= 1 (lineno = %ld)", lineno);
    *static_cast<int64_t *>(varray_assign(LT.offsets, lineno - 1, 1)) = offset;
}

const char *linetable_get(long lineno, int64_t *offset)
{
    if (lineno < 1)
        die("linetable_get: line number must >= 1 (lineno = %ld)", lineno);
    const auto *p = static_cast<const int64_t *>(varray_assign(LT.offsets, lineno - 1, 0));
    if (p == nullptr)
        return nullptr;
    if (offset != nullptr)
        *offset = *p;
    return LT.text->sbuf + *p;
}

std::string_view linetable_image(long lineno)
{
    if (lineno < 1)
        die("linetable_print: line number must >= 1 (lineno = %ld)", lineno);
    int64_t start = 0;
    if (linetable_get(lineno, &start) == nullptr)
        die("varray_assign: index(=%ld) is out of range.", lineno - 1);
    // Every line but the last ends with a newline just before the next one
    // starts; the last one may end at the end of the text without one.
    int64_t end = LT.length;
    if (lineno < LT.offsets->length)
        end = reinterpret_cast<const int64_t *>(LT.offsets->vbuf)[lineno] - 1;
    else if (end > start && LT.text->sbuf[end - 1] == '\n')
        end--;
    return {LT.text->sbuf + start, static_cast<size_t>(end - start)};
}

void linetable_print(FILE *fp, long lineno)
{
    std::string_view image = linetable_image(lineno);
    fwrite_unlocked(image.data(), 1, image.size(), fp);
    putc_unlocked('\n', fp);
}

long linetable_lines() { return LT.offsets != nullptr ? LT.offsets->length : 0; }

void linetable_close()
{
    strbuf_close(LT.text);
    varray_close(LT.offsets);
    LT = linetable_state{};
}
