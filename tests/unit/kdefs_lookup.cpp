// The tag database as is_defined reads it: the bytes it checked are the
// bytes it reads for the whole run, and every name mkkdefs stores is found.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kdefs/db185.h"
#include "util/dbop.h"
#include "util/diag.h"

namespace {

[[maybe_unused]] const bool diag_named = (diag_setup("kdefs-parser", nullptr), true);

// A fresh directory that KDEFSDBPATH names, removed with its files.
class KdefsDir : public testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kdefs_lookup.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("KDEFSDBPATH", dir_.c_str(), 1);
        dbop_reset();
    }
    void TearDown() override
    {
        dbop_reset();
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    std::string path(const char *name) const { return dir_ + "/" + name; }

    static std::string read_file(const std::string &p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Writes the file over p's bytes in place: same inode, no truncation.
    static void overwrite(const std::string &p, const std::string &bytes)
    {
        int fd = open(p.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }

    std::string dir_;
};

std::vector<std::string> numbered(char first, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; i++) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%c%05d", first, i);
        names.emplace_back(buf);
    }
    return names;
}

// A database of page size 512 written through the library: many leaves.
void write_db(const std::string &p, const std::vector<std::string> &names)
{
    BTREEINFO info{};
    info.psize = 512;
    DB *db = dbopen(p.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, DB_BTREE, &info);
    ASSERT_NE(db, nullptr);
    char empty[] = "";
    for (const std::string &n : names) {
        DBT key{const_cast<char *>(n.c_str()), n.size() + 1};
        DBT data{empty, 1};
        ASSERT_EQ(db->put(db, &key, &data, 0), 0);
    }
    ASSERT_EQ(db->close(db), 0);
}

// KDEFS rewritten in place after the first question (another database of
// the same size, then zeros): the later answers are those of the database as
// it was at that question, page for page.
TEST_F(KdefsDir, RewrittenInPlaceDuringTheRun)
{
    std::vector<std::string> ours = numbered('n', 3000), theirs = numbered('m', 3000);
    write_db(path("KDEFS"), ours);
    write_db(path("other"), theirs);
    std::string other = read_file(path("other"));
    ASSERT_EQ(other.size(), read_file(path("KDEFS")).size());

    EXPECT_EQ(is_defined("n00000"), 1);
    overwrite(path("KDEFS"), other);
    for (const char *n : {"n01500", "n02999", "n00777"})
        EXPECT_EQ(is_defined(n), 1) << n;
    EXPECT_EQ(is_defined("m01500"), 0);
    overwrite(path("KDEFS"), std::string(other.size(), '\0'));
    for (const char *n : {"n02000", "n00123", "n01000"})
        EXPECT_EQ(is_defined(n), 1) << n;
    EXPECT_EQ(is_defined("m02000"), 0);
}

// Replaced by another file under the same name after the first question:
// the run goes on with the one it opened.
TEST_F(KdefsDir, ReplacedDuringTheRun)
{
    write_db(path("KDEFS"), numbered('n', 3000));
    write_db(path("other"), numbered('m', 3000));
    EXPECT_EQ(is_defined("n00000"), 1);
    ASSERT_EQ(rename(path("other").c_str(), path("KDEFS").c_str()), 0);
    EXPECT_EQ(is_defined("n02999"), 1);
    EXPECT_EQ(is_defined("m02999"), 0);
}

// A database several times the library's page cache, asked every name in
// an order that runs across the leaves again and again: the pages it drops
// and reads again come from the private copy, and every answer is the
// library's.
TEST_F(KdefsDir, PagesReadAgainFromTheCopy)
{
    std::vector<std::string> names = numbered('n', 60000);
    write_db(path("KDEFS"), names);
    ASSERT_GT(read_file(path("KDEFS")).size(), 2u * 500000u);
    for (size_t i = 0; i < names.size(); i++) {
        const std::string &n = names[(i * 7919) % names.size()];
        ASSERT_EQ(is_defined(n.c_str()), 1) << n;
        std::string absent = n;
        absent[0] = 'm';
        ASSERT_EQ(is_defined(absent.c_str()), 0) << absent;
    }
}

// Names of every length about the size above which the library keeps a key
// on overflow pages, at every page size mkkdefs takes, in both byte orders,
// in an order that is not sorted: every one is found, and nothing else.
TEST_F(KdefsDir, MkkdefsStoresEveryNameFindably)
{
    for (unsigned psize : {512u, 514u, 1000u, 1024u, 2048u, 4096u, 8192u, 16384u, 32768u}) {
        for (const char *order : {"", "-b "}) {
            size_t threshold = (psize - 20) / 2 - 14;  // a key longer than this goes on overflow pages
            std::vector<std::string> names;
            for (int i = 0; i < 400; i++) {
                size_t len = i % 3 == 0 ? threshold - 3 + (i / 3) % 7 : i % 3 == 1 ? 6 : threshold * 2 + i;
                std::string n = std::to_string((i * 7919) % 400 + 1000) + std::string(len, 'x');
                names.push_back(n);
            }
            std::string list = path("names");
            {
                std::ofstream out(list, std::ios::binary);
                for (const std::string &n : names)
                    out << n << '\n';
            }
            std::string cmd = std::string(MKKDEFS) + " " + order + "-p " + std::to_string(psize) + " '" +
                              path("KDEFS") + "' < '" + list + "'";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
            dbop_reset();
            int missed = 0;
            for (const std::string &n : names)
                missed += is_defined(n.c_str()) != 1;
            EXPECT_EQ(missed, 0) << psize << " " << order;
            EXPECT_EQ(is_defined("1000"), 0);
            EXPECT_EQ(is_defined((std::to_string(1001) + std::string(threshold * 2 + 5, 'y')).c_str()), 0);
        }
    }
}

}  // namespace
