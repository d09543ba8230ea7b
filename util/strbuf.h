// Growable string buffer (also the line reader), bounded copy and the
// blank-removing copy. Every allocation failure ends the program.
#pragma once

#include <cstddef>
#include <cstdio>

struct strbuf {
    char *sbuf;        // storage: one byte more than the capacity, for a NUL
    char *endp;        // sbuf + capacity
    char *curp;        // where the next byte goes
    size_t sbufsize;   // capacity in bytes
    int alloc_failed;  // stops all writing once set
};

inline constexpr int STRBUF_APPEND = 1;
inline constexpr int STRBUF_NOCRLF = 2;

strbuf *strbuf_open(long init);
void strbuf_close(strbuf *sb);
void strbuf_reset(strbuf *sb);
void strbuf_expand(strbuf *sb, size_t n);
char *strbuf_value(strbuf *sb);
void strbuf_puts(strbuf *sb, const char *s);
void strbuf_putn(strbuf *sb, const char *s, size_t n);
int strbuf_unputc(strbuf *sb, int c);
char *strbuf_fgets(strbuf *sb, FILE *fp, int flags);

inline size_t strbuf_getlen(const strbuf *sb) { return static_cast<size_t>(sb->curp - sb->sbuf); }

inline void strbuf_putc(strbuf *sb, int c)
{
    if (sb->alloc_failed)
        return;
    if (sb->curp >= sb->endp)
        strbuf_expand(sb, 0);
    *sb->curp++ = static_cast<char>(c);
}

// Copies src with its NUL into dest of size limit; a source of limit or more
// characters is fatal.
void strlimcpy(char *dest, const char *src, int limit);
