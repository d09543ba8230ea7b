// The command line: option letters, the two key grammars, ordering letters
// and their inheritance, --help and --version.
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

#include "sort/chars.h"
#include "sort/diag.h"
#include "sort/options.h"
#include "sort/types.h"

#include "korvex_version.h"

// Head of the keys in command-line order. options_reset frees every entry except common_key, which
// finish_keys may append itself when no key was given.
key_spec *key_list = nullptr;
// Ordering letters given outside any key, filled by scan_cluster. finish_keys copies them into
// each key that has no letters of its own and reads its reverse flag into opt_reverse.
key_spec common_key;
uint8_t field_separator = 0;
// The byte that ends a line; -z makes it 0.
uint8_t end_of_line_byte = '\n';
bool opt_check = false;
bool opt_merge = false;
bool opt_stable = false;
bool opt_unique = false;
bool opt_reverse = false;
// "-" until -o is given, then it points at the -o argument text.
const char *output_name = "-";
const char *temp_dir = DEFAULT_TEMP_DIR;
// Array of argc + 1 slots made by options_parse. Its entries point into argv or at the literal
// "-", and options_reset frees it.
const char **input_names = nullptr;
int input_count = 0;

// Last appended key, so an append needs no walk of the list; it is nullptr exactly when key_list
// is.
static key_spec *key_list_tail = nullptr;
// A key being built by -k, not yet in key_list; freed by options_reset when
// an error ended the parse before it was appended.
static key_spec *building_key = nullptr;

static constexpr const char *AUTHOR = "the KORVEX project developers";

static constexpr const char VERSION_NOTICE[] =
    "Copyright (C) 2026, The KORVEX project developers.\n"
    "This is free software; see the source for copying conditions.  There is NO\n"
    "warranty; not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.\n";
// Pins the notice's length, so any edit to its text must update this count or the build stops.
static_assert(sizeof VERSION_NOTICE - 1 == 202);

// Used as a printf format with one %s for DEFAULT_TEMP_DIR, so a literal percent sign added here
// would have to be written twice.
static constexpr const char OPTION_TEXT[] =
    "Write sorted concatenation of all FILE(s) to standard output.\n"
    "\n"
    "  +POS1 [-POS2]    start a key at POS1, end it *before* POS2 (obsolescent)\n"
    "\t\t     field numbers and character offsets are numbered\n"
    "                     starting with zero (contrast with the -k option)\n"
    "  -b               ignore leading blanks in sort fields or keys\n"
    "  -c               check if given files already sorted, do not sort\n"
    "  -d               consider only [a-zA-Z0-9 ] characters in keys\n"
    "  -f               fold lower case to upper case characters in keys\n"
    "  -g               compare according to general numerical value, imply -b\n"
    "  -i               consider only [\\040-\\0176] characters in keys\n"
    "  -k POS1[,POS2]   start a key at POS1, end it *at* POS2\n"
    "\t\t     field numbers and character offsets are numbered\n"
    "                     starting with one (contrast with zero-based +POS form)\n"
    "  -m               merge already sorted files, do not sort\n"
    "  -M               compare (unknown) < `JAN' < ... < `DEC', imply -b\n"
    "  -n               compare according to string numerical value, imply -b\n"
    "  -o FILE          write result on FILE instead of standard output\n"
    "  -r               reverse the result of comparisons\n"
    "  -s               stabilize sort by disabling last resort comparison\n"
    "  -t SEP           use SEParator instead of non- to whitespace transition\n"
    "  -T DIRECTORY     use DIRECTORY for temporary files, not $TMPDIR or %s\n"
    "  -u               with -c, check for strict ordering;\n"
    "                   with -m, only output the first of an equal sequence\n"
    "  -z               end lines with 0 byte, not newline, for find -print0\n"
    "      --help       display this help and exit\n"
    "      --version    output version information and exit\n"
    "\n";

static constexpr const char POSITION_TEXT[] =
    "POS is F[.C][OPTS], where F is the field number and C the character position\n"
    "in the field, both counted from one with -k, from zero with the obsolescent\n"
    "form.  OPTS is made up of one or more of Mbdfinr; this effectively disables\n"
    "global -Mbdfinr settings for that key.  If no key is given, use the entire\n"
    "line as the key.  With no FILE, or when FILE is -, read standard input.\n";

