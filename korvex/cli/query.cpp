// korvex def, ref and sym: the records of one name (or of names beginning
// with a prefix) found by binary search in the index's sorted files.
#include "korvex/cli/commands.h"
#include "korvex/cli/options.h"
#include "korvex/store/index_dir.h"
#include "korvex/store/manifest.h"
#include "korvex/store/record.h"
#include "korvex/sys/diag.h"
#include "parser/kinds.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <getopt.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

const char QUERY_HELP[] =
    "usage: korvex def [--prefix] [--kind LIST] [--show-kind] [--raw|--json]\n"
    "                  [--index DIR] NAME\n"
    "       korvex ref [--prefix] [--raw|--json] [--index DIR] NAME\n"
    "       korvex sym [--prefix] [--raw|--json] [--index DIR] NAME\n"
    "\n"
    "Prints where NAME is defined (def), referred to (ref) or used as another\n"
    "symbol (sym), one 'path:line:text' a line, in the order of path and line;\n"
    "paths are relative to the current directory. The index is the nearest\n"
    ".korvex directory here or above. Exit status 1 when nothing is found.\n"
    "\n"
    "  -p, --prefix       every name that begins with NAME\n"
    "  -k, --kind LIST    def: only the definitions of these kinds, comma-separated\n"
    "                     (function, method, macro, type, struct, union, enum,\n"
    "                     enumerator, variable, member, field, class, interface,\n"
    "                     trait, record, namespace, package, constant, property,\n"
    "                     label); an index made with --classic keeps no kinds\n"
    "  -K, --show-kind    def: 'path:line:kind:text' lines ('-': kind not known)\n"
    "      --json         one JSON object a line: name, kind (def; null: not\n"
    "                     known), path, line, column (of the name in the text,\n"
    "                     when it is there), text; bytes that are not UTF-8 become\n"
    "                     U+FFFD (--raw gives them as they are)\n"
    "  -r, --raw          the records as the index stores them\n"
    "  -i, --index DIR    the index directory to read\n"
    "  -h, --help         show this help\n";

enum { QUERY_JSON = 256 };

// The kinds a --kind filter lets through, a bit each (1 << tag_kind).
using query_kind_set = uint32_t;
static_assert(KIND_COUNT <= 32);
static constexpr query_kind_set QUERY_EVERY_KIND = ~query_kind_set{0};

struct query_options {
    bool prefix = false, raw = false, json = false, show_kind = false;
    bool kind_filter = false;
    query_kind_set kinds = 0;
};

// Output goes out in blocks, not a write per record.
static std::string query_out;

static void query_flush()
{
    if (!query_out.empty() && std::fwrite(query_out.data(), 1, query_out.size(), stdout) != query_out.size())
        diag_die("cannot write the output: %s", std::strerror(errno));
    query_out.clear();
}

// Adds the kinds of LIST (names separated by commas) to SET; an unknown one
// is a usage error.
static void query_add_kinds(const command &cmd, std::string_view list, query_kind_set &set)
{
    for (;;) {
        size_t comma = list.find(',');
        std::string_view name = list.substr(0, comma);
        tag_kind kind = kind_named(name);
        if (kind == KIND_NONE) {
            std::string known;
            for (int k = KIND_FUNCTION; k < KIND_COUNT; ++k)
                known.append(k == KIND_FUNCTION ? "" : ", ").append(kind_table[k].name);
            std::fprintf(stderr, "korvex: unknown kind '%s' (kinds: %s)\n", diag_name(name).c_str(), known.c_str());
            cli_usage(cmd);
        }
        set |= query_kind_set{1} << kind;
        if (comma == std::string_view::npos)
            return;
        list.remove_prefix(comma + 1);
    }
}

// The name of a stored kind; a number this korvex has no kind for (a
// damaged chunk can hold one) is shown as not known.
static std::string_view query_kind_name(uint8_t kind)
{
    return kind_of(kind < KIND_COUNT ? static_cast<tag_kind>(kind) : KIND_NONE).name;
}

static bool query_word_byte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// The 1-based byte column of NAME's first occurrence in TEXT as a whole
// word, or 0. A word byte (letter, digit, '_', any byte of a multibyte
// character) may not touch the occurrence where NAME's own end is one, so
// that "x" is not found in "max" but "operator+" is found in "a.operator+(b)".
static size_t query_column(std::string_view text, std::string_view name)
{
    if (name.empty())
        return 0;
    bool bound_before = query_word_byte(static_cast<unsigned char>(name.front()));
    bool bound_after = query_word_byte(static_cast<unsigned char>(name.back()));
    for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        size_t end = at + name.size();
        if ((!bound_before || at == 0 || !query_word_byte(static_cast<unsigned char>(text[at - 1]))) &&
            (!bound_after || end == text.size() || !query_word_byte(static_cast<unsigned char>(text[end]))))
            return at + 1;
    }
    return 0;
}

// JSON lines: the objects' frame is written here, their strings through
// nlohmann's serializer, which escapes them and, set to replace, writes
// U+FFFD for bytes that are not UTF-8 instead of throwing. The serializer
// (what json::dump makes for each call) and the string value are made
// once, so that a record allocates nothing once their buffers have grown.
struct query_json {
    nlohmann::json value = std::string();
    nlohmann::detail::serializer<nlohmann::json> writer{nlohmann::detail::output_adapter<char>(query_out), ' ',
                                                        nlohmann::json::error_handler_t::replace};
    std::string path;

    void string(std::string_view text)
    {
        value.get_ref<std::string &>().assign(text);
        writer.dump(value, false, false, 0);
    }
};

