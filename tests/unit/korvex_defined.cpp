// The names table korvex hands the parsers of references: what the indexer
// writes (korvex/indexer/defined.h), the parser finds, name for name; a
// damaged table is turned down or answers within its bytes; and
// kdefs-parser reading the table gives the records it gives reading KDEFS.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kdefs/names_table.h"
#include "korvex/indexer/defined.h"
#include "temp_file.h"

namespace {

// Reads with pread from offset 0, so the descriptor's file position does not matter. A read of 0
// or an error ends the loop with whatever was read so far.
std::string read_fd(int fd)
{
    std::string out;
    char buf[1 << 16];
    for (off_t at = 0;;) {
        ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n <= 0)
            return out;
        out.append(buf, static_cast<size_t>(n));
        at += n;
    }
}

// The bytes of the table of NAMES, as defined_seal leaves them.
std::string table_of(const std::vector<std::string> &names)
{
    // The writer's sequence is begin, add each name, then seal. The sealed file is then reopened
    // by path to read back exactly what was left.
    defined_begin();
    for (const std::string &n : names)
        defined_add(n);
    defined_seal();
    int fd = open(defined_path().c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << defined_path();
    std::string bytes = read_fd(fd);
    // All three seals must be set, and other seal bits are ignored.
    const int sealed = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;
    EXPECT_EQ(fcntl(fd, F_GET_SEALS) & sealed, sealed);
    close(fd);
    // Dropped after reading, so the next table_of starts from a fresh table.
    defined_drop();
    return bytes;
}

std::vector<std::string> numbered(const char *prefix, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; i++)
        names.push_back(prefix + std::to_string(i));
    return names;
}

// Reads 8 header bytes at an offset in host byte order; memcpy avoids an unaligned load.
uint64_t header_u64(const std::string &t, size_t at)
{
    uint64_t v;
    std::memcpy(&v, t.data() + at, 8);
    return v;
}

TEST(KorvexDefined, EveryNameAddedIsFoundAndNoOther)
{
    struct table_case {
        const char *what;
        std::vector<std::string> names;
    };
    // The duplicates are adjacent, as distinct counts them: a, a, abcdefghijklmnop,
    // abcdefghijklmnop, b gives 3.
    std::vector<std::string> repeated{"a", "a", "abcdefghijklmnop", "abcdefghijklmnop", "b"};
    for (const table_case &c : {table_case{"none", {}}, table_case{"one", {"main"}},
                                table_case{"repeated in a row", repeated}, table_case{"many", numbered("name_", 20000)}}) {
        std::string bytes = table_of(c.names);
        names_table_view view;
        ASSERT_TRUE(view.open(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size())) << c.what;
        size_t distinct = 0;
        for (size_t i = 0; i < c.names.size(); i++) {
            distinct += i == 0 || c.names[i] != c.names[i - 1];
            EXPECT_TRUE(view.contains(c.names[i].data(), c.names[i].size())) << c.what << ": " << c.names[i];
        }
        // The header field at offset 24 must hold the distinct count, not the number of adds.
        EXPECT_EQ(header_u64(bytes, 24), distinct) << c.what;
        // The absent names include the empty name and names one character short of, or past, names
        // that are present.
        for (const char *absent : {"", "x", "mai", "main_", "name_20000", "abcdefghijklmno", "name_-1"})
            EXPECT_FALSE(view.contains(absent, std::strlen(absent))) << c.what << ": " << absent;
    }
}

TEST(KorvexDefined, DamagedHeadersAreTurnedDown)
{
    const std::string good = table_of({"alpha", "beta"});
    // Returns a copy of the good table with size bytes at offset at replaced.
    auto with = [&](size_t at, const void *value, size_t size) {
        std::string t = good;
        std::memcpy(t.data() + at, value, size);
        return t;
    };
    // The fields used are version at offset 8 and slot bits at offset 12 (4 bytes each), and names
    // bytes at offset 16 (8 bytes).
    uint32_t version2 = 2, bits35 = 35, bits5 = 5;
    // A names length equal to the whole table leaves no room for the header or slots.
    uint64_t no_names = 0, too_many = good.size();
    struct bad_case {
        const char *what;
        std::string bytes;
    };
    for (const bad_case &c : {
             bad_case{"empty", ""},
             bad_case{"header only", good.substr(0, NAMES_TABLE_HEADER)},
             bad_case{"other magic", with(0, "KVXNAMEZ", 8)},
             bad_case{"other version", with(8, &version2, 4)},
             bad_case{"slots past the limit", with(12, &bits35, 4)},
             bad_case{"more slots than bytes", with(12, &bits5, 4)},
             bad_case{"no names", with(16, &no_names, 8)},
             bad_case{"names past the end", with(16, &too_many, 8)},
             bad_case{"a byte short", good.substr(0, good.size() - 1)},
             bad_case{"a byte over", good + '\0'},
         }) {
        // Copied into a vector of exactly the table's size, so any read past the end leaves the
        // allocation and the sanitizer can see it.
        std::vector<unsigned char> exact(c.bytes.begin(), c.bytes.end());
        names_table_view view;
        EXPECT_FALSE(view.open(exact.data(), exact.size())) << c.what;
    }
}

