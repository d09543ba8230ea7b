// mkkdefs: writes a KDEFS tag database (Berkeley DB 1.85 B-tree, page size
// 8192) whose keys are the names read from standard input, one per line.
//
//   mkkdefs [-n] [-b] [-p SIZE] [--] FILE < names
//   mkkdefs --help | --version
//
// Each key is the name with its terminating NUL byte, as the indexer stores
// it; -n stores it without the NUL (a database that kdefs-parser cannot
// match). -b writes the file big-endian (by default it is in the machine's
// byte order); -p sets the page size (default 8192). No names give an empty
// (0-byte) file, an empty database. A line's end (newline, and a carriage
// return before it) is not part of the name; empty lines and repeated names
// are ignored.
//
// The database is written to a new file beside FILE, checked as kdefs-parser
// checks it (a lookup finds every key where the order of keys leads it),
// flushed to the disk, and only then renamed to FILE: any failure (input
// that cannot be read or is no list of names, a full disk, no memory) leaves
// FILE as it was. So does a signal that ends the run (SIGHUP, SIGINT,
// SIGPIPE, SIGTERM): the new file is removed and the process ends by the
// signal.
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvex_version.h"
#include "kdefs/db185.h"
#include "kdefs/dbcheck.h"

namespace {

constexpr unsigned int MIN_PAGE_SIZE = 512;
constexpr unsigned int MAX_PAGE_SIZE = 32768;
constexpr size_t MAX_NAME = 65536;
// The library keeps a key that does not fit in a page as this reference to
// its overflow pages: page number and length.
constexpr size_t OVERFLOW_REF = 8;

const char *file_path;
std::string temp_path;
// temp_path for the signal handler while the new file exists: set and
// cleared only with the signals blocked, so that the handler never sees it
// half made or names a file that is FILE already.
const char *volatile temp_to_remove;

constexpr int FATAL_SIGNALS[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM};

constexpr const char *USAGE = "usage: mkkdefs [-n] [-b] [-p SIZE] [--] FILE < names\n";

constexpr const char *HELP =
    "Writes FILE, a KDEFS tag database, from the names read from standard\n"
    "input, one a line.\n"
    "\n"
    "  -n          store the names without their NUL byte (no lookup matches them)\n"
    "  -b          write the file big-endian (default: the machine's byte order)\n"
    "  -p SIZE     pages of SIZE bytes, an even number from 512 to 32768\n"
    "              (default: 8192)\n"
    "  --          end of the options: FILE may begin with '-'\n"
    "  --help      print this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "FILE is replaced only once the new database is written and checked.\n"
    "Exit status: 0 written, 1 failed (FILE as it was), 2 wrong arguments.\n";

sigset_t fatal_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : FATAL_SIGNALS)
        sigaddset(&set, sig);
    return set;
}