// The K1..K6 explanations of a bad -k spec.
static constexpr const char *K1 = "the starting field number argument to the `-k' option must be positive";
static constexpr const char *K2 = "starting field spec has `.' but lacks following character offset";
static constexpr const char *K3 = "starting field character offset argument to the `-k' option\nmust be positive";
static constexpr const char *K4 = "field specification has `,' but lacks following field spec";
static constexpr const char *K5 = "ending field number argument to the `-k' option must be positive";
static constexpr const char *K6 = "ending field spec has `.' but lacks following character offset";

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at p. Values past INT32_MAX are held at INT32_MAX:
// such a position lies beyond any line, and a wrapped value would not.
static const char *read_number(const char *p, int32_t *value)
{
    // The 64-bit total cannot overflow: it is held at INT32_MAX or below, so v * 10 + 9 stays
    // under about 2.2e10. Example: "99999999999" stops growing at INT32_MAX. With no digit at p,
    // the value is 0 and p is returned unchanged.
    int64_t v = 0;
    for (; is_digit(*p); p++) {
        v = v * 10 + (*p - '0');
        if (v > INT32_MAX)
            v = INT32_MAX;
    }
    *value = static_cast<int32_t>(v);
    return p;
}

// Consumes ordering letters and returns a pointer to the first other byte. mode decides which end
// 'b' touches: BLANKS_AT_START sets only start_skip_blanks, BLANKS_AT_END only end_skip_blanks,
// and any other mode both. 'd' and 'i' share ignore_table, so the later one wins.
const char *parse_key_flags(const char *p, key_spec *key, blank_mode mode)
{
    for (;; p++) {
        switch (*p) {
        case 'b':
            if (mode != BLANKS_AT_END)
                key->start_skip_blanks = true;
            if (mode != BLANKS_AT_START)
                key->end_skip_blanks = true;
            break;
        case 'd':
            key->ignore_table = nondict_chars.data();
            break;
        case 'f':
            key->fold_table = upper_fold.data();
            break;
        case 'g':
            key->general_numeric = true;
            break;
        case 'i':
            key->ignore_table = nonprint_chars.data();
            break;
        case 'M':
            key->month = true;
            break;
        case 'n':
            key->numeric = true;
            break;
        case 'r':
            key->reverse = true;
            break;
        default:
            return p;
        }
    }
}

// A fresh key is all zero except end_field, which is -1; callers fill in the positions.
key_spec *new_key_spec()
{
    auto *key = static_cast<key_spec *>(alloc_or_die(sizeof(key_spec)));
    *key = key_spec{};
    key->end_field = -1;
    return key;
}

void key_list_append(key_spec *key)
{
    // Clearing next keeps the list terminated even when common_key, whose next may be stale, is
    // appended.
    key->next = nullptr;
    if (key_list_tail)
        key_list_tail->next = key;
    else
        key_list = key;
    key_list_tail = key;
}

void bad_key_spec(const char *arg)
{
    report_error(SORT_FAILURE, 0, "invalid field specification `%s'", arg);
    sort_exit(SORT_FAILURE);
}

[[noreturn]] static void bad_key_spec_because(const char *why, const char *arg)
{
    // Status 0 here, so the reason line is printed before the generic line from bad_key_spec. The
    // function is marked noreturn, which lets callers follow it without an else.
    report_error(0, 0, "%s", why);
    bad_key_spec(arg);
}

void print_version(FILE *out)
{
    fprintf(out, "%s (%s) %s\n", "sort", KORVEX_PACKAGE, KORVEX_VERSION);
    fprintf(out, "Written by %s.\n", AUTHOR);
    fputs(VERSION_NOTICE, out);
}

void print_usage(int status)
{
    assert(status == 0 || status == SORT_FAILURE);
    // A nonzero status prints only a hint on stderr; status 0 prints the full help on stdout.
    if (status != 0) {
        fprintf(stderr, "Try `%s --help' for more information.\n", program_name);
    } else {
        printf("Usage: %s [OPTION]... [FILE]...\n", program_name);
        printf(OPTION_TEXT, DEFAULT_TEMP_DIR);
        fputs(POSITION_TEXT, stdout);
        // Help that could not be written is an error like any other output.
        finish_stdout(SORT_FAILURE);
    }
    sort_exit(status);
}