// Slots that point anywhere, or fill the table with the probed name's tag:
// answers stay within the table's bytes (the sanitized build checks it) and
// a probe ends.
TEST(KorvexDefined, DamagedSlotsAnswerWithinTheTable)
{
    const std::string good = table_of({"alpha", "beta", "gamma"});
    uint32_t bits;
    std::memcpy(&bits, good.data() + 12, 4);
    uint64_t names_bytes = header_u64(good, 16);
    // The slots start after the header and the padded names area.
    size_t slots_at = NAMES_TABLE_HEADER + names_table_padded(names_bytes);
    const char *probe = "gamma";
    // The probe's tag is the high 32 bits of its hash. Each slot's low 32 bits are then set to the
    // chosen offset.
    uint64_t tag = names_table_hash(probe, 5) & ~uint64_t{0xffffffff};
    // The offsets sit just inside, at and past the end of the names, and at UINT32_MAX. For
    // example, names_bytes - 1 points at the last names byte.
    for (uint64_t offset : {names_bytes - 1, names_bytes - 5, names_bytes, names_bytes + 1, uint64_t{UINT32_MAX}}) {
        std::vector<unsigned char> t(good.begin(), good.end());
        // All 2^bits slots carry the same tag and offset. The probe then matches the tag in every
        // slot, so only a bounded probe can end.
        for (size_t i = 0; i < (size_t{1} << bits); i++) {
            uint64_t slot = tag | offset;
            std::memcpy(t.data() + slots_at + 8 * i, &slot, 8);
        }
        names_table_view view;
        ASSERT_TRUE(view.open(t.data(), t.size()));
        EXPECT_FALSE(view.contains(probe, 5)) << offset;
        // A name with a different tag must also end its probe and be reported absent.
        EXPECT_FALSE(view.contains("beta", 4)) << offset;
    }
}

// Returns the command's standard output and expects an exit status of 0.
std::string run(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    EXPECT_NE(p, nullptr);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << command;
    return out;
}

// References and symbols of a C file by KDEFS and by the table of the same
// names, read from a plain file (copied) and from a sealed memory file
// (mapped), which the parser keeps open as korvex gives it.
TEST(KorvexDefined, ParserAnswersAsKdefsDoes)
{
    char dir_template[] = "/tmp/korvex_defined.XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    const std::string source =
        "int helper(int x) { return x + 1; }\n"
        "static int twice(int y) { return helper(helper(y)); }\n"
        "int main(void) { int local = twice(2); return printf(\"%d\", local) + undefined_call(local); }\n";
    FILE *f = std::fopen((dir + "/a.c").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(source.c_str(), f);
    std::fclose(f);
    const std::vector<std::string> names{"helper", "main", "twice"};
    std::string list;
    for (const std::string &n : names)
        list += n + "\n";
    temp_file name_list(list);
    // The KDEFS to compare against is built by mkkdefs from the same three names.
    run(std::string("'") + MKKDEFS + "' '" + dir + "/KDEFS' < " + name_list.path);

    std::string bytes = table_of(names);
    temp_file plain(bytes);
    // Created without MFD_CLOEXEC, so the parser started by popen keeps the descriptor under the
    // same number. That lets the /proc/self/fd path name the file in the child too.
    int sealed = memfd_create("names", MFD_ALLOW_SEALING);  // inherited by the parser
    ASSERT_GE(sealed, 0);
    ASSERT_EQ(write(sealed, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(fcntl(sealed, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE), 0);
    const std::string sealed_path = "/proc/self/fd/" + std::to_string(sealed);

    for (const char *mode : {"-r", "-s", "-x -r", "-x -s"}) {
        // KDEFSDBPATH=. makes the parser find the KDEFS written in dir, since the command first
        // changes into that directory.
        std::string parse = "cd '" + dir + "' && KDEFSDBPATH=. '" + PARSER + "' " + mode;
        std::string by_kdefs = run(parse + " a.c");
        // A non-empty baseline keeps two empty outputs from counting as a match.
        EXPECT_NE(by_kdefs, "") << mode;
        EXPECT_EQ(run(parse + " --index-names=" + plain.path + " a.c"), by_kdefs) << mode;
        EXPECT_EQ(run(parse + " --index-names=" + sealed_path + " a.c"), by_kdefs) << mode;
    }
    close(sealed);
    EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