// Runs f with the fatal signals held back.
template <typename F>
void without_signals(F f)
{
    sigset_t set = fatal_signal_set(), old;
    sigprocmask(SIG_BLOCK, &set, &old);
    f();
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

extern "C" void on_fatal_signal(int sig)
{
    if (const char *p = temp_to_remove)
        unlink(p);
    // The handler was reset (SA_RESETHAND) and the signal is held until
    // this returns: it then ends the process as it would have.
    raise(sig);
}

// A signal that the caller had ignored stays ignored.
void catch_fatal_signals()
{
    struct sigaction sa = {};
    sa.sa_handler = on_fatal_signal;
    sa.sa_mask = fatal_signal_set();
    sa.sa_flags = SA_RESETHAND;
    for (int sig : FATAL_SIGNALS) {
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(sig, &sa, nullptr);
    }
}

void remove_temp_file()
{
    without_signals([] {
        if (!temp_path.empty())
            unlink(temp_path.c_str());
        temp_to_remove = nullptr;
        temp_path.clear();
    });
}

[[noreturn]] void fail(int status, const char *format, ...) __attribute__((format(printf, 2, 3)));

void fail(int status, const char *format, ...)
{
    remove_temp_file();
    std::fputs("mkkdefs: ", stderr);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::exit(status);
}

// What was wrong with the arguments (nothing to add when the option parser
// has said it), then the usage line.
[[noreturn]] void usage(const char *why = nullptr)
{
    if (why != nullptr)
        std::fprintf(stderr, "mkkdefs: %s\n", why);
    std::fputs(USAGE, stderr);
    std::exit(2);
}

[[noreturn]] void print_and_exit(const char *text)
{
    std::fputs(text, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        fail(1, "cannot write to standard output.");
    std::exit(0);
}

// An even number of bytes from 512 to 32768, in decimal digits only. Larger
// pages would need page offsets the library cannot hold in 16 bits.
unsigned int page_size_arg(const char *arg)
{
    unsigned long v = 0;
    const char *p = arg;
    for (; *p >= '0' && *p <= '9' && v <= MAX_PAGE_SIZE; p++)
        v = v * 10 + static_cast<unsigned long>(*p - '0');
    if (p == arg || *p != '\0' || v < MIN_PAGE_SIZE || v > MAX_PAGE_SIZE || v % 2 != 0)
        fail(2, "bad page size '%s': an even number from %u to %u.", arg, MIN_PAGE_SIZE, MAX_PAGE_SIZE);
    return static_cast<unsigned int>(v);
}

// The library puts a key too long for a page on overflow pages before it
// looks for the key's place, and then looks with the reference to those
// pages (page number and length) instead of the key: it would put the key
// where its page number sorts, out of order, and lookups would miss it and
// the keys around it. Every search it makes while storing is for the key
// being stored, so a search key that is not that key's bytes is its
// reference.
//
// When the root leaf splits and the first key of the new right page lives on
// overflow pages, the library copies the reference into the new root as if
// it were the key itself, without the mark that it is a reference. Searches
// then compare with the reference's bytes; the known references are taken
// for their keys here, and fix_root_copies() adds the mark to the file.
DBT storing;
std::unordered_map<uint64_t, std::string> long_keys;  // reference bytes, key
// Keys stored so far. The root leaf splits before it holds more keys than
// fit in a page (an item takes at least 14 bytes), and its keys are the only
// ones a root copy can be made of: later references need not be kept.
size_t stored;
size_t root_keys_at_most;

uint64_t ref_bytes(const void *p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

int compare_keys(const DBT *a, const DBT *b)
{
    if (a->data != storing.data) {
        if (a->size == OVERFLOW_REF && stored <= root_keys_at_most)
            long_keys.try_emplace(ref_bytes(a->data), static_cast<const char *>(storing.data), storing.size);
        a = &storing;
    }
    DBT resolved;
    if (b->size == OVERFLOW_REF) {
        auto it = long_keys.find(ref_bytes(b->data));
        if (it != long_keys.end()) {
            resolved = DBT{it->second.data(), it->second.size()};
            b = &resolved;
        }
    }
    size_t n = a->size < b->size ? a->size : b->size;
    int c = n != 0 ? std::memcmp(a->data, b->data, n) : 0;
    if (c != 0)
        return c;
    return a->size < b->size ? -1 : a->size > b->size ? 1 : 0;
}

// The library's shortest separator of two neighbouring keys, but a left key
// on overflow pages reaches this as its reference: the whole right key
// separates them then.
size_t separator_size(const DBT *a, const DBT *b)
{
    if (a->size == OVERFLOW_REF)
        return b->size;
    const auto *p = static_cast<const unsigned char *>(a->data);
    const auto *q = static_cast<const unsigned char *>(b->data);
    size_t n = a->size < b->size ? a->size : b->size;
    for (size_t i = 0; i < n; i++)
        if (p[i] != q[i])
            return i + 1;
    return a->size < b->size ? a->size + 1 : a->size;
}

// A new file in FILE's directory, for the library to write.
void make_temp_file()
{
    int fd = -1;
    without_signals([&fd] {
        temp_path = std::string(file_path) + ".XXXXXX";
        fd = mkstemp(temp_path.data());
        if (fd < 0)
            temp_path.clear();
        else
            temp_to_remove = temp_path.c_str();
    });
    if (fd < 0)
        fail(1, "cannot create '%s'.", file_path);
    // The permissions a new file gets, as FILE had when it was created anew.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0644 & ~mask) != 0 || close(fd) != 0)
        fail(1, "cannot create '%s'.", file_path);
}

struct database {
    DB *db;
    bool with_nul;
    size_t long_key;  // keys longer than this may go to overflow pages
    std::string key;
};

void open_database(database &d, unsigned int psize, int lorder)
{
    BTREEINFO info{};
    info.psize = psize;
    info.lorder = lorder;
    info.compare = compare_keys;
    info.prefix = separator_size;
    d.db = dbopen(temp_path.c_str(), O_RDWR | O_TRUNC, 0644, DB_BTREE, &info);
    if (d.db == nullptr)
        fail(1, "cannot create '%s'.", file_path);
    // The library's limit, half a page less its headers, and some room for
    // error: a key longer than that may be written to overflow pages before
    // the library finds that it is there already.
    d.long_key = (psize - 20) / 2 - 14 - 16;
    root_keys_at_most = psize / 14 + 1;
}

void store_name(database &d, std::string_view name)
{
    d.key.assign(name);  // in the input a line end follows the name, not its NUL
    storing = DBT{d.key.data(), d.key.size() + (d.with_nul ? 1 : 0)};
    if (stored == 0) {
        // The first key's overflow pages, if it needs any, begin at page 2,
        // the first after the meta page and the root; no search for its
        // place shows the reference to compare_keys, the root being empty.
        uint32_t ref[2] = {2, static_cast<uint32_t>(storing.size)};
        long_keys.try_emplace(ref_bytes(ref), d.key.data(), storing.size);
    }
    DBT data{const_cast<char *>(""), 1};
    if (storing.size > d.long_key) {
        DBT found{};
        int status = d.db->get(d.db, &storing, &found, 0);
        if (status == 0)
            return;
        if (status != 1)
            fail(1, "cannot write '%s'.", file_path);
    }
    int status = d.db->put(d.db, &storing, &data, R_NOOVERWRITE);
    if (status == -1)
        fail(1, "cannot write '%s'.", file_path);
    if (status == 0)
        stored++;
}

// Stores the name of one line (without its line end): a carriage return at
// its end is not part of it, and an empty line holds none.
void store_line(database &d, std::string_view name)
{
    if (!name.empty() && name.back() == '\r')
        name.remove_suffix(1);
    if (name.size() > MAX_NAME)
        fail(1, "a name is longer than %zu bytes.", MAX_NAME);
    if (!name.empty())
        store_name(d, name);
}

// Stores the names of standard input, one a line.
void store_names(database &d)
{
    static char buf[1 << 16];
    std::string line;
    for (;;) {
        ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(1, "cannot read the names: %s.", std::strerror(errno));
        if (got == 0)
            break;
        std::string_view chunk(buf, static_cast<size_t>(got));
        if (chunk.find('\0') != std::string_view::npos)
            fail(1, "a name holds a NUL byte: the input is not a list of names.");
        for (size_t end; (end = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(end + 1)) {
            std::string_view name = chunk.substr(0, end);
            if (!line.empty()) {
                line.append(name);
                name = line;
            }
            store_line(d, name);
            line.clear();
        }
        // A line that grows without end is no name: stop before memory runs out.
        if (line.size() + chunk.size() > MAX_NAME + 1)
            fail(1, "a name is longer than %zu bytes.", MAX_NAME);
        line.append(chunk);
    }
    store_line(d, line);
    if (d.db->close(d.db) != 0)
        fail(1, "cannot write '%s'.", file_path);
}

// Marks the copies that the library made of references as if they were
// keys (see compare_keys) as references to overflow pages, in internal pages
// of the file it wrote. The library's own byte order is the machine's: a
// file of the other order holds a reference's two words swapped, which the
// library left as they were in such a copy.
void fix_reference_copies(unsigned int psize, bool swap)
{
    constexpr uint32_t PAGE_INTERNAL = 0x01, PAGE_TYPE = 0x1f, PAGE_HEADER = 20, ITEM_HEADER = 9;
    constexpr unsigned char ITEM_BIGKEY = 0x02;
    auto u32 = [swap](const unsigned char *p) {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return swap ? __builtin_bswap32(v) : v;
    };
    auto u16 = [swap](const unsigned char *p) {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return swap ? __builtin_bswap16(v) : v;
    };
    int fd = open(temp_path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        fail(1, "cannot write '%s'.", file_path);
    std::vector<unsigned char> page(psize);
    for (off_t at = psize; at + psize <= st.st_size; at += psize) {
        if (pread(fd, page.data(), psize, at) != static_cast<ssize_t>(psize))
            fail(1, "cannot write '%s'.", file_path);
        if ((u32(page.data() + 12) & PAGE_TYPE) != PAGE_INTERNAL)
            continue;
        bool changed = false;
        uint32_t lower = u16(page.data() + 16);
        for (uint32_t slot = PAGE_HEADER; slot + 2 <= lower && slot + 2 <= psize; slot += 2) {
            uint32_t off = u16(page.data() + slot);
            if (off + ITEM_HEADER + OVERFLOW_REF > psize)
                continue;
            unsigned char *item = page.data() + off;
            unsigned char *bytes = item + ITEM_HEADER;
            if (u32(item) != OVERFLOW_REF || item[8] != 0 || long_keys.count(ref_bytes(bytes)) == 0)
                continue;
            item[8] = ITEM_BIGKEY;
            if (swap) {
                for (int w = 0; w < 2; w++) {
                    uint32_t v;
                    std::memcpy(&v, bytes + 4 * w, 4);
                    v = __builtin_bswap32(v);
                    std::memcpy(bytes + 4 * w, &v, 4);
                }
            }
            changed = true;
        }
        if (changed && pwrite(fd, page.data(), psize, at) != static_cast<ssize_t>(psize))
            fail(1, "cannot write '%s'.", file_path);
    }
    if (close(fd) != 0)
        fail(1, "cannot write '%s'.", file_path);
}

// What was written, read back as kdefs-parser reads it: the tree holds
// together and its keys are in order, so that a lookup finds each of them,
// and it holds every key stored.
void verify_database()
{
    int fd = open(temp_path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || fsync(fd) != 0)
        fail(1, "cannot write '%s'.", file_path);
    int status = DBCHECK_EMPTY;
    if (st.st_size != 0) {
        void *bytes = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (bytes == MAP_FAILED && errno == ENOMEM)
            fail(1, "short of memory.");
        if (bytes == MAP_FAILED)
            fail(1, "cannot write '%s'.", file_path);
        status = dbop_check(static_cast<const unsigned char *>(bytes), static_cast<size_t>(st.st_size));
        munmap(bytes, static_cast<size_t>(st.st_size));
    }
    close(fd);
    if (status == DBCHECK_BAD)
        fail(1, "cannot write '%s': the library wrote a tree whose keys a lookup would not find.", file_path);
    if (stored == 0)
        return;
    BTREEINFO info{};
    DB *db = dbopen(temp_path.c_str(), O_RDONLY, 0, DB_BTREE, &info);
    if (db == nullptr)
        fail(1, "cannot write '%s'.", file_path);
    size_t count = 0;
    DBT k{}, d{};
    status = db->seq(db, &k, &d, R_FIRST);
    for (; status == 0; status = db->seq(db, &k, &d, R_NEXT))
        count++;
    db->close(db);
    if (status != 1 || count != stored)
        fail(1, "cannot write '%s': the library wrote %zu keys of %zu.", file_path, count, stored);
}

// The new file takes FILE's name, and the directory entry is on the disk.
void replace_file()
{
    bool renamed = false;
    without_signals([&renamed] {
        renamed = rename(temp_path.c_str(), file_path) == 0;
        if (renamed) {
            temp_to_remove = nullptr;
            temp_path.clear();
        }
    });
    if (!renamed)
        fail(1, "cannot write '%s'.", file_path);
    std::string dir(file_path);
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    bool with_nul = true;
    int lorder = 0;
    unsigned int psize = 8192;
    int show_help = 0, show_version = 0;
    const option long_options[] = {
        {"help", no_argument, &show_help, 1},
        {"version", no_argument, &show_version, 1},
        {nullptr, 0, nullptr, 0},
    };
    // The option parser's messages name the program so, whatever path ran it.
    if (argc > 0)
        argv[0] = const_cast<char *>("mkkdefs");
    int c;
    while ((c = getopt_long(argc, argv, "nbp:", long_options, nullptr)) != -1) {
        switch (c) {
        case 0:
            break;
        case 'n':
            with_nul = false;
            break;
        case 'b':
            lorder = 4321;
            break;
        case 'p':
            psize = page_size_arg(optarg);
            break;
        default:
            usage();
        }
    }
    if (show_version) {
        std::string text = std::string("mkkdefs (") + KORVEX_PACKAGE + ") " + KORVEX_VERSION + "\n";
        print_and_exit(text.c_str());
    }
    if (show_help) {
        std::string text = std::string(USAGE) + HELP;
        print_and_exit(text.c_str());
    }
    if (optind == argc)
        usage("no FILE to write.");
    if (optind + 1 < argc) {
        std::string why = std::string("one FILE only: '") + argv[optind + 1] + "' is one too many.";
        usage(why.c_str());
    }
    file_path = argv[optind];
    if (*file_path == '\0')
        usage("FILE is an empty name.");
    catch_fatal_signals();
    try {
        make_temp_file();
        database d{};
        d.with_nul = with_nul;
        open_database(d, psize, lorder);
        store_names(d);
        fix_reference_copies(psize, lorder != 0 && (lorder == 1234) != (std::endian::native == std::endian::little));
        verify_database();
        replace_file();
    } catch (const std::bad_alloc &) {
        fail(1, "short of memory.");
    }
    return 0;
}