static void query_json_put(query_json &j, const sorted_entry &e, bool definitions, const std::string &path_prefix)
{
    std::string_view text = store_image(e);
    query_out += "{\"name\":";
    j.string(e.name);
    if (definitions) {
        query_out += ",\"kind\":";
        if (e.meta.kind == KIND_NONE || e.meta.kind >= KIND_COUNT) {
            query_out += "null";
        } else {
            query_out += '"';
            query_out.append(query_kind_name(e.meta.kind));
            query_out += '"';
        }
    }
    query_out += ",\"path\":";
    j.path.clear();
    store_append_path(j.path, path_prefix, store_path(e.meta.rank));
    j.string(j.path);
    query_out += ",\"line\":";
    query_out += std::to_string(e.line);
    // A raw record's text is the whole record, where the name is no column.
    size_t column = e.meta.flags & RECORD_RAW ? 0 : query_column(text, e.name);
    if (column) {
        query_out += ",\"column\":";
        query_out += std::to_string(column);
    }
    query_out += ",\"text\":";
    j.string(text);
    query_out += "}\n";
}

// One record as the answer shows it: the record itself (RAW), else
// "path:line:text" (with SHOW_KIND "path:line:kind:text") with the path
// seen from the current directory.
static void query_put(const sorted_entry &e, const query_options &o, const std::string &path_prefix)
{
    if (o.raw) {
        store_record_line(e, query_out);
        query_out += '\n';
        return;
    }
    store_append_path(query_out, path_prefix, store_path(e.meta.rank));
    query_out += ':';
    query_out += std::to_string(e.line);
    query_out += ':';
    if (o.show_kind) {
        query_out.append(query_kind_name(e.meta.kind));
        query_out += ':';
    }
    query_out.append(store_image(e));
    query_out += '\n';
}

static query_options query_parse(const command &cmd, int argc, char **argv, std::string_view &name,
                                 const char **index_dir)
{
    static const struct option longs[] = {
        {"prefix", no_argument, nullptr, 'p'},
        {"raw", no_argument, nullptr, 'r'},
        {"kind", required_argument, nullptr, 'k'},
        {"show-kind", no_argument, nullptr, 'K'},
        {"json", no_argument, nullptr, QUERY_JSON},
        {nullptr, 0, nullptr, 0},
    };
    query_options o;
    int first = cli_parse(
        cmd, argc, argv, "prk:K", longs,
        [&](int c, const char *value) {
            switch (c) {
            case 'p':
                o.prefix = true;
                break;
            case 'r':
                o.raw = true;
                break;
            case 'k':
                o.kind_filter = true;
                query_add_kinds(cmd, value, o.kinds);
                break;
            case 'K':
                o.show_kind = true;
                break;
            default:
                o.json = true;
                break;
            }
        },
        index_dir);
    if (argc - first != 1)
        cli_usage(cmd);
    if ((o.kind_filter || o.show_kind) && cmd.output != OUTPUT_DEFS) {
        std::fputs("korvex: --kind and --show-kind are for def only: references and symbols have no kinds\n", stderr);
        cli_usage(cmd);
    }
    if (o.raw && (o.json || o.show_kind)) {
        std::fprintf(stderr, "korvex: --raw and %s do not go together\n", o.json ? "--json" : "--show-kind");
        cli_usage(cmd);
    }
    if (!o.kind_filter)
        o.kinds = QUERY_EVERY_KIND;
    name = argv[first];
    if (name.empty() || name.find_first_of(" \t\n") != std::string_view::npos) {
        std::fprintf(stderr, "korvex: a name has no blanks and is not empty: '%s'\n", diag_name(name).c_str());
        cli_usage(cmd);
    }
    return o;
}

int query_command(const command &cmd, int argc, char **argv)
{
    std::string_view name;
    const char *index_dir = nullptr;
    query_options o = query_parse(cmd, argc, argv, name, &index_dir);

    store_open(index_dir);
    sorted_file f = store_sorted(cmd.output);
    if (!f.present) {
        if (cmd.output == OUTPUT_SYMS)
            diag_die("the index has no symbols (it was made with --no-symbols)");
        diag_die("the index has no %s", OUTPUT_NAMES[cmd.output]);
    }
    // Without kinds a filter would answer nothing, which reads as "no such
    // definition": refused as the wrong question instead.
    if (o.kind_filter && !manifest_read_options(store_set_dir(), store_index_dir()).extended) {
        std::fputs(
            "korvex: the index keeps no kinds (it was made with --classic): make it without --classic"
            " to choose definitions by kind\n",
            stderr);
        std::exit(2);
    }
    std::string path_prefix;
    if (!o.raw) {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            diag_die("cannot find the current directory: %s", std::strerror(errno));
        path_prefix = store_path_prefix(cwd);
    }
    std::optional<query_json> json;
    if (o.json)
        json.emplace();
    size_t found = 0;
    sorted_pos at = sorted_lower_bound(f, name);
    sorted_entry e;
    while (sorted_next(f, at, e)) {
        if (o.prefix ? !e.name.starts_with(name) : e.name != name)
            break;
        // A stored kind is below 32 (five bits of the record's flags).
        if (!(o.kinds >> e.meta.kind & 1))
            continue;
        ++found;
        if (o.json)
            query_json_put(*json, e, cmd.output == OUTPUT_DEFS, path_prefix);
        else
            query_put(e, o, path_prefix);
        if (query_out.size() >= 65536)
            query_flush();
    }
    query_flush();
    if (std::fflush(stdout) != 0)
        diag_die("cannot write the output: %s", std::strerror(errno));
    return found ? 0 : 1;
}
