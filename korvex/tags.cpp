/*
 * Writes a vi-style or Emacs tags file from the index's sorted DEFS records. Each record is
 * formatted into the shared buffer tags_out, which tags_flush writes out in batches. A file output
 * goes to a temporary file beside it that is renamed into place at the end. tags_cleanup,
 * installed as diag_cleanup, removes that temporary file when the command dies or is ended by a
 * signal. Standard output ("-") is written directly.
 */
#include "korvex/tags.h"

#include "korvex/diag.h"
#include "korvex/proc.h"
#include "korvex/record.h"
#include "korvex/store.h"
#include "korvex_version.h"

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

// Name of the temporary file while it exists; emptied once it is renamed or cannot be made, so
// cleanup then removes nothing.
static std::string tags_temp;
static int tags_fd = -1;
static std::string tags_out;

static void tags_cleanup()
{
    if (!tags_temp.empty())
        unlink(tags_temp.c_str());
    tags_temp.clear();
}

// Writes all of tags_out, retrying a write that EINTR interrupted unless a signal was caught, in
// which case the temporary file is removed and the process ends by that signal.
static void tags_flush()
{
    const char *p = tags_out.data();
    size_t left = tags_out.size();
    while (left > 0) {
        ssize_t n = write(tags_fd, p, left);
        if (n < 0 && errno == EINTR) {
            if (int sig = proc_signal()) {
                tags_cleanup();
                proc_die_by_signal(sig);
            }
            continue;
        }
        if (n < 0)
            diag_die("cannot write the tags: %s", std::strerror(errno));
        p += n;
        left -= static_cast<size_t>(n);
    }
    tags_out.clear();
    // Checked after each batch, so a signal caught during a successful write ends the work between
    // batches.
    if (int sig = proc_signal()) {
        tags_cleanup();
        proc_die_by_signal(sig);
    }
}

// The search pattern of a vi tag: the whole line, anchored, with the two
// bytes that are special in it escaped.
static void tags_pattern(std::string &out, std::string_view text)
{
    // For example, the text a/b becomes /^a\/b$/.
    out += "/^";
    for (char c : text) {
        if (c == '\\' || c == '/')
            out += '\\';
        out += c;
    }
    out += "$/";
}

