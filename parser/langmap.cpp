#include "parser/langmap.h"

#include <cstring>

#include "util/diag.h"
#include "util/strbuf.h"

namespace {

// The map with every ":" and "," turned into a NUL: pairs of language name
// and suffix list, in map order, up to `end`.
strbuf *active_map;
const char *active_end;

int ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// The list from `list` onward begins with `suffix`: the first character
// exactly, all of them without regard to ASCII letter case.
bool begins_with_suffix(const char *list, const char *suffix)
{
    if (*list != *suffix)
        return false;
    for (; *suffix; list++, suffix++) {
        if (*list == '\0' ||
            ascii_lower(static_cast<unsigned char>(*list)) != ascii_lower(static_cast<unsigned char>(*suffix)))
            return false;
    }
    return true;
}

}  // namespace

void setup_langmap(const char *map)
{
    strbuf *sb = strbuf_open(0);
    strbuf_puts(sb, map);
    char *p = strbuf_value(sb);
    char *end = p + strbuf_getlen(sb);
    bool in_suffixes = false;
    bool error = p == end;
    for (; p < end && !error; p++) {
        if (*p == ':') {
            error = in_suffixes;
            in_suffixes = true;
            *p = '\0';
        } else if (*p == ',') {
            error = !in_suffixes;
            in_suffixes = false;
            *p = '\0';
        }
    }
    if (error || !in_suffixes)
        die_with_code(2, "syntax error in langmap '%s'.", map);
    strbuf_close(active_map);
    active_map = sb;
    active_end = end;
}

const char *decide_lang(const char *suffix)
{
    if (active_map == nullptr)
        return nullptr;
    const char *p = active_map->sbuf;
    while (p < active_end) {
        const char *lang = p;
        const char *list = lang + std::strlen(lang) + 1;
        p = list + std::strlen(list) + 1;
        if (*list == '\0')
            continue;
        for (const char *pos = list; pos != nullptr; pos = std::strchr(pos + 1, '.')) {
            if (begins_with_suffix(pos, suffix))
                return lang;
        }
    }
    return nullptr;
}