void handle_help_version(int argc, char **argv)
{
    // Only a lone argument is checked. With other arguments, "--help" reaches scan_cluster, where
    // '-' is an unrecognized letter.
    if (argc != 2)
        return;
    static const struct option long_options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'v'},
        {nullptr, 0, nullptr, 0},
    };
    // opterr is 0 so getopt_long prints nothing for an unknown argument, and "+" stops it at the
    // first non-option. The caller's opterr is restored afterwards.
    int saved_opterr = opterr;
    opterr = 0;
    int c = getopt_long(argc, argv, "+", long_options, nullptr);
    opterr = saved_opterr;
    optind = 0;  // a full reset of the scanner for any later use
    if (c == 'h')
        print_usage(0);
    // --version prints, checks stdout with status 1 (print_usage passes SORT_FAILURE instead), and
    // exits 0.
    if (c == 'v') {
        print_version(stdout);
        finish_stdout(1);
        sort_exit(0);
    }
}

// Returns every global set by parsing to its starting value so options_parse can run again.
// temp_dir is left as it is. common_key is static, so it is reset rather than freed.
void options_reset()
{
    lines_changed();
    for (key_spec *k = key_list; k;) {
        key_spec *next = k->next;
        if (k != &common_key)
            free(k);
        k = next;
    }
    key_list = key_list_tail = nullptr;
    // building_key is never in key_list while set, so freeing it here cannot free a key twice.
    free(building_key);
    building_key = nullptr;
    common_key = key_spec{};
    // -1 for both fields matches a key that spans the whole line, which is what finish_keys relies
    // on when it appends common_key.
    common_key.start_field = -1;
    common_key.end_field = -1;
    field_separator = 0;
    end_of_line_byte = '\n';
    opt_check = opt_merge = opt_stable = opt_unique = opt_reverse = false;
    output_name = "-";
    free(input_names);
    input_names = nullptr;
    input_count = 0;
}

// The argument scan, one argument at a time; a POS1 key stays pending until
// the next key-making argument or the end of the arguments.
struct arg_scan {
    int argc;
    char **argv;
    int i;              // index of the argument being scanned
    key_spec *pending;  // key begun by +POS1 and not yet appended
};

static void flush_pending(arg_scan *s)
{
    if (s->pending) {
        key_list_append(s->pending);
        // Once appended, the key belongs to key_list, so building_key must drop it or
        // options_reset would free it a second time.
        s->pending = building_key = nullptr;
    }
}

// Zero-based +F.C. Any earlier pending key is appended first with no end, so "+1 +2" gives two
// keys. Examples: "+1.2" gives start_field 1, start_char 2; "+.3" gives field 0, char 3.
static void scan_pos1(arg_scan *s, const char *arg)
{
    flush_pending(s);
    key_spec *key = new_key_spec();
    // building_key is set before any check, so a key rejected below can still be freed by
    // options_reset.
    s->pending = building_key = key;
    const char *p = arg + 1;
    if (!is_digit(p[0]) && !(p[0] == '.' && is_digit(p[1])))
        bad_key_spec(arg);
    int32_t f = 0, c = 0;
    p = read_number(p, &f);
    if (*p == '.')
        p = read_number(p + 1, &c);
    // "+0" and "+0.0" mean the start of the line, stored as -1 just as scan_k stores "-k1".
    key->start_field = (f == 0 && c == 0) ? -1 : f;
    key->start_char = c;
    p = parse_key_flags(p, key, BLANKS_AT_START);
    if (*p)
        bad_key_spec(arg);
}

