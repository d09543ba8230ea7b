// korvex tags: an editor's tags file made from the index's definitions.
#include "korvex/cli/commands.h"
#include "korvex/cli/options.h"
#include "korvex/store/index_dir.h"
#include "korvex/store/record.h"
#include "korvex/sys/diag.h"
#include "korvex/sys/io.h"
#include "korvex/sys/proc.h"
#include "korvex/sys/signals.h"
#include "korvex_version.h"
#include "parser/kinds.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

const char TAGS_HELP[] =
    "usage: korvex tags [--emacs] [-o FILE] [--index DIR]\n"
    "\n"
    "Writes a tags file of the index's definitions: the format of vi, Vim, Neovim\n"
    "and readtags (sorted, one pattern and line number a tag), or with --emacs a\n"
    "TAGS file for Emacs. Paths in it are relative to the file's own directory.\n"
    "\n"
    "  -e, --emacs        write an Emacs TAGS file\n"
    "  -o, --output FILE  write FILE ('-': standard output; default: 'tags', or\n"
    "                     'TAGS' with --emacs, in the current directory)\n"
    "  -i, --index DIR    the index directory to read\n"
    "  -h, --help         show this help\n";

static std::string tags_temp;
static int tags_fd = -1;
static std::string tags_out;

static void tags_cleanup()
{
    if (!tags_temp.empty())
        unlink(tags_temp.c_str());
    tags_temp.clear();
}

// Writes out what is gathered; a signal caught meanwhile removes the file
// being made and ends korvex (signals_poll).
static void tags_flush()
{
    if (!io_write_all(tags_fd, tags_out.data(), tags_out.size()))
        diag_die("cannot write the tags: %s", std::strerror(errno));
    tags_out.clear();
    signals_poll();
}

// The search pattern of a vi tag: the whole line, anchored, with the two
// bytes that are special in it escaped.
static void tags_pattern(std::string &out, std::string_view text)
{
    out += "/^";
    for (char c : text) {
        if (c == '\\' || c == '/')
            out += '\\';
        out += c;
    }
    out += "$/";
}

// A vi tag: false when it cannot be written (fields are tab-separated: a
// tab in a path cannot).
static bool tags_vi(const record_fields &f, const std::string &path, tag_kind kind)
{
    if (path.find('\t') != std::string::npos)
        return false;
    tags_out.append(f.name);
    tags_out += '\t';
    tags_out += path;
    tags_out += '\t';
    tags_pattern(tags_out, f.text);
    tags_out += ";\"";
    if (kind != KIND_NONE) {
        tags_out += "\tkind:";
        tags_out.append(kind_of(kind).ctags);
    }
    tags_out += "\tline:";
    tags_out += std::to_string(f.line);
    tags_out += '\n';
    if (tags_out.size() >= 65536)
        tags_flush();
    return true;
}

// An Emacs tag, gathered by file: false when it cannot be written (DEL and
// SOH end the text and the name of a TAGS entry; a comma ends the path).
static bool tags_emacs(const record_fields &f, const std::string &path, std::map<std::string, std::string> &files)
{
    if (f.text.find_first_of("\x7f\x01") != std::string_view::npos || path.find(',') != std::string::npos)
        return false;
    std::string &body = files[path];
    body.append(f.text);
    body += '\x7f';
    body.append(f.name);
    body += '\x01';
    body += std::to_string(f.line);
    body += ",\n";
    return true;
}

static void tags_emacs_sections(const std::map<std::string, std::string> &files)
{
    for (const auto &[file, body] : files) {
        tags_out += "\x0c\n";
        tags_out += file;
        tags_out += ',';
        tags_out += std::to_string(body.size());
        tags_out += '\n';
        tags_out += body;
        if (tags_out.size() >= 65536)
            tags_flush();
    }
}

