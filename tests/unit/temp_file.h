// A temporary file holding given bytes, removed with the object.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

struct temp_file {
    std::string path;
    explicit temp_file(const std::string &bytes, const char *suffix = "")
    {
        std::string name = std::string("/tmp/korvex_unit.XXXXXX") + suffix;
        int fd = mkstemps(name.data(), static_cast<int>(std::string(suffix).size()));
        EXPECT_GE(fd, 0);
        size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
            EXPECT_GT(n, 0);
            if (n <= 0)
                break;
            off += static_cast<size_t>(n);
        }
        close(fd);
        path = name;
    }
    ~temp_file() { unlink(path.c_str()); }
};
