/*
 * Writes and reads an index set's manifest, kept as seven small files in the set's directory:
 * FILES, STATS, OPTIONS, ROOT, HOME, COUNTS and FORMAT. manifest_write renders each text and
 * writes it through manifest_put. The readers fetch each file through manifest_get and parse it,
 * ending the program on any text they cannot parse. FILES holds paths each ended by a NUL, and
 * they pair one to one with the STATS lines after STATS' first "started" line. manifest_read
 * checks that the paths ascend and that the per-file records add up to the COUNTS totals.
 */
#include "korvex/store/manifest.h"

#include "korvex/store/sorted.h"
#include "korvex/sys/diag.h"
#include "korvex/sys/io.h"
#include "korvex/sys/text.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

bool manifest_chunk_bytes(std::string_view text, size_t *bytes) { return text_size(text, 64, size_t{1} << 30, bytes); }

// Any failed write ends the program, naming the path and errno's text.
static void manifest_put(const std::string &dir, const char *name, std::string_view data)
{
    std::string path = dir + "/" + name;
    if (!io_write_file(path, data))
        diag_die("cannot write '%s': %s", diag_name(path).c_str(), std::strerror(errno));
}

// Each entry ends with a NUL. Excludes come first in their order, then flags only where they
// differ from the defaults, so default options give an empty text. For example, excludes {"*.o"}
// with symbols off give "exclude=*.o\0no-symbols\0".
static std::string manifest_options_text(const manifest_options &o)
{
    std::string text;
    for (const std::string &glob : o.excludes)
        text += "exclude=" + glob + '\0';
    auto entry = [&text](bool on, const char *name) {
        if (on) {
            text += name;
            text += '\0';
        }
    };
    entry(!o.symbols, "no-symbols");
    entry(!o.gitignore, "no-gitignore");
    entry(!o.extended, "classic");
    entry(o.files_from, "files-from");
    // A chunk average of 0 or SORTED_AVERAGE writes nothing, so both read back as the options'
    // default.
    if (o.chunk_average && o.chunk_average != SORTED_AVERAGE)
        text += "chunk=" + std::to_string(o.chunk_average) + '\0';
    return text;
}

// Returns the bytes written over all seven files. FORMAT is written after the others.
size_t manifest_write(const std::string &dir, const manifest &m)
{
    std::string files, stats, counts;
    char buf[160];
    std::snprintf(buf, sizeof buf, "started %lld %lld\n", m.started_sec, m.started_nsec);
    stats += buf;
    for (const manifest_file &f : m.files) {
        files += f.path;
        files += '\0';
        // One STATS line per file, in FILES order: size, seconds, nanoseconds, then the defs, refs
        // and syms record counts. Six long longs of at most 20 characters each fit in buf.
        std::snprintf(buf, sizeof buf, "%lld %lld %lld %lld %lld %lld\n", f.stamp.size, f.stamp.sec, f.stamp.nsec,
                      f.records[OUTPUT_DEFS], f.records[OUTPUT_REFS], f.records[OUTPUT_SYMS]);
        stats += buf;
    }
    for (int o = 0; o < OUTPUT_COUNT; ++o) {
        std::snprintf(buf, sizeof buf, "%s %lld %016llx\n", OUTPUT_NAMES[o], m.totals[o],
                      static_cast<unsigned long long>(m.digests[o]));
        counts += buf;
    }
    // The LINES line carries the file count and the line store's table digest. The reader parses
    // the count but keeps only the digest.
    std::snprintf(buf, sizeof buf, "LINES %zu %016llx\n", m.files.size(), static_cast<unsigned long long>(m.lines_digest));
    counts += buf;
    std::string options = manifest_options_text(m.options);
    std::string format = std::to_string(MANIFEST_FORMAT) + "\n";
    manifest_put(dir, "FILES", files);
    manifest_put(dir, "STATS", stats);
    manifest_put(dir, "OPTIONS", options);
    manifest_put(dir, "ROOT", m.root);
    manifest_put(dir, "HOME", m.home);
    manifest_put(dir, "COUNTS", counts);
    manifest_put(dir, "FORMAT", format);
    return files.size() + stats.size() + options.size() + m.root.size() + m.home.size() + counts.size() + format.size();
}

[[noreturn]] static void manifest_unknown(const std::string &index)
{
    diag_die("the index in '%s' does not say how it was made: make it again with 'korvex index'",
             diag_name(index).c_str());
}

[[noreturn]] static void manifest_damaged(const std::string &index, const char *what)
{
    diag_die("the index in '%s' is damaged (%s): make it again with 'korvex index'", diag_name(index).c_str(), what);
}

// A missing file means the set says nothing of how it was made (manifest_unknown). Any other read
// failure is reported with its path.
static std::string manifest_get(const std::string &dir, const char *name, const std::string &index)
{
    std::string data;
    if (!io_read_file(dir + "/" + name, data)) {
        if (errno == ENOENT)
            manifest_unknown(index);
        diag_die("cannot read '%s/%s': %s", diag_name(dir).c_str(), name, std::strerror(errno));
    }
    return data;
}

static manifest_options manifest_parse_options(std::string_view rest, const std::string &index)
{
    manifest_options o;
    while (!rest.empty()) {
        size_t end = rest.find('\0');
        std::string_view entry = rest.substr(0, end);
        // A last entry without a NUL is still taken. An empty entry, such as one between two NULs,
        // falls through to manifest_unknown.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (entry.starts_with("exclude="))
            o.excludes.emplace_back(entry.substr(8));
        else if (entry == "no-symbols")
            o.symbols = false;
        else if (entry == "no-gitignore")
            o.gitignore = false;
        else if (entry == "classic")
            o.extended = false;
        else if (entry == "files-from")
            o.files_from = true;
        else if (!entry.starts_with("chunk=") || !manifest_chunk_bytes(entry.substr(6), &o.chunk_average))
            manifest_unknown(index);
    }
    return o;
}

