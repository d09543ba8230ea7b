/*
 * Keeps a growable byte buffer whose storage has one byte beyond its capacity, so strbuf_value can
 * put a NUL at curp even when curp equals endp. strbuf_putn and strbuf_putc do nothing once
 * alloc_failed is set, and grow through strbuf_expand. strbuf_fgets writes bytes straight into the
 * free space and grows whenever a line fills it.
 */
#include "util/strbuf.h"

#include <cstdlib>
#include <cstring>

#include "util/diag.h"

namespace {

constexpr size_t STRBUF_INIT_SIZE = 80;
constexpr size_t STRBUF_EXPAND_SIZE = 80;

}  // namespace

strbuf *strbuf_open(long init)
{
    auto *sb = static_cast<strbuf *>(std::calloc(1, sizeof(strbuf)));
    if (sb == nullptr)
        die_short_of_memory();
    // A size of 0 or below gives 80 bytes; the extra malloc byte is room for the NUL and is not
    // counted in sbufsize.
    sb->sbufsize = init > 0 ? static_cast<size_t>(init) : STRBUF_INIT_SIZE;
    sb->sbuf = static_cast<char *>(std::malloc(sb->sbufsize + 1));
    if (sb->sbuf == nullptr)
        die_short_of_memory();
    sb->curp = sb->sbuf;
    sb->endp = sb->sbuf + sb->sbufsize;
    return sb;
}

void strbuf_close(strbuf *sb)
{
    if (sb == nullptr)
        return;
    std::free(sb->sbuf);
    std::free(sb);
}

void strbuf_reset(strbuf *sb)
{
    sb->curp = sb->sbuf;
    sb->alloc_failed = 0;
}

// Growth is additive: max(n, 80) bytes, keeping contents and write position.
void strbuf_expand(strbuf *sb, size_t n)
{
    if (sb->alloc_failed)
        return;
    // The write position is kept as a count because realloc may move the storage; with capacity 80
    // and n 10, the capacity becomes 160.
    size_t count = static_cast<size_t>(sb->curp - sb->sbuf);
    size_t newsize = sb->sbufsize + (n > STRBUF_EXPAND_SIZE ? n : STRBUF_EXPAND_SIZE);
    auto *p = static_cast<char *>(std::realloc(sb->sbuf, newsize + 1));
    if (p == nullptr) {
        sb->alloc_failed = 1;
        die_short_of_memory();
    }
    sb->sbuf = p;
    sb->sbufsize = newsize;
    sb->curp = p + count;
    sb->endp = p + newsize;
}

char *strbuf_value(strbuf *sb)
{
    *sb->curp = '\0';
    return sb->sbuf;
}

void strbuf_putn(strbuf *sb, const char *s, size_t n)
{
    if (sb->alloc_failed)
        return;
    // One expansion is enough: it adds max(n, 80) to the capacity, which always leaves room for n
    // more bytes.
    if (n > static_cast<size_t>(sb->endp - sb->curp))
        strbuf_expand(sb, n);
    std::memcpy(sb->curp, s, n);
    sb->curp += n;
}

void strbuf_puts(strbuf *sb, const char *s) { strbuf_putn(sb, s, std::strlen(s)); }

int strbuf_unputc(strbuf *sb, int c)
{
    if (sb->curp > sb->sbuf && static_cast<unsigned char>(sb->curp[-1]) == static_cast<unsigned char>(c)) {
        sb->curp--;
        return 1;
    }
    return 0;
}

char *strbuf_fgets(strbuf *sb, FILE *fp, int flags)
{
    if (!(flags & STRBUF_APPEND))
        strbuf_reset(sb);
    if (sb->curp >= sb->endp)
        strbuf_expand(sb, STRBUF_EXPAND_SIZE);

    // Bytes go straight into the free space; a full buffer grows by 80, so a
    // line is never cut however long it is, and NUL bytes are kept.
    bool read_any = false;
    for (;;) {
        char *p = sb->curp;
        char *const end = sb->endp;
        int c = 0;
        while (p < end) {
            c = getc_unlocked(fp);
            if (c == EOF)
                break;
            *p++ = static_cast<char>(c);
            if (c == '\n')
                break;
        }
        read_any = read_any || p != sb->curp;
        sb->curp = p;
        if (c == EOF) {
            // Nothing was read in this call: null only when the buffer is also empty; with
            // STRBUF_APPEND the earlier contents come back.
            if (!read_any) {
                if (sb->curp == sb->sbuf)
                    return nullptr;
                break;  // append mode: earlier contents
            }
            return sb->sbuf;  // last line without newline: returned as read
        }
        if (c == '\n')
            break;
        strbuf_expand(sb, STRBUF_EXPAND_SIZE);
    }
    // Only a CR directly before the final newline is dropped; a lone CR stays.
    if (flags & STRBUF_NOCRLF) {
        if (strbuf_unputc(sb, '\n'))
            strbuf_unputc(sb, '\r');
    }
    return sb->sbuf;
}

void strlimcpy(char *dest, const char *src, int limit)
{
    // limit counts the NUL: "abc" needs a limit of 4 or more; with 3 the loop copies three bytes,
    // finds no NUL and dies.
    for (int n = 0; n < limit; n++) {
        if ((dest[n] = src[n]) == '\0')
            return;
    }
    die("buffer overflow. strlimcpy(dest, '%s', %d).", src, limit);
}