// Ends the pending key before POS2: "-3.2" is stored as end_field 3, end_char 2, unchanged. The
// key is then appended.
static void scan_pos2(arg_scan *s, const char *arg)
{
    if (!s->pending) {
        report_error(0, 0,
                     "when using the old-style +POS and -POS key specifiers,\n"
                     "the +POS specifier must come first");
        print_usage(SORT_FAILURE);
    }
    key_spec *key = s->pending;
    int32_t f = 0, c = 0;
    // No digit check is needed here: options_parse sends an argument this way only when it is '-'
    // followed by a digit or by ".digit".
    const char *p = read_number(arg + 1, &f);
    if (*p == '.')
        p = read_number(p + 1, &c);
    key->end_field = f;
    key->end_char = c;
    p = parse_key_flags(p, key, BLANKS_AT_END);
    if (*p)
        bad_key_spec(arg);
    flush_pending(s);
}

// -k with spec text `spec` taken from argument `arg`.
static void scan_k(arg_scan *s, const char *spec, const char *arg)
{
    // One-based F.C is converted to the stored form. Example: "-k2.3,4.5" gives start_field 1,
    // start_char 2, end_field 3, end_char 5. "-k2,4" gives end_field 4, end_char 0.
    flush_pending(s);
    key_spec *key = building_key = new_key_spec();
    const char *p = spec;
    if (!is_digit(*p))
        bad_key_spec(arg);
    int32_t f = 0, c = 0;
    p = read_number(p, &f);
    if (f == 0)
        bad_key_spec_because(K1, arg);
    if (*p == '.') {
        if (!is_digit(p[1]))
            bad_key_spec_because(K2, arg);
        p = read_number(p + 1, &c);
        // A start offset of 0 is rejected, but the end offset read below is taken as it is, 0
        // included.
        if (c == 0)
            bad_key_spec_because(K3, arg);
    }
    key->start_field = f - 1;
    key->start_char = c ? c - 1 : 0;
    // "-k1" and "-k1.1" both mean the start of the line and share the -1 encoding.
    if (key->start_field == 0 && key->start_char == 0)
        key->start_field = -1;
    p = parse_key_flags(p, key, BLANKS_AT_START);
    // Without a comma the key runs to the end of the line.
    if (*p == '\0') {
        key->end_field = -1;
        key->end_char = 0;
    } else if (*p == ',') {
        p++;
        if (*p == '\0')
            bad_key_spec_because(K4, arg);
        int32_t f2 = 0, c2 = 0;
        // A non-digit and a zero field both get the K5 explanation.
        if (!is_digit(*p))
            bad_key_spec_because(K5, arg);
        p = read_number(p, &f2);
        if (f2 == 0)
            bad_key_spec_because(K5, arg);
        if (*p == '.') {
            if (!is_digit(p[1]))
                bad_key_spec_because(K6, arg);
            p = read_number(p + 1, &c2);
            key->end_field = f2 - 1;
            key->end_char = c2;
        } else {
            key->end_field = f2;
            key->end_char = 0;
        }
        p = parse_key_flags(p, key, BLANKS_AT_END);
        if (*p)
            bad_key_spec(arg);
    } else {
        bad_key_spec(arg);
    }
    // The key is appended only once it is fully parsed; before that, only building_key holds it.
    key_list_append(key);
    building_key = nullptr;
}

// The argument of -k, -o, -T: the rest of this argument, else the next one.
static const char *option_argument(arg_scan *s, const char *rest, char letter, const char **holder)
{
    // An attached argument, as in "-k2,3", has the whole "-k2,3" as holder for messages. Otherwise
    // the next argument is taken, and i advances so options_parse skips it.
    if (*rest) {
        *holder = s->argv[s->i];
        return rest;
    }
    if (s->i + 1 >= s->argc)
        report_error(SORT_FAILURE, 0, "option `-%c' requires an argument", letter);
    s->i++;
    *holder = s->argv[s->i];
    return s->argv[s->i];
}