// FILES and STATS are walked together and must run out at once. For example, FILES "a\0b\0" with a
// single stats line fails on the second pass as damaged. A last path without its NUL fails the
// same way.
static void manifest_read_files(manifest &m, std::string_view files, std::string_view stats, const std::string &index)
{
    size_t at = 0, f = 0;
    // The first STATS line must be "started" with two numbers, or the set counts as unknown rather
    // than damaged.
    if (std::sscanf(std::string(text_next_line(stats, at)).c_str(), "started %lld %lld", &m.started_sec,
                    &m.started_nsec) != 2)
        manifest_unknown(index);
    while (f < files.size() || at < stats.size()) {
        size_t end = files.find('\0', f);
        if (end == std::string_view::npos || at >= stats.size())
            manifest_damaged(index, "STATS does not match FILES");
        manifest_file file;
        file.path = files.substr(f, end - f);
        f = end + 1;
        manifest_stamp &t = file.stamp;
        if (std::sscanf(std::string(text_next_line(stats, at)).c_str(), "%lld %lld %lld %lld %lld %lld", &t.size,
                        &t.sec, &t.nsec, &file.records[OUTPUT_DEFS], &file.records[OUTPUT_REFS],
                        &file.records[OUTPUT_SYMS]) != 6)
            manifest_unknown(index);
        // Paths must ascend strictly, so a repeated path is rejected as out of order.
        if (!m.files.empty() && !(m.files.back().path < file.path))
            manifest_damaged(index, "FILES out of order");
        m.files.push_back(std::move(file));
    }
}

// The totals and digests of COUNTS.
static void manifest_parse_counts(manifest &m, std::string_view counts, const std::string &index)
{
    size_t at = 0;
    // The lines must come in OUTPUT_NAMES order, each starting with its own name and a space. %*s
    // skips the name so the numbers can be read.
    for (int o = 0; o < OUTPUT_COUNT; ++o) {
        std::string line(text_next_line(counts, at));
        unsigned long long digest = 0;
        if (std::sscanf(line.c_str(), "%*s %lld %llx", &m.totals[o], &digest) != 2 ||
            !line.starts_with(std::string(OUTPUT_NAMES[o]) + " "))
            manifest_unknown(index);
        m.digests[o] = digest;
    }
    // The LINES line must follow the per-output lines. Its file count is read only so the format
    // is checked.
    std::string line(text_next_line(counts, at));
    unsigned long long digest = 0;
    long long files = 0;
    if (std::sscanf(line.c_str(), "LINES %lld %llx", &files, &digest) != 2)
        manifest_unknown(index);
    m.lines_digest = digest;
}

// Whether each file's records add up to the totals.
static void manifest_check_counts(const manifest &m, const std::string &index)
{
    output_counts sums{};
    for (const manifest_file &f : m.files)
        for (int o = 0; o < OUTPUT_COUNT; ++o)
            sums[o] += f.records[o];
    if (sums != m.totals)
        manifest_damaged(index, "STATS does not match COUNTS");
}

manifest_options manifest_read_options(const std::string &dir, const std::string &index)
{
    return manifest_parse_options(manifest_get(dir, "OPTIONS", index), index);
}

// Reads only COUNTS, so a digest can be checked without FILES or STATS.
uint64_t manifest_read_digest(const std::string &dir, const std::string &index, sorted_output output)
{
    manifest m;
    manifest_parse_counts(m, manifest_get(dir, "COUNTS", index), index);
    return m.digests[output];
}

uint64_t manifest_read_lines_digest(const std::string &dir, const std::string &index)
{
    manifest m;
    manifest_parse_counts(m, manifest_get(dir, "COUNTS", index), index);
    return m.lines_digest;
}

manifest manifest_read(const std::string &dir, const std::string &index)
{
    manifest m;
    m.options = manifest_parse_options(manifest_get(dir, "OPTIONS", index), index);
    // With files-from, only the options are read, and root, home, files and counts stay at their
    // defaults.
    if (m.options.files_from)
        return m;
    m.root = manifest_get(dir, "ROOT", index);
    m.home = manifest_get(dir, "HOME", index);
    std::string files = manifest_get(dir, "FILES", index);
    std::string stats = manifest_get(dir, "STATS", index);
    manifest_read_files(m, files, stats, index);
    manifest_parse_counts(m, manifest_get(dir, "COUNTS", index), index);
    manifest_check_counts(m, index);
    return m;
}

manifest_place manifest_read_place(const std::string &dir, const std::string &index)
{
    return {manifest_get(dir, "ROOT", index), manifest_get(dir, "HOME", index)};
}

void manifest_check_format(const std::string &dir, const std::string &index)
{
    std::string text;
    if (!io_read_file(dir + "/FORMAT", text)) {
        if (errno != ENOENT)
            diag_die("cannot read '%s/FORMAT': %s", diag_name(dir).c_str(), std::strerror(errno));
        text = "1\n";  // made before the format was written
    }
    // FORMAT must match exactly, digits and newline. An absent file counts as format 1.
    if (text != std::to_string(MANIFEST_FORMAT) + "\n")
        diag_die("the index in '%s' is of another format than this korvex reads: make it again with 'korvex index'",
                 diag_name(index).c_str());
}
