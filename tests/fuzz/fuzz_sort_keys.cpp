// Fuzzes the command line and key parsing, then line_compare with the keys
// it produced over lines taken from the same input.
//
// Input: one byte giving the argument count (mod 8), that many NUL-ended
// arguments, then the line bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sort/chars.h"
#include "sort/compare.h"
#include "sort/diag.h"
#include "sort/lines.h"
#include "sort/options.h"
#include "sort/runs.h"

namespace {

// Thrown by throw_exit so that an exit the program asks for during parsing unwinds back into parse
// instead of ending the fuzzing process; status holds the exit status that was asked for.
struct fuzz_exit {
    int status;
};

// Installed as sort_exit_hook in LLVMFuzzerInitialize, so it stands in for the program's exit and
// must never return.
[[noreturn]] void throw_exit(int status) { throw fuzz_exit{status}; }

// Opened once at start-up and kept open for every input; parse points both stderr and stdout at it
// while options are parsed.
FILE *devnull;

// Reduces a comparison result to -1, 0 or 1, so antisymmetry can be tested by negation. For
// example, results of 7 and -3 become 1 and -1.
int sign(int v) { return (v > 0) - (v < 0); }

// Aborts so that libFuzzer records the input as a crash; a passing check does nothing.
void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "fuzz_sort_keys: %s\n", what);
        abort();
    }
}

// Parses the arguments with the program's messages sent nowhere; returns
// false when the parse ended the run.
bool parse(std::vector<char *> &argv)
{
    // The real streams are saved before the swap and put back after the try, whichever way the
    // parse ended.
    FILE *saved_err = stderr, *saved_out = stdout;
    stderr = devnull;
    stdout = devnull;
    bool ok = true;
    try {
        options_parse(static_cast<int>(argv.size()), argv.data());
    } catch (const fuzz_exit &e) {
        // Any exit reached while parsing must carry SORT_FAILURE. Any other status aborts the run.
        check(e.status == SORT_FAILURE, "parse ended with a status other than 2");
        ok = false;
    }
    stderr = saved_err;
    stdout = saved_out;
    return ok;
}

// Each key in key_list must place its field start, its field end and both key_bounds pointers
// inside [text, text + length]. A pointer equal to lim is allowed, because an empty field can sit
// at the line's end.
void check_bounds(const line_rec &line)
{
    const char *lim = line.text + line.length;
    for (const key_spec *k = key_list; k; k = k->next) {
        const char *s = key_field_start(&line, k);
        const char *e = key_field_end(&line, k);
        check(s >= line.text && s <= lim, "key start outside its line");
        check(e >= line.text && e <= lim, "key end outside its line");
        char *bs, *be;
        key_bounds(&line, k, false, &bs, &be);
        check(bs >= line.text && bs <= lim && be >= line.text && be <= lim, "key bounds outside the line");
    }
    // The cached key_start and key_end are checked only when at least one key was parsed.
    if (key_list) {
        check(line.key_start >= line.text && line.key_start <= lim, "cached start outside its line");
        check(line.key_end >= line.text && line.key_end <= lim, "cached end outside its line");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    devnull = fopen("/dev/null", "w");
    // Set before any input is parsed, so an options error throws instead of ending the fuzzer.
    sort_exit_hook = throw_exit;
    // Built once, before any input is parsed or compared.
    build_char_tables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An empty input has no count byte, so there is nothing to parse.
    if (size == 0)
        return 0;
    // Gives 0 to 7 arguments after "sort". For example, a first byte of 0x0b asks for 3.
    size_t nargs = data[0] % 8;
    size_t pos = 1;
    std::vector<std::string> args{"sort"};
    // Takes arguments until nargs are read or the bytes run out. An argument with no NUL takes the
    // rest of the input. For example, 02 'a' 'b' 00 'c' gives "ab" and "c", which leaves pos at 6,
    // past size 5, so no line bytes remain.
    while (args.size() <= nargs && pos < size) {
        const void *nul = memchr(data + pos, 0, size - pos);
        size_t end = nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - data) : size;
        args.emplace_back(reinterpret_cast<const char *>(data + pos), end - pos);
        pos = end + 1;
    }
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    argv.pop_back();

    // Options are global state that the previous input's parse changed, so they are reset before
    // every parse.
    options_reset();
    // If the parse ended the run, there are no keys to test lines with.
    if (!parse(argv))
        return 0;

    // The lines, in a buffer laid out as a fill leaves it.
    std::string bytes = pos < size ? std::string(reinterpret_cast<const char *>(data + pos), size - pos) : "";
    // Makes the buffer end with end_of_line_byte. An empty rest of input becomes one empty line.
    if (bytes.empty() || static_cast<uint8_t>(bytes.back()) != end_of_line_byte)
        bytes.push_back(static_cast<char>(end_of_line_byte));
    std::vector<char> storage(bytes.begin(), bytes.end());
    // The NUL lies past the used length given to buf but inside its size, which is storage.size().
    storage.push_back('\0');
    lines_changed();
    input_buffer buf{storage.data(), static_cast<std::ptrdiff_t>(bytes.size()),
                     static_cast<std::ptrdiff_t>(storage.size()), 0};
    line_table table;
    line_table_init(&table, 2, 8);
    split_lines(&buf, &table);
    // The records are copied out before the table is freed. Their text pointers still point into
    // storage, which lives until the end of the function.
    std::vector<line_rec> lines(table.entries, table.entries + table.count);
    line_table_free(&table);

    for (const line_rec &l : lines)
        check_bounds(l);
    size_t n = lines.size();
    // Every ordered pair is compared once, so n lines cost n squared line_compare calls.
    std::vector<std::vector<int>> cmp(n, std::vector<int>(n));
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++)
            cmp[i][j] = sign(line_compare(&lines[i], &lines[j]));
    // Reflexivity and antisymmetry must hold for every option set, whether or not the order is
    // total.
    for (size_t i = 0; i < n; i++) {
        check(cmp[i][i] == 0, "a line differs from itself");
        for (size_t j = 0; j < n; j++)
            check(cmp[i][j] == -cmp[j][i], "comparison not antisymmetric");
    }
    // Transitivity is checked over all triples, at n cubed cost, only when the options claim a
    // total order. Only then is sorting expected to give adjacent pairs in order.
    if (line_order_is_total()) {
        for (size_t i = 0; i < n; i++)
            for (size_t j = 0; j < n; j++)
                for (size_t k = 0; k < n; k++)
                    if (cmp[i][j] <= 0 && cmp[j][k] <= 0)
                        check(cmp[i][k] <= 0, "order said to be total is not transitive");
        // The lines are sorted as a copy, with a scratch array of n records for sort_line_array.
        std::vector<line_rec> sorted = lines, scratch(n);
        sort_line_array(sorted.data(), static_cast<std::ptrdiff_t>(n), scratch.data());
        // The condition i + 1 < n avoids unsigned wraparound when no lines were split.
        for (size_t i = 0; i + 1 < n; i++)
            check(line_compare(&sorted[i], &sorted[i + 1]) <= 0, "sorted lines out of order");
    }
    return 0;
}
