// mkkdefs: writes a KDEFS tag database (Berkeley DB 1.85 B-tree, page size
// 8192) whose keys are the names read from standard input, one per line.
//
//   mkkdefs [-n] [-b] [-p SIZE] FILE < names
//
// Each key is the name with its terminating NUL byte, as the indexer stores
// it; -n stores it without the NUL (a database that kdefs-parser cannot
// match). -b writes the file big-endian (by default it is in the machine's
// byte order); -p sets the page size (default 8192). No names give an empty (0-byte) file, an empty database. A line's end (newline, and a carriage return before it) is not part
// of the name; empty lines and repeated names are ignored. An existing FILE
// is replaced.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/db185.h"

int main(int argc, char **argv)
{
    bool with_nul = true;
    int lorder = 0;
    unsigned int psize = 8192;
    int argi = 1;
    for (; argi < argc; argi++) {
        if (std::strcmp(argv[argi], "-n") == 0)
            with_nul = false;
        else if (std::strcmp(argv[argi], "-b") == 0)
            lorder = 4321;
        else if (std::strcmp(argv[argi], "-p") == 0 && argi + 1 < argc)
            psize = static_cast<unsigned int>(std::strtoul(argv[++argi], nullptr, 10));
        else
            break;
    }
    if (argi + 1 != argc) {
        std::fputs("usage: mkkdefs [-n] [-b] [-p SIZE] FILE < names\n", stderr);
        return 2;
    }
    const char *path = argv[argi];
    unlink(path);
    BTREEINFO info{};
    info.psize = psize;
    info.lorder = lorder;
    DB *db = dbopen(path, O_RDWR | O_CREAT | O_TRUNC, 0644, DB_BTREE, &info);
    if (db == nullptr) {
        std::fprintf(stderr, "mkkdefs: cannot create '%s'.\n", path);
        return 1;
    }
    std::string line;
    int c;
    char empty[] = "";
    bool ok = true;
    auto store = [&]() {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            return;
        DBT key{line.data(), line.size() + (with_nul ? 1 : 0)};
        DBT data{empty, 1};
        if (db->put(db, &key, &data, R_NOOVERWRITE) == -1)
            ok = false;
        line.clear();
    };
    while ((c = std::getchar()) != EOF) {
        if (c == '\n')
            store();
        else
            line.push_back(static_cast<char>(c));
    }
    store();
    if (db->close(db) != 0 || !ok) {
        std::fprintf(stderr, "mkkdefs: cannot write '%s'.\n", path);
        return 1;
    }
    return 0;
}