// Walks a cluster such as "-nru" or "-bk2": ordering letters go to common_key at both ends, then
// one other letter is handled. k, o and T take the rest of the argument, so they end the scan.
static void scan_cluster(arg_scan *s, const char *arg)
{
    const char *p = arg + 1;
    for (;;) {
        p = parse_key_flags(p, &common_key, BLANKS_AT_BOTH);
        const char *holder = nullptr;
        switch (*p) {
        case '\0':
            return;
        case 'c':
            opt_check = true;
            p++;
            break;
        case 'm':
            opt_merge = true;
            p++;
            break;
        case 's':
            opt_stable = true;
            p++;
            break;
        case 'u':
            opt_unique = true;
            p++;
            break;
        case 'z':
            end_of_line_byte = 0;
            p++;
            break;
        case 'k': {
            const char *spec = option_argument(s, p + 1, 'k', &holder);
            scan_k(s, spec, holder);
            return;
        }
        case 'o':
            output_name = option_argument(s, p + 1, 'o', &holder);
            return;
        case 'T':
            temp_dir = option_argument(s, p + 1, 'T', &holder);
            return;
        case 't':
            // An attached separator is one byte and scanning goes on, so "-t:n" sets ':' and also
            // sets numeric.
            if (p[1]) {
                field_separator = static_cast<uint8_t>(p[1]);
                p += 2;
                break;
            }
            if (s->i + 1 >= s->argc)
                report_error(SORT_FAILURE, 0, "option `-t' requires an argument");
            s->i++;
            // A separator is one byte: a longer argument is not silently cut
            // (attached, as in -tab, the bytes after the first are letters).
            if (s->argv[s->i][0] && s->argv[s->i][1])
                report_error(SORT_FAILURE, 0, "invalid field separator `%s'", s->argv[s->i]);
            field_separator = static_cast<uint8_t>(s->argv[s->i][0]);
            return;
        // 'y' is accepted and the rest of its argument is ignored.
        case 'y':
            return;
        default:
            fprintf(stderr, "%s: unrecognized option `-%c'\n", program_name, *p);
            print_usage(SORT_FAILURE);
        }
        if (*p == '\0')
            return;
    }
}

static bool has_own_letters(const key_spec *k)
{
    // A key with any letter of its own inherits none. Example: with "-n -k2r", key 2 keeps only r
    // and is not numeric.
    return k->ignore_table || k->fold_table || k->start_skip_blanks || k->reverse || k->end_skip_blanks || k->month ||
           k->numeric || k->general_numeric;
}

static void finish_keys(arg_scan *s)
{
    flush_pending(s);
    for (key_spec *k = key_list; k; k = k->next) {
        if (has_own_letters(k))
            continue;
        k->ignore_table = common_key.ignore_table;
        k->fold_table = common_key.fold_table;
        k->start_skip_blanks = common_key.start_skip_blanks;
        k->reverse = common_key.reverse;
        k->end_skip_blanks = common_key.end_skip_blanks;
        k->month = common_key.month;
        k->numeric = common_key.numeric;
        k->general_numeric = common_key.general_numeric;
    }
    const key_spec &c = common_key;
    // With no key given and at least one letter other than r, common_key itself becomes the only
    // key. Reverse alone needs no key because opt_reverse carries it.
    if (!key_list && (c.ignore_table || c.fold_table || c.start_skip_blanks || c.end_skip_blanks || c.month ||
                      c.numeric || c.general_numeric))
        key_list_append(&common_key);
    opt_reverse = common_key.reverse;
}

void options_parse(int argc, char **argv)
{
    // argc + 1 slots hold every argument as an operand plus the "-" added when none is given.
    input_names = static_cast<const char **>(alloc_or_die(sizeof(char *) * (argc + 1)));
    input_count = 0;
    arg_scan s{argc, argv, 1, nullptr};
    bool operands_only = false;  // after "--"
    for (; s.i < argc; s.i++) {
        const char *arg = argv[s.i];
        if (operands_only) {
            input_names[input_count++] = arg;
        } else if (strcmp(arg, "--") == 0) {
            operands_only = true;
        } else if (arg[0] == '+') {
            scan_pos1(&s, arg);
        } else if (arg[0] == '-' && (is_digit(arg[1]) || (arg[1] == '.' && is_digit(arg[2])))) {
            scan_pos2(&s, arg);
        } else if (arg[0] == '-' && arg[1] != '\0') {
            scan_cluster(&s, arg);
        } else {
            // A lone "-" lands here as an operand, like any other non-option argument.
            input_names[input_count++] = arg;
        }
    }
    // Keys are finished only after all arguments, so a trailing +POS1 is appended and letters
    // given after -k, as in "-k2 -n", are still inherited.
    finish_keys(&s);
    // With no file operands, standard input is read through "-".
    if (input_count == 0)
        input_names[input_count++] = "-";
}