// Every definition as a tag; returns those left out.
static size_t tags_write(sorted_file &defs, const std::string &prefix, bool emacs)
{
    size_t left_out = 0;
    std::map<std::string, std::string> emacs_files;
    if (!emacs) {
        tags_out +=
            "!_TAG_FILE_FORMAT\t2\t/extended format; --format=1 will not append ;\" to lines/\n"
            "!_TAG_FILE_SORTED\t1\t/0=unsorted, 1=sorted, 2=foldcase/\n"
            "!_TAG_PROGRAM_NAME\tkorvex\t//\n";
        tags_out += std::string("!_TAG_PROGRAM_VERSION\t") + KORVEX_VERSION + "\t//\n";
    }
    std::string path;
    sorted_pos at;
    sorted_entry e;
    store_paths();  // every path is asked for: a view of each at once
    while (sorted_next(defs, at, e)) {
        if (e.meta.flags & RECORD_RAW) {
            ++left_out;
            continue;
        }
        record_fields f{e.name, e.line, store_path(e.meta.rank), store_image(e)};
        path.clear();
        store_append_path(path, prefix, f.path);
        left_out += !(emacs ? tags_emacs(f, path, emacs_files) : tags_vi(f, path, static_cast<tag_kind>(e.meta.kind)));
    }
    tags_emacs_sections(emacs_files);
    tags_flush();
    return left_out;
}

// The file OUTPUT begun (a new file beside it, renamed over it once
// whole), or standard output for "-"; returns the prefix of the paths in
// it, written as seen from its directory.
static std::string tags_open(const std::string &output)
{
    bool to_stdout = output == "-";
    std::string dir =
        to_stdout || output.find('/') == std::string::npos ? "." : output.substr(0, output.rfind('/') + 1);
    char base[PATH_MAX];
    if (!realpath(dir.c_str(), base))
        diag_die("cannot write '%s': %s", diag_name(output).c_str(), std::strerror(errno));
    std::string prefix = store_path_prefix(base);
    signals_catch();
    diag_on_exit(tags_cleanup);
    if (to_stdout) {
        tags_fd = 1;
        return prefix;
    }
    tags_temp = output + ".XXXXXX";
    tags_fd = mkstemp(tags_temp.data());
    if (tags_fd < 0) {
        tags_temp.clear();
        diag_die("cannot write '%s': %s", diag_name(output).c_str(), std::strerror(errno));
    }
    fchmod(tags_fd, 0644);
    return prefix;
}

static void tags_close(const std::string &output)
{
    if (output == "-")
        return;
    signals_block(true);
    if (close(tags_fd) != 0 || rename(tags_temp.c_str(), output.c_str()) != 0)
        diag_die("cannot write '%s': %s", diag_name(output).c_str(), std::strerror(errno));
    tags_temp.clear();
    signals_block(false);
    signals_poll();
}

int tags_command(const command &cmd, int argc, char **argv)
{
    static const struct option longs[] = {
        {"emacs", no_argument, nullptr, 'e'},
        {"output", required_argument, nullptr, 'o'},
        {nullptr, 0, nullptr, 0},
    };
    bool emacs = false;
    const char *output = nullptr, *index_dir = nullptr;
    int first = cli_parse(
        cmd, argc, argv, "eo:", longs,
        [&](int c, const char *value) {
            if (c == 'e')
                emacs = true;
            else
                output = value;
        },
        &index_dir);
    if (first != argc)
        cli_usage(cmd);
    if (!output)
        output = emacs ? "TAGS" : "tags";

    store_open(index_dir);
    store_read_all();
    sorted_file defs = store_sorted(OUTPUT_DEFS);
    if (!defs.present)
        diag_die("the index has no DEFS");
    std::string prefix = tags_open(output);
    size_t left_out = tags_write(defs, prefix, emacs);
    tags_close(output);
    if (left_out)
        diag_warn("%zu definitions left out (their path or line cannot be written in a tags file)", left_out);
    return 0;
}
