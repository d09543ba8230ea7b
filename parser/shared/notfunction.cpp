/*
 * Reads the exclusion list once, one name per line, from the first readable of two files in the
 * current directory into a single buffer. It then sorts pointers to the names byte-wise so that
 * is_notfunction can answer with a binary search. Before a load, or with an empty file, every
 * lookup answers 0.
 */
#include "parser/shared/notfunction.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/diag.h"
#include "util/strbuf.h"

namespace {

// The names sorted byte-wise, pointing into one buffer that holds them all,
// for the whole run.
struct notfunction_list {
    size_t count = 0;
    const char **names = nullptr;
    strbuf *text = nullptr;  // the names, each with its NUL
} notfunction;

int compare_names(const void *a, const void *b)
{
    return std::strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

}  // namespace

void notfunction_load()
{
    const char *const files[] = {".notfunction", "_notfunction"};
    // When neither file is readable the list stays empty and nothing is reported; an open failure
    // after this check is fatal and names the first file.
    if (access(files[0], R_OK) != 0 && access(files[1], R_OK) != 0)
        return;
    FILE *ip = std::fopen(files[0], "r");
    if (ip == nullptr)
        ip = std::fopen(files[1], "r");
    if (ip == nullptr)
        die("'%s' cannot read.", files[0]);

    strbuf *line = strbuf_open(0);
    strbuf *text = strbuf_open(0);
    size_t count = 0;
    while (strbuf_fgets(line, ip, STRBUF_NOCRLF) != nullptr) {
        strbuf_putn(text, strbuf_value(line), std::strlen(strbuf_value(line)) + 1);
        count++;
    }
    std::fclose(ip);
    strbuf_close(line);

    // The buffer is complete, so pointers into it stay valid.
    auto **names = static_cast<const char **>(std::malloc((count ? count : 1) * sizeof(char *)));
    if (names == nullptr)
        die_short_of_memory();
    const char *p = text->sbuf;
    for (size_t i = 0; i < count; i++) {
        names[i] = p;
        p += std::strlen(p) + 1;
    }
    std::qsort(names, count, sizeof(char *), compare_names);
    notfunction = {count, names, text};
}

int is_notfunction(const char *name)
{
    if (notfunction.count == 0)
        return 0;
    // The key is the address of name because the array holds pointers, which compare_names
    // dereferences on both sides.
    return std::bsearch(&name, notfunction.names, notfunction.count, sizeof(char *), compare_names) != nullptr;
}