int tags_main(int argc, char **argv)
{
    static const struct option longs[] = {
        {"emacs", no_argument, nullptr, 'e'},
        {"output", required_argument, nullptr, 'o'},
        {"index", required_argument, nullptr, 'i'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    const char *usage = "korvex tags [--emacs] [-o FILE] [--index DIR]";
    bool emacs = false;
    const char *output = nullptr, *index_dir = nullptr;
    // Turns off getopt's own messages and restarts scanning; the leading "+" stops at the first
    // operand, which is then rejected below.
    opterr = 0;
    optind = 1;
    int c;
    while ((c = getopt_long(argc, argv, "+eo:i:h", longs, nullptr)) != -1) {
        switch (c) {
        case 'e':
            emacs = true;
            break;
        case 'o':
            output = optarg;
            break;
        case 'i':
            index_dir = optarg;
            break;
        case 'h':
            std::fputs(TAGS_HELP, stdout);
            return 0;
        default:
            // For a missing value optopt is 'o' or 'i', for an unknown short option its letter,
            // and for an unknown long option 0, so the word itself is printed.
            if (optopt == 'o' || optopt == 'i')
                std::fprintf(stderr, "korvex: option -%c needs a value\n", optopt);
            else if (optopt)
                std::fprintf(stderr, "korvex: unknown option '-%c'\n", optopt);
            else
                std::fprintf(stderr, "korvex: unknown option or missing value: '%s'\n", argv[optind - 1]);
            diag_usage(usage, "tags");
        }
    }
    if (optind != argc)
        diag_usage(usage, "tags");
    if (!output)
        output = emacs ? "TAGS" : "tags";
    bool to_stdout = std::strcmp(output, "-") == 0;

    store_open(index_dir);
    chunk_file defs = store_sorted("DEFS");
    if (!defs.present)
        diag_die("the index has no DEFS");

    // Paths are written as seen from the tags file's directory.
    std::string out_path = output;
    // Directory that paths are made relative to, for example "out/" for "out/tags" and "." for
    // "tags" or "-".
    std::string dir = to_stdout                                 ? "."
                      : out_path.find('/') == std::string::npos ? "."
                                                                : out_path.substr(0, out_path.rfind('/') + 1);
    char base[PATH_MAX];
    if (!realpath(dir.c_str(), base))
        diag_die("cannot write '%s': %s", diag_name(out_path).c_str(), std::strerror(errno));
    std::string prefix = store_path_prefix(base);

    // Signals are caught and cleanup is installed before the temporary file exists, so an
    // interrupt cannot leave it behind.
    proc_catch_signals();
    diag_cleanup = tags_cleanup;
    if (to_stdout) {
        tags_fd = 1;
    } else {
        // Made in the output's own directory, so the final rename replaces the output in one step.
        tags_temp = out_path + ".XXXXXX";
        tags_fd = mkstemp(tags_temp.data());
        if (tags_fd < 0) {
            tags_temp.clear();
            diag_die("cannot write '%s': %s", diag_name(out_path).c_str(), std::strerror(errno));
        }
        // mkstemp creates the file with mode 0600.
        fchmod(tags_fd, 0644);
    }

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
    chunk_pos at;
    std::string_view line;
    // When the reader moves to a new chunk, the one it left is unmapped.
    for (size_t was = 0; chunk_next(defs, at, line); was = at.chunk) {
        if (at.chunk != was)
            chunk_unmap(defs, was);
        record_fields f;
        if (!record_parse(line, f)) {
            ++left_out;
            continue;
        }
        path.clear();
        store_append_path(path, prefix, f.path);
        if (emacs) {
            // DEL and SOH end the text and the name of a TAGS entry.
            if (f.text.find_first_of("\x7f\x01") != std::string_view::npos || path.find(',') != std::string::npos) {
                ++left_out;
                continue;
            }
            // The map keeps one body per path, sorted by path, because each Emacs section header
            // needs its body's full byte size first. An entry is the text, DEL, the name, SOH, the
            // line number and ",\n".
            std::string &body = emacs_files[path];
            body.append(f.text);
            body += '\x7f';
            body.append(f.name);
            body += '\x01';
            body += std::to_string(f.line);
            body += ",\n";
            continue;
        }
        // Fields are tab-separated: a tab in a path cannot be written.
        if (path.find('\t') != std::string::npos) {
            ++left_out;
            continue;
        }
        tags_out.append(f.name);
        tags_out += '\t';
        tags_out += path;
        tags_out += '\t';
        tags_pattern(tags_out, f.text);
        tags_out += ";\"\tline:";
        tags_out += std::to_string(f.line);
        tags_out += '\n';
        // Flushing at 64 KiB bounds the buffer and checks for signals between batches.
        if (tags_out.size() >= 65536)
            tags_flush();
    }
    // Each section is a form feed line, then "path,size" with the body's byte count, then the
    // body.
    for (const auto &[file, body] : emacs_files) {
        tags_out += "\x0c\n";
        tags_out += file;
        tags_out += ',';
        tags_out += std::to_string(body.size());
        tags_out += '\n';
        tags_out += body;
        if (tags_out.size() >= 65536)
            tags_flush();
    }
    tags_flush();
    if (!to_stdout) {
        // Close and rename run with signals blocked. The temporary name is cleared before
        // unblocking, so a signal held until then no longer unlinks anything.
        proc_block_signals(true);
        if (close(tags_fd) != 0 || rename(tags_temp.c_str(), out_path.c_str()) != 0)
            diag_die("cannot write '%s': %s", diag_name(out_path).c_str(), std::strerror(errno));
        tags_temp.clear();
        proc_block_signals(false);
        // A signal held while blocked is delivered on unblocking and recorded, and the command
        // then ends by it here.
        if (int sig = proc_signal())
            proc_die_by_signal(sig);
    }
    // Records that could not be parsed or written are counted rather than stopping the command.
    if (left_out)
        diag_warn("%zu definitions left out (their path or line cannot be written in a tags file)", left_out);
    return 0;
}
