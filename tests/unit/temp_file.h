// A fresh temporary file holding the given bytes, removed with the object.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

struct temp_file {
    std::string path;
    explicit temp_file(const std::string &content)
    {
        // mkstemp overwrites the six X's in place, so the name must be a writable array.
        char name[] = "/tmp/unit_test.XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        path = name;
        size_t off = 0;
        // A write may store fewer bytes than asked; the loop resumes at the offset, and it stops
        // on a failed write instead of spinning.
        while (off < content.size()) {
            ssize_t n = write(fd, content.data() + off, content.size() - off);
            EXPECT_GT(n, 0);
            if (n <= 0)
                break;
            off += static_cast<size_t>(n);
        }
        close(fd);
    }
    ~temp_file() { unlink(path.c_str()); }
};
